/*
 * Shows a volume entry as text, hex, a picture or a playable sound in child controls of a parent
 * window. A request runs on the queue: the worker builds the content and decodes pictures into a
 * result of its own, and the closure it returns hands that result to the pane. Presenting stores
 * it as the shown content, from which layout, hex fitting, line marking and the sound's state are
 * all derived. The sound player reads the shown content's bytes in place, so a sound has to be
 * stopped before that content is replaced or destroyed.
 */
#include "PreviewPane.h"

#include "ControlIds.h"
#include "Format.h"
#include "Strings.h"
#include "WideText.h"
#include "WinUi.h"

#include <mmsystem.h>
#include <wincodec.h>

#include <algorithm>

namespace olven::viewer::win32 {

namespace {

using viewer::logic::TPreviewContent;

// The extensions the system's image decoders take for sure.
const std::vector<std::string> ImageExtensions{"bmp",  "dib", "png", "gif",  "jpg",
                                               "jpeg", "jpe", "tif", "tiff", "ico"};

// A picture's bytes for the imaging component, each read only while the
// watch lets the decode go on: stopped, a read fails, and the decoder gives
// up at its next read instead of running to its end.
class TWatchedStream final : public IStream {
public:
    // Keeps a reference to Bytes, not a copy, so the bytes must outlive the last reference to the
    // stream.
    TWatchedStream(const std::vector<unsigned char>& Bytes, const viewer::logic::TPreviewWatch* Watch)
        : FBytes(Bytes), FWatch(Watch) {}

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID Id, void** Object) override {
        if (Object == nullptr)
            return E_POINTER;
        if (Id != IID_IUnknown && Id != IID_ISequentialStream && Id != IID_IStream) {
            *Object = nullptr;
            return E_NOINTERFACE;
        }
        *Object = static_cast<IStream*>(this);
        // The pointer handed out carries a reference of its own, which the caller gives back with
        // Release.
        AddRef();
        return S_OK;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++FReferences; }
    ULONG STDMETHODCALLTYPE Release() override {
        // The count is copied first, because no member may be read once the object has deleted
        // itself.
        const ULONG Left = --FReferences;
        if (Left == 0)
            delete this;
        return Left;
    }
    HRESULT STDMETHODCALLTYPE Read(void* Buffer, ULONG Count, ULONG* Done) override {
        if (Done != nullptr)
            *Done = 0;
        // A null watch means the decode cannot be stopped.
        if (FWatch != nullptr && FWatch->Stop())
            return E_ABORT;
        // FAt is at most the size, so the subtraction cannot wrap. With 10 bytes, FAt at 8 and
        // Count 4, two bytes are given and S_FALSE tells of the short read.
        const ULONG Given = static_cast<ULONG>(std::min<ULONGLONG>(Count, FBytes.size() - FAt));
        std::copy_n(FBytes.data() + FAt, Given, static_cast<unsigned char*>(Buffer));
        FAt += Given;
        if (Done != nullptr)
            *Done = Given;
        return Given == Count ? S_OK : S_FALSE;
    }
    HRESULT STDMETHODCALLTYPE Write(const void*, ULONG, ULONG*) override { return STG_E_ACCESSDENIED; }
    HRESULT STDMETHODCALLTYPE Seek(LARGE_INTEGER Move, DWORD Origin, ULARGE_INTEGER* Now) override {
        const LONGLONG Base = Origin == STREAM_SEEK_SET   ? 0
                              : Origin == STREAM_SEEK_CUR ? static_cast<LONGLONG>(FAt)
                                                          : static_cast<LONGLONG>(FBytes.size());
        // The move is compared with the room on either side of Base, so no sum can overflow. With
        // 100 bytes and FAt at 40, a relative move from -40 to 60 is taken; the end itself is a
        // valid position. An unknown Origin, which got the size as its Base above, is refused
        // here.
        if (Origin > STREAM_SEEK_END || Move.QuadPart < -Base ||
            Move.QuadPart > static_cast<LONGLONG>(FBytes.size()) - Base)
            return STG_E_INVALIDFUNCTION;
        FAt = static_cast<ULONGLONG>(Base + Move.QuadPart);
        if (Now != nullptr)
            Now->QuadPart = FAt;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE SetSize(ULARGE_INTEGER) override { return STG_E_ACCESSDENIED; }
    HRESULT STDMETHODCALLTYPE CopyTo(IStream*, ULARGE_INTEGER, ULARGE_INTEGER*, ULARGE_INTEGER*) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE Commit(DWORD) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE Revert() override { return S_OK; }
    HRESULT STDMETHODCALLTYPE LockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override {
        return STG_E_INVALIDFUNCTION;
    }
    HRESULT STDMETHODCALLTYPE UnlockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override {
        return STG_E_INVALIDFUNCTION;
    }
    HRESULT STDMETHODCALLTYPE Stat(STATSTG* Status, DWORD) override {
        if (Status == nullptr)
            return E_POINTER;
        *Status = STATSTG{};
        // The name stays null from the cleared structure, whatever the flags ask for, so the
        // caller has no string to free.
        Status->type = STGTY_STREAM;
        Status->cbSize.QuadPart = FBytes.size();
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE Clone(IStream**) override { return E_NOTIMPL; }

private:
    // Private, so that Release is the only way to destroy a stream and none can be put on the
    // stack.
    ~TWatchedStream() = default;
    const std::vector<unsigned char>& FBytes;
    const viewer::logic::TPreviewWatch* FWatch;
    // The read position, kept from 0 to the size by Read and Seek.
    ULONGLONG FAt = 0;
    // The first reference belongs to whoever created the stream.
    ULONG FReferences = 1;
};

// The component's objects of one decode, released whichever way it ends.
struct TDecodeObjects {
    // Null until its step succeeds, so the destructor releases just what a decode got to.
    IWICImagingFactory* Factory = nullptr;
    IStream* Stream = nullptr;
    IWICBitmapDecoder* Decoder = nullptr;
    IWICBitmapFrameDecode* Frame = nullptr;
    IWICBitmapScaler* Scaler = nullptr;
    IWICFormatConverter* Converter = nullptr;
    ~TDecodeObjects() {
        // In the reverse order of creation: what reads from a source goes before the source.
        for (IUnknown* Object :
             std::initializer_list<IUnknown*>{Converter, Scaler, Frame, Decoder, Stream, Factory})
            if (Object != nullptr)
                Object->Release();
    }
};

// Decodes Bytes with the Windows Imaging Component into 32-bit BGRA pixels,
// scaled down to fit Box; false when no decoder takes them. A picture past
// the decode budget throws EPreviewRefused before anything is decoded.
bool DecodePicture(const std::vector<unsigned char>& Bytes, SIZE Box,
                   const viewer::logic::TPreviewWatch* Watch, std::vector<unsigned char>& Pixels,
                   SIZE& Size) {
    if (Bytes.empty() || Bytes.size() > 0xFFFFFFFFu)
        return false;
    TDecodeObjects O;
    // COM must be initialised on the calling thread; ShowEntry's worker does that before it gets
    // here.
    if (FAILED(::CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER,
                                  IID_IWICImagingFactory, reinterpret_cast<void**>(&O.Factory))))
        return false;
    // O takes over the stream's first reference and drops it at the end; the decoder holds its
    // own.
    O.Stream = new TWatchedStream(Bytes, Watch);
    UINT Width = 0, Height = 0;
    // Each step needs the object made by the one before, so the chain stops at the first failure.
    // Only frame 0 is taken: an animated picture shows its first frame.
    if (FAILED(O.Factory->CreateDecoderFromStream(O.Stream, nullptr, WICDecodeMetadataCacheOnDemand,
                                                  &O.Decoder)) ||
        FAILED(O.Decoder->GetFrame(0, &O.Frame)) || FAILED(O.Frame->GetSize(&Width, &Height)) || Width == 0 ||
        Height == 0)
        return false;
    // When this throws, O's destructor still releases the objects.
    viewer::logic::CheckDecodeBudget(Width, Height, Bytes);
    // Scaled down to the box, keeping the proportions; never up.
    double Factor = 1.0;
    // A 2000 by 1000 picture in a 500 by 500 box gives the smallest of 1, 0.25 and 0.5, so it
    // becomes 500 by 250. A box without a positive width and height leaves the picture at full
    // size.
    if (Box.cx > 0 && Box.cy > 0)
        Factor = std::min({1.0, static_cast<double>(Box.cx) / Width, static_cast<double>(Box.cy) / Height});
    // Truncation could give 0 for a very flat or narrow picture: 10000 by 10 at a factor of 0.05
    // has a height of 0.5, which is raised to 1.
    const UINT Shown = std::max<UINT>(1, static_cast<UINT>(Width * Factor));
    const UINT ShownHeight = std::max<UINT>(1, static_cast<UINT>(Height * Factor));
    // The frame itself stays the source when no scaling is needed or the scaler fails; the picture
    // then comes out in its full size.
    IWICBitmapSource* Source = O.Frame;
    if ((Shown != Width || ShownHeight != Height) && SUCCEEDED(O.Factory->CreateBitmapScaler(&O.Scaler)) &&
        SUCCEEDED(O.Scaler->Initialize(O.Frame, Shown, ShownHeight, WICBitmapInterpolationModeFant)))
        Source = O.Scaler;
    // Asked of the converter rather than taken from Shown and ShownHeight, as the scaler may have
    // been passed over.
    UINT OutWidth = 0, OutHeight = 0;
    if (FAILED(O.Factory->CreateFormatConverter(&O.Converter)) ||
        FAILED(O.Converter->Initialize(Source, GUID_WICPixelFormat32bppPBGRA, WICBitmapDitherTypeNone,
                                       nullptr, 0.0, WICBitmapPaletteTypeCustom)) ||
        FAILED(O.Converter->GetSize(&OutWidth, &OutHeight)) || OutWidth == 0 || OutHeight == 0)
        return false;
    // Widened before multiplying, so the product is not cut to 32 bits. Rows are OutWidth * 4
    // bytes with no padding, the layout Present copies from.
    Pixels.assign(static_cast<std::size_t>(OutWidth) * OutHeight * 4, 0);
    if (FAILED(
            O.Converter->CopyPixels(nullptr, OutWidth * 4, static_cast<UINT>(Pixels.size()), Pixels.data())))
        return false;
    Size = SIZE{static_cast<LONG>(OutWidth), static_cast<LONG>(OutHeight)};
    return true;
}

// The controls want CR LF between lines.
std::wstring WindowsLines(const std::string& Utf8) {
    std::wstring Text;
    for (wchar_t C : Wide(Utf8)) {
        // "a\nb" becomes "a\r\nb", while a line feed that already follows a carriage return is
        // left as it is, so "a\r\nb" does not change.
        if (C == L'\n' && (Text.empty() || Text.back() != L'\r'))
            Text.push_back(L'\r');
        Text.push_back(C);
    }
    return Text;
}

} // namespace

// FQueue is built from the member FPost, as the parameter Post has been moved from by then. The
// controls start hidden and without size; Layout shows and places them.
TPreviewPane::TPreviewPane(HWND Parent, TFileSystem& FileSystem,
                           std::function<void(std::function<void()>)> Post)
    : FFileSystem(FileSystem), FPost(std::move(Post)), FQueue(FPost) {
    HINSTANCE Instance = ::GetModuleHandleW(nullptr);
    lblPreviewNote = ::CreateWindowExW(0, L"STATIC", L"", WS_CHILD | SS_LEFT | SS_NOPREFIX, 0, 0, 0, 0,
                                       Parent, nullptr, Instance, nullptr);
    // With ES_AUTOHSCROLL long lines scroll instead of wrapping, so the box's line numbers are
    // those of the text, which MarkLine counts on.
    redPreview = ::CreateWindowExW(WS_EX_CLIENTEDGE, L"EDIT", L"",
                                   WS_CHILD | WS_TABSTOP | WS_HSCROLL | WS_VSCROLL | ES_MULTILINE |
                                       ES_READONLY | ES_AUTOHSCROLL | ES_AUTOVSCROLL,
                                   0, 0, 0, 0, Parent, nullptr, Instance, nullptr);
    ::SendMessageW(redPreview, EM_SETLIMITTEXT, 0x7FFFFFFE, 0);
    // SS_CENTERIMAGE centres a picture smaller than the control and does not stretch it; the
    // fitting is done in DecodePicture.
    imgPreview = ::CreateWindowExW(WS_EX_CLIENTEDGE, L"STATIC", L"", WS_CHILD | SS_BITMAP | SS_CENTERIMAGE, 0,
                                   0, 0, 0, Parent, nullptr, Instance, nullptr);
    lblSound = ::CreateWindowExW(0, L"STATIC", L"", WS_CHILD | SS_LEFT | SS_NOPREFIX, 0, 0, 0, 0, Parent,
                                 nullptr, Instance, nullptr);
    // The id is what the parent gets with WM_COMMAND when the button is clicked.
    btnPlaySound = ::CreateWindowExW(
        0, L"BUTTON", Wide(str::PreviewSoundPlay).c_str(), WS_CHILD | WS_TABSTOP | BS_PUSHBUTTON, 0, 0, 0, 0,
        Parent, reinterpret_cast<HMENU>(static_cast<INT_PTR>(ids::btnPlaySound)), Instance, nullptr);
}

TPreviewPane::~TPreviewPane() {
    // First, while FShown still holds the bytes the player may be reading.
    StopSound();
    if (FBitmap != nullptr)
        ::DeleteObject(FBitmap);
    if (FFixedFont != nullptr)
        ::DeleteObject(FFixedFont);
}

// Font stays the caller's; the pane owns only the fixed font it derives. Hex lines are fitted to
// the new font at the next Layout.
void TPreviewPane::SetFont(HFONT Font) {
    ::SendMessageW(lblPreviewNote, WM_SETFONT, reinterpret_cast<WPARAM>(Font), TRUE);
    // Only the height is taken over, so the fixed font follows the size, and with it the scale, of
    // the window's font.
    LOGFONTW Shape{};
    ::GetObjectW(Font, sizeof(Shape), &Shape);
    // The hex view's columns line up in a font of fixed pitch.
    if (FFixedFont != nullptr)
        ::DeleteObject(FFixedFont);
    FFixedFont = ::CreateFontW(Shape.lfHeight, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, DEFAULT_CHARSET,
                               OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY,
                               FIXED_PITCH | FF_MODERN, L"Courier New");
    ::SendMessageW(redPreview, WM_SETFONT, reinterpret_cast<WPARAM>(FFixedFont), TRUE);
    ::SendMessageW(lblSound, WM_SETFONT, reinterpret_cast<WPARAM>(Font), TRUE);
    ::SendMessageW(btnPlaySound, WM_SETFONT, reinterpret_cast<WPARAM>(Font), TRUE);
}

void TPreviewPane::Show(bool Visible) {
    FVisible = Visible;
    // A sound stops when the pane goes out of sight.
    if (!Visible) {
        StopSound();
        // StopSound has cleared FPlaying, so the button's caption goes back to Play.
        ShowSoundState();
    }
    Layout();
}

void TPreviewPane::Place(const RECT& Area) {
    FArea = Area;
    Layout();
}

// Picks the control by the kind of FShown: a picture and a sound have their own, everything else,
// a failure's message included, goes to the edit box. Run it after each change of the area, the
// visibility, the content or the note.
void TPreviewPane::Layout() {
    const int Width = FArea.right - FArea.left, Height = FArea.bottom - FArea.top;
    // An empty note takes no height, and the content moves up to the top of the area.
    const bool Note = FVisible && ::GetWindowTextLengthW(lblPreviewNote) > 0;
    const int NoteHeight = Note ? NoteTextHeight(Width) : 0;
    ::ShowWindow(lblPreviewNote, Note ? SW_SHOWNA : SW_HIDE);
    const bool Picture = FShown.Kind == TPreviewContent::pkImage;
    const bool Sound = FShown.Kind == TPreviewContent::pkSound;
    ::ShowWindow(redPreview, FVisible && !Picture && !Sound ? SW_SHOWNA : SW_HIDE);
    ::ShowWindow(imgPreview, FVisible && Picture ? SW_SHOWNA : SW_HIDE);
    ::ShowWindow(lblSound, FVisible && Sound ? SW_SHOWNA : SW_HIDE);
    ::ShowWindow(btnPlaySound, FVisible && Sound ? SW_SHOWNA : SW_HIDE);
    if (Sound) {
        // The sound's lines, and the button below them in the design's size.
        const int Dpi = WindowDpi(::GetParent(redPreview));
        // Room for three lines of 16 design pixels. At one and a half times the design DPI a line
        // is 24 pixels and the label 72.
        const int Lines = 3 * ::MulDiv(16, Dpi, DesignDpi);
        ::MoveWindow(lblSound, FArea.left, FArea.top + NoteHeight, Width, Lines, TRUE);
        ::MoveWindow(btnPlaySound, FArea.left, FArea.top + NoteHeight + Lines, ::MulDiv(75, Dpi, DesignDpi),
                     ::MulDiv(25, Dpi, DesignDpi), TRUE);
    }
    ::MoveWindow(lblPreviewNote, FArea.left, FArea.top, Width, NoteHeight, TRUE);
    ::MoveWindow(redPreview, FArea.left, FArea.top + NoteHeight, Width, std::max(0, Height - NoteHeight),
                 TRUE);
    ::MoveWindow(imgPreview, FArea.left, FArea.top + NoteHeight, Width, std::max(0, Height - NoteHeight),
                 TRUE);
    // Last, because it measures the edit box in the size it has just been given.
    FitHexLines();
}

// Lays the hex view out again with as many bytes per line as the edit box has room for.
void TPreviewPane::FitHexLines() {
    if (FShown.Kind != TPreviewContent::pkHex || FShown.HexBytes.empty())
        return;
    // The room of the text inside the edit box, less its scroll bar.
    RECT Room{};
    ::SendMessageW(redPreview, EM_GETRECT, 0, reinterpret_cast<LPARAM>(&Room));
    const int Width = Room.right - Room.left - ::GetSystemMetrics(SM_CXVSCROLL);
    HDC Dc = ::GetDC(redPreview);
    // A fresh device context has the system's default font, so the edit box's own must be selected
    // for the widths to be right.
    HGDIOBJ Previous =
        ::SelectObject(Dc, FFixedFont != nullptr ? FFixedFont : ::GetStockObject(ANSI_FIXED_FONT));
    // The callback answers whether a line of so many characters fits. In a fixed-pitch font a row
    // of zeros is as wide as any other text of that length.
    const int PerLine = viewer::logic::HexBytesPerLine([&](int Characters) {
        const std::wstring Line(static_cast<std::size_t>(Characters), L'0');
        SIZE Size{};
        ::GetTextExtentPoint32W(Dc, Line.c_str(), Characters, &Size);
        return Size.cx <= Width;
    });
    ::SelectObject(Dc, Previous);
    ::ReleaseDC(redPreview, Dc);
    // Setting the same text again would throw away the reader's selection and scroll position.
    if (PerLine == FHexPerLine)
        return;
    // Set before MarkLine, which works out the marked line from it.
    FHexPerLine = PerLine;
    ::SetWindowTextW(redPreview, WindowsLines(viewer::logic::HexView(FShown.HexBytes, PerLine)).c_str());
    // The new text has lost the selection, and the marked line's number depends on the bytes per
    // line.
    MarkLine();
}

int TPreviewPane::NoteTextHeight(int Width) const {
    // The note's lines (the damage, how much is shown) as wrapped to the
    // pane's width, with a little room below them.
    const std::wstring Text = WindowText(lblPreviewNote);
    // DrawTextW with DT_CALCRECT keeps this width for wrapping and moves the bottom down to the
    // text's height; a pane without width is measured as one pixel wide.
    RECT Room{0, 0, std::max(Width, 1), 0};
    HDC Dc = ::GetDC(lblPreviewNote);
    HGDIOBJ Previous =
        ::SelectObject(Dc, reinterpret_cast<HGDIOBJ>(::SendMessageW(lblPreviewNote, WM_GETFONT, 0, 0)));
    ::DrawTextW(Dc, Text.c_str(), static_cast<int>(Text.size()), &Room,
                DT_CALCRECT | DT_WORDBREAK | DT_NOPREFIX);
    ::SelectObject(Dc, Previous);
    ::ReleaseDC(lblPreviewNote, Dc);
    // The top is 0, so the bottom is the height. The product comes before the division: at one and
    // a half times the design DPI the extra is 9 / 2, cut to 4 pixels.
    return Room.bottom + 3 * WindowDpi(::GetParent(redPreview)) / DesignDpi;
}

void TPreviewPane::ShowEntry(const std::string& VolumeFileName, const TOlvenPakEntry* Entry,
                             const TCodePage& CodePage, std::int64_t Mark) {
    // A sound stops as soon as the pane is to show something else.
    StopSound();
    if (!viewer::logic::HasPreview(Entry)) {
        // An earlier request is cancelled before the pane is emptied, as its result belongs to an
        // entry no longer chosen.
        FQueue.Cancel();
        Present(std::make_shared<TResult>());
        return;
    }
    // The area as it is now: a later resize does not decode again. Both sides are at least 1,
    // since DecodePicture fits only to a box with positive sides.
    const SIZE Box{std::max<LONG>(FArea.right - FArea.left - 4, 1),
                   std::max<LONG>(FArea.bottom - FArea.top - 20, 1)};
    // Copies only, and the file system, which outlives the window: the tree
    // may change while the worker runs, and a decode that does not stop may
    // outlive the pane.
    FQueue.Request([this, &FileSystem = FFileSystem, Box, VolumeFileName, Data = Entry->Data, CodePage,
                    Mark](const viewer::logic::TPreviewWatch& Watch) {
        // Shared, so that the pixels live on from the worker into the closure that presents them.
        auto Result = std::make_shared<TResult>();
        // The imaging component is created on this thread, which needs COM for it.
        const HRESULT Com = ::CoInitializeEx(nullptr, COINIT_MULTITHREADED);
        // A failure becomes content like any other, and its message is shown in the edit box.
        try {
            Result->Content = viewer::logic::BuildPreviewContent(
                FileSystem, VolumeFileName, Data, CodePage,
                [&](const std::vector<unsigned char>& Bytes, const std::string&) {
                    return DecodePicture(Bytes, Box, &Watch, Result->Pixels, Result->Size);
                },
                ImageExtensions, &Watch, Mark);
        } catch (const std::exception& Error) {
            Result->Content.Kind = TPreviewContent::pkFailed;
            Result->Content.Text = Error.what();
        }
        // Only a successful initialisation may be balanced. The decode's objects are gone by now,
        // as they are released when DecodePicture ends.
        if (SUCCEEDED(Com))
            ::CoUninitialize();
        // The pane's members are touched only when this closure runs, not by the work above.
        return viewer::logic::TPreviewQueue::TShow([this, Result] { Present(Result); });
    });
}

// Takes over a result, an empty one included. The texts are set before Layout, which measures the
// note and fits the hex lines.
void TPreviewPane::Present(const std::shared_ptr<TResult>& Result) {
    // The player lets go of the bytes before they go.
    StopSound();
    FShown = Result->Content;
    FPictureSize = SIZE{0, 0};
    // Kept until the control has been given the new bitmap, so that it is not left with a deleted
    // one.
    HBITMAP Previous = FBitmap;
    FBitmap = nullptr;
    if (FShown.Kind == TPreviewContent::pkImage && !Result->Pixels.empty()) {
        BITMAPINFO Info{};
        Info.bmiHeader.biSize = sizeof(Info.bmiHeader);
        Info.bmiHeader.biWidth = Result->Size.cx;
        // A negative height puts the top row first, the order in which CopyPixels delivers the
        // rows.
        Info.bmiHeader.biHeight = -Result->Size.cy; // top-down
        Info.bmiHeader.biPlanes = 1;
        Info.bmiHeader.biBitCount = 32;
        Info.bmiHeader.biCompression = BI_RGB;
        void* Bits = nullptr;
        FBitmap = ::CreateDIBSection(nullptr, &Info, DIB_RGB_COLORS, &Bits, nullptr, 0);
        // If the bitmap cannot be created, FBitmap stays null and the control is left without a
        // picture.
        if (FBitmap != nullptr && Bits != nullptr) {
            // Rows of 32-bit pixels need no padding in a bitmap, so one copy does: 500 by 250 is
            // 500,000 bytes on both sides.
            std::copy(Result->Pixels.begin(), Result->Pixels.end(), static_cast<unsigned char*>(Bits));
            FPictureSize = Result->Size;
        }
    }
    ::SendMessageW(imgPreview, STM_SETIMAGE, IMAGE_BITMAP, reinterpret_cast<LPARAM>(FBitmap));
    // STM_SETIMAGE does not delete the bitmap it replaces.
    if (Previous != nullptr)
        ::DeleteObject(Previous);
    ::SetWindowTextW(
        redPreview,
        WindowsLines(FShown.Kind == TPreviewContent::pkImage ? std::string() : FShown.Text).c_str());
    // The new text counts as laid out with this many bytes per line; FitHexLines rebuilds it only
    // when another number fits.
    FHexPerLine = viewer::logic::HexMostPerLine;
    ::SetWindowTextW(lblPreviewNote, WindowsLines(viewer::logic::PreviewNoteText(FShown)).c_str());
    ShowSoundState();
    Layout();
    // Needed even after Layout, where FitHexLines marks only if it has rewritten the text.
    MarkLine();
}

// Selects the marked line and scrolls it into view; does nothing when no line is marked or the
// edit box does not have it.
void TPreviewPane::MarkLine() {
    const std::int64_t Marked = viewer::logic::MarkedLine(FShown, FHexPerLine);
    if (Marked < 0 || Marked > 0x7FFFFFFF)
        return;
    const auto Line = static_cast<WPARAM>(Marked);
    const LRESULT Start = ::SendMessageW(redPreview, EM_LINEINDEX, Line, 0);
    // EM_LINEINDEX answers -1 for a line past the end of the text.
    if (Start < 0)
        return;
    // EM_LINELENGTH wants the index of a character in the line, not the line's number. The
    // selection below runs from the end back to Start because the caret goes to the second
    // position given.
    const LRESULT Length = ::SendMessageW(redPreview, EM_LINELENGTH, static_cast<WPARAM>(Start), 0);
    // The caret at the line's start, so that a long line shows its beginning.
    ::SendMessageW(redPreview, EM_SETSEL, static_cast<WPARAM>(Start + Length), Start);
    // Two lines above it show what leads to it.
    const auto First = static_cast<LPARAM>(::SendMessageW(redPreview, EM_GETFIRSTVISIBLELINE, 0, 0));
    const LPARAM Top = std::max<LPARAM>(static_cast<LPARAM>(Line) - 2, 0);
    ::SendMessageW(redPreview, EM_LINESCROLL, 0, Top - First);
}

// Rebuilds the label and the button from FShown and FPlaying, so a caller changes those first.
// Problem is not kept: the next call without it clears it from the label.
void TPreviewPane::ShowSoundState(const std::string& Problem) {
    std::string Text = FShown.Kind == TPreviewContent::pkSound ? viewer::logic::SoundLine(FShown.Sound) : "";
    // The button works only for the wave format; another sound gets its description and a line of
    // explanation.
    const bool Wave = FShown.Sound.Format == viewer::logic::TSoundInfo::sfWave;
    if (FShown.Kind == TPreviewContent::pkSound && !Wave)
        Text += std::string("\n") + str::PreviewSoundNoVorbis;
    if (!Problem.empty())
        Text += "\n" + Problem;
    ::SetWindowTextW(lblSound, WindowsLines(Text).c_str());
    ::EnableWindow(btnPlaySound, Wave ? TRUE : FALSE);
    ::SetWindowTextW(btnPlaySound, Wide(FPlaying ? str::PreviewSoundStop : str::PreviewSoundPlay).c_str());
}

void TPreviewPane::btnPlaySoundClick() {
    // The same button starts and stops, by whether a sound is playing.
    if (FPlaying) {
        StopSound();
        ShowSoundState();
        return;
    }
    if (FShown.Kind != TPreviewContent::pkSound || FShown.Sound.Format != viewer::logic::TSoundInfo::sfWave)
        return;
    // With SND_MEMORY the first argument points at the sound's bytes instead of a name, hence the
    // cast. SND_ASYNC returns at once and the player goes on reading, so SoundBytes must stay
    // unchanged until StopSound.
    const auto* Bytes = reinterpret_cast<LPCWSTR>(FShown.SoundBytes.data());
    if (!::PlaySoundW(Bytes, nullptr, SND_MEMORY | SND_ASYNC | SND_NODEFAULT)) {
        // FPlaying is still false here, so the button keeps offering Play.
        ShowSoundState(Format(str::PreviewSoundFailed, {str::PreviewSoundRefused}));
        return;
    }
    // Set only once the player has started. The timer below then runs 200 ms past the sound: 1500
    // ms gives 1700, and a negative length counts as 0.
    FPlaying = true;
    // The system's player says nothing at the end: the sound's length does.
    const std::int64_t Length = std::max<std::int64_t>(FShown.Sound.LengthMs, 0) + 200;
    ::SetTimer(::GetParent(btnPlaySound), ids::tmrSoundEnd,
               static_cast<UINT>(std::min<std::int64_t>(Length, 0x7FFFFFFF)), nullptr);
    ShowSoundState();
}

// For the parent to call when tmrSoundEnd fires: the timer has no callback, so its WM_TIMER goes
// to that window. StopSound ends the timer, which would otherwise repeat.
void TPreviewPane::SoundEnded() {
    StopSound();
    ShowSoundState();
}

// May be called at any time, playing or not; callers that stay on the same content follow it with
// ShowSoundState to renew the button.
void TPreviewPane::StopSound() {
    ::KillTimer(::GetParent(btnPlaySound), ids::tmrSoundEnd);
    // Without this the call below would also cut off a sound that the program plays elsewhere
    // through PlaySound.
    if (!FPlaying)
        return;
    // Synchronous: the player holds none of the bytes after it.
    ::PlaySoundW(nullptr, nullptr, 0);
    FPlaying = false;
}

} // namespace olven::viewer::win32
