// olvenpak cat [-j N] [--codepage CP] VOLUME ENTRY...
//
// The bytes of the ENTRY paths on stdout, one after the other in the order
// given, as extraction would write them (of a path stored more than once,
// the last entry, the one extraction leaves): read on the extraction pipeline,
// so a large entry streams through in blocks. Every ENTRY is looked up
// before anything is written; a path that names no entry, a directory or a
// deletion marker is an error line and nothing is written. A damaged entry
// is written up to its damage, named with extraction's text on stderr, and
// ends the command: exit status 1.
#include "Cli.h"
#include "Commands.h"
#include "EntryStream.h"
#include "Format.h"
#include "Interrupt.h"
#include "Strings.h"

namespace olven::cli {

int RunCat(TCommandContext& Context) {
    const TArguments& Args = Context.Args;
    TOutput& Out = Context.Out;
    TOutput& Err = Context.Err;
    const std::string& VolumeFileName = Args.Operands[0];
    const std::vector<std::string> EntryPaths(Args.Operands.begin() + 1, Args.Operands.end());

    TMessageLog Log(Err);
    TOlvenPakVolume Volume;
    LoadVolume(Volume, VolumeFileName, Args.CodePage, Log, Err);
    if (!Volume.IsOpen())
        return 1;

    const std::vector<const TOlvenPakEntry*> Found =
        FindEntryPaths(Volume.Root(), Volume.CodePage, EntryPaths, TSamePath::Last);
    std::vector<TEntrySource> Sources;
    bool Refused = false;
    for (std::size_t I = 0; I < Found.size(); ++I) {
        const TOlvenPakEntry* Entry = Found[I];
        if (Entry == nullptr || Entry->IsDirectory() || Entry->IsDeleted()) {
            const char* Text = Entry == nullptr       ? str::CatUnknownEntry
                               : Entry->IsDirectory() ? str::CatDirectory
                                                      : str::CatDeletionMarker;
            Log.Add(mkError,
                    Format(Text, {Entry == nullptr ? EntryPaths[I] : DecodedPath(*Entry, Volume.CodePage)}));
            Refused = true;
        } else if (Entry->Data.Size > 0) {
            Sources.push_back({Entry, &VolumeFileName});
        }
    }
    if (Refused)
        return 1;

    Out.SetBinary();
    TInterruptGuard Interrupts;
    TEntryStreamer Streamer;
    Streamer.Threads = Args.Threads;
    Streamer.Stop = &InterruptRequested();
    const std::optional<int> Stopped = RunInterruptible(
        Err,
        [&] {
            Streamer.Run(
                Sources,
                [&](std::size_t, const unsigned char* Bytes, std::size_t Size) {
                    Out.Write(std::string_view(reinterpret_cast<const char*>(Bytes), Size));
                    return !Out.Failed();
                },
                [&](std::size_t Index, const std::string& Problem, const std::string& Reason) {
                    if (Problem.empty())
                        return true;
                    const std::string Path = DecodedPath(*Sources[Index].Entry, Volume.CodePage);
                    Out.Flush();
                    Log.Add(mkError, Reason.empty()
                                         ? Format(str::CatReadFailed, {Path, Problem})
                                         : Format(str::CatReadFailedReason, {Path, Problem, Reason}));
                    return false;
                });
        },
        [&] { Out.Flush(); });
    return Stopped ? *Stopped : StatusOf(Log);
}

} // namespace olven::cli
