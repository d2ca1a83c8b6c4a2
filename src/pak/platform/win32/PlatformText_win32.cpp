// Letter case of Unicode text on Windows: the system's own mapping, which
// knows the Basic Multilingual Plane; code points beyond it stay as they are.
// And the UTF-16 of the system's calls.
#include "PlatformText.h"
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

std::wstring Utf16(std::string_view Text) {
    if (Text.empty() || Text.size() > static_cast<std::size_t>(std::numeric_limits<int>::max()))
        return std::wstring();
    const int Size = static_cast<int>(Text.size());
    const int Length = ::MultiByteToWideChar(CP_UTF8, 0, Text.data(), Size, nullptr, 0);
    if (Length <= 0)
        return std::wstring();
    std::wstring Result(static_cast<std::size_t>(Length), L'\0');
    ::MultiByteToWideChar(CP_UTF8, 0, Text.data(), Size, Result.data(), Length);
    return Result;
}

std::string Utf8(std::wstring_view Text) {
    if (Text.empty() || Text.size() > static_cast<std::size_t>(std::numeric_limits<int>::max()))
        return std::string();
    const int Size = static_cast<int>(Text.size());
    const int Length = ::WideCharToMultiByte(CP_UTF8, 0, Text.data(), Size, nullptr, 0, nullptr, nullptr);
    if (Length <= 0)
        return std::string();
    std::string Result(static_cast<std::size_t>(Length), '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, Text.data(), Size, Result.data(), Length, nullptr, nullptr);
    return Result;
}

} // namespace olven
