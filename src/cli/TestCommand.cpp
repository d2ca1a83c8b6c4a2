// olvenpak test VOLUME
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
#include "Extract.h"
#include "ExtractPaths.h"
#include "Format.h"
#include "Strings.h"

#include <limits>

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

    TFileSystem& FileSystem = NativeFileSystem();
    TErrorCode Error = 0;
    std::unique_ptr<TReadFile> File = FileSystem.OpenRead(VolumeFileName, Error);
    if (!File) {
        Err.Line(TMessageLog::LineOf(
            mkError, ErrorBoxText(Format(str::CannotOpenFile, {FileSystem.FullPath(VolumeFileName),
                                                               FileSystem.ErrorText(Error)}))));
        return 1;
    }
    const std::int64_t FileSize = File->Size();

    TEntryCopier Copier;
    std::uint32_t Tested = 0, Damaged = 0;
    WalkEntryPaths(Volume.Root(), std::numeric_limits<std::size_t>::max(),
                   [&](const TOlvenPakEntry& Entry, std::string_view Path) {
                       if (Entry.IsDirectory() || Entry.IsDeleted())
                           return;
                       ++Tested;
                       const std::string Problem = CheckEntryData(Entry, *File, FileSize, Copier);
                       if (Problem.empty())
                           return;
                       ++Damaged;
                       const std::string Shown = EscapeControls(Volume.CodePage.Decode(Path));
                       Out.Line(Format(str::TestProblem, {Shown, Problem}));
                   });
    if (Damaged == 0)
        Out.Line(Format(str::TestSummaryOk, {Tested}));
    else
        Out.Line(Format(str::TestSummaryDamaged, {Tested, Damaged}));
    return Damaged != 0 || Log.HasErrors() ? 1 : 0;
}

} // namespace olven::cli
