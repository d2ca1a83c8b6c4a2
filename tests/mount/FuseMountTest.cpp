// olvenpak mount through the kernel: the mounted tree equals the extracted
// one, reads at random offsets from several threads, damage and EROFS, both
// ways to unmount, and the refusals with their causes.
//
// Where this machine cannot mount at all (no usable /dev/fuse, or the kernel
// refuses the mount) each test is reported as skipped. Every test unmounts in
// its teardown, lazily as the last resort, and a watchdog ends a hanging
// mount so that a fault fails the test instead of blocking it.
#include "RunTool.h"
#include "VolumeBuilder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <random>
#include <sstream>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <thread>
#include <unistd.h>
#include <zlib.h>

namespace olven::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr auto MountWait = 20s;
constexpr auto Watchdog = 120s;

// FILETIME of a Unix time in seconds.
std::uint64_t FileTime(std::int64_t UnixSeconds) {
    return static_cast<std::uint64_t>(UnixSeconds * 10000000 + 116444736000000000LL);
}

// Text-like content that compresses into many deflate blocks.
std::string Content(std::size_t Size, std::uint32_t Seed) {
    std::mt19937 Random(Seed);
    std::string Out;
    Out.reserve(Size);
    while (Out.size() < Size) {
        Out += "entry ";
        Out += std::to_string(Random() % 100000);
        Out += Random() % 5 == 0 ? "\n" : " ";
    }
    Out.resize(Size);
    return Out;
}

bool IsMounted(const std::string& Point) {
    std::ifstream Info("/proc/self/mountinfo");
    std::string Line;
    while (std::getline(Info, Line)) {
        std::istringstream Fields(Line);
        std::string Id, ParentId, Device, Root, MountPoint;
        Fields >> Id >> ParentId >> Device >> Root >> MountPoint;
        if (MountPoint == Point)
            return true;
    }
    return false;
}

// The processes whose command line names Point (the mount's own server).
std::vector<pid_t> ServersOf(const std::string& Point) {
    std::vector<pid_t> Pids;
    DIR* Proc = ::opendir("/proc");
    if (Proc == nullptr)
        return Pids;
    while (dirent* E = ::readdir(Proc)) {
        const pid_t Pid = static_cast<pid_t>(std::atoi(E->d_name));
        if (Pid <= 0 || Pid == ::getpid())
            continue;
        std::string CommandLine = ReadFileBytes(std::string("/proc/") + E->d_name + "/cmdline");
        std::replace(CommandLine.begin(), CommandLine.end(), '\0', ' ');
        if (CommandLine.find(" mount ") != std::string::npos && CommandLine.find(Point) != std::string::npos)
            Pids.push_back(Pid);
    }
    ::closedir(Proc);
    return Pids;
}

template <class TCondition> bool WaitUntil(TCondition&& Condition, std::chrono::milliseconds Limit) {
    const auto End = std::chrono::steady_clock::now() + Limit;
    while (!Condition()) {
        if (std::chrono::steady_clock::now() > End)
            return false;
        std::this_thread::sleep_for(20ms);
    }
    return true;
}

// olvenpak started without waiting for it, stdout and stderr to files.
struct TServer {
    pid_t Pid = -1;
    std::string ErrPath;

    void Start(const std::vector<std::string>& Args, const std::string& Err) {
        ErrPath = Err;
        Pid = ::fork();
        if (Pid == 0) {
            const int Null = ::open("/dev/null", O_RDWR);
            const int ErrFd = ::open(Err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            ::dup2(Null, 0);
            ::dup2(Null, 1);
            ::dup2(ErrFd, 2);
            std::vector<std::string> Argv{OLVENPAK_BINARY};
            Argv.insert(Argv.end(), Args.begin(), Args.end());
            std::vector<char*> P;
            for (std::string& A : Argv)
                P.push_back(A.data());
            P.push_back(nullptr);
            ::execv(P[0], P.data());
            ::_exit(127);
        }
    }
    // The exit status, -1 when it did not exit within Limit (or not normally).
    int Wait(std::chrono::milliseconds Limit) {
        int Status = -1;
        const bool Exited = WaitUntil(
            [&] {
                int S = 0;
                const pid_t Got = ::waitpid(Pid, &S, WNOHANG);
                if (Got == Pid)
                    Status = WIFEXITED(S) ? WEXITSTATUS(S) : -1;
                return Got == Pid;
            },
            Limit);
        if (Exited)
            Pid = -1;
        return Exited ? Status : -1;
    }
    std::string Err() const { return ReadFileBytes(ErrPath); }
};

class FuseMountTest : public ::testing::Test {
protected:
    void SetUp() override {
        const int Device = ::open("/dev/fuse", O_RDWR);
        if (Device < 0)
            GTEST_SKIP() << "cannot mount here: /dev/fuse: " << std::strerror(errno);
        ::close(Device);
        if (::access("/usr/bin/fusermount3", X_OK) != 0)
            GTEST_SKIP() << "cannot unmount here: fusermount3 is missing";
        Point = Temp / "mnt";
        fs::create_directory(Point);
        // A mount that stops answering is ended, so that its callers fail.
        Guard = std::thread([this] {
            std::unique_lock<std::mutex> Lock(GuardMutex);
            if (!GuardDone.wait_for(Lock, Watchdog, [this] { return Finished; }))
                EndForcibly();
        });
    }

