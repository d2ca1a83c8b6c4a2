#include "MountReader.h"

#include "Format.h"
#include "Interrupt.h"
#include "Strings.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <limits>
#include <new>
#include <system_error>
#include <thread>
#include <unordered_map>

#ifdef __linux__
#include <sys/mman.h>
#endif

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

// A buffer of its own pages, given back to the system when it goes: freed
// heap blocks stay with the process, and buffers made and dropped on
// different threads spread over many of the allocator's arenas.
class TMappedBytes {
public:
    explicit TMappedBytes(std::size_t Size) : FSize(std::max<std::size_t>(Size, 1)) {
#ifdef __linux__
        void* At = ::mmap(nullptr, FSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (At == MAP_FAILED)
            throw std::bad_alloc();
        FBytes = static_cast<char*>(At);
#else
        FBytes = new char[FSize];
#endif
    }
    ~TMappedBytes() {
#ifdef __linux__
        ::munmap(FBytes, FSize);
#else
        delete[] FBytes;
#endif
    }
    TMappedBytes(const TMappedBytes&) = delete;
    TMappedBytes& operator=(const TMappedBytes&) = delete;

    char* Get() const {
        return FBytes;
    }

private:
    const std::size_t FSize;
    char* FBytes;
};

} // namespace

// An entry inflated whole, straight into one buffer of its size, where
// readers take its bytes as they come: Ready of them are the bytes
// extraction writes of it (whole pieces). Once the inflate has ended,
// Problem says why they end before the entry's size, if they do; an
// inflate Abandoned for a reason of the mount's own (memory, the mount or
// its readers going) says nothing of the entry.
struct TMountReader::TWholeEntry final : TWriteFile {
    explicit TWholeEntry(std::uint32_t Size) : Bytes(new char[std::max<std::uint32_t>(Size, 1)]) {}

    enum class THave { Yes, Beyond, Abandoned };
    // Waits until the bytes before End are there or the inflate has ended.
    THave WaitFor(std::uint64_t End) {
        std::unique_lock<std::mutex> Lock(Mutex);
        Changed.wait(Lock, [&] { return Ready >= End || Ended; });
        return Ready >= End ? THave::Yes : Abandoned ? THave::Abandoned : THave::Beyond;
    }
    bool Complete() {
        std::lock_guard<std::mutex> Lock(Mutex);
        return Ended && !Abandoned;
    }
    std::string WhyShort() {
        std::lock_guard<std::mutex> Lock(Mutex);
        return Problem.empty() ? std::string(str::StreamReadError) : Problem;
    }
    void End(std::string Why, bool Given) {
        {
            std::lock_guard<std::mutex> Lock(Mutex);
            Ended = true;
            Abandoned = Given;
            Problem = std::move(Why);
        }
        Changed.notify_all();
    }

    // Inflates the entry from Volume with Copier; false when it was
    // abandoned (memory ran out, or the copier's stop flag was set).
    bool Inflate(TPositionalFile& Volume, const TOlvenPakEntry& Entry, TEntryCopier& Copier) {
        TPositionedRead Source(Volume, Entry.Data.DataOffset);
        try {
            Copier.Inflate(Source, *this, Entry.Data.Size, reinterpret_cast<unsigned char*>(Bytes.get()));
            End({}, false);
        } catch (const EExtractError& E) {
            End(E.what(), false);
        } catch (const std::bad_alloc&) {
            End({}, true);
            return false;
        } catch (const EStopped&) {
            End({}, true);
            return false;
        }
        return true;
    }

    // The inflate hands over each piece where it lies already.
    bool Write(const void*, std::uint32_t Count) override {
        {
            std::lock_guard<std::mutex> Lock(Mutex);
            Ready += Count;
        }
        Changed.notify_all();
        return true;
    }
    bool Close() override { return true; }

    const std::unique_ptr<char[]> Bytes;

private:
    std::mutex Mutex;
    std::condition_variable Changed;
    std::uint64_t Ready = 0;
    bool Ended = false, Abandoned = false;
    std::string Problem;
};

