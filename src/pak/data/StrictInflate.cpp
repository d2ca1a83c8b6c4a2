// zlib's inflate by zlib's rules, done by a decoder of our own, in one pass
// with every outcome zlib's.
#include "StrictInflate.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <zlib.h>

#ifdef OLVEN_HAVE_LIBDEFLATE
#include <libdeflate.h>
#endif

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
        const std::uint32_t E = First(Bits);
        if ((E & entry::Sub) == 0) [[likely]]
            return E;
        return Second(E, Bits);
    }
    // Find in two steps: the first-level entry, and for a Sub entry the one
    // of its second-level table.
    std::uint32_t First(std::uint64_t Bits) const { return FTable[Bits & (Main - 1)]; }
    std::uint32_t Second(std::uint32_t E, std::uint64_t Bits) const {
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
        Info[S] = entry::Literal | (S << 16);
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
    TFastCode<11, 288> Literals;
    TFastCode<8, 32> Distances;
};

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

} // namespace

// ------------------------------------------------------------------ inflater

namespace {

// The history a match may reach back into, and the output pieces the stage
// holds beyond it before it slides.
constexpr std::size_t WindowSize = 32768;
constexpr std::size_t StagePieces = 8;
constexpr std::size_t StageSize = WindowSize + StagePieces * CopyBufferSize;
// The fast loop's room: a step of it refills up to three times, each
// reading eight bytes and moving on at most seven (22 bytes); it writes two
// literals and a match, whose copy writes at most 272 bytes (CopyWide).
constexpr std::size_t FastInput = 32;
constexpr std::size_t FastOutput = 2 + 272;

// Copies a match of Count bytes from Distance bytes back, in words where
// the bytes a word reads are all written already. It writes whole words,
// up to 15 bytes past the match and at most 272 bytes for the longest one;
// those past the match are overwritten later, and the caller's room allows
// for them.
inline void CopyWide(unsigned char* To, std::uint32_t Distance, std::uint32_t Count) {
    const unsigned char* From = To - Distance;
    if (Distance >= 16) {
        // Most matches are short: one step without asking.
        std::memcpy(To, From, 16);
        for (std::uint32_t K = 16; K < Count; K += 16)
            std::memcpy(To + K, From + K, 16);
    } else if (Distance >= 8) {
        for (std::uint32_t K = 0; K < Count; K += 8)
            std::memcpy(To + K, From + K, 8);
    } else if (Distance == 1) {
        const std::uint64_t Word = From[0] * std::uint64_t{0x0101010101010101};
        for (std::uint32_t K = 0; K < Count; K += 8)
            std::memcpy(To + K, &Word, 8);
    } else {
        for (std::uint32_t K = 0; K < Count; ++K)
            To[K] = From[K];
    }
}

std::uint32_t Adler(std::uint32_t Value, const unsigned char* Bytes, std::size_t Count) {
    if (Count == 0)
        return Value;
#ifdef OLVEN_HAVE_LIBDEFLATE
    return libdeflate_adler32(Value, Bytes, Count);
#else
    while (Count > 0) {
        const auto Part = static_cast<uInt>(std::min<std::size_t>(Count, 1u << 30));
        Value = static_cast<std::uint32_t>(adler32(Value, Bytes, Part));
        Bytes += Part;
        Count -= Part;
    }
    return Value;
#endif
}

// The length a look-up entry's code has, as zlib counts it for a pattern
// no code has: one bit (such patterns occur only in codes of one code of
// one bit, or of none).
unsigned CodeLength(std::uint32_t E) {
    const unsigned Length = (E >> 8) & 15;
    return Length == 0 ? 1 : Length;
}

} // namespace

struct TStrictInflater::TState {
    // zlib's modes, where a step can stop for input or output.
    enum class TMode : std::uint8_t {
        Header,
        DictionaryId,
        Type,
        Stored,
        Copy,
        Table,
        LengthLengths,
        CodeLengths,
        Length,
        LengthExtra,
        Distance,
        DistanceExtra,
        Match,
        Literal,
        Check,
        Done,
    };
    // What stopped the decoding.
    enum class TStop { Input, Output, End, Error, Dictionary };

