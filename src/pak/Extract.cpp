#include "Extract.h"

#include "EntryWalk.h"
#include "Format.h"
#include "Strings.h"

#include <climits>
#include <vector>

namespace olven {

namespace {

// Attributes cleared on an existing target file before it is overwritten
// (read-only, hidden, system), and the one set before a file is deleted.
constexpr std::uint32_t ClearedBeforeOverwrite = 0x7;
constexpr std::uint32_t AttrNormal = 0x80;
constexpr std::uint32_t AttrDirectory = 0x10;

// The longest path the system takes (4,095 bytes on Linux, 32,767
// characters on Windows): operations on a longer one cannot succeed, so the
// walk does not build it for the directories and deletion markers below it.
#ifdef _WIN32
constexpr std::size_t MaxPathLength = 32767;
#else
constexpr std::size_t MaxPathLength = PATH_MAX - 1;
#endif

// The root path with a separator behind it, unless it is empty.
std::string RootPrefix(const std::string& RootPath) {
    std::string Prefix = RootPath;
    if (!Prefix.empty() && Prefix.back() != PathSeparator)
        Prefix += PathSeparator;
    return Prefix;
}

// A target path ends without a separator: one trailing separator is cut.
void CutSeparator(std::string& Path) {
    if (!Path.empty() && Path.back() == PathSeparator)
        Path.pop_back();
}

std::string CutSeparator(std::string_view Path) {
    if (!Path.empty() && Path.back() == PathSeparator)
        Path.remove_suffix(1);
    return std::string(Path);
}

} // namespace

bool StaysInside(std::string_view Name) {
    if (Name == "." || Name == "..")
        return false;
    for (char C : Name)
        if (C == '\\' || C == '/' || C == ':' || C == '\0')
            return false;
    return true;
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

std::string DefaultRootPath(const std::string& VolumeFileName) {
#ifdef _WIN32
    return WithoutExtension(VolumeFileName, "\\:");
#else
    return WithoutExtension(VolumeFileName, "\\:/");
#endif
}

TExtractor::TExtractor(TFileSystem& FileSystem) : FFileSystem(FileSystem) {}

std::string TExtractor::NativeName(const std::string& Name) const {
#ifdef _WIN32
    return Name;
#else
    return CodePage.Decode(Name);
#endif
}

bool TExtractor::TargetPath(const TOlvenPakEntry& Entry, std::string& Path) const {
    // The names GetPath joins: the entry's own and those of its named
    // ancestors, up to the first one without a name.
    std::vector<std::string> Names{NativeName(Entry.Data.Name)};
    for (const TOlvenPakEntry* Up = Entry.Parent(); Up != nullptr && !Up->Data.Name.empty();
         Up = Up->Parent())
        Names.push_back(NativeName(Up->Data.Name));
    for (const std::string& Name : Names)
        if (!StaysInside(Name))
            return false;
    Path = RootPrefix(RootPath);
    for (auto It = Names.rbegin(); It != Names.rend(); ++It) {
        Path += *It;
        if (It + 1 != Names.rend())
            Path += PathSeparator;
    }
    CutSeparator(Path);
    return true;
}

// The walk keeps the order of operations of a recursive descent (children
// by index, then the directory's own attributes and times) without recursing.
void TExtractor::ExtractEntry(const TOlvenPakEntry& Entry) {
    // The names above the entry count as well: one of them leaving the root
    // path skips the entry as a whole.
    std::string Path;
    if (!TargetPath(Entry, Path)) {
        Skipped(Entry);
        return;
    }
    TEntryWalkOptions Options;
    Options.Prefix = RootPrefix(RootPath);
    Options.Separator = PathSeparator;
    Options.MaxLength = MaxPathLength;
    Options.MapName = [this](std::string_view Name) { return NativeName(std::string(Name)); };
    TEntryWalk Walk(Entry, std::move(Options));
    while (Walk.Next()) {
        const TOlvenPakEntry& Current = Walk.Entry();
        if (!Walk.Entering()) {
            if (!Walk.TooLong())
                FinishDirectory(Current, CutSeparator(Walk.Path()));
            continue;
        }
        if (Walk.Depth() > 0 && !StaysInside(Walk.Name())) {
            Skipped(Current);
            Walk.Skip();
            continue;
        }
        if (Current.IsDirectory())
            continue;
        if (Walk.TooLong()) {
            if (Current.IsDeleted()) {
                DeleteTarget(Current, nullptr);
            } else {
                // Tried all the same, so that the failure is the system's own.
                TargetPath(Current, Path);
                ExtractFile(Current, Path);
            }
            continue;
        }
        Path = CutSeparator(Walk.Path());
        if (Current.IsDeleted())
            DeleteTarget(Current, &Path);
        else
            ExtractFile(Current, Path);
    }
}

void TExtractor::FinishDirectory(const TOlvenPakEntry& Entry, const std::string& Path) {
    if (!FFileSystem.DirectoryExists(Path)) {
        FFileSystem.MakeSureDirectoryPathExists(Path);
        FFileSystem.CreateDirectory(Path);
    }
    FFileSystem.SetFileAttributes(Path, Entry.Data.Attributes & ExtractDirectoryMask);
    FFileSystem.SetFileTimes(Path, true, Entry.Data.CreationTime, Entry.Data.LastAccessTime,
                             Entry.Data.LastWriteTime);
}

// Path is null when the target's path is longer than any file system takes:
// there is no such file then.
void TExtractor::DeleteTarget(const TOlvenPakEntry& Entry, const std::string* Path) {
    if (Path != nullptr && FFileSystem.FileExists(*Path)) {
        FFileSystem.SetFileAttributes(*Path, AttrNormal);
        FFileSystem.DeleteFile(*Path);
    } else if (OnMessage) {
        OnMessage(mkWarning, Format(str::DeletionTargetMissing, {CodePage.Decode(Entry.Data.Name)}));
    }
    if (OnProgress)
        OnProgress(Entry);
}

void TExtractor::ExtractFile(const TOlvenPakEntry& Entry, const std::string& Path) {
    const TOlvenPakEntryData& Data = Entry.Data;
    std::uint32_t Current = 0;
    if (FFileSystem.GetFileAttributes(Path, Current) && (Current & AttrDirectory) == 0)
        FFileSystem.SetFileAttributes(Path, Current & ~ClearedBeforeOverwrite);

    TErrorCode Error = 0;
    std::unique_ptr<TReadFile> Volume = FFileSystem.OpenRead(VolumeFileName, Error);
    if (!Volume)
        throw EExtractError(Format(str::CannotOpenFile,
                                   {FFileSystem.FullPath(VolumeFileName), FFileSystem.ErrorText(Error)}));
    const bool Positioned = Volume->Seek(Data.DataOffset);

    // The parent of the last file created exists: the walk never removes a
    // directory, so the files of one directory make sure of it only once.
    const std::size_t Parent = Path.rfind(PathSeparator);
    const bool KnownParent = Parent != std::string::npos && FKnownParent.size() == Parent &&
                             Path.compare(0, Parent, FKnownParent) == 0;
    if (!KnownParent)
        FFileSystem.MakeSureDirectoryPathExists(Path);
    std::unique_ptr<TWriteFile> Target = FFileSystem.CreateWrite(Path, Error);
    if (!Target)
        throw EExtractError(
            Format(str::CannotCreateFile, {FFileSystem.FullPath(Path), FFileSystem.ErrorText(Error)}));
    if (!KnownParent && Parent != std::string::npos)
        FKnownParent.assign(Path, 0, Parent);

    if (Data.Size > 0) {
        // A position the volume cannot take reads nothing.
        if (!Positioned)
            throw EExtractError(str::StreamReadError);
        if (Entry.IsCompressed())
            FCopier.Inflate(*Volume, *Target, Data.Size);
        else
            FCopier.CopyStored(*Volume, *Target, Data.Size);
    }
    const bool Closed = Target->Close();
    Target.reset();
    if (!Closed)
        throw EExtractError(str::StreamWriteError);

    FFileSystem.SetFileAttributes(Path, Data.Attributes & ExtractFileMask);
    FFileSystem.SetFileTimes(Path, false, Data.CreationTime, Data.LastAccessTime, Data.LastWriteTime);
    Volume.reset();
    if (OnProgress)
        OnProgress(Entry);
}

void TExtractor::Skipped(const TOlvenPakEntry& Entry) {
    if (OnMessage)
        OnMessage(mkWarning, Format(str::EntryNameOutsideRoot, {CodePage.Decode(Entry.Data.Name)}));
}

std::string ErrorBoxText(const std::string& Message) {
    if (!Message.empty() && static_cast<unsigned char>(Message.back()) > static_cast<unsigned char>('.'))
        return Message + ".";
    return Message;
}

} // namespace olven
