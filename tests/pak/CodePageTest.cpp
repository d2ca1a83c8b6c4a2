// Decoding stored 8-bit names for display.
#include "CodePage.h"

#include <gtest/gtest.h>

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
