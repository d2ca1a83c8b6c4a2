// Letter case of Unicode text, from the system's own tables
// (PlatformText_posix.cpp, PlatformText_win32.cpp), and on Windows the
// UTF-16 of the system's calls.
#pragma once

#include <string>
#include <string_view>

namespace olven {

// The simple lower-case form of a Unicode code point (unchanged when it has
// none).
char32_t LowerCase(char32_t CodePoint);

// A name (UTF-8) in the form in which a file system that ignores letter case
// compares it: upper-cased code point by code point, as NTFS does, by the
// system's own table.
std::string FoldedName(std::string_view Name);

#ifdef _WIN32
// Text between UTF-8, which the program speaks everywhere, and the UTF-16 of
// the system's W functions. A sequence that does not convert becomes U+FFFD.
std::wstring Utf16(std::string_view Utf8);
std::string Utf8(std::wstring_view Utf16);
#endif

} // namespace olven
