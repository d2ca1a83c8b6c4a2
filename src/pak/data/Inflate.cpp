// zlib inflate of entry data, faster decoders where a check by zlib's rules
// passes the stream, and the plain copy of stored data.
#include "Inflate.h"

#include "Format.h"
#include "Interrupt.h"
#include "Strings.h"

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <new>
#include <optional>
#include <system_error>
#include <thread>
#include <utility>
#include <zlib.h>

#ifdef OLVEN_HAVE_LIBDEFLATE
#include <libdeflate.h>
#endif
#ifdef OLVEN_HAVE_ISAL
#include <isa-l/igzip_lib.h>
#endif

namespace olven {

std::string ZlibResultText(int Result) {
    switch (Result) {
    case Z_NEED_DICT:
        return str::ZlibNeedDictionary;
    case Z_ERRNO:
        return str::ZlibFileError;
    case Z_STREAM_ERROR:
        return str::ZlibStreamError;
    case Z_DATA_ERROR:
        return str::ZlibDataError;
    case Z_MEM_ERROR:
        return str::ZlibMemoryError;
    case Z_BUF_ERROR:
        return str::ZlibBufferError;
    case Z_VERSION_ERROR:
        return str::ZlibVersionError;
    default:
        return Format(str::ZlibUnknownError, {static_cast<std::int32_t>(Result)});
    }
}

void ThrowZlibFailure(int Result) {
    if (Result == Z_MEM_ERROR)
        throw std::bad_alloc();
    throw EExtractError(ZlibResultText(Result));
}

struct TEntryCopier::TImpl {
    TImpl() : In(new unsigned char[InflateInputSize]), Out(new unsigned char[CopyBufferSize]) {}
    ~TImpl() {
        if (StreamReady)
            inflateEnd(&Stream);
#ifdef OLVEN_HAVE_LIBDEFLATE
        if (OneShot != nullptr)
            libdeflate_free_decompressor(OneShot);
#endif
    }
    TImpl(const TImpl&) = delete;
    TImpl& operator=(const TImpl&) = delete;

    std::unique_ptr<unsigned char[]> In;  // inflate's input, one piece of the volume
    std::unique_ptr<unsigned char[]> Out; // the copy buffer
    z_stream Stream{};
    bool StreamReady = false;
#ifdef OLVEN_HAVE_LIBDEFLATE
    libdeflate_decompressor* OneShot = nullptr;
#endif
#ifdef OLVEN_HAVE_ISAL
    std::unique_ptr<inflate_state> Fast;    // ISA-L's state, made on first use
    std::unique_ptr<unsigned char[]> Stage; // its output, held until written
    std::unique_ptr<unsigned char[]> Ring;  // the pieces a check ahead has read, made on first use
#endif
};

namespace {

[[noreturn]] void ReadError() {
    throw EExtractError(str::StreamReadError, EExtractError::Stream::Read);
}

[[noreturn]] void WriteError() {
    throw EExtractError(str::StreamWriteError, EExtractError::Stream::Write);
}

// Input of one stream: the volume read piece by piece. A read that fails or
// comes back short marks the end; there is no second attempt after it.
class TInput {
public:
    TInput(TReadFile& Source, unsigned char* Buffer) : FSource(Source), FBuffer(Buffer) {}

