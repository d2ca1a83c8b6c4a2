// Extraction engine: writes entries of a volume's tree below a root folder.
//
// Directories get their attributes and times after their children, files are
// copied or inflated, deletion markers delete their target. Every target stays
// below the root path: an entry whose path holds ".", "..", "/", "\" or ":"
// as or in a name is skipped with everything below it.
//
// On Windows, names that the system takes for a device or whose trailing dot
// or space it drops are skipped alike, each with its own warning
// (NameWithoutTarget).
//
// Below the root path nothing is followed through a link, and the volume
// being read is never written, replaced or deleted (see TTargetFolder): a
// link where a directory goes, the volume as a target and a root path that
// is not a directory end the extraction with an error.
//
// Two entries of different names never land on one target: the second of
// them ends the extraction with an error naming both, before anything of it
// is written. Names are compared as the file system folds them (letter case
// on Windows), and every file and directory the run writes is known by its
// identity, so that a name the file system takes for another one (a letter
// case or alias of its own rule) is found too.
//
// Problems reported as messages (kind mkWarning): a deletion marker without a
// target file, and an entry skipped for its name (once for the entry, not
// for what lies below it). Every other failure throws EExtractError with
// the exact text and ends the whole extraction; the files of the failing entry
// are closed on the way out.
//
// A zlib entry whose stream does not end after exactly its Size bytes with
// a matching check value is still written as its first Size bytes without an
// error; where its decoders saw that on the way, without reading further, a
// warning names it once the run ends, after every other message of the run:
// "PATH" was written as stored, but its data does not check: TEXT.
//
// A stop (Stop, EStopped) ends the extraction too, but leaves no file it did
// not complete: the file being written is removed when the run made it, and
// named as incomplete when it replaced a file that stood there; either is a
// message before EStopped leaves.
#pragma once

#include "CodePage.h"
#include "EntryPath.h"
#include "Inflate.h"
#include "OlvenPak.h"
#include "Platform.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace olven {

// EExtractError (ExtractError.h): the failure that ends an extraction.

// Attribute masks applied to what is written: read-only, hidden, system,
// archive, normal and not indexed (0x2000), and a directory's own bit.
inline constexpr std::uint32_t ExtractDirectoryMask = 0x20B7;
inline constexpr std::uint32_t ExtractFileMask = 0x20A7;

class TAheadDirectories;
class TEntryWalk;
class TExtractPipeline;
class TUnfinishedFiles;
class TWorkerPool;

// The engine reads and inflates file entries on worker threads ahead of the
// walk, while the calling thread makes every message and every progress call
// in the order of a single-threaded walk, and every file-system change that
// order decides. With more than one worker, a file whose target does not
// exist yet and that no other entry of the run takes is created and written
// by its worker ahead of the walk (see WriteAhead.h); the walk commits it in
// its turn, and an extraction that ends early removes what was written ahead
// of the failing entry before the failure leaves it. What lands on disk and
// what is reported do not depend on the thread count.
class TExtractor {
public:
    explicit TExtractor(TFileSystem& FileSystem = NativeFileSystem());
    ~TExtractor();
    TExtractor(const TExtractor&) = delete;
    TExtractor& operator=(const TExtractor&) = delete;

    // Base of every target path, as typed (not trimmed); empty means the
    // current folder.
    std::string RootPath;
    // The volume file the data is read from, opened anew for every file entry
    // (in walk order, by the calling thread).
    std::string VolumeFileName;
    // Decodes names for target paths.
    TCodePage CodePage;

    // Called after each file entry and each deletion marker, with that entry.
    std::function<void(const TOlvenPakEntry& Entry)> OnProgress;
    // Receives the warnings: a deletion marker without a target file, an
    // entry skipped for its name.
    TMessageEvent OnMessage;

    // When set, an entry it refuses is passed over with everything below
    // it, without a message, as if the volume did not hold it (a selection
    // by patterns keeps the chosen entries and the directories on the way
    // to them).
    std::function<bool(const TOlvenPakEntry& Entry)> Keep;

    // Worker threads that inflate; 0 means one per available processor.
    unsigned Threads = 0;
    // Memory for inflated output waiting to be written, whatever the sizes
    // of the entries; an entry larger than this streams through in blocks.
    std::size_t OutputBudget = std::size_t{128} << 20;
    // When set, polled between entries and while data moves: once it is
    // true, the extraction ends with EStopped (Interrupt.h) and the workers
    // are stopped before that leaves ExtractEntry.
    const std::atomic<bool>* Stop = nullptr;

    // Extracts Entry and, for a directory, its whole subtree. Throws
    // EExtractError on the first failure; nothing that comes after the
    // failing entry in the walk is created, written or deleted.
    void ExtractEntry(const TOlvenPakEntry& Entry);
    // The same for each of Entries in turn, inflating across their borders.
    void ExtractEntries(const std::vector<const TOlvenPakEntry*>& Entries);

    // The native target path of Entry below RootPath; false when a name of its
    // path would leave the root path.
    bool TargetPath(const TOlvenPakEntry& Entry, std::string& Path) const;

