// Runs the built olvenpak with arguments and collects what it wrote.
#pragma once

#include <string>
#include <vector>

namespace olven::test {

struct TToolRun {
    int Status = -1; // exit status; -1 when it did not exit normally
    std::string Out;
    std::string Err;
};

// Runs olvenpak with Args in the C locale (no digit grouping). Its stdout
// goes to StdoutPath when one is given (Out then stays empty), otherwise it
// is collected.
TToolRun RunTool(const std::vector<std::string>& Args, const std::string& StdoutPath = {});

#ifndef _WIN32
// Runs the program Argv[0] (a full path) with the arguments that follow it,
// as RunTool runs olvenpak: stdin from /dev/null, the C locale, stdout to
// StdoutPath or collected, stderr collected.
TToolRun RunProgram(std::vector<std::string> Argv, const std::string& StdoutPath = {});
#endif

// The lines of a text, without their line breaks.
std::vector<std::string> Lines(const std::string& Text);

} // namespace olven::test
