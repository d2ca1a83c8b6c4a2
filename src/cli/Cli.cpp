/*
 * Takes a command from its argument texts to its exit status, and supplies steps for commands to
 * build on: opening a volume, finding entries by path, handing out decoded paths in walk order and
 * building the include and exclude selection. RunCli parses the arguments, calls the Run function
 * of the chosen table entry and turns an exception that escapes it into an error line. The path
 * helpers each walk the tree themselves and return pointers or views, so the volume must stay open
 * while these are used.
 */
#include "Cli.h"

#include "Commands.h"
#include "EntryPath.h"
#include "EntryWalk.h"
#include "Format.h"
#include "Strings.h"
#include "Version.h"

#include <algorithm>
#include <unordered_map>
#include <unordered_set>

namespace olven::cli {

int RunCli(std::span<const TCommandSpec> Commands, std::span<const std::string> Args, TOutput& Out,
           TOutput& Err) {
    TArguments Parsed;
    std::string Error;
    switch (ParseArguments(Args, Commands, Parsed, Error)) {
    case TParseResult::Help:
        Out.Write(str::CliUsage);
        return FinishOutput(Out, Err, 0);
    case TParseResult::Version:
        Out.Line(Format(str::CliVersion, {ProgramVersion}));
        return FinishOutput(Out, Err, 0);
    case TParseResult::UsageError:
        Err.Line(Format(str::CliUsageError, {EscapeControls(Error)}));
        Err.Write(str::CliUsage);
        Out.Flush();
        Err.Flush();
        return UsageStatus;
    case TParseResult::Ok:
        break;
    }
    TCommandContext Context{Parsed, Out, Err};
    const int FailureStatus = Parsed.Command->FailureStatus;
    // Starts as the failure status, so an exception in Run leaves it standing. The handlers below
    // only have to write the message.
    int Status = FailureStatus;
    try {
        Status = Parsed.Command->Run(Context);
    } catch (const std::exception& Error) {
        Err.Line(TMessageLog::LineOf(mkError, ExceptionText(Error)));
    } catch (...) {
        Err.Line(TMessageLog::LineOf(mkError, str::UnknownError));
    }
    return FinishOutput(Out, Err, Status, FailureStatus);
}

void LoadVolume(TOlvenPakVolume& Volume, const std::string& Path, unsigned CodePage, TMessageLog& Log,
                TOutput& Err) {
    // The code page and the receiver must be set before Open, which already sends messages quoting
    // names. A failure is not returned; callers test IsOpen().
    Volume.CodePage.Select(CodePage);
    Volume.OnMessage = Log.Receiver();
    Volume.Open(Path);
    Err.Flush();
}

std::vector<const TOlvenPakEntry*> FindEntryPaths(const TOlvenPakEntry& Root, const TCodePage& CodePage,
                                                  const std::vector<std::string>& Paths, TSamePath Which) {
    std::unordered_set<std::string> Wanted;
    std::vector<std::string> Stored;
    std::size_t Longest = 0;
    for (const std::string& Path : Paths) {
        std::string S = Path;
        std::replace(S.begin(), S.end(), '/', '\\');
        Longest = std::max(Longest, S.size());
        Wanted.insert(S);
        Stored.push_back(std::move(S));
    }
    // Lengths[N] tells whether a wanted path has N bytes, which spares building and hashing a key
    // for most other paths. The extra slot makes Longest itself a valid index and leaves one slot
    // when Paths is empty.
    std::vector<bool> Lengths(Longest + 1, false);
    for (const std::string& S : Stored)
        Lengths[S.size()] = true;

    // UTF-8 text is never shorter than the code page bytes it decodes, so no
    // path longer than every wanted one needs to be built in either form.
    auto Collect = [&](TEntryWalkOptions Options,
                       std::unordered_map<std::string, const TOlvenPakEntry*>& Hits) {
        Options.MaxLength = Longest;
        WalkEntries(Root, std::move(Options), [&](const TEntryWalk& Walk) {
            const std::string_view Path = Walk.Path();
            // TooLong() has to be tested before the index: MaxLength is Longest, so only a path
            // within it may look into Lengths.
            if (!Walk.Entering() || Walk.TooLong() || !Lengths[Path.size()])
                return;
            std::string Key(Path);
            if (Wanted.count(Key) == 0)
                return;
            // insert_or_assign lets a later entry replace an earlier one of the same path, while
            // emplace keeps the one already there.
            if (Which == TSamePath::Last)
                Hits.insert_or_assign(std::move(Key), &Walk.Entry());
            else
                Hits.emplace(std::move(Key), &Walk.Entry());
        });
    };
    std::unordered_map<std::string, const TOlvenPakEntry*> Decoded, AsStored;
    Collect(DecodedWalk(CodePage), Decoded);
    Collect({}, AsStored);

    std::vector<const TOlvenPakEntry*> Found;
    // Going through Stored, not Wanted, gives one result per given path in the same order,
    // repeated paths included. Callers can match results to Paths by index.
    for (const std::string& S : Stored) {
        if (auto It = Decoded.find(S); It != Decoded.end())
            Found.push_back(It->second);
        else if (It = AsStored.find(S); It != AsStored.end())
            Found.push_back(It->second);
        else
            Found.push_back(nullptr);
    }
    return Found;
}

TPathsInOrder::TPathsInOrder(const TOlvenPakEntry& Root, const TCodePage& CodePage)
    : FWalk(Root, DecodedWalk(CodePage)) {}

std::string_view TPathsInOrder::PathOf(const TOlvenPakEntry& Entry) {
    // FStarted keeps the walk from being compared before its first Next(). Asking again for the
    // current entry returns its path without moving; an entry already passed runs the walk to its
    // end and gives an empty path.
    while (!(FStarted && FWalk.Entering() && &FWalk.Entry() == &Entry)) {
        FStarted = true;
        if (!FWalk.Next())
            return {};
    }
    return FWalk.Path();
}

std::optional<TEntrySelection> SelectEntries(const TArguments& Args, const TOlvenPakVolume& Volume,
                                             TMessageLog& Log) {
    // No value means no filtering, which callers must tell apart from a selection that chose
    // nothing.
    if (Args.Include.empty() && Args.Exclude.empty())
        return std::nullopt;
    std::optional<TEntrySelection> Selection(std::in_place, Volume.Root(), Volume.CodePage, Args.Include,
                                             Args.Exclude);
    for (const std::string& Pattern : Selection->Unmatched())
        Log.Add(mkWarning, Format(str::PatternUnmatched, {Pattern}));
    return Selection;
}

} // namespace olven::cli
