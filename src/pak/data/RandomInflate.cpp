// Checkpointed random access into zlib streams, in the manner of zlib's own
// zran example: a checkpoint is taken right after an end-of-block code, where
// a raw inflate can resume from the bit position and the window alone.
#include "RandomInflate.h"

#include "Strings.h"

#include <algorithm>
#include <limits>
#include <new>
#include <zlib.h>

namespace olven {

namespace {

constexpr std::uint32_t SkipBufferSize = 65536;

// inflate's data_type bits after Z_BLOCK: right after an end-of-block code,
// and the last block of the stream under way.
constexpr int AtBlockEnd = 128;
constexpr int InLastBlock = 64;

[[noreturn]] void ReadError() {
    throw EExtractError(str::StreamReadError, EExtractError::Stream::Read);
}

// zlib's state and window come from operator new, as the cursor's own
// buffers do: memory that cannot be had fails the same way wherever it runs
// out.
voidpf ZlibAllocate(voidpf, uInt Items, uInt Size) {
    if (Size != 0 && Items > std::numeric_limits<std::size_t>::max() / Size)
        return Z_NULL;
    return ::operator new (std::size_t{Items} * Size, std::nothrow);
}
void ZlibRelease(voidpf, voidpf Block) {
    ::operator delete(Block);
}

void Check(int Result) {
    if (Result != Z_OK)
        ThrowZlibFailure(Result);
}

} // namespace

TInflateIndex::TInflateIndex(std::int64_t DataOffset, std::uint32_t Size, std::uint32_t Span)
    : FDataOffset(DataOffset), FSize(Size), FSpan(std::max(Span, InflateWindowSize)) {}

TInflateIndex::~TInflateIndex() = default;

std::size_t TInflateIndex::Checkpoints() const {
    std::lock_guard<std::mutex> Lock(FMutex);
    return FPoints.size();
}

std::size_t TInflateIndex::MemoryBound(std::uint32_t Size, std::uint32_t Span) {
    return (Size / std::max(Span, InflateWindowSize) + 1) * sizeof(TPoint);
}

const TInflateIndex::TPoint* TInflateIndex::Before(std::uint32_t Offset) const {
    std::lock_guard<std::mutex> Lock(FMutex);
    auto It = std::upper_bound(
        FPoints.begin(), FPoints.end(), Offset,
        [](std::uint32_t Value, const std::unique_ptr<TPoint>& P) { return Value < P->Out; });
    return It == FPoints.begin() ? nullptr : std::prev(It)->get();
}

bool TInflateIndex::Wants(std::uint32_t Out) const {
    std::lock_guard<std::mutex> Lock(FMutex);
    const std::uint64_t Last = FPoints.empty() ? 0 : FPoints.back()->Out;
    return Out < FSize && Out >= Last + FSpan;
}

void TInflateIndex::Add(std::unique_ptr<TPoint> Point) {
    std::lock_guard<std::mutex> Lock(FMutex);
    const std::uint64_t Last = FPoints.empty() ? 0 : FPoints.back()->Out;
    // Another cursor may have taken one close by in the meantime.
    if (Point->Out >= Last + FSpan)
        FPoints.push_back(std::move(Point));
}

struct TInflateCursor::TImpl {
    ~TImpl() {
        if (StreamReady)
            inflateEnd(&Z);
    }
    z_stream Z{};
    bool StreamReady = false;
    std::unique_ptr<unsigned char[]> In{new unsigned char[InflateInputSize]};
    std::int64_t InPos = 0; // file offset of the next byte to read into In
    bool InDone = false;    // a read came back short or failed
    std::unique_ptr<unsigned char[]> Skip;
};

TInflateCursor::TInflateCursor(TPositionalFile& File, std::shared_ptr<TInflateIndex> Index)
    : FFile(File), FIndex(std::move(Index)), FImpl(std::make_unique<TImpl>()) {}

TInflateCursor::~TInflateCursor() = default;

std::size_t TInflateCursor::MemoryBound() {
    // zlib's state with its 32 KiB window stays well below the allowance.
    return sizeof(TInflateCursor) + sizeof(TImpl) + InflateInputSize + SkipBufferSize + 48 * 1024;
}

// At the stream's start the zlib header is read as extraction reads it; at a
// checkpoint inflate resumes raw, the header long behind.
void TInflateCursor::Start(const TInflateIndex::TPoint* Point) {
    TImpl& I = *FImpl;
    FReady = false;
    const int WindowBits = Point == nullptr ? 15 : -15;
    if (!I.StreamReady) {
        I.Z = z_stream{};
        I.Z.zalloc = ZlibAllocate;
        I.Z.zfree = ZlibRelease;
        Check(inflateInit2(&I.Z, WindowBits));
        I.StreamReady = true;
    } else {
        Check(inflateReset2(&I.Z, WindowBits));
    }
    I.Z.avail_in = 0;
    I.InDone = false;
    if (Point == nullptr) {
        I.InPos = FIndex->DataOffset();
        FOut = 0;
    } else {
        I.InPos = Point->In;
        if (Point->Bits != 0) {
            unsigned char Byte = 0;
            std::uint32_t Got = 0;
            if (!FFile.ReadAt(&Byte, 1, Point->In - 1, Got) || Got != 1)
                ReadError();
            Check(inflatePrime(&I.Z, Point->Bits, Byte >> (8 - Point->Bits)));
        }
        Check(inflateSetDictionary(&I.Z, Point->Window, Point->Have));
        FOut = Point->Out;
    }
    FReady = true;
}

void TInflateCursor::Fill() {
    TImpl& I = *FImpl;
    if (I.InDone)
        ReadError();
    std::uint32_t Got = 0;
    if (I.InPos < 0 || I.InPos > std::numeric_limits<std::int64_t>::max() - InflateInputSize ||
        !FFile.ReadAt(I.In.get(), InflateInputSize, I.InPos, Got) || Got < InflateInputSize)
        I.InDone = true;
    if (Got == 0)
        ReadError();
    I.InPos += Got;
    I.Z.next_in = I.In.get();
    I.Z.avail_in = Got;
}

void TInflateCursor::Produce(unsigned char* Out, std::uint32_t Count) {
    z_stream& Z = FImpl->Z;
    const std::uint32_t Begin = FOut;
    Z.next_out = Out;
    Z.avail_out = Count;
    while (Z.avail_out > 0) {
        if (Z.avail_in == 0)
            Fill();
        const int Result = inflate(&Z, Z_BLOCK);
        FOut = Begin + (Count - Z.avail_out);
        if (Result == Z_STREAM_END) {
            if (Z.avail_out > 0)
                ReadError(); // the stream holds fewer than Size bytes
            break;
        }
        if (Result == Z_NEED_DICT || Result < 0)
            ThrowZlibFailure(Result);
        if ((Z.data_type & AtBlockEnd) != 0 && (Z.data_type & InLastBlock) == 0 && FIndex->Wants(FOut)) {
            // The window is filled below; it needs no zeroing first.
            std::unique_ptr<TInflateIndex::TPoint> Point(new TInflateIndex::TPoint);
            Point->Out = FOut;
            Point->In = FImpl->InPos - Z.avail_in;
            Point->Bits = Z.data_type & 7;
            uInt Have = 0;
            if (inflateGetDictionary(&Z, Point->Window, &Have) == Z_OK) {
                Point->Have = Have;
                FIndex->Add(std::move(Point));
            }
        }
    }
}

void TInflateCursor::Read(void* Buffer, std::uint32_t Count, std::uint32_t Offset) {
    if (Count == 0)
        return;
    try {
        const TInflateIndex::TPoint* Point = FIndex->Before(Offset);
        // Carrying on is cheaper than any checkpoint it has already passed.
        const bool CarryOn = FReady && FOut <= Offset && (Point == nullptr || Point->Out <= FOut);
        if (!CarryOn)
            Start(Point);
        while (FOut < Offset) {
            if (!FImpl->Skip)
                FImpl->Skip.reset(new unsigned char[SkipBufferSize]);
            Produce(FImpl->Skip.get(), std::min(Offset - FOut, SkipBufferSize));
        }
        Produce(static_cast<unsigned char*>(Buffer), Count);
    } catch (...) {
        FReady = false;
        throw;
    }
}

} // namespace olven
