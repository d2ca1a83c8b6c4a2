/*
 * Works out which bytes of a volume file are claimed by its header, its tree records and its file
 * data, from entries already in memory. MapVolume turns each entry into a byte range through
 * DataRange, sorts the ranges by start and passes over them twice: once to group overlaps, once to
 * total the gaps. The result points at the caller's entries, so the tree must outlive it.
 */
#include "IntegrityMap.h"

#include <algorithm>
#include <limits>

namespace olven {

namespace {

constexpr std::int64_t Int64Max = std::numeric_limits<std::int64_t>::max();

// Begin + Size without passing the largest offset.
std::int64_t EndOf(std::int64_t Begin, std::uint64_t Size) {
    // Subtracting keeps the test itself from overflowing: with Begin 10 below the maximum and Size
    // 20, 20 > 10 gives Int64Max.
    if (Begin > 0 && Size > static_cast<std::uint64_t>(Int64Max - Begin))
        return Int64Max;
    return Begin + static_cast<std::int64_t>(Size);
}

bool Overlap(const TByteRange& A, const TByteRange& B) {
    // Ends are exclusive, so ranges that only touch, such as 0 to 48 and 48 to 60, do not overlap.
    return A.Begin < B.End && B.Begin < A.End;
}

// A stored string: its count, then its bytes and a terminator when any.
std::uint64_t StringSize(const std::string& Text) {
    return Text.empty() ? 4 : 5 + Text.size();
}

} // namespace

TByteRange DataRange(const TOlvenPakEntry& Entry) {
    if (Entry.IsDirectory() || Entry.IsDeleted())
        return {};
    const TOlvenPakEntryData& Data = Entry.Data;
    const std::uint64_t Size = Entry.IsCompressed() ? Data.PackedSize : Data.Size;
    if (Size == 0)
        return {};
    return {Data.DataOffset, EndOf(Data.DataOffset, Size)};
}

std::uint64_t TreeRecordsSize(const TOlvenPakEntry& Root) {
    std::uint64_t Size = 0;
    ForEachEntry(Root, [&](const TOlvenPakEntry& Entry, std::uint32_t Depth) {
        // A nameless root holding one file "a.txt" gives (32 + 4) + (56 + 10) = 102 bytes.
        if (Depth == 0)
            Size += 32 + StringSize(Entry.Data.Name); // no flags word
        else if (Entry.IsDirectory())
            Size += 36 + StringSize(Entry.Data.Name);
        else
            Size += 56 + StringSize(Entry.Data.Name);
    });
    return Size;
}

TIntegrityMap MapVolume(const TOlvenPakEntry& Root, const TOlvenPakHeader& Header, std::int64_t FileSize) {
    TIntegrityMap Map;
    Map.FileSize = FileSize;
    Map.Tree = {Header.FoldersOffset, EndOf(Header.FoldersOffset, TreeRecordsSize(Root))};
    const TByteRange HeaderRange{0, std::min<std::int64_t>(PakHeaderSize, FileSize)};

    std::vector<TIntegrityMap::TEntryRange> Ranges;
    ForEachEntry(Root, [&](const TOlvenPakEntry& Entry, std::uint32_t Depth) {
        const TByteRange Range = DataRange(Entry);
        // Directories, deletion markers and empty files have no range to place.
        if (Depth == 0 || Range.Size() == 0)
            return;
        Ranges.push_back({&Entry, Range});
        // The three tests are independent, so one entry can land in several lists.
        if (Range.Begin < 0 || Range.End > FileSize)
            Map.Outside.push_back({&Entry, Range});
        if (Overlap(Range, {0, PakHeaderSize}))
            Map.InHeader.push_back({&Entry, Range});
        if (Overlap(Range, Map.Tree))
            Map.InTree.push_back({&Entry, Range});
    });
    // Stability keeps entries with the same start in walk order within a group.
    std::stable_sort(Ranges.begin(), Ranges.end(),
                     [](const auto& A, const auto& B) { return A.Range.Begin < B.Range.Begin; });

    // Groups of overlapping data: each range that begins before the end
    // reached so far joins the group.
    for (std::size_t First = 0; First < Ranges.size();) {
        std::size_t Last = First + 1;
        std::int64_t End = Ranges[First].Range.End;
        bool Same = true;
        while (Last < Ranges.size() && Ranges[Last].Range.Begin < End) {
            Same = Same && Ranges[Last].Range.Begin == Ranges[First].Range.Begin &&
                   Ranges[Last].Range.End == Ranges[First].Range.End;
            // A nested range must not pull the end back: 100-200, 150-300 and 250-260 form one
            // group ending at 300, and a range starting at 300 opens the next.
            End = std::max(End, Ranges[Last].Range.End);
            ++Last;
        }
        if (Last - First > 1) {
            TIntegrityMap::TOverlap Group;
            Group.Range = {Ranges[First].Range.Begin, End};
            Group.Shared = Same;
            for (std::size_t I = First; I < Last; ++I)
                Group.Entries.push_back(Ranges[I].Entry);
            Map.Overlaps.push_back(std::move(Group));
        }
        First = Last;
    }

    // What is claimed within the file: the header, the records and the data.
    std::vector<TByteRange> Claimed{HeaderRange, Map.Tree};
    for (const auto& R : Ranges)
        Claimed.push_back(R.Range);
    std::stable_sort(Claimed.begin(), Claimed.end(),
                     [](const TByteRange& A, const TByteRange& B) { return A.Begin < B.Begin; });
    std::int64_t Reached = 0;
    auto Gap = [&](std::int64_t Begin, std::int64_t End) {
        if (End <= Begin)
            return;
        const TByteRange Run{Begin, End};
        Map.Unclaimed += Run.Size();
        ++Map.UnclaimedRuns;
        auto& Largest = Map.LargestRuns;
        // Inserting before the first strictly smaller run keeps the list descending: 40 joining
        // 50, 30, 20 gives 50, 40, 30, and 20 drops out.
        auto At = std::find_if(Largest.begin(), Largest.end(),
                               [&](const TByteRange& R) { return R.Size() < Run.Size(); });
        Largest.insert(At, Run);
        if (Largest.size() > TIntegrityMap::MaxLargestRuns)
            Largest.pop_back();
    };
    for (const TByteRange& R : Claimed) {
        // FileSize must not be negative, as std::clamp needs ordered bounds.
        const std::int64_t Begin = std::clamp<std::int64_t>(R.Begin, 0, FileSize);
        const std::int64_t End = std::clamp<std::int64_t>(R.End, 0, FileSize);
        if (End <= Begin)
            continue;
        Gap(Reached, Begin);
        // After 100-200, a claim of 150-180 leaves Reached at 200, so no byte is counted as a gap
        // twice.
        Reached = std::max(Reached, End);
    }
    // The tail behind the last claim is a gap too.
    Gap(Reached, FileSize);
    return Map;
}

} // namespace olven
