#include "Extract.h"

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

} // namespace

bool StaysInside(const std::string& Name) {
    if (Name == "." || Name == "..")
        return false;
    for (char C : Name)
        if (C == '\\' || C == '/' || C == ':' || C == '\0')
            return false;
    return true;
}

std::string NativeName(const TCodePage& CodePage, const std::string& Name) {
#ifdef _WIN32
    (void)CodePage;
    return Name;
#else
    return CodePage.Decode(Name);
#endif
}

TExtractor::TExtractor(TFileSystem& FileSystem) : FFileSystem(FileSystem) {}

std::string TExtractor::NativeName(const std::string& Name) const {
    return olven::NativeName(CodePage, Name);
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

// One directory of the walk whose children are being processed. Its target
// path is Buffer[Begin, End) of the walk's path buffer, or none when it is
// longer than MaxPathLength.
struct TExtractor::TFrame {
    const TOlvenPakEntry* Directory;
    std::size_t Begin, End;
    bool TooLong;
    std::int32_t Next;
};

// The walk keeps the order of operations of a recursive descent (children
// by index, then the directory's own attributes and times) on an explicit
// stack, so that no depth of the tree can exhaust the call stack. The target
// paths of the directories on the stack share one buffer: a child's path is
// its parent's with one more name, or, below a directory without a name, the
// root path and the child's name appended after it.
void TExtractor::ExtractEntry(const TOlvenPakEntry& Entry) {
    std::string Path;
    if (!TargetPath(Entry, Path)) {
        Skipped(Entry);
        return;
    }
    if (!Entry.IsDirectory()) {
        if (Entry.IsDeleted())
            DeleteTarget(Entry, &Path);
        else
            ExtractFile(Entry, Path);
        return;
    }

    const std::string Prefix = RootPrefix(RootPath);
    std::string Buffer;
    std::vector<TFrame> Stack;
    // A directory whose path stands on its own at the end of the buffer.
    auto PushOwnPath = [&](const TOlvenPakEntry& Directory, const std::string& Target) {
        TFrame Frame{&Directory, Buffer.size(), Buffer.size(), Target.size() > MaxPathLength, 0};
        if (!Frame.TooLong) {
            Buffer += Target;
            Frame.End = Buffer.size();
        }
        Stack.push_back(Frame);
    };
    PushOwnPath(Entry, Path);

    while (!Stack.empty()) {
        TFrame& Top = Stack.back();
        if (Top.Next >= Top.Directory->Count()) {
            if (!Top.TooLong)
                FinishDirectory(*Top.Directory, Buffer.substr(Top.Begin, Top.End - Top.Begin));
            Stack.pop_back();
            Buffer.resize(Stack.empty() ? 0 : Stack.back().End);
            continue;
        }
        const TOlvenPakEntry& Child = *Top.Directory->Items(Top.Next++);
        const std::string Name = NativeName(Child.Data.Name);
        if (!StaysInside(Name)) {
            Skipped(Child);
            continue;
        }

        if (Top.Directory->Data.Name.empty()) {
            // GetPath starts afresh below a directory without a name.
            Path = Prefix + Name;
            CutSeparator(Path);
            if (Child.IsDirectory())
                PushOwnPath(Child, Path);
            else if (Child.IsDeleted())
                DeleteTarget(Child, Path.size() > MaxPathLength ? nullptr : &Path);
            else
                ExtractFile(Child, Path);
            continue;
        }

        // Below a named directory: its path, a separator and the name (an
        // empty name maps to the directory's own path).
        const std::size_t Length = Top.End - Top.Begin + (Name.empty() ? 0 : 1 + Name.size());
        const bool TooLong = Top.TooLong || Length > MaxPathLength;
        if (Child.IsDirectory()) {
            TFrame Frame{&Child, Top.Begin, Top.End, TooLong, 0};
            if (!TooLong && !Name.empty()) {
                Buffer += PathSeparator;
                Buffer += Name;
                Frame.End = Buffer.size();
            }
            Stack.push_back(Frame);
            continue;
        }
        if (TooLong) {
            if (Child.IsDeleted()) {
                DeleteTarget(Child, nullptr);
            } else {
                // Tried all the same, so that the failure is the system's own.
                TargetPath(Child, Path);
                ExtractFile(Child, Path);
            }
            continue;
        }
        Path.assign(Buffer, Top.Begin, Top.End - Top.Begin);
        if (!Name.empty()) {
            Path += PathSeparator;
            Path += Name;
        }
        if (Child.IsDeleted())
            DeleteTarget(Child, &Path);
        else
            ExtractFile(Child, Path);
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
