// The copier on its own: the piece sizes it reads and writes, exactly Size
// bytes out, the texts of its failures, and the test command's end check;
// the one-call path and zlib streaming must agree on every case.
#include "Inflate.h"
#include "DeflateBits.h"
#include "PieceWrite.h"
#include "VolumeBuilder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <map>
#include <zlib.h>

#ifdef OLVEN_TEST_HAVE_LIBDEFLATE
#include <libdeflate.h>
#endif

namespace olven {
namespace {

using test::Deflate;
using test::ZlibAround;

std::string Mixed(std::size_t Size) {
    std::string S(Size, '\0');
    std::uint32_t X = 7;
    for (std::size_t I = 0; I < Size; ++I) {
        X = X * 1103515245 + 12345;
        S[I] = (I / 4096) % 2 == 0 ? static_cast<char>('a' + (I % 7)) : static_cast<char>(X >> 24);
    }
    return S;
}

// A volume in memory that records the size of every read asked for.
class TMemoryRead final : public TReadFile {
public:
    explicit TMemoryRead(std::string Bytes) : FBytes(std::move(Bytes)) {}
    bool Read(void* Buffer, std::uint32_t Count, std::uint32_t& Delivered) override {
        Asked.push_back(Count);
        const std::size_t Left = FPosition < FBytes.size() ? FBytes.size() - FPosition : 0;
        Delivered = static_cast<std::uint32_t>(std::min<std::size_t>(Count, Left));
        std::memcpy(Buffer, FBytes.data() + FPosition, Delivered);
        FPosition += Delivered;
        return true;
    }
    bool Seek(std::int64_t Position) override {
        FPosition = static_cast<std::size_t>(Position);
        return true;
    }
    std::int64_t Size() override { return static_cast<std::int64_t>(FBytes.size()); }
    TErrorCode LastError() const override { return 0; }
    std::vector<std::uint32_t> Asked;

private:
    std::string FBytes;
    std::size_t FPosition = 0;
};

using TMemoryWrite = test::TPieceWrite;

struct TResult {
    std::string Output, Error;
};

TResult Inflate(const std::string& Stream, std::uint32_t Size, bool OneShot) {
    TEntryCopier Copier;
    Copier.SetStrict(OneShot);
    TMemoryRead In(Stream);
    TMemoryWrite Out;
    TResult R;
    try {
        Copier.Inflate(In, Out, Size);
    } catch (const EExtractError& E) {
        R.Error = E.what();
    }
    R.Output = Out.Bytes;
    return R;
}

std::string Verify(const std::string& Stream, std::uint32_t Size, bool OneShot) {
    TEntryCopier Copier;
    Copier.SetStrict(OneShot);
    TMemoryRead In(Stream);
    try {
        Copier.Verify(In, Size);
    } catch (const EExtractError& E) {
        return E.what();
    }
    return {};
}

const std::string Small = "the quick brown fox jumps over the lazy dog, again and again and again";
const std::string Large = Mixed(1 << 20);

struct TStreamCase {
    const char* Label;
    std::string Stream;
    std::uint32_t Size;
    std::string Output; // what the target receives
    std::string Error;  // Inflate's failure
    std::string Check;  // Verify's verdict
};

std::string WithBadCheck(std::string Stream) {
    Stream.back() = static_cast<char>(Stream.back() ^ 0x40);
    return Stream;
}

std::vector<TStreamCase> StreamCases() {
    const std::string SmallStream = Deflate(Small);
    const std::string LargeStream = Deflate(Large);
    const auto N = [](const std::string& S) { return static_cast<std::uint32_t>(S.size()); };
    return {
        {"SmallExact", SmallStream, N(Small), Small, "", ""},
        {"LargeExact", LargeStream, N(Large), Large, "", ""},
        {"SmallTrailingBytes", SmallStream + "garbage after the stream", N(Small), Small, "", ""},
        {"SmallCutShort", SmallStream, 10, Small.substr(0, 10), "", "Stream holds more than 10 bytes"},
        {"LargeCutShort", LargeStream, 100000, Large.substr(0, 100000), "",
         "Stream holds more than 100000 bytes"},
        {"SmallTooFew", SmallStream, N(Small) + 1, "", "Stream read error", "Stream read error"},
        // The last piece stays unwritten when the stream ends inside it.
        {"LargeTooFew", LargeStream, N(Large) + 1, Large.substr(0, 1044480), "Stream read error",
         "Stream read error"},
        {"SmallWrongCheck", WithBadCheck(SmallStream), N(Small), "", "data error", "data error"},
        {"LargeWrongCheck", WithBadCheck(LargeStream), N(Large), Large.substr(0, 1044480), "data error",
         "data error"},
        {"SmallNoCheckValue", SmallStream.substr(0, SmallStream.size() - 4), N(Small), Small, "",
         "Stream has no end at " + std::to_string(Small.size()) + " bytes"},
        {"Truncated", LargeStream.substr(0, 5000), N(Large), "", "Stream read error", "Stream read error"},
        {"Empty", "", 5, "", "Stream read error", "Stream read error"},
        {"RawDeflate", SmallStream.substr(2), N(Small), "", "data error", "data error"},
        {"Dictionary", Deflate(Small, 6, "lazy dog"), N(Small), "", "need dictionary", "need dictionary"},
        {"EmptyContent", Deflate(""), 0, "", "", ""},
    };
}

// ------------------------------------------------- streams written by hand

// Deflate written bit by bit: the codes, code lengths and symbols are the
// test's own, so that it can write what no compressor would.
using TDeflateWriter = test::TDeflateBits;

struct THandCode : test::TCanonicalCode {
    using TCanonicalCode::TCanonicalCode;
    void Put(TDeflateWriter& W, std::size_t Symbol) const { W.Code(Codes.at(Symbol), Lengths.at(Symbol)); }
};

// Code lengths for Count symbols, all zero but those given.
std::vector<unsigned> Lengths(std::size_t Count,
                              std::initializer_list<std::pair<std::size_t, unsigned>> Set) {
    std::vector<unsigned> L(Count, 0);
    for (const auto& [Symbol, Length] : Set)
        L.at(Symbol) = Length;
    return L;
}

// The header of a last dynamic block: the literal/length and distance code
// lengths (their counts are HLIT + 257 and HDIST + 1), each sent as its own
// symbol of a code-length code of the given lengths (indexed by symbol).
// Written gives how many of the lengths are sent; Tail writes the rest.
void DynamicHeader(TDeflateWriter& W, const THandCode& Literals, const std::vector<unsigned>& Distances,
                   const std::vector<unsigned>& CodeLengths, std::size_t Written = ~std::size_t{0},
                   const std::function<void(const THandCode& Code)>& Tail = {}) {
    static const unsigned Order[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};
    W.Bits(1, 1);
    W.Bits(2, 2);
    W.Bits(static_cast<std::uint32_t>(Literals.Lengths.size() - 257), 5);
    W.Bits(static_cast<std::uint32_t>(Distances.size() - 1), 5);
    W.Bits(15, 4);
    for (unsigned Symbol : Order)
        W.Bits(CodeLengths.at(Symbol), 3);
    const THandCode LengthCode(CodeLengths);
    std::vector<unsigned> All = Literals.Lengths;
    All.insert(All.end(), Distances.begin(), Distances.end());
    for (std::size_t I = 0; I < All.size() && I < Written; ++I)
        LengthCode.Put(W, All[I]);
    if (Tail)
        Tail(LengthCode);
}

// A zlib stream of Raw whose check value is that of what the one-call
// decoder makes of Raw, cut where that decoder ends, with the size of that
// output: nothing but the decoder's own rules stands between it and a
// success. Slack zero bits after the doubtful symbol leave room for however
// many bits the decoder takes for it; the first count it decodes is used.
// Without that decoder, Expected stands for its output.
std::pair<std::string, std::uint32_t> AsOneCallSees(const std::function<std::string(unsigned Slack)>& Raw,
                                                    const std::string& Expected) {
#ifdef OLVEN_TEST_HAVE_LIBDEFLATE
    libdeflate_decompressor* D = libdeflate_alloc_decompressor();
    for (unsigned Slack = 0; Slack < 16; ++Slack) {
        const std::string Bytes = Raw(Slack);
        std::string Out(CopyBufferSize, '\0');
        std::size_t In = 0, Produced = 0;
        if (libdeflate_deflate_decompress_ex(D, Bytes.data(), Bytes.size(), Out.data(), Out.size(), &In,
                                             &Produced) == LIBDEFLATE_SUCCESS) {
            libdeflate_free_decompressor(D);
            Out.resize(Produced);
            return {ZlibAround(Bytes.substr(0, In), Out), static_cast<std::uint32_t>(Produced)};
        }
    }
    libdeflate_free_decompressor(D);
#endif
    return {ZlibAround(Raw(0), Expected), static_cast<std::uint32_t>(Expected.size())};
}

struct THandStream {
    const char* Label;
    std::string Stream;
    std::uint32_t Size;
};

// Streams zlib refuses ("data error") that the fast decoders took: with 1 MiB
// of good stored output first for the decoder of large entries, with 40,000
// bytes for the one-call decoder of small ones.
std::vector<THandStream> RefusedStreams() {
    std::vector<THandStream> Cases;
    const std::string Long = Mixed(1 << 20);
    const std::string Short = Mixed(40000);
    const std::vector<unsigned> TwoDistances = Lengths(2, {{0, 1}, {1, 1}});
    const std::vector<unsigned> ZeroOneTwo = Lengths(19, {{0, 1}, {1, 2}, {2, 2}});
    const std::vector<unsigned> ZeroOne = Lengths(19, {{0, 1}, {1, 1}});
    const THandCode AOrEnd(Lengths(257, {{'a', 1}, {256, 1}}));
    const THandCode AOrLengthOrEnd(Lengths(258, {{'a', 1}, {256, 2}, {257, 2}}));
    const auto Large = [&](const char* Label, const THandCode& Literals,
                           const std::vector<unsigned>& Distances, const std::vector<unsigned>& CodeLengths,
                           const std::string& Tail) {
        TDeflateWriter W;
        W.Stored(Long);
        DynamicHeader(W, Literals, Distances, CodeLengths);
        for (char C : Tail)
            Literals.Put(W, static_cast<unsigned char>(C));
        Literals.Put(W, 256);
        Cases.push_back({Label, ZlibAround(W.Bytes(), Long + Tail),
                         static_cast<std::uint32_t>(Long.size() + Tail.size())});
    };
    Large("IncompleteLiteralCode", THandCode(Lengths(257, {{'a', 2}, {'b', 2}, {256, 2}})), TwoDistances,
          ZeroOneTwo, "ab");
    Large("IncompleteDistanceCode", AOrEnd, Lengths(3, {{0, 2}, {1, 2}, {2, 2}}), ZeroOneTwo, "a");
    Large("IncompleteCodeLengthCode", AOrEnd, TwoDistances, Lengths(19, {{0, 2}, {1, 2}, {2, 2}}), "a");

    const auto Small = [&](const char* Label, const std::function<void(TDeflateWriter&, unsigned)>& Write) {
        const auto [Stream, Size] = AsOneCallSees(
            [&](unsigned Slack) {
                TDeflateWriter W;
                W.Stored(Short);
                Write(W, Slack);
                W.Bits(0, 16);
                return W.Bytes();
            },
            Short + "a");
        Cases.push_back({Label, Stream, Size});
    };
    Small("ThirtyTwoDistanceCodes", [&](TDeflateWriter& W, unsigned) {
        DynamicHeader(W, AOrEnd, Lengths(32, {{0, 1}, {1, 1}}), ZeroOne);
        AOrEnd.Put(W, 'a');
        AOrEnd.Put(W, 256);
    });
    // The fixed code: literals 0 to 143 in 8 bits from 0x30, lengths 256 to
    // 279 in 7 bits from 0, 280 to 287 in 8 bits from 0xc0, distances in 5.
    for (unsigned Symbol : {286u, 287u}) {
        Small(Symbol == 286 ? "FixedLiteral286" : "FixedLiteral287",
              [&, Symbol](TDeflateWriter& W, unsigned Slack) {
                  W.Bits(1, 1);
                  W.Bits(1, 2);
                  W.Code(0x30 + 'a', 8);
                  W.Code(0xc0 + Symbol - 280, 8);
                  W.Code(0, 5);
                  W.Bits(0, Slack);
                  W.Code(0, 7);
              });
    }
    for (unsigned Distance : {30u, 31u}) {
        Small(Distance == 30 ? "FixedDistance30" : "FixedDistance31",
              [&, Distance](TDeflateWriter& W, unsigned Slack) {
                  W.Bits(1, 1);
                  W.Bits(1, 2);
                  W.Code(0x30 + 'a', 8);
                  W.Code(1, 7); // length 3
                  W.Code(Distance, 5);
                  W.Bits(0, Slack);
                  W.Code(0, 7);
              });
    }
    // One distance code of one bit: zlib takes the code and refuses its
    // other half.
    Small("UnusedHalfOfOneBitDistanceCode", [&](TDeflateWriter& W, unsigned Slack) {
        DynamicHeader(W, AOrLengthOrEnd, Lengths(1, {{0, 1}}), ZeroOneTwo);
        AOrLengthOrEnd.Put(W, 'a');
        AOrLengthOrEnd.Put(W, 257);
        W.Code(1, 1);
        W.Bits(0, Slack);
        AOrLengthOrEnd.Put(W, 256);
    });
    // The last lengths are zeros, sent as one repeat of 11 where 2 are left.
    Small("RepeatPastTheLengths", [&](TDeflateWriter& W, unsigned) {
        const std::vector<unsigned> Distances = Lengths(3, {{0, 1}, {1, 1}});
        DynamicHeader(W, AOrEnd, Distances, Lengths(19, {{0, 1}, {1, 2}, {18, 2}}), 257 + 2,
                      [&](const THandCode& Code) {
                          Code.Put(W, 18);
                          W.Bits(0, 7);
                      });
        AOrEnd.Put(W, 'a');
        AOrEnd.Put(W, 256);
    });
    Small("LengthWithoutDistanceCodes", [&](TDeflateWriter& W, unsigned Slack) {
        DynamicHeader(W, AOrLengthOrEnd, Lengths(1, {}), ZeroOneTwo);
        AOrLengthOrEnd.Put(W, 'a');
        AOrLengthOrEnd.Put(W, 257);
        W.Bits(0, Slack);
        AOrLengthOrEnd.Put(W, 256);
    });
    return Cases;
}

// Streams zlib takes at the edges of its rules: the fast path must give the
// same bytes.
std::vector<THandStream> TakenStreams() {
    std::vector<THandStream> Cases;
    const std::string Short = Mixed(40000);
    const THandCode AOrLengthOrEnd(Lengths(258, {{'a', 1}, {256, 2}, {257, 2}}));
    const std::vector<unsigned> ZeroOneTwo = Lengths(19, {{0, 1}, {1, 2}, {2, 2}});
    const auto Add = [&](const char* Label, const std::vector<unsigned>& Distances, bool Copy) {
        TDeflateWriter W;
        W.Stored(Short);
        DynamicHeader(W, AOrLengthOrEnd, Distances, ZeroOneTwo);
        AOrLengthOrEnd.Put(W, 'a');
        if (Copy) {
            AOrLengthOrEnd.Put(W, 257);
            W.Code(0, 1); // distance 1
        }
        AOrLengthOrEnd.Put(W, 256);
        const std::string Output = Short + (Copy ? "aaaa" : "a");
        Cases.push_back({Label, ZlibAround(W.Bytes(), Output), static_cast<std::uint32_t>(Output.size())});
    };
    Add("OneBitDistanceCodeUsed", Lengths(1, {{0, 1}}), true);
    Add("NoDistanceCodesNoLengths", Lengths(1, {}), false);
    Add("ThirtyDistanceCodes", Lengths(30, {{0, 1}, {29, 1}}), true);
    return Cases;
}

// What the copier makes of Stream at Size with the strict inflater or with
// zlib's: the failures extracting and testing, the pieces and the bytes.
auto Outcome(const std::string& Stream, std::uint32_t Size, bool Strict) {
    TEntryCopier Copier;
    Copier.SetStrict(Strict);
    TMemoryRead In(Stream);
    TMemoryWrite Out;
    std::string Error, Check;
    try {
        Copier.Inflate(In, Out, Size);
    } catch (const EExtractError& E) {
        Error = E.what();
    }
    TMemoryRead Again(Stream);
    try {
        Copier.Verify(Again, Size);
    } catch (const EExtractError& E) {
        Check = E.what();
    }
    return std::make_tuple(Error, Check, Out.Pieces, Out.Bytes, In.Asked, Again.Asked);
}

// The outcome is zlib's; returns the test's verdict.
std::string SameAsZlib(const std::string& Stream, std::uint32_t Size) {
    const auto Strict = Outcome(Stream, Size, true), Zlib = Outcome(Stream, Size, false);
    EXPECT_TRUE(Strict == Zlib) << "size " << Size << ": " << std::get<0>(Strict) << " / "
                                << std::get<0>(Zlib) << ", " << std::get<1>(Strict) << " / "
                                << std::get<1>(Zlib);
    return std::get<1>(Zlib);
}

class StreamTest : public ::testing::TestWithParam<std::tuple<TStreamCase, bool>> {};

TEST_P(StreamTest, InflateAndVerify) {
    const TStreamCase& Case = std::get<0>(GetParam());
    const bool OneShot = std::get<1>(GetParam());
    if (Case.Size > 0) {
        const TResult R = Inflate(Case.Stream, Case.Size, OneShot);
        EXPECT_EQ(R.Error, Case.Error);
        EXPECT_EQ(R.Output, Case.Output);
    }
    EXPECT_EQ(Verify(Case.Stream, Case.Size, OneShot), Case.Check);
}

INSTANTIATE_TEST_SUITE_P(Streams, StreamTest,
                         ::testing::Combine(::testing::ValuesIn(StreamCases()), ::testing::Bool()),
                         [](const ::testing::TestParamInfo<std::tuple<TStreamCase, bool>>& Info) {
                             return std::string(std::get<0>(Info.param).Label) +
                                    (std::get<1>(Info.param) ? "_OneCall" : "_Streaming");
                         });

// The strict inflater against zlib's streaming inflate: the target gets
// zlib's pieces, the failure is zlib's and the volume is read as zlib reads
// it, through the inflater's own buffer and straight into the whole output.
// Every case of the table, and large streams damaged at many places.
TEST(CopierTest, StrictInflaterGivesZlibsPiecesAndVerdicts) {
    struct TRun {
        std::string Error, Check;
        std::vector<std::uint32_t> Pieces;
        std::string Bytes;
        std::vector<std::uint32_t> Reads, CheckReads;
    };
    // Into: straight into a buffer of the whole output, whose parts the
    // pieces must be.
    auto Run = [](const std::string& Stream, std::uint32_t Size, bool Strict, bool Into = false) {
        TRun R;
        TEntryCopier Copier;
        Copier.SetStrict(Strict);
        TMemoryRead In(Stream);
        TMemoryWrite Out;
        std::string Whole(Into ? Size : 0, '\0');
        try {
            Copier.Inflate(In, Out, Size, Into ? reinterpret_cast<unsigned char*>(Whole.data()) : nullptr);
        } catch (const EExtractError& E) {
            R.Error = E.what();
        }
        if (Into) {
            EXPECT_TRUE(Whole.compare(0, Out.Bytes.size(), Out.Bytes) == 0);
        }
        R.Pieces = Out.Pieces;
        R.Bytes = Out.Bytes;
        R.Reads = In.Asked;
        TMemoryRead Again(Stream);
        try {
            Copier.Verify(Again, Size);
        } catch (const EExtractError& E) {
            R.Check = E.what();
        }
        R.CheckReads = Again.Asked;
        return R;
    };
    std::vector<std::pair<std::string, std::uint32_t>> Streams;
    for (const TStreamCase& Case : StreamCases())
        Streams.emplace_back(Case.Stream, Case.Size);
    const std::string LargeStream = Deflate(Large, 6);
    const auto N = static_cast<std::uint32_t>(Large.size());
    for (std::size_t At : {std::size_t{3}, std::size_t{40}, LargeStream.size() / 3, LargeStream.size() / 2,
                           LargeStream.size() - 100, LargeStream.size() - 2}) {
        for (unsigned char Bit : {0x01, 0x10, 0x80}) {
            std::string Damaged = LargeStream;
            Damaged[At] = static_cast<char>(Damaged[At] ^ Bit);
            Streams.emplace_back(Damaged, N);
        }
        Streams.emplace_back(LargeStream.substr(0, At), N);
    }
    // A window smaller than 32 KiB and a stream longer than Size.
    z_stream Z{};
    deflateInit2(&Z, 6, Z_DEFLATED, 10, 8, Z_DEFAULT_STRATEGY);
    std::string Narrow(deflateBound(&Z, N), '\0');
    Z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(Large.data()));
    Z.avail_in = N;
    Z.next_out = reinterpret_cast<Bytef*>(Narrow.data());
    Z.avail_out = static_cast<uInt>(Narrow.size());
    deflate(&Z, Z_FINISH);
    Narrow.resize(Z.total_out);
    deflateEnd(&Z);
    Streams.emplace_back(Narrow, N);
    Streams.emplace_back(LargeStream, N - 70000);
    for (std::size_t I = 0; I < Streams.size(); ++I) {
        const auto& [Stream, Size] = Streams[I];
        const TRun Zlib = Run(Stream, Size, false);
        for (const auto& [Label, Other] :
             {std::pair{"strict", Run(Stream, Size, true)},
              std::pair{"strict, into the whole", Run(Stream, Size, true, true)},
              std::pair{"zlib, into the whole", Run(Stream, Size, false, true)}}) {
            EXPECT_EQ(Other.Error, Zlib.Error) << Label << ", stream " << I;
            EXPECT_EQ(Other.Check, Zlib.Check) << Label << ", stream " << I;
            EXPECT_EQ(Other.Pieces, Zlib.Pieces) << Label << ", stream " << I;
            EXPECT_TRUE(Other.Bytes == Zlib.Bytes) << Label << ", stream " << I;
            EXPECT_EQ(Other.Reads, Zlib.Reads) << Label << ", stream " << I;
            EXPECT_EQ(Other.CheckReads, Zlib.CheckReads) << Label << ", stream " << I;
        }
    }
}

// Streams zlib refuses give zlib's verdict and zlib's pieces with the fast
// decoders on, extracting and testing alike; those it takes at the edges of
// its rules give its bytes.
TEST(CopierTest, HandWrittenStreamsGetZlibsVerdicts) {
    auto Run = [](const THandStream& Case, bool Strict) {
        TEntryCopier Copier;
        Copier.SetStrict(Strict);
        TMemoryRead In(Case.Stream);
        TMemoryWrite Out;
        std::string Error, Check;
        try {
            Copier.Inflate(In, Out, Case.Size);
        } catch (const EExtractError& E) {
            Error = E.what();
        }
        TMemoryRead Again(Case.Stream);
        try {
            Copier.Verify(Again, Case.Size);
        } catch (const EExtractError& E) {
            Check = E.what();
        }
        return std::make_tuple(Error, Check, Out.Pieces, Out.Bytes);
    };
    for (const THandStream& Case : RefusedStreams()) {
        const auto Zlib = Run(Case, false);
        EXPECT_EQ(std::get<0>(Zlib), "data error") << Case.Label;
        EXPECT_EQ(std::get<1>(Zlib), "data error") << Case.Label;
        const auto Ours = Run(Case, true);
        EXPECT_EQ(std::get<0>(Ours), std::get<0>(Zlib)) << Case.Label;
        EXPECT_EQ(std::get<1>(Ours), std::get<1>(Zlib)) << Case.Label;
        EXPECT_EQ(std::get<2>(Ours), std::get<2>(Zlib)) << Case.Label;
        EXPECT_TRUE(std::get<3>(Ours) == std::get<3>(Zlib)) << Case.Label;
    }
    for (const THandStream& Case : TakenStreams()) {
        const auto Zlib = Run(Case, false);
        EXPECT_EQ(std::get<0>(Zlib), "") << Case.Label;
        EXPECT_EQ(std::get<1>(Zlib), "") << Case.Label;
        EXPECT_EQ(Run(Case, true), Zlib) << Case.Label;
    }
}

// The strict inflater takes what zlib's own compressor writes, at every
// level and strategy, and gives zlib's outcome for another size, a byte
// missing, an empty stream and a dictionary.
TEST(StrictInflaterTest, TakesZlibsStreamsAndGivesZlibsVerdictsAroundThem) {
    const std::string Content = Mixed(300000) + std::string(70000, 'z') + Mixed(5000);
    const auto N = static_cast<std::uint32_t>(Content.size());
    for (int Strategy : {Z_DEFAULT_STRATEGY, Z_FILTERED, Z_HUFFMAN_ONLY, Z_RLE, Z_FIXED}) {
        for (int Level : {0, 1, 6, 9}) {
            SCOPED_TRACE(std::to_string(Strategy) + " " + std::to_string(Level));
            const std::string Stream = Deflate(Content, Level, {}, Strategy);
            EXPECT_EQ(SameAsZlib(Stream, N), "");
            EXPECT_NE(SameAsZlib(Stream, N - 1), "");
            EXPECT_NE(SameAsZlib(Stream, N + 1), "");
            EXPECT_NE(SameAsZlib(Stream.substr(0, Stream.size() - 1), N), "");
        }
    }
    EXPECT_EQ(SameAsZlib(Deflate(""), 0), "");
    EXPECT_NE(SameAsZlib("", 0), "");
    EXPECT_NE(SameAsZlib(Deflate(Small, 6, "lazy dog"), static_cast<std::uint32_t>(Small.size())), "");
}

// On streams zlib's compressor wrote, then damaged byte by byte, the strict
// inflater's outcome is zlib's, extracting and testing: the bytes, the
// pieces written, the texts and the reads.
TEST(StrictInflaterTest, OutcomeIsZlibsOnDamagedStreams) {
    const std::string Content = Mixed(6000) + std::string(1500, 'q') + Mixed(4500);
    const auto N = static_cast<std::uint32_t>(Content.size());
    const std::pair<int, int> Kinds[] = {
        {6, Z_DEFAULT_STRATEGY}, {1, Z_DEFAULT_STRATEGY}, {9, Z_FIXED}, {6, Z_HUFFMAN_ONLY}, {6, Z_RLE}};
    std::map<std::string, unsigned> Verdicts;
    for (const auto& [Level, Strategy] : Kinds) {
        const std::string Stream = Deflate(Content, Level, {}, Strategy);
        for (std::size_t At = 0; At < Stream.size(); At += 7) {
            for (unsigned char Mask : {0x01, 0x40, 0xff}) {
                std::string Damaged = Stream;
                Damaged[At] = static_cast<char>(Damaged[At] ^ Mask);
                SCOPED_TRACE("level " + std::to_string(Level) + " strategy " + std::to_string(Strategy) +
                             " byte " + std::to_string(At) + " mask " + std::to_string(Mask));
                ++Verdicts[SameAsZlib(Damaged, N)];
            }
        }
    }
    // The damage reached the codes, the data and the check value: zlib's
    // refusal came up often, and other ends too (early, late, none).
    EXPECT_GT(Verdicts["data error"], 200u);
    EXPECT_GE(Verdicts.size(), 3u);
}

TEST(CopierTest, ReadsPiecesOf64KiBAndWritesPiecesOf60KiB) {
    const std::string Stream = Deflate(Large, 1);
    TEntryCopier Copier;
    TMemoryRead In(Stream + std::string(300000, 'x'));
    TMemoryWrite Out;
    Copier.Inflate(In, Out, static_cast<std::uint32_t>(Large.size()));
    ASSERT_EQ(Out.Bytes, Large);
    for (std::uint32_t Asked : In.Asked)
        EXPECT_EQ(Asked, InflateInputSize);
    // No more input read than the stream needs.
    EXPECT_LE((In.Asked.size() - 1) * InflateInputSize, Stream.size());
    for (std::size_t I = 0; I + 1 < Out.Pieces.size(); ++I)
        EXPECT_EQ(Out.Pieces[I], CopyBufferSize);
    EXPECT_EQ(Out.Pieces.back(), Large.size() % CopyBufferSize);
}

TEST(CopierTest, StoredCopyMovesExactlySizeBytesInBoundedPieces) {
    TEntryCopier Copier;
    TMemoryRead In(Large);
    TMemoryWrite Out;
    Copier.CopyStored(In, Out, 200000);
    EXPECT_EQ(Out.Bytes, Large.substr(0, 200000));
    for (std::uint32_t Asked : In.Asked)
        EXPECT_LE(Asked, CopyBufferSize);

    TMemoryRead Short(Large.substr(0, 1000));
    TMemoryWrite Partial;
    try {
        Copier.CopyStored(Short, Partial, 2000);
        ADD_FAILURE() << "a short source must fail";
    } catch (const EExtractError& E) {
        EXPECT_STREQ(E.what(), "Stream read error");
    }
    EXPECT_EQ(Partial.Bytes, "");
}

TEST(CopierTest, ZlibResultTexts) {
    const std::pair<int, const char*> Table[] = {
        {Z_ERRNO, "file error"},         {Z_STREAM_ERROR, "stream error"},
        {Z_DATA_ERROR, "data error"},    {Z_MEM_ERROR, "insufficient memory"},
        {Z_BUF_ERROR, "buffer error"},   {Z_VERSION_ERROR, "incompatible version"},
        {Z_NEED_DICT, "need dictionary"}};
    for (const auto& [Code, Text] : Table)
        EXPECT_EQ(ZlibResultText(Code), Text) << Code;
}

} // namespace
} // namespace olven
