// Extraction on Windows, judged by what the system reports afterwards:
// attributes through GetFileAttributesA, times through GetFileTime, names as
// the file system stores them, error texts from FormatMessageA.
#include "Extract.h"
#include "Format.h"
#include "Interrupt.h"
#include "OlvenPak.h"
#include "Strings.h"
#include "VolumeBuilder.h"
#include "WatchedTargets.h"
#include "WinTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <vector>

namespace olven {
namespace {

using namespace test;
using namespace wintest;

// FILETIME values counted in units of 100 ns. They differ from each other, so swapping two of them
// fails a test. LastAccess is odd and so no whole number of microseconds, and LastWrite is no
// whole number of seconds, so rounding on the way would show too.
constexpr std::uint64_t Creation = 0x01C9A3F2E6E2A000ULL;
constexpr std::uint64_t LastAccess = 0x01CA000000000007ULL;
constexpr std::uint64_t LastWrite = 0x01CB000000001234ULL;

// Fixture for one extraction: Load writes a generated volume and opens it, Extract runs the engine
// on the root entry, and the test then looks below Out(). Volume has to stay open until Extract
// returns, because the entries handed to the engine come from it.
class Win32Extract : public ::testing::Test {
protected:
    Win32Extract() {
        Extractor.RootPath = Out();
        // Each message is kept as kind, colon, text, so comparing the whole vector checks the
        // kind, the order and that nothing else was said.
        Extractor.OnMessage = [this](int Kind, const std::string& Text) {
            Messages.push_back(std::to_string(Kind) + ":" + Text);
        };
    }

    // A failed ASSERT here leaves only Load; the test that called it runs on and fails further
    // down.
    void Load(const Vol& V) {
        VolumePath = WriteBytes(Join(Temp.Path(), "v.pak"), V.Bytes());
        ASSERT_FALSE(VolumePath.empty());
        Volume.Open(VolumePath);
        ASSERT_TRUE(Volume.IsOpen());
        // The file is opened twice: Volume supplies the entries, while the engine opens the volume
        // by this name itself. Tests can therefore point the engine at a copy.
        Extractor.VolumeFileName = VolumePath;
    }

    // The error text, empty when the extraction succeeded.
    std::string Extract() {
        // Only EExtractError becomes text. Anything else that is thrown passes through and fails
        // the test, so an empty result means the extraction really ended normally.
        try {
            Extractor.ExtractEntry(Volume.Root());
        } catch (const EExtractError& E) {
            return E.what();
        }
        return {};
    }

    std::string Out() const { return Join(Temp.Path(), "out"); }
    std::string Out(const std::string& Relative) const { return Join(Out(), Relative); }

    // INVALID_FILE_ATTRIBUTES comes back when nothing stands at the path, which the tests use as
    // proof that a file is absent.
    static DWORD AttributesOf(const std::string& Path) { return ::GetFileAttributesA(Path.c_str()); }

    void ExpectTimes(const std::string& Path, std::uint64_t C, std::uint64_t A, std::uint64_t W) {
        const TTimes T = TimesOf(Path);
        ASSERT_TRUE(T.Valid) << Path;
        EXPECT_EQ(T.LastWrite, W) << Path;
        EXPECT_EQ(T.LastAccess, A) << Path;
        if (!RunningUnderWine()) { // Wine keeps no creation time of its own
            EXPECT_EQ(T.Creation, C) << Path;
        }
    }

