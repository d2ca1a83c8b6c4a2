// Writing ahead on Windows: with several workers the Win32 file layer's
// folders create files ahead of the walk, and every run must leave what a
// run with one worker leaves (the same files, bytes, attributes and times),
// say the same, report the same progress and end with the same error,
// whatever ends it: a failing write at any file, a stop after any entry,
// names the file system takes for one file.
#include "Extract.h"
#include "ForwardingFileSystem.h"
#include "Interrupt.h"
#include "NameTable.h"
#include "OlvenPak.h"
#include "VolumeBuilder.h"
#include "WinTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace olven {
namespace {

using namespace test;
using namespace wintest;

constexpr std::uint64_t Stamp1 = 0x01C9A3F2E6E2A000ULL;
constexpr std::uint64_t Stamp2 = 0x01CA000000000007ULL;

// The machine's file system with two changes, in order and ahead alike:
// - writes to one target path (FaultAt) fail once they pass FaultAfter
//   bytes, as a full disk fails them;
// - with Twins it knows "d\\twin" for "d\\orig", as one that folds names in a
//   way of its own would, so that neither the run's name claims nor its
//   count of targets can tell, only the identity of what is there; writes
//   to "d\\twin" are slow, so that its file is still open when "d\\orig" comes.
class TTestFileSystem final : public TForwardingFileSystem {
public:
    TTestFileSystem() : TForwardingFileSystem(NativeFileSystem()) {}

    std::string FaultAt; // relative to the root
    std::int64_t FaultAfter = 5000;
    bool Twins = false;

    std::unique_ptr<TTargetFolder> OpenTarget(const std::string& RootPath, const std::string& VolumePath,
                                              TTargetStatus& Status) override {
        auto Folder = Next().OpenTarget(RootPath, VolumePath, Status);
        return Folder ? std::make_unique<TFolder>(*this, std::move(Folder)) : nullptr;
    }

private:
    class TFile final : public TTargetFile {
    public:
        TFile(std::unique_ptr<TTargetFile> File, std::int64_t Left, bool Slow)
            : FFile(std::move(File)), FLeft(Left), FSlow(Slow) {}
        bool Write(const void* Buffer, std::uint32_t Count) override {
            if (FSlow)
                ::Sleep(2);
            if (FLeft >= 0 && Count > FLeft)
                return false;
            if (FLeft >= 0)
                FLeft -= Count;
            return FFile->Write(Buffer, Count);
        }
        bool Close() override { return FFile->Close(); }
        TErrorCode LastError() const override { return FLeft >= 0 ? ERROR_DISK_FULL : FFile->LastError(); }
        bool Replaced() const override { return FFile->Replaced(); }
        bool SetAttributes(std::uint32_t Attributes) override { return FFile->SetAttributes(Attributes); }
        bool SetTimes(std::uint64_t C, std::uint64_t A, std::uint64_t W) override {
            return FFile->SetTimes(C, A, W);
        }
        TFileIdentity Identity() const override { return FFile->Identity(); }

    private:
        std::unique_ptr<TTargetFile> FFile;
        std::int64_t FLeft; // -1: no fault
        bool FSlow;
    };

    class TFolder final : public TForwardingTargetFolder {
    public:
        TFolder(TTestFileSystem& Owner, std::unique_ptr<TTargetFolder> Next)
            : TForwardingTargetFolder(std::move(Next)), FOwner(Owner) {}
        std::unique_ptr<TTargetFile> CreateFile(const TTargetPath& Path, TTargetStatus& Status) override {
            return Wrap(Path, Next().CreateFile(Map(Path.Text), Status));
        }
        std::unique_ptr<TTargetFile> CreateNewFile(const TTargetPath& Path, TTargetStatus& Status,
                                                   std::vector<std::string>* Made) override {
            return Wrap(Path, Next().CreateNewFile(Map(Path.Text), Status, Made));
        }
        bool DeleteFile(const TTargetPath& Path, TTargetStatus& Status) override {
            return Next().DeleteFile(Map(Path.Text), Status);
        }
        TFileIdentity IdentityAt(const TTargetPath& Path) override {
            return Next().IdentityAt(Map(Path.Text));
        }
        bool RemoveCreatedFile(const std::string& Path, const TFileIdentity& Identity) override {
            return Next().RemoveCreatedFile(Map(Path), Identity);
        }
        std::unique_ptr<TTargetFolder> OpenAnother() override {
            auto Other = Next().OpenAnother();
            return Other ? std::make_unique<TFolder>(FOwner, std::move(Other)) : nullptr;
        }

