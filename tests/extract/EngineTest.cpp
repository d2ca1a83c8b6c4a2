// What Extract All, a directory and a single entry put on disk: files,
// directories, modes, times, deletions, and the names that must never leave
// the root path.
#include "ExtractFixture.h"
#include "FaultFileSystem.h"
#include "Format.h"
#include "Strings.h"

#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <unistd.h>

namespace olven::test {
namespace {

using Set = std::set<std::string>;

// Both texts stop at the opening parenthesis. A test completes them with the entry's name and ")",
// or uses them as a prefix to recognise a message.
const std::string Missing = "2:Entry is marked for deletion, but target file does not exist (";
const std::string NotExtracted = "2:Entry not extracted, its name leaves the root path (";

TEST_F(ExtractTest, WritesTheTreeWithItsContent) {
    // One long run of equal bytes, stored compressed, so this tree covers both the inflating and
    // the plain copying path. The two hold different names, so a mix-up shows in the contents.
    const std::string Big(200000, 'z');
    Load(Vol()
             .Add(Dir("data", {File("a.txt", "hello"), File("b.bin", Big).Compressed(),
                               Dir("sub", {File("c.txt", "see")}), Dir("empty")}))
             .Add(File("top.txt", "top"))
             .Add(File("zero.txt")));
    ASSERT_EQ(Extract(), "");
    // TreeOf lists a directory with a trailing slash. "data/empty/" therefore proves that a
    // directory without children is made, and made as a directory.
    EXPECT_EQ(TreeOf(Out()), (Set{"data/", "data/a.txt", "data/b.bin", "data/sub/", "data/sub/c.txt",
                                  "data/empty/", "top.txt", "zero.txt"}));
    EXPECT_EQ(ReadFileBytes(Out("data/a.txt")), "hello");
    EXPECT_EQ(ReadFileBytes(Out("data/b.bin")), Big);
    EXPECT_EQ(ReadFileBytes(Out("data/sub/c.txt")), "see");
    EXPECT_EQ(StatOf(Out("zero.txt")).Size, 0);
    EXPECT_TRUE(Messages.empty());
    // Once per file, in the order of the walk; directories do not count.
    EXPECT_EQ(ProgressEntries, (std::vector<std::string>{"data\\a.txt", "data\\b.bin", "data\\sub\\c.txt",
                                                         "top.txt", "zero.txt"}));
}

// ---------------------------------------------------------------------------
// The name rule: nothing is written, deleted or created outside the root.

struct THostileCase {
    const char* Label;
    Entry Hostile;
    // Written the way TreeOf lists paths: relative to the root, directories with a trailing slash.
    Set Inside;          // what the root holds afterwards, besides good.txt
    // Counts skipped subtrees, not the entries in them: "BelowDotDot" nests two ".." directories
    // and a file, and still expects 1.
    int SkippedWarnings; // "Entry not extracted" lines
};

class HostileNameTest : public ExtractTest, public ::testing::WithParamInterface<THostileCase> {};

// The check is a comparison of the whole temporary folder before and after the run, so a stray
// file anywhere in it is found without the case having to say where it might land.
TEST_P(HostileNameTest, NothingLandsOutsideTheRoot) {
    const THostileCase& Case = GetParam();
    // Something for a deletion that escaped to find.
    Temp.Write("victim", "keep me");
    std::filesystem::create_directory(Out());
    Load(Vol().Add(Case.Hostile).Add(File("good.txt", "good")));
    // Taken after the root exists and the volume is loaded, so the run itself is the only thing
    // that can make the later listing differ.
    const Set Before = TreeOf(Temp.Path());
    // Workers writing ahead keep the rule too.
    Extractor.Threads = 16;

    // A skipped name is a warning and not an error: the run goes on to good.txt, which stands
    // after the hostile entry in the volume.
    EXPECT_EQ(Extract(), "");
    Set Expected = Case.Inside;
    Expected.insert("good.txt");
    EXPECT_EQ(TreeOf(Out()), Expected);
    // What lies in the root is subtracted from the listing. For "DotDotFile", "out/good.txt" goes
    // and "out/" and "victim" stay, as in Before. An escaped file would be left over here, and an
    // escaped deletion would leave "victim" missing.
    Set Outside = TreeOf(Temp.Path());
    for (const std::string& Inside : TreeOf(Out()))
        Outside.erase("out/" + Inside);
    Outside.insert("out/");
    EXPECT_EQ(Outside, Before);
    EXPECT_EQ(ReadFileBytes(Temp / "victim"), "keep me");
    int Skipped = 0;
    // rfind with position 0 can match at the start alone, so this is a prefix test that does not
    // search the rest of the message.
    for (const std::string& M : Messages)
        Skipped += M.rfind(NotExtracted, 0) == 0 ? 1 : 0;
    EXPECT_EQ(Skipped, Case.SkippedWarnings);
}

// The names holding a NUL are given with their length, 4 and 9 bytes, because a plain literal
// would end at the NUL and test a different name. Where "ok/" is expected, the harmless parent is
// still made although its child is skipped. The label becomes part of the test's name, so it must
// be unique and consist of letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Names, HostileNameTest,
    ::testing::Values(
        THostileCase{"DotDotFile", File("..", "x"), {}, 1}, THostileCase{"DotFile", File(".", "x"), {}, 1},
        THostileCase{"Slash", File("../evil", "x"), {}, 1},
        THostileCase{"Backslash", File("..\\evil", "x"), {}, 1},
        THostileCase{"Colon", File("c:evil", "x"), {}, 1},
        THostileCase{"SlashInside", File("a/b", "x"), {}, 1},
        THostileCase{"NulCutsToDotDot", File(std::string("..\0x", 4), "x"), {}, 1},
        THostileCase{"NulInName", File(std::string("evil\0.txt", 9), "x"), {}, 1},
        THostileCase{"DotDotDirectory", Dir("..", {File("evil.txt", "x"), Dir("d")}), {}, 1},
        THostileCase{"BelowDotDot", Dir("ok", {Dir("..", {Dir("..", {File("evil.txt", "x")})})}), {"ok/"}, 1},
        THostileCase{"DotDirectory", Dir(".", {File("evil.txt", "x")}), {}, 1},
        THostileCase{"UnnamedThenDotDot", Dir("", {Dir("..", {File("evil.txt", "x")})}), {}, 1},
        THostileCase{"DeletionEscaping", File("..\\victim").Deleted(), {}, 1},
        THostileCase{"DeletionBelowDotDot", Dir("..", {File("victim").Deleted()}), {}, 1},
        THostileCase{"DeletionWithSlash", Dir("ok", {File("../../victim").Deleted()}), {"ok/"}, 1}),
    [](const ::testing::TestParamInfo<THostileCase>& Info) { return std::string(Info.param.Label); });

TEST_F(ExtractTest, SkippedEntryIsNamedAndDoesNotAdvanceProgress) {
    // The skipped directory holds two files, yet one message is expected, naming the directory,
    // and neither file appears in the progress.
    Load(Vol().Add(Dir("..", {File("a"), File("b")})).Add(File("good.txt", "good")));
    ASSERT_EQ(Extract(), "");
    EXPECT_EQ(Messages, (std::vector<std::string>{NotExtracted + "..)"}));
    EXPECT_EQ(ProgressEntries, (std::vector<std::string>{"good.txt"}));
}

// What Windows takes for a device or shortens is an ordinary name here.
TEST_F(ExtractTest, WindowsDeviceNamesAndTrailingDotsAreFilesHere) {
    // Byte B9 is a superscript one, which Windows accepts as a digit in a device name. It comes
    // out below as its two UTF-8 bytes, C2 B9.
    Load(Vol()
             .Add(File("AUX", "1"))
             .Add(File("com1.log", "2"))
             .Add(File("COM\xB9", "3"))
             .Add(File("a", "4"))
             .Add(File("a.", "5"))
             .Add(Dir("nul ", {File("CONIN$", "6")})));
    ASSERT_EQ(Extract(), "");
    EXPECT_TRUE(Messages.empty());
    EXPECT_EQ(TreeOf(Out()), (Set{"AUX", "com1.log", "COM\xC2\xB9", "a", "a.", "nul /", "nul /CONIN$"}));
    // If the trailing dot were dropped, "a." would overwrite "a" and this would read "5".
    EXPECT_EQ(ReadFileBytes(Out("a")), "4");
    EXPECT_EQ(ReadFileBytes(Out("a.")), "5");
}

TEST_F(ExtractTest, NamesAreDecodedFromTheCodePage) {
    // A hex escape in a literal takes in all hex digits that follow it. "\xEFve" works because "v"
    // is none; a name going on with a letter from a to f would have to be split into two literals.
    Load(Vol().Add(Dir("caf\xE9", {File("na\xEFve.txt", "x")})));
    ASSERT_EQ(Extract(), "");
    // Single bytes of the code page become two UTF-8 bytes each: E9 turns into C3 A9, and EF into
    // C3 AF.
    EXPECT_EQ(TreeOf(Out()), (Set{"caf\xC3\xA9/", "caf\xC3\xA9/na\xC3\xAFve.txt"}));
}

// ---------------------------------------------------------------------------
// Deletion markers.

TEST_F(ExtractTest, DeletionMarkersDeleteFilesAndWarnOtherwise) {
    std::filesystem::create_directories(Out("data/gone-dir"));
    Temp.Write("out/data/old.txt", "old");
    // Write-protected further down, and still expected to go without a warning: on POSIX, removing
    // a file takes write permission on its directory, not on the file.
    Temp.Write("out/data/locked.txt", "locked");
    ::chmod(Out("data/locked.txt").c_str(), 0444);
    Load(Vol().Add(Dir("data", {File("old.txt").Deleted(), File("locked.txt").Deleted(),
                                File("never.txt").Deleted(), File("gone-dir").Deleted()})));
    ASSERT_EQ(Extract(), "");
    EXPECT_EQ(TreeOf(Out()), (Set{"data/", "data/gone-dir/"}));
    // The entry's own name is quoted, not its path; a directory counts as
    // missing.
    EXPECT_EQ(Messages, (std::vector<std::string>{Missing + "never.txt)", Missing + "gone-dir)"}));
    // All four markers advance the progress, including the two that found no file. Entries skipped
    // for their name do not.
    EXPECT_EQ(ProgressEntries.size(), 4u);
}

TEST_F(ExtractTest, DeletedDirectoryIsExtractedAsDirectory) {
    // The deletion mark has no effect on a directory: it is made, its child is written, and no
    // warning appears.
    Load(Vol().Add(Dir("d", {File("f", "x")}).Deleted()));
    ASSERT_EQ(Extract(), "");
    EXPECT_EQ(TreeOf(Out()), (Set{"d/", "d/f"}));
    EXPECT_TRUE(Messages.empty());
}

// ---------------------------------------------------------------------------
// Attributes through the masks, as modes.

struct TModeCase {
    const char* Label;
    bool Directory;
    std::uint32_t Attributes;
    // When true, nothing is asserted about the write bits of group and others. When false, all
    // three write bits must be off.
    bool OwnerWrites;
};

class ModeTest : public ExtractTest, public ::testing::WithParamInterface<TModeCase> {};

TEST_P(ModeTest, ReadOnlyTakesEveryWriteBitFromFilesOnly) {
    const TModeCase& Case = GetParam();
    // The same name is used for both kinds, so the checks below need no distinction beyond the
    // S_ISDIR comparison.
    Load(Vol().Add(Case.Directory ? Dir("t").Attributes(Case.Attributes)
                                  : File("t", "x").Attributes(Case.Attributes)));
    ASSERT_EQ(Extract(), "");
    const TStat S = StatOf(Out("t"));
    ASSERT_TRUE(S.Exists);
    EXPECT_EQ(S_ISDIR(S.Mode), Case.Directory);
    EXPECT_EQ((S.Mode & S_IWUSR) != 0, Case.OwnerWrites);
    if (!Case.OwnerWrites) {
        EXPECT_EQ(S.Mode & 0222, 0u);
    }
}

// Bit 0x01 is the read-only attribute: 0x21 is 0x20 with it and 0x07 contains it, so both files
// lose their write bits. 0x11 is the directory attribute 0x10 with the same bit, and the directory
// stays writable. "EveryBitFile" carries 0x10 too and must still come out as a file.
INSTANTIATE_TEST_SUITE_P(Attributes, ModeTest,
                         ::testing::Values(TModeCase{"ArchiveFile", false, 0x20, true},
                                           TModeCase{"ReadOnlyFile", false, 0x21, false},
                                           TModeCase{"EveryBitFile", false, 0xFFFFFFFF, false},
                                           TModeCase{"ReadOnlyHiddenSystemFile", false, 0x07, false},
                                           TModeCase{"NormalFile", false, 0x80, true},
                                           TModeCase{"PlainDirectory", true, 0x10, true},
                                           TModeCase{"ReadOnlyDirectory", true, 0x11, true}),
                         [](const ::testing::TestParamInfo<TModeCase>& Info) {
                             return std::string(Info.param.Label);
                         });

TEST_F(ExtractTest, ReadOnlyTargetIsOverwrittenAndGetsTheStoredAttributes) {
    std::filesystem::create_directory(Out());
    // Longer than the new content, so a target that was overwritten without being truncated would
    // keep a tail and fail the comparison.
    Temp.Write("out/a.txt", "old content that is longer");
    ::chmod(Out("a.txt").c_str(), 0444);
    // Both targets are write-protected before the run. 0x20 must give a.txt its write bit back,
    // while 0x21 must leave b.txt without any, so the final mode follows the entry and not the old
    // file.
    Load(Vol().Add(File("a.txt", "new").Attributes(0x20)).Add(File("b.txt", "bee").Attributes(0x21)));
    Temp.Write("out/b.txt", "old");
    ::chmod(Out("b.txt").c_str(), 0400);
    ASSERT_EQ(Extract(), "");
    EXPECT_EQ(ReadFileBytes(Out("a.txt")), "new");
    EXPECT_NE(StatOf(Out("a.txt")).Mode & S_IWUSR, 0u);
    EXPECT_EQ(ReadFileBytes(Out("b.txt")), "bee");
    EXPECT_EQ(StatOf(Out("b.txt")).Mode & 0222, 0u);
}

// ---------------------------------------------------------------------------
// Times.

constexpr std::int64_t T1 = 1600000000LL * 1000000000 + 123456700; // 2020-09-13, 100 ns steps
// Like the other two, a multiple of 100 ns, the step of a Windows file time, so the conversion
// there and back loses nothing and the tests can compare for equality.
constexpr std::int64_t T2 = 1000000000LL * 1000000000 + 987654300;
// Catches rounding towards zero. The value is -299999999999999500 ns: cut off, it would split into
// -299999999 s and -999999500 ns, which is no valid timespec. Rounded down, it gives -300000000 s
// and 500 ns.
constexpr std::int64_t T3 = -300000000LL * 1000000000 + 500; // before 1970

TEST_F(ExtractTest, FilesAndDirectoriesGetAccessAndWriteTimesToTheHundredNanoseconds) {
    // As the checks below show, the second argument of Times lands in the access time and the
    // third in the write time. The first is not compared with anything; the odd values 1 and 5
    // there just must not disturb the others.
    Load(Vol().Add(Dir("d", {File("f", "x").Times(FileTimeOf(T3), FileTimeOf(T2), FileTimeOf(T1)),
                             File("g", "y").Times(1, FileTimeOf(T3), FileTimeOf(T2))})
                       .Times(5, FileTimeOf(T1), FileTimeOf(T2))));
    ASSERT_EQ(Extract(), "");
    EXPECT_EQ(StatOf(Out("d/f")).MtimeNs, T1);
    EXPECT_EQ(StatOf(Out("d/f")).AtimeNs, T2);
    EXPECT_EQ(StatOf(Out("d/g")).MtimeNs, T2);
    EXPECT_EQ(StatOf(Out("d/g")).AtimeNs, T3);
    // After its children were written.
    EXPECT_EQ(StatOf(Out("d")).MtimeNs, T2);
    EXPECT_EQ(StatOf(Out("d")).AtimeNs, T1);
}

TEST_F(ExtractTest, ZeroTimeLeavesThatTimeAsItIs) {
    std::filesystem::create_directory(Out());
    Temp.Write("out/keep", "old");
    // utimensat takes the access time first, then the write time. Both lie in 1970, so a time
    // carried over from the old file would fall far below the bound checked at the end.
    struct timespec Old[2] = {{1234, 5678}, {8765, 4321}};
    ASSERT_EQ(::utimensat(AT_FDCWD, Out("keep").c_str(), Old, 0), 0);
    // Zero works for each time on its own: "only-write" has no access time but a real write time,
    // and "keep" has none at all.
    Load(Vol()
             .Add(File("only-write", "x").Times(0, 0, FileTimeOf(T1)))
             .Add(File("keep", "new").Times(0, 0, 0)));
    // The volume was written just before the run, so its write time stands in for "now". The
    // checks allow one second below it.
    const TStat Before = StatOf(Temp / "v.pak");
    ASSERT_EQ(Extract(), "");
    const TStat OnlyWrite = StatOf(Out("only-write"));
    EXPECT_EQ(OnlyWrite.MtimeNs, T1);
    EXPECT_GE(OnlyWrite.AtimeNs, Before.MtimeNs - 1000000000); // left at creation, not 1601
    // All zero: the file keeps the times writing gave it, not the old ones.
    EXPECT_GE(StatOf(Out("keep")).MtimeNs, Before.MtimeNs - 1000000000);
}

TEST_F(ExtractTest, RootEntryTimesGoToTheRootFolder) {
    Vol V;
    V.Root().Times(0, FileTimeOf(T2), FileTimeOf(T1));
    V.Add(File("a", "x"));
    Load(V);
    ASSERT_EQ(Extract(), "");
    // Creating "a" changes the write time of the folder that holds it, so T1 can be found here
    // only if the root's times are set after its children are written.
    EXPECT_EQ(StatOf(Out()).MtimeNs, T1);
}

// ---------------------------------------------------------------------------
// Target paths.

struct TRootCase {
    const char* Label;
    const char* Suffix; // appended to the folder for the root path
};

class RootPathTest : public ExtractTest, public ::testing::WithParamInterface<TRootCase> {};

TEST_P(RootPathTest, TrailingSeparatorGivesTheSameTargets) {
    Vol V;
    V.Root().Times(0, 0, FileTimeOf(T1));
    V.Add(Dir("d", {File("f", "x")}));
    Load(V);
    Extractor.RootPath = Out() + GetParam().Suffix;
    ASSERT_EQ(Extract(), "");
    EXPECT_EQ(TreeOf(Out()), (Set{"d/", "d/f"}));
    // Shows that the root folder itself is still recognised when its path ends in a separator, not
    // just the targets below it.
    EXPECT_EQ(StatOf(Out()).MtimeNs, T1);
}

INSTANTIATE_TEST_SUITE_P(Separators, RootPathTest,
                         ::testing::Values(TRootCase{"Without", ""}, TRootCase{"With", "/"}),
                         [](const ::testing::TestParamInfo<TRootCase>& Info) { return Info.param.Label; });

TEST_F(ExtractTest, UnnamedDirectoryStartsPathsAfresh) {
    // The nameless file lands on its directory's own path; the nameless
    // directory maps there too, and its child starts again at the root.
    Load(Vol().Add(Dir("data", {File("", "same as data"), Dir("", {File("a.txt", "a")})})));
    ASSERT_EQ(Extract(), "");
    // "data" is listed without a slash: the nameless file came first and took the path, so it is a
    // file here.
    EXPECT_EQ(TreeOf(Out()), (Set{"a.txt", "data"}));
    EXPECT_EQ(ReadFileBytes(Out("data")), "same as data");
    // The nameless file is reported as its directory's path, a separator and an empty name.
    // "a.txt" has no "data\" in front because its path started again at the root.
    EXPECT_EQ(ProgressEntries, (std::vector<std::string>{"data\\", "a.txt"}));

    // With the directory there first, the nameless file cannot be created.
    Load(Vol().Add(Dir("data", {Dir("", {File("b.txt", "b")}), File("", "x")})));
    // The first run left a file at this path. With it still there, opening the path could not fail
    // with EISDIR, the error this half expects.
    std::filesystem::remove(Out("data"));
    EXPECT_EQ(Extract(), "Cannot create file \"" + Out("data") + "\". " + std::strerror(EISDIR));
    // The failure does not undo earlier work: b.txt comes before the nameless file in the walk and
    // stays on disk.
    EXPECT_EQ(ReadFileBytes(Out("b.txt")), "b");
}

TEST_F(ExtractTest, EmptyRootPathWritesBelowTheCurrentFolder) {
    Vol V;
    V.Root().Times(0, 0, FileTimeOf(T1));
    V.Add(Dir("d", {File("f", "x")}));
    Load(V);
    std::filesystem::create_directory(Out());
    const auto Saved = std::filesystem::current_path();
    std::filesystem::current_path(Out());
    Extractor.RootPath = "";
    const std::string Error = Extract();
    // Restored before the first assertion after the run, because a failing ASSERT returns from the
    // test at once and would leave the tests after it in this folder.
    std::filesystem::current_path(Saved);
    ASSERT_EQ(Error, "");
    EXPECT_EQ(TreeOf(Out()), (Set{"d/", "d/f"}));
    // With an empty root path the root entry's times are applied to no folder. The test with "."
    // below expects the opposite.
    EXPECT_NE(StatOf(Out()).MtimeNs, T1);
}

TEST_F(ExtractTest, DotRootPathIsANamedRoot) {
    Vol V;
    V.Root().Times(0, 0, FileTimeOf(T1));
    V.Add(File("f", "x"));
    Load(V);
    std::filesystem::create_directory(Out());
    const auto Saved = std::filesystem::current_path();
    std::filesystem::current_path(Out());
    // The name rule concerns entries of the volume: "." is accepted as the root path, while an
    // entry of that name is skipped.
    Extractor.RootPath = ".";
    const std::string Error = Extract();
    std::filesystem::current_path(Saved);
    ASSERT_EQ(Error, "");
    EXPECT_EQ(ReadFileBytes(Out("f")), "x");
    EXPECT_EQ(StatOf(Out()).MtimeNs, T1);
}

TEST_F(ExtractTest, SingleEntryCreatesItsMissingParents) {
    Load(Vol().Add(Dir("a", {Dir("b", {File("c.txt", "c").Times(0, 0, FileTimeOf(T1))})})));
    const TOlvenPakEntry* C = EntryAt(Volume.Root(), "a\\b\\c.txt");
    ASSERT_NE(C, nullptr);
    ASSERT_EQ(Extract(C), "");
    // The parents "a" and "a/b" are made although the walk starts below them, at the single entry.
    EXPECT_EQ(TreeOf(Out()), (Set{"a/", "a/b/", "a/b/c.txt"}));
    EXPECT_EQ(StatOf(Out("a/b/c.txt")).MtimeNs, T1);
    // The skip rule looks at the names above a single entry too.
    Load(Vol().Add(Dir("..", {File("x", "x")})));
    const TOlvenPakEntry* X = EntryAt(Volume.Root(), "..\\x");
    ASSERT_NE(X, nullptr);
    ASSERT_EQ(Extract(X), "");
    // This is where "out/../x" would lead. The call above returned no error, so the skip is again
    // no failure.
    EXPECT_FALSE(StatOf(Temp / "x").Exists);
}

// ---------------------------------------------------------------------------
// Data of an entry.

TEST_F(ExtractTest, WhatIsCopiedAndWhatIsInflated) {
    // The compression method alone does not decide: the first two entries carry one and are still
    // copied as they are. The third inflates to 11 bytes while its Size says 5, so the file ends
    // after "hello" and the surplus is reported.
    Load(Vol()
             .Add(File("equal-sizes", "hello").Compression(2)) // PackedSize == Size: stored
             .Add(File("other-method", "plain").Compression(1))
             .Add(File("longer-stream", "hello world").Compressed().Size(5)));
    ASSERT_EQ(Extract(), "");
    EXPECT_EQ(ReadFileBytes(Out("equal-sizes")), "hello");
    EXPECT_EQ(ReadFileBytes(Out("other-method")), "plain");
    EXPECT_EQ(ReadFileBytes(Out("longer-stream")), "hello");
    // The longer stream is written as stored; the run ends naming it.
    EXPECT_EQ(Messages,
              std::vector<std::string>{"2:" + Format(str::ExtractDataDoesNotCheck,
                                                     {"longer-stream", "Stream holds more than 5 bytes"})});
}

TEST_F(ExtractTest, EmptyFileTruncatesTheTargetButStillNeedsTheVolume) {
    std::filesystem::create_directory(Out());
    Temp.Write("out/empty", "old");
    // No data can be read at offset -5. The run succeeds because an entry of size zero never needs
    // its offset.
    Load(Vol().Add(File("empty").DataOffset(-5).Times(0, 0, FileTimeOf(T1))));
    ASSERT_EQ(Extract(), "");
    EXPECT_EQ(StatOf(Out("empty")).Size, 0);
    EXPECT_EQ(StatOf(Out("empty")).MtimeNs, T1);

    TFaultFileSystem Faults;
    // Makes opening for reading fail, which the volume needs. The tree holds nothing but an empty
    // file, and the run must still end in an error.
    Faults.FailOpenRead = ENOENT;
    TExtractor Failing(Faults);
    Failing.RootPath = Out();
    Failing.VolumeFileName = VolumePath;
    // Called directly on the engine, so the exception itself is seen and not the text that the
    // fixture's Extract() returns.
    EXPECT_THROW(Failing.ExtractEntry(Volume.Root()), EExtractError);
}

struct TOffsetCase {
    const char* Label;
    std::int64_t Offset;
};

class FarOffsetTest : public ExtractTest, public ::testing::WithParamInterface<TOffsetCase> {};

// The volume is sparse: only its header, tree and the far bytes take space.
TEST_P(FarOffsetTest, DataOffsetIsAFull64BitPosition) {
    const std::int64_t Offset = GetParam().Offset;
    // The content given here sets the size, 10 bytes. Different bytes of the same length are then
    // written at the far offset, so reading from any other place cannot produce the expected text.
    Load(Vol().Add(File("far", "0123456789").DataOffset(Offset)));
    const int Fd = ::open(VolumePath.c_str(), O_WRONLY);
    ASSERT_GE(Fd, 0);
    // The result is kept and judged after the close, since GTEST_SKIP returns from the test and
    // would otherwise leave the descriptor open.
    const bool Written = ::pwrite(Fd, "far bytes!", 10, Offset) == 10;
    ::close(Fd);
    if (!Written)
        GTEST_SKIP() << "the file system takes no sparse file this large";
    ASSERT_EQ(Extract(), "");
    EXPECT_EQ(ReadFileBytes(Out("far")), "far bytes!");
}

// 0x80000000 is one more than a signed 32-bit number can hold. 0x100000007 cut to 32 bits would be
// 7, a position inside the volume's first bytes.
INSTANTIATE_TEST_SUITE_P(Offsets, FarOffsetTest,
                         ::testing::Values(TOffsetCase{"At2GiB", 0x80000000LL},
                                           TOffsetCase{"Past4GiB", 0x100000007LL}),
                         [](const ::testing::TestParamInfo<TOffsetCase>& Info) { return Info.param.Label; });

// ---------------------------------------------------------------------------
// Trees that would exhaust a recursive walk, and paths longer than the
// system's limit.

TEST_F(ExtractTest, DeepNamelessChainNeedsNoCallStack) {
    // NestedVolume delivers finished bytes and not a Vol, so writing, opening and naming the
    // volume are done here by hand instead of by Load.
    VolumePath = Temp.Write("v.pak", NestedVolume(300000));
    Volume.Open(VolumePath);
    Extractor.VolumeFileName = VolumePath;
    ASSERT_EQ(Extract(), "");
    EXPECT_TRUE(StatOf(Out()).Exists);
    // None of the 300,000 directories has a name, so nothing may appear below the root.
    EXPECT_TRUE(TreeOf(Out()).empty());
}

TEST_F(ExtractTest, WholeDepthIsBuiltPastTheSystemsPathLimit) {
    // 30 directories of 200-byte names: about 6,000 bytes, past PATH_MAX.
    // A name longer than any file system takes is still the system's error.
    const std::string Long(200, 'd');
    Entry Chain = Dir(Long, {File("deep.txt", "deep").Times(0, 0, FileTimeOf(T1)), File("gone").Deleted(),
                             File(std::string(70000, 'n')).Deleted()});
    // The innermost directory exists already, so 29 rounds make 30 levels, matching the 30 names
    // used for reading back.
    for (int I = 0; I < 29; ++I)
        Chain = Dir(Long, {std::move(Chain)});
    Load(Vol().Add(File("first", "1")).Add(std::move(Chain)).Add(File("after", "2")));
    ASSERT_EQ(Extract(), "");
    std::vector<std::string> Names(30, Long);
    Names.push_back("deep.txt");
    TStat Deep;
    EXPECT_EQ(ReadDeep(Out(), Names, &Deep), "deep");
    EXPECT_EQ(Deep.MtimeNs, T1);
    EXPECT_EQ(ReadFileBytes(Out("after")), "2");
    // One warning for each of the two deletion markers at the bottom. The one with the 70,000-byte
    // name counts as a missing file and does not end the run.
    EXPECT_EQ(Messages.size(), 2u);
    // "first", "deep.txt", the two markers and "after".
    EXPECT_EQ(ProgressEntries.size(), 5u);

    // A deletion marker at that depth finds its file.
    Entry Deletion = File("deep.txt").Deleted();
    // 30 rounds here, not 29, because this chain starts from the file itself and not from a
    // directory holding it.
    for (int I = 0; I < 30; ++I)
        Deletion = Dir(Long, {std::move(Deletion)});
    // The two warnings of the first run are dropped, so that the emptiness check below speaks for
    // the second run alone.
    Messages.clear();
    Load(Vol().Add(std::move(Deletion)));
    ASSERT_EQ(Extract(), "");
    EXPECT_TRUE(Messages.empty());
    EXPECT_EQ(ReadDeep(Out(), Names), "<no file>");

    // The same kind of overlong name is fatal when a file has to be created, unlike for the
    // deletion marker above.
    Load(Vol().Add(File(std::string(300, 'n'), "x")));
    EXPECT_EQ(Extract(), "Cannot create file \"" + Out() + "/" + std::string(300, 'n') + "\". " +
                             std::strerror(ENAMETOOLONG));
}

TEST_F(ExtractTest, DeepNamedChainIsBuiltToTheBottom) {
    // More levels than the usual limit of 1,024 open descriptors.
    constexpr int Depth = 1500;
    VolumePath = Temp.Write("v.pak", NestedVolume(Depth, "d"));
    Volume.Open(VolumePath);
    Extractor.VolumeFileName = VolumePath;
    ASSERT_EQ(Extract(), "");
    int Dir = ::open(Out().c_str(), O_RDONLY | O_DIRECTORY);
    int Levels = 0;
    while (Dir >= 0) {
        // Goes down one name at a time and closes the level above, so the test holds at most two
        // descriptors of the chain and never needs the whole path. The missing "d" at the bottom
        // gives -1 and ends the loop.
        const int Next = ::openat(Dir, "d", O_RDONLY | O_DIRECTORY | O_NOFOLLOW);
        ::close(Dir);
        Dir = Next;
        Levels += Dir >= 0 ? 1 : 0;
    }
    EXPECT_EQ(Levels, Depth);
}

TEST_F(ExtractTest, DeepTreeWritesEveryLevelOnTheWayBack) {
    // Each of 100 levels holds the next level, then a file: the files are
    // written from the deepest level up, each into its own directory.
    Entry Level = Dir("d", {File("f", "99")});
    // Builds from the inside out, so the last round, 0, is the outermost level. Each file holds
    // its level's number, and each directory's write time is T1 plus 100 ns per level.
    for (int I = 98; I >= 0; --I)
        Level =
            Dir("d", {std::move(Level), File("f", std::to_string(I))}).Times(0, 0, FileTimeOf(T1 + I * 100));
    Load(Vol().Add(std::move(Level)).Add(File("top", "top")));
    ASSERT_EQ(Extract(), "");
    std::vector<std::string> Names;
    // The "d" stays in Names for the next round and the "f" is taken off again: for level 2 the
    // path is d/d/d/f, expected to hold "2".
    for (int I = 0; I < 100; ++I) {
        Names.push_back("d");
        Names.push_back("f");
        EXPECT_EQ(ReadDeep(Out(), Names), std::to_string(I));
        Names.pop_back();
    }
    EXPECT_EQ(ReadFileBytes(Out("top")), "top");
    // Three names down is level 2, hence T1 + 2 * 100. The file there is written after the level
    // below it, so the time must be set later still.
    EXPECT_EQ(StatOf(Out("d/d/d")).MtimeNs, T1 + 200);
    // One file in each of the 100 levels, and "top".
    EXPECT_EQ(ProgressEntries.size(), 101u);
}

} // namespace
} // namespace olven::test
