#include "MountReader.h"

#include "Format.h"
#include "Interrupt.h"
#include "Strings.h"

#include <algorithm>
#include <cstring>
#include <deque>
#include <functional>
#include <limits>
#include <new>
#include <system_error>
#include <thread>
#include <unordered_map>

namespace olven {

namespace {

constexpr std::uint32_t MaxWholeEntry = 4u << 20;
constexpr std::size_t MinCheckpoints = 64;
// What the read-ahead keeps behind the furthest read: the kernel sends the
// requests of one reader on several threads, not always in order.
constexpr std::size_t KeepBehind = std::size_t{1} << 20;

// Cache keys: one entry holds up to six kinds of item, in different runs.
std::uintptr_t KeyOf(const TOlvenPakEntry& Entry, unsigned Kind) {
    return reinterpret_cast<std::uintptr_t>(&Entry) * 8 + Kind;
}
std::uintptr_t WholeKey(const TOlvenPakEntry& Entry) {
    return KeyOf(Entry, 0);
}
std::uintptr_t IndexKey(const TOlvenPakEntry& Entry) {
    return KeyOf(Entry, 1);
}
std::uintptr_t CursorKey(const TOlvenPakEntry& Entry, std::size_t Slot) {
    return KeyOf(Entry, 2 + static_cast<unsigned>(Slot));
}

// The volume as the extraction engine's copier reads it: from a position on.
class TPositionedRead final : public TReadFile {
public:
    TPositionedRead(TPositionalFile& File, std::int64_t Position) : FFile(File), FPosition(Position) {}
    bool Read(void* Buffer, std::uint32_t Count, std::uint32_t& Delivered) override {
        Delivered = 0;
        if (FPosition < 0 || FPosition > std::numeric_limits<std::int64_t>::max() - Count)
            return false;
        const bool Ok = FFile.ReadAt(Buffer, Count, FPosition, Delivered);
        FPosition += Delivered;
        return Ok;
    }
    bool Seek(std::int64_t Position) override {
        FPosition = Position;
        return Position >= 0;
    }
    std::int64_t Size() override { return -1; }
    TErrorCode LastError() const override { return 0; }

private:
    TPositionalFile& FFile;
    std::int64_t FPosition;
};

} // namespace

// An entry inflated whole: the bytes extraction writes, and why they end
// before the entry's size when they do.
struct TMountReader::TWholeEntry {
    std::string Bytes;
    std::string Problem;

    // Fills it with Copier from the entry's data in Volume.
    void Inflate(TPositionalFile& Volume, const TOlvenPakEntry& Entry, TEntryCopier& Copier) {
        Bytes.reserve(Entry.Data.Size);
        TPositionedRead Source(Volume, Entry.Data.DataOffset);
        TStringWriteFile Target(Bytes);
        try {
            Copier.Inflate(Source, Target, Entry.Data.Size);
        } catch (const EExtractError& E) {
            Problem = E.what();
        }
    }
};

// Inflates large entries whole, one at a time, for the readers that read
// them at random: a reader asks for an entry and waits, and the readers of
// one entry wait for the same inflate. What is inflated goes into the cache.
class TMountReader::TWholeWorker {
public:
    TWholeWorker(TPositionalFile& Volume, TEntryCache& Cache) : FVolume(Volume), FCache(Cache) {
        FCopier.SetStop(&FStop);
    }
    ~TWholeWorker() {
        {
            std::lock_guard<std::mutex> Lock(FMutex);
            FStop = true;
        }
        FWake.notify_all();
        if (FThread.joinable())
            FThread.join();
    }
    TWholeWorker(const TWholeWorker&) = delete;
    TWholeWorker& operator=(const TWholeWorker&) = delete;

