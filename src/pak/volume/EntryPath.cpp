/*
 * Turns an entry into the texts it is known by and works out the root folder that extraction
 * writes into. StoredPath and TargetPath climb an entry's parents themselves, while DecodedPath
 * lets a TEntryWalk with the DecodedWalk options build the text. TargetPath puts each name through
 * NameWithoutTarget, which asks StaysInside and, on Windows, WindowsNameKind, before it joins
 * anything. Root folders come from the volume's file name alone: WithoutExtension cuts it,
 * HereFolderCandidate numbers it and HereRootPath tries the numbers in turn. No state is kept
 * between calls.
 */
#include "EntryPath.h"

#include "Format.h"
#include "Platform.h"
#include "Strings.h"

#include <vector>

namespace olven {

std::string EntryName(const TCodePage& CodePage, std::string_view Stored, bool* Exact) {
    return CodePage.DecodeName(Stored, Exact);
}

std::string NativeName(const TCodePage& CodePage, std::string_view Stored) {
    return EntryName(CodePage, Stored);
}

std::string StoredPath(const TOlvenPakEntry& Entry) {
    // Measure first, then fill from the end: prepending name by name would
    // copy the path once per level, quadratic in a deep chain.
    auto Named = [](const TOlvenPakEntry* E) { return E != nullptr && !E->Data.Name.empty(); };
    const std::string& Own = Entry.Data.Name;
    std::size_t Length = Own.size();
    for (const TOlvenPakEntry* Up = Entry.Parent(); Named(Up); Up = Up->Parent())
        Length += Up->Data.Name.size() + 1;
    // The string starts out as nothing but separators, so copying the names in leaves one in each
    // gap. For "c" in "bb" in "a" Length is 6: "c" goes to 5, "bb" to 2 and "a" to 0, giving
    // "a\bb\c". Both loops must stop at the same ancestor, or End would not arrive at 0.
    std::string Path(Length, EntryPathSeparator);
    std::size_t End = Length - Own.size();
    Own.copy(Path.data() + End, Own.size());
    for (const TOlvenPakEntry* Up = Entry.Parent(); Named(Up); Up = Up->Parent()) {
        End -= Up->Data.Name.size() + 1;
        Up->Data.Name.copy(Path.data() + End, Up->Data.Name.size());
    }
    return Path;
}

std::string DecodedPath(const TOlvenPakEntry& Entry, const TCodePage& CodePage) {
    // A root gives an empty path even when it has a name of its own.
    if (Entry.Parent() == nullptr)
        return std::string();
    TEntryWalk Walk(Entry, DecodedWalk(CodePage));
    // One step puts the walk on Entry itself, at depth 0; nothing below it is visited.
    Walk.Next();
    return std::string(Walk.Path());
}

std::string DisplayPath(const TOlvenPakEntry& Entry, const TCodePage& CodePage) {
    return EscapeControls(DecodedPath(Entry, CodePage));
}

bool StaysInside(std::string_view Name) {
    if (Name == "." || Name == "..")
        return false;
    // Looking at single bytes is enough in UTF-8, where every byte of a multi-byte character is
    // 0x80 or above. An empty name passes.
    for (char C : Name)
        if (C == '\\' || C == '/' || C == ':' || C == '\0')
            return false;
    return true;
}

namespace {

// A device name in Windows's own sense: what comes before the first dot,
// spaces cut off its end ("nul.txt", "CON .txt"), compared in any letter
// case.
bool IsDeviceName(std::string_view Name) {
    std::string_view Base = Name.substr(0, Name.find('.'));
    while (!Base.empty() && Base.back() == ' ')
        Base.remove_suffix(1);
    auto Upper = [](char C) { return C >= 'a' && C <= 'z' ? static_cast<char>(C - 'a' + 'A') : C; };
    // Only Base is raised to upper case, so each Prefix has to be given in capitals.
    auto StartsWith = [&](std::string_view Prefix) {
        if (Base.size() < Prefix.size())
            return false;
        for (std::size_t I = 0; I < Prefix.size(); ++I)
            if (Upper(Base[I]) != Prefix[I])
                return false;
        return true;
    };
    // Equal sizes make this a whole-name comparison: "console" starts with "CON" but is no device.
    for (std::string_view Device : {"AUX", "CON", "CONIN$", "CONOUT$", "NUL", "PRN"})
        if (Base.size() == Device.size() && StartsWith(Device))
            return true;
    if (!StartsWith("COM") && !StartsWith("LPT"))
        return false;
    // Base has at least three characters here, so substr cannot throw. "COM1" leaves "1" and is a
    // device; "COM" leaves nothing and "COM10" leaves "10", and neither is.
    const std::string_view Digit = Base.substr(3);
    // Also the superscript digits of Latin-1, which Windows counts as digits
    // here: U+00B9, U+00B2, U+00B3.
    return (Digit.size() == 1 && Digit[0] >= '0' && Digit[0] <= '9') || Digit == "\xC2\xB9" ||
           Digit == "\xC2\xB2" || Digit == "\xC2\xB3";
}

} // namespace

TWindowsName WindowsNameKind(std::string_view Name) {
    // A device name keeps its meaning behind dots and spaces ("nul ",
    // "aux."): it is named for what it opens.
    std::string_view Kept = Name;
    while (!Kept.empty() && (Kept.back() == '.' || Kept.back() == ' '))
        Kept.remove_suffix(1);
    // The device test comes before the size comparison, so "nul." is reported as a device and not
    // merely as a name with a dot at its end.
    if (IsDeviceName(Kept))
        return TWindowsName::Device;
    return Kept.size() == Name.size() ? TWindowsName::Plain : TWindowsName::TrailingDotOrSpace;
}

const char* NameWithoutTarget(std::string_view Name) {
    // This test has to come first: WindowsNameKind would class ".." as a trailing dot, and the
    // warning would give the wrong reason.
    if (!StaysInside(Name))
        return str::EntryNameOutsideRoot;
#ifdef _WIN32
    switch (WindowsNameKind(Name)) {
    case TWindowsName::Device:
        return str::EntryNameDevice;
    case TWindowsName::TrailingDotOrSpace:
        return str::EntryNameTrailingDot;
    case TWindowsName::Plain:
        break;
    }
#endif
    return nullptr;
}

std::string RootPrefix(const std::string& RootPath) {
    // An empty root stays empty, because a separator alone would turn a relative target into one
    // that starts at the file system's root.
    std::string Prefix = RootPath;
    if (!Prefix.empty() && Prefix.back() != PathSeparator)
        Prefix += PathSeparator;
    return Prefix;
}

bool TargetPath(const TOlvenPakEntry& Entry, const TCodePage& CodePage, const std::string& RootPath,
                std::string& Path, const char** Why) {
    std::vector<std::string> Names{NativeName(CodePage, Entry.Data.Name)};
    for (const TOlvenPakEntry* Up = Entry.Parent(); Up != nullptr && !Up->Data.Name.empty();
         Up = Up->Parent())
        Names.push_back(NativeName(CodePage, Up->Data.Name));
    // Names holds the entry's own name first, so going backwards runs from the outermost folder
    // down, and Why gets the text for the outermost refused name. Path is still untouched when
    // this returns false.
    for (auto It = Names.rbegin(); It != Names.rend(); ++It)
        if (const char* Refused = NameWithoutTarget(*It)) {
            if (Why != nullptr)
                *Why = Refused;
            return false;
        }
    Path = RootPrefix(RootPath);
    for (auto It = Names.rbegin(); It != Names.rend(); ++It) {
        Path += *It;
        if (It + 1 != Names.rend())
            Path += PathSeparator;
    }
    // A target path ends without a separator.
    if (!Path.empty() && Path.back() == PathSeparator)
        Path.pop_back();
    return true;
}

TEntryWalkOptions DecodedWalk(const TCodePage& CodePage) {
    TEntryWalkOptions Options;
    Options.Separator = EntryPathSeparator;
    Options.MapName = [&CodePage](std::string_view Name) { return EntryName(CodePage, Name); };
    return Options;
}

TEntryWalkOptions TargetWalk(const TCodePage& CodePage, const std::string& RootPath) {
    // These options only map and join names. Refusing a name is left to NameWithoutTarget, which
    // TargetPath calls but this does not.
    TEntryWalkOptions Options;
    Options.Prefix = RootPrefix(RootPath);
    Options.Separator = PathSeparator;
    Options.MapName = [&CodePage](std::string_view Name) { return NativeName(CodePage, Name); };
    return Options;
}

std::string WithoutExtension(const std::string& Path, std::string_view Separators) {
    const std::size_t Dot = Path.rfind('.');
    if (Dot == std::string::npos)
        return Path;
    const std::size_t Separator = Path.find_last_of(Separators);
    // A dot before the last separator belongs to a folder: "a.b/vol" stays whole with "/" among
    // Separators, while "a.b/vol.pak" becomes "a.b/vol".
    if (Separator != std::string::npos && Separator > Dot)
        return Path;
    return Path.substr(0, Dot);
}

std::string DefaultRootPath(const std::string& VolumeFileName, std::string_view Separators) {
    return WithoutExtension(VolumeFileName, Separators);
}

std::string HereFolderCandidate(const std::string& VolumeFileName, unsigned Number,
                                std::string_view Separators) {
    std::string Base = DefaultRootPath(VolumeFileName, Separators);
    // Cutting ".pak" leaves nothing and cutting "dir/.pak" leaves "dir/", which is the folder
    // itself, so the whole file name is used instead. "/" is tested by itself because
    // WindowsExtensionSeparators lacks it.
    if (Base.empty() || Base.back() == '/' || Separators.find(Base.back()) != std::string_view::npos)
        Base = VolumeFileName;
    if (Base.empty() || Number <= 1)
        return Base;
    return Format(str::HereFolderNumbered, {Base, Number});
}

std::string HereRootPath(const std::string& VolumeFileName,
                         const std::function<bool(const std::string&)>& Taken, std::string_view Separators) {
    // Without this, each number would give the same empty candidate and Taken would be asked about
    // it again and again.
    if (VolumeFileName.empty())
        return {};
    for (unsigned Number = 1; Number <= HereFolderTries; ++Number) {
        std::string Candidate = HereFolderCandidate(VolumeFileName, Number, Separators);
        if (!Taken(Candidate))
            return Candidate;
    }
    return {};
}

} // namespace olven
