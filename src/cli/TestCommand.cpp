// olvenpak test [-j N] [--codepage CP] VOLUME
//
// Reads every file entry the way extraction does, writing nothing, and checks
// what extraction does not: a zlib stream must end with a valid check value
// right at Size bytes, and a stored entry's bytes must lie inside the file.
// One line per damaged entry on stdout ("path: problem"), then a summary
// line; exit status 1 when any entry is damaged or the reader reported an
// error.
#include "Cli.h"
#include "Commands.h"
#include "EntryCheck.h"
#include "EntryPath.h"
#include "Extract.h"
#include "Format.h"
#include "Interrupt.h"
#include "Strings.h"

namespace olven::cli {

int RunTest(TCommandContext& Context) {
    const std::string& VolumeFileName = Context.Args.Operands[0];
    TOutput& Out = Context.Out;
    TOutput& Err = Context.Err;
    TMessageLog Log(Err);
    TOlvenPakVolume Volume;
    OpenVolume(Volume, VolumeFileName, Context.Args.CodePage, Log, Err);
    if (!Volume.IsOpen())
        return 1;

    std::uint32_t Tested = 0, Damaged = 0;
    TInterruptGuard Interrupts;
    auto Report = [&](const TOlvenPakEntry& Entry, const std::string& Problem) {
        ++Tested;
        if (Problem.empty())
            return;
        ++Damaged;
        Out.Line(Format(str::TestProblem, {DisplayPath(Entry, Volume.CodePage), Problem}));
    };
    std::string OpenError;
    try {
        OpenError = CheckEntriesData(Volume.Root(), VolumeFileName, NativeFileSystem(), Context.Args.Threads,
                                     Report, &InterruptRequested());
        if (InterruptRequested())
            throw EStopped();
    } catch (const EStopped&) {
        // What was found so far stands; there is no summary of a part.
        Err.Line(str::Interrupted);
        return InterruptStatus();
    }
    if (!OpenError.empty()) {
        Err.Line(TMessageLog::LineOf(mkError, ErrorBoxText(OpenError)));
        return 1;
    }
    if (Damaged == 0)
        Out.Line(Format(str::TestSummaryOk, {Tested}));
    else
        Out.Line(Format(str::TestSummaryDamaged, {Tested, Damaged}));
    return Damaged != 0 || Log.HasErrors() ? 1 : 0;
}

} // namespace olven::cli
