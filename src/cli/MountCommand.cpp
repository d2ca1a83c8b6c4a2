// olvenpak mount [--codepage CP] [--foreground] [--cache MiB] VOLUME MOUNTPOINT
//
// Where there is no FUSE (Windows, or a build without libfuse) the command
// says so and fails; the options are still parsed, so the usage is the same
// everywhere.
#include "Commands.h"
#include "Format.h"
#include "Strings.h"

#ifdef OLVEN_HAVE_FUSE
#include "Mount.h"
#endif

namespace olven::cli {

int RunMount(TCommandContext& Context) {
#ifdef OLVEN_HAVE_FUSE
    const TArguments& Args = Context.Args;
    TMountOptions Options{Args.Operands[0], Args.Operands[1], Args.CodePage, Args.Foreground,
                          std::size_t{Args.CacheMiB} << 20};
    return MountVolume(Options, Context.Err);
#else
#ifdef _WIN32
    Context.Err.Line(Format(str::LogError, {str::MountNotOnWindows}));
#else
    Context.Err.Line(Format(str::LogError, {str::MountNotBuilt}));
#endif
    return 1;
#endif
}

} // namespace olven::cli
