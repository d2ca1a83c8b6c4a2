/*
 * Wraps the Windows calls that the program's windows share: DPI and size arithmetic, fonts, window
 * texts, class registration, the clipboard and the modal loop. Functions that newer systems offer
 * are looked up at run time, with an older call as the fallback, so the program also starts where
 * they are absent. Sizes are given in design pixels or real ones depending on the function, and
 * texts pass through Wide on their way to the system.
 */
#include "WinUi.h"

#include "WideText.h"

#include <algorithm>

namespace olven::viewer::win32 {

namespace {

// Windows 10 and later know the DPI of each monitor; earlier systems have
// one for the whole screen.
template <typename TFunction> TFunction UserFunction(const char* Name) {
    HMODULE User = ::GetModuleHandleW(L"user32.dll");
    return User == nullptr
               ? nullptr
               : reinterpret_cast<TFunction>(reinterpret_cast<void*>(::GetProcAddress(User, Name)));
}

} // namespace

int WindowDpi(HWND Window) {
    using TGetDpiForWindow = UINT(WINAPI*)(HWND);
    // Looked up once, on the first call; null stays null, and every later call then takes the
    // screen's DPI below.
    static const TGetDpiForWindow GetDpi = UserFunction<TGetDpiForWindow>("GetDpiForWindow");
    if (GetDpi != nullptr && Window != nullptr) {
        const UINT Dpi = GetDpi(Window);
        if (Dpi != 0)
            return static_cast<int>(Dpi);
    }
    HDC Screen = ::GetDC(nullptr);
    const int Dpi = Screen != nullptr ? ::GetDeviceCaps(Screen, LOGPIXELSY) : DesignDpi;
    if (Screen != nullptr)
        ::ReleaseDC(nullptr, Screen);
    return Dpi > 0 ? Dpi : DesignDpi;
}

HFONT CreateWindowFont(int Dpi) {
    // A negative height asks for the size of the characters without the internal leading. 8 points
    // at 96 DPI are 8 * 96 / 72, rounded to 11 pixels; at 144 DPI they are 16.
    return ::CreateFontW(-::MulDiv(8, Dpi, 72), 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, DEFAULT_CHARSET,
                         OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY,
                         DEFAULT_PITCH | FF_DONTCARE, L"MS Shell Dlg");
}

std::wstring WindowText(HWND Window) {
    const int Length = ::GetWindowTextLengthW(Window);
    if (Length <= 0)
        return std::wstring();
    // GetWindowTextW also writes a terminating zero, so the buffer has one unit more than the
    // length. The length asked for beforehand may exceed the real one, hence the cut to Got.
    std::wstring Text(static_cast<std::size_t>(Length) + 1, L'\0');
    const int Got = ::GetWindowTextW(Window, Text.data(), Length + 1);
    Text.resize(static_cast<std::size_t>(Got > 0 ? Got : 0));
    return Text;
}

void SetWindowTextUtf8(HWND Window, std::string_view Text) {
    ::SetWindowTextW(Window, Wide(Text).c_str());
}

bool RegisterWindowClass(const wchar_t* Name, WNDPROC Procedure, LPCWSTR Cursor, HICON Icon,
                         HICON SmallIcon) {
    WNDCLASSEXW Class{};
    Class.cbSize = sizeof(Class);
    Class.lpfnWndProc = Procedure;
    Class.hInstance = ::GetModuleHandleW(nullptr);
    Class.hCursor = ::LoadCursorW(nullptr, Cursor);
    // A class background may be a system colour's index plus one in place of a brush; nothing has
    // to be deleted for it.
    Class.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
    Class.hIcon = Icon;
    Class.hIconSm = SmallIcon;
    Class.lpszClassName = Name;
    return ::RegisterClassExW(&Class) != 0;
}

void SetMinimumTrackSize(LPARAM MinMaxInfo, int Width, int Height, int Dpi) {
    auto* Info = reinterpret_cast<MINMAXINFO*>(MinMaxInfo);
    Info->ptMinTrackSize.x = Scale(Width, Dpi);
    Info->ptMinTrackSize.y = Scale(Height, Dpi);
}

void MoveToSuggestedRect(HWND Window, LPARAM SuggestedRect) {
    const RECT* Suggested = reinterpret_cast<const RECT*>(SuggestedRect);
    ::SetWindowPos(Window, nullptr, Suggested->left, Suggested->top, Suggested->right - Suggested->left,
                   Suggested->bottom - Suggested->top, SWP_NOZORDER | SWP_NOACTIVATE);
}

SIZE OuterSize(DWORD Style, DWORD ExStyle, bool HasMenu, int ClientWidth, int ClientHeight, int Dpi) {
    RECT Rect{0, 0, ClientWidth, ClientHeight};
    using TAdjustForDpi = BOOL(WINAPI*)(LPRECT, DWORD, BOOL, DWORD, UINT);
    static const TAdjustForDpi AdjustForDpi = UserFunction<TAdjustForDpi>("AdjustWindowRectExForDpi");
    if (AdjustForDpi == nullptr || !AdjustForDpi(&Rect, Style, HasMenu, ExStyle, static_cast<UINT>(Dpi)))
        ::AdjustWindowRectEx(&Rect, Style, HasMenu, ExStyle);
    // The frame grows the rectangle to the left and upwards too, so its left and top are usually
    // negative and the size is the difference.
    return SIZE{Rect.right - Rect.left, Rect.bottom - Rect.top};
}

void CentreOver(HWND Window, HWND Owner) {
    RECT Outer{}, Own{};
    if (Owner == nullptr || !::GetWindowRect(Owner, &Outer) || !::GetWindowRect(Window, &Own))
        return;
    const int Width = Own.right - Own.left, Height = Own.bottom - Own.top;
    // An owner from 100 to 900 and a window 300 wide give 100 + (800 - 300) / 2 = 350. A window
    // wider than its owner sticks out equally on both sides.
    const int Left = Outer.left + (Outer.right - Outer.left - Width) / 2;
    const int Top = Outer.top + (Outer.bottom - Outer.top - Height) / 2;
    ::SetWindowPos(Window, nullptr, Left, Top, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void SetClipboardUtf8(HWND Owner, std::string_view Text) {
    const std::wstring Wanted = Wide(Text);
    if (!::OpenClipboard(Owner))
        return;
    ::EmptyClipboard();
    const std::size_t Bytes = (Wanted.size() + 1) * sizeof(wchar_t);
    if (HGLOBAL Memory = ::GlobalAlloc(GMEM_MOVEABLE, Bytes)) {
        if (void* Target = ::GlobalLock(Memory)) {
            std::copy_n(Wanted.c_str(), Wanted.size() + 1, static_cast<wchar_t*>(Target));
            ::GlobalUnlock(Memory);
            // On success the system owns the memory and it must not be freed here; only a refused
            // block is still ours.
            if (::SetClipboardData(CF_UNICODETEXT, Memory) == nullptr)
                ::GlobalFree(Memory);
        } else {
            ::GlobalFree(Memory);
        }
    }
    ::CloseClipboard();
}

bool RunModal(HWND Dialog, HWND Owner, HWND Focus, const bool& Running) {
    const bool OwnerWasEnabled = Owner != nullptr && ::IsWindowEnabled(Owner);
    if (OwnerWasEnabled)
        ::EnableWindow(Owner, FALSE);
    ::ShowWindow(Dialog, SW_SHOW);
    ::SetFocus(Focus);
    MSG Message;
    bool Quit = false;
    WPARAM QuitCode = 0;
    // Running is a reference that the dialog's handlers set to false while a message is
    // dispatched. It is looked at only between messages, so a change made without one is not
    // noticed until the next arrives.
    while (Running) {
        const BOOL Got = ::GetMessageW(&Message, nullptr, 0, 0);
        if (Got <= 0) {
            Quit = true;
            QuitCode = Message.wParam;
            break;
        }
        if (!::IsDialogMessageW(Dialog, &Message)) {
            ::TranslateMessage(&Message);
            ::DispatchMessageW(&Message);
        }
    }
    // The owner is enabled before the dialog hides, so that it, and not some
    // other program, becomes the active window again.
    if (OwnerWasEnabled)
        ::EnableWindow(Owner, TRUE);
    ::ShowWindow(Dialog, SW_HIDE);
    if (Owner != nullptr)
        ::SetActiveWindow(Owner);
    // The loop above has taken WM_QUIT off the queue. Without posting it again, with its exit
    // code, the outer loop would go on running.
    if (Quit)
        ::PostQuitMessage(static_cast<int>(QuitCode));
    return Quit;
}

} // namespace olven::viewer::win32
