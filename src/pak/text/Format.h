// Positional formatting of the string table's texts and the three display
// formatters shared by the viewer and the command-line tool.
#pragma once

#include <cstdint>
#include <exception>
#include <initializer_list>
#include <string>
#include <string_view>

namespace olven {

// One argument of Format: a text or an integer.
class TFormatArg {
public:
    TFormatArg(std::string_view Text) : FIsText(true), FText(Text) {}
    TFormatArg(const char* Text) : FIsText(true), FText(Text) {}
    TFormatArg(const std::string& Text) : FIsText(true), FText(Text) {}
    TFormatArg(std::uint32_t Value) : FValue(Value) {}
    TFormatArg(std::int32_t Value) : FValue(static_cast<std::int64_t>(Value)) {}
    TFormatArg(std::uint64_t Value) : FValue(static_cast<std::int64_t>(Value)), FUnsigned64(true) {}
    TFormatArg(std::int64_t Value) : FValue(Value) {}

    bool IsText() const { return FIsText; }
    std::string_view Text() const { return FText; }
    std::int64_t Value() const { return FValue; }
    bool IsUnsigned64() const { return FUnsigned64; }

private:
    bool FIsText = false;
    std::string_view FText;
    std::int64_t FValue = 0;
    bool FUnsigned64 = false;
};

// Fills the placeholders of Pattern:
//   "%N:s" text, "%N:u" unsigned decimal, "%N:d" signed decimal,
//   "%N:.Pu" / "%N:.Pd" at least P digits, "%N:.Px" at least P upper-case
//   hexadecimal digits of the 32-bit value, "%s" the next argument as text,
//   "%%" a percent sign. N is the argument's index.
// The inserted texts are never interpreted themselves.
std::string Format(std::string_view Pattern, std::initializer_list<TFormatArg> Args);

// The decimal text T with the user's digit grouping; T unchanged when the
// platform cannot format it.
std::string FormatNumber(const std::string& T);
std::string FormatNumber(std::uint64_t Value);
std::string FormatNumber(std::int64_t Value);
// The same with an explicit grouping text (Windows LOCALE_SGROUPING form,
// such as "3;0") and thousands separator; used by FormatNumber and by tests.
std::string FormatNumberWith(const std::string& T, const std::string& Grouping, const std::string& Separator);
// The grouping number of a grouping text ("3;0" -> 3, "3;2;0" -> 32, "3" -> 30).
unsigned GroupingNumber(const std::string& Grouping);

// Overrides the locale data FormatNumber uses (tests fix the grouping this
// way); an empty override returns to the user's locale.
void SetNumberFormatOverride(const std::string& Grouping, const std::string& Separator);
void ClearNumberFormatOverride();

struct TSystemTime {
    unsigned Year, Month, DayOfWeek, Day, Hour, Minute, Second, Milliseconds;
};
// FILETIME to calendar fields, without a time zone; false when the top bit
// is set.
bool FileTimeToSystemTime(std::uint64_t FileTime, TSystemTime& Time);

// "<none>" for 0, "<invalid>" when not convertible, else
// "yyyy-mm-dd hh:nn:ss,zzz" as stored (no local-time conversion).
std::string FormatFileTime(std::uint64_t FileTime);
// A flag word as letters, with any unknown remainder in hexadecimal.
std::string FormatFlags(std::uint32_t Flags);

// The text that reports an exception which ended an operation: "out of
// memory" for std::bad_alloc, otherwise its own text.
std::string ExceptionText(const std::exception& Error);

// Names of a volume may hold any byte. The control characters among them
// (U+0000 to U+001F, U+007F, U+0080 to U+009F) would move a terminal's
// cursor, start an escape sequence or split a line, so every text that
// shows a name goes through one of these two.
//
// For a terminal: "\t", "\n" and "\r" for those three, "\xHH" (lower case)
// for each byte of any other control character and for each byte that is
// not part of a valid UTF-8 sequence; everything else unchanged. The result
// is one line of valid UTF-8 without a control character.
std::string EscapeControls(std::string_view Text);
// For a view: the C0 controls and DEL as their visible symbols (U+2400 to
// U+241F, U+2421), a C1 control as "\x" and its value in two hexadecimal
// digits, the bytes that are not valid UTF-8 as U+FFFD; everything else
// unchanged.
std::string ShowControls(std::string_view Text);

} // namespace olven
