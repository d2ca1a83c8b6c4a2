// olvenpak test [--json] [-j N] [--codepage CP] [--include P] [--exclude P] VOLUME
//
// Reads every file entry the way extraction does, writing nothing, and checks
// what extraction does not: a zlib stream must end with a valid check value
// right at Size bytes, and a stored entry's bytes must lie inside the file.
// Before that, the map of the volume's bytes (from the records read, so it
// costs no more than the walk): each finding is a warning on stderr. A
// volume whose reading reported an error is not mapped.
// Text: one line per damaged entry on stdout ("path: problem"), then a
// summary line. JSON Lines: one object per file entry tested, then one
// summary object with the map. Exit status 1 when any entry is damaged or
// the reader reported an error.
#include "Cli.h"
#include "Commands.h"
#include "EntryCheck.h"
#include "EntryPath.h"
#include "Format.h"
#include "IntegrityMap.h"
#include "Interrupt.h"
#include "Json.h"
#include "Messages.h"
#include "Strings.h"

#include <optional>

namespace olven::cli {

namespace {


// The paths named in a finding: the first few, then how many more.
constexpr std::size_t NamedInLine = 5;
constexpr std::size_t NamedInJson = 10;

std::string Names(const std::vector<const TOlvenPakEntry*>& Entries, const TCodePage& CodePage) {
    std::string Text;
    const std::size_t Shown = std::min(Entries.size(), NamedInLine);
    for (std::size_t I = 0; I < Shown; ++I) {
        if (I > 0)
            Text += str::DiffFieldSeparator;
        Text += Format(str::MapName, {DecodedPath(*Entries[I], CodePage)});
    }
    if (Shown < Entries.size())
        Text = Format(str::MapNames, {Text, static_cast<std::uint64_t>(Entries.size() - Shown)});
    return Text;
}

void ReportMap(const TIntegrityMap& Map, const TCodePage& CodePage, TMessageLog& Log) {
    const auto Last = [](const TByteRange& R) { return R.End - 1; };
    for (const TIntegrityMap::TOverlap& O : Map.Overlaps)
        Log.Add(mkWarning, O.Shared ? Format(str::MapShared, {static_cast<std::uint64_t>(O.Entries.size()),
                                                              static_cast<std::int64_t>(O.Range.Size()),
                                                              O.Range.Begin, Names(O.Entries, CodePage)})
                                    : Format(str::MapOverlap,
                                             {static_cast<std::uint64_t>(O.Entries.size()), O.Range.Begin,
                                              Last(O.Range), Names(O.Entries, CodePage)}));
    for (const auto& E : Map.Outside)
        Log.Add(mkWarning, Format(str::MapOutside, {DecodedPath(*E.Entry, CodePage), E.Range.Begin,
                                                    Last(E.Range), Map.FileSize}));
    for (const auto& E : Map.InHeader)
        Log.Add(mkWarning,
                Format(str::MapInHeader, {DecodedPath(*E.Entry, CodePage), E.Range.Begin, Last(E.Range)}));
    if (!Map.InTree.empty()) {
        std::vector<const TOlvenPakEntry*> Entries;
        for (const auto& E : Map.InTree)
            Entries.push_back(E.Entry);
        Log.Add(mkWarning,
                Format(str::MapInTree, {Map.Tree.Begin, Last(Map.Tree), Names(Entries, CodePage)}));
    }
    if (Map.Unclaimed > 0) {
        std::string Runs;
        for (const TByteRange& Run : Map.LargestRuns) {
            if (!Runs.empty())
                Runs += str::DiffFieldSeparator;
            Runs += Format(str::MapRun, {static_cast<std::int64_t>(Run.Size()), Run.Begin});
        }
        Log.Add(mkWarning, Format(str::MapUnclaimed, {static_cast<std::int64_t>(Map.Unclaimed),
                                                      static_cast<std::int64_t>(Map.UnclaimedRuns), Runs}));
    }
}

void Range(TJsonWriter& W, const TByteRange& R) {
    Key(W, "begin");
    W.Int64(R.Begin);
    Key(W, "end");
    W.Int64(R.End);
}

void WriteSummary(TJsonWriter& W, std::uint32_t Tested, std::uint32_t Damaged, const TIntegrityMap* Mapped,
                  const TCodePage& CodePage) {
    W.StartObject();
    Key(W, "summary");
    W.Bool(true);
    Key(W, "tested");
    W.Uint(Tested);
    Key(W, "damaged");
    W.Uint(Damaged);
    Key(W, "mapped");
    W.Bool(Mapped != nullptr);
    if (Mapped == nullptr) {
        W.EndObject();
        return;
    }
    const TIntegrityMap& Map = *Mapped;
    Key(W, "fileSize");
    W.Int64(Map.FileSize);
    Key(W, "tree");
    W.StartObject();
    Range(W, Map.Tree);
    W.EndObject();
    Key(W, "overlaps");
    W.StartArray();
    for (const TIntegrityMap::TOverlap& O : Map.Overlaps) {
        W.StartObject();
        Range(W, O.Range);
        Key(W, "shared");
        W.Bool(O.Shared);
        Key(W, "count");
        W.Uint64(O.Entries.size());
        Key(W, "paths");
        W.StartArray();
        for (std::size_t I = 0; I < O.Entries.size() && I < NamedInJson; ++I)
            String(W, DecodedPath(*O.Entries[I], CodePage));
        W.EndArray();
        W.EndObject();
    }
    W.EndArray();
    for (const auto& [Name, List] : {std::pair{"outside", &Map.Outside}, std::pair{"inHeader", &Map.InHeader},
                                     std::pair{"inTree", &Map.InTree}}) {
        Key(W, Name);
        W.StartArray();
        for (const auto& E : *List) {
            W.StartObject();
            Key(W, "path");
            String(W, DecodedPath(*E.Entry, CodePage));
            Range(W, E.Range);
            W.EndObject();
        }
        W.EndArray();
    }
    Key(W, "unclaimed");
    W.StartObject();
    Key(W, "bytes");
    W.Uint64(Map.Unclaimed);
    Key(W, "runs");
    W.Uint64(Map.UnclaimedRuns);
    Key(W, "largest");
    W.StartArray();
    for (const TByteRange& Run : Map.LargestRuns) {
        W.StartObject();
        Range(W, Run);
        W.EndObject();
    }
    W.EndArray();
    W.EndObject();
    W.EndObject();
}

} // namespace

int RunTest(TCommandContext& Context) {
    const TArguments& Args = Context.Args;
    const std::string& VolumeFileName = Args.Operands[0];
    TOutput& Out = Context.Out;
    TOutput& Err = Context.Err;
    TMessageLog Log(Err);
    TOlvenPakVolume Volume;
    LoadVolume(Volume, VolumeFileName, Args.CodePage, Log, Err);
    if (!Volume.IsOpen())
        return 1;
    const std::optional<TEntrySelection> Selection = SelectEntries(Args, Volume, Log);

    // The map, unless the reader stopped at an error: records it did not
    // read would show as bytes nobody claims. The volume's size is the one
    // the checks see, through a handle of their own.
    std::optional<TIntegrityMap> Map;
    if (!Log.HasErrors()) {
        TErrorCode SizeError = 0;
        std::int64_t FileSize = 0;
        if (const auto File = NativeFileSystem().OpenRead(VolumeFileName, SizeError))
            FileSize = File->Size();
        Map = MapVolume(Volume.Root(), Volume.Header(), FileSize);
        ReportMap(*Map, Volume.CodePage, Log);
    }
    Err.Flush();

    std::uint32_t Tested = 0, Damaged = 0;
    TInterruptGuard Interrupts;
    TPathsInOrder Paths(Volume.Root(), Volume.CodePage);
    TJsonBuffer Buffer;
    TJsonWriter Writer(Buffer);
    auto Report = [&](const TOlvenPakEntry& Entry, const std::string& Problem) {
        ++Tested;
        if (!Problem.empty())
            ++Damaged;
        if (!Args.Json) {
            if (!Problem.empty())
                Out.Line(Format(str::TestProblem, {EscapeControls(Paths.PathOf(Entry)), Problem}));
            return;
        }
        Buffer.Clear();
        Writer.Reset(Buffer);
        Writer.StartObject();
        Key(Writer, "path");
        String(Writer, Paths.PathOf(Entry));
        Key(Writer, "intact");
        Writer.Bool(Problem.empty());
        if (!Problem.empty()) {
            Key(Writer, "problem");
            String(Writer, Problem);
        }
        Writer.EndObject();
        Out.Line(JsonText(Buffer));
    };
    std::function<bool(const TOlvenPakEntry&)> Keep;
    if (Selection)
        Keep = [&](const TOlvenPakEntry& Entry) { return Selection->Kept(Entry); };
    std::string OpenError;
    // What was found before a stop stands; there is no summary of a part.
    if (const std::optional<int> Stopped = RunInterruptible(Err, [&] {
            OpenError = CheckEntriesData(Volume.Root(), VolumeFileName, NativeFileSystem(), Args.Threads,
                                         Report, &InterruptRequested(), Keep);
        }))
        return *Stopped;
    if (!OpenError.empty()) {
        Err.Line(TMessageLog::LineOf(mkError, ErrorBoxText(OpenError)));
        return 1;
    }
    if (Args.Json) {
        Buffer.Clear();
        Writer.Reset(Buffer);
        WriteSummary(Writer, Tested, Damaged, Map ? &*Map : nullptr, Volume.CodePage);
        Out.Line(JsonText(Buffer));
    } else if (Damaged == 0) {
        Out.Line(Format(str::TestSummaryOk, {Tested}));
    } else {
        Out.Line(Format(str::TestSummaryDamaged, {Tested, Damaged}));
    }
    return Damaged != 0 || Log.HasErrors() ? 1 : 0;
}

} // namespace olven::cli
