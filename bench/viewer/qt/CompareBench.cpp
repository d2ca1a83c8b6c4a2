// The comparison's speed targets, on the real window: the small corpus's
// two versions (50,000 files, 300 of them changed) compared by their stored
// fields and shown, from File > Compare With... to the bar, the tree and
// the list painted (target: at most 1 s); and with their contents, from the
// command to the contents' comparison shown (target: at most 1.5 x
// `olvenpak diff --content` of the same two, measured side by side in one
// run by bench/viewer/compare.sh, which names them in OLVEN_COMPARE_OLD and
// OLVEN_COMPARE_NEW).
#include "MainForm.h"

#include <QApplication>
#include <QFileDialog>
#include <QPushButton>
#include <QTableView>
#include <QTreeView>

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>
#include <string>

namespace {

using namespace olven;
using namespace olven::viewer;
using namespace olven::viewer::qt;

struct TComparing {
    std::string Old, New;
    std::string Answer;
    std::unique_ptr<TfrmMain> Main;

    // The new version open in a shown window; false without the two.
    bool Open(benchmark::State& State) {
        const char* OldPath = std::getenv("OLVEN_COMPARE_OLD");
        const char* NewPath = std::getenv("OLVEN_COMPARE_NEW");
        if (OldPath == nullptr || NewPath == nullptr) {
            State.SkipWithError("OLVEN_COMPARE_OLD and OLVEN_COMPARE_NEW name the two versions");
            return false;
        }
        Old = OldPath;
        New = NewPath;
        Main = std::make_unique<TfrmMain>(std::vector<std::string>{});
        QCoreApplication::sendPostedEvents(Main.get(), DoLoadEvent);
        Main->Hooks.OpenDialog = [this](QFileDialog&) {
            return std::optional<QString>(QString::fromStdString(Answer));
        };
        Main->Hooks.ShowLogModal = [](TdlgLog&) {};
        Main->resize(1200, 800);
        Main->show();
        QCoreApplication::processEvents();
        Answer = New;
        Main->btnFileNameClick(nullptr);
        Answer = Old;
        return true;
    }
    void Paint() {
        Main->pnlCompare->repaint();
        Main->trvFileView->viewport()->repaint();
        Main->livFileView->viewport()->repaint();
    }
    void Compare() {
        Main->mmiCompareWith->trigger();
        Paint();
    }
    void CompareContents() {
        Main->pnlCompare->btnCompareContents->click();
        Paint();
    }
    // Checks what was shown and ends it, off the clock.
    bool End(benchmark::State& State, bool Contents) {
        const logic::TVolumeComparison* C = Main->Session().Comparison();
        if (C == nullptr || C->ContentsCompared() != Contents) {
            State.SkipWithError("the comparison was not shown");
            return false;
        }
        State.counters["changes"] = static_cast<double>(C->Added() + C->Removed() + C->Changed());
        Main->pnlCompare->btnEndCompare->click();
        QCoreApplication::processEvents();
        return true;
    }
};

void BM_CompareStoredFields(benchmark::State& State) {
    TComparing W;
    if (!W.Open(State))
        return;
    for (auto _ : State) {
        W.Compare();
        State.PauseTiming();
        const bool Shown = W.End(State, false);
        State.ResumeTiming();
        if (!Shown)
            break;
    }
}
BENCHMARK(BM_CompareStoredFields)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);

// The command, then the contents on request: the whole way to the bytes'
// verdict shown, as olvenpak diff --content goes from the files to it.
void BM_CompareWithContents(benchmark::State& State) {
    TComparing W;
    if (!W.Open(State))
        return;
    for (auto _ : State) {
        W.Compare();
        W.CompareContents();
        State.PauseTiming();
        const bool Shown = W.End(State, true);
        State.ResumeTiming();
        if (!Shown)
            break;
    }
}
BENCHMARK(BM_CompareWithContents)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(5.0);

} // namespace
