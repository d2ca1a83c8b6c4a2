// olvenpak: lists, describes and extracts the volumes of the game from the
// command line. A command is one line of the table below.
#include "Cli.h"
#include "Commands.h"
#include "Strings.h"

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

int main(int argc, char** argv) {
    // RunCli reports what its commands throw. What is left can only come
    // from an allocation: before a command starts, or while reporting.
    try {
        std::vector<std::string> Args(argv + (argc > 0 ? 1 : 0), argv + argc);
        TOutput Out(stdout);
        TOutput Err(stderr);
        return RunCli(Commands, Args, Out, Err);
    } catch (...) {
        std::fprintf(stderr, "%s\n", olven::str::LogOutOfMemory);
        return 1;
    }
}
