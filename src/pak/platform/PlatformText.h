// Letter case of Unicode text, from the system's own tables
// (PlatformText_posix.cpp, PlatformText_win32.cpp).
#pragma once

namespace olven {

// The simple lower-case form of a Unicode code point (unchanged when it has
// none).
char32_t LowerCase(char32_t CodePoint);

} // namespace olven
