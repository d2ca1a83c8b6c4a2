#include "Extract.h"

#include "EntryWalk.h"
#include "ExtractPipeline.h"
#include "Format.h"
#include "Interrupt.h"
#include "PlatformText.h"
#include "Strings.h"
#include "UnfinishedFiles.h"
#include "VolumeOpen.h"
#include "WriteAhead.h"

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

std::string_view CutSeparator(std::string_view Path) {
    if (!Path.empty() && Path.back() == PathSeparator)
        Path.remove_suffix(1);
    return Path;
}

// The entries handed to the workers at most: enough to keep every worker
// busy with small files, few enough to bound the volume handles open. Files
// written ahead close theirs when done and go to the workers a directory at
// a time: enough of them for every worker to have a directory of its own.
std::size_t LookaheadLimit(unsigned Workers, bool Ahead) {
    if (Ahead)
        return std::min<std::size_t>(512, 64 + 64 * static_cast<std::size_t>(Workers));
    return std::min<std::size_t>(256, 32 + 8 * static_cast<std::size_t>(Workers));
}

// Takes a file out of the run's unfinished ones as it goes out of scope,
// unless it is left there for the run to undo (a stop).
struct TFinishOnLeaving {
    TUnfinishedFiles& Files;
    const TOlvenPakEntry& Entry;
    bool Leave = false;
    ~TFinishOnLeaving() {
        if (!Leave)
            Files.Finish(Entry);
    }
};

// Removes the file written ahead for Ahead (when given), which an entry in
// order needs the place of: Ahead's entry is written again in its turn.
bool TakeOver(TTargetFolder& Target, TExtractPipeline::TTask* Ahead) {
    if (Ahead == nullptr)
        return false;
    Target.RemoveCreatedFile(Ahead->Target, Ahead->Identity);
    Ahead->TakenInOrder = true;
    return true;
}

} // namespace

TExtractor::TExtractor(TFileSystem& FileSystem) : FFileSystem(FileSystem) {}

bool TExtractor::TargetPath(const TOlvenPakEntry& Entry, std::string& Path) const {
    return olven::TargetPath(Entry, CodePage, RootPath, Path);
}

TExtractor::~TExtractor() = default;

// The file entries of the walk, in its order, as far ahead as the pipeline
// takes them: the same walk, skipping what the writing walk skips for its
// name. Once the workers may write ahead, each file comes with its target
// below the root when the census lets it go ahead.
class TExtractor::TLookahead {
public:
    TLookahead(const TExtractor& Owner, const std::vector<const TOlvenPakEntry*>& Tops)
        : FOwner(Owner), FTops(Tops), FCensus(Owner.FFileSystem.FoldsCase(), Owner.CodePage) {}

    struct TNext {
        const TOlvenPakEntry* Entry = nullptr; // null at the end
        std::string Target;                    // where it may be written ahead; empty: in order
    };

