// The copier on its own: the piece sizes it reads and writes, exactly Size
// bytes out, the texts of its failures, and the test command's end check;
// the one-call path and zlib streaming must agree on every case.
#include "Inflate.h"
#include "VolumeBuilder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <zlib.h>

namespace olven {
namespace {

using test::Deflate;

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

class TMemoryWrite final : public TWriteFile {
public:
    bool Write(const void* Buffer, std::uint32_t Count) override {
        Pieces.push_back(Count);
        Bytes.append(static_cast<const char*>(Buffer), Count);
        return true;
    }
    bool Close() override { return true; }
    std::string Bytes;
    std::vector<std::uint32_t> Pieces;
};

struct TResult {
    std::string Output, Error;
};

TResult Inflate(const std::string& Stream, std::uint32_t Size, bool OneShot) {
    TEntryCopier Copier;
    Copier.SetOneShot(OneShot);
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
    Copier.SetOneShot(OneShot);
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

// Given the entry's start, a faster decoder may try first; whatever it
// does, the target gets zlib's pieces and the failure is zlib's. Every case
// of the table, and large streams damaged at many places.
TEST(CopierTest, FastDecoderGivesZlibsPiecesAndVerdicts) {
    struct TRun {
        std::string Error, Check;
        std::vector<std::uint32_t> Pieces;
        std::string Bytes;
        std::size_t Reads = 0;
    };
    auto Run = [](const std::string& Stream, std::uint32_t Size, bool Fast) {
        TRun R;
        TEntryCopier Copier;
        Copier.SetOneShot(Fast);
        TMemoryRead In(Stream);
        TMemoryWrite Out;
        try {
            Copier.Inflate(In, Out, Size, 0);
        } catch (const EExtractError& E) {
            R.Error = E.what();
        }
        R.Pieces = Out.Pieces;
        R.Bytes = Out.Bytes;
        R.Reads = In.Asked.size();
        TMemoryRead Again(Stream);
        try {
            Copier.Verify(Again, Size, 0);
        } catch (const EExtractError& E) {
            R.Check = E.what();
        }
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
        const TRun Fast = Run(Stream, Size, true), Zlib = Run(Stream, Size, false);
        EXPECT_EQ(Fast.Error, Zlib.Error) << "stream " << I;
        EXPECT_EQ(Fast.Check, Zlib.Check) << "stream " << I;
        EXPECT_EQ(Fast.Pieces, Zlib.Pieces) << "stream " << I;
        EXPECT_TRUE(Fast.Bytes == Zlib.Bytes) << "stream " << I;
    }
    // An intact stream is read once: the faster decoder's success stands.
    const TRun Intact = Run(LargeStream, N, true), Plain = Run(LargeStream, N, false);
    EXPECT_EQ(Intact.Reads, Plain.Reads);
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
