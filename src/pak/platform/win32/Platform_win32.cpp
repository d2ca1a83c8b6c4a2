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

TErrorCode LastErrorCode() {
    return static_cast<TErrorCode>(::GetLastError());
}

TFileIdentity IdentityOf(const BY_HANDLE_FILE_INFORMATION& Info) {
    return {Info.dwVolumeSerialNumber,
            (static_cast<std::uint64_t>(Info.nFileIndexHigh) << 32) | Info.nFileIndexLow};
}

class TWin32ReadFile final : public TReadFile {
public:
    explicit TWin32ReadFile(HANDLE Handle) : FHandle(Handle) {}

    bool Read(void* Buffer, std::uint32_t Count, std::uint32_t& Delivered) override {
        Delivered = 0;
        auto* Out = static_cast<unsigned char*>(Buffer);
        // A disk file delivers everything up to its end in one call; the loop
        // only matters for devices that return less.
        while (Delivered < Count) {
            DWORD Got = 0;
            if (!::ReadFile(FHandle.Get(), Out + Delivered, Count - Delivered, &Got, nullptr)) {
                FLastError = LastErrorCode();
                return false;
            }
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
        if (!::SetFilePointerEx(FHandle.Get(), Distance, &Reached, FILE_BEGIN)) {
            FLastError = LastErrorCode();
            return false;
        }
        return Reached.QuadPart == Position;
    }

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
    TErrorCode FLastError = 0;
};

class TWin32WriteFile final : public TTargetFile {
public:
    TWin32WriteFile(HANDLE Handle, std::string Path) : FHandle(Handle), FPath(std::move(Path)) {}

    bool Write(const void* Buffer, std::uint32_t Count) override {
        const auto* In = static_cast<const unsigned char*>(Buffer);
        std::uint32_t Done = 0;
        while (Done < Count) {
            DWORD Put = 0;
            if (!::WriteFile(FHandle.Get(), In + Done, Count - Done, &Put, nullptr)) {
                FLastError = LastErrorCode();
                return false;
            }
            if (Put == 0) {
                FLastError = ERROR_DISK_FULL;
                return false;
            }
            Done += Put;
        }
        return true;
    }

    bool Close() override {
        if (FHandle.Close())
            return true;
        FLastError = LastErrorCode();
        return false;
    }

    TErrorCode LastError() const override { return FLastError; }

    bool Identity(TFileIdentity& Id) const override {
        BY_HANDLE_FILE_INFORMATION Info;
        if (!FHandle.Valid() || !::GetFileInformationByHandle(FHandle.Get(), &Info))
            return false;
        Id = IdentityOf(Info);
        return true;
    }

    // Neither call follows a reparse point that took the file's place.
    bool SetAttributes(std::uint32_t Attributes) override {
        const DWORD Found = ::GetFileAttributesA(FPath.c_str());
        if (Found == INVALID_FILE_ATTRIBUTES || (Found & FILE_ATTRIBUTE_REPARSE_POINT) != 0)
            return false;
        return ::SetFileAttributesA(FPath.c_str(), Attributes) != FALSE;
    }

    bool SetTimes(std::uint64_t CreationTime, std::uint64_t LastAccessTime,
                  std::uint64_t LastWriteTime) override {
        return SetTimesOf(FPath, FILE_FLAG_OPEN_REPARSE_POINT, CreationTime, LastAccessTime, LastWriteTime);
    }

    // FILE_WRITE_ATTRIBUTES is granted on a read-only file too; a zero
    // FILETIME tells the system to keep that time.
    static bool SetTimesOf(const std::string& Path, DWORD Flags, std::uint64_t CreationTime,
                           std::uint64_t LastAccessTime, std::uint64_t LastWriteTime) {
        THandle Handle(::CreateFileA(Path.c_str(), FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ, nullptr,
                                     OPEN_EXISTING, Flags, nullptr));
        if (!Handle.Valid())
            return false;
        const FILETIME Creation = ToFileTime(CreationTime);
        const FILETIME LastAccess = ToFileTime(LastAccessTime);
        const FILETIME LastWrite = ToFileTime(LastWriteTime);
        return ::SetFileTime(Handle.Get(), &Creation, &LastAccess, &LastWrite) != FALSE;
    }

private:
    static FILETIME ToFileTime(std::uint64_t Value) {
        FILETIME Time;
        Time.dwLowDateTime = static_cast<DWORD>(Value);
        Time.dwHighDateTime = static_cast<DWORD>(Value >> 32);
        return Time;
    }

