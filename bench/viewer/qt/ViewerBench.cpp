// The viewer's speed targets, measured on the real window:
//   - selecting a directory of 100,000 entries fills the list and paints it
//     (target: at most 100 ms);
//   - a volume of 1,000,000 file entries in 10,000 directories: building the
//     tree view from the loaded entry tree, expanding it and painting it
//     (target: at most 1 s), and the whole open from the file on;
//   - sorting those 100,000 rows by a header click, by name and by size, and
//     painting them (target: at most 100 ms);
//   - one keystroke in the find field filtering them (target: at most 50 ms);
//   - Enter in the find field searching the 1,000,000-entry volume and
//     showing the matches (target: at most 300 ms);
//   - in daily use, one directory of 1,000,000 entries, its names numbered
//     in stored order and shuffled: selecting it, the first sort by name and
//     the reverse, a filter keystroke unsorted and sorted, and coming back
//     to it sorted (target: at most 300 ms each on two cores, 500 ms on one).
//
//   olven_bench_viewer [--benchmark_filter=...]
//
// The volumes are generated once next to the program with olven-genvolume.
// Without a display the offscreen platform is used.
#include "GeneratedVolume.h"
#include "MainForm.h"

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QHeaderView>
#include <QLineEdit>
#include <QSettings>
#include <QTableView>
#include <QTreeView>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

namespace {

using namespace olven;
using namespace olven::viewer;
using namespace olven::viewer::qt;

using bench::Generated;

// A shown main window that opens Path the way File > Open... does.
std::unique_ptr<TfrmMain> Window(const std::string& Path) {
    auto Main = std::make_unique<TfrmMain>(std::vector<std::string>{});
    QCoreApplication::sendPostedEvents(Main.get(), DoLoadEvent);
    Main->Hooks.OpenDialog = [Path](QFileDialog&) {
        return std::optional<QString>(QString::fromStdString(Path));
    };
    Main->Hooks.ShowLogModal = [](TdlgLog&) {};
    Main->show();
    QCoreApplication::processEvents();
    return Main;
}

void Select(TfrmMain& Main, const QModelIndex& Node) {
    Main.trvFileView->selectionModel()->setCurrentIndex(Node, QItemSelectionModel::ClearAndSelect);
}

// Selecting the volume's one big directory and painting it, the root
// selected in between off the clock.
void SelectBigDirectory(benchmark::State& State, TfrmMain& Main) {
    const QModelIndex Root = Main.TreeModel().index(0, 0);
    const QModelIndex Big = Main.TreeModel().index(0, 0, Root);
    for (auto _ : State) {
        State.PauseTiming();
        Select(Main, Root);
        QCoreApplication::processEvents();
        State.ResumeTiming();
        Select(Main, Big);
        Main.livFileView->viewport()->repaint();
        Main.livFileView->horizontalHeader()->viewport()->repaint();
    }
}

// A header click on Column and the paint, each time on the big directory
// selected anew: no sort keys or ranks kept from the last click.
void SortFresh(benchmark::State& State, TfrmMain& Main, int Column) {
    const QModelIndex Root = Main.TreeModel().index(0, 0);
    const QModelIndex Big = Main.TreeModel().index(0, 0, Root);
    for (auto _ : State) {
        State.PauseTiming();
        Main.ListModel().BeginUpdate();
        Main.Session().List().SetSort(TEntryListModel::NoSort, false);
        Main.Session().List().ForgetRanks();
        Main.ListModel().EndUpdate();
        Select(Main, Root);
        Select(Main, Big);
        QCoreApplication::processEvents();
        State.ResumeTiming();
        Main.livFileViewColumnClick(Column);
        Main.livFileView->viewport()->repaint();
    }
}

// Typing the last character of a pattern into the find field and taking it
// back, in turn, with the list painted after each: by default a pattern that
// keeps a tenth of the million names and one that keeps a hundredth, with
// All two that keep them all.
void FilterKeystrokes(benchmark::State& State, TfrmMain& Main, bool All = false) {
    Main.mmiFindClick(nullptr);
    const QString Texts[] = {All ? QStringLiteral("file") : QStringLiteral("file00"),
                             All ? QStringLiteral("file0") : QStringLiteral("file009")};
    int Turn = 0;
    for (auto _ : State) {
        Main.edtFind->setText(Texts[Turn]);
        Main.livFileView->viewport()->repaint();
        Turn = 1 - Turn;
    }
}

void BM_SelectDirectory100k(benchmark::State& State) {
    auto Main = Window(Generated("viewer-100k.pak", "--entries 100000 --dirs 1"));
    Main->btnFileNameClick(Main.get());
    SelectBigDirectory(State, *Main);
    if (Main->ListModel().Count() != 100000)
        State.SkipWithError("the directory does not hold 100,000 entries");
    State.counters["rows"] = Main->ListModel().Count();
}
BENCHMARK(BM_SelectDirectory100k)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

void BM_BuildTree1M(benchmark::State& State) {
    auto Main = Window(Generated("viewer-1m.pak", "--entries 1000000 --dirs 10000"));
    Main->btnFileNameClick(Main.get());
    TEntryTreeModel& Tree = Main->TreeModel();
    for (auto _ : State) {
        Main->ViewsChanging();
        Main->Session().Tree().Reset(&Main->Volume().Root(), &Main->Volume().CodePage);
        Main->TreeChanged();
        Main->ListChanged();
        Main->trvFileView->expandRecursively(Tree.index(0, 0));
        Main->trvFileView->viewport()->repaint();
    }
    State.counters["nodes"] = Tree.NodeCount();
}
BENCHMARK(BM_BuildTree1M)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

void BM_Open1M(benchmark::State& State) {
    auto Main = Window(Generated("viewer-1m.pak", "--entries 1000000 --dirs 10000"));
    for (auto _ : State) {
        Main->btnFileNameClick(Main.get());
        Main->trvFileView->viewport()->repaint();
        Main->livFileView->viewport()->repaint();
    }
    State.counters["nodes"] = Main->TreeModel().NodeCount();
}
BENCHMARK(BM_Open1M)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);