    private:
        // Paths handed on are whole (no word of what is unchanged): the
        // names below may differ from those the caller numbered.
        bool Twin(std::string_view Path) const { return FOwner.Twins && Path == "d\\twin"; }
        std::string Map(std::string_view Path) const { return Twin(Path) ? "d\\orig" : std::string(Path); }
        std::unique_ptr<TTargetFile> Wrap(const TTargetPath& Path, std::unique_ptr<TTargetFile> File) const {
            if (!File)
                return nullptr;
            return std::make_unique<TFile>(
                std::move(File), Path.Text == FOwner.FaultAt ? FOwner.FaultAfter : -1, Twin(Path.Text));
        }
        TTestFileSystem& FOwner;
    };
};

// New directories and files of every kind (stored, compressed, empty,
// read-only and hidden, one larger than a block of output), a file that is
// there before the run, deletion markers with and without a target.
Vol Fresh() {
    std::uint32_t Seed = 9;
    auto F = [&](const std::string& Name, std::size_t Size, bool Noise) {
        Entry E = File(Name, SeededBytes(Seed, Size, Noise));
        if (!Noise)
            E.Compressed();
        return E.Times(0, Stamp2, Stamp1 + Size);
    };
    Vol V;
    V.Add(F("top.txt", 5, true));
    V.Add(Dir("a",
              {F("a1", 300000, false), F("a2", 7000, true), F("a3", 0, true),
               F("ro", 20, false).Attributes(0x23), File("gone").Deleted(),
               Dir("b", {F("b1", 60000, false), Dir("c", {F("c1", 4000, false)})}).Times(0, Stamp2, Stamp1)})
              .Times(0, Stamp2, Stamp1));
    V.Add(Dir("e", {F("e1", 90000, true), F("e2", 800, false)}));
    V.Add(F("old.txt", 12, false));
    V.Add(Dir("n", {Dir("m", {F("m1", 30000, false)})}));
    V.Add(F("last", 3, true));
    return V;
}

void FreshTargets(const std::string& Root) {
    ::CreateDirectoryW(Utf16(Root).c_str(), nullptr);
    ::CreateDirectoryW(Utf16(Join(Root, "a")).c_str(), nullptr);
    WriteBytes(Join(Root, "old.txt"), "old");
    WriteBytes(Join(Root, "a\\gone"), "gone");
}

// Everything a run leaves.
struct TOutcome {
    std::string Error;
    std::vector<std::string> Messages, Progress;
    std::map<std::string, std::string> Tree; // path -> attributes, times, bytes
    bool RootExists = false;

