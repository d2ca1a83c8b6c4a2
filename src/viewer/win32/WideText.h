// Texts at the edge between the Windows API and the rest of the program:
// the string table, the views' texts, the session and the library's paths
// are UTF-8 everywhere; the window's controls, dialogs and the registry take
// UTF-16, converted here and nowhere else in the face.
#pragma once

#include <string>
#include <string_view>

namespace olven::viewer::win32 {

std::wstring Wide(std::string_view Utf8);
std::string Utf8(std::wstring_view Text);

} // namespace olven::viewer::win32
