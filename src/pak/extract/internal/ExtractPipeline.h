// The inflating half of an extraction: worker threads read and inflate the
// file entries that come next in the walk into bounded buffers, while the
// calling thread, the only one that touches the target file system, takes
// their output entry by entry in walk order.
//
// What a worker does for an entry is exactly what the single-threaded copy
// did (the same reads through the entry's own volume handle, the same
// decompressor code), with the target replaced by buffers: the bytes it
// hands on are the complete pieces the copy would have written before it
// ended, and its failure is the one the copy would have raised. Writing
// them in order reproduces the single-threaded result to the byte.
//
// Memory: the buffered output of all entries together stays within a
// budget. The entry being written may always hold two blocks beyond it,
// so a large entry streams through in blocks and no entry waits for a
// later one.
//
// Writing ahead: an entry the walk marks for it is created by its worker
// through a folder of the worker's own, only when nothing is at its target
// yet, and written, closed and given its attributes and times there; its
// output needs no budget. Where the target cannot be created that way, the
// entry is buffered for the calling thread as any other.
#pragma once

#include "Inflate.h"
#include "OlvenPak.h"
#include "Platform.h"
#include "WorkerPool.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace olven {

// A whole number of the copy's pieces, so that a file written from blocks
// gets the very writes of one written piece by piece.
inline constexpr std::size_t OutputBlockSize = std::size_t{17} * CopyBufferSize;

class TExtractPipeline {
public:
    // A block of an entry's output.
    struct TBlock {
        std::unique_ptr<unsigned char[]> Bytes;
        std::size_t Size = 0;     // bytes of output it holds
        std::size_t Reserved = 0; // what it counts against the budget
    };

    // One file entry on its way through the pipeline.
    struct TTask {
        const TOlvenPakEntry* Entry = nullptr;
        // Null when the open failed, and once a file written ahead is done
        // with it.
        std::unique_ptr<TReadFile> Volume;
        bool Opened = false;
        TErrorCode OpenError = 0;
        // Set by the walk: the worker may create and write the target itself
        // (relative to the root), when nothing is there yet.
        bool MayWriteAhead = false;
        std::string Target;
        std::uint64_t Stamp = 0; // the walk's own, for the writer or the check
        // The writer's: an entry in order replaced the file written ahead
        // (a name the file system takes for this one's).
        bool TakenInOrder = false;
        // Set by the writer before the worker decided: it is not written
        // ahead after all (guarded by Lock).
        bool Withdrawn = false;
        // Set by the worker; read by the writer once Decided (guarded by
        // Lock until then).
        bool Decided = false;      // guarded by Lock
        bool WrittenAhead = false; // the worker created the target and wrote it
        TFileIdentity Identity;    // of the file written ahead
        TErrorCode WriteError = 0; // the target's code when writing ahead failed on its side
        // Set by the worker; read by the writer once Done.
        bool Positioned = false;
        std::string Problem;        // the check's verdict, in a checking pipeline
        std::string EndProblem;     // what the copy saw wrong past the entry's Size bytes
        std::exception_ptr Failure; // what the copy threw
        // Between its worker and the writer only, so that the workers of
        // different entries never wait for one another.
        std::mutex Lock;
        std::condition_variable Wake;
        std::deque<TBlock> Blocks; // guarded by Lock
        bool Done = false;         // guarded by Lock
    };

    // What a checking pipeline's worker does for an entry instead of the
    // copy, given the task's Stamp; it returns the entry's problem (empty
    // when intact).
    using TCheck =
        std::function<std::string(const TOlvenPakEntry& Entry, unsigned Worker, std::uint64_t Stamp)>;

    // Stop, when set, is polled while the calling thread waits: once it is
    // true, the waits end with EStopped. With Check set the pipeline
    // checks: entries need no volume handle of their own, no output is
    // buffered and each result is the task's Problem (or its Failure).
    TExtractPipeline(TWorkerPool& Pool, std::vector<TEntryCopier>& Copiers, std::size_t Budget,
                     const std::atomic<bool>* Stop, TCheck Check = {});
    // Stops the workers' work on every entry and waits for them.
    ~TExtractPipeline();
    TExtractPipeline(const TExtractPipeline&) = delete;
    TExtractPipeline& operator=(const TExtractPipeline&) = delete;

