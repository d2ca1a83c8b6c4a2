// Small helpers of the window code: DPI scaling, the window font, texts.
#pragma once

#include "WinApi.h"

#include <string>
#include <string_view>

#ifndef WM_DPICHANGED
#define WM_DPICHANGED 0x02E0
#endif

namespace olven::viewer::win32 {

// The design unit is a pixel at 96 dots per inch.
inline constexpr int DesignDpi = 96;

// The DPI the window is shown at (per monitor where the system tells it).
int WindowDpi(HWND Window);
inline int Scale(int Value, int Dpi) {
    return ::MulDiv(Value, Dpi, DesignDpi);
}
// "MS Shell Dlg", 8 point, at Dpi; the caller deletes it.
HFONT CreateWindowFont(int Dpi);

std::wstring WindowText(HWND Window);
void SetWindowTextUtf8(HWND Window, std::string_view Text);

// Registers a window class of this program: the dialog face's background,
// Cursor over it, and the icons where given. False where the system refuses.
bool RegisterWindowClass(const wchar_t* Name, WNDPROC Procedure, LPCWSTR Cursor = IDC_ARROW,
                         HICON Icon = nullptr, HICON SmallIcon = nullptr);

// WM_GETMINMAXINFO: the smallest outer size a user may drag the window to,
// given at the design DPI.
void SetMinimumTrackSize(LPARAM MinMaxInfo, int Width, int Height, int Dpi);
// WM_DPICHANGED, once the window has taken the new DPI: the place and size
// the system suggests for it.
void MoveToSuggestedRect(HWND Window, LPARAM SuggestedRect);

// The outer size of a window whose client area is ClientWidth x ClientHeight.
SIZE OuterSize(DWORD Style, DWORD ExStyle, bool HasMenu, int ClientWidth, int ClientHeight, int Dpi);

// Moves Window so that its centre is Owner's (keeping its size).
void CentreOver(HWND Window, HWND Owner);

// Shows Dialog with Owner disabled and the focus on Focus, and handles the
// thread's messages (Tab, Enter and Esc as a dialog's) until Running is
// false; then hides it and gives Owner back the activation. True when a
// WM_QUIT ended it instead, which is posted again for the loop outside.
bool RunModal(HWND Dialog, HWND Owner, HWND Focus, const bool& Running);

// Puts Text (UTF-8) on the clipboard as the system's Unicode text.
void SetClipboardUtf8(HWND Owner, std::string_view Text);

} // namespace olven::viewer::win32
