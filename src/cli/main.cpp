// olvenpak: lists, describes and extracts the volumes of the game from the
// command line. A command is one line of the table below.
#include "Cli.h"
#include "Commands.h"
#include "Strings.h"
#ifdef _WIN32
#include "CodePage.h"
#endif

#include <cstdio>
#include <string>
#include <vector>

namespace {

using namespace olven::cli;

constexpr TCommandSpec Commands[] = {
    // name     options                  operands  run
    {"list", optJson | optCodePage | optPatterns, 1, 1, RunList},
    {"info", optJson | optCodePage, 1, 1, RunInfo},
    {"extract", optQuiet | optCodePage | optThreads | optPatterns, 1, AnyOperands, RunExtract},
    {"test", optJson | optCodePage | optThreads | optPatterns, 1, 1, RunTest},
    {"cat", optCodePage | optThreads, 2, AnyOperands, RunCat, olven::str::CliOperandsCat},
    {"diff", optJson | optContent | optCodePage | optThreads, 2, 2, RunDiff, olven::str::CliOperandsDiff},
    {"mount", optCodePage | optForeground | optCache, 2, 2, RunMount},
    {"grep", optIgnoreCase | optSyntax | optJson | optCodePage | optThreads | optPatterns, 2, 2, RunGrep,
     olven::str::CliOperandsGrep, 2},
};

} // namespace

// The arguments after the program's name, in UTF-8: on Windows from the
// system's UTF-16, whatever its ANSI code page holds.
#ifdef _WIN32
int wmain(int argc, wchar_t** argv) {
#else
int main(int argc, char** argv) {
#endif
    // RunCli reports what its commands throw. What is left can only come
    // from an allocation: before a command starts, or while reporting.
    try {
        std::vector<std::string> Args;
        for (int I = 1; I < argc; ++I)
#ifdef _WIN32
            Args.push_back(olven::Utf8(argv[I]));
#else
            Args.emplace_back(argv[I]);
#endif
        TOutput Out(stdout);
        TOutput Err(stderr);
        return RunCli(Commands, Args, Out, Err);
    } catch (...) {
        std::fprintf(stderr, "%s\n", olven::str::LogOutOfMemory);
        return 1;
    }
}