    // Members are destroyed in reverse order, so Temp goes after Volume, whose reader holds v.pak
    // while it is open.
    TempDir Temp;
    std::string VolumePath;
    TOlvenPakVolume Volume;
    TExtractor Extractor;
    std::vector<std::string> Messages;
};

TEST_F(Win32Extract, FilesAndDirectoriesCarryTheirStoredAttributesAndTimes) {
    Load(Vol()
             .Add(Dir("data",
                      {File("locked.txt", "r/o").Attributes(0x21).Times(Creation, LastAccess, LastWrite),
                       File("secret.sys", "h+s").Attributes(0x26).Times(Creation, LastAccess, LastWrite),
                       // A directory bit on a file is masked off.
                       File("odd.txt", "odd").Attributes(0x30)})
                      .Attributes(0x16)
                      .Times(Creation, LastAccess, LastWrite))
             .Add(Dir("empty").Times(LastAccess, LastAccess, LastAccess)));
    ASSERT_EQ(Extract(), "");
    EXPECT_EQ(Messages, std::vector<std::string>{});

    // 0x17 covers read-only, hidden, system and directory. The archive bit (0x20) is left out, so
    // a stored 0x21 must show as 0x01 and 0x26 as 0x06.
    EXPECT_EQ(AttributesOf(Out("data\\locked.txt")) & 0x17, 0x01u);
    EXPECT_EQ(AttributesOf(Out("data\\secret.sys")) & 0x17, 0x06u);
    // The stored 0x30 is archive plus directory; if the directory bit got through, this would be
    // 0x10.
    EXPECT_EQ(AttributesOf(Out("data\\odd.txt")) & 0x17, 0x00u);
    // Hidden and system stay on a directory in every implementation;
    // read-only on a directory means little to Windows and nothing to Wine.
    EXPECT_EQ(AttributesOf(Out("data")) & 0x16, 0x16u);

    // Times before contents: reading a file may move its access time.
    ExpectTimes(Out("data\\locked.txt"), Creation, LastAccess, LastWrite);
    ExpectTimes(Out("data\\secret.sys"), Creation, LastAccess, LastWrite);
    // The directory's own times come after its files were written.
    ExpectTimes(Out("data"), Creation, LastAccess, LastWrite);
    ExpectTimes(Out("empty"), LastAccess, LastAccess, LastAccess);
    EXPECT_EQ(ReadFileBytes(Out("data\\locked.txt")), "r/o");
    ::SetFileAttributesA(Out("data\\locked.txt").c_str(), FILE_ATTRIBUTE_NORMAL);
}

TEST_F(Win32Extract, ReadOnlyHiddenSystemTargetsAreOverwrittenAndDeleted) {
    ASSERT_TRUE(::CreateDirectoryA(Out().c_str(), nullptr));
    ASSERT_FALSE(WriteBytes(Out("keep.txt"), "old contents").empty());
    ASSERT_FALSE(WriteBytes(Out("gone.txt"), "old").empty());
    // Read-only, hidden and system together. Windows refuses to delete a read-only file, and
    // refuses to recreate a hidden or system one when the call does not name those attributes, so
    // the engine has to deal with the old attributes first.
    ASSERT_TRUE(::SetFileAttributesA(Out("keep.txt").c_str(), 0x07));
    ASSERT_TRUE(::SetFileAttributesA(Out("gone.txt").c_str(), 0x07));
    Load(Vol()
             .Add(File("keep.txt", "new").Attributes(0x20).Times(Creation, LastAccess, LastWrite))
             .Add(File("gone.txt").Deleted())
             .Add(File("never.txt").Deleted()));
    ASSERT_EQ(Extract(), "");
    EXPECT_EQ(AttributesOf(Out("keep.txt")) & 0x07, 0u);
    ExpectTimes(Out("keep.txt"), Creation, LastAccess, LastWrite);
    EXPECT_EQ(ReadFileBytes(Out("keep.txt")), "new");
    EXPECT_EQ(AttributesOf(Out("gone.txt")), INVALID_FILE_ATTRIBUTES);
    // Deleting a file that is not there gives a message of kind 2 and does not end the run; the
    // deletion of gone.txt, which did exist, is not mentioned.
    EXPECT_EQ(Messages, std::vector<std::string>{std::string("2:") +
                                                 Format(str::DeletionTargetMissing, {"never.txt"})});
}

// The stored bytes are names in the system's ANSI code page, which decodes
// them unless another is chosen.
TEST_F(Win32Extract, NamesAreDecodedWithTheAnsiCodePage) {
    const std::string Name = "caf\xE9";
    Load(Vol().Add(Dir(Name, {File("cr\xE8me.txt", "x")})));
    ASSERT_EQ(Extract(), "");
    // The expected names come from the system's own conversion of the same bytes, so the test does
    // not depend on which ANSI code page is set.
    EXPECT_EQ(WideNamesIn(Out()), std::vector<std::wstring>{AnsiToWide(Name)});
    EXPECT_EQ(WideNamesIn(Out(Utf8(AnsiToWide(Name)))),
              std::vector<std::wstring>{AnsiToWide("cr\xE8me.txt")});
}

TEST_F(Win32Extract, RootPathWithOrWithoutBackslashGivesTheRootsTimesToTheFolder) {
    for (const char* Suffix : {"", "\\"}) {
        SCOPED_TRACE(Suffix);
        Vol V;
        // The times belong to the volume's root entry, which has no name of its own; they must end
        // up on the folder given as RootPath.
        V.Root().Times(Creation, LastAccess, LastWrite);
        V.Add(File("a.txt", "a"));
        Load(V);
        // Each pass gets its own folder, root0 without and root1 with the backslash, so the second
        // cannot pass on what the first left behind.
        const std::string Root = Join(Temp.Path(), std::string("root") + (*Suffix ? "1" : "0"));
        Extractor.RootPath = Root + Suffix;
        ASSERT_EQ(Extract(), "");
        EXPECT_EQ(ReadFileBytes(Join(Root, "a.txt")), "a");
        ExpectTimes(Root, Creation, LastAccess, LastWrite);
        // The next pass writes v.pak again, which the reader's handle would prevent.
        Volume.Close();
    }
}

TEST_F(Win32Extract, VolumeHeldByAWriterEndsWithTheSystemsText) {
    Load(Vol().Add(File("a.txt", "a")));
    // The reader's own handle keeps writers out of v.pak; the engine reads a
    // copy that another program holds open for writing.
    const std::string Copy = WriteBytes(Join(Temp.Path(), "copy.pak"), ReadFileBytes(VolumePath));
    ASSERT_FALSE(Copy.empty());
    // The writer shares both reading and writing, so the sharing violation can only come from the
    // engine, whose own open does not put up with a writer.
    THandle Writer(::CreateFileA(Copy.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                 OPEN_EXISTING, 0, nullptr));
    ASSERT_TRUE(Writer.Valid());
    Extractor.VolumeFileName = Copy;
    EXPECT_EQ(Extract(),
              Format(str::CannotOpenFile, {NativeFileSystem().FullPath(Copy),
                                           NativeFileSystem().ErrorText(ERROR_SHARING_VIOLATION)}));
    // The volume is refused before any target file is made.
    EXPECT_EQ(AttributesOf(Out("a.txt")), INVALID_FILE_ATTRIBUTES);
}

TEST_F(Win32Extract, DirectoryInTheWayEndsWithTheSystemsText) {
    ASSERT_TRUE(::CreateDirectoryA(Out().c_str(), nullptr));
    ASSERT_TRUE(::CreateDirectoryA(Out("a.txt").c_str(), nullptr));
    Load(Vol().Add(File("a.txt", "a")));
    const std::string Text = Extract();
    EXPECT_EQ(Text, Format(str::CannotCreateFile, {NativeFileSystem().FullPath(Out("a.txt")),
                                                   NativeFileSystem().ErrorText(ERROR_ACCESS_DENIED)}));
    // Guards the comparison above: if the system had no text for the code, both sides would match
    // without naming a reason.
    EXPECT_NE(NativeFileSystem().ErrorText(ERROR_ACCESS_DENIED), "");
}

// A stop as a file is created: the file the run made is removed again, one
// that replaced a read-only file stays, each said in a warning.
TEST_F(Win32Extract, StoppedRunRemovesTheFileItMadeAndNamesTheOneItReplaced) {
    ASSERT_TRUE(::CreateDirectoryA(Out().c_str(), nullptr));
    ASSERT_FALSE(WriteBytes(Out("old.txt"), "what stood there").empty());
    ASSERT_TRUE(::SetFileAttributesA(Out("old.txt").c_str(), FILE_ATTRIBUTE_READONLY));
    Load(Vol().Add(File("a.txt", "a")).Add(File("new.txt", "n")).Add(File("old.txt", "o")));
    // Items(0) is a.txt in both passes; index 1 is the file that is new, index 2 the read-only one
    // already there.
    for (const std::int32_t Index : {1, 2}) {
        const std::string Name = Index == 1 ? "new.txt" : "old.txt";
        SCOPED_TRACE(Name);
        std::atomic<bool> Stop{false};
        // The flag goes up only at the creation of the named file, so a.txt is already complete
        // and the stop falls between creating the second file and finishing it.
        TWatchedTargets Stopping([&](TWatchedTargets::TCall Call, const TTargetPath& Path) {
            if (Call == TWatchedTargets::TCall::CreateFile && TWatchedTargets::EndsWith(Path, Name))
                Stop = true;
        });
        TExtractor Engine(Stopping);
        Engine.RootPath = Out();
        Engine.VolumeFileName = VolumePath;
        Engine.Stop = &Stop;
        std::vector<std::string> Warnings;
        Engine.OnMessage = [&](int, const std::string& Text) { Warnings.push_back(Text); };
        const std::vector<const TOlvenPakEntry*> Entries{Volume.Root().Items(0), Volume.Root().Items(Index)};
        // A stop arrives as EStopped, not as an error text.
        EXPECT_THROW(Engine.ExtractEntries(Entries), EStopped);
        const std::string Full = NativeFileSystem().FullPath(Out(Name));
        EXPECT_EQ(ReadFileBytes(Out("a.txt")), "a");
        if (Index == 1) {
            EXPECT_EQ(AttributesOf(Out(Name)), INVALID_FILE_ATTRIBUTES);
            EXPECT_EQ(Warnings, std::vector<std::string>{Format(str::ExtractStoppedRemoved, {Full})});
        } else {
            // The old contents are already gone and the new ones not yet written, so the file is
            // left empty and the warning calls it incomplete.
            EXPECT_EQ(ReadFileBytes(Out(Name)), "");
            EXPECT_EQ(Warnings, std::vector<std::string>{Format(str::ExtractStoppedIncomplete, {Full})});
        }
    }
}

// A file that nobody holds open can be opened without sharing.
bool NobodyHolds(const std::string& Path) {
    // Share mode 0 makes the open fail while any other handle to the file is open. It fails for a
    // missing file as well, so true also shows that the file exists.
    THandle Handle(
        ::CreateFileA(Path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, 0));
    return Handle.Valid();
}

TEST_F(Win32Extract, FailingEntriesLeaveNoHandleOpen) {
    ASSERT_TRUE(::CreateDirectoryA(Out().c_str(), nullptr));
    ASSERT_TRUE(::CreateDirectoryA(Out("blocked").c_str(), nullptr));
    Load(Vol()
             .Add(File("short.txt", "abc").Size(1000))                              // the volume ends first
             .Add(File("damaged.txt", "zzzz").Compressed().Stored("not zlib data")) // inflate fails
             .Add(File("blocked", "x"))); // a directory is in the way
    // The reader holds v.pak; the engine reads a copy nobody else opens.
    const std::string Copy = WriteBytes(Join(Temp.Path(), "copy.pak"), ReadFileBytes(VolumePath));
    ASSERT_FALSE(Copy.empty());
    Extractor.VolumeFileName = Copy;
    // In the order of the volume's entries, since the loop pairs them by index. An empty text
    // means that only the start of the message is compared.
    const std::vector<std::pair<std::string, std::string>> Cases = {
        {"short.txt", "Stream read error"}, {"damaged.txt", "data error"}, {"blocked", ""}};
    for (std::int32_t I = 0; I < Volume.Root().Count(); ++I) {
        const auto& [Name, Text] = Cases[static_cast<std::size_t>(I)];
        SCOPED_TRACE(Name);
        std::string Error;
        try {
            // Entries are extracted one at a time, because the first error would end a run over
            // all of them.
            Extractor.ExtractEntry(*Volume.Root().Items(I));
        } catch (const EExtractError& E) {
            Error = E.what();
        }
        if (!Text.empty()) {
            EXPECT_EQ(Error, Text);
        } else {
            // rfind with position 0 tests for a prefix; the path and the system's reason follow
            // it.
            EXPECT_EQ(Error.rfind("Cannot create file", 0), 0u) << Error;
        }
        EXPECT_TRUE(NobodyHolds(Copy));
        // "blocked" is a directory, which CreateFileA does not open without
        // FILE_FLAG_BACKUP_SEMANTICS.
        if (Name != "blocked") {
            EXPECT_TRUE(NobodyHolds(Out(Name)));
        }
    }
}

// ---------------------------------------------------------------------------
// Reparse points, hard links and the volume inside the root. Wine makes
// symbolic links it then does not show as reparse points: those cases only
// run where the system shows them.

bool IsReparsePoint(const std::string& Path) {
    const DWORD Found = ::GetFileAttributesA(Path.c_str());
    // INVALID_FILE_ATTRIBUTES has every bit set, the reparse bit included, so it must be ruled out
    // first or a missing path would count as a link.
    return Found != INVALID_FILE_ATTRIBUTES && (Found & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
}

TEST_F(Win32Extract, LinkWhereADirectoryGoesEndsTheExtraction) {
    ASSERT_TRUE(::CreateDirectoryA(Out().c_str(), nullptr));
    const std::string Outside = Join(Temp.Path(), "outside");
    ASSERT_TRUE(::CreateDirectoryA(Outside.c_str(), nullptr));
    // Creating a link may need a privilege the account lacks, hence a skip and not a failure.
    if (!::CreateSymbolicLinkA(Out("d").c_str(), Outside.c_str(), SYMBOLIC_LINK_FLAG_DIRECTORY) ||
        !IsReparsePoint(Out("d")))
        GTEST_SKIP() << "no directory links here";
    Load(Vol().Add(Dir("d", {File("evil.txt", "evil")})));
    // The error names the link inside the root, not the folder it leads to.
    EXPECT_EQ(Extract(), Format(str::ExtractThroughLink, {NativeFileSystem().FullPath(Out("d"))}));
    EXPECT_EQ(AttributesOf(Join(Outside, "evil.txt")), INVALID_FILE_ATTRIBUTES);
}

TEST_F(Win32Extract, LinkWhereAFileGoesIsReplaced) {
    ASSERT_TRUE(::CreateDirectoryA(Out().c_str(), nullptr));
    const std::string Outside = WriteBytes(Join(Temp.Path(), "victim"), "keep");
    if (!::CreateSymbolicLinkA(Out("f.txt").c_str(), Outside.c_str(), 0) || !IsReparsePoint(Out("f.txt")))
        GTEST_SKIP() << "no file links here";
    // The stored read-only bit matters: were the attributes set through the link, the file outside
    // would become read-only, which is checked below.
    Load(Vol().Add(File("f.txt", "new").Attributes(0x21)));
    EXPECT_EQ(Extract(), "");
    EXPECT_EQ(ReadFileBytes(Outside), "keep");
    EXPECT_EQ(AttributesOf(Outside) & FILE_ATTRIBUTE_READONLY, 0u);
    EXPECT_EQ(ReadFileBytes(Out("f.txt")), "new");
    EXPECT_EQ(AttributesOf(Out("f.txt")) & FILE_ATTRIBUTE_REPARSE_POINT, 0u);
}

TEST_F(Win32Extract, HardLinkWhereAFileGoesIsReplaced) {
    ASSERT_TRUE(::CreateDirectoryA(Out().c_str(), nullptr));
    const std::string Outside = WriteBytes(Join(Temp.Path(), "victim"), "keep");
    // A hard link is no reparse point and shares its data with the other name, so writing in place
    // would change the file outside. Only a new file under this name keeps both contents apart.
    ASSERT_TRUE(::CreateHardLinkA(Out("h.txt").c_str(), Outside.c_str(), nullptr));
    Load(Vol().Add(File("h.txt", "new")));
    EXPECT_EQ(Extract(), "");
    EXPECT_EQ(ReadFileBytes(Outside), "keep");
    EXPECT_EQ(ReadFileBytes(Out("h.txt")), "new");
}

TEST_F(Win32Extract, VolumeIsNeverOverwrittenNorDeleted) {
    ASSERT_TRUE(::CreateDirectoryA(Out().c_str(), nullptr));
    for (const bool Deletion : {false, true}) {
        SCOPED_TRACE(Deletion ? "deletion" : "file");
        // The entry bears the name of the volume itself, which lies in the root, so extracting it
        // would hit the file being read.
        const Vol V = Vol().Add(Deletion ? File("game.pak").Deleted() : File("game.pak", "new"));
        const std::string Bytes = V.Bytes();
        VolumePath = WriteBytes(Out("game.pak"), Bytes);
        Volume.Open(VolumePath);
        ASSERT_TRUE(Volume.IsOpen());
        Extractor.VolumeFileName = VolumePath;
        EXPECT_EQ(Extract(), Format(Deletion ? str::RefusingToDeleteVolume : str::RefusingToOverwriteVolume,
                                    {NativeFileSystem().FullPath(VolumePath)}));
        // Closed so that the next pass can write game.pak again.
        Volume.Close();
        EXPECT_EQ(ReadFileBytes(VolumePath), Bytes);
    }
    // The volume as the root path.
    Load(Vol().Add(File("a.txt", "a")));
    // Here the root is the volume file itself, not a folder; the refusal is the same as for
    // overwriting it.
    Extractor.RootPath = VolumePath;
    EXPECT_EQ(Extract(), Format(str::RefusingToOverwriteVolume, {NativeFileSystem().FullPath(VolumePath)}));
}

} // namespace
} // namespace olven
