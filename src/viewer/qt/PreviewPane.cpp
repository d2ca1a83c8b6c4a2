#include "PreviewPane.h"

#include "SoundPage.h"

#include <QByteArray>
#include <QFontDatabase>
#include <QFontMetricsF>
#include <QImageReader>
#include <QLabel>
#include <QMouseEvent>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QResizeEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <QShortcut>
#include <QStackedWidget>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <algorithm>
#include <cstring>
#include <limits>

namespace olven::viewer::qt {

static_assert(TPreview::pkNone == static_cast<int>(logic::TPreviewContent::pkNone) &&
              TPreview::pkText == static_cast<int>(logic::TPreviewContent::pkText) &&
              TPreview::pkImage == static_cast<int>(logic::TPreviewContent::pkImage) &&
              TPreview::pkHex == static_cast<int>(logic::TPreviewContent::pkHex) &&
              TPreview::pkFailed == static_cast<int>(logic::TPreviewContent::pkFailed) &&
              TPreview::pkSound == static_cast<int>(logic::TPreviewContent::pkSound));

namespace {

QString Q(const std::string& Text) {
    return QString::fromStdString(Text);
}

// The lower-case extensions Qt's image readers claim.
std::vector<std::string> ImageFormats() {
    std::vector<std::string> Formats;
    for (const QByteArray& Format : QImageReader::supportedImageFormats())
        Formats.push_back(Format.toLower().toStdString());
    return Formats;
}

// A picture's bytes for an image reader, each read only while the watch
// lets the decode go on: stopped, it reads as a failed device, and the
// decoder ends at its next read (a JPEG's next 4 KiB of scans, a PNG's next
// rows) instead of running to its end. Unbuffered, so that every read of
// the decoder is one look at the watch; whole, as Qt's PNG reader takes a
// short read for the whole of it.
class TWatchedBytes final : public QIODevice {
public:
    TWatchedBytes(const std::vector<unsigned char>& Bytes, const logic::TPreviewWatch* Watch)
        : FBytes(Bytes), FWatch(Watch) {}
    bool isSequential() const override { return false; }
    qint64 size() const override { return static_cast<qint64>(FBytes.size()); }
    bool seek(qint64 Position) override {
        if (Position < 0 || Position > size() || !QIODevice::seek(Position))
            return false;
        FAt = Position;
        return true;
    }

protected:
    qint64 readData(char* Data, qint64 Most) override {
        if (FWatch != nullptr && FWatch->Stop())
            return -1;
        const qint64 Count = std::min(Most, size() - FAt);
        if (Count <= 0)
            return 0;
        std::memcpy(Data, FBytes.data() + FAt, static_cast<std::size_t>(Count));
        FAt += Count;
        return Count;
    }
    qint64 writeData(const char*, qint64) override { return -1; }

private:
    const std::vector<unsigned char>& FBytes;
    const logic::TPreviewWatch* FWatch;
    qint64 FAt = 0;
};

QImage ReadImage(const std::vector<unsigned char>& Bytes, const QByteArray& Format, const QSize& Box,
                 const logic::TPreviewWatch* Watch, int ZoomPercent, QSize& Full) {
    TWatchedBytes Buffer(Bytes, Watch);
    Buffer.open(QIODevice::ReadOnly | QIODevice::Unbuffered);
    QImageReader Reader(&Buffer, Format);
    Reader.setAutoTransform(true);
    // Without a scaled size Qt holds the decode to this itself.
    Reader.setAllocationLimit(static_cast<int>(PreviewDecodeBudget >> 20));
    // A pane not laid out yet has no size to fit into.
    const bool Fit = !Box.isEmpty();
    // The size the header claims decides before anything is decoded: a
    // decoder's own buffers follow the full size, whatever size it is asked
    // to deliver.
    // Asked first: some readers (ICO) no longer know their format once the
    // size has been read.
    const bool Readable = Reader.canRead();
    QSize Size = Reader.size();
    // A bitmap stored top row first says so by a negative height, which its
    // reader hands on as the size.
    if (Size.width() > 0 && Size.height() < 0 && Size.height() > std::numeric_limits<int>::min())
        Size.setHeight(-Size.height());
    Full = Size;
    if (Readable)
        logic::CheckDecodeBudget(static_cast<std::uint64_t>(std::max(Size.width(), 0)),
                                 static_cast<std::uint64_t>(std::max(Size.height(), 0)), Bytes);
    if (ZoomPercent > 0 && !Size.isEmpty()) {
        // Zoomed: smaller decoded as such, larger decoded whole and then
        // enlarged pixel by pixel.
        const auto [Width, Height] = logic::TPictureZoom::Zoomed(Size.width(), Size.height(), ZoomPercent);
        if (Width < Size.width())
            Reader.setScaledSize(QSize(Width, Height));
        QImage Image = Reader.read();
        if (!Image.isNull() && Image.width() < Width)
            Image = Image.scaled(Width, Height, Qt::IgnoreAspectRatio, Qt::FastTransformation);
        return Image;
    }
    if (Fit && !Size.isEmpty() && (Size.width() > Box.width() || Size.height() > Box.height()))
        Reader.setScaledSize(Size.scaled(Box, Qt::KeepAspectRatio));
    QImage Image = Reader.read();
    if (Fit && !Image.isNull() && (Image.width() > Box.width() || Image.height() > Box.height()))
        Image = Image.scaled(Box, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    return Image;
}

} // namespace

bool FitsDecodeBudget(const QSize& Size) {
    if (!Size.isValid())
        return false;
    return logic::FitsDecodeBudget(
        {static_cast<std::uint64_t>(Size.width()), static_cast<std::uint64_t>(Size.height())});
}

TPreview BuildPreview(TFileSystem& FileSystem, const TPreviewRequest& Request,
                      const logic::TPreviewWatch* Watch) {
    TPreview P;
    QSize Full;
    const auto Decode = [&](const std::vector<unsigned char>& Image, const std::string& Extension) {
        P.Picture = ReadImage(Image, QByteArray::fromStdString(Extension), Request.Box, Watch,
                              Request.ZoomPercent, Full);
        return !P.Picture.isNull();
    };
    const logic::TPreviewContent Content =
        logic::BuildPreviewContent(FileSystem, Request.VolumeFileName, Request.Data, Request.CodePage, Decode,
                                   ImageFormats(), Watch, Request.Mark);
    P.Kind = static_cast<TPreview::TKind>(Content.Kind);
    P.Text = Q(Content.Text);
    P.Note = Q(Content.Note);
    P.Damage = Q(Content.Damage);
    P.HexBytes = Content.HexBytes;
    P.MarkByte = Content.MarkByte;
    P.MarkLine = static_cast<int>(std::min<std::int64_t>(Content.MarkLine, std::numeric_limits<int>::max()));
    P.MarkNote = Q(Content.MarkNote);
    if (P.Kind == TPreview::pkImage)
        P.PixelSize = Full.isValid() ? Full : P.Picture.size();
    else
        P.Picture = QImage();
    if (P.Kind == TPreview::pkSound) {
        P.SoundLine = Q(logic::SoundLine(Content.Sound));
        P.SoundBytes = QByteArray(reinterpret_cast<const char*>(Content.SoundBytes.data()),
                                  static_cast<qsizetype>(Content.SoundBytes.size()));
        P.SoundName = Content.Sound.Format == logic::TSoundInfo::sfVorbis ? QStringLiteral("sound.ogg")
                                                                          : QStringLiteral("sound.wav");
    }
    return P;
}

TPreviewPane::TPreviewPane(TFileSystem& FileSystem, QWidget* Parent)
    : QWidget(Parent), FFileSystem(FileSystem),
      // Dropped with the pane: a result never outlives what shows it.
      FQueue([this](std::function<void()> Task) {
          QMetaObject::invokeMethod(this, std::move(Task), Qt::QueuedConnection);
      }) {
    FNote = new QLabel(this);
    FNote->setObjectName(QStringLiteral("lblPreviewNote"));
    FNote->hide();
    FPages = new QStackedWidget(this);
    FEmpty = new QLabel(FPages);
    FEmpty->setAlignment(Qt::AlignCenter);
    FEmpty->setWordWrap(true);
    FText = new QPlainTextEdit(FPages);
    FText->setObjectName(QStringLiteral("redPreview"));
    FText->setReadOnly(true);
    FText->setLineWrapMode(QPlainTextEdit::NoWrap);
    // A picture zoomed past the pane scrolls in it.
    FImageArea = new QScrollArea(FPages);
    FImageArea->setObjectName(QStringLiteral("sclPreview"));
    FImageArea->setFrameShape(QFrame::NoFrame);
    FImageArea->setWidgetResizable(true);
    FImageArea->setAlignment(Qt::AlignCenter);
    FImageArea->setFocusPolicy(Qt::StrongFocus);
    FImage = new QLabel;
    FImage->setObjectName(QStringLiteral("imgPreview"));
    FImage->setAlignment(Qt::AlignCenter);
    FImage->setMinimumSize(1, 1);
    FImageArea->setWidget(FImage);
    FImageArea->viewport()->installEventFilter(this);
    FImage->installEventFilter(this);
    FPages->addWidget(FEmpty);
    FPages->addWidget(FText);
    FPages->addWidget(FImageArea);
    // The zoom's keys, where the pane has the focus.
    const auto Key = [this](const QKeySequence& Keys, auto Act) {
        auto* Shortcut = new QShortcut(Keys, this);
        Shortcut->setContext(Qt::WidgetWithChildrenShortcut);
        connect(Shortcut, &QShortcut::activated, this, Act);
    };
    Key(QKeySequence::ZoomIn, [this] { ZoomStep(true); });
    Key(QKeySequence(Qt::CTRL | Qt::Key_Equal), [this] { ZoomStep(true); });
    Key(QKeySequence::ZoomOut, [this] { ZoomStep(false); });
    Key(QKeySequence(Qt::CTRL | Qt::Key_0), [this] { ZoomToFit(); });
    FSound = new TSoundPage(FPages);
    FPages->addWidget(FSound);
    auto* Layout = new QVBoxLayout(this);
    Layout->setContentsMargins(0, 0, 0, 0);
    Layout->setSpacing(2);
    Layout->addWidget(FNote);
    Layout->addWidget(FPages, 1);
    // A picture is made anew for the pane's new size once resizing pauses.
    FRefit.setSingleShot(true);
    FRefit.setInterval(150);
    connect(&FRefit, &QTimer::timeout, this, [this] { Refit(); });
}

void TPreviewPane::ShowEntry(const std::string& VolumeFileName, const TOlvenPakEntry* Entry,
                             const TCodePage& CodePage, std::int64_t Mark) {
    // A sound stops as soon as the pane is to show something else.
    FSound->Clear();
    // Every picture starts fitted to the pane.
    FZoom.Fit();
    if (!logic::HasPreview(Entry)) {
        FQueue.Cancel();
        FLast.reset();
        Present(TPreview());
        return;
    }
    Request(TPreviewRequest{VolumeFileName, Entry->Data, CodePage, FPages->size(), 0, Mark});
}

void TPreviewPane::Request(TPreviewRequest Request) {
    FLast = Request;
    TFileSystem& FileSystem = FFileSystem;
    // The work holds copies and the file system, which outlives the window:
    // a decode that does not stop may outlive the pane.
    FQueue.Request([this, &FileSystem, Request = std::move(Request)](const logic::TPreviewWatch& Watch) {
        return logic::TPreviewQueue::TShow(
            [this, Preview = BuildPreview(FileSystem, Request, &Watch)]() mutable {
                Finished(std::move(Preview));
            });
    });
}

void TPreviewPane::Finished(TPreview Preview) {
    Present(std::move(Preview));
    // The pane changed its size while the picture was being made.
    if (NeedsRefit())
        FRefit.start();
}

void TPreviewPane::resizeEvent(QResizeEvent* Event) {
    QWidget::resizeEvent(Event);
    FitHexFont();
    if (NeedsRefit())
        FRefit.start();
}

bool TPreviewPane::NeedsRefit() const {
    return FLast && FShown.Kind == TPreview::pkImage && FZoom.Percent() == 0 && FLast->Box != FPages->size();
}

void TPreviewPane::ZoomStep(bool In) {
    if (FShown.Kind != TPreview::pkImage || FShown.PixelSize.isEmpty())
        return;
    if (FZoom.Step(In, logic::ShownZoom(FShown.PixelSize.width(), FShown.Picture.width()),
                   FShown.PixelSize.width(), FShown.PixelSize.height()))
        Rezoom();
}

void TPreviewPane::ZoomToFit() {
    if (FZoom.Percent() == 0)
        return;
    FZoom.Fit();
    Rezoom();
}

void TPreviewPane::ZoomToActual() {
    if (FZoom.Percent() == 100 && FShown.Picture.size() == FShown.PixelSize)
        return;
    FZoom.Actual();
    Rezoom();
}

void TPreviewPane::Rezoom() {
    if (!FLast || FShown.Kind != TPreview::pkImage)
        return;
    TPreviewRequest Again = *FLast;
    Again.Box = FPages->size();
    Again.ZoomPercent = FZoom.Percent();
    Request(std::move(Again));
}

bool TPreviewPane::eventFilter(QObject* Watched, QEvent* Event) {
    // The wheel with Ctrl zooms, a double click shows the picture at 100 %.
    if (Event->type() == QEvent::Wheel) {
        auto* Wheel = static_cast<QWheelEvent*>(Event);
        if ((Wheel->modifiers() & Qt::ControlModifier) && Wheel->angleDelta().y() != 0) {
            ZoomStep(Wheel->angleDelta().y() > 0);
            return true;
        }
    } else if (Event->type() == QEvent::MouseButtonDblClick &&
               static_cast<QMouseEvent*>(Event)->button() == Qt::LeftButton) {
        ZoomToActual();
        return true;
    }
    return QWidget::eventFilter(Watched, Event);
}

void TPreviewPane::Refit() {
    if (!NeedsRefit())
        return;
    TPreviewRequest Again = *FLast;
    Again.Box = FPages->size();
    Request(std::move(Again));
}

int TPreviewPane::HexRoom(int PaneWidth) const {
    // The vertical scroll bar counts as shown: it comes with the text. The
    // pane's width, as the text view is laid out to it only after this
    // pane's resize.
    return PaneWidth - 2 * FText->frameWidth() - FText->verticalScrollBar()->sizeHint().width() -
           2 * static_cast<int>(FText->document()->documentMargin()) - 4;
}

QString TPreviewPane::NoteShown() const {
    return FNote->text();
}

QString TPreviewPane::NoteText() const {
    logic::TPreviewContent Content;
    Content.Damage = FShown.Damage.toStdString();
    Content.Note = FShown.Note.toStdString();
    Content.MarkNote = FShown.MarkNote.toStdString();
    std::string Picture;
    if (FShown.Kind == TPreview::pkImage && !FShown.PixelSize.isEmpty())
        Picture = logic::PictureZoomText(FShown.PixelSize.width(), FShown.PixelSize.height(),
                                         FShown.Picture.width());
    return Q(logic::PreviewNoteText(Content, Picture));
}

void TPreviewPane::FitHexFont() {
    // The whole line of a hex row, its text column included, fits the pane's
    // width: the fixed font shrinks as far as it stays readable, then a line
    // holds fewer bytes (down to eight); narrower still, the lines scroll.
    if (FShown.Kind != TPreview::pkHex)
        return;
    QFont Fixed = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    const int Room = HexRoom(width());
    const auto Fits = [&](int Characters) {
        return QFontMetricsF(Fixed).horizontalAdvance(QString(Characters, QLatin1Char('0'))) <= Room;
    };
    for (int Pixels = QFontInfo(Fixed).pixelSize();
         Pixels > PreviewHexMinimumPixels && !Fits(HexLineLength(logic::HexMostPerLine)); --Pixels)
        Fixed.setPixelSize(Pixels - 1);
    const int PerLine = FShown.HexBytes.empty() ? logic::HexMostPerLine : logic::HexBytesPerLine(Fits);
    if (FText->font() == Fixed && FText->lineWrapMode() == QPlainTextEdit::NoWrap && PerLine == FHexPerLine)
        return;
    FHexPerLine = PerLine;
    // The text again: the view's scroll range keeps the widest line it met.
    FText->setFont(Fixed);
    FText->setLineWrapMode(QPlainTextEdit::NoWrap);
    FText->setPlainText(PerLine == logic::HexMostPerLine ? FShown.Text
                                                         : Q(logic::HexView(FShown.HexBytes, PerLine)));
    MarkLine();
}

void TPreviewPane::MarkLine() {
    logic::TPreviewContent Content;
    Content.Kind = static_cast<logic::TPreviewContent::TKind>(FShown.Kind);
    Content.MarkByte = FShown.MarkByte;
    Content.MarkLine = FShown.MarkLine;
    const std::int64_t Marked = logic::MarkedLine(Content, FHexPerLine);
    if (Marked < 0 || Marked > std::numeric_limits<int>::max())
        return;
    const QTextBlock Line = FText->document()->findBlockByNumber(static_cast<int>(Marked));
    if (!Line.isValid())
        return;
    QTextCursor Cursor(Line);
    Cursor.movePosition(QTextCursor::EndOfBlock, QTextCursor::KeepAnchor);
    FText->setTextCursor(Cursor);
    FText->centerCursor();
}

void TPreviewPane::Present(TPreview Preview) {
    FShown = std::move(Preview);
    FNote->setText(NoteText());
    FNote->setVisible(!FNote->text().isEmpty());
    switch (FShown.Kind) {
    case TPreview::pkText:
    case TPreview::pkHex:
        FText->setFont(FShown.Kind == TPreview::pkHex ? QFontDatabase::systemFont(QFontDatabase::FixedFont)
                                                      : font());
        FText->setLineWrapMode(QPlainTextEdit::NoWrap);
        FText->setPlainText(FShown.Text);
        FHexPerLine = logic::HexMostPerLine;
        FPages->setCurrentWidget(FText);
        FitHexFont();
        MarkLine();
        break;
    case TPreview::pkImage:
        FImage->setPixmap(QPixmap::fromImage(FShown.Picture));
        // Zoomed, the picture keeps its size and scrolls; fitted, the pane
        // may shrink below it until the picture is made anew.
        FImage->setMinimumSize(FZoom.Percent() > 0 ? FShown.Picture.size() : QSize(1, 1));
        FPages->setCurrentWidget(FImageArea);
        break;
    case TPreview::pkSound:
        FSound->Show(FShown.SoundLine, FShown.SoundBytes, FShown.SoundName);
        FPages->setCurrentWidget(FSound);
        break;
    default:
        FText->clear();
        FImage->clear();
        FEmpty->setText(FShown.Text);
        FPages->setCurrentWidget(FEmpty);
        break;
    }
    emit PreviewShown();
}

} // namespace olven::viewer::qt
