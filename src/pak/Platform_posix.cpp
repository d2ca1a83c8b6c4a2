// POSIX implementation of the platform file layer.
//
// Windows attributes map onto modes: read-only ($1) on a file removes every
// write bit, without it the owner may write; a directory's read-only bit
// changes nothing; a directory ($10) is reported for directories. FILETIMEs
// map onto access and modification times with nanosecond precision; a zero
// FILETIME leaves that time as it is, and the creation time has no settable
// counterpart. Deleting a read-only file needs no write bit on the file.
#include "Format.h"
#include "Platform.h"

#include <cerrno>
#include <climits>
#include <cstring>
#include <fcntl.h>
#include <string_view>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>
#include <vector>

namespace olven {
namespace {

constexpr std::uint32_t AttrReadOnly = 0x1;
constexpr std::uint32_t AttrDirectory = 0x10;
constexpr std::uint32_t AttrArchive = 0x20;

TErrorCode LastErrno() {
    return static_cast<TErrorCode>(errno);
}

// Reads at a position the object keeps, so that positioning costs no call.
class TPosixReadFile final : public TReadFile {
public:
    explicit TPosixReadFile(int Fd) : FFd(Fd) {}
    ~TPosixReadFile() override { ::close(FFd); }

    bool Read(void* Buffer, std::uint32_t Count, std::uint32_t& Delivered) override {
        Delivered = 0;
        auto* Out = static_cast<unsigned char*>(Buffer);
        while (Delivered < Count) {
            ssize_t Got = ::pread(FFd, Out + Delivered, Count - Delivered, static_cast<off_t>(FPosition));
            if (Got < 0) {
                if (errno == EINTR)
                    continue;
                FLastError = LastErrno();
                return false;
            }
            if (Got == 0)
                break;
            Delivered += static_cast<std::uint32_t>(Got);
            FPosition += Got;
        }
        return true;
    }

    bool Seek(std::int64_t Position) override {
        if (Position < 0) {
            FLastError = EINVAL;
            return false;
        }
        FPosition = Position;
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
    std::int64_t FPosition = 0;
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
        int Fd = ::open(Path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, CreatedFileMode);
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

    // An existing parent costs one call; otherwise the deepest missing
    // directory is tried first and the walk steps back only past missing ones.
    bool MakeSureDirectoryPathExists(const std::string& Path) override {
        std::size_t End = Path.rfind('/');
        if (End == std::string::npos || End == 0)
            return true;
        std::string Dir = Path.substr(0, End);
        bool Complete = true;
        // A path the system cannot take: only the part that fits can exist.
        while (Dir.size() >= PATH_MAX) {
            Complete = false;
            End = Dir.rfind('/');
            if (End == std::string::npos || End == 0)
                return false;
            Dir.resize(End);
        }
        if (DirectoryExists(Dir))
            return Complete;
        std::vector<std::size_t> Missing; // ends of the directories to create
        End = Dir.size();
        for (;;) {
            const std::string Part = Dir.substr(0, End);
            if (::mkdir(Part.c_str(), CreatedDirectoryMode) == 0)
                break;
            if (errno == EEXIST) {
                if (Missing.empty())
                    return false; // something that is not a directory
                break;
            }
            if (errno != ENOENT)
                return false;
            Missing.push_back(End);
            const std::size_t Up = End == 0 ? std::string::npos : Dir.rfind('/', End - 1);
            if (Up == std::string::npos || Up == 0)
                break;
            End = Up;
        }
        for (auto It = Missing.rbegin(); It != Missing.rend(); ++It) {
            const std::string Part = Dir.substr(0, *It);
            if (::mkdir(Part.c_str(), CreatedDirectoryMode) != 0 && errno != EEXIST)
                return false;
        }
        return Complete;
    }

    bool CreateDirectory(const std::string& Path) override {
        return !Path.empty() && ::mkdir(Path.c_str(), CreatedDirectoryMode) == 0;
    }

    bool GetFileAttributes(const std::string& Path, std::uint32_t& Attributes) override {
        struct stat St;
        if (Path.empty() || ::stat(Path.c_str(), &St) != 0)
            return false;
        if (S_ISDIR(St.st_mode))
            Attributes = AttrDirectory;
        else
            Attributes = AttrArchive | ((St.st_mode & 0222) == 0 ? AttrReadOnly : 0);
        return true;
    }

    // Only the read-only bit has a counterpart, and only on files: it takes
    // every write bit away; without it the owner may write. A directory's
    // mode is left alone (its read-only bit does not stop new files).
    bool SetFileAttributes(const std::string& Path, std::uint32_t Attributes) override {
        struct stat St;
        if (Path.empty() || ::stat(Path.c_str(), &St) != 0)
            return false;
        if (S_ISDIR(St.st_mode))
            return true;
        const mode_t Old = St.st_mode & 07777;
        const mode_t Mode = static_cast<mode_t>(ModeWithAttributes(Old, Attributes));
        return Mode == Old || ::chmod(Path.c_str(), Mode) == 0;
    }

    bool DeleteFile(const std::string& Path) override { return !Path.empty() && ::unlink(Path.c_str()) == 0; }

    // The directory form sets the times of whatever is there; the file form
    // does not open a directory.
    bool SetFileTimes(const std::string& Path, bool Directory, std::uint64_t, std::uint64_t LastAccessTime,
                      std::uint64_t LastWriteTime) override {
        struct stat St;
        if (Path.empty() || ::stat(Path.c_str(), &St) != 0 || (!Directory && S_ISDIR(St.st_mode)))
            return false;
        if (LastAccessTime == 0 && LastWriteTime == 0)
            return true;
        struct timespec Times[2];
        SetStamp(Times[0], LastAccessTime);
        SetStamp(Times[1], LastWriteTime);
        return ::utimensat(AT_FDCWD, Path.c_str(), Times, 0) == 0;
    }

    // Absolute and without "." and ".." components, as a message shows it;
    // the path need not exist.
    std::string FullPath(const std::string& Path) override {
        if (Path.empty())
            return Path;
        std::string Absolute;
        if (Path[0] != '/') {
            char Cwd[PATH_MAX];
            if (::getcwd(Cwd, sizeof Cwd) == nullptr)
                return Path;
            Absolute = Cwd;
            Absolute += '/';
        }
        Absolute += Path;
        std::vector<std::string_view> Parts;
        const std::string_view All(Absolute);
        std::size_t Pos = 0;
        while (Pos <= All.size()) {
            std::size_t Next = All.find('/', Pos);
            if (Next == std::string_view::npos)
                Next = All.size();
            const std::string_view Part = All.substr(Pos, Next - Pos);
            if (Part == "..") {
                if (!Parts.empty())
                    Parts.pop_back();
            } else if (!Part.empty() && Part != ".") {
                Parts.push_back(Part);
            }
            Pos = Next + 1;
        }
        std::string Result;
        for (std::string_view Part : Parts) {
            Result += '/';
            Result += Part;
        }
        return Result.empty() ? std::string("/") : Result;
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

unsigned ModeWithAttributes(unsigned Mode, std::uint32_t Attributes) {
    if (Attributes & AttrReadOnly)
        return Mode & ~0222u;
    return Mode | S_IWUSR;
}

TFileSystem& NativeFileSystem() {
    static TPosixFileSystem FileSystem;
    return FileSystem;
}

} // namespace olven