// One entry inflated whole on a thread of its own, for as long as an open
// file of it takes part: when the last one goes before the inflate is done,
// it stops and what it made leaves the cache. The budget counts the whole
// entry's bytes from the start (the cache holds them) and the copier's
// state while it runs. Once done, the bytes are the cache's alone, which
// may drop them as any other item.
class TMountReader::TWholeJob {
public:
    TWholeJob(TPositionalFile& Volume, TEntryCache& Cache, const TOlvenPakEntry& Entry,
              std::shared_ptr<TWholeEntry> Whole, TEntryCache::TLease Lease)
        : FCache(Cache), FEntry(Entry), FMine(Whole), FWhole(std::move(Whole)), FLease(std::move(Lease)) {
        FThread = std::thread([this, &Volume] { Run(Volume); });
    }
    ~TWholeJob() {
        FStop = true;
        FThread.join();
        if (FComplete)
            return;
        // Unless a reader holds it still, which then goes another way.
        std::shared_ptr<void> Held = FCache.Find(WholeKey(FEntry));
        const bool Ours = Held != nullptr && Held == FMine.lock();
        Held.reset();
        if (Ours)
            FCache.Take(WholeKey(FEntry));
    }
    TWholeJob(const TWholeJob&) = delete;
    TWholeJob& operator=(const TWholeJob&) = delete;

    // The entry being inflated; null once the inflate is over.
    std::shared_ptr<TWholeEntry> Whole() {
        std::lock_guard<std::mutex> Lock(FMutex);
        return FWhole;
    }

private:
    // Ends the entry whichever way it goes: its readers never wait in vain.
    void Run(TPositionalFile& Volume) {
        TWholeEntry& Whole = *FWhole; // FWhole changes only here
        std::atomic<bool> Over{false};
        std::thread Mapper;
        try {
            Mapper = std::thread([&] { MapAhead(Whole.Bytes.get(), FEntry.Data.Size, Over); });
        } catch (const std::exception&) {
            // No thread or no memory for one: the inflate takes its page
            // faults itself.
        }
        bool Complete = false;
        try {
            TEntryCopier Copier;
            Copier.SetStop(&FStop);
            Complete = Whole.Inflate(Volume, FEntry, Copier);
        } catch (const std::bad_alloc&) {
            Whole.End({}, true);
        }
        Over = true;
        if (Mapper.joinable())
            Mapper.join();
        FLease.Release();
        std::lock_guard<std::mutex> Lock(FMutex);
        FComplete = Complete;
        FWhole.reset();
    }

    // Has the kernel map the entry's pages ahead of the inflate, on another
    // core: taking a fault for every fresh 4 KiB page itself cost the inflate
    // of 96 MiB two fifths of its decoding time. Pages the inflate has
    // written already are left as they are.
    void MapAhead(char* Bytes, std::size_t Size, const std::atomic<bool>& Over) const {
#ifdef __linux__
        constexpr std::uintptr_t Page = 4096, Step = std::uintptr_t{2} << 20;
        std::uintptr_t At = (reinterpret_cast<std::uintptr_t>(Bytes) + Page - 1) / Page * Page;
        const std::uintptr_t End = (reinterpret_cast<std::uintptr_t>(Bytes) + Size) / Page * Page;
        while (At < End && !Over && !FStop) {
            const std::uintptr_t Count = std::min(Step, End - At);
            if (::madvise(reinterpret_cast<void*>(At), Count, MADV_POPULATE_WRITE) != 0)
                return; // an older kernel: the inflate takes the faults
            At += Count;
        }
#else
        (void)Bytes, (void)Size, (void)Over;
#endif
    }

    TEntryCache& FCache;
    const TOlvenPakEntry& FEntry;
    const std::weak_ptr<TWholeEntry> FMine; // the cache's, once the inflate is over
    std::mutex FMutex;
    std::shared_ptr<TWholeEntry> FWhole;
    bool FComplete = false;
    TEntryCache::TLease FLease;
    std::atomic<bool> FStop{false};
    std::thread FThread;
};

// Starts the whole inflates of large entries and finds the ones under way,
// so that the readers of an entry share one.
class TMountReader::TWholeWorker {
public:
    TWholeWorker(TPositionalFile& Volume, TEntryCache& Cache) : FVolume(Volume), FCache(Cache) {}
    TWholeWorker(const TWholeWorker&) = delete;
    TWholeWorker& operator=(const TWholeWorker&) = delete;

