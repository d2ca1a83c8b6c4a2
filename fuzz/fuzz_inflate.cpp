// Fuzz target: the strict inflater against zlib's streaming inflate on
// deflate streams written field by field.
//
// The input is not the stream itself but a little program that writes one:
// block types, HLIT, HDIST and HCLEN, the code-length code's lengths, the
// code lengths and the repeats that send them (past the end too), then
// symbols of the codes so made, or raw bits where a code has none (the
// unused half of a one-bit code, an empty distance code, symbols beyond the
// defined ones in a fixed block). Mutating the program mutates those fields
// directly, where flipping bits of a compressed stream almost never yields
// another valid header. A stored prefix of 40,000 or 70,000 bytes moves the
// rest past an output piece or past an input piece. The check value is that
// of what zlib makes of the stream, unless the program spoils it; the size
// asked for is that output's, or a little less or more.
//
// Extracting and testing, the copier with the strict inflater (through its
// own buffer and straight into the whole output) and with zlib's inflate
// must give the same failure text, the same test verdict, the same pieces
// and bytes, and read the same pieces of the stream. Any difference aborts.
// The number of streams tried goes to stderr every 2^20 runs and at the end.
#include "DeflateBits.h"
#include "Inflate.h"
#include "MemoryFile.h"
#include "PieceWrite.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <tuple>
#include <vector>
#include <zlib.h>

using namespace olven;