    // The entries of the last run skipped for a name the system gives a
    // meaning of its own (a device name, a trailing dot or space on
    // Windows): data the volume holds and the disk does not get, which
    // olvenpak counts as a failure, unlike a name that leaves the root.
    std::size_t Refused() const { return FRefused; }

    // The settings of the decompressors of a run; tests switch the one-call
    // path off through it.
    TEntryCopier& Copier() { return FCopier; }

private:
    class TLookahead;
    void OpenTarget();
    void Walk(const TOlvenPakEntry& Entry, TExtractPipeline& Pipeline, TLookahead& Ahead);
    // The target of an entry: its whole path (a view into the walk's), and
    // how much of it is as in the target folder's call before.
    struct TTarget {
        std::string_view Path;
        std::size_t Unchanged;
    };
    // The same target for the call after one that was handed it.
    static TTarget Again(const TTarget& Where) { return {Where.Path, Where.Path.size()}; }
    void ExtractFile(const TOlvenPakEntry& Entry, const TTarget& Where, TExtractPipeline& Pipeline);
    void CommitAhead(const TOlvenPakEntry& Entry, const TTarget& Where, TExtractPipeline& Pipeline);
    void ExtractFileAgain(const TOlvenPakEntry& Entry, const TTarget& Where, TReadFile& Volume);
    std::unique_ptr<TTargetFile> CreateTarget(const TOlvenPakEntry& Entry, const TTarget& Where);
    void NameFailure(EExtractError& Error, const TOlvenPakEntry& Entry, TErrorCode ReadCause,
                     TErrorCode WriteCause);
    void OpenAheadFolders(TExtractPipeline& Pipeline);
    void TakeBack(TExtractPipeline& Pipeline) noexcept;
    void TakeBackRoot() noexcept;
    void DeleteTarget(const TOlvenPakEntry& Entry, const TTarget& Where);
    void FinishDirectory(const TOlvenPakEntry& Entry, const TTarget& Where);
    bool TakeOverAhead(const std::string& Path, bool Above);
    bool TakeOverAheadDirectory(const std::string& Path);
    bool Inside(const std::string& Path, const TFileIdentity& Directory);
    void Skipped(const TOlvenPakEntry& Entry, const char* Why);
    void LeaveUnfinished();
    void ReportUnchecked();
    void Unchecked(const TOlvenPakEntry& Entry, const std::string& Problem);
    std::string_view Relative(std::string_view Path) const;
    TTargetPath Below(const TTarget& Where);
    TTargetPath Numbered(const TTarget& Where);
    std::string RelativePath(const TOlvenPakEntry& Entry) const;
    void CheckRefusal(const TTargetStatus& Status, std::string_view Path, bool Deleting);
    std::uint64_t Claim(std::uint64_t Directory, const TOlvenPakEntry& Entry, std::string_view Name,
                        std::string_view Path);
    std::uint64_t TopDirectory(const TOlvenPakEntry& Top);
    void ClaimAboveTop();
    void CheckObject(const TOlvenPakEntry& Entry, const TFileIdentity& Object, std::string_view Path);
    void ClaimExisting(const TOlvenPakEntry& Entry, const TTargetPath& Below, std::string_view Path);

    TFileSystem& FFileSystem;
    TEntryCopier FCopier;
    std::unique_ptr<TTargetFolder> FTarget; // the root of the current run
    std::unique_ptr<TWorkerPool> FPool;
    std::unique_ptr<TUnfinishedFiles> FUnfinished; // of the current run
    std::vector<std::string> FUnchecked;           // its warnings for data that does not check
    std::uint64_t FCalls = 0;                      // to the target folder, numbered
    TEntryWalk* FStep = nullptr;                   // the walk whose paths it is handed
    std::vector<TEntryCopier> FCopiers;            // one per worker
    // The targets of the current run: by the number of the target folder
    // they land in and their name there, the entry that claimed each and,
    // for a folder, its own number (0 is the root path).
    struct TClaim {
        const TOlvenPakEntry* Entry;
        std::uint64_t Number;
    };
    std::unordered_map<std::string, TClaim> FTargets;
    std::uint64_t FFolders = 0;
    std::vector<std::uint64_t> FFolderAt; // by walk depth
    // Writing ahead: a folder per worker (none when the file system offers
    // none or there is one worker), the directories the workers made, the
    // targets created in order so far and the entry of the last of them.
    std::vector<std::unique_ptr<TTargetFolder>> FAheadFolders;
    TExtractPipeline* FAheadPipeline = nullptr; // the run's, while they write through those
    std::unique_ptr<TAheadDirectories> FAheadMade;
    std::uint64_t FOrderedCreates = 0;
    const TOlvenPakEntry* FLastCreated = nullptr;
    // The objects the current run wrote, with the entry that wrote each
    // last; the folders above the current top, with the ends of their
    // target paths in the path of the last of them.
    std::unordered_map<TFileIdentity, const TOlvenPakEntry*, TFileIdentityHash> FObjects;
    std::vector<std::pair<const TOlvenPakEntry*, std::size_t>> FAboveTop;
    std::string FAboveTopPath;
    std::size_t FRefused = 0;
    // The root, when writing ahead made it: it stays only once the run in
    // order would have made it too (claimed).
    std::vector<std::string> FRootMade;
    bool FRootClaimed = false;
};

} // namespace olven
