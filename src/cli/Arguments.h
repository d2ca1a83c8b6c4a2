// Command-line parsing of olvenpak: "olvenpak COMMAND [OPTION...] OPERAND...".
//
// Pure: it looks at the argument texts and the command table only (and asks
// the platform whether a code page can be decoded).
#pragma once

#include "CodePage.h"

#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace olven::cli {

struct TArguments;
class TOutput;

// Options a command may accept.
enum TOption : unsigned {
    optJson = 1u << 0,       // --json
    optQuiet = 1u << 1,      // --quiet
    optCodePage = 1u << 2,   // --codepage CP
    optForeground = 1u << 3, // --foreground
    optCache = 1u << 4,      // --cache MiB
    optThreads = 1u << 5,    // -j N, --threads N
    optPatterns = 1u << 6,   // --include PATTERN, --exclude PATTERN (each repeatable)
    optContent = 1u << 7,    // --content
    optIgnoreCase = 1u << 8, // -i, --ignore-case
    optSyntax = 1u << 9,     // -F, --fixed-strings; -E, --extended-regexp
};

// What a command gets when it runs: its parsed arguments and the two outputs.
struct TCommandContext {
    const TArguments& Args;
    TOutput& Out;
    TOutput& Err;
};

// Runs a command; returns the exit status.
using TCommandRun = int (*)(TCommandContext& Context);

// One entry of the command table.
struct TCommandSpec {
    std::string_view Name;
    unsigned Options;        // TOption bits accepted
    std::size_t MinOperands; // operands required
    std::size_t MaxOperands; // operands accepted; AnyOperands for no limit
    TCommandRun Run;
    // The operands' names by position, space-separated, for the message of
    // a missing one; unset: VOLUME, then MOUNTPOINT.
    std::string_view OperandNames = {};
    // The exit status of a failure that ends the command from outside it
    // (output that cannot be written, memory running out).
    int FailureStatus = 1;
};

inline constexpr std::size_t AnyOperands = static_cast<std::size_t>(-1);
inline constexpr unsigned MaxThreads = 1024;

// The mount's cache budget without --cache, the least it takes (the whole
// MiB that holds TMountReader::SmallestBudget) and the most.
inline constexpr unsigned DefaultCacheMiB = 256;
inline constexpr unsigned MinCacheMiB = 4;
inline constexpr unsigned MaxCacheMiB = 1u << 20;

struct TArguments {
    const TCommandSpec* Command = nullptr;
    bool Json = false;
    bool Quiet = false;
    unsigned CodePage = DefaultCodePage();
    unsigned Threads = 0; // 0: one per available processor
    bool Foreground = false;
    unsigned CacheMiB = DefaultCacheMiB;
    std::vector<std::string> Include; // in the order given
    std::vector<std::string> Exclude;
    bool Content = false;
    bool IgnoreCase = false;
    bool FixedStrings = false;
    bool ExtendedRegexp = false;
    std::vector<std::string> Operands;
};

enum class TParseResult {
    Ok,         // Args holds the command and its arguments
    Help,       // "--help" or "-h" was asked for
    Version,    // "--version" stood alone
    UsageError, // Error holds the reason
};

// Parses Args (without the program name). Options may stand before, between
// or after the operands; "--" ends the options. "--codepage CP" and
// "--codepage=CP" both work; CP must be a code page the platform decodes.
// The thread count goes as "-j N", "-jN", "--threads N" or "--threads=N",
// N from 1 to MaxThreads.
// "--cache MiB" takes a decimal number from MinCacheMiB to MaxCacheMiB.
// "--include PATTERN" and "--exclude PATTERN" (or "=PATTERN") may be given
// many times; the patterns are taken as they are. "-F" and "-E" exclude
// each other.
TParseResult ParseArguments(std::span<const std::string> Args, std::span<const TCommandSpec> Commands,
                            TArguments& Out, std::string& Error);

} // namespace olven::cli