// The 100,000-entry (or the 1,000,000-entry) directory selected, rows in
// stored order; the million's names numbered in that order or shuffled.
std::unique_ptr<TfrmMain> BigDirectory(bool Million = false, bool Shuffled = false) {
    auto Main =
        !Million   ? Window(Generated("viewer-100k.pak", "--entries 100000 --dirs 1"))
        : Shuffled ? Window(Generated("viewer-1m-flat-shuffled.pak", "--entries 1000000 --dirs 1 --shuffled"))
                   : Window(Generated("viewer-1m-flat.pak", "--entries 1000000 --dirs 1"));
    Main->btnFileNameClick(Main.get());
    Select(*Main, Main->TreeModel().index(0, 0, Main->TreeModel().index(0, 0)));
    QCoreApplication::processEvents();
    return Main;
}

void BM_Sort100k(benchmark::State& State) {
    auto Main = BigDirectory();
    const int Column = static_cast<int>(State.range(0));
    SortFresh(State, *Main, Column);
    if (Main->ListModel().Count() != 100000 || Main->ListModel().SortColumn() != Column)
        State.SkipWithError("not 100,000 sorted rows");
}
BENCHMARK(BM_Sort100k)
    ->Arg(TEntryListModel::colName)
    ->Arg(TEntryListModel::colSize)
    ->ArgNames({"column"})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MinTime(2.0);

void BM_FilterKeystroke100k(benchmark::State& State) {
    auto Main = BigDirectory();
    FilterKeystrokes(State, *Main);
    State.counters["rows"] = Main->ListModel().Count();
}
BENCHMARK(BM_FilterKeystroke100k)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

void BM_WholeVolumeSearch1M(benchmark::State& State) {
    auto Main = Window(Generated("viewer-1m.pak", "--entries 1000000 --dirs 10000"));
    Main->btnFileNameClick(Main.get());
    Main->mmiFindClick(nullptr);
    Main->edtFind->setText(QStringLiteral("*00123*"));
    for (auto _ : State) {
        Main->edtFindReturn(nullptr);
        Main->livFileView->viewport()->repaint();
    }
    if (!Main->ListModel().ShowsFound() || Main->ListModel().Count() == 0)
        State.SkipWithError("no matches shown");
    State.counters["matches"] = Main->ListModel().Count();
}
BENCHMARK(BM_WholeVolumeSearch1M)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

// The daily-use cases run on the million names in stored order (names:0)
// and shuffled (names:1).
bool ShuffledNames(const benchmark::State& State) {
    return State.range(0) != 0;
}

void BM_SelectDirectory1M(benchmark::State& State) {
    auto Main = BigDirectory(true, ShuffledNames(State));
    SelectBigDirectory(State, *Main);
    if (Main->ListModel().Count() != 1000000)
        State.SkipWithError("the directory does not hold 1,000,000 entries");
}
BENCHMARK(BM_SelectDirectory1M)
    ->Arg(0)
    ->Arg(1)
    ->ArgNames({"names"})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MinTime(3.0);

