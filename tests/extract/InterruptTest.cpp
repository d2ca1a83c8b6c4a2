// Ctrl+C (SIGINT) and SIGTERM while olvenpak extracts or tests a volume:
// the run stops early, says "Interrupted" and nothing else, and exits with
// 130 or 143; files already complete stay complete.
#include "ExtractFixture.h"
#include "RunTool.h"

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <spawn.h>
#include <sstream>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace olven::test {
namespace {

// Many entries that all inflate the one stream of Size zero bytes stored
// first: a small volume whose extraction or test takes long.
std::string Repeated(std::size_t Count, std::uint32_t Size, bool DamagedFirst) {
    Vol V;
    Entry D = Dir("d");
    D.Add(File("f0", std::string(Size, '\0')).Compressed());
    if (DamagedFirst)
        D.Add(File("bad", "x").Stored("hello world").Compression(2));
    for (std::size_t I = 1; I < Count; ++I)
        D.Add(File("f" + std::to_string(I)).Stored("").Compression(2).Size(Size).DataOffset(48));
    V.Add(std::move(D));
    return V.Bytes();
}

struct TStopped {
    int Status = -1;
    std::chrono::steady_clock::duration Stopping{};
    std::string Out, Err;
};

// True once the process has its handler for Signal in place and has spent
// at least Cpu of processor time: on a busy machine wall time says nothing
// of how far the run has come.
bool Working(pid_t Pid, int Signal, std::chrono::milliseconds Cpu) {
    std::ifstream Status("/proc/" + std::to_string(Pid) + "/status");
    bool Caught = false;
    for (std::string Line; std::getline(Status, Line);)
        if (Line.rfind("SigCgt:", 0) == 0)
            Caught = (std::stoull(Line.substr(7), nullptr, 16) >> (Signal - 1) & 1) != 0;
    std::ifstream Stat("/proc/" + std::to_string(Pid) + "/stat");
    std::string Text((std::istreambuf_iterator<char>(Stat)), std::istreambuf_iterator<char>());
    // Fields after the command's closing parenthesis; utime and stime are
    // the 12th and 13th of them.
    std::istringstream Fields(Text.substr(Text.rfind(')') + 2));
    std::string Field;
    unsigned long long Ticks = 0;
    for (int I = 1; I <= 13 && Fields >> Field; ++I)
        if (I >= 12)
            Ticks += std::stoull(Field);
    return Caught && Ticks * 1000 / ::sysconf(_SC_CLK_TCK) >= static_cast<unsigned long long>(Cpu.count());
}

// Starts olvenpak with Args, waits until Started(pid) holds, sends Signal and
// collects the run.
TStopped StopWhen(const std::vector<std::string>& Args, const TempDir& Temp,
                  const std::function<bool(pid_t)>& Started, int Signal) {
    std::vector<std::string> Argv{OLVENPAK_BINARY};
    Argv.insert(Argv.end(), Args.begin(), Args.end());
    std::vector<char*> Raw;
    for (std::string& A : Argv)
        Raw.push_back(A.data());
    Raw.push_back(nullptr);
    const std::string OutPath = Temp / "stdout.txt", ErrPath = Temp / "stderr.txt";
    posix_spawn_file_actions_t Files;
    posix_spawn_file_actions_init(&Files);
    posix_spawn_file_actions_addopen(&Files, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&Files, 1, OutPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&Files, 2, ErrPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    pid_t Child = -1;
    const int Spawned = posix_spawn(&Child, Raw[0], &Files, nullptr, Raw.data(), environ);
    posix_spawn_file_actions_destroy(&Files);
    TStopped Result;
    if (Spawned != 0) {
        ADD_FAILURE() << "cannot start " << Raw[0];
        return Result;
    }
    const auto Deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!Started(Child) && std::chrono::steady_clock::now() < Deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ::kill(Child, Signal);
    const auto Signalled = std::chrono::steady_clock::now();
    int Wait = 0;
    ::waitpid(Child, &Wait, 0);
    Result.Stopping = std::chrono::steady_clock::now() - Signalled;
    Result.Status = WIFEXITED(Wait) ? WEXITSTATUS(Wait) : -1;
    Result.Out = ReadFileBytes(OutPath);
    Result.Err = ReadFileBytes(ErrPath);
    return Result;
}

TEST(InterruptTest, ExtractStopsWithStatus130OrForSigtermWith143) {
    TempDir Temp;
    constexpr std::size_t Count = 4000;
    const std::string V = Temp.Write("v.pak", Repeated(Count, 1 << 20, false));
    for (const auto& [Signal, Status] : {std::pair{SIGINT, 130}, std::pair{SIGTERM, 143}}) {
        SCOPED_TRACE(Signal);
        const std::string Out = Temp / ("out" + std::to_string(Signal));
        const TStopped R = StopWhen(
            {"extract", "-j", "4", V, Out}, Temp,
            // Files are written ahead of the walk, at most 256 entries ahead
            // of it: once the 300th is there, the first is complete.
            [&, Caught = Signal](pid_t Pid) {
                return Working(Pid, Caught, {}) && StatOf(Out + "/d/f300").Exists;
            },
            Signal);
        EXPECT_EQ(R.Status, Status);
        // A file the signal came in the middle of is removed again, and
        // said so.
        const std::string Begin = "Warning: Extraction stopped while writing \"" + Out + "/d/f";
        const std::string End = "\": the incomplete file was removed\nInterrupted\n";
        const bool InFile = R.Err.size() > Begin.size() + End.size() && R.Err.rfind(Begin, 0) == 0 &&
                            R.Err.compare(R.Err.size() - End.size(), End.size(), End) == 0 &&
                            Lines(R.Err).size() == 2;
        EXPECT_TRUE(R.Err == "Interrupted\n" || InFile) << R.Err;
        EXPECT_EQ(R.Out, "");
        // Stopped early; what was complete before stays so, and no file is
        // left that was not.
        const std::set<std::string> Written = TreeOf(Out);
        EXPECT_LT(Written.size(), Count);
        for (const std::string& Path : Written) {
            if (Path.back() != '/') {
                EXPECT_EQ(StatOf(Out + "/" + Path).Size, 1 << 20) << Path;
            }
        }
        EXPECT_EQ(StatOf(Out + "/d/f1").Size, 1 << 20);
    }
}

TEST(InterruptTest, TestStopsWithStatus130) {
    TempDir Temp;
    const std::string V = Temp.Write("v.pak", Repeated(500, 64 << 20, true));
    // Checking all of it takes many seconds of processor time; after a
    // second of it the damaged second entry has long been checked
    // and the run is in the middle of the rest.
    const TStopped R = StopWhen(
        {"test", "-j", "2", V}, Temp,
        [&](pid_t Pid) { return Working(Pid, SIGINT, std::chrono::milliseconds(1000)); }, SIGINT);
    EXPECT_EQ(R.Status, 130);
    // What was found before stands, without a summary of a part.
    EXPECT_TRUE(R.Out.empty() || R.Out == "d\\bad: data error\n") << R.Out;
    EXPECT_EQ(R.Err, "Interrupted\n");
    EXPECT_LT(R.Stopping, std::chrono::seconds(5));
}

} // namespace
} // namespace olven::test
