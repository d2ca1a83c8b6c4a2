// Letter case of Unicode text on Windows: the system's own mapping, which
// knows the Basic Multilingual Plane; code points beyond it stay as they are.
#include "PlatformText.h"
#include "WinApi.h"

namespace olven {

char32_t LowerCase(char32_t CodePoint) {
    if (CodePoint < 0x80)
        return CodePoint >= U'A' && CodePoint <= U'Z' ? CodePoint - U'A' + U'a' : CodePoint;
    if (CodePoint > 0xFFFF || (CodePoint >= 0xD800 && CodePoint <= 0xDFFF))
        return CodePoint;
    WCHAR Text[1] = {static_cast<WCHAR>(CodePoint)};
    ::CharLowerBuffW(Text, 1);
    return static_cast<char32_t>(Text[0]);
}

} // namespace olven
