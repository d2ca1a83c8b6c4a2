/*
 * Shows name and value rows in a resizable window, with slow values worked out on threads of their
 * own. The constructor fills the list and starts the jobs that wait for no request; a button or
 * Compute starts the others. A worker stores its result in its job and posts the job's index; the
 * window's thread then joins it, writes the row and refits the columns. FRows and the list view
 * hold the same rows under the same indices. Closing only hides the window, and the destructor
 * joins the workers and destroys it. NewSha256 stands apart: a SHA-256 hasher over the system's
 * CNG library.
 */
#include "PropertiesDlg.h"

#include "Platform.h"
#include "Remembered.h"
#include "Strings.h"
#include "WideText.h"
#include "WinUi.h"

#include <bcrypt.h>
#include <commctrl.h>

#include <algorithm>
#include <stdexcept>

namespace olven::viewer::win32 {

namespace {

constexpr wchar_t ClassName[] = L"OlvenPropertiesDialog";
// A computed row's work has ended; wParam is its job's index.
constexpr UINT WM_COMPUTED = WM_APP + 1;
// Unscaled units; Scale turns them into pixels for the owner's DPI.
constexpr int DesignWidth = 420, DesignHeight = 440;

// The static local makes the registration run once per process. A failed one is not tried again:
// creating the window then fails and the constructor throws.
void RegisterClassOnce() {
    // The procedure is replaced per window in WM_NCCREATE.
    static const bool Registered = RegisterWindowClass(ClassName, &DefWindowProcW);
    (void)Registered;
}

} // namespace

TdlgProperties::TdlgProperties(HWND Owner, viewer::logic::TPropertiesText Text) {
    RegisterClassOnce();
    FDpi = WindowDpi(Owner);
    // Without WS_VISIBLE the window starts hidden, so the filling and resizing below are not seen.
    FHandle =
        ::CreateWindowExW(WS_EX_CONTROLPARENT, ClassName, Wide(Text.Caption).c_str(),
                          WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_THICKFRAME | WS_CLIPCHILDREN,
                          CW_USEDEFAULT, CW_USEDEFAULT, Scale(DesignWidth, FDpi), Scale(DesignHeight, FDpi),
                          Owner, nullptr, ::GetModuleHandleW(nullptr), nullptr);
    // Messages sent during creation went to DefWindowProcW. The object's address is stored before
    // the procedure is swapped, so WindowProc finds it from its first message on.
    if (FHandle == nullptr)
        throw std::runtime_error("cannot create a properties window");
    ::SetWindowLongPtrW(FHandle, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
    ::SetWindowLongPtrW(FHandle, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&TdlgProperties::WindowProc));
    FFont = CreateWindowFont(FDpi);
    lvwProperties = ::CreateWindowExW(WS_EX_CLIENTEDGE, WC_LISTVIEWW, L"",
                                      WS_CHILD | WS_VISIBLE | WS_TABSTOP | LVS_REPORT | LVS_NOCOLUMNHEADER |
                                          LVS_SINGLESEL | LVS_SHOWSELALWAYS,
                                      0, 0, 0, 0, FHandle, nullptr, ::GetModuleHandleW(nullptr), nullptr);
    ListView_SetExtendedListViewStyle(lvwProperties, LVS_EX_FULLROWSELECT | LVS_EX_GRIDLINES);
    ::SendMessageW(lvwProperties, WM_SETFONT, reinterpret_cast<WPARAM>(FFont), FALSE);
    // Starting widths only; FitValues sizes both columns to their text at the end of the
    // constructor.
    const int Widths[2] = {130, 250};
    for (int I = 0; I < 2; ++I) {
        LVCOLUMNW Column{};
        Column.mask = LVCF_WIDTH | LVCF_SUBITEM;
        Column.cx = Scale(Widths[I], FDpi);
        Column.iSubItem = I;
        ::SendMessageW(lvwProperties, LVM_INSERTCOLUMNW, static_cast<WPARAM>(I),
                       reinterpret_cast<LPARAM>(&Column));
    }
    for (const TProperty& Row : Text.Rows)
        FRows.emplace_back(Row.Name, Row.Value);
    // Computed rows follow the plain ones: after 5 plain rows the first job gets Row 5 and the
    // next Row 6. Name and Pending are read before the move empties Computed. Jobs are held by
    // pointer because a worker keeps a reference to its job, which must not move when the vector
    // grows.
    for (viewer::logic::TComputedProperty& Computed : Text.Computed) {
        auto Job = std::make_unique<TJob>();
        Job->Row = FRows.size();
        FRows.emplace_back(Computed.Name, Computed.Pending);
        Job->Property = std::move(Computed);
        FJobs.push_back(std::move(Job));
    }
    // Items go in by their FRows index, which SetRow and CopyValues rely on. Column 0 creates the
    // item; only then can subitem 1 take its value.
    for (std::size_t I = 0; I < FRows.size(); ++I) {
        std::wstring Name = Wide(FRows[I].first), Value = Wide(FRows[I].second);
        LVITEMW Item{};
        Item.mask = LVIF_TEXT;
        Item.iItem = static_cast<int>(I);
        Item.pszText = Name.data();
        ::SendMessageW(lvwProperties, LVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&Item));
        Item.iSubItem = 1;
        Item.pszText = Value.data();
        ::SendMessageW(lvwProperties, LVM_SETITEMTEXTW, I, reinterpret_cast<LPARAM>(&Item));
    }
    auto AddButton = [this](const std::string& Caption, int Id, DWORD Style) {
        HWND Button = ::CreateWindowExW(
            0, L"BUTTON", Wide(Caption).c_str(), WS_CHILD | WS_VISIBLE | WS_TABSTOP | Style, 0, 0, 0, 0,
            FHandle, reinterpret_cast<HMENU>(static_cast<INT_PTR>(Id)), ::GetModuleHandleW(nullptr), nullptr);
        ::SendMessageW(Button, WM_SETFONT, reinterpret_cast<WPARAM>(FFont), FALSE);
        return Button;
    };
    // A result posted from here on waits in the message queue, so its row is written only once
    // messages are dispatched.
    for (auto& Job : FJobs) {
        if (!Job->Property.OnRequest) {
            Start(*Job);
            continue;
        }
        // These buttons share the id 0; WM_COMMAND tells them apart by their handles.
        Job->Button = AddButton(Job->Property.ButtonCaption, 0, BS_PUSHBUTTON);
        ComputeButtons.push_back(Job->Button);
    }
    btnCompute = ComputeButtons.empty() ? nullptr : ComputeButtons.front();
    // Enter and Esc close it as this button does.
    btnClose = AddButton(str::ButtonClose, IDCANCEL, BS_DEFPUSHBUTTON);
    // The list needs its place before FitValues measures it. If that widens the window, WM_SIZE
    // runs Layout again.
    Layout();
    FitValues();
    // Over the window it is about, on the screen.
    CentreOver(FHandle, Owner);
    RECT Outer{};
    MONITORINFO Monitor{};
    Monitor.cbSize = sizeof(Monitor);
    if (::GetWindowRect(FHandle, &Outer) &&
        ::GetMonitorInfoW(::MonitorFromRect(&Outer, MONITOR_DEFAULTTONEAREST), &Monitor)) {
        // From edges to position and size: left 100 and right 520 become Left 100, Width 420.
        const auto Rect = [](const RECT& R) {
            return viewer::logic::TWindowLayout::TRect{R.left, R.top, R.right - R.left, R.bottom - R.top};
        };
        const viewer::logic::TWindowLayout::TRect Placed =
            viewer::logic::FitToRoom(Rect(Outer), Rect(Monitor.rcWork), Scale(200, FDpi), Scale(150, FDpi));
        ::SetWindowPos(FHandle, nullptr, Placed.Left, Placed.Top, Placed.Width, Placed.Height,
                       SWP_NOZORDER | SWP_NOACTIVATE);
    }
}