    void TearDown() override {
        if (Guard.joinable()) {
            {
                std::lock_guard<std::mutex> Lock(GuardMutex);
                Finished = true;
            }
            GuardDone.notify_all();
            Guard.join();
        }
        if (Point.empty())
            return;
        if (IsMounted(Point)) {
            RunProgram({"/usr/bin/fusermount3", "-u", Point});
            if (!WaitUntil([&] { return !IsMounted(Point); }, 5s))
                EndForcibly();
        }
        EXPECT_FALSE(IsMounted(Point)) << "a mount was left behind";
        if (Foreground.Pid > 0 && Foreground.Wait(5s) < 0) {
            ::kill(Foreground.Pid, SIGKILL);
            Foreground.Wait(5s);
        }
    }

    void EndForcibly() {
        for (pid_t Pid : ServersOf(Point))
            ::kill(Pid, SIGKILL);
        RunProgram({"/usr/bin/fusermount3", "-uz", Point});
        RunProgram({"/bin/umount", "-l", Point});
    }

    // Skips when the kernel or libfuse refused the mount itself ("fuse:" is
    // libfuse's own prefix); any other failure is the test's.
    void SkipIfTheSystemRefused(const std::string& Err) {
        if (Err.find("fuse: ") != std::string::npos)
            GTEST_SKIP() << "cannot mount here: " << Err;
    }

    // Mounts in the background, as a user would.
    void Mount(const std::string& Volume, std::vector<std::string> Options = {}) {
        std::vector<std::string> Args{"mount"};
        Args.insert(Args.end(), Options.begin(), Options.end());
        Args.push_back(Volume);
        Args.push_back(Point);
        const TToolRun R = RunTool(Args);
        if (R.Status != 0)
            SkipIfTheSystemRefused(R.Err);
        ASSERT_EQ(R.Status, 0) << R.Err;
        ASSERT_TRUE(IsMounted(Point));
        MountErr = R.Err;
    }

    // Mounts in the foreground, stderr to a file; returns once mounted.
    void MountForeground(const std::string& Volume, std::vector<std::string> Options = {}) {
        std::vector<std::string> Args{"mount", "--foreground"};
        Args.insert(Args.end(), Options.begin(), Options.end());
        Args.push_back(Volume);
        Args.push_back(Point);
        Foreground.Start(Args, Temp / "mount.err");
        const bool Up = WaitUntil(
            [&] { return IsMounted(Point) || ::waitpid(Foreground.Pid, nullptr, WNOHANG) != 0; }, MountWait);
        if (!IsMounted(Point))
            SkipIfTheSystemRefused(Foreground.Err());
        ASSERT_TRUE(Up && IsMounted(Point)) << Foreground.Err();
    }

