#include "Arguments.h"

#include "Format.h"
#include "Strings.h"

#include <charconv>

namespace olven::cli {

namespace {

// A plain decimal number up to Max into Value; false, Value untouched, for
// anything else (a sign, a space, a suffix, too many digits).
bool ParseDecimal(std::string_view Text, unsigned Max, unsigned& Value) {
    if (Text.empty() || Text.front() < '0' || Text.front() > '9')
        return false;
    const char* End = Text.data() + Text.size();
    unsigned Parsed = 0;
    auto [Ptr, Ec] = std::from_chars(Text.data(), End, Parsed);
    if (Ec != std::errc() || Ptr != End || Parsed > Max)
        return false;
    Value = Parsed;
    return true;
}

// A decimal code page number from 1 to 65535, or 0.
unsigned ParseCodePage(std::string_view Text) {
    unsigned Value = 0;
    return ParseDecimal(Text, 65535, Value) ? Value : 0;
}

// A decimal thread count from 1 to MaxThreads, or 0.
unsigned ParseThreads(std::string_view Text) {
    unsigned Value = 0;
    return ParseDecimal(Text, MaxThreads, Value) ? Value : 0;
}

bool IsHelp(std::string_view Arg) {
    return Arg == "--help" || Arg == "-h";
}

} // namespace

TParseResult ParseArguments(std::span<const std::string> Args, std::span<const TCommandSpec> Commands,
                            TArguments& Out, std::string& Error) {
    Out = TArguments{};
    Error.clear();
    if (Args.empty()) {
        Error = str::CliNoCommand;
        return TParseResult::UsageError;
    }
    if (IsHelp(Args[0]))
        return TParseResult::Help;
    if (Args[0] == "--version" && Args.size() == 1)
        return TParseResult::Version;
    for (const TCommandSpec& Spec : Commands)
        if (Spec.Name == Args[0])
            Out.Command = &Spec;
    if (Out.Command == nullptr) {
        Error = Format(str::CliUnknownCommand, {Args[0]});
        return TParseResult::UsageError;
    }
    const TCommandSpec& Spec = *Out.Command;
    const std::string Name(Spec.Name);

    bool OptionsEnded = false;
    for (std::size_t I = 1; I < Args.size(); ++I) {
        const std::string& Arg = Args[I];
        const bool IsOption = !OptionsEnded && Arg.size() > 1 && Arg[0] == '-';
        if (!IsOption) {
            Out.Operands.push_back(Arg);
            continue;
        }
        if (Arg == "--") {
            OptionsEnded = true;
            continue;
        }
        if (IsHelp(Arg))
            return TParseResult::Help;

        std::size_t Equals = Arg.find('=');
        std::string Key = Arg.substr(0, Equals);
        if (Arg.size() > 2 && Arg.compare(0, 2, "-j") == 0) {
            // "-jN": the value joins the short option.
            Key = "-j";
            Equals = 1;
        }
        const bool HasValue = Equals != std::string::npos;
        unsigned Option = 0;
        if (Key == "--json")
            Option = optJson;
        else if (Key == "--quiet")
            Option = optQuiet;
        else if (Key == "--codepage")
            Option = optCodePage;
        else if (Key == "-j" || Key == "--threads")
            Option = optThreads;
        else if (Key == "--foreground")
            Option = optForeground;
        else if (Key == "--cache")
            Option = optCache;
        else if (Key == "--include" || Key == "--exclude")
            Option = optPatterns;
        else if (Key == "--content")
            Option = optContent;
        if ((Spec.Options & Option) == 0) {
            Error = Format(str::CliUnknownOption, {Arg, Name});
            return TParseResult::UsageError;
        }
        if (Option != optCodePage && Option != optThreads && Option != optCache && Option != optPatterns) {
            if (HasValue) {
                Error = Format(str::CliUnexpectedValue, {Key});
                return TParseResult::UsageError;
            }
            (Option == optJson      ? Out.Json
             : Option == optQuiet   ? Out.Quiet
             : Option == optContent ? Out.Content
                                    : Out.Foreground) = true;
            continue;
        }
        std::string Value;
        if (HasValue) {
            Value = Arg.substr(Equals + 1);
        } else if (I + 1 < Args.size()) {
            Value = Args[++I];
        } else {
            Error = Format(str::CliMissingValue, {Key});
            return TParseResult::UsageError;
        }
        if (Option == optPatterns) {
            (Key == "--include" ? Out.Include : Out.Exclude).push_back(Value);
            continue;
        }
        if (Option == optThreads) {
            Out.Threads = ParseThreads(Value);
            if (Out.Threads == 0) {
                Error = Format(str::CliInvalidThreads, {Value, MaxThreads});
                return TParseResult::UsageError;
            }
            continue;
        }
        if (Option == optCache) {
            if (!ParseDecimal(Value, MaxCacheMiB, Out.CacheMiB)) {
                Error = Format(str::CliInvalidCache, {Value});
                return TParseResult::UsageError;
            }
            continue;
        }
        const unsigned CodePage = ParseCodePage(Value);
        const TCodePage::TSupport Support =
            CodePage == 0 ? TCodePage::TSupport::Unknown : TCodePage::Support(CodePage);
        if (Support != TCodePage::TSupport::Supported) {
            Error = Format(Support == TCodePage::TSupport::Unknown ? str::CliUnknownCodePage
                                                                   : str::CodePageNotOneToOne,
                           {Value});
            return TParseResult::UsageError;
        }
        Out.CodePage = CodePage;
    }

    if (Out.Operands.size() < Spec.MinOperands) {
        std::string_view Missing = Out.Operands.empty() ? str::CliOperandVolume : str::CliOperandMountPoint;
        std::string_view Names = Spec.OperandNames;
        for (std::size_t I = 0; !Names.empty(); ++I) {
            const std::size_t Space = Names.find(' ');
            if (I == Out.Operands.size()) {
                Missing = Names.substr(0, Space);
                break;
            }
            Names = Space == std::string_view::npos ? std::string_view() : Names.substr(Space + 1);
        }
        Error = Format(str::CliMissingOperand, {Name, Missing});
        return TParseResult::UsageError;
    }
    if (Spec.MaxOperands != AnyOperands && Out.Operands.size() > Spec.MaxOperands) {
        Error = Format(str::CliTooManyOperands, {Name, Out.Operands[Spec.MaxOperands]});
        return TParseResult::UsageError;
    }
    return TParseResult::Ok;
}

} // namespace olven::cli
