// The rows of the properties view: flag words decoded by name, the ratio,
// every stored field of a file and a directory, the volume's header and counts.
#include "Properties.h"
#include "Format.h"
#include "ReaderHelpers.h"

#include <gtest/gtest.h>

namespace olven {
namespace {

using test::Dir;
using test::File;
using test::TOpenedVolume;
using test::Vol;

// Joins each row into one string, so a comparison covers names, values and their order, and a
// failure prints readable lines.
std::vector<std::string> Lines(const TProperties& P) {
    std::vector<std::string> Out;
    for (const TProperty& Row : P)
        Out.push_back(Row.Name + "=" + Row.Value);
    return Out;
}

// googletest makes a new fixture for each test and destroys it even after a failed ASSERT, so the
// separators expected below are set every time and never left behind.
class PropertiesTest : public ::testing::Test {
protected:
    PropertiesTest() { SetNumberFormatOverride("3;0", ","); }
    ~PropertiesTest() override { ClearNumberFormatOverride(); }
};

TEST_F(PropertiesTest, FlagWordsAndRatios) {
    // The names follow a fixed order, not the order of the bits: Directory (0x10) comes before
    // Compressed stream (0x40000). Bits without a name are gathered in one hex item at the end, as
    // $00100000 is, and the brackets are left out when no bit has a name.
    const std::pair<std::uint32_t, const char*> Flags[] = {
        {0, "$00000000"},
        {0x00020020, "$00020020 (Packed, Archive)"},
        {0x00060817,
         "$00060817 (Packed, Directory, Compressed stream, Read-only, Hidden, System, Compressed)"},
        {0x00108000, "$00108000 (Deleted, $00100000)"},
        {0x80000000, "$80000000"},
    };
    for (const auto& [Word, Text] : Flags)
        EXPECT_EQ(DescribeFlags(Word), Text);
    // Packed size over size, with one decimal and halves rounded up: 1 of 2000 is 0.05 % and
    // prints as 0.1 %. A size of 0 gives a dash instead of a division. The last row needs
    // arithmetic wider than 32 bits, since 4294967295 is multiplied by 100.
    const std::tuple<std::uint32_t, std::uint32_t, const char*> Ratios[] = {
        {0, 0, "-"},
        {5, 0, "-"},
        {25, 100, "25.0 %"},
        {1, 3, "33.3 %"},
        {2, 3, "66.7 %"},
        {150, 100, "150.0 %"},
        {1, 2000, "0.1 %"},
        {0, 10, "0.0 %"},
        {0xFFFFFFFF, 0xFFFFFFFF, "100.0 %"},
        {0xFFFFFFFF, 1, "429496729500.0 %"},
    };
    for (const auto& [Packed, Size, Text] : Ratios)
        EXPECT_EQ(FormatRatio(Packed, Size), Text) << Packed << "/" << Size;
}

TEST_F(PropertiesTest, EveryStoredFieldOfAFileAndADirectory) {
    TOpenedVolume V;
    // The bytes E9 and E0 are accented letters in the code page and must come out as UTF-8. The
    // three times cover each outcome: a real date, 0 for none and the top bit for invalid. The
    // rows below show that the second argument is the access time and the third the modification
    // time.
    V.Open(Vol().Add(Dir("d\xE9j\xE0", {File("a.txt", std::string(4000, 'a'))
                                            .Compressed()
                                            .Attributes(0x21)
                                            .Times(130000000000000000ULL, 0, 0x8000000000000000ULL),
                                        File("b")})));
    TCodePage CodePage;
    // Checked before Items(0) is used; on failure the messages of the reader are printed.
    ASSERT_EQ(V.Volume.Root().Count(), 1) << testing::PrintToString(V.Log);
    const TOlvenPakEntry& D = *V.Volume.Root().Items(0);
    const TOlvenPakEntry& A = *D.Items(0);
    // Taken from the entry and not written out, because the length of the zlib output is not fixed
    // by this test.
    const std::string Packed = FormatNumber(std::uint64_t{A.Data.PackedSize});
    // Flags and attributes are separate words: the attributes 0x21 include Read-only, while the
    // flags show only Archive.
    EXPECT_EQ(Lines(EntryProperties(A, CodePage)), (std::vector<std::string>{
                                                       "Name=a.txt",
                                                       "Path=d\xC3\xA9j\xC3\xA0\\a.txt",
                                                       "Flags=$00020020 (Packed, Archive)",
                                                       "Data offset=48 ($0000000000000030)",
                                                       "Packed size=" + Packed + " byte(s)",
                                                       "Size=4,000 byte(s)",
                                                       "Ratio=" + FormatRatio(A.Data.PackedSize, 4000),
                                                       "Encryption=0",
                                                       "Compression=2 (zlib)",
                                                       "Attributes=$00000021 (Read-only, Archive)",
                                                       "Created=2012-12-14 23:06:40,000",
                                                       "Modified=<invalid>",
                                                       "Accessed=<none>",
                                                   }));
    // A directory has no rows for data, sizes or ratio. It shows two child counts instead, the
    // stored one and the number actually read, which agree in an undamaged volume.
    EXPECT_EQ(Lines(EntryProperties(D, CodePage)), (std::vector<std::string>{
                                                       "Name=d\xC3\xA9j\xC3\xA0",
                                                       "Path=d\xC3\xA9j\xC3\xA0",
                                                       "Flags=$00020010 (Packed, Directory)",
                                                       "Children stored=2",
                                                       "Children read=2",
                                                       "Attributes=$00000010 (Directory)",
                                                       "Created=<none>",
                                                       "Modified=<none>",
                                                       "Accessed=<none>",
                                                   }));
}

TEST_F(PropertiesTest, VolumeHeaderAndCounts) {
    TOpenedVolume V;
    // A nonzero reserved field proves that its row shows the stored value.
    const Vol Built =
        Vol().Reserved(0xABCD).Add(Dir("d", {File("a", "12345"), Dir("e")})).Add(File("b", "xy"));
    V.Open(Built);
    // Both offsets depend on the length of the data and the tree, so the expected rows take them
    // from the builder.
    const std::string Folders = FormatNumber(Built.RootOffset());
    const std::string Size = FormatNumber(Built.NaturalSize());
    // The upper eight hex digits are written as zeros and only the lower half is formatted, which
    // holds because this volume is far smaller than 4 GiB. The root is not among the directories,
    // so d and e make 2, and the bytes are 5 + 2 = 7.
    EXPECT_EQ(
        Lines(VolumeProperties(V.Volume, "v.pak")),
        (std::vector<std::string>{
            "File=v.pak", "Version=1", "Product=$30563347", "Revision=0", "Encryption=0", "Compression=0",
            "Reserved=$0000ABCD", "Data offset=48 ($0000000000000030)",
            "Folders offset=" + Folders + Format(" ($00000000%0:.8x)", {std::uint32_t(Built.RootOffset())}),
            "Volume offset=" + Size + Format(" ($00000000%0:.8x)", {std::uint32_t(Built.NaturalSize())}),
            "Directories=2", "Files=2", "Bytes=7 byte(s)"}));
}

} // namespace
} // namespace olven
