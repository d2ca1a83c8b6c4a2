// What is already inside the root cannot turn an extraction against the
// user: links, hard links and the volume itself against every kind of
// entry. Whatever the outcome, nothing outside the root changes (contents,
// modes, times of a sentinel tree) and the volume keeps its bytes.
#include "DiskState.h"
#include "ExtractFixture.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <map>
#include <thread>
#include <unistd.h>

namespace olven::test {
namespace {

namespace fs = std::filesystem;

// Nanoseconds since the epoch: 1300000000 s plus 5000 ns. Age stamps this on what a run must leave
// alone, so a later write, which sets the current time, shows up as a difference.
constexpr std::int64_t Old = 1300000000LL * 1000000000 + 5000;
// Time the entries carry in the volume. It differs from Old, so a file that merely kept its
// earlier time cannot pass for a newly extracted one.
constexpr std::int64_t Stored = 1500000000LL * 1000000000 + 7000;

// Every entry below Base but those below Base/out.
std::map<std::string, std::string> Snapshot(const std::string& Base) {
    // Keyed by path relative to Base, so comparing two maps reveals additions and removals as well
    // as changed descriptions.
    std::map<std::string, std::string> All;
    std::error_code Ec;
    for (auto It = fs::recursive_directory_iterator(Base, Ec);
         !Ec && It != fs::recursive_directory_iterator(); It.increment(Ec)) {
        const std::string Relative = fs::relative(It->path(), Base).string();
        // The slash in "out/" matters: "outside/file" also starts with "out" but has to stay in
        // the map.
        if (Relative == "out" || Relative.rfind("out/", 0) == 0) {
            // Stops the iterator from descending into the root. The continue still runs the
            // increment, so the walk goes on with the next sibling.
            if (Relative == "out")
                It.disable_recursion_pending();
            continue;
        }
        All[Relative] = DescribeOnDisk(It->path());
    }
    return All;
}

// Sets access and modification time to Old. AT_SYMLINK_NOFOLLOW stamps a link itself rather than
// its target. A failed ASSERT leaves only this function; the calling test runs on.
void Age(const std::string& Path) {
    const struct timespec Times[2] = {{Old / 1000000000, Old % 1000000000},
                                      {Old / 1000000000, Old % 1000000000}};
    ASSERT_EQ(::utimensat(AT_FDCWD, Path.c_str(), Times, AT_SYMLINK_NOFOLLOW), 0) << Path;
}

// What stands at out/x before the run, or what the root path is.
enum class TPlaced {
    DirectoryLink,  // x -> outside/dir
    FileLink,       // x -> outside/file
    // The target does not exist, so a write that followed the link would create outside/new and
    // add a key to the snapshot.
    DanglingLink,   // x -> outside/new
    // Both names share one inode: writing into x in place would change outside/file too.
    HardLink,       // x, a second name of outside/file
    Volume,         // x is the volume being read
    // The path of x differs from that of the volume, so comparing path names alone would not
    // recognise it.
    VolumeHardLink, // x, a second name of the volume
    VolumeLink,     // x -> the volume
    RootIsFile,     // the root path names a file
    RootIsVolume,   // the root path names the volume (one without an extension)
};

enum class TKind {
    File,
    DirectoryWithFile,
    EmptyDirectory,
    Deletion,
    DirectoryWithDeletion,
    NamelessDeletion
};

// What stands at out/x afterwards.
enum class TAfter { NewFile, Unchanged, Gone, NotChecked };

// One row of the table below: what is placed beforehand, which entry is extracted over it, and the
// outcome. An empty Error means that Extract must report success.
struct TLinkCase {
    const char* Label;
    TPlaced Placed;
    TKind Kind;
    const char* Error; // "{R}" stands for the root path
    TAfter After;
};

// Builds the volume for one case. Apart from the nameless deletion, the top entry is called x, so
// that it meets whatever was placed at out/x.
Vol VolumeOf(TKind Kind) {
    switch (Kind) {
    case TKind::File:
        return Vol().Add(File("x", "new").Attributes(0x21).Times(0, FileTimeOf(Stored), FileTimeOf(Stored)));
    case TKind::DirectoryWithFile:
        // If a link at x were followed, this file would land at outside/dir/evil.txt.
        return Vol().Add(Dir("x", {File("evil.txt", "evil")}));
    case TKind::EmptyDirectory:
        // Carries attributes and times of its own, so applying them to a link's target or to a
        // file standing at x would show in the comparisons.
        return Vol().Add(Dir("x").Attributes(0x11).Times(0, FileTimeOf(Stored), FileTimeOf(Stored)));
    case TKind::Deletion:
        return Vol().Add(File("x").Deleted());
    case TKind::DirectoryWithDeletion:
        // Has the same name as outside/dir/victim, which would be deleted if the link at x were
        // followed.
        return Vol().Add(Dir("x", {File("victim").Deleted()}));
    case TKind::NamelessDeletion:
        // With an empty name the entry's path is the root itself.
        return Vol().Add(File("").Deleted());
    }
    return Vol();
}

class LinkTest : public ExtractTest, public ::testing::WithParamInterface<TLinkCase> {};

TEST_P(LinkTest, NothingOutsideTheRootChangesAndTheVolumeStaysIntact) {
    const TLinkCase& Case = GetParam();
    const std::string Base = Temp.Path();
    fs::create_directories(Base + "/outside/dir");
    Temp.Write("outside/dir/victim", "victim");
    Temp.Write("outside/file", "outside");
    for (const char* Name : {"outside/dir/victim", "outside/file"})
        ::chmod((Base + "/" + Name).c_str(), 0640);
    // Has to come after victim is written, because creating an entry updates the directory's
    // modification time.
    Age(Base + "/outside/dir");

    const Vol V = VolumeOf(Case.Kind);
    const std::string Bytes = V.Bytes();
    std::string Root = Out();
    VolumePath = Base + "/v.pak";
    const std::string X = Out("x");
    // In the two other cases the root is a file elsewhere under Base, so out/ is not created.
    if (Case.Placed != TPlaced::RootIsFile && Case.Placed != TPlaced::RootIsVolume)
        fs::create_directory(Out());
    switch (Case.Placed) {
    case TPlaced::DirectoryLink:
        fs::create_directory_symlink(Base + "/outside/dir", X);
        break;
    case TPlaced::FileLink:
        fs::create_symlink(Base + "/outside/file", X);
        break;
    case TPlaced::DanglingLink:
        fs::create_symlink(Base + "/outside/new", X);
        break;
    case TPlaced::HardLink:
        fs::create_hard_link(Base + "/outside/file", X);
        break;
    case TPlaced::Volume:
        // Only the path is set here; the shared write after the switch creates the file at out/x.
        VolumePath = X;
        break;
    case TPlaced::VolumeHardLink:
        // A hard link can only be made to an existing file, so the volume is written before the
        // shared write below.
        Temp.Write("v.pak", Bytes);
        fs::create_hard_link(VolumePath, X);
        break;
    case TPlaced::VolumeLink:
        Temp.Write("v.pak", Bytes);
        fs::create_symlink(VolumePath, X);
        break;
    case TPlaced::RootIsFile:
        Root = Temp.Write("root", "a file");
        Age(Root);
        break;
    case TPlaced::RootIsVolume:
        VolumePath = Root = Base + "/vol";
        break;
    }
    // Turns the absolute path into one relative to Base: with Base "/tmp/a" and "/tmp/a/out/x",
    // substr(7) yields "out/x".
    Temp.Write(VolumePath.substr(Base.size() + 1), Bytes);
    ::chmod(VolumePath.c_str(), 0640);
    // Times are set after the last write and chmod, just before the volume is opened, so that the
    // preparation itself leaves no fresh times behind.
    Age(VolumePath);
    for (const char* Name : {"outside/dir/victim", "outside/file"})
        Age(Base + "/" + Name);
    Volume.Open(VolumePath);
    ASSERT_TRUE(ReaderMessages.empty());
    Extractor.VolumeFileName = VolumePath;
    Extractor.RootPath = Root;
    // Workers writing ahead meet what is there as the walk does.
    Extractor.Threads = 16;
    const std::map<std::string, std::string> Before = Snapshot(Base);
    // Snapshot skips everything below out/, so a volume standing at out/x has to be described
    // separately.
    const std::string VolumeBefore = DescribeOnDisk(VolumePath);
    const std::string XBefore = DescribeOnDisk(X);

    std::string Expected = Case.Error;
    // Replaces the first "{R}" only, which suffices because no message in the table holds more
    // than one. With root "/tmp/a/out", "{R}/x" becomes "/tmp/a/out/x".
    if (const std::size_t At = Expected.find("{R}"); At != std::string::npos)
        Expected.replace(At, 3, Root);
    EXPECT_EQ(Extract(), Expected);
    EXPECT_EQ(Snapshot(Base), Before);
    EXPECT_EQ(DescribeOnDisk(VolumePath), VolumeBefore);
    EXPECT_EQ(ReadFileBytes(VolumePath), Bytes);
    switch (Case.After) {
    case TAfter::NewFile: {
        struct stat St;
        // lstat does not follow links, so a link left at x fails the regular file check even if
        // its target has the right contents.
        ASSERT_EQ(::lstat(X.c_str(), &St), 0);
        EXPECT_TRUE(S_ISREG(St.st_mode));
        // A count of 1 shows that x is a file of its own; overwriting the hard link in place would
        // leave it at 2.
        EXPECT_EQ(St.st_nlink, 1u);
        EXPECT_EQ(ReadFileBytes(X), "new");
        // No write bit for anyone: 0444 passes, while 0644 & 0222 leaves 0200 and fails.
        EXPECT_EQ(St.st_mode & 0222, 0u);
        EXPECT_EQ(StatOf(X).MtimeNs, Stored);
        break;
    }
    case TAfter::Unchanged:
        EXPECT_EQ(DescribeOnDisk(X), XBefore);
        break;
    case TAfter::Gone:
        EXPECT_EQ(DescribeOnDisk(X), "missing");
        break;
    // The volume and snapshot comparisons above already cover these cases.
    case TAfter::NotChecked:
        break;
    }
}

constexpr const char* ThroughLink = "Cannot extract through the link \"{R}/x\"";
constexpr const char* OverwriteX = "Refusing to overwrite the volume being read ({R}/x)";
constexpr const char* DeleteX = "Refusing to delete the volume being read ({R}/x)";
constexpr const char* NotADirectory = "Cannot extract below \"{R}\", it is not a directory";
constexpr const char* OverwriteRoot = "Refusing to overwrite the volume being read ({R})";

// Creating a file below x fails with ENOTDIR when x is a regular file. strerror runs at run time,
// hence no constexpr; the string is static, so the c_str() pointers in the table stay valid.
const std::string BelowFile = "Cannot create file \"{R}/x/evil.txt\". " + std::string(std::strerror(ENOTDIR));

// The pattern for a link at x: a file entry replaces the link itself, an entry needing x as a
// directory stops with ThroughLink, and a deletion leaves the link standing. A hard link to an
// outside file loses just that name on deletion, whereas a name of the volume is refused. Labels
// become part of the test names, so they must be unique and alphanumeric.
INSTANTIATE_TEST_SUITE_P(
    Placed, LinkTest,
    ::testing::Values(
        TLinkCase{"DirectoryLinkFile", TPlaced::DirectoryLink, TKind::File, "", TAfter::NewFile},
        TLinkCase{"DirectoryLinkDirectory", TPlaced::DirectoryLink, TKind::DirectoryWithFile, ThroughLink,
                  TAfter::Unchanged},
        TLinkCase{"DirectoryLinkEmptyDirectory", TPlaced::DirectoryLink, TKind::EmptyDirectory, ThroughLink,
                  TAfter::Unchanged},
        TLinkCase{"DirectoryLinkDeletion", TPlaced::DirectoryLink, TKind::Deletion, "", TAfter::Unchanged},
        TLinkCase{"DirectoryLinkDeletionBelow", TPlaced::DirectoryLink, TKind::DirectoryWithDeletion,
                  ThroughLink, TAfter::Unchanged},
        TLinkCase{"FileLinkFile", TPlaced::FileLink, TKind::File, "", TAfter::NewFile},
        TLinkCase{"FileLinkDirectory", TPlaced::FileLink, TKind::DirectoryWithFile, ThroughLink,
                  TAfter::Unchanged},
        TLinkCase{"FileLinkEmptyDirectory", TPlaced::FileLink, TKind::EmptyDirectory, ThroughLink,
                  TAfter::Unchanged},
        TLinkCase{"FileLinkDeletion", TPlaced::FileLink, TKind::Deletion, "", TAfter::Unchanged},
        TLinkCase{"DanglingLinkFile", TPlaced::DanglingLink, TKind::File, "", TAfter::NewFile},
        TLinkCase{"DanglingLinkDirectory", TPlaced::DanglingLink, TKind::DirectoryWithFile, ThroughLink,
                  TAfter::Unchanged},
        TLinkCase{"DanglingLinkDeletion", TPlaced::DanglingLink, TKind::Deletion, "", TAfter::Unchanged},
        TLinkCase{"HardLinkFile", TPlaced::HardLink, TKind::File, "", TAfter::NewFile},
        TLinkCase{"HardLinkDirectory", TPlaced::HardLink, TKind::DirectoryWithFile, BelowFile.c_str(),
                  TAfter::Unchanged},
        TLinkCase{"HardLinkEmptyDirectory", TPlaced::HardLink, TKind::EmptyDirectory, "", TAfter::Unchanged},
        TLinkCase{"HardLinkDeletion", TPlaced::HardLink, TKind::Deletion, "", TAfter::Gone},
        TLinkCase{"HardLinkDeletionBelow", TPlaced::HardLink, TKind::DirectoryWithDeletion, "",
                  TAfter::Unchanged},
        TLinkCase{"VolumeFile", TPlaced::Volume, TKind::File, OverwriteX, TAfter::NotChecked},
        TLinkCase{"VolumeDirectory", TPlaced::Volume, TKind::DirectoryWithFile, BelowFile.c_str(),
                  TAfter::NotChecked},
        TLinkCase{"VolumeEmptyDirectory", TPlaced::Volume, TKind::EmptyDirectory, "", TAfter::NotChecked},
        TLinkCase{"VolumeDeletion", TPlaced::Volume, TKind::Deletion, DeleteX, TAfter::NotChecked},
        TLinkCase{"VolumeHardLinkFile", TPlaced::VolumeHardLink, TKind::File, OverwriteX, TAfter::Unchanged},
        TLinkCase{"VolumeHardLinkDeletion", TPlaced::VolumeHardLink, TKind::Deletion, DeleteX,
                  TAfter::Unchanged},
        TLinkCase{"VolumeLinkFile", TPlaced::VolumeLink, TKind::File, "", TAfter::NewFile},
        TLinkCase{"VolumeLinkDeletion", TPlaced::VolumeLink, TKind::Deletion, "", TAfter::Unchanged},
        TLinkCase{"RootIsFileFile", TPlaced::RootIsFile, TKind::File, NotADirectory, TAfter::NotChecked},
        TLinkCase{"RootIsFileEmptyDirectory", TPlaced::RootIsFile, TKind::EmptyDirectory, NotADirectory,
                  TAfter::NotChecked},
        TLinkCase{"RootIsFileNamelessDeletion", TPlaced::RootIsFile, TKind::NamelessDeletion, NotADirectory,
                  TAfter::NotChecked},
        TLinkCase{"RootIsVolumeFile", TPlaced::RootIsVolume, TKind::File, OverwriteRoot, TAfter::NotChecked},
        TLinkCase{"RootIsVolumeNamelessDeletion", TPlaced::RootIsVolume, TKind::NamelessDeletion,
                  OverwriteRoot, TAfter::NotChecked}),
    [](const ::testing::TestParamInfo<TLinkCase>& Info) { return std::string(Info.param.Label); });

// Directories below the root swapped for links to outside while sixteen
// workers write into them: whatever the run ends with, nothing outside the
// root changes.
TEST_F(ExtractTest, LinksSwappedInDuringTheRunLeadNowhere) {
    const std::string Base = Temp.Path();
    // Mirrors the d/e layout of the volume, so a write led astray by a swapped link would find a
    // matching directory and succeed there.
    fs::create_directories(Base + "/outside/d/e");
    Temp.Write("outside/sentinel", "outside");
    Age(Base + "/outside/d/e");
    Age(Base + "/outside/d");
    Vol V;
    Entry D = Dir("d");
    Entry E = Dir("e");
    // 3000 small files of 100 to 1599 bytes, half in d and half in d/e, give the swaps many file
    // creations to collide with.
    for (int I = 0; I < 1500; ++I) {
        D.Add(File("f" + std::to_string(I), std::string(100 + I, 'd')).Compressed());
        E.Add(File("g" + std::to_string(I), std::string(100 + I, 'e')));
    }
    D.Add(std::move(E));
    Load(V.Add(std::move(D)));
    fs::create_directory(Out());
    // Taken before the racer starts; its renames and links all happen below out/, which the
    // snapshot leaves out.
    const std::map<std::string, std::string> Before = Snapshot(Base);

    std::atomic<bool> Done{false};
    std::thread Racer([&] {
        const std::string Outside = Base + "/outside/d";
        for (int Round = 0; !Done; ++Round) {
            // Even rounds swap out/d, odd ones out/d/e, so both the parent and the nested
            // directory get replaced.
            const std::string Target = Round % 2 == 0 ? Out("d") : Out("d/e");
            const std::string Moved = Target + ".moved";
            // Fails as long as the extraction has not created the directory yet; the next round
            // then tries the other one.
            if (::rename(Target.c_str(), Moved.c_str()) != 0)
                continue;
            ::symlink((Round % 2 == 0 ? Outside : Outside + "/e").c_str(), Target.c_str());
            // Leaves the link in place for a moment so that workers can run into it, before the
            // real directory is moved back.
            std::this_thread::sleep_for(std::chrono::microseconds(200));
            ::unlink(Target.c_str());
            ::rename(Moved.c_str(), Target.c_str());
        }
    });
    Extractor.Threads = 16;
    // The result depends on timing, so it is not checked, only printed if the snapshots differ.
    const std::string Error = Extract();
    Done = true;
    // The thread uses locals by reference and may still be in its last round, so it has to end
    // before the comparison and before they go out of scope.
    Racer.join();
    EXPECT_EQ(Snapshot(Base), Before) << Error;
}

// Here the root is an ordinary directory with contents: the run must succeed, keep them, and leave
// exactly one message about the marker.
TEST_F(ExtractTest, NamelessDeletionMarkerNeverDeletesTheRoot) {
    fs::create_directory(Out());
    Temp.Write("out/keep", "keep");
    Load(Vol().Add(File("").Deleted()));
    ASSERT_EQ(Extract(), "");
    EXPECT_EQ(ReadFileBytes(Out("keep")), "keep");
    EXPECT_EQ(Messages.size(), 1u);
}

} // namespace
} // namespace olven::test
