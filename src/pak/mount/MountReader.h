// The bytes of a mounted volume's files, read on demand: what extraction
// would write for an entry, at any offset, from several threads at once.
//
// Stored data is read straight from the volume at its offset. A zlib entry
// small enough is inflated whole once and kept in the cache. A larger one is
// read through inflate cursors that start at the checkpoints the entry keeps
// in the cache (a read at a random offset inflates at most a span before its
// own bytes); idle cursors wait in the cache too, so that a reader going on
// where it stopped just carries on. A reader that goes through an entry in
// order gets a worker that inflates ahead of it with extraction's own
// decoder, as fast as extraction.
//
// Everything held for entries (the cache, the cursors, the read-ahead, an
// entry being inflated whole, the buffers of the reads) stays within the
// cache's budget; see TEntryCache.
//
// A larger zlib entry that half the budget has room for is inflated whole
// once, on a thread of its own, straight into one buffer, and served from
// memory: from its opening where the budget has room at hand, else from its
// first read at random (a read that does not go on where the one before
// ended), which waits for room as reads do. A read takes its bytes as soon
// as the inflate has made them, so that a reader in order follows it and
// never waits for the whole entry. An inflate that no open file of the
// entry takes part in any more stops, and what it made is dropped.
//
// A damaged entry gives the bytes before the damage as extraction writes
// them, and never a byte beyond, whatever the order of the reads and
// whatever the cache or the checkpoints hold: a read that needs one fails.
// Bytes inflated through checkpoints are handed out only below what
// extraction's own decoder has been seen to write of the entry (its output
// when an in-order reader's worker made it, or a run of it from the start
// that a read beyond does first, reaching twice as far as the last so that
// an entry read at random is inflated from its start a few times at most).
// A read that fails reports why once per entry, as "Cannot read file" with
// the entry's path and extraction's text for the cause; the reader stays
// usable for everything else.
#pragma once

#include "EntryCache.h"
#include "OlvenPak.h"
#include "RandomInflate.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace olven {

inline constexpr std::size_t DefaultMountCacheBytes = std::size_t{256} << 20;
// The most cursors an entry keeps for readers working on it at once.
inline constexpr std::size_t CursorsPerEntry = 4;
// How far the worker of an in-order reader inflates ahead of it.
inline constexpr std::size_t ReadAheadBytes = std::size_t{8} << 20;
// The most one read asks for; the mount keeps the kernel's requests within it.
inline constexpr std::uint32_t MaxMountRead = 1u << 20;

class TMountReader {
public:
    TMountReader(TPositionalFile& Volume, std::size_t CacheBytes, TMessageEvent OnMessage,
                 std::uint32_t Span = DefaultCheckpointSpan);
    ~TMountReader();
    TMountReader(const TMountReader&) = delete;
    TMountReader& operator=(const TMountReader&) = delete;

    class TOpenFile;
    // Path names the entry in messages.
    std::unique_ptr<TOpenFile> Open(const TOlvenPakEntry& Entry, std::string Path);

    // Copies up to Count bytes at Offset into Buffer. Returns how many (fewer
    // only at the entry's end), or -1 when its data cannot be read.
    std::int64_t Read(TOpenFile& File, void* Buffer, std::uint32_t Count, std::uint64_t Offset);

    // A read into a buffer of its own, which counts against the budget for
    // as long as the result lives; or, for an entry held whole, a view of
    // the held bytes, which stay for as long as the result lives.
    struct TResult {
        std::int64_t Got = 0;
        std::unique_ptr<char[]> Bytes;
        TEntryCache::TLease Lease;
        const char* Held = nullptr;
        std::shared_ptr<const void> Keep;
        const char* Data() const { return Held != nullptr ? Held : Bytes.get(); }
    };
    TResult Read(TOpenFile& File, std::uint32_t Count, std::uint64_t Offset);

    // The smallest budget that holds the largest index an entry gets beside
    // what one read of MaxMountRead bytes needs (its buffer and cursor).
    // Below it an index or a cursor can be larger than the whole budget:
    // each open file then keeps its own, outside the budget, so that memory
    // grows with the files open at once. The mount takes no smaller one.
    static std::size_t SmallestBudget();

    // The largest zlib entry that is inflated whole and cached.
    std::uint32_t WholeEntryLimit() const { return FWholeLimit; }
    TEntryCache& Cache() { return FCache; }

private:
    class TReadAhead;
    class TWholeJob;
    class TWholeWorker;
    struct TWholeEntry;
    struct TWritten;
    bool InflatedWhole(const TOlvenPakEntry& Entry) const;
    bool ReadsAtRandom(TOpenFile& File, std::uint64_t Offset);
    std::int64_t ReadLeased(TOpenFile& File, void* Buffer, std::uint32_t Count, std::uint64_t Offset,
                            TResult* Own);
    std::int64_t ReadStored(TOpenFile& File, void* Buffer, std::uint32_t Count, std::uint64_t Offset);
    std::int64_t ReadWhole(TOpenFile& File, void* Buffer, std::uint32_t Count, std::uint64_t Offset,
                           TEntryCache::TLease& Lease);
    std::int64_t ReadInflated(TOpenFile& File, void* Buffer, std::uint32_t Count, std::uint64_t Offset,
                              TEntryCache::TLease& Lease);
    std::int64_t ReadCursor(TOpenFile& File, void* Buffer, std::uint32_t Count, std::uint64_t Offset,
                            TEntryCache::TLease& Lease);
    std::int64_t Failed(const TOpenFile& File, const std::string& Text);
    std::shared_ptr<TWritten> WrittenOf(const TOlvenPakEntry& Entry);
    std::string Prove(TOpenFile& File, std::uint64_t End);
    std::uint32_t IndexSpan(const TOlvenPakEntry& Entry) const;
    std::size_t IndexCost(const TOlvenPakEntry& Entry) const;

    TPositionalFile& FVolume;
    TEntryCache FCache;
    TMessageEvent FOnMessage;
    const std::uint32_t FSpan;
    const std::uint32_t FWholeLimit;
    std::mutex FReportedMutex;
    std::unordered_set<const TOlvenPakEntry*> FReported;
    // What extraction writes of the zlib entries read through cursors, as
    // far as known; a few words for each entry read.
    std::mutex FWrittenMutex;
    std::unordered_map<const TOlvenPakEntry*, std::shared_ptr<TWritten>> FWritten;
    std::unique_ptr<TWholeWorker> FWholeWorker; // last: ends before the rest
};

class TMountReader::TOpenFile {
public:
    TOpenFile(const TOlvenPakEntry& Entry, std::string Path);
    ~TOpenFile();
    const TOlvenPakEntry& Entry() const { return FEntry; }
    const std::string& Path() const { return FPath; }

private:
    friend class TMountReader;
    const TOlvenPakEntry& FEntry;
    const std::string FPath;
    std::mutex FMutex;
    std::uint64_t FNext = 0; // where the last read ended
    std::shared_ptr<TReadAhead> FAhead;
    // The inflate of the whole entry this file takes part in.
    std::shared_ptr<TWholeJob> FWhole;
    // Kept here only when the cache has no room for them (a budget below
    // what one reader needs).
    std::shared_ptr<TInflateIndex> FIndex;
    std::shared_ptr<TInflateCursor> FCursor;
};

} // namespace olven
