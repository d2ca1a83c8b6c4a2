// zlib inflate of entry data, faster decoders where a check by zlib's rules
// passes the stream, and the plain copy of stored data.
#include "Inflate.h"

#include "Format.h"
#include "Interrupt.h"
#include "Strings.h"

#include <algorithm>
#include <array>
#include <bit>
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
    // Whether a read has come to the end: no piece follows the last one.
    bool Ended() const { return FDone; }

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

// ------------------------------------------------------------- stream check

namespace {

constexpr unsigned MaxCodeBits = 15;

// Eight bytes as a little-endian number.
std::uint64_t LoadLittle64(const unsigned char* Bytes) {
    std::uint64_t Word;
    std::memcpy(&Word, Bytes, sizeof Word);
    if constexpr (std::endian::native == std::endian::big) {
        std::uint64_t Swapped = 0;
        for (unsigned I = 0; I < 8; ++I)
            Swapped |= std::uint64_t{Bytes[I]} << (8 * I);
        Word = Swapped;
    }
    return Word;
}

// The stream's bits, least significant first, pulled piece by piece.
class TBitReader {
public:
    explicit TBitReader(TStreamPieces& Pieces) : FPieces(Pieces) {}

    // Makes sure N bits (at most 57) are at hand; false when the stream
    // ends first.
    bool Need(unsigned N) {
        if (FCount >= N)
            return true;
        if (FEnd - FNext >= 8) {
            // Eight bytes at once; the bytes only partly taken are taken
            // again, with the same bits in the same places, next time.
            FBits |= LoadLittle64(FNext) << FCount;
            FNext += (63 - FCount) >> 3;
            FCount |= 56;
            return true;
        }
        while (FCount < N) {
            if (FNext == FEnd && !Pull())
                return false;
            FBits |= std::uint64_t{*FNext++} << FCount;
            FCount += 8;
        }
        return true;
    }
    std::uint32_t Peek(unsigned N) const {
        return static_cast<std::uint32_t>(FBits & ((std::uint64_t{1} << N) - 1));
    }
    std::uint64_t Bits() const { return FBits; }
    void Drop(unsigned N) {
        FBits >>= N;
        FCount -= N;
    }
    // N bits (N <= 57) as a number; false when the stream ends first.
    bool Take(unsigned N, std::uint32_t& Value) {
        if (!Need(N))
            return false;
        Value = Peek(N);
        Drop(N);
        return true;
    }
    void ToByte() { Drop(FCount % 8); }
    // Passes over Count bytes from a byte boundary.
    bool Skip(std::uint64_t Count) {
        const std::uint64_t Held = std::min<std::uint64_t>(Count, FCount / 8);
        Drop(static_cast<unsigned>(8 * Held));
        Count -= Held;
        if (Count == 0)
            return true;
        // The bit store is empty now; what it held beyond its count was
        // the start of bytes skipped here.
        FBits = 0;
        while (Count > 0) {
            if (FNext == FEnd && !Pull())
                return false;
            const std::uint64_t Step =
                std::min<std::uint64_t>(Count, static_cast<std::uint64_t>(FEnd - FNext));
            FNext += Step;
            Count -= Step;
        }
        return true;
    }

    // The store and the piece, for a loop that keeps them in registers
    // while at least 16 bytes of the piece are left; Resume takes them back.
    struct TState {
        std::uint64_t Bits;
        unsigned Count;
        const unsigned char* Next;
        const unsigned char* End;
    };
    TState State() const { return {FBits, FCount, FNext, FEnd}; }
    void Resume(const TState& S) {
        FBits = S.Bits;
        FCount = S.Count;
        FNext = S.Next;
    }

private:
    bool Pull() {
        const unsigned char* Piece = nullptr;
        const std::size_t Got = FPieces.Next(Piece);
        if (Got == 0)
            return false;
        FNext = Piece;
        FEnd = Piece + Got;
        return true;
    }

