// The preview of damaged entries and of hostile images: only what the engine
// produced is shown, with its text for the damage, no image is decoded
// whose header claims more than the decode budget, whatever its format, and
// one that takes too long to decode neither holds the pane nor the window.
#include "ViewerFixture.h"

#include "EntryCheck.h"
#include "EntryHead.h"
#include "HostileImages.h"
#include "Messages.h"
#include "PreviewSound.h"
#include "SoundBytes.h"
#include "SoundPage.h"
#include "Strings.h"

#include <QBuffer>
#include <QElapsedTimer>
#include <QImageWriter>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QSplitter>
#include <QTableView>
#include <QWheelEvent>

#include <algorithm>
#include <functional>

#include <sys/resource.h>
#include <zlib.h>

using namespace olven;
using namespace olven::viewer;
using namespace olven::viewer::qt;
using namespace olven::viewer::qt::test;

namespace {

std::string Encoded(const QImage& Image, const char* Format, bool Progressive = false) {
    QByteArray Bytes;
    QBuffer Buffer(&Bytes);
    Buffer.open(QIODevice::WriteOnly);
    QImageWriter Writer(&Buffer, Format);
    Writer.setProgressiveScanWrite(Progressive);
    if (!Writer.write(Image))
        return {};
    return Bytes.toStdString();
}

QImage Picture(int Width, int Height) {
    QImage Image(Width, Height, QImage::Format_RGB32);
    Image.fill(QColor(200, 40, 90));
    return Image;
}

void PutBE16(std::string& S, std::size_t At, std::uint32_t V) {
    S[At] = static_cast<char>(V >> 8);
    S[At + 1] = static_cast<char>(V);
}
void PutLE16(std::string& S, std::size_t At, std::uint32_t V) {
    S[At] = static_cast<char>(V);
    S[At + 1] = static_cast<char>(V >> 8);
}
void PutBE32(std::string& S, std::size_t At, std::uint32_t V) {
    PutBE16(S, At, V >> 16);
    PutBE16(S, At + 2, V & 0xFFFF);
}
void PutLE32(std::string& S, std::size_t At, std::uint32_t V) {
    PutLE16(S, At, V & 0xFFFF);
    PutLE16(S, At + 2, V >> 16);
}

// Each format's bomb: a small image whose header is made to claim a huge one.
std::string JpegBomb(std::uint32_t Side) {
    std::string S = Encoded(Picture(16, 16), "jpeg", true);
    const std::size_t Frame = S.find("\xFF\xC2", 2); // progressive frame header
    if (Frame == std::string::npos)
        return {};
    PutBE16(S, Frame + 5, Side);
    PutBE16(S, Frame + 7, Side);
    return S;
}

std::string PngBomb(std::uint32_t Side) {
    std::string S = Encoded(Picture(16, 16), "png");
    PutBE32(S, 16, Side);
    PutBE32(S, 20, Side);
    const auto Crc = static_cast<std::uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(S.data() + 12), 17));
    PutBE32(S, 29, Crc);
    return S;
}

std::string BmpBomb(std::uint32_t Side) {
    std::string S = Encoded(Picture(16, 16), "bmp");
    PutLE32(S, 18, Side);
    PutLE32(S, 22, Side);
    return S;
}

// A bitmap stored top row first, as its negative height says.
std::string TopDownBmp(int Width, int Height) {
    std::string S = Encoded(Picture(Width, Height), "bmp");
    PutLE32(S, 22, static_cast<std::uint32_t>(-Height));
    return S;
}

