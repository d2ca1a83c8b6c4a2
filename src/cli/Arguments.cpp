/*
 * Turns the argument texts into a TArguments or a usage error, driven by two tables: the caller's
 * commands and the options listed here. ParseArguments picks the command from the first argument
 * and then takes the rest in order. FindOption splits an option from a joined value, the command's
 * option bits decide whether it is accepted, and its table row either sets a flag or hands the
 * value to a Take function. Operand counts are checked only after the loop, because options may
 * stand anywhere among the operands. Parsing stops at the first error, so Out may then be partly
 * filled.
 */
#include "Arguments.h"

#include "Format.h"
#include "Strings.h"

#include <charconv>
#include <string_view>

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
    // from_chars stops at the first character that is no digit, so "8x" parses as 8 but leaves Ptr
    // short of End. A number too large for unsigned is reported in Ec; one that fits but exceeds
    // the limit, such as 70000 for a code page, falls to the last test.
    if (Ec != std::errc() || Ptr != End || Parsed > Max)
        return false;
    Value = Parsed;
    return true;
}

// A decimal code page number from 1 to 65535, or 0.
unsigned ParseCodePage(std::string_view Text) {
    unsigned Value = 0;
    // The text "0" parses well but gives the same result as a failure, so callers need one test to
    // refuse both.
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

// Checks an option's value and stores it; false, with the reason in Error,
// for a value the option refuses.
using TTakeValue = bool (*)(const std::string& Value, TArguments& Out, std::string& Error);

bool TakeCodePage(const std::string& Value, TArguments& Out, std::string& Error) {
    const unsigned CodePage = ParseCodePage(Value);
    // 0 stands for text that is no number in range, so it is reported as unknown without asking
    // the platform.
    const TCodePage::TSupport Support =
        CodePage == 0 ? TCodePage::TSupport::Unknown : TCodePage::Support(CodePage);
    if (Support != TCodePage::TSupport::Supported) {
        Error = Format(Support == TCodePage::TSupport::Unknown ? str::CliUnknownCodePage
                                                               : str::CodePageNotOneToOne,
                       {Value});
        return false;
    }
    Out.CodePage = CodePage;
    return true;
}

bool TakeThreads(const std::string& Value, TArguments& Out, std::string& Error) {
    Out.Threads = ParseThreads(Value);
    // In TArguments a thread count of 0 means one per processor, but here it marks a refused
    // value: "-j 0" is an error, not a way to ask for the default.
    if (Out.Threads == 0)
        Error = Format(str::CliInvalidThreads, {Value, MaxThreads});
    return Out.Threads != 0;
}

bool TakeCache(const std::string& Value, TArguments& Out, std::string& Error) {
    unsigned MiB = 0;
    // Both bounds must hold before Out changes: "3" parses but lies below MinCacheMiB (4), so it
    // is refused and CacheMiB keeps its value.
    if (ParseDecimal(Value, MaxCacheMiB, MiB) && MiB >= MinCacheMiB) {
        Out.CacheMiB = MiB;
        return true;
    }
    Error = Format(str::CliInvalidCache, {Value, MinCacheMiB, MaxCacheMiB});
    return false;
}

bool TakeInclude(const std::string& Value, TArguments& Out, std::string&) {
    // Repeated options add up. An empty pattern, as "--include=" gives, is stored like any other.
    Out.Include.push_back(Value);
    return true;
}

bool TakeExclude(const std::string& Value, TArguments& Out, std::string&) {
    Out.Exclude.push_back(Value);
    return true;
}

// One option: its spellings, the bit a command sets to accept it, and either
// the flag it sets or how its value is taken.
struct TOptionSpec {
    std::string_view Name;
    std::string_view ShortName; // one that takes a value may carry it joined, as "-j8"
    TOption Accepted;
    // Each row sets exactly one of Flag and Take. ParseArguments tests Flag first and then calls
    // Take without a null check, so a row with neither would crash.
    bool TArguments::*Flag;
    TTakeValue Take;
};

// A row with both a short name and a Take function claims every longer argument that starts with
// that short name, so no other option may begin with the same characters. Rows that share a bit,
// such as --include and --exclude, are accepted or refused together.
constexpr TOptionSpec OptionTable[] = {
    {"--json", {}, optJson, &TArguments::Json, nullptr},
    {"--quiet", {}, optQuiet, &TArguments::Quiet, nullptr},
    {"--codepage", {}, optCodePage, nullptr, TakeCodePage},
    {"--threads", "-j", optThreads, nullptr, TakeThreads},
    {"--foreground", {}, optForeground, &TArguments::Foreground, nullptr},
    {"--cache", {}, optCache, nullptr, TakeCache},
    {"--include", {}, optPatterns, nullptr, TakeInclude},
    {"--exclude", {}, optPatterns, nullptr, TakeExclude},
    {"--content", {}, optContent, &TArguments::Content, nullptr},
    {"--ignore-case", "-i", optIgnoreCase, &TArguments::IgnoreCase, nullptr},
    {"--fixed-strings", "-F", optSyntax, &TArguments::FixedStrings, nullptr},
    {"--extended-regexp", "-E", optSyntax, &TArguments::ExtendedRegexp, nullptr},
};

// The option Arg spells, with the spelling used as Key and where its joined
// value starts (npos: none); null for no option of the table.
const TOptionSpec* FindOption(const std::string& Arg, std::string& Key, std::size_t& ValueAt) {
    // Only an option that takes a value has it joined to a short name.
    for (const TOptionSpec& Option : OptionTable)
        if (Option.Take != nullptr && !Option.ShortName.empty() && Arg.size() > Option.ShortName.size() &&
            Arg.starts_with(Option.ShortName)) {
            // "-j8" gives the key "-j" and a value starting at 2. A bare "-j" is not longer than
            // the short name, so it falls through to the exact match below and takes its value
            // from the next argument.
            Key = Option.ShortName;
            ValueAt = Key.size();
            return &Option;
        }
    // Only the first "=" splits, so a pattern may hold more of them. "--cache=64" gives the key
    // "--cache" and a value starting at 8. "--cache=" also gives 8, which is an empty value and
    // not a missing one; without "=" the whole text is the key and ValueAt is npos.
    const std::size_t Equals = Arg.find('=');
    Key = Arg.substr(0, Equals);
    ValueAt = Equals == std::string::npos ? Equals : Equals + 1;
    for (const TOptionSpec& Option : OptionTable)
        if (Key == Option.Name || (!Option.ShortName.empty() && Key == Option.ShortName))
            return &Option;
    return nullptr;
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
    // With anything after it, "--version" is looked up as a command name instead.
    if (Args[0] == "--version" && Args.size() == 1)
        return TParseResult::Version;
    // Out.Command points into Commands, so the table must outlive Out.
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
        // A lone "-" is too short to be an option and counts as an operand, as does everything
        // after "--", including a second "--".
        const bool IsOption = !OptionsEnded && Arg.size() > 1 && Arg[0] == '-';
        if (!IsOption) {
            Out.Operands.push_back(Arg);
            continue;
        }
        if (Arg == "--") {
            OptionsEnded = true;
            continue;
        }
        // Help wins over missing operands, which are checked later, but not over a bad option that
        // stood before it.
        if (IsHelp(Arg))
            return TParseResult::Help;

        std::string Key;
        std::size_t ValueAt = std::string::npos;
        const TOptionSpec* Option = FindOption(Arg, Key, ValueAt);
        // An option that exists but is not accepted by this command gets the same message as one
        // that does not exist.
        if (Option == nullptr || (Spec.Options & Option->Accepted) == 0) {
            Error = Format(str::CliUnknownOption, {Arg, Name});
            return TParseResult::UsageError;
        }
        if (Option->Flag != nullptr) {
            // For a flag only the "=" form gets here, as in "--json=1". Grouped short flags such
            // as "-iF" match no name in the table and were refused above.
            if (ValueAt != std::string::npos) {
                Error = Format(str::CliUnexpectedValue, {Key});
                return TParseResult::UsageError;
            }
            Out.*Option->Flag = true;
            continue;
        }
        std::string Value;
        if (ValueAt != std::string::npos) {
            Value = Arg.substr(ValueAt);
        } else if (I + 1 < Args.size()) {
            Value = Args[++I];
        } else {
            Error = Format(str::CliMissingValue, {Key});
            return TParseResult::UsageError;
        }
        if (!Option->Take(Value, Out, Error))
            return TParseResult::UsageError;
    }

    if (Out.FixedStrings && Out.ExtendedRegexp) {
        Error = str::CliGrepMatchersExclusive;
        return TParseResult::UsageError;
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
        // MaxOperands is also the index of the first surplus operand, which exists because the
        // count is greater.
        Error = Format(str::CliTooManyOperands, {Name, Out.Operands[Spec.MaxOperands]});
        return TParseResult::UsageError;
    }
    return TParseResult::Ok;
}

} // namespace olven::cli
