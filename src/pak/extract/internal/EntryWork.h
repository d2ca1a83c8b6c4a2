// Work on every file entry of a walk, done on the extraction's workers, each
// reading through a volume handle of its own, with the results taken on the
// calling thread in walk order, whatever order the workers finish in: what
// checking entries and searching them share.
#pragma once

#include "Inflate.h"
#include "OlvenPak.h"
#include "Platform.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

namespace olven {

// What a worker reads an entry with.
struct TEntryWorker {
    TReadFile& Volume; // its position is left anywhere
    std::int64_t VolumeSize;
    TEntryCopier& Copier; // polls the run's stop flag
    unsigned Index;       // the worker's, 0 to the thread count - 1
    // The entry's place for what its work leaves for Done, below
    // EntryWorkSlots(): no two entries on their way share one, so that the
    // workers hand on results without a lock between them.
    std::size_t Slot;
};

// Runs on a worker for one file entry; returns its problem (empty when none).
using TEntryWork = std::function<std::string(const TOlvenPakEntry& Entry, TEntryWorker& Worker)>;
// Runs on the calling thread for each file entry, in walk order, with the
// slot its work had.
using TEntryWorkDone =
    std::function<void(const TOlvenPakEntry& Entry, const std::string& Problem, std::size_t Slot)>;

// The slots a run on Threads workers (0: one per available processor) uses.
std::size_t EntryWorkSlots(unsigned Threads);

// Work for every file entry below and including Top on Threads workers (0:
// one per available processor), then Done for it. Returns the text of the
// failure to open the volume, before anything is done; empty otherwise.
// What Work throws ends the run, thrown again on the calling thread. Stop,
// when set, is polled between entries and while data moves: once it is true,
// the run ends with EStopped (Interrupt.h) after the workers are done. Keep,
// when set, passes over the entries it refuses, with everything below them.
std::string RunEntryWork(const TOlvenPakEntry& Top, const std::string& VolumeFileName,
                         TFileSystem& FileSystem, unsigned Threads, const TEntryWork& Work,
                         const TEntryWorkDone& Done, const std::atomic<bool>* Stop,
                         const std::function<bool(const TOlvenPakEntry& Entry)>& Keep);

} // namespace olven