    // The entry inflated whole: from the cache, or inflated for it, with
    // what the inflate holds leased as a reader leases (so that it waits
    // for room as readers do). Null when memory or a thread ran out.
    std::shared_ptr<TWholeEntry> Get(const TOlvenPakEntry& Entry) {
        if (auto Whole = FCache.Find<TWholeEntry>(WholeKey(Entry)))
            return Whole;
        std::unique_lock<std::mutex> Lock(FMutex);
        std::shared_ptr<TJob> Job;
        if (const auto It = FJobs.find(&Entry); It != FJobs.end()) {
            Job = It->second;
        } else {
            // The last inflate of it may have ended since the look above.
            if (auto Whole = FCache.Find<TWholeEntry>(WholeKey(Entry)))
                return Whole;
            Job = std::make_shared<TJob>();
            Job->Entry = &Entry;
            try {
                if (!FThread.joinable())
                    FThread = std::thread([this] { Run(); });
            } catch (const std::system_error&) {
                return nullptr; // no thread: the checkpoints serve
            }
            // The queue first: a job the worker takes is always one it can
            // tell done, whatever throws here.
            FQueue.push_back(Job);
            try {
                FJobs.emplace(&Entry, Job);
            } catch (...) {
                FQueue.pop_back();
                throw;
            }
            FWake.notify_all();
        }
        FDone.wait(Lock, [&] { return Job->Done; });
        return Job->Result;
    }

private:
    struct TJob {
        const TOlvenPakEntry* Entry = nullptr;
        TEntryCache::TLease Lease;
        bool Done = false; // guarded by FMutex, as Result
        std::shared_ptr<TWholeEntry> Result;
    };

    void Run() {
        for (;;) {
            std::shared_ptr<TJob> Job;
            {
                std::unique_lock<std::mutex> Lock(FMutex);
                FWake.wait(Lock, [&] { return FStop || !FQueue.empty(); });
                if (FStop)
                    return;
                Job = std::move(FQueue.front());
                FQueue.pop_front();
            }
            Job->Lease =
                FCache.Lease(Job->Entry->Data.Size + TEntryCopier::MemoryBound() + sizeof(TWholeEntry));
            std::shared_ptr<TWholeEntry> Whole = Inflate(*Job->Entry);
            if (Whole) {
                // The cache takes over what was leased for the bytes.
                const std::size_t Cost = Whole->Bytes.capacity() + sizeof(TWholeEntry);
                Job->Lease.Give(std::min(Cost, Job->Lease.Cost()));
                try {
                    FCache.Insert(WholeKey(*Job->Entry), Whole, Cost);
                } catch (const std::bad_alloc&) {
                    Whole.reset(); // the readers go on with the checkpoints
                }
            }
            Job->Lease.Release();
            {
                std::lock_guard<std::mutex> Lock(FMutex);
                Job->Result = std::move(Whole);
                Job->Done = true;
                FJobs.erase(Job->Entry);
            }
            FDone.notify_all();
        }
    }

    // Null when memory ran out or the mount ends meanwhile.
    std::shared_ptr<TWholeEntry> Inflate(const TOlvenPakEntry& Entry) {
        try {
            auto Whole = std::make_shared<TWholeEntry>();
            Whole->Inflate(FVolume, Entry, FCopier);
            return Whole;
        } catch (const std::bad_alloc&) {
        } catch (const EStopped&) {
        }
        return nullptr;
    }

    TPositionalFile& FVolume;
    TEntryCache& FCache;
    TEntryCopier FCopier; // the worker's only
    std::atomic<bool> FStop{false};
    std::mutex FMutex;
    std::condition_variable FWake, FDone;
    std::deque<std::shared_ptr<TJob>> FQueue;
    std::unordered_map<const TOlvenPakEntry*, std::shared_ptr<TJob>> FJobs;
    std::thread FThread;
};

// How much of one zlib entry extraction's decoder has been seen to write:
// the bytes reads through checkpoints may hand out. Known only grows, and
// once Final it is all extraction writes.
struct TMountReader::TWritten {
    std::mutex Mutex;
    std::condition_variable Changed;
    std::uint64_t Known = 0;
    bool Final = false;
    std::string Problem;  // why extraction writes no more, once Final
    bool Running = false; // a read is finding out further

