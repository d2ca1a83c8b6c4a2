// The command line of the viewer and the path rules that work on text alone:
// parsing into TCommandLineOptions, the requests answered without a window,
// and how the root path follows the volume on open and close. Nothing here
// asks the file system.
#pragma once

#include "EntryPath.h"

#include <string>
#include <string_view>
#include <vector>

namespace olven::viewer::logic {

// The separators a path style knows. Separators holds every character after
// which a file-name part starts; Separator is the one appended and removed as
// a trailing separator.
struct TPathStyle {
    std::string_view Separators;
    char Separator;
};

inline constexpr TPathStyle WindowsPaths{"\\:", '\\'};
inline constexpr TPathStyle PosixPaths{"/", '/'};
#ifdef _WIN32
inline constexpr TPathStyle NativePaths = WindowsPaths;
#else
inline constexpr TPathStyle NativePaths = PosixPaths;
#endif

// Separators of the command line's extension rule: the core's default root
// path, which extraction takes too.
using olven::NativeExtensionSeparators;
using olven::PosixExtensionSeparators;
using olven::WindowsExtensionSeparators;
// The folder --here extracts into (the entry-path unit's rule).
using olven::HereFolderCandidate;
using olven::HereFolderTries;
using olven::HereRootPath;

inline constexpr std::string_view ExtractAllOption = "--extract-all";
// Right after ExtractAllOption: the volume goes into a new folder named after
// it, beside it (HereRootPath), instead of into ROOT.
inline constexpr std::string_view HereOption = "--here";
// First: the volume NEW is opened and compared with OLD, which the
// comparison shows as the older one ("--compare OLD NEW [ROOT]").
inline constexpr std::string_view CompareOption = "--compare";
inline constexpr std::string_view HelpOption = "--help";
inline constexpr std::string_view VersionOption = "--version";

struct TCommandLineOptions {
    bool ExtractAll = false;
    std::string FileName;
    std::string RootPath;
    bool Here = false;            // RootPath is left empty: the session chooses it
    std::string CompareWith = {}; // the older volume FileName is compared with

    bool operator==(const TCommandLineOptions&) const = default;
};

// What the program prints and ends with instead of opening the window. Like
// "--extract-all", the two options count only as the first argument, exactly
// as written; anywhere else they are ordinary positional arguments.
enum class TInfoRequest { None, Help, Version };
TInfoRequest InfoRequest(const std::vector<std::string>& Arguments);
// The text printed for Request, its last line ended; empty for None.
std::string InfoText(TInfoRequest Request);

// Splits a whole command line the Windows way: any character up to and
// including the space separates arguments; a double-quoted stretch may hold
// spaces and its quotes are dropped. The program name, when present, is the
// first element.
std::vector<std::string> SplitCommandLine(std::string_view CommandLine);

// The options of the arguments after the program name.
TCommandLineOptions ParseCommandLine(const std::vector<std::string>& Arguments,
                                     std::string_view ExtensionSeparators = NativeExtensionSeparators);

// Path terms of the root-path rules.
std::string FileNamePart(const std::string& Path, const TPathStyle& Style);
std::string FolderPart(const std::string& Path, const TPathStyle& Style);
std::string BaseName(const std::string& Path, const TPathStyle& Style);
std::string WithoutTrailingSeparator(const std::string& Path, const TPathStyle& Style);
std::string WithTrailingSeparator(const std::string& Path, const TPathStyle& Style);
std::string LastComponent(const std::string& Path, const TPathStyle& Style);

// True when the two names are equal after both are lower-cased, code point
// by code point.
bool NamesMatch(const std::string& A, const std::string& B);

// The root path after an interactive open of NewVolume, given the volume
// shown before (empty when none) and the root path before.
std::string RootPathOnOpen(const std::string& PreviousVolume, const std::string& RootPath,
                           const std::string& NewVolume, const TPathStyle& Style = NativePaths);
// The root path after closing Volume.
std::string RootPathOnClose(const std::string& Volume, const std::string& RootPath,
                            const TPathStyle& Style = NativePaths);

} // namespace olven::viewer::logic
