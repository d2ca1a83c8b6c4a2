// olvenpak extract and olvenpak test, run as the built program: exit codes,
// stderr lines, nothing on stdout for extract, and the cases where a
// permission must bite, run as the unprivileged user nobody.
#include "Commands.h"
#include "ExtractFixture.h"
#include "Format.h"
#include "Messages.h"
#include "RunTool.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <unistd.h>

namespace olven::test {
namespace {

// Runs the built olvenpak binary on volumes assembled in memory and compares its exit status, its
// exact stderr or stdout text and the resulting files with what is expected. A test describes
// entries with Vol, Dir and File, saves the bytes into a temporary folder through Write, starts
// the tool with RunTool, and then inspects the disk with TreeOf, StatOf and ReadFileBytes. One
// table test calls DefaultRootPath directly instead. The later fixtures build on one another:
// NobodyTest adds a run under another user, and MountTest adds a file system mounted for that run.
// Their SetUp skips the test when the machine lacks the tools or rights.
constexpr const char* Usage = "Usage:\n";

// GoogleTest builds a new fixture for each test, so volumes and output folders under Temp are not
// shared between tests. Within one test they do persist, which is why loops here remove "out" or
// use a different output name per round.
class CliTest : public ::testing::Test {
protected:
    // Returns the path to hand to the tool. The name defaults to v.pak, so loops that call this
    // repeatedly depend on the later volume replacing the earlier one.
    std::string Write(const Vol& V, const std::string& Name = "v.pak") { return Temp.Write(Name, V.Bytes()); }
    TempDir Temp;
};

// Holds exactly three file entries, one of them compressed, next to directories that contain no
// file. Other tests rely on that count ("3 / 3 files", "3 file entries tested") and on the paths,
// so a change here has to be carried into their expected texts and trees.
Vol Sample() {
    return Vol()
        .Add(Dir("data", {File("a.txt", "alpha"), File("b.txt", "beta").Compressed(), Dir("empty")}))
        .Add(File("top.txt", "top"))
        .Add(Dir("only-dirs", {Dir("x"), Dir("y")}));
}

// TreeOf lists directories with a trailing slash, so the set also proves that the three
// directories without files are created when the whole volume is extracted.
TEST_F(CliTest, ExtractAllWritesEverythingAndPrintsNothing) {
    const std::string V = Write(Sample());
    const TToolRun R = RunTool({"extract", V, Temp / "out"});
    EXPECT_EQ(R.Status, 0);
    EXPECT_EQ(R.Out, "");
    EXPECT_EQ(R.Err, "");
    EXPECT_EQ(TreeOf(Temp / "out"),
              (std::set<std::string>{"data/", "data/a.txt", "data/b.txt", "data/empty/", "top.txt",
                                     "only-dirs/", "only-dirs/x/", "only-dirs/y/"}));
    // b.txt is the compressed entry, so this read shows that the data was expanded and not copied
    // as stored.
    EXPECT_EQ(ReadFileBytes(Temp / "out/data/b.txt"), "beta");
}

// The name has two dots to show that just the last extension goes: game.data.pak becomes the
// folder game.data.
TEST_F(CliTest, RootDefaultsToTheVolumeWithoutItsExtension) {
    const std::string V = Write(Sample(), "game.data.pak");
    const TToolRun R = RunTool({"extract", "--quiet", V});
    EXPECT_EQ(R.Status, 0);
    EXPECT_EQ(ReadFileBytes(Temp / "game.data/top.txt"), "top");
    // An empty ROOT means the default as well.
    std::filesystem::remove_all(Temp / "game.data");
    // The folder was removed first, so the file read below can only come from this second run.
    EXPECT_EQ(RunTool({"extract", V, ""}).Status, 0);
    EXPECT_EQ(ReadFileBytes(Temp / "game.data/top.txt"), "top");
}

// A dot counts as the start of an extension only if no slash, backslash or colon follows it. In
// "a/b.c.pak" the last dot is behind the slash and ".pak" goes, leaving "a/b.c"; in "a.b/vol" and
// "d.x:vol" the only dot lies before a separator, so the path stays whole. A trailing dot is an
// extension with no letters and is cut too.
TEST(DefaultRootPathTest, CutsTheExtensionOnlyAfterTheLastSeparator) {
    const std::pair<const char*, const char*> Table[] = {{"vol.pak", "vol"},
                                                         {"dir/vol.pak", "dir/vol"},
                                                         {"a.b/vol", "a.b/vol"},
                                                         {"a/b.c.pak", "a/b.c"},
                                                         {"C:\\g\\data", "C:\\g\\data"},
                                                         {"C:\\a.b\\vol", "C:\\a.b\\vol"},
                                                         {"x:y.z", "x:y"},
                                                         {"d.x:vol", "d.x:vol"},
                                                         {"a\\b.c", "a\\b"},
                                                         {"", ""},
                                                         {"noext", "noext"},
                                                         {"trailing.", "trailing"}};
    for (const auto& [Volume, Root] : Table)
        EXPECT_EQ(cli::DefaultRootPath(Volume), Root) << Volume;
}

// A volume without entries opens correctly, so the status is 0 and the message goes to stderr. The
// root folder must not be created in this case.
TEST_F(CliTest, NothingToDoOnAnEmptyRoot) {
    const TToolRun R = RunTool({"extract", Write(Vol()), Temp / "out"});
    EXPECT_EQ(R.Status, 0);
    EXPECT_EQ(R.Err, "Nothing to do.\n");
    EXPECT_FALSE(StatOf(Temp / "out").Exists);
}

// After a failed open the run goes on with no entries, so "Nothing to do." still follows the error
// line. The status must stay 1 and not be reset by that harmless ending.
TEST_F(CliTest, FailedOpenIsAnErrorAlsoBeforeNothingToDo) {
    const std::string V = Temp.Write("bad.pak", std::string(48, '\0'));
    const TToolRun R = RunTool({"extract", V, Temp / "out"});
    EXPECT_EQ(R.Status, 1);
    EXPECT_EQ(R.Out, "");
    EXPECT_EQ(R.Err, "Error: Unsupported Version ($00000000)\nNothing to do.\n");
}

// With no entries loaded, the lookup of data/a.txt has to fail as well. Since the failed open is
// the cause, the status is 1 and no usage text follows, unlike the status 2 for an unknown entry
// in a volume that opened.
TEST_F(CliTest, FailedOpenWithEntryPathsIsAnErrorNotAUsageError) {
    const std::string V = Temp.Write("bad.pak", std::string(48, '\0'));
    const TToolRun R = RunTool({"extract", V, Temp / "out", "data/a.txt"});
    EXPECT_EQ(R.Status, 1);
    EXPECT_EQ(R.Out, "");
    EXPECT_EQ(R.Err,
              "Error: Unsupported Version ($00000000)\nolvenpak: no entry \"data/a.txt\" in the volume\n");
    EXPECT_FALSE(StatOf(Temp / "out").Exists);
}

// The last argument uses a backslash, so both separators are accepted in one call. Naming the
// empty directory creates it here because files are selected along with it.
TEST_F(CliTest, SelectedEntriesAreExtractedInTheGivenOrder) {
    const std::string V = Write(Sample());
    const TToolRun R = RunTool({"extract", V, Temp / "out", "top.txt", "data/a.txt", "data\\empty"});
    EXPECT_EQ(R.Status, 0);
    EXPECT_EQ(R.Err, "");
    EXPECT_EQ(TreeOf(Temp / "out"), (std::set<std::string>{"data/", "data/a.txt", "data/empty/", "top.txt"}));
}

// Directories alone do not count as work when entries are selected: without a file in the
// selection neither they nor the root are created. Extracting the whole volume does create such
// directories.
TEST_F(CliTest, SelectionOfEmptyDirectoriesIsNothingToDo) {
    const TToolRun R = RunTool({"extract", Write(Sample()), Temp / "out", "only-dirs", "data/empty"});
    EXPECT_EQ(R.Status, 0);
    EXPECT_EQ(R.Err, "Nothing to do.\n");
    EXPECT_FALSE(StatOf(Temp / "out").Exists);
}

// A directory with an empty name adds nothing to the path, which is how both files come to share
// "a.txt". The directory comes first in the volume and its contents are visited before the next
// root entry, so "first" wins.
TEST_F(CliTest, SharedPathMeansTheFirstEntryDepthFirst) {
    // Both files have the path "a.txt": the first one is chosen.
    const std::string V = Write(Vol().Add(Dir("", {File("a.txt", "first")})).Add(File("a.txt", "second")));
    EXPECT_EQ(RunTool({"extract", V, Temp / "out", "a.txt"}).Status, 0);
    EXPECT_EQ(ReadFileBytes(Temp / "out/a.txt"), "first");
}

TEST_F(CliTest, EntryPathMayBeGivenAsListPrintsIt) {
    // "caf\xE9" is Windows-1252; list prints it as UTF-8, and both forms name it.
    const std::string V = Write(Vol().Add(Dir("caf\xE9", {File("na\xEFve.txt", "x"), File("b", "b")})));
    // The three forms are UTF-8 with a slash, UTF-8 with a backslash, and the stored bytes
    // themselves. Each must give the same UTF-8 names on disk, and the unselected file "b" must
    // stay out of the tree.
    for (const char* Entry :
         {"caf\xC3\xA9/na\xC3\xAFve.txt", "caf\xC3\xA9\\na\xC3\xAFve.txt", "caf\xE9/na\xEFve.txt"}) {
        SCOPED_TRACE(Entry);
        std::filesystem::remove_all(Temp / "out");
        const TToolRun R = RunTool({"extract", V, Temp / "out", Entry});
        EXPECT_EQ(R.Status, 0);
        EXPECT_EQ(R.Err, "");
        EXPECT_EQ(TreeOf(Temp / "out"),
                  (std::set<std::string>{"caf\xC3\xA9/", "caf\xC3\xA9/na\xC3\xAFve.txt"}));
    }
}

TEST_F(CliTest, EntryAfterASiblingWithALongerPathIsFound) {
    // The sibling's path is longer than every ENTRY given and holds a file.
    const std::string V = Write(
        Vol().Add(Dir("d", {Dir("ab", {File("e", "e")}), File("x", "x"), Dir("long-name", {Dir("y")})})));
    // Every list names x, which the read at the end of the loop relies on. The later lists pair it
    // with a second entry, once after x and once before it, so a search that gives up early or
    // loses its place shows up in either order.
    for (const std::vector<std::string>& Entries :
         {std::vector<std::string>{"d/x"}, {"d\\x", "d/ab/e"}, {"d/long-name/y", "d/x"}}) {
        SCOPED_TRACE(Entries.front());
        std::filesystem::remove_all(Temp / "out");
        std::vector<std::string> Args{"extract", V, Temp / "out"};
        Args.insert(Args.end(), Entries.begin(), Entries.end());
        const TToolRun R = RunTool(Args);
        EXPECT_EQ(R.Status, 0);
        EXPECT_EQ(R.Err, "");
        EXPECT_EQ(ReadFileBytes(Temp / "out/d/x"), "x");
    }
}

TEST_F(CliTest, EntryPathNamingTwoEntriesTakesTheOneListPrints) {
    // The first entry's stored bytes are the UTF-8 text of the second's
    // decoded name: the text names the second, as list shows it.
    const std::string Utf8 = "caf\xC3\xA9";
    // Decoded as Windows-1252, the first name's last two bytes, C3 and A9, become two separate
    // characters, while the single byte E9 of the second name becomes the one character whose
    // UTF-8 form is C3 A9. Matching stored bytes before decoded names would therefore pick the
    // wrong file here.
    const std::string V =
        Write(Vol().Add(Dir("d", {File(Utf8, "stored form"), File("caf\xE9", "decoded form")})));
    const TToolRun R = RunTool({"extract", V, Temp / "out", "d/" + Utf8});
    EXPECT_EQ(R.Status, 0);
    EXPECT_EQ(R.Err, "");
    EXPECT_EQ(TreeOf(Temp / "out"), (std::set<std::string>{"d/", "d/" + Utf8}));
    EXPECT_EQ(ReadFileBytes(Temp / "out/d/" + Utf8), "decoded form");
    // The other entry is reached through its own decoded path.
    const std::string Other = "caf\xC3\x83\xC2\xA9";
    // Clearing the folder keeps the earlier file out of the tree, so the set below shows what this
    // selection alone wrote. Its name has four bytes at the end because each of the two decoded
    // characters takes two bytes in UTF-8.
    std::filesystem::remove_all(Temp / "out");
    EXPECT_EQ(RunTool({"extract", V, Temp / "out", "d/" + Other}).Status, 0);
    EXPECT_EQ(TreeOf(Temp / "out"), (std::set<std::string>{"d/", "d/" + Other}));
    EXPECT_EQ(ReadFileBytes(Temp / "out/d/" + Other), "stored form");
}

// Behind the double dash even "--quiet", a real option of the command, is looked up as an entry.
TEST_F(CliTest, DoubleDashLetsAnEntryPathStartWithADash) {
    const std::string V = Write(Vol().Add(File("-a.txt", "a")).Add(File("--quiet", "q")).Add(File("b", "b")));
    const TToolRun R = RunTool({"extract", V, Temp / "out", "--", "-a.txt", "--quiet"});
    EXPECT_EQ(R.Status, 0);
    EXPECT_EQ(R.Err, "");
    EXPECT_EQ(TreeOf(Temp / "out"), (std::set<std::string>{"-a.txt", "--quiet"}));
    // Without it the path is an option, and the usage says what ends them.
    const TToolRun Option = RunTool({"extract", V, Temp / "out2", "-a.txt"});
    EXPECT_EQ(Option.Status, 2);
    // The leading line break and two spaces tie the match to the start of a line in the usage
    // text, so a mention of the double dash elsewhere does not satisfy it.
    EXPECT_NE(Option.Err.find("\n  --             ends the options"), std::string::npos);
    EXPECT_FALSE(StatOf(Temp / "out2").Exists);
}

// Names that differ in their stored bytes land in files of their own, also
// where the code page leaves a byte undefined or where a letter and an
// accent stored apart make the character another byte stands for.
TEST_F(CliTest, NamesThatDifferInTheirStoredBytesStayApartOnDisk) {
    struct TCase {
        const char* CodePage;
        std::vector<std::string> Names;
    };
    // Each row holds names that a lossy conversion could merge: bytes without a character in the
    // code page, a combining sequence next to its composed letter, or a double-byte lead without
    // its second byte. The plain "x" and the bytes of an encoded replacement character are there
    // to catch undefined bytes being dropped or replaced.
    const TCase Cases[] = {
        {"1252", {"x\x81", "x\x8D", "x\x8F", "x\x90", "x\x9D", "x", "x\xEF\xBF\xBD"}},
        {"1258", {"A\xCC", "\xC0"}}, // A and a combining grave; A grave
        {"932", {"a\x85\x40", "a\x86\x40", "a\x85", "a\x86", "a\x81\x40"}},
    };
    for (const TCase& C : Cases) {
        SCOPED_TRACE(C.CodePage);
        // The folder name carries the first test name as well, so directory names go through the
        // same conversion as file names.
        Entry Folder = Dir("d" + C.Names[0]);
        Vol V;
        for (const std::string& Name : C.Names) {
            // The stored name doubles as the content, so a file on disk can be traced to its entry
            // without predicting which name it was given.
            V.Add(File(Name, Name));
            Folder.Add(File(Name, Name));
        }
        V.Add(std::move(Folder));
        const std::string Out = Temp / (std::string("out") + C.CodePage);
        const TToolRun R = RunTool({"extract", "--codepage", C.CodePage, Write(V), Out});
        EXPECT_EQ(R.Status, 0);
        EXPECT_EQ(R.Err, "");
        // A multiset is needed because each name occurs twice, once at the root and once in the
        // folder. The 1252 row has 7 names and must give 14 files; if two names fell on one path,
        // one content would be missing, which a plain set could hide.
        std::multiset<std::string> Contents;
        for (const auto& Item : std::filesystem::recursive_directory_iterator(Out))
            if (Item.is_regular_file())
                Contents.insert(ReadFileBytes(Item.path().string()));
        std::multiset<std::string> Want(C.Names.begin(), C.Names.end());
        Want.insert(C.Names.begin(), C.Names.end());
        EXPECT_EQ(Contents, Want);
    }
}

// top.txt is valid and comes first, yet nothing is written, so all entry paths must be resolved
// before extraction starts.
TEST_F(CliTest, UnknownEntryIsAUsageErrorAndExtractsNothing) {
    const TToolRun R = RunTool({"extract", Write(Sample()), Temp / "out", "top.txt", "data/missing.txt"});
    EXPECT_EQ(R.Status, 2);
    // Searching backwards from position 0 can match only at the start, so this is a prefix test:
    // the message, then the usage heading, with the rest of the usage text left open.
    EXPECT_EQ(R.Err.rfind("olvenpak: no entry \"data/missing.txt\" in the volume\n" + std::string(Usage), 0),
              0u);
    EXPECT_FALSE(StatOf(Temp / "out").Exists);
}

TEST_F(CliTest, ThreadCountChangesNeitherFilesNorLinesNorStatus) {
    std::vector<Entry> Files;
    // The sizes grow from 5000 to 44000 bytes, so with several threads the files need different
    // amounts of work and can finish out of order.
    for (int I = 0; I < 40; ++I)
        Files.push_back(
            File("f" + std::to_string(I), std::string(5000 + 1000 * I, static_cast<char>('a' + I % 26)))
                .Compressed());
    Vol Clean;
    // The deleted entry and the ".." entry each give a warning but no error, which makes the order
    // of stderr lines part of the comparison while the status stays 0.
    Clean.Add(Dir("d", Files)).Add(File("gone").Deleted()).Add(File("..", "up"));
    Vol Failing = Clean;
    // The stored text is not a valid compressed stream, so this entry fails. The file behind it
    // must have the same fate with 8 threads as with 1, even if another thread could have reached
    // it already.
    Failing.Add(File("bad", "x").Stored("hello world").Compression(2)).Add(File("after", "after"));
    for (const Vol* V : {&Clean, &Failing}) {
        const std::string Path = Write(*V);
        std::vector<TToolRun> Runs;
        std::vector<std::set<std::string>> Trees;
        std::vector<std::string> Contents;
        for (const char* Threads : {"1", "8"}) {
            const std::string Out = Temp / (std::string("out") + Threads);
            // The output folders are kept between the two volumes, so the second volume is
            // extracted over the first one's files, equally for both thread counts.
            Runs.push_back(RunTool({"extract", "-j", Threads, Path, Out}));
            Trees.push_back(TreeOf(Out));
            std::string All;
            // The set is sorted, so the joined text has a fixed order and the two runs can be
            // compared as one string.
            for (const std::string& Name : Trees.back())
                if (Name.back() != '/')
                    All += Name + "=" + ReadFileBytes(Out + "/" + Name) + ";";
            Contents.push_back(All);
        }
        EXPECT_EQ(Runs[0].Status, Runs[1].Status);
        EXPECT_EQ(Runs[0].Err, Runs[1].Err);
        EXPECT_EQ(Trees[0], Trees[1]);
        // Comparing inside EXPECT_TRUE keeps a failure from printing both strings, which hold
        // 980000 bytes of file data each for the clean volume.
        EXPECT_TRUE(Contents[0] == Contents[1]);
        EXPECT_EQ(Runs[0].Status, V == &Clean ? 0 : 1) << Runs[0].Err;
    }
}

// A deletion without a target and a name that would leave the root are both skipped with a
// warning, and neither changes the exit status.
TEST_F(CliTest, WarningsAreLogLines) {
    const std::string V =
        Write(Vol().Add(File("gone.txt").Deleted()).Add(File("..", "x")).Add(File("k", "k")));
    const TToolRun R = RunTool({"extract", V, Temp / "out"});
    EXPECT_EQ(R.Status, 0);
    EXPECT_EQ(R.Err, "Warning: Entry is marked for deletion, but target file does not exist (gone.txt)\n"
                     "Warning: Entry not extracted, its name leaves the root path (..)\n");
}

// Entries before the failing one stay on disk and later ones are not written, so an error leaves a
// partial tree and does not roll it back.
TEST_F(CliTest, EngineErrorEndsTheRunWithTheErrorBoxText) {
    const std::string V = Write(Vol()
                                    .Add(File("first", "1"))
                                    .Add(File("bad", "x").Stored("hello world").Compression(2))
                                    .Add(File("last", "2")));
    const TToolRun R = RunTool({"extract", V, Temp / "out"});
    EXPECT_EQ(R.Status, 1);
    EXPECT_EQ(R.Out, "");
    EXPECT_EQ(R.Err, "Error: data error.\nWhile extracting \"bad\"\n");
    EXPECT_EQ(ReadFileBytes(Temp / "out/first"), "1");
    EXPECT_FALSE(StatOf(Temp / "out/last").Exists);

    // A directory already stands where the file "first" belongs, so creating the file fails with
    // the system's reason. That reason is part of the error line.
    std::filesystem::create_directories(Temp / "out2/first");
    const TToolRun Create = RunTool({"extract", V, Temp / "out2"});
    EXPECT_EQ(Create.Status, 1);
    EXPECT_EQ(Create.Err, "Error: Cannot create file \"" + Temp / "out2/first" +
                              "\". Is a directory.\nWhile extracting \"first\"\n");
}

// The offset is built from a 64-bit one because shifting a plain int by 40 would be undefined. The
// entry is reported with its full path and a backslash, whatever separator the disk uses.
TEST_F(CliTest, StreamErrorIsFollowedByTheEntry) {
    // Data past the end of the volume: no reason from the system, only the
    // entry.
    const std::string V = Write(
        Vol().Add(Dir("d", {File("first", "1"), File("bad", "abc").DataOffset(std::int64_t{1} << 40)})));
    const TToolRun R = RunTool({"extract", V, Temp / "out"});
    EXPECT_EQ(R.Status, 1);
    EXPECT_EQ(R.Err, "Error: Stream read error.\nWhile extracting \"d\\bad\"\n");
}

TEST_F(CliTest, VolumeIsNeverTheTarget) {
    // The volume extracted into its own folder holds an entry of its name;
    // one without an extension is its own default root.
    struct TCase {
        // Without a given root, "game" has no extension to cut, so the root path is the volume
        // file itself. A file entry with an empty name adds nothing to that path and ends up there
        // too. In both such cases the refusal concerns the root, so no entry line is expected.
        const char* Volume;
        bool RootGiven;
        Entry Hostile;
        const char* Refusal;
    };
    const TCase Cases[] = {{"game.pak", true, File("game.pak", "x"), "overwrite"},
                           {"game.pak", true, File("game.pak").Deleted(), "delete"},
                           {"game", false, File("").Deleted(), "overwrite"},
                           {"game", false, Dir("d"), "overwrite"}};
    for (const TCase& Case : Cases) {
        SCOPED_TRACE(Case.Volume);
        const std::string Bytes = Vol().Add(Case.Hostile).Bytes();
        const std::string V = Temp.Write(Case.Volume, Bytes);
        std::vector<std::string> Args{"extract", V};
        if (Case.RootGiven)
            Args.push_back(Temp.Path());
        const TToolRun R = RunTool(Args);
        EXPECT_EQ(R.Status, 1);
        // A refusal for one entry names it; one for the root has no entry.
        const std::string Entry = Case.RootGiven ? "While extracting \"" + Case.Hostile.Name() + "\"\n" : "";
        EXPECT_EQ(R.Err, std::string("Error: Refusing to ") + Case.Refusal + " the volume being read (" + V +
                             ")\n" + Entry);
        // The bytes are compared after the refusal, since a correct message alone would not show
        // that the volume was left untouched. It is then removed so the next case starts without
        // it.
        EXPECT_EQ(ReadFileBytes(V), Bytes);
        std::filesystem::remove(V);
    }
}

// The code page is checked before any output is made: the volume is valid, yet the root does not
// appear.
TEST_F(CliTest, UnknownCodePageIsAUsageError) {
    const TToolRun R = RunTool({"extract", "--codepage", "77777", Write(Sample()), Temp / "out"});
    EXPECT_EQ(R.Status, 2);
    EXPECT_FALSE(StatOf(Temp / "out").Exists);
}

// The script program gives the tool a pseudo-terminal, which RunTool's captured output is not. Its
// e flag passes on the tool's exit status, and what the tool writes to the terminal arrives in
// Out, including text meant for stderr.
TEST_F(CliTest, ProgressLineOnlyOnATerminalAndNotWhenQuiet) {
    if (::access("/usr/bin/script", X_OK) != 0)
        GTEST_SKIP() << "no pseudo-terminal runner (script)";
    const std::string V = Write(Sample());
    const std::string Command = std::string(OLVENPAK_BINARY) + " extract " + V + " " + Temp / "out";
    const TToolRun Shown = RunProgram({"/usr/bin/script", "-qec", Command, "/dev/null"});
    EXPECT_EQ(Shown.Status, 0);
    EXPECT_NE(Shown.Out.find("3 / 3 files"), std::string::npos) << Shown.Out;
    const TToolRun Quiet = RunProgram(
        {"/usr/bin/script", "-qec",
         std::string(OLVENPAK_BINARY) + " extract --quiet " + V + " " + Temp / "out", "/dev/null"});
    EXPECT_EQ(Quiet.Status, 0);
    EXPECT_EQ(Quiet.Out.find("files"), std::string::npos) << Quiet.Out;
}

// ---------------------------------------------------------------------------
// olvenpak test

TEST_F(CliTest, TestPassesAnIntactVolume) {
    // Directories are not counted, so the sample with its many directories still gives three.
    const TToolRun R = RunTool({"test", Write(Sample())});
    EXPECT_EQ(R.Status, 0);
    EXPECT_EQ(R.Out, "3 file entries tested, all intact\n");
    EXPECT_EQ(R.Err, "");
}

TEST_F(CliTest, TestNamesEveryDamagedEntry) {
    // A real compressed stream is made once and then reused in damaged or mislabelled form.
    // Flipping the lowest bit of its last byte spoils the check value while the compressed data in
    // front stays intact.
    const std::string Stream = File("x", "some content for a check").Compressed().StoredBytes();
    std::string BadCheck = Stream;
    BadCheck.back() = static_cast<char>(BadCheck.back() ^ 1);
    // Five of the six entries are counted, since the deleted one has no data to test. "longer"
    // declares 4 bytes for a stream that expands to 24, and "outside" points 1 GiB into a file
    // that is far smaller.
    const std::string V = Write(Vol().Add(Dir(
        "d", {File("good", "fine").Compressed(),
              File("bad-check", "some content for a check").Stored(BadCheck).Compression(2),
              File("longer", "some content for a check").Stored(Stream).Compression(2).Size(4),
              File("outside", "abc").DataOffset(1 << 30), File("gone").Deleted(), File("plain", "plain")})));
    const TToolRun R = RunTool({"test", V});
    EXPECT_EQ(R.Status, 1);
    EXPECT_EQ(R.Out, "d\\bad-check: data error\n"
                     "d\\longer: Stream holds more than 4 bytes\n"
                     "d\\outside: Stored bytes lie outside the volume file\n"
                     "5 file entries tested, 3 damaged\n");
    // Extraction of the same volume succeeds up to the bad check value.
    EXPECT_EQ(RunTool({"extract", "--quiet", V, Temp / "out", "d/longer", "d/plain"}).Status, 0);
    // The declared size limits what is written: of the 24 bytes in the stream the first 4 reach
    // the disk, and the mismatch does not change the exit status.
    EXPECT_EQ(ReadFileBytes(Temp / "out/d/longer"), "some");
}

TEST_F(CliTest, DataThatDoesNotCheckIsWrittenAsStoredWithAWarningAtTheEnd) {
    std::string Content(16044, 'x');
    for (std::size_t I = 0; I < Content.size(); ++I)
        Content[I] = static_cast<char>('a' + I * I % 23);
    // The stream expands to 16044 bytes but the entry declares 227. "longer" comes before "gone"
    // in the volume, yet its warning is expected last, so such findings are held back until the
    // other lines are out. The loop checks this with one thread and with four.
    const std::string V = Write(Vol().Add(Dir(
        "d", {File("longer", Content).Compressed().Size(227), File("gone").Deleted(), File("plain", "p")})));
    for (const char* Threads : {"1", "4"}) {
        SCOPED_TRACE(Threads);
        std::filesystem::remove_all(Temp / "out");
        const TToolRun R = RunTool({"extract", "-j", Threads, V, Temp / "out"});
        EXPECT_EQ(R.Status, 0);
        EXPECT_EQ(R.Out, "");
        EXPECT_EQ(R.Err, "Warning: Entry is marked for deletion, but target file does not exist (gone)\n"
                         "Warning: \"d\\longer\" was written as stored, but its data does not check: "
                         "Stream holds more than 227 bytes\n");
        EXPECT_EQ(ReadFileBytes(Temp / "out/d/longer"), Content.substr(0, 227));
        EXPECT_EQ(ReadFileBytes(Temp / "out/d/plain"), "p");
    }
    // The test command calls it damaged with the same words.
    EXPECT_EQ(RunTool({"test", V}).Out, "d\\longer: Stream holds more than 227 bytes\n"
                                        "2 file entries tested, 1 damaged\n");
}

TEST_F(CliTest, TestOfAMissingVolumeFails) {
    const TToolRun R = RunTool({"test", Temp / "none.pak"});
    EXPECT_EQ(R.Status, 1);
    // Just the prefix is compared, so this test does not depend on the wording of the system's
    // reason.
    EXPECT_EQ(R.Err.rfind("Error: ", 0), 0u);
}

// ---------------------------------------------------------------------------
// As the unprivileged user nobody, where permission bits bite.

class NobodyTest : public CliTest {
protected:
    void SetUp() override {
        if (::geteuid() != 0)
            GTEST_SKIP() << "needs root to switch to nobody";
        if (::access("/usr/bin/setpriv", X_OK) != 0)
            GTEST_SKIP() << "setpriv is missing";
        // The binary and everything the run touches must be reachable by
        // nobody: a copy of the binary in the folder, the folder open.
        ::chmod(Temp.Path().c_str(), 0755);
        Binary = Temp / "olvenpak";
        std::filesystem::copy_file(OLVENPAK_BINARY, Binary);
        ::chmod(Binary.c_str(), 0755);
        // A trial run with --help shows whether the switch of user works and the copied binary can
        // be started. Without it, a restricted container would make the tests fail instead of
        // being skipped.
        if (RunProgram(
                {"/usr/bin/setpriv", "--reuid=nobody", "--regid=nogroup", "--clear-groups", Binary, "--help"})
                .Status != 0)
            GTEST_SKIP() << "cannot run as nobody here";
    }
    // Clearing the supplementary groups matters, because a group inherited from root could still
    // grant access that the test expects to be denied. Args start with the olvenpak command, as
    // for RunTool.
    TToolRun AsNobody(std::vector<std::string> Args) {
        std::vector<std::string> Argv{"/usr/bin/setpriv", "--reuid=nobody", "--regid=nogroup",
                                      "--clear-groups", Binary};
        Argv.insert(Argv.end(), Args.begin(), Args.end());
        return RunProgram(std::move(Argv));
    }
    // A folder owned by nobody.
    std::string NobodyFolder(const std::string& Name) {
        const std::string Path = Temp / Name;
        std::filesystem::create_directories(Path);
        // setpriv takes the user and group by name, while chown needs numbers; 65534 is the usual
        // Linux id for both nobody and nogroup.
        EXPECT_EQ(::chown(Path.c_str(), 65534, 65534), 0);
        return Path;
    }
    std::string Binary;
};

// Both old files have mode 0444 and belong to nobody, in a folder nobody owns. Deleting a file
// needs write permission on the folder and not on the file, but opening one for writing needs it
// on the file, so overwriting takes an extra step in the tool. As old.txt exists this time, no
// warning is expected.
TEST_F(NobodyTest, ReadOnlyTargetIsOverwrittenAndReadOnlyDeletionTargetDeleted) {
    const std::string V =
        Write(Vol().Add(File("locked.txt", "new").Attributes(0x21)).Add(File("old.txt").Deleted()));
    ::chmod(V.c_str(), 0644);
    const std::string Out = NobodyFolder("out");
    for (const char* Name : {"locked.txt", "old.txt"}) {
        const std::string P = Out + "/" + Name;
        Temp.Write("out/" + std::string(Name), "old");
        ASSERT_EQ(::chown(P.c_str(), 65534, 65534), 0);
        ::chmod(P.c_str(), 0444);
    }
    const TToolRun R = AsNobody({"extract", V, Out});
    EXPECT_EQ(R.Status, 0) << R.Err;
    EXPECT_EQ(R.Err, "");
    EXPECT_EQ(ReadFileBytes(Out + "/locked.txt"), "new");
    // The mask 0222 covers the write bits of owner, group and others. None may remain, and that is
    // what makes the second run below a real repeat of the read-only case.
    EXPECT_EQ(StatOf(Out + "/locked.txt").Mode & 0222, 0u);
    EXPECT_FALSE(StatOf(Out + "/old.txt").Exists);
    // Again over its own read-only result.
    EXPECT_EQ(AsNobody({"extract", V, Out}).Status, 0);
}

// Mode 0755 lets nobody enter the folder but not create files in it, so the failure comes at the
// file and carries the system's text for a denied access.
TEST_F(NobodyTest, TargetInAFolderNobodyMayNotWriteIsAnError) {
    const std::string V = Write(Vol().Add(File("a.txt", "a")));
    ::chmod(V.c_str(), 0644);
    std::filesystem::create_directories(Temp / "closed");
    ::chmod((Temp / "closed").c_str(), 0755); // root's, not writable by nobody
    const TToolRun R = AsNobody({"extract", V, Temp / "closed"});
    EXPECT_EQ(R.Status, 1);
    EXPECT_EQ(R.Err, "Error: Cannot create file \"" + Temp / "closed/a.txt" + "\". " + std::strerror(EACCES) +
                         ".\nWhile extracting \"a.txt\"\n");
}

TEST_F(NobodyTest, UnreadableVolumeFailsBothCommands) {
    const std::string V = Write(Vol().Add(File("a.txt", "a")));
    ::chmod(V.c_str(), 0600);
    // The error number is printed as eight hexadecimal digits, so 13, the value of EACCES on
    // Linux, has six leading zeros. The same line is expected from both commands, and extract adds
    // its "Nothing to do." after it.
    const std::string Open = Format("Error: Failed to open the volume for read (Error: $%0:.8x)\n",
                                    {static_cast<std::uint32_t>(EACCES)});
    const TToolRun Test = AsNobody({"test", V});
    EXPECT_EQ(Test.Status, 1);
    EXPECT_EQ(Test.Err, Open);
    const TToolRun Extract = AsNobody({"extract", V, NobodyFolder("out")});
    EXPECT_EQ(Extract.Status, 1);
    EXPECT_EQ(Extract.Err, Open + "Nothing to do.\n");
}

TEST_F(NobodyTest, WholeDepthIsBuiltPastThePathLimit) {
    // 30 directories of 200-byte names, the file at the bottom written by
    // nobody.
    const std::string Long(200, 'd');
    Entry Deep = File("deep.txt", "deep");
    // Builds the tree from the inside out: each round wraps the current entry in one more
    // directory, so the file ends up below 30 levels. With separators that is 30 times 201, or
    // 6030 bytes, beyond the Linux path limit of 4096, while each single name stays under the 255
    // bytes allowed for a component.
    for (int I = 0; I < 30; ++I)
        Deep = Dir(Long, {std::move(Deep)});
    const std::string V = Write(Vol().Add(std::move(Deep)).Add(File("after.txt", "after")));
    ::chmod(V.c_str(), 0644);
    const std::string Out = NobodyFolder("out");
    const TToolRun R = AsNobody({"extract", V, Out});
    EXPECT_EQ(R.Status, 0) << R.Err;
    EXPECT_EQ(R.Err, "");
    EXPECT_EQ(ReadFileBytes(Out + "/after.txt"), "after");
    // The names are passed as a list because one joined path would exceed the limit for the test's
    // own read as well. The file after.txt, checked above, shows that extraction finds its way
    // back to the root after the deep branch.
    std::vector<std::string> Names(30, Long);
    Names.push_back("deep.txt");
    EXPECT_EQ(ReadDeep(Out, Names), "deep");
}

// ---------------------------------------------------------------------------
// File systems made for a case (a read-only one, a full one), mounted in a
// mount namespace of the test's own, as root and as nobody.

class MountTest : public NobodyTest, public ::testing::WithParamInterface<bool> {
protected:
    void SetUp() override {
        NobodyTest::SetUp();
        // A skip inside the base SetUp returns from that function alone. Without this check the
        // code below would go on with a setup that was cut short.
        if (IsSkipped())
            return;
        // Tries a mount in a namespace of its own and leaves the result to vanish with that
        // process. The folder path is passed as a shell argument, so it needs no quoting inside
        // the command string.
        if (::access("/usr/bin/unshare", X_OK) != 0 ||
            RunProgram(
                {"/usr/bin/unshare", "-m", "/bin/sh", "-c", "mount -t tmpfs tmpfs \"$0\"", Temp.Path()})
                    .Status != 0)
            GTEST_SKIP() << "cannot mount a file system in a namespace of its own here";
        Mount = Temp / "mnt";
        std::filesystem::create_directories(Mount);
    }
    // Runs olvenpak (as nobody for the parameter true) with a tmpfs mounted
    // at Mount with Options.
    TToolRun InMount(const std::string& Options, std::vector<std::string> Args) {
        std::vector<std::string> Argv{"/usr/bin/unshare",
                                      "-m",
                                      "/bin/sh",
                                      "-c",
                                      "mount -t tmpfs -o \"$0\" tmpfs \"$1\" && shift && exec \"$@\"",
                                      Options + ",mode=0777",
                                      Mount};
        if (GetParam())
            Argv.insert(Argv.end(),
                        {"/usr/bin/setpriv", "--reuid=nobody", "--regid=nogroup", "--clear-groups"});
        Argv.push_back(Binary);
        Argv.insert(Argv.end(), Args.begin(), Args.end());
        return RunProgram(std::move(Argv));
    }
    std::string Mount;
};

// The root folders do not exist and cannot be made, yet the error is reported for the first file,
// data/a.txt. The file system path has slashes and the entry path a backslash.
TEST_P(MountTest, ReadOnlyFileSystemIsTheReasonGiven) {
    const std::string V = Write(Sample());
    ::chmod(V.c_str(), 0644);
    const TToolRun R = InMount("ro", {"extract", V, Mount + "/new/root"});
    EXPECT_EQ(R.Status, 1);
    EXPECT_EQ(R.Err, "Error: Cannot create file \"" + Mount + "/new/root/data/a.txt\". " +
                         std::strerror(EROFS) + ".\nWhile extracting \"data\\a.txt\"\n");
}

TEST_P(MountTest, FullDiskNamesTheEntryAndTheReason) {
    std::string Noise(1 << 20, '\0');
    std::uint32_t X = 7;
    // Each step multiplies and adds modulo 2^32, which is defined for unsigned integers, and takes
    // the top byte: from 7 the first state is 3429651764 and the byte is 204. The fixed start
    // value makes the content the same in each run.
    for (char& C : Noise)
        C = static_cast<char>((X = X * 1103515245 + 12345) >> 24);
    const std::string V = Write(Vol().Add(Dir("data", {File("small.txt", "small"), File("big.bin", Noise)})));
    ::chmod(V.c_str(), 0644);
    // The file of 1 MiB cannot fit into 256 KiB, while small.txt before it can. The failed write
    // adds the system's reason after the entry name, unlike the read past the end of a volume,
    // which has none to give.
    const TToolRun R = InMount("size=256k", {"extract", V, Mount + "/out"});
    EXPECT_EQ(R.Status, 1);
    EXPECT_EQ(R.Err, "Error: Stream write error.\nWhile extracting \"data\\big.bin\": " +
                         std::string(std::strerror(ENOSPC)) + "\n");
}

// Turns the parameter into a readable test name suffix, so a failure shows at once which user it
// concerns.
INSTANTIATE_TEST_SUITE_P(Users, MountTest, ::testing::Bool(), [](const ::testing::TestParamInfo<bool>& Info) {
    return std::string(Info.param ? "AsNobody" : "AsRoot");
});

} // namespace
} // namespace olven::test