    void Reached(std::uint64_t Bytes) {
        {
            std::lock_guard<std::mutex> Lock(Mutex);
            if (Bytes <= Known)
                return;
            Known = Bytes;
        }
        Changed.notify_all();
    }
    void Ended(std::uint64_t Bytes, std::string Why) {
        {
            std::lock_guard<std::mutex> Lock(Mutex);
            Known = std::max(Known, Bytes);
            Final = true;
            Problem = std::move(Why);
        }
        Changed.notify_all();
    }
};

namespace {

// The target of a run of extraction's decoder that only finds out how far it
// writes: counts the bytes and stops the run once Until of them have come.
class TCountingSink final : public TWriteFile {
public:
    TCountingSink(std::uint64_t Until, std::atomic<bool>& Stop) : FUntil(Until), FStop(Stop) {}
    std::function<void(std::uint64_t Bytes)> OnBytes;
    bool Write(const void*, std::uint32_t Count) override {
        FBytes += Count;
        OnBytes(FBytes);
        if (FBytes >= FUntil)
            FStop.store(true, std::memory_order_relaxed);
        return true;
    }
    bool Close() override { return true; }
    std::uint64_t Bytes() const { return FBytes; }

private:
    const std::uint64_t FUntil;
    std::atomic<bool>& FStop;
    std::uint64_t FBytes = 0;
};

} // namespace

// A worker that inflates an entry from its start with extraction's copier,
// holding at most ReadAheadBytes of output for the reader that follows it.
class TMountReader::TReadAhead final : public TWriteFile {
public:
    TReadAhead(TPositionalFile& Volume, const TOlvenPakEntry& Entry, TEntryCache::TLease Lease,
               std::shared_ptr<TWritten> Written)
        : FVolume(Volume), FEntry(Entry), FLease(std::move(Lease)), FWritten(std::move(Written)) {
        FCopier.SetStop(&FStop);
        FWorker = std::thread([this] { Run(); });
    }
    ~TReadAhead() override {
        {
            std::lock_guard<std::mutex> Lock(FMutex);
            FStop = true;
        }
        FChanged.notify_all();
        FWorker.join();
    }
    TReadAhead(const TReadAhead&) = delete;
    TReadAhead& operator=(const TReadAhead&) = delete;

    enum class TServed { Yes, NotHere, Damaged };
    // Copies the Count bytes at Offset, waiting for the worker when it will
    // get there; NotHere when it will not (a read behind it, or too far
    // ahead), Damaged with the cause when the stream fails before.
    TServed Serve(void* Buffer, std::uint32_t Count, std::uint64_t Offset, std::string& Problem) {
        std::unique_lock<std::mutex> Lock(FMutex);
        bool Dropped = false;
        while (!FPieces.empty() && FBegin + FPieces.front().size() + KeepBehind <= Offset) {
            FBegin += FPieces.front().size();
            FPieces.pop_front();
            Dropped = true;
        }
        if (Dropped && FWorkerWaits)
            FChanged.notify_all();
        // Only what the worker reaches without anybody taking bytes out.
        if (Offset < FBegin || Offset + Count > FBegin + ReadAheadBytes - CopyBufferSize)
            return TServed::NotHere;
        // Another reader further on may take out the bytes in the meantime.
        ++FReadersWait;
        FChanged.wait(Lock, [&] { return FEnd >= Offset + Count || FDone || FBegin > Offset; });
        --FReadersWait;
        if (FBegin > Offset)
            return TServed::NotHere;
        if (FEnd < Offset + Count) {
            if (FProblem.empty())
                return TServed::NotHere;
            Problem = FProblem;
            return TServed::Damaged;
        }
        auto* Out = static_cast<char*>(Buffer);
        std::uint64_t At = FBegin;
        for (const std::string& Piece : FPieces) {
            const std::uint64_t PieceEnd = At + Piece.size();
            if (PieceEnd > Offset && At < Offset + Count) {
                const std::uint64_t From = std::max<std::uint64_t>(At, Offset);
                const std::uint64_t To = std::min<std::uint64_t>(PieceEnd, Offset + Count);
                std::memcpy(Out + (From - Offset), Piece.data() + (From - At), To - From);
            }
            if (PieceEnd >= Offset + Count)
                break;
            At = PieceEnd;
        }
        return TServed::Yes;
    }

