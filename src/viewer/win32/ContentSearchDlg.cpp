/*
 * Asks for the pattern of a content search and its two choices, in a small modal dialog built by
 * hand from window controls. The constructor makes the hidden window and fills it from the last
 * query; ShowModal then runs it until Find, Cancel or the close box calls End. End leaves the
 * answer in FFound and clears FModal, the flag ShowModal gave to RunModal. Query reads the
 * controls directly, so it has to be called while the object still exists.
 */
#include "ContentSearchDlg.h"

#include "ControlIds.h"
#include "Strings.h"
#include "WideText.h"
#include "WinUi.h"

#include <stdexcept>

namespace olven::viewer::win32 {

namespace {

constexpr wchar_t ClassName[] = L"OlvenContentSearchDialog";
constexpr DWORD DialogStyle = WS_POPUP | WS_CAPTION | WS_SYSMENU;
constexpr DWORD DialogExStyle = WS_EX_DLGMODALFRAME;
// The client area at the design DPI.
constexpr int ClientWidth = 360, ClientHeight = 124;

// Windows refuses a second class of the same name, so the static makes the registration run a
// single time however many dialogs are created.
void RegisterClassOnce() {
    // The procedure is replaced per window in WM_NCCREATE.
    static const bool Registered = RegisterWindowClass(ClassName, DefWindowProcW);
    (void)Registered;
}

} // namespace

// Messages sent while CreateWindowExW runs go to DefWindowProcW, the class's procedure. The object
// pointer is stored before WindowProc is put in, so WindowProc finds it from its first message on.
TdlgContentSearch::TdlgContentSearch(HWND Owner, const viewer::logic::TContentQuery& Last) : FOwner(Owner) {
    RegisterClassOnce();
    FDpi = WindowDpi(Owner);
    const SIZE Outer = OuterSize(DialogStyle, DialogExStyle, false, ClientWidth, ClientHeight, FDpi);
    FHandle =
        ::CreateWindowExW(DialogExStyle, ClassName, Wide(str::ContentSearchCaption).c_str(), DialogStyle, 0,
                          0, Outer.cx, Outer.cy, Owner, nullptr, ::GetModuleHandleW(nullptr), nullptr);
    if (FHandle == nullptr)
        throw std::runtime_error("cannot create the Find in Contents dialog");
    ::SetWindowLongPtrW(FHandle, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
    ::SetWindowLongPtrW(FHandle, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&TdlgContentSearch::WindowProc));
    FFont = CreateWindowFont(FDpi);
    // Places are given in design pixels and scaled here for FDpi. The font must exist before the
    // first call, since it is sent to the control at once.
    const auto Make = [&](DWORD ExStyle, const wchar_t* Class, const std::wstring& Text, DWORD Style,
                          int Left, int Top, int Width, int Height, int Id) {
        HWND Control = ::CreateWindowExW(
            ExStyle, Class, Text.c_str(), WS_CHILD | WS_VISIBLE | Style, Scale(Left, FDpi), Scale(Top, FDpi),
            Scale(Width, FDpi), Scale(Height, FDpi), FHandle,
            reinterpret_cast<HMENU>(static_cast<INT_PTR>(Id)), ::GetModuleHandleW(nullptr), nullptr);
        ::SendMessageW(Control, WM_SETFONT, reinterpret_cast<WPARAM>(FFont), FALSE);
        return Control;
    };
    // The label comes first, so that its letter moves to the field after it.
    lblPattern = Make(0, L"STATIC", Wide(str::ContentSearchPattern), SS_LEFT, 8, 12, 56, 17, 0);
    edtPattern = Make(WS_EX_CLIENTEDGE, L"EDIT", Wide(Last.Pattern), WS_TABSTOP | ES_AUTOHSCROLL, 64, 8, 288,
                      23, ids::edtPattern);
    chkRegular = Make(0, L"BUTTON", Wide(str::ContentSearchRegular), WS_TABSTOP | BS_AUTOCHECKBOX, 64, 38,
                      288, 20, ids::chkRegular);
    chkIgnoreCase = Make(0, L"BUTTON", Wide(str::ContentSearchIgnoreCase), WS_TABSTOP | BS_AUTOCHECKBOX, 64,
                         60, 288, 20, ids::chkIgnoreCase);
    btnFind = Make(0, L"BUTTON", Wide(str::ButtonFindInContents), WS_TABSTOP | BS_DEFPUSHBUTTON, 196, 91, 75,
                   25, IDOK);
    btnCancel =
        Make(0, L"BUTTON", Wide(str::ButtonCancel), WS_TABSTOP | BS_PUSHBUTTON, 277, 91, 75, 25, IDCANCEL);
    ::SendMessageW(chkRegular, BM_SETCHECK, Last.Regular ? BST_CHECKED : BST_UNCHECKED, 0);
    ::SendMessageW(chkIgnoreCase, BM_SETCHECK, Last.IgnoreCase ? BST_CHECKED : BST_UNCHECKED, 0);
    ::EnableWindow(btnFind, Last.Pattern.empty() ? FALSE : TRUE);
}

TdlgContentSearch::~TdlgContentSearch() {
    // The window goes before the font, because its controls use the font until they are destroyed.
    if (FHandle != nullptr)
        ::DestroyWindow(FHandle);
    if (FFont != nullptr)
        ::DeleteObject(FFont);
}

viewer::logic::TContentQuery TdlgContentSearch::Query() const {
    return {Utf8(WindowText(edtPattern)), ::SendMessageW(chkRegular, BM_GETCHECK, 0, 0) == BST_CHECKED,
            ::SendMessageW(chkIgnoreCase, BM_GETCHECK, 0, 0) == BST_CHECKED};
}

bool TdlgContentSearch::ShowModal() {
    // A second call while the dialog is already up is refused and counts as Cancel.
    if (FModal)
        return false;
    CentreOver(FHandle, FOwner);
    FModal = true;
    // Reset for this showing, so that an earlier Find cannot count for it.
    FFound = false;
    ::SendMessageW(edtPattern, EM_SETSEL, 0, -1);
    const bool Quit = RunModal(FHandle, FOwner, edtPattern, FModal);
    FModal = false;
    // If RunModal reports that the program is quitting, even a chosen Find counts as Cancel.
    return FFound && !Quit;
}

// Only records the answer; the window is not touched here, and ShowModal carries on when RunModal
// returns.
void TdlgContentSearch::End(bool Found) {
    FFound = Found;
    FModal = false;
}

LRESULT CALLBACK TdlgContentSearch::WindowProc(HWND Window, UINT Message, WPARAM WParam, LPARAM LParam) {
    auto* Self = reinterpret_cast<TdlgContentSearch*>(::GetWindowLongPtrW(Window, GWLP_USERDATA));
    if (Self == nullptr)
        return ::DefWindowProcW(Window, Message, WParam, LParam);
    return Self->Handle(Message, WParam, LParam);
}

LRESULT TdlgContentSearch::Handle(UINT Message, WPARAM WParam, LPARAM LParam) {
    switch (Message) {
    case WM_COMMAND:
        switch (LOWORD(WParam)) {
        case IDOK:
            // Enter with an empty pattern finds nothing.
            if (::IsWindowEnabled(btnFind))
                End(true);
            return 0;
        case IDCANCEL:
            End(false);
            return 0;
        case ids::edtPattern:
            // Find is on while the field holds at least one character; a space counts too.
            if (HIWORD(WParam) == EN_CHANGE)
                ::EnableWindow(btnFind, ::GetWindowTextLengthW(edtPattern) > 0 ? TRUE : FALSE);
            return 0;
        default:
            return 0;
        }
    case WM_CLOSE:
        End(false);
        return 0;
    default:
        return ::DefWindowProcW(FHandle, Message, WParam, LParam);
    }
}

} // namespace olven::viewer::win32
