#include "Cli.h"

#include "Commands.h"
#include "Format.h"
#include "Strings.h"
#include "Version.h"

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
    int Status = 1;
    try {
        Status = Parsed.Command->Run(Context);
    } catch (const std::exception& Error) {
        Err.Line(TMessageLog::LineOf(mkError, ExceptionText(Error)));
    } catch (...) {
        Err.Line(TMessageLog::LineOf(mkError, str::UnknownError));
    }
    return FinishOutput(Out, Err, Status);
}

void OpenVolume(TOlvenPakVolume& Volume, const std::string& Path, unsigned CodePage, TMessageLog& Log,
                TOutput& Err) {
    Volume.CodePage.Select(CodePage);
    Volume.OnMessage = Log.Receiver();
    Volume.Open(Path);
    Err.Flush();
}

} // namespace olven::cli
