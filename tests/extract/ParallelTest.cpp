// Extraction gives the same result at any thread count and output budget:
// the same files, bytes, modes and times, the same deletions, messages and
// progress sequence, and the same error, for volumes that fail in every
// way a volume or the file system can fail. Each case runs with one worker
// (the reference), with two, eight and sixteen (which write ahead), and with
// eight or two under a budget of nothing (only the entry being written may
// hold output).
#include "ExtractFixture.h"
#include "FaultFileSystem.h"
#include "Interrupt.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>

namespace olven::test {
namespace {

namespace fs = std::filesystem;

// Nanoseconds since 1970. The LL suffix makes the product 64 bits wide: 1.5e18 fits below the
// limit of about 9.2e18. Both times lie years before any run, so Snapshot prints them as numbers
// and never as "now".
constexpr std::int64_t T1 = 1500000000LL * 1000000000 + 100;
constexpr std::int64_t T2 = 1400000000LL * 1000000000 + 200;

// A tree of every kind of entry: stored, compressed and empty files of many
// sizes (two larger than a block of output), read-only ones, deletion
// markers with and without a target, a nameless directory, names that
// leave the root, all with times of their own.
Vol Mixed(Entry Extra = File("extra.txt", "extra")) {
    std::uint32_t Seed = 7;
    Vol V;
    for (int D = 0; D < 6; ++D) {
        Entry Directory = Dir("d" + std::to_string(D));
        for (int F = 0; F < 40; ++F) {
            const std::uint32_t Kind = SeededRandom(Seed) % 10;
            const std::size_t Size = Kind == 0 ? 0 : SeededRandom(Seed) % (Kind < 8 ? 20000 : 200000);
            Entry E = File("f" + std::to_string(F) + ".bin", SeededBytes(Seed, Size, Kind == 9));
            if (Kind % 2 == 1)
                E.Compressed(Kind % 4 == 1 ? 1 : 9);
            if (Kind == 4)
                E.Attributes(0x21);
            E.Times(0, FileTimeOf(T2 + F), FileTimeOf(T1 + D));
            Directory.Add(std::move(E));
        }
        Directory.Add(File("gone.txt").Deleted());
        Directory.Add(File("missing.txt").Deleted());
        Directory.Add(Dir("sub", {File("deep.txt", "deep").Times(0, FileTimeOf(T2), FileTimeOf(T1))})
                          .Times(0, FileTimeOf(T2), FileTimeOf(T2)));
        V.Add(std::move(Directory).Times(0, FileTimeOf(T2), FileTimeOf(T1)));
    }
    V.Add(File("big-stored.bin", SeededBytes(Seed, 3 << 19, true)).Times(0, FileTimeOf(T2), FileTimeOf(T1)));
    V.Add(File("big-packed.bin", SeededBytes(Seed, 5 << 19, false)).Compressed(6));
    V.Add(Dir("", {File("fresh.txt", "afresh"), Dir("..", {File("x", "x")})}));
    V.Add(File("a:b", "colon")).Add(File("..", "up"));
    V.Add(Dir("tail", {std::move(Extra), File("last.txt", "last").Times(0, FileTimeOf(T2), FileTimeOf(T1))})
              .Times(0, FileTimeOf(T2), FileTimeOf(T2)));
    return V;
}

// The same with the failing entry "bad" after it, between compressed files.
Vol FailingIn(Entry Bad) {
    Vol V = Mixed();
    std::uint32_t Seed = 3;
    std::vector<Entry> Before, After;
    for (int F = 0; F < 60; ++F) {
        (F < 30 ? Before : After)
            .push_back(
                File("n" + std::to_string(F), SeededBytes(Seed, 1000 + 997 * F, F % 3 == 0)).Compressed());
    }
    Entry Middle = Dir("mid");
    for (Entry& E : Before)
        Middle.Add(std::move(E));
    Middle.Add(std::move(Bad).Tag("bad"));
    for (Entry& E : After)
        Middle.Add(std::move(E));
    Middle.Add(File("gone.txt").Deleted());
    V.Add(std::move(Middle).Times(0, FileTimeOf(T2), FileTimeOf(T1)));
    V.Add(File("later.txt", "later"));
    return V;
}

// Volume is called once per test and Setup once per run, since each run has a fresh fault object
// and a root of its own. Label also becomes the test's name, so it must be unique and made of
// letters and digits.
struct TSameCase {
    const char* Label;
    std::function<Vol()> Volume;
    // Faults to inject and what lies below the root before the run.
    std::function<void(TFaultFileSystem&, const std::string& Root)> Setup;
    bool Fails = true; // the run ends with an error
};

// The temporary stream is closed at the end of the statement, so the bytes are in the file before
// the extraction starts. An existing file is truncated.
void Touch(const std::string& Path, const std::string& Bytes = "old") {
    fs::create_directories(fs::path(Path).parent_path());
    std::ofstream(Path, std::ios::binary) << Bytes;
}

void MarkerTargets(TFaultFileSystem&, const std::string& Root) {
    for (int D = 0; D < 6; D += 2)
        Touch(Root + "/d" + std::to_string(D) + "/gone.txt");
    Touch(Root + "/mid/gone.txt");
    // The old file is 100000 bytes long. If the new content is shorter and the file is not
    // truncated, the leftover tail changes both size and digest.
    Touch(Root + "/d1/f3.bin", std::string(100000, 'o')); // overwritten
}

const std::string Big = SeededBytes(*std::make_unique<std::uint32_t>(11).get(), 3 << 20, false);

std::vector<TSameCase> Cases() {
    // The returned function outlives this call, so More is captured by value. Marked({}) passes an
    // empty std::function, and calling that would throw, hence the test.
    auto Marked = [](std::function<void(TFaultFileSystem&, const std::string&)> More) {
        return [More](TFaultFileSystem& F, const std::string& Root) {
            MarkerTargets(F, Root);
            if (More)
                More(F, Root);
        };
    };
    // The faulty path depends on the run's root, so it can be set only here, during Setup. Fault
    // is called without a test and must not be empty.
    auto OnlyBad = [](std::function<void(TFaultFileSystem&)> Fault) {
        return [Fault](TFaultFileSystem& F, const std::string& Root) {
            MarkerTargets(F, Root);
            F.OnlyTarget = Root + "/mid/bad";
            Fault(F);
        };
    };
    // The first half of the stream is intact, so a good deal of output can exist before the error
    // is met. XOR with a nonzero value is sure to change the byte.
    std::string Damaged = Deflate(Big, 6);
    Damaged[Damaged.size() / 2] = static_cast<char>(Damaged[Damaged.size() / 2] ^ 0x55);
    // A zlib stream made with a preset dictionary says so in its header, and inflate asks for the
    // dictionary before it gives any output.
    std::string Dictionary = Deflate("dictionary words", 9, "words");
    // A zlib stream ends with the checksum of its content. Changing only the last byte leaves the
    // compressed data intact, so the error appears after all output has been produced.
    std::string BadCheck = Deflate("check value", 9);
    BadCheck.back() = static_cast<char>(BadCheck.back() ^ 1);
    return {
        {"WholeTree", [] { return Mixed(); }, Marked({}), false},
        {"DataErrorInTheMiddle",
         [] { return FailingIn(File("bad", "x").Stored("hello world").Compression(2)); }, Marked({})},
        {"DamagedLargeStream",
         [Damaged] { return FailingIn(File("bad", Big).Stored(Damaged).Compression(2)); }, Marked({})},
        {"WrongCheckValue",
         [BadCheck] { return FailingIn(File("bad", "check value").Stored(BadCheck).Compression(2)); },
         Marked({})},
        {"PresetDictionary",
         [Dictionary] {
             return FailingIn(File("bad", "dictionary words").Stored(Dictionary).Compression(2));
         },
         Marked({})},
        {"StreamShorterThanSize", [] { return FailingIn(File("bad", "abc").Compressed().Size(500000)); },
         Marked({})},
        {"StoredPastTheEnd", [] { return FailingIn(File("bad", "abc").DataOffset(std::int64_t{1} << 40)); },
         Marked({})},
        {"VolumeEndsInsideAStream",
         [] {
             const std::string Stream = Deflate(Big, 6);
             const std::string Half = Stream.substr(0, Stream.size() / 2);
             // The volume is built twice: with offset 0 to learn its size, then with that size as
             // the offset, which is where Append puts Half. This needs a size that does not depend
             // on the offset's value. The file then ends where the half stream does.
             auto Make = [&](std::int64_t Offset) {
                 return FailingIn(File("bad", Big).Stored(Half).Compression(2).DataOffset(Offset));
             };
             return Make(Make(0).NaturalSize()).Append(Half);
         },
         Marked({})},
        {"ReadFails", [] { return Mixed(); },
         Marked([](TFaultFileSystem& F, const std::string&) { F.ReadFailsAfter = 150000; })},
        {"OpenFailsFromTheTenthEntry", [] { return Mixed(); },
         Marked([](TFaultFileSystem& F, const std::string&) {
             F.FailOpenRead = EACCES;
             F.FailOpenReadFrom = 10;
         })},
        {"TargetIsADirectory", [] { return Mixed(); }, Marked([](TFaultFileSystem&, const std::string& Root) {
             // The inner directory keeps f5.bin from being empty, so a plain rmdir could not clear
             // the way for the file either.
             fs::create_directories(Root + "/d2/f5.bin/inside");
         })},
        {"CreateFails", [] { return FailingIn(File("bad", Big).Compressed()); },
         OnlyBad([](TFaultFileSystem& F) { F.FailCreate = EACCES; })},
        {"WriteFails", [] { return FailingIn(File("bad", Big).Compressed()); },
         OnlyBad([](TFaultFileSystem& F) { F.WriteFailsAfter = 2500000; })},
        {"DiskFull", [] { return FailingIn(File("bad", Big)); },
         OnlyBad([](TFaultFileSystem& F) { F.WriteShortAfter = 1234567; })},
        {"CloseFails", [] { return FailingIn(File("bad", "b")); },
         OnlyBad([](TFaultFileSystem& F) { F.FailClose = true; })},
    };
}

// GoogleTest finds this by argument-dependent lookup and prints the label instead of the object's
// raw bytes.
void PrintTo(const TSameCase& C, std::ostream* Os) {
    *Os << C.Label;
}

// Everything a run leaves: its error, messages, progress and the tree.
struct TOutcome {
    std::string Error;
    std::vector<std::string> Messages, Progress, Tree;
    bool RootExists = false;
};

std::uint64_t Digest(const std::string& Bytes) {
    std::uint64_t H = 1469598103934665603ULL;
    // The unsigned type keeps bytes above 127 from being sign-extended. The multiplier is odd, so
    // each step can be reversed, and two inputs of equal length that differ in one byte never
    // share a digest.
    for (unsigned char C : Bytes)
        H = (H ^ C) * 1099511628211ULL;
    return H;
}

// One line per path below Root: kind, mode, size, times (those set during
// the run as "now") and a digest of a file's bytes. Every stat comes before
// any read, so that reading cannot move an access time.
std::vector<std::string> Snapshot(const std::string& Root, std::int64_t Start) {
    // The map sorts by path, so the result does not depend on the order in which TreeOf lists the
    // tree.
    std::map<std::string, std::string> Lines;
    for (const std::string& Relative : TreeOf(Root)) {
        const TStat S = StatOf(Root + "/" + Relative);
        auto Time = [&](std::int64_t Ns) { return Ns >= Start ? std::string("now") : std::to_string(Ns); };
        Lines[Relative] = Relative + " " + std::to_string(S.Mode) + " " + std::to_string(S.Size) + " " +
                          Time(S.MtimeNs) + " " + Time(S.AtimeNs);
    }
    std::vector<std::string> Tree;
    for (auto& [Relative, Line] : Lines) {
        if (Relative.back() != '/')
            Line += " " + std::to_string(Digest(ReadFileBytes(Root + "/" + Relative)));
        Tree.push_back(Line);
    }
    return Tree;
}

std::string Replace(std::string Text, const std::string& From, const std::string& To) {
    // The search goes on behind the inserted text, so a To that contains From is not replaced
    // again. From must not be empty, as an empty string is found at every position and the loop
    // would not end.
    for (std::size_t At = Text.find(From); At != std::string::npos; At = Text.find(From, At + To.size()))
        Text.replace(At, From.size(), To);
    return Text;
}

// A run with the faults Prepare sets; when StopAfter names an entry, a stop
// is asked for once that entry is done.
TOutcome RunWith(const std::string& VolumePath, const TOlvenPakVolume& Volume, const std::string& Root,
                 unsigned Threads, std::size_t Budget,
                 const std::function<void(TFaultFileSystem&, const std::string& Root)>& Prepare,
                 const std::string& StopAfter = {}) {
    TFaultFileSystem Faults;
    Prepare(Faults, Root);
    const std::int64_t Start = std::chrono::duration_cast<std::chrono::nanoseconds>(
                                   std::chrono::system_clock::now().time_since_epoch())
                                   .count() -
                               2000000000;
    TOutcome Outcome;
    std::atomic<bool> Stop{false};
    TExtractor Engine(Faults);
    Engine.RootPath = Root;
    Engine.VolumeFileName = VolumePath;
    Engine.Threads = Threads;
    Engine.OutputBudget = Budget;
    Engine.Stop = &Stop;
    Engine.OnMessage = [&](int Kind, const std::string& Text) {
        Outcome.Messages.push_back(std::to_string(Kind) + ":" + Replace(Text, Root, "<root>"));
    };
    Engine.OnProgress = [&](const TOlvenPakEntry& Entry) {
        Outcome.Progress.push_back(Entry.GetPath());
        if (Outcome.Progress.back() == StopAfter)
            Stop = true;
    };
    try {
        Engine.ExtractEntry(Volume.Root());
    } catch (const EExtractError& E) {
        Outcome.Error = Replace(E.what(), Root, "<root>");
    } catch (const EStopped&) {
        Outcome.Error = "stopped";
    }
    EXPECT_EQ(Faults.OpenFiles(), 0) << Threads << " threads";
    Outcome.Tree = Snapshot(Root, Start);
    Outcome.RootExists = fs::exists(Root);
    return Outcome;
}

TOutcome RunCase(const TSameCase& Case, const std::string& VolumePath, const TOlvenPakVolume& Volume,
                 const std::string& Root, unsigned Threads, std::size_t Budget) {
    return RunWith(VolumePath, Volume, Root, Threads, Budget, Case.Setup);
}

class SameResultTest : public ::testing::TestWithParam<TSameCase> {};

TEST_P(SameResultTest, AtAnyThreadCountAndBudget) {
    TempDir Temp;
    const std::string VolumePath = Temp.Write("v.pak", GetParam().Volume().Bytes());
    TOlvenPakVolume Volume;
    Volume.Open(VolumePath);
    ASSERT_GT(Volume.Root().Count(), 0);

    const TOutcome Reference =
        RunCase(GetParam(), VolumePath, Volume, Temp / "j1", 1, std::size_t{128} << 20);
    EXPECT_EQ(Reference.Error.empty(), !GetParam().Fails) << Reference.Error;
    ASSERT_FALSE(Reference.Progress.empty());
    ASSERT_FALSE(Reference.Tree.empty());
    const std::pair<unsigned, std::size_t> Configurations[] = {{2, std::size_t{128} << 20},
                                                               {8, std::size_t{128} << 20},
                                                               {16, std::size_t{128} << 20},
                                                               {8, 0},
                                                               {2, 0}};
    for (const auto& [Threads, Budget] : Configurations) {
        SCOPED_TRACE(std::to_string(Threads) + " threads, budget " + std::to_string(Budget));
        const TOutcome Other =
            RunCase(GetParam(), VolumePath, Volume,
                    Temp / ("j" + std::to_string(Threads) + "b" + std::to_string(Budget)), Threads, Budget);
        EXPECT_EQ(Other.Error, Reference.Error);
        EXPECT_EQ(Other.Messages, Reference.Messages);
        EXPECT_EQ(Other.Progress, Reference.Progress);
        EXPECT_EQ(Other.Tree, Reference.Tree);
    }
}

INSTANTIATE_TEST_SUITE_P(Volumes, SameResultTest, ::testing::ValuesIn(Cases()),
                         [](const ::testing::TestParamInfo<TSameCase>& Info) { return Info.param.Label; });

// Files written ahead of the walk: a tree of new directories and files
// (some larger than a block, some stored, empty and read-only ones), a
// target that exists before the run, deletion markers. The file of index
// Faulty (counted from 1 in walk order) fails the way Kind says: "name"
// too long for any file, "data" damaged in the middle (a stored one lies
// past the volume's end).
Vol Fresh(int Faulty = 0, const std::string& Kind = {}) {
    std::uint32_t Seed = 5;
    int Index = 0;
    auto F = [&](std::string Name, std::size_t Size, bool Noise, bool Packed) {
        const std::string Bytes = SeededBytes(Seed, Size, Noise);
        const bool Fails = ++Index == Faulty;
        if (Fails && Kind == "name")
            Name = std::string(300, 'n');
        Entry E = File(Name, Bytes);
        if (Packed)
            E.Compressed();
        if (Fails && Kind == "data") {
            if (Packed) {
                std::string Stream = Deflate(Bytes, 9);
                Stream[Stream.size() / 2] = static_cast<char>(Stream[Stream.size() / 2] ^ 0x5a);
                E.Stored(Stream);
            } else {
                E.DataOffset(std::int64_t{1} << 40);
            }
        }
        return E;
    };
    Vol V;
    V.Add(F("top.txt", 3, false, false).Times(0, FileTimeOf(T2), FileTimeOf(T1)));
    V.Add(Dir("a",
              {F("a1", 200000, false, true), F("a2", 5000, true, false), F("a3", 0, false, false),
               F("ro", 9, false, true).Attributes(0x21), File("gone").Deleted(),
               Dir("b", {F("b1", 70000, false, true),
                         Dir("c", {F("c1", 3000, false, true).Times(0, FileTimeOf(T2), FileTimeOf(T1))})})})
              .Times(0, FileTimeOf(T2), FileTimeOf(T1)));
    V.Add(Dir("e", {F("e1", 100000, true, false), F("e2", 900, false, true)}));
    V.Add(F("old.txt", 11, false, true));
    V.Add(Dir("n", {Dir("m", {F("m1", 40000, false, true)})}));
    V.Add(F("last", 4, false, false));
    return V;
}

void FreshTargets(TFaultFileSystem&, const std::string& Root) {
    Touch(Root + "/old.txt", "old");
    Touch(Root + "/a/gone");
}

// A fault at each file in turn, and a stop after each entry: at any thread
// count the run leaves what one worker leaves (what was written ahead of the
// entry the run ended on is gone again, with the directories made for it),
// says the same and reports the same progress.
TEST(WriteAheadTest, FaultAtEveryEntryLeavesWhatOneWorkerLeaves) {
    TempDir Temp;
    int Run = 0;
    auto Compare = [&](const Vol& V,
                       const std::function<void(TFaultFileSystem&, const std::string&)>& Prepare,
                       const std::string& Stop) {
        const std::string VolumePath = Temp.Write("v" + std::to_string(Run) + ".pak", V.Bytes());
        TOlvenPakVolume Volume;
        Volume.Open(VolumePath);
        const TOutcome One = RunWith(VolumePath, Volume, Temp / ("r" + std::to_string(Run++)), 1,
                                     std::size_t{128} << 20, Prepare, Stop);
        for (unsigned Threads : {2u, 8u, 16u}) {
            SCOPED_TRACE(std::to_string(Threads) + " threads");
            const TOutcome Many = RunWith(VolumePath, Volume, Temp / ("r" + std::to_string(Run++)), Threads,
                                          std::size_t{128} << 20, Prepare, Stop);
            EXPECT_EQ(Many.Error, One.Error);
            EXPECT_EQ(Many.Messages, One.Messages);
            EXPECT_EQ(Many.Progress, One.Progress);
            EXPECT_EQ(Many.Tree, One.Tree);
            EXPECT_EQ(Many.RootExists, One.RootExists);
        }
        return One;
    };
    const TOutcome Clean = Compare(Fresh(), FreshTargets, {});
    ASSERT_EQ(Clean.Error, "");
    ASSERT_EQ(Clean.Progress.size(), 13u);
    const auto NoRoot = [](TFaultFileSystem&, const std::string&) {};
    for (int Faulty = 1; Faulty <= 12; ++Faulty)
        for (const char* Kind : {"name", "data"}) {
            SCOPED_TRACE(std::to_string(Faulty) + ": " + Kind);
            Compare(Fresh(Faulty, Kind), FreshTargets, {});
            // A root made for writing ahead stays only where the run in
            // order makes it too.
            if (Faulty <= 2)
                Compare(Fresh(Faulty, Kind), NoRoot, {});
        }
    Compare(Fresh(),
            [](TFaultFileSystem& F, const std::string&) {
                F.FailOpenRead = EACCES;
                F.FailOpenReadFrom = 1;
            },
            {});
    Compare(Vol().Add(File("gone").Deleted()).Add(Dir("d", {File("missing").Deleted()})), NoRoot, {});
    for (const std::string& Entry : Clean.Progress) {
        std::string Target = Entry;
        std::replace(Target.begin(), Target.end(), '\\', '/');
        SCOPED_TRACE(Entry);
        Compare(Fresh(),
                [&](TFaultFileSystem& F, const std::string& Root) {
                    FreshTargets(F, Root);
                    F.OnlyTarget = Root + "/" + Target;
                    F.WriteFailsAfter = 70000;
                },
                {});
        Compare(Fresh(), FreshTargets, Entry);
    }
}

} // namespace
} // namespace olven::test
