// The volumes olven-genvolume writes are read without a message.
#include "ReaderHelpers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

#ifdef _WIN32
// std::system returns the program's exit code itself.
#define WIFEXITED(Status) true
// Paired with the line above, this lets the usage test compare what std::system returned directly
// with 2. On POSIX the exit code has to be taken out of a wait status first.
#define WEXITSTATUS(Status) (Status)
#endif

using namespace olven;
using namespace olven::test;

namespace {

// Runs the generator to its end with the output path as the last argument, then opens the result.
// It calls Volume.Open directly, because TOpenedVolume::Open would write bytes of its own first;
// so the log has to be cleared here by hand.
std::vector<std::string> Generate(TOpenedVolume& V, const std::string& Arguments) {
    const std::string Path = V.Dir / "gen.pak";
    const std::string Command = std::string(OLVEN_GENVOLUME) + " " + Arguments + " " + Path;
    EXPECT_EQ(std::system(Command.c_str()), 0) << Command;
    V.Log.clear();
    V.Volume.Open(Path);
    return V.Log;
}

// 1003 files over 10 directories leave a remainder of 3, so the first directory holds 101 and the
// last 100. File numbers start at 0 and run on across directories, which makes the very last one
// 1002.
TEST(Generator, EntriesSpreadOverDirectories) {
    TOpenedVolume V;
    EXPECT_EQ(Generate(V, "--entries 1003 --dirs 10"), std::vector<std::string>{});
    const TOlvenPakEntry& Root = V.Volume.Root();
    EXPECT_EQ(Root.Count(), 10);
    EXPECT_EQ(CountFiles(Root), 1003);
    // The root counts as a directory too: 10 + 1.
    EXPECT_EQ(CountDirectories(Root), 11);
    EXPECT_EQ(Root.Items(0)->Count(), 101);
    EXPECT_EQ(Root.Items(9)->Count(), 100);
    EXPECT_EQ(Root.Items(9)->Items(99)->GetPath(), "dir00009\\file0001002.txt");
}

TEST(Generator, EntriesInTheRoot) {
    TOpenedVolume V;
    EXPECT_EQ(Generate(V, "--entries 5"), std::vector<std::string>{});
    EXPECT_EQ(V.Volume.Root().Count(), 5);
    EXPECT_EQ(CountDirectories(V.Volume.Root()), 1);
}

TEST(Generator, ShuffledNamesAreTheSameNamesOutOfOrder) {
    TOpenedVolume V;
    EXPECT_EQ(Generate(V, "--entries 1000 --shuffled --dirs 1"), std::vector<std::string>{});
    const TOlvenPakEntry& Dir = *V.Volume.Root().Items(0);
    ASSERT_EQ(Dir.Count(), 1000);
    std::vector<std::string> Names;
    int InOrder = 0;
    for (std::int32_t I = 0; I < Dir.Count(); ++I) {
        Names.push_back(Dir.Items(I)->Data.Name);
        // Counts neighbours in ascending order. Sorted names would give 999 of the 999 pairs, a
        // good shuffle about half, so the limit of 900 below leaves ample room for chance.
        InOrder += I > 0 && Names[I - 1] < Names[I];
    }
    EXPECT_LT(InOrder, 900);
    std::sort(Names.begin(), Names.end());
    // std::unique finds only adjacent duplicates, hence the sort before it. With 1000 distinct
    // names, the first and last pin down the range; the zero padding makes text order number
    // order.
    EXPECT_EQ(std::unique(Names.begin(), Names.end()), Names.end());
    EXPECT_EQ(Names.front(), "file0000000.txt");
    EXPECT_EQ(Names.back(), "file0000999.txt");
}

TEST(Generator, Nested) {
    TOpenedVolume V;
    EXPECT_EQ(Generate(V, "--nested 1000"), std::vector<std::string>{});
    EXPECT_EQ(CountDirectories(V.Volume.Root()), 1001);
}

TEST(Generator, DemoHasDirectoriesCompressedAndDeletedEntries) {
    TOpenedVolume V;
    EXPECT_EQ(Generate(V, "--demo"), std::vector<std::string>{});
    bool Compressed = false, Deleted = false;
    ForEachEntry(V.Volume.Root(), [&](const TOlvenPakEntry& E, std::uint32_t) {
        Compressed |= E.IsCompressed();
        Deleted |= E.IsDeleted();
    });
    EXPECT_TRUE(Compressed);
    EXPECT_TRUE(Deleted);
    // The root is one of the four, so at least three directories lie below it.
    EXPECT_GE(CountDirectories(V.Volume.Root()), 4);
}

TEST(Generator, DemoFirstReleaseIsAnOlderDemo) {
    // Read whole; what went since is there, what came later is not.
    TOpenedVolume First;
    EXPECT_EQ(Generate(First, "--demo-first"), std::vector<std::string>{});
    std::vector<std::string> Paths;
    ForEachEntry(First.Volume.Root(),
                 [&](const TOlvenPakEntry& E, std::uint32_t) { Paths.push_back(E.GetPath()); });
    for (const char* Path : {"saves\\slot1.sav", "sounds\\thunder.wav", "maps\\island_v0.map"})
        EXPECT_NE(std::find(Paths.begin(), Paths.end(), Path), Paths.end()) << Path;
    EXPECT_EQ(std::find(Paths.begin(), Paths.end(), "maps\\old"), Paths.end());
}

TEST(Generator, SeedCorpus) {
    TOpenedVolume V;
    const std::string Command = std::string(OLVEN_GENVOLUME) + " --seeds " + V.Dir.Path();
    ASSERT_EQ(std::system(Command.c_str()), 0);
    const char* Valid[] = {"demo.pak",   "example.pak",    "compressed.pak",
                           "nested.pak", "empty-root.pak", "deleted.pak"};
    for (const char* Name : Valid) {
        V.Log.clear();
        V.Volume.Open(V.Dir / Name);
        EXPECT_EQ(V.Log, std::vector<std::string>{}) << Name;
        EXPECT_TRUE(V.Volume.IsOpen()) << Name;
    }
    // Only a message is required of these, not a closed volume: a volume that draws mere warnings
    // stays open.
    const char* Damaged[] = {"named-root.pak", "short-children.pak", "bad-terminator.pak", "warnings.pak"};
    for (const char* Name : Damaged) {
        V.Log.clear();
        V.Volume.Open(V.Dir / Name);
        EXPECT_FALSE(V.Log.empty()) << Name;
    }
}

TEST(Generator, BadArgumentsAreAUsageError) {
    for (const char* Arguments :
         {"", "--entries", "--entries -1 x.pak", "--entries 1 --dirs x x.pak", "--what x"}) {
        const std::string Command = std::string(OLVEN_GENVOLUME) + " " + Arguments + " 2>/dev/null";
        // The shell hands on the generator's exit code, and 2 tells a usage error from a crash or
        // from a volume that could not be written.
        const int Status = std::system(Command.c_str());
        EXPECT_TRUE(WIFEXITED(Status) && WEXITSTATUS(Status) == 2) << Arguments;
    }
}

} // namespace
