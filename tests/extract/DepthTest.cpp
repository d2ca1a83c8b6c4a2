// A deep tree costs extraction its names, not the sum of its paths: the
// engine hands the target folder each path with what of it is unchanged
// since the folder's call before, and the folder takes that word instead of
// looking at those bytes again.
#include "ExtractFixture.h"
#include "WatchedTargets.h"

#include <filesystem>

namespace olven::test {
namespace {

// The bytes of the paths a target folder is given that are not unchanged
// since its call before, and the calls that change the disk.
struct TNewBytes {
    std::uint64_t Bytes = 0, Calls = 0, Last = 0;
    void operator()(TWatchedTargets::TCall Call, const TTargetPath& Path) {
        const bool Follows = Path.Call != 0 && Path.Call == Last + 1;
        Last = Path.Call;
        Bytes += Path.Text.size() - (Follows ? Path.Unchanged : 0);
        if (Call != TWatchedTargets::TCall::IdentityAt)
            ++Calls;
    }
};

// A chain of Depth directories named "d", a file and a deletion marker in
// each of the last Files of them.
Vol Chain(int Depth, int Files) {
    Entry Deep = Dir("d");
    for (int I = 0; I < Depth - 1; ++I) {
        std::vector<Entry> Children{std::move(Deep)};
        if (I < Files) {
            Children.push_back(File("f", "file " + std::to_string(I)));
            Children.push_back(File("gone").Deleted());
        }
        Deep = Dir("d", std::move(Children));
    }
    return std::move(Vol().Add(std::move(Deep)));
}

TEST_F(ExtractTest, DeepChainHandsTheTargetFolderItsNamesNotItsPaths) {
    struct TCase {
        const char* What;
        std::string Bytes;
        int Depth, Files;
    };
    const TCase Cases[] = {
        {"directories only", NestedVolume(4000, "d"), 4000, 0},
        {"files and deletion markers on the way", Chain(1000, 300).Bytes(), 1000, 300},
    };
    for (const TCase& C : Cases) {
        SCOPED_TRACE(C.What);
        const std::string V = Temp.Write(std::string("v") + std::to_string(C.Depth) + ".pak", C.Bytes);
        TOlvenPakVolume Deep;
        Deep.Open(V);
        ASSERT_TRUE(Deep.IsOpen());
        TNewBytes Counting;
        TWatchedTargets Watched(
            [&Counting](TWatchedTargets::TCall Call, const TTargetPath& Path) { Counting(Call, Path); });
        TExtractor Engine(Watched);
        Engine.RootPath = Out() + std::to_string(C.Depth);
        Engine.VolumeFileName = V;
        Engine.OnMessage = [&](int, const std::string&) {};
        Engine.ExtractEntry(Deep.Root());
        // Every directory (the root too) finished, every file created and
        // every deletion tried.
        EXPECT_EQ(Counting.Calls, std::uint64_t(C.Depth + 1 + 2 * C.Files));
        // Each call's new bytes are a name and its separator, or a few of
        // them where the walk climbs back. One whole path a call would be
        // the depth times the depth.
        EXPECT_LE(Counting.Bytes, std::uint64_t{8} * (C.Depth + 2 * C.Files));
        if (C.Files > 0) {
            std::vector<std::string> Names(static_cast<std::size_t>(C.Depth - C.Files), "d");
            Names.push_back("f");
            EXPECT_EQ(ReadDeep(Engine.RootPath, Names), "file " + std::to_string(C.Files - 1));
        }
    }
}

// A top at the bottom of the chain: the folders above it are made and
// claimed on the way down, each handed on as the one before and a name.
TEST_F(ExtractTest, DeepTopHandsTheTargetFolderTheNamesAboveIt) {
    constexpr int Depth = 4000;
    const std::string V = Temp.Write("top.pak", NestedVolume(Depth, "d"));
    TOlvenPakVolume Deep;
    Deep.Open(V);
    ASSERT_TRUE(Deep.IsOpen());
    const TOlvenPakEntry* Top = &Deep.Root();
    while (Top->Count() > 0)
        Top = Top->Items(0);
    TNewBytes Counting;
    TWatchedTargets Watched(
        [&Counting](TWatchedTargets::TCall Call, const TTargetPath& Path) { Counting(Call, Path); });
    TExtractor Engine(Watched);
    Engine.RootPath = Out();
    Engine.VolumeFileName = V;
    Engine.ExtractEntry(*Top);
    EXPECT_EQ(Counting.Calls, 1u); // the top finished
    // The top's own path once or twice whole, a name a call for the rest.
    EXPECT_LE(Counting.Bytes, std::uint64_t{16} * Depth);
    EXPECT_TRUE(std::filesystem::is_directory(Out() + "/d/d/d"));
}

// The folder trusts a caller's word for the bytes a call that follows its
// last one shares with that one's path, and asks again when the call does
// not follow: here the word is false, so the trust shows.
TEST_F(ExtractTest, TargetFolderTakesTheWordOfTheCallThatFollows) {
    TTargetStatus Status;
    std::unique_ptr<TTargetFolder> Folder = NativeFileSystem().OpenTarget(Out(), Temp / "none.pak", Status);
    ASSERT_TRUE(Folder);
    Folder->FinishDirectory(TTargetPath("a/b", 0, 1), 0, 0, 0, 0, Status);
    ASSERT_TRUE(Status.Ok());
    // "x/b/" said to be the "a/b" of call 1: the chain is taken as it stands.
    Folder->FinishDirectory(TTargetPath("x/b/c", 4, 2), 0, 0, 0, 0, Status);
    EXPECT_TRUE(std::filesystem::is_directory(Out("a/b/c")));
    EXPECT_FALSE(std::filesystem::exists(Out("x")));
    // A call that does not follow the last one is looked at whole.
    Folder->FinishDirectory(TTargetPath("x/b/c", 4, 7), 0, 0, 0, 0, Status);
    EXPECT_TRUE(std::filesystem::is_directory(Out("x/b/c")));
    Folder->FinishDirectory(TTargetPath("a/b/d", 4, 0), 0, 0, 0, 0, Status);
    EXPECT_TRUE(std::filesystem::is_directory(Out("a/b/d")));
}

} // namespace
} // namespace olven::test
