/*
 * Checks the tool's command-line parser against a small command table of its own: which command,
 * options and operands come out of a line, and the exact reason when the line is refused. The
 * tests hand argument lists to ParseArguments with fresh output objects and look at the parsed
 * fields only where the line is expected to parse. The last test stands apart and holds the
 * smallest cache size against the budget the mount reader needs. Reasons are compared whole, so
 * rewording a message means changing the rows here.
 */
#include "Arguments.h"
#include "MountReader.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace olven::cli {
namespace {

// Fills the handler slot of the table's rows; the tests here only parse and never run a command.
int Noop(TCommandContext&) {
    return 0;
}

// Commands as the tool's table states them; each option one of them lacks
// shows how an option of another command is refused.
constexpr TCommandSpec Commands[] = {
    {"list", optJson | optCodePage | optPatterns, 1, 1, Noop},
    {"info", optJson, 1, 1, Noop},
    {"extract", optQuiet | optCodePage | optThreads, 1, AnyOperands, Noop},
    {"diff", optContent | optJson, 2, 2, Noop, "OLD NEW"},
    {"mount", optCodePage | optForeground | optCache, 2, 2, Noop},
};

// One command line and what parsing it must give. The fields from Command to Operands count only
// when Result is Ok, while Error is compared for every row and so must be empty for Help and
// Version as well.
struct TParseCase {
    // Becomes the last part of the test's name through the lambda at the end of the table, so it
    // must be unique there and hold no spaces or punctuation.
    const char* Label;
    std::vector<std::string> Args;
    TParseResult Result;
    std::string Command; // Ok only
    bool Json;
    bool Quiet;
    // An accepted line without --codepage must give 1252. Rows that do not end in Ok hold 0, which
    // is never compared.
    unsigned CodePage;
    std::vector<std::string> Operands;
    std::string Error; // UsageError only
};

// GoogleTest finds this by the type's namespace and prints the label for a failed case, where it
// would otherwise dump the bytes of the struct.
void PrintTo(const TParseCase& C, std::ostream* Os) {
    *Os << C.Label;
}

class ParseArgumentsTest : public ::testing::TestWithParam<TParseCase> {};

TEST_P(ParseArgumentsTest, GivesCommandOptionsOrReason) {
    const TParseCase& C = GetParam();
    TArguments Args;
    std::string Error;
    // A wrong result ends this case at once, since the fields below would then mean nothing.
    ASSERT_EQ(ParseArguments(C.Args, Commands, Args, Error), C.Result);
    EXPECT_EQ(Error, C.Error);
    // Help, Version and UsageError rows end here; what the parser leaves in Args for them is not
    // tested.
    if (C.Result != TParseResult::Ok)
        return;
    // Must stop the test when it fails, because the next line dereferences the pointer.
    ASSERT_NE(Args.Command, nullptr);
    EXPECT_EQ(Args.Command->Name, C.Command);
    EXPECT_EQ(Args.Json, C.Json);
    EXPECT_EQ(Args.Quiet, C.Quiet);
    EXPECT_EQ(Args.CodePage, C.CodePage);
    EXPECT_EQ(Args.Operands, C.Operands);
}

using R = TParseResult;

// The rows fix some rules that are easy to break. Options may follow operands, a repeated
// --codepage takes its last value, and after "--" even "--json" is an operand. Help wins over a
// missing operand, as "info -h" shows, but --version counts only alone: before a command it is an
// unknown command, after one an unknown option. CodePageTooLarge uses 4294968548, which is 2^32 +
// 1252: a parser that let the number wrap to 32 bits would take it for the valid page 1252.
INSTANTIATE_TEST_SUITE_P(
    Cases, ParseArgumentsTest,
    ::testing::Values(
        TParseCase{"ListPlain", {"list", "v.pak"}, R::Ok, "list", false, false, 1252, {"v.pak"}, ""},
        TParseCase{"OptionsAfterOperand",
                   {"list", "v.pak", "--json", "--codepage", "1250"},
                   R::Ok,
                   "list",
                   true,
                   false,
                   1250,
                   {"v.pak"},
                   ""},
        TParseCase{"CodePageWithEquals",
                   {"list", "--codepage=932", "v.pak"},
                   R::Ok,
                   "list",
                   false,
                   false,
                   932,
                   {"v.pak"},
                   ""},
        TParseCase{"LastCodePageWins",
                   {"list", "--codepage", "437", "--codepage", "850", "v.pak"},
                   R::Ok,
                   "list",
                   false,
                   false,
                   850,
                   {"v.pak"},
                   ""},
        TParseCase{"DoubleDashEndsOptions",
                   {"list", "--", "--json"},
                   R::Ok,
                   "list",
                   false,
                   false,
                   1252,
                   {"--json"},
                   ""},
        TParseCase{"LoneDashIsOperand", {"info", "-"}, R::Ok, "info", false, false, 1252, {"-"}, ""},
        TParseCase{"ManyOperands",
                   {"extract", "--quiet", "v.pak", "out", "a\\b", "c"},
                   R::Ok,
                   "extract",
                   false,
                   true,
                   1252,
                   {"v.pak", "out", "a\\b", "c"},
                   ""},
        TParseCase{"HelpAlone", {"--help"}, R::Help, "", false, false, 0, {}, ""},
        TParseCase{"HelpAfterCommand", {"info", "-h"}, R::Help, "", false, false, 0, {}, ""},
        TParseCase{"VersionAlone", {"--version"}, R::Version, "", false, false, 0, {}, ""},
        TParseCase{"VersionBeforeCommand",
                   {"--version", "list", "v.pak"},
                   R::UsageError,
                   "",
                   false,
                   false,
                   0,
                   {},
                   "unknown command \"--version\""},
        TParseCase{"VersionAfterCommand",
                   {"list", "--version", "v.pak"},
                   R::UsageError,
                   "",
                   false,
                   false,
                   0,
                   {},
                   "unknown option \"--version\" for list"},
        TParseCase{"Nothing", {}, R::UsageError, "", false, false, 0, {}, "no command given"},
        TParseCase{"UnknownCommand",
                   {"lst", "v.pak"},
                   R::UsageError,
                   "",
                   false,
                   false,
                   0,
                   {},
                   "unknown command \"lst\""},
        TParseCase{"OptionBeforeCommand",
                   {"--json", "list", "v.pak"},
                   R::UsageError,
                   "",
                   false,
                   false,
                   0,
                   {},
                   "unknown command \"--json\""},
        TParseCase{"OptionOfAnotherCommand",
                   {"info", "--codepage", "1250", "v.pak"},
                   R::UsageError,
                   "",
                   false,
                   false,
                   0,
                   {},
                   "unknown option \"--codepage\" for info"},
        TParseCase{"UnknownOption",
                   {"list", "--jsn", "v.pak"},
                   R::UsageError,
                   "",
                   false,
                   false,
                   0,
                   {},
                   "unknown option \"--jsn\" for list"},
        TParseCase{"ShortOptionOfAnotherCommand",
                   {"list", "-j4", "v.pak"},
                   R::UsageError,
                   "",
                   false,
                   false,
                   0,
                   {},
                   "unknown option \"-j4\" for list"},
        TParseCase{"FlagWithValue",
                   {"list", "--json=yes", "v.pak"},
                   R::UsageError,
                   "",
                   false,
                   false,
                   0,
                   {},
                   "option --json takes no value"},
        TParseCase{"CodePageWithoutValue",
                   {"list", "v.pak", "--codepage"},
                   R::UsageError,
                   "",
                   false,
                   false,
                   0,
                   {},
                   "option --codepage needs a value"},
        TParseCase{"CodePageUnknown",
                   {"list", "--codepage", "12345", "v.pak"},
                   R::UsageError,
                   "",
                   false,
                   false,
                   0,
                   {},
                   "unknown code page \"12345\""},
        TParseCase{"CodePageNotANumber",
                   {"list", "--codepage", "cp1252", "v.pak"},
                   R::UsageError,
                   "",
                   false,
                   false,
                   0,
                   {},
                   "unknown code page \"cp1252\""},
        TParseCase{"CodePageSigned",
                   {"list", "--codepage", "+1252", "v.pak"},
                   R::UsageError,
                   "",
                   false,
                   false,
                   0,
                   {},
                   "unknown code page \"+1252\""},
        TParseCase{"CodePageTooLarge",
                   {"list", "--codepage", "4294968548", "v.pak"},
                   R::UsageError,
                   "",
                   false,
                   false,
                   0,
                   {},
                   "unknown code page \"4294968548\""},
        TParseCase{"CodePageEmpty",
                   {"list", "--codepage=", "v.pak"},
                   R::UsageError,
                   "",
                   false,
                   false,
                   0,
                   {},
                   "unknown code page \"\""},
        TParseCase{
            "NoVolume", {"list", "--json"}, R::UsageError, "", false, false, 0, {}, "list needs VOLUME"},
        TParseCase{"TwoVolumes",
                   {"info", "a.pak", "b.pak"},
                   R::UsageError,
                   "",
                   false,
                   false,
                   0,
                   {},
                   "too many arguments for info: \"b.pak\""}),
    [](const ::testing::TestParamInfo<TParseCase>& Info) { return std::string(Info.param.Label); });

} // namespace
} // namespace olven::cli