    enum class TStart { No, WithRoomAtHand, WaitingForRoom };
    // The entry inflated whole or being inflated, for File to read from:
    // held in the cache, under way for another open file (File then takes
    // part in it), or started now as Start allows. Null when there is none
    // (no room at hand, no memory, no thread).
    std::shared_ptr<TWholeEntry> Get(TOpenFile& File, TStart Start) {
        const TOlvenPakEntry& Entry = File.Entry();
        std::shared_ptr<TWholeJob> Part;
        {
            std::lock_guard<std::mutex> Lock(File.FMutex);
            Part = File.FWhole;
        }
        if (Part)
            if (auto Whole = Part->Whole())
                return Whole;
        for (;;) {
            std::shared_ptr<TWholeJob> Job; // let go of outside the lock
            std::unique_lock<std::mutex> Lock(FMutex);
            if (const auto It = FJobs.find(&Entry); It != FJobs.end()) {
                Job = It->second.lock();
                if (Job && Job->Whole()) {
                    Lock.unlock();
                    return TakePart(File, std::move(Job));
                }
                // A job that is over has left its bytes to the cache, which
                // may have dropped them since: then they are made anew.
                FJobs.erase(It);
            }
            if (auto Whole = FCache.Find<TWholeEntry>(WholeKey(Entry)); Whole && Whole->Complete())
                return Whole;
            if (Start == TStart::No)
                return nullptr;
            if (FStarting.count(&Entry) != 0) {
                // Another reader is starting it.
                FStarted.wait(Lock);
                continue;
            }
            FStarting.insert(&Entry);
            Lock.unlock();
            Job = Begin(Entry, Start == TStart::WaitingForRoom);
            Lock.lock();
            FStarting.erase(&Entry);
            if (Job)
                FJobs[&Entry] = Job;
            Lock.unlock();
            FStarted.notify_all();
            return Job ? TakePart(File, std::move(Job)) : nullptr;
        }
    }

private:
    // The job's entry, or where it is over, the cache's.
    std::shared_ptr<TWholeEntry> TakePart(TOpenFile& File, std::shared_ptr<TWholeJob> Job) {
        std::shared_ptr<TWholeEntry> Whole = Job->Whole();
        {
            std::lock_guard<std::mutex> Lock(File.FMutex);
            std::swap(File.FWhole, Job); // the one before goes outside the lock
        }
        if (!Whole)
            Whole = FCache.Find<TWholeEntry>(WholeKey(File.Entry()));
        return Whole;
    }

    // Null where the budget, the memory or a thread is not to be had.
    std::shared_ptr<TWholeJob> Begin(const TOlvenPakEntry& Entry, bool Wait) {
        const std::size_t Bytes = std::size_t{Entry.Data.Size} + sizeof(TWholeEntry);
        const std::size_t Cost = Bytes + TEntryCopier::MemoryBound();
        TEntryCache::TLease Lease;
        if (Wait)
            Lease = FCache.Lease(Cost);
        else if (!FCache.LeaseAtHand(Cost, Lease))
            return nullptr;
        try {
            auto Whole = std::make_shared<TWholeEntry>(Entry.Data.Size);
            // The cache takes over what was leased for the bytes.
            Lease.Give(Bytes);
            if (!FCache.Insert(WholeKey(Entry), Whole, Bytes))
                return nullptr;
            try {
                return std::make_shared<TWholeJob>(FVolume, FCache, Entry, std::move(Whole),
                                                   std::move(Lease));
            } catch (...) {
                FCache.Take(WholeKey(Entry));
                throw;
            }
        } catch (const std::bad_alloc&) {
        } catch (const std::system_error&) {
            // No thread: the checkpoints serve.
        }
        return nullptr;
    }