    std::unique_ptr<unsigned char[]> In{new unsigned char[InflateInputSize]};
    std::unique_ptr<unsigned char[]> Stage{new unsigned char[StageSize + 8]};
    // Where the output goes: the stage, or the caller's buffer of the whole
    // output, which then needs no sliding.
    unsigned char* Output = nullptr;
    std::size_t OutputSize = 0;
    TCodes Codes;
    THuffman<7, 19> LengthCode;

    // Input: the piece being read and the bits taken from it, zlib's way:
    // a byte is taken only once a step needs a bit of it.
    const unsigned char* Next = nullptr;
    const unsigned char* End = nullptr;
    bool InputOver = false;
    std::uint64_t Hold = 0;
    unsigned Bits = 0;

    // Output: the stage holds the history and the piece being filled, from
    // Written to Limit; Base is what slid out before the stage's start.
    std::size_t Pos = 0, Limit = 0, Written = 0, Summed = 0;
    std::uint64_t Base = 0;
    std::uint32_t Sum = 1; // Adler-32 of the output up to Summed

    TMode Mode = TMode::Header;
    bool Last = false, EmptyLengthCode = false;
    bool Refused = false; // the fast loop met a code zlib refuses
    std::uint32_t Length = 0, Offset = 0;
    unsigned Extra = 0, Lengths = 0, Distances = 0, CodeCount = 0, Have = 0;
    std::uint8_t Lens[286 + 30] = {};

    void Reset() {
        Next = End = nullptr;
        InputOver = false;
        Hold = 0;
        Bits = 0;
        Pos = Limit = Written = Summed = 0;
        Base = 0;
        Sum = 1;
        Mode = TMode::Header;
        Last = EmptyLengthCode = Refused = false;
        Length = Offset = 0;
        Extra = Have = 0;
    }

    // The next input piece; false once there is none (as the copy's input:
    // a failed or short read is the last).
    bool Refill(TReadFile& Source) {
        if (InputOver)
            return false;
        std::uint32_t Got = 0;
        if (!Source.Read(In.get(), InflateInputSize, Got) || Got < InflateInputSize)
            InputOver = true;
        Next = In.get();
        End = Next + Got;
        return Got > 0;
    }

    // ---- bits, taken byte by byte as zlib takes them
    bool Pull() {
        if (Next == End)
            return false;
        Hold |= std::uint64_t{*Next++} << Bits;
        Bits += 8;
        return true;
    }
    bool Need(unsigned N) {
        while (Bits < N)
            if (!Pull())
                return false;
        return true;
    }
    std::uint32_t Peek(unsigned N) const {
        return static_cast<std::uint32_t>(Hold & ((std::uint64_t{1} << N) - 1));
    }
    void Drop(unsigned N) {
        Hold >>= N;
        Bits -= N;
    }
    void ToByte() { Drop(Bits & 7); }
    // The entry of the code the bits begin with, once its bits are there.
    template <typename TCode> bool NeedCode(const TCode& Code, std::uint32_t& E) {
        for (;;) {
            E = Code.Find(Hold);
            if (CodeLength(E) <= Bits)
                return true;
            if (!Pull())
                return false;
        }
    }

    std::uint64_t Total() const { return Base + Pos; }

    // ---- the steps
    TStop Decode();
    bool DynamicTable(TStop& Stop);
    void Fast();
    void Near();
    bool CopyMatch(std::size_t Room);
};

namespace {

// The bits of the fast loops, taken from the input eight bytes at a time:
// at least 56 are at hand after a refill, and the whole bytes not used go
// back when the loop ends, so that the steps after it see the input zlib's
// would. The low byte of Count is the number of bits at hand; Take leaves
// what lies above it undefined, which saves cutting an entry to its count.
struct TWordBits {
    std::uint64_t Hold;
    std::uint32_t Count;
    const unsigned char* Next;

