// Open of the 1,000,000-entry / 10,000-directory volume, and its JSON Lines
// listing with the two JSON libraries at hand.
//
//   OLVEN_BENCH_VOLUME=/path/to/volume.pak olven_bench_list
//
// Without OLVEN_BENCH_VOLUME the volume is generated once next to the
// program with olven-genvolume --entries 1000000 --dirs 10000.
#include "List.h"
#include "OlvenPak.h"
#include "Output.h"

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

using namespace olven;

// Finds the volume, or generates it, on the first call and returns the same path from then on. A
// failing generator ends the program, so callers always get a path.
std::string VolumePath() {
    static const std::string Path = [] {
        // A variable that is set but empty counts as not set.
        if (const char* Given = std::getenv("OLVEN_BENCH_VOLUME"); Given != nullptr && *Given != 0)
            return std::string(Given);
        const std::string Default = OLVEN_BENCH_VOLUME_DEFAULT;
        if (!std::filesystem::exists(Default)) {
            const std::string Command =
                std::string("\"") + OLVEN_GENVOLUME + "\" --entries 1000000 --dirs 10000 \"" + Default + "\"";
            // Runs through the shell, hence the quotes around both paths, which may have spaces.
            if (std::system(Command.c_str()) != 0) {
                std::fprintf(stderr, "cannot generate %s\n", Default.c_str());
                std::exit(1);
            }
        }
        return Default;
    }();
    return Path;
}

// The volume opened once for the listing benchmarks.
const TOlvenPakVolume& OpenedVolume() {
    // Opened by the initializer of Opened below, so it must be declared before it. Both are
    // static: the open happens once, and its outcome is checked on each call.
    static TOlvenPakVolume Volume;
    static const bool Opened = [] {
        bool Failed = false;
        // Open reports its trouble through this callback, so it has to be set first. One message
        // of kind mkError is enough to reject the volume; other kinds are let through.
        Volume.OnMessage = [&Failed](int Kind, const std::string&) { Failed |= Kind == mkError; };
        Volume.Open(VolumePath());
        return !Failed;
    }();
    if (!Opened) {
        std::fprintf(stderr, "the benchmark volume has errors\n");
        std::exit(1);
    }
    return Volume;
}

// Opened once and shared by all runs, so that a listing is measured without the cost of a disk.
std::FILE* DevNull() {
    static std::FILE* File = std::fopen("/dev/null", "wb");
    return File;
}

// The same JSON Lines as olven::cli::WriteJsonLines, built with nlohmann-json.
void WriteJsonLinesNlohmann(const TOlvenPakEntry& Root, const TCodePage& CodePage, cli::TOutput& Out) {
    cli::ForEachDecodedPath(
        Root, CodePage,
        [&](const TOlvenPakEntry& Entry, std::uint32_t Depth, std::string_view Path, std::string_view Name) {
            const TOlvenPakEntryData& D = Entry.Data;
            // The ordered kind keeps the keys as they are inserted, where plain nlohmann::json
            // sorts them. The order of the lines below is therefore the order in the output and
            // must match the other writer's.
            nlohmann::ordered_json J;
            J["path"] = Path;
            J["depth"] = Depth;
            // The decoded name handed in by the walk, not the raw bytes in D.Name: dump() throws
            // on text that is not valid UTF-8.
            J["Name"] = Name;
            J["Flags"] = D.Flags;
            J["DataOffset"] = D.DataOffset;
            J["CreationTime"] = D.CreationTime;
            J["LastAccessTime"] = D.LastAccessTime;
            J["LastWriteTime"] = D.LastWriteTime;
            J["Attributes"] = D.Attributes;
            J["Encryption"] = D.Encryption;
            J["Compression"] = D.Compression;
            J["PackedSize"] = D.PackedSize;
            J["Size"] = D.Size;
            J["ChildCount"] = D.ChildCount;
            J["Count"] = static_cast<unsigned>(Entry.Count());
            Out.Line(J.dump());
        });
}

// Times Open alone, on a volume object of its own. The shared volume is opened before the loop,
// which stops the program if the file has errors, gives the number of entries, and means that the
// file has been read once before the timing starts.
void BM_Open(benchmark::State& State) {
    const std::string Path = VolumePath();
    const TOlvenPakEntry& Opened = OpenedVolume().Root();
    const double Entries = static_cast<double>(CountDirectories(Opened) + CountFiles(Opened));
    TOlvenPakVolume Volume;
    for (auto _ : State) {
        Volume.Open(Path);
        // Uses a result of the open, so that the compiler can't drop the work.
        benchmark::DoNotOptimize(Volume.Root().Count());
        // Closing frees the whole tree of the last open and is kept out of the time; the next
        // round starts with a closed volume.
        State.PauseTiming();
        Volume.Close();
        State.ResumeTiming();
    }
    State.counters["entries"] = Entries;
    // The flags multiply the entries by the iterations, divide by the time and invert, which gives
    // seconds per entry. A million entries in 0.5 s are 5e-7, shown as 500n.
    State.counters["ns_per_entry"] = benchmark::Counter(
        Entries, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_Open)->Unit(benchmark::kMillisecond)->UseRealTime();

// The writer is a template argument, so both libraries run through the same loop and differ in
// nothing else.
template <void (*Write)(const TOlvenPakEntry&, const TCodePage&, cli::TOutput&)>
void BM_ListJson(benchmark::State& State) {
    const TOlvenPakVolume& Volume = OpenedVolume();
    const TCodePage CodePage;
    for (auto _ : State) {
        cli::TOutput Out(DevNull());
        Write(Volume.Root(), CodePage, Out);
        // Inside the timed loop, so that the output still held back is part of the measurement.
        Out.Flush();
    }
}
BENCHMARK_TEMPLATE(BM_ListJson, cli::WriteJsonLines)
    ->Name("BM_ListJson/RapidJSON")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_TEMPLATE(BM_ListJson, WriteJsonLinesNlohmann)
    ->Name("BM_ListJson/nlohmann")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// Both writers must give the same bytes, or the comparison means nothing.
bool SameOutput() {
    TOlvenPakEntry Root;
    Root.Data.Flags = PakRootFlags;
    auto Child = std::make_unique<TOlvenPakEntry>();
    // A byte above ASCII, a quote, a backslash and a control character: the cases where decoding
    // and escaping could differ between the writers.
    Child->Data.Name = "a\xE9\"\\\x01";
    // A negative offset and the greatest unsigned values show whether both writers treat sign and
    // width alike.
    Child->Data.DataOffset = -5;
    Child->Data.CreationTime = 0xFFFFFFFFFFFFFFFFull;
    Child->Data.Size = 0xFFFFFFFFu;
    Root.AddChild(std::move(Child));
    const TCodePage CodePage;
    std::string A, B;
    {
        // The inner block ends the life of the output object before its string is compared.
        cli::TOutput Out(A);
        cli::WriteJsonLines(Root, CodePage, Out);
    }
    {
        cli::TOutput Out(B);
        WriteJsonLinesNlohmann(Root, CodePage, Out);
    }
    // Prints both texts, so that the difference can be seen at once.
    if (A != B)
        std::fprintf(stderr, "the two JSON writers differ:\n%s%s", A.c_str(), B.c_str());
    return A == B;
}

} // namespace

int main(int argc, char** argv) {
    // Comes before anything is measured and needs no volume, so a difference shows up without a
    // long wait.
    if (!SameOutput())
        return 1;
    benchmark::Initialize(&argc, argv);
    // A mistyped option ends the program here instead of starting a long run without it.
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
