// Inflate of entry data with the strict inflater (zlib streaming where a
// test asks for it), and the plain copy of stored data.
#include "Inflate.h"

#include "Format.h"
#include "Interrupt.h"
#include "Strings.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <utility>
#include <zlib.h>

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
    }
    TImpl(const TImpl&) = delete;
    TImpl& operator=(const TImpl&) = delete;

    std::unique_ptr<unsigned char[]> In;  // zlib's input, one piece of the volume
    std::unique_ptr<unsigned char[]> Out; // the copy buffer
    z_stream Stream{};
    bool StreamReady = false;
    std::unique_ptr<TStrictInflater> Strict; // made on first use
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
    // Whether a read has come to the end: no piece follows the last one.
    bool Ended() const { return FDone; }

private:
    TReadFile& FSource;
    unsigned char* FBuffer;
    bool FDone = false;
};

// The test's words for what a stream holds past its Size bytes.
std::string EndProblemText(TInflateEnd End, std::uint32_t Size) {
    switch (End) {
    case TInflateEnd::Done:
    case TInflateEnd::ReadError:
    case TInflateEnd::WriteError:
        break;
    case TInflateEnd::DataError:
        return ZlibResultText(Z_DATA_ERROR);
    case TInflateEnd::NeedDictionary:
        return ZlibResultText(Z_NEED_DICT);
    case TInflateEnd::Unterminated:
        return Format(str::TestStreamUnterminated, {Size});
    case TInflateEnd::Longer:
        return Format(str::TestStreamLonger, {Size});
    }
    return {};
}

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

void TEntryCopier::Inflate(TReadFile& Source, TWriteFile& Target, std::uint32_t Size, unsigned char* Output) {
    Decode(Source, &Target, Size, false, Output);
}

void TEntryCopier::Verify(TReadFile& Source, std::uint32_t Size) {
    Decode(Source, nullptr, Size, true, nullptr);
}

void TEntryCopier::Decode(TReadFile& Source, TWriteFile* Target, std::uint32_t Size, bool CheckEnd,
                          unsigned char* Output) {
    FEndProblem.clear();
    if (!FStrict) {
        Run(Source, Target, Size, CheckEnd, Output);
        return;
    }
    TImpl& I = *FImpl;
    if (!I.Strict)
        I.Strict = std::make_unique<TStrictInflater>();
    TInflateEnd AtEnd = TInflateEnd::Done;
    switch (I.Strict->Run(
        Source, Target, Size, CheckEnd, [this] { PollStop(); }, CheckEnd ? nullptr : &AtEnd, Output)) {
    case TInflateEnd::Done:
        FEndProblem = EndProblemText(AtEnd, Size);
        return;
    case TInflateEnd::ReadError:
        ReadError();
    case TInflateEnd::WriteError:
        WriteError();
    case TInflateEnd::DataError:
        ThrowZlibFailure(Z_DATA_ERROR);
    case TInflateEnd::NeedDictionary:
        ThrowZlibFailure(Z_NEED_DICT);
    case TInflateEnd::Unterminated:
        throw EExtractError(Format(str::TestStreamUnterminated, {Size}));
    case TInflateEnd::Longer:
        throw EExtractError(Format(str::TestStreamLonger, {Size}));
    }
}

void TEntryCopier::Run(TReadFile& Source, TWriteFile* Target, std::uint32_t Size, bool CheckEnd,
                       unsigned char* Output) {
    TImpl& I = *FImpl;
    unsigned char* Out = I.Out.get();
    TInput Input(Source, I.In.get());
    std::uint32_t Have = Input.Next();
    if (Have == 0)
        ReadError();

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
        if (Output != nullptr)
            Out = Output + (Size - Left);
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
        if (Target != nullptr && !Target->Write(Out, Piece))
            WriteError();
        Left -= Piece;
    }

    if (Ended)
        return;
    // The stream must end here: no further byte, then a valid check value.
    // Extraction looks only at the input it has read already; the test reads
    // on until it can tell.
    auto ProblemAtEnd = [&]() -> std::string {
        for (;;) {
            if (Z.avail_in == 0) {
                if (!CheckEnd && !Input.Ended())
                    return {}; // what lies beyond is not read
                if (!Refill())
                    return Format(str::TestStreamUnterminated, {Size});
            }
            unsigned char Extra;
            Z.next_out = &Extra;
            Z.avail_out = 1;
            Result = inflate(&Z, Z_NO_FLUSH);
            if (Z.avail_out == 0)
                return Format(str::TestStreamLonger, {Size});
            if (Result == Z_STREAM_END)
                return {};
            if (Result == Z_MEM_ERROR)
                Fail(Result);
            if (Result == Z_NEED_DICT || Result < 0)
                return ZlibResultText(Result);
        }
    };
    FEndProblem = ProblemAtEnd();
    if (CheckEnd && !FEndProblem.empty())
        throw EExtractError(FEndProblem);
}

std::size_t TEntryCopier::MemoryBound() {
    // zlib's state with its 32 KiB window, well below this allowance, and
    // the strict inflater's.
    return sizeof(TImpl) + InflateInputSize + CopyBufferSize + 48 * 1024 + TStrictInflater::MemoryBound();
}

} // namespace olven