    void Refill() {
        Hold |= LoadLittle64(Next) << (Count & 63);
        Next += 7 - ((Count >> 3) & 7);
        Count |= 56;
    }
    void Take(std::uint32_t E) {
        Hold >>= entry::Taken(E);
        Count -= E;
    }
    unsigned AtHand() const { return Count & 63; }
    // Whole bytes not used go back to the input; Hold keeps the rest.
    void PutBack() {
        Count &= 63;
        Next -= Count >> 3;
        Count &= 7;
        Hold &= (std::uint64_t{1} << Count) - 1;
    }
};

} // namespace

// The symbols of a block while both the input piece and the output piece
// have room for any symbol. Ends at the block's end, at a code zlib refuses
// (Refused), at a distance too far back (left to the match step, which
// finds it as zlib's does) or where room runs low.
void TStrictInflater::TState::Fast() {
    // Locals only: the output's byte stores could alias any member, which
    // would have them loaded again after every store.
    TWordBits W{Hold, Bits, Next};
    const unsigned char* const InputStop = End - FastInput;
    unsigned char* const Out = Output;
    unsigned char* To = Out + Pos;
    unsigned char* const OutputStop = Out + Limit - FastOutput;
    const std::uint64_t Before = Base;
    const auto& Literals = Codes.Literals;
    const auto& Distances = Codes.Distances;
    // A refill leaves enough bits for three literals of at most 15 bits
    // each, or two and a length of at most 20, or a length and a distance
    // of at most 28. An entry is looked up from the bits at hand where at
    // least 15 are, and the refill that follows runs beside the look-up
    // instead of before it.
    W.Refill();
    std::uint32_t E = Literals.First(W.Hold);
    while (W.Next <= InputStop && To <= OutputStop) {
        W.Refill();
        if (E & entry::Literal) {
            W.Take(E);
            *To++ = static_cast<unsigned char>(E >> 16);
            E = Literals.First(W.Hold);
            if (E & entry::Literal) {
                W.Take(E);
                *To++ = static_cast<unsigned char>(E >> 16);
                E = Literals.First(W.Hold);
                if (E & entry::Literal) {
                    W.Take(E);
                    *To++ = static_cast<unsigned char>(E >> 16);
                    W.Refill();
                    E = Literals.First(W.Hold);
                }
                continue;
            }
        }
        if (E & (entry::Sub | entry::End | entry::Bad)) [[unlikely]] {
            if (E & entry::Sub) {
                E = Literals.Second(E, W.Hold);
                continue;
            }
            if (E & entry::Bad) {
                Refused = true;
                break;
            }
            W.Take(E);
            Mode = TMode::Type;
            break;
        }
        const std::uint32_t Copy = entry::Value(E, W.Hold);
        W.Take(E);
        if (W.AtHand() < MaxCodeBits)
            W.Refill();
        std::uint32_t D = Distances.First(W.Hold);
        W.Refill();
        if (D & (entry::Sub | entry::Bad)) [[unlikely]] {
            if (D & entry::Sub)
                D = Distances.Second(D, W.Hold);
            if (D & entry::Bad) {
                Refused = true;
                break;
            }
        }
        const std::uint32_t Distance = entry::Value(D, W.Hold);
        W.Take(D);
        if (Distance > Before + static_cast<std::size_t>(To - Out)) [[unlikely]] {
            // zlib finds this in its match step, output room at hand.
            Length = Copy;
            Offset = Distance;
            Mode = TMode::Match;
            break;
        }
        E = Literals.First(W.Hold);
        CopyWide(To, Distance, Copy);
        To += Copy;
    }
    W.PutBack();
    Hold = W.Hold;
    Bits = W.Count;
    Next = W.Next;
    Pos = static_cast<std::size_t>(To - Out);
}