std::string GifBomb(std::uint32_t Side) {
    std::string S = Encoded(Picture(16, 16), "gif");
    if (S.empty()) { // no GIF writer: a 16 x 16 picture by hand
        static const char Gif[] = "GIF89a\x10\x00\x10\x00\x80\x00\x00\x00\x00\x00\xff\xff\xff"
                                  "\x2c\x00\x00\x00\x00\x10\x00\x10\x00\x00\x02\x02\x44\x01\x00\x3b";
        S.assign(Gif, sizeof Gif - 1);
    }
    PutLE16(S, 6, Side);
    PutLE16(S, 8, Side);
    const std::size_t Descriptor = S.find('\x2C', 13);
    if (Descriptor != std::string::npos) {
        PutLE16(S, Descriptor + 5, Side);
        PutLE16(S, Descriptor + 7, Side);
    }
    return S;
}

std::string TiffBomb(std::uint32_t Side) {
    std::string S = Encoded(Picture(16, 16), "tiff");
    if (S.size() < 8 || S.compare(0, 2, "II") != 0)
        return {};
    auto U16 = [&](std::size_t At) {
        return static_cast<std::uint32_t>(static_cast<unsigned char>(S[At]) |
                                          static_cast<unsigned char>(S[At + 1]) << 8);
    };
    const std::size_t Ifd = U16(4) | U16(6) << 16;
    for (std::uint32_t I = 0, N = U16(Ifd); I < N; ++I) {
        const std::size_t Entry = Ifd + 2 + 12 * I;
        if (U16(Entry) == 256 || U16(Entry) == 257) { // width, length
            if (U16(Entry + 2) == 3)
                PutLE16(S, Entry + 8, Side & 0xFFFF);
            else
                PutLE32(S, Entry + 8, Side);
        }
    }
    return S;
}

std::string WebpBomb(std::uint32_t Side) {
    // A lossy frame's header holds 14 bits of each side.
    std::string S = Encoded(Picture(16, 16), "webp");
    const std::size_t Start = S.find("\x9D\x01\x2A");
    if (Start == std::string::npos)
        return {};
    PutLE16(S, Start + 3, std::min<std::uint32_t>(Side, 0x3FFF));
    PutLE16(S, Start + 5, std::min<std::uint32_t>(Side, 0x3FFF));
    return S;
}

std::string IcoBomb(std::uint32_t Side) {
    // The directory holds at most 256 a side; the bitmap inside claims more.
    std::string S = Encoded(Picture(16, 16), "ico");
    if (S.size() < 22 + 40)
        return {};
    const std::size_t Dib = static_cast<unsigned char>(S[18]) | static_cast<unsigned char>(S[19]) << 8;
    PutLE32(S, Dib + 4, Side);
    PutLE32(S, Dib + 8, Side * 2);
    return S;
}

// The peak memory of the process so far, in KiB.
long PeakKiB() {
    rusage Usage{};
    getrusage(RUSAGE_SELF, &Usage);
    return Usage.ru_maxrss;
}

TPreview Preview(const std::string& VolumePath, const TOlvenPakVolume& Volume, const std::string& Name,
                 QSize Box = QSize(400, 300)) {
    for (std::int32_t I = 0; I < Volume.Root().Count(); ++I)
        if (Volume.Root().Items(I)->Data.Name == Name)
            return BuildPreview(NativeFileSystem(),
                                {VolumePath, Volume.Root().Items(I)->Data, TCodePage(), Box});
    return {};
}

// Opens Path in V's window of Size with the preview shown, makes the list's
// first row current and waits for its preview; false if none came.
[[nodiscard]] bool PreviewFirstRow(TViewer& V, const std::string& Path, QSize Size) {
    V.Open(Path);
    TfrmMain& M = *V.Main;
    M.resize(Size);
    M.show();
    if (!QTest::qWaitForWindowExposed(&M))
        return false;
    QSignalSpy Shown(M.pnlPreview, &TPreviewPane::PreviewShown);
    M.mmiPreview->trigger();
    M.livFileView->selectionModel()->setCurrentIndex(M.ListModel().index(0, 0),
                                                     QItemSelectionModel::ClearAndSelect);
    return Shown.wait(10000);
}

