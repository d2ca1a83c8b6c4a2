// Letter case of Unicode text on POSIX: the C library's tables of the
// built-in UTF-8 locale, independent of the user's locale settings.
#include "PlatformText.h"

#include <locale.h>
#include <wctype.h>

namespace olven {

char32_t LowerCase(char32_t CodePoint) {
    if (CodePoint < 0x80)
        return CodePoint >= U'A' && CodePoint <= U'Z' ? CodePoint - U'A' + U'a' : CodePoint;
    static const locale_t Unicode = ::newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr));
    if (Unicode == static_cast<locale_t>(nullptr))
        return CodePoint;
    return static_cast<char32_t>(::towlower_l(static_cast<wint_t>(CodePoint), Unicode));
}

} // namespace olven