namespace olven::cli {
namespace {

// Covers the thread count in its short and long spellings, first with lines that parse and then
// with lines that are refused.
TEST(ParseThreadsTest, EveryFormGivesTheCountAndBadCountsAreUsageErrors) {
    // A count of 0 stands for no option given, which cannot be mixed up with a request because "-j
    // 0" is refused below. 1 and 1024 are the two ends of the accepted range, and of "-j 2 -j5"
    // the last one counts, giving 5.
    const std::pair<std::vector<std::string>, unsigned> Good[] = {
        {{"extract", "v.pak"}, 0},
        {{"extract", "-j", "8", "v.pak"}, 8},
        {{"extract", "-j3", "v.pak"}, 3},
        {{"extract", "v.pak", "--threads", "1"}, 1},
        {{"extract", "--threads=1024", "v.pak"}, 1024},
        {{"extract", "-j", "2", "-j5", "v.pak"}, 5},
    };
    // Args[1] labels the failures, so each row needs at least two arguments.
    for (const auto& [Args, Threads] : Good) {
        TArguments Out;
        std::string Error;
        ASSERT_EQ(ParseArguments(Args, Commands, Out, Error), TParseResult::Ok) << Args[1];
        EXPECT_EQ(Out.Threads, Threads) << Args[1];
        // Shows that the count was consumed as the option's value: were "8" in "-j 8" left over,
        // it would appear here as a second operand.
        EXPECT_EQ(Out.Operands, std::vector<std::string>{"v.pak"}) << Args[1];
    }
    // Pairs a line with its reason; an empty reason marks a line that must parse. In "-j-1" the
    // value is everything after the letter, so the message quotes "-1" and does not speak of an
    // unknown option.
    const std::pair<std::vector<std::string>, std::string> Bad[] = {
        {{"extract", "-j", "0", "v.pak"}, "invalid thread count \"0\" (1 to 1024)"},
        {{"extract", "-j-1", "v.pak"}, "invalid thread count \"-1\" (1 to 1024)"},
        {{"extract", "--threads=", "v.pak"}, "invalid thread count \"\" (1 to 1024)"},
        {{"extract", "-jx", "v.pak"}, "invalid thread count \"x\" (1 to 1024)"},
        {{"extract", "v.pak", "-j"}, "option -j needs a value"},
        {{"extract", "v.pak", "--threads"}, "option --threads needs a value"},
        // The short spelling's value joins it, so "=" belongs to the value.
        {{"extract", "-j=4", "v.pak"}, "invalid thread count \"=4\" (1 to 1024)"},
        {{"extract", "--quiet=no", "v.pak"}, "option --quiet takes no value"},
        {{"extract", "--", "v.pak", "-j4"}, ""}, // an operand after "--"
    };
    for (const auto& [Args, Reason] : Bad) {
        TArguments Out;
        std::string Error;
        const TParseResult Result = ParseArguments(Args, Commands, Out, Error);
        // EXPECT is used so that one bad row does not hide the rows after it. The last row, with
        // its empty reason, takes the Ok branch: "-j4" after "--" is an operand, and extract
        // accepts any number of them.
        EXPECT_EQ(Result, Reason.empty() ? TParseResult::Ok : TParseResult::UsageError) << Args[1];
        EXPECT_EQ(Error, Reason) << Args[1];
    }
}

} // namespace
} // namespace olven::cli

