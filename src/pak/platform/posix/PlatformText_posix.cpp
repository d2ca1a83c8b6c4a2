// Letter case of Unicode text on POSIX: the C library's tables of the
// built-in UTF-8 locale, independent of the user's locale settings.
#include "PlatformText.h"

#include "CodePage.h"

#include <locale.h>
#include <wctype.h>

namespace olven {

namespace {

locale_t UnicodeLocale() {
    static const locale_t Unicode = ::newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr));
    return Unicode;
}

} // namespace

char32_t LowerCase(char32_t CodePoint) {
    if (CodePoint < 0x80)
        return CodePoint >= U'A' && CodePoint <= U'Z' ? CodePoint - U'A' + U'a' : CodePoint;
    const locale_t Unicode = UnicodeLocale();
    if (Unicode == static_cast<locale_t>(nullptr))
        return CodePoint;
    return static_cast<char32_t>(::towlower_l(static_cast<wint_t>(CodePoint), Unicode));
}

std::string FoldedName(std::string_view Name) {
    std::string Folded;
    Folded.reserve(Name.size());
    const locale_t Unicode = UnicodeLocale();
    while (!Name.empty()) {
        char32_t CodePoint = 0;
        const std::size_t Length = Utf8Sequence(Name, CodePoint);
        if (Length == 0) {
            Folded += Name.front(); // not UTF-8: the byte as it is
            Name.remove_prefix(1);
            continue;
        }
        if (CodePoint < 0x80)
            CodePoint = CodePoint >= U'a' && CodePoint <= U'z' ? CodePoint - U'a' + U'A' : CodePoint;
        else if (Unicode != static_cast<locale_t>(nullptr))
            CodePoint = static_cast<char32_t>(::towupper_l(static_cast<wint_t>(CodePoint), Unicode));
        AppendUtf8(Folded, CodePoint);
        Name.remove_prefix(Length);
    }
    return Folded;
}

} // namespace olven