// Workers are joined first, since they use their job and post to the window. Clearing the user
// data sends the messages of the destruction to DefWindowProcW instead of this half-destroyed
// object. The font goes last, after the controls that use it.
TdlgProperties::~TdlgProperties() {
    for (auto& Job : FJobs) {
        Job->Stop = true;
        if (Job->Thread.joinable())
            Job->Thread.join();
    }
    if (FHandle != nullptr) {
        ::SetWindowLongPtrW(FHandle, GWLP_USERDATA, 0);
        ::DestroyWindow(FHandle);
    }
    if (FFont != nullptr)
        ::DeleteObject(FFont);
}

// The first row of that name wins; an unknown name gives an empty string. A computed row gives its
// pending text until its result is written.
std::string TdlgProperties::Value(const std::string& Name) const {
    for (const auto& [RowName, Value] : FRows)
        if (RowName == Name)
            return Value;
    return {};
}

// Running is cleared when WM_COMPUTED is handled, not when the work ends, so once this is false
// the results are in their rows.
bool TdlgProperties::Busy() const {
    for (const auto& Job : FJobs)
        if (Job->Running)
            return true;
    return false;
}

// Returns at once; jobs already running are left alone by Start.
void TdlgProperties::Compute() {
    for (auto& Job : FJobs)
        if (Job->Property.OnRequest)
            Start(*Job);
}

