#include "ExtractPipeline.h"

#include "Extract.h"
#include "Interrupt.h"
#include "Strings.h"

#include <algorithm>
#include <chrono>
#include <cstring>

namespace olven {

// The target of a worker's copy: the entry's output cut into blocks of at
// most OutputBlockSize bytes, each published once full. Knowing the entry's
// size, the last block is allocated only as large as what is left.
class TExtractPipeline::TSink final : public TWriteFile {
public:
    TSink(TExtractPipeline& Owner, TTask& Task) : FOwner(Owner), FTask(Task), FLeft(Task.Entry->Data.Size) {}

    bool Write(const void* Buffer, std::uint32_t Count) override {
        const auto* In = static_cast<const unsigned char*>(Buffer);
        while (Count > 0) {
            if (FBlock.Bytes == nullptr || FBlock.Size == FBlock.Reserved) {
                Flush();
                // The copy never hands on more than the entry's size; the
                // guard of 1 only keeps a misbehaving caller going.
                const std::size_t Size = static_cast<std::size_t>(
                    std::min<std::uint64_t>(std::max<std::uint64_t>(FLeft, 1), OutputBlockSize));
                FBlock.Bytes = FOwner.Reserve(FTask, Size);
                if (FBlock.Bytes == nullptr)
                    return false;
                FBlock.Reserved = Size;
                FBlock.Size = 0;
            }
            const std::size_t Piece = std::min<std::size_t>(Count, FBlock.Reserved - FBlock.Size);
            std::memcpy(FBlock.Bytes.get() + FBlock.Size, In, Piece);
            FBlock.Size += Piece;
            FLeft -= std::min<std::uint64_t>(FLeft, Piece);
            In += Piece;
            Count -= static_cast<std::uint32_t>(Piece);
        }
        return true;
    }

    bool Close() override {
        Flush();
        return true;
    }

