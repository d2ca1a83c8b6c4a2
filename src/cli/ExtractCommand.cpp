// olvenpak extract [--quiet] [-j N] [--codepage CP] [--include P] [--exclude P]
//                  VOLUME [ROOT [ENTRY...]]
//
// Without ENTRY paths it is Extract All on the root; with them, Extract
// Selected over those entries in the order given. Patterns narrow either to
// the entries they choose and the directories on the way to them. Nothing goes to stdout:
// reader messages and the engine's warnings are log lines on stderr, an
// error that ends the extraction is "Error: " and the error box's text,
// after a stream error followed by a line naming the entry and the system's
// reason. On a terminal a progress line is drawn on stderr unless --quiet.
#include "Cli.h"
#include "Commands.h"
#include "EntryPath.h"
#include "EntryWalk.h"
#include "Extract.h"
#include "Format.h"
#include "Interrupt.h"
#include "Messages.h"
#include "Strings.h"

#include <algorithm>
#include <chrono>
#include <cstdio>

#ifdef _WIN32
#include <io.h>
#define OLVEN_ISATTY(fd) _isatty(fd)
#define OLVEN_WRITE(fd, buf, n) _write(fd, buf, static_cast<unsigned>(n))
#else
#include <unistd.h>
#define OLVEN_ISATTY(fd) ::isatty(fd)
#define OLVEN_WRITE(fd, buf, n) ::write(fd, buf, n)
#endif

namespace olven::cli {

namespace {

// The progress line on a terminal: files done of total, bytes, rate; drawn
// at most ten times a second, straight to the terminal so that the log lines
// (buffered on Err) are flushed before each drawing and never interleave.
class TProgressLine {
public:
    TProgressLine(TOutput& Err, bool Enabled, std::int64_t Files, std::uint64_t Bytes)
        : FErr(Err), FEnabled(Enabled && OLVEN_ISATTY(2)), FFiles(Files), FBytes(Bytes), FStart(Clock::now()),
          FLast(FStart) {}
    ~TProgressLine() { Erase(); }

    void Advance(const TOlvenPakEntry& Entry) {
        ++FDoneFiles;
        FDoneBytes += Entry.Data.Size;
        if (!FEnabled)
            return;
        const Clock::time_point Now = Clock::now();
        if (Now - FLast < std::chrono::milliseconds(100) && FDoneFiles < FFiles)
            return;
        FLast = Now;
        Draw(Now);
    }

    // Before a log line: the progress line goes away until the next drawing.
    void Erase() {
        if (!FShown)
            return;
        Put("\r\x1b[K");
        FShown = false;
    }

private:
    using Clock = std::chrono::steady_clock;

    static std::string Mib(double Bytes) {
        char Text[32];
        std::snprintf(Text, sizeof Text, "%.1f", Bytes / (1024.0 * 1024.0));
        return Text;
    }

    void Draw(Clock::time_point Now) {
        FErr.Flush();
        const double Seconds = std::chrono::duration<double>(Now - FStart).count();
        constexpr int Width = 20;
        const int Filled =
            FFiles > 0 ? static_cast<int>(std::min<std::int64_t>(FDoneFiles, FFiles) * Width / FFiles) : 0;
        std::string Bar(static_cast<std::size_t>(Filled), '#');
        Bar.append(static_cast<std::size_t>(Width - Filled), '-');
        const std::string Text = Format(
            str::ExtractProgress, {Bar, FormatNumber(FDoneFiles), FormatNumber(FFiles),
                                   Mib(static_cast<double>(FDoneBytes)), Mib(static_cast<double>(FBytes)),
                                   Mib(Seconds > 0 ? static_cast<double>(FDoneBytes) / Seconds : 0.0)});
        Put("\r" + Text + "\x1b[K");
        FShown = true;
    }

    void Put(const std::string& Text) {
        std::size_t Done = 0;
        while (Done < Text.size()) {
            const auto Written = OLVEN_WRITE(2, Text.data() + Done, Text.size() - Done);
            if (Written <= 0)
                return;
            Done += static_cast<std::size_t>(Written);
        }
    }

