#include "Extract.h"

#include "Format.h"
#include "Strings.h"

#include <vector>

namespace olven {

namespace {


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
    return CodePage.DecodeFileName(Name);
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
// path is Buffer[Begin, End) of the walk's path buffer.
struct TExtractor::TFrame {
    const TOlvenPakEntry* Directory;
    std::size_t Begin, End;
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
    OpenTarget();
    // Nothing of the run stays open after it, whatever ends it.
    struct TCloseTarget {
        std::unique_ptr<TTargetFolder>& Target;
        ~TCloseTarget() { Target.reset(); }
    } CloseTarget{FTarget};
    if (!Entry.IsDirectory()) {
        if (Entry.IsDeleted())
            DeleteTarget(Entry, Path);
        else
            ExtractFile(Entry, Path);
        return;
    }

    const std::string Prefix = RootPrefix(RootPath);
    std::string Buffer;
    std::vector<TFrame> Stack;
    // A directory whose path stands on its own at the end of the buffer.
    auto PushOwnPath = [&](const TOlvenPakEntry& Directory, const std::string& Target) {
        const std::size_t Begin = Buffer.size();
        Buffer += Target;
        Stack.push_back(TFrame{&Directory, Begin, Buffer.size(), 0});
    };
    PushOwnPath(Entry, Path);

    while (!Stack.empty()) {
        TFrame& Top = Stack.back();
        if (Top.Next >= Top.Directory->Count()) {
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
                DeleteTarget(Child, Path);
            else
                ExtractFile(Child, Path);
            continue;
        }

        // Below a named directory: its path, a separator and the name (an
        // empty name maps to the directory's own path).
        if (Child.IsDirectory()) {
            TFrame Frame{&Child, Top.Begin, Top.End, 0};
            if (!Name.empty()) {
                Buffer += PathSeparator;
                Buffer += Name;
                Frame.End = Buffer.size();
            }
            Stack.push_back(Frame);
            continue;
        }
        Path.assign(Buffer, Top.Begin, Top.End - Top.Begin);
        if (!Name.empty()) {
            Path += PathSeparator;
            Path += Name;
        }
        if (Child.IsDeleted())
            DeleteTarget(Child, Path);
        else
            ExtractFile(Child, Path);
    }
}

void TExtractor::OpenTarget() {
    TTargetStatus Status;
    FTarget = FFileSystem.OpenTarget(RootPath, VolumeFileName, Status);
    if (FTarget)
        return;
    const std::string Root = FFileSystem.FullPath(RootPath);
    if (Status.Fault == TTargetFault::Volume)
        throw EExtractError(Format(str::RefusingToOverwriteVolume, {Root}));
    throw EExtractError(Format(str::RootNotADirectory, {Root}));
}

// The part of a target path below the root path.
std::string TExtractor::Relative(const std::string& Path) const {
    const std::size_t Prefix = RootPrefix(RootPath).size();
    return Path.size() <= Prefix ? std::string() : Path.substr(Prefix);
}

// Refusals that end the extraction whatever the operation; failures of the
// system are left to the caller.
void TExtractor::CheckRefusal(const TTargetStatus& Status, const std::string& Path, bool Deleting) {
    if (Status.Fault == TTargetFault::Link) {
        std::string Link = RootPrefix(RootPath) + Status.Path;
        CutSeparator(Link);
        throw EExtractError(Format(str::ExtractThroughLink, {FFileSystem.FullPath(Link)}));
    }
    if (Status.Fault == TTargetFault::Volume)
        throw EExtractError(Format(Deleting ? str::RefusingToDeleteVolume : str::RefusingToOverwriteVolume,
                                   {FFileSystem.FullPath(Path)}));
}

void TExtractor::FinishDirectory(const TOlvenPakEntry& Entry, const std::string& Path) {
    TTargetStatus Status;
    FTarget->FinishDirectory(Relative(Path), Entry.Data.Attributes & ExtractDirectoryMask,
                             Entry.Data.CreationTime, Entry.Data.LastAccessTime, Entry.Data.LastWriteTime,
                             Status);
    CheckRefusal(Status, Path, false);
}

void TExtractor::DeleteTarget(const TOlvenPakEntry& Entry, const std::string& Path) {
    TTargetStatus Status;
    const bool Deleted = FTarget->DeleteFile(Relative(Path), Status);
    CheckRefusal(Status, Path, true);
    if (!Deleted && OnMessage)
        OnMessage(mkWarning, Format(str::DeletionTargetMissing, {CodePage.Decode(Entry.Data.Name)}));
    if (OnProgress)
        OnProgress(Entry);
}

void TExtractor::ExtractFile(const TOlvenPakEntry& Entry, const std::string& Path) {
    const TOlvenPakEntryData& Data = Entry.Data;
    TErrorCode Error = 0;
    std::unique_ptr<TReadFile> Volume = FFileSystem.OpenRead(VolumeFileName, Error);
    if (!Volume)
        throw EExtractError(Format(str::CannotOpenFile,
                                   {FFileSystem.FullPath(VolumeFileName), FFileSystem.ErrorText(Error)}));
    const bool Positioned = Volume->Seek(Data.DataOffset);

    TTargetStatus Status;
    std::unique_ptr<TTargetFile> Target = FTarget->CreateFile(Relative(Path), Status);
    if (!Target) {
        CheckRefusal(Status, Path, false);
        throw EExtractError(
            Format(str::CannotCreateFile, {FFileSystem.FullPath(Path), FFileSystem.ErrorText(Status.Error)}));
    }

    try {
        if (Data.Size > 0) {
            // A position the volume cannot take reads nothing.
            if (!Positioned)
                throw EExtractError(str::StreamReadError, EExtractError::Stream::Read);
            if (Entry.IsCompressed())
                FCopier.Inflate(*Volume, *Target, Data.Size);
            else
                FCopier.CopyStored(*Volume, *Target, Data.Size);
        }
        if (!Target->Close())
            throw EExtractError(str::StreamWriteError, EExtractError::Stream::Write);
    } catch (EExtractError& E) {
        // Which entry, and what the system said.
        E.EntryPath = CodePage.Decode(Entry.GetPath());
        const TErrorCode Cause = E.Failed == EExtractError::Stream::Read    ? Volume->LastError()
                                 : E.Failed == EExtractError::Stream::Write ? Target->LastError()
                                                                            : 0;
        if (Cause != 0)
            E.Reason = FFileSystem.ErrorText(Cause);
        throw;
    }

    Target->SetAttributes(Data.Attributes & ExtractFileMask);
    Target->SetTimes(Data.CreationTime, Data.LastAccessTime, Data.LastWriteTime);
    Target.reset();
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