    // Reads the next piece; the number of bytes it holds, 0 at the end.
    std::uint32_t Next() {
        if (FDone)
            return 0;
        std::uint32_t Got = 0;
        if (!FSource.Read(FBuffer, InflateInputSize, Got) || Got < InflateInputSize)
            FDone = true;
        return Got;
    }

private:
    TReadFile& FSource;
    unsigned char* FBuffer;
    bool FDone = false;
};

// Pieces handed on by a callable that gives the next one as Next does.
template <typename TNext> class TCallPieces final : public TStreamPieces {
public:
    explicit TCallPieces(TNext& Next) : FNext(Next) {}
    std::size_t Next(const unsigned char*& Piece) override { return FNext(Piece); }

private:
    TNext& FNext;
};

} // namespace

TEntryCopier::TEntryCopier() : FImpl(std::make_unique<TImpl>()) {}

TEntryCopier::~TEntryCopier() = default;
TEntryCopier::TEntryCopier(TEntryCopier&&) noexcept = default;
TEntryCopier& TEntryCopier::operator=(TEntryCopier&&) noexcept = default;

void TEntryCopier::PollStop() const {
    if ((FStop != nullptr && FStop->load(std::memory_order_relaxed)) ||
        (FCancel != nullptr && FCancel->load(std::memory_order_relaxed)))
        throw EStopped();
}

void TEntryCopier::CopyStored(TReadFile& Source, TWriteFile& Target, std::uint32_t Size) {
    unsigned char* Buffer = FImpl->Out.get();
    std::uint32_t Left = Size;
    while (Left > 0) {
        PollStop();
        const std::uint32_t Piece = std::min(Left, CopyBufferSize);
        std::uint32_t Got = 0;
        if (!Source.Read(Buffer, Piece, Got) || Got != Piece)
            ReadError();
        if (!Target.Write(Buffer, Piece))
            WriteError();
        Left -= Piece;
    }
}

void TEntryCopier::Inflate(TReadFile& Source, TWriteFile& Target, std::uint32_t Size, std::int64_t Start) {
    Decode(Source, &Target, Size, false, Start);
}

void TEntryCopier::Verify(TReadFile& Source, std::uint32_t Size, std::int64_t Start) {
    Decode(Source, nullptr, Size, true, Start);
}

void TEntryCopier::Decode(TReadFile& Source, TWriteFile* Target, std::uint32_t Size, bool CheckEnd,
                          std::int64_t Start) {
    std::uint64_t Written = 0;
#ifdef OLVEN_HAVE_ISAL
    // A stream too large for one piece goes through ISA-L first. Only an
    // exact success counts; anything else is zlib's to judge, from the
    // entry's start, without writing again what was written.
    if (FOneShot && Start >= 0 && Size > CopyBufferSize) {
        const bool First = FCheckFirst && !FCheckAhead;
        const bool Checked = First && CheckWhole(Source, Size, Start);
        const TCheck Check = FCheckAhead ? TCheck::Ahead : Checked ? TCheck::Done : TCheck::Inline;
        if ((!First || Checked) && Fast(Source, Target, Size, Written, Check))
            return;
        if (!Source.Seek(Start))
            ReadError();
    }
#else
    (void)Start;
#endif
    Run(Source, Target, Size, CheckEnd, Written);
}

#ifdef OLVEN_HAVE_ISAL
namespace {

// ISA-L decodes into a stage of 8 pieces; a piece goes to the target only
// once the decoding is FastMargin bytes past its end, or at an exact end.
// The pieces are those zlib writes. ISA-L takes streams zlib refuses, so it
// decodes only what IsStrictZlibStream has passed over; where that check or
// ISA-L fails, zlib redoes the entry and gives the verdict, writing only what
// was not written yet.
constexpr std::size_t StageSize = 8 * std::size_t{CopyBufferSize};
constexpr std::uint64_t FastMargin = 262144;

// A check ahead reads into a ring of this many pieces; the decoder holds one
// of them and the check another.
constexpr std::size_t RingPieces = 8;

// IsStrictZlibStream on a thread of its own, reading the stream into the
// ring. A piece is passed once the check asks for the one after it (the
// margin of the decoder covers what the check still holds of it), and every
// piece once the check has said yes. The reader hands the decoder only
// passed pieces, in order, and stops at the check's no: what the decoder is
// given is exactly what the inline check would have let it decode, or less.
class TAheadCheck {
public:
    TAheadCheck(TReadFile& Source, unsigned char* Ring, std::uint32_t Size, const std::atomic<bool>* Stop)
        : FSource(Source), FRing(Ring), FSize(Size), FStop(Stop), FThread([this] { Check(); }) {}
    ~TAheadCheck() {
        {
            std::lock_guard<std::mutex> Guard(FLock);
            FAbort = true;
        }
        FWake.notify_all();
        FThread.join();
    }
    TAheadCheck(const TAheadCheck&) = delete;
    TAheadCheck& operator=(const TAheadCheck&) = delete;

    // The decoder's next piece, once passed; 0 when none will come. The
    // piece given before is the decoder's no longer.
    std::uint32_t Next(const unsigned char*& Piece) {
        std::unique_lock<std::mutex> Guard(FLock);
        FReleased = FTaken;
        FWake.notify_all();
        FWake.wait(Guard, [&] { return FPassed > FTaken || FVerdict != TVerdict::Pending; });
        if (FPassed == FTaken)
            return 0;
        const std::size_t Slot = FTaken++ % RingPieces;
        Piece = FRing + Slot * InflateInputSize;
        return FSizes[Slot];
    }

