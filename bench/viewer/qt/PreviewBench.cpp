// The preview's speed target: a 16 MiB image entry (zlib-compressed in the
// volume) previewed in at most 300 ms, from selecting its row to the image
// on screen, with reading, inflating, decoding and scaling on the worker.
// Two image kinds: an uncompressed BMP (inflate-bound) and a PNG of noise
// (decode-bound).
#include "MainForm.h"
#include "VolumeBuilder.h"

#include <QAction>
#include <QApplication>
#include <QBuffer>
#include <QEventLoop>
#include <QFileDialog>
#include <QImage>
#include <QSplitter>
#include <QTableView>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <filesystem>
#include <random>

namespace {

using namespace olven;
using namespace olven::viewer;
using namespace olven::viewer::qt;

// Noise, so that neither the volume's zlib nor PNG's own compression makes
// the image small; Alpha adds a random fourth channel.
std::string ImageBytes(const char* Format, int Width, int Height, bool Alpha) {
    QImage Image(Width, Height, Alpha ? QImage::Format_ARGB32 : QImage::Format_RGB32);
    std::mt19937 Random(1);
    for (int Y = 0; Y < Height; ++Y) {
        auto* Line = reinterpret_cast<QRgb*>(Image.scanLine(Y));
        for (int X = 0; X < Width; ++X)
            Line[X] = static_cast<QRgb>(Random()) | (Alpha ? 0 : 0xFF000000u);
    }
    QByteArray Bytes;
    QBuffer Buffer(&Bytes);
    Buffer.open(QIODevice::WriteOnly);
    Image.save(&Buffer, Format);
    return Bytes.toStdString();
}

// The volume with both images, made once next to the program.
const std::string& ImageVolume() {
    static const std::string Path = [] {
        const std::string P = std::string(OLVEN_BENCH_DIR) + "/viewer-images.pak";
        if (!std::filesystem::exists(P)) {
            // Both just below 16 MiB: 24-bit BMP of 2360 x 2368 pixels,
            // PNG of 2040 x 2040 pixels with alpha.
            const std::string Bmp = ImageBytes("BMP", 2360, 2368, false);
            const std::string Png = ImageBytes("PNG", 2040, 2040, true);
            std::fprintf(stderr, "image entries: BMP %zu bytes, PNG %zu bytes\n", Bmp.size(), Png.size());
            test::Vol()
                .Add(test::File("image.bmp", Bmp).Compressed(1))
                .Add(test::File("image.png", Png).Compressed(1))
                .WriteTo(P);
        }
        return P;
    }();
    return Path;
}

void BM_PreviewImage16M(benchmark::State& State, const QString& Name) {
    TfrmMain Main({});
    QCoreApplication::sendPostedEvents(&Main, DoLoadEvent);
    Main.Hooks.OpenDialog = [](QFileDialog&) {
        return std::optional<QString>(QString::fromStdString(ImageVolume()));
    };
    Main.Hooks.ShowLogModal = [](TdlgLog&) {};
    Main.resize(1200, 700);
    Main.show();
    Main.btnFileNameClick(&Main);
    Main.mmiPreview->trigger();
    Main.splFileView->setSizes({200, 400, 600});
    QCoreApplication::processEvents();
    int Row = -1;
    for (int R = 0; R < Main.ListModel().Count(); ++R)
        if (Main.ListModel().CellText(R, TEntryListModel::colName) == Name)
            Row = R;
    QItemSelectionModel& Selection = *Main.livFileView->selectionModel();
    for (auto _ : State) {
        State.PauseTiming();
        Selection.clearCurrentIndex();
        Main.pnlPreview->Clear();
        QCoreApplication::processEvents();
        QEventLoop Loop;
        QObject::connect(Main.pnlPreview, &TPreviewPane::PreviewShown, &Loop, &QEventLoop::quit);
        QTimer::singleShot(10000, &Loop, &QEventLoop::quit);
        State.ResumeTiming();
        Selection.setCurrentIndex(Main.ListModel().index(Row, 0), QItemSelectionModel::ClearAndSelect);
        Loop.exec();
        Main.pnlPreview->repaint();
    }
    const TPreview& Shown = Main.pnlPreview->Shown();
    if (Shown.Kind != TPreview::pkImage)
        State.SkipWithError("no image was shown");
    State.counters["bytes"] = static_cast<double>(Main.ListModel().Entry(Row)->Data.Size);
    State.counters["width"] = Shown.Picture.width();
}
BENCHMARK_CAPTURE(BM_PreviewImage16M, bmp, QStringLiteral("image.bmp"))
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MinTime(2.0);
BENCHMARK_CAPTURE(BM_PreviewImage16M, png, QStringLiteral("image.png"))
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MinTime(2.0);

} // namespace
