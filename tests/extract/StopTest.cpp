// A stop that comes while a file is being written: the run leaves no file it
// did not complete. The file it made is removed, one it put in the place of
// an existing file stays as far as it was written; each is said in a
// warning, files completed before stay complete, nothing after is touched.
#include "ExtractFixture.h"
#include "FaultFileSystem.h"
#include "Format.h"
#include "Interrupt.h"
#include "Strings.h"

#include <atomic>
#include <cerrno>
#include <filesystem>
#include <fstream>

namespace olven::test {
namespace {

constexpr std::int64_t T1 = 1500000000LL * 1000000000 + 100;

struct TStopCase {
    const char* Label;
    bool Compressed;
    std::uint32_t Size; // of the entry being written when the stop comes
    bool Existing;      // its target stands there before the run
    int StopAtWrite;    // the stop comes before this write to it (0: right after its create)
    bool Written;       // some of its bytes are written by then
};

std::vector<TStopCase> Cases() {
    constexpr std::uint32_t Large = 3u << 20; // three of the pipeline's blocks
    return {
        {"SmallFileMadeByTheRun", false, 5, false, 0, false},
        {"CompressedFileMadeByTheRun", true, 5000, false, 0, false},
        {"LargeFileMadeByTheRunHalfWritten", false, Large, false, 2, true},
        {"LargeCompressedFileHalfWritten", true, Large, false, 2, true},
        {"ExistingFileReplacedBeforeAnyByte", false, 5, true, 0, false},
        {"ExistingFileReplacedHalfWritten", false, Large, true, 2, true},
    };
}

class StopTest : public ExtractTest, public ::testing::WithParamInterface<std::tuple<TStopCase, unsigned>> {};

TEST_P(StopTest, LeavesNoFileItDidNotComplete) {
    const TStopCase& Case = std::get<0>(GetParam());
    std::string Content(Case.Size, '\0');
    for (std::size_t I = 0; I < Content.size(); ++I)
        Content[I] = static_cast<char>(I * 7 + I / 1000);
    Entry Writing = File("b.bin", Content).Times(0, 0, FileTimeOf(T1));
    if (Case.Compressed)
        Writing = std::move(Writing).Compressed();
    Load(Vol()
             .Add(Dir("d", {File("a.txt", "complete"), std::move(Writing), File("c.txt", "never")}))
             .Add(File("later.txt", "never")));
    const std::string Target = Out("d/b.bin");
    if (Case.Existing) {
        std::filesystem::create_directories(Out("d"));
        std::ofstream(Target) << "what stood there";
    }

    TFaultFileSystem Faults;
    std::atomic<bool> Stop{false};
    std::atomic<int> Writes{0};
    Faults.OnCreated = [&](const std::string& Path) {
        if (Path == Target && Case.StopAtWrite == 0)
            Stop = true;
    };
    Faults.OnWrite = [&](const std::string& Path) {
        if (Path == Target && ++Writes == Case.StopAtWrite)
            Stop = true;
    };
    TExtractor Engine(Faults);
    Engine.RootPath = Out();
    Engine.VolumeFileName = VolumePath;
    Engine.Threads = std::get<1>(GetParam());
    Engine.Stop = &Stop;
    std::vector<std::string> Done, Warnings;
    Engine.OnProgress = [&](const TOlvenPakEntry& E) { Done.push_back(E.GetPath()); };
    Engine.OnMessage = [&](int Kind, const std::string& Text) {
        Warnings.push_back(std::to_string(Kind) + ":" + Text);
    };
    EXPECT_THROW(Engine.ExtractEntry(Volume.Root()), EStopped);
    EXPECT_EQ(Faults.OpenFiles(), 0);
    EXPECT_FALSE(StatOf(Out("d/c.txt")).Exists);
    EXPECT_FALSE(StatOf(Out("later.txt")).Exists);
    if (Engine.Threads > 1 && !Case.Existing) {
        // The workers may write ahead; where the stop meets the walk is
        // theirs to decide. Whatever it is, the files left are those the
        // progress counted, and a warning names at most the one file the
        // walk was at, which is gone.
        std::set<std::string> Expected{"d/"};
        for (const std::string& Path : Done)
            Expected.insert("d/" + Path.substr(2));
        EXPECT_EQ(TreeOf(Out()), Expected);
        EXPECT_LE(Done.size(), 1u);
        EXPECT_LE(Warnings.size(), 1u);
        for (const std::string& W : Warnings) {
            EXPECT_TRUE(W == "2:" + Format(str::ExtractStoppedRemoved, {Faults.FullPath(Out("d/a.txt"))}) ||
                        W == "2:" + Format(str::ExtractStoppedRemoved, {Faults.FullPath(Target)}))
                << W;
        }
        return;
    }
    EXPECT_EQ(Done, std::vector<std::string>{"d\\a.txt"});
    EXPECT_EQ(ReadFileBytes(Out("d/a.txt")), "complete");
    const std::string Full = Faults.FullPath(Target);
    if (Case.Existing) {
        // As far as it was written: a start of the content.
        const TStat Left = StatOf(Target);
        ASSERT_TRUE(Left.Exists);
        const std::string Bytes = ReadFileBytes(Target);
        EXPECT_EQ(Bytes.empty(), !Case.Written);
        EXPECT_LT(Bytes.size(), Content.size());
        EXPECT_TRUE(Content.compare(0, Bytes.size(), Bytes) == 0);
        EXPECT_NE(Left.MtimeNs, T1);
        EXPECT_EQ(Warnings, std::vector<std::string>{"2:" + Format(str::ExtractStoppedIncomplete, {Full})});
    } else {
        // The files on disk are the ones the progress counted.
        EXPECT_EQ(TreeOf(Out()), (std::set<std::string>{"d/", "d/a.txt"}));
        EXPECT_EQ(Warnings, std::vector<std::string>{"2:" + Format(str::ExtractStoppedRemoved, {Full})});
    }
}

INSTANTIATE_TEST_SUITE_P(Stops, StopTest,
                         ::testing::Combine(::testing::ValuesIn(Cases()), ::testing::Values(1u, 4u)),
                         [](const ::testing::TestParamInfo<std::tuple<TStopCase, unsigned>>& Info) {
                             return std::string(std::get<0>(Info.param).Label) + "_Threads" +
                                    std::to_string(std::get<1>(Info.param));
                         });

// Writing ahead (a root that exists, several workers): wherever the stop
// comes, the files left are the ones the progress counted, and a warning
// names at most the one file the walk was at, which is gone.
TEST_F(ExtractTest, StopWhileWritingAheadLeavesOnlyTheFilesCounted) {
    std::vector<Entry> Files;
    for (int I = 0; I < 300; ++I)
        Files.push_back(
            File("f" + std::to_string(I), std::string(static_cast<std::size_t>(I % 7) * 3000, 'x')));
    Load(Vol().Add(Dir("d", std::move(Files))));
    for (const int StopAt : {1, 40, 150}) {
        SCOPED_TRACE(StopAt);
        const std::string Root = Out() + std::to_string(StopAt);
        std::filesystem::create_directories(Root);
        TFaultFileSystem Faults;
        std::atomic<bool> Stop{false};
        std::atomic<int> Created{0};
        Faults.OnCreated = [&](const std::string&) {
            if (++Created == StopAt)
                Stop = true;
        };
        TExtractor Engine(Faults);
        Engine.RootPath = Root;
        Engine.VolumeFileName = VolumePath;
        Engine.Threads = 4;
        Engine.Stop = &Stop;
        std::set<std::string> Done;
        std::vector<std::string> Warnings;
        Engine.OnProgress = [&](const TOlvenPakEntry& E) { Done.insert("d/" + E.Data.Name); };
        Engine.OnMessage = [&](int, const std::string& Text) { Warnings.push_back(Text); };
        EXPECT_THROW(Engine.ExtractEntry(Volume.Root()), EStopped);
        std::set<std::string> Left = TreeOf(Root);
        Left.erase("d/");
        EXPECT_EQ(Left, Done);
        EXPECT_LE(Warnings.size(), 1u);
        const std::string Removed = "Extraction stopped while writing \"" + Faults.FullPath(Root + "/d/f");
        for (const std::string& W : Warnings) {
            EXPECT_EQ(W.rfind(Removed, 0), 0u) << W;
        }
        EXPECT_EQ(Faults.OpenFiles(), 0);
    }
}

// A file the run made that cannot be removed again is named with the
// system's reason; a stop between files leaves nothing to say.
TEST_F(ExtractTest, StoppedRunSaysWhyItsFileStays) {
    Load(Vol().Add(Dir("d", {File("a.txt", "a"), File("b.txt", "b")})));
    TFaultFileSystem Faults;
    Faults.FailDelete = EACCES;
    std::atomic<bool> Stop{false};
    Faults.OnCreated = [&](const std::string& Path) { Stop = Path == Out("d/b.txt"); };
    TExtractor Engine(Faults);
    // Written in order: a file written ahead goes unseen by a stop.
    Engine.Threads = 1;
    Engine.RootPath = Out();
    Engine.VolumeFileName = VolumePath;
    Engine.Stop = &Stop;
    std::vector<std::string> Warnings;
    Engine.OnMessage = [&](int, const std::string& Text) { Warnings.push_back(Text); };
    EXPECT_THROW(Engine.ExtractEntry(Volume.Root()), EStopped);
    EXPECT_EQ(Warnings,
              std::vector<std::string>{Format(str::ExtractStoppedNotRemoved,
                                              {Faults.FullPath(Out("d/b.txt")), Faults.ErrorText(EACCES)})});

    // Stopped between two files: nothing is begun, nothing to say.
    Warnings.clear();
    Stop = false;
    Faults.OnCreated = nullptr;
    Engine.RootPath = Out() + "/again";
    Engine.OnProgress = [&](const TOlvenPakEntry&) { Stop = true; };
    EXPECT_THROW(Engine.ExtractEntry(Volume.Root()), EStopped);
    EXPECT_TRUE(Warnings.empty());
    EXPECT_EQ(TreeOf(Out() + "/again"), (std::set<std::string>{"d/", "d/a.txt"}));
}

} // namespace
} // namespace olven::test
