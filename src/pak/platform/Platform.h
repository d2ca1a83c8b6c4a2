// Platform file layer: the few file-system operations the reader and the
// extraction engine need, behind one interface so that tests can inject
// faults and so that the POSIX and Win32 builds share every caller.
//
// Paths are native paths in UTF-8: on POSIX with "/" separators, on Windows
// with "\" ones, handed to the W functions in UTF-16 (see Platform_win32.cpp).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace olven {

// The system's last-error code (errno on POSIX, GetLastError on Windows).
using TErrorCode = std::uint32_t;

// A file opened for reading: exact reads, 64-bit size and absolute positioning.
class TReadFile {
public:
    virtual ~TReadFile() = default;
    // Reads up to Count bytes at the current position. Returns false when the
    // system call fails; Delivered receives the bytes actually read either way
    // (a successful read delivers fewer bytes only at the end of the file).
    virtual bool Read(void* Buffer, std::uint32_t Count, std::uint32_t& Delivered) = 0;
    // Moves to an absolute position; false on failure (LastError tells why).
    virtual bool Seek(std::int64_t Position) = 0;
    // The size of the file in bytes, or -1 on failure.
    virtual std::int64_t Size() = 0;
    // The last-error code recorded by the last failing call on this file,
    // 0 while none has failed.
    virtual TErrorCode LastError() const = 0;
};

// A file opened for writing (the target of an extracted entry).
class TWriteFile {
public:
    virtual ~TWriteFile() = default;
    // Writes Count bytes; false when the system did not take them all.
    virtual bool Write(const void* Buffer, std::uint32_t Count) = 0;
    // Closes the file; false when the final flush failed.
    virtual bool Close() = 0;
    // The system's code for the last failing Write or Close (a write the
    // system took only in part counts as a full disk), 0 while none failed
    // or when the file cannot tell.
    virtual TErrorCode LastError() const { return 0; }
};

// A target in memory: what is written is appended to a string.
class TStringWriteFile final : public TWriteFile {
public:
    explicit TStringWriteFile(std::string& Out) : FOut(Out) {}
    bool Write(const void* Buffer, std::uint32_t Count) override {
        FOut.append(static_cast<const char*>(Buffer), Count);
        return true;
    }
    bool Close() override { return true; }

private:
    std::string& FOut;
};

// What names one file on its volume whatever its names (device and inode
// number on POSIX); Known is false where the system did not say.
struct TFileIdentity {
    bool Known = false;
    std::uint64_t Device = 0;
    std::uint64_t Index = 0;

    bool operator==(const TFileIdentity&) const = default;
};

struct TFileIdentityHash {
    std::size_t operator()(const TFileIdentity& Id) const {
        return static_cast<std::size_t>(Id.Index * 0x9E3779B97F4A7C15ULL ^ Id.Device);
    }
};

// A file created below a target folder. After Close it still refers to the
// file that was written, so that its attributes and times never go through a
// path that may lead elsewhere by then. Both return false when the system
// refused; extraction ignores that.
class TTargetFile : public TWriteFile {
public:
    // True when something stood at the path before this file was created
    // (a file it replaced, or a link or another entry it removed): the file
    // is then not one the run made where there was none.
    virtual bool Replaced() const = 0;
    // Windows attributes, after Close.
    virtual bool SetAttributes(std::uint32_t Attributes) = 0;
    // The three FILETIME stamps, after SetAttributes; a zero stamp leaves
    // that time unchanged.
    virtual bool SetTimes(std::uint64_t CreationTime, std::uint64_t LastAccessTime,
                          std::uint64_t LastWriteTime) = 0;
    // The file's identity, taken when it was created.
    virtual TFileIdentity Identity() const { return {}; }
};

// Why an operation on a target folder refused, besides a failure of the
// system.
enum class TTargetFault {
    None,
    System,       // Error holds the system's code
    Link,         // a link stands where a directory goes; Path names it
    Volume,       // the target is the volume being read
    NotDirectory, // the root exists and is not a directory
    Exists,       // CreateNewFile: something is at that path already
};

