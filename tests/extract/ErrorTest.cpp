// Every failure that ends an extraction: its exact text, the failing entry's
// files closed, earlier files complete, nothing after it written, and the
// enclosing directory left without its own times.
#include "ExtractFixture.h"
#include "FaultFileSystem.h"

#include <cstring>
#include <filesystem>
#include <functional>

namespace olven::test {
namespace {

// Both times are multiples of 100 ns, so they pass through FILETIME without rounding and can be
// compared for equality. T1 marks files and T2 the directory.
constexpr std::int64_t T1 = 1500000000LL * 1000000000 + 100;
constexpr std::int64_t T2 = 1400000000LL * 1000000000 + 200;

// The fixed seed gives the same bytes on each run. They are the top eight bits of the state, since
// the low bits of such a generator repeat after short periods. They hardly compress, so a deflate
// stream of them stays about as long as its content.
std::string Noise(std::size_t Size) {
    std::string S(Size, '\0');
    std::uint32_t X = 12345;
    for (char& C : S) {
        X = X * 1103515245 + 12345;
        C = static_cast<char>(X >> 24);
    }
    return S;
}

// The volume of every case: the failing entry "bad" between a complete file
// and one that must not be written, inside a directory with its own times.
Vol Layout(Entry Bad) {
    // The bad entry carries attributes and the time T1 so that the test can see that neither
    // reached the failed target. "later.txt" lies outside the directory, which shows whether the
    // failure also stops the level above.
    return Vol()
        .Add(
            Dir("data", {File("first.txt", "complete").Times(0, 0, FileTimeOf(T1)),
                         std::move(Bad).Attributes(0x21).Times(0, 0, FileTimeOf(T1)), File("after.txt", "x")})
                .Times(0, 0, FileTimeOf(T2)))
        .Add(File("later.txt", "y"));
}

struct TErrorCase {
    const char* Label;
    std::function<Vol()> Volume;
    // Runs once the volume is written and opened, so a fault set here touches the extraction
    // alone.
    std::function<void(TFaultFileSystem&, const std::string& BadPath)> Fault;
    std::function<std::string(TFileSystem&, const std::string& VolumePath, const std::string& BadPath)>
        Expected;
    std::int64_t WrittenBytes = -1; // the failing target's size afterwards; -1: not checked
    int Reason = -1; // the system's code named beside a stream error (0: none); -1: no stream error
};

// Keeps the pointer, not a copy, so the text must outlive the case, as a string literal does.
auto Fixed(const char* Text) {
    return [Text](TFileSystem&, const std::string&, const std::string&) { return std::string(Text); };
}

void NoFault(TFaultFileSystem&, const std::string&) {}

const std::string BigContent = Noise(200000);
// Longer than one copy piece: 100000 bytes go as 61440 and then 38560, so a fault at 70000 strikes
// in the second piece.
const std::string Text(100000, 'a');

std::vector<TErrorCase> Cases() {
    return {
        {"VolumeCannotBeOpened", [] { return Layout(File("bad", "b")); },
         [](TFaultFileSystem& F, const std::string&) {
             F.FailOpenRead = ENOENT;
             // The first open serves first.txt, which must still come out complete; the second,
             // for the bad entry, is refused.
             F.FailOpenReadFrom = 2;
         },
         [](TFileSystem& Fs, const std::string& VolumePath, const std::string&) {
             return "Cannot open file \"" + Fs.FullPath(VolumePath) + "\". " + std::strerror(ENOENT);
         }},
        {"TargetCannotBeCreated", [] { return Layout(File("bad", "b")); },
         [](TFaultFileSystem& F, const std::string& Bad) {
             F.FailCreate = EACCES;
             // Without this limit first.txt would already fail. The path must match the root
             // joined with the relative name character for character.
             F.OnlyTarget = Bad;
         },
         [](TFileSystem& Fs, const std::string&, const std::string& Bad) {
             return "Cannot create file \"" + Fs.FullPath(Bad) + "\". " + std::strerror(EACCES);
         }},
        {"TargetIsADirectory", [] { return Layout(File("bad", "b")); },
         [](TFaultFileSystem&, const std::string& Bad) { std::filesystem::create_directories(Bad); },
         [](TFileSystem& Fs, const std::string&, const std::string& Bad) {
             // No fault is injected here: the directory made beforehand at the target's path
             // brings the system's own EISDIR.
             return "Cannot create file \"" + Fs.FullPath(Bad) + "\". " + std::strerror(EISDIR);
         }},
        {"StoredPastTheEnd", [] { return Layout(File("bad", "abc").DataOffset(std::int64_t{1} << 40)); },
         NoFault, Fixed("Stream read error"), 0, 0},
        {"NegativeOffset", [] { return Layout(File("bad", "abc").DataOffset(-1)); }, NoFault,
         Fixed("Stream read error"), 0, EINVAL},
        {"VolumeReadFails", [] { return Layout(File("bad", Text)); },
         [](TFaultFileSystem& F, const std::string&) { F.ReadFailsAfter = 70000; },
         Fixed("Stream read error"), 61440, EIO},
        {"WriteFails", [] { return Layout(File("bad", Text)); },
         [](TFaultFileSystem& F, const std::string& Bad) {
             // The first piece brings the total to 61440 and passes. The second would bring it to
             // 100000, so it is refused whole and 61440 bytes remain.
             F.WriteFailsAfter = 70000;
             F.OnlyTarget = Bad;
         },
         Fixed("Stream write error"), 61440, EIO},
        {"DiskFull", [] { return Layout(File("bad", Text)); },
         [](TFaultFileSystem& F, const std::string& Bad) {
             // Here the second piece is taken in part: 70000 - 61440 = 8560 bytes reach the file
             // before ENOSPC is reported.
             F.WriteShortAfter = 70000;
             F.OnlyTarget = Bad;
         },
         Fixed("Stream write error"), 70000, ENOSPC},
        {"CloseFails", [] { return Layout(File("bad", "b")); },
         [](TFaultFileSystem& F, const std::string& Bad) {
             // The real close succeeds first, so the one byte is on disk, yet the entry must still
             // fail because the close reports an error.
             F.FailClose = true;
             F.OnlyTarget = Bad;
         },
         Fixed("Stream write error"), 1, EDQUOT},
        {"InflatedWriteFails", [] { return Layout(File("bad", BigContent).Compressed()); },
         [](TFaultFileSystem& F, const std::string& Bad) {
             // The first inflated piece is already longer than 100 bytes, so it is refused whole
             // and the target stays empty.
             F.WriteFailsAfter = 100;
             F.OnlyTarget = Bad;
         },
         Fixed("Stream write error"), 0, EIO},
        {"StreamEndsEarly", [] { return Layout(File("bad", "abc").Compressed().Size(10)); }, NoFault,
         Fixed("Stream read error"), 0, 0},
        {"VolumeEndsInsideStream",
         [] {
             // Half of a barely shrunk stream inflates to roughly 100000 bytes: one full piece of
             // 61440 is written, and the input runs out inside the second, which stays unwritten.
             const std::string Stream = Deflate(BigContent, 9);
             const std::string Half = Stream.substr(0, Stream.size() / 2);
             auto Make = [&](std::int64_t Offset) {
                 return Layout(File("bad", BigContent).Stored(Half).Compression(2).DataOffset(Offset));
             };
             // The inner volume is built just for its size. That size becomes the data offset, so
             // the entry points at the half stream appended there, with nothing after it.
             return Make(Make(0).NaturalSize()).Append(Half);
         },
         NoFault, Fixed("Stream read error"), 61440, 0},
        {"WrongHeader", [] { return Layout(File("bad", Text).Stored("hello world").Compression(2)); },
         NoFault, Fixed("data error"), 0},
        {"DamagedBlock",
         [] { return Layout(File("bad", Text).Stored(std::string("\x78\x9C\x07\x00", 4)).Compression(2)); },
         NoFault, Fixed("data error"), 0},
        {"WrongCheckValue",
         [] {
             std::string Stream = Deflate("short content", 9);
             // A zlib stream ends in the Adler-32 of its content, so this flips one bit of the
             // check value and leaves the data intact. All 13 bytes decode, yet none may be
             // written.
             Stream.back() = static_cast<char>(Stream.back() ^ 1);
             return Layout(File("bad", "short content").Stored(Stream).Compression(2));
         },
         NoFault, Fixed("data error"), 0},
        // Two names that differ, on one target: the first one's data stays.
        {"NamesDifferOnlyInCase", [] { return Layout(File("First.txt", "b")); },
         [](TFaultFileSystem& F, const std::string&) { F.Folds = true; },
         [](TFileSystem& Fs, const std::string&, const std::string& Bad) {
             // The path ends in "bad", so cutting three characters leaves its directory, to which
             // the refused name is joined.
             return "Entries \"data\\first.txt\" and \"data\\First.txt\" differ but would be written to one "
                    "file (" +
                    Fs.FullPath(Bad.substr(0, Bad.size() - 3) + "First.txt") + ")";
         }},
        {"DirectoryNameDiffersOnlyInCase", [] { return Layout(Dir("FIRST.txt", {File("x", "x")})); },
         [](TFaultFileSystem& F, const std::string&) { F.Folds = true; },
         [](TFileSystem& Fs, const std::string&, const std::string& Bad) {
             return "Entries \"data\\first.txt\" and \"data\\FIRST.txt\" differ but would be written to one "
                    "file (" +
                    Fs.FullPath(Bad.substr(0, Bad.size() - 3) + "FIRST.txt") + ")";
         }},
        // An empty directory that cannot be made fails as a file would.
        {"DirectoryNameTooLong", [] { return Layout(Dir(std::string(300, 'd'))); }, NoFault,
         [](TFileSystem& Fs, const std::string&, const std::string& Bad) {
             // Common Linux file systems limit one name to 255 bytes, so the system itself refuses
             // 300.
             return "Cannot create directory \"" +
                    Fs.FullPath(Bad.substr(0, Bad.size() - 3) + std::string(300, 'd')) + "\". " +
                    std::strerror(ENAMETOOLONG);
         }},
        {"NeedsDictionary",
         [] {
             // The stream's header asks for a preset dictionary, which zlib reports before it
             // gives out any content.
             return Layout(File("bad", "dictionary words")
                               .Stored(Deflate("dictionary words", 9, "words"))
                               .Compression(2));
         },
         NoFault, Fixed("need dictionary"), 0},
    };
}

// The bool goes to SetOneShot, so each case must give the same text and the same bytes on disk
// with both ways of decoding.
class ErrorTest : public ExtractTest, public ::testing::WithParamInterface<std::tuple<TErrorCase, bool>> {};

TEST_P(ErrorTest, EndsTheExtractionWithItsText) {
    const TErrorCase& Case = std::get<0>(GetParam());
    TFaultFileSystem Faults;
    TExtractor Engine(Faults);
    Engine.Copier().SetStrict(std::get<1>(GetParam()));
    Engine.RootPath = Out();
    Load(Case.Volume());
    Engine.VolumeFileName = VolumePath;
    int Progress = 0;
    Engine.OnProgress = [&](const TOlvenPakEntry&) { ++Progress; };
    const std::string Bad = Out("data/bad");
    Case.Fault(Faults, Bad);

    std::string Error, Entry = "<none>", Reason;
    try {
        Engine.ExtractEntry(Volume.Root());
    } catch (const EExtractError& E) {
        Error = E.what();
        if (E.Failed != EExtractError::Stream::None) {
            Entry = E.EntryPath;
            Reason = E.Reason;
        }
    }
    EXPECT_EQ(Error, Case.Expected(Faults, VolumePath, Bad));
    // Beside a stream error: the entry, and the system's reason where it
    // gave one.
    EXPECT_EQ(Entry, Case.Reason < 0 ? "<none>" : "data\\bad");
    EXPECT_EQ(Reason, Case.Reason > 0 ? std::strerror(Case.Reason) : "");
    EXPECT_EQ(Faults.OpenFiles(), 0);
    EXPECT_EQ(Progress, 1);
    // Earlier files are complete, with their times.
    EXPECT_EQ(ReadFileBytes(Out("data/first.txt")), "complete");
    EXPECT_EQ(StatOf(Out("data/first.txt")).MtimeNs, T1);
    // Nothing after the failing entry, and no own times for its directory.
    EXPECT_FALSE(StatOf(Out("data/after.txt")).Exists);
    EXPECT_FALSE(StatOf(Out("later.txt")).Exists);
    EXPECT_NE(StatOf(Out("data")).MtimeNs, T2);
    // The failing target keeps what was written, without its attributes and
    // times.
    if (Case.WrittenBytes >= 0) {
        const TStat S = StatOf(Bad);
        ASSERT_TRUE(S.Exists);
        EXPECT_EQ(S.Size, Case.WrittenBytes);
        EXPECT_NE(S.Mode & S_IWUSR, 0u);
        EXPECT_NE(S.MtimeNs, T1);
    }
}

INSTANTIATE_TEST_SUITE_P(Failures, ErrorTest,
                         ::testing::Combine(::testing::ValuesIn(Cases()), ::testing::Bool()),
                         [](const ::testing::TestParamInfo<std::tuple<TErrorCase, bool>>& Info) {
                             // Gives names such as DiskFull_Streaming. GoogleTest needs them
                             // unique and made of letters, digits and underscores.
                             return std::string(std::get<0>(Info.param).Label) +
                                    (std::get<1>(Info.param) ? "_OneCall" : "_Streaming");
                         });

// Across the entries of one Extract Selected, on a file system that folds
// letter case: the same stored name again is that file written again; a name
// that differs only in case, as an entry or as the folder of one, is refused
// before anything of it is written.
TEST_F(ExtractTest, SelectedEntriesClaimTheirTargetsTogether) {
    Load(Vol()
             .Add(Dir("d", {File("A.txt", "first"), File("a.txt", "second"), File("b", "b")}))
             .Add(Dir("D", {File("c", "c")}))
             .Add(Dir("d", {File("b", "again")})));
    TFaultFileSystem Folding;
    // This changes the answer of FoldsCase() and nothing on disk, so on a case-sensitive disk a
    // name that slipped through would show as a file of its own.
    Folding.Folds = true;
    TExtractor Engine(Folding);
    Engine.RootPath = Out();
    Engine.VolumeFileName = VolumePath;
    auto Run = [&](const std::vector<std::string>& Paths) {
        std::vector<const TOlvenPakEntry*> Entries;
        for (const std::string& Path : Paths)
            Entries.push_back(EntryAt(Volume.Root(), Path));
        try {
            Engine.ExtractEntries(Entries);
        } catch (const EExtractError& E) {
            return std::string(E.what());
        }
        return std::string();
    };
    const auto& Root = Volume.Root();
    EXPECT_EQ(Run({"d\\b"}), "");
    // The same stored names: the later "d" writes its "b" again.
    Engine.RootPath = Out() + "/same";
    // Taken by index because EntryAt returns the first match, and both entries have the path
    // "d\b".
    std::vector<const TOlvenPakEntry*> Both{Root.Items(0)->Items(2), Root.Items(2)->Items(0)};
    EXPECT_NO_THROW(Engine.ExtractEntries(Both));
    EXPECT_EQ(ReadFileBytes(Out("same/d/b")), "again");
    // A fresh root keeps the files of the earlier steps out of this one's checks.
    Engine.RootPath = Out() + "/case";
    EXPECT_EQ(Run({"d\\A.txt", "d\\a.txt"}),
              "Entries \"d\\A.txt\" and \"d\\a.txt\" differ but would be written to one file (" +
                  Folding.FullPath(Out("case/d/a.txt")) + ")");
    EXPECT_EQ(ReadFileBytes(Out("case/d/A.txt")), "first");
    EXPECT_FALSE(StatOf(Out("case/d/a.txt")).Exists);
    // "D\c" lands in the folder "d" already claimed.
    Engine.RootPath = Out() + "/folder";
    EXPECT_EQ(Run({"d\\b", "D\\c"}), "Entries \"d\" and \"D\" differ but would be written to one file (" +
                                         Folding.FullPath(Out("folder/D")) + ")");
    EXPECT_FALSE(StatOf(Out("folder/d/c")).Exists);
}

TEST_F(ExtractTest, FailingRunsLeakNoDescriptor) {
    // Failures of the real file system: a read past the end, a zlib error,
    // and a target that is a directory.
    Load(Vol()
             .Add(File("a", "a"))
             .Add(File("past-end", "abc").DataOffset(std::int64_t{1} << 40))
             .Add(File("zlib", "x").Stored("hello world").Compression(2))
             .Add(File("dir", "d")));
    std::filesystem::create_directories(Out("dir"));
    std::vector<const TOlvenPakEntry*> Failing;
    for (const char* Name : {"past-end", "zlib", "dir"})
        Failing.push_back(EntryAt(Volume.Root(), Name));
    // Taken after Load, so whatever the open volume holds is in both counts.
    const int Before = OpenDescriptors();
    int Errors = 0;
    // Three entries fail in each of 1000 rounds, hence 3000 errors. A single descriptor lost per
    // round would add up to 1000.
    for (int Run = 0; Run < 1000; ++Run)
        for (const TOlvenPakEntry* Entry : Failing)
            Errors += Extract(Entry).empty() ? 0 : 1;
    EXPECT_EQ(Errors, 3000);
    EXPECT_EQ(OpenDescriptors(), Before);
}

} // namespace
} // namespace olven::test
