// The map of a volume's bytes: overlapping and shared data, data outside the
// file, in the header or in the tree, and bytes nothing claims.
#include "IntegrityMap.h"
#include "ReaderHelpers.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace olven::test {
namespace {

// Keeps the order of the ranges, so the comparisons below check the order of the findings as well
// as their names.
std::vector<std::string> NamesOf(const std::vector<TIntegrityMap::TEntryRange>& Ranges) {
    std::vector<std::string> Names;
    for (const auto& R : Ranges)
        Names.push_back(R.Entry->Data.Name);
    return Names;
}

// A copy of an overlap with names in place of entry pointers, so that it can be written down in a
// table and compared by value.
struct TOverlapSeen {
    // Half-open: End is the first byte behind the range, so five bytes at 48 give 48 and 53.
    std::int64_t Begin, End;
    bool Shared;
    std::vector<std::string> Names;
    // googletest compares the vectors element by element and needs this operator; it includes the
    // order of the names.
    bool operator==(const TOverlapSeen&) const = default;
};

// googletest finds this by argument-dependent lookup and uses it in failure messages.
void PrintTo(const TOverlapSeen& O, std::ostream* Os) {
    *Os << "[" << O.Begin << "," << O.End << ")" << (O.Shared ? " shared" : "") << " x" << O.Names.size();
}

struct TMapCase {
    const char* Label;
    // A function and not a finished volume, so that each volume is built only when its test runs.
    std::function<Vol()> Volume;
    std::vector<TOverlapSeen> Overlaps;
    // One entry can be in more than one list. Five bytes at offset -2 cover -2 to 3, which is both
    // outside the file and in the header.
    std::vector<std::string> Outside, InHeader, InTree;
    // In the last case the entry claims 5 of its 10 stored bytes and 7 bytes follow the tree, so
    // 12 bytes are unclaimed in 2 runs.
    std::uint64_t Unclaimed, Runs;
    std::vector<std::uint64_t> LargestSizes;
};

void PrintTo(const TMapCase& C, std::ostream* Os) {
    *Os << C.Label;
}

class IntegrityMapTest : public ::testing::TestWithParam<TMapCase> {};

TEST_P(IntegrityMapTest, FindingsNameTheEntries) {
    const TMapCase& C = GetParam();
    // Kept for the whole test, since the file size and the root offset expected below are taken
    // from the builder.
    const Vol Built = C.Volume();
    TOpenedVolume V;
    V.Open(Built);
    ASSERT_TRUE(V.Volume.IsOpen());
    // The map gets the size of the file separately, because neither the tree nor the header is
    // relied on to tell where the file really ends.
    const TIntegrityMap Map =
        MapVolume(V.Volume.Root(), V.Volume.Header(), static_cast<std::int64_t>(Built.Bytes().size()));
    std::vector<TOverlapSeen> Overlaps;
    for (const auto& O : Map.Overlaps) {
        // A single finding covers the whole stretch of ranges that touch the same bytes. 48 to 53
        // and 50 to 55 join into 48 to 55 and are not shared, as the ranges differ; Shared is for
        // entries that all name the same range.
        TOverlapSeen Seen{O.Range.Begin, O.Range.End, O.Shared, {}};
        for (const TOlvenPakEntry* E : O.Entries)
            Seen.Names.push_back(E->Data.Name);
        Overlaps.push_back(Seen);
    }
    EXPECT_EQ(Overlaps, C.Overlaps);
    EXPECT_EQ(NamesOf(Map.Outside), C.Outside);
    EXPECT_EQ(NamesOf(Map.InHeader), C.InHeader);
    EXPECT_EQ(NamesOf(Map.InTree), C.InTree);
    EXPECT_EQ(Map.Unclaimed, C.Unclaimed);
    EXPECT_EQ(Map.UnclaimedRuns, C.Runs);
    std::vector<std::uint64_t> Sizes;
    for (const TByteRange& R : Map.LargestRuns)
        Sizes.push_back(R.Size());
    EXPECT_EQ(Sizes, C.LargestSizes);
    EXPECT_EQ(Map.Tree.Begin, Built.RootOffset());
    // The expected verdict follows from the row itself: one finding of any kind, or one unclaimed
    // byte, is enough to make the map unsound.
    EXPECT_EQ(Map.Sound(), C.Overlaps.empty() && C.Outside.empty() && C.InHeader.empty() &&
                               C.InTree.empty() && C.Unclaimed == 0);
}

// File data begins at 48, right behind the header; the builder writes the
// tree right behind the data.
INSTANTIATE_TEST_SUITE_P(
    Cases, IntegrityMapTest,
    ::testing::Values(
        TMapCase{"Sound",
                 [] {
                     // The empty file and the deleted marker hold no data and must not cause a
                     // finding. The compressed file claims its packed bytes, not its 5000 unpacked
                     // ones, or it would reach past its own data.
                     return Vol()
                         .Add(Dir("d", {File("a", "hello"), File("e")}))
                         .Add(File("b", std::string(5000, 'b')).Compressed())
                         .Add(File("gone").Deleted());
                 },
                 {},
                 {},
                 {},
                 {},
                 0,
                 0,
                 {}},
        TMapCase{"ManyEntriesShareOneRange",
                 [] {
                     // Stored("") adds no bytes to the file while the entry still declares five,
                     // so b and c point at the bytes written for a.
                     return Vol()
                         .Add(File("a", "hello"))
                         .Add(File("b", "hello").Stored("").DataOffset(48))
                         .Add(File("c", "hello").Stored("").DataOffset(48));
                 },
                 {{48, 53, true, {"a", "b", "c"}}},
                 {},
                 {},
                 {},
                 0,
                 0,
                 {}},
        TMapCase{
            "PartlyOverlappingRangesReachIntoTheTree",
            [] { return Vol().Add(File("a", "hello")).Add(File("b", "hello").Stored("").DataOffset(50)); },
            {{48, 55, false, {"a", "b"}}},
            {},
            {},
            {"b"},
            0,
            0,
            {}},
        TMapCase{"DataPastTheEndAndBeforeTheStart",
                 [] {
                     // Neither entry has bytes of its own; only the declared offset and size put
                     // them outside the file.
                     return Vol()
                         .Add(File("far", "hello").Stored("").DataOffset(100000))
                         .Add(File("neg", "hello").Stored("").DataOffset(-2));
                 },
                 {},
                 {"far", "neg"},
                 {"neg"},
                 {},
                 0,
                 0,
                 {}},
        TMapCase{"DataInTheHeader",
                 [] { return Vol().Add(File("h", "hello").Stored("").DataOffset(4)); },
                 {},
                 {},
                 {"h"},
                 {},
                 0,
                 0,
                 {}},
        TMapCase{"TreeInsideData",
                 [] { return Vol().Add(File("t", std::string(40, 't')).Stored("").DataOffset(48)); },
                 {},
                 {},
                 {},
                 {"t"},
                 0,
                 0,
                 {}},
        TMapCase{
            "UnclaimedRunsLargestFirst",
            [] { return Vol().Add(File("a", "hello").Stored("helloHELLO")).Append(std::string(7, 'z')); },
            {},
            {},
            {},
            {},
            12,
            2,
            {7, 5}}));

TEST(IntegrityMap, TreeRecordsAreTheTreeAsStored) {
    // Chosen for the records that are easy to miscount: an empty file name, an empty directory
    // name, a directory without children and a deleted marker.
    const Vol Built = Vol()
                          .Add(Dir("dir", {File("a.txt", "hello"), Dir("", {})}))
                          .Add(File("", "x"))
                          .Add(File("gone.txt").Deleted());
    TOpenedVolume V;
    V.Open(Built);
    ASSERT_TRUE(V.Volume.IsOpen());
    // The builder writes the tree last, so its stored length is the distance from the root offset
    // to the end. The size computed from the entries in memory has to agree to the byte.
    EXPECT_EQ(static_cast<std::int64_t>(TreeRecordsSize(V.Volume.Root())),
              Built.NaturalSize() - Built.RootOffset());
}

} // namespace
} // namespace olven::test
