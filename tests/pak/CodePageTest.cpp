// Decoding stored 8-bit names for display.
#include "CodePage.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <unordered_set>
#include <vector>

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

bool IsUtf8(std::string_view Text) {
    while (!Text.empty()) {
        char32_t CodePoint = 0;
        const std::size_t Length = Utf8Sequence(Text, CodePoint);
        if (Length == 0)
            return false;
        Text.remove_prefix(Length);
    }
    return true;
}

// The players' code pages are accepted, and in every code page accepted each
// name of one or two bytes gives a name of its own, valid UTF-8, exact
// wherever it holds no escape.
TEST(CodePage, EveryAcceptedPageNamesEveryShortNameApart) {
    std::vector<unsigned> Pages;
    for (unsigned Number = 1; Number <= 0xFFFF; ++Number)
        if (TCodePage::IsSupported(Number))
            Pages.push_back(Number);
    for (unsigned Number : {1252u, 1250u, 1251u, 1253u, 1255u, 1258u, 874u, 932u, 936u, 949u, 950u, 65001u})
        EXPECT_TRUE(std::find(Pages.begin(), Pages.end(), Number) != Pages.end()) << Number;
    for (unsigned Number : Pages) {
        TCodePage Page;
        ASSERT_TRUE(Page.Select(Number));
        std::unordered_set<std::string> Seen;
        Seen.reserve(66000);
        std::size_t Names = 0, Faults = 0;
        // Exact names read as the text decoder reads them (but for the
        // control characters a few IBM pages swap, which names keep).
        auto Check = [&](std::string_view Name, bool Compare) {
            bool Exact = false;
            const std::string Decoded = Page.DecodeName(Name, &Exact);
            ++Names;
            if (!Seen.insert(Decoded).second || !IsUtf8(Decoded) ||
                (Compare && Exact && Decoded != Page.Decode(Name)))
                if (++Faults <= 3)
                    ADD_FAILURE() << Number << ": " << ::testing::PrintToString(std::string(Name));
        };
        for (unsigned A = 0; A < 256; ++A) {
            const char One = static_cast<char>(A);
            Check(std::string_view(&One, 1), true);
            for (unsigned B = 0; B < 256; ++B) {
                const char Pair[] = {static_cast<char>(A), static_cast<char>(B)};
                Check(std::string_view(Pair, 2), A >= 0x80 && B >= 0x20 && B != 0x7F);
            }
        }
        EXPECT_EQ(Seen.size(), Names) << Number;
    }
}

// Names that once landed on one file: an undefined byte's escape spelled the
// UTF-8 of a defined character, or a page gave one character twice.
TEST(CodePage, NamesThatOnceSharedAFileStayApart) {
    struct TPair {
        unsigned CodePage;
        const char* A;
        const char* B;
        const char* DecodedB;
    };
    const TPair Pairs[] = {
        {65001, "\x81", "\xC2\x81", "\xEE\xBF\x82\xC2\x81"}, // U+0081 is the escape of $81
        {28593, "\xC3\xAE", "\xEE", "\xC3\xAE"},             // i circumflex
        {28598, "\xD7\xA1", "\xF1", "\xD7\xA1"},             // Hebrew samekh
#ifndef _WIN32
        {856, "\xD7\xA0", "\x90", "\xD7\xA0"}, // Hebrew nun
#endif
        {932, "\x81\xE0", "\x87\x90", "\xC2\x87\xC2\x90"}, // one character, NEC and JIS rows
    };
    for (const TPair& P : Pairs) {
        TCodePage Page;
        ASSERT_TRUE(Page.Select(P.CodePage)) << P.CodePage;
        bool ExactA = false, ExactB = true;
        const std::string A = Page.DecodeName(P.A, &ExactA), B = Page.DecodeName(P.B, &ExactB);
        EXPECT_NE(A, B) << P.CodePage;
        EXPECT_EQ(B, P.DecodedB) << P.CodePage;
        EXPECT_EQ(ExactB, std::string(B) == Page.Decode(P.B)) << P.CodePage;
    }
}

// Pages whose ASCII bytes are not ASCII (EBCDIC, a percent or backslash of
// their own) or whose sequences run past two bytes cannot name files one to
// one; unknown numbers are unknown.
TEST(CodePage, PagesWithoutOneToOneNamesAreRefused) {
    using TSupport = TCodePage::TSupport;
    const std::pair<unsigned, TSupport> Cases[] = {
        {500, TSupport::NotOneToOne},
        {875, TSupport::NotOneToOne},
        {12345, TSupport::Unknown},
        {1252, TSupport::Supported},
        {932, TSupport::Supported},
        {65001, TSupport::Supported},
#ifndef _WIN32
        // The system's own tables: glibc gives 864 an Arabic percent sign and
        // 1361 a won sign for the backslash, and knows no code page 37.
        {424, TSupport::NotOneToOne},
        {1140, TSupport::NotOneToOne},
        {864, TSupport::NotOneToOne},
        {1361, TSupport::NotOneToOne},
        {37, TSupport::Unknown},
#else
        {37, TSupport::NotOneToOne},
#endif
    };
    for (const auto& [Number, Want] : Cases) {
        EXPECT_EQ(TCodePage::Support(Number), Want) << Number;
        TCodePage Page;
        EXPECT_EQ(Page.Select(Number), Want == TSupport::Supported) << Number;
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
