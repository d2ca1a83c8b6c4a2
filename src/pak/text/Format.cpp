/*
 * Turns values into the text shown to the user: printf-like messages, grouped numbers, file times,
 * flag letters and strings with their control characters made visible. Format expands a pattern by
 * handing each placeholder's argument to AppendArg, and the time and flag functions build their
 * output through it. Numbers go as decimal text through FormatNumber, which takes a snapshot of
 * the override or the user's locale, to FormatNumberWith, which groups the digits or returns them
 * unchanged. The override is the shared mutable state here and is read and written under
 * NumberFormatLock. EscapeControls and ShowControls share one UTF-8 walk and differ in their
 * replacement callback.
 */
#include "Format.h"

#include "CodePage.h"
#include "EntryFlags.h"
#include "Strings.h"

#include <climits>
#include <cstdio>
#include <mutex>
#include <new>
#include <vector>

#ifndef _WIN32
#include <langinfo.h>
#include <locale.h>
#else
#include "WinApi.h"
#endif

namespace olven {

// ---------------------------------------------------------------- Format

namespace {

// Precision is a minimum count of digits, not of characters: the sign goes first and is not
// counted, so 5 with Precision 3 and Negative set gives "-005". Longer digit strings are never
// cut.
void AppendPadded(std::string& Out, const std::string& Digits, unsigned Precision, bool Negative) {
    if (Negative)
        Out += '-';
    for (std::size_t I = Digits.size(); I < Precision; ++I)
        Out += '0';
    Out += Digits;
}

std::string Decimal(std::uint64_t Value) {
    return std::to_string(Value);
}

std::string Hex(std::uint32_t Value) {
    // A 32-bit value needs at most eight hex digits and the terminator, so the buffer has room to
    // spare.
    char Buffer[16];
    std::snprintf(Buffer, sizeof Buffer, "%X", Value);
    return Buffer;
}

void AppendArg(std::string& Out, const TFormatArg& Arg, char Type, unsigned Precision) {
    // A text argument goes in whole whatever the type letter, and Precision does not shorten it.
    if (Arg.IsText()) {
        Out += Arg.Text();
        return;
    }
    const std::int64_t Value = Arg.Value();
    switch (Type) {
    case 'x':
        // Hex shows the low 32 bits only; a negative value appears as its two's complement, so -1
        // becomes FFFFFFFF.
        AppendPadded(Out, Hex(static_cast<std::uint32_t>(Value)), Precision, false);
        break;
    case 'd':
        // An unsigned 64-bit argument arrives through the signed Value(), so it is cast back
        // before printing; otherwise values from 2^63 up would show as negative. For signed ones
        // the magnitude is taken by unsigned subtraction, because negating the smallest int64
        // directly would overflow.
        if (Arg.IsUnsigned64())
            AppendPadded(Out, Decimal(static_cast<std::uint64_t>(Value)), Precision, false);
        else
            AppendPadded(Out, Decimal(Value < 0 ? 0 - static_cast<std::uint64_t>(Value) : Value), Precision,
                         Value < 0);
        break;
    default: // 'u' and 's' with a number
        // A negative signed value under 'u' is shown as a 32-bit unsigned number: -1 gives
        // 4294967295, not the 64-bit 18446744073709551615.
        if (Arg.IsUnsigned64() || Value >= 0)
            AppendPadded(Out, Decimal(static_cast<std::uint64_t>(Value)), Precision, false);
        else
            AppendPadded(Out, Decimal(static_cast<std::uint32_t>(Value)), Precision, false);
        break;
    }
}

} // namespace

// Placeholders have the form %[N:][.P]type, with N counted from 0 and type one of s, u, d, x.
// Inserted text is not scanned again, so a '%' inside an argument stays as it is.
std::string Format(std::string_view Pattern, std::initializer_list<TFormatArg> Args) {
    const std::vector<TFormatArg> List(Args);
    std::string Out;
    Out.reserve(Pattern.size() + 16);
    std::size_t NextArg = 0;
    for (std::size_t I = 0; I < Pattern.size(); ++I) {
        char C = Pattern[I];
        // A lone '%' at the very end of the pattern is ordinary text; this test also makes reading
        // Pattern[I + 1] below valid.
        if (C != '%' || I + 1 >= Pattern.size()) {
            Out += C;
            continue;
        }
        std::size_t J = I + 1;
        if (Pattern[J] == '%') {
            Out += '%';
            I = J;
            continue;
        }
        // Optional "N:" index.
        std::size_t Index = NextArg;
        std::size_t K = J;
        std::size_t Number = 0;
        while (K < Pattern.size() && Pattern[K] >= '0' && Pattern[K] <= '9')
            Number = Number * 10 + static_cast<std::size_t>(Pattern[K++] - '0');
        // Digits count as an index only when a colon follows. Otherwise J stays on the first
        // digit, the type check below fails and the text is kept literally, as in "%5u".
        if (K > J && K < Pattern.size() && Pattern[K] == ':') {
            Index = Number;
            J = K + 1;
        }
        unsigned Precision = 0;
        if (J < Pattern.size() && Pattern[J] == '.') {
            ++J;
            while (J < Pattern.size() && Pattern[J] >= '0' && Pattern[J] <= '9')
                Precision = Precision * 10 + static_cast<unsigned>(Pattern[J++] - '0');
        }
        if (J >= Pattern.size() ||
            (Pattern[J] != 's' && Pattern[J] != 'u' && Pattern[J] != 'd' && Pattern[J] != 'x')) {
            Out += C; // not a placeholder: keep the text as it stands
            continue;
        }
        // A placeholder whose index has no argument produces nothing, but is still consumed and
        // still advances the numbering.
        if (Index < List.size())
            AppendArg(Out, List[Index], Pattern[J], Precision);
        // An explicit index also resets the running one: after "%1:s", a plain "%s" takes argument
        // 2.
        NextArg = Index + 1;
        I = J;
    }
    return Out;
}

// ---------------------------------------------------------------- numbers

unsigned GroupingNumber(const std::string& Grouping) {
    // The result holds one decimal digit per group size, units first, with a trailing 0 when the
    // last group does not repeat: "3;0" gives 3, "3;2;0" gives 32 and "3" gives 30. Malformed text
    // gives 0, which means no grouping.
    unsigned G = 0;
    const std::size_t Length = Grouping.size();
    for (std::size_t I = 0; I < Length; ++I) {
        const char C = Grouping[I];
        const bool Odd = (I % 2) == 0; // positions count from 1
        if (Odd && C >= '1' && C <= '9') {
            G = G * 10 + static_cast<unsigned>(C - '0');
        } else if (Odd && C == '0' && I + 1 == Length) {
            // a final 0: the groups do not repeat
        } else if (Odd && C == '0') {
            return 0;
        } else if (!Odd && C == ';') {
            // separator
        } else {
            return 0;
        }
    }
    // The meaning of the final zero is reversed between the two forms: text without it gains one
    // in the number. Testing G first also keeps back() from being called on an empty string.
    if (G != 0 && Grouping.back() != '0')
        G *= 10;
    return G;
}

namespace {

constexpr std::size_t NumberBufferChars = 40;
constexpr std::size_t MaxSeparatorBytes = 3;

bool IsDecimalText(const std::string& T) {
    std::size_t I = (!T.empty() && T[0] == '-') ? 1 : 0;
    // Rejects both the empty string and a lone minus sign.
    if (I >= T.size())
        return false;
    for (; I < T.size(); ++I)
        if (T[I] < '0' || T[I] > '9')
            return false;
    return true;
}

// The number formatter: digits grouped by G from the units leftwards; when
// G's last digit is 0 the digits left of the last group stay ungrouped,
// otherwise the last group repeats. Empty when the result would not fit.
[[maybe_unused]] std::string GroupDigits(const std::string& T, unsigned G, const std::string& Separator) {
    // The separator limit counts UTF-8 bytes, which is enough for one character such as the narrow
    // no-break space (three bytes).
    if (!IsDecimalText(T) || Separator.size() > MaxSeparatorBytes)
        return {};
    const bool Negative = T[0] == '-';
    std::string Digits = T.substr(Negative ? 1 : 0);
    std::vector<unsigned> Groups;
    bool Repeat = false;
    if (G != 0) {
        std::string GText = std::to_string(G);
        for (char C : GText)
            Groups.push_back(static_cast<unsigned>(C - '0'));
        // A final zero is a marker and not a size, so it is dropped: 30 becomes the single group
        // {3} without repetition, while 32 becomes {3, 2} with the 2 repeating.
        if (Groups.back() == 0)
            Groups.pop_back();
        else
            Repeat = true;
    }
    std::vector<std::string> Parts; // from the units leftwards
    std::size_t End = Digits.size();
    std::size_t GroupIndex = 0;
    while (End > 0) {
        unsigned Size = 0;
        if (GroupIndex < Groups.size())
            Size = Groups[GroupIndex];
        else if (Repeat && !Groups.empty())
            Size = Groups.back();
        // Size 0 means the groups have run out, so the rest stays whole: 1234567 with G 30 gives
        // parts 567 and 1234. Comparing with >= keeps a separator from leading the number when the
        // digits end exactly at a group, as in 123,456. With G 32, 12345678 becomes 1,23,45,678.
        if (Size == 0 || Size >= End) {
            Parts.push_back(Digits.substr(0, End));
            break;
        }
        Parts.push_back(Digits.substr(End - Size, Size));
        End -= Size;
        ++GroupIndex;
    }
    std::string Out = Negative ? "-" : "";
    // Parts were collected from the units, so they are joined backwards; index 0 is the units
    // group and has no separator after it.
    for (std::size_t I = Parts.size(); I-- > 0;) {
        Out += Parts[I];
        if (I != 0)
            Out += Separator;
    }
    // One place of the buffer size is reserved for a terminator, so this limit matches the 39
    // characters SystemGroupDigits can return.
    if (Out.size() > NumberBufferChars - 1)
        return {};
    return Out;
}

struct TNumberFormat {
    std::string Grouping;
    std::string Separator;
};

// Guards both NumberFormatOverridden and NumberFormatOverride, which must be read together.
std::mutex NumberFormatLock;
bool NumberFormatOverridden = false;
TNumberFormat NumberFormatOverride;

#ifndef _WIN32
// The user's LC_NUMERIC grouping in the grouping-text form ("3;0" for groups
// of three that repeat, "3" for one group of three).
TNumberFormat UserNumberFormat() {
    TNumberFormat Result;
    // The empty name selects the locale from the environment. A separate locale object is used so
    // that the process-wide locale is not changed.
    locale_t Locale = ::newlocale(LC_NUMERIC_MASK, "", static_cast<locale_t>(0));
    if (Locale == static_cast<locale_t>(0))
        return Result;
    const char* Grouping = ::nl_langinfo_l(GROUPING, Locale);
    const char* Separator = ::nl_langinfo_l(THOUSEP, Locale);
    // The text is copied now because the pointer belongs to Locale, which is freed before
    // returning.
    if (Separator != nullptr)
        Result.Separator = Separator;
    std::string Text;
    bool Repeats = true;
    for (const char* P = Grouping; P != nullptr && *P != 0; ++P) {
        const auto Size = static_cast<unsigned char>(*P);
        // CHAR_MAX ends the list and says that no further grouping takes place. It is 127 or 255
        // depending on whether char is signed, so both values are accepted.
        if (Size == CHAR_MAX || Size == 0xFF) {
            Repeats = false;
            break;
        }
        if (!Text.empty())
            Text += ';';
        Text += std::to_string(Size);
    }
    // In the C form a list that simply ends repeats its last size, which the grouping text
    // expresses with a final ";0": the bytes 3, 3 become "3;3;0".
    if (!Text.empty() && Repeats)
        Text += ";0";
    Result.Grouping = Text;
    ::freelocale(Locale);
    return Result;
}
#else
// One LOCALE_S* text of the user default locale, in UTF-8 (a separator such
// as the no-break space is no ANSI byte); empty when the call fails.
std::string UserLocaleText(LCTYPE Type) {
    wchar_t Buffer[40];
    const int Length = ::GetLocaleInfoW(LOCALE_USER_DEFAULT, Type, Buffer, 40);
    if (Length <= 0)
        return {};
    // The returned length includes the terminating null, which must not become part of the text.
    return Utf8(std::wstring_view(Buffer, static_cast<std::size_t>(Length - 1)));
}

// The user's grouping text and thousands separator, asked anew at every call.
TNumberFormat UserNumberFormat() {
    return {UserLocaleText(LOCALE_SGROUPING), UserLocaleText(LOCALE_STHOUSAND)};
}

// The system's number formatter with grouping G and no decimals; empty when
// it refuses the format or the text needs more than 39 characters.
std::string SystemGroupDigits(const std::string& T, unsigned G, const std::string& Separator) {
    // A thousands separator holds at most three characters (LOCALE_STHOUSAND);
    // a longer one is refused here rather than left to the formatter.
    std::wstring ThousandSeparator = Utf16(Separator);
    // Here the limit counts UTF-16 units, unlike the byte count in GroupDigits.
    if (!IsDecimalText(T) || ThousandSeparator.size() > MaxSeparatorBytes)
        return {};
    wchar_t DecimalSeparator[1] = {0};
    const std::wstring Digits = Utf16(T);
    NUMBERFMTW NumberFormat{};
    NumberFormat.NumDigits = 0;
    NumberFormat.LeadingZero = 0;
    NumberFormat.Grouping = G;
    NumberFormat.lpDecimalSep = DecimalSeparator;
    NumberFormat.lpThousandSep = ThousandSeparator.data();
    // Order 1 puts the minus directly before the digits, as GroupDigits does.
    NumberFormat.NegativeOrder = 1;
    wchar_t Buffer[NumberBufferChars];
    const int Length = ::GetNumberFormatW(LOCALE_USER_DEFAULT, 0, Digits.c_str(), &NumberFormat, Buffer,
                                          static_cast<int>(NumberBufferChars));
    if (Length <= 0)
        return {};
    return Utf8(std::wstring_view(Buffer, static_cast<std::size_t>(Length - 1)));
}
#endif

TNumberFormat CurrentNumberFormat() {
    // The lock is held until the returned copy is made, so a caller gets a matching pair of
    // grouping and separator and can format without the lock.
    std::lock_guard<std::mutex> Guard(NumberFormatLock);
    if (NumberFormatOverridden)
        return NumberFormatOverride;
#ifndef _WIN32
    // Read once, at the first call that finds no override, and kept for the life of the process;
    // the Windows branch asks again each time.
    static const TNumberFormat User = UserNumberFormat();
    return User;
#else
    return UserNumberFormat();
#endif
}

} // namespace

// Affects later FormatNumber calls; FormatNumberWith takes its format from its arguments and
// ignores the override.
void SetNumberFormatOverride(const std::string& Grouping, const std::string& Separator) {
    std::lock_guard<std::mutex> Guard(NumberFormatLock);
    NumberFormatOverridden = true;
    NumberFormatOverride = {Grouping, Separator};
}

void ClearNumberFormatOverride() {
    std::lock_guard<std::mutex> Guard(NumberFormatLock);
    // The stored texts stay behind but are not consulted while the flag is false.
    NumberFormatOverridden = false;
}

std::string FormatNumberWith(const std::string& T, const std::string& Grouping,
                             const std::string& Separator) {
#ifdef _WIN32
    std::string Result = SystemGroupDigits(T, GroupingNumber(Grouping), Separator);
#else
    std::string Result = GroupDigits(T, GroupingNumber(Grouping), Separator);
#endif
    // Empty stands for refusal: text that is not a decimal integer, a separator that is too long
    // or a result that does not fit. The caller then gets its own text back, never an empty string
    // in place of a number.
    return Result.empty() ? T : Result;
}

std::string FormatNumber(const std::string& T) {
    TNumberFormat Locale = CurrentNumberFormat();
    return FormatNumberWith(T, Locale.Grouping, Locale.Separator);
}

std::string FormatNumber(std::uint64_t Value) {
    return FormatNumber(std::to_string(Value));
}
std::string FormatNumber(std::int64_t Value) {
    return FormatNumber(std::to_string(Value));
}

// ---------------------------------------------------------------- times

namespace {

constexpr std::uint64_t TicksPerMillisecond = 10000;
constexpr std::uint64_t MillisecondsPerDay = 86400000;
// Days from 1601-01-01 to 1970-01-01.
constexpr std::int64_t DaysTo1970 = 134774;

// Gregorian calendar date of a day count since 1970-01-01.
void CivilFromDays(std::int64_t Z, std::int64_t& Year, unsigned& Month, unsigned& Day) {
    // Moves the origin to 0000-03-01. With years starting in March the leap day falls last, so it
    // does not shift the months before it.
    Z += 719468;
    // An era is 400 Gregorian years, 146097 days. The adjustment for negative Z makes the division
    // round down, which keeps Doe within 0 to 146096.
    const std::int64_t Era = (Z >= 0 ? Z : Z - 146096) / 146097;
    const auto Doe = static_cast<unsigned>(Z - Era * 146097);
    // Takes out the leap days so that dividing by 365 gives the year of the era, 0 to 399. For
    // 1970-01-01, Doe is 135080, Yoe 369 and Doy 306.
    const unsigned Yoe = (Doe - Doe / 1460 + Doe / 36524 - Doe / 146096) / 365;
    const unsigned Doy = Doe - (365 * Yoe + Yoe / 4 - Yoe / 100);
    // Months count from March as 0, and 153 days is the length of each five-month run from there.
    // Doy 306 gives Mp 10, which is January, and Day 1.
    const unsigned Mp = (5 * Doy + 2) / 153;
    Day = Doy - (153 * Mp + 2) / 5 + 1;
    Month = Mp < 10 ? Mp + 3 : Mp - 9;
    // January and February belong to the March-based year before, so they add one: 369 + 1600 + 1
    // is 1970.
    Year = static_cast<std::int64_t>(Yoe) + Era * 400 + (Month <= 2 ? 1 : 0);
}

} // namespace

bool FileTimeToSystemTime(std::uint64_t FileTime, TSystemTime& Time) {
    // Values with the top bit set are refused and Time is left untouched. The rest reach no
    // further than the year 30828, so the casts below lose nothing.
    if ((FileTime >> 63) != 0)
        return false;
    // Ticks are 100 nanoseconds; anything finer than a millisecond is cut off, not rounded.
    const std::uint64_t Milliseconds = FileTime / TicksPerMillisecond;
    const std::uint64_t Days = Milliseconds / MillisecondsPerDay;
    std::uint64_t Rest = Milliseconds % MillisecondsPerDay;
    std::int64_t Year;
    unsigned Month, Day;
    CivilFromDays(static_cast<std::int64_t>(Days) - DaysTo1970, Year, Month, Day);
    Time.Year = static_cast<unsigned>(Year);
    Time.Month = Month;
    Time.Day = Day;
    // Sunday is 0, so day 0 gives 1 for Monday.
    Time.DayOfWeek = static_cast<unsigned>((Days + 1) % 7); // 1601-01-01 was a Monday
    Time.Hour = static_cast<unsigned>(Rest / 3600000);
    Rest %= 3600000;
    Time.Minute = static_cast<unsigned>(Rest / 60000);
    Rest %= 60000;
    Time.Second = static_cast<unsigned>(Rest / 1000);
    Time.Milliseconds = static_cast<unsigned>(Rest % 1000);
    return true;
}

std::string FormatFileTime(std::uint64_t FileTime) {
    // Zero is treated as no time set, although FileTimeToSystemTime would accept it as 1601-01-01.
    if (FileTime == 0)
        return str::TimeNone;
    TSystemTime T;
    if (!FileTimeToSystemTime(FileTime, T))
        return str::TimeInvalid;
    // The time is shown as stored, with no time zone conversion. The argument order is what the
    // placeholders in TimeFormat rely on.
    return Format(str::TimeFormat, {T.Year, T.Month, T.Day, T.Hour, T.Minute, T.Second, T.Milliseconds});
}

std::string FormatFlags(std::uint32_t Flags) {
    std::string Text;
    std::uint32_t Rest = Flags;
    // Letters follow the order of the table and not of the bits. Each known bit is cleared from
    // Rest, so whatever remains has no letter: 0x41 gives the read-only letter and a remainder of
    // 0x40.
    for (const TFlagBit& F : PakFlagBits) {
        if (Flags & F.Bit)
            Text += F.Letter;
        Rest &= ~F.Bit;
    }
    if (Rest != 0) {
        if (!Text.empty())
            Text += ' ';
        Text += Format(str::FlagsRemainder, {Rest});
    }
    return Text;
}

std::string ExceptionText(const std::exception& Error) {
    // Also catches types derived from bad_alloc, such as bad_array_new_length, so that a fixed
    // message replaces the library's own wording.
    if (dynamic_cast<const std::bad_alloc*>(&Error) != nullptr)
        return str::OutOfMemory;
    return Error.what();
}

// ------------------------------------------------------ control characters

namespace {

bool IsControl(char32_t C) {
    // Covers the C0 range, DEL and the C1 range U+0080 to U+009F.
    return C < 0x20 || (C >= 0x7F && C <= 0x9F);
}

// True when Text is printable ASCII only: the common case, returned as is.
bool IsPlainAscii(std::string_view Text) {
    for (unsigned char C : Text)
        if (C < 0x20 || C >= 0x7F)
            return false;
    return true;
}

// Copies Text, passing each control character, and each byte that starts no
// valid sequence (CodePoint then above U+10FFFF), to Replace(Out, Sequence,
// CodePoint) instead. Printable ASCII, the common case, is returned as is.
template <typename TReplace> std::string ReplaceControls(std::string_view Text, TReplace&& Replace) {
    if (IsPlainAscii(Text))
        return std::string(Text);
    std::string Out;
    Out.reserve(Text.size() + 8);
    while (!Text.empty()) {
        char32_t CodePoint = 0;
        const std::size_t Length = Utf8Sequence(Text, CodePoint);
        // 0x110000 lies just past the last code point, so it matches none of the callbacks' cases
        // for real characters and reaches their final branch.
        if (Length == 0)
            Replace(Out, Text.substr(0, 1), char32_t{0x110000});
        else if (IsControl(CodePoint))
            Replace(Out, Text.substr(0, Length), CodePoint);
        else
            Out += Text.substr(0, Length);
        // An invalid byte still has to be consumed, or the loop would never end; taking just one
        // lets a valid sequence right after it be recognised.
        Text.remove_prefix(Length == 0 ? 1 : Length);
    }
    return Out;
}

} // namespace

std::string EscapeControls(std::string_view Text) {
    return ReplaceControls(Text, [](std::string& Out, std::string_view Sequence, char32_t CodePoint) {
        switch (CodePoint) {
        case U'\t':
            Out += "\\t";
            return;
        case U'\n':
            Out += "\\n";
            return;
        case U'\r':
            Out += "\\r";
            return;
        default:
            break;
        }
        static constexpr char Digits[] = "0123456789abcdef";
        // The bytes of the sequence are escaped, not the code point: U+0085 becomes \xc2\x85 here,
        // while ShowControls writes \x85. An invalid byte FF becomes \xff.
        for (unsigned char C : Sequence) {
            Out += "\\x";
            Out += Digits[C >> 4];
            Out += Digits[C & 0xF];
        }
    });
}

std::string ShowControls(std::string_view Text) {
    return ReplaceControls(Text, [](std::string& Out, std::string_view, char32_t CodePoint) {
        if (CodePoint < 0x20) {
            // The control pictures start at U+2400, which is E2 90 80 in UTF-8, so adding the code
            // to the last byte picks the matching one: a tab gives U+2409.
            Out += "\xE2\x90";
            Out += static_cast<char>(0x80 + CodePoint);
        } else if (CodePoint == 0x7F) {
            // DEL has its picture at U+2421, outside the run used above.
            Out += "\xE2\x90\xA1";
        } else if (CodePoint >= 0x80 && CodePoint <= 0x9F) {
            // No picture stands for a C1 control. It comes from a byte the
            // code page leaves undefined, so its value tells names apart
            // that a box would show alike.
            static constexpr char Digits[] = "0123456789abcdef";
            Out += "\\x";
            Out += Digits[CodePoint >> 4];
            Out += Digits[CodePoint & 0xF];
        } else {
            // Reached for bytes that are not valid UTF-8; each one becomes its own U+FFFD.
            Out += "\xEF\xBF\xBD";
        }
    });
}

} // namespace olven
