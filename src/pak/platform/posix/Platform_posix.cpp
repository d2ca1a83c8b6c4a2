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
#include "FileDescriptor.h"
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
    return {true, static_cast<std::uint64_t>(St.st_dev), static_cast<std::uint64_t>(St.st_ino)};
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
    explicit TPosixReadFile(TFileDescriptor Fd) : FFd(std::move(Fd)) {}

    bool Read(void* Buffer, std::uint32_t Count, std::uint32_t& Delivered) override {
        const bool Ok = ReadAt(FFd.Get(), Buffer, Count, FPosition, Delivered);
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
        if (::fstat(FFd.Get(), &St) != 0) {
            FLastError = LastErrno();
            return -1;
        }
        return static_cast<std::int64_t>(St.st_size);
    }

    TErrorCode LastError() const override { return FLastError; }

private:
    TFileDescriptor FFd;
    std::int64_t FPosition = 0;
    TErrorCode FLastError = 0;
};

// After Close a duplicate of the descriptor stays open for the attributes
// and times: the close itself reports what the final flush met.
class TPosixWriteFile final : public TTargetFile {
public:
    TPosixWriteFile(TFileDescriptor Fd, bool Replaced) : FFd(std::move(Fd)), FReplaced(Replaced) {}

    bool Write(const void* Buffer, std::uint32_t Count) override {
        const auto* In = static_cast<const unsigned char*>(Buffer);
        std::uint32_t Done = 0;
        while (Done < Count) {
            ssize_t Put = ::write(FFd.Get(), In + Done, Count - Done);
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
        if (!FFd.Valid())
            return true;
        FKept = TFileDescriptor(::fcntl(FFd.Get(), F_DUPFD_CLOEXEC, 0));
        if (!FFd.Close()) {
            FLastError = LastErrno();
            return false;
        }
        return true;
    }

    TErrorCode LastError() const override { return FLastError; }
    bool Replaced() const override { return FReplaced; }

    bool SetAttributes(std::uint32_t Attributes) override {
        struct stat St;
        if (!FKept.Valid() || ::fstat(FKept.Get(), &St) != 0)
            return false;
        const mode_t Old = St.st_mode & 07777;
        const mode_t Mode = static_cast<mode_t>(ModeWithAttributes(Old, Attributes));
        return Mode == Old || ::fchmod(FKept.Get(), Mode) == 0;
    }

    bool SetTimes(std::uint64_t, std::uint64_t LastAccessTime, std::uint64_t LastWriteTime) override {
        if (!FKept.Valid())
            return false;
        struct timespec Times[2];
        return !SetStamps(Times, LastAccessTime, LastWriteTime) || ::futimens(FKept.Get(), Times) == 0;
    }

    TFileIdentity Identity() const override {
        struct stat St;
        if (::fstat(FFd.Valid() ? FFd.Get() : FKept.Get(), &St) != 0)
            return {};
        return IdentityOf(St);
    }

private:
    TFileDescriptor FFd;
    const bool FReplaced;
    TFileDescriptor FKept;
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
// Those it made go to Made, when given, parents first.
int MakeDirectories(const std::string& Path, std::vector<std::string>* Made = nullptr) {
    std::size_t Pos = 0;
    int Failure = 0;
    while (Pos != std::string::npos) {
        Pos = Path.find('/', Pos + 1);
        const std::string Part = Path.substr(0, Pos);
        if (Part.empty() || Part.back() == '/')
            continue;
        if (::mkdir(Part.c_str(), CreatedDirectoryMode) == 0) {
            if (Made != nullptr)
                Made->push_back(Part);
        } else if (errno != EEXIST) {
            Failure = Failure != 0 ? Failure : errno;
        }
    }
    return Failure;
}

class TPosixTargetFolder final : public TTargetFolder {
public:
    // CreatesRoot: a root that is missing is made; a folder for writing
    // ahead leaves that to the owner of the first.
    TPosixTargetFolder(std::string RootPath, TIdentity Volume, bool CreatesRoot = true)
        : FNamedRoot(!RootPath.empty()), FRootPath(FNamedRoot ? std::move(RootPath) : std::string(".")),
          FVolume(Volume), FCreatesRoot(CreatesRoot) {}
    TPosixTargetFolder(const TPosixTargetFolder&) = delete;
    TPosixTargetFolder& operator=(const TPosixTargetFolder&) = delete;

    std::unique_ptr<TTargetFile> CreateFile(const TTargetPath& Path, TTargetStatus& Status) override {
        Status = {};
        if (Path.Text.empty()) {
            // The root is a folder: it is made, and no file takes its place.
            if (OpenRoot(true, Status))
                System(Status, EISDIR);
            return nullptr;
        }
        std::string Name;
        const int Dir = FolderOf(Path, true, Status, Name);
        if (Dir < 0)
            return nullptr;
        for (int Attempt = 0;; ++Attempt) {
            TFileDescriptor Fd(::openat(
                Dir, Name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, CreatedFileMode));
            if (Fd.Valid())
                return std::make_unique<TPosixWriteFile>(std::move(Fd), Attempt > 0);
            if (errno != EEXIST || Attempt > 0)
                return System(Status, errno), nullptr;
            // Something is there: a directory stays, anything else (a link,
            // a hard link, a device) is removed, never written through.
            struct stat St;
            if (::fstatat(Dir, Name.c_str(), &St, AT_SYMLINK_NOFOLLOW) != 0) {
                if (errno == ENOENT)
                    continue;
                return System(Status, errno), nullptr;
            }
            if (S_ISDIR(St.st_mode))
                return System(Status, EISDIR), nullptr;
            if (FVolume.Is(St)) {
                Status.Fault = TTargetFault::Volume;
                return nullptr;
            }
            if (::unlinkat(Dir, Name.c_str(), 0) != 0 && errno != ENOENT)
                return System(Status, errno), nullptr;
        }
    }

    void FinishDirectory(const TTargetPath& Path, std::uint32_t, std::uint64_t, std::uint64_t LastAccessTime,
                         std::uint64_t LastWriteTime, TTargetStatus& Status) override {
        Status = {};
        int Dir;
        if (Path.Text.empty()) {
            // With no root path given, the root's own times go nowhere.
            if (!FNamedRoot || !OpenRoot(true, Status))
                return Ignore(Status);
            Dir = FRoot.Get();
        } else {
            Dir = Parent(Path.Text, UnchangedOf(Path), true, Status);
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

    bool MakeRoot(std::vector<std::string>& Made) override {
        if (!FCreatesRoot)
            return false;
        if (!FNamedRoot)
            return true; // the current folder
        struct stat St;
        if (::stat(FRootPath.c_str(), &St) == 0)
            return true;
        MakeDirectories(FRootPath, &Made);
        return ::stat(FRootPath.c_str(), &St) == 0 && S_ISDIR(St.st_mode);
    }

    void RemoveRoot(const std::vector<std::string>& Made) override {
        FRoot = TFileDescriptor();
        Truncate(0);
        for (auto It = Made.rbegin(); It != Made.rend(); ++It)
            ::rmdir(It->c_str());
    }

    std::unique_ptr<TTargetFolder> OpenAnother() override {
        return std::make_unique<TPosixTargetFolder>(FNamedRoot ? FRootPath : std::string(), FVolume, false);
    }

    std::unique_ptr<TTargetFile> CreateNewFile(const TTargetPath& Path, TTargetStatus& Status,
                                               std::vector<std::string>* Made) override {
        Status = {};
        if (Path.Text.empty()) {
            Status.Fault = TTargetFault::Exists;
            return nullptr;
        }
        std::string Name;
        FMade = Made;
        const int Dir = FolderOf(Path, true, Status, Name);
        FMade = nullptr;
        if (Dir < 0)
            return nullptr;
        TFileDescriptor Fd(::openat(Dir, Name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                                    CreatedFileMode));
        if (Fd.Valid())
            return std::make_unique<TPosixWriteFile>(std::move(Fd), false);
        if (errno == EEXIST)
            Status.Fault = TTargetFault::Exists;
        else
            System(Status, errno);
        return nullptr;
    }

    TFileIdentity IdentityAt(const TTargetPath& Path) override {
        struct stat St;
        std::string Name;
        return StatBelow(Path, St, Name) ? IdentityOf(St) : TFileIdentity{};
    }

    bool RemoveCreatedFile(const std::string& Path, const TFileIdentity& Identity) override {
        struct stat St;
        std::string Name;
        if (!StatBelow(Path, St, Name) || !S_ISREG(St.st_mode) || !(IdentityOf(St) == Identity))
            return false;
        return ::unlinkat(FStatDir, Name.c_str(), 0) == 0;
    }

    bool RemoveEmptyDirectory(const std::string& Path) override {
        struct stat St;
        std::string Name;
        if (!StatBelow(Path, St, Name) || !S_ISDIR(St.st_mode))
            return false;
        const bool Removed = ::unlinkat(FStatDir, Name.c_str(), AT_REMOVEDIR) == 0;
        // The chain may hold the directory just removed.
        Truncate(0);
        return Removed;
    }

    bool DeleteFile(const TTargetPath& Path, TTargetStatus& Status) override {
        Status = {};
        if (Path.Text.empty())
            return false;
        std::string Name;
        const int Dir = FolderOf(Path, false, Status, Name);
        if (Dir < 0) {
            Ignore(Status);
            return false;
        }
        struct stat St;
        if (::fstatat(Dir, Name.c_str(), &St, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(St.st_mode))
            return false;
        if (FVolume.Is(St)) {
            Status.Fault = TTargetFault::Volume;
            return false;
        }
        if (::unlinkat(Dir, Name.c_str(), 0) != 0 && errno != ENOENT)
            System(Status, errno);
        return true;
    }

private:
    struct TLevel {
        std::string Name;
        TFileDescriptor Fd;
        TIdentity Identity; // recorded when its descriptor is closed early
        std::size_t End;    // where its name ends in the paths the chain was walked for
    };

    // Stats the entry at Path (not the root) without following a link and
    // without making anything; its directory stays in FStatDir, its name in
    // Name.
    bool StatBelow(const TTargetPath& Path, struct stat& St, std::string& Name) {
        if (Path.Text.empty())
            return false;
        TTargetStatus Status;
        FStatDir = FolderOf(Path, false, Status, Name);
        return FStatDir >= 0 && ::fstatat(FStatDir, Name.c_str(), &St, AT_SYMLINK_NOFOLLOW) == 0;
    }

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
        if (FRoot.Valid())
            return true;
        FRoot = TFileDescriptor(::open(FRootPath.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (FRoot.Valid())
            return true;
        int Error = errno;
        if (Error == ENOENT && Create && FCreatesRoot) {
            const int Failure = MakeDirectories(FRootPath);
            FRoot = TFileDescriptor(::open(FRootPath.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
            if (FRoot.Valid())
                return true;
            Error = Failure != 0 ? Failure : errno;
        }
        System(Status, Error);
        return false;
    }

    // The directory at Path ("" for the root), opened through the chain; a
    // missing one is created when Create is set. Returns its descriptor,
    // owned by the chain, or -1 with Status set. The first Unchanged bytes
    // of Path are those of the path of the call before: the levels within
    // them stay without a look at their names.
    int Parent(std::string_view Path, std::size_t Unchanged, bool Create, TTargetStatus& Status) {
        if (!OpenRoot(Create, Status))
            return -1;
        // The levels the chain shares with Path stay.
        std::size_t Keep = 0, Pos = 0;
        const auto Within = [&](const TLevel& Level) {
            return Level.End < Unchanged ||
                   (Level.End == Unchanged && (Level.End == Path.size() || Path[Level.End] == '/'));
        };
        Keep = static_cast<std::size_t>(std::partition_point(FChain.begin(), FChain.end(), Within) -
                                        FChain.begin());
        if (Keep > 0)
            Pos = FChain[Keep - 1].End + 1;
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
            const int Dir = FChain.empty() ? FRoot.Get() : FChain.back().Fd.Get();
            bool Made = false;
            TFileDescriptor Fd = OpenLevel(Dir, Name, Create, Status, Made);
            if (Made && FMade != nullptr)
                FMade->emplace_back(Path.substr(0, End));
            if (!Fd.Valid()) {
                if (Status.Fault == TTargetFault::Link)
                    Status.Path.assign(Path.substr(0, End));
                return -1;
            }
            FChain.push_back({Name, std::move(Fd), {}, End});
            if (FChain.size() - FLow > OpenLevels) {
                TLevel& Early = FChain[FLow++];
                struct stat St;
                if (::fstat(Early.Fd.Get(), &St) == 0)
                    Early.Identity = TIdentity::Of(St);
                Early.Fd.Close();
            }
            Pos = End + 1;
        }
        return FChain.empty() ? FRoot.Get() : FChain.back().Fd.Get();
    }

    // What of Path is as in the path the chain was last walked for.
    std::size_t UnchangedOf(const TTargetPath& Path) {
        const bool Follows = Path.Call != 0 && Path.Call == FLastCall + 1;
        FLastCall = Path.Call;
        return Follows ? Path.Unchanged : 0;
    }

    // The directory that holds the file at Path, as Parent gives it, and the
    // file's name in it.
    int FolderOf(const TTargetPath& Path, bool Create, TTargetStatus& Status, std::string& Name) {
        const std::size_t Cut = Path.Text.rfind('/');
        const std::size_t Folder = Cut == std::string_view::npos ? 0 : Cut;
        Name.assign(Path.Text.substr(Cut == std::string_view::npos ? 0 : Cut + 1));
        return Parent(Path.Text.substr(0, Folder), std::min(UnchangedOf(Path), Folder), Create, Status);
    }

    // Made is set when this call made the directory.
    TFileDescriptor OpenLevel(int Dir, const std::string& Name, bool Create, TTargetStatus& Status,
                              bool& Made) {
        constexpr int Flags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
        TFileDescriptor Fd(::openat(Dir, Name.c_str(), Flags));
        if (Fd.Valid())
            return Fd;
        int Error = errno;
        if (Error == ENOENT && Create) {
            if (::mkdirat(Dir, Name.c_str(), CreatedDirectoryMode) == 0) {
                Made = true;
            } else if (errno != EEXIST) {
                System(Status, errno);
                return {};
            }
            Fd = TFileDescriptor(::openat(Dir, Name.c_str(), Flags));
            if (Fd.Valid())
                return Fd;
            Error = errno;
        }
        struct stat St;
        if ((Error == ELOOP || Error == ENOTDIR) &&
            ::fstatat(Dir, Name.c_str(), &St, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(St.st_mode)) {
            Status.Fault = TTargetFault::Link;
            return {};
        }
        System(Status, Error);
        return {};
    }

    // Drops the levels from Keep on. The new last level may have had its
    // descriptor closed early: it is reached again through "..", and only
    // when it is the very directory recorded. False when it is not: the
    // chain is then to be walked anew from the root.
    bool Truncate(std::size_t Keep) {
        if (Keep >= FChain.size())
            return true;
        // The dropped levels close as the chain is cut, all but the first
        // open one below the levels kept: the climb back starts from it.
        TFileDescriptor Climb;
        if (Keep > 0 && Keep - 1 < FLow && FLow < FChain.size())
            Climb = std::move(FChain[FLow].Fd);
        bool Reached = true;
        if (Climb.Valid()) {
            for (std::size_t I = FLow; I > Keep - 1 && Climb.Valid(); --I) {
                Climb = TFileDescriptor(::openat(Climb.Get(), "..", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
                struct stat St;
                if (Climb.Valid() && (::fstat(Climb.Get(), &St) != 0 || !FChain[I - 1].Identity.Is(St)))
                    Climb.Close();
            }
            Reached = Climb.Valid();
            FChain[Keep - 1].Fd = std::move(Climb);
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
    TFileDescriptor FRoot;
    std::vector<TLevel> FChain;  // the directories below the root, last opened last
    std::size_t FLow = 0;        // the first level whose descriptor is open
    std::uint64_t FLastCall = 0; // the number of the call the chain was last walked for
    bool FCreatesRoot;
    std::vector<std::string>* FMade = nullptr; // while CreateNewFile makes directories
    int FStatDir = -1;                         // set by StatBelow
};

class TPosixFileSystem final : public TFileSystem {
public:
    std::unique_ptr<TReadFile> OpenRead(const std::string& Path, TErrorCode& Error) override {
        TFileDescriptor Fd(::open(Path.c_str(), O_RDONLY | O_CLOEXEC));
        if (!Fd.Valid()) {
            Error = LastErrno();
            return nullptr;
        }
        struct stat St;
        if (::fstat(Fd.Get(), &St) == 0 && S_ISDIR(St.st_mode)) {
            Error = EISDIR;
            return nullptr;
        }
        Error = 0;
        return std::make_unique<TPosixReadFile>(std::move(Fd));
    }

    std::unique_ptr<TWriteFile> CreateWrite(const std::string& Path, TErrorCode& Error) override {
        TFileDescriptor Fd(::open(Path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, CreatedFileMode));
        if (!Fd.Valid()) {
            Error = LastErrno();
            return nullptr;
        }
        Error = 0;
        return std::make_unique<TPosixWriteFile>(std::move(Fd), false);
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
