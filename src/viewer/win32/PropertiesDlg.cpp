#include "PropertiesDlg.h"

#include "Platform.h"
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
constexpr int DesignWidth = 420, DesignHeight = 440;

void RegisterClassOnce() {
    // The procedure is replaced per window in WM_NCCREATE.
    static const bool Registered = RegisterWindowClass(ClassName, &DefWindowProcW);
    (void)Registered;
}

} // namespace

TdlgProperties::TdlgProperties(HWND Owner, viewer::logic::TPropertiesText Text) {
    RegisterClassOnce();
    FDpi = WindowDpi(Owner);
    // Over its owner, within the work area.
    const int Width = Scale(DesignWidth, FDpi), Height = Scale(DesignHeight, FDpi);
    RECT Over{};
    ::GetWindowRect(Owner, &Over);
    const RECT Work = WorkAreaOf(Owner);
    const int Left = std::clamp<int>((Over.left + Over.right - Width) / 2, Work.left,
                                     std::max<int>(Work.left, Work.right - Width));
    const int Top = std::clamp<int>((Over.top + Over.bottom - Height) / 2, Work.top,
                                    std::max<int>(Work.top, Work.bottom - Height));
    FHandle = ::CreateWindowExW(WS_EX_CONTROLPARENT, ClassName, Wide(Text.Caption).c_str(),
                                WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_THICKFRAME, Left, Top, Width,
                                Height, Owner, nullptr, ::GetModuleHandleW(nullptr), nullptr);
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
    for (viewer::logic::TComputedProperty& Computed : Text.Computed) {
        auto Job = std::make_unique<TJob>();
        Job->Row = FRows.size();
        FRows.emplace_back(Computed.Name, Computed.Pending);
        Job->Property = std::move(Computed);
        FJobs.push_back(std::move(Job));
    }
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
    btnClose = ::CreateWindowExW(0, L"BUTTON", Wide(str::ButtonClose).c_str(),
                                 WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON, 0, 0, 0, 0, FHandle,
                                 reinterpret_cast<HMENU>(static_cast<INT_PTR>(IDCANCEL)),
                                 ::GetModuleHandleW(nullptr), nullptr);
    ::SendMessageW(btnClose, WM_SETFONT, reinterpret_cast<WPARAM>(FFont), FALSE);
    for (auto& Job : FJobs) {
        if (!Job->Property.OnRequest) {
            Start(*Job);
        } else if (btnCompute == nullptr) {
            btnCompute = ::CreateWindowExW(0, L"BUTTON", Wide(Job->Property.ButtonCaption).c_str(),
                                           WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON, 0, 0, 0, 0,
                                           FHandle, nullptr, ::GetModuleHandleW(nullptr), nullptr);
            ::SendMessageW(btnCompute, WM_SETFONT, reinterpret_cast<WPARAM>(FFont), FALSE);
            // In tab order before Close.
            ::SetWindowPos(btnCompute, lvwProperties, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
        }
    }
    Layout();
    FitValues();
    ::SetFocus(lvwProperties);
}

bool TdlgProperties::DialogKey(MSG& Message) {
    if (FClosed || (Message.hwnd != FHandle && !::IsChild(FHandle, Message.hwnd)))
        return false;
    if (Message.message == WM_KEYDOWN && Message.wParam == 'C' && (::GetKeyState(VK_CONTROL) & 0x8000) != 0 &&
        Message.hwnd == lvwProperties) {
        CopyValue();
        return true;
    }
    return ::IsDialogMessageW(FHandle, &Message) != FALSE;
}

void TdlgProperties::FitValues() {
    ::SendMessageW(lvwProperties, LVM_SETCOLUMNWIDTH, 0, LVSCW_AUTOSIZE);
    ::SendMessageW(lvwProperties, LVM_SETCOLUMNWIDTH, 1, LVSCW_AUTOSIZE);
    // A value is read whole, never cut (a hash is no use in part).
    const int Columns = static_cast<int>(::SendMessageW(lvwProperties, LVM_GETCOLUMNWIDTH, 0, 0) +
                                         ::SendMessageW(lvwProperties, LVM_GETCOLUMNWIDTH, 1, 0));
    RECT List{}, Outer{};
    ::GetClientRect(lvwProperties, &List);
    ::GetWindowRect(FHandle, &Outer);
    const int Wanted = Columns + ::GetSystemMetrics(SM_CXVSCROLL) + Scale(4, FDpi) - List.right;
    if (Wanted <= 0)
        return;
    const RECT Work = WorkAreaOf(FHandle);
    const int Width = std::min<int>(Outer.right - Outer.left + Wanted, Work.right - Work.left);
    const int Left =
        std::clamp<int>(Outer.left - Wanted / 2, Work.left, std::max<int>(Work.left, Work.right - Width));
    ::SetWindowPos(FHandle, nullptr, Left, Outer.top, Width, Outer.bottom - Outer.top,
                   SWP_NOZORDER | SWP_NOACTIVATE);
}

void TdlgProperties::CopyValue() {
    const int Row = static_cast<int>(::SendMessageW(lvwProperties, LVM_GETNEXTITEM, static_cast<WPARAM>(-1),
                                                    MAKELPARAM(LVNI_SELECTED, 0)));
    if (Row < 0 || static_cast<std::size_t>(Row) >= FRows.size())
        return;
    const std::wstring Value =
        Wide(viewer::logic::CopiedValues({FRows[static_cast<std::size_t>(Row)].second}));
    if (!::OpenClipboard(FHandle))
        return;
    ::EmptyClipboard();
    if (HGLOBAL Memory = ::GlobalAlloc(GMEM_MOVEABLE, (Value.size() + 1) * sizeof(wchar_t))) {
        if (void* Target = ::GlobalLock(Memory)) {
            std::copy_n(Value.c_str(), Value.size() + 1, static_cast<wchar_t*>(Target));
            ::GlobalUnlock(Memory);
            if (::SetClipboardData(CF_UNICODETEXT, Memory) == nullptr)
                ::GlobalFree(Memory);
        } else {
            ::GlobalFree(Memory);
        }
    }
    ::CloseClipboard();
}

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

std::string TdlgProperties::Value(const std::string& Name) const {
    for (const auto& [RowName, Value] : FRows)
        if (RowName == Name)
            return Value;
    return {};
}

bool TdlgProperties::Busy() const {
    for (const auto& Job : FJobs)
        if (Job->Running)
            return true;
    return false;
}

void TdlgProperties::Compute() {
    for (auto& Job : FJobs)
        if (Job->Property.OnRequest && !Job->Thread.joinable())
            Start(*Job);
    if (btnCompute != nullptr)
        ::EnableWindow(btnCompute, FALSE);
}

void TdlgProperties::Start(TJob& Job) {
    Job.Running = true;
    std::size_t Position = 0;
    while (FJobs[Position].get() != &Job)
        ++Position;
    HWND Window = FHandle;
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

void TdlgProperties::SetRow(std::size_t Row, const std::string& Value) {
    FRows[Row].second = Value;
    std::wstring Text = Wide(Value);
    LVITEMW Item{};
    Item.iSubItem = 1;
    Item.pszText = Text.data();
    ::SendMessageW(lvwProperties, LVM_SETITEMTEXTW, Row, reinterpret_cast<LPARAM>(&Item));
    FitValues();
}

void TdlgProperties::Layout() {
    RECT Client{};
    ::GetClientRect(FHandle, &Client);
    const int Margin = Scale(8, FDpi);
    const int Button = Scale(25, FDpi) + Margin;
    ::MoveWindow(lvwProperties, Margin, Margin, std::max(0, static_cast<int>(Client.right) - 2 * Margin),
                 std::max(0, static_cast<int>(Client.bottom) - 2 * Margin - Button), TRUE);
    if (btnCompute != nullptr)
        ::MoveWindow(btnCompute, Margin, Client.bottom - Margin - Scale(25, FDpi), Scale(97, FDpi),
                     Scale(25, FDpi), TRUE);
    ::MoveWindow(btnClose, Client.right - Margin - Scale(75, FDpi), Client.bottom - Margin - Scale(25, FDpi),
                 Scale(75, FDpi), Scale(25, FDpi), TRUE);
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
        if (WParam < FJobs.size()) {
            TJob& Job = *FJobs[WParam];
            if (Job.Thread.joinable())
                Job.Thread.join();
            Job.Running = false;
            SetRow(Job.Row, Job.Result);
        }
        return 0;
    case WM_COMMAND:
        if (btnCompute != nullptr && reinterpret_cast<HWND>(LParam) == btnCompute &&
            HIWORD(WParam) == BN_CLICKED)
            Compute();
        else if (LOWORD(WParam) == IDCANCEL)
            ::SendMessageW(FHandle, WM_CLOSE, 0, 0);
        return 0;
    case WM_SIZE:
        Layout();
        return 0;
    case WM_CLOSE:
        // Hidden until the owner lets it go; work still running stops.
        for (auto& Job : FJobs)
            Job->Stop = true;
        FClosed = true;
        ::ShowWindow(FHandle, SW_HIDE);
        return 0;
    default:
        return ::DefWindowProcW(FHandle, Message, WParam, LParam);
    }
}

std::string FileSha256(const std::string& Path, const std::atomic<bool>& Stop) {
    TFileSystem& FileSystem = NativeFileSystem();
    TErrorCode Error = 0;
    std::unique_ptr<TReadFile> File = FileSystem.OpenRead(Path, Error);
    if (!File)
        return FileSystem.ErrorText(Error);
    BCRYPT_ALG_HANDLE Algorithm = nullptr;
    BCRYPT_HASH_HANDLE Hash = nullptr;
    if (!BCRYPT_SUCCESS(::BCryptOpenAlgorithmProvider(&Algorithm, BCRYPT_SHA256_ALGORITHM, nullptr, 0)))
        return FileSystem.ErrorText(ERROR_NOT_SUPPORTED);
    std::string Result;
    if (BCRYPT_SUCCESS(::BCryptCreateHash(Algorithm, &Hash, nullptr, 0, nullptr, 0, 0))) {
        std::vector<unsigned char> Piece(std::size_t{1} << 20);
        bool Done = false;
        while (!Stop && !Done) {
            std::uint32_t Got = 0;
            if (!File->Read(Piece.data(), static_cast<std::uint32_t>(Piece.size()), Got)) {
                Result = FileSystem.ErrorText(File->LastError());
                break;
            }
            if (Got == 0) {
                unsigned char Digest[32];
                if (BCRYPT_SUCCESS(::BCryptFinishHash(Hash, Digest, sizeof(Digest), 0))) {
                    static const char Hex[] = "0123456789abcdef";
                    for (unsigned char Byte : Digest) {
                        Result.push_back(Hex[Byte >> 4]);
                        Result.push_back(Hex[Byte & 15]);
                    }
                }
                Done = true;
            } else {
                ::BCryptHashData(Hash, Piece.data(), Got, 0);
            }
        }
        ::BCryptDestroyHash(Hash);
    }
    ::BCryptCloseAlgorithmProvider(Algorithm, 0);
    return Result;
}

namespace {

class TBCryptSha256 final : public viewer::logic::TSha256 {
public:
    TBCryptSha256() {
        if (BCRYPT_SUCCESS(::BCryptOpenAlgorithmProvider(&FAlgorithm, BCRYPT_SHA256_ALGORITHM, nullptr, 0)) &&
            !BCRYPT_SUCCESS(::BCryptCreateHash(FAlgorithm, &FHash, nullptr, 0, nullptr, 0, 0)))
            FHash = nullptr;
    }
    ~TBCryptSha256() override {
        if (FHash != nullptr)
            ::BCryptDestroyHash(FHash);
        if (FAlgorithm != nullptr)
            ::BCryptCloseAlgorithmProvider(FAlgorithm, 0);
    }
    TBCryptSha256(const TBCryptSha256&) = delete;
    TBCryptSha256& operator=(const TBCryptSha256&) = delete;
    void Add(const unsigned char* Bytes, std::size_t Size) override {
        // In pieces the call's count holds.
        while (FHash != nullptr && Size > 0) {
            const ULONG Piece = static_cast<ULONG>(std::min<std::size_t>(Size, 1u << 30));
            ::BCryptHashData(FHash, const_cast<unsigned char*>(Bytes), Piece, 0);
            Bytes += Piece;
            Size -= Piece;
        }
    }
    std::string Hex() override {
        unsigned char Digest[32];
        if (FHash == nullptr || !BCRYPT_SUCCESS(::BCryptFinishHash(FHash, Digest, sizeof(Digest), 0)))
            return NativeFileSystem().ErrorText(ERROR_NOT_SUPPORTED);
        static const char Digits[] = "0123456789abcdef";
        std::string Text;
        for (unsigned char Byte : Digest) {
            Text.push_back(Digits[Byte >> 4]);
            Text.push_back(Digits[Byte & 15]);
        }
        return Text;
    }

private:
    BCRYPT_ALG_HANDLE FAlgorithm = nullptr;
    BCRYPT_HASH_HANDLE FHash = nullptr;
};

} // namespace

std::unique_ptr<viewer::logic::TSha256> NewSha256() {
    return std::make_unique<TBCryptSha256>();
}

} // namespace olven::viewer::win32
