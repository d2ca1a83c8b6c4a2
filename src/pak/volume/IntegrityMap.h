// Where a volume's bytes go: the header, the entry tree's records and the
// data of every file entry, from the records already read. It finds what a
// sound volume never has: data ranges that overlap (a crafted volume can let
// many entries share one compressed range), data outside the file or inside
// the header, data inside the tree's records, and bytes nothing claims.
#pragma once

#include "OlvenPak.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace olven {

// The bytes from Begin up to, not including, End.
struct TByteRange {
    std::int64_t Begin = 0;
    std::int64_t End = 0;
    std::uint64_t Size() const { return End > Begin ? static_cast<std::uint64_t>(End - Begin) : 0; }
};

struct TIntegrityMap {
    std::int64_t FileSize = 0;
    // The records of the tree as read: the root record at FoldersOffset and
    // every record held behind it.
    TByteRange Tree;

    // Data ranges that overlap, each group as far as the overlaps reach,
    // with its entries in the order of their offsets (walk order among
    // equal ones).
    struct TOverlap {
        TByteRange Range;
        bool Shared = false; // every entry has the very same range
        std::vector<const TOlvenPakEntry*> Entries;
    };
    std::vector<TOverlap> Overlaps;

    struct TEntryRange {
        const TOlvenPakEntry* Entry;
        TByteRange Range;
    };
    std::vector<TEntryRange> Outside;  // data reaching before or past the file, walk order
    std::vector<TEntryRange> InHeader; // data inside the 48-byte header
    std::vector<TEntryRange> InTree;   // data inside the tree's records

    // Bytes of the file no entry, no header and no record claims.
    std::uint64_t Unclaimed = 0;
    std::uint64_t UnclaimedRuns = 0;
    std::vector<TByteRange> LargestRuns; // at most MaxLargestRuns, largest first

    static constexpr std::size_t MaxLargestRuns = 3;

    bool Sound() const {
        return Overlaps.empty() && Outside.empty() && InHeader.empty() && InTree.empty() && Unclaimed == 0;
    }
};

// The bytes an entry's data takes: PackedSize of a zlib stream, Size of
// stored bytes; empty for directories and deletion markers.
TByteRange DataRange(const TOlvenPakEntry& Entry);

// The size of the records of Root's tree as held, the root record included.
std::uint64_t TreeRecordsSize(const TOlvenPakEntry& Root);

// The map of a volume read into Root with Header, its file FileSize bytes.
// Time and memory grow with the entries as sorting their ranges does.
TIntegrityMap MapVolume(const TOlvenPakEntry& Root, const TOlvenPakHeader& Header, std::int64_t FileSize);

} // namespace olven
