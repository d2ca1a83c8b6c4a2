#include "Extract.h"

#include "EntryWalk.h"
#include "ExtractPipeline.h"
#include "Format.h"
#include "Interrupt.h"
#include "PlatformText.h"
#include "Strings.h"
#include "VolumeOpen.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <vector>

namespace olven {

namespace {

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

// The entries handed to the workers at most: enough to keep every worker
// busy with small files, few enough to bound the volume handles open.
std::size_t LookaheadLimit(unsigned Workers) {
    return std::min<std::size_t>(256, 32 + 8 * static_cast<std::size_t>(Workers));
}

} // namespace

TExtractor::TExtractor(TFileSystem& FileSystem) : FFileSystem(FileSystem) {}

bool TExtractor::TargetPath(const TOlvenPakEntry& Entry, std::string& Path) const {
    return olven::TargetPath(Entry, CodePage, RootPath, Path);
}

TExtractor::~TExtractor() = default;

// The file entries of the walk, in its order, as far ahead as the pipeline
// takes them: the same walk without paths, skipping what the writing walk
// skips for its name.
class TExtractor::TLookahead {
public:
    TLookahead(const TExtractor& Owner, const std::vector<const TOlvenPakEntry*>& Tops)
        : FOwner(Owner), FTops(Tops) {}