    TPositionalFile& FVolume;
    TEntryCache& FCache;
    std::mutex FMutex;
    std::condition_variable FStarted;
    std::unordered_set<const TOlvenPakEntry*> FStarting;
    std::unordered_map<const TOlvenPakEntry*, std::weak_ptr<TWholeJob>> FJobs;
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
        if (Offset > KeepBehind && FBegin < std::min(FEnd, Offset - KeepBehind)) {
            FBegin = std::min(FEnd, Offset - KeepBehind);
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
        const std::size_t At = static_cast<std::size_t>(Offset % ReadAheadBytes);
        const std::size_t First = std::min<std::size_t>(Count, ReadAheadBytes - At);
        std::memcpy(Buffer, FRing.Get() + At, First);
        std::memcpy(static_cast<char*>(Buffer) + First, FRing.Get(), Count - First);
        return TServed::Yes;
    }

    bool Write(const void* Buffer, std::uint32_t Count) override {
        std::unique_lock<std::mutex> Lock(FMutex);
        FWorkerWaits = true;
        FChanged.wait(Lock, [&] { return FStop || FEnd - FBegin + Count <= ReadAheadBytes; });
        FWorkerWaits = false;
        if (FStop)
            return false;
        const std::size_t At = static_cast<std::size_t>(FEnd % ReadAheadBytes);
        const std::size_t First = std::min<std::size_t>(Count, ReadAheadBytes - At);
        std::memcpy(FRing.Get() + At, Buffer, First);
        std::memcpy(FRing.Get(), static_cast<const char*>(Buffer) + First, Count - First);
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
    // The output between FBegin and FEnd, each byte at its offset modulo the
    // ring's size.
    TMappedBytes FRing{ReadAheadBytes};
    std::uint64_t FBegin = 0; // output offset of the first byte held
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
    auto File = std::make_unique<TOpenFile>(Entry, std::move(Path));
    // A large entry starts being inflated whole at once, where the budget
    // has room for it at hand: the reads then find their bytes there or
    // wait for them, however they go.
    if (InflatedWhole(Entry))
        FWholeWorker->Get(*File, TWholeWorker::TStart::WithRoomAtHand);
    return File;
}

bool TMountReader::InflatedWhole(const TOlvenPakEntry& Entry) const {
    return Entry.IsCompressed() && Entry.Data.Size > FWholeLimit && Entry.Data.Size <= FCache.Budget() / 2;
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
    // A larger entry inflated whole, or being inflated, or read at random
    // (inflated whole now), comes from memory.
    if (InflatedWhole(Entry)) {
        const auto Start =
            ReadsAtRandom(File, Offset) ? TWholeWorker::TStart::WaitingForRoom : TWholeWorker::TStart::No;
        if (std::shared_ptr<TWholeEntry> Bytes = FWholeWorker->Get(File, Start)) {
            switch (Bytes->WaitFor(Offset + Count)) {
            case TWholeEntry::THave::Yes: {
                {
                    std::lock_guard<std::mutex> Lock(File.FMutex);
                    File.FNext = Offset + Count;
                }
                if (Own == nullptr) {
                    std::memcpy(Buffer, Bytes->Bytes.get() + Offset, Count);
                    return Count;
                }
                // A view of the bytes held: no copy, nothing more to lease.
                Own->Held = Bytes->Bytes.get() + Offset;
                Own->Keep = std::move(Bytes);
                return Count;
            }
            case TWholeEntry::THave::Beyond:
                // No byte past the bytes extraction writes of a damaged entry.
                return Failed(File, Bytes->WhyShort());
            case TWholeEntry::THave::Abandoned:
                break; // the other ways serve
            }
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
        auto Fresh = std::make_shared<TWholeEntry>(Entry.Data.Size);
        {
            TEntryCopier Copier;
            if (!Fresh->Inflate(FVolume, Entry, Copier))
                throw std::bad_alloc();
        }
        // The cache takes over what was leased for the bytes.
        const std::size_t Cost = std::size_t{Entry.Data.Size} + sizeof(TWholeEntry);
        Lease.Give(Cost);
        FCache.Insert(WholeKey(Entry), Fresh, Cost);
        Whole = std::move(Fresh);
    }
    // No byte past the bytes extraction writes of a damaged entry.
    if (Whole->WaitFor(Offset + Count) != TWholeEntry::THave::Yes)
        return Failed(File, Whole->WhyShort());
    std::memcpy(Buffer, Whole->Bytes.get() + Offset, Count);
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
            if (FCache.TryLease(ReadAheadBytes + TEntryCopier::MemoryBound(), AheadLease)) {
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