    TNext Next() {
        if (!FStarted) {
            FStarted = true;
            FAhead = !FOwner.FAheadFolders.empty();
            if (FAhead)
                TakeCensus();
        }
        for (;;) {
            if (!FWalk) {
                if (FTop == FTops.size())
                    return {};
                const TOlvenPakEntry& Top = *FTops[FTop++];
                std::string Path;
                if (!FOwner.TargetPath(Top, Path))
                    continue;
                TEntryWalkOptions Options = TargetWalk(FOwner.CodePage, std::string());
                if (!FAhead)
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
            const bool Alone = FAhead && Place(Entry, FWalk->Depth());
            if (!Entry.IsDirectory() && !Entry.IsDeleted()) {
                TNext Next{&Entry, {}};
                if (const std::string_view Path = CutSeparator(FWalk->Path());
                    Alone && !Entry.Data.Name.empty() && Path.size() <= AheadPathLimit)
                    Next.Target = std::string(Path);
                return Next;
            }
        }
    }

private:
    // The key of the folder the top of a walk lands in, and whether that
    // folder and those above it are free to be written ahead in.
    std::uint64_t TopFolder(const TOlvenPakEntry& Top, bool& Free) const {
        std::vector<const TOlvenPakEntry*> Chain;
        for (const TOlvenPakEntry* Up = Top.Parent(); Up != nullptr && !Up->Data.Name.empty();
             Up = Up->Parent())
            Chain.push_back(Up);
        std::uint64_t Folder = TTargetCensus::RootKey;
        Free = FCensus.DirectoryFree(Folder);
        for (auto It = Chain.rbegin(); It != Chain.rend(); ++It) {
            Folder = FCensus.KeyOf(Folder, (*It)->Data.Name);
            Free = Free && FCensus.DirectoryFree(Folder);
        }
        return Folder;
    }

    // Walk state shared by the census and the handing on: the key of the
    // entry at Depth and of the folder its children land in.
    struct TLevel {
        std::uint64_t Folder; // where the children land
        bool Free;            // nothing below may be written ahead when false
    };
    std::uint64_t KeyAt(const TOlvenPakEntry& Entry, std::uint32_t Depth, std::vector<TLevel>& Levels,
                        bool& Free, std::uint64_t& Landing) const {
        if (Depth == 0) {
            Landing = TopFolder(Entry, Free);
        } else {
            Landing = Levels[Depth - 1].Folder;
            Free = Levels[Depth - 1].Free;
        }
        const std::uint64_t Key = Entry.Data.Name.empty() ? Landing : FCensus.KeyOf(Landing, Entry.Data.Name);
        if (Levels.size() <= Depth)
            Levels.resize(Depth + 1);
        Levels[Depth] = {Key, Free};
        return Key;
    }

    // Counts every target below the tops, by stored name: entries the walk
    // skips count as well, which can only keep more entries in order.
    void TakeCensus() {
        std::vector<TLevel> Levels;
        for (const TOlvenPakEntry* Top : FTops) {
            TEntryWalkOptions Options;
            Options.MaxLength = 0;
            TEntryWalk Walk(*Top, std::move(Options));
            while (Walk.Next()) {
                if (!Walk.Entering())
                    continue;
                bool Free = true;
                std::uint64_t Landing = 0;
                const std::uint64_t Key = KeyAt(Walk.Entry(), Walk.Depth(), Levels, Free, Landing);
                FCensus.Count(Landing, Key, Walk.Entry());
            }
        }
    }

    // Whether Entry, about to be handed on, may be written ahead (a file) or
    // have entries below it written ahead (a directory).
    bool Place(const TOlvenPakEntry& Entry, std::uint32_t Depth) {
        bool Free = true;
        std::uint64_t Landing = 0;
        const std::uint64_t Key = KeyAt(Entry, Depth, FLevels, Free, Landing);
        if (Entry.IsDirectory()) {
            FLevels[Depth].Free = Free && FCensus.DirectoryFree(Key);
            return FLevels[Depth].Free;
        }
        return Free && FCensus.FileAlone(Key, Entry);
    }

    const TExtractor& FOwner;
    const std::vector<const TOlvenPakEntry*>& FTops;
    std::size_t FTop = 0;
    std::optional<TEntryWalk> FWalk;
    bool FStarted = false, FAhead = false;
    TTargetCensus FCensus;
    std::vector<TLevel> FLevels;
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
        Copier.SetStrict(FCopier.Strict());
        Copier.SetStop(Stop);
    }
    // Nothing of the run stays open after it, whatever ends it: the
    // pipeline goes first, closing the volume handles it holds.
    struct TCloseTarget {
        std::unique_ptr<TTargetFolder>& Target;
        std::vector<std::unique_ptr<TTargetFolder>>& Ahead;
        ~TCloseTarget() {
            Ahead.clear();
            Target.reset();
        }
    } CloseTarget{FTarget, FAheadFolders};
    FOrderedCreates = 0;
    FLastCreated = nullptr;
    FFolders = 0;
    FUnfinished = std::make_unique<TUnfinishedFiles>();
    FUnchecked.clear();
    struct TForgetTargets {
        TExtractor& Owner;
        ~TForgetTargets() {
            Owner.FTargets = {};
            Owner.FObjects = {};
            Owner.FAboveTop = {};
            Owner.FAheadPipeline = nullptr;
            Owner.FAboveTopPath = {};
        }
    } ForgetTargets{*this};
    TExtractPipeline Pipeline(*FPool, FCopiers, OutputBudget, Stop);
    TLookahead Ahead(*this, Entries);
    try {
        for (const TOlvenPakEntry* Entry : Entries)
            Walk(*Entry, Pipeline, Ahead);
    } catch (const EStopped&) {
        TakeBack(Pipeline);
        LeaveUnfinished();
        ReportUnchecked();
        throw;
    } catch (...) {
        TakeBack(Pipeline);
        // The files written so far stay: what they hold is said all the same.
        ReportUnchecked();
        throw;
    }
    TakeBackRoot();
    ReportUnchecked();
}