// The symbols of a block while the input piece has room for any symbol and
// the output piece some room, less than the fast loop's: one symbol at a
// time, a match copied as far as the piece's end and left to the match
// step beyond it. Ends where Fast does, and once the output piece is full.
void TStrictInflater::TState::Near() {
    TWordBits W{Hold, Bits, Next};
    const unsigned char* const InputStop = End - FastInput;
    unsigned char* const Out = Output;
    unsigned char* To = Out + Pos;
    unsigned char* const OutputEnd = Out + Limit;
    const std::uint64_t Before = Base;
    while (W.Next <= InputStop && To < OutputEnd) {
        W.Refill();
        const std::uint32_t E = Codes.Literals.Find(W.Hold);
        if (E & entry::Literal) {
            W.Take(E);
            *To++ = static_cast<unsigned char>(E >> 16);
            continue;
        }
        if (E & (entry::End | entry::Bad)) {
            if (E & entry::Bad) {
                Refused = true;
                break;
            }
            W.Take(E);
            Mode = TMode::Type;
            break;
        }
        const std::uint32_t Copy = entry::Value(E, W.Hold);
        W.Take(E);
        W.Refill();
        const std::uint32_t D = Codes.Distances.Find(W.Hold);
        if (D & entry::Bad) {
            Refused = true;
            break;
        }
        const std::uint32_t Distance = entry::Value(D, W.Hold);
        W.Take(D);
        const auto Room = static_cast<std::uint32_t>(OutputEnd - To);
        Length = Copy;
        Offset = Distance;
        Mode = TMode::Match;
        if (Distance > Before + static_cast<std::size_t>(To - Out))
            break; // zlib finds this in its match step, output room at hand
        const std::uint32_t Count = std::min(Copy, Room);
        const unsigned char* From = To - Distance;
        for (std::uint32_t K = 0; K < Count; ++K)
            To[K] = From[K];
        To += Count;
        Length -= Count;
        if (Length > 0)
            break;
        Mode = TMode::Length;
    }
    W.PutBack();
    Hold = W.Hold;
    Bits = W.Count;
    Next = W.Next;
    Pos = static_cast<std::size_t>(To - Out);
}

// Copies what room there is of the current match; false when the match
// reaches back before the output's start.
bool TStrictInflater::TState::CopyMatch(std::size_t Room) {
    if (Offset > Total())
        return false;
    const std::size_t Count = std::min<std::size_t>(Length, Room);
    unsigned char* To = Output + Pos;
    const unsigned char* From = To - Offset;
    for (std::size_t K = 0; K < Count; ++K)
        To[K] = From[K];
    Pos += Count;
    Length -= static_cast<std::uint32_t>(Count);
    return true;
}

