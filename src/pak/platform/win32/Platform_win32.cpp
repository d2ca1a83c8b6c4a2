// Win32 implementation of the platform file layer.
//
// Paths are UTF-8, as everywhere in the program; they reach the system in
// UTF-16 through the W functions, as the \\?\ form of the full path (the
// \\?\UNC\ form for a share), so that no path is too long for the Win32
// layer and names reach the file system as they are. Error codes are
// GetLastError values, texts come from FormatMessageW.
//
// Below an extraction's root every directory is opened as itself
// (FILE_FLAG_OPEN_REPARSE_POINT) and checked through its handle to be a
// directory and no reparse point (a junction or a symbolic link). Its handle
// stays open, without delete sharing, while anything goes into it, so that
// it is not renamed, removed or replaced by a link meanwhile; the files of
// one directory cost no new look at its parents. What stands where a file
// goes is opened as itself too, and removed, never written through.
#include "Platform.h"

#include "CodePage.h"
#include "WinApi.h"

#include <string_view>
#include <vector>

namespace olven {
namespace {

TErrorCode LastErrorCode() {
    return static_cast<TErrorCode>(::GetLastError());
}

TFileIdentity IdentityOf(const BY_HANDLE_FILE_INFORMATION& Info) {
    return {true, Info.dwVolumeSerialNumber,
            (static_cast<std::uint64_t>(Info.nFileIndexHigh) << 32) | Info.nFileIndexLow};
}

bool IsSeparator(wchar_t C) {
    return C == L'\\' || C == L'/';
}

// Paths the system takes as they are: \\?\ and \\.\ (a device), \??\.
bool IsDevicePath(std::wstring_view Path) {
    return Path.size() >= 4 && IsSeparator(Path[0]) && (IsSeparator(Path[1]) || Path[1] == L'?') &&
           (Path[2] == L'?' || Path[2] == L'.') && IsSeparator(Path[3]);
}

// Absolute form of Path against the current folder, the system's way ("."
// and ".." resolved, "/" made "\"); empty when the system cannot tell.
std::wstring FullPathOf(const std::wstring& Path) {
    std::vector<wchar_t> Buffer(MAX_PATH + 1);
    for (;;) {
        const DWORD Length =
            ::GetFullPathNameW(Path.c_str(), static_cast<DWORD>(Buffer.size()), Buffer.data(), nullptr);
        if (Length == 0)
            return std::wstring();
        if (Length < Buffer.size())
            return std::wstring(Buffer.data(), Length);
        if (Length > 0x10000)
            return std::wstring();
        Buffer.resize(Length + 1);
    }
}

// Path as the system's calls take it past any length: the \\?\ form of its
// full path. A path the user gave as a device or \\?\ path stays as given.
std::wstring SystemPath(std::string_view Path) {
    const std::wstring Wide = Utf16(Path);
    if (Wide.empty() || IsDevicePath(Wide))
        return Wide;
    const std::wstring Full = FullPathOf(Wide);
    if (Full.empty() || IsDevicePath(Full))
        return Full.empty() ? Wide : Full;
    if (Full.size() >= 2 && IsSeparator(Full[0]) && IsSeparator(Full[1]))
        return L"\\\\?\\UNC\\" + Full.substr(2);
    return L"\\\\?\\" + Full;
}

// Length of the part of a full or \\?\ path that names no directory to
// create: a drive ("C:\"), a share ("\\server\share\"), and the prefixes
// "\\?\" and "\\?\UNC\".
std::size_t RootLength(std::wstring_view Path) {
    std::size_t Pos = 0;
    auto SkipComponent = [&] {
        while (Pos < Path.size() && !IsSeparator(Path[Pos]))
            ++Pos;
        if (Pos < Path.size())
            ++Pos;
    };
    if (IsDevicePath(Path)) {
        Pos = 4;
        if (Path.size() >= 8 && (Path.substr(4, 4) == L"UNC\\" || Path.substr(4, 4) == L"UNC/")) {
            Pos = 8;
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
    if (Path.size() >= Pos + 2 && Path[Pos + 1] == L':') {
        Pos += 2;
        if (Pos < Path.size() && IsSeparator(Path[Pos]))
            ++Pos;
    } else if (Pos < Path.size() && IsSeparator(Path[Pos])) {
        ++Pos;
    }
    return Pos;
}

// Creates every missing directory of the system path Path from the top
// down: all of them, or up to its last separator; those it made are
// appended to Made when given. Returns 0 or the code of the first creation
// that failed.
TErrorCode MakeDirectories(const std::wstring& Path, bool WithLast,
                           std::vector<std::wstring>* Made = nullptr) {
    TErrorCode Failure = 0;
    for (std::size_t Pos = RootLength(Path); Pos <= Path.size(); ++Pos) {
        if (Pos < Path.size() && (!IsSeparator(Path[Pos]) || IsSeparator(Path[Pos - 1])))
            continue;
        if (Pos == Path.size() && (!WithLast || IsSeparator(Path[Pos - 1])))
            break;
        const std::wstring Part = Path.substr(0, Pos);
        const DWORD Found = ::GetFileAttributesW(Part.c_str());
        if (Found != INVALID_FILE_ATTRIBUTES && (Found & FILE_ATTRIBUTE_DIRECTORY) != 0)
            continue;
        if (::CreateDirectoryW(Part.c_str(), nullptr)) {
            if (Made != nullptr)
                Made->push_back(Part);
        } else if (::GetLastError() != ERROR_ALREADY_EXISTS && Failure == 0) {
            Failure = LastErrorCode();
        }
    }
    return Failure;
}

// True when every name of a relative path is one the Win32 layer takes: no
// control character and none of <>"|?* (the system's own check, which the
// \\?\ form passes by), so that such a name fails as it does in a short
// path, on every file system.
bool Win32Names(std::string_view Path) {
    for (const char C : Path)
        if (static_cast<unsigned char>(C) < 0x20 ||
            std::string_view("<>\"|?*").find(C) != std::string_view::npos)
            return false;
    return true;
}

FILETIME ToFileTime(std::uint64_t Value) {
    FILETIME Time;
    Time.dwLowDateTime = static_cast<DWORD>(Value);
    Time.dwHighDateTime = static_cast<DWORD>(Value >> 32);
    return Time;
}

// FILE_WRITE_ATTRIBUTES is granted on a read-only file too; a zero FILETIME
// tells the system to keep that time.
bool SetTimesOf(HANDLE Handle, std::uint64_t CreationTime, std::uint64_t LastAccessTime,
                std::uint64_t LastWriteTime) {
    const FILETIME Creation = ToFileTime(CreationTime);
    const FILETIME LastAccess = ToFileTime(LastAccessTime);
    const FILETIME LastWrite = ToFileTime(LastWriteTime);
    return ::SetFileTime(Handle, &Creation, &LastAccess, &LastWrite) != FALSE;
}

// The attributes of the open object, as SetFileAttributesW sets them by path
// (normal with the others, which the file system drops where they stand).
bool SetAttributesOf(HANDLE Handle, DWORD Attributes) {
    FILE_BASIC_INFO Info = {};
    Info.FileAttributes = Attributes | FILE_ATTRIBUTE_NORMAL;
    return ::SetFileInformationByHandle(Handle, FileBasicInfo, &Info, sizeof Info) != FALSE;
}

// What stands at a path, opened as itself: not followed through a reparse
// point.
struct TObject {
    THandle Handle;
    TErrorCode Error = 0; // why it could not be opened
    DWORD Attributes = 0;
    bool Link = false;
    TFileIdentity Identity;

    bool Found() const { return Handle.Valid(); }
    bool Directory() const { return (Attributes & FILE_ATTRIBUTE_DIRECTORY) != 0; }
};

TObject Inspect(const std::wstring& Path, DWORD Access = FILE_READ_ATTRIBUTES) {
    TObject Object;
    Object.Handle = THandle(
        ::CreateFileW(Path.c_str(), Access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                      OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    if (!Object.Found()) {
        Object.Error = LastErrorCode();
        return Object;
    }
    FILE_ATTRIBUTE_TAG_INFO Tag = {};
    BY_HANDLE_FILE_INFORMATION Info = {};
    if (::GetFileInformationByHandleEx(Object.Handle.Get(), FileAttributeTagInfo, &Tag, sizeof Tag))
        Object.Attributes = Tag.FileAttributes;
    if (::GetFileInformationByHandle(Object.Handle.Get(), &Info)) {
        Object.Identity = IdentityOf(Info);
        if (Object.Attributes == 0)
            Object.Attributes = Info.dwFileAttributes;
    }
    // Wine follows a link to a directory made on its host even with the
    // flag, and shows it as a reparse point by path only.
    const DWORD ByPath = ::GetFileAttributesW(Path.c_str());
    Object.Link = (Object.Attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 ||
                  (ByPath != INVALID_FILE_ATTRIBUTES && (ByPath & FILE_ATTRIBUTE_REPARSE_POINT) != 0);
    return Object;
}

// The system's own path of an open object, empty when it cannot tell.
std::wstring FinalPathOf(HANDLE Handle) {
    std::vector<wchar_t> Buffer(MAX_PATH + 1);
    for (;;) {
        const DWORD Length = ::GetFinalPathNameByHandleW(
            Handle, Buffer.data(), static_cast<DWORD>(Buffer.size()), FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
        if (Length == 0 || Length > 0x10000)
            return std::wstring();
        if (Length < Buffer.size())
            return std::wstring(Buffer.data(), Length);
        Buffer.resize(Length + 1);
    }
}

// True unless the system places the object whose final path is Final
// outside the folder whose final path is Folder: an object opened as itself
// lies in the folder it was named in. Wine follows a link its host made to a
// file, whatever the flags, and tells it only this way.
bool InFolder(std::wstring_view Folder, std::wstring_view Final) {
    if (Folder.empty() || Final.empty())
        return true;
    if (IsSeparator(Folder.back()))
        Folder.remove_suffix(1);
    const std::size_t Cut = Final.find_last_of(L"\\/");
    if (Cut == std::wstring_view::npos)
        return true;
    const std::wstring_view Above = Final.substr(0, Cut);
    return ::CompareStringOrdinal(Above.data(), static_cast<int>(Above.size()), Folder.data(),
                                  static_cast<int>(Folder.size()), TRUE) == CSTR_EQUAL;
}

// Removes the object at Path that Object opened as itself: a link itself,
// never what it leads to. Deleting is asked of a handle of its own, opened by
// the path as itself and checked to be that very object; one with delete
// access would have kept others from the file while it was looked at, and
// one reopened from Object's handle is, to Wine, what a link leads to. A
// read-only file is made writable first, only when the system asks for it.
// False with the system's code in Error.
bool Remove(const std::wstring& Path, TObject& Object, TErrorCode& Error) {
    THandle Deleting(::CreateFileW(Path.c_str(), DELETE | FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES,
                                   FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                   OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT,
                                   nullptr));
    BY_HANDLE_FILE_INFORMATION Info;
    if (!Deleting.Valid() || !::GetFileInformationByHandle(Deleting.Get(), &Info)) {
        Error = LastErrorCode();
        return false;
    }
    if (IdentityOf(Info) != Object.Identity) {
        Error = ERROR_FILE_EXISTS; // another object took its place meanwhile
        return false;
    }
    FILE_DISPOSITION_INFO Dispose = {TRUE};
    if (!::SetFileInformationByHandle(Deleting.Get(), FileDispositionInfo, &Dispose, sizeof Dispose)) {
        Error = LastErrorCode();
        if (Error != ERROR_ACCESS_DENIED || Object.Link || (Object.Attributes & FILE_ATTRIBUTE_READONLY) == 0)
            return false;
        SetAttributesOf(Deleting.Get(), Object.Attributes & ~static_cast<DWORD>(0x7));
        if (!::SetFileInformationByHandle(Deleting.Get(), FileDispositionInfo, &Dispose, sizeof Dispose)) {
            Error = LastErrorCode();
            return false;
        }
    }
    // The name goes when the last handle does.
    Deleting.Close();
    Object.Handle.Close();
    return true;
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

// After Close a second handle of the same file stays open for its attributes
// and times: they never go through a path that may lead elsewhere by then.
class TWin32WriteFile final : public TTargetFile {
public:
    TWin32WriteFile(HANDLE Handle, bool Replaced) : FHandle(Handle), FReplaced(Replaced) {}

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
        if (!FHandle.Valid())
            return true;
        // For the attributes only, shared, so that others may read the file
        // as soon as it is closed.
        FKept = THandle(::ReOpenFile(FHandle.Get(), FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES,
                                     FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, 0));
        if (FHandle.Close())
            return true;
        FLastError = LastErrorCode();
        return false;
    }

    TErrorCode LastError() const override { return FLastError; }
    bool Replaced() const override { return FReplaced; }

    TFileIdentity Identity() const override {
        BY_HANDLE_FILE_INFORMATION Info;
        const THandle& Open = FHandle.Valid() ? FHandle : FKept;
        if (!Open.Valid() || !::GetFileInformationByHandle(Open.Get(), &Info))
            return {};
        return IdentityOf(Info);
    }

    bool SetAttributes(std::uint32_t Attributes) override {
        return FKept.Valid() && SetAttributesOf(FKept.Get(), Attributes);
    }

    bool SetTimes(std::uint64_t CreationTime, std::uint64_t LastAccessTime,
                  std::uint64_t LastWriteTime) override {
        return FKept.Valid() && SetTimesOf(FKept.Get(), CreationTime, LastAccessTime, LastWriteTime);
    }

private:
    THandle FHandle;
    const bool FReplaced;
    THandle FKept;
    TErrorCode FLastError = 0;
};

// The identity of the object at a system path, opened as itself; Known is
// false when nothing can be opened there.
struct TIdentity {
    bool Known = false;
    TFileIdentity File;

    bool Is(const TIdentity& Other) const { return Known && Other.Known && File == Other.File; }
    bool Is(const TFileIdentity& Other) const { return Known && File == Other; }
    static TIdentity Of(const std::wstring& Path, DWORD Flags = FILE_FLAG_OPEN_REPARSE_POINT) {
        TIdentity Id;
        THandle Handle(::CreateFileW(Path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                     nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | Flags, nullptr));
        BY_HANDLE_FILE_INFORMATION Info;
        if (Handle.Valid() && ::GetFileInformationByHandle(Handle.Get(), &Info))
            Id = {true, IdentityOf(Info)};
        return Id;
    }
};

// The directories below the root are held open from the root down to the
// current parent; paths are relative to the root, names joined with "\".
//
// Each thread that writes ahead has a folder of its own (OpenAnother): the
// directories they hold open are shared for reading and writing, so that
// every folder reaches them, but not for deletion, so that what one of them
// takes back is removed only once the others are closed.
class TWin32TargetFolder final : public TTargetFolder {
public:
    // CreatesRoot: a root that is missing is made; a folder for writing
    // ahead leaves that to the owner of the first.
    TWin32TargetFolder(const std::string& RootPath, TIdentity Volume, bool CreatesRoot = true)
        : FNamedRoot(!RootPath.empty()), FRoot(SystemPath(FNamedRoot ? RootPath : std::string("."))),
          FVolume(Volume), FCreatesRoot(CreatesRoot), FRootPath(RootPath) {
        // A trailing separator stays only on a drive's root ("\\?\C:\").
        if (FRoot.size() > RootLength(FRoot) && IsSeparator(FRoot.back()))
            FRoot.pop_back();
        FPrefix = FRoot;
        if (!FPrefix.empty() && !IsSeparator(FPrefix.back()))
            FPrefix += L'\\';
    }

    // A path here is as long as the system takes at most: these work on a
    // copy of it and need no word of what is unchanged.
    std::unique_ptr<TTargetFile> CreateFile(const TTargetPath& Target, TTargetStatus& Status) override {
        return Create(std::string(Target.Text), Status, true);
    }

    std::unique_ptr<TTargetFile> CreateNewFile(const TTargetPath& Target, TTargetStatus& Status,
                                               std::vector<std::string>* Made) override {
        FMade = Made;
        std::unique_ptr<TTargetFile> File = Create(std::string(Target.Text), Status, false);
        FMade = nullptr;
        return File;
    }

    std::unique_ptr<TTargetFolder> OpenAnother() override {
        return std::make_unique<TWin32TargetFolder>(FRootPath, FVolume, false);
    }

    bool MakeRoot(std::vector<std::string>& Made) override {
        if (!FCreatesRoot)
            return false;
        const DWORD Found = ::GetFileAttributesW(FRoot.c_str());
        if (Found != INVALID_FILE_ATTRIBUTES)
            return (Found & FILE_ATTRIBUTE_DIRECTORY) != 0;
        std::vector<std::wstring> Paths;
        MakeDirectories(FRoot, true, &Paths);
        for (const std::wstring& Path : Paths)
            Made.push_back(Utf8(Path));
        const DWORD Now = ::GetFileAttributesW(FRoot.c_str());
        return Now != INVALID_FILE_ATTRIBUTES && (Now & FILE_ATTRIBUTE_DIRECTORY) != 0;
    }

    void RemoveRoot(const std::vector<std::string>& Made) override {
        // This folder's own handles would keep the root from going.
        FChain.clear();
        FRootHandle.Close();
        FRootFinal.clear();
        for (auto It = Made.rbegin(); It != Made.rend(); ++It)
            ::RemoveDirectoryW(Utf16(*It).c_str());
    }

    bool RemoveCreatedFile(const std::string& Path, const TFileIdentity& Identity) override {
        TTargetStatus Status;
        if (Path.empty() || !Identity.Known || Parent(ParentOf(Path), false, Status) == nullptr ||
            !Win32Names(Path))
            return false;
        const std::wstring Full = FullOf(Path);
        TObject Object = Inspect(Full);
        if (!Object.Found() || Object.Directory() || Object.Link || !(Object.Identity == Identity) ||
            Refused(Object, Path, Status))
            return false;
        TErrorCode Ignored = 0;
        return Remove(Full, Object, Ignored);
    }

    bool RemoveEmptyDirectory(const std::string& Path) override {
        TTargetStatus Status;
        if (Path.empty() || !Win32Names(Path))
            return false;
        // The chain may hold the directory itself, which keeps it from
        // going; it is opened anew for the parent.
        FChain.clear();
        if (Parent(ParentOf(Path), false, Status) == nullptr)
            return false;
        const std::wstring Full = FullOf(Path);
        TObject Object = Inspect(Full);
        if (!Object.Found() || !Object.Directory() || Object.Link || Refused(Object, Path, Status))
            return false;
        // The system refuses to remove a directory that is not empty.
        TErrorCode Ignored = 0;
        const bool Removed = Remove(Full, Object, Ignored);
        FChain.clear();
        return Removed;
    }

    TFileIdentity IdentityAt(const TTargetPath& Target) override {
        const std::string Path(Target.Text);
        TTargetStatus Status;
        if (Path.empty())
            return OpenRoot(false, Status) ? TIdentity::Of(FRoot, 0).File : TFileIdentity{};
        if (Parent(ParentOf(Path), false, Status) == nullptr || !Win32Names(Path))
            return {};
        return Inspect(FullOf(Path)).Identity;
    }

    void FinishDirectory(const TTargetPath& Target, std::uint32_t Attributes, std::uint64_t CreationTime,
                         std::uint64_t LastAccessTime, std::uint64_t LastWriteTime,
                         TTargetStatus& Status) override {
        const std::string Path(Target.Text);
        Status = {};
        if (Path.empty()) {
            // With no root path given, the current folder keeps its own.
            if (!FNamedRoot || !OpenRoot(true, Status))
                return Ignore(Status);
            THandle Root(::CreateFileW(FRoot.c_str(), FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES,
                                       FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                       OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
            if (Root.Valid()) {
                SetAttributesOf(Root.Get(), Attributes);
                SetTimesOf(Root.Get(), CreationTime, LastAccessTime, LastWriteTime);
            }
            return;
        }
        if (Parent(ParentOf(Path), true, Status) == nullptr)
            return Ignore(Status);
        if (!Win32Names(Path))
            return Fail(Status, ERROR_INVALID_NAME);
        const std::wstring Full = FullOf(Path);
        TObject Object = Inspect(Full, FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES);
        if (!Object.Found() && IsMissing(Object.Error)) {
            // A directory that cannot be made is a failure, as it is for a
            // file.
            if (!::CreateDirectoryW(Full.c_str(), nullptr) && ::GetLastError() != ERROR_ALREADY_EXISTS)
                return Fail(Status, LastErrorCode());
            Object = Inspect(Full, FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES);
        }
        if (Object.Found() && (Object.Link || !InFolder(ParentFinal(), FinalPathOf(Object.Handle.Get())))) {
            Status = {TTargetFault::Link, 0, Path};
            return;
        }
        // Anything but a directory at that path (a file, a hard link to one
        // outside) is left alone.
        if (!Object.Found() || !Object.Directory())
            return;
        SetAttributesOf(Object.Handle.Get(), Attributes);
        SetTimesOf(Object.Handle.Get(), CreationTime, LastAccessTime, LastWriteTime);
    }

    bool DeleteFile(const TTargetPath& Target, TTargetStatus& Status) override {
        const std::string Path(Target.Text);
        Status = {};
        if (Path.empty())
            return false;
        if (Parent(ParentOf(Path), false, Status) == nullptr || !Win32Names(Path)) {
            Ignore(Status);
            return false;
        }
        const std::wstring Full = FullOf(Path);
        TObject Object = Inspect(Full);
        if (!Object.Found() || Object.Directory() || Object.Link || Refused(Object, Path, Status))
            return false;
        TErrorCode Refused = 0;
        if (!Remove(Full, Object, Refused))
            Fail(Status, Refused);
        return true;
    }

private:
    struct TLevel {
        std::string Name;
        THandle Handle;
        std::wstring Final; // the system's path of it
    };

    // The system's path of the directory Parent returned last.
    const std::wstring& ParentFinal() const { return FChain.empty() ? FRootFinal : FChain.back().Final; }

    std::wstring FullOf(const std::string& Path) const {
        if (Path.empty())
            return FRoot;
        return FPrefix + Utf16(Path);
    }

    static std::string ParentOf(const std::string& Path) {
        const std::size_t Cut = Path.rfind('\\');
        return Cut == std::string::npos ? std::string() : Path.substr(0, Cut);
    }

    // What is never removed: the volume being read, and a link that cannot
    // be removed as itself (one to stop at). True with Status set.
    bool Refused(const TObject& Object, const std::string& Path, TTargetStatus& Status) const {
        if (FVolume.Is(Object.Identity)) {
            Status.Fault = TTargetFault::Volume;
            return true;
        }
        if (!InFolder(ParentFinal(), FinalPathOf(Object.Handle.Get()))) {
            Status = {TTargetFault::Link, 0, Path};
            return true;
        }
        return false;
    }

    static bool IsMissing(TErrorCode Error) {
        return Error == ERROR_FILE_NOT_FOUND || Error == ERROR_PATH_NOT_FOUND;
    }

    static void Fail(TTargetStatus& Status, TErrorCode Error) {
        Status.Fault = TTargetFault::System;
        Status.Error = Error;
    }

    static void Ignore(TTargetStatus& Status) {
        if (Status.Fault == TTargetFault::System)
            Status = {};
    }

    // The file at Path, created exclusively; what stands there already is
    // removed first when Replace is set (a directory stays), otherwise
    // reported as fault Exists.
    std::unique_ptr<TTargetFile> Create(const std::string& Path, TTargetStatus& Status, bool Replace) {
        Status = {};
        if (Path.empty()) {
            // The root is a folder: it is made, and no file takes its place.
            if (!Replace)
                Status.Fault = TTargetFault::Exists;
            else if (OpenRoot(true, Status))
                Fail(Status, ERROR_ACCESS_DENIED);
            return nullptr;
        }
        if (Parent(ParentOf(Path), true, Status) == nullptr)
            return nullptr;
        if (!Win32Names(Path))
            return Fail(Status, ERROR_INVALID_NAME), nullptr;
        const std::wstring Full = FullOf(Path);
        for (int Attempt = 0;; ++Attempt) {
            HANDLE Handle = ::CreateFileW(Full.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                          FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
            if (Handle != INVALID_HANDLE_VALUE)
                return std::make_unique<TWin32WriteFile>(Handle, Attempt > 0);
            const TErrorCode Error = LastErrorCode();
            // What stands there may be named by the system's answer, or
            // only be in use (Wine asks for sharing first) or a directory.
            const bool Taken = Error == ERROR_FILE_EXISTS || Error == ERROR_ALREADY_EXISTS;
            if (Attempt > 0 || (!Taken && Error != ERROR_SHARING_VIOLATION && Error != ERROR_ACCESS_DENIED))
                return Fail(Status, Error), nullptr;
            // Something is there: a directory stays, anything else (a link,
            // a hard link, a file) is removed, never written through.
            TObject Object = Inspect(Full);
            if (!Object.Found()) {
                if (IsMissing(Object.Error))
                    continue;
                return Fail(Status, Taken ? Object.Error : Error), nullptr;
            }
            if (!Replace) {
                Status.Fault = TTargetFault::Exists;
                return nullptr;
            }
            if (Refused(Object, Path, Status))
                return nullptr;
            if (Object.Directory() && !Object.Link)
                return Fail(Status, ERROR_ACCESS_DENIED), nullptr;
            TErrorCode Refused = 0;
            if (!Remove(Full, Object, Refused))
                return Fail(Status, Refused), nullptr;
        }
    }

    // The root itself may be reached through links: that is the user's
    // path. It and what lies above it are made when missing.
    bool OpenRoot(bool Make, TTargetStatus& Status) {
        if (FRootHandle.Valid())
            return true;
        auto Open = [&] {
            FRootHandle =
                THandle(::CreateFileW(FRoot.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                      nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
            if (FRootHandle.Valid())
                FRootFinal = FinalPathOf(FRootHandle.Get());
            return FRootHandle.Valid();
        };
        if (Open())
            return true;
        TErrorCode Error = LastErrorCode();
        if (IsMissing(Error) && Make && FCreatesRoot) {
            const TErrorCode Failure = MakeDirectories(FRoot, true);
            if (Open())
                return true;
            Error = Failure != 0 ? Failure : LastErrorCode();
        }
        Fail(Status, Error);
        return false;
    }

    // The directory at Path ("" for the root), every directory on the way
    // checked to be one and no reparse point, and made when missing and
    // Make is set. Returns its handle, held by the chain, or null with
    // Status set (System, or Link naming the path).
    HANDLE Parent(const std::string& Path, bool Make, TTargetStatus& Status) {
        if (!OpenRoot(Make, Status))
            return nullptr;
        // The levels the chain shares with Path stay.
        std::size_t Keep = 0, Pos = 0;
        while (Keep < FChain.size() && Pos < Path.size()) {
            std::size_t End = Path.find('\\', Pos);
            if (End == std::string::npos)
                End = Path.size();
            if (Path.compare(Pos, End - Pos, FChain[Keep].Name) != 0)
                break;
            ++Keep;
            Pos = End + 1;
        }
        FChain.erase(FChain.begin() + static_cast<std::ptrdiff_t>(Keep), FChain.end());
        while (Pos < Path.size()) {
            std::size_t End = Path.find('\\', Pos);
            if (End == std::string::npos)
                End = Path.size();
            if (!Win32Names(std::string_view(Path).substr(Pos, End - Pos)))
                return Fail(Status, ERROR_INVALID_NAME), nullptr;
            const std::wstring Full = FullOf(Path.substr(0, End));
            THandle Level = OpenLevel(Full);
            if (!Level.Valid() && IsMissing(LastErrorCode()) && Make) {
                if (::CreateDirectoryW(Full.c_str(), nullptr)) {
                    if (FMade != nullptr)
                        FMade->push_back(Path.substr(0, End));
                } else if (::GetLastError() != ERROR_ALREADY_EXISTS) {
                    return Fail(Status, LastErrorCode()), nullptr;
                }
                Level = OpenLevel(Full);
            }
            if (!Level.Valid())
                return Fail(Status, IsMissing(LastErrorCode()) ? ERROR_PATH_NOT_FOUND : LastErrorCode()),
                       nullptr;
            FILE_ATTRIBUTE_TAG_INFO Tag = {};
            if (!::GetFileInformationByHandleEx(Level.Get(), FileAttributeTagInfo, &Tag, sizeof Tag))
                return Fail(Status, LastErrorCode()), nullptr;
            const DWORD ByPath = ::GetFileAttributesW(Full.c_str());
            std::wstring Final = FinalPathOf(Level.Get());
            if ((Tag.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 ||
                (ByPath != INVALID_FILE_ATTRIBUTES && (ByPath & FILE_ATTRIBUTE_REPARSE_POINT) != 0) ||
                !InFolder(ParentFinal(), Final)) {
                Status = {TTargetFault::Link, 0, Path.substr(0, End)};
                return nullptr;
            }
            if ((Tag.FileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0)
                return Fail(Status, ERROR_PATH_NOT_FOUND), nullptr;
            FChain.push_back({Path.substr(Pos, End - Pos), std::move(Level), std::move(Final)});
            Pos = End + 1;
        }
        return FChain.empty() ? FRootHandle.Get() : FChain.back().Handle.Get();
    }

    // A directory below the root opened as itself; without delete sharing,
    // so that nobody renames or removes it while the handle is held.
    static THandle OpenLevel(const std::wstring& Full) {
        return THandle(::CreateFileW(Full.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                     nullptr, OPEN_EXISTING,
                                     FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    }

    bool FNamedRoot;
    std::wstring FRoot, FPrefix; // system paths
    TIdentity FVolume;
    bool FCreatesRoot;
    std::string FRootPath; // as given, for the other views
    THandle FRootHandle;
    std::wstring FRootFinal;
    std::vector<TLevel> FChain;                // the directories below the root, last opened last
    std::vector<std::string>* FMade = nullptr; // while CreateNewFile makes directories
};

class TWin32FileSystem final : public TFileSystem {
public:
    std::unique_ptr<TReadFile> OpenRead(const std::string& Path, TErrorCode& Error) override {
        HANDLE Handle = ::CreateFileW(SystemPath(Path).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                      OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (Handle == INVALID_HANDLE_VALUE) {
            Error = LastErrorCode();
            return nullptr;
        }
        Error = 0;
        return std::make_unique<TWin32ReadFile>(Handle);
    }

    std::unique_ptr<TWriteFile> CreateWrite(const std::string& Path, TErrorCode& Error) override {
        HANDLE Handle = ::CreateFileW(SystemPath(Path).c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                      CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (Handle == INVALID_HANDLE_VALUE) {
            Error = LastErrorCode();
            return nullptr;
        }
        Error = 0;
        return std::make_unique<TWin32WriteFile>(Handle, false);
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
        return !Path.empty() && MakeDirectories(SystemPath(Path), false) == 0;
    }

    bool CreateDirectory(const std::string& Path) override {
        return !Path.empty() && ::CreateDirectoryW(SystemPath(Path).c_str(), nullptr);
    }

    bool GetFileAttributes(const std::string& Path, std::uint32_t& Attributes) override {
        const DWORD Found = AttributesOf(Path);
        if (Found == INVALID_FILE_ATTRIBUTES)
            return false;
        Attributes = Found;
        return true;
    }

    bool SetFileAttributes(const std::string& Path, std::uint32_t Attributes) override {
        return !Path.empty() && ::SetFileAttributesW(SystemPath(Path).c_str(), Attributes);
    }

    bool DeleteFile(const std::string& Path) override {
        return !Path.empty() && ::DeleteFileW(SystemPath(Path).c_str());
    }

    bool SetFileTimes(const std::string& Path, bool Directory, std::uint64_t CreationTime,
                      std::uint64_t LastAccessTime, std::uint64_t LastWriteTime) override {
        if (Path.empty())
            return false;
        THandle Handle(::CreateFileW(SystemPath(Path).c_str(), FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ,
                                     nullptr, OPEN_EXISTING, Directory ? FILE_FLAG_BACKUP_SEMANTICS : 0,
                                     nullptr));
        return Handle.Valid() && SetTimesOf(Handle.Get(), CreationTime, LastAccessTime, LastWriteTime);
    }

    std::unique_ptr<TTargetFolder> OpenTarget(const std::string& RootPath, const std::string& VolumePath,
                                              TTargetStatus& Status) override {
        Status = {};
        // The volume itself, whatever links lead to it.
        const TIdentity Volume = VolumePath.empty() ? TIdentity{} : TIdentity::Of(SystemPath(VolumePath), 0);
        const std::wstring Root = SystemPath(RootPath.empty() ? std::string(".") : RootPath);
        const DWORD Found = ::GetFileAttributesW(Root.c_str());
        if (Found != INVALID_FILE_ATTRIBUTES && (Found & FILE_ATTRIBUTE_DIRECTORY) == 0) {
            Status.Fault =
                Volume.Is(TIdentity::Of(Root, 0)) ? TTargetFault::Volume : TTargetFault::NotDirectory;
            return nullptr;
        }
        return std::make_unique<TWin32TargetFolder>(RootPath, Volume);
    }

    std::string FullPath(const std::string& Path) override {
        if (Path.empty())
            return Path;
        const std::wstring Full = FullPathOf(Utf16(Path));
        return Full.empty() ? Path : Utf8(Full);
    }

    bool FoldsCase() const override { return true; }

    std::string ErrorText(TErrorCode Error) override {
        wchar_t* Text = nullptr;
        const DWORD Length = ::FormatMessageW(
            FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
            nullptr, Error, 0, reinterpret_cast<wchar_t*>(&Text), 0, nullptr);
        std::wstring Result;
        if (Length != 0 && Text != nullptr)
            Result.assign(Text, Length);
        if (Text != nullptr)
            ::LocalFree(Text);
        while (!Result.empty() && (Result.back() == L'\r' || Result.back() == L'\n' ||
                                   Result.back() == L' ' || Result.back() == L'\t'))
            Result.pop_back();
        return Utf8(Result);
    }

private:
    static DWORD AttributesOf(const std::string& Path) {
        if (Path.empty())
            return INVALID_FILE_ATTRIBUTES;
        return ::GetFileAttributesW(SystemPath(Path).c_str());
    }
};

} // namespace

TFileSystem& NativeFileSystem() {
    static TWin32FileSystem FileSystem;
    return FileSystem;
}

} // namespace olven