    // The next file entry to be written; null at the end.
    const TOlvenPakEntry* Next() {
        for (;;) {
            if (!FWalk) {
                if (FTop == FTops.size())
                    return nullptr;
                const TOlvenPakEntry& Top = *FTops[FTop++];
                std::string Path;
                if (!FOwner.TargetPath(Top, Path))
                    continue;
                TEntryWalkOptions Options = TargetWalk(FOwner.CodePage, std::string());
                Options.MaxLength = 0; // names only
                FWalk.emplace(Top, std::move(Options));
            }
            if (!FWalk->Next()) {
                FWalk.reset();
                continue;
            }
            const TOlvenPakEntry& Entry = FWalk->Entry();
            if (!FWalk->Entering())
                continue;
            if (FOwner.Keep && !FOwner.Keep(Entry)) {
                FWalk->Skip();
                continue;
            }
            if (FWalk->Depth() > 0 && NameWithoutTarget(FWalk->Name()) != nullptr) {
                FWalk->Skip();
                continue;
            }
            if (!Entry.IsDirectory() && !Entry.IsDeleted())
                return &Entry;
        }
    }

private:
    const TExtractor& FOwner;
    const std::vector<const TOlvenPakEntry*>& FTops;
    std::size_t FTop = 0;
    std::optional<TEntryWalk> FWalk;
};

void TExtractor::ExtractEntry(const TOlvenPakEntry& Entry) {
    ExtractEntries({&Entry});
}

void TExtractor::ExtractEntries(const std::vector<const TOlvenPakEntry*>& Entries) {
    FRefused = 0;
    const unsigned Workers = ThreadCount(Threads);
    if (!FPool || FPool->Size() != Workers) {
        FPool.reset();
        FPool = std::make_unique<TWorkerPool>(Workers);
    }
    FCopiers.resize(FPool->Size());
    for (TEntryCopier& Copier : FCopiers) {
        Copier.SetOneShot(FCopier.OneShot());
        Copier.SetCheckFirst(true);
        Copier.SetStop(Stop);
    }
    // Nothing of the run stays open after it, whatever ends it: the
    // pipeline goes first, closing the volume handles it holds.
    struct TCloseTarget {
        std::unique_ptr<TTargetFolder>& Target;
        ~TCloseTarget() { Target.reset(); }
    } CloseTarget{FTarget};
    FFolders = 0;
    struct TForgetTargets {
        TExtractor& Owner;
        ~TForgetTargets() {
            Owner.FTargets = {};
            Owner.FObjects = {};
            Owner.FAboveTop = {};
        }
    } ForgetTargets{*this};
    TExtractPipeline Pipeline(*FPool, FCopiers, OutputBudget, Stop);
    TLookahead Ahead(*this, Entries);
    for (const TOlvenPakEntry* Entry : Entries)
        Walk(*Entry, Pipeline, Ahead);
}

// The walk keeps the order of operations of a recursive descent (children
// by index, then the directory's own attributes and times) without
// recursing. Before each file it tops up the pipeline: every file entry
// handed on gets its own handle of the volume, opened here, in walk order.
void TExtractor::Walk(const TOlvenPakEntry& Entry, TExtractPipeline& Pipeline, TLookahead& Ahead) {
    std::string Path;
    const char* Why = nullptr;
    if (!olven::TargetPath(Entry, CodePage, RootPath, Path, &Why)) {
        Skipped(Entry, Why);
        return;
    }
    if (!FTarget)
        OpenTarget();

    const std::size_t Limit = LookaheadLimit(FPool->Size());
    // Topped up in batches once half is gone: a worker that went to sleep
    // then finds many entries at once instead of being woken for each.
    auto TopUp = [&] {
        if (Pipeline.Pending() > Limit / 2)
            return;
        while (Pipeline.Pending() < Limit) {
            const TOlvenPakEntry* Next = Ahead.Next();
            if (Next == nullptr)
                break;
            TErrorCode Error = 0;
            std::unique_ptr<TReadFile> Volume = FFileSystem.OpenRead(VolumeFileName, Error);
            Pipeline.Add(*Next, std::move(Volume), Error);
        }
        Pipeline.Flush();
    };

    TEntryWalk Walk(Entry, TargetWalk(CodePage, RootPath));
    while (Walk.Next()) {
        if (Stop != nullptr && Stop->load(std::memory_order_relaxed))
            throw EStopped();
        const TOlvenPakEntry& Current = Walk.Entry();
        // Whatever fails here fails for this entry, and says which it was.
        try {
            if (!Walk.Entering()) {
                FinishDirectory(Current, CutSeparator(Walk.Path()));
                continue;
            }
            if (Keep && !Keep(Current)) {
                Walk.Skip();
                continue;
            }
            // The names above the top were checked with it.
            if (const char* Refused = Walk.Depth() > 0 ? NameWithoutTarget(Walk.Name()) : nullptr) {
                Skipped(Current, Refused);
                Walk.Skip();
                continue;
            }
            Path = CutSeparator(Walk.Path());
            // The folder this entry lands in: the root path below a directory
            // without a name.
            const std::uint32_t Depth = Walk.Depth();
            const std::uint64_t Folder = Depth == 0                            ? TopDirectory(Current)
                                         : Current.Parent()->Data.Name.empty() ? 0
                                                                               : FFolderAt[Depth - 1];
            if (FFolderAt.size() <= Depth)
                FFolderAt.resize(Depth + 1);
            if (Current.IsDeleted() && !Current.IsDirectory()) {
                // A deletion marker writes nothing: it takes no name.
                DeleteTarget(Current, Path);
                continue;
            }
            FFolderAt[Depth] = Current.Data.Name.empty() ? Folder : Claim(Folder, Current, Walk.Name(), Path);
            if (Current.IsDirectory()) {
                ClaimExisting(Current, Path);
                continue;
            }
            TopUp();
            ExtractFile(Current, Path, Pipeline);
        } catch (EExtractError& E) {
            if (E.EntryPath.empty())
                E.EntryPath = DecodedPath(Current, CodePage);
            throw;
        }
    }
    // The folders above the top exist by now: later tops find them.
    for (const auto& [Above, AbovePath] : FAboveTop)
        ClaimExisting(*Above, AbovePath);
}

// The same stored name twice is one target written again, as stored; two
// names that differ, on one target, would lose the first one's data. Names
// are compared in the folder they land in, so that the work stays with the
// length of the name, whatever the depth. Returns the number of the target
// (a folder's, for the entries below it).
std::uint64_t TExtractor::Claim(std::uint64_t Directory, const TOlvenPakEntry& Entry, std::string_view Name,
                                const std::string& Path) {
    std::string Key(reinterpret_cast<const char*>(&Directory), sizeof Directory);
    // Letter case as the system folds it, beyond A to Z.
    Key += FFileSystem.FoldsCase() ? FoldedName(Name) : std::string(Name);
    const auto [It, Added] = FTargets.try_emplace(std::move(Key), TClaim{&Entry, 0});
    if (Added)
        It->second.Number = ++FFolders;
    else if (It->second.Entry->Data.Name != Entry.Data.Name)
        throw EExtractError(
            Format(str::ExtractNamesCollide, {DecodedPath(*It->second.Entry, CodePage),
                                              DecodedPath(Entry, CodePage), FFileSystem.FullPath(Path)}));
    return It->second.Number;
}

// The folder the top of a walk lands in: the folders of its named ancestors,
// claimed from the root path down (they are made on the way).
std::uint64_t TExtractor::TopDirectory(const TOlvenPakEntry& Top) {
    std::vector<const TOlvenPakEntry*> Chain;
    for (const TOlvenPakEntry* Up = Top.Parent(); Up != nullptr && !Up->Data.Name.empty(); Up = Up->Parent())
        Chain.push_back(Up);
    std::uint64_t Folder = 0;
    std::string Path = RootPrefix(RootPath);
    FAboveTop.clear();
    for (auto It = Chain.rbegin(); It != Chain.rend(); ++It) {
        const std::string Name = NativeName(CodePage, (*It)->Data.Name);
        Path += Name;
        Folder = Claim(Folder, **It, Name, Path);
        ClaimExisting(**It, Path);
        FAboveTop.emplace_back(*It, Path);
        Path += PathSeparator;
    }
    return Folder;
}

// One object per target, whatever names the file system folds onto one: a
// name that reaches an object an earlier entry of the run wrote under
// another target path (letter case by the file system's own rule, a short
// alias, Unicode normalisation) is the same collision as two names that
// fold alike, found before that object is changed. The same target path
// again is that target written again.
void TExtractor::CheckObject(const TOlvenPakEntry& Entry, const TFileIdentity& Object,
                             const std::string& Path) {
    const auto Found = FObjects.find(Object);
    if (Found == FObjects.end() || Found->second == &Entry)
        return;
    // The earlier path must still reach that object: an identity the file
    // system gave anew after its object went is no collision.
    std::string Earlier;
    TFileIdentity Now;
    if (TargetPath(*Found->second, Earlier) && Earlier != Path && FTarget->Identify(Relative(Earlier), Now) &&
        Now == Object)
        throw EExtractError(
            Format(str::ExtractNamesCollide, {DecodedPath(*Found->second, CodePage),
                                              DecodedPath(Entry, CodePage), FFileSystem.FullPath(Path)}));
}

// A folder's object, when it is there already (a directory entry is made
// with what goes into it).
void TExtractor::ClaimExisting(const TOlvenPakEntry& Entry, const std::string& Path) {
    const std::string Below = Relative(Path);
    TFileIdentity Object;
    if (Below.empty() || !FTarget->Identify(Below, Object))
        return;
    CheckObject(Entry, Object, Path);
    FObjects[Object] = &Entry;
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
    if (Status.Fault == TTargetFault::System)
        throw EExtractError(Format(str::CannotCreateDirectory,
                                   {FFileSystem.FullPath(Path), FFileSystem.ErrorText(Status.Error)}));
    ClaimExisting(Entry, Path);
}

void TExtractor::DeleteTarget(const TOlvenPakEntry& Entry, const std::string& Path) {
    TTargetStatus Status;
    const bool Deleted = FTarget->DeleteFile(Relative(Path), Status);
    CheckRefusal(Status, Path, true);
    // Its identity may be given to the next object made.
    if (Deleted)
        FObjects.erase(Status.Identity);
    if (!Deleted && OnMessage)
        OnMessage(mkWarning, Format(str::DeletionTargetMissing, {EntryName(CodePage, Entry.Data.Name)}));
    if (OnProgress)
        OnProgress(Entry);
}

void TExtractor::ExtractFile(const TOlvenPakEntry& Entry, const std::string& Path,
                             TExtractPipeline& Pipeline) {
    if (Pipeline.Pending() == 0 || Pipeline.Front().Entry != &Entry)
        throw std::logic_error("extraction pipeline out of step with the walk");
    TExtractPipeline::TTask& Task = Pipeline.Front();
    const TOlvenPakEntryData& Data = Entry.Data;
    if (!Task.Volume)
        throw EExtractError(CannotOpenText(FFileSystem, VolumeFileName, Task.OpenError));

    TTargetStatus Status;
    const std::string Below = Relative(Path);
    std::unique_ptr<TTargetFile> Target = FTarget->CreateNewFile(Below, Status);
    if (!Target && Status.Fault == TTargetFault::Exists) {
        CheckObject(Entry, Status.Identity, Path);
        FObjects.erase(Status.Identity); // replaced now
        Target = FTarget->CreateFile(Below, Status);
    }
    if (Target) {
        TFileIdentity Object;
        if (Target->Identity(Object))
            FObjects[Object] = &Entry;
    } else {
        CheckRefusal(Status, Path, false);
        throw EExtractError(
            Format(str::CannotCreateFile, {FFileSystem.FullPath(Path), FFileSystem.ErrorText(Status.Error)}));
    }

    try {
        if (Data.Size > 0) {
            // The worker's output goes out in the pieces the copy writes.
            TExtractPipeline::TBlock Block;
            while (Pipeline.TakeBlock(Block)) {
                if (Stop != nullptr && Stop->load(std::memory_order_relaxed)) {
                    Pipeline.Release(Block);
                    throw EStopped();
                }
                for (std::size_t Done = 0; Done < Block.Size;) {
                    const auto Piece =
                        static_cast<std::uint32_t>(std::min<std::size_t>(CopyBufferSize, Block.Size - Done));
                    if (!Target->Write(Block.Bytes.get() + Done, Piece)) {
                        Pipeline.Release(Block);
                        throw EExtractError(str::StreamWriteError, EExtractError::Stream::Write);
                    }
                    Done += Piece;
                }
                Pipeline.Release(Block);
            }
            // A position the volume cannot take reads nothing.
            if (!Task.Positioned)
                throw EExtractError(str::StreamReadError, EExtractError::Stream::Read);
            if (Task.Failure)
                std::rethrow_exception(Task.Failure);
        } else {
            Pipeline.WaitFront();
        }
        if (!Target->Close())
            throw EExtractError(str::StreamWriteError, EExtractError::Stream::Write);
    } catch (EExtractError& E) {
        // Which entry, and what the system said. A read failure comes from a
        // worker that is done with the volume handle.
        E.EntryPath = DecodedPath(Entry, CodePage);
        const TErrorCode Cause = E.Failed == EExtractError::Stream::Read    ? Task.Volume->LastError()
                                 : E.Failed == EExtractError::Stream::Write ? Target->LastError()
                                                                            : 0;
        if (Cause != 0)
            E.Reason = FFileSystem.ErrorText(Cause);
        throw;
    }

    Target->SetAttributes(Data.Attributes & ExtractFileMask);
    Target->SetTimes(Data.CreationTime, Data.LastAccessTime, Data.LastWriteTime);
    Target.reset();
    Pipeline.DropFront();
    if (OnProgress)
        OnProgress(Entry);
}

void TExtractor::Skipped(const TOlvenPakEntry& Entry, const char* Why) {
    if (std::string_view(Why) != str::EntryNameOutsideRoot)
        ++FRefused;
    if (OnMessage)
        OnMessage(mkWarning, Format(Why, {EntryName(CodePage, Entry.Data.Name)}));
}

} // namespace olven
