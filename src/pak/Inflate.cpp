// zlib inflate of entry data, and the plain copy of stored data.
#include "Inflate.h"

#include "Format.h"
#include "Interrupt.h"
#include "Strings.h"

#include <algorithm>
#include <zlib.h>

#ifdef OLVEN_HAVE_LIBDEFLATE
#include <libdeflate.h>
#endif
#ifdef OLVEN_HAVE_ISAL
#include <cstring>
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

} // namespace

TEntryCopier::TEntryCopier() : FImpl(std::make_unique<TImpl>()) {}

TEntryCopier::~TEntryCopier() = default;
TEntryCopier::TEntryCopier(TEntryCopier&&) noexcept = default;
TEntryCopier& TEntryCopier::operator=(TEntryCopier&&) noexcept = default;

void TEntryCopier::PollStop() const {
    if (FStop != nullptr && FStop->load(std::memory_order_relaxed))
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
        if (Fast(Source, Target, Size, Written))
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
// The pieces are those zlib writes. On damaged data ISA-L may get further
// than zlib before it fails (up to about 29 KB in 80,000 damaged streams),
// and zlib redoes the entry and gives the verdict. The margin keeps such
// bytes from being written as far as that was measured; it is not a bound:
// a stream that ISA-L decodes more than the margin past zlib's failure would
// leave bytes zlib does not produce in the failing entry's partial file.
constexpr std::size_t StageSize = 8 * std::size_t{CopyBufferSize};
constexpr std::uint64_t FastMargin = 262144;

} // namespace

bool TEntryCopier::Fast(TReadFile& Source, TWriteFile* Target, std::uint32_t Size, std::uint64_t& Written) {
    TImpl& I = *FImpl;
    TInput Input(Source, I.In.get());
    std::uint32_t Have = Input.Next();
    if (Have < 2)
        return false;
    // Only a header zlib takes the same way: deflate with a 32 KiB window
    // (the history ISA-L keeps), no preset dictionary, a valid check.
    const unsigned Cmf = I.In[0], Flg = I.In[1];
    if (Cmf != 0x78 || (Flg & 0x20) != 0 || ((Cmf << 8) | Flg) % 31 != 0)
        return false;
    if (!I.Fast) {
        I.Fast = std::make_unique<inflate_state>();
        I.Stage.reset(new unsigned char[StageSize]);
    }
    inflate_state& S = *I.Fast;
    isal_inflate_init(&S);
    S.crc_flag = ISAL_ZLIB;
    S.next_in = I.In.get();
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

    unsigned char Probe;
    for (;;) {
        PollStop();
        if (S.avail_in == 0) {
            Have = Input.Next();
            if (Have == 0)
                return false;
            S.next_in = I.In.get();
            S.avail_in = Have;
        }
        // Past Size bytes one more byte is asked for: the stream must end
        // there.
        const bool Probing = Decoded == Size;
        const std::size_t Held = static_cast<std::size_t>(Decoded - Written);
        S.next_out = Probing ? &Probe : Stage + Held;
        S.avail_out =
            Probing ? 1
                    : static_cast<std::uint32_t>(std::min<std::uint64_t>(StageSize - Held, Size - Decoded));
        const std::uint32_t Room = S.avail_out, Available = S.avail_in;
        if (isal_inflate(&S) != ISAL_DECOMP_OK)
            return false;
        const std::uint32_t Produced = Room - S.avail_out;
        if (Probing && Produced > 0)
            return false;
        Decoded += Produced;
        if (S.block_state == ISAL_BLOCK_FINISH)
            break;
        if (Produced == 0 && S.avail_in == Available && S.avail_out > 0)
            return false; // no progress: nothing left to decode
        Flush(false);
    }
    if (Decoded != Size)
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
    // An entry that fits both buffers in one piece is inflated in one call.
    // Only an exact success counts: the stream ends with a valid check value
    // right at Size bytes. Anything else goes the zlib way from the same
    // input, so that what is reported is zlib's verdict.
    if (FOneShot && Size <= CopyBufferSize) {
        if (I.OneShot == nullptr)
            I.OneShot = libdeflate_alloc_decompressor();
        std::size_t Used = 0, Produced = 0;
        if (I.OneShot != nullptr &&
            libdeflate_zlib_decompress_ex(I.OneShot, I.In.get(), Have, Out, Size, &Used, &Produced) ==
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
    if (!I.StreamReady) {
        Z = z_stream{};
        Result = inflateInit2(&Z, 15);
        if (Result != Z_OK)
            throw EExtractError(ZlibResultText(Result));
        I.StreamReady = true;
    } else {
        Result = inflateReset(&Z);
        if (Result != Z_OK)
            throw EExtractError(ZlibResultText(Result));
    }
    Z.next_in = I.In.get();
    Z.avail_in = Have;

    bool Ended = false;
    std::uint32_t Left = Size;
    while (Left > 0) {
        PollStop();
        const std::uint32_t Piece = std::min(Left, CopyBufferSize);
        Z.next_out = Out;
        Z.avail_out = Piece;
        while (Z.avail_out > 0) {
            if (Z.avail_in == 0) {
                Have = Input.Next();
                if (Have == 0)
                    ReadError();
                Z.next_in = I.In.get();
                Z.avail_in = Have;
            }
            Result = inflate(&Z, Z_NO_FLUSH);
            if (Result == Z_STREAM_END) {
                if (Z.avail_out > 0)
                    ReadError(); // the stream holds fewer than Size bytes
                Ended = true;
                break;
            }
            if (Result == Z_NEED_DICT || Result < 0)
                throw EExtractError(ZlibResultText(Result));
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
        if (Z.avail_in == 0) {
            Have = Input.Next();
            if (Have == 0)
                throw EExtractError(Format(str::TestStreamUnterminated, {Size}));
            Z.next_in = I.In.get();
            Z.avail_in = Have;
        }
        unsigned char Extra;
        Z.next_out = &Extra;
        Z.avail_out = 1;
        Result = inflate(&Z, Z_NO_FLUSH);
        if (Z.avail_out == 0)
            throw EExtractError(Format(str::TestStreamLonger, {Size}));
        if (Result == Z_STREAM_END)
            return;
        if (Result == Z_NEED_DICT || Result < 0)
            throw EExtractError(ZlibResultText(Result));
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
    Bytes += sizeof(inflate_state) + StageSize;
#endif
    return Bytes;
}

} // namespace olven
