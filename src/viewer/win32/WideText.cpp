#include "WideText.h"

#include "WinApi.h"

#include <limits>

namespace olven::viewer::win32 {

namespace {

std::wstring ToWide(UINT CodePage, std::string_view Text) {
    if (Text.empty() || Text.size() > static_cast<std::size_t>(std::numeric_limits<int>::max()))
        return std::wstring();
    const int Size = static_cast<int>(Text.size());
    const int Length = ::MultiByteToWideChar(CodePage, 0, Text.data(), Size, nullptr, 0);
    if (Length <= 0)
        return std::wstring();
    std::wstring Result(static_cast<std::size_t>(Length), L'\0');
    ::MultiByteToWideChar(CodePage, 0, Text.data(), Size, Result.data(), Length);
    return Result;
}

std::string FromWide(UINT CodePage, std::wstring_view Text) {
    if (Text.empty() || Text.size() > static_cast<std::size_t>(std::numeric_limits<int>::max()))
        return std::string();
    const int Size = static_cast<int>(Text.size());
    const int Length = ::WideCharToMultiByte(CodePage, 0, Text.data(), Size, nullptr, 0, nullptr, nullptr);
    if (Length <= 0)
        return std::string();
    std::string Result(static_cast<std::size_t>(Length), '\0');
    ::WideCharToMultiByte(CodePage, 0, Text.data(), Size, Result.data(), Length, nullptr, nullptr);
    return Result;
}

} // namespace

std::wstring Wide(std::string_view Utf8Text) {
    return ToWide(CP_UTF8, Utf8Text);
}

std::string Utf8(std::wstring_view Text) {
    return FromWide(CP_UTF8, Text);
}

std::string AnsiPath(std::wstring_view Path) {
    return FromWide(CP_ACP, Path);
}

std::wstring FromAnsiPath(std::string_view Path) {
    return ToWide(CP_ACP, Path);
}

} // namespace olven::viewer::win32