    bool Write(const void* Buffer, std::uint32_t Count) override {
        std::unique_lock<std::mutex> Lock(FMutex);
        FWorkerWaits = true;
        FChanged.wait(Lock, [&] { return FStop || FEnd - FBegin + Count <= ReadAheadBytes; });
        FWorkerWaits = false;
        if (FStop)
            return false;
        FPieces.emplace_back(static_cast<const char*>(Buffer), Count);
        FEnd += Count;
        const std::uint64_t End = FEnd;
        const bool Wake = FReadersWait > 0;
        Lock.unlock();
        if (Wake)
            FChanged.notify_all();
        FWritten->Reached(End);
        return true;
    }
    bool Close() override { return true; }

private:
    void Run() {
        std::string Problem;
        bool Ended = false;
        TPositionedRead Source(FVolume, FEntry.Data.DataOffset);
        try {
            FCopier.Inflate(Source, *this, FEntry.Data.Size);
            Ended = true;
        } catch (const EExtractError& E) {
            Problem = E.what();
            Ended = true;
        } catch (const EStopped&) {
        } catch (const std::bad_alloc&) {
            // The readers go on with the cursors.
        }
        std::uint64_t End = 0;
        {
            std::lock_guard<std::mutex> Lock(FMutex);
            // A worker stopped on the way says nothing of the entry.
            Ended = Ended && !FStop;
            if (Ended)
                FProblem = Problem;
            End = FEnd;
            FDone = true;
        }
        FChanged.notify_all();
        if (Ended)
            FWritten->Ended(End, std::move(Problem));
    }

