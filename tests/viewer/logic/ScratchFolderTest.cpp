// The private folder of the copies handed out: made when first needed, the
// owner's alone, a new subfolder per extraction, gone at the end.
#include "ScratchFolder.h"
#include "Inflate.h"
#include "VolumeBuilder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#ifndef _WIN32
#include <sys/stat.h>
#endif

namespace olven::viewer::logic {
namespace {

namespace fs = std::filesystem;

// The inner block ends the TScratchFolder while Temp lives on, so the checks after it see what the
// destructor removed and what it left.
TEST(ScratchFolder, NewFolderPerExtractionRemovedAtTheEnd) {
    olven::test::TempDir Temp;
    std::string Private;
    std::string First;
    {
        TScratchFolder Scratch(Temp.Path());
        // Constructing makes nothing on disk; the path stays empty until the first NewFolder.
        EXPECT_EQ(Scratch.Path(), "");
        First = Scratch.NewFolder();
        Private = Scratch.Path();
        ASSERT_FALSE(Private.empty());
        EXPECT_EQ(fs::path(Private).parent_path(), fs::path(Temp.Path()));
        EXPECT_TRUE(fs::is_directory(First));
        EXPECT_TRUE(fs::is_empty(First));
#ifndef _WIN32
        struct stat Status {};
        ASSERT_EQ(::stat(Private.c_str(), &Status), 0);
        EXPECT_EQ(Status.st_mode & 0777, 0700u);
#endif
        // A name something else took is passed over, never reused.
        { std::ofstream(fs::path(Private) / "2") << "not ours"; }
        // A file and a folder both count as taken, so with "2" and "3" occupied the next
        // extraction gets "4".
        fs::create_directory(fs::path(Private) / "3");
        const std::string Next = Scratch.NewFolder();
        EXPECT_EQ(fs::path(Next).filename(), "4");
        EXPECT_TRUE(Scratch.Holds(Next));
        EXPECT_TRUE(Scratch.Holds(Next + "/copy.txt"));
        EXPECT_FALSE(Scratch.Holds(Private));
        // A path that merely begins with the same text is outside; the comparison has to respect
        // folder boundaries.
        EXPECT_FALSE(Scratch.Holds(Private + "-other/x"));
        EXPECT_FALSE(Scratch.Holds(Temp.Path()));
        { std::ofstream(fs::path(First) / "copy.txt") << "x"; }
    }
    EXPECT_FALSE(fs::exists(Private));
    EXPECT_TRUE(fs::is_directory(Temp.Path()));
}

TEST(ScratchFolder, FailureNamesTheFolder) {
    olven::test::TempDir Temp;
    // A plain file given as the parent makes creating the private folder fail on every platform.
    const std::string NotAFolder = Temp.Write("file", "x");
    TScratchFolder Scratch(NotAFolder);
    try {
        Scratch.NewFolder();
        FAIL() << "no error";
    } catch (const EExtractError& Error) {
        EXPECT_NE(std::string(Error.what()).find(NotAFolder), std::string::npos) << Error.what();
    }
    EXPECT_FALSE(Scratch.Holds(NotAFolder + "/x"));
    // With no folder made yet, Holds must answer false for whatever path it is asked about.
    TScratchFolder Unused;
    EXPECT_FALSE(Unused.Holds("/anything"));
}

} // namespace
} // namespace olven::viewer::logic