void TExtractor::ReportUnchecked() {
    std::vector<std::string> Warnings;
    Warnings.swap(FUnchecked);
    if (OnMessage)
        for (const std::string& Warning : Warnings)
            OnMessage(mkWarning, Warning);
}

// Entry was written as stored although its data does not check.
void TExtractor::Unchecked(const TOlvenPakEntry& Entry, const std::string& Problem) {
    if (!Problem.empty())
        FUnchecked.push_back(Format(str::ExtractDataDoesNotCheck, {DecodedPath(Entry, CodePage), Problem}));
}

// What a stop leaves of the file the walk was writing, said in a message;
// its handle is closed by now, and a file written ahead of it is gone.
void TExtractor::LeaveUnfinished() {
    for (const TUnfinishedFiles::TLeft& File : FUnfinished->Abandon(
             *FTarget, [this](const TOlvenPakEntry& Entry) { return RelativePath(Entry); })) {
        if (!OnMessage)
            continue;
        std::string Full = RootPrefix(RootPath) + File.Path;
        CutSeparator(Full);
        Full = FFileSystem.FullPath(Full);
        const TTargetStatus& Status = File.Status;
        if (!File.Made) {
            OnMessage(mkWarning, Format(str::ExtractStoppedIncomplete, {Full}));
        } else if (Status.Ok()) {
            OnMessage(mkWarning, Format(str::ExtractStoppedRemoved, {Full}));
        } else {
            std::string Link = RootPrefix(RootPath) + Status.Path;
            CutSeparator(Link);
            const std::string Reason = Status.Fault == TTargetFault::System
                                           ? FFileSystem.ErrorText(Status.Error)
                                           : Format(str::ExtractThroughLink, {FFileSystem.FullPath(Link)});
            OnMessage(mkWarning, Format(str::ExtractStoppedNotRemoved, {Full, Reason}));
        }
    }
}

// A root made for writing ahead that nothing in order needed goes again.
void TExtractor::TakeBackRoot() noexcept {
    if (!FRootClaimed && !FRootMade.empty() && FTarget) {
        // The workers are done; the folders they wrote through hold
        // directories open, which on Windows keeps them from going.
        FAheadFolders.clear();
        FTarget->RemoveRoot(FRootMade);
    }
    FRootMade.clear();
}

// What the workers wrote ahead of the entry the run ended on goes, and the
// directories they made that the run in order would not have made: the disk
// is the one a run in order leaves.
void TExtractor::TakeBack(TExtractPipeline& Pipeline) noexcept {
    if (FAheadFolders.empty())
        return;
    try {
        Pipeline.StopWork();
        // As for the root: what the workers made goes only once their
        // folders are closed (the pipeline, stopped, no longer uses them).
        FAheadFolders.clear();
        Pipeline.ForEachTask([&](TExtractPipeline::TTask& Task) {
            // One taken in order is the file of an entry in order now,
            // whatever its identity.
            if (Task.WrittenAhead && !Task.TakenInOrder)
                FTarget->RemoveCreatedFile(Task.Target, Task.Identity);
        });
        if (FLastCreated != nullptr)
            FAheadMade->Claim(RelativePath(*FLastCreated));
        FAheadMade->TakeBack(*FTarget);
        TakeBackRoot();
    } catch (...) {
        // Out of memory on the way out: the failure that ended the run is
        // the one reported.
    }
}

