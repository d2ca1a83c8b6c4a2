/*
 * Streams entries to callbacks in the order of Sources while pool workers read and inflate ahead.
 * The calling thread opens volumes and queues tasks, then takes the front task's blocks, passes
 * them to OnBytes and closes the entry with OnEnd. One task is queued per source and one dropped
 * per turn, which keeps the front task matched to Index. A callback that returns false cancels the
 * pipeline and ends the run.
 */
#include "EntryStream.h"

#include "ExtractPipeline.h"
#include "Interrupt.h"
#include "Strings.h"
#include "VolumeOpen.h"
#include "WorkerPool.h"

#include <algorithm>
#include <stdexcept>

namespace olven {

bool TEntryStreamer::Run(const std::vector<TEntrySource>& Sources, const TOnBytes& OnBytes,
                         const TOnEnd& OnEnd) {
    TWorkerPool Pool(ThreadCount(Threads));
    std::vector<TEntryCopier> Copiers(Pool.Size());
    for (TEntryCopier& Copier : Copiers)
        Copier.SetStop(Stop);
    TExtractPipeline Pipeline(Pool, Copiers, OutputBudget, Stop);

    // As many entries ahead as extraction keeps: every worker busy with
    // small entries, a bounded number of volume handles open.
    const std::size_t Limit = std::min<std::size_t>(256, 32 + 8 * std::size_t{Pool.Size()});
    std::size_t Added = 0;
    auto TopUp = [&] {
        if (Pipeline.Pending() > Limit / 2)
            return;
        while (Pipeline.Pending() < Limit && Added < Sources.size()) {
            const TEntrySource& Source = Sources[Added++];
            // Thrown when the source is queued, not when its turn comes, so it can end the run
            // before earlier entries have been delivered.
            if (Source.Entry == nullptr || Source.Entry->IsDirectory() || Source.Entry->IsDeleted())
                throw std::logic_error("only file entries hold bytes to stream");
            TErrorCode Error = 0;
            std::unique_ptr<TReadFile> Volume = FFileSystem.OpenRead(*Source.VolumeFileName, Error);
            // A failed open is queued as well, with a null volume and its error code. Leaving it
            // out would shift later tasks against Sources.
            Pipeline.Add(*Source.Entry, std::move(Volume), Error);
        }
        Pipeline.Flush();
    };

    for (std::size_t Index = 0; Index < Sources.size(); ++Index) {
        if (Stop != nullptr && Stop->load(std::memory_order_relaxed))
            throw EStopped();
        // Must come before Front: if nothing is pending, sources remain at this point and TopUp
        // queues at least one.
        TopUp();
        TExtractPipeline::TTask& Task = Pipeline.Front();
        std::string Problem, Reason;
        bool Going = true;
        if (!Task.Volume) {
            Pipeline.WaitFront();
            Problem = CannotOpenText(FFileSystem, *Sources[Index].VolumeFileName, Task.OpenError);
        } else if (Task.Entry->Data.Size == 0) {
            Pipeline.WaitFront();
        } else {
            TExtractPipeline::TBlock Block;
            while (Pipeline.TakeBlock(Block)) {
                Going = Going && OnBytes(Index, Block.Bytes.get(), Block.Size);
                // Released before Going is acted on, so the block is given back on both paths;
                // OnBytes must not keep the pointer.
                Pipeline.Release(Block);
                if (!Going) {
                    Pipeline.Cancel();
                    return false;
                }
            }
            // Failures are looked at after the blocks have been drained, so the bytes produced
            // before the damage reach OnBytes first.
            try {
                // A position the volume cannot take reads nothing.
                if (!Task.Positioned)
                    throw EExtractError(str::StreamReadError, EExtractError::Stream::Read);
                if (Task.Failure)
                    std::rethrow_exception(Task.Failure);
            } catch (const EExtractError& E) {
                Problem = E.what();
                // The system's text is added just for a failed read with an error code set. A file
                // that merely ends too early, or a damaged stream, leaves Reason empty.
                if (E.Failed == EExtractError::Stream::Read && Task.Volume->LastError() != 0)
                    Reason = FFileSystem.ErrorText(Task.Volume->LastError());
            }
        }
        // Problem and Reason are the loop's own strings, so they outlive the task; its volume is
        // no longer needed here.
        Pipeline.DropFront();
        if (!OnEnd(Index, Problem, Reason)) {
            Pipeline.Cancel();
            return false;
        }
    }
    return true;
}

} // namespace olven
