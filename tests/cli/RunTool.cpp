#include "RunTool.h"

#include "VolumeBuilder.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace olven::test {

TToolRun RunTool(const std::vector<std::string>& Args, const std::string& StdoutPath) {
    TempDir Dir;
    const std::string OutPath = StdoutPath.empty() ? Dir / "stdout" : StdoutPath;
    const std::string ErrPath = Dir / "stderr";

    std::vector<std::string> Env;
    for (char** E = environ; *E != nullptr; ++E)
        if (std::strncmp(*E, "LC_", 3) != 0 && std::strncmp(*E, "LANG", 4) != 0)
            Env.emplace_back(*E);
    Env.emplace_back("LC_ALL=C");

    std::vector<std::string> Argv{OLVENPAK_BINARY};
    Argv.insert(Argv.end(), Args.begin(), Args.end());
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
    posix_spawn_file_actions_addopen(&Actions, 1, OutPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&Actions, 2, ErrPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    TToolRun Run;
    pid_t Pid = 0;
    const int Spawned = posix_spawn(&Pid, ArgvP[0], &Actions, nullptr, ArgvP.data(), EnvP.data());
    posix_spawn_file_actions_destroy(&Actions);
    if (Spawned != 0)
        return Run;
    int WaitStatus = 0;
    while (waitpid(Pid, &WaitStatus, 0) < 0 && errno == EINTR) {
    }
    if (WIFEXITED(WaitStatus))
        Run.Status = WEXITSTATUS(WaitStatus);
    if (StdoutPath.empty())
        Run.Out = ReadFileBytes(OutPath);
    Run.Err = ReadFileBytes(ErrPath);
    return Run;
}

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
