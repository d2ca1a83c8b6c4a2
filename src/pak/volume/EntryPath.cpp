#include "EntryPath.h"

#include "Format.h"
#include "Platform.h"

#include <vector>

namespace olven {

std::string EntryName(const TCodePage& CodePage, std::string_view Stored, bool* Exact) {
    return CodePage.DecodeName(Stored, Exact);
}

std::string NativeName(const TCodePage& CodePage, std::string_view Stored) {
#ifdef _WIN32
    (void)CodePage;
    return std::string(Stored);
#else
    return EntryName(CodePage, Stored);
#endif
}

std::string StoredPath(const TOlvenPakEntry& Entry) {
    // Measure first, then fill from the end: prepending name by name would
    // copy the path once per level, quadratic in a deep chain.
    auto Named = [](const TOlvenPakEntry* E) { return E != nullptr && !E->Data.Name.empty(); };
    const std::string& Own = Entry.Data.Name;
    std::size_t Length = Own.size();
    for (const TOlvenPakEntry* Up = Entry.Parent(); Named(Up); Up = Up->Parent())
        Length += Up->Data.Name.size() + 1;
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
    if (Entry.Parent() == nullptr)
        return std::string();
    TEntryWalk Walk(Entry, DecodedWalk(CodePage));
    Walk.Next();
    return std::string(Walk.Path());
}

std::string DisplayPath(const TOlvenPakEntry& Entry, const TCodePage& CodePage) {
    return EscapeControls(DecodedPath(Entry, CodePage));
}

bool StaysInside(std::string_view Name) {
    if (Name == "." || Name == "..")
        return false;
    for (char C : Name)
        if (C == '\\' || C == '/' || C == ':' || C == '\0')
            return false;
    return true;
}

std::string RootPrefix(const std::string& RootPath) {
    std::string Prefix = RootPath;
    if (!Prefix.empty() && Prefix.back() != PathSeparator)
        Prefix += PathSeparator;
    return Prefix;
}

bool TargetPath(const TOlvenPakEntry& Entry, const TCodePage& CodePage, const std::string& RootPath,
                std::string& Path) {
    std::vector<std::string> Names{NativeName(CodePage, Entry.Data.Name)};
    for (const TOlvenPakEntry* Up = Entry.Parent(); Up != nullptr && !Up->Data.Name.empty();
         Up = Up->Parent())
        Names.push_back(NativeName(CodePage, Up->Data.Name));
    for (const std::string& Name : Names)
        if (!StaysInside(Name))
            return false;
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
    if (Separator != std::string::npos && Separator > Dot)
        return Path;
    return Path.substr(0, Dot);
}

std::string DefaultRootPath(const std::string& VolumeFileName, std::string_view Separators) {
    return WithoutExtension(VolumeFileName, Separators);
}

} // namespace olven