    // Publishes what the current block holds.
    void Flush() {
        if (FBlock.Bytes != nullptr)
            FOwner.Publish(FTask, std::move(FBlock));
        FBlock = TBlock{};
    }

private:
    TExtractPipeline& FOwner;
    TTask& FTask;
    std::uint64_t FLeft;
    TBlock FBlock;
};

TExtractPipeline::TExtractPipeline(TWorkerPool& Pool, std::vector<TEntryCopier>& Copiers, std::size_t Budget,
                                   const std::atomic<bool>* Stop, TCheck Check)
    : FPool(Pool), FCopiers(Copiers), FBudget(Budget), FStop(Stop), FCheck(std::move(Check)) {
    for (TEntryCopier& Copier : FCopiers)
        Copier.SetCancel(&FCancelled);
}

template <typename TReady>
void TExtractPipeline::WaitForWorker(TTask& Task, std::unique_lock<std::mutex>& Guard, TReady Ready) {
    if (FStop == nullptr) {
        Task.Wake.wait(Guard, Ready);
        return;
    }
    // A signal handler cannot wake the writer: the flag is looked at often
    // enough for a prompt stop.
    while (!Task.Wake.wait_for(Guard, std::chrono::milliseconds(50), Ready))
        if (FStop->load(std::memory_order_relaxed))
            throw EStopped();
}

TExtractPipeline::~TExtractPipeline() {
    Cancel();
    for (TEntryCopier& Copier : FCopiers)
        Copier.SetCancel(nullptr);
}

void TExtractPipeline::WriteAhead(std::vector<std::unique_ptr<TTargetFolder>>& Folders,
                                  std::function<void(std::vector<std::string>& Made)> OnMade) {
    // Before any entry that may be written ahead is handed on.
    FAheadFolders = &Folders;
    FOnMade = std::move(OnMade);
}

TExtractPipeline::TTask& TExtractPipeline::Add(const TOlvenPakEntry& Entry, std::unique_ptr<TReadFile> Volume,
                                               TErrorCode OpenError, std::string Target,
                                               std::uint64_t Stamp) {
    auto Task = std::make_unique<TTask>();
    Task->Entry = &Entry;
    Task->Stamp = Stamp;
    Task->Volume = std::move(Volume);
    Task->OpenError = OpenError;
    Task->Opened = Task->Volume != nullptr;
    Task->MayWriteAhead = !Target.empty() && Task->Opened;
    Task->Target = std::move(Target);
    TTask* Raw = Task.get();
    FTasks.push_back(std::move(Task));
    if (FTasks.size() == 1)
        FFront.store(Raw);
    {
        std::lock_guard<std::mutex> Guard(FLock);
        ++FRunning;
    }
    // A run of files written ahead stays in one directory, so that the
    // workers create files in different ones and do not wait for one
    // another's locks of it; it may be longer, since it needs no budget.
    if (!FRun.empty() && FRun.back()->Entry->Parent() != Entry.Parent())
        Flush();
    FRun.push_back(Raw);
    FRunBytes += Entry.Data.Size;
    const bool Ahead = Raw->MayWriteAhead && FAheadFolders != nullptr;
    if (FRun.size() >= (Ahead ? 64u : 16u) ||
        FRunBytes >= (Ahead ? 4 * OutputBlockSize : OutputBlockSize / 4))
        Flush();
    return *Raw;
}

void TExtractPipeline::Flush() {
    if (FRun.empty())
        return;
    FPool.Submit([this, Run = std::move(FRun)](unsigned Worker) {
        for (TTask* Task : Run)
            Work(*Task, Worker);
    });
    FRun.clear();
    FRunBytes = 0;
}

std::unique_ptr<TTargetFile> TExtractPipeline::CreateAhead(TTask& Task, unsigned Worker) {
    if (!Task.MayWriteAhead || FAheadFolders == nullptr || FCancelled.load(std::memory_order_relaxed))
        return nullptr;
    std::vector<std::string> Made;
    TTargetStatus Status;
    std::unique_ptr<TTargetFile> File = (*FAheadFolders)[Worker]->CreateNewFile(Task.Target, Status, &Made);
    if (!Made.empty())
        FOnMade(Made);
    if (File)
        Task.Identity = File->Identity();
    return File;
}

// Made and decided under the task's lock: the writer, looking for a file
// written ahead by its identity (AheadFile), finds either no file of this
// task or the task decided, with that identity.
std::unique_ptr<TTargetFile> TExtractPipeline::Decide(TTask& Task, unsigned Worker) {
    std::lock_guard<std::mutex> Guard(Task.Lock);
    FAheadFiles.fetch_add(1);
    std::unique_ptr<TTargetFile> File;
    try {
        if (!Task.Withdrawn)
            File = CreateAhead(Task, Worker);
    } catch (...) {
        // Memory for the paths: the writer creates it.
    }
    if (!File)
        FAheadFiles.fetch_sub(1);
    Task.WrittenAhead = File != nullptr;
    Task.Decided = true;
    Task.Wake.notify_one();
    return File;
}

std::vector<TExtractPipeline::TTask*> TExtractPipeline::SettleAhead() {
    std::vector<TTask*> Ahead;
    for (const auto& Pending : FTasks) {
        TTask& Task = *Pending;
        if (!Task.MayWriteAhead || Task.TakenInOrder)
            continue;
        std::unique_lock<std::mutex> Guard(Task.Lock);
        if (!Task.Decided) {
            Task.Withdrawn = true;
        } else if (Task.WrittenAhead) {
            WaitForWorker(Task, Guard, [&] { return Task.Done; });
            Ahead.push_back(&Task);
        }
    }
    return Ahead;
}

TExtractPipeline::TTask* TExtractPipeline::AheadFile(const TFileIdentity& Object) {
    if (!Object.Known || FAheadFiles.load() == 0)
        return nullptr;
    for (const auto& Pending : FTasks) {
        TTask& Task = *Pending;
        if (!Task.MayWriteAhead || Task.TakenInOrder)
            continue;
        std::unique_lock<std::mutex> Guard(Task.Lock);
        if (Task.Decided && Task.WrittenAhead && Task.Identity == Object) {
            WaitForWorker(Task, Guard, [&] { return Task.Done; });
            return &Task;
        }
    }
    return nullptr;
}

// What the writer does for a file, done by the worker: the data, then the
// close, the attributes and the times. A failure leaves the file as far as
// it was written, without them, as the writer would.
void TExtractPipeline::WriteAheadInto(TTask& Task, TTargetFile& File, unsigned Worker) {
    const TOlvenPakEntryData& Data = Task.Entry->Data;
    try {
        Task.Positioned = Task.Volume->Seek(Data.DataOffset);
        if (Data.Size > 0) {
            if (!Task.Positioned)
                throw EExtractError(str::StreamReadError, EExtractError::Stream::Read);
            TEntryCopier& Copier = FCopiers[Worker];
            if (Task.Entry->IsCompressed()) {
                Copier.Inflate(*Task.Volume, File, Data.Size);
                Task.EndProblem = Copier.EndProblem();
            } else {
                Copier.CopyStored(*Task.Volume, File, Data.Size);
            }
        }
        if (!File.Close())
            throw EExtractError(str::StreamWriteError, EExtractError::Stream::Write);
        File.SetAttributes(Data.Attributes & ExtractFileMask);
        File.SetTimes(Data.CreationTime, Data.LastAccessTime, Data.LastWriteTime);
        // Done with the volume: the walk may hand on many more entries than
        // there are handles to keep open.
        Task.Volume.reset();
    } catch (const EExtractError& E) {
        if (E.Failed == EExtractError::Stream::Write)
            Task.WriteError = File.LastError();
        Task.Failure = std::current_exception();
    } catch (...) {
        Task.Failure = std::current_exception();
    }
}

void TExtractPipeline::Work(TTask& Task, unsigned Worker) {
    if (Task.MayWriteAhead) {
        std::unique_ptr<TTargetFile> File = Decide(Task, Worker);
        if (File) {
            WriteAheadInto(Task, *File, Worker);
            File.reset();
            Finished(Task);
            return;
        }
    }
    if (FCheck && !FCancelled.load(std::memory_order_relaxed)) {
        try {
            Task.Problem = FCheck(*Task.Entry, Worker, Task.Stamp);
        } catch (...) {
            Task.Failure = std::current_exception();
        }
    } else if (!FCancelled.load(std::memory_order_relaxed) && Task.Volume != nullptr) {
        const TOlvenPakEntryData& Data = Task.Entry->Data;
        try {
            Task.Positioned = Task.Volume->Seek(Data.DataOffset);
            if (Data.Size > 0 && Task.Positioned) {
                TSink Sink(*this, Task);
                try {
                    TEntryCopier& Copier = FCopiers[Worker];
                    if (Task.Entry->IsCompressed()) {
                        Copier.Inflate(*Task.Volume, Sink, Data.Size);
                        Task.EndProblem = Copier.EndProblem();
                    } else
                        Copier.CopyStored(*Task.Volume, Sink, Data.Size);
                } catch (...) {
                    // What was complete before the failure is written too.
                    Sink.Flush();
                    throw;
                }
                Sink.Flush();
            }
        } catch (...) {
            Task.Failure = std::current_exception();
        }
    }
    Finished(Task);
}

void TExtractPipeline::Finished(TTask& Task) {
    {
        // Notified under the lock: once it is released the writer may drop
        // the entry.
        std::lock_guard<std::mutex> Guard(Task.Lock);
        Task.Done = true;
        Task.Wake.notify_one();
    }
    // The same for the pipeline once the last job is done.
    std::lock_guard<std::mutex> Guard(FLock);
    if (--FRunning == 0)
        FIdle.notify_all();
}

std::unique_ptr<unsigned char[]> TExtractPipeline::Reserve(TTask& Task, std::size_t Size) {
    std::size_t Used = FUsed.load();
    bool Taken = false;
    while (!Taken && Used + Size <= FBudget)
        Taken = FUsed.compare_exchange_weak(Used, Used + Size);
    if (!Taken) {
        std::unique_lock<std::mutex> Guard(FLock);
        ++FWaiting;
        auto Exempt = [&] {
            std::lock_guard<std::mutex> Own(Task.Lock);
            return &Task == FFront.load() && Task.Blocks.size() < 2;
        };
        while (!Taken) {
            FWorkerWake.wait(Guard,
                             [&] { return FCancelled.load() || FUsed.load() + Size <= FBudget || Exempt(); });
            if (FCancelled.load())
                break;
            if (Exempt()) {
                FUsed += Size;
                Taken = true;
            }
            Used = FUsed.load();
            while (!Taken && Used + Size <= FBudget)
                Taken = FUsed.compare_exchange_weak(Used, Used + Size);
        }
        --FWaiting;
        if (!Taken)
            return nullptr;
    }
    if (Size == OutputBlockSize) {
        std::lock_guard<std::mutex> Guard(FLock);
        if (!FSpare.empty()) {
            std::unique_ptr<unsigned char[]> Block = std::move(FSpare.back());
            FSpare.pop_back();
            return Block;
        }
    }
    return std::unique_ptr<unsigned char[]>(new unsigned char[Size]);
}

void TExtractPipeline::WakeWaiting() {
    if (FWaiting.load() == 0)
        return;
    std::lock_guard<std::mutex> Guard(FLock);
    FWorkerWake.notify_all();
}

void TExtractPipeline::Publish(TTask& Task, TBlock Block) {
    std::lock_guard<std::mutex> Guard(Task.Lock);
    Task.Blocks.push_back(std::move(Block));
    Task.Wake.notify_one();
}

bool TExtractPipeline::TakeBlock(TBlock& Block) {
    TTask& Task = Front();
    {
        std::unique_lock<std::mutex> Guard(Task.Lock);
        WaitForWorker(Task, Guard, [&] { return !Task.Blocks.empty() || Task.Done; });
        if (Task.Blocks.empty())
            return false;
        Block = std::move(Task.Blocks.front());
        Task.Blocks.pop_front();
    }
    // The front may hold two blocks beyond the budget: one more is free.
    WakeWaiting();
    return true;
}

void TExtractPipeline::Release(TBlock& Block) {
    if (Block.Reserved == OutputBlockSize) {
        // Full blocks are kept for reuse while they and those in use fit the
        // budget: the memory of a run stays put instead of being handed back
        // and asked for again, which lets the heap grow beyond the budget.
        std::lock_guard<std::mutex> Guard(FLock);
        if (FUsed.load() + FSpare.size() * OutputBlockSize <= FBudget)
            FSpare.push_back(std::move(Block.Bytes));
    }
    FUsed -= Block.Reserved;
    Block = TBlock{};
    WakeWaiting();
}

void TExtractPipeline::WaitFront() {
    TTask& Task = Front();
    std::unique_lock<std::mutex> Guard(Task.Lock);
    WaitForWorker(Task, Guard, [&] { return Task.Done; });
}

void TExtractPipeline::WaitDecided() {
    TTask& Task = Front();
    std::unique_lock<std::mutex> Guard(Task.Lock);
    WaitForWorker(Task, Guard, [&] { return Task.Decided || Task.Done; });
}

void TExtractPipeline::DropFront() {
    std::unique_ptr<TTask> Task = std::move(FTasks.front());
    FTasks.pop_front();
    if (Task->WrittenAhead)
        FAheadFiles.fetch_sub(1);
    // The worker is done with it (the writer waited for that).
    for (TBlock& Block : Task->Blocks)
        FUsed -= Block.Reserved;
    Task->Blocks.clear();
    FFront.store(FTasks.empty() ? nullptr : FTasks.front().get());
    WakeWaiting();
}

void TExtractPipeline::StopWork() {
    Flush();
    {
        // Under the lock, so that no waiter misses the flag.
        std::lock_guard<std::mutex> Guard(FLock);
        FCancelled.store(true);
        FWorkerWake.notify_all();
    }
    std::unique_lock<std::mutex> Guard(FLock);
    FIdle.wait(Guard, [&] { return FRunning == 0; });
}

void TExtractPipeline::Cancel() {
    StopWork();
    for (auto& Task : FTasks)
        for (TBlock& Block : Task->Blocks)
            FUsed -= Block.Reserved;
    FTasks.clear();
    FFront.store(nullptr);
}

} // namespace olven