TStrictInflater::TState::TStop TStrictInflater::TState::Decode() {
    for (;;) {
        switch (Mode) {
        case TMode::Header: {
            if (!Need(16))
                return TStop::Input;
            const std::uint32_t Cmf = Peek(8), Flg = (Hold >> 8) & 0xff;
            if (((Cmf << 8) | Flg) % 31 != 0 || (Cmf & 15) != 8)
                return TStop::Error;
            Drop(4);
            if (Peek(4) + 8 > 15)
                return TStop::Error;
            Mode = (Hold & 0x200) != 0 ? TMode::DictionaryId : TMode::Type;
            Hold = 0;
            Bits = 0;
            break;
        }
        case TMode::DictionaryId:
            if (!Need(32))
                return TStop::Input;
            return TStop::Dictionary;
        case TMode::Type:
            if (Last) {
                ToByte();
                Mode = TMode::Check;
                break;
            }
            if (!Need(3))
                return TStop::Input;
            Last = Peek(1) != 0;
            Drop(1);
            switch (Peek(2)) {
            case 0:
                Mode = TMode::Stored;
                break;
            case 1:
                FixedCodes(Codes);
                Mode = TMode::Length;
                break;
            case 2:
                Mode = TMode::Table;
                break;
            default:
                return TStop::Error;
            }
            Drop(2);
            break;
        case TMode::Stored:
            ToByte();
            if (!Need(32))
                return TStop::Input;
            if ((Hold & 0xffff) != ((Hold >> 16) ^ 0xffff))
                return TStop::Error;
            Length = static_cast<std::uint32_t>(Hold & 0xffff);
            Hold = 0;
            Bits = 0;
            Mode = TMode::Copy;
            break;
        case TMode::Copy: {
            if (Length == 0) {
                Mode = TMode::Type;
                break;
            }
            const std::size_t Count =
                std::min<std::size_t>({Length, static_cast<std::size_t>(End - Next), Limit - Pos});
            if (Count == 0)
                return Pos == Limit ? TStop::Output : TStop::Input;
            std::memcpy(Output + Pos, Next, Count);
            Next += Count;
            Pos += Count;
            Length -= static_cast<std::uint32_t>(Count);
            break;
        }
        case TMode::Table:
        case TMode::LengthLengths:
        case TMode::CodeLengths: {
            TStop Stop;
            if (!DynamicTable(Stop))
                return Stop;
            break;
        }
        case TMode::Length: {
            if (static_cast<std::size_t>(End - Next) >= FastInput && Pos < Limit) {
                if (Limit - Pos >= FastOutput)
                    Fast();
                if (!Refused && Mode == TMode::Length && static_cast<std::size_t>(End - Next) >= FastInput)
                    Near();
                if (Refused)
                    return TStop::Error;
                if (Mode != TMode::Length)
                    break;
            }
            std::uint32_t E = 0;
            if (!NeedCode(Codes.Literals, E))
                return TStop::Input;
            if (E & entry::Bad)
                return TStop::Error;
            const unsigned Code = (E >> 8) & 15;
            Drop(Code);
            if (E & entry::Literal) {
                Length = (E >> 16) & 0xff;
                Mode = TMode::Literal;
            } else if (E & entry::End) {
                Mode = TMode::Type;
            } else {
                Length = E >> 16;
                Extra = entry::Taken(E) - Code;
                Mode = TMode::LengthExtra;
            }
            break;
        }
        case TMode::LengthExtra:
            if (Extra > 0) {
                if (!Need(Extra))
                    return TStop::Input;
                Length += Peek(Extra);
                Drop(Extra);
            }
            Mode = TMode::Distance;
            break;
        case TMode::Distance: {
            std::uint32_t E = 0;
            if (!NeedCode(Codes.Distances, E))
                return TStop::Input;
            if (E & entry::Bad)
                return TStop::Error;
            const unsigned Code = (E >> 8) & 15;
            Drop(Code);
            Offset = E >> 16;
            Extra = entry::Taken(E) - Code;
            Mode = TMode::DistanceExtra;
            break;
        }
        case TMode::DistanceExtra:
            if (Extra > 0) {
                if (!Need(Extra))
                    return TStop::Input;
                Offset += Peek(Extra);
                Drop(Extra);
            }
            Mode = TMode::Match;
            break;
        case TMode::Match:
            if (Pos == Limit)
                return TStop::Output;
            if (!CopyMatch(Limit - Pos))
                return TStop::Error;
            if (Length == 0)
                Mode = TMode::Length;
            break;
        case TMode::Literal:
            if (Pos == Limit)
                return TStop::Output;
            Output[Pos++] = static_cast<unsigned char>(Length);
            Mode = TMode::Length;
            break;
        case TMode::Check: {
            if (!Need(32))
                return TStop::Input;
            Sum = Adler(Sum, Output + Summed, Pos - Summed);
            Summed = Pos;
            const auto Stored = static_cast<std::uint32_t>(Hold & 0xffffffffu);
            const std::uint32_t Expected = ((Stored & 0xff) << 24) | ((Stored & 0xff00) << 8) |
                                           ((Stored >> 8) & 0xff00) | (Stored >> 24);
            if (Expected != Sum)
                return TStop::Error;
            Hold = 0;
            Bits = 0;
            Mode = TMode::Done;
            return TStop::End;
        }
        case TMode::Done:
            return TStop::End;
        }
    }
}

