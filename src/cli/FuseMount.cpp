// The libfuse low-level glue of olvenpak mount. Everything about entries
// (which are shown, their names, attributes, times and bytes) comes from the
// library's TMountTree and TMountReader; this file only maps them onto FUSE
// requests. Inode numbers are the view's node ids plus one, so the root is
// FUSE_ROOT_ID; nodes live as long as the mount, so forget has nothing to do.
#define FUSE_USE_VERSION 312

#include "Commands.h"
#include "Extract.h"
#include "FileDescriptor.h"
#include "FileTime.h"
#include "Format.h"
#include "Messages.h"
#include "Mount.h"
#include "MountReader.h"
#include "MountTree.h"
#include "PositionalRead.h"
#include "Strings.h"

#include <fuse_lowlevel.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <malloc.h>
#include <mutex>
#include <new>
#include <poll.h>
#include <pthread.h>
#include <sys/epoll.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <unordered_map>
#include <vector>

namespace olven::cli {

namespace {

constexpr const char* FuseDevice = "/dev/fuse";
// Nothing in a mounted volume ever changes: the kernel may keep what it
// learnt for as long as it likes.
constexpr double CacheSeconds = 86400.0;

// The volume file shared by every reader thread.
class TVolumeFile final : public TPositionalFile {
public:
    explicit TVolumeFile(TFileDescriptor Fd) : FFd(std::move(Fd)) {}
    bool ReadAt(void* Buffer, std::uint32_t Count, std::int64_t Offset, std::uint32_t& Delivered) override {
        return olven::ReadAt(FFd.Get(), Buffer, Count, Offset, Delivered);
    }

private:
    TFileDescriptor FFd;
};

// Messages from the reader threads, one whole line at a time.
class TMessageLine {
public:
    void Add(int Kind, const std::string& Text) {
        const std::string Line = TMessageLog::LineOf(Kind, Text) + "\n";
        std::lock_guard<std::mutex> Lock(FMutex);
        std::fputs(Line.c_str(), stderr);
        std::fflush(stderr);
    }
    // Allocates nothing: it is said when memory has run out.
    void OutOfMemory() {
        std::lock_guard<std::mutex> Lock(FMutex);
        std::fputs(str::LogOutOfMemory, stderr);
        std::fputc('\n', stderr);
        std::fflush(stderr);
    }
    TMessageEvent Receiver() {
        return [this](int Kind, const std::string& Text) { Add(Kind, Text); };
    }

private:
    std::mutex FMutex;
};

// The files open through the mount. The kernel may still hold some when the
// session ends on a signal; they go with the mount then.
class TOpenFiles {
public:
    TMountReader::TOpenFile* Add(std::unique_ptr<TMountReader::TOpenFile> File) {
        std::lock_guard<std::mutex> Lock(FMutex);
        TMountReader::TOpenFile* Raw = File.get();
        FFiles.emplace(Raw, std::move(File));
        return Raw;
    }
    void Remove(TMountReader::TOpenFile* File) {
        std::unique_ptr<TMountReader::TOpenFile> Gone;
        std::lock_guard<std::mutex> Lock(FMutex);
        auto It = FFiles.find(File);
        if (It != FFiles.end()) {
            Gone = std::move(It->second);
            FFiles.erase(It);
        }
    }

private:
    std::mutex FMutex;
    std::unordered_map<TMountReader::TOpenFile*, std::unique_ptr<TMountReader::TOpenFile>> FFiles;
};

struct TMount {
    TMountTree* Tree;
    TMountReader* Reader;
    TMessageLine* Lines;
    struct timespec VolumeTime; // for the times a volume leaves at zero
    mode_t Umask;
    uid_t Uid;
    gid_t Gid;
    TOpenFiles Files;
};

TMount& MountOf(fuse_req_t Req) {
    return *static_cast<TMount*>(fuse_req_userdata(Req));
}

TMountTree::TNodeId NodeOf(fuse_ino_t Ino) {
    return static_cast<TMountTree::TNodeId>(Ino - 1);
}

struct timespec TimeOf(const TMount& M, TFileTime Time) {
    if (Time == 0)
        return M.VolumeTime;
    std::int64_t Seconds;
    std::uint32_t Nanoseconds;
    FileTimeToUnix(Time, Seconds, Nanoseconds);
    struct timespec T {};
    T.tv_sec = static_cast<time_t>(Seconds);
    T.tv_nsec = static_cast<long>(Nanoseconds);
    return T;
}

// What extraction leaves for the user who runs it: new files and folders
// under the umask, then the file's attributes and the stored times.
bool AttrOf(const TMount& M, fuse_ino_t Ino, struct stat& St) {
    TMountTree::TNode Node;
    if (Ino == 0 || !M.Tree->Node(NodeOf(Ino), Node))
        return false;
    const TOlvenPakEntryData& Data = Node.Entry->Data;
    St = {};
    St.st_ino = Ino;
    if (Node.Directory)
        St.st_mode = S_IFDIR | (CreatedDirectoryMode & ~M.Umask);
    else
        St.st_mode =
            S_IFREG | ModeWithAttributes(CreatedFileMode & ~M.Umask, Data.Attributes & ExtractFileMask);
    St.st_nlink = 1;
    St.st_uid = M.Uid;
    St.st_gid = M.Gid;
    St.st_size = Data.Size;
    St.st_blksize = 4096;
    St.st_blocks = (static_cast<blkcnt_t>(Data.Size) + 511) / 512;
    St.st_mtim = TimeOf(M, Data.LastWriteTime);
    St.st_atim = TimeOf(M, Data.LastAccessTime);
    St.st_ctim = St.st_mtim;
    return true;
}

void DoLookup(fuse_req_t Req, fuse_ino_t Parent, const char* Name) {
    TMount& M = MountOf(Req);
    TMountTree::TNodeId Child;
    fuse_entry_param E{};
    if (!M.Tree->Lookup(NodeOf(Parent), Name, Child) || !AttrOf(M, Child + 1, E.attr)) {
        fuse_reply_err(Req, ENOENT);
        return;
    }
    E.ino = Child + 1;
    E.attr_timeout = CacheSeconds;
    E.entry_timeout = CacheSeconds;
    fuse_reply_entry(Req, &E);
}

void DoGetAttr(fuse_req_t Req, fuse_ino_t Ino, fuse_file_info*) {
    struct stat St;
    if (!AttrOf(MountOf(Req), Ino, St)) {
        fuse_reply_err(Req, ENOENT);
        return;
    }
    fuse_reply_attr(Req, &St, CacheSeconds);
}

void DoOpenDir(fuse_req_t Req, fuse_ino_t Ino, fuse_file_info* Fi) {
    TMountTree::TNode Node;
    if (!MountOf(Req).Tree->Node(NodeOf(Ino), Node)) {
        fuse_reply_err(Req, ENOENT);
        return;
    }
    if (!Node.Directory) {
        fuse_reply_err(Req, ENOTDIR);
        return;
    }
    // Listings are not kept by the kernel: a kept listing is served without
    // attributes, so after a walk that did not stat (find) every later stat
    // of its entries would cost a lookup of its own. Serving a listing again
    // costs little; the names and attributes stay cached either way.
    fuse_reply_open(Req, Fi);
}

// Offsets: 0 ".", 1 "..", then the children in the view's order; each
// entry carries the offset of the one after it. With Plus every child comes
// with its attributes and counts as looked up, so that a listing with sizes
// and times costs one request per buffer instead of one per entry.
//
// The kernel asks with Plus for the start of a listing, and afterwards only
// when the lister has stat'ed an entry it was given with attributes. So the
// start carries a single child: a lister that stats (ls -l) gets the rest
// with attributes in the next request, one that does not (find) gets the
// rest as plain names and the kernel makes no inode for them.
void ReadDirectory(fuse_req_t Req, fuse_ino_t Ino, size_t Size, off_t Offset, bool Plus) {
    TMount& M = MountOf(Req);
    std::vector<char> Buffer(Size);
    std::size_t Used = 0;
    auto Add = [&](const char* Name, fuse_ino_t EntryIno, bool Directory, off_t Next) {
        std::size_t Need;
        if (Plus) {
            fuse_entry_param E{};
            // "." and ".." go without attributes, and are not looked up.
            E.attr.st_ino = EntryIno;
            E.attr.st_mode = Directory ? S_IFDIR : S_IFREG;
            if (std::strcmp(Name, ".") != 0 && std::strcmp(Name, "..") != 0) {
                E.ino = EntryIno;
                E.attr_timeout = CacheSeconds;
                E.entry_timeout = CacheSeconds;
                AttrOf(M, EntryIno, E.attr);
            }
            Need = fuse_add_direntry_plus(Req, Buffer.data() + Used, Size - Used, Name, &E, Next);
        } else {
            struct stat St {};
            St.st_ino = EntryIno;
            St.st_mode = Directory ? S_IFDIR : S_IFREG;
            Need = fuse_add_direntry(Req, Buffer.data() + Used, Size - Used, Name, &St, Next);
        }
        if (Need > Size - Used)
            return false;
        Used += Need;
        return true;
    };
    bool Room = true;
    if (Offset < 1)
        Room = Add(".", Ino, true, 1);
    if (Room && Offset < 2)
        Room = Add("..", Ino, true, 2);
    // The attributes are read once the view lets go of its lock: reading a
    // node takes that lock again.
    struct TChild {
        std::string Name;
        TMountTree::TNodeId Id;
        bool Directory;
    };
    std::vector<TChild> Children;
    std::size_t Fits = Size - Used;
    const std::size_t From = Offset < 2 ? 0 : static_cast<std::size_t>(Offset - 2);
    const bool IsDirectory =
        !Room || M.Tree->ForEachChild(
                     NodeOf(Ino), From,
                     [&](std::size_t, const std::string& Name, TMountTree::TNodeId Child, bool Directory) {
                         const std::size_t Need =
                             Plus ? fuse_add_direntry_plus(Req, nullptr, 0, Name.c_str(), nullptr, 0)
                                  : fuse_add_direntry(Req, nullptr, 0, Name.c_str(), nullptr, 0);
                         if (Need > Fits || (Plus && Offset == 0 && !Children.empty()))
                             return false;
                         Fits -= Need;
                         Children.push_back(TChild{Name, Child, Directory});
                         return true;
                     });
    if (!IsDirectory) {
        fuse_reply_err(Req, ENOTDIR);
        return;
    }
    for (std::size_t I = 0; I < Children.size(); ++I)
        Add(Children[I].Name.c_str(), Children[I].Id + 1, Children[I].Directory,
            static_cast<off_t>(From + I + 3));
    fuse_reply_buf(Req, Buffer.data(), Used);
}

void DoReadDir(fuse_req_t Req, fuse_ino_t Ino, size_t Size, off_t Offset, fuse_file_info*) {
    ReadDirectory(Req, Ino, Size, Offset, false);
}

void DoReadDirPlus(fuse_req_t Req, fuse_ino_t Ino, size_t Size, off_t Offset, fuse_file_info*) {
    ReadDirectory(Req, Ino, Size, Offset, true);
}

// Listings carry the attributes when the lister uses them (see
// ReadDirectory): with them always, a walk that only reads names costs the
// kernel an inode per entry, over three times the time of the walk itself.
void DoInit(void*, fuse_conn_info* Conn) {
    // The largest request the kernel may send, and so the largest read it
    // asks for (its pages are those of a write): the reader's budget counts
    // on it, the request loop's buffers are sized by it.
    Conn->max_write = std::min<unsigned>(Conn->max_write, MaxMountRead);
    if ((Conn->capable & FUSE_CAP_READDIRPLUS) != 0)
        Conn->want |= FUSE_CAP_READDIRPLUS;
    if ((Conn->capable & FUSE_CAP_READDIRPLUS_AUTO) != 0)
        Conn->want |= FUSE_CAP_READDIRPLUS_AUTO;
}

void DoOpen(fuse_req_t Req, fuse_ino_t Ino, fuse_file_info* Fi) {
    TMount& M = MountOf(Req);
    TMountTree::TNode Node;
    if (!M.Tree->Node(NodeOf(Ino), Node)) {
        fuse_reply_err(Req, ENOENT);
        return;
    }
    if (Node.Directory) {
        fuse_reply_err(Req, EISDIR);
        return;
    }
    if ((Fi->flags & O_ACCMODE) != O_RDONLY || (Fi->flags & O_TRUNC) != 0) {
        fuse_reply_err(Req, EROFS);
        return;
    }
    TMountReader::TOpenFile* File = M.Files.Add(M.Reader->Open(*Node.Entry, M.Tree->PathOf(NodeOf(Ino))));
    Fi->fh = reinterpret_cast<std::uint64_t>(File);
    Fi->keep_cache = 1;
    if (fuse_reply_open(Req, Fi) != 0)
        M.Files.Remove(File);
}

void DoRead(fuse_req_t Req, fuse_ino_t, size_t Size, off_t Offset, fuse_file_info* Fi) {
    auto& File = *reinterpret_cast<TMountReader::TOpenFile*>(Fi->fh);
    TMountReader::TResult Result;
    try {
        Result = MountOf(Req).Reader->Read(File, static_cast<std::uint32_t>(Size),
                                           static_cast<std::uint64_t>(Offset));
    } catch (const std::bad_alloc&) {
        // As everywhere else: the one out-of-memory line; the mount stays.
        MountOf(Req).Lines->OutOfMemory();
        fuse_reply_err(Req, ENOMEM);
        return;
    }
    if (Result.Got < 0)
        fuse_reply_err(Req, EIO);
    else
        fuse_reply_buf(Req, Result.Data(), static_cast<std::size_t>(Result.Got));
}

void DoRelease(fuse_req_t Req, fuse_ino_t, fuse_file_info* Fi) {
    MountOf(Req).Files.Remove(reinterpret_cast<TMountReader::TOpenFile*>(Fi->fh));
    fuse_reply_err(Req, 0);
}

void DoStatFs(fuse_req_t Req, fuse_ino_t) {
    struct statvfs S {};
    S.f_bsize = 4096;
    S.f_frsize = 4096;
    S.f_namemax = MaxNameBytes;
    S.f_flag = ST_RDONLY;
    fuse_reply_statfs(Req, &S);
}

// A volume stores no extended attributes, and the mount says so for every
// name: a lister that asks for each file's ACL (ls -l) learns from the first
// answer that the file system has none and stops asking, where "no such
// attribute" would cost it a call for every file.
void DoGetXattr(fuse_req_t Req, fuse_ino_t, const char*, size_t) {
    fuse_reply_err(Req, EOPNOTSUPP);
}

// Every call that would change something.
void DenySetAttr(fuse_req_t Req, fuse_ino_t, struct stat*, int, fuse_file_info*) {
    fuse_reply_err(Req, EROFS);
}
void DenyMknod(fuse_req_t Req, fuse_ino_t, const char*, mode_t, dev_t) {
    fuse_reply_err(Req, EROFS);
}
void DenyMkdir(fuse_req_t Req, fuse_ino_t, const char*, mode_t) {
    fuse_reply_err(Req, EROFS);
}
void DenyRemove(fuse_req_t Req, fuse_ino_t, const char*) {
    fuse_reply_err(Req, EROFS);
}
void DenySymlink(fuse_req_t Req, const char*, fuse_ino_t, const char*) {
    fuse_reply_err(Req, EROFS);
}
void DenyRename(fuse_req_t Req, fuse_ino_t, const char*, fuse_ino_t, const char*, unsigned int) {
    fuse_reply_err(Req, EROFS);
}
void DenyLink(fuse_req_t Req, fuse_ino_t, fuse_ino_t, const char*) {
    fuse_reply_err(Req, EROFS);
}
void DenyWrite(fuse_req_t Req, fuse_ino_t, const char*, size_t, off_t, fuse_file_info*) {
    fuse_reply_err(Req, EROFS);
}
void DenyCreate(fuse_req_t Req, fuse_ino_t, const char*, mode_t, fuse_file_info*) {
    fuse_reply_err(Req, EROFS);
}
void DenySetXattr(fuse_req_t Req, fuse_ino_t, const char*, const char*, size_t, int) {
    fuse_reply_err(Req, EROFS);
}
void DenyRemoveXattr(fuse_req_t Req, fuse_ino_t, const char*) {
    fuse_reply_err(Req, EROFS);
}
void DenyFallocate(fuse_req_t Req, fuse_ino_t, int, off_t, off_t, fuse_file_info*) {
    fuse_reply_err(Req, EROFS);
}

fuse_lowlevel_ops Operations() {
    fuse_lowlevel_ops Ops{};
    Ops.lookup = DoLookup;
    Ops.getattr = DoGetAttr;
    Ops.opendir = DoOpenDir;
    Ops.init = DoInit;
    Ops.readdir = DoReadDir;
    Ops.readdirplus = DoReadDirPlus;
    Ops.open = DoOpen;
    Ops.read = DoRead;
    Ops.release = DoRelease;
    Ops.statfs = DoStatFs;
    Ops.getxattr = DoGetXattr;
    Ops.setattr = DenySetAttr;
    Ops.mknod = DenyMknod;
    Ops.mkdir = DenyMkdir;
    Ops.unlink = DenyRemove;
    Ops.rmdir = DenyRemove;
    Ops.symlink = DenySymlink;
    Ops.rename = DenyRename;
    Ops.link = DenyLink;
    Ops.write = DenyWrite;
    Ops.create = DenyCreate;
    Ops.setxattr = DenySetXattr;
    Ops.removexattr = DenyRemoveXattr;
    Ops.fallocate = DenyFallocate;
    return Ops;
}

// A mount option value with the characters the option parser splits on escaped.
std::string OptionValue(const std::string& Text) {
    std::string Out;
    for (char C : Text) {
        if (C == ',' || C == '\\')
            Out += '\\';
        Out += C;
    }
    return Out;
}

// Messages need a reader after the parent has gone: stderr stays where it
// was when that is a terminal or a file; a pipe would keep whoever reads it
// waiting for the whole life of the mount.
void Detach(TFileDescriptor Ready) {
    ::setsid();
    if (::chdir("/") != 0) {
        // The mount works from any folder; "/" only keeps none busy.
    }
    TFileDescriptor Null(::open("/dev/null", O_RDWR | O_CLOEXEC));
    if (Null.Valid()) {
        struct stat St;
        const bool KeepErr = ::isatty(2) || (::fstat(2, &St) == 0 && S_ISREG(St.st_mode));
        ::dup2(Null.Get(), 0);
        ::dup2(Null.Get(), 1);
        if (!KeepErr)
            ::dup2(Null.Get(), 2);
        // Opened as one of the standard descriptors, it now is that one.
        if (Null.Get() <= 2)
            Null.Release();
    }
    const char Byte = 1;
    if (::write(Ready.Get(), &Byte, 1) != 1) {
        // The parent is gone already; nothing waits for the answer.
    }
}

// Forks; the parent waits until the child has detached, then leaves with
// status 0 without touching the mount. Returns in the child.
bool Daemonize() {
    int Pipe[2];
    if (::pipe2(Pipe, O_CLOEXEC) != 0)
        return false;
    TFileDescriptor ReadEnd(Pipe[0]), WriteEnd(Pipe[1]);
    const pid_t Pid = ::fork();
    if (Pid < 0)
        return false;
    if (Pid > 0) {
        // Else the read would wait on for a child that died before its byte.
        WriteEnd.Close();
        char Byte = 0;
        ssize_t Got;
        do
            Got = ::read(ReadEnd.Get(), &Byte, 1);
        while (Got < 0 && errno == EINTR);
        std::_Exit(Got == 1 ? 0 : 1);
    }
    Detach(std::move(WriteEnd));
    return true;
}

std::string ErrorLine(const std::string& Text) {
    return Format(str::LogError, {Text});
}

// Whether this process can open the FUSE device itself; errno says why not.
bool DeviceOpens() {
    return TFileDescriptor(::open(FuseDevice, O_RDWR | O_CLOEXEC)).Valid();
}

// Runs Mount with stderr (libfuse's and fusermount3's) going to a memory
// file, and gives back what was written there.
template <class TMountCall> int CapturingStderr(TMountCall&& Mount, std::string& Written) {
    TFileDescriptor Capture(::memfd_create("olvenpak-mount", MFD_CLOEXEC));
    TFileDescriptor Saved(Capture.Valid() ? ::dup(2) : -1);
    if (!Saved.Valid() || ::dup2(Capture.Get(), 2) < 0) {
        // Closed before Mount: the copy of stderr has no close-on-exec flag,
        // and fusermount3 would inherit it.
        Saved.Close();
        Capture.Close();
        return Mount();
    }
    const int Result = Mount();
    std::fflush(stderr);
    ::dup2(Saved.Get(), 2);
    char Piece[4096];
    ssize_t Got;
    ::lseek(Capture.Get(), 0, SEEK_SET);
    while ((Got = ::read(Capture.Get(), Piece, sizeof Piece)) > 0)
        Written.append(Piece, static_cast<std::size_t>(Got));
    return Result;
}

// The absolute path of an existing directory: the server leaves the current
// folder, and unmounts by path when it ends on a signal.
bool AbsoluteMountPoint(const std::string& Given, std::string& Absolute, TOutput& Err) {
    struct stat St;
    int Error = ::stat(Given.c_str(), &St) != 0 ? errno : !S_ISDIR(St.st_mode) ? ENOTDIR : 0;
    char* Resolved = Error == 0 ? ::realpath(Given.c_str(), nullptr) : nullptr;
    if (Error == 0 && Resolved == nullptr)
        Error = errno;
    if (Error != 0) {
        Err.Line(ErrorLine(Format(str::MountBadMountPoint, {Given, std::strerror(Error)})));
        return false;
    }
    Absolute = Resolved;
    std::free(Resolved);
    return true;
}

// What the reader's cache may hold of the memory --cache allows the process:
// an eighth stays for what no cache item counts, the request threads' own
// buffers and stacks and the heap the allocator holds between blocks freed
// on one thread and made on another, which grow with what the cache holds;
// yet never less than the smallest cache that serves.
std::size_t CacheBudget(std::size_t ProcessBytes) {
    return std::max(ProcessBytes - ProcessBytes / 8, std::min(ProcessBytes, TMountReader::SmallestBudget()));
}

// The volume file every reader thread shares, and its times; none, with the
// reason on Err, when it cannot be opened.
TFileDescriptor OpenVolumeDescriptor(const std::string& FileName, struct stat& St, TOutput& Err) {
    TFileDescriptor Fd(::open(FileName.c_str(), O_RDONLY | O_CLOEXEC));
    if (Fd.Valid() && ::fstat(Fd.Get(), &St) == 0)
        return Fd;
    const int Error = errno;
    Err.Line(ErrorLine(ErrorBoxText(
        Format(str::CannotOpenFile, {NativeFileSystem().FullPath(FileName), std::strerror(Error)}))));
    return {};
}

// A session mounted read-only at MountPoint, its signal handlers set; null
// when libfuse refused. It says why on stderr itself, unless neither this
// process nor fusermount3 could open the device: that is said on Err, as the
// one cause (GivenPoint is the mount point as the user gave it).
fuse_session* MountSession(TMount& M, const std::string& VolumeFileName, const std::string& MountPoint,
                           const std::string& GivenPoint, TOutput& Err) {
    const std::string Source = OptionValue(NativeFileSystem().FullPath(VolumeFileName));
    std::string MountOptions = "ro,default_permissions,subtype=olvenpak,fsname=" + Source;
    // libfuse opens the device itself and goes to the setuid fusermount3
    // only when the kernel refuses the mount, or when asked to unmount on
    // exit: a user who cannot open the device gets there that way.
    if (!DeviceOpens())
        MountOptions += ",auto_unmount";
    const char* Argv[] = {"olvenpak", "-o", MountOptions.c_str()};
    fuse_args Args = FUSE_ARGS_INIT(3, const_cast<char**>(Argv));
    const fuse_lowlevel_ops Ops = Operations();
    fuse_session* Session = fuse_session_new(&Args, &Ops, sizeof Ops, &M);
    fuse_opt_free_args(&Args);
    if (Session == nullptr)
        return nullptr;
    std::string Said;
    if (fuse_set_signal_handlers(Session) != 0 ||
        CapturingStderr([&] { return fuse_session_mount(Session, MountPoint.c_str()); }, Said) != 0) {
        fuse_remove_signal_handlers(Session);
        fuse_session_destroy(Session);
        if (!DeviceOpens()) {
            Err.Line(ErrorLine(Format(str::MountNoFuse, {FuseDevice, std::strerror(errno)})));
            return nullptr;
        }
        Err.Flush();
        std::fputs(Said.c_str(), stderr);
        Err.Line(ErrorLine(Format(str::MountFailed, {GivenPoint})));
        return nullptr;
    }
    std::fputs(Said.c_str(), stderr);
    return Session;
}

void EndSession(fuse_session* Session) {
    fuse_session_unmount(Session);
    fuse_remove_signal_handlers(Session);
    fuse_session_destroy(Session);
}

void TakeWakeSignal(int) {}

// The threads that take requests from the device and answer them, until the
// kernel ends the connection or a signal ends the session. An unmount ends
// it either way the kernel says so: the device reads as ENODEV, or as
// ECONNABORTED for a request it took back while a thread was taking it.
// No thread is ever cancelled (one cancelled inside stdio would leave
// stderr locked for ever): the signals that end a session and WakeSignal,
// by which the first thread to leave wakes the others, reach a thread only
// while it waits for a request, so that none is missed between its check of
// the session and its wait.
class TRequestLoop {
public:
    explicit TRequestLoop(fuse_session* Session, TMessageLine& Lines)
        : FSession(Session), FLines(Lines), FDevice(fuse_session_fd(Session)) {}

