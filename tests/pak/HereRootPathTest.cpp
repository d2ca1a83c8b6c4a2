// The folder an extraction "here" writes into: named after the volume beside
// it, and never one that exists; the next free "NAME (N)" instead.
#include "EntryPath.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace olven::test {
namespace {

struct THereCase {
    const char* Volume;
    std::string_view Separators;
    std::set<std::string> Existing;
    const char* Root;
};

TEST(HereRootPath, TakesTheFirstNameNothingHolds) {
    const std::string_view P = PosixExtensionSeparators;
    const std::string_view W = WindowsExtensionSeparators;
    const std::vector<THereCase> Table = {
        {"/g/data.pak", P, {"/g/data.pak"}, "/g/data"},
        {"/g/data.pak", P, {"/g/data.pak", "/g/data"}, "/g/data (2)"},
        {"/g/data.pak", P, {"/g/data", "/g/data (2)", "/g/data (3)"}, "/g/data (4)"},
        // A gap is taken: the names are tried in order, not counted.
        {"/g/data.pak", P, {"/g/data", "/g/data (3)"}, "/g/data (2)"},
        // Only the exact name counts: another letter case is another file on POSIX.
        {"/g/data.pak", P, {"/g/Data", "/g/data (2)"}, "/g/data"},
        {"vol.pak", P, {"vol"}, "vol (2)"},
        {"my games/a b.pak", P, {"my games/a b"}, "my games/a b (2)"},
        // Without an extension the first name is the volume itself.
        {"/g/data", P, {"/g/data"}, "/g/data (2)"},
        {"/a.b/vol", P, {"/a.b/vol"}, "/a.b/vol (2)"},
        // All extension: the whole name, never the folder the volume is in.
        {"/g/.pak", P, {"/g/.pak"}, "/g/.pak (2)"},
        {".pak", P, {".pak"}, ".pak (2)"},
        {"C:\\My Games\\data.pak", W, {"C:\\My Games\\data"}, "C:\\My Games\\data (2)"},
        {"C:\\g\\.pak", W, {"C:\\g\\.pak"}, "C:\\g\\.pak (2)"},
        {"C:/g/.pak", W, {"C:/g/.pak"}, "C:/g/.pak (2)"},
        {"D:.pak", W, {"D:.pak"}, "D:.pak (2)"},
        {"C:\\g\\data.pak", W, {}, "C:\\g\\data"},
        {"", P, {}, ""},
    };
    for (const THereCase& C : Table) {
        std::vector<std::string> Asked;
        const std::string Root = HereRootPath(
            C.Volume,
            [&](const std::string& Path) {
                Asked.push_back(Path);
                return C.Existing.count(Path) > 0;
            },
            C.Separators);
        EXPECT_EQ(Root, C.Root) << C.Volume;
        if (!Asked.empty()) {
            EXPECT_EQ(Asked.back(), Root) << C.Volume << ": asked past the free name";
        }
    }
}

TEST(HereRootPath, GivesUpPastTheLimitInsteadOfWritingIntoOne) {
    int Asked = 0;
    const std::string Root = HereRootPath(
        "/g/data.pak",
        [&](const std::string&) {
            ++Asked;
            return true;
        },
        PosixExtensionSeparators);
    EXPECT_EQ(Root, "");
    EXPECT_EQ(Asked, static_cast<int>(HereFolderTries));
}

} // namespace
} // namespace olven::test
