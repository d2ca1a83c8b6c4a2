// POSIX implementation of the platform file layer.
//
// Windows attributes map onto modes: read-only ($1) on a file removes every
// write bit, without it the owner may write; a directory ($10) is reported
// for directories. FILETIMEs map onto access and modification times with
// nanosecond precision; a zero FILETIME leaves that time as it is, and the
// creation time has no settable counterpart.
#include "Format.h"
#include "Platform.h"

#include <cerrno>
#include <climits>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

namespace olven {
namespace {

constexpr std::uint32_t AttrReadOnly = 0x1;
constexpr std::uint32_t AttrDirectory = 0x10;
constexpr std::uint32_t AttrArchive = 0x20;

TErrorCode LastErrno() { return static_cast<TErrorCode>(errno); }

class TPosixReadFile final : public TReadFile {
public:
    explicit TPosixReadFile(int Fd) : FFd(Fd) {}
    ~TPosixReadFile() override { ::close(FFd); }

    bool Read(void* Buffer, std::uint32_t Count, std::uint32_t& Delivered) override {
        Delivered = 0;
        auto* Out = static_cast<unsigned char*>(Buffer);
        while (Delivered < Count) {
            ssize_t Got = ::read(FFd, Out + Delivered, Count - Delivered);
            if (Got < 0) {
                if (errno == EINTR)
                    continue;
                FLastError = LastErrno();
                return false;
            }
            if (Got == 0)
                break;
            Delivered += static_cast<std::uint32_t>(Got);
        }
        return true;
    }

    bool Seek(std::int64_t Position) override {
        if (::lseek(FFd, static_cast<off_t>(Position), SEEK_SET) != static_cast<off_t>(Position)) {
            FLastError = LastErrno();
            return false;
        }
        return true;
    }

    std::int64_t Size() override {
        struct stat St;
        if (::fstat(FFd, &St) != 0) {
            FLastError = LastErrno();
            return -1;
        }
        return static_cast<std::int64_t>(St.st_size);
    }

    TErrorCode LastError() const override { return FLastError; }

private:
    int FFd;
    TErrorCode FLastError = 0;
};

class TPosixWriteFile final : public TWriteFile {
public:
    explicit TPosixWriteFile(int Fd) : FFd(Fd) {}
    ~TPosixWriteFile() override {
        if (FFd >= 0)
            ::close(FFd);
    }

    bool Write(const void* Buffer, std::uint32_t Count) override {
        const auto* In = static_cast<const unsigned char*>(Buffer);
        std::uint32_t Done = 0;
        while (Done < Count) {
            ssize_t Put = ::write(FFd, In + Done, Count - Done);
            if (Put < 0) {
                if (errno == EINTR)
                    continue;
                return false;
            }
            if (Put == 0)
                return false;
            Done += static_cast<std::uint32_t>(Put);
        }
        return true;
    }

    bool Close() override {
        int Fd = FFd;
        FFd = -1;
        return Fd < 0 || ::close(Fd) == 0;
    }

private:
    int FFd;
};

class TPosixFileSystem final : public TFileSystem {
public:
    std::unique_ptr<TReadFile> OpenRead(const std::string& Path, TErrorCode& Error) override {
        int Fd = ::open(Path.c_str(), O_RDONLY | O_CLOEXEC);
        if (Fd < 0) {
            Error = LastErrno();
            return nullptr;
        }
        struct stat St;
        if (::fstat(Fd, &St) == 0 && S_ISDIR(St.st_mode)) {
            ::close(Fd);
            Error = EISDIR;
            return nullptr;
        }
        Error = 0;
        return std::make_unique<TPosixReadFile>(Fd);
    }