    // Returns the exit status: 0 for an unmount or a signal.
    int Run() {
        sigset_t Taken;
        sigemptyset(&Taken);
        for (const int Signal : {SIGINT, SIGTERM, SIGHUP, WakeSignal})
            sigaddset(&Taken, Signal);
        sigset_t Before;
        pthread_sigmask(SIG_BLOCK, &Taken, &Before);
        FWaitMask = Before;
        for (const int Signal : {SIGINT, SIGTERM, SIGHUP, WakeSignal})
            sigdelset(&FWaitMask, Signal);
        struct sigaction Wake {
        }, BeforeWake{};
        Wake.sa_handler = TakeWakeSignal;
        sigemptyset(&Wake.sa_mask);
        ::sigaction(WakeSignal, &Wake, &BeforeWake);
        // Several threads wait at once; the one that loses a request to
        // another goes back to waiting instead of blocking in read.
        ::fcntl(FDevice, F_SETFL, ::fcntl(FDevice, F_GETFL) | O_NONBLOCK);

        std::vector<std::thread> Threads;
        {
            std::lock_guard<std::mutex> Lock(FThreadsMutex);
            FThreads.push_back({::pthread_self(), true});
            try {
                for (std::size_t I = 1; I < RequestThreads; ++I) {
                    Threads.emplace_back([this, I] { Serve(I); });
                    FThreads.push_back({Threads.back().native_handle(), true});
                }
            } catch (const std::exception&) {
                // Fewer threads serve.
            }
        }
        Serve(0);
        for (std::thread& Thread : Threads)
            Thread.join();
        // A wake left pending for this thread is taken before the handler goes.
        pthread_sigmask(SIG_SETMASK, &Before, nullptr);
        ::sigaction(WakeSignal, &BeforeWake, nullptr);
        return FFailed ? 1 : 0;
    }

private:
    static constexpr int WakeSignal = SIGUSR2;
    static constexpr std::size_t RequestThreads = 10;
    // A request and its header: writes (never taken, but the kernel sizes
    // the buffer it needs by them) are kept to MaxMountRead in DoInit.
    static constexpr std::size_t RequestBufferSize = MaxMountRead + 4096;