namespace olven::cli {
namespace {

TEST(PatternArgumentsTest, RepeatedInBothSpellingsAndInOrder) {
    TArguments Args;
    std::string Error;
    // An option that needs a value takes the next argument whatever it looks like. So "-x" becomes
    // an exclude pattern, and the last "--" an include pattern and not the end of the options.
    // "--include=" gives an empty pattern, which is kept.
    const std::vector<std::string> Line{"list",       "--include", "*.txt", "v.pak",     "--exclude=a/**",
                                        "--include=", "--exclude", "-x",    "--include", "--"};
    ASSERT_EQ(ParseArguments(Line, Commands, Args, Error), TParseResult::Ok) << Error;
    // Three includes in the order of the line, although an operand and two excludes stand between
    // them; each kind keeps an order of its own.
    EXPECT_EQ(Args.Include, (std::vector<std::string>{"*.txt", "", "--"}));
    EXPECT_EQ(Args.Exclude, (std::vector<std::string>{"a/**", "-x"}));
    EXPECT_EQ(Args.Operands, std::vector<std::string>{"v.pak"});
}

// Uses the diff command, whose table row names its operands, to check that a missing one is
// reported by name.
TEST(PatternArgumentsTest, ContentIsAFlagAndOperandsAreNamed) {
    struct TCase {
        std::vector<std::string> Line;
        TParseResult Result;
        std::string Error;
    };
    // The reason names the first operand that is missing: with none given it is OLD, with "a.pak"
    // given it is NEW. The names come from the "OLD NEW" text in the command table, so the two
    // must change together.
    const TCase Cases[] = {
        {{"diff", "--content", "a.pak", "b.pak"}, TParseResult::Ok, ""},
        {{"diff", "--content=1", "a.pak", "b.pak"},
         TParseResult::UsageError,
         "option --content takes no value"},
        {{"diff"}, TParseResult::UsageError, "diff needs OLD"},
        {{"diff", "a.pak"}, TParseResult::UsageError, "diff needs NEW"},
        {{"list", "--include"}, TParseResult::UsageError, "option --include needs a value"},
        {{"list", "--content", "v.pak"}, TParseResult::UsageError, "unknown option \"--content\" for list"},
        {{"diff", "--include", "x", "a", "b"},
         TParseResult::UsageError,
         "unknown option \"--include\" for diff"},
    };
    for (const TCase& C : Cases) {
        TArguments Args;
        std::string Error;
        EXPECT_EQ(ParseArguments(C.Line, Commands, Args, Error), C.Result) << C.Line[0];
        EXPECT_EQ(Error, C.Error);
        if (C.Result == TParseResult::Ok) {
            // Holds for all accepted rows because the only one has --content. An accepted row
            // without it would need an expected value of its own in TCase.
            EXPECT_TRUE(Args.Content);
        }
    }
}

} // namespace
} // namespace olven::cli

