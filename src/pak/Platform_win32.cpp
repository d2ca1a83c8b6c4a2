// Win32 implementation of the platform file layer.
//
// Paths are handed to the ANSI ("A") functions as they are: the bytes stored
// in a volume are names in the ANSI code page. Error codes are GetLastError
// values, texts come from FormatMessageA.
#include "Platform.h"

#include "WinApi.h"

#include <vector>

namespace olven {
namespace {

// The system keeps one error code per thread and later calls may overwrite it, so this has to run
// straight after the call that failed, before any other system call.
TErrorCode LastErrorCode() {
    return static_cast<TErrorCode>(::GetLastError());
}

class TWin32ReadFile final : public TReadFile {
public:
    explicit TWin32ReadFile(HANDLE Handle) : FHandle(Handle) {}

    bool Read(void* Buffer, std::uint32_t Count, std::uint32_t& Delivered) override {
        // Set before the first read, so that after a failure it still tells how many bytes had
        // arrived by then.
        Delivered = 0;
        auto* Out = static_cast<unsigned char*>(Buffer);
        // A disk file delivers everything up to its end in one call; the loop
        // only matters for devices that return less.
        while (Delivered < Count) {
            DWORD Got = 0;
            // Each round goes on where the last one ended: with Count 100 and 60 bytes delivered,
            // the next call asks for 40 bytes at Out + 60.
            if (!::ReadFile(FHandle.Get(), Out + Delivered, Count - Delivered, &Got, nullptr)) {
                FLastError = LastErrorCode();
                return false;
            }
            // Success with zero bytes means the end of the file. The method then returns true with
            // Delivered below Count and leaves FLastError alone, so a caller finds a short read
            // only by comparing the two counts.
            if (Got == 0)
                break;
            Delivered += Got;
        }
        return true;
    }

    bool Seek(std::int64_t Position) override {
        LARGE_INTEGER Distance;
        Distance.QuadPart = Position;
        LARGE_INTEGER Reached;
        Reached.QuadPart = 0;
        // FILE_BEGIN makes Position absolute, whatever was read before. The system accepts a
        // position past the end of the file, and the next Read then delivers zero bytes; a
        // negative position fails.
        if (!::SetFilePointerEx(FHandle.Get(), Distance, &Reached, FILE_BEGIN)) {
            FLastError = LastErrorCode();
            return false;
        }
        return Reached.QuadPart == Position;
    }

    // Returns -1 on failure, because 0 is the valid size of an empty file.
    std::int64_t Size() override {
        LARGE_INTEGER Size;
        if (!::GetFileSizeEx(FHandle.Get(), &Size)) {
            FLastError = LastErrorCode();
            return -1;
        }
        return static_cast<std::int64_t>(Size.QuadPart);
    }

    TErrorCode LastError() const override { return FLastError; }

private:
    THandle FHandle;
    // Code of the latest system call that failed. A later success does not reset it, so it has a
    // meaning only right after a method reported failure.
    TErrorCode FLastError = 0;
};

class TWin32WriteFile final : public TWriteFile {
public:
    explicit TWin32WriteFile(HANDLE Handle) : FHandle(Handle) {}

    // True means that all Count bytes were taken. With Count 0 the loop is not entered and the
    // result is true without a system call.
    bool Write(const void* Buffer, std::uint32_t Count) override {
        const auto* In = static_cast<const unsigned char*>(Buffer);
        std::uint32_t Done = 0;
        while (Done < Count) {
            DWORD Put = 0;
            // A call that succeeds but takes no bytes counts as a failure, since Done would stand
            // still and the loop would never end.
            if (!::WriteFile(FHandle.Get(), In + Done, Count - Done, &Put, nullptr) || Put == 0)
                return false;
            Done += Put;
        }
        return true;
    }

