// The preview pane beside the list (View > Preview, F3): the current file
// entry as text decoded with the volume's code page, as a picture through
// the Windows Imaging Component, or else as a hex view of its first bytes.
//
// Reading, inflating and decoding run on a thread of their own per request;
// the window's thread only puts the finished result on screen, and only the
// latest request's.
#pragma once

#include "PreviewContent.h"
#include "WinApi.h"

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace olven::viewer::win32 {

class TPreviewPane {
public:
    // The pane's controls are children of Parent; Post runs a task later on
    // the window's thread.
    TPreviewPane(HWND Parent, TFileSystem& FileSystem, std::function<void(std::function<void()>)> Post);
    // Waits for the workers: they read nothing of the window's.
    ~TPreviewPane();
    TPreviewPane(const TPreviewPane&) = delete;
    TPreviewPane& operator=(const TPreviewPane&) = delete;

    HWND lblPreviewNote = nullptr;
    HWND redPreview = nullptr;
    HWND imgPreview = nullptr;

    void Show(bool Visible);
    bool Visible() const { return FVisible; }
    void Place(const RECT& Area);
    void SetFont(HFONT Font);
    // Shows the entry's preview once it is made; a directory, a deletion
    // marker or no entry leaves the pane empty.
    void ShowEntry(const std::string& VolumeFileName, const TOlvenPakEntry* Entry, const TCodePage& CodePage);

    // What the pane shows now, and the size of its picture.
    const viewer::logic::TPreviewContent& Shown() const { return FShown; }
    SIZE PictureSize() const { return FPictureSize; }
    bool Busy() const { return FRunning.load() > 0; }

private:
    struct TResult {
        unsigned Number = 0;
        viewer::logic::TPreviewContent Content;
        std::vector<unsigned char> Pixels; // 32-bit BGRA, top-down
        SIZE Size{0, 0};
    };
    void Present(const std::shared_ptr<TResult>& Result);
    void Layout();
    int NoteTextHeight(int Width) const;

    TFileSystem& FFileSystem;
    std::function<void(std::function<void()>)> FPost;
    RECT FArea{0, 0, 0, 0};
    bool FVisible = false;
    HFONT FFixedFont = nullptr;
    HBITMAP FBitmap = nullptr;
    unsigned FLatest = 0;
    std::atomic<int> FRunning{0};
    std::vector<std::thread> FWorkers;
    viewer::logic::TPreviewContent FShown;
    SIZE FPictureSize{0, 0};
};

} // namespace olven::viewer::win32
