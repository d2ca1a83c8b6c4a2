// Texts at the edge between the Windows API and the rest of the program:
// the string table and the views' texts are UTF-8, the window's controls
// take UTF-16, and the library's file layer takes paths in the system's ANSI
// code page.
#pragma once

#include <string>
#include <string_view>

namespace olven::viewer::win32 {

std::wstring Wide(std::string_view Utf8);
std::string Utf8(std::wstring_view Text);
// A path for the library's file layer; characters the ANSI code page lacks
// become what the system makes of them ("?"), so such a path does not open.
std::string AnsiPath(std::wstring_view Path);
std::wstring FromAnsiPath(std::string_view Path);

} // namespace olven::viewer::win32
