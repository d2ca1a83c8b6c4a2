/*
 * Tracks unfinished files by their entry's address in one locked list, which Add and Finish edit
 * and Abandon empties.
 */
#include "UnfinishedFiles.h"

#include <algorithm>

namespace olven {

void TUnfinishedFiles::Add(const TOlvenPakEntry& Entry, bool Replaced) {
    std::lock_guard<std::mutex> Guard(FMutex);
    FFiles.push_back({&Entry, {}, !Replaced, {}});
}

void TUnfinishedFiles::Finish(const TOlvenPakEntry& Entry) {
    std::lock_guard<std::mutex> Guard(FMutex);
    // Few files are unfinished at a time, the newest usually last.
    const auto It =
        std::find_if(FFiles.rbegin(), FFiles.rend(), [&](const TLeft& File) { return File.Entry == &Entry; });
    // base() points one past the element found, hence next() first; an entry not listed changes
    // nothing.
    if (It != FFiles.rend())
        FFiles.erase(std::next(It).base());
}

std::vector<TUnfinishedFiles::TLeft>
TUnfinishedFiles::Abandon(TTargetFolder& Folder,
                          const std::function<std::string(const TOlvenPakEntry&)>& PathOf) {
    std::vector<TLeft> Files;
    {
        std::lock_guard<std::mutex> Guard(FMutex);
        // Taking the whole list leaves the lock free during the deletes, and a second call finds
        // nothing to undo.
        Files.swap(FFiles);
    }
    for (TLeft& File : Files) {
        File.Path = PathOf(*File.Entry);
        if (File.Made)
            Folder.DeleteFile(File.Path, File.Status);
    }
    return Files;
}

} // namespace olven
