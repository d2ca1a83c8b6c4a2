// What the viewer remembers from run to run on Windows: values of one key
// below HKEY_CURRENT_USER (by default Software\Olven\PAK Viewer), made when
// first written.
#pragma once

#include <string>
#include <vector>

namespace olven::viewer::win32 {

inline constexpr wchar_t DefaultSettingsKey[] = L"Software\\Olven\\PAK Viewer";

class TSettings {
public:
    explicit TSettings(std::wstring Key = DefaultSettingsKey) : FKey(std::move(Key)) {}

    const std::wstring& Key() const { return FKey; }
    // Empty when the value is missing or not of its type.
    std::wstring ReadString(const wchar_t* Name) const;
    std::vector<std::wstring> ReadStrings(const wchar_t* Name) const;
    // False when the system refused to write the value.
    bool WriteString(const wchar_t* Name, const std::wstring& Value) const;
    bool WriteStrings(const wchar_t* Name, const std::vector<std::wstring>& Values) const;

private:
    std::wstring FKey;
};

} // namespace olven::viewer::win32
