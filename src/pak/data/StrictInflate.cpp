// The stream check by zlib's rules: whether zlib's inflate takes a zlib
// stream whole, walked symbol by symbol without producing output.
#include "StrictInflate.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>

namespace olven {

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

} // namespace olven