    TPositionalFile& FVolume;
    const TOlvenPakEntry& FEntry;
    TEntryCache::TLease FLease;
    std::shared_ptr<TWritten> FWritten;
    TEntryCopier FCopier;
    std::mutex FMutex;
    std::condition_variable FChanged;
    std::deque<std::string> FPieces;
    std::uint64_t FBegin = 0; // output offset of the first piece held
    std::uint64_t FEnd = 0;   // output produced so far
    bool FDone = false;
    // Who waits on FChanged: only they are woken.
    bool FWorkerWaits = false;
    int FReadersWait = 0;
    std::string FProblem;
    std::atomic<bool> FStop{false};
    std::thread FWorker;
};

TMountReader::TOpenFile::TOpenFile(const TOlvenPakEntry& Entry, std::string Path)
    : FEntry(Entry), FPath(std::move(Path)) {}

TMountReader::TOpenFile::~TOpenFile() = default;

TMountReader::TMountReader(TPositionalFile& Volume, std::size_t CacheBytes, TMessageEvent OnMessage,
                           std::uint32_t Span)
    : FVolume(Volume), FCache(CacheBytes), FOnMessage(std::move(OnMessage)), FSpan(Span),
      FWholeLimit(static_cast<std::uint32_t>(std::min<std::size_t>(MaxWholeEntry, CacheBytes / 16))),
      FWholeWorker(std::make_unique<TWholeWorker>(Volume, FCache)) {}

TMountReader::~TMountReader() = default;

std::unique_ptr<TMountReader::TOpenFile> TMountReader::Open(const TOlvenPakEntry& Entry, std::string Path) {
    return std::make_unique<TOpenFile>(Entry, std::move(Path));
}

// A very large entry gets wider spans, so that its index stays within a
// sixteenth of the budget (or a small fixed amount): the indexes of several
// entries fit together.
std::uint32_t TMountReader::IndexSpan(const TOlvenPakEntry& Entry) const {
    const std::size_t MaxPoints =
        std::max<std::size_t>(MinCheckpoints, FCache.Budget() / 16 / TInflateIndex::MemoryBound(0, FSpan));
    return std::max<std::uint32_t>(FSpan, static_cast<std::uint32_t>(Entry.Data.Size / MaxPoints + 1));
}

std::size_t TMountReader::SmallestBudget() {
    // Below a sixteenth of the budget per index, an index has MinCheckpoints
    // spans, whatever the entry's size.
    constexpr std::uint32_t Largest = std::numeric_limits<std::uint32_t>::max();
    return sizeof(TInflateIndex) + TInflateIndex::MemoryBound(Largest, Largest / MinCheckpoints + 1) +
           TInflateCursor::MemoryBound() + MaxMountRead;
}

std::size_t TMountReader::IndexCost(const TOlvenPakEntry& Entry) const {
    return sizeof(TInflateIndex) + TInflateIndex::MemoryBound(Entry.Data.Size, IndexSpan(Entry));
}

std::int64_t TMountReader::Failed(const TOpenFile& File, const std::string& Text) {
    {
        std::lock_guard<std::mutex> Lock(FReportedMutex);
        if (!FReported.insert(&File.Entry()).second)
            return -1;
    }
    if (FOnMessage)
        FOnMessage(mkError, Format(str::MountReadFailed, {File.Path(), Text}));
    return -1;
}

std::shared_ptr<TMountReader::TWritten> TMountReader::WrittenOf(const TOlvenPakEntry& Entry) {
    std::lock_guard<std::mutex> Lock(FWrittenMutex);
    std::shared_ptr<TWritten>& Written = FWritten[&Entry];
    if (!Written)
        Written = std::make_shared<TWritten>();
    return Written;
}

// Empty when the bytes before End are ones extraction writes of the entry,
// else extraction's text for why it stops short of End. Finds out, where
// nothing has shown it yet, by running extraction's decoder from the entry's
// start, one read at a time for an entry. The strict inflater runs where the
// budget has room for it at once; else zlib's own inflate, which writes and
// refuses the very same and whose state fits what the read leased for its
// cursor (taken only afterwards): a read never waits for room it lacks.
std::string TMountReader::Prove(TOpenFile& File, std::uint64_t End) {
    const TOlvenPakEntry& Entry = File.Entry();
    const std::shared_ptr<TWritten> Written = WrittenOf(Entry);
    TWritten& W = *Written;
    std::unique_lock<std::mutex> Lock(W.Mutex);
    for (;;) {
        if (End <= W.Known)
            return {};
        if (W.Final)
            return W.Problem.empty() ? std::string(str::StreamReadError) : W.Problem;
        if (W.Running) {
            W.Changed.wait(Lock);
            continue;
        }
        W.Running = true;
        const std::uint64_t Until =
            std::max<std::uint64_t>(End, std::min<std::uint64_t>(Entry.Data.Size, 2 * W.Known));
        Lock.unlock();
        struct TRunOver {
            TWritten& W;
            ~TRunOver() {
                {
                    std::lock_guard<std::mutex> Guard(W.Mutex);
                    W.Running = false;
                }
                W.Changed.notify_all();
            }
        };
        {
            TRunOver Over{W};
            std::atomic<bool> Stop{false};
            TCountingSink Sink(Until, Stop);
            Sink.OnBytes = [&W](std::uint64_t Bytes) { W.Reached(Bytes); };
            TEntryCache::TLease Faster;
            TEntryCopier Copier;
            Copier.SetStrict(FCache.TryLease(TEntryCopier::MemoryBound(), Faster));
            Copier.SetStop(&Stop);
            TPositionedRead Source(FVolume, Entry.Data.DataOffset);
            try {
                Copier.Inflate(Source, Sink, Entry.Data.Size);
                W.Ended(Sink.Bytes(), {});
            } catch (const EStopped&) {
                // Far enough.
            } catch (const EExtractError& E) {
                W.Ended(Sink.Bytes(), E.what());
            }
        }
        Lock.lock();
    }
}

std::int64_t TMountReader::Read(TOpenFile& File, void* Buffer, std::uint32_t Count, std::uint64_t Offset) {
    return ReadLeased(File, Buffer, Count, Offset, nullptr);
}

TMountReader::TResult TMountReader::Read(TOpenFile& File, std::uint32_t Count, std::uint64_t Offset) {
    TResult R;
    R.Got = ReadLeased(File, nullptr, Count, Offset, &R);
    return R;
}

// One lease per read, taken before anything is allocated and covering the
// read's buffer when it is the reader's own: a reader never waits for room
// while it holds some.
std::int64_t TMountReader::ReadLeased(TOpenFile& File, void* Buffer, std::uint32_t Count,
                                      std::uint64_t Offset, TResult* Own) {
    const TOlvenPakEntry& Entry = File.Entry();
    const std::uint32_t Size = Entry.Data.Size;
    if (Offset >= Size || Count == 0)
        return 0;
    Count = static_cast<std::uint32_t>(std::min<std::uint64_t>(Count, Size - Offset));
    const bool Whole = Entry.IsCompressed() && Size <= FWholeLimit;
    // A larger entry read at random comes from memory once the worker has
    // inflated it whole.
    if (Entry.IsCompressed() && !Whole && Size <= FCache.Budget() / 2 &&
        (ReadsAtRandom(File, Offset) || FCache.Holds(WholeKey(Entry)))) {
        if (std::shared_ptr<TWholeEntry> Bytes = FWholeWorker->Get(Entry)) {
            {
                std::lock_guard<std::mutex> Lock(File.FMutex);
                File.FNext = Offset + Count;
            }
            if (Own == nullptr)
                return ServeWhole(File, *Bytes, Buffer, Count, Offset);
            // A view of the bytes held: no copy, nothing more to lease.
            if (Offset + Count > Bytes->Bytes.size())
                return ServeWhole(File, *Bytes, nullptr, Count, Offset);
            Own->Held = Bytes->Bytes.data() + Offset;
            Own->Keep = std::move(Bytes);
            return Count;
        }
    }
    std::size_t Work = !Entry.IsCompressed() ? 0
                       : Whole               ? Size + TEntryCopier::MemoryBound()
                                             : TInflateCursor::MemoryBound();
    // An index made by this read is leased with it, for the cache to take
    // over.
    if (Entry.IsCompressed() && !Whole && !FCache.Holds(IndexKey(Entry)))
        Work += IndexCost(Entry);
    const std::size_t BufferCost = Own != nullptr ? Count : 0;
    TEntryCache::TLease Lease = FCache.Lease(BufferCost + Work);
    if (Own != nullptr) {
        Own->Bytes.reset(new char[Count]);
        Buffer = Own->Bytes.get();
    }
    std::int64_t Got;
    if (!Entry.IsCompressed())
        Got = ReadStored(File, Buffer, Count, Offset);
    else if (Whole)
        Got = ReadWhole(File, Buffer, Count, Offset, Lease);
    else
        Got = ReadInflated(File, Buffer, Count, Offset, Lease);
    if (Own != nullptr) {
        Lease.Give(Lease.Cost() > BufferCost ? Lease.Cost() - BufferCost : 0);
        Own->Lease = std::move(Lease);
    }
    return Got;
}

std::int64_t TMountReader::ReadStored(TOpenFile& File, void* Buffer, std::uint32_t Count,
                                      std::uint64_t Offset) {
    const std::int64_t DataOffset = File.Entry().Data.DataOffset;
    std::uint32_t Got = 0;
    if (DataOffset < 0 || DataOffset > std::numeric_limits<std::int64_t>::max() - File.Entry().Data.Size ||
        !FVolume.ReadAt(Buffer, Count, DataOffset + static_cast<std::int64_t>(Offset), Got) || Got != Count)
        return Failed(File, str::StreamReadError);
    return Got;
}

std::int64_t TMountReader::ReadWhole(TOpenFile& File, void* Buffer, std::uint32_t Count, std::uint64_t Offset,
                                     TEntryCache::TLease& Lease) {
    const TOlvenPakEntry& Entry = File.Entry();
    std::shared_ptr<TWholeEntry> Whole = FCache.Find<TWholeEntry>(WholeKey(Entry));
    if (!Whole) {
        // Two readers may inflate the same entry at once; either result is
        // the same bytes.
        auto Fresh = std::make_shared<TWholeEntry>();
        {
            TEntryCopier Copier;
            Fresh->Inflate(FVolume, Entry, Copier);
        }
        // The cache takes over what was leased for the bytes.
        const std::size_t Cost = Fresh->Bytes.capacity() + sizeof(TWholeEntry);
        Lease.Give(Cost);
        FCache.Insert(WholeKey(Entry), Fresh, Cost);
        Whole = std::move(Fresh);
    }
    return ServeWhole(File, *Whole, Buffer, Count, Offset);
}

// No byte past the bytes extraction writes of a damaged entry.
std::int64_t TMountReader::ServeWhole(TOpenFile& File, const TWholeEntry& Whole, void* Buffer,
                                      std::uint32_t Count, std::uint64_t Offset) {
    if (Offset + Count > Whole.Bytes.size())
        return Failed(File, Whole.Problem.empty() ? std::string(str::StreamReadError) : Whole.Problem);
    std::memcpy(Buffer, Whole.Bytes.data() + Offset, Count);
    return Count;
}

// A read that does not go on where the one before ended (the first one too,
// unless it is at the start).
bool TMountReader::ReadsAtRandom(TOpenFile& File, std::uint64_t Offset) {
    std::lock_guard<std::mutex> Lock(File.FMutex);
    return Offset != File.FNext;
}

std::int64_t TMountReader::ReadInflated(TOpenFile& File, void* Buffer, std::uint32_t Count,
                                        std::uint64_t Offset, TEntryCache::TLease& Lease) {
    const TOlvenPakEntry& Entry = File.Entry();
    std::shared_ptr<TReadAhead> Ahead;
    {
        std::lock_guard<std::mutex> Lock(File.FMutex);
        // A read that begins where the one before ended is taken for a
        // reader going through the entry in order: a worker inflates ahead
        // of it, where the budget has room.
        const bool InOrder = Offset != 0 && Offset == File.FNext;
        File.FNext = Offset + Count;
        if (!File.FAhead && InOrder) {
            TEntryCache::TLease AheadLease;
            if (FCache.TryLease(ReadAheadBytes + TEntryCopier::MemoryBound() +
                                    ReadAheadBytes / CopyBufferSize * 64,
                                AheadLease)) {
                try {
                    File.FAhead =
                        std::make_shared<TReadAhead>(FVolume, Entry, std::move(AheadLease), WrittenOf(Entry));
                } catch (const std::exception&) {
                    // No thread or no memory for it: the cursors serve.
                }
            }
        }
        Ahead = File.FAhead;
    }
    if (Ahead) {
        std::string Problem;
        switch (Ahead->Serve(Buffer, Count, Offset, Problem)) {
        case TReadAhead::TServed::Yes:
            return Count;
        case TReadAhead::TServed::Damaged:
            return Failed(File, Problem);
        case TReadAhead::TServed::NotHere:
            break;
        }
    }
    return ReadCursor(File, Buffer, Count, Offset, Lease);
}

std::int64_t TMountReader::ReadCursor(TOpenFile& File, void* Buffer, std::uint32_t Count,
                                      std::uint64_t Offset, TEntryCache::TLease& Lease) {
    const TOlvenPakEntry& Entry = File.Entry();
    // The cursors inflate a damaged entry further than extraction writes it.
    if (const std::string Beyond = Prove(File, Offset + Count); !Beyond.empty())
        return Failed(File, Beyond);
    std::shared_ptr<TInflateIndex> Index = FCache.Find<TInflateIndex>(IndexKey(Entry));
    std::shared_ptr<TInflateCursor> Cursor;
    {
        std::lock_guard<std::mutex> Lock(File.FMutex);
        if (!Index)
            Index = File.FIndex;
        Cursor = std::move(File.FCursor);
    }
    // Where the cache has no room for the index, neither does it keep the
    // cursor that holds it; only a budget too small for either ever lets an
    // open file keep its own.
    bool Kept = true;
    if (!Index) {
        const std::size_t Cost = IndexCost(Entry);
        Index = std::make_shared<TInflateIndex>(Entry.Data.DataOffset, Entry.Data.Size, IndexSpan(Entry));
        Lease.Give(Cost);
        if (!FCache.Insert(IndexKey(Entry), Index, Cost)) {
            Kept = false;
            if (Cost > FCache.Budget()) {
                std::lock_guard<std::mutex> Lock(File.FMutex);
                File.FIndex = Index;
                Kept = true;
            }
        }
    }
    // The idle cursor that stands closest before Offset, else any idle one,
    // else a new one.
    std::size_t Slot = CursorsPerEntry;
    if (!Cursor) {
        std::size_t Best = CursorsPerEntry, Any = CursorsPerEntry;
        std::uint32_t BestPosition = 0;
        for (std::size_t S = 0; S < CursorsPerEntry; ++S) {
            const auto Idle = FCache.Find<TInflateCursor>(CursorKey(Entry, S));
            if (!Idle)
                continue;
            Any = S;
            if (Idle->Ready() && Idle->Position() <= Offset &&
                (Best == CursorsPerEntry || Idle->Position() > BestPosition)) {
                Best = S;
                BestPosition = Idle->Position();
            }
        }
        for (const std::size_t S : {Best, Any})
            if (!Cursor && S < CursorsPerEntry && (Cursor = FCache.Take<TInflateCursor>(CursorKey(Entry, S))))
                Slot = S;
        if (!Cursor)
            Cursor = std::make_shared<TInflateCursor>(FVolume, Index);
    }

    std::string Problem;
    try {
        Cursor->Read(Buffer, Count, static_cast<std::uint32_t>(Offset));
    } catch (const EExtractError& E) {
        Problem = E.what();
    }

    // Back to the cache, in the slot it came from or a free one; where the
    // cache has no room, the open file keeps it.
    if (Slot == CursorsPerEntry)
        for (std::size_t S = 0; S < CursorsPerEntry && Slot == CursorsPerEntry; ++S)
            if (!FCache.Holds(CursorKey(Entry, S)))
                Slot = S;
    if (Slot == CursorsPerEntry)
        Slot = static_cast<std::size_t>(Offset / FSpan) % CursorsPerEntry;
    Lease.Give(TInflateCursor::MemoryBound());
    if (Kept && !FCache.Insert(CursorKey(Entry, Slot), Cursor, TInflateCursor::MemoryBound()) &&
        TInflateCursor::MemoryBound() > FCache.Budget()) {
        std::lock_guard<std::mutex> Lock(File.FMutex);
        File.FCursor = std::move(Cursor);
    }
    if (!Problem.empty())
        return Failed(File, Problem);
    return Count;
}

} // namespace olven
