// Reading an entry's zlib stream at any offset without inflating it from the
// start each time.
//
// As a stream is inflated for the first time, a checkpoint is saved at a
// block boundary every Span bytes of output: the position in the stream (byte
// and bit) and the 32 KiB window of output before it. A read at an offset
// then starts at the nearest checkpoint at or before it, so that it costs at
// most Span bytes of inflate beyond its own length. The index is shared by
// every reader of the entry; each cursor holds its own inflate state, so that
// a sequential reader just carries on where it stopped.
//
// The bytes produced are exactly those extraction writes: the stream is read
// from the entry's DataOffset to the end of the file if need be, only its
// first Size bytes count, and failures throw EExtractError with extraction's
// texts.
#pragma once

#include "Inflate.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

namespace olven {

// Reads at absolute positions; safe to call from several threads at once.
class TPositionalFile {
public:
    virtual ~TPositionalFile() = default;
    // Reads up to Count bytes at Offset. False when the system call fails;
    // a successful read delivers fewer bytes only at the end of the file.
    virtual bool ReadAt(void* Buffer, std::uint32_t Count, std::int64_t Offset, std::uint32_t& Delivered) = 0;
};

inline constexpr std::uint32_t InflateWindowSize = 32768;
inline constexpr std::uint32_t DefaultCheckpointSpan = 64 * 1024;

// The checkpoints of one stream. Thread-safe; checkpoints are only ever added.
class TInflateIndex {
public:
    TInflateIndex(std::int64_t DataOffset, std::uint32_t Size, std::uint32_t Span = DefaultCheckpointSpan);
    ~TInflateIndex();
    TInflateIndex(const TInflateIndex&) = delete;
    TInflateIndex& operator=(const TInflateIndex&) = delete;

    std::int64_t DataOffset() const { return FDataOffset; }
    std::uint32_t Size() const { return FSize; }
    std::uint32_t Span() const { return FSpan; }
    std::size_t Checkpoints() const;
    // The memory the index holds once the whole stream has been inflated.
    static std::size_t MemoryBound(std::uint32_t Size, std::uint32_t Span = DefaultCheckpointSpan);

private:
    friend class TInflateCursor;
    struct TPoint {
        std::uint32_t Out;  // bytes of output before this point
        std::int64_t In;    // file offset of the first whole input byte
        int Bits;           // bits of the byte before In still unread
        std::uint32_t Have; // bytes of Window in use
        unsigned char Window[InflateWindowSize];
    };
    // The last checkpoint at or before Offset; null for the stream's start.
    const TPoint* Before(std::uint32_t Offset) const;
    // Adds a checkpoint when Out lies a span beyond the last one.
    bool Wants(std::uint32_t Out) const;
    void Add(std::unique_ptr<TPoint> Point);

    const std::int64_t FDataOffset;
    const std::uint32_t FSize;
    const std::uint32_t FSpan;
    mutable std::mutex FMutex;
    std::vector<std::unique_ptr<TPoint>> FPoints; // by Out, ascending
};

// One reader's inflate state over a stream whose index it shares. Not
// thread-safe itself: one thread at a time reads through it, while Position
// and Ready may be asked from any thread (the mount peeks at the cursors its
// cache holds to pick the closest one, while another thread may have taken
// that very cursor and be reading).
class TInflateCursor {
public:
    TInflateCursor(TPositionalFile& File, std::shared_ptr<TInflateIndex> Index);
    ~TInflateCursor();
    TInflateCursor(const TInflateCursor&) = delete;
    TInflateCursor& operator=(const TInflateCursor&) = delete;

    // Output offset the next byte would come from; meaningless until the
    // first Read and after a failed one.
    std::uint32_t Position() const {
        return FReady.load(std::memory_order_relaxed) ? FOut.load(std::memory_order_relaxed) : 0;
    }
    bool Ready() const { return FReady.load(std::memory_order_relaxed); }
    const std::shared_ptr<TInflateIndex>& Index() const { return FIndex; }
    // The most memory a cursor holds: its buffers and zlib's state.
    static std::size_t MemoryBound();

    // Fills Buffer with the Count bytes at Offset (Offset + Count <= Size).
    // Throws EExtractError, or std::bad_alloc for memory zlib could not
    // have; the cursor starts afresh on its next use then.
    void Read(void* Buffer, std::uint32_t Count, std::uint32_t Offset);

private:
    struct TImpl;
    void Start(const TInflateIndex::TPoint* Point);
    void Produce(unsigned char* Out, std::uint32_t Count);
    void Fill();

    TPositionalFile& FFile;
    std::shared_ptr<TInflateIndex> FIndex;
    std::unique_ptr<TImpl> FImpl;
    std::atomic<bool> FReady{false};
    std::atomic<std::uint32_t> FOut{0}; // output produced so far
};

} // namespace olven