    bool Close() override { return FHandle.Close(); }

private:
    THandle FHandle;
};

// Attributes of Path, INVALID_FILE_ATTRIBUTES when it does not exist.
DWORD AttributesOf(const std::string& Path) {
    if (Path.empty())
        return INVALID_FILE_ATTRIBUTES;
    return ::GetFileAttributesA(Path.c_str());
}

bool IsSeparator(char C) {
    return C == '\\' || C == '/';
}

// Length of the part of Path that names no directory to create: a drive
// ("C:", "C:\"), a UNC share ("\\server\share\") or a device prefix
// ("\\?\C:\", "\\?\UNC\server\share\").
std::size_t RootLength(const std::string& Path) {
    std::size_t Pos = 0;
    // Moves Pos past the next name and one separator after it. At the end of the text it just
    // stops, so an incomplete root such as "\\server" gives the whole length.
    auto SkipComponent = [&] {
        while (Pos < Path.size() && !IsSeparator(Path[Pos]))
            ++Pos;
        if (Pos < Path.size())
            ++Pos;
    };
    // This test must come before the plain UNC one: "\\?\" also begins with two separators and
    // would be read as a server named "?".
    if (Path.size() >= 4 && IsSeparator(Path[0]) && IsSeparator(Path[1]) &&
        (Path[2] == '?' || Path[2] == '.') && IsSeparator(Path[3])) {
        // Without "UNC" the code falls through to the drive test with Pos at 4: for "\\?\C:\a" the
        // colon at 5 moves Pos to 6 and the separator there to 7.
        Pos = 4;
        // For "\\?\UNC\server\share\dir" Pos goes from 4 to 8, then 15 after the server and 21
        // after the share. The comparison stops at the end of a shorter Path.
        if (Path.compare(Pos, 4, "UNC\\") == 0 || Path.compare(Pos, 4, "UNC/") == 0) {
            Pos += 4;
            SkipComponent(); // server
            SkipComponent(); // share
            return Pos;
        }
    } else if (Path.size() >= 2 && IsSeparator(Path[0]) && IsSeparator(Path[1])) {
        Pos = 2;
        SkipComponent(); // server
        SkipComponent(); // share
        return Pos;
    }
    // "C:\a" gives 3, the drive-relative "C:a" gives 2, and a plain relative path such as "a\b"
    // matches neither branch and gives 0.
    if (Path.size() >= Pos + 2 && Path[Pos + 1] == ':') {
        Pos += 2;
        if (Pos < Path.size() && IsSeparator(Path[Pos]))
            ++Pos;
    } else if (Pos < Path.size() && IsSeparator(Path[Pos])) {
        ++Pos; // "\dir" on the current drive
    }
    return Pos;
}

class TWin32FileSystem final : public TFileSystem {
public:
    std::unique_ptr<TReadFile> OpenRead(const std::string& Path, TErrorCode& Error) override {
        // Other readers may share the file, but while this handle is open nobody can open it for
        // writing, and the open itself fails if somebody already has.
        HANDLE Handle = ::CreateFileA(Path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                      FILE_ATTRIBUTE_NORMAL, nullptr);
        if (Handle == INVALID_HANDLE_VALUE) {
            Error = LastErrorCode();
            return nullptr;
        }
        Error = 0;
        return std::make_unique<TWin32ReadFile>(Handle);
    }

    std::unique_ptr<TWriteFile> CreateWrite(const std::string& Path, TErrorCode& Error) override {
        // A share mode of 0 keeps everybody else out until the handle is closed. CREATE_ALWAYS
        // empties an existing file; the system refuses this for a read-only file, and also for a
        // hidden or system one, because those attributes are not asked for here.
        HANDLE Handle = ::CreateFileA(Path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                      FILE_ATTRIBUTE_NORMAL, nullptr);
        if (Handle == INVALID_HANDLE_VALUE) {
            Error = LastErrorCode();
            return nullptr;
        }
        Error = 0;
        return std::make_unique<TWin32WriteFile>(Handle);
    }

