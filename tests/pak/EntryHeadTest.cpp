// Reading the first bytes of an entry into memory: stored and zlib data, the
// bound on what is read and inflated, and extraction's texts for damage.
#include "EntryHead.h"
#include "ReaderHelpers.h"
#include "Strings.h"

#include <gtest/gtest.h>

namespace olven {
namespace {

using test::Deflate;
using test::File;
using test::TOpenedVolume;
using test::Vol;

// Text that does not repeat within the bounds used here, so a wrong offset
// or a wrong piece shows.
std::string Numbered(std::size_t Size) {
    std::string S;
    for (std::uint32_t I = 0; S.size() < Size; ++I)
        S += std::to_string(I) + ",";
    S.resize(Size);
    return S;
}

std::string Head(const TOpenedVolume& V, const std::string& Name, std::uint32_t Limit) {
    const TOlvenPakEntry& Root = V.Volume.Root();
    for (std::int32_t I = 0; I < Root.Count(); ++I)
        if (Root.Items(I)->Data.Name == Name) {
            const std::vector<unsigned char> Bytes =
                ReadEntryHead(NativeFileSystem(), V.Dir / "v.pak", Root.Items(I)->Data, Limit);
            return std::string(Bytes.begin(), Bytes.end());
        }
    ADD_FAILURE() << "no entry " << Name;
    return {};
}

TEST(EntryHeadTest, ReadsTheWholeDataOrItsFirstLimitBytes) {
    const std::string Small = Numbered(1000), Large = Numbered(300000);
    TOpenedVolume V;
    V.Open(Vol()
               .Add(File("empty"))
               .Add(File("small", Small))
               .Add(File("large", Large))
               .Add(File("small.z", Small).Compressed())
               .Add(File("large.z", Large).Compressed()));
    struct TCase {
        const char* Name;
        std::uint32_t Limit;
        std::string Expected;
    } Cases[] = {
        {"empty", 100, ""},
        {"small", 1000, Small},
        {"small", 5000, Small},
        {"small", 999, Small.substr(0, 999)},
        {"large", 70000, Large.substr(0, 70000)},
        {"small.z", 1000, Small},
        {"small.z", 10, Small.substr(0, 10)},
        {"large.z", 200000, Large.substr(0, 200000)},
        {"large.z", 1 << 20, Large},
        {"large", 0, ""},
    };
    for (const TCase& C : Cases)
        EXPECT_EQ(Head(V, C.Name, C.Limit), C.Expected) << C.Name << " limit " << C.Limit;
}

TEST(EntryHeadTest, InflatesOnlyAsFarAsTheLimitNeeds) {
    // The stream's tail is cut off: the first bytes still come back, the
    // whole data does not.
    const std::string Content = Numbered(2 << 20);
    const std::string Stream = Deflate(Content, 1);
    TOpenedVolume V;
    V.Open(Vol().Add(File("cut.z", Content).Stored(Stream.substr(0, Stream.size() / 2)).Compression(2)));
    EXPECT_EQ(Head(V, "cut.z", 4096), Content.substr(0, 4096));
    EXPECT_THROW(Head(V, "cut.z", 2 << 20), EExtractError);
}

TEST(EntryHeadTest, DamageThrowsExtractionsTexts) {
    TOpenedVolume V;
    V.Open(Vol()
               .Add(File("garbage.z", "abcdef").Stored("not a zlib stream").Compression(2).PackedSize(17))
               .Add(File("outside", "abc").DataOffset(1 << 30)));
    const auto Text = [&](const std::string& Name) {
        try {
            Head(V, Name, 100);
        } catch (const EExtractError& E) {
            return std::string(E.what());
        }
        return std::string("no error");
    };
    EXPECT_EQ(Text("garbage.z"), str::ZlibDataError);
    EXPECT_EQ(Text("outside"), str::StreamReadError);

    TOlvenPakEntryData Data;
    Data.Size = 10;
    try {
        ReadEntryHead(NativeFileSystem(), V.Dir / "missing.pak", Data, 10);
        ADD_FAILURE() << "no error";
    } catch (const EExtractError& E) {
        EXPECT_EQ(std::string(E.what()).rfind("Cannot open file \"", 0), 0u) << E.what();
    }
}

} // namespace
} // namespace olven