    // The check's verdict, once the decoder wants no more pieces.
    bool Verdict() {
        std::unique_lock<std::mutex> Guard(FLock);
        FDecoderDone = true;
        FWake.notify_all();
        FWake.wait(Guard, [&] { return FVerdict != TVerdict::Pending; });
        return FVerdict == TVerdict::Strict;
    }

private:
    enum class TVerdict { Pending, Strict, Refused };

    // The check's thread: reads the next piece into a slot the decoder has
    // given back.
    std::size_t Read(const unsigned char*& Piece) {
        std::size_t Slot;
        {
            std::unique_lock<std::mutex> Guard(FLock);
            FPassed = FRead;
            FWake.notify_all();
            FWake.wait(Guard, [&] { return FAbort || FDecoderDone || FRead < FReleased + RingPieces; });
            if (FAbort || FEnded || (FStop != nullptr && FStop->load(std::memory_order_relaxed)))
                return 0;
            Slot = FRead % RingPieces;
        }
        unsigned char* Buffer = FRing + Slot * InflateInputSize;
        std::uint32_t Got = 0;
        // As the inline check's input: a failed or short read is the end.
        if (!FSource.Read(Buffer, InflateInputSize, Got) || Got < InflateInputSize)
            FEnded = true;
        if (Got == 0)
            return 0;
        std::lock_guard<std::mutex> Guard(FLock);
        FSizes[Slot] = Got;
        ++FRead;
        Piece = Buffer;
        return Got;
    }

    void Check() {
        auto NextPiece = [this](const unsigned char*& Piece) { return Read(Piece); };
        TCallPieces<decltype(NextPiece)> Pieces(NextPiece);
        const bool Strict = IsStrictZlibStream(Pieces, FSize);
        {
            std::lock_guard<std::mutex> Guard(FLock);
            if (Strict)
                FPassed = FRead;
            FVerdict = Strict ? TVerdict::Strict : TVerdict::Refused;
        }
        FWake.notify_all();
    }