    bool operator==(const TOutcome&) const = default;
};

std::ostream& operator<<(std::ostream& Os, const TOutcome& O) {
    Os << "error \"" << O.Error << "\", " << O.Progress.size() << " done, root "
       << (O.RootExists ? "there" : "gone") << "\n";
    for (const std::string& M : O.Messages)
        Os << "  message " << M << "\n";
    for (const auto& [Path, Line] : O.Tree)
        Os << "  " << Path << " " << Line.substr(0, 60) << "\n";
    return Os;
}

// Times set during the run (not stored ones) count as "now".
std::map<std::string, std::string> Snapshot(const std::string& Root, std::uint64_t Start) {
    std::map<std::string, std::string> Tree = TreeBelow(Root);
    for (auto& [Path, Line] : Tree) {
        const std::string Full = Join(Root, Path);
        const TTimes T = TimesOf(Full);
        auto Time = [&](std::uint64_t Value) {
            return Value >= Start ? std::string("now") : std::to_string(Value);
        };
        Line = std::to_string(::GetFileAttributesW(Utf16(Full).c_str())) + " " + Time(T.LastWrite) + " " +
               Time(T.LastAccess) + " " + Line;
    }
    return Tree;
}

std::uint64_t Now() {
    FILETIME Time;
    ::GetSystemTimeAsFileTime(&Time);
    return ((static_cast<std::uint64_t>(Time.dwHighDateTime) << 32) | Time.dwLowDateTime) - 20000000;
}

struct TRun {
    unsigned Threads = 1;
    std::string StopAfter; // a stop is asked for once this entry is done
    std::string FaultAt;   // writes to this target fail
    std::function<void(const std::string& Root)> Prepare;
    bool Twins = false; // see TTestFileSystem
};

TOutcome RunAt(const std::string& VolumePath, const TOlvenPakVolume& Volume, const std::string& Root,
               const TRun& Run) {
    RemoveTree(Root);
    if (Run.Prepare)
        Run.Prepare(Root);
    TTestFileSystem Faults;
    Faults.FaultAt = Run.FaultAt;
    Faults.Twins = Run.Twins;
    const std::uint64_t Start = Now();
    TOutcome Outcome;
    std::atomic<bool> Stop{false};
    TExtractor Engine(Faults);
    Engine.RootPath = Root;
    Engine.VolumeFileName = VolumePath;
    Engine.CodePage = Volume.CodePage;
    Engine.Threads = Run.Threads;
    Engine.Stop = &Stop;
    Engine.OnMessage = [&](int Kind, const std::string& Text) {
        Outcome.Messages.push_back(std::to_string(Kind) + ":" + Text);
    };
    Engine.OnProgress = [&](const TOlvenPakEntry& Entry) {
        Outcome.Progress.push_back(Entry.GetPath());
        if (Outcome.Progress.back() == Run.StopAfter)
            Stop = true;
    };
    try {
        Engine.ExtractEntry(Volume.Root());
    } catch (const EExtractError& E) {
        Outcome.Error = E.what();
    } catch (const EStopped&) {
        Outcome.Error = "stopped";
    }
    // Messages name the root: each run has its own.
    for (std::string* Text : {&Outcome.Error})
        for (std::size_t At = Text->find(Root); At != std::string::npos; At = Text->find(Root))
            Text->replace(At, Root.size(), "<root>");
    for (std::string& Text : Outcome.Messages)
        for (std::size_t At = Text.find(Root); At != std::string::npos; At = Text.find(Root))
            Text.replace(At, Root.size(), "<root>");
    Outcome.Tree = Snapshot(Root, Start);
    Outcome.RootExists = ::GetFileAttributesW(Utf16(Root).c_str()) != INVALID_FILE_ATTRIBUTES;
    return Outcome;
}

class Win32WriteAhead : public ::testing::Test {
protected:
    void Load(const Vol& V) {
        VolumePath = Join(Temp.Path(), "v" + std::to_string(++FVolumes) + ".pak");
        V.WriteTo(VolumePath);
        Volume = std::make_unique<TOlvenPakVolume>();
        Volume->Open(VolumePath);
        ASSERT_TRUE(Volume->IsOpen());
    }

    // The run with one worker, then the same with 2, 8 and 16: each must
    // leave and say what the first did.
    TOutcome Compare(TRun Run) {
        const std::string Root = Join(Temp.Path(), "out");
        Run.Threads = 1;
        const TOutcome One = RunAt(VolumePath, *Volume, Root, Run);
        for (const unsigned Threads : {2u, 8u, 16u}) {
            SCOPED_TRACE(std::to_string(Threads) + " workers");
            Run.Threads = Threads;
            EXPECT_EQ(RunAt(VolumePath, *Volume, Root, Run), One);
        }
        RemoveTree(Root);
        return One;
    }