// Makes Row of M's list current and waits for its preview; false if none
// came.
[[nodiscard]] bool ShowRow(TfrmMain& M, int Row) {
    QSignalSpy Shown(M.pnlPreview, &TPreviewPane::PreviewShown);
    M.livFileView->selectionModel()->setCurrentIndex(M.ListModel().index(Row, 0),
                                                     QItemSelectionModel::ClearAndSelect);
    return !Shown.isEmpty() || Shown.wait(10000);
}

} // namespace

class TPreviewTest : public QObject, private TViewerTestBase {
    Q_OBJECT
private slots:
    void init() { SetUpTest(EmptySettings | FixedNumbers); }
    void cleanup() { TearDownTest(); }

    void damagedEntriesShowWhatTheEngineProducedAndSaySo();
    void theWindowShowsADamagedEntryUnderItsText();
    void imageBombsAreRefusedBeforeDecoding();
    void imagesShowTheirSizeAndZoom();
    void aPictureThatTakesTooLongStopsAndNeverHoldsTheWindow();
    void hexLinesFitThePane();
    void theZoomChangesByKeysTheWheelAndADoubleClick();
    void soundsPlayAndStopWithTheirLength();
};

void TPreviewTest::damagedEntriesShowWhatTheEngineProducedAndSaySo() {
    const std::string Text = olven::test::NumberedLines(100000);
    const std::string Short = Text.substr(0, 1600);
    // Stored blocks: the first one's bytes come out before a later block's damage.
    std::size_t First = 0;
    const std::string TwoBlocks = olven::test::DeflateDamagedAfterFirstBlock(Text, First);
    std::string BadCheck = olven::test::Deflate(Short);
    BadCheck.back() ^= 1;
    const std::string Cut = olven::test::Deflate(Short, 0).substr(0, 30);
    const Vol Built = std::move(
        Vol()
            .Add(File("cut.txt", Short).Stored(Cut).Compression(2))
            .Add(File("twoblocks.txt", Text).Stored(TwoBlocks).Compression(2))
            .Add(File("badcheck.txt", Short).Stored(BadCheck).Compression(2))
            .Add(File("longer.txt", Short).Stored(olven::test::Deflate(Short + "and more")).Compression(2))
            .Add(File("notzlib.txt", "abc").Stored("xyz!").Compression(2))
            .Add(File("outside.txt", Short).DataOffset(1 << 20))
            .Add(File("sound.txt", Short).Compressed()));
    const std::string Path = FTemp->Write("d.pak", Built.Bytes());
    TOlvenPakVolume Volume;
    Volume.Open(Path);
    const struct {
        const char* Name;
        TPreview::TKind Kind;
        const char* Problem; // the engine's text; empty: intact
        std::size_t Shown;   // bytes of Text shown from its start (Kind pkText)
    } Cases[] = {
        {"twoblocks.txt", TPreview::pkText, "data error", First},
        {"badcheck.txt", TPreview::pkFailed, "data error", 0}, // found in the piece that ends the data
        {"longer.txt", TPreview::pkText, "Stream holds more than 1600 bytes", 1600},
        {"notzlib.txt", TPreview::pkFailed, "data error", 0},
        {"outside.txt", TPreview::pkFailed, "Stream read error", 0},
        {"sound.txt", TPreview::pkText, "", 1600},
    };
    for (const auto& C : Cases) {
        const TPreview P = Preview(Path, Volume, C.Name);
        QCOMPARE(P.Kind, C.Kind);
        const QString Problem = QString::fromUtf8(C.Problem);
        if (C.Kind == TPreview::pkFailed) {
            QCOMPARE(P.Text, "No preview: " + Problem + ".");
            continue;
        }
        QCOMPARE(P.Damage, Problem.isEmpty() ? QString() : "Damaged entry: " + Problem + ".");
        // As far as the engine wrote: whole pieces before the damage.
        QVERIFY2(P.Text.size() > 0 && static_cast<std::size_t>(P.Text.size()) <= C.Shown,
                 qPrintable(QString::number(P.Text.size())));
        QCOMPARE(P.Text, QString::fromStdString(Text.substr(0, P.Text.size())));
        if (Problem.isEmpty() || C.Shown == 1600)
            QCOMPARE(P.Text.size(), qsizetype(C.Shown));
    }
    // The cut stream runs on into whatever follows it in the volume: the
    // preview shows what extraction would write and the check's verdict.
    const TPreview P = Preview(Path, Volume, "cut.txt");
    const TOlvenPakEntry& Entry = *Volume.Root().Items(0);
    const TEntryHead Engine = ReadEntryHeadChecked(NativeFileSystem(), Path, Entry.Data, PreviewReadLimit);
    const std::string Verdict = CheckEntryData(Entry, Path);
    QVERIFY(!Verdict.empty());
    QCOMPARE(Engine.Problem, Verdict);
    if (Engine.Bytes.empty()) {
        QCOMPARE(P.Kind, TPreview::pkFailed);
        QCOMPARE(P.Text, QString::fromStdString("No preview: " + ErrorBoxText(Verdict)));
    } else {
        QCOMPARE(P.Damage, QString::fromStdString("Damaged entry: " + ErrorBoxText(Verdict)));
        if (P.Kind == TPreview::pkText)
            QCOMPARE(P.Text.toStdString(), std::string(Engine.Bytes.begin(), Engine.Bytes.end()));
    }
}

