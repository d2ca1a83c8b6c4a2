/*
 * Converts between UTF-8 and UTF-16 by handing each text to the olven namespace's converters.
 */
#include "WideText.h"

#include "CodePage.h"

namespace olven::viewer::win32 {

std::wstring Wide(std::string_view Utf8Text) {
    return olven::Utf16(Utf8Text);
}

std::string Utf8(std::wstring_view Text) {
    return olven::Utf8(Text);
}

} // namespace olven::viewer::win32