// A dynamic block's codes, in zlib's order of reading and refusing; false
// with Stop set when the decoding stops here.
bool TStrictInflater::TState::DynamicTable(TStop& Stop) {
    Stop = TStop::Input;
    if (Mode == TMode::Table) {
        if (!Need(14))
            return false;
        Lengths = Peek(5) + 257;
        Drop(5);
        Distances = Peek(5) + 1;
        Drop(5);
        CodeCount = Peek(4) + 4;
        Drop(4);
        if (Lengths > 286 || Distances > 30) {
            Stop = TStop::Error;
            return false;
        }
        Have = 0;
        Mode = TMode::LengthLengths;
    }
    if (Mode == TMode::LengthLengths) {
        std::uint8_t Code[19];
        while (Have < CodeCount) {
            if (!Need(3))
                return false;
            Lens[Have++] = static_cast<std::uint8_t>(Peek(3));
            Drop(3);
        }
        std::fill(Code, Code + 19, std::uint8_t{0});
        for (unsigned I = 0; I < CodeCount; ++I)
            Code[CodeLengthOrder[I]] = Lens[I];
        // zlib takes a code-length code without any code, and reads every
        // length of it as 0 from one bit; any other incomplete one it refuses.
        const TShape Shape = LengthCode.Build(Code, 19);
        if (Shape == TShape::Bad || Shape == TShape::OneShort) {
            Stop = TStop::Error;
            return false;
        }
        EmptyLengthCode = Shape == TShape::Empty;
        Have = 0;
        Mode = TMode::CodeLengths;
    }
    const unsigned Total = Lengths + Distances;
    while (Have < Total) {
        int Symbol = 0;
        unsigned Length = 1;
        if (EmptyLengthCode) {
            if (!Need(1))
                return false;
        } else {
            for (;;) {
                Symbol = LengthCode.Lookup(Hold, Length);
                if (Length <= Bits)
                    break;
                if (!Pull())
                    return false;
            }
        }
        if (Symbol < 16) {
            Drop(Length);
            Lens[Have++] = static_cast<std::uint8_t>(Symbol);
            continue;
        }
        const unsigned RepeatBits = Symbol == 16 ? 2 : Symbol == 17 ? 3 : 7;
        if (!Need(Length + RepeatBits))
            return false;
        Drop(Length);
        std::uint8_t Repeated = 0;
        std::uint32_t Count;
        if (Symbol == 16) {
            if (Have == 0) {
                Stop = TStop::Error;
                return false;
            }
            Repeated = Lens[Have - 1];
            Count = 3 + Peek(2);
        } else {
            Count = (Symbol == 17 ? 3 : 11) + Peek(RepeatBits);
        }
        Drop(RepeatBits);
        if (Have + Count > Total) {
            Stop = TStop::Error;
            return false;
        }
        std::fill(Lens + Have, Lens + Have + Count, Repeated);
        Have += Count;
    }
    Stop = TStop::Error;
    if (Lens[256] == 0)
        return false;
    if (Codes.Literals.Build(Lens, Lengths, LiteralInfo.data()) == TShape::Bad ||
        Codes.Distances.Build(Lens + Lengths, Distances, DistanceInfo.data()) == TShape::Bad)
        return false;
    Mode = TMode::Length;
    return true;
}

TStrictInflater::TStrictInflater() : FState(std::make_unique<TState>()) {}

TStrictInflater::~TStrictInflater() = default;

std::size_t TStrictInflater::MemoryBound() {
    return sizeof(TState) + InflateInputSize + StageSize + 8;
}