bool TdlgProperties::Owns(const MSG& Message) const {
    return Message.hwnd == FHandle || ::IsChild(FHandle, Message.hwnd);
}

// Job must be an element of FJobs, or the search for its position below would run past the end.
void TdlgProperties::Start(TJob& Job) {
    // Assigning to a thread that is still joinable would end the process. WM_COMPUTED joins it,
    // after which the same job can be started again.
    if (Job.Running || Job.Thread.joinable())
        return;
    if (Job.Button != nullptr)
        ::EnableWindow(Job.Button, FALSE);
    Job.Running = true;
    std::size_t Position = 0;
    while (FJobs[Position].get() != &Job)
        ++Position;
    HWND Window = FHandle;
    // An exception leaving the thread would end the process, so its text becomes the value, or an
    // empty one if it is no std::exception. The result is written before the post and read after
    // the join, so it needs no lock. The message is posted, not sent: a sent one would wait for a
    // handler that itself waits for this thread.
    Job.Thread = std::thread([&Job, Window, Position] {
        try {
            Job.Result = Job.Property.Work(Job.Stop);
        } catch (const std::exception& Error) {
            Job.Result = Error.what();
        } catch (...) {
            Job.Result.clear();
        }
        ::PostMessageW(Window, WM_COMPUTED, Position, 0);
    });
}

// Both copies change together: Value and CopyValues read FRows, the screen shows the list view.
void TdlgProperties::SetRow(std::size_t Row, const std::string& Value) {
    FRows[Row].second = Value;
    std::wstring Text = Wide(Value);
    LVITEMW Item{};
    Item.iSubItem = 1;
    Item.pszText = Text.data();
    ::SendMessageW(lvwProperties, LVM_SETITEMTEXTW, Row, reinterpret_cast<LPARAM>(&Item));
}

void TdlgProperties::Layout() {
    RECT Client{};
    ::GetClientRect(FHandle, &Client);
    // With a client height of 400 and no scaling, the buttons start at 400 - 8 - 25 = 367 and the
    // list is 351 high from 8, ending a margin above them. The sizes are held at 0 or more for a
    // tiny window.
    const int Margin = Scale(8, FDpi), Height = Scale(25, FDpi), Width = Scale(97, FDpi);
    const int Row = static_cast<int>(Client.bottom) - Margin - Height;
    ::MoveWindow(lvwProperties, Margin, Margin, std::max(0, static_cast<int>(Client.right) - 2 * Margin),
                 std::max(0, Row - 2 * Margin), TRUE);
    // The computing buttons from the left, Close at the right.
    int Left = Margin;
    // Unscaled, the first button is at 8 and the second at 8 + 97 + 6 = 111. Left ends past the
    // last one, and Close never goes further left than that.
    for (HWND Button : ComputeButtons) {
        ::MoveWindow(Button, Left, Row, Width, Height, TRUE);
        Left += Width + Scale(6, FDpi);
    }
    ::MoveWindow(btnClose, std::max(Left, static_cast<int>(Client.right) - Margin - Scale(73, FDpi)), Row,
                 Scale(73, FDpi), Height, TRUE);
}