namespace olven::cli {
namespace {

// The mount command's options: --foreground, --cache MiB (a bounded decimal
// number, in both spellings) and its two operands.
TEST(MountArgumentsTest, ForegroundAndCacheOrTheReason) {
    // Foreground and CacheMiB are compared only for Ok rows; the false and 0 in the others are
    // fillers.
    struct TCase {
        std::vector<std::string> Args;
        TParseResult Result;
        bool Foreground;
        unsigned CacheMiB;
        std::string Error;
    };
    using R = TParseResult;
    // The limits are tested from both sides: 4 and 1048576 pass, 3 and 1048577 do not. Accepted
    // rows use the constants, but the messages spell the numbers out, so a new limit means
    // changing those texts too. "12M" shows that a number with a unit is refused whole and not
    // read as 12. The last row gives list a size below the floor and still expects the unknown
    // option as the reason, so the command's options are checked before the value.
    const TCase Cases[] = {
        {{"mount", "v.pak", "m"}, R::Ok, false, DefaultCacheMiB, ""},
        {{"mount", "--foreground", "v.pak", "m", "--cache", "64"}, R::Ok, true, 64, ""},
        // Below the floor every open file would keep an inflate state of
        // its own outside the budget.
        {{"mount", "--cache=0", "v.pak", "m"},
         R::UsageError,
         false,
         0,
         "invalid cache size \"0\" (MiB, 4 to 1048576)"},
        {{"mount", "--cache", "3", "v.pak", "m"},
         R::UsageError,
         false,
         0,
         "invalid cache size \"3\" (MiB, 4 to 1048576)"},
        {{"mount", "--cache=4", "v.pak", "m"}, R::Ok, false, MinCacheMiB, ""},
        {{"mount", "--cache=1048576", "v.pak", "m"}, R::Ok, false, MaxCacheMiB, ""},
        {{"mount", "--cache", "1048577", "v.pak", "m"},
         R::UsageError,
         false,
         0,
         "invalid cache size \"1048577\" (MiB, 4 to 1048576)"},
        {{"mount", "--cache=-1", "v.pak", "m"},
         R::UsageError,
         false,
         0,
         "invalid cache size \"-1\" (MiB, 4 to 1048576)"},
        {{"mount", "--cache", "12M", "v.pak", "m"},
         R::UsageError,
         false,
         0,
         "invalid cache size \"12M\" (MiB, 4 to 1048576)"},
        {{"mount", "v.pak", "m", "--cache"}, R::UsageError, false, 0, "option --cache needs a value"},
        {{"mount", "--foreground=yes", "v.pak", "m"},
         R::UsageError,
         false,
         0,
         "option --foreground takes no value"},
        {{"mount", "v.pak"}, R::UsageError, false, 0, "mount needs MOUNTPOINT"},
        {{"mount"}, R::UsageError, false, 0, "mount needs VOLUME"},
        {{"mount", "a", "b", "c"}, R::UsageError, false, 0, "too many arguments for mount: \"c\""},
        {{"list", "--foreground", "v.pak"},
         R::UsageError,
         false,
         0,
         "unknown option \"--foreground\" for list"},
        {{"list", "--cache", "1", "v.pak"}, R::UsageError, false, 0, "unknown option \"--cache\" for list"},
    };
    for (const TCase& C : Cases) {
        // Adds the whole argument list to each failure of this round, since many rows share the
        // same first arguments.
        SCOPED_TRACE(testing::PrintToString(C.Args));
        TArguments Args;
        std::string Error;
        // Unlike the loops with EXPECT above, a wrong result here ends the test, and the rows
        // after it are not run.
        ASSERT_EQ(ParseArguments(C.Args, Commands, Args, Error), C.Result);
        EXPECT_EQ(Error, C.Error);
        if (C.Result != R::Ok)
            continue;
        EXPECT_EQ(Args.Foreground, C.Foreground);
        EXPECT_EQ(Args.CacheMiB, C.CacheMiB);
        // Every accepted row uses the operands "v.pak" and "m", in this order but with options
        // before, between or after them; a new accepted row has to do the same.
        EXPECT_EQ(Args.Operands, (std::vector<std::string>{"v.pak", "m"}));
    }
}

// The floor is the whole MiB that holds what the reader needs at least.
TEST(MountArgumentsTest, TheSmallestCacheHoldsTheReadersFloor) {
    // Both sides are in bytes, as a shift by 20 turns MiB into bytes. With a floor of 4 MiB the
    // reader's need must be at most 4194304 bytes.
    EXPECT_LE(TMountReader::SmallestBudget(), std::size_t{MinCacheMiB} << 20);
    // One MiB less must be too little, so the need is above 3145728 bytes. If the reader comes to
    // need less, this line fails and shows that the floor can be lowered; if it needs more, the
    // line above does.
    EXPECT_GT(TMountReader::SmallestBudget(), std::size_t{MinCacheMiB - 1} << 20);
}

} // namespace
} // namespace olven::cli
