// One name per stored name in every face: for each code page of the table,
// names with undefined bytes, lone lead bytes, trail bytes at the end and
// separators give the same path in the JSON listing, the table, the reader's
// and the extraction's messages, on disk, as ENTRY operands, in the mount's
// view, in test's lines and after a stream error.
#include "EntryPath.h"
#include "Format.h"
#include "MountTree.h"
#include "MountWalk.h"
#include "OlvenPak.h"
#include "RunTool.h"
#include "VolumeBuilder.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

namespace olven::test {
namespace {

using nlohmann::json;

struct TPathCase {
    const char* Label;
    unsigned CodePage;
    std::string Dir;                // holds Files
    std::vector<std::string> Files; // the first one is also stored damaged for test
    std::string Outside;            // a name that leaves the root once decoded
};

void PrintTo(const TPathCase& C, std::ostream* Os) {
    *Os << C.Label;
}

std::string Hex(const std::string& Bytes) {
    static constexpr char Digits[] = "0123456789abcdef";
    std::string Out;
    for (unsigned char C : Bytes) {
        Out += Digits[C >> 4];
        Out += Digits[C & 0xF];
    }
    return Out;
}

#ifndef _WIN32
// Every path below Root, "\" between names.
std::set<std::string> DiskPaths(const std::string& Root) {
    std::set<std::string> Paths;
    for (const auto& Item : std::filesystem::recursive_directory_iterator(Root)) {
        std::string Path = std::filesystem::relative(Item.path(), Root).string();
        std::replace(Path.begin(), Path.end(), '/', '\\');
        Paths.insert(Path);
    }
    return Paths;
}

// Every path of the mount's view, and its warnings.
std::set<std::string> MountPaths(const TPathCase& C, const std::string& Volume,
                                 std::vector<std::string>& Warnings) {
    TOlvenPakVolume Reader;
    EXPECT_TRUE(Reader.CodePage.Select(C.CodePage));
    Reader.Open(Volume);
    TMountTree Tree(Reader.Root(), Reader.CodePage,
                    [&](int, const std::string& Text) { Warnings.push_back(EscapeControls(Text)); });
    std::set<std::string> Paths;
    WalkView(Tree, "\\",
             [&](TMountTree::TNodeId, const std::string& Prefix, const std::string& Name, TMountTree::TNodeId,
                 bool) { Paths.insert(Prefix + Name); });
    return Paths;
}
#endif

class EntryPathTest : public ::testing::TestWithParam<TPathCase> {};

TEST_P(EntryPathTest, EveryFaceNamesAnEntryAlike) {
    const TPathCase& C = GetParam();
    TCodePage Page;
    ASSERT_TRUE(Page.Select(C.CodePage));
    const std::string Cp = std::to_string(C.CodePage);
    TempDir Tmp;
    std::vector<Entry> Files;
    for (const std::string& Name : C.Files)
        Files.push_back(File(Name, "data"));
    // The warning quotes the name of a file the reader finds odd.
    const std::string Odd = C.Files.back();
    const std::string Volume = Tmp.Write("v.pak", Vol()
                                                      .Add(Dir(C.Dir, std::move(Files)))
                                                      .Add(File(Odd, "odd").Compression(1))
                                                      .Add(File(C.Outside, "out"))
                                                      .Bytes());
    const std::string Warning =
        "Warning: Unsupported Compression ($00000001, \"" + EscapeControls(EntryName(Page, Odd)) + "\")";

    // The stored names in listing order, and the paths they should list as.
    std::vector<std::string> Stored{C.Dir};
    Stored.insert(Stored.end(), C.Files.begin(), C.Files.end());
    Stored.insert(Stored.end(), {Odd, C.Outside});
    std::vector<std::string> Want{EntryName(Page, C.Dir)};
    for (const std::string& Name : C.Files)
        Want.push_back(Want[0] + "\\" + EntryName(Page, Name));
    Want.insert(Want.end(), {EntryName(Page, Odd), EntryName(Page, C.Outside)});
    EXPECT_EQ(std::set<std::string>(Want.begin(), Want.end()).size(), Want.size())
        << "names that differ list alike";

    // JSON: the paths, the names, and the stored bytes where decoding escaped.
    const TToolRun Json = RunTool({"list", "--json", "--codepage", Cp, Volume});
    ASSERT_EQ(Json.Status, 0) << Json.Err;
    EXPECT_EQ(Lines(Json.Err), std::vector<std::string>{Warning});
    const std::vector<std::string> JsonText = Lines(Json.Out);
    ASSERT_EQ(JsonText.size(), Stored.size() + 1);
    for (std::size_t I = 0; I < Stored.size(); ++I) {
        const json Line = json::parse(JsonText[I + 1]);
        bool Exact = true;
        EXPECT_EQ(Line["Name"], EntryName(Page, Stored[I], &Exact)) << I;
        EXPECT_EQ(Line["path"], Want[I]) << I;
        if (Exact)
            EXPECT_FALSE(Line.contains("nameBytes")) << I;
        else
            EXPECT_EQ(Line.value("nameBytes", ""), Hex(Stored[I])) << I;
    }

    // The table: the same paths, control characters escaped.
    const TToolRun Table = RunTool({"list", "--codepage", Cp, Volume});
    ASSERT_EQ(Table.Status, 0);
    const std::vector<std::string> Rows = Lines(Table.Out);
    ASSERT_EQ(Rows.size(), Want.size() + 1);
    for (std::size_t I = 0; I < Want.size(); ++I)
        EXPECT_EQ(Rows[I + 1].substr(0, Rows[I + 1].find("  ")), EscapeControls(Want[I])) << I;

    // On disk: the listed paths, but for the name that leaves the root,
    // which the warning names as listed.
    const std::string Root = Tmp.Path() + "/all";
    const TToolRun All = RunTool({"extract", "--quiet", "--codepage", Cp, Volume, Root});
    ASSERT_EQ(All.Status, 0) << All.Err;
    auto Skipped = [&](std::size_t I) {
        return "Warning: Entry not extracted, its name leaves the root path (" +
               EscapeControls(EntryName(Page, Stored[I])) + ")";
    };
    const std::string Outside = Skipped(Stored.size() - 1);
    // Windows hands the stored bytes to its ANSI calls, so a trail byte "\"
    // leaves the root there as well.
    std::vector<std::string> Warnings{Warning}, SomeWarnings{Warning};
    for (std::size_t I = 1; I + 1 < Stored.size(); ++I)
        if (!StaysInside(NativeName(Page, Stored[I]))) {
            Warnings.push_back(Skipped(I));
            if (I + 1 < Stored.size() - 1)
                SomeWarnings.push_back(Skipped(I));
        }
    Warnings.push_back(Outside);
    EXPECT_EQ(Lines(All.Err), Warnings);
    const std::set<std::string> OnDisk(Want.begin(), Want.end() - 1);
#ifndef _WIN32
    // Windows writes the stored bytes, which its ANSI calls decode.
    EXPECT_EQ(DiskPaths(Root), OnDisk);
#endif

    // A listed path passed back as ENTRY names that entry.
    std::vector<std::string> Args{"extract", "--quiet", "--codepage", Cp, Volume, Tmp.Path() + "/some"};
    Args.insert(Args.end(), Want.begin() + 1, Want.end() - 2);
    const TToolRun Some = RunTool(Args);
    ASSERT_EQ(Some.Status, 0) << Some.Err;
    EXPECT_EQ(Lines(Some.Err), SomeWarnings);
#ifndef _WIN32
    EXPECT_EQ(DiskPaths(Tmp.Path() + "/some"), std::set<std::string>(Want.begin(), Want.end() - 2));

    // The mount shows what extraction wrote and warns as it did.
    std::vector<std::string> MountWarnings;
    EXPECT_EQ(MountPaths(C, Volume, MountWarnings), OnDisk);
    EXPECT_EQ(MountWarnings, std::vector<std::string>{Outside.substr(std::string("Warning: ").size())});
#endif

    // info quotes the reader's message alike.
    const TToolRun Info = RunTool({"info", "--codepage", Cp, Volume});
    ASSERT_EQ(Info.Status, 0);
    EXPECT_EQ(Lines(Info.Out).back(), Warning);

    // test names a damaged entry by its listed path.
    const std::string Damaged =
        Tmp.Write("d.pak", Vol().Add(Dir(C.Dir, {File(C.Files[0], "abc").DataOffset(100000)})).Bytes());
    const TToolRun Test = RunTool({"test", "--codepage", Cp, Damaged});
    EXPECT_EQ(Test.Status, 1);
    const std::vector<std::string> Problems = Lines(Test.Out);
    ASSERT_FALSE(Problems.empty());
    EXPECT_EQ(Problems[0].rfind(EscapeControls(Want[1]) + ": ", 0), 0u) << Problems[0];
    // And so does the line after an extraction's stream error.
    const TToolRun Failed =
        RunTool({"extract", "--quiet", "--codepage", Cp, Damaged, Tmp.Path() + "/damaged"});
    EXPECT_EQ(Failed.Status, 1);
    const std::vector<std::string> Errors = Lines(Failed.Err);
    ASSERT_EQ(Errors.size(), 2u) << Failed.Err;
    EXPECT_EQ(Errors[1].rfind("While extracting \"" + EscapeControls(Want[1]) + "\"", 0), 0u) << Errors[1];
}

INSTANTIATE_TEST_SUITE_P(
    CodePages, EntryPathTest,
    ::testing::Values(
        TPathCase{"Cp1252", 1252, "u\x81", {"a\x8D\x9D", "caf\xE9", "u\xC2\x81", "u\xEE\xBE\x81"}, "\x81/"},
        TPathCase{"Cp1250", 1250, "d\x83", {"\x98x", "\x8A"}, "\x98\\"},
        TPathCase{"Cp1251", 1251, "\x98", {"\xC0\x98", "\xC0"}, "\x98:"},
        TPathCase{"Cp1253", 1253, "\xAA", {"\xC1\xD2\xFF", "\xC1"}, "\xFF/"},
        TPathCase{"Cp1255", 1255, "\xD9", {"\xE0\xFB", "\xE0", "\xE0\xC4"}, "\xFC/"},
        TPathCase{"Cp1258",
                  1258,
                  "\x8A",
                  {"a\xCC\xD2",
                   "\x81"
                   "b",
                   "a\xEC"},
                  "\x9E/"},
        TPathCase{"Cp874", 874, "\xDB", {"\xA1\xFC", "\xA1"}, "\xFF/"},
        // The lone lead byte at the end of a directory's name must not take
        // the separator behind it for its trail byte.
        TPathCase{
            "Cp932", 932, "d\x83", {"a", "\x83\x5C", "\x85\x40", "\x81\xE0", "\x87\x90", "\x83"}, "\x83/"},
        TPathCase{"Cp936", 936, "d\x81", {"a", "\x81\x5C", "\xA1\xA1", "\xFF", "\x81"}, "\x81/"},
        TPathCase{"Cp949", 949, "d\xB0", {"a", "\xB0\xA1", "\xC9\xA1", "\xB0"}, "\xB0/"},
        TPathCase{"Cp950", 950, "d\xA4", {"a", "\xA5\x5C", "\xF9\xFE", "\x80", "\xA4"}, "\xA4/"},
        TPathCase{"Utf8", 65001, "d\xC3", {"\xC2\x81", "\x81", "\xEE\xBF\x82", "\xC3\xA9", "\xC3"}, "\xC3/"}),
    [](const ::testing::TestParamInfo<TPathCase>& Info) { return std::string(Info.param.Label); });

#ifndef _WIN32
// Pairs of names that once landed on one file, the first one's data lost
// without a word: each is a file of its own now, listed apart.
TEST(EntryPathPairs, NamesThatDifferLandInFilesOfTheirOwn) {
    struct TPair {
        const char* CodePage;
        std::string A, B;
    };
    const TPair Pairs[] = {{"65001", "\x81", "\xC2\x81"},
                           {"28593", "\xC3\xAE", "\xEE"},
                           {"28598", "\xD7\xA1", "\xF1"},
                           {"856", "\xD7\xA0", "\x90"}};
    for (const TPair& P : Pairs) {
        TempDir Tmp;
        const std::string Volume =
            Tmp.Write("v.pak", Vol().Add(File(P.A, "first")).Add(File(P.B, "second")).Bytes());
        const TToolRun Json = RunTool({"list", "--json", "--codepage", P.CodePage, Volume});
        const std::vector<std::string> Listed = Lines(Json.Out);
        ASSERT_EQ(Listed.size(), 3u) << P.CodePage;
        const std::string PathA = json::parse(Listed[1])["path"], PathB = json::parse(Listed[2])["path"];
        EXPECT_NE(PathA, PathB) << P.CodePage;
        const TToolRun Run = RunTool({"extract", "--quiet", "--codepage", P.CodePage, Volume, Tmp / "out"});
        EXPECT_EQ(Run.Status, 0) << P.CodePage << Run.Err;
        EXPECT_EQ(ReadFileBytes(Tmp / ("out/" + PathA)), "first") << P.CodePage;
        EXPECT_EQ(ReadFileBytes(Tmp / ("out/" + PathB)), "second") << P.CodePage;
    }
}
#endif

} // namespace
} // namespace olven::test
