/*
 * Runs the viewer's main window on plain Win32: it creates and lays out the controls and turns
 * their messages into calls on the session (TViewerSession), which calls back into the same class
 * to change texts, rows, focus and boxes. Messages come from Run or RunEventsUntil, pass
 * DispatchUiMessage for the keys and reach HandleMessage through WindowProc. The list is virtual,
 * so its rows are read from the session while it draws. FQuiet marks changes made by the code
 * itself, so that they are not reported back as the user's. Tasks queued with PostToWindow run
 * later on the window's thread.
 */
#include "MainForm.h"

#include "ControlIds.h"
#include "Format.h"
#include "Strings.h"
#include "WideText.h"
#include "WinUi.h"

#include <commdlg.h>
#include <shellapi.h>
#include <shlobj.h>

#include <algorithm>
#include <stdexcept>
#include <utility>

namespace olven::viewer::win32 {

using namespace viewer::logic;

namespace {

int PlaceWidth(HWND Control) {
    RECT Rect{};
    ::GetWindowRect(Control, &Rect);
    return Rect.right - Rect.left;
}

constexpr wchar_t MainClassName[] = L"OlvenPakViewer";
// About as many characters as a message box shows in a line.
constexpr int BoxLineCharacters = 40;
constexpr wchar_t SplitterClassName[] = L"OlvenSplitter";
constexpr DWORD MainStyle = WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN;

HMENU ControlId(int Id) {
    return reinterpret_cast<HMENU>(static_cast<INT_PTR>(Id));
}

// Created visible but with no size; LayoutControls gives the place later. A failure throws, so
// callers use the handle without a check, and the window's constructor ends with the exception.
HWND CreateChild(HWND Parent, const wchar_t* Class, std::string_view Text, DWORD Style, int Id,
                 DWORD ExStyle = 0) {
    HWND Control = ::CreateWindowExW(ExStyle, Class, Wide(Text).c_str(), WS_CHILD | WS_VISIBLE | Style, 0, 0,
                                     0, 0, Parent, ControlId(Id), ::GetModuleHandleW(nullptr), nullptr);
    if (Control == nullptr)
        throw std::runtime_error("cannot create a control of the main window");
    return Control;
}

// The splitter between the tree and the list: a bevelled bar that tells its
// parent where it was dragged to while the mouse moves.
LRESULT CALLBACK SplitterProc(HWND Window, UINT Message, WPARAM WParam, LPARAM LParam) {
    switch (Message) {
    // The capture keeps the mouse messages coming when the pointer leaves the narrow bar.
    case WM_LBUTTONDOWN:
        ::SetCapture(Window);
        // Where in the bar it was taken, so that it does not jump.
        ::SetWindowLongPtrW(Window, GWLP_USERDATA, static_cast<LONG_PTR>(static_cast<short>(LOWORD(LParam))));
        return 0;
    case WM_MOUSEMOVE:
        if (::GetCapture() == Window) {
            // Client coordinates can be negative while the mouse is captured, so the halves of
            // LParam are read as signed 16-bit numbers.
            POINT Point{static_cast<short>(LOWORD(LParam)), static_cast<short>(HIWORD(LParam))};
            ::MapWindowPoints(Window, ::GetParent(Window), &Point, 1);
            // Taken 3 pixels from its left edge and now with the pointer at 203 in the parent, the
            // bar is to start at 200.
            const int Left = Point.x - static_cast<int>(::GetWindowLongPtrW(Window, GWLP_USERDATA));
            ::SendMessageW(::GetParent(Window), WM_SPLITTERMOVED, static_cast<WPARAM>(Left), 0);
        }
        return 0;
    case WM_LBUTTONUP:
        if (::GetCapture() == Window)
            ::ReleaseCapture();
        return 0;
    case WM_PAINT: {
        PAINTSTRUCT Paint;
        HDC Dc = ::BeginPaint(Window, &Paint);
        RECT Rect;
        ::GetClientRect(Window, &Rect);
        ::FillRect(Dc, &Rect, ::GetSysColorBrush(COLOR_BTNFACE));
        ::DrawEdge(Dc, &Rect, BDR_RAISEDINNER, BF_RECT);
        ::EndPaint(Window, &Paint);
        return 0;
    }
    default:
        return ::DefWindowProcW(Window, Message, WParam, LParam);
    }
}

// An edge of a control that keeps its distance to the same edge of the
// parent when the window is resized.
enum TAnchor : unsigned { akLeft = 1, akTop = 2, akRight = 4, akBottom = 8 };

// A control's place at the design size, moved and stretched by its anchors
// for a parent of Width x Height pixels at Dpi.
RECT AnchoredRect(int X, int Y, int W, int H, unsigned Anchors, int Width, int Height, int Dpi,
                  int DesignWidth = DesignClientWidth, int DesignHeight = DesignClientHeight) {
    RECT Rect;
    // The gaps are measured at the design size and scaled. A box at X 64 with W 569, anchored left
    // and right in a parent 100 pixels wider than the design at the design DPI, keeps its left at
    // 64 and grows to 669.
    const int RightGap = Scale(DesignWidth - (X + W), Dpi);
    const int BottomGap = Scale(DesignHeight - (Y + H), Dpi);
    // Right without left moves the control and keeps its width; right with left stretches it; left
    // alone, or no anchor at all, leaves it at its design place. The vertical half below works the
    // same way.
    if ((Anchors & akRight) != 0) {
        Rect.right = Width - RightGap;
        Rect.left = (Anchors & akLeft) != 0 ? Scale(X, Dpi) : Rect.right - Scale(W, Dpi);
    } else {
        Rect.left = Scale(X, Dpi);
        Rect.right = Rect.left + Scale(W, Dpi);
    }
    if ((Anchors & akBottom) != 0) {
        Rect.bottom = Height - BottomGap;
        Rect.top = (Anchors & akTop) != 0 ? Scale(Y, Dpi) : Rect.bottom - Scale(H, Dpi);
    } else {
        Rect.top = Scale(Y, Dpi);
        Rect.bottom = Rect.top + Scale(H, Dpi);
    }
    // A parent smaller than the fixed gaps would turn the rectangle inside out; it is cut to no
    // width or height instead.
    Rect.right = std::max(Rect.right, Rect.left);
    Rect.bottom = std::max(Rect.bottom, Rect.top);
    return Rect;
}

// The open dialog's filter: the string table's "|" become the separating
// zero characters, and the whole ends with two.
std::wstring OpenFilter() {
    // Four strings in two pairs of shown text and pattern, each string closed by a zero. The
    // second zero at the very end is the terminator of the wstring itself, which c_str() supplies.
    std::wstring Filter;
    for (const char* Text : {str::FilterVolumes, "*.pak", str::FilterAllFiles, "*.*"}) {
        Filter += Wide(Text);
        Filter.push_back(L'\0');
    }
    return Filter;
}

// Data is the lParam ShowFolderPicker set, the folder to select first. OK is turned on only for
// items that have a file system path, so that virtual folders cannot be picked.
int CALLBACK BrowseCallback(HWND Window, UINT Message, LPARAM Param, LPARAM Data) {
    if (Message == BFFM_INITIALIZED) {
        if (Data != 0)
            ::SendMessageW(Window, BFFM_SETSELECTIONW, 1, Data);
    } else if (Message == BFFM_SELCHANGED) {
        if (Param != 0) {
            wchar_t Path[MAX_PATH + 1] = {};
            const BOOL HasPath = ::SHGetPathFromIDListW(reinterpret_cast<PCIDLIST_ABSOLUTE>(Param), Path);
            ::SendMessageW(Window, BFFM_ENABLEOK, 0, HasPath ? 1 : 0);
        }
    }
    return 0;
}

// No value means cancelled. An item without a file system path gives an empty string instead, so
// callers can tell the two apart.
std::optional<std::wstring> ShowFolderPicker(HWND Owner, const std::wstring& Title,
                                             const std::wstring& Initial) {
    wchar_t DisplayName[MAX_PATH + 1] = {};
    BROWSEINFOW Info{};
    Info.hwndOwner = Owner;
    Info.pszDisplayName = DisplayName;
    Info.lpszTitle = Title.empty() ? nullptr : Title.c_str();
    Info.ulFlags = BIF_RETURNONLYFSDIRS | BIF_NEWDIALOGSTYLE;
    Info.lpfn = BrowseCallback;
    Info.lParam = reinterpret_cast<LPARAM>(Initial.c_str());
    PIDLIST_ABSOLUTE Item = ::SHBrowseForFolderW(&Info);
    if (Item == nullptr)
        return std::nullopt;
    wchar_t Path[MAX_PATH + 1] = {};
    std::wstring Picked;
    if (::SHGetPathFromIDListW(Item, Path))
        Picked = Path;
    ::CoTaskMemFree(Item);
    return Picked;
}

std::optional<std::wstring> ShowOpenDialog(HWND Owner) {
    std::wstring Filter = OpenFilter();
    const std::wstring DefaultExtension = Wide(str::VolumeExtension);
    // The dialog writes the path into this buffer, whose zero at the start also means that no name
    // is filled in. The result is built anew from c_str(), so it ends at the first zero instead of
    // being 32768 characters long.
    std::wstring File(32768, L'\0');
    OPENFILENAMEW Dialog{};
    Dialog.lStructSize = sizeof(Dialog);
    Dialog.hwndOwner = Owner;
    Dialog.lpstrFilter = Filter.c_str();
    Dialog.nFilterIndex = 1;
    Dialog.lpstrFile = File.data();
    Dialog.nMaxFile = static_cast<DWORD>(File.size());
    Dialog.lpstrDefExt = DefaultExtension.c_str();
    Dialog.Flags = OFN_EXPLORER | OFN_HIDEREADONLY | OFN_NOCHANGEDIR | OFN_PATHMUSTEXIST | OFN_FILEMUSTEXIST |
                   OFN_NOTESTFILECREATE | OFN_ENABLESIZING | OFN_DONTADDTORECENT | OFN_FORCESHOWHIDDEN;
    if (!::GetOpenFileNameW(&Dialog))
        return std::nullopt;
    return std::wstring(File.c_str());
}

} // namespace

// Runs its body once per process, through the static's initialiser, since a window class can be
// registered under its name only once. It has to come before any window of these classes is
// created, hence its place at the start of the constructor.
void InitialiseControls() {
    static const bool Done = [] {
        INITCOMMONCONTROLSEX Controls{sizeof(Controls), ICC_TREEVIEW_CLASSES | ICC_LISTVIEW_CLASSES |
                                                            ICC_BAR_CLASSES | ICC_PROGRESS_CLASS |
                                                            ICC_STANDARD_CLASSES};
        ::InitCommonControlsEx(&Controls);
        const HINSTANCE Instance = ::GetModuleHandleW(nullptr);
        // The class starts with DefWindowProcW; the constructor puts WindowProc in once the object
        // pointer is stored with the window.
        RegisterWindowClass(MainClassName, &DefWindowProcW, IDC_ARROW,
                            ::LoadIconW(Instance, MAKEINTRESOURCEW(ids::ProgramIcon)),
                            static_cast<HICON>(::LoadImageW(Instance, MAKEINTRESOURCEW(ids::ProgramIcon),
                                                            IMAGE_ICON, ::GetSystemMetrics(SM_CXSMICON),
                                                            ::GetSystemMetrics(SM_CYSMICON), 0)));
        RegisterWindowClass(SplitterClassName, &SplitterProc, IDC_SIZEWE);
        return true;
    }();
    (void)Done;
}

// ---------------------------------------------------------------------------
// The window

TfrmMain::TfrmMain(const std::vector<std::string>& Arguments, TFileSystem& FileSystem,
                   std::wstring SettingsKey)
    : FFileSystem(FileSystem), FSettings(std::move(SettingsKey)) {
    // The order matters from here on. Classes and hooks come first, then the controls, then
    // ApplyDpi, which sends them their font, and then the session, which works through this
    // window. The saved layout follows when there are controls to apply it to.
    InitialiseControls();
    InstallDefaultHooks();
    // There is no window to ask yet, so this is a first DPI for creating it; the real one is read
    // back below.
    FDpi = WindowDpi(nullptr);
    FTreeWidth = Scale(DesignTreeWidth, FDpi);
    const SIZE Outer =
        OuterSize(MainStyle, 0, true, Scale(DesignClientWidth, FDpi), Scale(DesignClientHeight, FDpi), FDpi);
    FHandle = ::CreateWindowExW(WS_EX_CONTROLPARENT, MainClassName, Wide(str::ViewerTitle).c_str(), MainStyle,
                                CW_USEDEFAULT, CW_USEDEFAULT, Outer.cx, Outer.cy, nullptr, nullptr,
                                ::GetModuleHandleW(nullptr), nullptr);
    if (FHandle == nullptr)
        throw std::runtime_error("cannot create the main window");
    ::SetWindowLongPtrW(FHandle, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
    ::SetWindowLongPtrW(FHandle, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&TfrmMain::WindowProc));
    CreateMenu();
    CreateControls();
    // The monitor the system placed the window on may have another DPI.
    const int Dpi = WindowDpi(FHandle);
    if (Dpi != FDpi) {
        const SIZE Scaled =
            OuterSize(MainStyle, 0, true, Scale(DesignClientWidth, Dpi), Scale(DesignClientHeight, Dpi), Dpi);
        ::SetWindowPos(FHandle, nullptr, 0, 0, Scaled.cx, Scaled.cy,
                       SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    }
    // Called even when the DPI is unchanged: it makes FFont and the image list and does the first
    // full layout.
    ApplyDpi(Dpi);
    FLogDialog = std::make_unique<TdlgLog>(FHandle);
    // FormCreate: the session makes the volume, the log and the options.
    FSession = std::make_unique<TViewerSession>(*this, Arguments, FFileSystem);
    FSession->NewSha256 = &NewSha256;
    // The settings hold wide strings and the session UTF-8, so the paths are converted here and
    // back again in StoreRecent.
    std::vector<std::string> Recent;
    for (const std::wstring& Path : FSettings.ReadStrings(L"RecentVolumes"))
        Recent.push_back(Utf8(Path));
    FSession->SetRecent(TRecentVolumes(std::move(Recent)));
    RestoreLayout();
    // A volume file dropped onto the window opens.
    ::DragAcceptFiles(FHandle, TRUE);
    ::PostMessageW(FHandle, WM_DOLOAD, 0, 0);
}

// Handles two cases. After WM_DESTROY the window is gone, and FDestroyed keeps its handle from
// being used; if the object ends while the window still exists, the views are emptied and the
// window is destroyed here.
TfrmMain::~TfrmMain() {
    // FormDestroy: the session empties the views before the tree goes.
    FProperties.clear();
    // The preview's workers have ended once it is gone; what they posted
    // refers to it and must not run any more.
    pnlPreview.reset();
    {
        std::lock_guard<std::mutex> Lock(FTasksLock);
        FTasks.clear();
    }
    FNodes.clear();
    for (HBRUSH Brush : FLegendBrushes)
        if (Brush != nullptr)
            ::DeleteObject(Brush);
    if (!FDestroyed && FHandle != nullptr) {
        // The list reads its rows from the session and the tree's items hold pointers to entries,
        // so both are emptied while the session still lives. FQuiet keeps the tree's changes of
        // selection from being reported to it.
        FQuiet = true;
        ::SendMessageW(livFileView, LVM_SETITEMCOUNT, 0, 0);
        ::SendMessageW(trvFileView, TVM_DELETEITEM, 0, reinterpret_cast<LPARAM>(TVI_ROOT));
    }
    FSession.reset();
    // With the user data cleared, WindowProc passes the last messages to DefWindowProcW, so
    // WM_DESTROY here neither saves the layout nor posts a quit message.
    if (!FDestroyed && FHandle != nullptr) {
        ::SetWindowLongPtrW(FHandle, GWLP_USERDATA, 0);
        ::DestroyWindow(FHandle);
    }
    FLogDialog.reset();
    if (FAccelerators != nullptr)
        ::DestroyAcceleratorTable(FAccelerators);
    if (imgFileView != nullptr)
        ::ImageList_Destroy(imgFileView);
    if (FFont != nullptr)
        ::DeleteObject(FFont);
}

// The order of creation sets the order in which Tab visits the controls; LayoutControls later
// places them without changing it (SWP_NOZORDER).
void TfrmMain::CreateControls() {
    CreateFileNameRow();
    CreateFileViews();
    CreateRootPathRow();
    CreateExtractRow();
    CreateStatusBar();
    CreateCompareBar();
}

void TfrmMain::CreateFileNameRow() {
    lblFileName =
        CreateChild(FHandle, L"STATIC", str::CaptionFileName, SS_LEFT | SS_CENTERIMAGE, ids::lblFileName);
    // Read-only and without WS_TABSTOP: the path is shown here, and Tab goes past it to the
    // button.
    edtFileName =
        CreateChild(FHandle, L"EDIT", "", ES_AUTOHSCROLL | ES_READONLY, ids::edtFileName, WS_EX_CLIENTEDGE);
    btnFileName =
        CreateChild(FHandle, L"BUTTON", str::CaptionBrowse, WS_TABSTOP | BS_PUSHBUTTON, ids::btnFileName);
}

void TfrmMain::CreateFileViews() {
    trvFileView =
        CreateChild(FHandle, WC_TREEVIEWW, "",
                    WS_TABSTOP | TVS_HASBUTTONS | TVS_HASLINES | TVS_LINESATROOT | TVS_SHOWSELALWAYS,
                    ids::trvFileView, WS_EX_CLIENTEDGE);
    ::SendMessageW(trvFileView, TVM_SETINDENT, 19, 0);
    splFileView = CreateChild(FHandle, SplitterClassName, "", 0, ids::splFileView);
    // The find field sits above the list while it is shown.
    edtFind = ::CreateWindowExW(WS_EX_CLIENTEDGE, L"EDIT", L"", WS_CHILD | WS_TABSTOP | ES_AUTOHSCROLL, 0, 0,
                                0, 0, FHandle, ControlId(ids::edtFind), ::GetModuleHandleW(nullptr), nullptr);
    ::SendMessageW(edtFind, EM_SETCUEBANNER, TRUE,
                   reinterpret_cast<LPARAM>(Wide(str::FindPlaceholder).c_str()));
    // LVS_OWNERDATA makes the list virtual: it stores no texts or images and asks for them with
    // LVN_GETDISPINFO, which OnListDisplayInfo answers.
    livFileView =
        CreateChild(FHandle, WC_LISTVIEWW, "", WS_TABSTOP | LVS_REPORT | LVS_OWNERDATA | LVS_SHOWSELALWAYS,
                    ids::livFileView, WS_EX_CLIENTEDGE);
    ListView_SetExtendedListViewStyle(livFileView,
                                      LVS_EX_FULLROWSELECT | LVS_EX_GRIDLINES | LVS_EX_DOUBLEBUFFER);
    CreateListColumns();
    // The pane gets PostToWindow, so that its workers can have code run on the window's thread.
    pnlPreview = std::make_unique<TPreviewPane>(
        FHandle, FFileSystem, [this](std::function<void()> Task) { PostToWindow(std::move(Task)); });
}

void TfrmMain::CreateListColumns() {
    // Their widths for the font the list will have.
    HFONT Font = CreateWindowFont(FDpi);
    // ApplyDpi makes FFont only after the controls exist, so the widths are measured with a
    // temporary font from the same function, deleted at the end.
    HDC Dc = ::GetDC(livFileView);
    HGDIOBJ Previous = ::SelectObject(Dc, Font);
    TEXTMETRICW Metrics{};
    ::GetTextMetricsW(Dc, &Metrics);
    // Height without the internal leading is the em height. The lambda measures with Dc, so
    // Measure may be used only until Dc is released.
    const TFontMeasure Measure{static_cast<int>(Metrics.tmHeight - Metrics.tmInternalLeading),
                               static_cast<int>(Metrics.tmAveCharWidth), [Dc](const std::string& Text) {
                                   const std::wstring Shown = Wide(Text);
                                   SIZE Size{};
                                   ::GetTextExtentPoint32W(Dc, Shown.c_str(), static_cast<int>(Shown.size()),
                                                           &Size);
                                   return static_cast<int>(Size.cx);
                               }};
    for (int I = 0; I < TListRows::ColumnCount; ++I) {
        const TListRows::TColumnInfo& Info = TListRows::Columns[I];
        std::wstring Caption = Wide(Info.Caption);
        LVCOLUMNW Column{};
        Column.mask = LVCF_TEXT | LVCF_WIDTH | LVCF_FMT | LVCF_SUBITEM;
        Column.fmt = Info.RightAligned ? LVCFMT_RIGHT : LVCFMT_LEFT;
        Column.cx = ColumnWidthForFont(I, Measure);
        Column.pszText = Caption.data();
        Column.iSubItem = I;
        ::SendMessageW(livFileView, LVM_INSERTCOLUMNW, static_cast<WPARAM>(I),
                       reinterpret_cast<LPARAM>(&Column));
    }
    ::SelectObject(Dc, Previous);
    ::ReleaseDC(livFileView, Dc);
    ::DeleteObject(Font);
}

void TfrmMain::CreateRootPathRow() {
    // The label follows the edit, so that its mnemonic reaches the button.
    edtRootPath =
        CreateChild(FHandle, L"EDIT", "", WS_TABSTOP | ES_AUTOHSCROLL, ids::edtRootPath, WS_EX_CLIENTEDGE);
    lblRootPath =
        CreateChild(FHandle, L"STATIC", str::CaptionRootPath, SS_LEFT | SS_CENTERIMAGE, ids::lblRootPath);
    btnRootPath =
        CreateChild(FHandle, L"BUTTON", str::CaptionBrowse, WS_TABSTOP | BS_PUSHBUTTON, ids::btnRootPath);
    // The label is drawn in front of the edit in tab order only.
    ::SetWindowPos(lblRootPath, edtRootPath, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
}

void TfrmMain::CreateExtractRow() {
    btnExtractAll = CreateChild(FHandle, L"BUTTON", str::CaptionExtractAll, WS_TABSTOP | BS_PUSHBUTTON,
                                ids::btnExtractAll);
    btnExtractDir = CreateChild(FHandle, L"BUTTON", str::CaptionExtractDir, WS_TABSTOP | BS_PUSHBUTTON,
                                ids::btnExtractDir);
    btnExtractSel = CreateChild(FHandle, L"BUTTON", str::CaptionExtractSel, WS_TABSTOP | BS_PUSHBUTTON,
                                ids::btnExtractSel);
    prbExtract = CreateChild(FHandle, PROGRESS_CLASSW, "", PBS_SMOOTH, ids::prbExtract);
    ::SendMessageW(prbExtract, PBM_SETRANGE32, 0, 100);
    ::SendMessageW(prbExtract, PBM_SETPOS, 0, 0);
    btnStop = CreateChild(FHandle, L"BUTTON", str::ButtonStop, WS_TABSTOP | BS_PUSHBUTTON, ids::btnStop);
    ::ShowWindow(btnStop, SW_HIDE);
}

void TfrmMain::CreateStatusBar() {
    stbStatus = CreateChild(FHandle, STATUSCLASSNAMEW, "", SBARS_SIZEGRIP, ids::stbStatus);
    LayoutStatusParts();
}

void TfrmMain::CreateCompareBar() {
    // Hidden until a comparison is shown.
    auto Hidden = [&](const wchar_t* Class, std::string_view Text, DWORD Style, int Id) {
        HWND Control = CreateChild(FHandle, Class, Text, Style, Id);
        ::ShowWindow(Control, SW_HIDE);
        return Control;
    };
    lblCompare =
        Hidden(L"STATIC", "", SS_LEFT | SS_CENTERIMAGE | SS_ENDELLIPSIS | SS_NOPREFIX, ids::lblCompare);
    for (std::size_t I = 0; I < lblLegend.size(); ++I)
        lblLegend[I] = Hidden(L"STATIC", CompareLegend[I].Caption, SS_CENTER | SS_CENTERIMAGE | WS_BORDER,
                              ids::lblLegendFirst + static_cast<int>(I));
    chkChangesOnly =
        Hidden(L"BUTTON", str::CheckChangesOnly, WS_TABSTOP | BS_AUTOCHECKBOX, ids::chkChangesOnly);
    btnCompareContents =
        Hidden(L"BUTTON", str::ButtonCompareContents, WS_TABSTOP | BS_PUSHBUTTON, ids::btnCompareContents);
    btnEndCompare = Hidden(L"BUTTON", str::ButtonEndCompare, WS_TABSTOP | BS_PUSHBUTTON, ids::btnEndCompare);
}

// Measured with FFont, the font of the controls, so the width is right only once ApplyDpi has made
// that font. The device context gets its old font back before it is released.
int TfrmMain::TextWidth(std::string_view Text) const {
    const std::wstring Shown = Wide(Text);
    HDC Dc = ::GetDC(FHandle);
    HGDIOBJ Old = ::SelectObject(Dc, FFont);
    SIZE Size{};
    ::GetTextExtentPoint32W(Dc, Shown.c_str(), static_cast<int>(Shown.size()), &Size);
    ::SelectObject(Dc, Old);
    ::ReleaseDC(FHandle, Dc);
    return Size.cx;
}

void TfrmMain::LayoutCompareBar(const RECT& Bar, const std::function<void(HWND, const RECT&)>& Move) {
    // Above: the summary, and the two commands at the right; below: the
    // filter, then the legend as far as there is room for it.
    const int Dpi = FDpi;
    const int Row = Scale(23, Dpi), Gap = Scale(2, Dpi);
    int Right = Bar.right;
    // Placed from the right edge inwards. At the design DPI, in a bar from 200 to 700 with two
    // buttons 90 wide, Right goes from 700 to 606 and then to 512, which is where the summary has
    // to end.
    for (HWND Button : {btnEndCompare, btnCompareContents}) {
        const char* Caption = Button == btnEndCompare ? str::ButtonEndCompare : str::ButtonCompareContents;
        const int Width = std::max(TextWidth(Caption) + Scale(16, Dpi), Scale(73, Dpi));
        Move(Button, RECT{std::max<int>(Bar.left, Right - Width), Bar.top, Right, Bar.top + Row});
        Right -= Width + Gap * 2;
    }
    Move(lblCompare, RECT{Bar.left, Bar.top, std::max<int>(Bar.left, Right), Bar.top + Row});
    const int Top = Bar.top + Row + Gap, Bottom = Top + Row;
    int Left = Bar.left;
    const int Check = TextWidth(str::CheckChangesOnly) + Scale(24, Dpi);
    Move(chkChangesOnly, RECT{Left, Top, Left + Check, Bottom});
    Left += Check + Gap * 2;
    for (std::size_t I = 0; I < lblLegend.size(); ++I) {
        const int Width = TextWidth(CompareLegend[I].Caption) + Scale(10, Dpi);
        Move(lblLegend[I], RECT{Left, Top + Gap, Left + Width, Bottom - Gap});
        Left += Width + Gap;
    }
}

// Returns null for a control that is not a legend label, and WM_CTLCOLORSTATIC then falls back to
// the default colours. The brushes are made when first needed and kept for the destructor to
// delete, since Windows does not free a brush returned from this message.
HBRUSH TfrmMain::LegendColour(HWND Control, HDC Dc) {
    for (std::size_t I = 0; I < lblLegend.size(); ++I) {
        if (lblLegend[I] != Control)
            continue;
        // Same draws as the list's own rows do.
        const TMarkColour Mark = MarkColour(CompareLegend[I].Mark);
        const COLORREF Colour =
            Mark.Shown ? RGB(Mark.Red, Mark.Green, Mark.Blue) : ::GetSysColor(COLOR_WINDOW);
        if (FLegendBrushes[I] == nullptr)
            FLegendBrushes[I] = ::CreateSolidBrush(Colour);
        ::SetBkColor(Dc, Colour);
        ::SetTextColor(Dc, Mark.Shown ? RGB(0, 0, 0) : ::GetSysColor(COLOR_WINDOWTEXT));
        return FLegendBrushes[I];
    }
    return nullptr;
}

// Has to run again when the result text, the bar's width or the DPI changes; SetText and
// LayoutControls call it for that.
void TfrmMain::LayoutStatusParts() {
    // One part over the whole width holds the one line until an extract
    // command has said what it wrote.
    if (FResultText.empty()) {
        int Parts[1] = {-1};
        ::SendMessageW(stbStatus, SB_SETPARTS, 1, reinterpret_cast<LPARAM>(Parts));
        return;
    }
    RECT Bar{};
    ::GetClientRect(stbStatus, &Bar);
    HDC Dc = ::GetDC(stbStatus);
    HGDIOBJ Old = ::SelectObject(Dc, reinterpret_cast<HFONT>(::SendMessageW(stbStatus, WM_GETFONT, 0, 0)));
    SIZE Text{};
    ::GetTextExtentPoint32W(Dc, FResultText.c_str(), static_cast<int>(FResultText.size()), &Text);
    ::SelectObject(Dc, Old);
    ::ReleaseDC(stbStatus, Dc);
    // Room for the text, the part's edges and the size grip; the selection
    // keeps at least a third.
    const int Result = Text.cx + Scale(12, FDpi) + ::GetSystemMetrics(SM_CXVSCROLL);
    // The numbers are right edges. In a bar 900 wide, a result needing 200 puts the border at 700;
    // one needing 700 is held at 300, a third of the bar. The -1 lets the last part run to the
    // right end.
    int Parts[2] = {std::max<int>(Bar.right / 3, Bar.right - Result), -1};
    ::SendMessageW(stbStatus, SB_SETPARTS, 2, reinterpret_cast<LPARAM>(Parts));
    ::SendMessageW(stbStatus, SB_SETTEXTW, 1, reinterpret_cast<LPARAM>(FResultText.c_str()));
}

void TfrmMain::CreateImageList() {
    if (imgFileView != nullptr)
        ::ImageList_Destroy(imgFileView);
    const int Size = Scale(16, FDpi);
    imgFileView = ::ImageList_Create(Size, Size, ILC_COLOR32 | ILC_MASK, 3, 0);
    // The shell's own pictures of a folder, an open folder and a text file.
    struct TPicture {
        const wchar_t* Name;
        DWORD Attributes;
        UINT Flags;
    };
    // The position here becomes the index in the image list, because the images are appended in
    // this order: 0 is the closed folder, 1 the open one, 2 a file.
    const TPicture Pictures[3] = {{L"folder", FILE_ATTRIBUTE_DIRECTORY, 0},
                                  {L"folder", FILE_ATTRIBUTE_DIRECTORY, SHGFI_OPENICON},
                                  {L"file.txt", FILE_ATTRIBUTE_NORMAL, 0}};
    for (const TPicture& Picture : Pictures) {
        SHFILEINFOW Info{};
        HICON Icon = nullptr;
        // SHGFI_USEFILEATTRIBUTES makes the shell go by name and attributes alone, so folder and
        // file.txt need not exist.
        if (::SHGetFileInfoW(Picture.Name, Picture.Attributes, &Info, sizeof(Info),
                             SHGFI_USEFILEATTRIBUTES | SHGFI_ICON | SHGFI_SMALLICON | Picture.Flags) != 0)
            Icon = Info.hIcon;
        if (Icon == nullptr)
            Icon = ::LoadIconW(nullptr, Picture.Attributes == FILE_ATTRIBUTE_DIRECTORY ? IDI_APPLICATION
                                                                                       : IDI_WINLOGO);
        ::ImageList_ReplaceIcon(imgFileView, -1, Icon);
        // Only an icon the shell made is destroyed; the fallback from LoadIconW is shared and must
        // be left alone.
        if (Info.hIcon != nullptr)
            ::DestroyIcon(Info.hIcon);
    }
    ::SendMessageW(trvFileView, TVM_SETIMAGELIST, TVSIL_NORMAL, reinterpret_cast<LPARAM>(imgFileView));
    ::SendMessageW(livFileView, LVM_SETIMAGELIST, LVSIL_SMALL, reinterpret_cast<LPARAM>(imgFileView));
    ::SendMessageW(livFileView, LVM_SETIMAGELIST, LVSIL_NORMAL, reinterpret_cast<LPARAM>(imgFileView));
}

void TfrmMain::CreateMenu() {
    // The text after a tab only shows a shortcut. The keys themselves work through the accelerator
    // table at the end, so a change to one needs the same change to the other.
    menMain = ::CreateMenu();
    mmiFile = ::CreatePopupMenu();
    // This submenu becomes the second entry of File. ShowRecent enables it by that position, 1, so
    // nothing may be put before it without a change there.
    mmiRecent = ::CreatePopupMenu();
    ::AppendMenuW(mmiFile, MF_STRING, ids::mmiOpen, (Wide(str::MenuOpen) + L"\tCtrl+O").c_str());
    ::AppendMenuW(mmiFile, MF_POPUP | MF_GRAYED, reinterpret_cast<UINT_PTR>(mmiRecent),
                  Wide(str::MenuRecentVolumes).c_str());
    ::AppendMenuW(mmiFile, MF_STRING, ids::mmiCompareWith, Wide(str::MenuCompareWith).c_str());
    ::AppendMenuW(mmiFile, MF_STRING, ids::mmiClose, Wide(str::MenuClose).c_str());
    ::AppendMenuW(mmiFile, MF_STRING, ids::mmiExit, Wide(str::MenuExit).c_str());
    mmiEdit = ::CreatePopupMenu();
    ::AppendMenuW(mmiEdit, MF_STRING, ids::mmiFind, (Wide(str::MenuFind) + L"\tCtrl+F").c_str());
    ::AppendMenuW(mmiEdit, MF_STRING, ids::mmiFindInContents,
                  (Wide(str::MenuFindInContents) + L"\tCtrl+Shift+F").c_str());
    mmiView = ::CreatePopupMenu();
    ::AppendMenuW(mmiView, MF_STRING | MF_UNCHECKED, ids::mmiPreview,
                  (Wide(str::MenuPreview) + L"\tF3").c_str());
    ::AppendMenuW(mmiView, MF_STRING, ids::mmiLog, Wide(str::MenuLog).c_str());
    ::AppendMenuW(mmiView, MF_STRING, ids::mmiEntryProperties,
                  (Wide(str::MenuProperties) + L"\tAlt+Enter").c_str());
    mmiHelp = ::CreatePopupMenu();
    ::AppendMenuW(mmiHelp, MF_STRING, ids::mmiAbout, Wide(str::MenuAbout).c_str());
    ::AppendMenuW(menMain, MF_POPUP, reinterpret_cast<UINT_PTR>(mmiFile), Wide(str::MenuFile).c_str());
    ::AppendMenuW(menMain, MF_POPUP, reinterpret_cast<UINT_PTR>(mmiEdit), Wide(str::MenuEdit).c_str());
    ::AppendMenuW(menMain, MF_POPUP, reinterpret_cast<UINT_PTR>(mmiView), Wide(str::MenuView).c_str());
    ::AppendMenuW(menMain, MF_POPUP, reinterpret_cast<UINT_PTR>(mmiHelp), Wide(str::MenuHelp).c_str());
    ::SetMenu(FHandle, menMain);
    // These commands arrive in OnCommand as the menu's do. F stands twice; the Shift flag tells
    // Find and Find in Contents apart.
    ACCEL Keys[] = {{FCONTROL | FVIRTKEY, 'O', ids::mmiOpen},
                    {FCONTROL | FVIRTKEY, 'F', ids::mmiFind},
                    {FCONTROL | FSHIFT | FVIRTKEY, 'F', ids::mmiFindInContents},
                    {FVIRTKEY, VK_F3, ids::mmiPreview},
                    {FALT | FVIRTKEY, VK_RETURN, ids::mmiEntryProperties}};
    FAccelerators = ::CreateAcceleratorTableW(Keys, static_cast<int>(std::size(Keys)));
}

void TfrmMain::ApplyDpi(int Dpi) {
    const int Old = FDpi;
    FDpi = Dpi;
    // Widths kept in pixels are converted from the old DPI to the new: a tree of 200 at 96 becomes
    // 300 at 144.
    if (Old != Dpi)
        FTreeWidth = ::MulDiv(FTreeWidth, Dpi, Old);
    // Kept until the controls below have the new font, and only then deleted.
    HFONT Previous = FFont;
    FFont = CreateWindowFont(Dpi);
    pnlPreview->SetFont(FFont);
    // A width of 0 means that none has been set, so the preview starts with 220 design pixels;
    // later calls scale it only if the DPI changed.
    if (Old != Dpi || FPreviewWidth == 0)
        FPreviewWidth = FPreviewWidth == 0 ? Scale(220, Dpi) : ::MulDiv(FPreviewWidth, Dpi, Old);
    // The status bar keeps the system's status-bar font.
    for (HWND Control : {lblFileName, edtFileName, btnFileName, trvFileView, livFileView, lblRootPath,
                         edtRootPath, btnRootPath, btnExtractAll, btnExtractDir, btnExtractSel, edtFind,
                         btnStop, lblCompare, chkChangesOnly, btnCompareContents, btnEndCompare})
        ::SendMessageW(Control, WM_SETFONT, reinterpret_cast<WPARAM>(FFont), TRUE);
    for (HWND Label : lblLegend)
        ::SendMessageW(Label, WM_SETFONT, reinterpret_cast<WPARAM>(FFont), TRUE);
    if (Previous != nullptr)
        ::DeleteObject(Previous);
    // The change column too while a comparison shows it.
    if (Old != Dpi)
        for (int I = 0; I < Header_GetItemCount(ListView_GetHeader(livFileView)); ++I)
            ::SendMessageW(
                livFileView, LVM_SETCOLUMNWIDTH, static_cast<WPARAM>(I),
                ::MulDiv(static_cast<int>(::SendMessageW(livFileView, LVM_GETCOLUMNWIDTH, I, 0)), Dpi, Old));
    CreateImageList();
    LayoutControls();
}

void TfrmMain::LayoutControls() {
    // The menu's arrival sizes the window before its controls exist.
    if (!pnlPreview)
        return;
    RECT Client{};
    ::GetClientRect(FHandle, &Client);
    const int Width = Client.right, Height = Client.bottom, Dpi = FDpi;
    struct TPlace {
        HWND Control;
        int X, Y, W, H;
        unsigned Anchors;
    };
    // The numbers are design pixels. Without Stop the progress bar ends at 296 + 337 = 633, the
    // right edge of Stop's own place; with Stop it ends at 553, 7 before the button at 560.
    const TPlace Places[] = {
        {lblFileName, 8, 8, 57, 25, akLeft | akTop},
        {edtFileName, 64, 8, 569, 25, akLeft | akTop | akRight},
        {btnFileName, 640, 8, 25, 25, akTop | akRight},
        {lblRootPath, 8, 344, 57, 25, akLeft | akBottom},
        {edtRootPath, 64, 344, 569, 25, akLeft | akRight | akBottom},
        {btnRootPath, 640, 344, 25, 25, akRight | akBottom},
        {btnExtractAll, 8, 376, 73, 25, akLeft | akBottom},
        {btnExtractDir, 88, 376, 97, 25, akLeft | akBottom},
        {btnExtractSel, 192, 376, 97, 25, akLeft | akBottom},
        // The Stop button takes the bar's right end while it shows.
        {prbExtract, 296, 376, ::IsWindowVisible(btnStop) ? 337 - 80 : 337, 25, akLeft | akRight | akBottom},
        {btnStop, 560, 376, 73, 25, akRight | akBottom},
    };
    // The moves are collected and done in one step, so the controls do not shift one after
    // another. 17 is only a first size; the structure grows when more windows are added.
    HDWP Moves = ::BeginDeferWindowPos(17);
    // DeferWindowPos can return another handle, which has to replace the old one. Null means that
    // the collection has failed; then no further move is tried and EndDeferWindowPos is skipped.
    auto Move = [&](HWND Control, const RECT& Rect) {
        if (Moves != nullptr)
            Moves = ::DeferWindowPos(Moves, Control, nullptr, Rect.left, Rect.top, Rect.right - Rect.left,
                                     Rect.bottom - Rect.top, SWP_NOZORDER | SWP_NOACTIVATE | SWP_NOCOPYBITS);
    };
    for (const TPlace& Place : Places)
        Move(Place.Control,
             AnchoredRect(Place.X, Place.Y, Place.W, Place.H, Place.Anchors, Width, Height, Dpi));
    // pnlFileView: the tree keeps its width, the list takes the rest.
    const RECT Panel = AnchoredRect(8, 40, 657, 297, akLeft | akTop | akRight | akBottom, Width, Height, Dpi);
    const int Bar = Scale(SplitterWidth, Dpi);
    const int PanelWidth = Panel.right - Panel.left;
    // The tree is cut to what the panel has beside the bar, but FTreeWidth itself stays, so the
    // tree gets its width back when the window grows again.
    const int Tree = std::max(0, std::min(FTreeWidth, PanelWidth - Bar));
    Move(trvFileView, RECT{Panel.left, Panel.top, Panel.left + Tree, Panel.bottom});
    Move(splFileView, RECT{Panel.left + Tree, Panel.top, Panel.left + Tree + Bar, Panel.bottom});
    // The list starts after the bar; std::max keeps its right edge from falling left of its start
    // when the panel is very narrow.
    const RECT List{Panel.left + Tree + Bar, Panel.top, std::max(Panel.right, Panel.left + Tree + Bar),
                    Panel.bottom};
    // The find field and the comparison bar are taken off the list's top and together never exceed
    // its height; each counts as 0 while it is hidden.
    const int Find = FFindShown ? std::min<int>(Scale(23, Dpi), List.bottom - List.top) : 0;
    if (FFindShown)
        Move(edtFind, RECT{List.left, List.top, List.right, List.top + Find});
    // The preview takes its width off the list's right side.
    const int ListWidth = List.right - List.left;
    const int Preview = pnlPreview->Visible()
                            ? std::clamp(FPreviewWidth, std::min(Scale(SplitterMinimum, Dpi), ListWidth / 2),
                                         std::max(ListWidth - Scale(SplitterMinimum, Dpi), 0))
                            : 0;
    // The comparison bar below the find field, above the list.
    const int Compare = FCompareShown ? std::min<int>(Scale(52, Dpi), List.bottom - List.top - Find) : 0;
    // 52 design pixels hold the bar's two rows of 23 and the gap of 2 between them, with 4 left
    // over above the list.
    if (FCompareShown)
        LayoutCompareBar(RECT{List.left, List.top + Find, List.right - Preview, List.top + Find + Compare},
                         Move);
    Move(livFileView, RECT{List.left, List.top + Find + Compare, List.right - Preview, List.bottom});
    if (Moves != nullptr)
        ::EndDeferWindowPos(Moves);
    Moves = nullptr;
    // The preview is placed by its own method after the collected moves; its left edge leaves a
    // strip of SplitterWidth between it and the list. Hidden, it gets a rectangle with no width.
    pnlPreview->Place(RECT{List.right - Preview + (Preview > 0 ? Scale(SplitterWidth, Dpi) : 0), List.top,
                           List.right, List.bottom});
    // The status bar places itself; drawn anew whole, as the moved controls
    // are (SWP_NOCOPYBITS), so that no old picture of its grip or parts stays.
    ::SendMessageW(stbStatus, WM_SIZE, 0, 0);
    // After WM_SIZE, because the parts depend on the bar's new width.
    LayoutStatusParts();
    ::InvalidateRect(stbStatus, nullptr, TRUE);
}

// Sets the functions through which other methods reach boxes, menus and the shell. A hook replaced
// after the constructor changes what happens without a change to those methods.
void TfrmMain::InstallDefaultHooks() {
    Hooks.ShowLogModal = [](TdlgLog& Dialog) { Dialog.ShowModal(); };
    // A box's long words (paths) in lines it can show.
    Hooks.MessageBox = [this](HWND Owner, const std::string& Text) {
        ::MessageBoxW(Owner, Wide(BoxText(Text)).c_str(), nullptr, MB_OK);
    };
    Hooks.AboutBox = [](HWND Owner, const std::string& Caption, const std::string& Text) {
        ::MessageBoxW(Owner, Wide(Text).c_str(), Wide(Caption).c_str(), MB_OK);
    };
    Hooks.ErrorBox = [this](HWND Owner, const std::string& Caption, const std::string& Text) {
        ::MessageBoxW(Owner, Wide(BoxText(Text)).c_str(), Wide(Caption).c_str(), MB_OK | MB_ICONSTOP);
    };
    Hooks.OpenDialog = &ShowOpenDialog;
    Hooks.ShowProperties = [](TdlgProperties& Dialog) { ::ShowWindow(Dialog.Handle(), SW_SHOW); };
    Hooks.DragOut = [](IDataObject& Data) { DragFilesOut(Data); };
    // TPM_RETURNCMD returns the chosen ID instead of sending WM_COMMAND, and 0 when the menu was
    // closed without a choice.
    Hooks.PopupMenu = [this](HMENU Menu, POINT Screen) {
        return static_cast<int>(
            ::TrackPopupMenuEx(Menu, TPM_RETURNCMD | TPM_RIGHTBUTTON, Screen.x, Screen.y, FHandle, nullptr));
    };
    Hooks.FolderDialog = &ShowFolderPicker;
    Hooks.ContentSearchDialog = [](TdlgContentSearch& Dialog) { return Dialog.ShowModal(); };
    // Posted: the key's handling ends before the menu's loop begins.
    Hooks.OpenMenuBar = [](HWND Window, wchar_t Letter) {
        ::PostMessageW(Window, WM_SYSCOMMAND, SC_KEYMENU, static_cast<LPARAM>(Letter));
    };
    // True means that nothing is left to do: the file was opened, or the failure has been
    // reported. False means that no program was found for this kind of file, so the caller can
    // offer the choice of one.
    Hooks.OpenWithDesktop = [this](const std::wstring& Path) {
        SHELLEXECUTEINFOW Execute{};
        Execute.cbSize = sizeof(Execute);
        Execute.fMask = SEE_MASK_NOASYNC | SEE_MASK_FLAG_NO_UI;
        Execute.lpFile = Path.c_str();
        Execute.nShow = SW_SHOWNORMAL;
        if (::ShellExecuteExW(&Execute))
            return true;
        const DWORD Error = ::GetLastError();
        if (Error == ERROR_NO_ASSOCIATION || Error == 0)
            return false;
        // Any other failure is the program's or the system's: said with its reason.
        FSession->DesktopOpenFailed(Utf8(Path), FFileSystem.ErrorText(static_cast<TErrorCode>(Error)));
        return true;
    };
    Hooks.HasProgram = [](const std::wstring& Path) {
        // Only "no association" counts: any other answer leaves it to the
        // open itself, which says what went wrong.
        wchar_t Program[MAX_PATH + 1] = {};
        return reinterpret_cast<INT_PTR>(::FindExecutableW(Path.c_str(), nullptr, Program)) != SE_ERR_NOASSOC;
    };
    // True only if Open With was pressed; Cancel, Esc and a failure to show the box all count as
    // no.
    Hooks.AskOpenWith = [](HWND Owner, const std::string& Text) {
        const std::wstring Shown = Wide(Text), Caption = Wide(str::ViewerTitle),
                           OpenWith = Wide(str::ButtonOpenWith);
        const TASKDIALOG_BUTTON Buttons[] = {{IDYES, OpenWith.c_str()}};
        TASKDIALOGCONFIG Config{};
        Config.cbSize = sizeof(Config);
        Config.hwndParent = Owner;
        Config.dwFlags = TDF_ALLOW_DIALOG_CANCELLATION | TDF_POSITION_RELATIVE_TO_WINDOW;
        Config.dwCommonButtons = TDCBF_CANCEL_BUTTON;
        Config.pszWindowTitle = Caption.c_str();
        Config.pszMainIcon = TD_INFORMATION_ICON;
        Config.pszContent = Shown.c_str();
        Config.cButtons = 1;
        Config.pButtons = Buttons;
        Config.nDefaultButton = IDYES;
        int Pressed = 0;
        return SUCCEEDED(::TaskDialogIndirect(&Config, &Pressed, nullptr, nullptr)) && Pressed == IDYES;
    };
    Hooks.OpenWithDialog = [](HWND Owner, const std::wstring& Path) {
        // OAIF_EXEC runs the file with the program picked, so nothing has to be started
        // afterwards.
        OPENASINFO Info{};
        Info.pcszFile = Path.c_str();
        Info.oaifInFlags = OAIF_ALLOW_REGISTRATION | OAIF_EXEC;
        return ::SHOpenWithDialog(Owner, &Info);
    };
}

// ---------------------------------------------------------------------------
// Messages

LRESULT CALLBACK TfrmMain::WindowProc(HWND Window, UINT Message, WPARAM WParam, LPARAM LParam) {
    // Null again once the destructor has cleared it; the messages then get the default handling.
    auto* Self = reinterpret_cast<TfrmMain*>(::GetWindowLongPtrW(Window, GWLP_USERDATA));
    if (Self == nullptr)
        return ::DefWindowProcW(Window, Message, WParam, LParam);
    // No exception may cross the system's frames: what the handlers do not
    // report themselves (layout, settings) goes to the error box here.
    try {
        return Self->HandleMessage(Message, WParam, LParam);
    } catch (...) {
        Self->ReportUnhandled(std::current_exception());
    }
    return 0;
}

// Marked noexcept, with the box itself guarded, because WindowProc calls this from its catch block
// with the system's frames above it.
void TfrmMain::ReportUnhandled(std::exception_ptr Error) noexcept {
    try {
        Hooks.ErrorBox(FHandle, str::ViewerTitle, LastResortErrorText(Error));
    } catch (...) {
        // The box itself failed (no memory left): nothing else can show it.
    }
}

LRESULT TfrmMain::HandleMessage(UINT Message, WPARAM WParam, LPARAM LParam) {
    switch (Message) {
    // Posted at the end of the constructor, so this work waits until the message loop runs and
    // RunViewer has shown the window.
    case WM_DOLOAD:
        FSession->Guarded([this] { FSession->OnWmDoLoad(); });
        return 0;
    case WM_RUNTASKS:
        RunPostedTasks();
        return 0;
    case WM_COMMAND:
        OnCommand(LOWORD(WParam), HIWORD(WParam));
        return 0;
    case WM_TIMER:
        if (WParam != ids::tmrSoundEnd || !pnlPreview)
            return ::DefWindowProcW(FHandle, Message, WParam, LParam);
        pnlPreview->SoundEnded();
        return 0;
    case WM_NOTIFY:
        return OnNotify(*reinterpret_cast<NMHDR*>(LParam));
    case WM_SIZE:
        LayoutControls();
        return 0;
    case WM_GETMINMAXINFO:
        SetMinimumTrackSize(LParam, MinWindowWidth, MinWindowHeight, FDpi);
        return 0;
    case WM_DPICHANGED:
        // ApplyDpi comes first: the move below can send WM_SIZE, which lays out with FDpi, so
        // FDpi, the font and the widths must be the new ones by then.
        ApplyDpi(HIWORD(WParam));
        MoveToSuggestedRect(FHandle, LParam);
        return 0;
    case WM_SPLITTERMOVED:
        // The position can be negative when the bar is dragged past the left edge, so the sign is
        // restored by way of INT_PTR.
        OnSplitterMoved(static_cast<int>(static_cast<INT_PTR>(WParam)));
        return 0;
    case WM_CONTEXTMENU:
        OnContextMenu(reinterpret_cast<HWND>(WParam), LParam);
        return 0;
    // A nonzero high word means that the window is minimized; the focus is then left to the
    // default handling.
    case WM_ACTIVATE:
        // Instead of the window itself, the control that had the focus.
        if (LOWORD(WParam) == WA_INACTIVE) {
            RememberFocus();
        } else if (HIWORD(WParam) == 0) {
            RestoreFocus();
            // Ends here because DefWindowProcW would give the focus to the window itself.
            return 0;
        }
        return ::DefWindowProcW(FHandle, Message, WParam, LParam);
    case WM_SETFOCUS:
        RestoreFocus();
        return 0;
    case WM_DROPFILES:
        OnDropFiles(reinterpret_cast<HDROP>(WParam));
        return 0;
    case WM_CTLCOLORSTATIC:
        if (HBRUSH Brush = LegendColour(reinterpret_cast<HWND>(LParam), reinterpret_cast<HDC>(WParam)))
            return reinterpret_cast<LRESULT>(Brush);
        return ::DefWindowProcW(FHandle, Message, WParam, LParam);
    case WM_CLOSE:
        OnClose();
        return 0;
    case WM_DESTROY:
        // The controls still exist in WM_DESTROY, since a parent is told before its children are
        // destroyed, so their widths can be read. This is the last moment for it.
        SaveLayout();
        // From here on the destructor and DispatchUiMessage leave the window's handle alone.
        FDestroyed = true;
        ::PostQuitMessage(0);
        return 0;
    default:
        return ::DefWindowProcW(FHandle, Message, WParam, LParam);
    }
}

void TfrmMain::OnClose() {
    // A running extraction stops after the file it is writing and closes the
    // window itself once its command has ended.
    if (FSession->CloseQuery())
        ::DestroyWindow(FHandle);
}

// Takes the commands of buttons, menu bar and accelerators from WM_COMMAND, and those of the
// context menus by direct call with Code 0. Code is looked at only for the edit fields and the
// check box, where one ID brings several kinds of notification.
void TfrmMain::OnCommand(int Id, int Code) {
    TViewerSession& S = *FSession;
    // The recent volumes have no constants of their own: the ID's distance from mmiRecentFirst is
    // the index, so 222 is Index 2, the third path. An index past the end of the list is ignored.
    if (Id >= ids::mmiRecentFirst && Id < ids::mmiRecentFirst + RecentVolumeCount) {
        const std::size_t Index = static_cast<std::size_t>(Id - ids::mmiRecentFirst);
        if (Index < S.Recent().Paths().size()) {
            // A copy, so that the argument stays whole if the handler changes the list it came
            // from.
            const std::string Path = S.Recent().Paths()[Index];
            S.Guarded([&] { S.mmiRecentClick(Path); });
        }
        return;
    }
    switch (Id) {
    // IsDialogMessageW turns Enter and Esc into these two IDs; the window has no buttons that
    // carry them.
    case IDOK:
    case IDCANCEL:
        OnDialogKey(Id);
        break;
    case ids::btnFileName:
        S.Guarded([&] { S.btnFileNameClick(); });
        break;
    case ids::edtFind:
        // FQuiet is set while the code itself changes the field, which also sends EN_CHANGE;
        // without the test the session would take its own change for typing.
        if (Code == EN_CHANGE && !FQuiet)
            S.Guarded([&] { S.edtFindChange(Utf8(WindowText(edtFind))); });
        break;
    case ids::mmiFind:
        S.Guarded([&] { S.mmiFindClick(); });
        break;
    case ids::mmiEntryProperties:
        S.Guarded([&] { S.mmiEntryPropertiesClick(::GetFocus() == trvFileView); });
        break;
    case ids::mmiPreview:
        mmiPreviewClick();
        break;
    case ids::mmiLog:
        S.Guarded([&] { S.mmiLogClick(); });
        break;
    case ids::mmiFindInContents:
        S.Guarded([&] { S.mmiFindInContentsClick(); });
        break;
    case ids::mmiCompareWith:
        S.Guarded([&] { S.mmiCompareWithClick(); });
        break;
    case ids::chkChangesOnly:
        // The box has already changed its own state when BN_CLICKED comes, so the state read here
        // is the new one.
        if (Code == BN_CLICKED)
            S.Guarded([&] {
                S.chkChangesOnlyClick(::SendMessageW(chkChangesOnly, BM_GETCHECK, 0, 0) == BST_CHECKED);
            });
        break;
    case ids::btnCompareContents:
        S.Guarded([&] { S.btnCompareContentsClick(); });
        break;
    case ids::btnEndCompare:
        S.Guarded([&] { S.btnEndCompareClick(); });
        break;
    case ids::btnPlaySound:
        pnlPreview->btnPlaySoundClick();
        break;
    // The button and the command share one handler, which DispatchUiMessage also calls for Esc
    // while the window is busy.
    case ids::actStopExtract:
    case ids::btnStop:
        S.Guarded([&] { S.actStopExtractClick(); });
        break;
    case ids::pmiOpen:
        S.Guarded([&] { S.pmiOpenClick(); });
        break;
    case ids::pmiOpenWith:
        S.Guarded([&] { S.pmiOpenWithClick(); });
        break;
    case ids::pmiExtractSel:
        S.Guarded([&] { S.btnExtractSelClick(); });
        break;
    case ids::pmiCopyPath:
        S.Guarded([&] { S.pmiCopyPathClick(); });
        break;
    case ids::pmiProperties:
        S.Guarded([&] { S.pmiPropertiesClick(); });
        break;
    case ids::pmiExtractDir:
        S.Guarded([&] { S.btnExtractDirClick(); });
        break;
    case ids::pmiCopyDirPath:
        S.Guarded([&] { S.pmiCopyDirPathClick(); });
        break;
    case ids::pmiDirProperties:
        S.Guarded([&] { S.pmiDirPropertiesClick(); });
        break;
    case ids::btnRootPath:
        S.Guarded([&] { S.btnRootPathClick(); });
        break;
    case ids::edtRootPath:
        if (Code == EN_CHANGE && !FQuiet)
            S.Guarded([&] { S.edtRootPathChange(Utf8(WindowText(edtRootPath))); });
        break;
    case ids::btnExtractAll:
        S.Guarded([&] { S.btnExtractAllClick(); });
        break;
    case ids::btnExtractDir:
        S.Guarded([&] { S.btnExtractDirClick(); });
        break;
    case ids::btnExtractSel:
        S.Guarded([&] { S.btnExtractSelClick(); });
        break;
    case ids::mmiOpen:
        S.Guarded([&] { S.mmiOpenClick(); });
        break;
    case ids::mmiClose:
        S.Guarded([&] { S.mmiCloseClick(); });
        break;
    case ids::mmiExit:
        S.Guarded([&] { S.mmiExitClick(); });
        break;
    case ids::mmiAbout:
        S.Guarded([&] { S.mmiAboutClick(); });
        break;
    default:
        break;
    }
}

LRESULT TfrmMain::OnNotify(NMHDR& Header) {
    TViewerSession& S = *FSession;
    if (Header.hwndFrom == trvFileView) {
        if (Header.code == TVN_BEGINDRAGW) {
            // The entry travels as the item's lParam. No node, or no files from DragOutNode, means
            // no drag.
            const TOlvenPakEntry* Node = NodeEntry(reinterpret_cast<NMTREEVIEWW&>(Header).itemNew.hItem);
            if (Node != nullptr)
                DragOutFiles(S.DragOutNode(*Node));
        } else if (Header.code == TVN_SELCHANGEDW && !FQuiet) {
            // itemNew has no handle when no node is selected any more; the session then gets null.
            const TOlvenPakEntry* Node = NodeEntry(reinterpret_cast<NMTREEVIEWW&>(Header).itemNew.hItem);
            S.Guarded([&] { S.trvFileViewChange(Node); });
        } else if (Header.code == NM_CUSTOMDRAW) {
            return OnTreeCustomDraw(reinterpret_cast<NMTVCUSTOMDRAW&>(Header));
        }
        return 0;
    }
    if (Header.hwndFrom == livFileView) {
        switch (Header.code) {
        case LVN_GETDISPINFOW:
            OnListDisplayInfo(reinterpret_cast<NMLVDISPINFOW&>(Header));
            return 0;
        case NM_CUSTOMDRAW:
            return OnListCustomDraw(reinterpret_cast<NMLVCUSTOMDRAW&>(Header));
        case NM_DBLCLK:
            S.Guarded([&] { S.livFileViewDblClick(); });
            return 0;
        case LVN_ITEMCHANGED:
            if ((reinterpret_cast<NMLISTVIEW&>(Header).uChanged & LVIF_STATE) != 0)
                ShowCurrentPreview();
            return 0;
        case LVN_BEGINDRAG:
            DragOutFiles(S.DragOutRows());
            return 0;
        case LVN_COLUMNCLICK: {
            const int Column = reinterpret_cast<NMLISTVIEW&>(Header).iSubItem;
            S.Guarded([&] { S.livFileViewColumnClick(Column); });
            return 0;
        }
        case LVN_KEYDOWN:
            if (reinterpret_cast<NMLVKEYDOWN&>(Header).wVKey == VK_BACK)
                S.Guarded([&] { S.livFileViewBackspace(); });
            return 0;
        default:
            return 0;
        }
    }
    // The header is a child of the list, and its notices carry its own handle, not the list's.
    if (Header.hwndFrom == ListView_GetHeader(livFileView)) {
        if (Header.code == HDN_ITEMCHANGINGW || Header.code == HDN_TRACKW)
            KeepColumnMinimum(reinterpret_cast<NMHEADERW&>(Header));
        // The end of a drag of the divider: some list views tell no more.
        else if (Header.code == HDN_ITEMCHANGEDW || Header.code == HDN_ENDTRACKW)
            OnHeaderChanged(reinterpret_cast<const NMHEADERW&>(Header));
    }
    return 0;
}

// Changes the notice in place, so that the header takes the width written into pitem. Without
// HDI_WIDTH in the mask, cxy holds no width and must not be read.
void TfrmMain::KeepColumnMinimum(NMHEADERW& Change) {
    // While the divider is dragged: the width the header is about to take.
    if (Change.iItem < 0 || Change.iItem >= TListRows::ColumnCount || Change.pitem == nullptr ||
        (Change.pitem->mask & HDI_WIDTH) == 0)
        return;
    Change.pitem->cxy =
        std::max(Change.pitem->cxy, Scale(TListRows::Columns[Change.iItem].MinimumWidth, FDpi));
}

void TfrmMain::OnHeaderChanged(const NMHEADERW& Change) {
    // Every column but "Attributes" keeps its few pixels.
    if (Change.iItem < 0 || Change.iItem >= TListRows::ColumnCount || Change.pitem == nullptr ||
        (Change.pitem->mask & HDI_WIDTH) == 0)
        return;
    // Catches what KeepColumnMinimum did not stop. The correction is posted, so it is done after
    // this notice has been handled; it brings a notice of its own, which ends the matter because
    // the width is then no longer below the minimum.
    const int Minimum = Scale(AllowedColumnWidth(Change.iItem, 0), FDpi);
    if (Change.pitem->cxy < Minimum)
        ::PostMessageW(livFileView, LVM_SETCOLUMNWIDTH, static_cast<WPARAM>(Change.iItem), Minimum);
}

void TfrmMain::OnSplitterMoved(int Left) {
    RECT Client{};
    ::GetClientRect(FHandle, &Client);
    // The same design rectangle as in LayoutControls; the two have to be changed together.
    const RECT Panel =
        AnchoredRect(8, 40, 657, 297, akLeft | akTop | akRight | akBottom, Client.right, Client.bottom, FDpi);
    // Neither side narrower than the splitter's minimum.
    const int Minimum = Scale(SplitterMinimum, FDpi);
    const int Maximum = (Panel.right - Panel.left) - Scale(SplitterWidth, FDpi) - Minimum;
    // Left is in the window's client coordinates and FTreeWidth counts from the panel: with the
    // panel at 8, a bar at 208 asks for 200. The minimum is applied last, so in a panel too narrow
    // for both sides it wins, and LayoutControls cuts the tree to fit.
    FTreeWidth = std::max(Minimum, std::min(Left - static_cast<int>(Panel.left), Maximum));
    LayoutControls();
}

void TfrmMain::OnDialogKey(int Id) {
    TViewerSession& S = *FSession;
    HWND Focus = ::GetFocus();
    if (Id == IDOK) {
        if (Focus == edtFind)
            S.Guarded([&] { S.edtFindReturn(); });
        else if (Focus == livFileView)
            S.Guarded([&] { S.livFileViewEnter(); });
        return;
    }
    // Esc: the session's one rule for it (stop, else close the find field).
    S.Guarded([&] { S.EscapeKey(); });
}

void TfrmMain::OnContextMenu(HWND Control, LPARAM Where) {
    // Signed, because screen coordinates are negative on a monitor left of or above the primary
    // one.
    POINT Screen{static_cast<short>(LOWORD(Where)), static_cast<short>(HIWORD(Where))};
    // From the keyboard (the Menu key, Shift+F10): at the focused row or the
    // selected node; from the mouse, for what lies under it.
    const bool FromKeyboard = Where == -1;
    if (Control == livFileView) {
        // The focused row serves the keyboard; for the mouse the hit test replaces it, with -1
        // where there is no row.
        int Row = CurrentRow();
        if (FromKeyboard) {
            // LVM_GETITEMRECT reads from the left member which part of the row is wanted. With no
            // row the menu opens at the top left of the list.
            RECT Place{LVIR_BOUNDS, 0, 0, 0};
            if (Row < 0 || !::SendMessageW(livFileView, LVM_GETITEMRECT, static_cast<WPARAM>(Row),
                                           reinterpret_cast<LPARAM>(&Place)))
                Place = RECT{0, 0, 0, 0};
            Screen = POINT{Place.left + Scale(16, FDpi), Place.bottom};
            ::ClientToScreen(livFileView, &Screen);
        } else {
            LVHITTESTINFO Hit{};
            Hit.pt = Screen;
            ::ScreenToClient(livFileView, &Hit.pt);
            Row =
                static_cast<int>(::SendMessageW(livFileView, LVM_HITTEST, 0, reinterpret_cast<LPARAM>(&Hit)));
        }
        livFileViewContextPopup(Row, Screen);
    } else if (Control == trvFileView) {
        HTREEITEM Item = TreeView_GetSelection(trvFileView);
        if (FromKeyboard) {
            RECT Place{};
            if (Item == nullptr || !TreeView_GetItemRect(trvFileView, Item, &Place, TRUE))
                Place = RECT{0, 0, 0, 0};
            Screen = POINT{Place.left, Place.bottom};
            ::ClientToScreen(trvFileView, &Screen);
        } else {
            // The hit test gives null beside the nodes, and NodeEntry turns that into a null entry
            // for the session.
            TVHITTESTINFO Hit{};
            Hit.pt = Screen;
            ::ScreenToClient(trvFileView, &Hit.pt);
            Item = TreeView_HitTest(trvFileView, &Hit);
        }
        trvFileViewContextPopup(Item, Screen);
    }
}

// True means that the message is used up and must not be dispatched. DispatchUiMessage asks this
// before the accelerators and the dialog keys.
bool TfrmMain::OnWindowKey(const MSG& Message) {
    const WPARAM Key = Message.wParam;
    const bool InView = Message.hwnd == trvFileView || Message.hwnd == livFileView;
    // The release of a key whose press was handled below is dropped, once; 0 means that none is
    // awaited.
    if ((Message.message == WM_KEYUP || Message.message == WM_SYSKEYUP) && Key == FSwallowedKey) {
        FSwallowedKey = 0;
        return true;
    }
    const bool Shift = (::GetKeyState(VK_SHIFT) & 0x8000) != 0,
               Control = (::GetKeyState(VK_CONTROL) & 0x8000) != 0;
    if (InView && ((Message.message == WM_SYSKEYDOWN && Key == VK_F10 && Shift && !Control) ||
                   (Message.message == WM_KEYDOWN && Key == VK_APPS))) {
        // Its release goes too: the system would open the menu bar (F10)
        // or the menu once more.
        FSwallowedKey = Key;
        OnContextMenu(Message.hwnd, -1);
        return true;
    }
    if (Message.message != WM_SYSCHAR || Key > 0x7F)
        return false;
    switch (LabelAccessKey(static_cast<char>(Key),
                           {::GetFocus() == btnFileName, ::IsWindowEnabled(btnFileName) != FALSE,
                            ::IsWindowEnabled(btnRootPath) != FALSE})) {
    case TAccessKey::FocusFileName:
        ::SetFocus(btnFileName);
        return true;
    case TAccessKey::FocusRootPath:
        ::SetFocus(btnRootPath);
        return true;
    case TAccessKey::OpenFileMenu:
        Hooks.OpenMenuBar(FHandle, static_cast<wchar_t>(AccessLetter(str::MenuFile)));
        return true;
    case TAccessKey::None:
        return false;
    }
    return false;
}

void TfrmMain::RememberFocus() {
    HWND Focused = ::GetFocus();
    if (Focused != nullptr && ::IsChild(FHandle, Focused))
        FFocused = Focused;
}

void TfrmMain::RestoreFocus() {
    // A control can have been hidden, disabled or destroyed since its focus was noted, and could
    // then not take the keys.
    const auto Takes = [this](HWND Control) {
        return Control != nullptr && ::IsWindow(Control) && ::IsChild(FHandle, Control) &&
               ::IsWindowVisible(Control) && ::IsWindowEnabled(Control);
    };
    // Three tries in turn: the control last used, the one StartFocus names, then the first tab
    // stop. If none can take the focus, nothing is changed.
    HWND Target = FFocused;
    if (!Takes(Target))
        Target = ControlOf(StartFocus);
    if (!Takes(Target))
        Target = ::GetNextDlgTabItem(FHandle, nullptr, FALSE);
    if (Takes(Target))
        ::SetFocus(Target);
}

void TfrmMain::DragOutFiles(const std::vector<std::string>& Paths) {
    if (Paths.empty())
        return;
    std::vector<std::wstring> Files;
    for (const std::string& Path : Paths)
        Files.push_back(Wide(Path));
    // Created with one reference, given up after the drag. A target that still needs the object
    // holds its own, so the object can outlive this method.
    IDataObject* Data = CreateFileDataObject(Files);
    Hooks.DragOut(*Data);
    Data->Release();
}

void TfrmMain::OnDropFiles(HDROP Drop) {
    // The names are copied out before DragFinish frees the handle's memory.
    std::vector<std::string> Paths;
    for (const std::wstring& File : DroppedFiles(Drop))
        Paths.push_back(Utf8(File));
    ::DragFinish(Drop);
    // Dropped with Ctrl held, the volume shown is compared with it.
    const bool Compare = ::GetKeyState(VK_CONTROL) < 0;
    TViewerSession& S = *FSession;
    S.Guarded([&] { S.FilesDropped(Paths, Compare); });
}

void TfrmMain::livFileViewContextPopup(int Row, POINT Screen) {
    const std::optional<TListPopupState> State = FSession->ListPopupAt(Row);
    if (!State)
        return;
    HMENU Menu = ::CreatePopupMenu();
    ::AppendMenuW(Menu, MF_STRING | (State->Open ? 0 : MF_GRAYED), ids::pmiOpen,
                  Wide(str::PopupOpen).c_str());
    ::AppendMenuW(Menu, MF_STRING | (State->OpenWith ? 0 : MF_GRAYED), ids::pmiOpenWith,
                  Wide(str::PopupOpenWith).c_str());
    ::AppendMenuW(Menu, MF_STRING, ids::pmiExtractSel, Wide(str::PopupExtractSelected).c_str());
    ::AppendMenuW(Menu, MF_STRING, ids::pmiCopyPath, Wide(str::PopupCopyPath).c_str());
    ::AppendMenuW(Menu, MF_SEPARATOR, 0, nullptr);
    ::AppendMenuW(Menu, MF_STRING | (State->Properties ? 0 : MF_GRAYED), ids::pmiProperties,
                  Wide(str::PopupProperties).c_str());
    // The menu's loop ends before this returns, and the command runs only after the menu has been
    // destroyed.
    const int Chosen = Hooks.PopupMenu(Menu, Screen);
    ::DestroyMenu(Menu);
    if (Chosen != 0)
        OnCommand(Chosen, 0);
}

void TfrmMain::trvFileViewContextPopup(HTREEITEM Item, POINT Screen) {
    // A click beside the nodes asks with a null entry, and the session decides whether there is a
    // menu at all. A chosen ID goes through OnCommand, where extracting a directory has the same
    // handler as its button.
    const std::optional<TTreePopupState> State = FSession->TreePopupAt(NodeEntry(Item));
    if (!State)
        return;
    HMENU Menu = ::CreatePopupMenu();
    ::AppendMenuW(Menu, MF_STRING, ids::pmiExtractDir, Wide(str::PopupExtractDirectory).c_str());
    ::AppendMenuW(Menu, MF_STRING | (State->CopyPath ? 0 : MF_GRAYED), ids::pmiCopyDirPath,
                  Wide(str::PopupCopyPath).c_str());
    ::AppendMenuW(Menu, MF_SEPARATOR, 0, nullptr);
    ::AppendMenuW(Menu, MF_STRING, ids::pmiDirProperties, Wide(str::PopupProperties).c_str());
    const int Chosen = Hooks.PopupMenu(Menu, Screen);
    ::DestroyMenu(Menu);
    if (Chosen != 0)
        OnCommand(Chosen, 0);
}

// The pane's visibility is set first, because LayoutControls reads it to divide the list's width
// and ShowCurrentPreview does nothing while the pane is hidden.
void TfrmMain::mmiPreviewClick() {
    const bool Show = !pnlPreview->Visible();
    pnlPreview->Show(Show);
    ::CheckMenuItem(mmiView, ids::mmiPreview, MF_BYCOMMAND | (Show ? MF_CHECKED : MF_UNCHECKED));
    LayoutControls();
    ShowCurrentPreview();
}

void TfrmMain::ShowCurrentPreview() {
    if (!pnlPreview || !pnlPreview->Visible())
        return;
    TViewerSession& S = *FSession;
    // Follows the focused row, not the selection: with several rows selected, the preview shows
    // the one with the focus.
    const TOlvenPakEntry* Entry = S.List().Entry(CurrentRow());
    pnlPreview->ShowEntry(S.VolumeFileOf(Entry), Entry, S.Volume().CodePage, S.PreviewMarkOf(Entry));
}

void TfrmMain::UpdateSortArrows() {
    const TListRows& List = FSession->List();
    HWND Header = ListView_GetHeader(livFileView);
    for (int I = 0; I < TListRows::ColumnCount; ++I) {
        HDITEMW Item{};
        Item.mask = HDI_FORMAT;
        // The format is read before it is changed, so that the alignment and other flags in it
        // survive.
        if (!Header_GetItem(Header, I, &Item))
            continue;
        // Clearing both first removes the arrow of the column sorted before.
        Item.fmt &= ~(HDF_SORTUP | HDF_SORTDOWN);
        if (I == List.SortColumn())
            Item.fmt |= List.SortDescending() ? HDF_SORTDOWN : HDF_SORTUP;
        Header_SetItem(Header, I, &Item);
    }
}

// Undoes SaveLayout: values in design pixels are scaled to FDpi. A tree width of 0 leaves the
// default, and a preview width of 0 leaves the pane hidden.
void TfrmMain::RestoreLayout() {
    const TWindowLayout Layout = TWindowLayout::Decode(Utf8(FSettings.ReadString(L"Layout")));
    // Kept in pixels at 96 dots per inch.
    if (Layout.Window) {
        WINDOWPLACEMENT Place{};
        Place.length = sizeof(Place);
        ::GetWindowPlacement(FHandle, &Place);
        Place.rcNormalPosition = RECT{Scale(Layout.Window->Left, FDpi), Scale(Layout.Window->Top, FDpi),
                                      Scale(Layout.Window->Left + Layout.Window->Width, FDpi),
                                      Scale(Layout.Window->Top + Layout.Window->Height, FDpi)};
        // Keeps the window hidden; RunViewer shows it later, maximized if FStartMaximized says so.
        Place.showCmd = SW_HIDE;
        ::SetWindowPlacement(FHandle, &Place);
        FitToScreen();
    }
    FStartMaximized = Layout.Maximized;
    if (Layout.TreeWidth() > 0)
        FTreeWidth = Scale(Layout.TreeWidth(), FDpi);
    // A preview shown at the end of the last run is shown again.
    if (Layout.PreviewWidth() > 0) {
        FPreviewWidth = Scale(Layout.PreviewWidth(), FDpi);
        pnlPreview->Show(true);
        ::CheckMenuItem(mmiView, ids::mmiPreview, MF_BYCOMMAND | MF_CHECKED);
    }
    const std::vector<int> Widths = Layout.AllowedColumnWidths();
    for (std::size_t I = 0; I < Widths.size(); ++I)
        ::SendMessageW(livFileView, LVM_SETCOLUMNWIDTH, I, Scale(Widths[I], FDpi));
    // The list needs its final width before the columns are fitted to it.
    LayoutControls();
    FitColumnsToList(Layout);
}

void TfrmMain::FitColumnsToList(const TWindowLayout& Layout) {
    // The width is converted back to design pixels for the comparison: 300 at 144 DPI is 200.
    if (!ColumnsToFit(Layout, ::MulDiv(PlaceWidth(livFileView), DesignDpi, FDpi)))
        return;
    std::vector<int> Widths;
    for (int I = 0; I < TListRows::ColumnCount; ++I)
        Widths.push_back(
            static_cast<int>(::SendMessageW(livFileView, LVM_GETCOLUMNWIDTH, static_cast<WPARAM>(I), 0)));
    RECT Client{};
    ::GetClientRect(livFileView, &Client);
    // Room for the scroll bar a long directory brings.
    const bool Bar = (::GetWindowLongW(livFileView, GWL_STYLE) & WS_VSCROLL) != 0;
    // Qualified, to call the free function and not this method of the same name. If no scroll bar
    // shows yet, its width is kept free: with a bar of 17, a client area of 500 leaves 483 for the
    // columns.
    const std::vector<int> Fitted =
        viewer::logic::FitColumnsToList(Widths, Client.right - (Bar ? 0 : ::GetSystemMetrics(SM_CXVSCROLL)));
    for (std::size_t I = 0; I < Fitted.size(); ++I)
        if (Fitted[I] != Widths[I])
            ::SendMessageW(livFileView, LVM_SETCOLUMNWIDTH, I, Fitted[I]);
}

void TfrmMain::FitToScreen() {
    RECT Outer{};
    ::GetWindowRect(FHandle, &Outer);
    MONITORINFO Monitor{};
    Monitor.cbSize = sizeof(Monitor);
    if (!::GetMonitorInfoW(::MonitorFromRect(&Outer, MONITOR_DEFAULTTONEAREST), &Monitor))
        return;
    const auto Rect = [](const RECT& R) {
        return TWindowLayout::TRect{R.left, R.top, R.right - R.left, R.bottom - R.top};
    };
    const TWindowLayout::TRect Frame = Rect(Outer);
    const TWindowLayout::TRect Placed =
        FitToRoom(Frame, Rect(Monitor.rcWork), Scale(MinWindowWidth, FDpi), Scale(MinWindowHeight, FDpi));
    if (Placed != Frame)
        ::SetWindowPos(FHandle, nullptr, Placed.Left, Placed.Top, Placed.Width, Placed.Height,
                       SWP_NOZORDER | SWP_NOACTIVATE);
}

void TfrmMain::SaveLayout() {
    // The reverse of Scale in RestoreLayout: 150 pixels at 144 DPI are stored as 100, so the
    // layout can be restored at another DPI.
    auto Design = [this](int Pixels) { return ::MulDiv(Pixels, DesignDpi, FDpi); };
    TWindowLayout Layout;
    WINDOWPLACEMENT Place{};
    Place.length = sizeof(Place);
    // rcNormalPosition is the place of the window when neither maximized nor minimized, so closing
    // a maximized window does not lose its normal size.
    if (::GetWindowPlacement(FHandle, &Place)) {
        const RECT& R = Place.rcNormalPosition;
        Layout.Window = TWindowLayout::TRect{Design(R.left), Design(R.top), Design(R.right - R.left),
                                             Design(R.bottom - R.top)};
        Layout.Maximized = Place.showCmd == SW_SHOWMAXIMIZED;
    }
    Layout.SetPaneWidths(Design(FTreeWidth), Design(PlaceWidth(livFileView)), Design(FPreviewWidth),
                         pnlPreview->Visible());
    for (int I = 0; I < TListRows::ColumnCount; ++I)
        Layout.ColumnWidths.push_back(Design(
            static_cast<int>(::SendMessageW(livFileView, LVM_GETCOLUMNWIDTH, static_cast<WPARAM>(I), 0))));
    FSettings.WriteString(L"Layout", Wide(Layout.Encode()));
}

void TfrmMain::OnListDisplayInfo(NMLVDISPINFOW& Info) {
    const TListRows& List = FSession->List();
    const int Row = Info.item.iItem;
    // The row comes from the list and is checked against the session's count, which can differ
    // until ListChanged has told the list the new one.
    if (Row < 0 || Row >= List.Count())
        return;
    if ((Info.item.mask & LVIF_IMAGE) != 0 && Info.item.iSubItem == 0)
        Info.item.iImage = List.Image(Row);
    if ((Info.item.mask & LVIF_TEXT) != 0 && Info.item.pszText != nullptr && Info.item.cchTextMax > 0) {
        try {
            // iSubItem is a place in the list; ColumnAt turns it into the column shown there,
            // which can shift when the change or match column is added.
            FCellText = Wide(List.CellText(Row, List.ColumnAt(Info.item.iSubItem)));
        } catch (...) {
            FCellText.clear(); // a row without its text rather than no window
        }
        // Cut to the list's buffer: with cchTextMax 260 at most 259 characters are copied, and the
        // zero follows.
        const std::size_t Count =
            std::min<std::size_t>(FCellText.size(), static_cast<std::size_t>(Info.item.cchTextMax - 1));
        std::copy_n(FCellText.data(), Count, Info.item.pszText);
        Info.item.pszText[Count] = L'\0';
    }
}

LRESULT TfrmMain::OnListCustomDraw(NMLVCUSTOMDRAW& Draw) {
    switch (Draw.nmcd.dwDrawStage) {
    case CDDS_PREPAINT:
        // Without this answer the list would draw its rows without asking about them one by one.
        return CDRF_NOTIFYITEMDRAW;
    case CDDS_ITEMPREPAINT: {
        // livFileViewCustomDrawItem: the colour of the whole row; the system
        // draws the row itself. A comparison's mark behind it.
        const int Row = static_cast<int>(Draw.nmcd.dwItemSpec);
        // Text colour and background are set independently, so a row can have both. CDRF_NEWFONT
        // tells the list that something was changed.
        LRESULT Result = CDRF_DODEFAULT;
        switch (FSession->List().Colour(Row)) {
        case TRowColour::Red:
            Draw.clrText = RGB(255, 0, 0);
            Result = CDRF_NEWFONT;
            break;
        case TRowColour::Blue:
            Draw.clrText = RGB(0, 0, 255);
            Result = CDRF_NEWFONT;
            break;
        default:
            break;
        }
        if (const TMarkColour Mark = MarkColour(FSession->List().Mark(Row)); Mark.Shown) {
            Draw.clrTextBk = RGB(Mark.Red, Mark.Green, Mark.Blue);
            Result = CDRF_NEWFONT;
        }
        return Result;
    }
    default:
        return CDRF_DODEFAULT;
    }
}

LRESULT TfrmMain::OnTreeCustomDraw(NMTVCUSTOMDRAW& Draw) {
    // Only a comparison colours the nodes.
    const TTreeRows& Tree = FSession->Tree();
    if (Tree.Comparison() == nullptr)
        return CDRF_DODEFAULT;
    switch (Draw.nmcd.dwDrawStage) {
    case CDDS_PREPAINT:
        return CDRF_NOTIFYITEMDRAW;
    case CDDS_ITEMPREPAINT: {
        const auto* Node = reinterpret_cast<const TOlvenPakEntry*>(Draw.nmcd.lItemlParam);
        const TMarkColour Mark = Node != nullptr ? MarkColour(Tree.Mark(*Node)) : TMarkColour{};
        // A selected node keeps the system's highlight, which a background of ours would hide.
        if (!Mark.Shown || (Draw.nmcd.uItemState & CDIS_SELECTED) != 0)
            return CDRF_DODEFAULT;
        Draw.clrTextBk = RGB(Mark.Red, Mark.Green, Mark.Blue);
        return CDRF_NEWFONT;
    }
    default:
        return CDRF_DODEFAULT;
    }
}

// Both message loops, Run and RunEventsUntil, send their messages through here, so keys work the
// same in each. The first step that uses the message ends the method: Esc while busy, the window's
// own keys, accelerators, properties windows, then the main window's dialog keys.
void TfrmMain::DispatchUiMessage(MSG& Message) {
    // Esc stops what keeps the window busy, whatever has the focus; with none,
    // the system sends the keys to the window as system keys.
    if (!FDestroyed && FSession && (FSession->Extracting() || FSession->ListWorking()) &&
        (Message.message == WM_KEYDOWN || Message.message == WM_SYSKEYDOWN) && Message.wParam == VK_ESCAPE &&
        (Message.hwnd == FHandle || ::IsChild(FHandle, Message.hwnd))) {
        FSession->Guarded([this] { FSession->actStopExtractClick(); });
        return;
    }
    if (!FDestroyed && (Message.hwnd == FHandle || ::IsChild(FHandle, Message.hwnd)) && OnWindowKey(Message))
        return;
    if (!FDestroyed && FAccelerators != nullptr &&
        (Message.hwnd == FHandle || ::IsChild(FHandle, Message.hwnd)) &&
        ::TranslateAcceleratorW(FHandle, FAccelerators, &Message))
        return;
    // A properties window takes Tab, Enter and Esc as a dialog does.
    for (const auto& Dialog : FProperties)
        if (!FDestroyed && !Dialog->Closed() && Dialog->Owns(Message)) {
            if (::IsDialogMessageW(Dialog->Handle(), &Message))
                return;
            break;
        }
    if (!FDestroyed && ::IsDialogMessageW(FHandle, &Message))
        return;
    ::TranslateMessage(&Message);
    ::DispatchMessageW(&Message);
}

int TfrmMain::Run() {
    MSG Message;
    while (true) {
        // 0 is WM_QUIT, whose wParam carries the exit code; a negative result is an error and ends
        // the loop with status 1.
        const BOOL Got = ::GetMessageW(&Message, nullptr, 0, 0);
        if (Got == 0)
            return static_cast<int>(Message.wParam);
        if (Got < 0)
            return 1;
        DispatchUiMessage(Message);
    }
}

void TfrmMain::RunPostedTasks() {
    // One task at a time, so that a task that runs a nested loop lets the
    // later ones run there, still in order.
    while (true) {
        // Taken out of the queue under the lock and run after it is released, so that the task can
        // post new ones and a nested call does not find it again.
        std::function<void()> Task;
        {
            std::lock_guard<std::mutex> Lock(FTasksLock);
            if (FTasks.empty())
                return;
            Task = std::move(FTasks.front());
            FTasks.pop_front();
        }
        FSession->Guarded(Task);
    }
}

// ---------------------------------------------------------------------------
// What the session asks of the window

HWND TfrmMain::ControlOf(TControl Control) const {
    switch (Control) {
    case TControl::btnFileName:
        return btnFileName;
    case TControl::trvFileView:
        return trvFileView;
    case TControl::livFileView:
        return livFileView;
    case TControl::edtRootPath:
        return edtRootPath;
    case TControl::btnRootPath:
        return btnRootPath;
    case TControl::btnExtractAll:
        return btnExtractAll;
    case TControl::btnExtractDir:
        return btnExtractDir;
    case TControl::btnExtractSel:
        return btnExtractSel;
    // Values without a control here, such as actStopExtract, give null; callers test for it.
    default:
        return nullptr;
    }
}

void TfrmMain::SetText(TTextItem Item, const std::string& Text) {
    // SetWindowTextW on an edit field sends EN_CHANGE as typing does; FQuiet makes OnCommand
    // ignore it, so the session is not told of its own text.
    FQuiet = true;
    switch (Item) {
    case TTextItem::Caption:
        ::SetWindowTextW(FHandle, Wide(Text).c_str());
        break;
    case TTextItem::edtFileName:
        ::SetWindowTextW(edtFileName, Wide(Text).c_str());
        break;
    case TTextItem::edtRootPath:
        ::SetWindowTextW(edtRootPath, Wide(Text).c_str());
        break;
    case TTextItem::stbStatus:
        ::SendMessageW(stbStatus, SB_SETTEXTW, 0, reinterpret_cast<LPARAM>(Wide(Text).c_str()));
        break;
    case TTextItem::stbResult:
        // The result is kept in a member, because LayoutStatusParts needs it again at each change
        // of width. That method also writes the text, once the second part exists.
        FResultText = Wide(Text);
        LayoutStatusParts();
        break;
    }
    FQuiet = false;
}

void TfrmMain::SetEnabled(TControl Control, bool Enabled) {
    if (Control == TControl::actStopExtract)
        return ShowStop(Enabled);
    HWND Window = ControlOf(Control);
    if (Window == nullptr)
        return;
    // The control that had the focus when the busy window turned it off gets
    // it back when it is turned on.
    if (!Enabled && FFocusBeforeBusy == nullptr && ::GetFocus() == Window)
        FFocusBeforeBusy = Window;
    ::EnableWindow(Window, Enabled ? TRUE : FALSE);
    // With Stop still showing, the focus stays there, and ShowStop gives it back when Stop goes.
    // So the focus returns whichever comes last, the enabling or the hiding.
    if (Enabled && Window == FFocusBeforeBusy && !::IsWindowVisible(btnStop)) {
        FFocusBeforeBusy = nullptr;
        ::SetFocus(Window);
    }
}

void TfrmMain::ShowStop(bool Show) {
    // Repeated calls with the same state change nothing, so Stop is never noted as the control to
    // return to.
    if (Show == (::IsWindowVisible(btnStop) != FALSE))
        return;
    if (Show) {
        // Noted before Stop takes the focus, unless SetEnabled has already noted a control it
        // turned off.
        HWND Focused = ::GetFocus();
        if (FFocusBeforeBusy == nullptr && Focused != nullptr && ::IsChild(FHandle, Focused))
            FFocusBeforeBusy = Focused;
        ::ShowWindow(btnStop, SW_SHOW);
        // After ShowWindow: the layout asks whether Stop is visible to decide how long the
        // progress bar is.
        LayoutControls();
        ::SetFocus(btnStop);
        return;
    }
    ::ShowWindow(btnStop, SW_HIDE);
    LayoutControls();
    // A control that stayed on gets its focus back here; one turned off, once
    // it is on again.
    if (FFocusBeforeBusy != nullptr && ::IsWindowEnabled(FFocusBeforeBusy)) {
        if (::IsWindowVisible(FFocusBeforeBusy))
            ::SetFocus(FFocusBeforeBusy);
        FFocusBeforeBusy = nullptr;
    }
}

void TfrmMain::TreeChanged() {
    const TTreeRows& Tree = FSession->Tree();
    // Emptying and filling the tree can move its selection; FQuiet keeps those changes from the
    // session, and redrawing is off until the tree is whole.
    FQuiet = true;
    ::SendMessageW(trvFileView, WM_SETREDRAW, FALSE, 0);
    ::SendMessageW(trvFileView, TVM_DELETEITEM, 0, reinterpret_cast<LPARAM>(TVI_ROOT));
    FNodes.clear();
    try {
        // In tree index order: a parent's item exists before its children's.
        Tree.ForEachNode([&](const TOlvenPakEntry& Node, const TOlvenPakEntry* Parent) {
            std::wstring Caption = Wide(Tree.Caption(Node));
            TVINSERTSTRUCTW Insert{};
            Insert.hParent = Parent == nullptr ? TVI_ROOT : NodeItem(Parent);
            Insert.hInsertAfter = TVI_LAST;
            Insert.item.mask = TVIF_TEXT | TVIF_PARAM | TVIF_IMAGE | TVIF_SELECTEDIMAGE;
            Insert.item.pszText = Caption.data();
            // The item points to the session's entry and does not own it, so the tree has to be
            // emptied before the entries go.
            Insert.item.lParam = reinterpret_cast<LPARAM>(&Node);
            Insert.item.iImage = imgClosedFolder;
            Insert.item.iSelectedImage = imgOpenFolder;
            const auto Item = reinterpret_cast<HTREEITEM>(
                ::SendMessageW(trvFileView, TVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&Insert)));
            // A missing item would leave its children without a parent, so the filling is broken
            // off; the handler below turns drawing and notices on again and passes the error on.
            if (Item == nullptr)
                throw std::bad_alloc();
            // FNodes leads from entry to item, lParam from item to entry; NodeItem and NodeEntry
            // read them.
            FNodes.emplace(&Node, Item);
        });
    } catch (...) {
        ::SendMessageW(trvFileView, WM_SETREDRAW, TRUE, 0);
        FQuiet = false;
        throw;
    }
    ::SendMessageW(trvFileView, WM_SETREDRAW, TRUE, 0);
    ::InvalidateRect(trvFileView, nullptr, TRUE);
    FQuiet = false;
}

HTREEITEM TfrmMain::NodeItem(const TOlvenPakEntry* Node) const {
    const auto Found = FNodes.find(Node);
    return Found == FNodes.end() ? nullptr : Found->second;
}

const TOlvenPakEntry* TfrmMain::NodeEntry(HTREEITEM Item) const {
    if (Item == nullptr)
        return nullptr;
    TVITEMW Data{};
    Data.mask = TVIF_PARAM | TVIF_HANDLE;
    Data.hItem = Item;
    if (!::SendMessageW(trvFileView, TVM_GETITEMW, 0, reinterpret_cast<LPARAM>(&Data)))
        return nullptr;
    return reinterpret_cast<const TOlvenPakEntry*>(Data.lParam);
}

void TfrmMain::SelectNode(const TOlvenPakEntry& Node, bool Expand) {
    const HTREEITEM Item = NodeItem(&Node);
    if (Item == nullptr)
        return;
    // The node and what lies below it, without recursion, as many levels as
    // the tree allows; the deepest first, so that each item opens while
    // those above it are still closed and nothing below it has to be laid
    // out again.
    const int Levels = Expand ? FSession->Tree().ExpandLevels(Node) : -1;
    // -1 means no expanding; 0 opens the node alone, 1 its children as well.
    if (Levels >= 0) {
        struct TWork {
            HTREEITEM Item;
            int Depth;
        };
        // A node enters Opened before its children do, so the backward walk below reaches children
        // before their parents.
        std::vector<TWork> Work{{Item, 0}};
        std::vector<HTREEITEM> Opened;
        while (!Work.empty()) {
            const TWork Next = Work.back();
            Work.pop_back();
            Opened.push_back(Next.Item);
            // Nodes at the last level are opened too, but their children are not visited.
            if (Next.Depth >= Levels)
                continue;
            for (auto Child = TreeView_GetChild(trvFileView, Next.Item); Child != nullptr;
                 Child = TreeView_GetNextSibling(trvFileView, Child))
                Work.push_back({Child, Next.Depth + 1});
        }
        for (auto Open = Opened.rbegin(); Open != Opened.rend(); ++Open)
            ::SendMessageW(trvFileView, TVM_EXPAND, TVE_EXPAND, reinterpret_cast<LPARAM>(*Open));
    }
    ::SendMessageW(trvFileView, TVM_SELECTITEM, TVGN_CARET, reinterpret_cast<LPARAM>(Item));
    ::SendMessageW(trvFileView, TVM_ENSUREVISIBLE, 0, reinterpret_cast<LPARAM>(Item));
}

void TfrmMain::ListChanged() {
    // The match column comes and goes with the matches, after the others.
    const TListRows& List = FSession->List();
    // FMatchColumnAt is the column's place in the list, or -1 while there is none, so each branch
    // runs only when the state changes. The match column is the last one shown, hence the count
    // minus 1.
    if (List.ShowsContentMatches() && FMatchColumnAt < 0) {
        FMatchColumnAt = List.ShownColumnCount() - 1;
        InsertAddedColumn(TListRows::colMatch, FMatchColumnAt);
    } else if (!List.ShowsContentMatches() && FMatchColumnAt >= 0) {
        ::SendMessageW(livFileView, LVM_DELETECOLUMN, static_cast<WPARAM>(FMatchColumnAt), 0);
        FMatchColumnAt = -1;
    }
    // A new count drops the old selection: no row is selected afterwards.
    ::SendMessageW(livFileView, LVM_SETITEMCOUNT, 0, 0);
    ::SendMessageW(livFileView, LVM_SETITEMCOUNT, static_cast<WPARAM>(FSession->List().Count()), 0);
    ::InvalidateRect(livFileView, nullptr, TRUE);
    UpdateSortArrows();
    ShowCurrentPreview();
}

void TfrmMain::SelectRow(int Row) {
    // An item of -1 addresses all rows: the mask names the two flags and the empty state clears
    // them. Only then is the one row selected and focused.
    LVITEMW None{};
    None.stateMask = LVIS_SELECTED | LVIS_FOCUSED;
    ::SendMessageW(livFileView, LVM_SETITEMSTATE, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(&None));
    LVITEMW Selected{};
    Selected.stateMask = LVIS_SELECTED | LVIS_FOCUSED;
    Selected.state = LVIS_SELECTED | LVIS_FOCUSED;
    ::SendMessageW(livFileView, LVM_SETITEMSTATE, static_cast<WPARAM>(Row),
                   reinterpret_cast<LPARAM>(&Selected));
    ::SendMessageW(livFileView, LVM_ENSUREVISIBLE, static_cast<WPARAM>(Row), FALSE);
}

std::vector<int> TfrmMain::SelectedRows() {
    std::vector<int> Rows;
    // Starting from -1, the search begins with the first row and goes on after the one found last,
    // so the rows come in rising order; a negative answer ends it.
    for (int Row = -1;;) {
        Row = static_cast<int>(::SendMessageW(livFileView, LVM_GETNEXTITEM, static_cast<WPARAM>(Row),
                                              MAKELPARAM(LVNI_SELECTED, 0)));
        if (Row < 0)
            return Rows;
        Rows.push_back(Row);
    }
}

// The row with the focus, whether selected or not; -1 if there is none.
int TfrmMain::CurrentRow() {
    return static_cast<int>(
        ::SendMessageW(livFileView, LVM_GETNEXTITEM, static_cast<WPARAM>(-1), MAKELPARAM(LVNI_FOCUSED, 0)));
}

void TfrmMain::SetProgress(std::int64_t Position, std::int64_t Maximum) {
    const TBarSteps Bar = BarSteps(Position, Maximum);
    // The bar moves after every row or file, and each position set repaints
    // it at once: it is set only where its fill reaches another pixel (and at
    // both ends), else a large directory takes longer to paint than to fill.
    RECT Client{};
    ::GetClientRect(prbExtract, &Client);
    // The number of pixels filled, computed in 64 bits so that the product does not overflow an
    // int. In a bar 300 wide with a maximum of 1000, positions 501 and 502 both give 150, so the
    // second one is skipped.
    const int Drawn =
        static_cast<int>(std::int64_t{Bar.Position} * std::max<LONG>(Client.right, 1) / Bar.Maximum);
    if (Bar.Maximum == FBarMaximum && Drawn == FBarDrawn && Bar.Position != 0 && Bar.Position != Bar.Maximum)
        return;
    // The range is sent before the position, which the bar would otherwise cut to the old range.
    if (Bar.Maximum != FBarMaximum)
        ::SendMessageW(prbExtract, PBM_SETRANGE32, 0, static_cast<LPARAM>(Bar.Maximum));
    ::SendMessageW(prbExtract, PBM_SETPOS, static_cast<WPARAM>(Bar.Position), 0);
    ::UpdateWindow(prbExtract);
    FBarMaximum = Bar.Maximum;
    FBarDrawn = Drawn;
}

void TfrmMain::ShowFind(bool Show) {
    // Set before LayoutControls, which takes the field's height off the list while it is true.
    FFindShown = Show;
    if (Show) {
        ::ShowWindow(edtFind, SW_SHOW);
        LayoutControls();
        ::SetFocus(edtFind);
        ::SendMessageW(edtFind, EM_SETSEL, 0, -1);
        return;
    }
    // The field is emptied without a report to the session, which would otherwise take it for
    // typing.
    FQuiet = true;
    ::SetWindowTextW(edtFind, L"");
    FQuiet = false;
    ::ShowWindow(edtFind, SW_HIDE);
    LayoutControls();
    ::SetFocus(livFileView);
}

void TfrmMain::ShowRecent(const std::vector<std::string>& Captions) {
    while (::GetMenuItemCount(mmiRecent) > 0)
        ::DeleteMenu(mmiRecent, 0, MF_BYPOSITION);
    for (std::size_t I = 0; I < Captions.size() && I < static_cast<std::size_t>(RecentVolumeCount); ++I)
        ::AppendMenuW(mmiRecent, MF_STRING, static_cast<UINT_PTR>(ids::mmiRecentFirst + static_cast<int>(I)),
                      Wide(Captions[I]).c_str());
    ::EnableMenuItem(mmiFile, 1, MF_BYPOSITION | (Captions.empty() ? MF_GRAYED : MF_ENABLED));
}

void TfrmMain::StoreRecent(const std::vector<std::string>& Paths) {
    std::vector<std::wstring> Stored;
    for (const std::string& Path : Paths)
        Stored.push_back(Wide(Path));
    FSettings.WriteStrings(L"RecentVolumes", Stored);
}

void TfrmMain::ShowLog(const std::vector<std::string>& Lines) {
    FLogDialog->SetLines(Lines);
    Hooks.ShowLogModal(*FLogDialog);
}

std::string TfrmMain::BoxText(const std::string& Text) const {
    // Lines of about as many characters as a box takes before it wraps its
    // text at spaces, and never wider than half the work area: the box
    // around them, with its icon and margins, stays within it.
    NONCLIENTMETRICSW Metrics{};
    Metrics.cbSize = sizeof(Metrics);
    MONITORINFO Monitor{};
    Monitor.cbSize = sizeof(Monitor);
    // Without the font or the monitor there is nothing to measure with, and the text goes to the
    // box unbroken.
    if (!::SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof(Metrics), &Metrics, 0) ||
        !::GetMonitorInfoW(::MonitorFromWindow(FHandle, MONITOR_DEFAULTTOPRIMARY), &Monitor))
        return Text;
    HFONT Font = ::CreateFontIndirectW(&Metrics.lfMessageFont);
    HDC Dc = ::GetDC(nullptr);
    // A box uses the message font, so the text is measured with that; a stock font stands in if it
    // cannot be made, and is not deleted below.
    HGDIOBJ Old = ::SelectObject(Dc, Font != nullptr ? Font : ::GetStockObject(DEFAULT_GUI_FONT));
    TEXTMETRICW Character{};
    ::GetTextMetricsW(Dc, &Character);
    // With characters 7 wide on average and a work area of 1920, the limit is 40 * 7 = 280, well
    // below the half of 960.
    const int Limit = std::min<int>((Monitor.rcWork.right - Monitor.rcWork.left) / 2,
                                    BoxLineCharacters * std::max<int>(Character.tmAveCharWidth, 1));
    const std::string Broken = BreakLongWords(Text, [&](std::string_view Line) {
        const std::wstring Shown = Wide(Line);
        SIZE Size{};
        ::GetTextExtentPoint32W(Dc, Shown.c_str(), static_cast<int>(Shown.size()), &Size);
        return Size.cx <= Limit;
    });
    ::SelectObject(Dc, Old);
    ::ReleaseDC(nullptr, Dc);
    if (Font != nullptr)
        ::DeleteObject(Font);
    return Broken;
}

void TfrmMain::MessageBox(const std::string& Text) {
    Hooks.MessageBox(FHandle, Text);
}

void TfrmMain::ShowProperties(TPropertiesText Text) {
    // Closed windows are removed only here, when the next one opens; until then DispatchUiMessage
    // passes over them.
    std::erase_if(FProperties,
                  [](const std::unique_ptr<TdlgProperties>& Dialog) { return Dialog->Closed(); });
    FProperties.push_back(std::make_unique<TdlgProperties>(FHandle, std::move(Text)));
    // The window is not modal, so the list keeps its object alive after this method returns.
    Hooks.ShowProperties(*FProperties.back());
}

void TfrmMain::ErrorBox(const std::string& Title, const std::string& Text) {
    Hooks.ErrorBox(FHandle, Title, Text);
}

void TfrmMain::AboutBox(const std::string& Title, const std::string& Text) {
    // Lines end with CR LF in a Windows box.
    std::string Shown;
    for (char C : Text) {
        // A lone LF becomes CR LF; a text that already has CR LF stays as it is.
        if (C == '\n' && (Shown.empty() || Shown.back() != '\r'))
            Shown.push_back('\r');
        Shown.push_back(C);
    }
    Hooks.AboutBox(FHandle, Title, Shown);
}

std::optional<std::string> TfrmMain::AskVolumeFile() {
    const std::optional<std::wstring> Chosen = Hooks.OpenDialog(FHandle);
    if (!Chosen)
        return std::nullopt;
    return Utf8(*Chosen);
}

void TfrmMain::ShowComparison(const TComparisonBar& Bar) {
    // The column is added or removed only when the state changes, so a repeated call with a new
    // summary leaves the columns alone.
    const bool Was = FCompareShown;
    FCompareShown = Bar.Shown;
    ::SetWindowTextW(lblCompare, Wide(Bar.Summary).c_str());
    ::SendMessageW(chkChangesOnly, BM_SETCHECK, Bar.ChangesOnly ? BST_CHECKED : BST_UNCHECKED, 0);
    ::EnableWindow(btnCompareContents, Bar.ContentsCompared ? FALSE : TRUE);
    // Read before anything is hidden, since hiding the focused control can move the focus.
    HWND Focused = ::GetFocus();
    bool FocusInBar = false;
    auto ShowControl = [&](HWND Control) {
        FocusInBar = FocusInBar || Control == Focused;
        ::ShowWindow(Control, Bar.Shown ? SW_SHOW : SW_HIDE);
    };
    for (HWND Control : {lblCompare, chkChangesOnly, btnCompareContents, btnEndCompare})
        ShowControl(Control);
    for (HWND Label : lblLegend)
        ShowControl(Label);
    // A match column after it moves with it.
    if (Bar.Shown && !Was) {
        InsertAddedColumn(TListRows::colChange, TListRows::colChange);
        // The match column's place follows the columns before it: one further right when the
        // change column comes in, one back when it goes.
        if (FMatchColumnAt >= TListRows::colChange)
            ++FMatchColumnAt;
    } else if (!Bar.Shown && Was) {
        ::SendMessageW(livFileView, LVM_DELETECOLUMN, TListRows::colChange, 0);
        if (FMatchColumnAt > TListRows::colChange)
            --FMatchColumnAt;
    }
    LayoutControls();
    ::InvalidateRect(trvFileView, nullptr, TRUE);
    // A control of the bar that goes takes the focus with it: the list gets it.
    if (!Bar.Shown && FocusInBar)
        ::SetFocus(livFileView);
}

void TfrmMain::InsertAddedColumn(int Column, int Place) {
    HDC Dc = ::GetDC(livFileView);
    HGDIOBJ Previous = ::SelectObject(Dc, FFont);
    TEXTMETRICW Metrics{};
    ::GetTextMetricsW(Dc, &Metrics);
    ::SelectObject(Dc, Previous);
    ::ReleaseDC(livFileView, Dc);
    std::wstring Caption = Wide(TListRows::ColumnInfo(Column).Caption);
    LVCOLUMNW Added{};
    Added.mask = LVCF_TEXT | LVCF_WIDTH | LVCF_FMT | LVCF_SUBITEM;
    Added.fmt = LVCFMT_LEFT;
    Added.cx = AddedColumnWidth(Column, {static_cast<int>(Metrics.tmHeight - Metrics.tmInternalLeading),
                                         static_cast<int>(Metrics.tmAveCharWidth),
                                         {}});
    Added.pszText = Caption.data();
    // The subitem is the place, which OnListDisplayInfo gives to ColumnAt to find out what to
    // show.
    Added.iSubItem = Place;
    ::SendMessageW(livFileView, LVM_INSERTCOLUMNW, static_cast<WPARAM>(Place),
                   reinterpret_cast<LPARAM>(&Added));
}

std::optional<TContentQuery> TfrmMain::AskContentQuery(const TContentQuery& Last) {
    // The dialog lives until the end of this method, so Query still reads its controls after it
    // has been closed.
    TdlgContentSearch Dialog(FHandle, Last);
    if (!Hooks.ContentSearchDialog(Dialog))
        return std::nullopt;
    return Dialog.Query();
}

void TfrmMain::ShowPreview() {
    if (!pnlPreview->Visible())
        mmiPreviewClick();
}

std::optional<std::string> TfrmMain::AskFolder(const std::string& Title, const std::string& Initial) {
    const std::optional<std::wstring> Picked = Hooks.FolderDialog(FHandle, Wide(Title), Wide(Initial));
    if (!Picked)
        return std::nullopt;
    return Utf8(*Picked);
}

std::string TfrmMain::NoProgramFor(const std::string& Path) {
    // The message returned is also kept in FNoProgram, where AskOpenWith looks for it. An empty
    // result means that a program is set, or that the hook could not rule one out.
    FNoProgram.clear();
    if (Hooks.HasProgram(Wide(Path)))
        return {};
    // The last dot counts only if no slash follows it: b.txt gives .txt, while a.b\readme finds
    // the backslash last and gives an empty Kind.
    const std::size_t Dot = Path.find_last_of(".\\/");
    const std::string Kind = Dot != std::string::npos && Path[Dot] == '.' ? Path.substr(Dot) : std::string();
    FNoProgram = Format(str::NoDefaultProgram, {Path, Kind});
    return FNoProgram;
}

bool TfrmMain::OpenWithDesktop(const std::string& Path) {
    return Hooks.OpenWithDesktop(Wide(Path));
}

bool TfrmMain::AskOpenWith(const std::string& Text) {
    // A text that NoProgramFor has just given needs no question of its own: the answer is yes
    // without a box.
    if (!FNoProgram.empty() && Text == FNoProgram)
        return true;
    return Hooks.AskOpenWith(FHandle, Text);
}

void TfrmMain::OpenWith(const std::string& Path) {
    FNoProgram.clear();
    const HRESULT Result = Hooks.OpenWithDialog(FHandle, Wide(Path));
    // Closing the dialog without picking a program is no failure and is passed over in silence.
    if (FAILED(Result) && Result != HRESULT_FROM_WIN32(ERROR_CANCELLED))
        FSession->ShowErrorBox(Format(str::DesktopOpenFailedReason,
                                      {Path, FFileSystem.ErrorText(static_cast<TErrorCode>(Result))}));
}

void TfrmMain::SetClipboardText(const std::string& Text) {
    SetClipboardUtf8(FHandle, Text);
}

void TfrmMain::CloseWindow() {
    // Posted: the session's handler that asks for it ends before the window goes.
    ::PostMessageW(FHandle, WM_CLOSE, 0, 0);
}

void TfrmMain::PostToWindow(std::function<void()> Task) {
    {
        // Can be called from other threads: the lock guards the queue and the posted message wakes
        // the window's thread. RunPostedTasks empties the whole queue, so later messages may find
        // nothing to do.
        std::lock_guard<std::mutex> Lock(FTasksLock);
        FTasks.push_back(std::move(Task));
    }
    ::PostMessageW(FHandle, WM_RUNTASKS, 0, 0);
}

void TfrmMain::RunEventsUntil(const std::function<bool()>& Done) {
    // Done is asked before waiting, so that an end reached in a nested loop
    // (a box shown meanwhile) is seen as soon as that loop returns.
    bool Quit = false;
    WPARAM QuitCode = 0;
    MSG Message;
    // Keeps the window working until Done says so. Messages are dispatched meanwhile, so the
    // caller has to reckon with other handlers having run before it goes on.
    while (!Done()) {
        const BOOL Got = ::GetMessageW(&Message, nullptr, 0, 0);
        if (Got <= 0) {
            // The end of the program waits for the work to end.
            Quit = true;
            // WM_QUIT is taken off the queue here, so its code is kept and posted again at the end
            // for the loop outside.
            QuitCode = Message.wParam;
            continue;
        }
        DispatchUiMessage(Message);
    }
    if (Quit)
        ::PostQuitMessage(static_cast<int>(QuitCode));
}

// ---------------------------------------------------------------------------
// The program

int RunViewer(const std::vector<std::string>& Arguments, int CmdShow) {
    // The shell's folder picker of the new style needs OLE on this thread.
    const HRESULT Ole = ::OleInitialize(nullptr);
    int Status = 0;
    {
        // The inner block ends the window and its members before OLE is closed. A saved maximized
        // state counts only for a plain SW_SHOWNORMAL; another CmdShow from the caller wins.
        TfrmMain Main(Arguments);
        ::ShowWindow(Main.Handle(),
                     Main.StartMaximized() && CmdShow == SW_SHOWNORMAL ? SW_SHOWMAXIMIZED : CmdShow);
        ::UpdateWindow(Main.Handle());
        Status = Main.Run();
    }
    if (SUCCEEDED(Ole))
        ::OleUninitialize();
    return Status;
}

} // namespace olven::viewer::win32
