// Path patterns of --include and --exclude, and the entries they choose.
#include "EntryQuery.h"
#include "EntryTree.h"
#include "ReaderHelpers.h"

#include <gtest/gtest.h>

#include <random>
#include <regex>
#include <string>
#include <vector>

namespace olven::test {
namespace {

TEST(PathPattern, NamesAndPathsWithEitherSeparatorAndNoCase) {
    struct TCase {
        // Plain pointers, so the long strings built below must be named variables that outlive the
        // table; a temporary would leave the row dangling.
        const char* Pattern;
        const char* Text;
        bool Matches;
    };
    const std::string Stars = std::string(200, '*') + "b";
    const std::string Many(3000, 'a');
    // The text it is tried on has no b, so a matcher that backtracks would try every way of
    // dividing 3000 letters among the stars before giving up.
    const std::string Hostile = "a*a*a*a*a*a*a*a*a*a*a*a*a*a*a*a*b";
    const std::string ManyThenB = Many + "b";
    const TCase Cases[] = {
        {"*.txt", "readme.txt", true},
        {"*.txt", "README.TXT", true}, // ASCII case
        {"*.TXT", "readme.txt", true},
        {"*.txt", "readme.txt.bak", false}, // the whole name
        {"read", "readme.txt", false},      // no substring match, unlike the find field
        {"readme.txt", "readme.txt", true},
        {"?.txt", "a.txt", true},
        {"?.txt", "ab.txt", false},
        {"a?c", "a\\c", false},              // "?" is no separator
        {"data/*.txt", "data\\a.txt", true}, // "/" in the pattern, "\" in the path
        {"data\\*.txt", "data/a.txt", true}, // and the other way round
        {"DATA/*.txt", "data\\a.TXT", true},
        {"data/*.txt", "data\\sub\\a.txt", false}, // "*" stays within a name
        {"data/*", "data\\sub\\a.txt", false},
        {"data/**", "data\\sub\\a.txt", true}, // "**" crosses directories
        {"data/**", "data", false},
        {"data/**/a.txt", "data\\a.txt", true}, // "**/" may stand for nothing
        {"data/**/a.txt", "data\\x\\y\\a.txt", true},
        {"data/**/a.txt", "data\\xa.txt", false},
        {"**/a.txt", "a.txt", true},
        {"**/a.txt", "q\\a.txt", true},
        {"**.txt", "q\\r\\a.txt", true},
        {"d***/x", "dir\\sub\\x", true},     // more stars say no more than two
        {"\xC3\x84*", "\xC3\xA4pfel", true}, // non-ASCII letters fold as in the find field
        {"\xD0\x9F*.txt", "\xD0\xBF\xD1\x80\xD0\xB8.txt", true},
        {"\xC3\xA9", "e", false},
        {"\xff*",
         "\xff"
         "abc",
         true},                                 // a byte that is no UTF-8 stands for itself
        {Hostile.c_str(), Many.c_str(), false}, // bounded work, no backtracking blow-up
        {Stars.c_str(), ManyThenB.c_str(), true},
    };
    for (const TCase& C : Cases)
        EXPECT_EQ(TPathPattern(C.Pattern).Matches(C.Text), C.Matches) << C.Pattern << " / " << C.Text;
    // A pattern is meant for the full path if it holds a separator or "**"; otherwise it is meant
    // for a bare name, which may be found at any depth.
    EXPECT_FALSE(TPathPattern("*.txt").MatchesPath());
    EXPECT_TRUE(TPathPattern("a/*.txt").MatchesPath());
    EXPECT_TRUE(TPathPattern("**.txt").MatchesPath());
}

// The pattern as a regular expression over the path with "/" for either
// separator and letters lowered: what the matcher has to agree with,
// written without it.
std::regex ReferenceOf(const std::string& Pattern) {
    std::string Expression;
    for (std::size_t I = 0; I < Pattern.size(); ++I) {
        const char C = Pattern[I];
        if (C == '*' && I + 1 < Pattern.size() && Pattern[I + 1] == '*') {
            while (I + 1 < Pattern.size() && Pattern[I + 1] == '*')
                ++I;
            if (I + 1 < Pattern.size() && (Pattern[I + 1] == '/' || Pattern[I + 1] == '\\')) {
                Expression += "(?:.*/)?";
                ++I;
            } else {
                Expression += ".*";
            }
        } else if (C == '*') {
            Expression += "[^/]*";
        } else if (C == '?') {
            Expression += "[^/]";
        } else if (C == '/' || C == '\\') {
            Expression += "/";
        } else {
            Expression += static_cast<char>(std::tolower(static_cast<unsigned char>(C)));
        }
    }
    return std::regex(Expression);
}

std::string ReferenceText(std::string Text) {
    for (char& C : Text)
        C = C == '\\' ? '/' : static_cast<char>(std::tolower(static_cast<unsigned char>(C)));
    return Text;
}

// Random patterns over few letters, stars of every kind and both separators
// against random paths: whole, and fed a name at a time as a selection feeds
// them (a directory's name with more to follow, a file's name last), with
// the verdict at every directory on the way.
TEST(PathPattern, AgreesWithTheRegularExpressionOfThePattern) {
    std::mt19937 Random(32);
    const std::vector<std::string> PatternPieces{"a", "b", "A", "/", "\\", "*", "**", "***", "?", "**/"};
    const std::string TextLetters = "abB/\\";
    for (int Round = 0; Round < 6000; ++Round) {
        std::string Pattern, Text;
        for (int I = std::uniform_int_distribution<int>(0, 7)(Random); I > 0; --I)
            Pattern += PatternPieces[std::uniform_int_distribution<std::size_t>(0, PatternPieces.size() -
                                                                                       1)(Random)];
        for (int I = std::uniform_int_distribution<int>(0, 9)(Random); I > 0; --I)
            Text +=
                TextLetters[std::uniform_int_distribution<std::size_t>(0, TextLetters.size() - 1)(Random)];
        const std::regex Reference = ReferenceOf(Pattern);
        const TPathPattern Matcher(Pattern);
        ASSERT_EQ(Matcher.Matches(Text), std::regex_match(ReferenceText(Text), Reference))
            << Pattern << " / " << Text;

        TPathPattern::TState State;
        Matcher.Start(State);
        std::size_t Begin = 0;
        for (;;) {
            const std::size_t End = Text.find_first_of("/\\", Begin);
            const bool Last = End == std::string::npos;
            const std::string Name = Text.substr(Begin, Last ? std::string::npos : End - Begin);
            const bool Hit =
                Matcher.Feed(State, Name, Last ? 0 : TPathPattern::Unknown) && Matcher.Accepts(State);
            const std::string Path = Text.substr(0, Last ? std::string::npos : End);
            ASSERT_EQ(Hit, std::regex_match(ReferenceText(Path), Reference))
                << Pattern << " / " << Path << " of " << Text;
            if (Last)
                break;
            Matcher.Feed(State, Text.substr(End, 1));
            Begin = End + 1;
        }
    }
}

// Patterns of a million characters over ten thousand names: matching is
// linear in the names, not names times pattern, and a text too short for
// what a pattern needs is answered before it is read (the work before was
// names times pattern, hours for these). Whatever matched before matches.
TEST(Selection, LongPatternsCostTheNamesNotThePattern) {
    TOlvenPakEntry Root;
    Root.Data.Flags = PakRootFlags;
    TOlvenPakEntry* Deep = &Root;
    for (int I = 0; I < 100; ++I)
        Deep = AddEntry(*Deep, std::string(100, 'a'), true);
    for (int I = 0; I < 10000; ++I)
        AddEntry(I % 2 ? Root : *Deep,
                 std::string("name").append(std::to_string(I)).append(50, 'a').append(".txt"));
    const std::string Million(1000000, 'a');
    std::string Stars;
    for (int I = 0; I < 500000; ++I)
        Stars += "*a";
    std::string Directories;
    for (int I = 0; I < 250000; ++I)
        Directories += "**/a/";
    // Joined by appending: GCC 12 takes a text put before a string for an
    // overlapping copy (-Wrestrict).
    const std::vector<std::string> Include{Million,
                                           std::string("**/").append(Million),
                                           std::string("*").append(Million).append("*"),
                                           std::string(1000000, '?'),
                                           Stars,
                                           Directories,
                                           std::string(100, 'a').append("/").append(Stars).append("/*.txt"),
                                           std::string("*").append(10000, 'a'),
                                           "name9999*.txt"};
    const TCodePage CodePage;
    const TEntrySelection Selection(Root, CodePage, Include, {});
    ASSERT_EQ(Selection.ChosenEntries().size(), 1u);
    EXPECT_EQ(Selection.ChosenEntries()[0]->Data.Name,
              std::string("name9999").append(50, 'a').append(".txt"));
    EXPECT_EQ(Selection.Unmatched(), std::vector<std::string>(Include.begin(), Include.end() - 1));
}

// The volume of the selection cases:
//   data\a.txt  data\b.bin  data\sub\c.TXT  data\sub\d.dds  data\empty (a directory)
//   top.txt  <cp1251 "Привет.txt">  deleted.txt (marker)
Vol SelectionVolume() {
    // Names are given as raw bytes, which read differently under each case's code page. The
    // expected lists follow the order in which entries are added here, so a new or moved entry
    // changes them.
    return Vol()
        .Add(Dir("data", {File("a.txt", "a"), File("b.bin", "b"),
                          Dir("sub", {File("c.TXT", "c"), File("d.dds", "d")}), Dir("empty")}))
        .Add(File("top.txt", "t"))
        .Add(File("\xCF\xF0\xE8\xE2\xE5\xF2.txt", "p"))
        .Add(File("deleted.txt").Deleted())
        .Add(File("\x83\x65\x83\x58\x83\x67.txt", "j")); // "テスト.txt" in 932
}

struct TSelectionCase {
    const char* Label;
    // An empty Include chooses everything, and Exclude then takes away from that.
    std::vector<std::string> Include, Exclude;
    // Decides which names the patterns see: the bytes CF F0 E8 begin a Cyrillic name in 1251 and
    // an accented Latin one in 1252.
    unsigned CodePage;
    std::vector<std::string> Chosen; // listed paths
    std::vector<std::string> Kept;   // of those not chosen: the way to them
    // Patterns that matched no entry, the includes first and then the excludes.
    std::vector<std::string> Unmatched;
};

void PrintTo(const TSelectionCase& C, std::ostream* Os) {
    *Os << C.Label;
}

class SelectionTest : public ::testing::TestWithParam<TSelectionCase> {};

TEST_P(SelectionTest, ChosenEntriesTheWayToThemAndUnmatchedPatterns) {
    const TSelectionCase& C = GetParam();
    TOpenedVolume V;
    // Open returns the messages, so this also demands that the volume itself is without fault
    // before the selection is judged.
    ASSERT_TRUE(V.Open(SelectionVolume()).empty());
    TCodePage CodePage;
    // Without the right code page the decoded names would differ, and every later comparison would
    // fail for the wrong reason.
    ASSERT_TRUE(CodePage.Select(C.CodePage));
    // The chosen entries are pointers into the volume's tree, so V has to stay open as long as the
    // selection is used.
    const TEntrySelection Selection(V.Volume.Root(), CodePage, C.Include, C.Exclude);
    std::vector<std::string> Chosen, Kept;
    for (const TOlvenPakEntry* E : Selection.ChosenEntries()) {
        Chosen.push_back(DecodedPath(*E, CodePage));
        EXPECT_TRUE(Selection.Chosen(*E));
        // Chosen implies kept: whoever walks the kept entries also meets all chosen ones.
        EXPECT_TRUE(Selection.Kept(*E));
    }
    ForEachEntry(V.Volume.Root(), [&](const TOlvenPakEntry& E, std::uint32_t Depth) {
        // What is kept without being chosen are the directories leading to a chosen entry. The
        // root, at depth 0, has no listed path and is checked on its own below.
        if (Depth > 0 && Selection.Kept(E) && !Selection.Chosen(E))
            Kept.push_back(DecodedPath(E, CodePage));
    });
    EXPECT_EQ(Chosen, C.Chosen);
    EXPECT_EQ(Kept, C.Kept);
    EXPECT_EQ(Selection.Unmatched(), C.Unmatched);
    // The root is on the way to everything, so it is kept exactly when something is chosen.
    EXPECT_EQ(Selection.Kept(V.Volume.Root()), !C.Chosen.empty());
}

const std::string Privet1251 = "\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82.txt";
// The bytes of the 932 name read as 1252: 0x83 becomes U+0192, and the second bytes 65, 58 and 67
// are the letters e, X and g. The literal is split so that the e is not taken for a hex digit.
const std::string Tesuto1252 = "\xC6\x92"
                               "e\xC6\x92X\xC6\x92g.txt";
const std::string Privet1252 = "\xC3\x8F\xC3\xB0\xC3\xA8\xC3\xA2\xC3\xA5\xC3\xB2.txt";

INSTANTIATE_TEST_SUITE_P(
    Cases, SelectionTest,
    ::testing::Values(
        TSelectionCase{"NameAnywhereAnyCase",
                       {"*.txt"},
                       {},
                       1252,
                       {"data\\a.txt", "data\\sub\\c.TXT", "top.txt", Privet1252, "deleted.txt", Tesuto1252},
                       {"data", "data\\sub"},
                       {}},
        TSelectionCase{"PathWithSlash",
                       {"data/sub/*"},
                       {},
                       1252,
                       {"data\\sub\\c.TXT", "data\\sub\\d.dds"},
                       {"data", "data\\sub"},
                       {}},
        TSelectionCase{"DirectoryBringsWhatItHolds",
                       {"sub"},
                       {},
                       1252,
                       {"data\\sub", "data\\sub\\c.TXT", "data\\sub\\d.dds"},
                       {"data"},
                       {}},
        TSelectionCase{"ExcludeAfterInclude",
                       {"data/**"},
                       {"*.txt", "sub"},
                       1252,
                       {"data\\b.bin", "data\\empty"},
                       {"data"},
                       {}},
        TSelectionCase{
            "ExcludeAlone", {}, {"data"}, 1252, {"top.txt", Privet1252, "deleted.txt", Tesuto1252}, {}, {}},
        TSelectionCase{"NoMatchIsReported",
                       {"*.zip", "*.dds"},
                       {"*.none"},
                       1252,
                       {"data\\sub\\d.dds"},
                       {"data", "data\\sub"},
                       {"*.zip", "*.none"}},
        TSelectionCase{"NothingChosen", {"*.zip"}, {}, 1252, {}, {}, {"*.zip"}},
        TSelectionCase{
            "DecodedFromTheCodePage", {"\xD0\xBF\xD1\x80\xD0\xB8*"}, {}, 1251, {Privet1251}, {}, {}},
        TSelectionCase{"StoredBytesAsTyped", {"\xCF\xF0\xE8*"}, {}, 1251, {Privet1251}, {}, {}},
        TSelectionCase{"ShiftJisCharactersCountOnce",
                       {"???.txt"},
                       {},
                       932,
                       {"top.txt", "\xE3\x83\x86\xE3\x82\xB9\xE3\x83\x88.txt"},
                       {},
                       {}},
        TSelectionCase{"OtherCodePageOtherName",
                       {"\xD0\xBF\xD1\x80\xD0\xB8*"},
                       {},
                       1252,
                       {},
                       {},
                       {"\xD0\xBF\xD1\x80\xD0\xB8*"}}));

TEST(Selection, HostileNamesAndDeepTreesStayBounded) {
    // A name holding both separators and wildcard characters, and a chain of
    // 100,000 nested directories: the walk keeps one path, nothing recurses.
    TOlvenPakEntry Root;
    // The tree is made by hand, without a volume, so the root needs the flags that reading would
    // have given it.
    Root.Data.Flags = PakRootFlags;
    AddEntry(Root, "a/b\\*?.txt", false);
    // Moves one level down with each new directory and ends at the innermost one, which receives
    // the leaf.
    TOlvenPakEntry* Deep = &Root;
    for (int I = 0; I < 100000; ++I)
        Deep = AddEntry(*Deep, "d", true);
    AddEntry(*Deep, "leaf.dds", false);
    const TCodePage CodePage;
    const TEntrySelection Selection(Root, CodePage, {"*.dds", "a/b/*"}, {});
    // An ASSERT, since the next lines index both entries.
    ASSERT_EQ(Selection.ChosenEntries().size(), 2u);
    EXPECT_EQ(Selection.ChosenEntries()[0]->Data.Name, "a/b\\*?.txt");
    EXPECT_EQ(Selection.ChosenEntries()[1]->Data.Name, "leaf.dds");
    // The outermost directory of the chain is kept for the leaf 100,000 levels below it, but no
    // pattern chose it.
    EXPECT_TRUE(Selection.Kept(*Root.Items(1)));
    EXPECT_FALSE(Selection.Chosen(*Root.Items(1)));
}

} // namespace
} // namespace olven::test
