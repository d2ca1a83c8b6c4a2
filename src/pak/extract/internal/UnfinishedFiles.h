// The files an extraction has created and not finished yet, and what a stop
// leaves of them.
//
// A file this run made where nothing stood is removed again when the run is
// stopped: a stopped extraction leaves no file it did not complete, so what
// is on disk is what its count of files says. A file that took the place of
// one that stood there (an extraction over an earlier one) stays as far as
// it was written and is named as incomplete: what stood there is gone
// either way, and the user is told which file to look at.
//
// An error is not a stop: the failing entry's file stays as far as it was
// written, so the writer finishes it here before the error leaves. Any other
// file a run creates before the walk reaches it (written ahead) is added
// here like the walk's own and removed the same way when the run ends early.
// Thread-safe: writers on several threads may add and finish files at once.
#pragma once

#include "OlvenPak.h"
#include "Platform.h"

#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace olven {

class TUnfinishedFiles {
public:
    // The file of Entry has just been created; Replaced as its file says.
    void Add(const TOlvenPakEntry& Entry, bool Replaced);
    // The file of Entry is the run's to undo no longer: complete, or left as
    // written by an error.
    void Finish(const TOlvenPakEntry& Entry);

    struct TLeft {
        const TOlvenPakEntry* Entry;
        std::string Path; // relative to the root
        // Whether the run had made the file where nothing stood; then it is
        // removed, unless Status says why the system kept it.
        bool Made;
        TTargetStatus Status;
    };
    // Ends the run's files, which must all be closed by now: removes those
    // the run made, in the order they were added, and leaves those that
    // replaced a file. Returns what became of each. PathOf gives an
    // entry's path below the root: only the few files ended cost a path.
    std::vector<TLeft> Abandon(TTargetFolder& Folder,
                               const std::function<std::string(const TOlvenPakEntry&)>& PathOf);

private:
    std::mutex FMutex;
    std::vector<TLeft> FFiles; // guarded by FMutex
};

} // namespace olven
