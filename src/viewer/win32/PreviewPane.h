// The preview pane beside the list (View > Preview, F3): the current file
// entry as text decoded with the volume's code page, as a picture through
// the Windows Imaging Component, as a WAV sound to play with the system's
// player (PlaySound from memory), or else as a hex view of its first bytes.
//
// Reading, inflating and decoding run on the worker of the logic's preview
// queue (PreviewQueue.h: the latest request wins); the window's thread only
// puts the finished result on screen.
#pragma once

#include "PreviewContent.h"
#include "PreviewQueue.h"
#include "WinApi.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace olven::viewer::win32 {

class TPreviewPane {
public:
    // The pane's controls are children of Parent; Post runs a task later on
    // the window's thread.
    TPreviewPane(HWND Parent, TFileSystem& FileSystem, std::function<void(std::function<void()>)> Post);
    ~TPreviewPane();
    TPreviewPane(const TPreviewPane&) = delete;
    TPreviewPane& operator=(const TPreviewPane&) = delete;

    HWND lblPreviewNote = nullptr;
    HWND redPreview = nullptr;
    HWND imgPreview = nullptr;
    HWND lblSound = nullptr;
    HWND btnPlaySound = nullptr;

    void Show(bool Visible);
    bool Visible() const { return FVisible; }
    void Place(const RECT& Area);
    void SetFont(HFONT Font);
    // Shows the entry's preview once it is made, the line of its byte Mark
    // (a match; none when negative) selected and scrolled to near the top; a
    // directory, a deletion marker or no entry leaves the pane empty.
    void ShowEntry(const std::string& VolumeFileName, const TOlvenPakEntry* Entry, const TCodePage& CodePage,
                   std::int64_t Mark = -1);

    // What the pane shows now, and the size of its picture.
    const viewer::logic::TPreviewContent& Shown() const { return FShown; }
    SIZE PictureSize() const { return FPictureSize; }
    // True from a request until its preview is shown.
    bool Busy() const { return FQueue.Busy(); }

    // The sound's Play / Stop button, and the end of its length (the
    // tmrSoundEnd timer of the parent window).
    void btnPlaySoundClick();
    void SoundEnded();
    bool Playing() const { return FPlaying; }

private:
    struct TResult {
        viewer::logic::TPreviewContent Content;
        std::vector<unsigned char> Pixels; // 32-bit BGRA, top-down
        SIZE Size{0, 0};
    };
    void Present(const std::shared_ptr<TResult>& Result);
    void StopSound();
    void ShowSoundState(const std::string& Problem = {});
    void Layout();
    // Selects the marked line and scrolls it to near the top.
    void MarkLine();
    int NoteTextHeight(int Width) const;
    // The hex view with as many bytes a line as its width takes.
    void FitHexLines();

    TFileSystem& FFileSystem;
    std::function<void(std::function<void()>)> FPost;
    RECT FArea{0, 0, 0, 0};
    bool FVisible = false;
    HFONT FFixedFont = nullptr;
    HBITMAP FBitmap = nullptr;
    viewer::logic::TPreviewContent FShown;
    SIZE FPictureSize{0, 0};
    int FHexPerLine = viewer::logic::HexMostPerLine; // in redPreview
    // The system's player reads FShown's sound bytes while this is set.
    bool FPlaying = false;
    // Last: it goes first, and what it shows goes with it.
    viewer::logic::TPreviewQueue FQueue;
};

} // namespace olven::viewer::win32
