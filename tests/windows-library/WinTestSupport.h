// Helpers of the Windows tests: the system's own view of files and times.
#pragma once

#include "CodePage.h"
#include "WinApi.h"

#include <winioctl.h>

#include <cstdint>
#include <string>
#include <vector>

namespace olven::wintest {

// Path joined with a backslash.
inline std::string Join(const std::string& Base, const std::string& Name) {
    if (Base.empty() || Base.back() == '\\' || Base.back() == '/')
        return Base + Name;
    return Base + "\\" + Name;
}

// Paths are UTF-8, as the library takes them.

// Writes Bytes to Path through the system (no C runtime in between);
// returns Path, or an empty text when it could not be written.
inline std::string WriteBytes(const std::string& Path, const std::string& Bytes) {
    THandle File(::CreateFileW(Utf16(Path).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                               FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!File.Valid())
        return {};
    DWORD Put = 0;
    if (!Bytes.empty() &&
        (!::WriteFile(File.Get(), Bytes.data(), static_cast<DWORD>(Bytes.size()), &Put, nullptr) ||
         Put != Bytes.size()))
        return {};
    return Path;
}

struct TTimes {
    bool Valid = false;
    std::uint64_t Creation = 0, LastAccess = 0, LastWrite = 0;
};

// The three times as the system reports them.
inline TTimes TimesOf(const std::string& Path) {
    TTimes T;
    THandle Handle(::CreateFileW(Utf16(Path).c_str(), FILE_READ_ATTRIBUTES,
                                 FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                 OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    FILETIME C, A, W;
    if (!Handle.Valid() || !::GetFileTime(Handle.Get(), &C, &A, &W))
        return T;
    auto Value = [](const FILETIME& F) {
        return (static_cast<std::uint64_t>(F.dwHighDateTime) << 32) | F.dwLowDateTime;
    };
    T.Valid = true;
    T.Creation = Value(C);
    T.LastAccess = Value(A);
    T.LastWrite = Value(W);
    return T;
}

// True inside Wine, which keeps no creation time and reports the archive
// bit on every file.
inline bool RunningUnderWine() {
    HMODULE Ntdll = ::GetModuleHandleA("ntdll.dll");
    return Ntdll != nullptr && ::GetProcAddress(Ntdll, "wine_get_version") != nullptr;
}

inline std::wstring AnsiToWide(const std::string& Text) {
    const int Length =
        ::MultiByteToWideChar(CP_ACP, 0, Text.data(), static_cast<int>(Text.size()), nullptr, 0);
    std::wstring Wide(static_cast<std::size_t>(Length > 0 ? Length : 0), L'\0');
    if (Length > 0)
        ::MultiByteToWideChar(CP_ACP, 0, Text.data(), static_cast<int>(Text.size()), Wide.data(), Length);
    return Wide;
}

// The names in a folder (a UTF-8 path) as the system stores them (UTF-16),
// without "." and "..".
inline std::vector<std::wstring> WideNamesIn(const std::string& Folder) {
    std::vector<std::wstring> Names;
    WIN32_FIND_DATAW Data;
    const std::wstring Pattern = Utf16(Join(Folder, "*"));
    HANDLE Find = ::FindFirstFileW(Pattern.c_str(), &Data);
    if (Find == INVALID_HANDLE_VALUE)
        return Names;
    do {
        const std::wstring Name = Data.cFileName;
        if (Name != L"." && Name != L"..")
            Names.push_back(Name);
    } while (::FindNextFileW(Find, &Data));
    ::FindClose(Find);
    return Names;
}

} // namespace olven::wintest
