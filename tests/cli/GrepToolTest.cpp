// olvenpak grep run as a program: its lines, JSON Lines, messages and exit
// status for a table of patterns and options over one volume, the same on
// any thread count.
#include "DeflateBits.h"
#include "RunTool.h"
#include "VolumeBuilder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace olven::test {
namespace {

// Two pieces of output (2 x 60 KiB) of lines, "spot" every 100th, the
// last line padded to end right at the second piece's end.
std::string TwoPiecesOfLines() {
    // The loop stops at the first size of 122840 or more. A line here has at most 11 bytes, so the
    // text then ends short of 122880 and the padding count below cannot wrap under zero. As it
    // stands, 13382 lines give 122844 bytes, and 35 dots and a line break fill the rest.
    std::string Text;
    for (int I = 0; Text.size() < 2 * 61440 - 40; ++I)
        Text.append(I % 100 == 0 ? "spot " : "row ").append(std::to_string(I)).append("\n");
    Text += std::string(2 * 61440 - 1 - Text.size(), '.') + "\n";
    return Text;
}

// A zlib stream of Good in stored blocks, then a block of the reserved type:
// zlib gives Good's bytes, then fails with "data error".
std::string BrokenAfter(const std::string& Good) {
    TDeflateBits Bits;
    Bits.Stored(Good);
    // The final-block bit, then the two type bits with the value 3, which deflate reserves.
    // Decoding stops here, so the stream carries no checksum behind it.
    Bits.Bits(1, 1);
    Bits.Bits(3, 2);
    // 78 9c is a valid zlib header (0x789C is 31 times 996), so the failure comes from the last
    // block and not from the start of the stream.
    return "\x78\x9c" + Bits.Bytes();
}

// One entry damaged after two pieces of lines.
Vol DamagedVolume() {
    const std::string Good = TwoPiecesOfLines();
    // File is given eleven bytes more than the stream can yield, so the entry is also short of its
    // full content, and "never seen" must not turn up in a result.
    return Vol().Add(File("big.txt", Good + "never seen\n").Stored(BrokenAfter(Good)).Compression(2));
}

// The cases count byte offsets in these contents, so a changed byte moves them: in readme.txt the
// first two lines take 13 and 12 bytes, so the third starts at 25 and its "hello" at 29. The
// length 22 keeps what follows the NUL in pic.bin, and \x65 is an "e" that would otherwise be read
// as one more hex digit of \xDF. The marker gone.txt is given the word too, yet no expected output
// names it.
Vol GrepVolume() {
    return Vol()
        .Add(Dir("docs", {File("readme.txt", "Hello world\r\nsecond line\nsay hello (again)\n"),
                          File("notes.txt", "\tkey = hello\x1b[0m\n" + std::string(100, '-')).Compressed(),
                          File("gone.txt", "hello").Deleted()}))
        .Add(Dir("data",
                 {
                     File("pic.bin", std::string("\x89PNG\0hello\nhello\nhello", 22)).Compressed(),
                 }))
        .Add(File("\xC4rger.txt", "gro\xDF\x65r \xC4rger\n"));
}

struct TGrepCase {
    const char* Label;
    std::vector<std::string> Args; // "VOL" stands for the volume, "DAMAGED" for the damaged one
    // 0 when a line matched, 1 when none did, 2 for trouble, which outranks both.
    int Status;
    // Out and Err are compared as whole lists in order, so an empty one asserts that nothing was
    // written there.
    std::vector<std::string> Out;
    std::vector<std::string> Err;
};

// googletest finds this through the type's namespace and prints the label instead of the struct's
// raw bytes.
void PrintTo(const TGrepCase& C, std::ostream* Os) {
    *Os << C.Label;
}

class GrepToolTest : public ::testing::TestWithParam<TGrepCase> {};

TEST_P(GrepToolTest, LinesMessagesAndExitStatus) {
    const TGrepCase& C = GetParam();
    TempDir Tmp;
    const std::string Volume = Tmp.Write("v.pak", GrepVolume().Bytes());
    const std::string Damaged = Tmp.Write("damaged.pak", DamagedVolume().Bytes());
    // Both rounds are held to the same lists, so four threads must give their lines in the order
    // one thread does.
    for (const char* Threads : {"1", "4"}) {
        std::vector<std::string> Args{"grep", "-j", Threads};
        // The volumes' paths are known only once the temporary directory exists, so the table
        // holds marks that are replaced here. Any other argument, such as missing.pak, passes
        // through as it is.
        for (const std::string& A : C.Args)
            Args.push_back(A == "VOL" ? Volume : A == "DAMAGED" ? Damaged : A);
        const TToolRun Run = RunTool(Args);
        EXPECT_EQ(Run.Status, C.Status) << Threads;
        EXPECT_EQ(Lines(Run.Out), C.Out) << Threads;
        EXPECT_EQ(Lines(Run.Err), C.Err) << Threads;
    }
}

const char* const DamagedLine = "Error: Cannot read \"big.txt\": data error";

// An offset leads to the match, not to the start of its line: "(again)" is reported at 35 in a
// line that starts at 25. The entry with a NUL byte gets a single line with its first match and a
// count.
INSTANTIATE_TEST_SUITE_P(
    Cases, GrepToolTest,
    ::testing::Values(
        TGrepCase{"TextLinesAndBinaryCounts",
                  {"hello", "VOL"},
                  0,
                  {"docs\\readme.txt:29: say hello (again)", "docs\\notes.txt:7: \tkey = hello\\x1b[0m",
                   "data\\pic.bin:5: binary data, 3 line(s) match"},
                  {}},
        TGrepCase{"LetterCaseIgnored",
                  {"-i", "^hello", "--include", "*.txt", "VOL"},
                  0,
                  {"docs\\readme.txt:0: Hello world"},
                  {}},
        TGrepCase{"FixedString",
                  {"--fixed-strings", "(again)", "VOL"},
                  0,
                  {"docs\\readme.txt:35: say hello (again)"},
                  {}},
        TGrepCase{
            "RegexGroups", {"-E", "l+o \\(a", "VOL"}, 0, {"docs\\readme.txt:31: say hello (again)"}, {}},
        TGrepCase{"CodePageLetters",
                  {"gro\xC3\x9F", "VOL"},
                  0,
                  {"\xC3\x84rger.txt:0: gro\xC3\x9F\x65r \xC3\x84rger"},
                  {}},
        TGrepCase{"NothingMatches", {"absent", "VOL"}, 1, {}, {}},
        TGrepCase{"PatternAfterTheOptionsEnd", {"--", "-x", "VOL"}, 1, {}, {}},
        TGrepCase{"PatternMatchesNoEntry",
                  {"--include", "*.none", "hello", "VOL"},
                  1,
                  {},
                  {"Warning: No entry matches the pattern \"*.none\""}},
        TGrepCase{"JsonLines",
                  {"--json", "--exclude", "data", "hel+o", "VOL"},
                  0,
                  {R"J({"path":"docs\\readme.txt","offset":29,"line":"say hello (again)"})J",
                   R"({"path":"docs\\notes.txt","offset":7,"line":"\tkey = hello\u001B[0m"})"},
                  {}},
        TGrepCase{"DamageIsTroubleEvenWithoutAMatch", {"absent", "DAMAGED"}, 2, {}, {DamagedLine}},
        TGrepCase{"InvalidPattern",
                  {"a(b", "VOL"},
                  2,
                  {},
                  {"Error: invalid pattern \"a(b\": missing closing ): a(b"}},
        TGrepCase{"PatternOutsideTheCodePage",
                  {"\xD0\x94", "VOL"},
                  2,
                  {},
                  {"Error: the pattern \"\xD0\x94\" holds a character code page 1252 has no bytes for"}},
        TGrepCase{"MissingVolume",
                  {"x", "missing.pak"},
                  2,
                  {},
                  {"Error: Failed to open the volume for read (Error: $00000002)"}}),
    [](const ::testing::TestParamInfo<TGrepCase>& Info) { return std::string(Info.param.Label); });

// A damaged entry is searched in what extraction writes of it: what cat
// gives before it fails on the damage.
TEST(GrepToolTest, DamagedEntrySearchedUpToItsDamage) {
    // How far cat gets before the damage is not fixed here, only that it is a true prefix of the
    // text, neither empty nor whole. The expected lines are then derived from that prefix.
    TempDir Tmp;
    const std::string Volume = Tmp.Write("damaged.pak", DamagedVolume().Bytes());
    const TToolRun Cat = RunTool({"cat", Volume, "big.txt"});
    ASSERT_EQ(Cat.Status, 1);
    const std::string Text = TwoPiecesOfLines();
    ASSERT_GT(Cat.Out.size(), 0u);
    ASSERT_LT(Cat.Out.size(), Text.size());
    ASSERT_EQ(Cat.Out, Text.substr(0, Cat.Out.size()));
    std::vector<std::string> Want;
    for (std::size_t Offset = 0; Offset < Cat.Out.size();) {
        // The prefix may end inside a line; the end of the text then stands in for the missing
        // line break, and the cut line is expected as cut.
        const std::size_t End = std::min(Cat.Out.find('\n', Offset), Cat.Out.size());
        if (Cat.Out.compare(Offset, 5, "spot ") == 0)
            Want.push_back(std::string("big.txt:")
                               .append(std::to_string(Offset))
                               .append(": ")
                               .append(Cat.Out.substr(Offset, End - Offset)));
        Offset = End + 1;
    }
    // The whole text has 134 such lines, for 0 to 13300 in hundreds. The floor keeps the
    // comparison below from passing on a nearly empty list.
    ASSERT_GT(Want.size(), 10u);
    for (const char* Threads : {"1", "3"}) {
        const TToolRun Run = RunTool({"grep", "-j", Threads, "^spot", Volume});
        EXPECT_EQ(Run.Status, 2);
        EXPECT_EQ(Lines(Run.Out), Want);
        EXPECT_EQ(Lines(Run.Err), std::vector<std::string>{DamagedLine});
    }
}

TEST(GrepToolTest, UsageErrorsExitTwo) {
    const std::pair<std::vector<std::string>, std::string> Table[] = {
        {{"grep", "-F", "-E", "x", "v.pak"}, "olvenpak: options -F and -E exclude each other"},
        {{"grep"}, "olvenpak: grep needs PATTERN"},
        {{"grep", "x"}, "olvenpak: grep needs VOLUME"},
        {{"grep", "-ix", "x", "v.pak"}, "olvenpak: unknown option \"-ix\" for grep"},
        {{"list", "-i", "v.pak"}, "olvenpak: unknown option \"-i\" for list"},
    };
    for (const auto& [Args, Reason] : Table) {
        const TToolRun Run = RunTool(Args);
        EXPECT_EQ(Run.Status, 2) << Reason;
        EXPECT_EQ(Run.Out, "");
        // Only the first line is fixed. at() throws when nothing was written, which fails the
        // test.
        EXPECT_EQ(Lines(Run.Err).at(0), Reason);
    }
}

} // namespace
} // namespace olven::test
