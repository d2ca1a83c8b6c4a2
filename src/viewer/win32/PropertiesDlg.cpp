#include "PropertiesDlg.h"

#include "Platform.h"
#include "WideText.h"
#include "WinUi.h"

#include <bcrypt.h>
#include <commctrl.h>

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
    FHandle = ::CreateWindowExW(0, ClassName, Wide(Text.Caption).c_str(),
                                WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_THICKFRAME, CW_USEDEFAULT,
                                CW_USEDEFAULT, Scale(DesignWidth, FDpi), Scale(DesignHeight, FDpi), Owner,
                                nullptr, ::GetModuleHandleW(nullptr), nullptr);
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
    for (auto& Job : FJobs) {
        if (!Job->Property.OnRequest) {
            Start(*Job);
        } else if (btnCompute == nullptr) {
            btnCompute = ::CreateWindowExW(0, L"BUTTON", Wide(Job->Property.ButtonCaption).c_str(),
                                           WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON, 0, 0, 0, 0,
                                           FHandle, nullptr, ::GetModuleHandleW(nullptr), nullptr);
            ::SendMessageW(btnCompute, WM_SETFONT, reinterpret_cast<WPARAM>(FFont), FALSE);
        }
    }
    Layout();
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
}

void TdlgProperties::Layout() {
    RECT Client{};
    ::GetClientRect(FHandle, &Client);
    const int Margin = Scale(8, FDpi);
    const int Button = btnCompute != nullptr ? Scale(25, FDpi) + Margin : 0;
    ::MoveWindow(lvwProperties, Margin, Margin, std::max(0, static_cast<int>(Client.right) - 2 * Margin),
                 std::max(0, static_cast<int>(Client.bottom) - 2 * Margin - Button), TRUE);
    if (btnCompute != nullptr)
        ::MoveWindow(btnCompute, Margin, Client.bottom - Margin - Scale(25, FDpi), Scale(97, FDpi),
                     Scale(25, FDpi), TRUE);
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

} // namespace olven::viewer::win32