void TPreviewTest::theWindowShowsADamagedEntryUnderItsText() {
    const std::string Text = olven::test::NumberedLines(100000);
    std::size_t First = 0;
    const std::string TwoBlocks = olven::test::DeflateDamagedAfterFirstBlock(Text, First);
    const std::string Path = FTemp->Write(
        "w.pak", Vol().Add(File("twoblocks.bmp", Text).Stored(TwoBlocks).Compression(2)).Bytes());
    TViewer V;
    QVERIFY(PreviewFirstRow(V, Path, QSize(1000, 500)));
    TfrmMain& M = *V.Main;
    // A picture by its name, shown as the text the engine wrote before the damage.
    QCOMPARE(M.pnlPreview->Shown().Kind, TPreview::pkText);
    QVERIFY(M.pnlPreview->NoteShown().startsWith(QStringLiteral("Damaged entry: data error.\n")));
    const TEntryHead Engine =
        ReadEntryHeadChecked(NativeFileSystem(), Path, M.Volume().Root().Items(0)->Data, PreviewReadLimit);
    QCOMPARE(M.pnlPreview->Shown().Text.toStdString(), std::string(Engine.Bytes.begin(), Engine.Bytes.end()));
    QCOMPARE(M.pnlPreview->TextView()->toPlainText(), M.pnlPreview->Shown().Text);
}

