// The bookkeeping of writing ahead: which file entries of a run may have
// their targets created by the workers, out of order, and what a run that
// ends early takes back so that the disk is the one an extraction in order
// leaves.
//
// A worker creates a target only where nothing is yet (exclusively), so what
// it writes never replaces anything that was there before the run. What it
// could still change for an entry in order is avoided by the census: an
// entry goes ahead only when no other entry of the run takes its target (a
// file of the same name, a deletion marker, a directory), and nothing goes
// ahead below a directory whose target another entry takes as a file.
#pragma once

#include "CodePage.h"
#include "OlvenPak.h"
#include "Platform.h"

#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace olven {

// The longest path below the root a file is written ahead at; a deeper one
// goes in order. What a worker is handed and makes for a file, and what the
// writer claims of a directory, then stays within a bound whatever the
// depth of the tree.
inline constexpr std::size_t AheadPathLimit = 1024;

// The targets of one run, counted by a key of their folder and name (folded
// where the file system folds letter case, as the run's claims fold them).
// Two keys that happen to meet count as one target taken twice: the entries
// then go in order, which is always right.
//
// Where names are folded, the file system may also know a file by a short
// alias (a "~" and a number), given in the order files are made: whether
// two names are one file then depends on which was made first, which only
// the run in order may decide. A folder that holds a name with a "~" keeps
// everything below it in order.
class TTargetCensus {
public:
    // CodePage decodes stored names for folding.
    TTargetCensus(bool FoldsCase, const TCodePage& CodePage) : FFoldsCase(FoldsCase), FCodePage(CodePage) {}

    // The key of the folder the root path names.
    static constexpr std::uint64_t RootKey = 0x9e3779b97f4a7c15ULL;
    // The key of the target Name (stored) in the folder of key Folder.
    std::uint64_t KeyOf(std::uint64_t Folder, std::string_view Name) const;

    // Counts Entry, in the folder of key Folder, as taking the target of
    // Key (a directory, or a file or deletion marker); the same entry
    // counted again is one taker.
    void Count(std::uint64_t Folder, std::uint64_t Key, const TOlvenPakEntry& Entry);

    // A file whose target no other entry takes.
    bool FileAlone(std::uint64_t Key, const TOlvenPakEntry& Entry) const;
    // A directory no file or deletion marker takes the target of, and that
    // holds no name that may be another's alias.
    bool DirectoryFree(std::uint64_t Key) const;

private:
    struct TTally {
        const TOlvenPakEntry* File = nullptr; // the first file or marker
        bool Files = false;                   // more than one
        bool Directory = false;
        bool Aliases = false; // as a folder: holds a name that may be an alias
    };
    bool FFoldsCase;
    const TCodePage& FCodePage;
    std::unordered_map<std::uint64_t, TTally> FTally;
};

// The directories the workers made, by their path below the root. One the
// run in order would have made too is claimed and stays; the others go when
// the run ends early, deepest first, each only when it is empty by then.
class TAheadDirectories {
public:
    // Workers: the directories one creation made, parents first.
    void Made(std::vector<std::string>& Paths);
    // The writer: Path (a directory, or the folder a file lands in, with
    // the directories above it) is one the run in order makes.
    void Claim(std::string_view Path);
    // Removes the directories made and not claimed; the workers are done.
    void TakeBack(TTargetFolder& Folder);
    // The writer: the directories made and not claimed, and one of them
    // that went.
    std::vector<std::string> Unclaimed();
    void Forget(const std::string& Path);

private:
    std::mutex FLock;
    std::unordered_map<std::string, bool> FMade; // claimed or not
    std::size_t FUnclaimed = 0;
    std::string FLastClaim; // its directories exist: none made later is among them
};

} // namespace olven
