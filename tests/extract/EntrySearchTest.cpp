// The search of entries' contents: what a pattern matches in a line, and
// what a search of a volume reports, line by line, entry by entry, in walk
// order on any thread count, damaged entries up to their damage.
#include "EntrySearch.h"
#include "DeflateBits.h"
#include "ExtractFixture.h"
#include "Interrupt.h"

#include <zlib.h>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <vector>

namespace olven::test {
namespace {

TCodePage CodePageOf(unsigned Number) {
    TCodePage CodePage;
    EXPECT_TRUE(CodePage.Select(Number)) << Number;
    return CodePage;
}

// The first match of a pattern in each line of Text, found in the line alone
// ('\n' between lines): where it begins, or -1.
std::vector<long> MatchesPerLine(const TSearchPattern& Pattern, unsigned CodePage, const std::string& Text) {
    const TContentMatcher Matcher(Pattern, CodePageOf(CodePage));
    EXPECT_EQ(Matcher.Error(), "");
    std::vector<long> Result;
    std::size_t Start = 0;
    for (;;) {
        const std::size_t Break = Text.find('\n', Start);
        const std::string Line = Text.substr(Start, Break - Start);
        std::size_t Begin = 0, End = 0;
        Result.push_back(Matcher.Find(Line, 0, Line.size(), Begin, End) ? static_cast<long>(Begin) : -1);
        if (Break == std::string::npos)
            return Result;
        Start = Break + 1;
    }
}

// How a case's pattern is taken.
enum : unsigned { Regex = 0, Fixed = 1, AnyCase = 2 };

struct TMatchCase {
    const char* Label;
    const char* Pattern;
    unsigned How;
    unsigned CodePage;
    std::string Text;
    std::vector<long> Want;
};

void PrintTo(const TMatchCase& C, std::ostream* Os) {
    *Os << C.Label;
}

class ContentMatcherTest : public ::testing::TestWithParam<TMatchCase> {};

TEST_P(ContentMatcherTest, FirstMatchOfEachLine) {
    const TMatchCase& C = GetParam();
    const TSearchPattern Pattern{C.Pattern, (C.How & Fixed) != 0, (C.How & AnyCase) != 0};
    EXPECT_EQ(MatchesPerLine(Pattern, C.CodePage, C.Text), C.Want);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ContentMatcherTest,
    ::testing::Values(
        TMatchCase{"FixedStringTakesDotsAsThey", "a.b", Fixed, 1252, "xa.b\naxb", {1, -1}},
        TMatchCase{"ExtendedDotAndAlternation", "a.b|c+d", Regex, 1252, "xaxb\nccd\nab", {1, 0, -1}},
        TMatchCase{"AnchorsAtLineEnds", "^ab|cd$", Regex, 1252, "ab cd\nxab\nx cd", {0, -1, 2}},
        TMatchCase{
            "PerlClassesAndWordBoundary", "\\bid\\s*=\\s*\\d+", Regex, 1252, "kid=1\n id = 42", {-1, 1}},
        TMatchCase{"LetterCaseIgnored", "Hello", AnyCase, 1252, "say hELLO\nhallo", {4, -1}},
        TMatchCase{"FixedAndLetterCase", "A.B", Fixed | AnyCase, 1252, "xa.b\naxb", {1, -1}},
        // Beyond ASCII a pattern stands for its bytes in the code page.
        TMatchCase{"Windows1252Letters", "\xC3\x84rger", Regex, 1252, "kein \xC4rger\n\xC3\x84rger", {5, -1}},
        TMatchCase{"Windows1252LetterCase", "\xC3\xA4rger", AnyCase, 1252, "\xC4RGER", {0}},
        TMatchCase{"Windows1251Letters", "\xD0\x94", Regex, 1251, "a\xC4", {1}},
        TMatchCase{"Utf8CodePage", "\xC3\x84.", Regex, 65001, "x\xC3\x84\xC3\xA9\n\xC4", {1, -1}},
        TMatchCase{"ShiftJisPair", "\xE3\x81\x82", Regex, 932, "x\x82\xA0", {1}},
        // A backtracking matcher would take exponential time here.
        TMatchCase{"NestedRepeatsStayLinear", "(a*)*b", Regex, 1252, std::string(20000, 'a'), {-1}}),
    [](const ::testing::TestParamInfo<TMatchCase>& Info) { return std::string(Info.param.Label); });

TEST(ContentMatcherTest, RefusedPatternsSayWhy) {
    const std::pair<TSearchPattern, const char*> Table[] = {
        {{"(ab"}, "invalid pattern \"(ab\": missing closing ): (ab"},
        {{"x{2,1}"}, "invalid pattern \"x{2,1}\": bad repetition count: {2,1}"},
        {{"*a"}, "invalid pattern \"*a\": nothing to repeat: *"},
        {{"a\\"}, "invalid pattern \"a\\\": trailing \\ at the end of the pattern"},
        {{"[z-a]"}, "invalid pattern \"[z-a]\": bad character class range: z-a"},
        {{"x\xD0\x94"}, "the pattern \"x\xD0\x94\" holds a character code page 1252 has no bytes for"},
        {{"\xFF"}, "the pattern \"\xFF\" holds a character code page 1252 has no bytes for"},
    };
    for (const auto& [Pattern, Error] : Table)
        EXPECT_EQ(TContentMatcher(Pattern, CodePageOf(1252)).Error(), Error) << Pattern.Text;
    // A string is a string, whatever it holds.
    EXPECT_EQ(TContentMatcher({"(ab", true}, CodePageOf(1252)).Error(), "");
}

// No match spans a line break, however the pattern could reach across one.
TEST(ContentMatcherTest, NoMatchSpansALineBreak) {
    const TContentMatcher Matcher({"a\\sb|x[^y]z|p.*q"}, CodePageOf(1252));
    const std::string Text = "a\nb x\nz p\nq";
    std::size_t Begin = 0, End = 0;
    EXPECT_FALSE(Matcher.Find(Text, 0, Text.size(), Begin, End));
}

// A string is found by a search of its own, sixteen places at a time: at
// every place, across block edges, within any bounds, as a plain search
// finds it.
TEST(ContentMatcherTest, StringsFoundWhereverTheyStand) {
    std::uint32_t Seed = 1;
    auto Next = [&] { return Seed = Seed * 1103515245u + 12345u, Seed >> 16; };
    for (int Round = 0; Round < 3000; ++Round) {
        std::string Text(Next() % 80, 'a'), Needle(2 + Next() % 5, 'a');
        for (char& C : Text)
            C = "aab\n"[Next() % 4];
        for (char& C : Needle)
            C = "ab"[Next() % 2];
        const std::size_t From = Text.empty() ? 0 : Next() % (Text.size() + 1);
        const std::size_t To = From + Next() % (Text.size() - From + 1);
        const TContentMatcher Matcher({Needle, true}, CodePageOf(1252));
        std::size_t Begin = 0, End = 0;
        const bool Found = Matcher.Find(Text, From, To, Begin, End);
        const std::size_t Want = Text.substr(0, To).find(Needle, From);
        ASSERT_EQ(Found, Want != std::string::npos) << Text << " " << Needle << " " << From << " " << To;
        if (Found) {
            EXPECT_EQ(Begin, Want) << Text << " " << Needle;
            EXPECT_EQ(End, Want + Needle.size());
        }
    }
}

// The same pattern searched by RE2 alone: patterns this long are (a run of
// empty groups first changes nothing it matches).
TContentMatcher AloneMatcher(const TSearchPattern& Pattern, const TCodePage& CodePage) {
    std::string Padded;
    for (int I = 0; I < 2100; ++I)
        Padded += "()";
    TContentMatcher Matcher({Padded + Pattern.Text, Pattern.Fixed, Pattern.IgnoreCase}, CodePage);
    EXPECT_EQ(Matcher.Engine(), TContentMatcher::TEngine::Regex);
    return Matcher;
}

// A regular expression may be searched for by a faster first look that
// points RE2 at lines: random patterns of the syntax's parts over random
// lines, within random bounds, find what RE2 alone finds.
TEST(ContentMatcherTest, FirstLookFindsWhatRe2AloneFinds) {
    const TCodePage CodePage = CodePageOf(1252);
    const char* const Parts[] = {"a",
                                 "b",
                                 "c",
                                 "e",
                                 "\xC3\xA9",
                                 ".",
                                 "[ab]",
                                 "[^a]",
                                 "[a-c\xC3\xA9]",
                                 "[[:alpha:]]",
                                 "[]a]",
                                 "\\w",
                                 "\\W",
                                 "\\s",
                                 "\\S",
                                 "\\d",
                                 "\\b",
                                 "\\B",
                                 "^",
                                 "$",
                                 "\\.",
                                 "-",
                                 "\\x41",
                                 "\\101",
                                 "{",
                                 "}",
                                 "*",
                                 "+",
                                 "?",
                                 "{2}",
                                 "{1,2}",
                                 "{0,}",
                                 "|",
                                 "(",
                                 ")",
                                 "(",
                                 ")"};
    std::uint32_t Seed = 7;
    auto Next = [&] { return Seed = Seed * 1103515245u + 12345u, Seed >> 16; };
    int Filtered = 0;
    for (int Round = 0; Round < 1500; ++Round) {
        std::string Text;
        for (std::size_t N = Next() % 60; N > 0; --N)
            Text += "abcAeB \xE9\xC9_1.-\n{"[Next() % 15];
        std::string Regex;
        for (std::size_t N = 1 + Next() % 7; N > 0; --N)
            Regex += Parts[Next() % std::size(Parts)];
        const TSearchPattern Pattern{Regex, false, Next() % 3 == 0};
        const TContentMatcher Matcher(Pattern, CodePage);
        if (!Matcher.Error().empty())
            continue;
        Filtered += Matcher.Engine() == TContentMatcher::TEngine::FilteredRegex;
        const TContentMatcher Alone = AloneMatcher(Pattern, CodePage);
        for (int Bounds = 0; Bounds < 4; ++Bounds) {
            const std::size_t From = Bounds == 0 || Text.empty() ? 0 : Next() % (Text.size() + 1);
            const std::size_t To = Bounds == 0 ? Text.size() : From + Next() % (Text.size() - From + 1);
            std::size_t Begin = 0, End = 0, WantBegin = 0, WantEnd = 0;
            const bool Found = Matcher.Find(Text, From, To, Begin, End);
            ASSERT_EQ(Found, Alone.Find(Text, From, To, WantBegin, WantEnd))
                << Regex << " in \"" << Text << "\" " << From << "-" << To
                << (Pattern.IgnoreCase ? " -i" : "");
            if (Found) {
                EXPECT_EQ(Begin, WantBegin) << Regex << " in \"" << Text << "\"";
                EXPECT_EQ(End, WantEnd) << Regex << " in \"" << Text << "\"";
            }
        }
    }
    // The table above is worth something only where the first look is used.
    EXPECT_GT(Filtered, 200);
    // Bounds where the bytes around them decide, which random ones seldom hit.
    struct TEdge {
        const char* Regex;
        std::string Text;
        std::size_t From, To;
    };
    const TEdge Edges[] = {
        {"^", "ab\n", 3, 3},    {"^$", "ab\n", 3, 3},    {"b$", "abc", 0, 2},   {"b$", "ab\nc", 0, 2},
        {"\\bb", "ab b", 1, 4}, {"b\\b", "abc b", 0, 2}, {"^b", "ab\nb", 1, 4}, {"^x*", "ab\n", 3, 3},
    };
    for (const TEdge& E : Edges) {
        const TContentMatcher Matcher({E.Regex}, CodePage), Alone = AloneMatcher({E.Regex}, CodePage);
        ASSERT_EQ(Matcher.Engine(), TContentMatcher::TEngine::FilteredRegex) << E.Regex;
        std::size_t Begin = 0, End = 0, WantBegin = 0, WantEnd = 0;
        const bool Found = Matcher.Find(E.Text, E.From, E.To, Begin, End);
        ASSERT_EQ(Found, Alone.Find(E.Text, E.From, E.To, WantBegin, WantEnd)) << E.Regex << " " << E.From;
        if (Found) {
            EXPECT_EQ(std::pair(Begin, End), std::pair(WantBegin, WantEnd)) << E.Regex << " " << E.From;
        }
    }
    EXPECT_EQ(TContentMatcher({"\\bthu[a-z]*zen\\b"}, CodePage).Engine(),
              TContentMatcher::TEngine::FilteredRegex);
}

// The first look backtracks; where it reaches its limit, RE2 alone goes on
// searching, and finds what it would have.
TEST(ContentMatcherTest, FirstLookAtItsLimitLeavesTheSearchToRe2) {
    const TCodePage CodePage = CodePageOf(1252);
    const TContentMatcher Matcher({"x(a+)+b"}, CodePage);
    ASSERT_EQ(Matcher.Engine(), TContentMatcher::TEngine::FilteredRegex);
    const std::string Text = "x" + std::string(40, 'a') + "c\nxaab";
    std::size_t Begin = 0, End = 0;
    ASSERT_TRUE(Matcher.Find(Text, 0, Text.size(), Begin, End));
    EXPECT_EQ(Begin, 43u);
    EXPECT_EQ(End, 47u);
    EXPECT_EQ(Matcher.Engine(), TContentMatcher::TEngine::Regex);
}

TEST(ContentMatcherTest, ShownLineKeepsTabsAndEscapesOtherControls) {
    const TCodePage CodePage = CodePageOf(1252);
    EXPECT_EQ(ShownMatchLine("a\tb\x1b[2J\xE9\r", CodePage), "a\tb\\x1b[2J\xC3\xA9");
    EXPECT_EQ(ShownMatchLine("\r\r", CodePage), "\\r");
}

// -------------------------------------------------------- whole volumes

struct TFoundLine {
    std::string Path;
    std::uint64_t Offset;
    std::string Line;
    bool operator==(const TFoundLine&) const = default;
};

void PrintTo(const TFoundLine& L, std::ostream* Os) {
    *Os << L.Path << ":" << L.Offset << ": " << L.Line;
}

struct TFoundEntry {
    std::string Path;
    bool Text;
    std::uint64_t Lines, FirstOffset;
    std::string FirstLine, Problem;
    bool operator==(const TFoundEntry&) const = default;
};

void PrintTo(const TFoundEntry& E, std::ostream* Os) {
    *Os << E.Path << (E.Text ? " text " : " binary ") << E.Lines << " line(s) from " << E.FirstOffset << " \""
        << E.FirstLine << "\" " << E.Problem;
}

struct TFound {
    std::vector<TFoundLine> Lines;
    std::vector<TFoundEntry> Entries;
    bool operator==(const TFound&) const = default;
};

class SearchTest : public ExtractTest {
protected:
    TFound Search(const TSearchPattern& Pattern, unsigned Threads = 2, TSearchOptions Options = {}) {
        const TContentMatcher Matcher(Pattern, Volume.CodePage);
        EXPECT_EQ(Matcher.Error(), "");
        Options.Threads = Threads;
        TFound Found;
        const std::string Error = SearchEntries(
            Volume.Root(), VolumePath, NativeFileSystem(), Matcher, Options,
            [&](const TOlvenPakEntry& E, const TMatchLine& Line) {
                Found.Lines.push_back({E.GetPath(), Line.Offset, std::string(Line.Bytes)});
            },
            [&](const TEntryMatches& M) {
                Found.Entries.push_back(
                    {M.Entry->GetPath(), M.Text, M.Lines, M.FirstOffset, M.FirstLine, M.Problem});
            });
        EXPECT_EQ(Error, "");
        return Found;
    }
};

// A zlib stream of Content's first Good bytes in stored blocks, then a
// block of the reserved type: zlib gives those bytes, then "data error".
std::string DamagedStream(const std::string& Content, std::size_t Good) {
    TDeflateBits Bits;
    Bits.Stored(Content.substr(0, Good));
    Bits.Bits(1, 1);
    Bits.Bits(3, 2);
    return "\x78\x9c" + Bits.Bytes();
}

TEST_F(SearchTest, TextLinesBinaryCountsAndDamage) {
    // 200,000 bytes of lines, every 1000th holding "needle"; the damaged
    // copy gives the first half of them.
    std::string Long;
    for (int I = 0; Long.size() < 200000; ++I)
        Long += (I % 1000 == 999 ? "line with needle " : "line without ") + std::to_string(I) + "\n";
    const std::string Binary = std::string("\x01\x02needle\0needle\nneedle", 22);
    Load(Vol()
             .Add(Dir("d", {File("a.txt", "one needle\r\ntwo\nneedle three needle"),
                            File("b.bin", Binary).Compressed(), File("c.txt", "nothing here"), File("empty"),
                            File("long.txt", Long).Compressed(),
                            File("bad.txt", Long).Stored(DamagedStream(Long, Long.size() / 2)).Compression(2),
                            File("gone.txt", "needle").Deleted()}))
             .Add(File("top", "needle")));
    const TFound Found = Search({"needle"});

    std::vector<TFoundLine> Want{{"d\\a.txt", 4, "one needle\r"}, {"d\\a.txt", 16, "needle three needle"}};
    std::vector<TFoundLine> LongLines;
    std::size_t Offset = 0;
    for (int I = 0; Offset < Long.size(); ++I) {
        const std::string Line =
            (I % 1000 == 999 ? "line with needle " : "line without ") + std::to_string(I);
        if (I % 1000 == 999)
            LongLines.push_back({"d\\long.txt", Offset + 10, Line});
        Offset += Line.size() + 1;
    }
    Want.insert(Want.end(), LongLines.begin(), LongLines.end());
    ASSERT_FALSE(Found.Entries.empty());
    // The damaged entry's lines are those of the bytes before the damage.
    const TFoundEntry& Bad = Found.Entries[5];
    EXPECT_EQ(Bad.Path, "d\\bad.txt");
    EXPECT_EQ(Bad.Problem, "data error");
    EXPECT_GT(Bad.Lines, 0u);
    EXPECT_LT(Bad.Lines, LongLines.size());
    for (std::size_t I = 0; I < Bad.Lines; ++I)
        Want.push_back({"d\\bad.txt", LongLines[I].Offset, LongLines[I].Line});
    Want.push_back({"top", 0, "needle"});
    EXPECT_EQ(Found.Lines, Want);

    const std::vector<TFoundEntry> Entries{
        {"d\\a.txt", true, 2, 4, "one needle\r", ""},
        {"d\\b.bin", false, 2, 2, std::string("\x01\x02needle\0needle", 15), ""},
        // Only an entry that holds a match is judged.
        {"d\\c.txt", false, 0, 0, "", ""},
        {"d\\empty", false, 0, 0, "", ""},
        {"d\\long.txt", true, LongLines.size(), LongLines[0].Offset, LongLines[0].Line, ""},
        {"d\\bad.txt", true, Bad.Lines, Bad.Lines > 0 ? LongLines[0].Offset : 0,
         Bad.Lines > 0 ? LongLines[0].Line : "", "data error"},
        {"top", true, 1, 0, "needle", ""},
    };
    EXPECT_EQ(Found.Entries, Entries);
}

// Lines, empty ones, a last line without a line break and matches of the
// empty string: what a line is, as grep has it.
TEST_F(SearchTest, WhatALineIs) {
    Load(Vol().Add(File("a", "x\n\nyx")).Add(File("b", "x\n")).Add(File("c", "")).Add(File("d", "\n")));
    const TFound Empty = Search({""});
    EXPECT_EQ(Empty.Lines, (std::vector<TFoundLine>{
                               {"a", 0, "x"}, {"a", 2, ""}, {"a", 3, "yx"}, {"b", 0, "x"}, {"d", 0, ""}}));
    const TFound Ends = Search({"x$"});
    EXPECT_EQ(Ends.Lines, (std::vector<TFoundLine>{{"a", 0, "x"}, {"a", 4, "yx"}, {"b", 0, "x"}}));
    const TFound Starts = Search({"^$"});
    EXPECT_EQ(Starts.Lines, (std::vector<TFoundLine>{{"a", 2, ""}, {"d", 0, ""}}));
}

// Output comes in pieces of 60 KiB and the search buffers them: lines that
// cross pieces, and lines longer than a search piece (1 MiB), are found
// alike whether the entry is stored or compressed, in one piece or many.
TEST_F(SearchTest, LinesAcrossPiecesAndLongLines) {
    std::string Text;
    for (int I = 0; I < 20000; ++I)
        Text += "row " + std::to_string(I) + (I % 97 == 0 ? " mark" : "") + "\n";
    std::string Huge(3 * SearchLineLength + 100, 'z');
    Huge.replace(5, 4, "mark");
    Huge.replace(SearchLineLength - 2, 4, "mark"); // across the first cut: no match
    Huge.replace(2 * SearchLineLength, 4, "mark"); // the third piece's start
    Huge += "\nmark after\n";
    Load(Vol()
             .Add(File("stored", Text))
             .Add(File("packed", Text).Compressed())
             .Add(File("huge.stored", Huge))
             .Add(File("huge.packed", Huge).Compressed()));
    const TFound Found = Search({"mark"}, 3);
    std::vector<TFoundLine> ForText;
    std::size_t Offset = 0;
    for (int I = 0; I < 20000; ++I) {
        const std::string Line = "row " + std::to_string(I) + (I % 97 == 0 ? " mark" : "");
        if (I % 97 == 0)
            ForText.push_back({"", Offset + Line.size() - 4, Line});
        Offset += Line.size() + 1;
    }
    std::vector<TFoundLine> Want;
    for (const char* Name : {"stored", "packed"})
        for (TFoundLine L : ForText) {
            L.Path = Name;
            Want.push_back(L);
        }
    for (const char* Name : {"huge.stored", "huge.packed"}) {
        Want.push_back({Name, 5, Huge.substr(0, SearchLineLength)});
        Want.push_back({Name, 2 * SearchLineLength, Huge.substr(2 * SearchLineLength, SearchLineLength)});
        Want.push_back({Name, Huge.size() - 11, "mark after"});
    }
    ASSERT_EQ(Found.Lines.size(), Want.size());
    for (std::size_t I = 0; I < Want.size(); ++I)
        EXPECT_EQ(Found.Lines[I], Want[I]) << I;
    // "^" sees a piece's start as no line start, and "$" its end as no line end.
    EXPECT_EQ(Search({"^zzzzmark"}).Lines.size(), 0u);
    EXPECT_EQ(Search({"^mark after$"}).Lines.size(), 2u);
}

// Appended rather than prepended: GCC 12 warns of a prefix it cannot see
// the length of.
std::string Numbered(std::string Prefix, int N) {
    return Prefix += std::to_string(N);
}

// Many entries on many threads, with lines held for their turn beyond any
// budget: the same lines and entries in walk order, whatever the count.
TEST_F(SearchTest, WalkOrderOnAnyThreadCountAndBeyondTheBudget) {
    Vol V;
    for (int D = 0; D < 5; ++D) {
        std::vector<Entry> Files;
        for (int F = 0; F < 60; ++F) {
            std::string Text;
            for (int L = 0; L < 50 + F * 7; ++L)
                Text += (L % (F + 2) == 0 ? "hit " : "miss ") + std::to_string(D * 1000 + F) + "\n";
            const std::string Name = Numbered("f", F);
            if (F % 13 == 4)
                Files.push_back(File(Name, Text).Stored(DamagedStream(Text, 40)).Compression(2));
            else
                Files.push_back(F % 2 == 0 ? File(Name, Text).Compressed() : File(Name, Text));
        }
        V.Add(Dir(Numbered("d", D), std::move(Files)));
    }
    Load(V);
    const TFound One = Search({"^hit"}, 1);
    ASSERT_EQ(One.Entries.size(), 300u);
    ASSERT_GT(One.Lines.size(), 1000u);
    for (unsigned Threads : {2u, 3u, 8u})
        EXPECT_TRUE(Search({"^hit"}, Threads) == One) << Threads << " threads";
    TSearchOptions Tight;
    Tight.LineBudget = 100;
    EXPECT_TRUE(Search({"^hit"}, 4, Tight) == One);

    // A refused directory takes its entries with it.
    TSearchOptions NotD2;
    NotD2.Keep = [](const TOlvenPakEntry& E) { return E.Data.Name != "d2"; };
    const TFound Kept = Search({"^hit"}, 4, NotD2);
    EXPECT_EQ(Kept.Entries.size(), 240u);
    for (const TFoundEntry& E : Kept.Entries)
        EXPECT_NE(E.Path.rfind("d2\\", 0), 0u) << E.Path;
}

TEST_F(SearchTest, StopsAndReceiverFailuresEndTheSearch) {
    std::vector<Entry> Files;
    for (int F = 0; F < 400; ++F)
        Files.push_back(File(Numbered("f", F), "hit\n").Compressed());
    Load(Vol().Add(Dir("d", std::move(Files))));
    const TContentMatcher Matcher({"hit"}, Volume.CodePage);
    std::atomic<bool> Stop{false};
    TSearchOptions Options;
    Options.Threads = 4;
    Options.Stop = &Stop;
    std::size_t Calls = 0;
    EXPECT_THROW(SearchEntries(
                     Volume.Root(), VolumePath, NativeFileSystem(), Matcher, Options,
                     [](const TOlvenPakEntry&, const TMatchLine&) {},
                     [&](const TEntryMatches&) {
                         if (++Calls == 3)
                             Stop = true;
                     }),
                 EStopped);
    EXPECT_EQ(Calls, 3u);
    Calls = 0;
    Options.Stop = nullptr;
    EXPECT_THROW(SearchEntries(
                     Volume.Root(), VolumePath, NativeFileSystem(), Matcher, Options,
                     [&](const TOlvenPakEntry&, const TMatchLine&) {
                         if (++Calls == 10)
                             throw std::runtime_error("receiver");
                     },
                     [](const TEntryMatches&) {}),
                 std::runtime_error);
    EXPECT_EQ(Calls, 10u);
    // A volume that will not open is reported before anything is searched.
    const std::string Missing = SearchEntries(
        Volume.Root(), Temp / "none.pak", NativeFileSystem(), Matcher, Options,
        [&](const TOlvenPakEntry&, const TMatchLine&) { ++Calls; }, [](const TEntryMatches&) {});
    EXPECT_EQ(Missing.rfind("Cannot open file \"", 0), 0u) << Missing;
}

} // namespace
} // namespace olven::test
