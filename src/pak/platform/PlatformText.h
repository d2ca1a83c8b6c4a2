// Letter case of Unicode text, from the system's own tables
// (PlatformText_posix.cpp, PlatformText_win32.cpp).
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

} // namespace olven
