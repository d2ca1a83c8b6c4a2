// The mount command's options: --foreground, --cache MiB (a bounded decimal
// number, in both spellings) and its two operands.
#include "Arguments.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace olven::cli {
namespace {

// Both table rows need a handler of this type; the test parses and does not run a command, so the
// body has nothing to do.
int Noop(TCommandContext&) {
    return 0;
}

// Just the mount row carries optForeground and optCache, so the same two options can be tried
// where they are accepted and where they are unknown. Its 2, 2 goes with the cases below in which
// one operand is too few and three are too many.
constexpr TCommandSpec Commands[] = {
    {"list", optJson | optCodePage, 1, 1, Noop},
    {"mount", optCodePage | optForeground | optCache, 2, 2, Noop},
};

TEST(MountArgumentsTest, ForegroundAndCacheOrTheReason) {
    struct TCase {
        std::vector<std::string> Args;
        TParseResult Result;
        bool Foreground;
        unsigned CacheMiB;
        std::string Error;
    };
    using R = TParseResult;
    // The bound is tried on both sides: 1048576 passes as MaxCacheMiB, 1048577 is refused. In the
    // UsageError rows false and 0 are fillers that the loop does not compare.
    const TCase Cases[] = {
        {{"mount", "v.pak", "m"}, R::Ok, false, DefaultCacheMiB, ""},
        {{"mount", "--foreground", "v.pak", "m", "--cache", "64"}, R::Ok, true, 64, ""},
        {{"mount", "--cache=0", "v.pak", "m"}, R::Ok, false, 0, ""},
        {{"mount", "--cache=1048576", "v.pak", "m"}, R::Ok, false, MaxCacheMiB, ""},
        {{"mount", "--cache", "1048577", "v.pak", "m"},
         R::UsageError,
         false,
         0,
         "invalid cache size \"1048577\" (MiB, 0 to 1048576)"},
        {{"mount", "--cache=-1", "v.pak", "m"},
         R::UsageError,
         false,
         0,
         "invalid cache size \"-1\" (MiB, 0 to 1048576)"},
        {{"mount", "--cache", "12M", "v.pak", "m"},
         R::UsageError,
         false,
         0,
         "invalid cache size \"12M\" (MiB, 0 to 1048576)"},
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
        SCOPED_TRACE(testing::PrintToString(C.Args));
        // Made anew for each row, so that a value parsed in one row cannot pass for the default in
        // the next.
        TArguments Args;
        std::string Error;
        // A wrong result ends the whole test here, so the rows after it are not tried.
        ASSERT_EQ(ParseArguments(C.Args, Commands, Args, Error), C.Result);
        // Compared for the Ok rows as well, where the text must stay empty.
        EXPECT_EQ(Error, C.Error);
        if (C.Result != R::Ok)
            continue;
        EXPECT_EQ(Args.Foreground, C.Foreground);
        EXPECT_EQ(Args.CacheMiB, C.CacheMiB);
        // One literal serves every Ok row, as they all name v.pak and m; options before, between
        // or after them must not disturb their order.
        EXPECT_EQ(Args.Operands, (std::vector<std::string>{"v.pak", "m"}));
    }
}

} // namespace
} // namespace olven::cli