// Runs again after each result, as a new value may be longer than its pending text.
void TdlgProperties::FitValues() {
    for (int Column = 0; Column < 2; ++Column)
        ::SendMessageW(lvwProperties, LVM_SETCOLUMNWIDTH, static_cast<WPARAM>(Column), LVSCW_AUTOSIZE);
    const int Columns = static_cast<int>(::SendMessageW(lvwProperties, LVM_GETCOLUMNWIDTH, 0, 0) +
                                         ::SendMessageW(lvwProperties, LVM_GETCOLUMNWIDTH, 1, 0));
    RECT Outer{}, Client{}, List{}, ListClient{};
    ::GetWindowRect(FHandle, &Outer);
    ::GetClientRect(FHandle, &Client);
    ::GetWindowRect(lvwProperties, &List);
    ::GetClientRect(lvwProperties, &ListClient);
    // Around the columns: the list's own edges, a scroll bar, the margins and
    // the window's frame.
    const int Around = (List.right - List.left - ListClient.right) + ::GetSystemMetrics(SM_CXVSCROLL) +
                       2 * Scale(8, FDpi) + (Outer.right - Outer.left - Client.right);
    MONITORINFO Monitor{};
    Monitor.cbSize = sizeof(Monitor);
    if (!::GetMonitorInfoW(::MonitorFromWindow(FHandle, MONITOR_DEFAULTTONEAREST), &Monitor))
        return;
    const int Width = viewer::logic::PropertiesWindowWidth(Outer.right - Outer.left, Columns + Around,
                                                           Monitor.rcWork.right - Monitor.rcWork.left);
    // Otherwise, on a work area from 0 to 1920, a window at 1400 that becomes 700 wide moves to
    // 1220. If it fits neither way, the left edge of the work area wins.
    if (Width == Outer.right - Outer.left)
        return;
    // Widened to the left where the screen ends on the right.
    const int Left =
        std::max<int>(Monitor.rcWork.left, std::min<int>(Outer.left, Monitor.rcWork.right - Width));
    ::SetWindowPos(FHandle, nullptr, Left, Outer.top, Width, Outer.bottom - Outer.top,
                   SWP_NOZORDER | SWP_NOACTIVATE);
}

void TdlgProperties::Close() {
    // Hidden until the owner lets it go; work still running stops.
    for (auto& Job : FJobs)
        Job->Stop = true;
    // Keeps WM_COMPUTED from enabling a button again; a late result still reaches its row.
    FClosed = true;
    ::ShowWindow(FHandle, SW_HIDE);
}

void TdlgProperties::CopyValues() {
    TProperties Rows;
    for (const auto& [Name, Value] : FRows)
        Rows.push_back({Name, Value});
    std::vector<int> Selected;
    // Starting at -1 searches from the first row, and -1 comes back when no selected row is left.
    // Selected stays empty without a selection.
    for (int Row = -1;;) {
        Row = static_cast<int>(::SendMessageW(lvwProperties, LVM_GETNEXTITEM, static_cast<WPARAM>(Row),
                                              MAKELPARAM(LVNI_SELECTED, 0)));
        if (Row < 0)
            break;
        Selected.push_back(Row);
    }
    SetClipboardUtf8(FHandle, viewer::logic::CopiedPropertyValues(Rows, std::move(Selected)));
}

LRESULT CALLBACK TdlgProperties::WindowProc(HWND Window, UINT Message, WPARAM WParam, LPARAM LParam) {
    auto* Self = reinterpret_cast<TdlgProperties*>(::GetWindowLongPtrW(Window, GWLP_USERDATA));
    if (Self == nullptr)
        return ::DefWindowProcW(Window, Message, WParam, LParam);
    return Self->HandleMessage(Message, WParam, LParam);
}