// With more than one worker and a target folder that can hand out others,
// each worker gets one of its own.
void TExtractor::OpenAheadFolders(TExtractPipeline& Pipeline) {
    FRootMade.clear();
    FRootClaimed = false;
    if (FPool->Size() < 2)
        return;
    std::vector<std::unique_ptr<TTargetFolder>> Folders;
    for (unsigned I = 0; I < FPool->Size(); ++I) {
        Folders.push_back(FTarget->OpenAnother());
        if (!Folders.back())
            return;
    }
    // The workers do not make the root: it is there before they start.
    if (!FTarget->MakeRoot(FRootMade))
        return;
    FAheadFolders = std::move(Folders);
    FAheadPipeline = &Pipeline;
    if (!FAheadMade)
        FAheadMade = std::make_unique<TAheadDirectories>();
    Pipeline.WriteAhead(FAheadFolders,
                        [Made = FAheadMade.get()](std::vector<std::string>& Paths) { Made->Made(Paths); });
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
    if (!FTarget) {
        OpenTarget();
        OpenAheadFolders(Pipeline);
    }

    const std::size_t Limit = LookaheadLimit(FPool->Size(), !FAheadFolders.empty());
    // Topped up in batches once half is gone: a worker that went to sleep
    // then finds many entries at once instead of being woken for each.
    auto TopUp = [&] {
        if (Pipeline.Pending() > Limit / 2)
            return;
        while (Pipeline.Pending() < Limit) {
            TLookahead::TNext Next = Ahead.Next();
            if (Next.Entry == nullptr)
                break;
            TErrorCode Error = 0;
            std::unique_ptr<TReadFile> Volume = FFileSystem.OpenRead(VolumeFileName, Error);
            Pipeline.Add(*Next.Entry, std::move(Volume), Error, std::move(Next.Target)).Stamp =
                FOrderedCreates;
        }
        Pipeline.Flush();
    };

    // Paths are handed on as views into the walk's own, with what of each
    // the target folder saw in its call before: no path is built or looked
    // at whole for each entry, so that the work stays with the names.
    TEntryWalk Walk(Entry, TargetWalk(CodePage, RootPath));
    struct TStepOfTheWalk {
        TEntryWalk*& Step;
        ~TStepOfTheWalk() { Step = nullptr; }
    } StepOfTheWalk{FStep = &Walk};
    auto Here = [&Walk] {
        const std::string_view Path = CutSeparator(Walk.Path());
        return TTarget{Path, std::min(Walk.Unchanged(), Path.size())};
    };
    while (Walk.Next()) {
        if (Stop != nullptr && Stop->load(std::memory_order_relaxed))
            throw EStopped();
        const TOlvenPakEntry& Current = Walk.Entry();
        // Whatever fails here fails for this entry, and says which it was.
        try {
            if (!Walk.Entering()) {
                FinishDirectory(Current, Here());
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
            const TTarget Where = Here();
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
                DeleteTarget(Current, Where);
                continue;
            }
            FFolderAt[Depth] =
                Current.Data.Name.empty() ? Folder : Claim(Folder, Current, Walk.Name(), Where.Path);
            if (Current.IsDirectory()) {
                ClaimExisting(Current, Below(Where), Where.Path);
                continue;
            }
            TopUp();
            ExtractFile(Current, Where, Pipeline);
        } catch (EExtractError& E) {
            if (E.EntryPath.empty())
                E.EntryPath = DecodedPath(Current, CodePage);
            throw;
        }
    }
    // The folders above the top exist by now: later tops find them.
    ClaimAboveTop();
}

// The same stored name twice is one target written again, as stored; two
// names that differ, on one target, would lose the first one's data. Names
// are compared in the folder they land in, so that the work stays with the
// length of the name, whatever the depth. Returns the number of the target
// (a folder's, for the entries below it).
std::uint64_t TExtractor::Claim(std::uint64_t Directory, const TOlvenPakEntry& Entry, std::string_view Name,
                                std::string_view Path) {
    std::string Key(reinterpret_cast<const char*>(&Directory), sizeof Directory);
    // Letter case as the system folds it, beyond A to Z.
    Key += FFileSystem.FoldsCase() ? FoldedName(Name) : std::string(Name);
    const auto [It, Added] = FTargets.try_emplace(std::move(Key), TClaim{&Entry, 0});
    if (Added)
        It->second.Number = ++FFolders;
    else if (It->second.Entry->Data.Name != Entry.Data.Name)
        throw EExtractError(Format(str::ExtractNamesCollide,
                                   {DecodedPath(*It->second.Entry, CodePage), DecodedPath(Entry, CodePage),
                                    FFileSystem.FullPath(std::string(Path))}));
    return It->second.Number;
}

// The folder the top of a walk lands in: the folders of its named ancestors,
// claimed from the root path down (they are made on the way).
std::uint64_t TExtractor::TopDirectory(const TOlvenPakEntry& Top) {
    std::vector<const TOlvenPakEntry*> Chain;
    for (const TOlvenPakEntry* Up = Top.Parent(); Up != nullptr && !Up->Data.Name.empty(); Up = Up->Parent())
        Chain.push_back(Up);
    std::uint64_t Folder = 0;
    FAboveTopPath = RootPrefix(RootPath);
    FAboveTop.clear();
    for (auto It = Chain.rbegin(); It != Chain.rend(); ++It) {
        const std::string Name = NativeName(CodePage, (*It)->Data.Name);
        if (It != Chain.rbegin())
            FAboveTopPath += PathSeparator;
        FAboveTopPath += Name;
        Folder = Claim(Folder, **It, Name, FAboveTopPath);
        FAboveTop.emplace_back(*It, FAboveTopPath.size());
    }
    ClaimAboveTop();
    return Folder;
}