void TPreviewTest::imageBombsAreRefusedBeforeDecoding() {
    const std::string Png16 = Encoded(Picture(16, 16), "png");
    const std::string Jpeg16 = Encoded(Picture(16, 16), "jpeg", true);
    const struct {
        const char* Name;
        std::string Bytes;
        const char* Refusal; // empty: shown some other safe way
    } Cases[] = {
        {"bomb.jpg", JpegBomb(46000), "46,000 x 46,000"},
        {"bomb.png", PngBomb(100000), "100,000 x 100,000"},
        {"bomb.bmp", BmpBomb(40000), ""}, // its reader refuses the header itself
        {"bomb.gif", GifBomb(65535), "65,535 x 65,535"},
        {"bomb.tif", TiffBomb(60000), "60,000 x 60,000"},
        {"bomb.webp", WebpBomb(16383), "16,383 x 16,383"},
        {"bomb.ico", IcoBomb(60000), ""},
        // A canvas beside a small frame: the canvas is what is allocated.
        {"canvas.gif", olven::test::CanvasGif(8191, 10), "8,191 x 8,191"},
        {"frame.png", olven::test::AnimatedPngFrame(40000), "40,000 x 40,000"},
        {"canvas.webp", olven::test::AnimatedWebpCanvas(7000), "7,000 x 7,000"},
        {"large-png.ico", olven::test::IconWithLargePng(30000), "30,000 x 30,000"},
        {"bomb-unnamed.bin", PngBomb(100000), "100,000 x 100,000"}, // known by its content
        {"cut.png", Png16.substr(0, Png16.size() / 2), ""},
        {"cut.jpg", Jpeg16.substr(0, Jpeg16.size() / 2), ""},
        {"empty.png", "", ""},
    };
    Vol Built;
    for (const auto& C : Cases) {
        QVERIFY2(!C.Bytes.empty() || *C.Name == 'e', C.Name);
        Built.Add(File(C.Name, C.Bytes));
    }
    const std::string Path = FTemp->Write("i.pak", Built.Bytes());
    TOlvenPakVolume Volume;
    Volume.Open(Path);
    const long Before = PeakKiB();
    for (const auto& C : Cases) {
        const TPreview P = Preview(Path, Volume, C.Name);
        if (*C.Refusal != '\0') {
            QVERIFY2(P.Kind == TPreview::pkFailed, C.Name);
            QCOMPARE(P.Text, QStringLiteral("No preview: an image of %1 pixels is too large to show.")
                                 .arg(QString::fromUtf8(C.Refusal)));
        } else {
            QVERIFY2(P.Kind != TPreview::pkImage ||
                         P.Picture.width() * qint64(P.Picture.height()) <= 400 * 300,
                     C.Name);
        }
    }
    // Nothing near the size of a bomb's full decode was taken.
    QVERIFY2(PeakKiB() - Before < 200 * 1024, qPrintable(QString::number(PeakKiB() - Before)));
    // At the budget's edge: just inside is decoded, just past is refused.
    QVERIFY(FitsDecodeBudget(QSize(4096, 8192)));
    QVERIFY(!FitsDecodeBudget(QSize(4096, 8193)));
    QVERIFY(!FitsDecodeBudget(QSize()));
}

void TPreviewTest::imagesShowTheirSizeAndZoom() {
    const std::string Path =
        FTemp->Write("z.pak", Vol()
                                  .Add(File("small.png", Encoded(Picture(40, 20), "png")))
                                  .Add(File("wide.png", Encoded(Picture(2000, 500), "png")))
                                  .Add(File("text.txt", "hello"))
                                  .Add(File("top-down.bmp", TopDownBmp(40, 20)))
                                  .Bytes());
    TViewer V;
    V.Open(Path);
    TfrmMain& M = *V.Main;
    M.resize(1000, 500);
    M.show();
    QVERIFY(QTest::qWaitForWindowExposed(&M));
    M.mmiPreview->trigger();
    M.splFileView->setSizes({150, 350, 500});
    auto Show = [&](int Row) { QVERIFY(ShowRow(M, Row)); };
    Show(0);
    QCOMPARE(M.pnlPreview->NoteShown(), QStringLiteral("40 x 20 pixels, 100 %"));
    Show(1);
    const int Width = M.pnlPreview->Shown().Picture.width();
    QVERIFY(Width < 2000);
    QCOMPARE(M.pnlPreview->NoteShown(),
             QStringLiteral("2,000 x 500 pixels, %1 %").arg((100 * Width + 1000) / 2000));
    Show(2);
    QCOMPARE(M.pnlPreview->NoteShown(), QString());
    Show(3);
    QCOMPARE(M.pnlPreview->Shown().Kind, TPreview::pkImage);
    QCOMPARE(M.pnlPreview->NoteShown(), QStringLiteral("40 x 20 pixels, 100 %"));
}