    TempDir Temp;
    std::string Point;
    std::string MountErr;
    TServer Foreground;
    std::thread Guard;
    std::mutex GuardMutex;
    std::condition_variable GuardDone;
    bool Finished = false;
};

struct TNodeStat {
    bool Directory;
    std::int64_t Size;
    unsigned Mode;
    std::int64_t MtimeNs;
    std::string Bytes;
    bool operator==(const TNodeStat&) const = default;
};

std::ostream& operator<<(std::ostream& Out, const TNodeStat& S) {
    return Out << (S.Directory ? "dir" : "file") << " size " << S.Size << " mode " << std::oct << S.Mode
               << std::dec << " mtime " << S.MtimeNs << " bytes " << S.Bytes.size();
}

// Every path below Root with its kind, size (files), mode, mtime and bytes.
std::map<std::string, TNodeStat> Listing(const std::string& Root) {
    std::map<std::string, TNodeStat> Out;
    for (auto It = fs::recursive_directory_iterator(Root); It != fs::recursive_directory_iterator(); ++It) {
        struct stat St;
        EXPECT_EQ(::lstat(It->path().c_str(), &St), 0) << It->path();
        const bool Directory = S_ISDIR(St.st_mode);
        Out[fs::relative(It->path(), Root).string()] =
            TNodeStat{Directory, Directory ? 0 : static_cast<std::int64_t>(St.st_size),
                      static_cast<unsigned>(St.st_mode & 07777),
                      static_cast<std::int64_t>(St.st_mtim.tv_sec) * 1000000000 + St.st_mtim.tv_nsec,
                      Directory ? std::string() : ReadFileBytes(It->path())};
    }
    return Out;
}

TEST_F(FuseMountTest, TheMountedTreeEqualsTheExtractedTree) {
    const std::int64_t T = 1600000000;
    const std::string Big = Content(3 << 20, 1);
    const std::string Stored(1 << 20, 's');
    const std::string V = Temp.Write(
        "v.pak",
        Vol()
            .Add(
                Dir("data",
                    {File("a.txt", "alpha").Times(0, FileTime(T), FileTime(T + 1)),
                     File("big.txt", Big).Compressed(6).Times(0, FileTime(T), FileTime(T + 2)),
                     File("stored.bin", Stored).Times(0, FileTime(T), FileTime(T + 3)),
                     File("ro.txt", "read only").Attributes(0x21).Times(0, FileTime(T), FileTime(T + 4)),
                     File("gone.txt", "x").Times(0, FileTime(T), FileTime(T + 5)), File("gone.txt").Deleted(),
                     Dir("sub",
                         {File("caf\xE9.txt", "cafe").Compressed().Times(0, FileTime(T), FileTime(T + 6)),
                          Dir("\xC4rger").Times(0, FileTime(T), FileTime(T + 7))})
                         .Times(0, FileTime(T), FileTime(T + 8))})
                    .Times(0, FileTime(T), FileTime(T + 9)))
            .Add(File("..", "hostile"))
            .Add(Dir("a:b", {File("inner", "x")}))
            .Add(File("top.txt", "top").Times(0, FileTime(T), FileTime(T + 10)))
            .Add(File("odd\x81.bin", "undefined in 1252").Times(0, FileTime(T), FileTime(T + 11)))
            .Bytes());
    Mount(V);
    const TToolRun Extracted = RunTool({"extract", "--quiet", V, Temp / "x"});
    ASSERT_EQ(Extracted.Status, 0) << Extracted.Err;
    // The same warnings for the names extraction skips.
    EXPECT_EQ(MountErr, Extracted.Err);
    EXPECT_EQ(Lines(MountErr).size(), 2u) << MountErr;

    EXPECT_EQ(RunProgram({"/usr/bin/diff", "-r", Point, Temp / "x"}).Status, 0);
    const auto Mounted = Listing(Point);
    EXPECT_EQ(Mounted, Listing(Temp / "x"));
    EXPECT_EQ(Mounted.size(), 10u);
    EXPECT_EQ(Mounted.at("data/ro.txt").Mode & 0222, 0u);
}

// A listing's first request carries a single entry with its attributes and
// the rest follows with or without them, as the lister stats or not: each
// way must give every name once, spread over several requests, and the
// attributes of what was listed without them must still be right.
TEST_F(FuseMountTest, ListingsGiveEveryNameOnceWhetherTheListerStatsOrNot) {
    std::vector<Entry> Files{Dir("first")};
    std::map<std::string, off_t> Expected{{"first", -1}};
    for (int I = 0; I < 900; ++I) {
        const std::string Name =
            "file-" + std::to_string(I) + std::string(static_cast<std::size_t>(I % 40), 'n');
        Files.push_back(File(Name, std::string(static_cast<std::size_t>(I % 7), 'x')));
        Expected[Name] = I % 7;
    }
    const std::string V = Temp.Write("v.pak", Vol().Add(Dir("many", Files)).Bytes());
    Mount(V);
    const std::string Many = Point + "/many";
    // Names only, then names with a stat of each as it comes; on one mount,
    // so that the second walk follows one that made no inodes.
    for (const bool Stat : {false, true}) {
        SCOPED_TRACE(Stat ? "stat as listed" : "names only");
        DIR* D = ::opendir(Many.c_str());
        ASSERT_NE(D, nullptr) << std::strerror(errno);
        std::map<std::string, off_t> Seen;
        while (const dirent* E = ::readdir(D)) {
            const std::string Name = E->d_name;
            if (Name == "." || Name == "..")
                continue;
            EXPECT_EQ(Seen.count(Name), 0u) << "listed twice: " << Name;
            EXPECT_EQ(E->d_type, Name == "first" ? DT_DIR : DT_REG) << Name;
            off_t Size = -1;
            if (Stat) {
                struct stat St;
                EXPECT_EQ(::lstat((Many + "/" + Name).c_str(), &St), 0) << Name;
                if (!S_ISDIR(St.st_mode))
                    Size = St.st_size;
            }
            Seen[Name] = Stat ? Size : Expected.count(Name) != 0 ? Expected[Name] : -2;
        }
        ::closedir(D);
        EXPECT_EQ(Seen, Expected);
    }
}

// A volume holds no extended attributes, and every name says so with
// ENOTSUP, the ACLs too: ls -l stops asking for them after its first file
// instead of asking for each of a million ("no data" would keep it asking).
TEST_F(FuseMountTest, ExtendedAttributesAreNotSupported) {
    const std::string V =
        Temp.Write("v.pak", Vol().Add(Dir("dir", {File("a.txt", "alpha")})).Add(File("b.txt", "b")).Bytes());
    Mount(V);
    char Value[256];
    for (const std::string& Path : {Point + "/dir", Point + "/dir/a.txt", Point + "/b.txt", Point})
        for (const char* Name :
             {"system.posix_acl_access", "system.posix_acl_default", "security.selinux", "user.olven"}) {
            errno = 0;
            EXPECT_EQ(::getxattr(Path.c_str(), Name, Value, sizeof Value), -1) << Path << " " << Name;
            EXPECT_EQ(errno, ENOTSUP) << Path << " " << Name << ": " << std::strerror(errno);
        }
    errno = 0;
    EXPECT_EQ(::listxattr((Point + "/b.txt").c_str(), Value, sizeof Value), -1);
    EXPECT_EQ(errno, ENOTSUP) << std::strerror(errno);
}

TEST_F(FuseMountTest, RandomReadsFromSeveralThreadsEqualTheContent) {
    const std::string Big = Content(12 << 20, 2);
    const std::string Small = Content(300000, 3);
    const std::string V = Temp.Write(
        "v.pak",
        Vol().Add(File("big.txt", Big).Compressed(6)).Add(File("small.txt", Small).Compressed(6)).Bytes());
    // The default cache holds small.txt whole; the smallest one (4 MiB,
    // whole entries up to 256 KiB) sends both through the checkpoints.
    for (const char* Cache : {"256", "4"}) {
        SCOPED_TRACE(std::string("--cache ") + Cache);
        Mount(V, {"--cache", Cache});
        const int Shared = ::open((Point + "/big.txt").c_str(), O_RDONLY);
        ASSERT_GE(Shared, 0);
        std::atomic<int> Wrong{0};
        std::vector<std::thread> Threads;
        for (int N = 0; N < 8; ++N)
            Threads.emplace_back([&, N] {
                const std::string& Text = N % 4 == 3 ? Small : Big;
                const int Own = ::open((Point + (N % 4 == 3 ? "/small.txt" : "/big.txt")).c_str(), O_RDONLY);
                const int Fd = N % 2 == 0 && N % 4 != 3 ? Shared : Own;
                std::mt19937 Random(static_cast<std::uint32_t>(N));
                std::string Buffer(262144, '\0');
                for (int I = 0; I < 200; ++I) {
                    const std::size_t Offset = Random() % Text.size();
                    const std::size_t Count = 1 + Random() % Buffer.size();
                    const ssize_t Got = ::pread(Fd, Buffer.data(), Count, static_cast<off_t>(Offset));
                    const std::string Expected = Text.substr(Offset, Count);
                    if (Got != static_cast<ssize_t>(Expected.size()) ||
                        Buffer.compare(0, Expected.size(), Expected) != 0)
                        ++Wrong;
                }
                ::close(Own);
            });
        for (std::thread& Th : Threads)
            Th.join();
        ::close(Shared);
        EXPECT_EQ(Wrong, 0);
        EXPECT_EQ(ReadFileBytes(Point + "/big.txt"), Big);
        ASSERT_EQ(RunProgram({"/usr/bin/fusermount3", "-u", Point}).Status, 0);
        ASSERT_TRUE(WaitUntil([&] { return !IsMounted(Point); }, 5s));
    }
}

TEST_F(FuseMountTest, ADamagedEntryFailsWithEioTheRestReadsAndNothingChanges) {
    // Damage halfway that zlib itself calls a data error.
    const std::string Packed = Deflate(Content(200000, 4), 6);
    std::string Broken;
    for (std::size_t At = Packed.size() / 2; At < Packed.size(); At += 16) {
        Broken = Packed;
        for (std::size_t I = At; I < At + 16 && I < Broken.size(); ++I)
            Broken[I] = static_cast<char>(~Broken[I]);
        std::string Out(200000, '\0');
        uLongf OutSize = Out.size();
        if (::uncompress(reinterpret_cast<Bytef*>(Out.data()), &OutSize,
                         reinterpret_cast<const Bytef*>(Broken.data()), Broken.size()) == Z_DATA_ERROR)
            break;
    }
    const std::string VolumeBytes =
        Vol()
            .Add(Dir("dir", {File("bad.txt", "").Stored(Broken).Compression(2).Size(200000),
                             File("good.txt", "good")}))
            .Add(Dir("empty"))
            .Bytes();
    const std::string V = Temp.Write("v.pak", VolumeBytes);
    MountForeground(V);

    const int Bad = ::open((Point + "/dir/bad.txt").c_str(), O_RDONLY);
    ASSERT_GE(Bad, 0);
    char Buffer[65536];
    ssize_t Got = 0;
    std::size_t Total = 0;
    while ((Got = ::read(Bad, Buffer, sizeof Buffer)) > 0)
        Total += static_cast<std::size_t>(Got);
    EXPECT_EQ(Got, -1);
    EXPECT_EQ(errno, EIO);
    EXPECT_LT(Total, 200000u);
    ::close(Bad);
    EXPECT_EQ(ReadFileBytes(Point + "/dir/good.txt"), "good");
    EXPECT_TRUE(IsMounted(Point));
    EXPECT_EQ(Foreground.Err(), "Error: Cannot read file \"dir/bad.txt\". data error\n");

    const std::string Good = Point + "/dir/good.txt";
    const std::string Empty = Point + "/empty";
    const std::string Fresh = Point + "/new.txt";
    const std::pair<const char*, std::function<int()>> Changes[] = {
        {"open for writing", [&] { return ::open(Good.c_str(), O_WRONLY); }},
        {"create", [&] { return ::open(Fresh.c_str(), O_WRONLY | O_CREAT, 0644); }},
        {"mkdir", [&] { return ::mkdir((Point + "/newdir").c_str(), 0755); }},
        {"rename", [&] { return ::rename(Good.c_str(), (Point + "/dir/moved.txt").c_str()); }},
        {"unlink", [&] { return ::unlink(Good.c_str()); }},
        {"rmdir", [&] { return ::rmdir(Empty.c_str()); }},
        {"chmod", [&] { return ::chmod(Good.c_str(), 0777); }},
        {"truncate", [&] { return ::truncate(Good.c_str(), 0); }},
        {"utimes", [&] { return ::utimes(Good.c_str(), nullptr); }},
        {"symlink", [&] { return ::symlink("x", (Point + "/link").c_str()); }},
        {"link", [&] { return ::link(Good.c_str(), (Point + "/hard").c_str()); }},
        {"setxattr", [&] { return ::setxattr(Good.c_str(), "user.olven", "x", 1, 0); }},
        {"removexattr", [&] { return ::removexattr(Good.c_str(), "user.olven"); }},
    };
    for (const auto& [What, Call] : Changes) {
        errno = 0;
        EXPECT_EQ(Call(), -1) << What;
        EXPECT_EQ(errno, EROFS) << What << ": " << std::strerror(errno);
    }
    EXPECT_EQ(ReadFileBytes(Point + "/dir/good.txt"), "good");
    EXPECT_EQ(ReadFileBytes(V), VolumeBytes);
    EXPECT_EQ(Foreground.Err(), "Error: Cannot read file \"dir/bad.txt\". data error\n");
}

// Damage that zlib itself calls a data error, in the second half of Text's
// stream.
// What reads of Fd give in order, up to a read that must fail with EIO.
std::string ReadUntilEio(int Fd, std::string& Buffer) {
    std::string Read;
    ssize_t Got;
    while ((Got = ::read(Fd, Buffer.data(), Buffer.size())) > 0)
        Read.append(Buffer.data(), static_cast<std::size_t>(Got));
    EXPECT_EQ(Got, -1);
    EXPECT_EQ(errno, EIO);
    return Read;
}

std::string DamagedStream(const std::string& Text) {
    const std::string Packed = Deflate(Text, 6);
    std::string Out(Text.size(), '\0');
    for (std::size_t At = Packed.size() / 2; At < Packed.size(); At += 16) {
        std::string Broken = Packed;
        for (std::size_t I = At; I < At + 16 && I < Broken.size(); ++I)
            Broken[I] = static_cast<char>(~Broken[I]);
        uLongf OutSize = Out.size();
        if (::uncompress(reinterpret_cast<Bytef*>(Out.data()), &OutSize,
                         reinterpret_cast<const Bytef*>(Broken.data()), Broken.size()) == Z_DATA_ERROR)
            return Broken;
    }
    return {};
}

// A damaged entry reads up to its damage: from its first byte on, in order
// as at random, the bytes extraction writes before it stops (whole pieces,
// so a page of the mount is either all there or fails; what zlib made of
// the stream before it saw the damage), and EIO from the first read that
// needs a byte past them. Small entries are inflated
// whole, large ones by the read-ahead; without a cache both go through
// cursors.
TEST_F(FuseMountTest, ADamagedEntryGivesTheBytesBeforeItsDamage) {
    const std::string Small = Content(200000, 4);
    const std::string Large = Content(6 << 20, 5);
    const std::string V = Temp.Write(
        "v.pak", Vol()
                     .Add(File("small.txt", "").Stored(DamagedStream(Small)).Compression(2).Size(200000))
                     .Add(File("large.txt", "")
                              .Stored(DamagedStream(Large))
                              .Compression(2)
                              .Size(static_cast<std::uint32_t>(Large.size())))
                     .Bytes());
    for (const std::pair<const char*, const std::string*>& Entry :
         {std::pair{"small.txt", &Small}, std::pair{"large.txt", &Large}}) {
        const std::string Name = Entry.first;
        const std::string& Text = *Entry.second;
        const TToolRun Extracted = RunTool({"extract", "--quiet", V, Temp / "x", Name});
        ASSERT_EQ(Extracted.Status, 1) << Extracted.Err;
        const std::string Written = ReadFileBytes(Temp / "x" + "/" + Name);
        ASSERT_GT(Written.size(), 0u);
        ASSERT_EQ(Written.size() % 4096, 0u) << Written.size();
        for (const char* Cache : {"256", "4"}) {
            SCOPED_TRACE(Name + ", --cache " + Cache);
            Mount(V, {"--cache", Cache});
            const int Fd = ::open((Point + "/" + Name).c_str(), O_RDONLY);
            ASSERT_GE(Fd, 0);
            std::string Buffer(65536, '\0');
            EXPECT_EQ(::pread(Fd, Buffer.data(), 4096, 0), 4096);
            EXPECT_EQ(Buffer.substr(0, 4096), Text.substr(0, 4096));
            const std::size_t Late = Written.size() - 5000;
            EXPECT_EQ(::pread(Fd, Buffer.data(), 1000, static_cast<off_t>(Late)), 1000);
            EXPECT_EQ(Buffer.substr(0, 1000), Written.substr(Late, 1000));
            const std::string Read = ReadUntilEio(Fd, Buffer);
            // Cursors give what zlib made of the damaged piece, too.
            if (std::string(Cache) == "256")
                EXPECT_EQ(Read, Written);
            else
                EXPECT_EQ(Read.substr(0, Written.size()), Written);
            EXPECT_EQ(::pread(Fd, Buffer.data(), 1, static_cast<off_t>(Text.size() - 1)), -1);
            ::close(Fd);
            ASSERT_EQ(RunProgram({"/usr/bin/fusermount3", "-u", Point}).Status, 0);
            ASSERT_TRUE(WaitUntil([&] { return !IsMounted(Point); }, 5s));
        }
    }
}

// A large entry with a wrong check value: every read, the second and third
// full read too, and a first read past the good bytes on a fresh mount,
// gives no byte past what extraction writes and fails where it needs one.
TEST_F(FuseMountTest, NoReadOfADamagedEntryGivesABytePastItsDamage) {
    const std::string Text = Content(12000000, 6);
    std::string Packed = Deflate(Text, 6);
    Packed.back() = static_cast<char>(Packed.back() ^ 1);
    const std::string V = Temp.Write(
        "v.pak", Vol().Add(File("big.bin", "").Stored(Packed).Compression(2).Size(12000000)).Bytes());
    ASSERT_EQ(RunTool({"extract", "--quiet", V, Temp / "x"}).Status, 1);
    const std::string Written = ReadFileBytes(Temp / "x/big.bin");
    ASSERT_EQ(Written.size(), 11980800u);
    for (const char* Cache : {"256", "4"}) {
        SCOPED_TRACE(std::string("--cache ") + Cache);
        Mount(V, {"--cache", Cache});
        const std::string Path = Point + "/big.bin";
        std::string Buffer(131072, '\0');
        {
            // Fresh: first past the good bytes, then just below them.
            const int Fd = ::open(Path.c_str(), O_RDONLY);
            ASSERT_GE(Fd, 0);
            EXPECT_EQ(::pread(Fd, Buffer.data(), 4096, static_cast<off_t>(Written.size() + 8192)), -1);
            EXPECT_EQ(errno, EIO);
            EXPECT_EQ(::pread(Fd, Buffer.data(), 4096, static_cast<off_t>(Written.size() - 4096)), 4096);
            EXPECT_EQ(Buffer.substr(0, 4096), Written.substr(Written.size() - 4096));
            ::close(Fd);
        }
        for (int Pass = 0; Pass < 3; ++Pass) {
            SCOPED_TRACE(Pass);
            const int Fd = ::open(Path.c_str(), O_RDONLY);
            ASSERT_GE(Fd, 0);
            const std::string Read = ReadUntilEio(Fd, Buffer);
            EXPECT_EQ(Read.size(), Written.size());
            EXPECT_TRUE(Read == Written);
            EXPECT_EQ(::pread(Fd, Buffer.data(), 1, static_cast<off_t>(Text.size() - 1)), -1);
            ::close(Fd);
        }
        ASSERT_EQ(RunProgram({"/usr/bin/fusermount3", "-u", Point}).Status, 0);
        ASSERT_TRUE(WaitUntil([&] { return !IsMounted(Point); }, 5s));
    }
}

TEST_F(FuseMountTest, BothWaysToUnmountLeaveNothingMounted) {
    const std::string V = Temp.Write("v.pak", Vol().Add(File("a.txt", "alpha")).Bytes());
    // In the background: fusermount3 -u ends the server as well.
    Mount(V);
    EXPECT_EQ(ReadFileBytes(Point + "/a.txt"), "alpha");
    ASSERT_FALSE(ServersOf(Point).empty());
    ASSERT_EQ(RunProgram({"/usr/bin/fusermount3", "-u", Point}).Status, 0);
    EXPECT_TRUE(WaitUntil([&] { return !IsMounted(Point) && ServersOf(Point).empty(); }, 5s));

    // SIGTERM to the detached server unmounts as well, also when the mount
    // point was given relative to a folder the server has left.
    const std::string RelativePoint = "../" + fs::path(Temp.Path()).filename().string() + "/mnt";
    const TToolRun Relative = RunProgram({"/bin/sh", "-c", "cd \"$1\" && exec \"$0\" mount v.pak \"$2\"",
                                          OLVENPAK_BINARY, Temp.Path(), RelativePoint});
    ASSERT_EQ(Relative.Status, 0) << Relative.Err;
    ASSERT_TRUE(IsMounted(Point));
    const std::vector<pid_t> Servers = ServersOf(RelativePoint);
    ASSERT_EQ(Servers.size(), 1u);
    ::kill(Servers[0], SIGTERM);
    EXPECT_TRUE(WaitUntil([&] { return !IsMounted(Point) && ServersOf(RelativePoint).empty(); }, 5s));

    // In the foreground: Ctrl+C or SIGTERM unmounts and exits 0.
    for (int Signal : {SIGINT, SIGTERM}) {
        SCOPED_TRACE(strsignal(Signal));
        MountForeground(V);
        EXPECT_EQ(ReadFileBytes(Point + "/a.txt"), "alpha");
        ::kill(Foreground.Pid, Signal);
        EXPECT_EQ(Foreground.Wait(10s), 0) << Foreground.Err();
        EXPECT_FALSE(IsMounted(Point));
        EXPECT_EQ(Foreground.Err(), "");
    }
}

// The sanitizers' own memory would be counted with the server's.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool ServerMemoryCounts = false;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
constexpr bool ServerMemoryCounts = false;
#else
constexpr bool ServerMemoryCounts = true;
#endif
#else
constexpr bool ServerMemoryCounts = true;
#endif

// A field of /proc/PID/status in KiB (VmRSS, VmHWM), -1 when not found.
long StatusKiB(pid_t Pid, const std::string& Field) {
    std::istringstream Status(ReadFileBytes("/proc/" + std::to_string(Pid) + "/status"));
    std::string Line;
    while (std::getline(Status, Line))
        if (Line.rfind(Field + ":", 0) == 0)
            return std::atol(Line.c_str() + Field.size() + 1);
    return -1;
}

// Hundreds of files open at once, each read once at random, at the
// smallest cache: the server stays within it (below it every open file
// kept an inflate state of its own, about 1.4 MB each). Closing them with
// the unmount right behind, while the kernel still sends their releases,
// ends the server with status 0 and nothing on stderr, every time.
TEST_F(FuseMountTest, ManyOpenFilesStayWithinTheSmallestCacheAndTheUnmountEndsWithZero) {
    const std::string Text = Content(12 << 20, 7);
    const std::string V = Temp.Write("v.pak", Vol().Add(File("big.txt", Text).Compressed(6)).Bytes());
    for (int Run = 0; Run < 3; ++Run) {
        SCOPED_TRACE("run " + std::to_string(Run));
        MountForeground(V, {"--cache", "4"});
        const long Mounted = StatusKiB(Foreground.Pid, "VmRSS");
        std::mt19937 Random(static_cast<std::uint32_t>(Run));
        std::vector<int> Files;
        int Wrong = 0;
        for (int I = 0; I < 300; ++I) {
            const int Fd = ::open((Point + "/big.txt").c_str(), O_RDONLY);
            ASSERT_GE(Fd, 0);
            Files.push_back(Fd);
            char Buffer[4096];
            const std::size_t Offset = Random() % (Text.size() - sizeof Buffer);
            if (::pread(Fd, Buffer, sizeof Buffer, static_cast<off_t>(Offset)) != sizeof Buffer ||
                Text.compare(Offset, sizeof Buffer, Buffer, sizeof Buffer) != 0)
                ++Wrong;
        }
        EXPECT_EQ(Wrong, 0);
        // The budget, and some for the threads' stacks and request buffers.
        if (ServerMemoryCounts) {
            EXPECT_LE(StatusKiB(Foreground.Pid, "VmHWM") - Mounted, 4 * 1024 + 8 * 1024);
        }
        for (const int Fd : Files)
            ::close(Fd);
        EXPECT_EQ(RunProgram({"/usr/bin/fusermount3", "-u", Point}).Status, 0);
        EXPECT_EQ(Foreground.Wait(20s), 0);
        EXPECT_EQ(Foreground.Err(), "");
        EXPECT_FALSE(IsMounted(Point));
    }
}

// Refusals, each with its cause and exit status 1, nothing mounted.
TEST_F(FuseMountTest, RefusesWithTheCause) {
    const std::string V = Temp.Write("v.pak", Vol().Add(File("a.txt", "alpha")).Bytes());
    const std::string Garbage = Temp.Write("garbage.pak", "not a volume at all, not even a header");
    const std::string NotADir = Temp.Write("file", "x");
    struct TCase {
        const char* What;
        std::vector<std::string> Args;
        std::string Err;
    } Cases[] = {
        {"a volume that fails to read",
         {"mount", Garbage, Point},
         "Volume not mounted, it could not be read"},
        {"a mount point that is a file",
         {"mount", V, NotADir},
         "Cannot mount on \"" + NotADir + "\". Not a directory"},
        {"a missing mount point",
         {"mount", V, Temp / "none"},
         "Cannot mount on \"" + Temp / "none" + "\". No such file"},
    };
    for (const TCase& C : Cases) {
        SCOPED_TRACE(C.What);
        const TToolRun R = RunTool(C.Args);
        EXPECT_EQ(R.Status, 1);
        EXPECT_NE(R.Err.find(C.Err), std::string::npos) << R.Err;
        EXPECT_FALSE(IsMounted(Point));
    }
    const TToolRun Usage = RunTool({"mount", V});
    EXPECT_EQ(Usage.Status, 2);
    EXPECT_EQ(Lines(Usage.Err).at(0), "olvenpak: mount needs MOUNTPOINT");
}

// Without a usable FUSE device: where the machine has none, as it is; else
// simulated with a private mount namespace whose /dev is empty, and, where
// the device is closed to others, as the user nobody. Needs no mount, so it
// runs where the mount tests skip.
TEST(FuseDeviceTest, WithoutAUsableFuseDeviceSaysWhy) {
    TempDir Temp;
    const std::string V = Temp.Write("v.pak", Vol().Add(File("a.txt", "alpha")).Bytes());
    const std::string Point = Temp / "mnt";
    fs::create_directory(Point);
    const std::string Prefix = "Error: FUSE is not available: cannot open /dev/fuse. ";
    const int Device = ::open("/dev/fuse", O_RDWR);
    if (Device < 0) {
        const std::string Reason = std::strerror(errno);
        const TToolRun R = RunTool({"mount", V, Point});
        EXPECT_EQ(R.Status, 1);
        EXPECT_EQ(R.Err, Prefix + Reason + "\n");
        EXPECT_FALSE(IsMounted(Point));
        return;
    }
    ::close(Device);
    if (::geteuid() != 0 || ::access("/usr/bin/unshare", X_OK) != 0)
        GTEST_SKIP() << "needs root and unshare for a private /dev";
    const TToolRun Hidden = RunProgram({"/usr/bin/unshare", "--mount", "--propagation", "private", "/bin/sh",
                                        "-c", "mount -t tmpfs none /dev && exec \"$0\" mount \"$1\" \"$2\"",
                                        OLVENPAK_BINARY, V, Point});
    if (Hidden.Err.find("unshare: ") == 0 || Hidden.Err.find("mount: ") == 0)
        GTEST_SKIP() << "no private mount namespace here: " << Hidden.Err;
    EXPECT_EQ(Hidden.Status, 1);
    EXPECT_EQ(Hidden.Err, Prefix + "No such file or directory\n");
    EXPECT_FALSE(IsMounted(Point));

    struct stat St;
    ASSERT_EQ(::stat("/dev/fuse", &St), 0);
    if ((St.st_mode & 0006) == 0006 || ::access("/usr/bin/setpriv", X_OK) != 0)
        GTEST_SKIP() << "the device is open to everybody here, or setpriv is missing";
    // nobody runs a copy of the binary from the open folder.
    ::chmod(Temp.Path().c_str(), 0755);
    const std::string Binary = Temp / "olvenpak";
    fs::copy_file(OLVENPAK_BINARY, Binary);
    ::chmod(Binary.c_str(), 0755);
    const TToolRun Denied = RunProgram({"/usr/bin/setpriv", "--reuid=nobody", "--regid=nogroup",
                                        "--clear-groups", Binary, "mount", V, Point});
    EXPECT_EQ(Denied.Status, 1);
    EXPECT_EQ(Denied.Err, Prefix + "Permission denied\n");
    EXPECT_FALSE(IsMounted(Point));
}

// A user who cannot open the device mounts the way users do, through the
// setuid fusermount3, and ends the mount with it. Where that helper cannot
// mount for them either, the clear error is the one above.
TEST(FuseDeviceTest, AUserWhoCannotOpenTheDeviceMountsThroughFusermount) {
    struct stat St;
    if (::geteuid() != 0 || ::access("/usr/bin/setpriv", X_OK) != 0 || ::stat("/dev/fuse", &St) != 0 ||
        (St.st_mode & 0006) == 0006)
        GTEST_SKIP() << "needs root, setpriv and a /dev/fuse closed to others";
    TempDir Temp;
    ::chmod(Temp.Path().c_str(), 0755);
    const std::string V = Temp.Write("v.pak", Vol().Add(File("a.txt", "alpha")).Bytes());
    ::chmod(V.c_str(), 0644);
    const std::string Point = Temp / "mnt";
    fs::create_directory(Point);
    ASSERT_EQ(::chown(Point.c_str(), 65534, 65534), 0);
    const std::string Binary = Temp / "olvenpak";
    fs::copy_file(OLVENPAK_BINARY, Binary);
    ::chmod(Binary.c_str(), 0755);
    const auto AsNobody = [](std::vector<std::string> Argv) {
        Argv.insert(Argv.begin(),
                    {"/usr/bin/setpriv", "--reuid=nobody", "--regid=nogroup", "--clear-groups"});
        return RunProgram(Argv);
    };
    const TToolRun R = AsNobody({Binary, "mount", V, Point});
    if (R.Status == 1 && R.Err == "Error: FUSE is not available: cannot open /dev/fuse. Permission denied\n")
        GTEST_SKIP() << "fusermount3 cannot mount for an ordinary user here either";
    ASSERT_EQ(R.Status, 0) << R.Err;
    EXPECT_TRUE(IsMounted(Point));
    EXPECT_EQ(AsNobody({"/bin/cat", Point + "/a.txt"}).Out, "alpha");
    EXPECT_EQ(AsNobody({"/usr/bin/fusermount3", "-u", Point}).Status, 0);
    EXPECT_TRUE(WaitUntil([&] { return !IsMounted(Point); }, 5s));
    if (IsMounted(Point))
        RunProgram({"/bin/umount", "-l", Point});
}

} // namespace
} // namespace olven::test
