// The commands of olvenpak. Each is one entry of the command table in
// main.cpp: its name, the options it takes, its operand counts and its Run
// function declared here.
#pragma once

#include "Arguments.h"
#include "EntryPath.h"
#include "EntryQuery.h"
#include "EntryWalk.h"
#include "Interrupt.h"
#include "OlvenPak.h"
#include "Output.h"
#include "Strings.h"

#include <optional>
#include <string>
#include <vector>

namespace olven::cli {

// list [--json] [--codepage CP] [--include P] [--exclude P] VOLUME
int RunList(TCommandContext& Context);
// info [--json] [--codepage CP] VOLUME
int RunInfo(TCommandContext& Context);
// extract [--quiet] [-j N] [--codepage CP] [--include P] [--exclude P] VOLUME [ROOT [ENTRY...]]
int RunExtract(TCommandContext& Context);
// test [--json] [-j N] [--codepage CP] [--include P] [--exclude P] VOLUME
int RunTest(TCommandContext& Context);
// cat [-j N] [--codepage CP] VOLUME ENTRY...
int RunCat(TCommandContext& Context);
// diff [--json] [--content] [-j N] [--codepage CP] OLD NEW
int RunDiff(TCommandContext& Context);
// grep [-i] [-F | -E] [--json] [-j N] [--codepage CP] [--include P] [--exclude P] PATTERN VOLUME
int RunGrep(TCommandContext& Context);
// mount [--codepage CP] [--foreground] [--cache MiB] VOLUME MOUNTPOINT
int RunMount(TCommandContext& Context);

// The root path extract uses without a ROOT (the core's rule).
using olven::DefaultRootPath;

// Opens Path into Volume, decoding the names quoted in messages with
// CodePage. The reader's messages go to Log's stream, which is flushed
// afterwards so they stand before any listing.
void LoadVolume(TOlvenPakVolume& Volume, const std::string& Path, unsigned CodePage, TMessageLog& Log,
                TOutput& Err);

// The entries that --include and --exclude choose, when any was given; a
// pattern that matches nothing is a warning on Log.
std::optional<TEntrySelection> SelectEntries(const TArguments& Args, const TOlvenPakVolume& Volume,
                                             TMessageLog& Log);

// Which entry a path names that the tree holds more than once: the first
// depth-first, or the last, the one extraction leaves at that path.
enum class TSamePath { First, Last };

// The entries named by Paths ("\\" or "/" between names), each the one
// Which says of the entries whose path it is, decoded from the code page (the
// form list prints) or as stored. When a path names one entry in each form,
// the decoded one is taken: it is what the user saw. A path that names none
// gets a null entry.
std::vector<const TOlvenPakEntry*> FindEntryPaths(const TOlvenPakEntry& Root, const TCodePage& CodePage,
                                                  const std::vector<std::string>& Paths,
                                                  TSamePath Which = TSamePath::First);

// The decoded paths of the entries of a walk, handed out in walk order: each
// call moves a walk of its own on to the entry asked for, so that every path
// is built once, whatever the depth.
class TPathsInOrder {
public:
    TPathsInOrder(const TOlvenPakEntry& Root, const TCodePage& CodePage);

    // Entry must come later in the walk than the one asked for before.
    std::string_view PathOf(const TOlvenPakEntry& Entry);

private:
    TEntryWalk FWalk;
    bool FStarted = false;
};
// Runs Work, which Ctrl+C and SIGTERM stop (the command's TInterruptGuard
// installed, its Stop at InterruptRequested()). When Work ends with
// EStopped, or returns after a request came, Tidy runs (what stands on the
// terminal goes), "Interrupted" is said on Err and the status of the
// interrupt is returned; nothing when Work ran to its end. Other failures
// pass through.
template <class TWork, class TTidy>
std::optional<int> RunInterruptible(TOutput& Err, TWork&& Work, TTidy&& Tidy) {
    try {
        Work();
        if (!InterruptRequested())
            return std::nullopt;
    } catch (const EStopped&) {
    }
    Tidy();
    Err.Line(str::Interrupted);
    return InterruptStatus();
}

template <class TWork> std::optional<int> RunInterruptible(TOutput& Err, TWork&& Work) {
    return RunInterruptible(Err, Work, [] {});
}

// Exit status of a command whose only problems are the log's.
inline int StatusOf(const TMessageLog& Log) {
    return Log.HasErrors() ? 1 : 0;
}

} // namespace olven::cli
