// olvenpak mount where there is no FUSE: the Windows build says so.
#include "RunTool.h"

#include <gtest/gtest.h>

namespace olven::test {
namespace {

#ifdef _WIN32
TEST(MountToolTest, WindowsSaysMountIsNotAvailable) {
    const TToolRun R = RunTool({"mount", "v.pak", "mnt"});
    EXPECT_EQ(R.Status, 1);
    EXPECT_EQ(R.Out, "");
    EXPECT_EQ(R.Err, "Error: mount is not available on Windows: there is no FUSE\n");
}
#endif

} // namespace
} // namespace olven::test
