/*
 * Starts a child process, waits for it to end and returns its exit status with what it wrote. Both
 * platform branches take the same course: stdin is the null device, stdout and stderr go to files,
 * and these are read back once the child has ended. With files in place of pipes the child cannot
 * stall on a full pipe while the parent waits. A child that cannot be started leaves the result at
 * its defaults, status -1 and empty texts. Lines then cuts collected text into the lists that
 * tests compare.
 */
#include "RunTool.h"

#include "VolumeBuilder.h"

#include <cerrno>
#include <cstring>
#include <utility>

#ifdef _WIN32
#include "CodePage.h"
#include "WinApi.h"
#else
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

// POSIX defines this variable but leaves its declaration to the program.
extern char** environ;
#endif

namespace olven::test {

#ifdef _WIN32

namespace {

// One command-line argument quoted the way the C runtime splits them.
std::string Quoted(const std::string& Arg) {
    // An argument without blanks or quotes can stay bare, its backslashes being literal there. An
    // empty one needs the quotes, or it would vanish from the command line.
    if (!Arg.empty() && Arg.find_first_of(" \t\"") == std::string::npos)
        return Arg;
    std::string Out = "\"";
    std::size_t Backslashes = 0;
    for (char C : Arg) {
        if (C == '\\') {
            ++Backslashes;
            continue;
        }
        // Backslashes are special only in front of a quote, so they are held back until the next
        // character is known. One backslash before a quote becomes three and the quote; before a
        // letter it stays one.
        Out.append(C == '"' ? Backslashes * 2 + 1 : Backslashes, '\\');
        Backslashes = 0;
        Out += C;
    }
    // The closing quote follows, so trailing backslashes are doubled, or the last one would escape
    // it.
    Out.append(Backslashes * 2, '\\');
    return Out + "\"";
}

HANDLE Inheritable(const std::string& Path, DWORD Access, DWORD Disposition) {
    // TRUE makes the handle inheritable; without it the child could not use it as a standard
    // stream.
    SECURITY_ATTRIBUTES Security{sizeof Security, nullptr, TRUE};
    return ::CreateFileW(Utf16(Path).c_str(), Access, FILE_SHARE_READ | FILE_SHARE_WRITE, &Security,
                         Disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
}

// The console convention of the Windows C runtime is CR LF; the tests compare
// lines.
std::string WithoutCarriageReturns(std::string Text) {
    std::string Out;
    Out.reserve(Text.size());
    // Only a CR directly before an LF is dropped: "a\r\nb\r" becomes "a\nb\r".
    for (std::size_t I = 0; I < Text.size(); ++I)
        if (Text[I] != '\r' || I + 1 >= Text.size() || Text[I + 1] != '\n')
            Out += Text[I];
    return Out;
}

} // namespace

// olvenpak.exe is built next to the test program. The locale is the user's:
// the test prefix has no digit grouping.
TToolRun RunTool(const std::vector<std::string>& Args, const std::string& StdoutPath) {
    TempDir Dir;
    // Callers can write /dev/null on either platform.
    const std::string OutPath = StdoutPath.empty()          ? Dir / "stdout"
                                : StdoutPath == "/dev/null" ? "NUL"
                                                            : StdoutPath;
    const std::string ErrPath = Dir / "stderr";
    TToolRun Run;

    wchar_t Module[MAX_PATH];
    const DWORD Length = ::GetModuleFileNameW(nullptr, Module, MAX_PATH);
    std::string Program = Utf8(std::wstring_view(Module, Length));
    Program = Program.substr(0, Program.find_last_of("\\/") + 1) + "olvenpak.exe";
    std::string CommandLine = Quoted(Program);
    for (const std::string& Arg : Args) {
        CommandLine += ' ';
        CommandLine += Quoted(Arg);
    }

    HANDLE In = Inheritable("NUL", GENERIC_READ, OPEN_EXISTING);
    HANDLE Out = Inheritable(OutPath, GENERIC_WRITE, CREATE_ALWAYS);
    HANDLE Err = Inheritable(ErrPath, GENERIC_WRITE, CREATE_ALWAYS);
    // The arguments (UTF-8) reach the program in UTF-16, whatever the ANSI
    // code page holds.
    std::wstring WideCommandLine = Utf16(CommandLine);
    STARTUPINFOW Startup{};
    Startup.cb = sizeof Startup;
    Startup.dwFlags = STARTF_USESTDHANDLES;
    Startup.hStdInput = In;
    Startup.hStdOutput = Out;
    Startup.hStdError = Err;
    PROCESS_INFORMATION Process{};
    // The process is created only if all three files opened. CreateProcessW may write to the
    // command line, hence the modifiable buffer.
    const bool Started = In != INVALID_HANDLE_VALUE && Out != INVALID_HANDLE_VALUE &&
                         Err != INVALID_HANDLE_VALUE &&
                         ::CreateProcessW(Utf16(Program).c_str(), WideCommandLine.data(), nullptr, nullptr,
                                          TRUE, 0, nullptr, nullptr, &Startup, &Process);
    // The child holds its own inherited copies, so the parent's are closed whether or not it
    // started.
    for (HANDLE H : {In, Out, Err})
        if (H != INVALID_HANDLE_VALUE)
            ::CloseHandle(H);
    if (!Started)
        return Run;
    ::WaitForSingleObject(Process.hProcess, INFINITE);
    DWORD Code = 0;
    if (::GetExitCodeProcess(Process.hProcess, &Code))
        Run.Status = static_cast<int>(Code);
    ::CloseHandle(Process.hThread);
    ::CloseHandle(Process.hProcess);
    if (StdoutPath.empty())
        Run.Out = WithoutCarriageReturns(ReadFileBytes(OutPath));
    Run.Err = WithoutCarriageReturns(ReadFileBytes(ErrPath));
    return Run;
}

#else

TToolRun RunProgram(std::vector<std::string> Argv, const std::string& StdoutPath) {
    TempDir Dir;
    const std::string OutPath = StdoutPath.empty() ? Dir / "stdout" : StdoutPath;
    const std::string ErrPath = Dir / "stderr";

    std::vector<std::string> Env;
    // The LANG prefix covers LANGUAGE too.
    for (char** E = environ; *E != nullptr; ++E)
        if (std::strncmp(*E, "LC_", 3) != 0 && std::strncmp(*E, "LANG", 4) != 0)
            Env.emplace_back(*E);
    Env.emplace_back("LC_ALL=C");

    // The pointers lead into the strings' own buffers, so the strings must stay unchanged until
    // the spawn. The null ends the array.
    auto Pointers = [](std::vector<std::string>& Texts) {
        std::vector<char*> P;
        for (std::string& T : Texts)
            P.push_back(T.data());
        P.push_back(nullptr);
        return P;
    };
    std::vector<char*> ArgvP = Pointers(Argv);
    std::vector<char*> EnvP = Pointers(Env);

    posix_spawn_file_actions_t Actions;
    posix_spawn_file_actions_init(&Actions);
    posix_spawn_file_actions_addopen(&Actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&Actions, 1, OutPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&Actions, 2, ErrPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    TToolRun Run;
    pid_t Pid = 0;
    const int Spawned = posix_spawn(&Pid, ArgvP[0], &Actions, nullptr, ArgvP.data(), EnvP.data());
    posix_spawn_file_actions_destroy(&Actions);
    // posix_spawn returns the error number itself rather than setting errno.
    if (Spawned != 0)
        return Run;
    int WaitStatus = 0;
    // A signal can interrupt the wait; without the retry the child would be left unreaped and its
    // output read too early.
    while (waitpid(Pid, &WaitStatus, 0) < 0 && errno == EINTR) {
    }
    // A child killed by a signal has no exit status, and -1 stays.
    if (WIFEXITED(WaitStatus))
        Run.Status = WEXITSTATUS(WaitStatus);
    if (StdoutPath.empty())
        Run.Out = ReadFileBytes(OutPath);
    Run.Err = ReadFileBytes(ErrPath);
    return Run;
}

TToolRun RunTool(const std::vector<std::string>& Args, const std::string& StdoutPath) {
    std::vector<std::string> Argv{OLVENPAK_BINARY};
    Argv.insert(Argv.end(), Args.begin(), Args.end());
    return RunProgram(std::move(Argv), StdoutPath);
}

#endif

// A final line break adds no empty line, but empty lines within the text are kept: "a\n\nb\n"
// gives "a", "" and "b", and an empty text gives no lines.
std::vector<std::string> Lines(const std::string& Text) {
    std::vector<std::string> Result;
    std::size_t Start = 0;
    while (Start < Text.size()) {
        std::size_t End = Text.find('\n', Start);
        if (End == std::string::npos)
            End = Text.size();
        Result.push_back(Text.substr(Start, End - Start));
        Start = End + 1;
    }
    return Result;
}

} // namespace olven::test