// The objects of the folders above the top, from the root path down, each
// path handed on as the one before it and a name. The top's own call takes
// nothing as unchanged (it is the first step of its walk).
void TExtractor::ClaimAboveTop() {
    std::size_t Unchanged = 0;
    for (const auto& [Above, End] : FAboveTop) {
        const std::string_view Path = std::string_view(FAboveTopPath).substr(0, End);
        ClaimExisting(*Above, Numbered(TTarget{Path, Unchanged}), Path);
        Unchanged = End;
    }
}

// One object per target, whatever names the file system folds onto one: a
// name that reaches an object an earlier entry of the run wrote under
// another target path (letter case by the file system's own rule, a short
// alias, Unicode normalisation) is the same collision as two names that
// fold alike, found before that object is changed. The same target path
// again is that target written again.
void TExtractor::CheckObject(const TOlvenPakEntry& Entry, const TFileIdentity& Object,
                             std::string_view Path) {
    const auto Found = FObjects.find(Object);
    if (Found == FObjects.end() || Found->second == &Entry)
        return;
    // The earlier path must still reach that object: an identity the file
    // system gave anew after its object went is no collision.
    std::string Earlier;
    if (TargetPath(*Found->second, Earlier) && Earlier != Path &&
        FTarget->IdentityAt(Relative(Earlier)) == Object)
        throw EExtractError(Format(str::ExtractNamesCollide,
                                   {DecodedPath(*Found->second, CodePage), DecodedPath(Entry, CodePage),
                                    FFileSystem.FullPath(std::string(Path))}));
}

