// Positional formatting and the three display formatters.
#include "Format.h"
#include "FileTime.h"

#include <gtest/gtest.h>

#include <cstdint>

using namespace olven;

namespace {

// ---------------------------------------------------------------- Format

TEST(Format, Placeholders) {
    // Got already holds the result of its Format call: the calls run while the array below is
    // being built, so they have all finished before the first comparison.
    struct TCase {
        std::string Got, Want;
    };
    // The number before the colon picks the argument, so one argument can be used twice or out of
    // order. The precision is a minimum number of digits: 7 with .2 gives 07, while 200 stays 200.
    // A 64-bit value in hex is passed as two halves, low half as argument 0: {0x1E, 0} through
    // "$%1:.8x%0:.8x" prints 00000000 and then 0000001E.
    const TCase Cases[] = {
        {Format("%0:s", {"text"}), "text"},
        {Format("%1:s %0:s", {"b", "a"}), "a b"},
        {Format("%0:s-%0:s", {"x"}), "x-x"},
        {Format("%0:u of %1:u", {5u, 4294967280u}), "5 of 4294967280"},
        {Format("#%0:.2u", {7u}), "#07"},
        {Format("#%0:.2u", {200u}), "#200"},
        {Format("#%0:.2u", {0u}), "#00"},
        {Format("$%0:.8x", {0x2Fu}), "$0000002F"},
        {Format("$%0:.8x", {0xDEADBEEFu}), "$DEADBEEF"},
        {Format("$%1:.8x%0:.8x", {0x1Eu, 0u}), "$000000000000001E"},
        {Format("$%1:.8x%0:.8x", {0xFFFFFFFFu, 0x7FFFFFFFu}), "$7FFFFFFFFFFFFFFF"},
        {Format("%0:.4d-%1:.2d", {987u, 3u}), "0987-03"},
        {Format("%0:.4d", {30828u}), "30828"},
        {Format("%0:d", {std::int64_t{-42}}), "-42"},
        {Format("%0:u", {std::uint64_t{18446744073709551615ull}}), "18446744073709551615"},
        {Format("100%% %0:s", {"done"}), "100% done"},
        // Inserted texts are never interpreted.
        {Format("[%0:s]", {"%1:s %0:u"}), "[%1:s %0:u]"},
        {Format("Error: %0:s", {""}), "Error: "},
        {Format("no placeholders", {}), "no placeholders"},
    };
    for (const TCase& C : Cases)
        EXPECT_EQ(C.Got, C.Want);
}

// ---------------------------------------------------------------- FormatNumber

struct TGroupingCase {
    // A list of group sizes counted from the right and separated by semicolons; a closing ";0"
    // means that the last size repeats.
    const char* Grouping;
    unsigned Number;
};

TEST(FormatNumber, GroupingNumber) {
    // The sizes are read as the digits of one number. A closing ";0" is dropped, and a list
    // without it gets a 0 appended: "3;2;0" gives 32 and repeats the 2, "3;2" gives 320 and stops
    // after it. Anything malformed gives 0, which means no grouping: a letter, a comma, an empty
    // item, a size of two digits or a second zero.
    const TGroupingCase Cases[] = {
        {"3;0", 3},      {"3;2;0", 32}, {"3", 30}, {"0", 0},   {"", 0},     {"3;0;0", 0}, {"3;2", 320},
        {"1;2;3", 1230}, {"2;0", 2},    {"x", 0},  {"3,0", 0}, {"3;;0", 0}, {"33;0", 0},  {";3", 0},
    };
    for (const TGroupingCase& C : Cases)
        EXPECT_EQ(GroupingNumber(C.Grouping), C.Number) << '"' << C.Grouping << '"';
}

struct TNumberCase {
    const char* Text;
    const char* Grouping;
    // UTF-8 text that may take more than one byte, such as the two-byte no-break space; an empty
    // one leaves the digits ungrouped.
    const char* Separator;
    const char* Want;
};

TEST(FormatNumber, WithGroupingAndSeparator) {
    // Groups are cut from the right. With "3;2;0", 1234567 gives 567, then 34, then 12; with
    // "3;2", 123456789 gives 789 and 56 and leaves 1234 whole. The limit of 39 is met exactly by
    // 30 digits with 9 separators, while 31 digits with 10 separators would need 41. The literals
    // are split after \xA0 because a hex escape would otherwise swallow the digits that follow it.
    const TNumberCase Cases[] = {
        {"1234567", "3;0", ",", "1,234,567"},
        {"1234567", "3;2;0", ",", "12,34,567"},
        {"1234567", "3", ",", "1234,567"},
        {"1234567", "0", ",", "1234567"},
        {"1234567", "", ",", "1234567"},
        {"1234567", "3;0;0", ",", "1234567"},
        {"123456789", "3;2", ",", "1234,56,789"}, // 320: no repeat
        {"1234567", "3;0", ".", "1.234.567"},
        {"1234567", "3;0", "\xC2\xA0",
         "1\xC2\xA0"
         "234\xC2\xA0"
         "567"},
        {"1234567", "3;0", "", "1234567"},
        {"1510", "3;0", ",", "1,510"},
        {"999", "3;0", ",", "999"},
        {"1000", "3;0", ",", "1,000"},
        {"0", "3;0", ",", "0"},
        {"-1234567", "3;0", ",", "-1,234,567"},
        {"3000000000", "3;0", ",", "3,000,000,000"},
        {"18446744073709551615", "3;0", ",", "18,446,744,073,709,551,615"},
        // The result would need more than 39 characters: plain digits.
        {"123456789012345678901234567890", "3;0", ",", "123,456,789,012,345,678,901,234,567,890"},
        {"1234567890123456789012345678901", "3;0", ",", "1234567890123456789012345678901"},
        // A separator longer than the formatter takes: plain digits.
        {"1234567", "3;0", "abcd", "1234567"},
        // Not a decimal text: unchanged.
        {"12a4", "3;0", ",", "12a4"},
        {"", "3;0", ",", ""},
    };
    for (const TNumberCase& C : Cases)
        EXPECT_EQ(FormatNumberWith(C.Text, C.Grouping, C.Separator), C.Want)
            << C.Text << " '" << C.Grouping << "' '" << C.Separator << "'";
}

TEST(FormatNumber, UsesTheOverriddenLocale) {
    // The override stays in force for later FormatNumber calls until it is replaced or cleared.
    // The checks here are EXPECT, not ASSERT, so a failure still reaches the clearing call at the
    // end and does not leave these separators to other tests.
    SetNumberFormatOverride("3;0", ",");
    EXPECT_EQ(FormatNumber(std::uint64_t{1510}), "1,510");
    EXPECT_EQ(FormatNumber(std::uint64_t{3000000000u}), "3,000,000,000");
    EXPECT_EQ(FormatNumber(std::string("1234567")), "1,234,567");
    // A second override replaces the first one without a clear in between.
    SetNumberFormatOverride("3;2;0", ".");
    // The sign is no part of the leftmost group: the digits split into 12, 34 and 567, and the
    // minus goes in front.
    EXPECT_EQ(FormatNumber(std::int64_t{-1234567}), "-12.34.567");
    ClearNumberFormatOverride();
}

// ---------------------------------------------------------------- FormatFileTime

// FILETIME of a civil time (UTC), counted via Unix seconds.
constexpr std::uint64_t Ft(std::int64_t UnixSeconds, unsigned Milliseconds = 0) {
    // A FILETIME counts 100-nanosecond ticks from 1601-01-01, which lies 11644473600 seconds
    // before the Unix epoch. The sum is made while still signed, so seconds before 1970 work down
    // to -11644473600, which gives 0. One second is 10,000,000 ticks and one millisecond 10,000.
    return static_cast<std::uint64_t>(UnixSeconds + 11644473600LL) * 10000000ull + Milliseconds * 10000ull;
}

struct TTimeCase {
    std::uint64_t Time;
    const char* Want;
};

TEST(FormatFileTime, Table) {
    // Only a value of 0 means no time, and any value with the top bit set is invalid. Milliseconds
    // are cut off, not rounded: 1 << 32 ticks are 429.4967296 seconds, or 7 minutes 9.496 seconds,
    // and one tick less prints the same. The dates around the end of February in 1900, 2000 and
    // 2100 check the century rule from both sides.
    const TTimeCase Cases[] = {
        {0, "<none>"},
        {1ull << 63, "<invalid>"},
        {0xFFFFFFFFFFFFFFFFull, "<invalid>"},
        {Ft(1247558703, 250), "2009-07-14 08:05:03,250"},
        {1, "1601-01-01 00:00:00,000"},
        {1ull << 32, "1601-01-01 00:07:09,496"}, // low half 0 is not "no time"
        {0xFFFFFFFFull, "1601-01-01 00:07:09,496"},
        {Ft(0), "1970-01-01 00:00:00,000"},
        {Ft(951782400), "2000-02-29 00:00:00,000"}, // 2000 is a leap year
        {Ft(951868800), "2000-03-01 00:00:00,000"},
        {Ft(-2203891200), "1900-03-01 00:00:00,000"}, // 1900 is not
        {Ft(-2203977600), "1900-02-28 00:00:00,000"},
        {Ft(4107542400), "2100-03-01 00:00:00,000"}, // nor is 2100
        {Ft(4107542400 - 86400), "2100-02-28 00:00:00,000"},
        {Ft(1104451200 + 86399, 999), "2004-12-31 23:59:59,999"},
        {Ft(1078012800), "2004-02-29 00:00:00,000"},
        {Ft(-11644473600 + 365LL * 86400), "1602-01-01 00:00:00,000"},
        {0x7FFFFFFFFFFFFFFFull, "30828-09-14 02:48:05,477"}, // the last convertible time
    };
    for (const TTimeCase& C : Cases)
        EXPECT_EQ(FormatFileTime(C.Time), C.Want) << std::hex << C.Time;
}

TEST(FormatFileTime, SystemTimeFields) {
    TSystemTime T{};
    // An ASSERT, because the fields checked below mean nothing if the conversion was refused.
    ASSERT_TRUE(FileTimeToSystemTime(Ft(1247558703, 250), T));
    EXPECT_EQ(T.Year, 2009u);
    EXPECT_EQ(T.Month, 7u);
    EXPECT_EQ(T.Day, 14u);
    // Days count from Sunday as 0.
    EXPECT_EQ(T.DayOfWeek, 2u); // a Tuesday
    EXPECT_EQ(T.Hour, 8u);
    EXPECT_EQ(T.Minute, 5u);
    EXPECT_EQ(T.Second, 3u);
    EXPECT_EQ(T.Milliseconds, 250u);
    // A time with the top bit set is refused through the return value; what T holds after that is
    // not checked.
    EXPECT_FALSE(FileTimeToSystemTime(1ull << 63, T));
}

TEST(FormatFileTime, ToUnix) {
    struct TCase {
        std::uint64_t Time;
        std::int64_t Seconds;
        std::uint32_t Nanoseconds;
    };
    // Seconds are rounded down, not towards zero, so the nanoseconds stay between 0 and 999999999.
    // One tick before the epoch is therefore -1 second plus 999999900 nanoseconds. Here 0 is an
    // ordinary time, the start of 1601, and not "no time" as in the text formatter.
    const TCase Cases[] = {
        {Ft(0), 0, 0},          {Ft(1247558703, 250), 1247558703, 250000000},
        {Ft(0) + 1, 0, 100},    {Ft(0) - 1, -1, 999999900},
        {0, -11644473600LL, 0},
    };
    for (const TCase& C : Cases) {
        std::int64_t S = 0;
        std::uint32_t N = 0;
        FileTimeToUnix(C.Time, S, N);
        EXPECT_EQ(S, C.Seconds) << C.Time;
        EXPECT_EQ(N, C.Nanoseconds) << C.Time;
    }
}

// ---------------------------------------------------------------- FormatFlags

struct TFlagsCase {
    std::uint32_t Flags;
    const char* Want;
};

TEST(FormatFlags, Table) {
    // Known bits become letters in the fixed order -PDMRHSACN*, and whatever is left follows as
    // one hex word. 0x130 gives D for 0x10, A for 0x20 and then $00000100. The eleven known bits
    // add up to 0x0006A8B7, so with all bits set the rest is $FFF95748. The space before the hex
    // word appears only when a letter precedes it.
    const TFlagsCase Cases[] = {
        {0, ""},
        {0x00000010, "D"},
        {0x00008021, "-RA"},
        {0x00000130, "DA $00000100"},
        {0x80000000, "$80000000"},
        {0x00000021, "RA"},
        {0x00004000, "$00004000"},
        {0x00020010, "PD"},
        {0x00020020, "PA"},
        {0x00060000, "PM"},
        {0x0006A8B7, "-PDMRHSACN*"},
        {0xFFFFFFFF, "-PDMRHSACN* $FFF95748"},
        {0x00000080, "*"},
        {0x00002800, "CN"},
    };
    for (const TFlagsCase& C : Cases)
        EXPECT_EQ(FormatFlags(C.Flags), C.Want) << std::hex << C.Flags;
}

// ------------------------------------------------------ control characters

TEST(Controls, EscapedForATerminalShownForAView) {
    using namespace std::string_literals;
    struct TCase {
        // EscapeControls turns In into Escaped, ShowControls turns it into Shown.
        std::string In, Escaped, Shown;
    };
    // U+FFFD, the replacement character, which stands in the shown text for one undecodable byte.
    const std::string Box = "\xEF\xBF\xBD";
    // Escaping writes each offending byte as \x and two digits, apart from \r, \n and \t. Showing
    // maps a control to its picture at U+2400 plus the code, so 0x1B becomes U+241B; 0x7F becomes
    // U+2421. C1 controls are shown as their code point in hex, \x9b, not as their two bytes. A
    // backslash already in the text is not doubled, so escaped text cannot be turned back
    // reliably. The s suffix keeps the NUL inside "x\0y"; a plain literal would end at the x.
    const TCase Cases[] = {
        {"plain \\x1b text", "plain \\x1b text", "plain \\x1b text"},
        {"a\x1b]0;title\x07z", "a\\x1b]0;title\\x07z", "a\xE2\x90\x9B]0;title\xE2\x90\x87z"},
        {"\r\n\t", "\\r\\n\\t", "\xE2\x90\x8D\xE2\x90\x8A\xE2\x90\x89"},
        {"x\0y"s, "x\\x00y", "x\xE2\x90\x80y"},
        {"\x1f\x7f", "\\x1f\\x7f", "\xE2\x90\x9F\xE2\x90\xA1"},
        {"caf\xC3\xA9 \xC2\xA0\xE2\x82\xAC\xF0\x9F\x98\x80",
         "caf\xC3\xA9 \xC2\xA0\xE2\x82\xAC\xF0\x9F\x98\x80",
         "caf\xC3\xA9 \xC2\xA0\xE2\x82\xAC\xF0\x9F\x98\x80"},
        // The C1 controls: U+009B is a terminal's CSI, U+0085 a line break.
        {"\xC2\x9B"
         "2J\xC2\x85",
         "\\xc2\\x9b"
         "2J\\xc2\\x85",
         "\\x9b2J\\x85"},
        // Bytes that are not UTF-8: lone, overlong, surrogate, above
        // U+10FFFF, cut short.
        {"\x9B"
         "2J",
         "\\x9b"
         "2J",
         Box + "2J"},
        {"\xC0\xAF", "\\xc0\\xaf", Box + Box},
        {"\xED\xA0\x80", "\\xed\\xa0\\x80", Box + Box + Box},
        {"\xF4\x90\x80\x80", "\\xf4\\x90\\x80\\x80", Box + Box + Box + Box},
        {"a\xE2\x82", "a\\xe2\\x82", "a" + Box + Box},
    };
    for (const TCase& C : Cases) {
        EXPECT_EQ(EscapeControls(C.In), C.Escaped) << C.In;
        EXPECT_EQ(ShowControls(C.In), C.Shown) << C.In;
    }
}

// Whatever the bytes, the escaped text holds no control character and no
// byte outside valid UTF-8 (escaping it again changes nothing): every pair
// of bytes, followed by an ASCII letter or a continuation byte.
TEST(Controls, NoControlCharacterGetsThrough) {
    // 256 x 256 pairs with three endings make 196,608 inputs. 0x80 and 0xBF are the lowest and the
    // highest continuation byte, so both ends of that range are tried after every lead byte.
    for (unsigned A = 0; A < 256; ++A)
        for (unsigned B = 0; B < 256; ++B)
            for (char Last : {'z', '\x80', '\xBF'}) {
                // Built from a list of characters, so the string is always three bytes long, even
                // where A or B is 0.
                const std::string In{static_cast<char>(A), static_cast<char>(B), Last};
                for (const std::string& Out : {EscapeControls(In), ShowControls(In)}) {
                    for (std::size_t I = 0; I < Out.size(); ++I) {
                        // Where char is signed, bytes from 0x80 up would be negative and fail the
                        // comparison with 0x20.
                        const auto C = static_cast<unsigned char>(Out[I]);
                        ASSERT_TRUE(C >= 0x20 && C != 0x7F) << A << ' ' << B;
                        // U+0080 to U+009F are encoded as 0xC2 followed by 0x80 to 0x9F. The lower
                        // bound needs no test here, since a 0xC2 with a smaller byte after it is
                        // not valid UTF-8 and is caught by the second escaping below.
                        const bool C1 =
                            C == 0xC2 && I + 1 < Out.size() && static_cast<unsigned char>(Out[I + 1]) <= 0x9F;
                        ASSERT_FALSE(C1) << A << ' ' << B;
                    }
                    // Escaping rewrites controls and invalid bytes, so a text it leaves alone
                    // holds neither. This is applied to the shown text too, which proves that the
                    // pictures and replacement characters are themselves valid UTF-8. The ASSERT
                    // stops at the first bad input instead of reporting thousands.
                    ASSERT_EQ(EscapeControls(Out), Out) << A << ' ' << B;
                }
            }
}

} // namespace
