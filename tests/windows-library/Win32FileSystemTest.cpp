// The Win32 file layer, checked through the system's own view of the files
// (GetFileAttributesA, GetFileTime, CreateFileA with other sharing).
#include "Platform.h"
#include "VolumeBuilder.h"
#include "WinTestSupport.h"

#include <gtest/gtest.h>

#include <cctype>
#include <ostream>
#include <string>
#include <vector>

namespace olven {
namespace {

using test::TempDir;
using namespace wintest;

// Runs the native file system against real files and checks its results with raw Win32 calls,
// helper functions, or by asking the layer again. Tests that touch the disk work in a TempDir of
// their own, so none depends on what another left behind. Setup goes through the system directly
// where a particular sharing mode or an existing folder is needed, and the call under test then
// goes through the one object this function returns. Error codes come back either through an out
// parameter, when opening fails, or through LastError() on a file already open.
TFileSystem& Fs() {
    return NativeFileSystem();
}

// ---------------------------------------------------------------- reading

// A name in the test folder and the system code an operation on it fails with.
struct TNameCase {
    const char* Name;
    TErrorCode Expected;
};

// GoogleTest finds this overload by its name and prints a failing parameter with it, instead of
// dumping the bytes of the struct.
void PrintTo(const TNameCase& Case, std::ostream* Out) {
    *Out << '"' << Case.Name << "\" -> " << Case.Expected;
}

class OpenReadError : public ::testing::TestWithParam<TNameCase> {};

// All five cases share one setup, so each name finds the state its expected code depends on: a
// held file, a folder, or nothing at all.
TEST_P(OpenReadError, ReportsTheSystemCode) {
    TempDir Dir;
    const std::string Base = Dir.Path();
    WriteBytes(Join(Base, "held.pak"), "x");
    // Opening a directory as if it were a file is refused with access denied, not with file not
    // found, so the folder has to exist.
    ASSERT_TRUE(::CreateDirectoryA(Join(Base, "folder").c_str(), nullptr));
    // Another program writing the volume keeps readers out.
    THandle Writer(::CreateFileA(Join(Base, "held.pak").c_str(), GENERIC_WRITE,
                                 FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr));
    // The handle must stay open until OpenRead has run. It shares both reading and writing itself,
    // so the sharing violation can only come from OpenRead not tolerating a writer.
    ASSERT_TRUE(Writer.Valid());

    const std::string Name = GetParam().Name;
    TErrorCode Error = 0;
    // The empty name is passed on bare; joined to Base it would no longer be empty and the case
    // would test another path.
    auto File = Fs().OpenRead(Name.empty() ? Name : Join(Base, Name), Error);
    EXPECT_EQ(File, nullptr);
    EXPECT_EQ(Error, GetParam().Expected);
}

INSTANTIATE_TEST_SUITE_P(Win32, OpenReadError,
                         ::testing::Values(TNameCase{"missing.pak", ERROR_FILE_NOT_FOUND},
                                           TNameCase{"nowhere\\missing.pak", ERROR_PATH_NOT_FOUND},
                                           TNameCase{"", ERROR_PATH_NOT_FOUND},
                                           TNameCase{"folder", ERROR_ACCESS_DENIED},
                                           TNameCase{"held.pak", ERROR_SHARING_VIOLATION}),
                         [](const auto& Info) {
                             // GoogleTest accepts only letters, digits and underscores in these
                             // names. "nowhere\missing.pak" at index 1 becomes
                             // "Case1_nowhere_missing_pak"; the index keeps names distinct even
                             // where two would turn out alike, and the empty name still gives
                             // "Case2_".
                             std::string Name;
                             for (char C : std::string(Info.param.Name))
                                 Name += std::isalnum(static_cast<unsigned char>(C)) ? C : '_';
                             return "Case" + std::to_string(Info.index) + "_" + Name;
                         });

TEST(Win32ReadFile, SharesForReadingAndKeepsWritersOut) {
    TempDir Dir;
    const std::string Path = WriteBytes(Join(Dir.Path(), "v.pak"), "data");
    // Starts at a nonzero value, so the later check for 0 proves that a successful open writes the
    // code.
    TErrorCode Error = 1;
    auto Reader = Fs().OpenRead(Path, Error);
    ASSERT_NE(Reader, nullptr);
    EXPECT_EQ(Error, 0u);

    // The extraction opens the volume a second time beside the reader.
    auto Second = Fs().OpenRead(Path, Error);
    EXPECT_NE(Second, nullptr);
    // This open grants every kind of sharing it needs to, so its refusal shows that the readers
    // hold the file against writers.
    THandle Writer(::CreateFileA(Path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                 OPEN_EXISTING, 0, nullptr));
    EXPECT_FALSE(Writer.Valid());
    EXPECT_EQ(::GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
}

TEST(Win32ReadFile, DeliversExactlyAndFewerOnlyAtTheEnd) {
    TempDir Dir;
    const std::string Path = WriteBytes(Join(Dir.Path(), "v.pak"), "0123456789");
    TErrorCode Error = 0;
    auto File = Fs().OpenRead(Path, Error);
    ASSERT_NE(File, nullptr);

    char Buffer[16] = {};
    // A value no read here can return, so a Read that left the count alone would be noticed. The
    // ten bytes then come as 4, as the remaining 6 of 16 asked for, and as 0, with each call still
    // returning true.
    std::uint32_t Got = 99;
    ASSERT_TRUE(File->Read(Buffer, 4, Got));
    EXPECT_EQ(Got, 4u);
    EXPECT_EQ(std::string(Buffer, 4), "0123");
    ASSERT_TRUE(File->Read(Buffer, 16, Got));
    EXPECT_EQ(Got, 6u);
    EXPECT_EQ(std::string(Buffer, 6), "456789");
    ASSERT_TRUE(File->Read(Buffer, 16, Got));
    EXPECT_EQ(Got, 0u);
    // A short read at the end is no failure of the system.
    EXPECT_EQ(File->LastError(), 0u);
}

TEST(Win32ReadFile, SeeksAndSizesWith64Bits) {
    TempDir Dir;
    const std::string Path = Join(Dir.Path(), "big.pak");
    const std::int64_t Size = 0x100000010LL; // 4 GiB + 16, sparse where the file system allows
    // The marks lie on both sides of the 2 GiB and 4 GiB limits, where signed and unsigned 32-bit
    // offsets break. Cut to 32 bits, 0x100000004 would become 4, where the file holds only zeros,
    // and the text would not match. The last mark ends at 0x10000000A, still inside the file.
    const std::vector<std::pair<std::int64_t, std::string>> Marks = {
        {0x7FFFFFF0LL, "below2"}, {0x80000000LL, "at2"}, {0xFFFFFFF0LL, "below4"}, {0x100000004LL, "above4"}};
    {
        // Opened with no sharing, so the enclosing block has to end and close this handle before
        // OpenRead can succeed.
        THandle Out(::CreateFileA(Path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                  FILE_ATTRIBUTE_NORMAL, nullptr));
        ASSERT_TRUE(Out.Valid());
        // DeviceIoControl needs this variable when no overlapped structure is given. Its result is
        // not checked, because a file system without sparse files can still run the test, only
        // using the full space.
        DWORD Returned = 0;
        ::DeviceIoControl(Out.Get(), FSCTL_SET_SPARSE, nullptr, 0, nullptr, 0, &Returned, nullptr);
        LARGE_INTEGER End;
        End.QuadPart = Size;
        // SetEndOfFile puts the end at the current file pointer, so the pointer has to move there
        // first.
        ASSERT_TRUE(::SetFilePointerEx(Out.Get(), End, nullptr, FILE_BEGIN));
        ASSERT_TRUE(::SetEndOfFile(Out.Get()));
        for (const auto& [Position, Text] : Marks) {
            LARGE_INTEGER At;
            At.QuadPart = Position;
            ASSERT_TRUE(::SetFilePointerEx(Out.Get(), At, nullptr, FILE_BEGIN));
            DWORD Put = 0;
            ASSERT_TRUE(::WriteFile(Out.Get(), Text.data(), static_cast<DWORD>(Text.size()), &Put, nullptr));
        }
    }
    TErrorCode Error = 0;
    auto File = Fs().OpenRead(Path, Error);
    ASSERT_NE(File, nullptr);
    EXPECT_EQ(File->Size(), Size);
    // Going from the last mark to the first makes every step after the first a backward seek, so
    // reading on from the old position can never give the right text by chance.
    for (auto It = Marks.rbegin(); It != Marks.rend(); ++It) {
        ASSERT_TRUE(File->Seek(It->first)) << It->first;
        char Buffer[8] = {};
        std::uint32_t Got = 0;
        ASSERT_TRUE(File->Read(Buffer, static_cast<std::uint32_t>(It->second.size()), Got));
        EXPECT_EQ(std::string(Buffer, Got), It->second) << It->first;
    }
}

TEST(Win32ReadFile, FailedSeekKeepsTheSystemCode) {
    TempDir Dir;
    TErrorCode Error = 0;
    auto File = Fs().OpenRead(WriteBytes(Join(Dir.Path(), "v.pak"), "abc"), Error);
    ASSERT_NE(File, nullptr);
    // A position before the start of the file is refused by the system, and the code must still be
    // readable from the file object afterwards.
    EXPECT_FALSE(File->Seek(-1));
    EXPECT_EQ(File->LastError(), static_cast<TErrorCode>(ERROR_NEGATIVE_SEEK));
}

// ---------------------------------------------------------------- writing

TEST(Win32WriteFile, ReplacesAnExistingFileAndHoldsItAlone) {
    TempDir Dir;
    // Longer than the new text: if the old file were overwritten without being emptied, "new"
    // would be followed by " contents".
    const std::string Path = WriteBytes(Join(Dir.Path(), "t.txt"), "old contents");
    TErrorCode Error = 1;
    auto File = Fs().CreateWrite(Path, Error);
    ASSERT_NE(File, nullptr);
    EXPECT_EQ(Error, 0u);
    // Asks only to read and shares both ways, so what refuses it is the exclusive hold of File.
    THandle Other(::CreateFileA(Path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                OPEN_EXISTING, 0, 0));
    EXPECT_FALSE(Other.Valid());
    ASSERT_TRUE(File->Write("new", 3));
    // The file has to be closed before it is read back, since until then no second handle is
    // admitted.
    ASSERT_TRUE(File->Close());
    EXPECT_EQ(test::ReadFileBytes(Path), "new");
}

class CreateWriteError : public ::testing::TestWithParam<TNameCase> {};

TEST_P(CreateWriteError, ReportsTheSystemCodeAndItsText) {
    TempDir Dir;
    // Gives the "folder" case a directory standing where the file should be created.
    ASSERT_TRUE(::CreateDirectoryA(Join(Dir.Path(), "folder").c_str(), nullptr));
    TErrorCode Error = 0;
    auto File = Fs().CreateWrite(Join(Dir.Path(), GetParam().Name), Error);
    EXPECT_EQ(File, nullptr);
    EXPECT_EQ(Error, GetParam().Expected);
    // System message texts normally end in a line break. ErrorText must return a single line
    // without that break or a trailing blank.
    const std::string Text = Fs().ErrorText(Error);
    EXPECT_FALSE(Text.empty());
    EXPECT_EQ(Text.find_first_of("\r\n"), std::string::npos) << Text;
    EXPECT_NE(Text.back(), ' ');
}

INSTANTIATE_TEST_SUITE_P(Win32, CreateWriteError,
                         ::testing::Values(TNameCase{"folder", ERROR_ACCESS_DENIED},
                                           TNameCase{"nowhere\\t.txt", ERROR_PATH_NOT_FOUND},
                                           TNameCase{"bad<name>.txt", ERROR_INVALID_NAME}),
                         [](const auto& Info) { return "Case" + std::to_string(Info.index); });

TEST(Win32FileSystem, ErrorTextIsEmptyForACodeWithoutText) {
    // Bit 29 is set in this code. Windows reserves that bit for codes defined by applications, so
    // the system has no message for it and the result is an empty string.
    EXPECT_EQ(Fs().ErrorText(0x2000FFFFu), "");
}

// ---------------------------------------------------------------- directories

struct TPathCase {
    // Relative to the test folder. The last component counts as a file name and is not created,
    // unless the path ends in a separator: "a\b\" makes both a and b, while "have\x\y" makes only
    // have\x.
    const char* Target;
    std::vector<const char*> Created;
    std::vector<const char*> NotCreated;
};

void PrintTo(const TPathCase& Case, std::ostream* Out) {
    *Out << '"' << Case.Target << '"';
}

class MakeSureDirectoryPathExists : public ::testing::TestWithParam<TPathCase> {};

TEST_P(MakeSureDirectoryPathExists, CreatesEveryMissingParentButNotTheLastComponent) {
    TempDir Dir;
    // A parent that is already there must be passed over, not reported as a failure.
    ASSERT_TRUE(::CreateDirectoryA(Join(Dir.Path(), "have").c_str(), nullptr));
    EXPECT_TRUE(Fs().MakeSureDirectoryPathExists(Join(Dir.Path(), GetParam().Target)));
    for (const char* Name : GetParam().Created)
        EXPECT_TRUE(Fs().DirectoryExists(Join(Dir.Path(), Name))) << Name;
    // Asks for attributes instead of calling DirectoryExists, which would also say no if a file
    // had been created under that name.
    for (const char* Name : GetParam().NotCreated)
        EXPECT_EQ(::GetFileAttributesA(Join(Dir.Path(), Name).c_str()), INVALID_FILE_ATTRIBUTES) << Name;
}

// Forward slashes and doubled backslashes must separate components just as a single backslash
// does. For "file.txt" alone the only parent is the test folder, so the call succeeds and creates
// nothing.
INSTANTIATE_TEST_SUITE_P(
    Win32, MakeSureDirectoryPathExists,
    ::testing::Values(TPathCase{"a\\b\\c\\file.txt", {"a", "a\\b", "a\\b\\c"}, {"a\\b\\c\\file.txt"}},
                      TPathCase{"a\\b\\", {"a", "a\\b"}, {}},
                      TPathCase{"have\\x\\y", {"have\\x"}, {"have\\x\\y"}},
                      TPathCase{"a/b/file", {"a", "a\\b"}, {"a\\b\\file"}},
                      TPathCase{"a\\\\b\\file", {"a", "a\\b"}, {"a\\b\\file"}},
                      TPathCase{"file.txt", {}, {"file.txt"}}));

TEST(Win32FileSystem, MakeSureDirectoryPathExistsFailsBelowAFile) {
    TempDir Dir;
    WriteBytes(Join(Dir.Path(), "plain"), "x");
    // A file cannot have entries below it, so the missing parent "plain\sub" cannot be made and
    // the call reports failure.
    EXPECT_FALSE(Fs().MakeSureDirectoryPathExists(Join(Dir.Path(), "plain\\sub\\file")));
    EXPECT_FALSE(Fs().DirectoryExists(Join(Dir.Path(), "plain\\sub")));
}

TEST(Win32FileSystem, ExistenceTestsTellFilesFromDirectories) {
    TempDir Dir;
    const std::string File = WriteBytes(Join(Dir.Path(), "f"), "x");
    const std::string Folder = Join(Dir.Path(), "d");
    EXPECT_TRUE(Fs().CreateDirectory(Folder));
    // Creating a directory that exists is a failure here, unlike in MakeSureDirectoryPathExists.
    EXPECT_FALSE(Fs().CreateDirectory(Folder));
    EXPECT_TRUE(Fs().FileExists(File));
    EXPECT_FALSE(Fs().DirectoryExists(File));
    EXPECT_TRUE(Fs().DirectoryExists(Folder));
    EXPECT_FALSE(Fs().FileExists(Folder));
    EXPECT_FALSE(Fs().FileExists(Join(Dir.Path(), "none")));
    EXPECT_FALSE(Fs().DirectoryExists(Join(Dir.Path(), "none")));
    EXPECT_FALSE(Fs().FileExists(""));
    EXPECT_FALSE(Fs().DirectoryExists(""));
}

// ---------------------------------------------------------------- attributes

class FileAttributes : public ::testing::TestWithParam<std::uint32_t> {};

// The file is set back to normal at the end, because Windows will not delete a read-only file and
// the test folder has to be cleared.
TEST_P(FileAttributes, RoundTripThroughTheSystem) {
    TempDir Dir;
    const std::string Path = WriteBytes(Join(Dir.Path(), "f"), "x");
    const std::uint32_t Wanted = GetParam();
    ASSERT_TRUE(Fs().SetFileAttributes(Path, Wanted));
    std::uint32_t Got = 0;
    ASSERT_TRUE(Fs().GetFileAttributes(Path, Got));
    EXPECT_EQ(Got, static_cast<std::uint32_t>(::GetFileAttributesA(Path.c_str())));
    // Only the read-only, hidden and system bits are held against the request; the system may add
    // or drop others, such as archive and normal. The full value is compared with the system's own
    // answer instead.
    EXPECT_EQ(Got & 0x7, Wanted & 0x7);
    EXPECT_EQ(Got & FILE_ATTRIBUTE_DIRECTORY, 0u);
    ::SetFileAttributesA(Path.c_str(), FILE_ATTRIBUTE_NORMAL);
}

INSTANTIATE_TEST_SUITE_P(Win32, FileAttributes, ::testing::Values(0x01u, 0x02u, 0x04u, 0x27u, 0x20u, 0x80u));

TEST(Win32FileSystem, DeletesAReadOnlyHiddenSystemFileOnceItIsNormal) {
    TempDir Dir;
    const std::string Path = WriteBytes(Join(Dir.Path(), "f"), "x");
    ASSERT_TRUE(Fs().SetFileAttributes(Path, 0x27));
    EXPECT_FALSE(Fs().DeleteFile(Path)); // the system keeps read-only files
    // Read-only blocks deleting the file but not changing its attributes, so this step opens the
    // way for the second DeleteFile.
    EXPECT_TRUE(Fs().SetFileAttributes(Path, FILE_ATTRIBUTE_NORMAL));
    EXPECT_TRUE(Fs().DeleteFile(Path));
    EXPECT_FALSE(Fs().FileExists(Path));
}

TEST(Win32FileSystem, MissingEntryHasNoAttributes) {
    TempDir Dir;
    // A marker value: a failed query must leave the caller's variable as it was.
    std::uint32_t Got = 12345;
    EXPECT_FALSE(Fs().GetFileAttributes(Join(Dir.Path(), "none"), Got));
    EXPECT_EQ(Got, 12345u);
}

// ---------------------------------------------------------------- times

// Three distinct stamps, the last one not a whole number of seconds.
constexpr std::uint64_t Creation = 0x01C9A3F2E6E2A000ULL;
constexpr std::uint64_t LastAccess = 0x01CA000000000000ULL;
constexpr std::uint64_t LastWrite = 0x01CB000000001234ULL;

TEST(Win32FileTimes, ApplyAllThreeToAReadOnlyFile) {
    TempDir Dir;
    const std::string Path = WriteBytes(Join(Dir.Path(), "f"), "x");
    // Set before the times, to show that stamping needs no right to write the file's contents.
    ASSERT_TRUE(Fs().SetFileAttributes(Path, FILE_ATTRIBUTE_READONLY));
    ASSERT_TRUE(Fs().SetFileTimes(Path, false, Creation, LastAccess, LastWrite));
    const TTimes T = TimesOf(Path);
    ASSERT_TRUE(T.Valid);
    EXPECT_EQ(T.LastWrite, LastWrite);
    EXPECT_EQ(T.LastAccess, LastAccess);
    if (!RunningUnderWine()) { // Wine keeps no creation time of its own
        EXPECT_EQ(T.Creation, Creation);
    }
    ::SetFileAttributesA(Path.c_str(), FILE_ATTRIBUTE_NORMAL);
}

TEST(Win32FileTimes, ZeroStampKeepsThatTime) {
    TempDir Dir;
    const std::string Path = WriteBytes(Join(Dir.Path(), "f"), "x");
    ASSERT_TRUE(Fs().SetFileTimes(Path, false, Creation, LastAccess, LastWrite));
    // Zero leaves a stamp alone. The write time moves on by 10000000 steps of 100 nanoseconds, one
    // second, which proves that this second call took effect.
    ASSERT_TRUE(Fs().SetFileTimes(Path, false, 0, 0, LastWrite + 10000000));
    const TTimes T = TimesOf(Path);
    EXPECT_EQ(T.LastAccess, LastAccess);
    EXPECT_EQ(T.LastWrite, LastWrite + 10000000);
}

TEST(Win32FileTimes, DirectoriesNeedTheirOwnForm) {
    TempDir Dir;
    const std::string Folder = Join(Dir.Path(), "d");
    ASSERT_TRUE(Fs().CreateDirectory(Folder));
    // The flag has to match what the path names: false is refused for a directory, and true works.
    // Windows opens a directory handle only when specially asked to.
    EXPECT_FALSE(Fs().SetFileTimes(Folder, false, Creation, LastAccess, LastWrite));
    ASSERT_TRUE(Fs().SetFileTimes(Folder, true, Creation, LastAccess, LastWrite));
    const TTimes T = TimesOf(Folder);
    ASSERT_TRUE(T.Valid);
    EXPECT_EQ(T.LastWrite, LastWrite);
    EXPECT_EQ(T.LastAccess, LastAccess);
    EXPECT_FALSE(Fs().SetFileTimes(Join(Dir.Path(), "none"), true, Creation, LastAccess, LastWrite));
}

// ---------------------------------------------------------------- names

// Paths are UTF-8, whatever the ANSI code page holds: a name beyond it, in a
// folder beyond it, lands as it is.
TEST(Win32FileSystem, NamesPassAsUtf8) {
    TempDir Dir;
    const std::string Folder = Join(Dir.Path(), "\xE6\xB5\x8B\xE8\xAF\x95"); // U+6D4B U+8BD5
    const std::string Name = "caf\xC3\xA9 \xC3\x86 \xCE\xB1.txt";            // é Æ α
    ASSERT_TRUE(Fs().CreateDirectory(Folder));
    TErrorCode Error = 0;
    auto File = Fs().CreateWrite(Join(Folder, Name), Error);
    ASSERT_NE(File, nullptr) << Error;
    ASSERT_TRUE(File->Close());
    EXPECT_TRUE(Fs().FileExists(Join(Folder, Name)));
    EXPECT_TRUE(Fs().DirectoryExists(Folder));

    // Lists the names as the system stores them, in UTF-16. Checking through Fs() alone would miss
    // a wrong conversion made the same way on creating and on looking up.
    EXPECT_EQ(WideNamesIn(Dir.Path()), std::vector<std::wstring>{L"\u6D4B\u8BD5"});
    EXPECT_EQ(WideNamesIn(Join(Folder, "")), std::vector<std::wstring>{L"caf\u00E9 \u00C6 \u03B1.txt"});
    EXPECT_EQ(Fs().FullPath(Join(Folder, Name)), Join(Folder, Name));
}

TEST(Win32FileSystem, FullPathIsAbsoluteAgainstTheCurrentFolder) {
    char Current[MAX_PATH + 1];
    const DWORD Length = ::GetCurrentDirectoryA(sizeof Current, Current);
    ASSERT_GT(Length, 0u);
    // On success the returned length leaves out the terminating null, so it is exactly the number
    // of characters to copy.
    std::string Expected(Current, Length);
    // The root of a drive, such as C:\, already ends in a backslash, and a second one would spoil
    // the comparison.
    if (Expected.back() != '\\')
        Expected += '\\';
    EXPECT_EQ(Fs().FullPath("sub\\v.pak"), Expected + "sub\\v.pak");
    // The ".." is resolved from the text of the path alone; the test never creates C:\x.
    EXPECT_EQ(Fs().FullPath("C:\\x\\..\\v.pak"), "C:\\v.pak");
    EXPECT_EQ(Fs().FullPath(""), "");
}

} // namespace
} // namespace olven