// A folder's object, when it is there already (a directory entry is made
// with what goes into it). Below is the folder's path as the target folder
// takes it, Path its whole one.
void TExtractor::ClaimExisting(const TOlvenPakEntry& Entry, const TTargetPath& Below, std::string_view Path) {
    const TFileIdentity Object = Below.Text.empty() ? TFileIdentity{} : FTarget->IdentityAt(Below);
    if (!Object.Known)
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
std::string_view TExtractor::Relative(std::string_view Path) const {
    const std::size_t Prefix = RootPrefix(RootPath).size();
    return Path.size() <= Prefix ? std::string_view() : Path.substr(Prefix);
}

// The part of a target below the root path, as the target folder's next
// call takes it.
TTargetPath TExtractor::Below(const TTarget& Where) {
    // What the folder's next call may take as unchanged is reckoned from
    // the path it is handed now.
    if (FStep != nullptr)
        FStep->Mark();
    return Numbered(Where);
}

// The same, for a path that is not the walk's.
TTargetPath TExtractor::Numbered(const TTarget& Where) {
    const std::size_t Prefix = RootPrefix(RootPath).size();
    return TTargetPath(Relative(Where.Path), Where.Unchanged > Prefix ? Where.Unchanged - Prefix : 0,
                       ++FCalls);
}

// The path below the root path where Entry lands.
std::string TExtractor::RelativePath(const TOlvenPakEntry& Entry) const {
    std::string Path;
    if (!TargetPath(Entry, Path))
        return {};
    return std::string(Relative(Path));
}

// Refusals that end the extraction whatever the operation; failures of the
// system are left to the caller.
void TExtractor::CheckRefusal(const TTargetStatus& Status, std::string_view Path, bool Deleting) {
    if (Status.Fault == TTargetFault::Link) {
        std::string Link = RootPrefix(RootPath) + Status.Path;
        CutSeparator(Link);
        throw EExtractError(Format(str::ExtractThroughLink, {FFileSystem.FullPath(Link)}));
    }
    if (Status.Fault == TTargetFault::Volume)
        throw EExtractError(Format(Deleting ? str::RefusingToDeleteVolume : str::RefusingToOverwriteVolume,
                                   {FFileSystem.FullPath(std::string(Path))}));
}

// A later entry's file written ahead that stands at Path (relative to the
// root) or, with Above, where a folder above it goes, under a name the file
// system takes for the one this entry in order needs: it goes, since a run
// in order would not have made it yet, and that entry is written again in
// its turn. True when one went.
bool TExtractor::TakeOverAhead(const std::string& Path, bool Above) {
    if (Path.empty() || FAheadPipeline == nullptr || !FAheadPipeline->HasAheadFiles())
        return false;
    // The folders above it from the top down, then Path itself.
    for (std::size_t End = Above ? Path.find(PathSeparator) : std::string::npos;;
         End = Path.find(PathSeparator, End + 1)) {
        if (TakeOver(*FTarget, FAheadPipeline->AheadFile(FTarget->IdentityAt(Path.substr(0, End)))))
            return true;
        if (End == std::string::npos)
            return false;
    }
}

// Whether what Path (relative to the root) names lies in Directory, at any
// depth, by the identities of the folders on the way.
bool TExtractor::Inside(const std::string& Path, const TFileIdentity& Directory) {
    for (std::size_t Cut = Path.rfind(PathSeparator); Cut != std::string::npos && Cut > 0;
         Cut = Path.rfind(PathSeparator, Cut - 1))
        if (FTarget->IdentityAt(Path.substr(0, Cut)) == Directory)
            return true;
    return false;
}

// A directory the workers made for later entries that stands where this
// entry in order writes a file, under a name the file system takes for this
// one's: a run in order would not have made it yet. What was written ahead
// in it goes, those entries are written again in their turn, and it goes.
// True when it went.
bool TExtractor::TakeOverAheadDirectory(const std::string& Path) {
    if (FAheadPipeline == nullptr || !FAheadPipeline->HasAheadFiles() || !FAheadMade)
        return false;
    const TFileIdentity Directory = FTarget->IdentityAt(Path);
    if (!Directory.Known || FObjects.count(Directory) > 0)
        return false;
    std::vector<std::string> Made = FAheadMade->Unclaimed();
    const auto Found = std::find_if(Made.begin(), Made.end(), [&](const std::string& Other) {
        return FTarget->IdentityAt(Other) == Directory;
    });
    if (Found == Made.end())
        return false;
    for (TExtractPipeline::TTask* Ahead : FAheadPipeline->SettleAhead())
        if (Inside(Ahead->Target, Directory))
            TakeOver(*FTarget, Ahead);
    // Below before above; the directory itself last.
    const std::string Top = *Found;
    std::sort(Made.begin(), Made.end(),
              [](const std::string& A, const std::string& B) { return A.size() > B.size(); });
    for (const std::string& Other : Made)
        if (Other != Top && Inside(Other, Directory) && FTarget->RemoveEmptyDirectory(Other))
            FAheadMade->Forget(Other);
    if (FTarget->RemoveEmptyDirectory(Top))
        FAheadMade->Forget(Top);
    return true;
}

void TExtractor::FinishDirectory(const TOlvenPakEntry& Entry, const TTarget& Where) {
    FRootClaimed = true;
    if (FAheadMade)
        FAheadMade->Claim(Relative(Where.Path));
    // A later entry's file written ahead where this directory goes, under a
    // name the file system takes for its own: a run in order would not have
    // made it yet.
    const bool Look = FAheadPipeline != nullptr && FAheadPipeline->HasAheadFiles();
    if (Look)
        TakeOver(*FTarget, FAheadPipeline->AheadFile(FTarget->IdentityAt(Below(Where))));
    TTargetStatus Status;
    auto Finish = [&](const TTargetPath& Path) {
        FTarget->FinishDirectory(Path, Entry.Data.Attributes & ExtractDirectoryMask, Entry.Data.CreationTime,
                                 Entry.Data.LastAccessTime, Entry.Data.LastWriteTime, Status);
    };
    Finish(Below(Look ? Again(Where) : Where));
    if (Status.Fault == TTargetFault::System) {
        const std::string Path(Relative(Where.Path));
        if (TakeOverAhead(Path, true))
            Finish(Path);
    }
    CheckRefusal(Status, Where.Path, false);
    if (Status.Fault == TTargetFault::System)
        throw EExtractError(Format(str::CannotCreateDirectory, {FFileSystem.FullPath(std::string(Where.Path)),
                                                                FFileSystem.ErrorText(Status.Error)}));
    ClaimExisting(Entry, Below(Again(Where)), Where.Path);
}

void TExtractor::DeleteTarget(const TOlvenPakEntry& Entry, const TTarget& Where) {
    TTargetStatus Status;
    // A deleted file's identity may be given to the next object made.
    const bool Ahead = FAheadPipeline != nullptr;
    const bool Asked = !FObjects.empty() || Ahead;
    const TFileIdentity Before = Asked ? FTarget->IdentityAt(Below(Where)) : TFileIdentity{};
    // A later entry's file written ahead under a name the file system takes
    // for this one's was not there yet for a run in order.
    const bool NotYet = Ahead && FAheadPipeline->AheadFile(Before) != nullptr;
    const bool Deleted = !NotYet && FTarget->DeleteFile(Below(Asked ? Again(Where) : Where), Status);
    CheckRefusal(Status, Where.Path, true);
    if (Deleted && Before.Known)
        FObjects.erase(Before);
    if (!Deleted && OnMessage)
        OnMessage(mkWarning, Format(str::DeletionTargetMissing, {EntryName(CodePage, Entry.Data.Name)}));
    if (OnProgress)
        OnProgress(Entry);
}

void TExtractor::ExtractFile(const TOlvenPakEntry& Entry, const TTarget& Where, TExtractPipeline& Pipeline) {
    if (Pipeline.Pending() == 0 || Pipeline.Front().Entry != &Entry)
        throw std::logic_error("extraction pipeline out of step with the walk");
    TExtractPipeline::TTask& Task = Pipeline.Front();
    const TOlvenPakEntryData& Data = Entry.Data;
    if (!Task.Opened)
        throw EExtractError(CannotOpenText(FFileSystem, VolumeFileName, Task.OpenError));
    if (Task.MayWriteAhead) {
        Pipeline.WaitDecided();
        if (Task.WrittenAhead)
            return CommitAhead(Entry, Where, Pipeline);
    }

    std::unique_ptr<TTargetFile> Target = CreateTarget(Entry, Where);
    // Until its data is complete the file is the run's to undo on a stop;
    // whatever else ends the copy leaves it as far as it was written.
    FUnfinished->Add(Entry, Target->Replaced());
    TFinishOnLeaving Finish{*FUnfinished, Entry};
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
    } catch (const EStopped&) {
        Finish.Leave = true;
        throw;
    } catch (EExtractError& E) {
        // A read failure comes from a worker that is done with the volume
        // handle.
        NameFailure(E, Entry, Task.Volume->LastError(), Target->LastError());
        throw;
    }

    Target->SetAttributes(Data.Attributes & ExtractFileMask);
    Target->SetTimes(Data.CreationTime, Data.LastAccessTime, Data.LastWriteTime);
    Target.reset();
    Unchecked(Entry, Task.EndProblem);
    Pipeline.DropFront();
    if (OnProgress)
        OnProgress(Entry);
}

