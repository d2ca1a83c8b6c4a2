/*
 * Keeps texts and lists of texts as registry values below HKEY_CURRENT_USER. The readers fetch raw
 * UTF-16 data through ReadValue and cut it at its zeros; the writers build zero-separated data and
 * hand it to WriteValue, which adds the last zero. A value that is missing, of another type or
 * unreadable comes back empty, so a caller cannot tell it from one stored empty. The key is opened
 * and closed within each call.
 */
#include "Settings.h"

#include "WinApi.h"

namespace olven::viewer::win32 {

namespace {

// The value's data as UTF-16 units; empty when missing or of another type.
std::wstring ReadValue(const std::wstring& Key, const wchar_t* Name, DWORD Type) {
    HKEY Handle = nullptr;
    if (::RegOpenKeyExW(HKEY_CURRENT_USER, Key.c_str(), 0, KEY_QUERY_VALUE, &Handle) != ERROR_SUCCESS)
        return {};
    std::wstring Data;
    DWORD Found = 0, Bytes = 0;
    if (::RegQueryValueExW(Handle, Name, nullptr, &Found, nullptr, &Bytes) == ERROR_SUCCESS &&
        Found == Type && Bytes > 0 && Bytes < (1u << 24)) {
        // The extra unit gives room for an odd byte count: 5 bytes give 5 / 2 + 1 = 3 units, or 6
        // bytes. Got then cuts the data to the 2 whole units read.
        Data.resize(Bytes / sizeof(wchar_t) + 1, L'\0');
        DWORD Got = Bytes;
        // The value may change between the two calls, so its type is checked again, and data that
        // has outgrown the buffer makes this call fail.
        if (::RegQueryValueExW(Handle, Name, nullptr, &Found, reinterpret_cast<BYTE*>(Data.data()), &Got) !=
                ERROR_SUCCESS ||
            Found != Type)
            Data.clear();
        else
            Data.resize(Got / sizeof(wchar_t));
    }
    ::RegCloseKey(Handle);
    return Data;
}

bool WriteValue(const std::wstring& Key, const wchar_t* Name, DWORD Type, const std::wstring& Data) {
    HKEY Handle = nullptr;
    if (::RegCreateKeyExW(HKEY_CURRENT_USER, Key.c_str(), 0, nullptr, 0, KEY_SET_VALUE, nullptr, &Handle,
                          nullptr) != ERROR_SUCCESS)
        return false;
    const LONG Status = ::RegSetValueExW(Handle, Name, 0, Type, reinterpret_cast<const BYTE*>(Data.c_str()),
                                         static_cast<DWORD>((Data.size() + 1) * sizeof(wchar_t)));
    ::RegCloseKey(Handle);
    return Status == ERROR_SUCCESS;
}

} // namespace

std::wstring TSettings::ReadString(const wchar_t* Name) const {
    std::wstring Value = ReadValue(FKey, Name, REG_SZ);
    // Stored with its terminating zero, or without one.
    const std::size_t End = Value.find(L'\0');
    if (End != std::wstring::npos)
        Value.resize(End);
    return Value;
}

std::vector<std::wstring> TSettings::ReadStrings(const wchar_t* Name) const {
    const std::wstring Data = ReadValue(FKey, Name, REG_MULTI_SZ);
    std::vector<std::wstring> Values;
    std::size_t Start = 0;
    while (Start < Data.size()) {
        const std::size_t End = Data.find(L'\0', Start);
        const std::size_t Stop = End == std::wstring::npos ? Data.size() : End;
        if (Stop == Start)
            break; // the empty string that ends the list
        Values.push_back(Data.substr(Start, Stop - Start));
        Start = Stop + 1;
    }
    return Values;
}

bool TSettings::WriteString(const wchar_t* Name, const std::wstring& Value) const {
    return WriteValue(FKey, Name, REG_SZ, Value);
}

bool TSettings::WriteStrings(const wchar_t* Name, const std::vector<std::wstring>& Values) const {
    // Each string with its zero, then the empty string that ends the list
    // (the last zero comes with the write).
    std::wstring Data;
    for (const std::wstring& Value : Values) {
        // ReadStrings would take an empty string for the end of the list and lose those after it.
        if (Value.empty())
            continue;
        Data += Value;
        Data.push_back(L'\0');
    }
    // With the zero WriteValue adds, an empty list is stored as two zeros, which ReadStrings reads
    // as no strings.
    if (Data.empty())
        Data.push_back(L'\0');
    return WriteValue(FKey, Name, REG_MULTI_SZ, Data);
}

} // namespace olven::viewer::win32
