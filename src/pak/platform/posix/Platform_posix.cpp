// POSIX implementation of the platform file layer.
//
// Windows attributes map onto modes: read-only ($1) on a file removes every
// write bit, without it the owner may write; a directory's read-only bit
// changes nothing; a directory ($10) is reported for directories. FILETIMEs
// map onto access and modification times with nanosecond precision; a zero
// FILETIME leaves that time as it is, and the creation time has no settable
// counterpart. Deleting a read-only file needs no write bit on the file.
//
// Below an extraction's root every name is opened relative to the directory
// above it (O_NOFOLLOW, AT_SYMLINK_NOFOLLOW), so that no link is followed and
// no path length limits the depth. The descriptors of the current parent's
// chain stay open between files: the files of one directory cost no lookup of
// their parents.
#include "FileTime.h"
#include "Platform.h"
#include "PositionalRead.h"

#include <algorithm>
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

bool ReadAt(int Fd, void* Buffer, std::uint32_t Count, std::int64_t Offset, std::uint32_t& Delivered) {
    Delivered = 0;
    auto* Out = static_cast<unsigned char*>(Buffer);
    while (Delivered < Count) {
        const ssize_t Got = ::pread(Fd, Out + Delivered, Count - Delivered, static_cast<off_t>(Offset));
        if (Got < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        if (Got == 0)
            break;
        Delivered += static_cast<std::uint32_t>(Got);
        Offset += Got;
    }
    return true;
}

namespace {

constexpr std::uint32_t AttrReadOnly = 0x1;
constexpr std::uint32_t AttrDirectory = 0x10;
constexpr std::uint32_t AttrArchive = 0x20;

TErrorCode LastErrno() {
    return static_cast<TErrorCode>(errno);
}

TFileIdentity IdentityOf(const struct stat& St) {
    return {static_cast<std::uint64_t>(St.st_dev), static_cast<std::uint64_t>(St.st_ino)};
}

void SetStamp(struct timespec& Stamp, std::uint64_t FileTime) {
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

// The access and write times for futimens and utimensat; false when both are
// zero, which sets nothing.
bool SetStamps(struct timespec (&Times)[2], std::uint64_t LastAccessTime, std::uint64_t LastWriteTime) {
    if (LastAccessTime == 0 && LastWriteTime == 0)
        return false;
    SetStamp(Times[0], LastAccessTime);
    SetStamp(Times[1], LastWriteTime);
    return true;
}

// Reads at a position the object keeps, so that positioning costs no call.
class TPosixReadFile final : public TReadFile {
public:
    explicit TPosixReadFile(int Fd) : FFd(Fd) {}
    ~TPosixReadFile() override { ::close(FFd); }

    bool Read(void* Buffer, std::uint32_t Count, std::uint32_t& Delivered) override {
        const bool Ok = ReadAt(FFd, Buffer, Count, FPosition, Delivered);
        FPosition += Delivered;
        if (!Ok)
            FLastError = LastErrno();
        return Ok;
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

// After Close a duplicate of the descriptor stays open for the attributes
// and times: the close itself reports what the final flush met.
class TPosixWriteFile final : public TTargetFile {
public:
    explicit TPosixWriteFile(int Fd) : FFd(Fd) {}
    ~TPosixWriteFile() override {
        if (FFd >= 0)
            ::close(FFd);
        if (FKept >= 0)
            ::close(FKept);
    }

    bool Write(const void* Buffer, std::uint32_t Count) override {
        const auto* In = static_cast<const unsigned char*>(Buffer);
        std::uint32_t Done = 0;
        while (Done < Count) {
            ssize_t Put = ::write(FFd, In + Done, Count - Done);
            if (Put < 0) {
                if (errno == EINTR)
                    continue;
                FLastError = LastErrno();
                return false;
            }
            if (Put == 0) {
                FLastError = ENOSPC;
                return false;
            }
            Done += static_cast<std::uint32_t>(Put);
        }
        return true;
    }

    bool Close() override {
        int Fd = FFd;
        FFd = -1;
        if (Fd < 0)
            return true;
        FKept = ::fcntl(Fd, F_DUPFD_CLOEXEC, 0);
        if (::close(Fd) != 0) {
            FLastError = LastErrno();
            return false;
        }
        return true;
    }

    TErrorCode LastError() const override { return FLastError; }

    bool SetAttributes(std::uint32_t Attributes) override {
        struct stat St;
        if (FKept < 0 || ::fstat(FKept, &St) != 0)
            return false;
        const mode_t Old = St.st_mode & 07777;
        const mode_t Mode = static_cast<mode_t>(ModeWithAttributes(Old, Attributes));
        return Mode == Old || ::fchmod(FKept, Mode) == 0;
    }

    bool SetTimes(std::uint64_t, std::uint64_t LastAccessTime, std::uint64_t LastWriteTime) override {
        if (FKept < 0)
            return false;
        struct timespec Times[2];
        return !SetStamps(Times, LastAccessTime, LastWriteTime) || ::futimens(FKept, Times) == 0;
    }

    bool Identity(TFileIdentity& Id) const override {
        struct stat St;
        if (::fstat(FFd >= 0 ? FFd : FKept, &St) != 0)
            return false;
        Id = IdentityOf(St);
        return true;
    }

private:
    int FFd;
    int FKept = -1;
    TErrorCode FLastError = 0;
};

// ---------------------------------------------------------------- targets

// Descriptors of the chain kept open at most; deeper trees keep the deepest
// ones and climb back through ".." checked against the recorded identity.
constexpr std::size_t OpenLevels = 32;

struct TIdentity {
    bool Known = false;
    dev_t Device = 0;
    ino_t Inode = 0;

    bool Is(const struct stat& St) const { return Known && St.st_dev == Device && St.st_ino == Inode; }
    static TIdentity Of(const struct stat& St) { return {true, St.st_dev, St.st_ino}; }
};

// Creates Path and its missing parents by path: only the root and what
// lies above it, the user's own path. Returns 0 or the first failure's code.
int MakeDirectories(const std::string& Path) {
    std::size_t Pos = 0;
    int Failure = 0;
    while (Pos != std::string::npos) {
        Pos = Path.find('/', Pos + 1);
        const std::string Part = Path.substr(0, Pos);
        if (Part.empty() || Part.back() == '/')
            continue;
        if (::mkdir(Part.c_str(), CreatedDirectoryMode) != 0 && errno != EEXIST)
            Failure = Failure != 0 ? Failure : errno;
    }
    return Failure;
}

class TPosixTargetFolder final : public TTargetFolder {
public:
    TPosixTargetFolder(std::string RootPath, TIdentity Volume)
        : FNamedRoot(!RootPath.empty()), FRootPath(FNamedRoot ? std::move(RootPath) : std::string(".")),
          FVolume(Volume) {}
    TPosixTargetFolder(const TPosixTargetFolder&) = delete;
    TPosixTargetFolder& operator=(const TPosixTargetFolder&) = delete;
    ~TPosixTargetFolder() override {
        Truncate(0);
        if (FRootFd >= 0)
            ::close(FRootFd);
    }

    std::unique_ptr<TTargetFile> CreateFile(const std::string& Path, TTargetStatus& Status) override {
        return Create(Path, Status, true);
    }

    std::unique_ptr<TTargetFile> CreateNewFile(const std::string& Path, TTargetStatus& Status) override {
        return Create(Path, Status, false);
    }

    bool Identify(const std::string& Path, TFileIdentity& Id) override {
        TTargetStatus Status;
        struct stat St;
        if (Path.empty()) {
            if (!OpenRoot(false, Status) || ::fstat(FRootFd, &St) != 0)
                return false;
        } else {
            const std::size_t Cut = Path.rfind('/');
            const int Dir =
                Parent(std::string_view(Path).substr(0, Cut == std::string::npos ? 0 : Cut), false, Status);
            const char* Name = Path.c_str() + (Cut == std::string::npos ? 0 : Cut + 1);
            if (Dir < 0 || ::fstatat(Dir, Name, &St, AT_SYMLINK_NOFOLLOW) != 0)
                return false;
        }
        Id = IdentityOf(St);
        return true;
    }

    void FinishDirectory(const std::string& Path, std::uint32_t, std::uint64_t, std::uint64_t LastAccessTime,
                         std::uint64_t LastWriteTime, TTargetStatus& Status) override {
        Status = {};
        int Dir;
        if (Path.empty()) {
            // With no root path given, the root's own times go nowhere.
            if (!FNamedRoot || !OpenRoot(true, Status))
                return Ignore(Status);
            Dir = FRootFd;
        } else {
            Dir = Parent(Path, true, Status);
        }
        // A directory's read-only bit has no counterpart; anything else at
        // that path (a file, a hard link to one outside) is left alone. A
        // directory that cannot be made (a name too long, no room, no
        // permission) is a failure, as it is for a file.
        if (Dir < 0) {
            if (Status.Fault == TTargetFault::System && Status.Error != ENOTDIR && Status.Error != EEXIST)
                return;
            return Ignore(Status);
        }
        SetTimes(Dir, nullptr, LastAccessTime, LastWriteTime);
    }

    bool DeleteFile(const std::string& Path, TTargetStatus& Status) override {
        Status = {};
        if (Path.empty())
            return false;
        const std::size_t Cut = Path.rfind('/');
        const int Dir =
            Parent(std::string_view(Path).substr(0, Cut == std::string::npos ? 0 : Cut), false, Status);
        if (Dir < 0) {
            Ignore(Status);
            return false;
        }
        const char* Name = Path.c_str() + (Cut == std::string::npos ? 0 : Cut + 1);
        struct stat St;
        if (::fstatat(Dir, Name, &St, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(St.st_mode))
            return false;
        if (FVolume.Is(St)) {
            Status.Fault = TTargetFault::Volume;
            return false;
        }
        Status.Identity = IdentityOf(St);
        ::unlinkat(Dir, Name, 0);
        return true;
    }

private:
    // The file at Path created exclusively; what stands there already is
    // removed first when Replace is set (a directory stays), otherwise
    // reported as fault Exists.
    std::unique_ptr<TTargetFile> Create(const std::string& Path, TTargetStatus& Status, bool Replace) {
        Status = {};
        if (Path.empty()) {
            // The root is a folder: it is made, and no file takes its place.
            if (OpenRoot(true, Status))
                System(Status, EISDIR);
            return nullptr;
        }
        const std::size_t Cut = Path.rfind('/');
        const int Dir =
            Parent(std::string_view(Path).substr(0, Cut == std::string::npos ? 0 : Cut), true, Status);
        if (Dir < 0)
            return nullptr;
        const char* Name = Path.c_str() + (Cut == std::string::npos ? 0 : Cut + 1);
        for (int Attempt = 0;; ++Attempt) {
            const int Fd =
                ::openat(Dir, Name, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, CreatedFileMode);
            if (Fd >= 0)
                return std::make_unique<TPosixWriteFile>(Fd);
            if (errno != EEXIST || Attempt > 0)
                return System(Status, errno), nullptr;
            // Something is there: a directory stays, anything else (a link,
            // a hard link, a device) is removed, never written through.
            struct stat St;
            if (::fstatat(Dir, Name, &St, AT_SYMLINK_NOFOLLOW) != 0) {
                if (errno == ENOENT)
                    continue;
                return System(Status, errno), nullptr;
            }
            if (!Replace) {
                Status.Fault = TTargetFault::Exists;
                Status.Identity = IdentityOf(St);
                return nullptr;
            }
            if (S_ISDIR(St.st_mode))
                return System(Status, EISDIR), nullptr;
            if (FVolume.Is(St)) {
                Status.Fault = TTargetFault::Volume;
                return nullptr;
            }
            if (::unlinkat(Dir, Name, 0) != 0 && errno != ENOENT)
                return System(Status, errno), nullptr;
        }
    }

    struct TLevel {
        std::string Name;
        int Fd;
        TIdentity Identity; // recorded when its descriptor is closed early
    };

    static void System(TTargetStatus& Status, int Error) {
        Status.Fault = TTargetFault::System;
        Status.Error = static_cast<TErrorCode>(Error);
    }

    // Failures of the system are not reported by these operations.
    static void Ignore(TTargetStatus& Status) {
        if (Status.Fault == TTargetFault::System)
            Status = {};
    }

    static void SetTimes(int Dir, const char* Name, std::uint64_t LastAccessTime,
                         std::uint64_t LastWriteTime) {
        struct timespec Times[2];
        if (!SetStamps(Times, LastAccessTime, LastWriteTime))
            return;
        if (Name == nullptr)
            ::futimens(Dir, Times);
        else
            ::utimensat(Dir, Name, Times, AT_SYMLINK_NOFOLLOW);
    }

    // The root itself may be reached through links: that is the user's path.
    bool OpenRoot(bool Create, TTargetStatus& Status) {
        if (FRootFd >= 0)
            return true;
        FRootFd = ::open(FRootPath.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (FRootFd >= 0)
            return true;
        int Error = errno;
        if (Error == ENOENT && Create) {
            const int Failure = MakeDirectories(FRootPath);
            FRootFd = ::open(FRootPath.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            if (FRootFd >= 0)
                return true;
            Error = Failure != 0 ? Failure : errno;
        }
        System(Status, Error);
        return false;
    }

    // The directory at Path ("" for the root), opened through the chain; a
    // missing one is created when Create is set. Returns its descriptor,
    // owned by the chain, or -1 with Status set.
    int Parent(std::string_view Path, bool Create, TTargetStatus& Status) {
        if (!OpenRoot(Create, Status))
            return -1;
        // The levels the chain shares with Path stay.
        std::size_t Keep = 0, Pos = 0;
        while (Keep < FChain.size() && Pos < Path.size()) {
            std::size_t End = Path.find('/', Pos);
            if (End == std::string_view::npos)
                End = Path.size();
            if (Path.substr(Pos, End - Pos) != FChain[Keep].Name)
                break;
            ++Keep;
            Pos = End + 1;
        }
        Pos = std::min(Pos, Path.size());
        if (!Truncate(Keep)) {
            Truncate(0);
            Pos = 0;
        }
        while (Pos < Path.size()) {
            std::size_t End = Path.find('/', Pos);
            if (End == std::string_view::npos)
                End = Path.size();
            const std::string Name(Path.substr(Pos, End - Pos));
            const int Dir = FChain.empty() ? FRootFd : FChain.back().Fd;
            const int Fd = OpenLevel(Dir, Name, Create, Status);
            if (Fd < 0) {
                if (Status.Fault == TTargetFault::Link)
                    Status.Path.assign(Path.substr(0, End));
                return -1;
            }
            FChain.push_back({Name, Fd, {}});
            if (FChain.size() - FLow > OpenLevels) {
                TLevel& Early = FChain[FLow++];
                struct stat St;
                if (::fstat(Early.Fd, &St) == 0)
                    Early.Identity = TIdentity::Of(St);
                ::close(Early.Fd);
                Early.Fd = -1;
            }
            Pos = End + 1;
        }
        return FChain.empty() ? FRootFd : FChain.back().Fd;
    }

    int OpenLevel(int Dir, const std::string& Name, bool Create, TTargetStatus& Status) {
        constexpr int Flags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
        int Fd = ::openat(Dir, Name.c_str(), Flags);
        if (Fd >= 0)
            return Fd;
        int Error = errno;
        if (Error == ENOENT && Create) {
            if (::mkdirat(Dir, Name.c_str(), CreatedDirectoryMode) != 0 && errno != EEXIST) {
                System(Status, errno);
                return -1;
            }
            Fd = ::openat(Dir, Name.c_str(), Flags);
            if (Fd >= 0)
                return Fd;
            Error = errno;
        }
        struct stat St;
        if ((Error == ELOOP || Error == ENOTDIR) &&
            ::fstatat(Dir, Name.c_str(), &St, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(St.st_mode)) {
            Status.Fault = TTargetFault::Link;
            return -1;
        }
        System(Status, Error);
        return -1;
    }

    // Drops the levels from Keep on. The new last level may have had its
    // descriptor closed early: it is reached again through "..", and only
    // when it is the very directory recorded. False when it is not: the
    // chain is then to be walked anew from the root.
    bool Truncate(std::size_t Keep) {
        if (Keep >= FChain.size())
            return true;
        int Climb = -1;
        for (std::size_t I = FChain.size(); I-- > Keep;) {
            if (FChain[I].Fd < 0)
                continue;
            if (I == FLow && Keep > 0 && Keep - 1 < FLow)
                Climb = FChain[I].Fd;
            else
                ::close(FChain[I].Fd);
        }
        bool Reached = true;
        if (Climb >= 0) {
            for (std::size_t I = FLow; I > Keep - 1 && Climb >= 0; --I) {
                const int Up = ::openat(Climb, "..", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
                ::close(Climb);
                struct stat St;
                Climb = Up;
                if (Up >= 0 && (::fstat(Up, &St) != 0 || !FChain[I - 1].Identity.Is(St))) {
                    ::close(Up);
                    Climb = -1;
                }
            }
            Reached = Climb >= 0;
            FChain[Keep - 1].Fd = Climb;
            FLow = Keep - 1;
        }
        FChain.resize(Keep);
        if (FLow > FChain.size())
            FLow = FChain.size();
        return Reached;
    }

    bool FNamedRoot;
    std::string FRootPath;
    TIdentity FVolume;
    int FRootFd = -1;
    std::vector<TLevel> FChain; // the directories below the root, last opened last
    std::size_t FLow = 0;       // the first level whose descriptor is open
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
        struct timespec Times[2];
        return !SetStamps(Times, LastAccessTime, LastWriteTime) ||
               ::utimensat(AT_FDCWD, Path.c_str(), Times, 0) == 0;
    }

    std::unique_ptr<TTargetFolder> OpenTarget(const std::string& RootPath, const std::string& VolumePath,
                                              TTargetStatus& Status) override {
        Status = {};
        TIdentity Volume;
        struct stat St;
        if (!VolumePath.empty() && ::stat(VolumePath.c_str(), &St) == 0)
            Volume = TIdentity::Of(St);
        if (::stat(RootPath.empty() ? "." : RootPath.c_str(), &St) == 0 && !S_ISDIR(St.st_mode)) {
            Status.Fault = Volume.Is(St) ? TTargetFault::Volume : TTargetFault::NotDirectory;
            return nullptr;
        }
        return std::make_unique<TPosixTargetFolder>(RootPath, Volume);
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
