// One extraction on a thread of its own: results, messages in the engine's
// order, failures, and a stop.
#include "ExtractJob.h"
#include "Extract.h"
#include "Format.h"
#include "ViewerTables.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <filesystem>
#include <memory>
#include <mutex>

namespace olven::viewer::logic::test {
namespace {

// Writes small generated volumes into a temporary directory, extracts them through a TExtractJob
// and checks the result, the counters and the files on disk. Open fills the members that Request
// then copies the path and code page from, so it has to run first. A request carries plain
// pointers to entries owned by FVolume, which must therefore outlive the job that uses them. The
// tests end a job in different ways: by running out, by a failure, by RequestStop from either
// thread, or by destruction.
class ExtractJob : public ::testing::Test {
protected:
    TOlvenPakVolume& Open(const Vol& Volume) {
        FVolumePath = FTemp.Write("v.pak", Volume.Bytes());
        FVolume = std::make_unique<TOlvenPakVolume>();
        FVolume->Open(FVolumePath);
        return *FVolume;
    }
    TExtractRequest Request(std::vector<const TOlvenPakEntry*> Entries, unsigned Threads = 0) {
        TExtractRequest R;
        R.Entries = std::move(Entries);
        R.RootPath = FTemp / "out";
        R.VolumeFileName = FVolumePath;
        R.CodePage = FVolume->CodePage;
        R.Threads = Threads;
        return R;
    }
    bool Exists(const std::string& Name) const { return std::filesystem::exists(FTemp / ("out/" + Name)); }

