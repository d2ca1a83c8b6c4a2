// Find in Contents on the real window: the small corpus (50,000 files)
// searched for a string and for a regular expression, from Edit > Find in
// Contents... to the matches shown and painted, measured side by side in one
// run with olvenpak grep and olvenpak test of the same volume by
// bench/viewer/find-in-contents.sh, which names it in OLVEN_SEARCH_VOLUME.
#include "MainForm.h"

#include <QApplication>
#include <QCheckBox>
#include <QFileDialog>
#include <QLineEdit>
#include <QTableView>

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>
#include <string>

namespace {

using namespace olven;
using namespace olven::viewer;
using namespace olven::viewer::qt;

// The patterns of bench/grep/run.sh.
constexpr const char* FixedPattern = "kathubazen";
constexpr const char* RegularPattern = "\\bthu[a-z]*zen\\b";

void FindInContents(benchmark::State& State, const char* Pattern, bool Regular) {
    const char* Volume = std::getenv("OLVEN_SEARCH_VOLUME");
    if (Volume == nullptr) {
        State.SkipWithError("OLVEN_SEARCH_VOLUME names the volume to search");
        return;
    }
    auto Main = std::make_unique<TfrmMain>(std::vector<std::string>{});
    QCoreApplication::sendPostedEvents(Main.get(), DoLoadEvent);
    Main->Hooks.OpenDialog = [Volume](QFileDialog&) {
        return std::optional<QString>(QString::fromUtf8(Volume));
    };
    Main->Hooks.ShowLogModal = [](TdlgLog&) {};
    Main->Hooks.ContentSearchDialog = [&](TdlgContentSearch& Dialog) {
        Dialog.edtPattern->setText(QString::fromUtf8(Pattern));
        Dialog.chkRegular->setChecked(Regular);
        return true;
    };
    Main->resize(1200, 800);
    Main->show();
    QCoreApplication::processEvents();
    Main->btnFileNameClick(nullptr);
    for (auto _ : State) {
        Main->mmiFindInContents->trigger();
        Main->livFileView->viewport()->repaint();
        State.PauseTiming();
        const bool Shown = Main->Session().List().ShowsContentMatches();
        State.counters["matches"] = static_cast<double>(Main->Session().List().Count());
        State.ResumeTiming();
        if (!Shown) {
            State.SkipWithError("the matches were not shown");
            break;
        }
    }
}

void BM_FindInContentsFixed(benchmark::State& State) {
    FindInContents(State, FixedPattern, false);
}
BENCHMARK(BM_FindInContentsFixed)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);

void BM_FindInContentsRegular(benchmark::State& State) {
    FindInContents(State, RegularPattern, true);
}
BENCHMARK(BM_FindInContentsRegular)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);

} // namespace