    TReadFile& FSource;
    unsigned char* const FRing;
    const std::uint32_t FSize;
    const std::atomic<bool>* const FStop;
    bool FEnded = false; // the check's thread only
    std::mutex FLock;
    std::condition_variable FWake;
    // Pieces counted from the stream's start; guarded by FLock.
    std::uint64_t FRead = 0, FPassed = 0, FTaken = 0, FReleased = 0;
    std::uint32_t FSizes[RingPieces] = {};
    TVerdict FVerdict = TVerdict::Pending;
    bool FAbort = false, FDecoderDone = false;
    std::thread FThread; // last: starts once the rest is set
};

} // namespace

bool TEntryCopier::CheckWhole(TReadFile& Source, std::uint32_t Size, std::int64_t Start) {
    TInput Input(Source, FImpl->In.get());
    auto NextPiece = [&](const unsigned char*& Piece) -> std::size_t {
        PollStop();
        Piece = FImpl->In.get();
        return Input.Next();
    };
    TCallPieces<decltype(NextPiece)> Pieces(NextPiece);
    const bool Strict = IsStrictZlibStream(Pieces, Size);
    if (!Source.Seek(Start))
        ReadError();
    return Strict;
}

bool TEntryCopier::Fast(TReadFile& Source, TWriteFile* Target, std::uint32_t Size, std::uint64_t& Written,
                        TCheck Check) {
    TImpl& I = *FImpl;
    std::optional<TAheadCheck> Ahead;
    if (Check == TCheck::Ahead) {
        if (!I.Ring)
            I.Ring.reset(new unsigned char[RingPieces * InflateInputSize]);
        try {
            Ahead.emplace(Source, I.Ring.get(), Size, FStop);
        } catch (const std::system_error&) {
            Check = TCheck::Inline; // no thread to be had: the check goes inline
        }
    }
    TInput Input(Source, I.In.get());
    const unsigned char* Piece = I.In.get();
    auto Read = [&]() -> std::uint32_t {
        if (Ahead)
            return Ahead->Next(Piece);
        Piece = I.In.get();
        return Input.Next();
    };
    std::uint32_t Have = Read();
    if (Have < 2)
        return false;
    // Only a header zlib takes the same way: deflate with a 32 KiB window
    // (the history ISA-L keeps), no preset dictionary, a valid check.
    const unsigned Cmf = Piece[0], Flg = Piece[1];
    if (Cmf != 0x78 || (Flg & 0x20) != 0 || ((Cmf << 8) | Flg) % 31 != 0)
        return false;
    if (!I.Fast) {
        // Both or neither: a state without its stage must not be taken for
        // a ready one after an allocation failed.
        std::unique_ptr<unsigned char[]> Stage(new unsigned char[StageSize]);
        I.Fast = std::make_unique<inflate_state>();
        I.Stage = std::move(Stage);
    }
    inflate_state& S = *I.Fast;
    isal_inflate_init(&S);
    S.crc_flag = ISAL_ZLIB;
    S.next_in = const_cast<unsigned char*>(Piece);
    S.avail_in = Have;

    unsigned char* Stage = I.Stage.get();
    std::uint64_t Decoded = 0; // output so far; Stage holds [Written, Decoded)
    auto Flush = [&](bool AtEnd) {
        std::size_t Done = 0;
        const std::size_t Held = static_cast<std::size_t>(Decoded - Written);
        while (Held - Done > 0) {
            const std::size_t Piece = std::min<std::size_t>(CopyBufferSize, Held - Done);
            if (!AtEnd && (Piece < CopyBufferSize || Decoded - (Written + Piece) < FastMargin))
                break;
            if (Target != nullptr && !Target->Write(Stage + Done, static_cast<std::uint32_t>(Piece)))
                WriteError();
            Done += Piece;
            Written += Piece;
        }
        if (Done > 0 && Held > Done)
            std::memmove(Stage, Stage + Done, Held - Done);
    };

    // Decodes what the input piece held gives.
    enum class TState { More, Finished, Failed };
    TState State = TState::More;
    unsigned char Probe;
    auto Drain = [&] {
        while (State == TState::More && S.avail_in > 0) {
            PollStop();
            // Past Size bytes one more byte is asked for: the stream must
            // end there.
            const bool Probing = Decoded == Size;
            const std::size_t Held = static_cast<std::size_t>(Decoded - Written);
            S.next_out = Probing ? &Probe : Stage + Held;
            S.avail_out =
                Probing
                    ? 1
                    : static_cast<std::uint32_t>(std::min<std::uint64_t>(StageSize - Held, Size - Decoded));
            const std::uint32_t Room = S.avail_out, Available = S.avail_in;
            if (isal_inflate(&S) != ISAL_DECOMP_OK) {
                State = TState::Failed;
                return;
            }
            const std::uint32_t Produced = Room - S.avail_out;
            if (Probing && Produced > 0) {
                State = TState::Failed;
                return;
            }
            Decoded += Produced;
            if (S.block_state == ISAL_BLOCK_FINISH) {
                State = TState::Finished;
                return;
            }
            if (Produced == 0 && S.avail_in == Available && S.avail_out > 0) {
                State = TState::Failed; // no progress: nothing left to decode
                return;
            }
            Flush(false);
        }
    };
    auto Refill = [&] {
        Have = Read();
        if (Have == 0) {
            State = TState::Failed;
            return false;
        }
        S.next_in = const_cast<unsigned char*>(Piece);
        S.avail_in = Have;
        return true;
    };

    // The check goes ahead of ISA-L on the same pieces: a piece is decoded
    // once the check has passed over it, so that what is written lies
    // before anything zlib would refuse. The margin keeps back what ISA-L
    // gets from the bytes the check holds at the end of a piece and the
    // piece zlib would not finish when the check value is wrong.
    bool First = true;
    auto NextPiece = [&](const unsigned char*& Piece) -> std::size_t {
        if (!First) {
            Drain();
            if (State != TState::More || !Refill())
                return 0;
        }
        First = false;
        Piece = I.In.get();
        return Have;
    };
    TCallPieces<decltype(NextPiece)> Pieces(NextPiece);
    if (Check == TCheck::Inline && !IsStrictZlibStream(Pieces, Size))
        return false;
    for (Drain(); State == TState::More && Refill(); Drain()) {
    }
    if (State != TState::Finished || Decoded != Size || (Ahead && !Ahead->Verdict()))
        return false;
    Flush(true);
    return true;
}
#endif

void TEntryCopier::Run(TReadFile& Source, TWriteFile* Target, std::uint32_t Size, bool CheckEnd,
                       std::uint64_t Skip) {
    TImpl& I = *FImpl;
    unsigned char* Out = I.Out.get();
    TInput Input(Source, I.In.get());
    std::uint32_t Have = Input.Next();
    if (Have == 0)
        ReadError();

#ifdef OLVEN_HAVE_LIBDEFLATE
    // An entry that fits both buffers in one piece is inflated in one call,
    // when the check finds nothing zlib would refuse in that piece. Only an
    // exact success counts: the stream ends with a valid check value right
    // at Size bytes. Anything else goes the zlib way from the same input, so
    // that what is reported is zlib's verdict.
    bool Given = false;
    auto OnePiece = [&](const unsigned char*& Piece) -> std::size_t {
        Piece = I.In.get();
        return std::exchange(Given, true) ? 0 : Have;
    };
    TCallPieces<decltype(OnePiece)> Pieces(OnePiece);
    if (FOneShot && Size <= CopyBufferSize && IsStrictZlibStream(Pieces, Size)) {
        if (I.OneShot == nullptr)
            I.OneShot = libdeflate_alloc_decompressor();
        if (I.OneShot == nullptr)
            throw std::bad_alloc();
        std::size_t Used = 0, Produced = 0;
        if (libdeflate_zlib_decompress_ex(I.OneShot, I.In.get(), Have, Out, Size, &Used, &Produced) ==
                LIBDEFLATE_SUCCESS &&
            Produced == Size) {
            if (Target != nullptr && Size > 0 && !Target->Write(Out, Size))
                WriteError();
            return;
        }
    }
#endif

    z_stream& Z = I.Stream;
    int Result;
    auto Fail = [](int Code) { ThrowZlibFailure(Code); };
    if (!I.StreamReady) {
        Z = z_stream{};
        Result = inflateInit2(&Z, 15);
        if (Result != Z_OK)
            Fail(Result);
        I.StreamReady = true;
    } else {
        Result = inflateReset(&Z);
        if (Result != Z_OK)
            Fail(Result);
    }
    Z.next_in = I.In.get();
    Z.avail_in = Have;
    // Gives zlib the next input piece; false once the input has run out.
    auto Refill = [&] {
        Have = Input.Next();
        if (Have == 0)
            return false;
        Z.next_in = I.In.get();
        Z.avail_in = Have;
        return true;
    };

    bool Ended = false;
    std::uint32_t Left = Size;
    while (Left > 0) {
        PollStop();
        const std::uint32_t Piece = std::min(Left, CopyBufferSize);
        Z.next_out = Out;
        Z.avail_out = Piece;
        while (Z.avail_out > 0) {
            if (Z.avail_in == 0 && !Refill())
                ReadError();
            Result = inflate(&Z, Z_NO_FLUSH);
            if (Result == Z_STREAM_END) {
                if (Z.avail_out > 0)
                    ReadError(); // the stream holds fewer than Size bytes
                Ended = true;
                break;
            }
            if (Result == Z_NEED_DICT || Result < 0)
                Fail(Result);
        }
        // What the first decoder wrote already is not written again.
        const std::uint64_t End = static_cast<std::uint64_t>(Size - Left) + Piece;
        if (Target != nullptr && End > Skip && !Target->Write(Out, Piece))
            WriteError();
        Left -= Piece;
    }

    if (!CheckEnd || Ended)
        return;
    // The stream must end here: no further byte, then a valid check value.
    for (;;) {
        if (Z.avail_in == 0 && !Refill())
            throw EExtractError(Format(str::TestStreamUnterminated, {Size}));
        unsigned char Extra;
        Z.next_out = &Extra;
        Z.avail_out = 1;
        Result = inflate(&Z, Z_NO_FLUSH);
        if (Z.avail_out == 0)
            throw EExtractError(Format(str::TestStreamLonger, {Size}));
        if (Result == Z_STREAM_END)
            return;
        if (Result == Z_NEED_DICT || Result < 0)
            Fail(Result);
    }
}

std::size_t TEntryCopier::MemoryBound() {
    // zlib's state with its 32 KiB window, and libdeflate's, both well
    // below these allowances.
    std::size_t Bytes = sizeof(TImpl) + InflateInputSize + CopyBufferSize + 48 * 1024;
#ifdef OLVEN_HAVE_LIBDEFLATE
    Bytes += 64 * 1024;
#endif
#ifdef OLVEN_HAVE_ISAL
    Bytes += sizeof(inflate_state) + StageSize + RingPieces * InflateInputSize;
#endif
    return Bytes;
}

} // namespace olven