// The target of a file written in order, created anew. It is made
// exclusively first, so that what stands there already is looked at before
// it goes: one file per entry (CheckObject). A folder that makes no file
// exclusively, or a failure, is CreateFile's to answer.
std::unique_ptr<TTargetFile> TExtractor::CreateTarget(const TOlvenPakEntry& Entry, const TTarget& Where) {
    ++FOrderedCreates;
    FRootClaimed = true;
    FLastCreated = &Entry;
    TTargetStatus Status;
    std::unique_ptr<TTargetFile> Target = FTarget->CreateNewFile(Below(Where), Status, nullptr);
    if (!Target) {
        if (Status.Fault == TTargetFault::Exists) {
            if (const TFileIdentity Existing = FTarget->IdentityAt(Below(Again(Where))); Existing.Known) {
                CheckObject(Entry, Existing, Where.Path);
                FObjects.erase(Existing); // replaced now
                // A later entry's file written ahead under a name the file
                // system takes for this one: that entry is written again in
                // its turn, as in order, and is not this run's to take back.
                if (FAheadPipeline != nullptr)
                    if (TExtractPipeline::TTask* Ahead = FAheadPipeline->AheadFile(Existing))
                        Ahead->TakenInOrder = true;
            }
        }
        Target = FTarget->CreateFile(Below(Again(Where)), Status);
        if (!Target && Status.Fault == TTargetFault::System) {
            const std::string Path(Relative(Where.Path));
            if (TakeOverAhead(Path, true) || TakeOverAheadDirectory(Path))
                Target = FTarget->CreateFile(Path, Status);
        }
    }
    if (!Target) {
        CheckRefusal(Status, Where.Path, false);
        throw EExtractError(Format(str::CannotCreateFile, {FFileSystem.FullPath(std::string(Where.Path)),
                                                           FFileSystem.ErrorText(Status.Error)}));
    }
    if (const TFileIdentity Created = Target->Identity(); Created.Known)
        FObjects[Created] = &Entry;
    return Target;
}

// Which entry a failure while its data moved belongs to, and what the
// system said on the side that failed.
void TExtractor::NameFailure(EExtractError& Error, const TOlvenPakEntry& Entry, TErrorCode ReadCause,
                             TErrorCode WriteCause) {
    Error.EntryPath = DecodedPath(Entry, CodePage);
    const TErrorCode Cause = Error.Failed == EExtractError::Stream::Read    ? ReadCause
                             : Error.Failed == EExtractError::Stream::Write ? WriteCause
                                                                            : 0;
    if (Cause != 0)
        Error.Reason = FFileSystem.ErrorText(Cause);
}