    TStreamPieces& FPieces;
    const unsigned char* FNext = nullptr;
    const unsigned char* FEnd = nullptr;
    std::uint64_t FBits = 0;
    unsigned FCount = 0;
};

// What code lengths make: a complete code, one code of one bit, no code at
// all, or a code that is over-subscribed or otherwise incomplete.
enum class TShape { Complete, OneShort, Empty, Bad };

// The shape of the code whose lengths are counted in Count (by length, 0
// not counted), the longest length used in Longest. Deflate allows no
// incomplete code but the one of a single one-bit code.
TShape ShapeOf(const std::uint16_t (&Count)[MaxCodeBits + 1], unsigned& Longest) {
    int Left = 1;
    Longest = 0;
    for (unsigned L = 1; L <= MaxCodeBits; ++L) {
        Left = 2 * Left - Count[L];
        if (Left < 0)
            return TShape::Bad;
        if (Count[L] > 0)
            Longest = L;
    }
    if (Longest == 0)
        return TShape::Empty;
    if (Left > 0)
        return Longest == 1 ? TShape::OneShort : TShape::Bad;
    return TShape::Complete;
}

// A canonical code built from code lengths the way deflate defines it:
// codes up to TableBits long are found in one look-up, longer ones and bit
// patterns no code has by walking the code lengths.
template <unsigned TableBits, unsigned MaxSymbols> class THuffman {
public:
    // Builds the code of the N lengths and says what it makes.
    TShape Build(const std::uint8_t* Lengths, unsigned N) {
        std::uint16_t Offsets[MaxCodeBits + 2] = {};
        std::fill(std::begin(FCount), std::end(FCount), std::uint16_t{0});
        for (unsigned S = 0; S < N; ++S)
            ++FCount[Lengths[S]];
        FCount[0] = 0;
        unsigned Longest = 0;
        const TShape Shape = ShapeOf(FCount, Longest);
        std::fill(std::begin(FTable), std::end(FTable), std::uint16_t{0});
        if (Shape == TShape::Empty || Shape == TShape::Bad)
            return Shape;
        std::uint32_t Code[MaxCodeBits + 1] = {};
        for (unsigned L = 1; L <= MaxCodeBits; ++L) {
            Code[L] = (Code[L - 1] + FCount[L - 1]) << 1;
            Offsets[L + 1] = static_cast<std::uint16_t>(Offsets[L] + FCount[L]);
        }
        for (unsigned S = 0; S < N; ++S) {
            const unsigned L = Lengths[S];
            if (L == 0)
                continue;
            FSymbols[Offsets[L]++] = static_cast<std::uint16_t>(S);
            const std::uint32_t C = Code[L]++;
            if (L > TableBits)
                continue;
            std::uint32_t Reversed = 0;
            for (unsigned B = 0; B < L; ++B)
                Reversed |= ((C >> B) & 1) << (L - 1 - B);
            for (std::uint32_t At = Reversed; At < (1u << TableBits); At += 1u << L)
                FTable[At] = static_cast<std::uint16_t>((L << 9) | S);
        }
        return Shape;
    }

    // The symbol whose code Pattern begins with, the code's length in
    // Length; -1 for a bit pattern that is no code. Pattern must hold
    // MaxCodeBits bits.
    int Lookup(std::uint64_t Pattern, unsigned& Length) const {
        const std::uint16_t Entry = FTable[Pattern & ((1u << TableBits) - 1)];
        if (Entry != 0) {
            Length = Entry >> 9;
            return Entry & 511;
        }
        // Canonical codes of one length are consecutive numbers, sent most
        // significant bit first.
        int Code = 0, First = 0, Index = 0;
        for (unsigned L = 1; L <= MaxCodeBits; ++L) {
            Code |= static_cast<int>(Pattern & 1);
            Pattern >>= 1;
            const int Count = FCount[L];
            if (Code - First < Count) {
                Length = L;
                return FSymbols[Index + Code - First];
            }
            Index += Count;
            First = (First + Count) << 1;
            Code <<= 1;
        }
        return -1;
    }

    // The next symbol, taken from Bits; -1 for no code. MaxCodeBits bits
    // must be at hand.
    int Decode(TBitReader& Bits) const {
        unsigned Length = 0;
        const int Symbol = Lookup(Bits.Bits(), Length);
        if (Symbol >= 0)
            Bits.Drop(Length);
        return Symbol;
    }

private:
    std::uint16_t FTable[1u << TableBits]; // (length << 9) | symbol; 0: walk the lengths
    std::uint16_t FCount[MaxCodeBits + 1];
    std::uint16_t FSymbols[MaxSymbols];
};

constexpr std::uint16_t LengthBase[29] = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
                                          31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
constexpr std::uint8_t LengthExtra[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                          2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
constexpr std::uint16_t DistanceBase[30] = {1,    2,    3,    4,    5,    7,    9,    13,    17,    25,
                                            33,   49,   65,   97,   129,  193,  257,  385,   513,   769,
                                            1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
constexpr std::uint8_t DistanceExtra[30] = {0, 0, 0, 0, 1, 1, 2, 2,  3,  3,  4,  4,  5,  5,  6,
                                            6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};
// The order in which a dynamic block gives the lengths of the code-length code.
constexpr std::uint8_t CodeLengthOrder[19] = {16, 17, 18, 0, 8,  7, 9,  6, 10, 5,
                                              11, 4,  12, 3, 13, 2, 14, 1, 15};

// A look-up entry of the literal/length and distance codes: the bits its
// code takes together with any extra bits (bits 0-7), the code's own length
// (8-11), what it is (12-15), and the base of a length or distance, or where
// a longer code's second-level table starts (16-31). One look-up thus gives
// all a step needs: how far to move and what the extra bits add to.
namespace entry {
constexpr std::uint32_t Literal = 1u << 12, End = 1u << 13, Bad = 1u << 14, Sub = 1u << 15;
constexpr unsigned Taken(std::uint32_t E) {
    return E & 0xff;
}
// The length or distance that E and the bits after its code give.
inline std::uint32_t Value(std::uint32_t E, std::uint64_t Bits) {
    return (E >> 16) +
           static_cast<std::uint32_t>((Bits & ((std::uint64_t{1} << Taken(E)) - 1)) >> ((E >> 8) & 15));
}
} // namespace entry

constexpr auto Reversed8 = [] {
    std::array<std::uint8_t, 256> Table{};
    for (unsigned I = 0; I < 256; ++I)
        for (unsigned B = 0; B < 8; ++B)
            Table[I] |= static_cast<std::uint8_t>(((I >> B) & 1) << (7 - B));
    return Table;
}();

// A canonical code in tables whose entries carry everything a step needs:
// codes up to TableBits long in one look-up, longer ones in a second table
// behind their first TableBits bits. Patterns no code has, and symbols zlib
// refuses, are Bad entries.
template <unsigned TableBits, unsigned MaxSymbols> class TFastCode {
public:
    // Builds the code of the N lengths, symbol S's entry made from Info[S]
    // (its kind, base and extra bits), and says what the lengths make.
    TShape Build(const std::uint8_t* Lengths, unsigned N, const std::uint32_t* Info) {
        std::uint16_t Count[MaxCodeBits + 1] = {};
        for (unsigned S = 0; S < N; ++S)
            ++Count[Lengths[S]];
        Count[0] = 0;
        unsigned Longest = 0;
        const TShape Shape = ShapeOf(Count, Longest);
        if (Shape != TShape::Complete)
            std::fill(FTable, FTable + Main, entry::Bad);
        if (Shape == TShape::Empty || Shape == TShape::Bad)
            return Shape;
        // The symbols by code length, then by value: the order of their codes.
        std::uint16_t Start[MaxCodeBits + 2] = {};
        for (unsigned L = 1; L <= MaxCodeBits; ++L)
            Start[L + 1] = static_cast<std::uint16_t>(Start[L] + Count[L]);
        const unsigned Total = Start[MaxCodeBits + 1];
        std::uint16_t Sorted[MaxSymbols];
        for (unsigned S = 0; S < N; ++S)
            if (Lengths[S] != 0)
                Sorted[Start[Lengths[S]]++] = static_cast<std::uint16_t>(S);
        // Codes sharing their first TableBits bits are neighbours in this
        // order, so each second-level table is filled in one run.
        const unsigned Wide = Longest > TableBits ? Longest - TableBits : 0;
        std::uint32_t Code = 0, Next = Main, Prefix = ~0u, Base = 0;
        unsigned Length = Lengths[Sorted[0]];
        for (unsigned K = 0; K < Total; ++K, ++Code) {
            const unsigned S = Sorted[K], L = Lengths[S];
            Code <<= L - Length;
            Length = L;
            const std::uint32_t Bits = Reverse(Code, L);
            const std::uint32_t E = Info[S] + L + (L << 8);
            if (L <= TableBits) {
                for (std::uint32_t At = Bits; At < Main; At += 1u << L)
                    FTable[At] = E;
                continue;
            }
            if ((Bits & (Main - 1)) != Prefix) {
                Prefix = Bits & (Main - 1);
                Base = Next;
                Next += 1u << Wide;
                FTable[Prefix] = entry::Sub | (Base << 16) | (Wide << 8);
            }
            for (std::uint32_t At = Bits >> TableBits; At < (1u << Wide); At += 1u << (L - TableBits))
                FTable[Base + At] = E;
        }
        return Shape;
    }

    // The entry of the code Bits begin with; MaxCodeBits bits must be at hand.
    std::uint32_t Find(std::uint64_t Bits) const {
        const std::uint32_t E = FTable[Bits & (Main - 1)];
        if ((E & entry::Sub) == 0) [[likely]]
            return E;
        return FTable[(E >> 16) + ((Bits >> TableBits) & ((1u << ((E >> 8) & 15)) - 1))];
    }

private:
    static constexpr std::uint32_t Main = 1u << TableBits;
    // A complete code has at least two codes behind each first-level entry
    // that leads on, each such entry with a table of at most this many.
    static constexpr std::uint32_t SubTables = (MaxSymbols / 2) << (MaxCodeBits - TableBits);

    static std::uint32_t Reverse(std::uint32_t Code, unsigned L) {
        const std::uint32_t Both =
            (std::uint32_t{Reversed8[Code & 0xff]} << 8) | Reversed8[(Code >> 8) & 0xff];
        return Both >> (16 - L);
    }

    std::uint32_t FTable[Main + SubTables];
};

constexpr auto LiteralInfo = [] {
    std::array<std::uint32_t, 288> Info{};
    for (unsigned S = 0; S < 256; ++S)
        Info[S] = entry::Literal;
    Info[256] = entry::End;
    for (unsigned S = 257; S < 286; ++S)
        Info[S] = (std::uint32_t{LengthBase[S - 257]} << 16) | LengthExtra[S - 257];
    Info[286] = Info[287] = entry::Bad;
    return Info;
}();

constexpr auto DistanceInfo = [] {
    std::array<std::uint32_t, 32> Info{};
    for (unsigned S = 0; S < 30; ++S)
        Info[S] = (std::uint32_t{DistanceBase[S]} << 16) | DistanceExtra[S];
    Info[30] = Info[31] = entry::Bad;
    return Info;
}();

struct TCodes {
    TFastCode<10, 288> Literals;
    TFastCode<8, 32> Distances;
};

bool ReadDynamicCodes(TBitReader& Bits, TCodes& Codes) {
    std::uint32_t Literals = 0, Distances = 0, CodeLengths = 0;
    if (!Bits.Take(5, Literals) || !Bits.Take(5, Distances) || !Bits.Take(4, CodeLengths))
        return false;
    Literals += 257;
    Distances += 1;
    CodeLengths += 4;
    if (Literals > 286 || Distances > 30)
        return false;
    std::uint8_t Lengths[286 + 30] = {};
    for (unsigned I = 0; I < CodeLengths; ++I) {
        std::uint32_t L = 0;
        if (!Bits.Take(3, L))
            return false;
        Lengths[CodeLengthOrder[I]] = static_cast<std::uint8_t>(L);
    }
    THuffman<7, 19> LengthCode;
    if (LengthCode.Build(Lengths, 19) != TShape::Complete)
        return false;
    const unsigned Total = Literals + Distances;
    for (unsigned I = 0; I < Total;) {
        if (!Bits.Need(MaxCodeBits + 7))
            return false;
        const int Symbol = LengthCode.Decode(Bits);
        if (Symbol < 0)
            return false;
        if (Symbol < 16) {
            Lengths[I++] = static_cast<std::uint8_t>(Symbol);
            continue;
        }
        std::uint8_t Repeated = 0;
        std::uint32_t Count = 0;
        if (Symbol == 16) {
            if (I == 0)
                return false;
            Repeated = Lengths[I - 1];
            Count = 3 + Bits.Peek(2);
            Bits.Drop(2);
        } else if (Symbol == 17) {
            Count = 3 + Bits.Peek(3);
            Bits.Drop(3);
        } else {
            Count = 11 + Bits.Peek(7);
            Bits.Drop(7);
        }
        if (Count > Total - I)
            return false;
        std::fill(Lengths + I, Lengths + I + Count, Repeated);
        I += Count;
    }
    if (Lengths[256] == 0)
        return false;
    const TShape Literal = Codes.Literals.Build(Lengths, Literals, LiteralInfo.data());
    const TShape Distance = Codes.Distances.Build(Lengths + Literals, Distances, DistanceInfo.data());
    return Literal != TShape::Bad && Literal != TShape::Empty && Distance != TShape::Bad;
}

void FixedCodes(TCodes& Codes) {
    std::uint8_t Lengths[288];
    std::fill(Lengths, Lengths + 144, std::uint8_t{8});
    std::fill(Lengths + 144, Lengths + 256, std::uint8_t{9});
    std::fill(Lengths + 256, Lengths + 280, std::uint8_t{7});
    std::fill(Lengths + 280, Lengths + 288, std::uint8_t{8});
    Codes.Literals.Build(Lengths, 288, LiteralInfo.data());
    std::fill(Lengths, Lengths + 32, std::uint8_t{5});
    Codes.Distances.Build(Lengths, 32, DistanceInfo.data());
}

// The symbols of one block up to its end-of-block code; Out counts the
// output. False where zlib refuses them or the output passes Size.
// While 16 bytes of the piece are left, the symbols of the block are taken
// without asking each time whether bits remain: a refill gives at least 56
// bits, enough for a literal and a length with its extra bits, and a second
// refill before a distance never runs short. Stops at the block's end
// (Ended), at a fault (false), or where the piece runs low. Literals are
// counted without comparing with Size each time: the output only grows, so
// the comparison at the end sees any excess.
bool CheckSymbolsFast(TBitReader& Reader, const TCodes& Codes, std::uint64_t& Produced, std::uint64_t Size,
                      bool& Ended) {
    TBitReader::TState S = Reader.State();
    std::uint64_t Out = Produced;
    bool Good = true;
    auto Refill = [&S] {
        S.Bits |= LoadLittle64(S.Next) << S.Count;
        S.Next += (63 - S.Count) >> 3;
        S.Count |= 56;
    };
    auto Drop = [&S](unsigned N) {
        S.Bits >>= N;
        S.Count -= N;
    };
    while (S.End - S.Next >= 16) {
        Refill();
        std::uint32_t E = Codes.Literals.Find(S.Bits);
        if (E & entry::Literal) {
            Drop(entry::Taken(E));
            ++Out;
            E = Codes.Literals.Find(S.Bits);
            if (E & entry::Literal) {
                Drop(entry::Taken(E));
                ++Out;
                continue;
            }
        }
        if (E & (entry::End | entry::Bad)) {
            Ended = (E & entry::End) != 0;
            Good = Ended;
            Drop(entry::Taken(E));
            break;
        }
        const std::uint32_t Copy = entry::Value(E, S.Bits);
        Drop(entry::Taken(E));
        if (S.Count < MaxCodeBits + 13)
            Refill();
        const std::uint32_t D = Codes.Distances.Find(S.Bits);
        const std::uint32_t Distance = entry::Value(D, S.Bits);
        Drop(entry::Taken(D));
        if ((D & entry::Bad) || Distance > Out) {
            Good = false;
            break;
        }
        Out += Copy;
        if (Out > Size) {
            Good = false;
            break;
        }
    }
    Reader.Resume(S);
    Produced = Out;
    return Good && Out <= Size;
}

bool CheckSymbols(TBitReader& Bits, const TCodes& Codes, std::uint64_t& Out, std::uint64_t Size) {
    for (;;) {
        bool Ended = false;
        if (!CheckSymbolsFast(Bits, Codes, Out, Size, Ended))
            return false;
        if (Ended)
            return true;
        // A valid stream has at least its check value after any symbol, so
        // asking for the longest step never fails on one zlib takes.
        if (!Bits.Need(MaxCodeBits + 5))
            return false;
        const std::uint32_t E = Codes.Literals.Find(Bits.Bits());
        if (E & entry::Bad)
            return false;
        if (E & entry::Literal) {
            Bits.Drop(entry::Taken(E));
            if (++Out > Size)
                return false;
            continue;
        }
        if (E & entry::End) {
            Bits.Drop(entry::Taken(E));
            return true;
        }
        const std::uint32_t Copy = entry::Value(E, Bits.Bits());
        Bits.Drop(entry::Taken(E));
        if (!Bits.Need(MaxCodeBits + 13))
            return false;
        const std::uint32_t D = Codes.Distances.Find(Bits.Bits());
        if (D & entry::Bad)
            return false;
        const std::uint32_t Distance = entry::Value(D, Bits.Bits());
        Bits.Drop(entry::Taken(D));
        if (Distance > Out)
            return false;
        Out += Copy;
        if (Out > Size)
            return false;
    }
}

} // namespace

bool IsStrictZlibStream(TStreamPieces& Pieces, std::uint64_t Size) {
    TBitReader Bits(Pieces);
    std::uint32_t Cmf = 0, Flg = 0;
    if (!Bits.Take(8, Cmf) || !Bits.Take(8, Flg))
        return false;
    if ((Cmf & 15) != 8 || (Cmf >> 4) > 7 || (Flg & 0x20) != 0 || ((Cmf << 8) | Flg) % 31 != 0)
        return false;
    TCodes Codes;
    std::uint64_t Out = 0;
    for (bool Last = false; !Last;) {
        std::uint32_t Final = 0, Type = 0;
        if (!Bits.Take(1, Final) || !Bits.Take(2, Type))
            return false;
        Last = Final != 0;
        if (Type == 0) {
            Bits.ToByte();
            std::uint32_t Length = 0, Complement = 0;
            if (!Bits.Take(16, Length) || !Bits.Take(16, Complement) || Length != (~Complement & 0xffff))
                return false;
            Out += Length;
            if (Out > Size || !Bits.Skip(Length))
                return false;
            continue;
        }
        if (Type == 1)
            FixedCodes(Codes);
        else if (Type != 2 || !ReadDynamicCodes(Bits, Codes))
            return false;
        if (!CheckSymbols(Bits, Codes, Out, Size))
            return false;
    }
    Bits.ToByte();
    return Out == Size && Bits.Need(32);
}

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
    FEndProblem.clear();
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
