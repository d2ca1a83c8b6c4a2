// Platform file layer: the few file-system operations the reader and the
// extraction engine need, behind one interface so that tests can inject
// faults and so that the POSIX and Win32 builds share every caller.
//
// Paths are native paths: on POSIX UTF-8 text with "/" separators, on Windows
// ANSI bytes passed to the A functions unchanged.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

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
};

class TFileSystem {
public:
    virtual ~TFileSystem() = default;

    // Opens an existing file for reading, shared for reading only. On failure
    // returns null and sets Error to the system's code.
    virtual std::unique_ptr<TReadFile> OpenRead(const std::string& Path, TErrorCode& Error) = 0;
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

    // Absolute form of Path against the current folder.
    virtual std::string FullPath(const std::string& Path) = 0;
    // The system's text for an error code, without a trailing line break.
    virtual std::string ErrorText(TErrorCode Error) = 0;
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
