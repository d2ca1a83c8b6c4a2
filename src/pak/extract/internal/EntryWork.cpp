#include "EntryWork.h"

#include "EntryWalk.h"
#include "ExtractPipeline.h"
#include "Interrupt.h"
#include "VolumeOpen.h"

#include <algorithm>
#include <exception>
#include <memory>
#include <vector>

namespace olven {

std::size_t EntryWorkSlots(unsigned Threads) {
    // Entries on their way at most: enough for runs on every worker and the
    // next ones, few enough that the walk stays close to the results.
    return std::min<std::size_t>(1024, 64 + 16 * std::size_t{ThreadCount(Threads)});
}

std::string RunEntryWork(const TOlvenPakEntry& Top, const std::string& VolumeFileName,
                         TFileSystem& FileSystem, unsigned Threads, const TEntryWork& Work,
                         const TEntryWorkDone& Done, const std::atomic<bool>* Stop,
                         const std::function<bool(const TOlvenPakEntry& Entry)>& Keep) {
    const unsigned Workers = ThreadCount(Threads);
    std::vector<std::unique_ptr<TReadFile>> Volumes;
    for (unsigned I = 0; I < Workers; ++I) {
        TErrorCode Error = 0;
        Volumes.push_back(FileSystem.OpenRead(VolumeFileName, Error));
        if (!Volumes.back())
            return CannotOpenText(FileSystem, VolumeFileName, Error);
    }
    const std::int64_t VolumeSize = Volumes.front()->Size();
    std::vector<TEntryCopier> Copiers(Workers);
    for (TEntryCopier& Copier : Copiers)
        Copier.SetStop(Stop);

    TWorkerPool Pool(Workers);
    TExtractPipeline Pipeline(Pool, Copiers, 0, Stop,
                              [&](const TOlvenPakEntry& Entry, unsigned Worker, std::uint64_t Slot) {
                                  TEntryWorker State{*Volumes[Worker], VolumeSize, Copiers[Worker], Worker,
                                                     static_cast<std::size_t>(Slot)};
                                  return Work(Entry, State);
                              });

    TEntryWalkOptions Options;
    Options.MaxLength = 0; // no paths
    TEntryWalk Walk(Top, std::move(Options));
    // Every entry on its way (added, not yet done) has a slot of its own:
    // the next is taken only once the oldest's Done has returned.
    const std::size_t Limit = EntryWorkSlots(Workers);
    std::size_t NextSlot = 0;
    bool WalkDone = false;
    // Topped up in batches once half is gone, as extraction does, so that
    // the workers get runs of entries rather than one at a time.
    auto TopUp = [&] {
        if (Pipeline.Pending() > Limit / 2)
            return;
        while (!WalkDone && Pipeline.Pending() < Limit) {
            if (!Walk.Next()) {
                WalkDone = true;
                break;
            }
            const TOlvenPakEntry& Entry = Walk.Entry();
            if (!Walk.Entering())
                continue;
            if (Keep && !Keep(Entry)) {
                Walk.Skip();
                continue;
            }
            if (Entry.IsDirectory() || Entry.IsDeleted())
                continue;
            Pipeline.Add(Entry, nullptr, 0, {}, NextSlot);
            NextSlot = (NextSlot + 1) % Limit;
        }
        Pipeline.Flush();
    };
    for (TopUp(); Pipeline.Pending() > 0; TopUp()) {
        if (Stop != nullptr && Stop->load(std::memory_order_relaxed))
            throw EStopped();
        Pipeline.WaitFront();
        TExtractPipeline::TTask& Task = Pipeline.Front();
        if (Task.Failure)
            std::rethrow_exception(Task.Failure);
        const TOlvenPakEntry& Entry = *Task.Entry;
        const std::string Problem = std::move(Task.Problem);
        const auto Slot = static_cast<std::size_t>(Task.Stamp);
        Pipeline.DropFront();
        Done(Entry, Problem, Slot);
    }
    return {};
}

} // namespace olven