    std::unique_ptr<TWriteFile> CreateWrite(const std::string& Path, TErrorCode& Error) override {
        int Fd = ::open(Path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
        if (Fd < 0) {
            Error = LastErrno();
            return nullptr;
        }
        Error = 0;
        return std::make_unique<TPosixWriteFile>(Fd);
    }

    bool DirectoryExists(const std::string& Path) override {
        struct stat St;
        return !Path.empty() && ::stat(Path.c_str(), &St) == 0 && S_ISDIR(St.st_mode);
    }

    bool FileExists(const std::string& Path) override {
        struct stat St;
        return !Path.empty() && ::stat(Path.c_str(), &St) == 0 && !S_ISDIR(St.st_mode);
    }

    bool MakeSureDirectoryPathExists(const std::string& Path) override {
        std::size_t Last = Path.rfind('/');
        if (Last == std::string::npos)
            return true;
        bool Ok = true;
        for (std::size_t Pos = 1; Pos <= Last; ++Pos) {
            if (Path[Pos] != '/')
                continue;
            std::string Part = Path.substr(0, Pos);
            if (::mkdir(Part.c_str(), 0777) != 0 && errno != EEXIST)
                Ok = false;
        }
        return Ok;
    }

    bool CreateDirectory(const std::string& Path) override { return ::mkdir(Path.c_str(), 0777) == 0; }

    bool GetFileAttributes(const std::string& Path, std::uint32_t& Attributes) override {
        struct stat St;
        if (::stat(Path.c_str(), &St) != 0)
            return false;
        if (S_ISDIR(St.st_mode))
            Attributes = AttrDirectory;
        else
            Attributes = AttrArchive | ((St.st_mode & 0222) == 0 ? AttrReadOnly : 0);
        return true;
    }

    bool SetFileAttributes(const std::string& Path, std::uint32_t Attributes) override {
        struct stat St;
        if (::stat(Path.c_str(), &St) != 0)
            return false;
        if (S_ISDIR(St.st_mode))
            return true; // a read-only directory still takes new files
        mode_t Mode = St.st_mode & 07777;
        if (Attributes & AttrReadOnly)
            Mode &= static_cast<mode_t>(~0222);
        else
            Mode |= S_IWUSR;
        return ::chmod(Path.c_str(), Mode) == 0;
    }

    bool DeleteFile(const std::string& Path) override { return ::unlink(Path.c_str()) == 0; }

    bool SetFileTimes(const std::string& Path, bool Directory, std::uint64_t, std::uint64_t LastAccessTime,
                      std::uint64_t LastWriteTime) override {
        struct stat St;
        if (::stat(Path.c_str(), &St) != 0 || S_ISDIR(St.st_mode) != Directory)
            return false;
        struct timespec Times[2];
        SetStamp(Times[0], LastAccessTime);
        SetStamp(Times[1], LastWriteTime);
        return ::utimensat(AT_FDCWD, Path.c_str(), Times, 0) == 0;
    }

    std::string FullPath(const std::string& Path) override {
        if (!Path.empty() && Path[0] == '/')
            return Path;
        char Cwd[PATH_MAX];
        if (::getcwd(Cwd, sizeof Cwd) == nullptr)
            return Path;
        std::string Result = Cwd;
        if (Result.empty() || Result.back() != '/')
            Result += '/';
        return Result + Path;
    }

    std::string ErrorText(TErrorCode Error) override { return std::strerror(static_cast<int>(Error)); }

private:
    static void SetStamp(struct timespec& Stamp, std::uint64_t FileTime) {
        if (FileTime == 0) {
            Stamp.tv_sec = 0;
            Stamp.tv_nsec = UTIME_OMIT;
            return;
        }
        std::int64_t Seconds;
        std::uint32_t Nanoseconds;
        FileTimeToUnix(FileTime, Seconds, Nanoseconds);
        Stamp.tv_sec = static_cast<time_t>(Seconds);
        Stamp.tv_nsec = static_cast<long>(Nanoseconds);
    }
};

} // namespace

TFileSystem& NativeFileSystem() {
    static TPosixFileSystem FileSystem;
    return FileSystem;
}

} // namespace olven