    bool DirectoryExists(const std::string& Path) override {
        const DWORD Attributes = AttributesOf(Path);
        // The first test is needed: INVALID_FILE_ATTRIBUTES has all bits set, the directory bit
        // too, so a missing path would otherwise pass as a directory.
        return Attributes != INVALID_FILE_ATTRIBUTES && (Attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    }

    bool FileExists(const std::string& Path) override {
        const DWORD Attributes = AttributesOf(Path);
        return Attributes != INVALID_FILE_ATTRIBUTES && (Attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
    }

    bool MakeSureDirectoryPathExists(const std::string& Path) override {
        // Every directory up to the last separator, from the top down; the
        // last component itself is not created.
        bool Ok = true;
        // For "C:\a\b\c.txt" the scan starts at 3 and stops at the separators at 4 and 6, which
        // makes "C:\a" and then "C:\a\b". A trailing separator would have "c.txt" created as a
        // directory too.
        for (std::size_t Pos = RootLength(Path); Pos < Path.size(); ++Pos) {
            // The second test skips the repeats in "a\\b". Its Pos - 1 is never reached with Pos
            // 0: RootLength returns 0 only when Path does not begin with a separator.
            if (!IsSeparator(Path[Pos]) || IsSeparator(Path[Pos - 1]))
                continue;
            const std::string Part = Path.substr(0, Pos);
            if (DirectoryExists(Part))
                continue;
            // Somebody else may create the directory between the check and this call, so
            // ERROR_ALREADY_EXISTS is no failure. After a real failure the deeper levels are still
            // tried, but the result stays false.
            if (!::CreateDirectoryA(Part.c_str(), nullptr) && ::GetLastError() != ERROR_ALREADY_EXISTS)
                Ok = false;
        }
        return Ok;
    }

    // Makes a single level and, unlike MakeSureDirectoryPathExists, returns false when the
    // directory is already there.
    bool CreateDirectory(const std::string& Path) override {
        return ::CreateDirectoryA(Path.c_str(), nullptr);
    }

    bool GetFileAttributes(const std::string& Path, std::uint32_t& Attributes) override {
        const DWORD Found = AttributesOf(Path);
        if (Found == INVALID_FILE_ATTRIBUTES)
            return false;
        Attributes = Found;
        return true;
    }

    bool SetFileAttributes(const std::string& Path, std::uint32_t Attributes) override {
        return ::SetFileAttributesA(Path.c_str(), Attributes);
    }

    // The system refuses to delete a read-only file, so that attribute has to be cleared first;
    // directories are refused as well.
    bool DeleteFile(const std::string& Path) override { return ::DeleteFileA(Path.c_str()); }

    // Directory must tell the truth about Path, because CreateFileA opens a directory only with
    // FILE_FLAG_BACKUP_SEMANTICS.
    bool SetFileTimes(const std::string& Path, bool Directory, std::uint64_t CreationTime,
                      std::uint64_t LastAccessTime, std::uint64_t LastWriteTime) override {
        // FILE_WRITE_ATTRIBUTES is granted on a read-only file too; a zero
        // FILETIME tells the system to keep that time.
        THandle Handle(::CreateFileA(Path.c_str(), FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ, nullptr,
                                     OPEN_EXISTING, Directory ? FILE_FLAG_BACKUP_SEMANTICS : 0, nullptr));
        if (!Handle.Valid())
            return false;
        const FILETIME Creation = ToFileTime(CreationTime);
        const FILETIME LastAccess = ToFileTime(LastAccessTime);
        const FILETIME LastWrite = ToFileTime(LastWriteTime);
        return ::SetFileTime(Handle.Get(), &Creation, &LastAccess, &LastWrite) != FALSE;
    }

    std::string FullPath(const std::string& Path) override {
        if (Path.empty())
            return Path;
        std::vector<char> Buffer(MAX_PATH + 1);
        for (;;) {
            const DWORD Length =
                ::GetFullPathNameA(Path.c_str(), static_cast<DWORD>(Buffer.size()), Buffer.data(), nullptr);
            // When the system cannot resolve the path, it is returned as it came, so the result is
            // not sure to be absolute.
            if (Length == 0)
                return Path;
            // On success the returned length leaves out the terminator and is below the buffer
            // size; when the buffer is too small, it is the size needed including the terminator.
            // The comparison tells the two apart.
            if (Length < Buffer.size())
                return std::string(Buffer.data(), Length);
            if (Length > 0x8000)
                return Path;
            // The loop asks again instead of trusting the second call, as the current directory
            // may have changed to a longer one in between.
            Buffer.resize(Length + 1);
        }
    }

    std::string ErrorText(TErrorCode Error) override {
        char* Text = nullptr;
        // With FORMAT_MESSAGE_ALLOCATE_BUFFER the system stores the address of its own buffer in
        // Text, hence the cast, and LocalFree must release it. FORMAT_MESSAGE_IGNORE_INSERTS
        // leaves "%1" and the like in place, because no arguments are passed for them.
        const DWORD Length = ::FormatMessageA(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                                  FORMAT_MESSAGE_IGNORE_INSERTS,
                                              nullptr, Error, 0, reinterpret_cast<char*>(&Text), 0, nullptr);
        std::string Result;
        if (Length != 0 && Text != nullptr)
            Result.assign(Text, Length);
        if (Text != nullptr)
            ::LocalFree(Text);
        // System messages end with a line break, which would split a line that the text is put
        // into. An unknown code gives an empty string.
        while (!Result.empty() && (Result.back() == '\r' || Result.back() == '\n' || Result.back() == ' ' ||
                                   Result.back() == '\t'))
            Result.pop_back();
        return Result;
    }

private:
    // Splits the value into halves: 0x0000000100000002 gives a high part of 1 and a low part of 2.
    static FILETIME ToFileTime(std::uint64_t Value) {
        FILETIME Time;
        Time.dwLowDateTime = static_cast<DWORD>(Value);
        Time.dwHighDateTime = static_cast<DWORD>(Value >> 32);
        return Time;
    }
};

} // namespace

// The object is built on the first call, which C++ makes safe between threads, and the reference
// stays valid until the program ends.
TFileSystem& NativeFileSystem() {
    static TWin32FileSystem FileSystem;
    return FileSystem;
}

} // namespace olven
