// Positional formatting of the string table's texts and the three display
// formatters shared by the viewer and the command-line tool.
#pragma once

#include <cstdint>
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
// FILETIME to Unix seconds and nanoseconds (may be negative for times
// before 1970).
void FileTimeToUnix(std::uint64_t FileTime, std::int64_t& Seconds, std::uint32_t& Nanoseconds);

// "<none>" for 0, "<invalid>" when not convertible, else
// "yyyy-mm-dd hh:nn:ss,zzz" as stored (no local-time conversion).
std::string FormatFileTime(std::uint64_t FileTime);
// A flag word as letters, with any unknown remainder in hexadecimal.
std::string FormatFlags(std::uint32_t Flags);

} // namespace olven