struct TTargetStatus {
    TTargetFault Fault = TTargetFault::None;
    TErrorCode Error = 0;
    // For Link: the path of the link, relative to the root ("" for none).
    std::string Path;

    bool Ok() const { return Fault == TTargetFault::None; }
};

// A path below the root of a target folder: names joined with
// PathSeparator, "" for the root itself. A caller that walks a tree numbers
// its calls to one folder (Call, from 1 on) and says how many leading bytes
// of each path are the very same as in the path of its call before
// (Unchanged): the folder need not look at those bytes again, so that a deep
// tree costs it its names, not the sum of its paths. A folder that did not
// see the call before (Call is not the one after the last it saw, or 0)
// takes nothing as unchanged.
struct TTargetPath {
    TTargetPath(std::string_view Path, std::size_t Same = 0, std::uint64_t Number = 0)
        : Text(Path), Unchanged(Same), Call(Number) {}
    TTargetPath(const std::string& Path) : Text(Path) {}
    TTargetPath(const char* Path) : Text(Path) {}
    std::string_view Text;
    std::size_t Unchanged = 0;
    std::uint64_t Call = 0;
};

// The folder an extraction writes below, opened once per run. Paths are
// relative to the root (TTargetPath). The root path may itself be or pass
// through a link; below it
// nothing is followed through one:
// - a link where a directory goes refuses the operation (fault Link);
// - a link, a hard-linked file or any other non-directory where a file goes
//   is removed and the file created exclusively, never written through;
// - the volume being read is never created over, deleted or changed (fault
//   Volume);
// - the depth is not limited by the system's longest path.
// Missing directories above a path (the root and what lies above it too) are
// created on the way. A failure of the system while creating a directory,
// setting attributes or times, or deleting, is not reported, except as the
// cause of a file that then cannot be created.
class TTargetFolder {
public:
    virtual ~TTargetFolder() = default;

    // Creates the file at Path anew, empty, for writing. On failure returns
    // null and sets Status (System with the code of the failure that caused
    // it, Link or Volume).
    virtual std::unique_ptr<TTargetFile> CreateFile(const TTargetPath& Path, TTargetStatus& Status) = 0;
    // Makes sure the directory at Path exists, then sets its attributes and
    // times (zero stamps leave a time as it is). Status is set for Link and
    // Volume, and System when the directory cannot be created; anything but
    // a directory already at Path is left alone without a fault.
    virtual void FinishDirectory(const TTargetPath& Path, std::uint32_t Attributes,
                                 std::uint64_t CreationTime, std::uint64_t LastAccessTime,
                                 std::uint64_t LastWriteTime, TTargetStatus& Status) = 0;
    // Deletes the regular file at Path. False when there is none: nothing at
    // that path, or a directory, a link or another kind of entry; never the
    // root itself. Status is set for Link and Volume, and to System with
    // the code when the system refused to delete the file that is there
    // (the result is true then: there was a file).
    virtual bool DeleteFile(const TTargetPath& Path, TTargetStatus& Status) = 0;

    // Writing ahead: other threads create files below the same root while
    // this folder's owner goes on in order. A folder that cannot do this
    // keeps the defaults, and everything is written in order.
    //
    // Another view of the same root for another thread, with its own open
    // directories; null when this folder offers none. It never creates the
    // root itself.
    virtual std::unique_ptr<TTargetFolder> OpenAnother() { return nullptr; }
    // Makes a missing root (and what is missing above it) before anything is
    // written ahead, the directories it made appended to Made (full paths,
    // parents first); false when the root is not there afterwards.
    virtual bool MakeRoot(std::vector<std::string>& Made) {
        (void)Made;
        return false;
    }
    // Removes those directories again, each only when empty, the root last.
    virtual void RemoveRoot(const std::vector<std::string>& Made) { (void)Made; }
    // Creates the file at Path only when nothing is there yet, with the
    // same checks as CreateFile; missing directories above it are made as
    // CreateFile makes them, and those this call made are appended to Made
    // when it is given (relative paths, parents first: as many bytes as the
    // square of the depth, which only a caller of short paths asks for).
    // Null with Status set otherwise (Exists when something is at Path).
    virtual std::unique_ptr<TTargetFile> CreateNewFile(const TTargetPath& Path, TTargetStatus& Status,
                                                       std::vector<std::string>* Made) {
        (void)Path;
        (void)Made;
        Status.Fault = TTargetFault::System;
        return nullptr;
    }
    // The identity of what is at Path, without following a link; Known is
    // false when nothing is there or it cannot be reached.
    virtual TFileIdentity IdentityAt(const TTargetPath& Path) {
        (void)Path;
        return {};
    }
    // Removes the file at Path when it is still the one of that identity
    // (a file this run created and must take back).
    virtual bool RemoveCreatedFile(const std::string& Path, const TFileIdentity& Identity) {
        (void)Path;
        (void)Identity;
        return false;
    }
    // Removes the directory at Path when it is empty.
    virtual bool RemoveEmptyDirectory(const std::string& Path) {
        (void)Path;
        return false;
    }
};

