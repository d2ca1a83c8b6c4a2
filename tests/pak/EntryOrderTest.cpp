// Ranks of byte keys and of stored values: the order of a plain sort of the
// same values, whatever the keys share, and on any number of threads.
#include "EntryOrder.h"
#include "EntryTree.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
#include <string>
#include <vector>

using namespace olven;

namespace {

// The ranks a stable sort of the strings themselves gives.
TRanks PlainRanks(const std::vector<std::string>& Keys) {
    std::vector<std::size_t> Order(Keys.size());
    std::iota(Order.begin(), Order.end(), 0);
    // Sorting positions instead of strings leaves Keys untouched and lets each rank be written
    // back at its key's own place. std::string compares bytes as unsigned, so 0xFF sorts last and
    // a key that begins another comes before it.
    std::stable_sort(Order.begin(), Order.end(),
                     [&](std::size_t A, std::size_t B) { return Keys[A] < Keys[B]; });
    TRanks Ranks(Keys.size());
    std::uint32_t Rank = 0;
    for (std::size_t I = 0; I < Order.size(); ++I) {
        // The rank rises only where neighbours differ, so equal keys share one and no number is
        // skipped: b, a, c, a gives 1, 0, 2, 0.
        if (I > 0 && Keys[Order[I - 1]] != Keys[Order[I]])
            ++Rank;
        Ranks[Order[I]] = Rank;
    }
    return Ranks;
}

TSortKeys KeysOf(const std::vector<std::string>& Strings) {
    TSortKeys Keys;
    for (const std::string& S : Strings)
        Keys.Add(S);
    return Keys;
}

TEST(KeyRanks, AsAPlainSortOfTheKeys) {
    using namespace std::string_literals;
    // Keys that agree past eight bytes, keys that begin others, zero and
    // 0xFF bytes, the empty key, equal keys.
    const std::vector<std::string> Small = {"file0000012.txt",
                                            "file0000002.txt",
                                            "file00000",
                                            "file0000",
                                            "",
                                            "file00000\0"s,
                                            "file00000\0\0"s,
                                            "\xff\xff\xff\xff\xff\xff\xff\xff\x01",
                                            "\xff\xff\xff\xff\xff\xff\xff\xff",
                                            "a",
                                            "a",
                                            "A",
                                            "abcdefgh",
                                            "abcdefgh\0"s,
                                            "abcdefghabcdefghabcdefgh1",
                                            "abcdefghabcdefghabcdefgh0",
                                            "b",
                                            "file0000002.txt"};
    // The s suffix keeps the trailing zero bytes, so "file00000" alone, with one and with two
    // zeros are three keys ranked in that order. The 18 keys hold two repeated pairs, which leaves
    // ranks 0 to 15.
    EXPECT_EQ(KeyRanks(KeysOf(Small)), PlainRanks(Small));
    EXPECT_TRUE(KeyRanks(TSortKeys()).empty());
    // Enough for the sort by digits, with long shared prefixes and ties.
    std::vector<std::string> Many;
    std::uint32_t X = 2024;
    for (int I = 0; I < 50000; ++I) {
        // Unsigned arithmetic wraps, so every run builds the same keys.
        X = X * 1103515245 + 12345;
        // Two prefix lengths, 9000 numbers and an optional zero byte allow at most 36000 distinct
        // keys, so 50000 must contain ties.
        std::string Key = std::string((X >> 8) % 3 == 0 ? 20 : 3, 'p') + std::to_string((X >> 12) % 9000);
        // Such a key differs from its twin without the zero byte in length alone.
        if ((X >> 4) % 5 == 0)
            Key.push_back('\0');
        Many.push_back(Key);
    }
    const TRanks Expected = PlainRanks(Many);
    for (unsigned Threads : {1u, 2u, 7u})
        EXPECT_EQ(KeyRanks(KeysOf(Many), Threads), Expected) << Threads;
}

TEST(KeyRanks, StoppedGivesNoneAndProgressCountsTheKeys) {
    const TSortKeys Keys = KeysOf({"b", "a", "c", "a"});
    std::atomic<bool> Stop{false};
    std::atomic<std::int64_t> Done{0};
    // The counter starts at zero and ends at 4 because both copies of "a" count.
    EXPECT_EQ(KeyRanks(Keys, 2, {&Stop, &Done}), (TRanks{1, 0, 2, 0}));
    EXPECT_EQ(Done.load(), 4);
    Stop = true;
    // With four keys given, an empty result can only mean the stop.
    EXPECT_TRUE(KeyRanks(Keys, 2, {&Stop, &Done}).empty());
}

TEST(KeyRanks, OrderOfRanksPutsDirectoriesFirstAndKeepsTiesStored) {
    TOlvenPakEntry Root;
    const char* Names[] = {"b", "d1", "a", "b", "d0", "c"};
    std::vector<const TOlvenPakEntry*> Rows;
    for (const char* Name : Names)
        Rows.push_back(test::AddEntry(Root, Name, Name[0] == 'd'));
    // Ranks come from the names alone, in the order of Rows: 1, 4, 0, 1, 3, 2.
    const TRanks Ranks = KeyRanks(KeysOf({"b", "d1", "a", "b", "d0", "c"}));
    auto Shown = [&](bool Descending) {
        std::string Out;
        for (std::size_t I : OrderOfRanks(Rows, Ranks, Descending))
            Out += std::to_string(I);
        return Out;
    };
    // Directories 4 and 1 lead, then a, the two b as 0 and 3, then c.
    EXPECT_EQ(Shown(false), "412035");
    // Descending reverses the ranks within each group, yet directories still lead and the tied 0
    // and 3 keep their order.
    EXPECT_EQ(Shown(true), "145032");
}

} // namespace
