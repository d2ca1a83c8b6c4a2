#include "EntryCheck.h"

#include "EntryWalk.h"
#include "ExtractPipeline.h"
#include "Interrupt.h"
#include "Strings.h"
#include "VolumeOpen.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <new>

namespace olven {

namespace {

// Takes every byte and keeps none.
class TDiscard final : public TWriteFile {
public:
    bool Write(const void*, std::uint32_t) override { return true; }
    bool Close() override { return true; }
};

} // namespace

std::string CheckEntryData(const TOlvenPakEntry& Entry, TReadFile& Volume, std::int64_t VolumeSize,
                           TEntryCopier& Copier) {
    if (Entry.IsDirectory() || Entry.IsDeleted())
        return {};
    const TOlvenPakEntryData& Data = Entry.Data;
    const bool Compressed = Entry.IsCompressed();
    if (!Compressed && Data.Size > 0 &&
        (Data.DataOffset < 0 || Data.DataOffset > VolumeSize ||
         static_cast<std::uint64_t>(VolumeSize - Data.DataOffset) < Data.Size))
        return str::TestDataOutside;
    if (!Compressed && Data.Size == 0)
        return {};
    try {
        if (!Volume.Seek(Data.DataOffset))
            throw EExtractError(str::StreamReadError);
        if (Compressed) {
            Copier.Verify(Volume, Data.Size);
        } else {
            TDiscard Sink;
            Copier.CopyStored(Volume, Sink, Data.Size);
        }
    } catch (const EExtractError& E) {
        return E.what();
    }
    return {};
}

std::string CheckEntryData(const TOlvenPakEntry& Entry, const std::string& VolumeFileName,
                           TFileSystem& FileSystem) {
    if (Entry.IsDirectory() || Entry.IsDeleted())
        return {};
    TErrorCode Error = 0;
    std::unique_ptr<TReadFile> Volume = FileSystem.OpenRead(VolumeFileName, Error);
    if (!Volume)
        return CannotOpenText(FileSystem, VolumeFileName, Error);
    TEntryCopier Copier;
    return CheckEntryData(Entry, *Volume, Volume->Size(), Copier);
}

std::string CheckEntriesData(
    const TOlvenPakEntry& Top, const std::string& VolumeFileName, TFileSystem& FileSystem, unsigned Threads,
    const std::function<void(const TOlvenPakEntry& Entry, const std::string& Problem)>& Report,
    const std::atomic<bool>* Stop, const std::function<bool(const TOlvenPakEntry& Entry)>& Keep) {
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

    // Each worker reads through its own handle; the verdicts come back in
    // walk order, whatever order the workers finish in.
    TWorkerPool Pool(Workers);
    TExtractPipeline Pipeline(Pool, Copiers, 0, Stop, [&](const TOlvenPakEntry& Entry, unsigned Worker) {
        return CheckEntryData(Entry, *Volumes[Worker], VolumeSize, Copiers[Worker]);
    });

    TEntryWalkOptions Options;
    Options.MaxLength = 0; // no paths
    TEntryWalk Walk(Top, std::move(Options));
    const std::size_t Limit = std::min<std::size_t>(1024, 64 + 16 * std::size_t{Workers});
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
            Pipeline.Add(Entry);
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
        Pipeline.DropFront();
        Report(Entry, Problem);
    }
    return {};
}

} // namespace olven
