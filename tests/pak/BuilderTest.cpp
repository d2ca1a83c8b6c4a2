// The builder writes what the format says, byte for byte.
#include "VolumeBuilder.h"

#include <gtest/gtest.h>

#include <filesystem>

#include <zlib.h>

using namespace olven::test;

namespace {

// Each byte becomes two uppercase digits with one space between bytes, so "\x05z" gives "05 7A".
// Binary strings can then be compared with a typed dump, and a mismatch prints readably.
std::string Hex(const std::string& Bytes) {
    static const char* Digits = "0123456789ABCDEF";
    std::string Out;
    // The unsigned type matters: where char is signed, 0x9B would be negative and C >> 4 would
    // index before Digits.
    for (unsigned char C : Bytes) {
        if (!Out.empty())
            Out += ' ';
        Out += Digits[C >> 4];
        Out += Digits[C & 15];
    }
    return Out;
}

} // namespace

TEST(VolumeBuilder, ReproducesTheWorkedExampleByteForByte) {
    // The first 48 bytes are the header. Its last two 8-byte fields are 0x35, where the root
    // starts (48 + 5 content bytes), and 0x9B, the total of 155: 53, plus 36 for the root, plus 66
    // for the file's record.
    const std::string Expected = "01 00 00 00 47 33 56 30 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 "
                                 "30 00 00 00 00 00 00 00 35 00 00 00 00 00 00 00 9B 00 00 00 00 00 00 00 "
                                 "68 65 6C 6C 6F "
                                 "00 00 00 00 "
                                 "00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 "
                                 "10 00 00 00 01 00 00 00 "
                                 "20 00 02 00 05 00 00 00 61 2E 74 78 74 00 "
                                 "30 00 00 00 00 00 00 00 "
                                 "00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 "
                                 "20 00 00 00 00 00 00 00 00 00 00 00 05 00 00 00 05 00 00 00";
    const std::string Bytes = Vol().Add(File("a.txt", "hello")).Bytes();
    EXPECT_EQ(Bytes.size(), 155u);
    EXPECT_EQ(Hex(Bytes), Expected);
}

TEST(VolumeBuilder, CompressedFileMovesTheTreeByTheStreamLength) {
    Vol V;
    V.Add(File("a.txt", "hello").Compressed().Tag("a"));
    const std::string Bytes = V.Bytes();
    // The packed stream is all that lies between the 48-byte header and the root, so the root's
    // offset gives its length.
    const std::int64_t L = V.RootOffset() - 48;
    EXPECT_EQ(static_cast<std::int64_t>(Bytes.size()), 155 + L - 5);
    // The stored stream inflates back to the content.
    char Out[16];
    // uncompress reads this as the room in Out and overwrites it with the length produced.
    uLongf OutLength = sizeof Out;
    ASSERT_EQ(uncompress(reinterpret_cast<Bytef*>(Out), &OutLength,
                         reinterpret_cast<const Bytef*>(Bytes.data() + 48), static_cast<uLong>(L)),
              Z_OK);
    EXPECT_EQ(std::string(Out, OutLength), "hello");
    // Compression 2, PackedSize L, Size 5 close the record.
    const std::string Tail = Bytes.substr(Bytes.size() - 12);
    std::string Want;
    // The explicit length keeps the zero bytes; without it the string would end after \x02.
    Want += std::string("\x02\0\0\0", 4);
    Want += static_cast<char>(L);
    Want += std::string(3, '\0');
    Want += std::string("\x05\0\0\0", 4);
    EXPECT_EQ(Hex(Tail), Hex(Want));
}

TEST(VolumeBuilder, OverridesAndDamageAreWrittenAsGiven) {
    Vol V;
    V.Add(Dir("d", {File("x", "12")}).ChildCount(3).Tag("d")).Version(2).VolumeOffset(7);
    const std::string Clean = V.Bytes();
    EXPECT_EQ(Clean.substr(0, 4), std::string("\x02\0\0\0", 4));
    EXPECT_EQ(Clean.substr(40, 8), std::string("\x07\0\0\0\0\0\0\0", 8));
    // The directory record: Flags, name (4 + 1 + 1), three times, Attributes, ChildCount.
    const std::int64_t D = V.RecordOffset("d");
    EXPECT_EQ(V.NameOffset("d"), D + 4);
    // ChildCount sits 38 bytes into the record and holds the 3 asked for, though the directory has
    // one child.
    EXPECT_EQ(Clean.substr(static_cast<std::size_t>(D + 4 + 6 + 24 + 4), 4), std::string("\x03\0\0\0", 4));
    EXPECT_EQ(V.EndOffset("d"), V.NaturalSize());

    // Truncating to 50 and then appending two bytes gives 52.
    V.PatchU32(0, 9).Truncate(50).Append("zz");
    const std::string Damaged = V.Bytes();
    EXPECT_EQ(Damaged.size(), 52u);
    EXPECT_EQ(Damaged.substr(0, 4), std::string("\x09\0\0\0", 4));
    EXPECT_EQ(Damaged.substr(50), "zz");
}

TEST(VolumeBuilder, VolumeOffsetFollowsTheDamagedSize) {
    const std::string Bytes = Vol().Add(File("a.txt", "hello")).Truncate(100).Append("xyz").Bytes();
    EXPECT_EQ(Bytes.size(), 103u);
    // 100 + 3 = 103, which is 0x67.
    EXPECT_EQ(Bytes.substr(40, 8), std::string("\x67\0\0\0\0\0\0\0", 8));
}

TEST(VolumeBuilder, NamedRootAndNameCountOverride) {
    Vol V;
    V.Root() = Dir("x").Tag("r").NameCount(5).NameTerminator(7);
    const std::string Bytes = V.Bytes();
    const auto N = static_cast<std::size_t>(V.NameOffset("r"));
    // The count stays 5 over a one-letter name: four count bytes, 'x' as 78, then the terminator
    // 07.
    EXPECT_EQ(Hex(Bytes.substr(N, 6)), "05 00 00 00 78 07");
}

TEST(VolumeBuilder, NestedVolumeHasOneRecordPerLevel) {
    const std::string Bytes = NestedVolume(3);
    // 48 + 36 + 120 = 204 bytes: header, root, and 40 for each nameless level.
    EXPECT_EQ(Bytes.size(), 48u + 36u + 3u * 40u);
    EXPECT_EQ(Bytes.substr(32, 8), std::string("\x30\0\0\0\0\0\0\0", 8));
    EXPECT_EQ(static_cast<unsigned char>(Bytes[40]), Bytes.size() & 0xFF);
}

TEST(TempDir, RemovesItselfEvenWithoutPermissions) {
    std::string Path;
    {
        TempDir T;
        Path = T.Path();
        T.Write("a", "1");
        std::filesystem::create_directory(T / "locked");
        T.Write("locked/b", "2");
        // This comes last because nothing could be written into the directory afterwards. The
        // inner scope then ends, so the destructor has run before the path is checked.
        std::filesystem::permissions(T / "locked", std::filesystem::perms::none);
    }
    EXPECT_FALSE(std::filesystem::exists(Path));
}