// A progressive JPEG of 5792 x 5792 (within the decode budget) whose
// 100,000 scans each make the decoder walk every block: minutes of
// processor time for a full decode.
void TPreviewTest::aPictureThatTakesTooLongStopsAndNeverHoldsTheWindow() {
    const std::string Slow = olven::test::ManyScanJpeg(5792, 100000);
    const std::string Path = FTemp->Write(
        "slow.pak",
        Vol().Add(File("slow.jpg", Slow)).Add(File("small.png", Encoded(Picture(40, 20), "png"))).Bytes());
    TViewer V;
    V.Open(Path);
    TfrmMain& M = *V.Main;
    M.resize(1000, 500);
    M.show();
    QVERIFY(QTest::qWaitForWindowExposed(&M));
    M.mmiPreview->trigger();
    const auto Select = [&](int Row) {
        M.livFileView->selectionModel()->setCurrentIndex(M.ListModel().index(Row, 0),
                                                         QItemSelectionModel::ClearAndSelect);
    };
    // Its processor budget used, the preview says why it shows nothing.
    {
        QSignalSpy Shown(M.pnlPreview, &TPreviewPane::PreviewShown);
        Select(0);
        QVERIFY(Shown.wait(60000));
        QCOMPARE(M.pnlPreview->Shown().Kind, TPreview::pkFailed);
        QCOMPARE(M.pnlPreview->Shown().Text,
                 QStringLiteral("No preview: the image takes too long to decode."));
    }
    // Moving on abandons its decode: the next entry shows at once.
    Select(1);
    QTRY_COMPARE_WITH_TIMEOUT(M.pnlPreview->Shown().Kind, TPreview::pkImage, 60000);
    Select(0);
    QTest::qWait(300);
    Select(1);
    QTRY_COMPARE_WITH_TIMEOUT(M.pnlPreview->NoteShown(), QStringLiteral("40 x 20 pixels, 100 %"), 20000);
    QCOMPARE(M.pnlPreview->Shown().Kind, TPreview::pkImage);
    // Quitting while it decodes does not wait for it.
    Select(0);
    QTest::qWait(300);
    QElapsedTimer Quitting;
    Quitting.start();
    M.mmiExit->trigger();
    V.Main.reset();
    QVERIFY2(Quitting.elapsed() < 10000, qPrintable(QString::number(Quitting.elapsed())));
}

void TPreviewTest::hexLinesFitThePane() {
    std::string Binary;
    for (int I = 0; I < 4096; ++I)
        Binary += static_cast<char>(I % 256);
    TViewer V;
    QVERIFY(PreviewFirstRow(V, FTemp->Write("h.pak", Vol().Add(File("data.bin", Binary)).Bytes()),
                            QSize(900, 700)));
    TfrmMain& M = *V.Main;
    QCOMPARE(M.pnlPreview->Shown().Kind, TPreview::pkHex);
    for (const int Width : {420, 330, 250, 400}) {
        QList<int> Sizes = M.splFileView->sizes();
        const int Room = Sizes[1] + Sizes[2];
        M.splFileView->setSizes({Sizes[0], Room - Width, Width});
        QTRY_COMPARE(M.pnlPreview->width(), Width);
        QTRY_COMPARE(M.pnlPreview->TextView()->horizontalScrollBar()->maximum(), 0);
        // Sixteen bytes a line where the smallest font leaves room for them,
        // else fewer (down to eight); never a line wrapped.
        const QString First = M.pnlPreview->TextView()->toPlainText().section('\n', 0, 0);
        if (Width >= 400)
            QCOMPARE(First,
                     QStringLiteral(
                         "00000000  00 01 02 03 04 05 06 07  08 09 0A 0B 0C 0D 0E 0F  ................"));
        else
            QVERIFY2(First.size() < HexLineLength(16) && First.size() >= HexLineLength(8), qPrintable(First));
        QCOMPARE(M.pnlPreview->TextView()->lineWrapMode(), QPlainTextEdit::NoWrap);
    }
    // The narrow pane's lines hold the bytes in order.
    const QStringList Lines = M.pnlPreview->TextView()->toPlainText().split('\n');
    QVERIFY(Lines.size() > 4096 / 16);
    const int PerLine = static_cast<int>(Lines[0].mid(10).split(' ', Qt::SkipEmptyParts).size()) - 1;
    QCOMPARE(Lines[1].left(8), QStringLiteral("%1").arg(PerLine, 8, 16, QLatin1Char('0')).toUpper());
}

