// The preview pane: the selected file entry shown as text decoded with the
// volume's code page, as an image through Qt's image readers, as a sound to
// play through Qt Multimedia, or else as a hex view of its first bytes.
//
// Reading and inflating (at most PreviewReadLimit bytes) and decoding run on
// the worker of the logic's preview queue (PreviewQueue.h: the latest
// request wins); the window's thread only puts the finished result on
// screen.
#pragma once

#include "CodePage.h"
#include "OlvenPak.h"
#include "Platform.h"
#include "PreviewContent.h"
#include "PreviewQueue.h"

#include <QByteArray>
#include <QImage>
#include <QSize>
#include <QString>
#include <QTimer>
#include <QWidget>

#include <cstdint>
#include <optional>
#include <string>

class QLabel;
class QPlainTextEdit;
class QScrollArea;
class QStackedWidget;

namespace olven::viewer::qt {

class TSoundPage;

// How much of an entry is read, and what the hex view and the text view show
// at most.
using logic::PreviewHexLimit;
using logic::PreviewReadLimit;
using logic::PreviewTextLimit;
// The characters of one line of the hex view of PerLine bytes, its text
// column included; the smallest font it is shrunk to.
using logic::HexLineLength;
inline constexpr int PreviewHexMinimumPixels = 8;
// The memory an image's full decode may take (the logic's rule).
using logic::PreviewDecodeBudget;
using logic::PreviewDecodeBytesPerPixel;
// Whether an image of Size may be decoded; false for no size at all.
bool FitsDecodeBudget(const QSize& Size);

struct TPreview {
    // As the logic's preview content kinds, in the same order.
    enum TKind { pkNone, pkText, pkImage, pkHex, pkFailed, pkSound };
    TKind Kind = pkNone;
    QString Text;   // the text, the hex view or the failure
    QImage Picture; // at most the size asked for
    // A sound: the line above its player, its bytes and a name of its kind.
    QString SoundLine;
    QByteArray SoundBytes;
    QString SoundName;
    QString Note;    // how much of the entry is shown, when not all of it
    QString Damage;  // the engine's text for the damage of what is shown
    QSize PixelSize; // of the image, before it was fitted to the pane
    // Of a hex view: its bytes, which the text view lays out anew for the
    // pane's width.
    std::vector<unsigned char> HexBytes;
    // The byte asked to be marked (-1 for none) and, in a text, the line
    // that holds it; the note that names where it is, or why it is not shown.
    std::int64_t MarkByte = -1;
    int MarkLine = -1;
    QString MarkNote;
};

struct TPreviewRequest {
    std::string VolumeFileName;
    TOlvenPakEntryData Data;
    TCodePage CodePage;
    QSize Box; // an image larger than this is scaled down to fit
    // With a zoom chosen (per cent, 0 for none), the image is shown at
    // that instead of fitted.
    int ZoomPercent = 0;
    std::int64_t Mark = -1; // a byte to mark (a match), none when negative
};

// Reads the entry and makes its preview; runs on any thread. A decode stops
// at its next read once Watch says so.
TPreview BuildPreview(TFileSystem& FileSystem, const TPreviewRequest& Request,
                      const logic::TPreviewWatch* Watch = nullptr);

class TPreviewPane : public QWidget {
    Q_OBJECT
public:
    explicit TPreviewPane(TFileSystem& FileSystem, QWidget* Parent = nullptr);

    // Shows the entry's preview once it is made, its byte Mark (a match; none
    // when negative) selected and in sight; a directory, a deletion marker or
    // no entry leaves the pane empty.
    void ShowEntry(const std::string& VolumeFileName, const TOlvenPakEntry* Entry, const TCodePage& CodePage,
                   std::int64_t Mark = -1);
    void Clear() { ShowEntry(std::string(), nullptr, TCodePage()); }

    // What the pane shows now, and the line above it (damage, the image's
    // size and zoom, how much is shown).
    const TPreview& Shown() const { return FShown; }
    QString NoteShown() const;
    // The text view of text and hex previews.
    QPlainTextEdit* TextView() const { return FText; }
    // The page of a sound, with its player.
    TSoundPage* SoundPage() const { return FSound; }
    // True from a request until its preview is shown.
    bool Busy() const { return FQueue.Busy(); }
    // The picture's zoom: the next step in or out, fitted to the pane, 100 %.
    void ZoomStep(bool In);
    void ZoomToFit();
    void ZoomToActual();
    // Where the picture is shown, in a scroll area of its own.
    QScrollArea* PictureArea() const { return FImageArea; }

signals:
    // A preview (or the empty pane) was put on screen.
    void PreviewShown();

protected:
    void resizeEvent(QResizeEvent* Event) override;
    bool eventFilter(QObject* Watched, QEvent* Event) override;

private:
    void Request(TPreviewRequest Request);
    void Refit();
    void Finished(TPreview Preview);
    void Present(TPreview Preview);
    QString NoteText() const;
    void FitHexFont();
    // Selects the marked line and brings it into sight.
    void MarkLine();
    bool NeedsRefit() const;
    int HexRoom(int PaneWidth) const;

    TFileSystem& FFileSystem;
    QLabel* FNote;
    QStackedWidget* FPages;
    QLabel* FEmpty;
    QPlainTextEdit* FText;
    QLabel* FImage;
    QScrollArea* FImageArea;
    logic::TPictureZoom FZoom;
    // Asks for the shown picture again at the zoom chosen.
    void Rezoom();
    TSoundPage* FSound;
    std::optional<TPreviewRequest> FLast; // of what is shown or being made
    QTimer FRefit;
    TPreview FShown;
    int FHexPerLine = logic::HexMostPerLine; // in the text view
    // Last: it goes first, and what it shows goes with it.
    logic::TPreviewQueue FQueue;
};

} // namespace olven::viewer::qt
