// The bytes of a mounted volume's files, read on demand: what extraction
// would write for an entry, at any offset, from several threads at once.
//
// Stored data is read straight from the volume at its offset. A zlib entry
// small enough is inflated whole once and kept in the cache; a larger one is
// read through inflate cursors that belong to the open file (a sequential
// reader carries on where it stopped) and start at the checkpoints the entry
// shares in the cache (a read at a random offset inflates at most a span
// before its own bytes). The cache's budget bounds both.
//
// A read that fails reports why once per entry, as "Cannot read file" with
// the entry's path and extraction's text for the cause; the reader stays
// usable for everything else.
#pragma once

#include "EntryCache.h"
#include "OlvenPak.h"
#include "RandomInflate.h"

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_set>
#include <vector>

namespace olven {

inline constexpr std::size_t DefaultMountCacheBytes = std::size_t{256} << 20;
// The most cursors one open file keeps for readers working on it at once.
inline constexpr std::size_t CursorsPerOpenFile = 4;

class TMountReader {
public:
    TMountReader(TPositionalFile& Volume, std::size_t CacheBytes, TMessageEvent OnMessage,
                 std::uint32_t Span = DefaultCheckpointSpan);
    TMountReader(const TMountReader&) = delete;
    TMountReader& operator=(const TMountReader&) = delete;

    class TOpenFile;
    // Path names the entry in messages.
    std::unique_ptr<TOpenFile> Open(const TOlvenPakEntry& Entry, std::string Path);

    // Copies up to Count bytes at Offset into Buffer. Returns how many (fewer
    // only at the entry's end), or -1 when its data cannot be read.
    std::int64_t Read(TOpenFile& File, void* Buffer, std::uint32_t Count, std::uint64_t Offset);

    // The largest zlib entry that is inflated whole and cached.
    std::uint32_t WholeEntryLimit() const { return FWholeLimit; }
    TEntryCache& Cache() { return FCache; }

private:
    std::int64_t ReadStored(TOpenFile& File, void* Buffer, std::uint32_t Count, std::uint64_t Offset);
    std::int64_t ReadWhole(TOpenFile& File, void* Buffer, std::uint32_t Count, std::uint64_t Offset);
    std::int64_t ReadInflated(TOpenFile& File, void* Buffer, std::uint32_t Count, std::uint64_t Offset);
    std::int64_t Failed(const TOpenFile& File, const std::string& Text);

    TPositionalFile& FVolume;
    TEntryCache FCache;
    TMessageEvent FOnMessage;
    const std::uint32_t FSpan;
    const std::uint32_t FWholeLimit;
    std::mutex FReportedMutex;
    std::unordered_set<const TOlvenPakEntry*> FReported;
};

class TMountReader::TOpenFile {
public:
    TOpenFile(const TOlvenPakEntry& Entry, std::string Path) : FEntry(Entry), FPath(std::move(Path)) {}
    const TOlvenPakEntry& Entry() const { return FEntry; }
    const std::string& Path() const { return FPath; }

private:
    friend class TMountReader;
    const TOlvenPakEntry& FEntry;
    const std::string FPath;
    std::mutex FMutex;
    std::condition_variable FIdle;
    std::shared_ptr<const std::string> FWhole;
    std::shared_ptr<TInflateIndex> FIndex;
    struct TSlot {
        std::unique_ptr<TInflateCursor> Cursor;
        bool Busy = false;
    };
    std::vector<TSlot> FSlots;
};

} // namespace olven