    // Calling thread: hands the entry, with the volume handle opened for it,
    // to the workers.
    // Small entries go to the workers in runs (one worker does a run in
    // order), so that a worker is not woken for each of them; Flush hands on
    // the run begun.
    // Target, when not empty, is where the entry may be written ahead.
    // Stamp is the task's before a worker can see it.
    TTask& Add(const TOlvenPakEntry& Entry, std::unique_ptr<TReadFile> Volume = nullptr,
               TErrorCode OpenError = 0, std::string Target = {}, std::uint64_t Stamp = 0);
    void Flush();
    std::size_t Pending() const { return FTasks.size(); }
    // The oldest entry not yet dropped; Pending() must be > 0.
    TTask& Front() { return *FTasks.front(); }
    // The next block of the front entry's output, waiting for it; false once
    // the worker is done with that entry and every block was taken. The
    // block's memory counts against the budget until Release.
    bool TakeBlock(TBlock& Block);
    void Release(TBlock& Block);
    // Waits until the front entry's worker is done with it.
    void WaitFront();
    // Waits until the front entry's worker has decided whether it writes it
    // ahead.
    void WaitDecided();

    // Lets workers write ahead through Folders (one per worker), handing
    // the directories each creation made to OnMade.
    void WriteAhead(std::vector<std::unique_ptr<TTargetFolder>>& Folders,
                    std::function<void(std::vector<std::string>& Made)> OnMade);
    // Calling thread: the entry not yet dropped whose file written ahead is
    // Object (a later entry whose name the file system takes for another
    // one's), once its worker is done with the file, so that it can be
    // replaced (Windows removes no file that is open); null when none is.
    TTask* AheadFile(const TFileIdentity& Object);
    // Calling thread: no entry not yet decided is written ahead any more,
    // and the workers are done with every file written ahead; returns the
    // entries not yet dropped that were.
    std::vector<TTask*> SettleAhead();
    // Whether any entry not yet dropped was written ahead.
    bool HasAheadFiles() const { return FAheadFiles.load() > 0; }
    // The entries not yet dropped, oldest first, once StopWork has returned.
    template <typename TVisit> void ForEachTask(TVisit&& Visit) {
        for (auto& Task : FTasks)
            Visit(*Task);
    }
    // Stops every entry's work and waits for the workers, keeping the
    // entries.
    void StopWork();
    // Drops the front entry (its volume handle is closed here).
    void DropFront();

    // Stops every entry's work; blocks not yet taken are dropped. Waits for
    // the workers.
    void Cancel();

private:
    class TSink;
    void Work(TTask& Task, unsigned Worker);
    std::unique_ptr<TTargetFile> CreateAhead(TTask& Task, unsigned Worker);
    // Creates the task's target when nothing is there and decides whether
    // the worker writes it; null when it goes through the writer.
    std::unique_ptr<TTargetFile> Decide(TTask& Task, unsigned Worker);
    void Finished(TTask& Task);
    void WriteAheadInto(TTask& Task, TTargetFile& File, unsigned Worker);
    // Waits until Size bytes of budget are free for Task (or it may go
    // beyond), then gives memory of that size; null when cancelled.
    std::unique_ptr<unsigned char[]> Reserve(TTask& Task, std::size_t Size);
    void Publish(TTask& Task, TBlock Block);
    // Waits on Task's Wake until Ready holds, polling the stop flag.
    template <typename TReady>
    void WaitForWorker(TTask& Task, std::unique_lock<std::mutex>& Guard, TReady Ready);

    TWorkerPool& FPool;
    std::vector<TEntryCopier>& FCopiers;
    const std::size_t FBudget;
    const std::atomic<bool>* FStop;
    const TCheck FCheck;

    std::deque<std::unique_ptr<TTask>> FTasks; // calling thread only
    std::vector<TTask*> FRun;                  // added, not yet handed on; calling thread only
    std::uint64_t FRunBytes = 0;
    // The budget: taken without a lock while it lasts; a worker that must
    // wait for it does so under FLock, counted in FWaiting.
    std::atomic<std::size_t> FUsed{0};
    std::atomic<std::size_t> FWaiting{0};
    std::atomic<const TTask*> FFront{nullptr};
    std::atomic<bool> FCancelled{false};
    std::mutex FLock;
    std::condition_variable FWorkerWake, FIdle;
    std::vector<std::unique_ptr<unsigned char[]>> FSpare; // full blocks for reuse, guarded by FLock
    std::size_t FRunning = 0;                             // jobs not finished, guarded by FLock
    std::vector<std::unique_ptr<TTargetFolder>>* FAheadFolders = nullptr;
    // Files being made or written ahead, not yet dropped.
    std::atomic<std::size_t> FAheadFiles{0};
    std::function<void(std::vector<std::string>& Made)> FOnMade;
    void WakeWaiting();
};

} // namespace olven