void TPreviewTest::theZoomChangesByKeysTheWheelAndADoubleClick() {
    TViewer V;
    QVERIFY(PreviewFirstRow(
        V,
        FTemp->Write(
            "z.pak",
            Vol().Add(File("wide.png", Encoded(Picture(2000, 500), "png"))).Add(File("t.txt", "x")).Bytes()),
        QSize(1000, 500)));
    TfrmMain& M = *V.Main;
    TPreviewPane& Pane = *M.pnlPreview;
    QCOMPARE(Pane.Shown().Kind, TPreview::pkImage);
    const int Fitted = Pane.Shown().Picture.width();
    QVERIFY(Fitted < 2000);
    const auto Zoom = [&](const std::function<void()>& Input) {
        QSignalSpy Shown(&Pane, &TPreviewPane::PreviewShown);
        Input();
        return Shown.wait(10000);
    };
    const auto Percent = [&] { return 100 * Pane.Shown().Picture.width() / 2000; };
    QWidget* Area = Pane.PictureArea();
    Area->setFocus();
    QVERIFY(Zoom([&] { QTest::keyClick(Area, Qt::Key_Plus, Qt::ControlModifier); }));
    const int Up = Percent();
    QVERIFY2(Up > 100 * Fitted / 2000 &&
                 std::count(std::begin(logic::PictureZoomSteps), std::end(logic::PictureZoomSteps), Up) == 1,
             qPrintable(QString::number(Up)));
    QCOMPARE(Pane.NoteShown(), QStringLiteral("2,000 x 500 pixels, %1 %").arg(Up));
    QVERIFY(Zoom([&] { QTest::keyClick(Area, Qt::Key_Minus, Qt::ControlModifier); }));
    QVERIFY(Percent() < Up);
    // Fitted again: to the pane as it is now (its note line may have come
    // since the first picture).
    QVERIFY(Zoom([&] { QTest::keyClick(Area, Qt::Key_0, Qt::ControlModifier); }));
    QVERIFY(qAbs(Pane.Shown().Picture.width() - Fitted) <= 2);
    // A double click: 100 %, the picture scrolling in the pane.
    QVERIFY(Zoom(
        [&] { QTest::mouseDClick(Area->findChild<QLabel*>(QStringLiteral("imgPreview")), Qt::LeftButton); }));
    QCOMPARE(Pane.Shown().Picture.size(), QSize(2000, 500));
    QTRY_VERIFY(Pane.PictureArea()->horizontalScrollBar()->maximum() > 0);
    // The wheel with Ctrl, one notch up: the next step, 150 %.
    QVERIFY(Zoom([&] {
        QWheelEvent Wheel(QPointF(5, 5), Area->mapToGlobal(QPointF(5, 5)), QPoint(), QPoint(0, 120),
                          Qt::NoButton, Qt::ControlModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(Pane.PictureArea()->viewport(), &Wheel);
    }));
    QCOMPARE(Pane.Shown().Picture.width(), 3000);
    // The next picture starts fitted again.
    M.livFileView->selectionModel()->setCurrentIndex(M.ListModel().index(1, 0),
                                                     QItemSelectionModel::ClearAndSelect);
    QVERIFY(Zoom([&] {
        M.livFileView->selectionModel()->setCurrentIndex(M.ListModel().index(0, 0),
                                                         QItemSelectionModel::ClearAndSelect);
    }));
    QVERIFY(qAbs(Pane.Shown().Picture.width() - Fitted) <= 2);
}

void TPreviewTest::soundsPlayAndStopWithTheirLength() {
    const std::string Wave = olven::test::WaveBytes({.Frames = 4000});
    const std::string Vorbis = olven::test::VorbisBytes();
    std::size_t First = 0;
    const std::string Damaged =
        olven::test::DeflateDamagedAfterFirstBlock(olven::test::WaveBytes({.Frames = 200000}), First);
    const std::string Path = FTemp->Write(
        "s.pak", Vol()
                     .Add(File("tone.wav", Wave).Compressed())
                     .Add(File("music.ogg", Vorbis))
                     .Add(File("broken.wav", std::string(400044, 'w')).Stored(Damaged).Compression(2))
                     .Add(File("text.txt", "hello"))
                     .Bytes());
    TViewer V;
    QVERIFY(PreviewFirstRow(V, Path, QSize(1000, 500)));
    TfrmMain& M = *V.Main;
    auto Show = [&](int Row) { QVERIFY(ShowRow(M, Row)); };
    TSoundPage& Page = *M.pnlPreview->SoundPage();
    const auto Bytes = [](const std::string& Text) {
        return std::vector<unsigned char>(Text.begin(), Text.end());
    };
    QCOMPARE(M.pnlPreview->Shown().Kind, TPreview::pkSound);
    QCOMPARE(Page.Line()->text().toStdString(), logic::SoundLine(logic::SoundOf(Bytes(Wave), Wave.size())));
    QVERIFY(Page.isVisible());
    QCOMPARE(Page.PlayButton()->text(), QString::fromUtf8(str::PreviewSoundPlay));
    // Half a second of tone: it plays and ends by itself, then again until Stop.
    QTest::mouseClick(Page.PlayButton(), Qt::LeftButton);
    QVERIFY(Page.Playing());
    QCOMPARE(Page.PlayButton()->text(), QString::fromUtf8(str::PreviewSoundStop));
    QTRY_VERIFY_WITH_TIMEOUT(!Page.Playing(), 10000);
    QCOMPARE(Page.Failure(), QString());
    QCOMPARE(Page.PlayButton()->text(), QString::fromUtf8(str::PreviewSoundPlay));
    Page.PlayButton()->setFocus();
    QTest::keyClick(Page.PlayButton(), Qt::Key_Space);
    QVERIFY(Page.Playing());
    QTest::mouseClick(Page.PlayButton(), Qt::LeftButton);
    QVERIFY(!Page.Playing());
    QCOMPARE(Page.PlayButton()->text(), QString::fromUtf8(str::PreviewSoundPlay));
    // Hiding the pane stops it, and so does moving on.
    QTest::mouseClick(Page.PlayButton(), Qt::LeftButton);
    QVERIFY(Page.Playing());
    M.mmiPreview->trigger();
    QVERIFY(!Page.Playing());
    M.mmiPreview->trigger();
    Show(0);
    QTest::mouseClick(Page.PlayButton(), Qt::LeftButton);
    QVERIFY(Page.Playing());
    Show(3);
    QVERIFY(!Page.Playing());
    QCOMPARE(M.pnlPreview->Shown().Kind, TPreview::pkText);
    // Ogg Vorbis: its line with the length from the last page.
    Show(1);
    QCOMPARE(M.pnlPreview->Shown().Kind, TPreview::pkSound);
    QVERIFY(Page.Line()->text().contains(QStringLiteral("0:03.0")));
    // Never a damaged entry as sound: its bytes under the engine's text.
    Show(2);
    QVERIFY(M.pnlPreview->Shown().Kind != TPreview::pkSound);
    QVERIFY(M.pnlPreview->NoteShown().startsWith(QStringLiteral("Damaged entry: data error.")));
}

QTEST_MAIN(TPreviewTest)
#include "PreviewTest.moc"
