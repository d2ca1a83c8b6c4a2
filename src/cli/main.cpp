// olvenpak: lists, describes and extracts the volumes of the game from the
// command line. A command is one line of the table below.
#include "Cli.h"
#include "Commands.h"

#include <cstdio>
#include <string>
#include <vector>

namespace {

using namespace olven::cli;

constexpr TCommandSpec Commands[] = {
    // name     options                  operands  run
    {"list", optJson | optCodePage, 1, 1, RunList},
    {"info", optJson, 1, 1, RunInfo},
    {"extract", optQuiet | optCodePage, 1, AnyOperands, RunExtract},
    {"test", 0, 1, 1, RunTest},
    {"mount", optCodePage | optForeground | optCache, 2, 2, RunMount},
};

} // namespace

int main(int argc, char** argv) {
    std::vector<std::string> Args(argv + (argc > 0 ? 1 : 0), argv + argc);
    TOutput Out(stdout);
    TOutput Err(stderr);
    return RunCli(Commands, Args, Out, Err);
}