    void Serve(std::size_t Self) {
        std::unique_ptr<char[]> Buffer(new (std::nothrow) char[RequestBufferSize]);
        if (!Buffer) {
            FLines.OutOfMemory();
            FFailed = true;
        }
        const TFileDescriptor Waiter = ExclusiveWaiter();
        while (Buffer && !fuse_session_exited(FSession)) {
            if (WaitForRequest(Waiter) < 0) {
                if (errno == EINTR)
                    continue;
                Fail(errno);
                break;
            }
            const ssize_t Got = ::read(FDevice, Buffer.get(), RequestBufferSize);
            if (Got < 0) {
                const int Error = errno;
                // Taken by another thread, or interrupted (ENOENT: the
                // kernel withdrew it).
                if (Error == EAGAIN || Error == EINTR || Error == ENOENT)
                    continue;
                if (Error != ENODEV && Error != ECONNABORTED)
                    Fail(Error);
                break;
            }
            fuse_buf Request{};
            Request.size = static_cast<std::size_t>(Got);
            Request.mem = Buffer.get();
            fuse_session_process_buf(FSession, &Request);
        }
        fuse_session_exit(FSession);
        // Only threads still serving are woken: one that has left may be
        // joined, and its handle gone, at any moment.
        std::lock_guard<std::mutex> Lock(FThreadsMutex);
        FThreads[Self].Serving = false;
        for (const TThread& Thread : FThreads)
            if (Thread.Serving)
                ::pthread_kill(Thread.Handle, WakeSignal);
    }