namespace {

class TProgram {
public:
    TProgram(const std::uint8_t* Data, std::size_t Size) : FData(Data), FSize(Size) {}
    std::uint8_t Byte() { return FPos < FSize ? FData[FPos++] : 0; }
    bool Empty() const { return FPos >= FSize; }

private:
    const std::uint8_t* FData;
    std::size_t FSize;
    std::size_t FPos = 0;
};

using TBits = test::TDeflateBits;

struct TCode : test::TCanonicalCode {
    explicit TCode(const std::vector<unsigned>& L) : TCanonicalCode(L) {}
    // The symbol's code, or Raw bits from the program where it has none.
    void Put(TBits& W, unsigned Symbol, TProgram& P) const {
        if (Symbol < Lengths.size() && Lengths[Symbol] != 0)
            W.Code(Codes[Symbol] & ((1u << Lengths[Symbol]) - 1), Lengths[Symbol]);
        else
            W.Bits(P.Byte(), 1 + P.Byte() % 8);
    }
};

const unsigned LengthExtra[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                  2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
const unsigned DistanceExtra[32] = {0, 0, 0, 0, 1, 1, 2,  2,  3,  3,  4,  4,  5,  5,  6,  6,
                                    7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13, 14, 14};

// Literals, lengths with distances, and raw bits, from the program.
void Symbols(TBits& W, TProgram& P, const TCode& Literals, const TCode& Distances) {
    const unsigned Count = P.Byte() % 48;
    for (unsigned I = 0; I < Count && !P.Empty(); ++I) {
        const std::uint8_t Pick = P.Byte();
        if (Pick < 150) {
            const unsigned Symbol =
                Literals.Coded.empty() ? Pick : Literals.Coded[Pick % Literals.Coded.size()];
            if (Symbol != 256)
                Literals.Put(W, Symbol, P);
        } else if (Pick < 245) {
            const unsigned Symbol = 257 + Pick % 31;
            Literals.Put(W, Symbol, P);
            W.Bits(P.Byte(), Symbol - 257 < 29 ? LengthExtra[Symbol - 257] : 0);
            const unsigned Far = (P.Byte() & 0x80) != 0 && !Distances.Coded.empty()
                                     ? Distances.Coded[P.Byte() % Distances.Coded.size()]
                                     : P.Byte() % 32;
            Distances.Put(W, Far, P);
            W.Bits(static_cast<std::uint32_t>(P.Byte()) | (static_cast<std::uint32_t>(P.Byte()) << 8),
                   DistanceExtra[Far]);
        } else {
            W.Bits(P.Byte(), 1 + P.Byte() % 8);
        }
    }
    Literals.Put(W, 256, P);
}

void DynamicBlock(TBits& W, TProgram& P) {
    static const unsigned Order[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};
    const unsigned Hlit = P.Byte() % 32, Hdist = P.Byte() % 32, Hclen = P.Byte() % 16;
    W.Bits(Hlit, 5);
    W.Bits(Hdist, 5);
    W.Bits(Hclen, 4);
    std::vector<unsigned> CodeLengths(19, 0);
    for (unsigned I = 0; I < Hclen + 4; ++I) {
        CodeLengths[Order[I]] = P.Byte() % 8;
        W.Bits(CodeLengths[Order[I]], 3);
    }
    const TCode LengthCode(CodeLengths);
    // The lengths in runs: a length and how often it comes; now and then a
    // repeat symbol with extra bits from the program instead.
    const unsigned Total = Hlit + 257 + Hdist + 1;
    std::vector<unsigned> All;
    while (All.size() < Total && !P.Empty()) {
        const std::uint8_t Run = P.Byte();
        if ((Run & 0xf0) == 0xf0) {
            const unsigned Repeat = 16 + Run % 3;
            LengthCode.Put(W, Repeat, P);
            const std::uint32_t Extra = P.Byte();
            const unsigned Bits = Repeat == 16 ? 2 : Repeat == 17 ? 3 : 7;
            W.Bits(Extra, Bits);
            const unsigned Times = (Repeat == 18 ? 11 : 3) + (Extra & ((1u << Bits) - 1));
            const unsigned Value = Repeat == 16 && !All.empty() ? All.back() : 0;
            for (unsigned K = 0; K < Times; ++K)
                All.push_back(Value);
            continue;
        }
        for (unsigned K = 0; K <= (Run >> 4) && All.size() < Total; ++K) {
            LengthCode.Put(W, Run & 15, P);
            All.push_back(Run & 15);
        }
    }
    All.resize(Total, 0);
    const TCode Literals(std::vector<unsigned>(All.begin(), All.begin() + Hlit + 257));
    const TCode Distances(std::vector<unsigned>(All.begin() + Hlit + 257, All.end()));
    Symbols(W, P, Literals, Distances);
}

std::string Program(TProgram& P, std::size_t Prefix) {
    TBits W;
    const std::string Filler(Prefix, 'p');
    W.Stored(Filler);
    static const TCode Fixed([] {
        std::vector<unsigned> L(288, 8);
        std::fill(L.begin() + 144, L.begin() + 256, 9u);
        std::fill(L.begin() + 256, L.begin() + 280, 7u);
        return L;
    }());
    static const TCode FixedDistances(std::vector<unsigned>(32, 5));
    const unsigned Blocks = 1 + P.Byte() % 3;
    for (unsigned B = 0; B < Blocks; ++B) {
        const std::uint8_t Kind = P.Byte();
        W.Bits(B + 1 == Blocks ? 1 : 0, 1);
        W.Bits(Kind % 4, 2);
        if (Kind % 4 == 0) {
            W.Align();
            const unsigned Length = P.Byte() % 200;
            W.Bits(Length, 16);
            W.Bits((Kind & 0x80) != 0 ? P.Byte() : ~Length & 0xffff, 16);
            W.Append(std::string(Length, 's'));
        } else if (Kind % 4 == 1) {
            Symbols(W, P, Fixed, FixedDistances);
        } else if (Kind % 4 == 2) {
            DynamicBlock(W, P);
        }
    }
    W.Bits(0, 16); // room for a decoder that takes more bits than written
    return W.Bytes();
}

// The stream with the check value of what zlib makes of Raw, and the size
// of that.
std::pair<std::string, std::uint32_t> AsZlibSees(const std::string& Raw) {
    std::string Out(1u << 20, '\0');
    z_stream Z{};
    inflateInit2(&Z, -15);
    Z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(Raw.data()));
    Z.avail_in = static_cast<uInt>(Raw.size());
    Z.next_out = reinterpret_cast<Bytef*>(Out.data());
    Z.avail_out = static_cast<uInt>(Out.size());
    inflate(&Z, Z_FINISH);
    const auto Made = static_cast<std::uint32_t>(Z.total_out);
    inflateEnd(&Z);
    return {test::ZlibAround(Raw, Out.substr(0, Made)), Made};
}

// The input, with the size of every read asked for.
class TCountedRead final : public TReadFile {
public:
    TCountedRead(const unsigned char* Data, std::size_t Size) : FFile(Data, Size) {}
    bool Read(void* Buffer, std::uint32_t Count, std::uint32_t& Delivered) override {
        Asked.push_back(Count);
        return FFile.Read(Buffer, Count, Delivered);
    }
    bool Seek(std::int64_t Position) override { return FFile.Seek(Position); }
    std::int64_t Size() override { return FFile.Size(); }
    TErrorCode LastError() const override { return 0; }
    std::vector<std::uint32_t> Asked;

private:
    fuzz::TMemoryReadFile FFile;
};

using TCollect = test::TPieceWrite;

// Where the decoders write: zlib's own inflate, the strict inflater through
// its own buffer, and the strict inflater straight into the whole output.
enum class TDecoder { Zlib, Strict, StrictInto };

auto Run(const std::string& Stream, std::uint32_t Size, TDecoder Decoder) {
    // One copier of each kind for every run, as extraction keeps one for a
    // run of entries: nothing of one stream may carry over to the next.
    static TEntryCopier Copiers[2];
    const bool Strict = Decoder != TDecoder::Zlib;
    TEntryCopier& Copier = Copiers[Strict ? 1 : 0];
    Copier.SetStrict(Strict);
    const auto* Data = reinterpret_cast<const unsigned char*>(Stream.data());
    TCountedRead In(Data, Stream.size());
    TCollect Out;
    std::vector<unsigned char> Whole(Decoder == TDecoder::StrictInto ? Size : 0);
    std::string Error, Check;
    try {
        Copier.Inflate(In, Out, Size, Whole.empty() ? nullptr : Whole.data());
    } catch (const EExtractError& E) {
        Error = E.what();
    }
    // Straight into the whole output, the pieces are its parts in order.
    if (!Whole.empty() && Whole.size() >= Out.Bytes.size() &&
        !std::equal(Out.Bytes.begin(), Out.Bytes.end(), Whole.begin(),
                    [](char A, unsigned char B) { return static_cast<unsigned char>(A) == B; }))
        std::abort();
    TCountedRead Again(Data, Stream.size());
    try {
        Copier.Verify(Again, Size);
    } catch (const EExtractError& E) {
        Check = E.what();
    }
    return std::make_tuple(Error, Check, Out.Pieces, Out.Bytes, In.Asked, Again.Asked);
}

std::uint64_t Tried = 0;

void SayTried() {
    std::fprintf(stderr, "fuzz_inflate: %llu streams tried against zlib\n",
                 static_cast<unsigned long long>(Tried));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* Data, std::size_t Size) {
    if (Tried++ == 0)
        std::atexit(SayTried);
    else if ((Tried & ((1u << 20) - 1)) == 0)
        SayTried();
    TProgram P(Data, Size);
    const std::uint8_t Prefix = P.Byte();
    const std::string Raw = Program(P, (Prefix & 1) != 0 ? 70000 : (Prefix & 2) != 0 ? 40000 : 0);
    auto [Stream, Produced] = AsZlibSees(Raw);
    if ((Prefix & 0x20) != 0 && Stream.size() > 2)
        Stream[Stream.size() - 1 - (Prefix >> 6)] ^= 0x10;
    static const std::int64_t Changes[] = {0, 0, 0, 0, -1, 1, -61440, 300};
    const std::int64_t Wanted = std::int64_t{Produced} + Changes[(Prefix >> 2) & 7];
    const auto Asked = static_cast<std::uint32_t>(std::max<std::int64_t>(Wanted, 0));
    const auto Zlib = Run(Stream, Asked, TDecoder::Zlib);
    if (Run(Stream, Asked, TDecoder::Strict) != Zlib || Run(Stream, Asked, TDecoder::StrictInto) != Zlib)
        std::abort();
    return 0;
}
