// How an entry is named wherever it shows or lands: its stored path (the
// bytes GetPath joins), its decoded path (what list, JSON, ENTRY matching,
// the viewer and every message hold), its display path (the decoded path
// for a terminal) and its target path (what extraction writes below a root).
//
// The path of an entry is its own name behind those of its named ancestors,
// up to the first ancestor without a name, "\" between names. Names are
// decoded one by one with TCodePage::DecodeName and joined after, never
// joined first: in a multi-byte code page a lead byte at the end of one name
// would take the separator behind it as its trail byte. Because that
// decoding is one to one, the decoded path names one stored path, and it is
// the target path below the root.
#pragma once

#include "CodePage.h"
#include "EntryWalk.h"
#include "OlvenPak.h"

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

namespace olven {

// Between the names of a stored or decoded path; ENTRY paths may use "/".
inline constexpr char EntryPathSeparator = '\\';

// The stored name decoded: what every face shows of it.
std::string EntryName(const TCodePage& CodePage, std::string_view Stored, bool* Exact = nullptr);

// A stored name as it reaches the file system: EntryName, on every
// platform (the Windows file layer hands it on in UTF-16).
std::string NativeName(const TCodePage& CodePage, std::string_view Stored);

// The stored bytes of the path (TOlvenPakEntry::GetPath).
std::string StoredPath(const TOlvenPakEntry& Entry);

// The decoded path, as `olvenpak list` prints it; the path of a root (an
// entry without a parent) is empty.
std::string DecodedPath(const TOlvenPakEntry& Entry, const TCodePage& CodePage);

// The decoded path for a terminal line: control characters escaped.
std::string DisplayPath(const TOlvenPakEntry& Entry, const TCodePage& CodePage);

// True when Name (as it reaches the file system) is usable as one path
// component below a root path: not "." or "..", without "\", "/", ":" and
// NUL. An entry with any other name is skipped with everything below it.
bool StaysInside(std::string_view Name);

// What Windows makes of a name (UTF-8) as one path component, whatever the
// file system: a device name opens that device instead of a file (AUX, CON,
// CONIN$, CONOUT$, NUL, PRN, COM0-COM9 and LPT0-LPT9, also with the
// superscript digits 1, 2 and 3; in any letter case, with any extension,
// with dots and spaces after it), and a dot or a space at the end is dropped,
// so that the name is another name's ("a." is "a", and "..." the folder
// itself).
enum class TWindowsName {
    Plain,
    Device,
    TrailingDotOrSpace,
};
TWindowsName WindowsNameKind(std::string_view Name);

// The text of the warning for a name (as it reaches the file system) that
// has no target of its own below a root path, null when it has one: what
// StaysInside refuses everywhere, and on Windows also device names and names
// that end with a dot or a space. Extraction skips such an entry with
// everything below it; whatever shows what extraction writes leaves it out
// with this warning. Elsewhere these names are ordinary files.
const char* NameWithoutTarget(std::string_view Name);

// The longest name one path component may have, in bytes as it reaches the
// file system: what the file systems extraction writes to take (NAME_MAX).
// Extraction hands a longer name to the system, which refuses it ("File name
// too long"); whatever shows what extraction writes leaves such an entry out.
inline constexpr std::size_t MaxNameBytes = 255;
inline bool NameFits(std::string_view Name) {
    return Name.size() <= MaxNameBytes;
}

// The root path with the native separator behind it, unless it is empty.
std::string RootPrefix(const std::string& RootPath);

// The native target path of Entry below RootPath, without a trailing
// separator; false when a name of its path has no target (NameWithoutTarget),
// and then Why, when given, receives that name's warning text.
bool TargetPath(const TOlvenPakEntry& Entry, const TCodePage& CodePage, const std::string& RootPath,
                std::string& Path, const char** Why = nullptr);

// Walks whose paths are decoded paths, and target paths below RootPath
// (Name is then the native name). CodePage must outlive the walk.
TEntryWalkOptions DecodedWalk(const TCodePage& CodePage);
TEntryWalkOptions TargetWalk(const TCodePage& CodePage, const std::string& RootPath);

// The path cut before its last "." when that dot comes after every one of
// Separators.
std::string WithoutExtension(const std::string& Path, std::string_view Separators);

// The separators before which an extension cannot start: "\" and ":"
// everywhere, and "/" as well on POSIX.
inline constexpr std::string_view WindowsExtensionSeparators = "\\:";
inline constexpr std::string_view PosixExtensionSeparators = "\\:/";
#ifdef _WIN32
inline constexpr std::string_view NativeExtensionSeparators = WindowsExtensionSeparators;
#else
inline constexpr std::string_view NativeExtensionSeparators = PosixExtensionSeparators;
#endif

// The root path an extraction takes when none is given, for every face: the
// volume's path without its extension.
std::string DefaultRootPath(const std::string& VolumeFileName,
                            std::string_view Separators = NativeExtensionSeparators);

// The folders an extraction "here" may take, in order: the Number-th is the
// default root path beside the volume (NAME) for 1, then "NAME (2)",
// "NAME (3)", ... A volume whose name is all extension is named by its whole
// name, never by the folder it is in.
std::string HereFolderCandidate(const std::string& VolumeFileName, unsigned Number,
                                std::string_view Separators = NativeExtensionSeparators);
inline constexpr unsigned HereFolderTries = 10000;
// The root an extraction "here" takes: the first candidate nothing of that
// name is Taken by, so that an earlier extraction or any other object there
// is never written into; empty when all HereFolderTries are taken.
std::string HereRootPath(const std::string& VolumeFileName,
                         const std::function<bool(const std::string&)>& Taken,
                         std::string_view Separators = NativeExtensionSeparators);

} // namespace olven
