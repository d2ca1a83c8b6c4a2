// Comparing two volumes entry by entry, and streaming entries' bytes in a
// given order on the extraction pipeline.
#include "VolumeDiff.h"
#include "EntryCheck.h"
#include "EntryStream.h"
#include "Interrupt.h"
#include "VolumeBuilder.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <string>
#include <vector>

namespace olven::test {
namespace {

// One change in a line: "added PATH", "removed PATH", "changed PATH F,G",
// damage as " old: TEXT" / " new: TEXT".
std::string Summary(const TEntryChange& C) {
    // A value of What other than Added or Removed is worded as "changed".
    std::string Line = C.What == TEntryChange::TWhat::Added     ? "added "
                       : C.What == TEntryChange::TWhat::Removed ? "removed "
                                                                : "changed ";
    Line += C.Path;
    // The first field follows a space and later ones a comma, so Size and PackedSize of "a" read
    // "changed a Size,PackedSize".
    for (std::size_t I = 0; I < C.Fields.size(); ++I)
        Line += std::string(I == 0 ? " " : ",") + DiffFieldName(C.Fields[I]);
    // An empty problem adds nothing to the line, so damage shows up in the expected text only for
    // the side that has it.
    if (!C.OldProblem.empty())
        Line += " old: " + C.OldProblem;
    if (!C.NewProblem.empty())
        Line += " new: " + C.NewProblem;
    return Line;
}

// The path is kept beside the opened volume because the comparison, the entry check and the
// streamer take both. A TEntrySource holds the address of Path, so a TOpened has to stay in place
// while a run uses it.
struct TOpened {
    std::string Path;
    TOlvenPakVolume Volume;
};

// Fills an object of the caller instead of returning one, since ASSERT_TRUE can only be used in a
// function that returns void.
void OpenInto(TOpened& O, const TempDir& Dir, const std::string& Name, const Vol& V) {
    O.Path = Dir.Write(Name, V.Bytes());
    O.Volume.Open(O.Path);
    ASSERT_TRUE(O.Volume.IsOpen());
}

// Writes and opens both volumes afresh for each call and returns one Summary line per reported
// change. The lines stand in the order of the callbacks, so comparing the result checks the order
// as well.
std::vector<std::string> Diff(const Vol& Old, const Vol& New, bool Content, unsigned Threads = 0,
                              unsigned CodePage = 1252) {
    // Declared before A and B, so it is destroyed after them and the volumes are gone before their
    // folder is.
    TempDir Dir;
    TOpened A, B;
    OpenInto(A, Dir, "old.pak", Old);
    OpenInto(B, Dir, "new.pak", New);
    TDiffOptions Options;
    Options.CodePage.Select(CodePage);
    Options.Content = Content;
    Options.Threads = Threads;
    std::vector<std::string> Lines;
    DiffVolumes(A.Volume.Root(), A.Path, B.Volume.Root(), B.Path, Options,
                [&](const TEntryChange& C) { Lines.push_back(Summary(C)); });
    return Lines;
}

// A zlib entry whose stream is damaged a few bytes in: the only file, so
// its data starts right behind the header.
Entry DamagedZlib(const std::string& Name, const std::string& Content) {
    // Overwrites bytes 4 to 11 in place. The start of the stream with its two-byte zlib header
    // stays intact, and the length does not change, so the stored fields still match those of an
    // undamaged entry and the damage is the only difference to report.
    std::string Stream = Deflate(Content, 9);
    for (std::size_t I = 4; I < 12 && I < Stream.size(); ++I)
        Stream[I] = static_cast<char>(0xFF);
    return File(Name, Content).Stored(Stream).Compression(2);
}

// Old and New are functions because the test builds the volumes anew for each of its three
// comparisons. Changes holds the expected Summary lines in order.
struct TDiffCase {
    const char* Label;
    std::function<Vol()> Old, New;
    bool Content;
    std::vector<std::string> Changes;
};

// Found by gtest through argument-dependent lookup; a failing case is then shown by its label
// rather than as a dump of the object's bytes.
void PrintTo(const TDiffCase& C, std::ostream* Os) {
    *Os << C.Label;
}

class VolumeDiffTest : public ::testing::TestWithParam<TDiffCase> {};

// The first result is checked against the table, the runs with 1 and 8 threads against that first
// result. A mismatch in the later ones alone therefore points at the threading and not at the
// comparison.
TEST_P(VolumeDiffTest, ChangesInTheOrderOfTheNewVolumeThenTheRemoved) {
    const TDiffCase& C = GetParam();
    const std::vector<std::string> Changes = Diff(C.Old(), C.New(), C.Content);
    EXPECT_EQ(Changes, C.Changes);
    // Any number of workers gives the same, in the same order.
    EXPECT_EQ(Diff(C.Old(), C.New(), C.Content, 1), Changes);
    EXPECT_EQ(Diff(C.Old(), C.New(), C.Content, 8), Changes);
}

// Serves as both sides of the "Equal" case: a folder, a stored file with times, a compressed file
// and one at the top, for which no change may be reported even with Content on.
Vol Base() {
    return Vol()
        .Add(Dir("data",
                 {File("a.txt", "hello").Times(1, 2, 3), File("b.bin", std::string(3000, 'b')).Compressed()}))
        .Add(File("top.txt", "top"));
}

// Without a name generator gtest numbers the cases, so inserting one shifts the numbers of those
// behind it. In "AddedAndRemoved" the entries a and c only change places, which is no change: the
// result is "added d" and then "removed b".
INSTANTIATE_TEST_SUITE_P(
    Cases, VolumeDiffTest,
    ::testing::Values(
        TDiffCase{"Equal", Base, Base, true, {}},
        TDiffCase{"AddedAndRemoved",
                  [] { return Vol().Add(File("a", "1")).Add(File("b", "2")).Add(File("c", "3")); },
                  [] { return Vol().Add(File("c", "3")).Add(File("d", "4")).Add(File("a", "1")); },
                  false,
                  {"added d", "removed b"}},
        TDiffCase{"EveryStoredField",
                  [] {
                      // Each entry is named after what differs in its counterpart below. "size"
                      // grows from 3 to 4 stored bytes and so changes both sizes, while "packed"
                      // keeps its 100 bytes and differs only in how they are stored.
                      return Vol()
                          .Add(File("size", "abc"))
                          .Add(File("packed", std::string(100, 'p')))
                          .Add(File("attr", "x").Attributes(0x20))
                          .Add(File("times", "x").Times(1, 2, 3))
                          .Add(File("flags", "x"))
                          .Add(File("enc", "x"));
                  },
                  [] {
                      // Content is on here, yet the lines expected for "flags" and "enc" name just
                      // the stored field, with neither "content" nor a problem.
                      return Vol()
                          .Add(File("size", "abcd"))
                          .Add(File("packed", std::string(100, 'p')).Compressed())
                          .Add(File("attr", "x").Attributes(0x21))
                          .Add(File("times", "x").Times(4, 5, 6))
                          .Add(File("flags", "x").AddFlags(PakFlagCompressedStream))
                          .Add(File("enc", "x").Encryption(1));
                  },
                  true,
                  {"changed size Size,PackedSize", "changed packed PackedSize,Compression",
                   "changed attr Attributes", "changed times CreationTime,LastAccessTime,LastWriteTime",
                   "changed flags Flags", "changed enc Encryption"}},
        TDiffCase{"KindChanges",
                  [] {
                      // The four transitions: file to folder, folder to file, file to deleted, and
                      // deleted back to file.
                      return Vol()
                          .Add(File("f2d", "x"))
                          .Add(Dir("d2f"))
                          .Add(File("gone", "x"))
                          .Add(File("back").Deleted());
                  },
                  [] {
                      // "kind" comes first, then the differing fields. Between file and folder the
                      // sizes are not listed although the file has one byte; between file and
                      // deleted they are. "content" is not reported for these pairs.
                      return Vol()
                          .Add(Dir("f2d"))
                          .Add(File("d2f", "x"))
                          .Add(File("gone").Deleted())
                          .Add(File("back", "x"));
                  },
                  true,
                  {"changed f2d kind,Flags,Attributes", "changed d2f kind,Flags,Attributes",
                   "changed gone kind,Size,PackedSize", "changed back kind,Size,PackedSize"}},
        TDiffCase{"ContentOfEqualSize",
                  [] { return Vol().Add(File("a", "hello")).Add(File("b", "same")); },
                  [] { return Vol().Add(File("a", "jello")).Add(File("b", "same")); },
                  true,
                  {"changed a content"}},
        TDiffCase{"ContentOnlyWhenAsked",
                  [] { return Vol().Add(File("a", "hello")); },
                  [] { return Vol().Add(File("a", "jello")); },
                  false,
                  {}},
        TDiffCase{"StoredAndCompressedAlikeHoldTheSameBytes",
                  [] { return Vol().Add(File("a", std::string(5000, 'z'))); },
                  [] { return Vol().Add(File("a", std::string(5000, 'z')).Compressed()); },
                  true,
                  {"changed a PackedSize,Compression"}},
        TDiffCase{
            "DamageOnEitherSideAndTheComparisonGoesOn",
            [] { return Vol().Add(DamagedZlib("a", std::string(4000, 'a'))).Add(File("b", "hello")); },
            [] { return Vol().Add(File("a", std::string(4000, 'a')).Compressed()).Add(File("b", "jello")); },
            true,
            {"changed a old: data error", "changed b content"}},
        // As extraction leaves them: "22" against "x", the earlier ones aside.
        TDiffCase{"SamePathTwiceComparesItsLastEntries",
                  [] { return Vol().Add(File("a", "1")).Add(File("a", "22")); },
                  [] { return Vol().Add(File("a", "1")).Add(File("a", "333")).Add(File("a", "x")); },
                  false,
                  {"changed a Size,PackedSize"}}));

TEST(VolumeDiff, PathsAreDecodedWithTheCodePage) {
    // The same stored name is the same path; "data\é" and "DATA\É" are not.
    const auto Old = [] { return Vol().Add(Dir("data", {File("\xE9", "x")})); };
    // "data" is the same in both volumes, so only "DATA" and its file may be reported: the added
    // folder first, then what it holds.
    const auto New = [] {
        return Vol().Add(Dir("data", {File("\xE9", "x")})).Add(Dir("DATA", {File("\xC9", "y")}));
    };
    // Byte C9 is U+00C9 in code page 1252, which is C3 89 in UTF-8.
    EXPECT_EQ(Diff(Old(), New(), true), (std::vector<std::string>{"added DATA", "added DATA\\\xC3\x89"}));
    // In code page 1251 the same byte C9 is U+0419, D0 99 in UTF-8, so the path follows the
    // selected code page.
    EXPECT_EQ(Diff(Old(), New(), true, 0, 1251),
              (std::vector<std::string>{"added DATA", "added DATA\\\xD0\x99"}));
}

TEST(VolumeDiff, DamageTextIsTheTestsAndExtractionsOwn) {
    TempDir Dir;
    TOpened A;
    OpenInto(A, Dir, "old.pak", Vol().Add(DamagedZlib("a", std::string(4000, 'a'))));
    // The expected text is taken from the entry check at run time, so a change of its wording does
    // not break this test, but a difference between the two does.
    const std::string Expected = CheckEntryData(*A.Volume.Root().Items(0), A.Path);
    // With an empty text the comparison below would say nothing about damage.
    ASSERT_FALSE(Expected.empty());
    std::string Seen;
    TDiffOptions Options;
    Options.Content = true;
    // The volume is compared with itself, so no stored field can differ and the damage alone leads
    // to the callback, with a problem on each side.
    DiffVolumes(A.Volume.Root(), A.Path, A.Volume.Root(), A.Path, Options,
                [&](const TEntryChange& C) { Seen = C.OldProblem + "|" + C.NewProblem; });
    EXPECT_EQ(Seen, Expected + "|" + Expected);
}

TEST(VolumeDiff, PairsAreToldFirstAndTheProgressEndsAtItsTotal) {
    // Every pair of one path, changed or not, in the new volume's order; the
    // count of entries walked, then the bytes of the files compared.
    TempDir Temp;
    TOpened A, B;
    OpenInto(A, Temp, "old.pak",
             Vol().Add(Dir("d", {File("same", "12345"), File("gone", "x")})).Add(File("top", "abc")));
    OpenInto(B, Temp, "new.pak",
             Vol().Add(File("top", "abd")).Add(Dir("d", {File("new", "y"), File("same", "12345")})));
    for (const bool Content : {false, true}) {
        // The different start values keep counters that were left untouched from passing as equal.
        std::atomic<std::int64_t> Done{0}, Total{-1};
        TDiffOptions Options;
        Options.Content = Content;
        Options.Done = &Done;
        Options.Total = &Total;
        std::vector<std::string> Told;
        // Pairs and changes go into the same list, which is what shows that the pairs are told
        // before the first change.
        Options.OnPair = [&](const TOlvenPakEntry& Old, const TOlvenPakEntry& New) {
            EXPECT_EQ(Old.Data.Name, New.Data.Name);
            Told.push_back(New.Data.Name);
        };
        DiffVolumes(A.Volume.Root(), A.Path, B.Volume.Root(), B.Path, Options, [&](const TEntryChange& C) {
            Told.push_back(Summary(C));
            // By the time a change is reported the progress must already be complete.
            EXPECT_EQ(Done.load(), Total.load());
        });
        // "new" and "gone" exist on one side only and so form no pair; "d" and "same" are told
        // although nothing about them changed.
        std::vector<std::string> Expected{"top", "d", "same"};
        if (Content)
            Expected.push_back("changed top content");
        Expected.insert(Expected.end(), {"added d\\new", "removed d\\gone"});
        EXPECT_EQ(Told, Expected);
        // Four entries in each, and with Content the bytes of "top" and "same".
        EXPECT_EQ(Total.load(), Content ? 8 + 3 + 5 : 8) << Content;
        EXPECT_EQ(Done.load(), Total.load()) << Content;
    }
}

TEST(EntryStreamer, BytesInTheOrderGivenAcrossVolumesUpToTheDamage) {
    TempDir Dir;
    TOpened A, B;
    const std::string Big(3u << 20, 'q'); // larger than a block of the pipeline
    OpenInto(A, Dir, "a.pak", Vol().Add(File("s", "stored")).Add(File("z", Big).Compressed()).Add(File("e")));
    OpenInto(B, Dir, "b.pak", Vol().Add(DamagedZlib("d", std::string(100000, 'd'))));
    const TOlvenPakEntry& Root = A.Volume.Root();
    // The order differs from that in the volume, the third entry is empty, and "s" comes twice: at
    // index 1 it must arrive, at index 4, behind the damage, it must not.
    std::vector<TEntrySource> Sources{{Root.Items(1), &A.Path},
                                      {Root.Items(0), &A.Path},
                                      {Root.Items(2), &A.Path},
                                      {B.Volume.Root().Items(0), &B.Path},
                                      {Root.Items(0), &A.Path}};
    for (unsigned Threads : {1u, 4u}) {
        TEntryStreamer Streamer;
        Streamer.Threads = Threads;
        Streamer.OutputBudget = 2u << 20; // the big entry streams through
        // One buffer per source, since the callback gets the index of the source and may be called
        // several times for one entry.
        std::vector<std::string> Bytes(Sources.size());
        std::vector<std::string> Ends;
        const bool Done = Streamer.Run(
            Sources,
            [&](std::size_t Index, const unsigned char* Data, std::size_t Size) {
                Bytes[Index].append(reinterpret_cast<const char*>(Data), Size);
                return true;
            },
            [&](std::size_t Index, const std::string& Problem, const std::string&) {
                // The empty entry gets its end call too, though it has no bytes.
                Ends.push_back(std::to_string(Index) + (Problem.empty() ? "" : ":" + Problem));
                // Returning false for index 3 makes Run return false and leaves index 4 without
                // bytes and without an end call.
                return Index != 3; // the damage ends the run
            });
        EXPECT_FALSE(Done);
        // Compared with == inside EXPECT_TRUE, so that a failure does not print 3 MiB of text.
        EXPECT_TRUE(Bytes[0] == Big);
        EXPECT_EQ(Bytes[1], "stored");
        EXPECT_EQ(Bytes[2], "");
        EXPECT_EQ(Bytes[4], "");
        const std::string Problem = CheckEntryData(*B.Volume.Root().Items(0), B.Path);
        EXPECT_EQ(Ends, (std::vector<std::string>{"0", "1", "2", "3:" + Problem}));
        // What came of the damaged entry is what inflate gave before the damage.
        EXPECT_LT(Bytes[3].size(), 100000u);
        // Compares against as many 'd' as arrived, because how far inflate gets before the damage
        // is not fixed here.
        EXPECT_EQ(Bytes[3], std::string(Bytes[3].size(), 'd'));
    }
}

TEST(EntryStreamer, StopEndsTheRun) {
    TempDir Dir;
    TOpened A;
    OpenInto(A, Dir, "a.pak", Vol().Add(File("z", std::string(4u << 20, 'z')).Compressed()));
    const std::vector<TEntrySource> Sources{{A.Volume.Root().Items(0), &A.Path}};
    std::atomic<bool> Stop{false};
    TEntryStreamer Streamer;
    Streamer.Stop = &Stop;
    // A quarter of the entry's 4 MiB, so it does not fit the budget as a whole.
    Streamer.OutputBudget = 1u << 20;
    // A stop leaves Run as an exception, unlike a callback's false, which makes it return false.
    EXPECT_THROW(Streamer.Run(
                     Sources,
                     [&](std::size_t, const unsigned char*, std::size_t) {
                         // The callback still returns true, so it is the flag and not the return
                         // value that ends the run.
                         Stop = true;
                         return true;
                     },
                     [](std::size_t, const std::string&, const std::string&) { return true; }),
                 EStopped);
}

} // namespace
} // namespace olven::test
