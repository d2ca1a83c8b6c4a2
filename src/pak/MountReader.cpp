/*
 * Serves reads of pak entries at arbitrary offsets, by one of three routes. Read clamps the range
 * and picks the route, and the helpers behind it rely on that clamp. ReadWhole and ReadInflated
 * look first in the open file, then in the cache that all open files share, and build what is
 * missing. The open file's mutex guards its references and cursor slots but is released while data
 * is inflated. Every route ends a failed read in Failed, which returns -1.
 */
#include "MountReader.h"

#include "Format.h"
#include "Strings.h"

#include <algorithm>
#include <cstring>
#include <limits>

namespace olven {

namespace {

constexpr std::uint32_t MaxWholeEntry = 4u << 20;
// Also keeps the divisor in the span calculation above zero when the cache budget is tiny or zero.
constexpr std::size_t MinCheckpoints = 64;

// Cache keys: one entry may hold both kinds of item, in different runs.
std::uintptr_t WholeKey(const TOlvenPakEntry& Entry) {
    // Doubling the address leaves the low bit to tell the two kinds apart: even here, odd for an
    // index. The address is the identity, so an entry must stay where it is while the reader is in
    // use.
    return reinterpret_cast<std::uintptr_t>(&Entry) * 2;
}
std::uintptr_t IndexKey(const TOlvenPakEntry& Entry) {
    return reinterpret_cast<std::uintptr_t>(&Entry) * 2 + 1;
}

// The volume as the extraction engine's copier reads it: from a position on.
class TPositionedRead final : public TReadFile {
public:
    TPositionedRead(TPositionalFile& File, std::int64_t Position) : FFile(File), FPosition(Position) {}
    bool Read(void* Buffer, std::uint32_t Count, std::uint32_t& Delivered) override {
        Delivered = 0;
        // Rejects a negative start, which ReadWhole does not check itself, and keeps the advance
        // below from overflowing.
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

// Appends to a string the caller owns. ReadWhole reserves the entry's size first, so the expected
// bytes arrive without a reallocation.
class TMemoryTarget final : public TWriteFile {
public:
    explicit TMemoryTarget(std::string& Out) : FOut(Out) {}
    bool Write(const void* Buffer, std::uint32_t Count) override {
        FOut.append(static_cast<const char*>(Buffer), Count);
        return true;
    }
    bool Close() override { return true; }

private:
    std::string& FOut;
};

} // namespace

// The whole-entry limit is a sixteenth of the cache, capped at 4 MiB: a 32 MiB cache gives 2 MiB,
// a 256 MiB one gives 4 MiB. With no cache it is 0, and every compressed entry goes through
// cursors.
TMountReader::TMountReader(TPositionalFile& Volume, std::size_t CacheBytes, TMessageEvent OnMessage,
                           std::uint32_t Span)
    : FVolume(Volume), FCache(CacheBytes), FOnMessage(std::move(OnMessage)), FSpan(Span),
      FWholeLimit(static_cast<std::uint32_t>(std::min<std::size_t>(MaxWholeEntry, CacheBytes / 16))) {}

// Reads nothing yet. The open file keeps a reference to Entry, which must outlive it.
std::unique_ptr<TMountReader::TOpenFile> TMountReader::Open(const TOlvenPakEntry& Entry, std::string Path) {
    return std::make_unique<TOpenFile>(Entry, std::move(Path));
}

std::int64_t TMountReader::Failed(const TOpenFile& File, const std::string& Text) {
    {
        std::lock_guard<std::mutex> Lock(FReportedMutex);
        if (!FReported.insert(&File.Entry()).second)
            return -1;
    }
    // Called after the lock is released, so a slow handler does not hold up other failing reads.
    // Handlers for different entries may run at the same time.
    if (FOnMessage)
        FOnMessage(mkError, Format(str::MountReadFailed, {File.Path(), Text}));
    return -1;
}

std::int64_t TMountReader::Read(TOpenFile& File, void* Buffer, std::uint32_t Count, std::uint64_t Offset) {
    const std::uint32_t Size = File.Entry().Data.Size;
    // Must precede the subtraction, which would wrap for an offset past the end. With Size 100,
    // offset 90 and Count 20 give 10 bytes; offset 100 gives 0.
    if (Offset >= Size || Count == 0)
        return 0;
    Count = static_cast<std::uint32_t>(std::min<std::uint64_t>(Count, Size - Offset));
    if (!File.Entry().IsCompressed())
        return ReadStored(File, Buffer, Count, Offset);
    if (Size <= FWholeLimit)
        return ReadWhole(File, Buffer, Count, Offset);
    return ReadInflated(File, Buffer, Count, Offset);
}

std::int64_t TMountReader::ReadStored(TOpenFile& File, void* Buffer, std::uint32_t Count,
                                      std::uint64_t Offset) {
    const std::int64_t DataOffset = File.Entry().Data.DataOffset;
    std::uint32_t Got = 0;
    // Offset is below Size, so bounding DataOffset by Size keeps the sum from overflowing. A short
    // delivery counts as a failure.
    if (DataOffset < 0 || DataOffset > std::numeric_limits<std::int64_t>::max() - File.Entry().Data.Size ||
        !FVolume.ReadAt(Buffer, Count, DataOffset + static_cast<std::int64_t>(Offset), Got) || Got != Count)
        return Failed(File, str::StreamReadError);
    return Got;
}

std::int64_t TMountReader::ReadWhole(TOpenFile& File, void* Buffer, std::uint32_t Count,
                                     std::uint64_t Offset) {
    std::shared_ptr<const std::string> Whole;
    {
        std::lock_guard<std::mutex> Lock(File.FMutex);
        Whole = File.FWhole;
    }
    if (!Whole)
        Whole = FCache.Find<const std::string>(WholeKey(File.Entry()));
    if (!Whole) {
        // Two readers may inflate the same entry at once; either result is
        // the same bytes.
        thread_local TEntryCopier Copier;
        auto Bytes = std::make_shared<std::string>();
        Bytes->reserve(File.Entry().Data.Size);
        TPositionedRead Source(FVolume, File.Entry().Data.DataOffset);
        TMemoryTarget Target(*Bytes);
        // A failure leaves before the insertion, so partly inflated bytes never reach the cache.
        try {
            Copier.Inflate(Source, Target, File.Entry().Data.Size);
        } catch (const EExtractError& E) {
            return Failed(File, E.what());
        }
        FCache.Insert(WholeKey(File.Entry()), Bytes, Bytes->capacity());
        Whole = std::move(Bytes);
    }
    {
        std::lock_guard<std::mutex> Lock(File.FMutex);
        File.FWhole = Whole;
    }
    // Needs no lock: the local reference keeps the string alive, and it is not changed once
    // shared.
    std::memcpy(Buffer, Whole->data() + Offset, Count);
    return Count;
}

std::int64_t TMountReader::ReadInflated(TOpenFile& File, void* Buffer, std::uint32_t Count,
                                        std::uint64_t Offset) {
    const TOlvenPakEntry& Entry = File.Entry();
    // Held through lookup and creation, so readers of one open file share one index.
    std::unique_lock<std::mutex> Lock(File.FMutex);
    if (!File.FIndex) {
        File.FIndex = FCache.Find<TInflateIndex>(IndexKey(Entry));
        if (!File.FIndex) {
            // A very large entry gets wider spans, so that its index stays
            // within a quarter of the cache (or a small fixed amount).
            const std::size_t MaxPoints = std::max<std::size_t>(
                MinCheckpoints, FCache.Budget() / 4 / TInflateIndex::MemoryBound(0, FSpan));
            // Example: 6,400,000 bytes at no more than 64 points give 100,001, used if FSpan is
            // smaller. Adding 1 makes up for the division rounding down.
            const std::uint32_t Span =
                std::max<std::uint32_t>(FSpan, static_cast<std::uint32_t>(Entry.Data.Size / MaxPoints + 1));
            File.FIndex = std::make_shared<TInflateIndex>(Entry.Data.DataOffset, Entry.Data.Size, Span);
            FCache.Insert(IndexKey(Entry), File.FIndex, TInflateIndex::MemoryBound(Entry.Data.Size, Span));
        }
    }
    // The idle cursor that stands closest before Offset, else a new one,
    // else any idle one, else the next to come free.
    TOpenFile::TSlot* Slot = nullptr;
    // Each pass rescans under the lock, since another reader may take the freed slot first. With
    // idle cursors at 100 and 500, offset 300 picks the one at 100 and offset 600 the one at 500.
    for (;;) {
        TOpenFile::TSlot* Idle = nullptr;
        for (TOpenFile::TSlot& S : File.FSlots) {
            // A busy cursor is being moved without the lock, so its position must not be read
            // here.
            if (S.Busy)
                continue;
            Idle = &S;
            if (S.Cursor->Ready() && S.Cursor->Position() <= Offset &&
                (Slot == nullptr || S.Cursor->Position() > Slot->Cursor->Position()))
                Slot = &S;
        }
        if (Slot != nullptr)
            break;
        if (File.FSlots.size() < CursorsPerOpenFile) {
            // Never reallocated: a slot stays where it is while in use.
            File.FSlots.reserve(CursorsPerOpenFile);
            File.FSlots.push_back(
                TOpenFile::TSlot{std::make_unique<TInflateCursor>(FVolume, File.FIndex), false});
            Slot = &File.FSlots.back();
            break;
        }
        if (Idle != nullptr) {
            Slot = Idle;
            break;
        }
        File.FIdle.wait(Lock);
    }
    // Set before unlocking: from here the cursor belongs to this thread alone.
    Slot->Busy = true;
    Lock.unlock();

    std::string Problem;
    try {
        // The cast loses nothing, as Read has already limited Offset to below the 32-bit Size.
        Slot->Cursor->Read(Buffer, Count, static_cast<std::uint32_t>(Offset));
    } catch (const EExtractError& E) {
        Problem = E.what();
    }

    // The slot is given back before a failure is reported, so the message handler runs without
    // this lock and the cursor is free again.
    Lock.lock();
    Slot->Busy = false;
    Lock.unlock();
    File.FIdle.notify_one();
    if (!Problem.empty())
        return Failed(File, Problem);
    return Count;
}

} // namespace olven
