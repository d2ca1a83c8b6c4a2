// The front end of olvenpak: parses the arguments against a command table,
// prints the usage text when asked or when they are wrong, and runs the
// command.
#pragma once

#include "Arguments.h"
#include "Output.h"

#include <span>
#include <string>

namespace olven::cli {

// Exit status of a usage error.
inline constexpr int UsageStatus = 2;

// Args without the program name. Returns the exit status: the command's
// (0 or 1), 0 for --help (usage on Out) and --version, 2 for a usage error
// (reason and usage on Err). An exception that leaves the command (running
// out of memory, say) is an error line on Err and status 1. Both outputs are
// flushed before it returns.
int RunCli(std::span<const TCommandSpec> Commands, std::span<const std::string> Args, TOutput& Out,
           TOutput& Err);

} // namespace olven::cli
