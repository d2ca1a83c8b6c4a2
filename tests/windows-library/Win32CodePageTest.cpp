// Code-page decoding through MultiByteToWideChar: the same text as the
// POSIX build gives for the bytes the ANSI code pages leave undefined.
#include "CodePage.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

namespace olven {
namespace {

struct TCase {
    unsigned CodePage;
    const char* Bytes;
    const char* Want;
};

void PrintTo(const TCase& Case, std::ostream* Out) {
    *Out << Case.CodePage;
}

class Win32CodePage : public ::testing::TestWithParam<TCase> {};

TEST_P(Win32CodePage, UndefinedBytesBecomeReplacements) {
    TCodePage Page;
    ASSERT_TRUE(Page.Select(GetParam().CodePage));
    EXPECT_EQ(Page.Decode(GetParam().Bytes), GetParam().Want);
}

INSTANTIATE_TEST_SUITE_P(
    Windows, Win32CodePage,
    ::testing::Values(TCase{1252,
                            "a\x81\x8D\x8F\x90\x9D"
                            "b",
                            "a\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"
                            "b"},
                      TCase{1253, "\x98\xC1", "\xEF\xBF\xBD\xCE\x91"},    // undefined, then Alpha
                      TCase{1250, "\x83\x8A", "\xEF\xBF\xBD\xC5\xA0"},    // undefined, then S caron
                      TCase{874, "\x80\x81", "\xE2\x82\xAC\xEF\xBF\xBD"}, // euro, then undefined
                      TCase{28591, "\x81", "\xC2\x81"}, // ISO 8859-1 defines its C1 controls
                      TCase{65001, "\xC3\xA9\xFF", "\xC3\xA9\xEF\xBF\xBD"}),
    [](const auto& Info) { return "CP" + std::to_string(Info.param.CodePage); });

TEST(Win32CodePage, CodePagesThatCannotReportUndefinedBytesAreRefused) {
    for (unsigned Number : {42u, 50220u, 50225u, 57002u, 65000u})
        EXPECT_FALSE(TCodePage::IsSupported(Number)) << Number;
    EXPECT_TRUE(TCodePage::IsSupported(1252));
}

} // namespace
} // namespace olven
