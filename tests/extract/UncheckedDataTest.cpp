// An entry whose zlib stream does not end after exactly its Size bytes with
// a matching check value: extraction writes its first Size bytes without an
// error, as it always did, and where its decoders saw on the way that the
// data does not check, a warning names the entry after every other message
// of the run, with the text the test command gives for it.
#include "DeflateBits.h"
#include "ExtractFixture.h"
#include "Format.h"
#include "Inflate.h"
#include "Strings.h"

#include <functional>

namespace olven::test {
namespace {

// Compressible, but with no run long enough to make the stream trivial.
std::string Pattern(std::size_t Size) {
    std::string S(Size, '\0');
    std::uint32_t X = 7;
    for (char& C : S) {
        X = X * 1103515245 + 12345;
        C = static_cast<char>('a' + (X >> 28));
    }
    return S;
}

// "aaa", then a copy from further back than any output: zlib refuses the
// copy only once it is to produce a byte of it.
std::string CopyFromBeforeTheStart() {
    TDeflateBits B;
    B.Bits(1, 1); // the last block
    B.Bits(1, 2); // fixed codes
    for (int I = 0; I < 3; ++I)
        B.Code(0x30 + 'a', 8);
    B.Code(257 - 256, 7); // length 3
    B.Code(6, 5);         // distance 9 + the extra bit
    B.Bits(1, 1);
    B.Code(0, 7); // end of block
    return ZlibAround(B.Bytes(), "aaa");
}

struct TUncheckedCase {
    const char* Label;
    std::function<Entry()> Make; // the entry "d\x"
    std::string Written;         // what lands in its file
    std::string Text;            // the warning's reason; empty: no warning
    bool AtTheEnd = false;       // its stored bytes are the last of the volume file
};

std::vector<TUncheckedCase> Cases() {
    const std::string Long = Pattern(300000);
    const std::string Sound = Deflate(Long.substr(0, 5000));
    return {
        {"StreamGoesOnPastASmallSize",
         [Long] { return File("x", Long.substr(0, 16044)).Compressed().Size(227); }, Long.substr(0, 227),
         "Stream holds more than 227 bytes"},
        {"StreamGoesOnPastALargeSize", [Long] { return File("x", Long).Compressed().Size(200000); },
         Long.substr(0, 200000), "Stream holds more than 200000 bytes"},
        {"CopyFromBeforeTheStartAfterSize",
         [] { return File("x", "aaa").Stored(CopyFromBeforeTheStart()).Compression(2); }, "aaa",
         "data error"},
        {"NoEndWhereTheVolumeEnds",
         [Long, Sound] { return File("x", Long.substr(0, 5000)).Stored(Sound.substr(0, Sound.size() - 4)); },
         Long.substr(0, 5000), "Stream has no end at 5000 bytes", true},
        {"SoundStream", [Long] { return File("x", Long.substr(0, 5000)).Compressed(); }, Long.substr(0, 5000),
         ""},
        {"StoredBytesBeyondSize", [] { return File("x", "abcdef").Size(3); }, "abc", ""},
    };
}

class UncheckedDataTest : public ExtractTest,
                          public ::testing::WithParamInterface<std::tuple<TUncheckedCase, bool, unsigned>> {};

TEST_P(UncheckedDataTest, IsWrittenAsStoredAndNamedAfterTheRunsOtherMessages) {
    const TUncheckedCase& Case = std::get<0>(GetParam());
    const bool Strict = std::get<1>(GetParam());
    const unsigned Threads = std::get<2>(GetParam());
    auto Build = [&](std::int64_t Offset) {
        Entry X = Case.Make();
        if (Case.AtTheEnd)
            X = std::move(X).Compression(2).DataOffset(Offset);
        Vol V;
        V.Add(Dir("d", {File("first", "1"), std::move(X), File("gone").Deleted(), File("last", "2")}));
        return V;
    };
    Vol V = Build(0);
    if (Case.AtTheEnd) {
        const std::int64_t End = V.NaturalSize();
        V = Build(End);
        V.Append(Case.Make().StoredBytes());
    }
    Load(V);
    Extractor.Copier().SetStrict(Strict);
    Extractor.Threads = Threads;
    EXPECT_EQ(Extract(), "");
    EXPECT_EQ(ReadFileBytes(Out("d/x")), Case.Written);
    EXPECT_EQ(ReadFileBytes(Out("d/last")), "2");
    std::vector<std::string> Expected{"2:" + Format(str::DeletionTargetMissing, {"gone"})};
    if (!Case.Text.empty())
        Expected.push_back("2:" + Format(str::ExtractDataDoesNotCheck, {"d\\x", Case.Text}));
    EXPECT_EQ(Messages, Expected);

    // The reason is the test command's verdict on the entry.
    const TOlvenPakEntry& X = *EntryAt(Volume.Root(), "d\\x");
    if (X.IsCompressed()) {
        TErrorCode Error = 0;
        std::unique_ptr<TReadFile> File = NativeFileSystem().OpenRead(VolumePath, Error);
        ASSERT_TRUE(File && File->Seek(X.Data.DataOffset));
        std::string Verdict;
        try {
            TEntryCopier().Verify(*File, X.Data.Size);
        } catch (const EExtractError& E) {
            Verdict = E.what();
        }
        EXPECT_EQ(Verdict, Case.Text);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Streams, UncheckedDataTest,
    ::testing::Combine(::testing::ValuesIn(Cases()), ::testing::Bool(), ::testing::Values(1u, 4u)),
    [](const ::testing::TestParamInfo<std::tuple<TUncheckedCase, bool, unsigned>>& Info) {
        return std::string(std::get<0>(Info.param).Label) +
               (std::get<1>(Info.param) ? "_Strict" : "_Zlib") + "_Threads" +
               std::to_string(std::get<2>(Info.param));
    });

// An error ends the run: the warnings of the entries written before it
// still come, before the error leaves.
TEST_F(ExtractTest, DataThatDoesNotCheckIsNamedAlsoWhenAnErrorEndsTheRun) {
    const std::string Long = Pattern(16044);
    Load(Vol()
             .Add(File("longer", Long).Compressed().Size(227))
             .Add(File("broken", "x").Stored("no zlib stream").Compression(2)));
    EXPECT_EQ(Extract(), "data error");
    EXPECT_EQ(Messages,
              std::vector<std::string>{"2:" + Format(str::ExtractDataDoesNotCheck,
                                                     {"longer", "Stream holds more than 227 bytes"})});
}

} // namespace
} // namespace olven::test