    olven::test::TempDir FTemp;
    std::string FVolumePath;
    std::unique_ptr<TOlvenPakVolume> FVolume;
};

TEST_F(ExtractJob, ExtractsEntriesAndNamesTheirTargets) {
    TOlvenPakVolume& Volume = Open(ExtractVolume().Add(File("..", "x")).Add(File("gone").Deleted()));
    const TOlvenPakEntry& Root = Volume.Root();
    for (unsigned Threads : {1u, 4u}) {
        // Each round starts without the output directory, so the files checked below can only come
        // from this round's thread count.
        std::filesystem::remove_all(FTemp / "out");
        TExtractJob Job;
        int Notified = 0; // on the job's thread only, read after Wait
        Job.Start(Request({Root.Items(0), Root.Items(2), Root.Items(3), Root.Items(4)}, Threads),
                  [&] { ++Notified; });
        const TExtractResult Result = Job.Wait();
        EXPECT_TRUE(Job.Finished());
        EXPECT_FALSE(Result.Failure);
        EXPECT_FALSE(Result.Stopped);
        EXPECT_EQ(Result.Done, 4);
        EXPECT_EQ(Result.Written, 3); // the deletion marker wrote nothing
        EXPECT_EQ(Job.Written(), 3);
        EXPECT_EQ(Notified, 5); // each file and marker, then the end
        // Targets has one slot for each requested entry, in the order of the request, even where
        // nothing was written. The fatal check guards the indexing below.
        ASSERT_EQ(Result.Targets.size(), 4u);
        // Compares the files themselves, not the spelling of their paths; equivalent reports an
        // error for a missing file, so this also proves that both targets exist.
        for (int I : {0, 1})
            EXPECT_TRUE(std::filesystem::equivalent(Result.Targets[static_cast<std::size_t>(I)],
                                                    FTemp / (I == 0 ? "out/data" : "out/z.bin")));
        EXPECT_EQ(Result.Targets[2], ""); // ".." leaves the root
        // The name that leaves the root, then the marker without a target.
        ASSERT_EQ(Result.Messages.size(), 2u);
        // The warning comes before the marker's message with one worker and with four: the order
        // follows the entries, not which worker finishes first.
        EXPECT_EQ(Result.Messages[0].first, mkWarning);
        EXPECT_NE(Result.Messages[1].second.find("gone"), std::string::npos) << Result.Messages[1].second;
        EXPECT_EQ(olven::test::ReadFileBytes(FTemp / "out/z.bin"), std::string(5000, 'z'));
        EXPECT_EQ(olven::test::ReadFileBytes(FTemp / "out/data/sub/b.txt"), "beta");
        EXPECT_FALSE(Exists("top.txt"));
    }
}

TEST_F(ExtractJob, FailureIsHandedOverWithItsText) {
    TOlvenPakVolume& Volume = Open(ExtractVolume());
    // Data read from a volume file that is not there.
    TExtractRequest Missing = Request({&Volume.Root()});
    // The entries still come from the volume opened above; only the path the job reads from is
    // swapped, so the failure arises on the job's own thread.
    Missing.VolumeFileName = FTemp / "missing.pak";
    TExtractJob Job;
    Job.Start(std::move(Missing));
    const TExtractResult Result = Job.Wait();
    // Fatal, because rethrowing a null exception_ptr is undefined.
    ASSERT_TRUE(Result.Failure);
    EXPECT_TRUE(Result.Targets.empty());
    try {
        // Rethrowing brings back the exception's type as well as its text. Any other type passes
        // the handler below and fails the test.
        std::rethrow_exception(Result.Failure);
    } catch (const EExtractError& Error) {
        EXPECT_NE(std::string(Error.what()).find("missing.pak"), std::string::npos) << Error.what();
    }
}

TEST_F(ExtractJob, StopEndsTheRunBeforeTheNextFile) {
    std::vector<olven::test::Entry> Files;
    for (int I = 0; I < 5; ++I)
        Files.push_back(File(Numbered("f", I), "x"));
    TOlvenPakVolume& Volume = Open(Vol().Add(Dir("d", std::move(Files))));
    TExtractJob Job;
    // Asked for on the engine's own thread after the second file, so the
    // engine sees it before the third begins.
    Job.Start(Request({&Volume.Root()}, 1), [&] {
        // The callback runs after each file, so the value 2 is met once two files are done. The
        // names count from 0: f1 is the second file and f2 the third.
        if (Job.Progress() == 2)
            Job.RequestStop();
    });
    const TExtractResult Result = Job.Wait();
    // A stop is a result of its own, not a failure. Like a failed run it hands over no targets,
    // but Done keeps the count reached.
    EXPECT_TRUE(Result.Stopped);
    EXPECT_FALSE(Result.Failure);
    EXPECT_TRUE(Result.Targets.empty());
    EXPECT_EQ(Result.Done, 2);
    EXPECT_TRUE(Exists("d/f1"));
    EXPECT_FALSE(Exists("d/f2"));
}

TEST_F(ExtractJob, LockstepWaitsForTheWindowAfterEachFile) {
    std::vector<olven::test::Entry> Files;
    for (int I = 0; I < 5; ++I)
        Files.push_back(File(Numbered("f", I), "x"));
    TOlvenPakVolume& Volume = Open(Vol().Add(Dir("d", std::move(Files))));
    TExtractJob Job;
    // These locals are declared after Job and so are destroyed before it. The callback uses them,
    // so Wait must have returned before the test leaves this scope.
    std::mutex Mutex;
    std::condition_variable Changed;
    std::int64_t Seen = 0;
    Job.Start(
        Request({&Volume.Root()}, 4),
        [&] {
            std::lock_guard<std::mutex> Lock(Mutex);
            Seen = Job.Progress();
            Changed.notify_all();
        },
        true);
    // The window (this thread) sees file 1, then file 2 and stops there:
    // the engine, however many workers read ahead, has begun no third file.
    for (std::int64_t Step = 1;; ++Step) {
        {
            std::unique_lock<std::mutex> Lock(Mutex);
            // Waits for at least Step, while the check after it wants exactly Step: an engine that
            // runs ahead shows up as a wrong number instead of a wait without end.
            Changed.wait(Lock, [&] { return Seen >= Step; });
            EXPECT_EQ(Seen, Step);
        }
        if (Step == 2)
            break;
        // Called with Mutex free, since the callback for the next file locks it. Step 1 is
        // acknowledged and lets file 2 begin; step 2 leaves the loop first, so the engine is still
        // held after file 2.
        Job.Acknowledge();
    }
    // The stop has to release an engine that is waiting for an acknowledgement, or Wait would
    // never return.
    Job.RequestStop();
    const TExtractResult Result = Job.Wait();
    EXPECT_TRUE(Result.Stopped);
    EXPECT_EQ(Result.Done, 2);
    EXPECT_TRUE(Exists("d/f1"));
    EXPECT_FALSE(Exists("d/f2"));
}

TEST_F(ExtractJob, DestroyingARunningJobStopsIt) {
    std::vector<olven::test::Entry> Files;
    for (int I = 0; I < 200; ++I)
        Files.push_back(File(Numbered("f", I), std::string(1000, 'x')).Compressed());
    TOlvenPakVolume& Volume = Open(Vol().Add(Dir("d", std::move(Files))));
    {
        TExtractJob Job;
        // The scope ends right after the start, with 200 files to compress through, so the
        // destructor normally meets a running job. It must end the job's thread before returning,
        // because the volume behind the request's pointers is freed next.
        Job.Start(Request({&Volume.Root()}));
    }
    // Whatever was written, nothing runs any more: the volume can go.
    FVolume.reset();
    SUCCEED();
}

// Directories add nothing of their own. Sub holds a file and a marker, which makes 2, and the file
// beside it makes 3, whether asked for through Root or as two separate entries. With nothing to
// count the maximum is 1, so a progress range is never empty.
TEST(ProgressMaximum, CountsFilesAndDeletionMarkersAtLeastOne) {
    TOlvenPakEntry Root;
    Root.Data.Flags = PakFlagDirectory;
    EXPECT_EQ(ProgressMaximum({}), 1);
    EXPECT_EQ(ProgressMaximum({&Root}), 1);
    auto Add = [](TOlvenPakEntry& Parent, std::uint32_t Flags) {
        auto Child = std::make_unique<TOlvenPakEntry>();
        Child->Data.Flags = Flags;
        // Taken before the move: the parent owns the child from then on, and the plain pointer
        // stays usable as long as the parent lives.
        TOlvenPakEntry* Added = Child.get();
        Parent.AddChild(std::move(Child));
        return Added;
    };
    TOlvenPakEntry* Sub = Add(Root, PakFlagDirectory);
    Add(*Sub, 0);
    Add(*Sub, PakFlagDeleted);
    TOlvenPakEntry* File = Add(Root, 0);
    EXPECT_EQ(ProgressMaximum({&Root}), 3);
    EXPECT_EQ(ProgressMaximum({File, Sub}), 3);
}

} // namespace
} // namespace olven::viewer::logic::test
