// The commands of olvenpak. Each is one entry of the command table in
// main.cpp: its name, the options it takes, its operand counts and its Run
// function declared here.
#pragma once

#include "Arguments.h"
#include "Extract.h"
#include "OlvenPak.h"
#include "Output.h"

#include <string>

namespace olven::cli {

// list [--json] [--codepage CP] VOLUME
int RunList(TCommandContext& Context);
// info [--json] [--codepage CP] VOLUME
int RunInfo(TCommandContext& Context);
// extract [--quiet] [-j N] [--codepage CP] VOLUME [ROOT [ENTRY...]]
int RunExtract(TCommandContext& Context);
// test [-j N] [--codepage CP] VOLUME
int RunTest(TCommandContext& Context);
// mount [--codepage CP] [--foreground] [--cache MiB] VOLUME MOUNTPOINT
int RunMount(TCommandContext& Context);

// The root path extract uses without a ROOT (the core's rule).
using olven::DefaultRootPath;

// Opens Path into Volume, decoding the names quoted in messages with
// CodePage. The reader's messages go to Log's stream, which is flushed
// afterwards so they stand before any listing.
void OpenVolume(TOlvenPakVolume& Volume, const std::string& Path, unsigned CodePage, TMessageLog& Log,
                TOutput& Err);

// Exit status of a command whose only problems are the log's.
inline int StatusOf(const TMessageLog& Log) {
    return Log.HasErrors() ? 1 : 0;
}

} // namespace olven::cli