    TOutput& FErr;
    bool FEnabled;
    std::int64_t FFiles;
    std::uint64_t FBytes;
    std::int64_t FDoneFiles = 0;
    std::uint64_t FDoneBytes = 0;
    Clock::time_point FStart, FLast;
    bool FShown = false;
};

} // namespace

int RunExtract(TCommandContext& Context) {
    const TArguments& Args = Context.Args;
    TOutput& Err = Context.Err;
    const std::string& VolumeFileName = Args.Operands[0];
    std::string RootPath = Args.Operands.size() > 1 ? Args.Operands[1] : std::string();
    if (RootPath.empty())
        RootPath = DefaultRootPath(VolumeFileName);
    const std::vector<std::string> EntryPaths(
        Args.Operands.begin() + std::min<std::size_t>(2, Args.Operands.size()), Args.Operands.end());

    TMessageLog Log(Err);
    TOlvenPakVolume Volume;
    LoadVolume(Volume, VolumeFileName, Args.CodePage, Log, Err);

    std::vector<const TOlvenPakEntry*> Chosen;
    std::int64_t Files = 0;
    const std::optional<TEntrySelection> Selection = SelectEntries(Args, Volume, Log);
    if (EntryPaths.empty()) {
        if (Volume.Root().Count() < 1) {
            Err.Line(str::NothingToDo);
            return StatusOf(Log);
        }
        Chosen.push_back(&Volume.Root());
        Files = CountFiles(Volume.Root());
    } else {
        Chosen = FindEntryPaths(Volume.Root(), Volume.CodePage, EntryPaths);
        const auto Missing = std::find(Chosen.begin(), Chosen.end(), nullptr);
        if (Missing != Chosen.end()) {
            const std::string& Unknown = EntryPaths[static_cast<std::size_t>(Missing - Chosen.begin())];
            Err.Line(
                Format(str::CliUsageError, {EscapeControls(Format(str::ExtractUnknownEntry, {Unknown}))}));
            // A volume that failed to read is the error to report: its
            // entries are unknown because of it.
            if (Log.HasErrors())
                return StatusOf(Log);
            Err.Write(str::CliUsage);
            return UsageStatus;
        }
        for (const TOlvenPakEntry* Entry : Chosen)
            Files += CountFiles(*Entry);
        if (Files <= 0) {
            Err.Line(str::NothingToDo);
            return StatusOf(Log);
        }
    }
    std::uint64_t Bytes = 0;
    if (Selection) {
        // What the patterns keep of the entries chosen above.
        Files = 0;
        for (const TOlvenPakEntry* Top : Chosen) {
            TEntryWalkOptions Options;
            Options.MaxLength = 0; // no paths
            TEntryWalk Walk(*Top, std::move(Options));
            while (Walk.Next()) {
                const TOlvenPakEntry& Entry = Walk.Entry();
                if (!Walk.Entering())
                    continue;
                if (!Selection->Kept(Entry)) {
                    Walk.Skip();
                } else if (!Entry.IsDirectory()) {
                    ++Files;
                    Bytes += Entry.Data.Size;
                }
            }
        }
        if (Files <= 0) {
            Err.Line(str::NothingToDo);
            return StatusOf(Log);
        }
    } else {
        for (const TOlvenPakEntry* Entry : Chosen)
            Bytes += CountBytes(*Entry);
    }

    // Ctrl+C and SIGTERM stop the extraction at the next entry or block; the
    // workers are joined and the file being written is closed on the way.
    TInterruptGuard Interrupts;
    TProgressLine Progress(Err, !Args.Quiet, Files, Bytes);
    TExtractor Extractor;
    Extractor.RootPath = RootPath;
    Extractor.VolumeFileName = VolumeFileName;
    Extractor.CodePage = Volume.CodePage;
    Extractor.Threads = Args.Threads;
    if (Selection)
        Extractor.Keep = [&](const TOlvenPakEntry& Entry) { return Selection->Kept(Entry); };
    Extractor.Stop = &InterruptRequested();
    Extractor.OnProgress = [&](const TOlvenPakEntry& Entry) { Progress.Advance(Entry); };
    Extractor.OnMessage = [&](int Kind, const std::string& Text) {
        Progress.Erase();
        Log.Add(Kind, Text);
    };
    try {
        if (const std::optional<int> Stopped = RunInterruptible(
                Err, [&] { Extractor.ExtractEntries(Chosen); }, [&] { Progress.Erase(); }))
            return *Stopped;
    } catch (const EExtractError& E) {
        Progress.Erase();
        Err.Line(TMessageLog::LineOf(mkError, ErrorBoxText(E.what())));
        if (const std::string Entry = FailedEntryLine(E); !Entry.empty())
            Err.Line(Entry);
        return 1;
    }
    Progress.Erase();
    // An entry whose name Windows refuses is not on disk: the run failed for
    // it, though the rest went on.
    return Extractor.Refused() > 0 ? std::max(StatusOf(Log), 1) : StatusOf(Log);
}

} // namespace olven::cli