    // Each thread waits in an epoll set of its own that holds the device
    // exclusively: a request wakes one waiting thread rather than all of
    // them, which then race for it (with ten threads that doubled the time
    // of a small read). Invalid where the system has no such wait; the
    // thread then polls the device itself.
    TFileDescriptor ExclusiveWaiter() const {
        TFileDescriptor Waiter(::epoll_create1(EPOLL_CLOEXEC));
        epoll_event Wanted{};
        Wanted.events = EPOLLIN | EPOLLEXCLUSIVE;
        if (Waiter.Valid() && ::epoll_ctl(Waiter.Get(), EPOLL_CTL_ADD, FDevice, &Wanted) != 0)
            Waiter.Close();
        return Waiter;
    }
    // Waits for a request, or a signal, which only this wait lets in.
    int WaitForRequest(const TFileDescriptor& Waiter) const {
        if (Waiter.Valid()) {
            epoll_event Ready{};
            return ::epoll_pwait(Waiter.Get(), &Ready, 1, -1, &FWaitMask);
        }
        pollfd Ready{FDevice, POLLIN, 0};
        return ::ppoll(&Ready, 1, nullptr, &FWaitMask);
    }

    void Fail(int Error) {
        FLines.Add(mkError, Format(str::MountDeviceFailed, {FuseDevice, std::strerror(Error)}));
        FFailed = true;
    }

