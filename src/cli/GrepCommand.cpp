// olvenpak grep [-i] [-F | -E] [--json] [-j N] [--codepage CP] [--include P] [--exclude P] PATTERN VOLUME
//
// The lines of the file entries that hold a match of PATTERN, in the bytes
// extraction would write, in walk order: "PATH:OFFSET: LINE" for an entry
// that reads as text (LINE decoded from the code page), "PATH:OFFSET: binary
// data, N line(s) match" for any other, OFFSET the byte offset of the first
// match in the entry. A damaged entry is searched up to its damage and named
// on stderr. JSON Lines: one object per line, or per binary entry. Exit
// status as grep's: 0 when a line matched, 1 when none did, 2 on trouble (a
// pattern that cannot be used, a volume that could not be read whole,
// damaged data, a usage error).
#include "Cli.h"
#include "Commands.h"
#include "EntrySearch.h"
#include "Extract.h"
#include "Format.h"
#include "Interrupt.h"
#include "Json.h"
#include "Messages.h"
#include "Strings.h"

namespace olven::cli {

namespace {

constexpr int NoMatchStatus = 1;
constexpr int TroubleStatus = 2;

// The lines of a search as text or JSON, each entry's path made once for
// all its lines.
class TGrepWriter {
public:
    TGrepWriter(TOutput& Out, bool Json, const TOlvenPakVolume& Volume)
        : FOut(Out), FJson(Json), FCodePage(Volume.CodePage), FPaths(Volume.Root(), Volume.CodePage) {}

    // The entry's path as list prints it; entries come in walk order.
    const std::string& PathOf(const TOlvenPakEntry& Entry) {
        if (&Entry != FEntry) {
            FEntry = &Entry;
            FPath = FPaths.PathOf(Entry);
            FShownPath = EscapeControls(FPath);
        }
        return FPath;
    }

    void Line(const TOlvenPakEntry& Entry, const TMatchLine& Line) {
        const std::string& Path = PathOf(Entry);
        if (!FJson) {
            FOut.Line(
                Format(str::GrepLine, {FShownPath, Line.Offset, ShownMatchLine(Line.Bytes, FCodePage)}));
            return;
        }
        Start(Path, Line.Offset);
        Key(FWriter, "line");
        String(FWriter, DecodedMatchLine(Line.Bytes, FCodePage));
        End();
    }

    void Binary(const TEntryMatches& Matches) {
        const std::string& Path = PathOf(*Matches.Entry);
        if (!FJson) {
            FOut.Line(Format(str::GrepBinary, {FShownPath, Matches.FirstOffset, Matches.Lines}));
            return;
        }
        Start(Path, Matches.FirstOffset);
        Key(FWriter, "binary");
        FWriter.Bool(true);
        Key(FWriter, "lines");
        FWriter.Uint64(Matches.Lines);
        End();
    }

private:
    void Start(std::string_view Path, std::uint64_t Offset) {
        FBuffer.Clear();
        FWriter.Reset(FBuffer);
        FWriter.StartObject();
        Key(FWriter, "path");
        String(FWriter, Path);
        Key(FWriter, "offset");
        FWriter.Uint64(Offset);
    }
    void End() {
        FWriter.EndObject();
        FOut.Line(JsonText(FBuffer));
    }

    TOutput& FOut;
    bool FJson;
    const TCodePage& FCodePage;
    TPathsInOrder FPaths;
    const TOlvenPakEntry* FEntry = nullptr;
    std::string FPath, FShownPath;
    TJsonBuffer FBuffer;
    TJsonWriter FWriter;
};

} // namespace

int RunGrep(TCommandContext& Context) {
    const TArguments& Args = Context.Args;
    const std::string& VolumeFileName = Args.Operands[1];
    TOutput& Err = Context.Err;
    TMessageLog Log(Err);

    TCodePage CodePage;
    CodePage.Select(Args.CodePage);
    const TContentMatcher Matcher({Args.Operands[0], Args.FixedStrings, Args.IgnoreCase}, CodePage);
    if (!Matcher.Error().empty()) {
        Log.Add(mkError, Matcher.Error());
        return TroubleStatus;
    }
    TOlvenPakVolume Volume;
    LoadVolume(Volume, VolumeFileName, Args.CodePage, Log, Err);
    if (!Volume.IsOpen())
        return TroubleStatus;
    const std::optional<TEntrySelection> Selection = SelectEntries(Args, Volume, Log);
    Err.Flush();

    TSearchOptions Options;
    Options.Threads = Args.Threads;
    Options.Stop = &InterruptRequested();
    if (Selection)
        Options.Keep = [&](const TOlvenPakEntry& Entry) { return Selection->Kept(Entry); };
    TGrepWriter Writer(Context.Out, Args.Json, Volume);
    bool Matched = false, Damaged = false;
    TInterruptGuard Interrupts;
    std::string OpenError;
    std::optional<int> Stopped;
    try {
        Stopped = RunInterruptible(
            Err,
            [&] {
                OpenError = SearchEntries(
                    Volume.Root(), VolumeFileName, NativeFileSystem(), Matcher, Options,
                    [&](const TOlvenPakEntry& Entry, const TMatchLine& Line) { Writer.Line(Entry, Line); },
                    [&](const TEntryMatches& Matches) {
                        Matched = Matched || Matches.Lines > 0;
                        if (!Matches.Text && Matches.Lines > 0)
                            Writer.Binary(Matches);
                        if (Matches.Problem.empty())
                            return;
                        Damaged = true;
                        const std::string& Path = Writer.PathOf(*Matches.Entry);
                        Context.Out.Flush();
                        Log.Add(mkError, Matches.Reason.empty()
                                             ? Format(str::CatReadFailed, {Path, Matches.Problem})
                                             : Format(str::CatReadFailedReason,
                                                      {Path, Matches.Problem, Matches.Reason}));
                    });
            },
            [&] { Context.Out.Flush(); });
    } catch (const EExtractError& E) {
        Log.Add(mkError, ErrorBoxText(E.what()));
        return TroubleStatus;
    }
    if (Stopped)
        return *Stopped;
    if (!OpenError.empty()) {
        Log.Add(mkError, ErrorBoxText(OpenError));
        return TroubleStatus;
    }
    if (Damaged || Log.HasErrors())
        return TroubleStatus;
    return Matched ? 0 : NoMatchStatus;
}

} // namespace olven::cli