// The copy's loop around zlib's inflate, step for step: output in pieces of
// CopyBufferSize bytes, each written once whole (and zlib back from filling
// it), the next input piece read only when the last is used up.
TInflateEnd TStrictInflater::Run(TReadFile& Source, TWriteFile* Target, std::uint32_t Size, bool CheckEnd,
                                 const std::function<void()>& Poll, TInflateEnd* AtEnd,
                                 unsigned char* Output) {
    TState& S = *FState;
    S.Reset();
    S.Output = Output != nullptr ? Output : S.Stage.get();
    S.OutputSize = Output != nullptr ? Size : StageSize;
    if (!S.Refill(Source))
        return TInflateEnd::ReadError;
    // Hands the piece filled back: its bytes go into the check value and
    // to the target.
    auto Release = [&]() -> bool {
        S.Sum = Adler(S.Sum, S.Output + S.Summed, S.Pos - S.Summed);
        S.Summed = S.Pos;
        const std::size_t Count = S.Pos - S.Written;
        if (Target != nullptr && Count > 0 &&
            !Target->Write(S.Output + S.Written, static_cast<std::uint32_t>(Count)))
            return false;
        S.Written = S.Pos;
        return true;
    };
    auto Failure = [](TState::TStop Stop) {
        return Stop == TState::TStop::Dictionary ? TInflateEnd::NeedDictionary : TInflateEnd::DataError;
    };
    std::uint64_t Left = Size;
    bool Ended = false;
    while (Left > 0) {
        if (Poll)
            Poll();
        if (Ended)
            return TInflateEnd::ReadError; // the stream holds fewer than Size bytes
        const std::size_t Piece = static_cast<std::size_t>(std::min<std::uint64_t>(Left, CopyBufferSize));
        if (S.Pos + Piece > S.OutputSize) {
            // The window moves to the stage's start; all before it is written.
            const std::size_t Keep = std::min<std::size_t>(S.Pos, WindowSize);
            std::memmove(S.Output, S.Output + S.Pos - Keep, Keep);
            S.Base += S.Pos - Keep;
            S.Pos = S.Written = S.Summed = Keep;
        }
        S.Limit = S.Pos + Piece;
        while (S.Pos < S.Limit) {
            if (S.Next == S.End && !S.Refill(Source))
                return TInflateEnd::ReadError;
            const TState::TStop Stop = S.Decode();
            if (Stop == TState::TStop::End) {
                if (S.Pos < S.Limit)
                    return TInflateEnd::ReadError;
                Ended = true;
                break;
            }
            if (Stop == TState::TStop::Error || Stop == TState::TStop::Dictionary)
                return Failure(Stop);
        }
        if (!Release())
            return TInflateEnd::WriteError;
        Left -= Piece;
    }
    if (Ended || (!CheckEnd && AtEnd == nullptr))
        return TInflateEnd::Done;
    // The stream must end here: no byte more, then a valid check value.
    // Without CheckEnd only the input at hand is looked at, and what is seen
    // there is told, not failed on.
    S.Limit = S.Pos;
    if (!CheckEnd) {
        *AtEnd = TInflateEnd::Done;
        for (;;) {
            if (S.Next == S.End) {
                if (S.InputOver)
                    *AtEnd = TInflateEnd::Unterminated;
                return TInflateEnd::Done; // else what lies beyond is not read
            }
            const TState::TStop Stop = S.Decode();
            if (Stop == TState::TStop::End)
                return TInflateEnd::Done;
            if (Stop == TState::TStop::Error || Stop == TState::TStop::Dictionary) {
                *AtEnd = Failure(Stop);
                return TInflateEnd::Done;
            }
            if (Stop == TState::TStop::Output) {
                *AtEnd = S.Mode == TState::TMode::Match && S.Offset > S.Total() ? TInflateEnd::DataError
                                                                                : TInflateEnd::Longer;
                return TInflateEnd::Done;
            }
        }
    }
    for (;;) {
        if (S.Next == S.End && !S.Refill(Source))
            return TInflateEnd::Unterminated;
        const TState::TStop Stop = S.Decode();
        if (Stop == TState::TStop::End)
            return TInflateEnd::Done;
        if (Stop == TState::TStop::Error || Stop == TState::TStop::Dictionary)
            return Failure(Stop);
        if (Stop == TState::TStop::Output) {
            // zlib would have the room of one byte: a match first checks
            // how far back it reaches.
            if (S.Mode == TState::TMode::Match && S.Offset > S.Total())
                return TInflateEnd::DataError;
            return TInflateEnd::Longer;
        }
    }
}

} // namespace olven