    fuse_session* FSession;
    TMessageLine& FLines;
    const int FDevice;
    sigset_t FWaitMask;
    struct TThread {
        pthread_t Handle;
        bool Serving;
    };
    std::mutex FThreadsMutex;
    std::vector<TThread> FThreads;
    std::atomic<bool> FFailed{false};
};

// Serves requests until the mount goes away or a signal ends the session,
// then unmounts.
int Serve(fuse_session* Session, TMessageLine& Lines) {
    const int Status = TRequestLoop(Session, Lines).Run();
    EndSession(Session);
    return Status;
}

} // namespace

int MountVolume(const TMountOptions& Options, TOutput& Err) {
    std::string MountPoint;
    if (!AbsoluteMountPoint(Options.MountPoint, MountPoint, Err))
        return 1;
    TMessageLog Log(Err);
    TOlvenPakVolume Volume;
    LoadVolume(Volume, Options.VolumeFileName, Options.CodePage, Log, Err);
    if (!Volume.IsOpen() || Log.HasErrors()) {
        Err.Line(ErrorLine(Format(str::MountNotMounted, {Options.VolumeFileName})));
        return 1;
    }
    struct stat VolumeStat;
    TFileDescriptor Fd = OpenVolumeDescriptor(Options.VolumeFileName, VolumeStat, Err);
    if (!Fd.Valid())
        return 1;
    TVolumeFile File(std::move(Fd));
    Err.Flush();

    // Inflated entries come and go in large blocks on many threads: each one
    // larger than a request is mapped on its own and given back when freed,
    // so that the process holds what the budget counts rather than what the
    // heap once held; the buffers of requests are reused from the heap.
    ::mallopt(M_MMAP_THRESHOLD, (1 << 20) + 65536);

    TMessageLine Lines;
    TMountTree Tree(Volume.Root(), Volume.CodePage, Lines.Receiver());
    TMountReader Reader(File, CacheBudget(Options.CacheBytes), Lines.Receiver());
    TMount M{&Tree, &Reader, &Lines, VolumeStat.st_mtim, ::umask(0), ::getuid(), ::getgid(), {}};
    ::umask(M.Umask);

    fuse_session* Session = MountSession(M, Options.VolumeFileName, MountPoint, Options.MountPoint, Err);
    if (Session == nullptr)
        return 1;
    Err.Flush();
    std::fflush(stdout);
    if (!Options.Foreground && !Daemonize()) {
        Err.Line(ErrorLine(Format(str::MountFailed, {Options.MountPoint})));
        EndSession(Session);
        return 1;
    }
    return Serve(Session, Lines);
}

} // namespace olven::cli