// A file its worker wrote ahead, in its turn: its outcome is what writing
// it in order would have given.
void TExtractor::CommitAhead(const TOlvenPakEntry& Entry, const TTarget& Where, TExtractPipeline& Pipeline) {
    TExtractPipeline::TTask& Task = Pipeline.Front();
    // Made by the run where nothing stood: a stop before it is committed
    // takes it back, and says so.
    FUnfinished->Add(Entry, false);
    TFinishOnLeaving Finish{*FUnfinished, Entry};
    try {
        Pipeline.WaitFront();
    } catch (const EStopped&) {
        Finish.Leave = true;
        throw;
    }
    FLastCreated = &Entry;
    FRootClaimed = true;
    // A file created in order since this one was handed on may have taken
    // its place (another name of the same file): it is written again, in
    // order, as if it had not gone ahead.
    // The identity alone cannot tell: the system may give the replaced
    // file's to the new one.
    if (Task.TakenInOrder ||
        (Task.Stamp != FOrderedCreates && !(FTarget->IdentityAt(Task.Target) == Task.Identity))) {
        if (!Task.Volume) {
            TErrorCode Error = 0;
            Task.Volume = FFileSystem.OpenRead(VolumeFileName, Error);
            if (!Task.Volume)
                throw EExtractError(CannotOpenText(FFileSystem, VolumeFileName, Error));
        }
        // Written again in order: that run of it is the one to undo.
        FUnfinished->Finish(Entry);
        Finish.Leave = true;
        ExtractFileAgain(Entry, Where, *Task.Volume);
        Pipeline.DropFront();
        if (OnProgress)
            OnProgress(Entry);
        return;
    }
    // Made exclusively, so nothing was there: it is this entry's object from
    // its turn on, as if it had been made in order.
    if (Task.Identity.Known)
        FObjects[Task.Identity] = &Entry;
    if (Task.Failure) {
        try {
            std::rethrow_exception(Task.Failure);
        } catch (const EStopped&) {
            Finish.Leave = true;
            throw; // the file goes with what was written ahead
        } catch (EExtractError& E) {
            NameFailure(E, Entry, Task.Volume->LastError(), Task.WriteError);
            Pipeline.DropFront(); // its file stays as far as it was written
            throw;
        } catch (...) {
            Pipeline.DropFront();
            throw;
        }
    }
    Unchecked(Entry, Task.EndProblem);
    Pipeline.DropFront();
    if (OnProgress)
        OnProgress(Entry);
}

// A file written ahead whose target another entry took meanwhile: written
// in order, by the calling thread.
void TExtractor::ExtractFileAgain(const TOlvenPakEntry& Entry, const TTarget& Where, TReadFile& Volume) {
    const TOlvenPakEntryData& Data = Entry.Data;
    std::unique_ptr<TTargetFile> Target = CreateTarget(Entry, Where);
    FUnfinished->Add(Entry, Target->Replaced());
    TFinishOnLeaving Finish{*FUnfinished, Entry};
    std::string EndProblem;
    try {
        const bool Positioned = Volume.Seek(Data.DataOffset);
        if (Data.Size > 0) {
            if (!Positioned)
                throw EExtractError(str::StreamReadError, EExtractError::Stream::Read);
            FCopier.SetStop(Stop);
            if (Entry.IsCompressed()) {
                FCopier.Inflate(Volume, *Target, Data.Size);
                EndProblem = FCopier.EndProblem();
            } else {
                FCopier.CopyStored(Volume, *Target, Data.Size);
            }
        }
        if (!Target->Close())
            throw EExtractError(str::StreamWriteError, EExtractError::Stream::Write);
    } catch (const EStopped&) {
        Finish.Leave = true;
        throw;
    } catch (EExtractError& E) {
        NameFailure(E, Entry, Volume.LastError(), Target->LastError());
        throw;
    }
    Target->SetAttributes(Data.Attributes & ExtractFileMask);
    Target->SetTimes(Data.CreationTime, Data.LastAccessTime, Data.LastWriteTime);
    Unchecked(Entry, EndProblem);
}

void TExtractor::Skipped(const TOlvenPakEntry& Entry, const char* Why) {
    if (std::string_view(Why) != str::EntryNameOutsideRoot)
        ++FRefused;
    if (OnMessage)
        OnMessage(mkWarning, Format(Why, {EntryName(CodePage, Entry.Data.Name)}));
}

} // namespace olven
