/*
 * Shows a list of messages in a resizable window with one read-only text box. The window is
 * created once and hidden; SetLines replaces the text, and ShowModal runs until WM_CLOSE clears
 * FModal, the flag it gave to RunModal. Changes of size and of DPI both end in Layout, which fits
 * the box to the client area.
 */
#include "LogDlg.h"

#include "ControlIds.h"
#include "Strings.h"
#include "WideText.h"
#include "WinUi.h"

#include <stdexcept>

namespace olven::viewer::win32 {

namespace {

constexpr wchar_t ClassName[] = L"OlvenLogDialog";
constexpr DWORD DialogStyle = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_THICKFRAME;
// Outer size and minimum at the design DPI.
constexpr int DesignWidth = 392, DesignHeight = 242;
constexpr int MinWidth = 320, MinHeight = 240;

void RegisterClassOnce() {
    // The procedure is replaced per window in WM_NCCREATE.
    static const bool Registered = RegisterWindowClass(ClassName, DefWindowProcW);
    (void)Registered;
}

} // namespace

// The text box is created with no size: ApplyDpi at the end makes the font and lays the box out.
// The object pointer is stored before WindowProc, which relies on it, is installed.
TdlgLog::TdlgLog(HWND Owner) : FOwner(Owner) {
    RegisterClassOnce();
    FDpi = WindowDpi(Owner);
    FHandle =
        ::CreateWindowExW(WS_EX_DLGMODALFRAME, ClassName, Wide(str::CaptionLog).c_str(), DialogStyle,
                          CW_USEDEFAULT, CW_USEDEFAULT, Scale(DesignWidth, FDpi), Scale(DesignHeight, FDpi),
                          Owner, nullptr, ::GetModuleHandleW(nullptr), nullptr);
    if (FHandle == nullptr)
        throw std::runtime_error("cannot create the log dialog");
    ::SetWindowLongPtrW(FHandle, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
    ::SetWindowLongPtrW(FHandle, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&TdlgLog::WindowProc));
    redLog =
        ::CreateWindowExW(WS_EX_CLIENTEDGE, L"EDIT", L"",
                          WS_CHILD | WS_VISIBLE | WS_TABSTOP | WS_HSCROLL | WS_VSCROLL | ES_MULTILINE |
                              ES_READONLY | ES_AUTOHSCROLL | ES_AUTOVSCROLL | ES_NOHIDESEL,
                          0, 0, 0, 0, FHandle, reinterpret_cast<HMENU>(static_cast<INT_PTR>(ids::redLog)),
                          ::GetModuleHandleW(nullptr), nullptr);
    // The default limit of an edit box (32K characters) would cut a long log.
    ::SendMessageW(redLog, EM_SETLIMITTEXT, 0x7FFFFFFE, 0);
    ApplyDpi(FDpi);
}

TdlgLog::~TdlgLog() {
    // Window first, font second: the text box uses the font until it is gone.
    if (FHandle != nullptr)
        ::DestroyWindow(FHandle);
    if (FFont != nullptr)
        ::DeleteObject(FFont);
}

// Breaks go between the lines, not after the last: two lines a and b become a, CR LF, b, and an
// empty list clears the box.
void TdlgLog::SetLines(const std::vector<std::string>& Lines) {
    std::wstring Text;
    for (std::size_t I = 0; I < Lines.size(); ++I) {
        if (I > 0)
            Text += L"\r\n";
        Text += Wide(Lines[I]);
    }
    ::SetWindowTextW(redLog, Text.c_str());
}

void TdlgLog::ShowModal() {
    if (FModal)
        return;
    // Centred for the first showing only; later ones leave the window where the user put it.
    if (!FShownBefore) {
        CentreOver(FHandle, FOwner);
        FShownBefore = true;
    }
    FModal = true;
    RunModal(FHandle, FOwner, redLog, FModal);
    FModal = false;
}

void TdlgLog::ApplyDpi(int Dpi) {
    FDpi = Dpi;
    // The old font is deleted only after the box has the new one, so the box never draws with a
    // deleted font.
    HFONT Old = FFont;
    FFont = CreateWindowFont(Dpi);
    ::SendMessageW(redLog, WM_SETFONT, reinterpret_cast<WPARAM>(FFont), TRUE);
    if (Old != nullptr)
        ::DeleteObject(Old);
    Layout();
}

void TdlgLog::Layout() {
    RECT Client{};
    ::GetClientRect(FHandle, &Client);
    // Margins of 8 left and top, 7 right and bottom.
    const int Left = Scale(8, FDpi), Top = Scale(8, FDpi);
    // At 96 DPI a client area of 400 x 300 gives a box of 385 x 285. A window too small for the
    // margins gives 0, not a negative size.
    const int Width = Client.right - Left - Scale(7, FDpi), Height = Client.bottom - Top - Scale(7, FDpi);
    ::MoveWindow(redLog, Left, Top, Width > 0 ? Width : 0, Height > 0 ? Height : 0, TRUE);
}

LRESULT CALLBACK TdlgLog::WindowProc(HWND Window, UINT Message, WPARAM WParam, LPARAM LParam) {
    auto* Self = reinterpret_cast<TdlgLog*>(::GetWindowLongPtrW(Window, GWLP_USERDATA));
    if (Self == nullptr)
        return ::DefWindowProcW(Window, Message, WParam, LParam);
    return Self->Handle(Message, WParam, LParam);
}

LRESULT TdlgLog::Handle(UINT Message, WPARAM WParam, LPARAM LParam) {
    switch (Message) {
    // While ShowModal runs, clearing the flag ends it; otherwise the window is hidden here.
    case WM_CLOSE:
        // Hidden, not destroyed: the next showing keeps the place and size.
        if (FModal)
            FModal = false;
        else
            ::ShowWindow(FHandle, SW_HIDE);
        return 0;
    case WM_SIZE:
        Layout();
        return 0;
    case WM_GETMINMAXINFO:
        SetMinimumTrackSize(LParam, MinWidth, MinHeight, FDpi);
        return 0;
    case WM_DPICHANGED:
        // Font and layout follow the new DPI before the window is moved, so a WM_SIZE from the
        // move already lays out with the new FDpi.
        ApplyDpi(HIWORD(WParam));
        MoveToSuggestedRect(FHandle, LParam);
        return 0;
    // Windows sends this message, not WM_CTLCOLOREDIT, for a read-only edit box. The brush belongs
    // to the system and is not to be deleted.
    case WM_CTLCOLORSTATIC:
        // The read-only box in the dialog's colour.
        ::SetBkColor(reinterpret_cast<HDC>(WParam), ::GetSysColor(COLOR_BTNFACE));
        return reinterpret_cast<LRESULT>(::GetSysColorBrush(COLOR_BTNFACE));
    default:
        return ::DefWindowProcW(FHandle, Message, WParam, LParam);
    }
}

} // namespace olven::viewer::win32
