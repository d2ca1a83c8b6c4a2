// The entry walk: the order of its steps, the paths it hands out (the rule
// of GetPath, with prefix, separator and name mapping), Skip and the length
// limit.
#include "EntryWalk.h"
#include "ReaderHelpers.h"

#include <gtest/gtest.h>

#include <cctype>

namespace olven::test {
namespace {

// One line per step: "+depth path" entering, "-depth path" leaving, "~" in
// place of a path too long to build.
std::vector<std::string> Trace(const TOlvenPakEntry& Top, TEntryWalkOptions Options,
                               const std::string& SkipName = {}) {
    std::vector<std::string> Lines;
    TEntryWalk Walk(Top, std::move(Options));
    while (Walk.Next()) {
        std::string Line = Walk.Entering() ? "+" : "-";
        Line += std::to_string(Walk.Depth()) + " ";
        Line += Walk.TooLong() ? std::string("~") : std::string(Walk.Path());
        if (Walk.Entering() && Walk.Entry().IsDirectory() && !SkipName.empty() &&
            Walk.Entry().Data.Name == SkipName)
            Walk.Skip();
        Lines.push_back(Line);
    }
    return Lines;
}

// A named directory, a nameless one below it (paths start afresh there), a
// nameless file, and a file at the top.
Vol Sample() {
    return Vol()
        .Add(Dir("d", {File("a"), Dir("", {File("b"), Dir("e", {File("c")})}), File(""), Dir("f")}))
        .Add(File("top"));
}

TEST(EntryWalkTest, StepsInOrderWithPathsOfPrefixSeparatorAndMappedNames) {
    TOpenedVolume V;
    ASSERT_EQ(V.Open(Sample()), std::vector<std::string>{});
    TEntryWalkOptions Options;
    Options.Prefix = "R/";
    Options.Separator = '/';
    Options.MapName = [](std::string_view Name) {
        std::string Upper(Name);
        for (char& C : Upper)
            C = static_cast<char>(std::toupper(static_cast<unsigned char>(C)));
        return Upper;
    };
    EXPECT_EQ(Trace(V.Volume.Root(), Options),
              (std::vector<std::string>{"+0 R/", "+1 R/D", "+2 R/D/A", "+2 R/D/", "+3 R/B", "+3 R/E",
                                        "+4 R/E/C", "-3 R/E", "-2 R/D/", "+2 R/D/", "+2 R/D/F", "-2 R/D/F",
                                        "-1 R/D", "+1 R/TOP", "-0 R/"}));

    // Without options every path entered is the entry's GetPath.
    WalkEntries(V.Volume.Root(), {}, [](const TEntryWalk& Walk) {
        EXPECT_EQ(Walk.Path(), Walk.Entry().GetPath());
        if (Walk.Entering()) {
            EXPECT_EQ(Walk.Name(), Walk.Entry().Data.Name);
        }
    });

    // A walk from inside the tree starts with the path of its top.
    const TOlvenPakEntry& E = *V.Volume.Root().Items(0)->Items(1)->Items(1);
    EXPECT_EQ(Trace(E, Options), (std::vector<std::string>{"+0 R/E", "+1 R/E/C", "-0 R/E"}));
    EXPECT_EQ(Trace(*E.Items(0), {}), std::vector<std::string>{"+0 e\\c"});
}

TEST(EntryWalkTest, SkippedDirectoryIsNeitherDescendedNorLeft) {
    TOpenedVolume V;
    ASSERT_EQ(V.Open(Sample()), std::vector<std::string>{});
    EXPECT_EQ(Trace(V.Volume.Root(), {}, "d"), (std::vector<std::string>{"+0 ", "+1 d", "+1 top", "-0 "}));
    EXPECT_EQ(Trace(V.Volume.Root(), {}, "e"),
              (std::vector<std::string>{"+0 ", "+1 d", "+2 d\\a", "+2 d\\", "+3 b", "+3 e", "-2 d\\",
                                        "+2 d\\", "+2 d\\f", "-2 d\\f", "-1 d", "+1 top", "-0 "}));
}

TEST(EntryWalkTest, PathsBeyondTheLimitAreCutWithoutTouchingTheirParents) {
    TOpenedVolume V;
    // A long sibling directory holding a file comes before the short ones;
    // below a nameless directory the paths start afresh and fit again.
    ASSERT_EQ(V.Open(Vol().Add(Dir("d", {Dir("ab", {File("e"), Dir("g", {File("h")})}), File("x"),
                                         Dir("", {File("y")}), Dir("z")}))),
              std::vector<std::string>{});
    TEntryWalkOptions Options;
    Options.MaxLength = 3;
    EXPECT_EQ(
        Trace(V.Volume.Root(), Options),
        (std::vector<std::string>{"+0 ", "+1 d", "+2 ~", "+3 ~", "+3 ~", "+4 ~", "-3 ~", "-2 ~", "+2 d\\x",
                                  "+2 d\\", "+3 y", "-2 d\\", "+2 d\\z", "-2 d\\z", "-1 d", "-0 "}));
    // The limit holds for the prefix as well, and for the top's own path.
    Options.Prefix = "RR";
    EXPECT_EQ(Trace(*V.Volume.Root().Items(0), Options),
              (std::vector<std::string>{"+0 RRd", "+1 ~", "+2 ~", "+2 ~", "+3 ~", "-2 ~", "-1 ~", "+1 ~",
                                        "+1 ~", "+2 RRy", "-1 ~", "+1 ~", "-1 ~", "-0 RRd"}));
}

// What Unchanged says of each step, marked at every step (and at every
// other one), never claims a byte that differs from the path marked, also
// where paths start afresh below directories without a name. (That it
// claims enough for the work to stay linear the extraction's depth test
// counts.)
TEST(EntryWalkTest, UnchangedIsTheCommonStartOfThePathAndTheOneMarked) {
    TOpenedVolume V;
    ASSERT_EQ(V.Open(Sample()
                         .Add(Dir("", {Dir("", {File("b"), Dir("d", {File("a")})}), File("b")}))
                         .Add(Dir("d", {Dir("d", {File("a")})}))),
              std::vector<std::string>{});
    for (int Every : {1, 2}) {
        SCOPED_TRACE(Every);
        TEntryWalk Walk(V.Volume.Root());
        std::string Marked;
        int Step = 0;
        while (Walk.Next()) {
            const std::string Path(Walk.Path());
            const std::size_t Unchanged = Walk.Unchanged();
            ASSERT_LE(Unchanged, Path.size());
            EXPECT_EQ(Path.substr(0, Unchanged), Marked.substr(0, Unchanged)) << Path << " after " << Marked;
            if (++Step % Every == 0) {
                Walk.Mark();
                Marked = Path;
            }
        }
    }
}

} // namespace
} // namespace olven::test