void BM_SortByName1M(benchmark::State& State) {
    auto Main = BigDirectory(true, ShuffledNames(State));
    SortFresh(State, *Main, TEntryListModel::colName);
    if (Main->ListModel().Count() != 1000000 || Main->ListModel().SortColumn() != TEntryListModel::colName)
        State.SkipWithError("not 1,000,000 sorted rows");
}
BENCHMARK(BM_SortByName1M)
    ->Arg(0)
    ->Arg(1)
    ->ArgNames({"names"})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MinTime(3.0);

// The second click on "Name" of a list just sorted by it: the other
// direction, then the first again off the clock.
void BM_ReverseByName1M(benchmark::State& State) {
    auto Main = BigDirectory(true, ShuffledNames(State));
    for (auto _ : State) {
        State.PauseTiming();
        Main->ListModel().BeginUpdate();
        Main->Session().List().SetSort(TEntryListModel::colName, false);
        Main->ListModel().EndUpdate();
        QCoreApplication::processEvents();
        State.ResumeTiming();
        Main->livFileViewColumnClick(TEntryListModel::colName);
        Main->livFileView->viewport()->repaint();
    }
    if (Main->ListModel().SortOrder() != Qt::DescendingOrder)
        State.SkipWithError("not sorted by name descending");
}
BENCHMARK(BM_ReverseByName1M)
    ->Arg(0)
    ->Arg(1)
    ->ArgNames({"names"})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MinTime(3.0);

void BM_FilterKeystroke1M(benchmark::State& State) {
    auto Main = BigDirectory(true, ShuffledNames(State));
    FilterKeystrokes(State, *Main);
    State.counters["rows"] = Main->ListModel().Count();
}
BENCHMARK(BM_FilterKeystroke1M)
    ->Arg(0)
    ->Arg(1)
    ->ArgNames({"names"})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MinTime(3.0);

// The same keystrokes with the rows sorted by name.
void BM_FilterKeystrokeSorted1M(benchmark::State& State) {
    auto Main = BigDirectory(true, ShuffledNames(State));
    Main->livFileViewColumnClick(TEntryListModel::colName);
    FilterKeystrokes(State, *Main);
    if (Main->ListModel().SortColumn() != TEntryListModel::colName)
        State.SkipWithError("not sorted by name");
}
BENCHMARK(BM_FilterKeystrokeSorted1M)
    ->Arg(0)
    ->Arg(1)
    ->ArgNames({"names"})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MinTime(3.0);

// The same with keystrokes that keep every row.
void BM_FilterKeystrokeSortedAll1M(benchmark::State& State) {
    auto Main = BigDirectory(true, ShuffledNames(State));
    Main->livFileViewColumnClick(TEntryListModel::colName);
    FilterKeystrokes(State, *Main, true);
    if (Main->ListModel().SortColumn() != TEntryListModel::colName || Main->ListModel().Count() != 1000000)
        State.SkipWithError("not 1,000,000 rows sorted by name");
}
BENCHMARK(BM_FilterKeystrokeSortedAll1M)
    ->Arg(0)
    ->Arg(1)
    ->ArgNames({"names"})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MinTime(3.0);

// Back to the directory from the root while the rows are sorted by name:
// select, sort and paint.
void BM_ReturnSorted1M(benchmark::State& State) {
    auto Main = BigDirectory(true, ShuffledNames(State));
    Main->livFileViewColumnClick(TEntryListModel::colName);
    SelectBigDirectory(State, *Main);
    if (Main->ListModel().Count() != 1000000 || Main->ListModel().SortColumn() != TEntryListModel::colName)
        State.SkipWithError("not 1,000,000 rows sorted by name");
}
BENCHMARK(BM_ReturnSorted1M)
    ->Arg(0)
    ->Arg(1)
    ->ArgNames({"names"})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MinTime(3.0);

} // namespace

int main(int argc, char** argv) {
    if (std::getenv("QT_QPA_PLATFORM") == nullptr && std::getenv("DISPLAY") == nullptr &&
        std::getenv("WAYLAND_DISPLAY") == nullptr)
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication Application(argc, argv);
    // Recent volumes and the layout go to a settings file of the run's own.
    const QString Settings = QString::fromStdString(std::string(OLVEN_BENCH_DIR) + "/settings");
    QDir(Settings).removeRecursively();
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, Settings);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
