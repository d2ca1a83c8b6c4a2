// The logic's costs that a face sees: filling the list with a directory of
// 100,000 entries and sorting it by name, and extracting 20,000 files through
// the session (the job off the window's thread, progress coalesced into the
// window's queue) against the engine called directly, to show what the job
// and the progress cost on top of the engine.
#include "Extract.h"
#include "GeneratedVolume.h"
#include "RecordingFace.h"
#include "ViewerSession.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

namespace {

using namespace olven;
using namespace olven::viewer::logic;

using bench::Generated;

// Opening the volume and setting up the list stay outside the loop, so only refilling the same
// list from the root is timed.
void BM_FillList(benchmark::State& State) {
    TOlvenPakVolume Volume;
    Volume.Open(Generated("logic-flat-100k.pak", "--entries 100000"));
    TListRows List;
    // The list is given the address of the volume's code page; Volume is declared first and so
    // outlives List.
    List.SetCodePage(&Volume.CodePage);
    for (auto _ : State) {
        List.ShowDirectory(Volume.Root());
        benchmark::DoNotOptimize(List.Count());
    }
    State.SetItemsProcessed(State.iterations() * Volume.Root().Count());
}
BENCHMARK(BM_FillList)->Unit(benchmark::kMillisecond);

void BM_SortByName(benchmark::State& State) {
    TOlvenPakVolume Volume;
    Volume.Open(Generated("logic-flat-100k.pak", "--entries 100000"));
    TListRows List;
    List.SetCodePage(&Volume.CodePage);
    List.ShowDirectory(Volume.Root());
    bool Descending = false;
    for (auto _ : State) {
        // Flipped before use, so the first pass sorts descending, the second ascending, and no
        // pass asks for the direction the last one left.
        Descending = !Descending;
        List.SetSort(TListRows::colName, Descending);
        benchmark::DoNotOptimize(List.Entry(0));
    }
    State.SetItemsProcessed(State.iterations() * List.Count());
}
BENCHMARK(BM_SortByName)->Unit(benchmark::kMillisecond);

// The static is set on the first call, so the volume is generated only when an extraction
// benchmark runs, and both of them read the same file.
const std::string& ExtractVolume() {
    static const std::string Path = Generated("logic-extract-20k.pak", "--entries 20000 --dirs 100");
    return Path;
}
const std::string OutFolder = std::string(OLVEN_BENCH_DIR) + "/logic-out";

void BM_ExtractEngine(benchmark::State& State) {
    TOlvenPakVolume Volume;
    Volume.Open(ExtractVolume());
    for (auto _ : State) {
        // The previous pass's output is deleted off the clock, so each pass writes into a folder
        // that does not exist yet.
        State.PauseTiming();
        std::filesystem::remove_all(OutFolder);
        State.ResumeTiming();
        TExtractor Extractor;
        Extractor.RootPath = OutFolder;
        Extractor.VolumeFileName = ExtractVolume();
        Extractor.CodePage = Volume.CodePage;
        Extractor.Threads = static_cast<unsigned>(State.range(0));
        Extractor.ExtractEntry(Volume.Root());
    }
    State.SetItemsProcessed(State.iterations() * CountFiles(Volume.Root()));
}
// The argument is the thread count, 1 or 4. Wall time is used because the main thread's CPU time
// would leave out work done on other threads.
BENCHMARK(BM_ExtractEngine)->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ExtractSession(benchmark::State& State) {
    test::TRecordingFace Face;
    TViewerSession Session(Face, {ExtractVolume(), OutFolder});
    Face.Session = &Session;
    Session.ExtractThreads = static_cast<unsigned>(State.range(0));
    Session.OnWmDoLoad();
    for (auto _ : State) {
        State.PauseTiming();
        std::filesystem::remove_all(OutFolder);
        // Progress is emptied for each pass, but Tasks keeps adding up, which the average below
        // relies on: 600 tasks over 3 passes would report 200.
        Face.Progress.clear();
        State.ResumeTiming();
        Session.btnExtractAllClick();
    }
    State.counters["window tasks"] =
        static_cast<double>(Face.Tasks) / static_cast<double>(State.iterations());
    State.SetItemsProcessed(State.iterations() * CountFiles(Session.Volume().Root()));
}
BENCHMARK(BM_ExtractSession)->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
