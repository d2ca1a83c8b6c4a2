// Letter case of Unicode text on Windows: the system's own mapping, which
// knows the Basic Multilingual Plane; code points beyond it stay as they are.
#include "PlatformText.h"

#include "CodePage.h"
#include "WinApi.h"

#include <limits>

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

std::string FoldedName(std::string_view Name) {
    const std::wstring Wide = Utf16(Name);
    if (Wide.empty() || Wide.size() > static_cast<std::size_t>(std::numeric_limits<int>::max()))
        return std::string(Name);
    std::wstring Upper(Wide.size(), L'\0');
    // The invariant locale's simple upper case, one unit for one, as the
    // file system's table folds names.
    const int Length =
        ::LCMapStringEx(LOCALE_NAME_INVARIANT, LCMAP_UPPERCASE, Wide.data(), static_cast<int>(Wide.size()),
                        Upper.data(), static_cast<int>(Upper.size()), nullptr, nullptr, 0);
    if (Length <= 0)
        return std::string(Name);
    Upper.resize(static_cast<std::size_t>(Length));
    return Utf8(Upper);
}

} // namespace olven