    TempDir Temp;
    std::string VolumePath;
    std::unique_ptr<TOlvenPakVolume> Volume;

private:
    int FVolumes = 0;
};

TEST_F(Win32WriteAhead, FaultOrStopAtEveryEntryLeavesWhatOneWorkerLeaves) {
    Load(Fresh());
    const TOutcome Clean = Compare({1, {}, {}, FreshTargets});
    ASSERT_EQ(Clean.Error, "");
    ASSERT_EQ(Clean.Progress.size(), 13u);
    EXPECT_EQ(Clean.Tree.count("a\\gone"), 0u);
    // Over targets that are there before the run (those go in order), and
    // over a whole earlier extraction (nothing can go ahead).
    Compare({1, {}, {}, [](const std::string& Root) {
                 FreshTargets(Root);
                 WriteBytes(Join(Root, "top.txt"), "earlier");
                 ::CreateDirectoryW(Utf16(Join(Root, "e")).c_str(), nullptr);
                 WriteBytes(Join(Root, "e\\e2"), "earlier");
             }});
    Compare({1, {}, {}, [this](const std::string& Root) {
                 TExtractor Earlier;
                 Earlier.RootPath = Root;
                 Earlier.VolumeFileName = VolumePath;
                 Earlier.Threads = 1;
                 Earlier.ExtractEntry(Volume->Root());
             }});
    for (const std::string& Entry : Clean.Progress) {
        SCOPED_TRACE(Entry);
        Compare({1, Entry, {}, FreshTargets});
        // A root made for the run goes again when nothing in order was
        // written below it.
        Compare({1, Entry, {}, {}});
        if (!Entry.ends_with("gone"))
            Compare({1, {}, Entry, FreshTargets});
    }
}

// Names the file system takes for one file: the letter case of letters
// beyond A to Z, and a short alias. Which of two names is made first must
// never change what the run does; the alias sits in a run of its own, so
// that a worker could make it before the long name is made.
TEST_F(Win32WriteAhead, NamesOfOneFileGiveTheCollisionOfOneWorker) {
    // The system's alias of a long name, as it gives it here.
    const std::string Scratch = Join(Temp.Path(), "alias");
    ::CreateDirectoryW(Utf16(Scratch).c_str(), nullptr);
    WriteBytes(Join(Scratch, "longfilename.txt"), "x");
    std::wstring Short(MAX_PATH, L'\0');
    const DWORD Length = ::GetShortPathNameW(Utf16(Join(Scratch, "longfilename.txt")).c_str(), Short.data(),
                                             static_cast<DWORD>(Short.size()));
    Short.resize(Length);
    const std::string Alias = Utf8(Short.substr(Short.find_last_of(L'\\') + 1));
    RemoveTree(Scratch);

    std::uint32_t Seed = 4;
    auto Filled = [&](std::vector<Entry> Between) {
        std::vector<Entry> Items;
        for (int I = 0; I < 3; ++I)
            Items.push_back(File("big" + std::to_string(I), SeededBytes(Seed, 1000000, true)));
        for (Entry& E : Between)
            Items.push_back(std::move(E));
        return Items;
    };
    std::vector<std::pair<std::string, Vol>> Cases;
    Cases.emplace_back("letter case",
                       Vol().Add(Dir("d", Filled({File("\xc9t\xe9.txt", "first"),
                                                  File("big3", SeededBytes(Seed, 1500000, true)),
                                                  File("\xe9t\xe9.txt", "second")}))));
    if (Length > 0 && Alias != "longfilename.txt") {
        Cases.emplace_back("long name first",
                           Vol().Add(Dir("d", Filled({File("longfilename.txt", "long"),
                                                      File("big3", SeededBytes(Seed, 1500000, true)),
                                                      File(Alias, "alias")}))));
        Cases.emplace_back(
            "alias first",
            Vol().Add(Dir("d", Filled({File(Alias, "alias"), File("big3", SeededBytes(Seed, 1500000, true)),
                                       File("longfilename.txt", "long")}))));
        Cases.emplace_back("folder alias", Vol()
                                               .Add(Dir("longfilename.txt", Filled({File("x", "long")})))
                                               .Add(Dir(Alias, {File("y", "alias")})));
    } else {
        std::printf("rows skipped: short aliases: the file system gives none here\n");
    }
    for (auto& [Label, V] : Cases) {
        SCOPED_TRACE(Label);
        Load(V);
        // Races are what is tried: a few times each.
        for (int Round = 0; Round < 3; ++Round) {
            const TOutcome One = Compare({});
            if (Label != "alias first") {
                EXPECT_NE(One.Error.find("would be written to one file"), std::string::npos) << One.Error;
            }
        }
    }
}

// A later entry written ahead under a name the file system takes for an
// earlier one's: the earlier entry, in its turn, meets that file while its
// worker may still write it, and replaces it only once the worker is done
// (Windows removes no open file); the later entry then gets the collision a
// run in order gives it.
TEST_F(Win32WriteAhead, AFileWrittenAheadUnderAnotherNameIsReplacedOnlyOnceWritten) {
    std::uint32_t Seed = 6;
    std::vector<Entry> Items;
    for (int I = 0; I < 3; ++I)
        Items.push_back(File("big" + std::to_string(I), SeededBytes(Seed, 1000000, true)));
    Items.push_back(File("orig", "first"));
    Items.push_back(File("big3", SeededBytes(Seed, 1500000, true)));
    Items.push_back(File("twin", SeededBytes(Seed, 2000000, true)));
    Load(Vol().Add(Dir("d", std::move(Items))));
    for (int Round = 0; Round < 3; ++Round) {
        TRun Run;
        Run.Twins = true;
        const TOutcome One = Compare(Run);
        EXPECT_NE(One.Error.find("would be written to one file"), std::string::npos) << One.Error;
        EXPECT_EQ(One.Tree.at("d\\orig").substr(One.Tree.at("d\\orig").size() - 5), "first");
    }
}

} // namespace
} // namespace olven