LRESULT TdlgProperties::HandleMessage(UINT Message, WPARAM WParam, LPARAM LParam) {
    switch (Message) {
    case WM_COMPUTED:
        // The post is the worker's last step, so the join is short. It must come before Result is
        // read, and it lets Start accept the job again.
        if (WParam < FJobs.size()) {
            TJob& Job = *FJobs[WParam];
            if (Job.Thread.joinable())
                Job.Thread.join();
            Job.Running = false;
            SetRow(Job.Row, Job.Result);
            FitValues();
            if (Job.Button != nullptr && !FClosed)
                ::EnableWindow(Job.Button, TRUE);
        }
        return 0;
    case WM_COMMAND:
        // Esc and Enter arrive as IDCANCEL and IDOK: both close it.
        if (LOWORD(WParam) == IDCANCEL || LOWORD(WParam) == IDOK) {
            Close();
            return 0;
        }
        // BN_CLICKED is 0, which menu commands carry too, with a null LParam; the test for a null
        // button keeps those from matching a job without one.
        if (HIWORD(WParam) == BN_CLICKED)
            for (auto& Job : FJobs)
                if (Job->Button != nullptr && reinterpret_cast<HWND>(LParam) == Job->Button)
                    Start(*Job);
        return 0;
    case WM_NOTIFY: {
        // Only after the sender and code match is the header known to begin an NMLVKEYDOWN, so the
        // order of these tests matters. The high bit of GetKeyState means that Ctrl is down.
        const NMHDR& Header = *reinterpret_cast<const NMHDR*>(LParam);
        if (Header.hwndFrom == lvwProperties && Header.code == LVN_KEYDOWN &&
            reinterpret_cast<const NMLVKEYDOWN&>(Header).wVKey == 'C' &&
            (::GetKeyState(VK_CONTROL) & 0x8000) != 0)
            CopyValues();
        return 0;
    }
    case WM_SIZE:
        Layout();
        return 0;
    case WM_CLOSE:
        Close();
        return 0;
    default:
        return ::DefWindowProcW(FHandle, Message, WParam, LParam);
    }
}

// Failures are not thrown: Hex returns an error text in place of the digits.
std::unique_ptr<viewer::logic::TSha256> NewSha256() {
    class TSystemSha256 final : public viewer::logic::TSha256 {
    public:
        TSystemSha256() {
            // FHash is set only if both calls succeed; Add then does nothing without it, and the
            // destructor frees just what was opened.
            if (BCRYPT_SUCCESS(
                    ::BCryptOpenAlgorithmProvider(&FAlgorithm, BCRYPT_SHA256_ALGORITHM, nullptr, 0)) &&
                !BCRYPT_SUCCESS(::BCryptCreateHash(FAlgorithm, &FHash, nullptr, 0, nullptr, 0, 0)))
                FHash = nullptr;
        }
        ~TSystemSha256() override {
            if (FHash != nullptr)
                ::BCryptDestroyHash(FHash);
            if (FAlgorithm != nullptr)
                ::BCryptCloseAlgorithmProvider(FAlgorithm, 0);
        }
        // A copy would release the same handles a second time.
        TSystemSha256(const TSystemSha256&) = delete;
        TSystemSha256& operator=(const TSystemSha256&) = delete;

        void Add(const unsigned char* Bytes, std::size_t Size) override {
            // In pieces of what one call takes.
            while (FHash != nullptr && Size > 0) {
                // The minimum is taken before the cast, since a 64-bit size could be cut short in
                // a ULONG. 2.5 GiB goes in as 1, 1 and 0.5 GiB.
                const ULONG Piece = static_cast<ULONG>(std::min<std::size_t>(Size, 1u << 30));
                // One failed piece spoils the digest for good; the loop still runs to its end and
                // Hex reports it.
                if (!BCRYPT_SUCCESS(::BCryptHashData(FHash, const_cast<PUCHAR>(Bytes), Piece, 0)))
                    FFailed = true;
                Bytes += Piece;
                Size -= Piece;
            }
        }
        // Call it once, after the last Add: finishing uses up the hash object.
        std::string Hex() override {
            unsigned char Digest[32];
            if (FHash == nullptr || FFailed ||
                !BCRYPT_SUCCESS(::BCryptFinishHash(FHash, Digest, sizeof(Digest), 0)))
                return NativeFileSystem().ErrorText(ERROR_NOT_SUPPORTED);
            static const char Digits[] = "0123456789abcdef";
            std::string Text;
            // High half first: the byte 0xA7 gives "a7", and 32 bytes give 64 digits.
            for (unsigned char Byte : Digest) {
                Text.push_back(Digits[Byte >> 4]);
                Text.push_back(Digits[Byte & 15]);
            }
            return Text;
        }

    private:
        BCRYPT_ALG_HANDLE FAlgorithm = nullptr;
        BCRYPT_HASH_HANDLE FHash = nullptr;
        bool FFailed = false;
    };
    return std::make_unique<TSystemSha256>();
}

} // namespace olven::viewer::win32
