// Decoding stored 8-bit names for display.
#include "CodePage.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

using namespace olven;

namespace {

struct TDecodeCase {
    unsigned CodePage;
    const char* Bytes;
    const char* Want; // UTF-8
};

TEST(CodePage, Decodes) {
    const TDecodeCase Cases[] = {
        {1252, "\x80", "\xE2\x82\xAC"}, // euro sign
        {1252, "\xE9", "\xC3\xA9"},     // e acute
        {1252, "caf\xE9.txt", "caf\xC3\xA9.txt"},
        {1252, "\x81", "\xEF\xBF\xBD"}, // undefined in 1252
        {1252,
         "a\x81"
         "b",
         "a\xEF\xBF\xBD"
         "b"},
        {1251, "\xC0", "\xD0\x90"},        // Cyrillic A
        {1251, "\xE9", "\xD0\xB9"},        // Cyrillic short i
        {1250, "\x8A", "\xC5\xA0"},        // S caron
        {437, "\x80", "\xC3\x87"},         // C cedilla
        {437, "\xE9", "\xCE\x98"},         // Theta
        {850, "\x9B", "\xC3\xB8"},         // o slash
        {932, "\x82\xA0", "\xE3\x81\x82"}, // hiragana a
        {932, "\x82", "\xEF\xBF\xBD"},     // a lead byte cut short
        {932, "\x82\xA0\x82", "\xE3\x81\x82\xEF\xBF\xBD"},
        {1255, "\xD4\x81", "\xD7\xB0\xEF\xBF\xBD"}, // a letter that might take a point, then none
        {65001, "caf\xC3\xA9\xF0\x9F\x98\x80", "caf\xC3\xA9\xF0\x9F\x98\x80"},
        {65001, "a\xF4\x90\x80\x80", "a\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"}, // beyond U+10FFFF
        {65001, "\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},                   // a surrogate
        {65001, "\xC0\xAF\xC3", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"}, // overlong, cut short
        {1252, "plain ascii", "plain ascii"},
        {1252, "", ""},
    };
    for (const TDecodeCase& C : Cases) {
        TCodePage Page;
        ASSERT_TRUE(Page.Select(C.CodePage)) << C.CodePage;
        EXPECT_EQ(Page.Number(), C.CodePage);
        EXPECT_EQ(Page.Decode(C.Bytes), C.Want) << C.CodePage << " " << C.Bytes;
    }
}

// Bytes a code page leaves undefined keep their value in file names, so
// that names differing only there do not land on one file; display keeps
// U+FFFD.
TEST(CodePage, FileNamesKeepUndefinedBytesApart) {
    const TDecodeCase Cases[] = {
        {1252, "x\x81", "x\xC2\x81"},
        {1252, "x\x8D", "x\xC2\x8D"},
        {1252, "x\x8F", "x\xC2\x8F"},
        {1252, "x\x90", "x\xC2\x90"},
        {1252, "x\x9D", "x\xC2\x9D"},
        {1252, "caf\xE9\x80", "caf\xC3\xA9\xE2\x82\xAC"},
        {932, "\x85\x40", "\xC2\x85@"}, // a lead byte without a defined pair
        {932, "\x82\xA0\x82", "\xE3\x81\x82\xC2\x82"},
        // $A0 to $FF: U+EF00 plus the byte, valid UTF-8 that cannot join
        // its neighbours into another character.
        {65001, "a\xF4\x90\x80\x80\xC3\xA9", "a\xEE\xBF\xB4\xC2\x90\xC2\x80\xC2\x80\xC3\xA9"},
#ifndef _WIN32
        // Windows defines these as private-use characters.
        {874, "\xDB", "\xEE\xBF\x9B"},
        {932, "\xFD", "\xEE\xBF\xBD"},
#endif
    };
    for (const TDecodeCase& C : Cases) {
        TCodePage Page;
        ASSERT_TRUE(Page.Select(C.CodePage)) << C.CodePage;
        EXPECT_EQ(Page.DecodeName(C.Bytes), C.Want) << C.CodePage << " " << C.Bytes;
    }
    TCodePage Page;
    EXPECT_EQ(Page.Decode("x\x81"), "x\xEF\xBF\xBD");
}

// In the single-byte code pages no two names of up to two bytes give the
// same file name.
TEST(CodePage, DistinctShortNamesGiveDistinctFileNames) {
    for (unsigned Number : {1252u, 1250u, 1253u, 1255u, 1258u, 874u}) {
        TCodePage Page;
        ASSERT_TRUE(Page.Select(Number));
        std::set<std::string> Seen;
        std::size_t Names = 0;
        for (unsigned A = 1; A < 256; ++A) {
            Seen.insert(Page.DecodeName(std::string(1, static_cast<char>(A))));
            ++Names;
            for (unsigned B = 1; B < 256; ++B) {
                const char Pair[] = {static_cast<char>(A), static_cast<char>(B)};
                Seen.insert(Page.DecodeName(std::string_view(Pair, 2)));
                ++Names;
            }
        }
        EXPECT_EQ(Seen.size(), Names) << Number;
    }
}

TEST(CodePage, DefaultIs1252) {
    TCodePage Page;
    EXPECT_EQ(Page.Number(), 1252u);
    EXPECT_EQ(Page.Decode("\x80"), "\xE2\x82\xAC");
}

TEST(CodePage, DecodesEmbeddedZeroBytes) {
    TCodePage Page;
    EXPECT_EQ(Page.Decode(std::string("a\0\xE9", 3)), std::string("a\0\xC3\xA9", 4));
}

TEST(CodePage, UnknownCodePageIsRejectedAndTheOldOneKept) {
    TCodePage Page;
    ASSERT_TRUE(Page.Select(1251));
    for (unsigned Unknown : {12345u, 0u, 99999u}) {
        EXPECT_FALSE(TCodePage::IsSupported(Unknown)) << Unknown;
        EXPECT_FALSE(Page.Select(Unknown)) << Unknown;
        EXPECT_EQ(Page.Number(), 1251u);
        EXPECT_EQ(Page.Decode("\xC0"), "\xD0\x90");
    }
}

TEST(CodePage, CopiesDecodeIndependently) {
    TCodePage A;
    ASSERT_TRUE(A.Select(437));
    TCodePage B = A;
    ASSERT_TRUE(A.Select(1252));
    EXPECT_EQ(B.Number(), 437u);
    EXPECT_EQ(B.Decode("\x80"), "\xC3\x87");
    EXPECT_EQ(A.Decode("\x80"), "\xE2\x82\xAC");
    B = A;
    EXPECT_EQ(B.Decode("\x80"), "\xE2\x82\xAC");
}

} // namespace