    THandle FHandle;
    std::string FPath;
    TErrorCode FLastError = 0;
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
    auto SkipComponent = [&] {
        while (Pos < Path.size() && !IsSeparator(Path[Pos]))
            ++Pos;
        if (Pos < Path.size())
            ++Pos;
    };
    if (Path.size() >= 4 && IsSeparator(Path[0]) && IsSeparator(Path[1]) &&
        (Path[2] == '?' || Path[2] == '.') && IsSeparator(Path[3])) {
        Pos = 4;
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
    if (Path.size() >= Pos + 2 && Path[Pos + 1] == ':') {
        Pos += 2;
        if (Pos < Path.size() && IsSeparator(Path[Pos]))
            ++Pos;
    } else if (Pos < Path.size() && IsSeparator(Path[Pos])) {
        ++Pos; // "\dir" on the current drive
    }
    return Pos;
}

// The volume serial number and file index of an existing entry, not
// following a reparse point.
struct TIdentity {
    bool Known = false;
    TFileIdentity File;
    DWORD Links = 0;

    bool Is(const TIdentity& Other) const { return Known && Other.Known && File == Other.File; }
    static TIdentity Of(const std::string& Path) {
        TIdentity Id;
        THandle Handle(::CreateFileA(Path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                     nullptr, OPEN_EXISTING,
                                     FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
        BY_HANDLE_FILE_INFORMATION Info;
        if (Handle.Valid() && ::GetFileInformationByHandle(Handle.Get(), &Info)) {
            Id = {true, IdentityOf(Info), Info.nNumberOfLinks};
        }
        return Id;
    }
};

// Below the root every directory is checked to be no reparse point before
// anything goes into it; the last parent checked is remembered, so that the
// files of one directory check it once.
class TWin32TargetFolder final : public TTargetFolder {
public:
    TWin32TargetFolder(std::string RootPath, TIdentity Volume) : FRoot(std::move(RootPath)), FVolume(Volume) {
        FPrefix = FRoot;
        if (!FPrefix.empty() && !IsSeparator(FPrefix.back()))
            FPrefix += '\\';
    }

    std::unique_ptr<TTargetFile> CreateFile(const std::string& Path, TTargetStatus& Status) override {
        return Create(Path, Status, true);
    }

    std::unique_ptr<TTargetFile> CreateNewFile(const std::string& Path, TTargetStatus& Status) override {
        return Create(Path, Status, false);
    }

    bool Identify(const std::string& Path, TFileIdentity& Id) override {
        const TIdentity Found = TIdentity::Of(FullOf(Path));
        if (!Found.Known)
            return false;
        Id = Found.File;
        return true;
    }

    void FinishDirectory(const std::string& Path, std::uint32_t Attributes, std::uint64_t CreationTime,
                         std::uint64_t LastAccessTime, std::uint64_t LastWriteTime,
                         TTargetStatus& Status) override {
        Status = {};
        if (Path.empty() && FRoot.empty())
            return; // the current folder keeps its own
        const std::string Full = Path.empty() ? FRoot : FullOf(Path);
        if (!Path.empty() && !Parent(ParentOf(Path), true, Status))
            return Ignore(Status);
        DWORD Found = AttributesOf(Full);
        if (Found == INVALID_FILE_ATTRIBUTES) {
            if (Path.empty())
                MakeRoot();
            else if (!::CreateDirectoryA(Full.c_str(), nullptr) && ::GetLastError() != ERROR_ALREADY_EXISTS)
                Status = {TTargetFault::System, ::GetLastError(), std::string(), {}};
            Found = AttributesOf(Full);
            // A directory that cannot be made is a failure, as it is for a
            // file.
            if (Found == INVALID_FILE_ATTRIBUTES && Status.Fault == TTargetFault::System)
                return;
            Status = {};
        }
        if (Found != INVALID_FILE_ATTRIBUTES && !Path.empty() &&
            (Found & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
            Status = {TTargetFault::Link, 0, Path, {}};
            return;
        }
        // Anything but a directory at that path (a file, a hard link to one
        // outside) is left alone.
        if (Found == INVALID_FILE_ATTRIBUTES || (Found & FILE_ATTRIBUTE_DIRECTORY) == 0)
            return;
        ::SetFileAttributesA(Full.c_str(), Attributes);
        TWin32WriteFile::SetTimesOf(Full, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT,
                                    CreationTime, LastAccessTime, LastWriteTime);
    }

    bool DeleteFile(const std::string& Path, TTargetStatus& Status) override {
        Status = {};
        if (Path.empty())
            return false;
        if (!Parent(ParentOf(Path), false, Status)) {
            Ignore(Status);
            return false;
        }
        const std::string Full = FullOf(Path);
        const DWORD Found = AttributesOf(Full);
        if (Found == INVALID_FILE_ATTRIBUTES ||
            (Found & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) != 0)
            return false;
        const TIdentity Deleted = TIdentity::Of(Full);
        if (FVolume.Is(Deleted)) {
            Status.Fault = TTargetFault::Volume;
            return false;
        }
        Status.Identity = Deleted.File;
        ::SetFileAttributesA(Full.c_str(), FILE_ATTRIBUTE_NORMAL);
        ::DeleteFileA(Full.c_str());
        return true;
    }

private:
    std::string FullOf(const std::string& Path) const {
        if (Path.empty())
            return FRoot;
        return FPrefix + Path;
    }

    static std::string ParentOf(const std::string& Path) {
        const std::size_t Cut = Path.rfind('\\');
        return Cut == std::string::npos ? std::string() : Path.substr(0, Cut);
    }

    static void Fail(TTargetStatus& Status, TErrorCode Error) {
        Status.Fault = TTargetFault::System;
        Status.Error = Error;
    }

    static void Ignore(TTargetStatus& Status) {
        if (Status.Fault == TTargetFault::System)
            Status = {};
    }

    // The root and what lies above it, as the user gave it.
    void MakeRoot() {
        if (FRoot.empty())
            return;
        for (std::size_t Pos = RootLength(FRoot); Pos <= FRoot.size(); ++Pos) {
            if (Pos < FRoot.size() && (!IsSeparator(FRoot[Pos]) || IsSeparator(FRoot[Pos - 1])))
                continue;
            const std::string Part = FRoot.substr(0, Pos);
            const DWORD Found = AttributesOf(Part);
            if (Found != INVALID_FILE_ATTRIBUTES && (Found & FILE_ATTRIBUTE_DIRECTORY) != 0)
                continue;
            if (!::CreateDirectoryA(Part.c_str(), nullptr) && ::GetLastError() != ERROR_ALREADY_EXISTS &&
                FCause == 0)
                FCause = LastErrorCode();
        }
    }

    // The file at Path, created anew; what stands there already is replaced
    // when Replace is set (never written through), otherwise reported as
    // fault Exists.
    std::unique_ptr<TTargetFile> Create(const std::string& Path, TTargetStatus& Status, bool Replace) {
        Status = {};
        const std::string Full = FullOf(Path);
        if (!Path.empty() && !Parent(ParentOf(Path), true, Status))
            return nullptr;
        DWORD Disposition = Replace ? CREATE_ALWAYS : CREATE_NEW;
        const DWORD Found = AttributesOf(Full);
        if (Found != INVALID_FILE_ATTRIBUTES && !Path.empty()) {
            if (!Replace) {
                const TIdentity Existing = TIdentity::Of(Full);
                if (Existing.Known) {
                    Status.Fault = TTargetFault::Exists;
                    Status.Identity = Existing.File;
                    return nullptr;
                }
            }
            if ((Found & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
                // The link itself goes, never what it points to.
                const BOOL Removed = (Found & FILE_ATTRIBUTE_DIRECTORY) != 0
                                         ? ::RemoveDirectoryA(Full.c_str())
                                         : ::DeleteFileA(Full.c_str());
                if (!Removed)
                    return Fail(Status, LastErrorCode()), nullptr;
                Disposition = CREATE_NEW;
            } else if ((Found & FILE_ATTRIBUTE_DIRECTORY) == 0) {
                const TIdentity Existing = TIdentity::Of(Full);
                if (FVolume.Is(Existing)) {
                    Status.Fault = TTargetFault::Volume;
                    return nullptr;
                }
                ::SetFileAttributesA(Full.c_str(), Found & ~static_cast<DWORD>(0x7));
                if (Existing.Known && Existing.Links > 1) {
                    if (!::DeleteFileA(Full.c_str()))
                        return Fail(Status, LastErrorCode()), nullptr;
                    Disposition = CREATE_NEW;
                }
            }
        }
        HANDLE Handle = ::CreateFileA(Full.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, Disposition,
                                      FILE_ATTRIBUTE_NORMAL, nullptr);
        if (Handle == INVALID_HANDLE_VALUE) {
            const TErrorCode Error = LastErrorCode();
            if (!Replace && Error == ERROR_FILE_EXISTS) {
                const TIdentity Existing = TIdentity::Of(Full);
                if (Existing.Known) {
                    Status.Fault = TTargetFault::Exists;
                    Status.Identity = Existing.File;
                    return nullptr;
                }
            }
            Fail(Status, FCause != 0 && Error == ERROR_PATH_NOT_FOUND ? FCause : Error);
            return nullptr;
        }
        return std::make_unique<TWin32WriteFile>(Handle, Full);
    }

    // Makes sure every directory of Path (relative, "" for the root) is a
    // directory and no reparse point, creating missing ones when Create is
    // set. False with Status set (System, or Link naming the path).
    bool Parent(const std::string& Path, bool Create, TTargetStatus& Status) {
        if (FChecked && Path == FKnown)
            return true;
        FCause = 0;
        if (AttributesOf(FRoot.empty() ? std::string(".") : FRoot) == INVALID_FILE_ATTRIBUTES) {
            if (!Create)
                return Fail(Status, ERROR_PATH_NOT_FOUND), false;
            MakeRoot();
        }
        for (std::size_t Pos = 0; Pos <= Path.size() && !Path.empty(); ++Pos) {
            if (Pos < Path.size() && Path[Pos] != '\\')
                continue;
            const std::string Part = Path.substr(0, Pos);
            const std::string Full = FullOf(Part);
            DWORD Found = AttributesOf(Full);
            if (Found == INVALID_FILE_ATTRIBUTES && Create) {
                if (!::CreateDirectoryA(Full.c_str(), nullptr) && ::GetLastError() != ERROR_ALREADY_EXISTS &&
                    FCause == 0)
                    FCause = LastErrorCode();
                Found = AttributesOf(Full);
            }
            if (Found == INVALID_FILE_ATTRIBUTES)
                return Fail(Status, FCause != 0 ? FCause : ERROR_PATH_NOT_FOUND), false;
            if ((Found & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
                Status = {TTargetFault::Link, 0, Part, {}};
                return false;
            }
            if ((Found & FILE_ATTRIBUTE_DIRECTORY) == 0)
                return Fail(Status, ERROR_PATH_NOT_FOUND), false;
        }
        FKnown = Path;
        FChecked = true;
        return true;
    }

    std::string FRoot, FPrefix;
    TIdentity FVolume;
    std::string FKnown; // the last parent found sound
    bool FChecked = false;
    TErrorCode FCause = 0; // the failure of a directory creation on the way
};

class TWin32FileSystem final : public TFileSystem {
public:
    std::unique_ptr<TReadFile> OpenRead(const std::string& Path, TErrorCode& Error) override {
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
        HANDLE Handle = ::CreateFileA(Path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                      FILE_ATTRIBUTE_NORMAL, nullptr);
        if (Handle == INVALID_HANDLE_VALUE) {
            Error = LastErrorCode();
            return nullptr;
        }
        Error = 0;
        return std::make_unique<TWin32WriteFile>(Handle, Path);
    }

    bool DirectoryExists(const std::string& Path) override {
        const DWORD Attributes = AttributesOf(Path);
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
        for (std::size_t Pos = RootLength(Path); Pos < Path.size(); ++Pos) {
            if (!IsSeparator(Path[Pos]) || IsSeparator(Path[Pos - 1]))
                continue;
            const std::string Part = Path.substr(0, Pos);
            if (DirectoryExists(Part))
                continue;
            if (!::CreateDirectoryA(Part.c_str(), nullptr) && ::GetLastError() != ERROR_ALREADY_EXISTS)
                Ok = false;
        }
        return Ok;
    }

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

    bool DeleteFile(const std::string& Path) override { return ::DeleteFileA(Path.c_str()); }

    bool SetFileTimes(const std::string& Path, bool Directory, std::uint64_t CreationTime,
                      std::uint64_t LastAccessTime, std::uint64_t LastWriteTime) override {
        return TWin32WriteFile::SetTimesOf(Path, Directory ? FILE_FLAG_BACKUP_SEMANTICS : 0, CreationTime,
                                           LastAccessTime, LastWriteTime);
    }

    std::unique_ptr<TTargetFolder> OpenTarget(const std::string& RootPath, const std::string& VolumePath,
                                              TTargetStatus& Status) override {
        Status = {};
        const TIdentity Volume = VolumePath.empty() ? TIdentity{} : TIdentity::Of(VolumePath);
        const DWORD Found = AttributesOf(RootPath);
        if (Found != INVALID_FILE_ATTRIBUTES && (Found & FILE_ATTRIBUTE_DIRECTORY) == 0) {
            Status.Fault =
                Volume.Is(TIdentity::Of(RootPath)) ? TTargetFault::Volume : TTargetFault::NotDirectory;
            return nullptr;
        }
        return std::make_unique<TWin32TargetFolder>(RootPath, Volume);
    }

    std::string FullPath(const std::string& Path) override {
        if (Path.empty())
            return Path;
        std::vector<char> Buffer(MAX_PATH + 1);
        for (;;) {
            const DWORD Length =
                ::GetFullPathNameA(Path.c_str(), static_cast<DWORD>(Buffer.size()), Buffer.data(), nullptr);
            if (Length == 0)
                return Path;
            if (Length < Buffer.size())
                return std::string(Buffer.data(), Length);
            if (Length > 0x8000)
                return Path;
            Buffer.resize(Length + 1);
        }
    }

    bool FoldsCase() const override { return true; }
    std::string ErrorText(TErrorCode Error) override {
        char* Text = nullptr;
        const DWORD Length = ::FormatMessageA(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                                  FORMAT_MESSAGE_IGNORE_INSERTS,
                                              nullptr, Error, 0, reinterpret_cast<char*>(&Text), 0, nullptr);
        std::string Result;
        if (Length != 0 && Text != nullptr)
            Result.assign(Text, Length);
        if (Text != nullptr)
            ::LocalFree(Text);
        while (!Result.empty() && (Result.back() == '\r' || Result.back() == '\n' || Result.back() == ' ' ||
                                   Result.back() == '\t'))
            Result.pop_back();
        return Result;
    }
};

} // namespace

TFileSystem& NativeFileSystem() {
    static TWin32FileSystem FileSystem;
    return FileSystem;
}

} // namespace olven
