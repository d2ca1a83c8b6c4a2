// olvenpak for scripts, run as the built program: --include and --exclude,
// cat, diff and the integrity map of test, in text and JSON.
#include "MountTree.h"
#include "OlvenPak.h"
#include "RunTool.h"
#include "VolumeBuilder.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#ifndef _WIN32
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
// POSIX leaves the declaration to the program; the spawn in the memory test passes it on.
extern char** environ;
#endif

namespace olven::test {
namespace {

using nlohmann::json;

// A line that is not valid JSON makes parse throw, which fails the calling test, so each line must
// be a complete value of its own.
std::vector<json> JsonLines(const std::string& Text) {
    std::vector<json> Result;
    for (const std::string& Line : Lines(Text))
        Result.push_back(json::parse(Line));
    return Result;
}

// A zlib entry whose stream is damaged a few bytes in (the volume's only
// file, so its data starts right behind the header).
Entry DamagedZlib(const std::string& Name, const std::string& Content) {
    std::string Stream = Deflate(Content, 9);
    // The first bytes stay as they are, so the two-byte zlib header is still valid and the error
    // arises in the compressed data. The second bound keeps a very short stream from being written
    // past its end.
    for (std::size_t I = 4; I < 12 && I < Stream.size(); ++I)
        Stream[I] = static_cast<char>(0xFF);
    return File(Name, Content).Stored(Stream).Compression(2);
}

// ------------------------------------------------------------- patterns

Vol PatternVolume() {
    // The upper-case B.TXT is there for patterns that ignore case, and sub for those that cross
    // directories or drop a whole one. The last name holds a byte whose letter depends on the code
    // page, so a pattern can find it only after decoding.
    return Vol()
        .Add(Dir("data", {File("a.txt", "a"), File("B.TXT", "b"), File("c.dds", "c"),
                          Dir("sub", {File("d.txt", "d"), File("e.dds", "e")})}))
        .Add(Dir("maps", {File("m.txt", "m")}))
        .Add(File("\xC4rger.txt", "x")); // "Ärger" in 1252, "Дrger" in 1251
}

// One set of options and what list, test and extract must each make of it. Listed is compared in
// listing order, while Written is sorted first. Warnings leaves out the "Warning: " prefix, which
// the test adds.
struct TPatternCase {
    const char* Label;
    std::vector<std::string> Options;
    std::vector<std::string> Listed;  // list --json paths
    std::vector<std::string> Written; // what extract writes, directories with "/"
    std::vector<std::string> Warnings;
};

void PrintTo(const TPatternCase& C, std::ostream* Os) {
    *Os << C.Label;
}

class PatternToolTest : public ::testing::TestWithParam<TPatternCase> {};

// Runs three commands with the same options over one volume. The count of files in Written also
// serves as the number test must report, so a case states its choice of files once.
TEST_P(PatternToolTest, ListTestAndExtractChooseTheSameEntries) {
    const TPatternCase& C = GetParam();
    TempDir Tmp;
    const std::string Volume = Tmp.Write("v.pak", PatternVolume().Bytes());
    // The options go between the command's own arguments and the volume, as a user would type
    // them.
    auto Run = [&](std::vector<std::string> Args) {
        Args.insert(Args.end(), C.Options.begin(), C.Options.end());
        Args.push_back(Volume);
        return RunTool(Args);
    };
    std::vector<std::string> Warnings;
    for (const std::string& W : C.Warnings)
        Warnings.push_back("Warning: " + W);

    const TToolRun List = Run({"list", "--json"});
    EXPECT_EQ(List.Status, 0);
    EXPECT_EQ(Lines(List.Err), Warnings);
    std::vector<std::string> Listed;
    for (const json& Line : JsonLines(List.Out))
        Listed.push_back(Line["path"]);
    EXPECT_EQ(Listed, C.Listed);

    // The table shows the same rows under its header.
    const TToolRun Table = Run({"list"});
    EXPECT_EQ(Lines(Table.Out).size(), C.Listed.size() + 1);

    // test checks the chosen files only (it decodes with the default code
    // page).
    if (std::find(C.Options.begin(), C.Options.end(), "--codepage") == C.Options.end()) {
        const TToolRun Test = Run({"test", "--json"});
        EXPECT_EQ(Test.Status, 0);
        std::size_t Files = 0;
        // Directories end in "/" in the table and are not counted, since test gives verdicts on
        // files alone.
        for (const std::string& Path : C.Written)
            Files += Path.back() != '/';
        const std::vector<json> Verdicts = JsonLines(Test.Out);
        ASSERT_FALSE(Verdicts.empty());
        EXPECT_EQ(Verdicts.back()["tested"], Files);
        // One verdict for each file and the summary behind them. In the case NothingAtAll the
        // summary stands alone, with 0 tested and exit status 0.
        EXPECT_EQ(Verdicts.size(), Files + 1);
    }

    std::vector<std::string> Args{"extract", "--quiet"};
    Args.insert(Args.end(), C.Options.begin(), C.Options.end());
    Args.insert(Args.end(), {Volume, Tmp / "out"});
    const TToolRun Written = RunTool(Args);
    EXPECT_EQ(Written.Status, 0);
    std::vector<std::string> ExpectErr = Warnings;
    // An empty choice is no error: extract adds this line after the warnings and still exits with
    // 0.
    if (C.Written.empty())
        ExpectErr.push_back("Nothing to do.");
    EXPECT_EQ(Lines(Written.Err), ExpectErr);
    std::vector<std::string> OnDisk;
    // %P is the path below the output directory and %y its type letter, printed without a gap: the
    // directory data/sub comes out as "data/subd". The loop takes the last character off again and
    // turns d into a trailing "/". When nothing was extracted find has nothing to list, and its
    // own exit status is not looked at.
    const TToolRun Find = RunProgram({"/usr/bin/find", Tmp / "out", "-mindepth", "1", "-printf", "%P%y\\n"});
    for (std::string Line : Lines(Find.Out)) {
        const char Type = Line.back();
        Line.pop_back();
        OnDisk.push_back(Type == 'd' ? Line + "/" : Line);
    }
    // find reports in directory order, which depends on the file system, so both lists are sorted
    // before they are compared.
    std::sort(OnDisk.begin(), OnDisk.end());
    std::vector<std::string> Want = C.Written;
    std::sort(Want.begin(), Want.end());
    EXPECT_EQ(OnDisk, Want);
}

// A file that is chosen brings its parent directories to the disk, though list does not show them:
// with *.txt, "data/" is in Written but not in Listed. Choosing a directory, as with the pattern
// maps, takes in what it holds, and excluding sub drops its files as well. A pattern without a
// match warns even when others match, includes and excludes alike.
INSTANTIATE_TEST_SUITE_P(
    Cases, PatternToolTest,
    ::testing::Values(
        TPatternCase{"NamesAnyCase",
                     {"--include", "*.txt"},
                     {"data\\a.txt", "data\\B.TXT", "data\\sub\\d.txt", "maps\\m.txt", "\xC3\x84rger.txt"},
                     {"data/", "data/a.txt", "data/B.TXT", "data/sub/", "data/sub/d.txt", "maps/",
                      "maps/m.txt", "\xC3\x84rger.txt"},
                     {}},
        TPatternCase{"PathEitherSeparator",
                     {"--include=data\\*.txt", "--include", "DATA/SUB/*"},
                     {"data\\a.txt", "data\\B.TXT", "data\\sub\\d.txt", "data\\sub\\e.dds"},
                     {"data/", "data/a.txt", "data/B.TXT", "data/sub/", "data/sub/d.txt", "data/sub/e.dds"},
                     {}},
        TPatternCase{"AcrossDirectoriesThenExcluded",
                     {"--include", "data/**", "--exclude", "*.dds", "--exclude", "sub"},
                     {"data\\a.txt", "data\\B.TXT"},
                     {"data/", "data/a.txt", "data/B.TXT"},
                     {}},
        TPatternCase{"CodePage",
                     {"--codepage", "1251", "--include", "\xD0\x94*"},
                     {"\xD0\x94rger.txt"},
                     {"\xD0\x94rger.txt"},
                     {}},
        TPatternCase{"NoMatchIsAWarning",
                     {"--include", "*.zip", "--include", "maps", "--exclude", "*.none"},
                     {"maps", "maps\\m.txt"},
                     {"maps/", "maps/m.txt"},
                     {"No entry matches the pattern \"*.zip\"", "No entry matches the pattern \"*.none\""}},
        TPatternCase{
            "NothingAtAll", {"--include", "*.zip"}, {}, {}, {"No entry matches the pattern \"*.zip\""}}));

TEST(PatternToolTest, ExactEntryPathsStillWorkAndPatternsNarrowThem) {
    TempDir Tmp;
    const std::string Volume = Tmp.Write("v.pak", PatternVolume().Bytes());
    const TToolRun Run =
        RunTool({"extract", "--quiet", "--exclude", "*.dds", Volume, Tmp / "out", "data/sub", "maps\\m.txt"});
    EXPECT_EQ(Run.Status, 0);
    EXPECT_EQ(Run.Err, "");
    EXPECT_EQ(ReadFileBytes(Tmp / "out/data/sub/d.txt"), "d");
    EXPECT_EQ(ReadFileBytes(Tmp / "out/maps/m.txt"), "m");
    // e.dds and a.txt hold one byte each in the volume, so an empty read shows that they were not
    // extracted: the first falls to --exclude, the second lies outside the operands.
    EXPECT_EQ(ReadFileBytes(Tmp / "out/data/sub/e.dds"), "");
    EXPECT_EQ(ReadFileBytes(Tmp / "out/data/a.txt"), "");
}

// ------------------------------------------------------------------ cat

struct TCatCase {
    const char* Label;
    // Called in the test body, so a case's volume is built when that case runs and not with the
    // table.
    std::function<Vol()> Volume;
    std::vector<std::string> Entries;
    int Status;
    std::string Out;
    std::vector<std::string> ErrLines;
};

void PrintTo(const TCatCase& C, std::ostream* Os) {
    *Os << C.Label;
}

class CatTest : public ::testing::TestWithParam<TCatCase> {};

TEST_P(CatTest, BytesInTheOrderGivenAndErrorsNamed) {
    const TCatCase& C = GetParam();
    TempDir Tmp;
    std::vector<std::string> Args{"cat", Tmp.Write("v.pak", C.Volume().Bytes())};
    Args.insert(Args.end(), C.Entries.begin(), C.Entries.end());
    const TToolRun Run = RunTool(Args);
    EXPECT_EQ(Run.Status, C.Status);
    // Compared through EXPECT_TRUE so that a failure reports a byte count instead of printing
    // 70000 characters and binary data.
    EXPECT_TRUE(Run.Out == C.Out) << Run.Out.size() << " bytes";
    EXPECT_EQ(Lines(Run.Err), C.ErrLines);
}

// The explicit length is needed because the text holds a NUL, at which a plain literal would end.
// CR LF, NUL, 0x1A and 0xFF are bytes that a text-mode or string-based output would change or stop
// at.
const std::string Binary("line\r\nnul\0\x1a\xff end\n", 17);

Vol CatVolume() {
    return Vol()
        .Add(Dir("d", {File("stored.bin", Binary), File("zlib.txt", std::string(70000, 'z')).Compressed(),
                       File("empty")}))
        .Add(File("gone").Deleted());
}

// The operands are resolved before a byte is written: in the second case d/stored.bin is valid,
// yet the output is empty because later operands are not, and each of those gets its own message.
// Damage shows up only while reading, so in the third case the first "ok" is already out, and the
// "ok" behind the damaged entry is not written.
INSTANTIATE_TEST_SUITE_P(
    Cases, CatTest,
    ::testing::Values(
        TCatCase{"StoredZlibEmptyInOrder",
                 CatVolume,
                 {"d/zlib.txt", "d\\empty", "d/stored.bin", "d/stored.bin"},
                 0,
                 std::string(70000, 'z') + Binary + Binary,
                 {}},
        TCatCase{"MissingDirectoryAndMarkerWriteNothing",
                 CatVolume,
                 {"d/stored.bin", "nope", "d", "gone"},
                 1,
                 "",
                 {"Error: No entry \"nope\" in the volume", "Error: \"d\" is a directory",
                  "Error: \"gone\" is a deletion marker and holds no data"}},
        TCatCase{
            "DamageEndsTheOutputAfterWhatWasIntact",
            [] { return Vol().Add(DamagedZlib("bad", std::string(50000, 'x'))).Add(File("ok", "fine")); },
            {"ok", "bad", "ok"},
            1,
            "fine",
            {"Error: Cannot read \"bad\": data error"}},
        TCatCase{"UnreadableVolume",
                 [] { return Vol().Product(7); },
                 {"a"},
                 1,
                 "",
                 {"Error: Unsupported Product ($00000007)"}}));

TEST(CatTest, SameBytesAsExtractAlsoUpToTheDamage) {
    TempDir Tmp;
    std::string Noise(5u << 20, '\0');
    // A fixed seed gives the same bytes in each run, and the unsigned product wraps at 32 bits by
    // definition. The first step gives 1103527590, whose top byte is 65. Such noise hardly
    // compresses, while the 3 MiB of "a" behind it shrink to almost nothing, so one entry has both
    // kinds of data.
    std::uint32_t Seed = 1;
    for (char& C : Noise)
        C = static_cast<char>((Seed = Seed * 1103515245u + 12345u) >> 24);
    const std::string Volume =
        Tmp.Write("v.pak", Vol()
                               .Add(File("large.bin", Noise + std::string(3u << 20, 'a')).Compressed(1))
                               .Add(DamagedZlib("bad", std::string(300000, 'x')))
                               .Bytes());
    for (const char* Entry : {"large.bin", "bad"}) {
        const TToolRun Cat = RunTool({"cat", "-j", "3", Volume, Entry});
        // The status is not checked, because extracting "bad" is meant to fail; what counts is the
        // file it leaves behind.
        RunTool({"extract", "--quiet", Volume, Tmp / "out", Entry});
        EXPECT_TRUE(Cat.Out == ReadFileBytes(Tmp / ("out/" + std::string(Entry)))) << Entry;
    }
}

#ifndef _WIN32
// Writes a volume holding one zlib entry of Size zero bytes, compressed as
// it goes, so that the test itself never holds the entry.
void WriteZeroVolume(const std::string& Path, std::uint32_t Size) {
    std::FILE* F = std::fopen(Path.c_str(), "wb");
    ASSERT_NE(F, nullptr);
    // Writes the number in the byte order of the host.
    auto U32 = [&](std::uint32_t V) { std::fwrite(&V, 4, 1, F); };
    auto U64 = [&](std::uint64_t V) { std::fwrite(&V, 8, 1, F); };
    // Leaves room for the header, which holds positions known only after the data and the records
    // are written.
    std::fseek(F, 48, SEEK_SET);
    z_stream Z{};
    ASSERT_EQ(deflateInit(&Z, 1), Z_OK);
    std::vector<unsigned char> In(1u << 20, 0), Out(1u << 20);
    std::uint64_t Left = Size, Packed = 0;
    int Result = Z_OK;
    while (Result != Z_STREAM_END) {
        // New input is handed over only when deflate has used up the last piece. The buffer is
        // never written to after its creation, so the same zeros serve for each of the 2048 pieces
        // of 1 MiB that make up 2 GiB.
        if (Z.avail_in == 0 && Left > 0) {
            const auto Piece = static_cast<uInt>(std::min<std::uint64_t>(Left, In.size()));
            Z.next_in = In.data();
            Z.avail_in = Piece;
            Left -= Piece;
        }
        Z.next_out = Out.data();
        Z.avail_out = static_cast<uInt>(Out.size());
        // Left reaches 0 when the last piece is handed over, so that piece already goes in with
        // Z_FINISH. zlib wants the same flag on each further call until it returns Z_STREAM_END,
        // and Left staying 0 sees to that.
        Result = deflate(&Z, Left == 0 ? Z_FINISH : Z_NO_FLUSH);
        // The output space is reset in each round, so what is missing from it is what this call
        // produced.
        const std::size_t Done = Out.size() - Z.avail_out;
        std::fwrite(Out.data(), 1, Done, F);
        Packed += Done;
    }
    deflateEnd(&Z);
    // The records start directly behind the compressed stream.
    const std::int64_t Root = 48 + static_cast<std::int64_t>(Packed);
    // The root record, then one file record named "zero".
    U32(0);
    U64(0), U64(0), U64(0);
    U32(0x10);
    U32(1);
    U32(0x00020020);
    U32(4);
    // Five bytes: the length 4 above counts the letters, and the literal's terminating NUL is
    // written along with them.
    std::fwrite("zero", 1, 5, F);
    // Where the compressed data begins, the position sought at the start; the two must stay the
    // same.
    U64(48);
    U64(0), U64(0), U64(0);
    U32(0x20), U32(0), U32(2), U32(static_cast<std::uint32_t>(Packed)), U32(Size);
    // Taken before going back to the header, so it is the size of the whole file.
    const std::int64_t End = std::ftell(F);
    std::fseek(F, 0, SEEK_SET);
    // Six 32-bit and three 64-bit numbers make 24 + 24 = 48 bytes and fill the space left at the
    // start exactly. One field more would overwrite the beginning of the stream.
    U32(1), U32(0x30563347), U32(0), U32(0), U32(0), U32(0);
    U64(48), U64(static_cast<std::uint64_t>(Root)), U64(static_cast<std::uint64_t>(End));
    std::fclose(F);
}

TEST(CatTest, TwoGibEntryStreamsInBoundedMemory) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    // The skip leaves the test at once. The check for __has_feature below is nested because a
    // preprocessor without it could not parse its use in the same condition.
    GTEST_SKIP() << "a sanitizer's own memory would be measured";
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
    GTEST_SKIP() << "a sanitizer's own memory would be measured";
#endif
#endif
    TempDir Tmp;
    // 2 GiB, one more than a signed 32-bit number can hold, so a size kept in one would show up in
    // the total too.
    const std::uint32_t Size = 0x80000000u;
    WriteZeroVolume(Tmp / "zero.pak", Size);
    const std::string Program = OLVENPAK_BINARY;
    const std::string Volume = Tmp / "zero.pak";
    // posix_spawn takes pointers to non-const characters but does not change them. The command is
    // started here rather than through RunTool, which would collect the 2 GiB and does not report
    // the child's memory use.
    std::vector<char*> Argv{const_cast<char*>(Program.c_str()), const_cast<char*>("cat"),
                            const_cast<char*>(Volume.c_str()), const_cast<char*>("zero"), nullptr};
    // Its output is counted through a pipe rather than written anywhere.
    int Pipe[2];
    ASSERT_EQ(pipe(Pipe), 0);
    posix_spawn_file_actions_t Actions;
    posix_spawn_file_actions_init(&Actions);
    // The child writes to the pipe as its stdout and gives up the read end, which belongs to the
    // test.
    posix_spawn_file_actions_adddup2(&Actions, Pipe[1], 1);
    posix_spawn_file_actions_addclose(&Actions, Pipe[0]);
    pid_t Child = 0;
    ASSERT_EQ(posix_spawn(&Child, Program.c_str(), &Actions, nullptr, Argv.data(), environ), 0);
    posix_spawn_file_actions_destroy(&Actions);
    // The pipe reports its end only when no write end is open any more. If the parent kept its
    // own, the read loop would wait forever after the child has ended.
    close(Pipe[1]);
    std::vector<char> Buffer(1u << 20);
    std::uint64_t Total = 0;
    bool AllZero = true;
    for (ssize_t Got; (Got = read(Pipe[0], Buffer.data(), Buffer.size())) > 0;) {
        Total += static_cast<std::uint64_t>(Got);
        // A sample of the bytes keeps the check cheap: a read of 65536 bytes is tested in 17
        // places. After the first byte that is not zero the checks stop, but the counting goes on.
        for (ssize_t I = 0; I < Got && AllZero; I += 4093)
            AllZero = Buffer[static_cast<std::size_t>(I)] == 0;
    }
    close(Pipe[0]);
    int Status = 0;
    rusage Usage{};
    // wait4 gives the usage of this one child, where getrusage would mix in earlier ones. It comes
    // after the pipe is drained, since a child still blocked on a full pipe would never end.
    ASSERT_EQ(wait4(Child, &Status, 0, &Usage), Child);
    EXPECT_TRUE(WIFEXITED(Status) && WEXITSTATUS(Status) == 0);
    EXPECT_EQ(Total, Size);
    EXPECT_TRUE(AllZero);
    // The output budget of 128 MiB and the program itself, far below the entry.
    EXPECT_LT(Usage.ru_maxrss, 200 * 1024) << "peak RSS in KiB";
}
#endif

// ----------------------------------------------------------------- diff

Vol OldVolume() {
    // Together with NewVolume this gives each kind of difference once: a.txt keeps its length but
    // changes a time and its content, b.bin turns into a directory, new.txt is added and gone.txt
    // becomes a deletion marker. same.txt is equal in both and must not be reported.
    return Vol()
        .Add(Dir("data",
                 {File("a.txt", "hello").Times(1, 2, 3), File("same.txt", "same"), File("b.bin", "bb")}))
        .Add(File("gone.txt", "bye"));
}

Vol NewVolume() {
    return Vol()
        .Add(Dir("data", {File("a.txt", "jello").Times(1, 2, 4), File("same.txt", "same"), Dir("b.bin"),
                          File("new.txt", "new!").Attributes(0x21)}))
        .Add(File("gone.txt").Deleted());
}

// ------------------------------------------------------ a path stored twice

// Of a path the volume holds twice, cat gives, diff pairs and the mount
// shows what extraction leaves there: the last entry. Each shape against a
// volume that holds only that entry: diff finds them equal both ways.
TEST(SamePathTest, CatDiffAndTheMountTakeWhatExtractionLeaves) {
    struct TShape {
        const char* Label;
        Vol Twice;
        Vol Left;            // the last entry alone
        const char* Content; // what extraction leaves at a.txt; null: no file
    };
    // In each shape the entry that counts is the second of two, which the check at the end relies
    // on.
    const TShape Shapes[] = {
        {"file stored twice", Vol().Add(File("a.txt", "first")).Add(File("a.txt", "second")),
         Vol().Add(File("a.txt", "second")), "second"},
        {"file, then its deletion marker", Vol().Add(File("a.txt", "kept")).Add(File("a.txt").Deleted()),
         Vol().Add(File("a.txt").Deleted()), nullptr},
        {"deletion marker, then the file", Vol().Add(File("a.txt").Deleted()).Add(File("a.txt", "revived")),
         Vol().Add(File("a.txt", "revived")), "revived"},
    };
    for (const TShape& Shape : Shapes) {
        SCOPED_TRACE(Shape.Label);
        TempDir Tmp;
        const std::string Twice = Tmp.Write("twice.pak", Shape.Twice.Bytes());
        const std::string Left = Tmp.Write("left.pak", Shape.Left.Bytes());
        ASSERT_EQ(RunTool({"extract", "--quiet", Twice, Tmp / "out"}).Status, 0);
        const bool Leaves = Shape.Content != nullptr;
        EXPECT_EQ(ReadFileBytes(Tmp / "out/a.txt"), Leaves ? Shape.Content : "");
        // A missing file and an empty one both read as "", so its existence is checked separately.
        EXPECT_EQ(std::ifstream(Tmp / "out/a.txt").good(), Leaves);

        const TToolRun Cat = RunTool({"cat", Twice, "a.txt"});
        EXPECT_EQ(Cat.Status, Leaves ? 0 : 1);
        EXPECT_EQ(Cat.Out, Leaves ? Shape.Content : "");
        EXPECT_EQ(Cat.Err, Leaves ? "" : "Error: \"a.txt\" is a deletion marker and holds no data\n");

        // Both orders, because diff must settle on the last entry whichever side holds the path
        // twice.
        for (const auto& [Old, New] : {std::pair{Left, Twice}, std::pair{Twice, Left}}) {
            const TToolRun Diff = RunTool({"diff", "--content", Old, New});
            EXPECT_EQ(Diff.Status, 0) << Diff.Out;
            EXPECT_EQ(Diff.Out, "");
        }

        TOlvenPakVolume Volume;
        Volume.Open(Twice);
        TMountTree Tree(Volume.Root(), Volume.CodePage, nullptr);
        TMountTree::TNodeId Id = 0;
        TMountTree::TNode Node;
        // Node is asked only if Lookup found an id. For the shape that ends in a deletion marker
        // one of the two must fail.
        EXPECT_EQ(Tree.Lookup(TMountTree::RootId, "a.txt", Id) && Tree.Node(Id, Node), Leaves);
        if (Leaves) {
            // Items counts from 0, so this is the second stored entry. The tree must refer to that
            // very object, not to an equal one, and the volume has to outlive the tree.
            EXPECT_EQ(Node.Entry, Volume.Root().Items(1));
        }
    }
}

TEST(DiffTest, TextLinesLikeDiffAndItsExitStatus) {
    TempDir Tmp;
    const std::string Old = Tmp.Write("old.pak", OldVolume().Bytes());
    const std::string New = Tmp.Write("new.pak", NewVolume().Bytes());
    const TToolRun Run = RunTool({"diff", "--content", Old, New});
    EXPECT_EQ(Run.Status, 1);
    EXPECT_EQ(Run.Err, "");
    // The times 3 and 4 are counts of 100 ns since 1601, and the text stops at milliseconds, so
    // both sides print alike although the line reports a change. The lines come in the order of
    // the old volume, with an added entry after the others of its directory.
    EXPECT_EQ(
        Lines(Run.Out),
        (std::vector<std::string>{
            "Changed data\\a.txt: LastWriteTime 1601-01-01 00:00:00,000 -> 1601-01-01 00:00:00,000, content",
            "Changed data\\b.bin: kind file -> directory, Flags PA -> PD, Attributes A -> D",
            "Only in " + New + ": data\\new.txt",
            "Changed gone.txt: kind file -> deletion marker, Size 3 -> 0, PackedSize 3 -> 0"}));
    EXPECT_EQ(RunTool({"diff", "--content", Old, Old}).Status, 0);
    EXPECT_EQ(RunTool({"diff", Old, Old}).Out, "");
    // Reversed, what was added is only in the old one, after the rest.
    const TToolRun Back = RunTool({"diff", New, Old});
    EXPECT_EQ(Lines(Back.Out).back(), "Only in " + New + ": data\\new.txt");
}

TEST(DiffTest, JsonLinesWithBothValues) {
    TempDir Tmp;
    const std::string Old = Tmp.Write("old.pak", OldVolume().Bytes());
    const std::string New = Tmp.Write("new.pak", NewVolume().Bytes());
    const TToolRun Run = RunTool({"diff", "--json", "--content", "-j", "2", Old, New});
    EXPECT_EQ(Run.Status, 1);
    const std::vector<json> Got = JsonLines(Run.Out);
    ASSERT_EQ(Got.size(), 4u);
    EXPECT_EQ(Got[0]["path"], "data\\a.txt");
    EXPECT_EQ(Got[0]["change"], "changed");
    // JSON gives the raw numbers, so the step from 3 to 4 that the text output cannot show is
    // visible here.
    EXPECT_EQ(Got[0]["LastWriteTime"], (json{{"old", 3}, {"new", 4}}));
    // The content values are only held to a length of 32 characters and to being different; the
    // values themselves are not fixed.
    EXPECT_EQ(Got[0]["content"]["old"].get<std::string>().size(), 32u);
    EXPECT_NE(Got[0]["content"]["old"], Got[0]["content"]["new"]);
    EXPECT_EQ(Got[0].size(), 4u); // path, change and the two fields
    EXPECT_EQ(Got[1]["kind"], (json{{"old", "file"}, {"new", "directory"}}));
    EXPECT_EQ(Got[1]["Attributes"], (json{{"old", 0x20}, {"new", 0x10}}));
    // Comparing the whole object also shows that an added entry carries no further fields.
    EXPECT_EQ(Got[2], (json{{"path", "data\\new.txt"}, {"change", "added"}, {"kind", "file"}}));
    EXPECT_EQ(Got[3]["kind"], (json{{"old", "file"}, {"new", "deleted"}}));
    EXPECT_EQ(Got[3]["Size"], (json{{"old", 3}, {"new", 0}}));
}

TEST(DiffTest, TroubleIsTwoAndDamageIsReportedPerEntry) {
    TempDir Tmp;
    const std::string Good = Tmp.Write(
        "good.pak", Vol().Add(File("a", std::string(9000, 'a')).Compressed()).Add(File("b", "x")).Bytes());
    const std::string Bad =
        Tmp.Write("bad.pak", Vol().Add(DamagedZlib("a", std::string(9000, 'a'))).Add(File("b", "y")).Bytes());
    const TToolRun Text = RunTool({"diff", "--content", Good, Bad});
    // The entry b differs, which alone would give 1; the damage to a raises the status to 2 and
    // does not keep b from being compared.
    EXPECT_EQ(Text.Status, 2);
    EXPECT_EQ(Lines(Text.Out),
              (std::vector<std::string>{"Damaged in " + Bad + ": a: data error", "Changed b: content"}));
    // With the volumes swapped the damaged one comes first, so the side must now be "old".
    const TToolRun Json = RunTool({"diff", "--content", "--json", Bad, Good});
    EXPECT_EQ(Json.Status, 2);
    const std::vector<json> Got = JsonLines(Json.Out);
    ASSERT_EQ(Got.size(), 2u);
    EXPECT_EQ(Got[0],
              (json{{"path", "a"}, {"change", "damaged"}, {"side", "old"}, {"problem", "data error"}}));
    // Without --content nothing is read, and the stored fields agree.
    EXPECT_EQ(RunTool({"diff", Good, Bad}).Status, 0);

    const TToolRun Missing = RunTool({"diff", Good, Tmp / "missing.pak"});
    EXPECT_EQ(Missing.Status, 2);
    EXPECT_EQ(Missing.Out, "");
    EXPECT_EQ(Lines(Missing.Err),
              (std::vector<std::string>{"Error: Failed to open the volume for read (Error: $00000002)"}));
    const TToolRun Usage = RunTool({"diff", Good});
    // A usage error counts as trouble too, so a script can take 1 to mean that the volumes differ.
    EXPECT_EQ(Usage.Status, 2);
    EXPECT_EQ(Lines(Usage.Err)[0], "olvenpak: diff needs NEW");
    EXPECT_EQ(Lines(RunTool({"cat", Good}).Err)[0], "olvenpak: cat needs ENTRY");
}

// --------------------------------------------------------- integrity map

TEST(TestMapTest, FindingsAreWarningsAndTheSummaryHoldsThem) {
    TempDir Tmp;
    // The 5 bytes of "a" lie directly behind the 48-byte header. b and c store nothing and point
    // at the same place, far points past the end of the file, and the 7 bytes appended at the end
    // belong to no entry. Shared data is a finding but no damage: only far counts as damaged.
    const Vol Crafted = Vol()
                            .Add(File("a", "hello"))
                            .Add(File("b", "hello").Stored("").DataOffset(48))
                            .Add(File("c", "hello").Stored("").DataOffset(48))
                            .Add(File("far", "hello").Stored("").DataOffset(900))
                            .Append(std::string(7, 'z'));
    const std::string Volume = Tmp.Write("v.pak", Crafted.Bytes());
    // Taken from the built bytes, so the expected positions of the last 7 bytes follow if the
    // records change their size.
    const std::int64_t Size = static_cast<std::int64_t>(Crafted.Bytes().size());
    // The text names the last byte, 900 to 904 for 5 bytes, while the JSON below gives the
    // position after it, 905.
    const std::vector<std::string> Warnings{
        "Warning: 3 entries share the same data, 5 bytes at 48: \"a\", \"b\", \"c\"",
        "Warning: The data of \"far\" lies outside the file: bytes 900 to 904 of a file of " +
            std::to_string(Size) + " bytes",
        "Warning: 7 bytes are claimed by no entry and no header, in 1 runs; the largest: 7 bytes at " +
            std::to_string(Size - 7)};
    const TToolRun Text = RunTool({"test", Volume});
    EXPECT_EQ(Lines(Text.Err), Warnings);
    EXPECT_EQ(Lines(Text.Out), (std::vector<std::string>{"far: Stored bytes lie outside the volume file",
                                                         "4 file entries tested, 1 damaged"}));
    EXPECT_EQ(Text.Status, 1);

    const TToolRun Json = RunTool({"test", "--json", Volume});
    // The findings go to stderr with --json as well, so stdout holds nothing but JSON.
    EXPECT_EQ(Lines(Json.Err), Warnings);
    const std::vector<json> Got = JsonLines(Json.Out);
    // Four files and the summary, which comes last.
    ASSERT_EQ(Got.size(), 5u);
    EXPECT_EQ(Got[0], (json{{"path", "a"}, {"intact", true}}));
    EXPECT_EQ(
        Got[3],
        (json{{"path", "far"}, {"intact", false}, {"problem", "Stored bytes lie outside the volume file"}}));
    const json& S = Got[4];
    EXPECT_EQ(S["mapped"], true);
    EXPECT_EQ(S["tested"], 4);
    EXPECT_EQ(S["damaged"], 1);
    EXPECT_EQ(S["fileSize"], Size);
    EXPECT_EQ(S["overlaps"],
              json::parse(R"([{"begin":48,"end":53,"shared":true,"count":3,"paths":["a","b","c"]}])"));
    EXPECT_EQ(S["outside"], json::parse(R"([{"path":"far","begin":900,"end":905}])"));
    EXPECT_EQ(S["inHeader"], json::array());
    EXPECT_EQ(S["inTree"], json::array());
    EXPECT_EQ(S["unclaimed"]["bytes"], 7);
    // json::array makes it plain that this is a list with one object in it, which nested braces
    // alone would leave to the library's guess.
    EXPECT_EQ(S["unclaimed"]["largest"], (json::array({{{"begin", Size - 7}, {"end", Size}}})));
}

TEST(TestMapTest, AVolumeReadOnlyInPartIsNotMapped) {
    // The records the reader did not get to would show as unclaimed bytes.
    TempDir Tmp;
    Vol Cut = Vol().Add(File("a", "hello")).Add(File("b", "world"));
    // A file record ends in five 32-bit numbers, as WriteZeroVolume shows, 20 bytes in all. With
    // 10 cut off, two whole numbers and 2 bytes of the third remain, hence "2 of 4 bytes read"
    // below. The record of b is lost and a alone is tested.
    Cut.Truncate(Cut.Bytes().size() - 10);
    const TToolRun Run = RunTool({"test", "--json", Tmp.Write("v.pak", Cut.Bytes())});
    EXPECT_EQ(Run.Status, 1);
    EXPECT_EQ(Lines(Run.Err), (std::vector<std::string>{"Error: 2 of 4 bytes read (Error: $00000000)"}));
    const std::vector<json> Got = JsonLines(Run.Out);
    ASSERT_EQ(Got.size(), 2u);
    // The comparison covers the whole object, so none of the map's fields may appear when "mapped"
    // is false. Nothing is damaged, and the exit status of 1 comes from the incomplete reading.
    EXPECT_EQ(Got[1], (json{{"summary", true}, {"tested", 1}, {"damaged", 0}, {"mapped", false}}));
}

// The counterpart to the tests above: a directory, a plain and a compressed file must leave no
// byte unclaimed and no warning. The directory is not among the 2 entries counted.
TEST(TestMapTest, ASoundVolumeHasNoFindings) {
    TempDir Tmp;
    const std::string Volume = Tmp.Write(
        "v.pak",
        Vol().Add(Dir("d", {File("a", "x"), File("z", std::string(4000, 'z')).Compressed()})).Bytes());
    const TToolRun Run = RunTool({"test", Volume});
    EXPECT_EQ(Run.Status, 0);
    EXPECT_EQ(Run.Err, "");
    EXPECT_EQ(Run.Out, "2 file entries tested, all intact\n");
}

} // namespace
} // namespace olven::test