class TFileSystem {
public:
    virtual ~TFileSystem() = default;

    // Opens an existing file for reading, shared for reading only. On failure
    // returns null and sets Error to the system's code.
    virtual std::unique_ptr<TReadFile> OpenRead(const std::string& Path, TErrorCode& Error) = 0;
    // The operations by whole path below follow links at every component:
    // extraction never uses them, it writes through OpenTarget.
    //
    // Creates Path anew for writing (an existing file is truncated). On
    // failure returns null and sets Error.
    virtual std::unique_ptr<TWriteFile> CreateWrite(const std::string& Path, TErrorCode& Error) = 0;

    virtual bool DirectoryExists(const std::string& Path) = 0;
    // True for an existing file-system entry that is not a directory.
    virtual bool FileExists(const std::string& Path) = 0;
    // Creates every missing directory of Path up to its last separator.
    virtual bool MakeSureDirectoryPathExists(const std::string& Path) = 0;
    virtual bool CreateDirectory(const std::string& Path) = 0;
    // Windows file attributes of an existing entry; false when it is missing.
    virtual bool GetFileAttributes(const std::string& Path, std::uint32_t& Attributes) = 0;
    virtual bool SetFileAttributes(const std::string& Path, std::uint32_t Attributes) = 0;
    virtual bool DeleteFile(const std::string& Path) = 0;
    // Sets the three FILETIME stamps (creation, last access, last write); a
    // zero stamp leaves that time unchanged. Directory selects the
    // directory form of the open. False when the path cannot be opened.
    virtual bool SetFileTimes(const std::string& Path, bool Directory, std::uint64_t CreationTime,
                              std::uint64_t LastAccessTime, std::uint64_t LastWriteTime) = 0;

    // Opens RootPath (empty: the current folder) as the target of an
    // extraction that reads the volume at VolumePath. A root that does not
    // exist yet is created with the first thing written below it. Null, with
    // Status set, when the root exists and is not a directory (NotDirectory,
    // or Volume when it is the volume).
    virtual std::unique_ptr<TTargetFolder>
    OpenTarget(const std::string& RootPath, const std::string& VolumePath, TTargetStatus& Status) = 0;

    // Absolute form of Path against the current folder.
    virtual std::string FullPath(const std::string& Path) = 0;
    // The system's text for an error code, without a trailing line break.
    virtual std::string ErrorText(TErrorCode Error) = 0;
    // True when names that differ only in letter case name one file
    // (Windows), as FoldedName (PlatformText.h) compares them.
    virtual bool FoldsCase() const { return false; }
};

// The file system of the machine the program runs on.
TFileSystem& NativeFileSystem();

#ifndef _WIN32
// The permission bits new files and directories are created with, before the
// umask takes its share.
inline constexpr unsigned CreatedFileMode = 0666;
inline constexpr unsigned CreatedDirectoryMode = 0777;

// The permission bits a file's attributes leave on it when its bits were Mode
// before: read-only takes every write bit away, otherwise the owner may write.
// Directories keep their bits whatever their attributes.
unsigned ModeWithAttributes(unsigned Mode, std::uint32_t Attributes);
#endif

// The native path separator.
#ifdef _WIN32
inline constexpr char PathSeparator = '\\';
#else
inline constexpr char PathSeparator = '/';
#endif

} // namespace olven
