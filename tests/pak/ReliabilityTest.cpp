// Hostile volumes: deep nesting and string counts far beyond the file.
#include "PakWriter.h"
#include "ReaderHelpers.h"

#include <gtest/gtest.h>

using namespace olven;
using namespace olven::test;

namespace {

// At one stack frame per level this depth would overrun a usual thread stack of a few megabytes,
// so a step that recursed once per level would be likely to crash here.
constexpr std::uint32_t Deep = 1000000;

TEST(Reliability, MillionNestedDirectoriesAreReadListedCountedAndFreed) {
    TOpenedVolume V;
    ASSERT_EQ(V.Open(NestedVolume(Deep)), std::vector<std::string>{});
    ASSERT_TRUE(V.Volume.IsOpen());
    const TOlvenPakEntry& Root = V.Volume.Root();

    std::uint64_t Seen = 0;
    std::uint32_t MaxDepth = 0;
    const TOlvenPakEntry* Deepest = nullptr;
    ForEachEntry(Root, [&](const TOlvenPakEntry& E, std::uint32_t Depth) {
        ++Seen;
        // With >= the root, at depth 0, already sets Deepest, so the pointer stays null only when
        // nothing was visited at all.
        if (Depth >= MaxDepth) {
            MaxDepth = Depth;
            Deepest = &E;
        }
    });
    EXPECT_EQ(Seen, Deep + 1u);
    EXPECT_EQ(MaxDepth, Deep);
    ASSERT_NE(Deepest, nullptr);
    EXPECT_EQ(Deepest->GetPath(), ""); // nameless all the way up
    EXPECT_EQ(CountDirectories(Root), static_cast<std::int32_t>(Deep + 1));
    EXPECT_EQ(CountFiles(Root), 0);
    EXPECT_EQ(CountBytes(Root), 0u);

    // Freed by Close, then read again and freed by the destructor.
    V.Volume.Close();
    // Root was taken before Close and is used again after the next Open, so the volume has to keep
    // the same root object through both.
    EXPECT_EQ(Root.Count(), 0);
    V.Open(NestedVolume(Deep));
    EXPECT_EQ(CountDirectories(Root), static_cast<std::int32_t>(Deep + 1));
}

TEST(Reliability, FailureAtTheBottomOfADeepChainDropsIt) {
    std::string Bytes = NestedVolume(Deep);
    Bytes.resize(Bytes.size() - 2); // the innermost ChildCount is cut short
    // The volume offset in the header is made to match the shortened size, so that the cut
    // ChildCount is the one error in the log.
    pakwriter::PokeU64(Bytes, 40, Bytes.size());
    TOpenedVolume V;
    EXPECT_EQ(V.Open(Bytes), std::vector<std::string>{"Error: 2 of 4 bytes read (Error: $00000000)"});
    EXPECT_TRUE(V.Volume.IsOpen());
    // The chain hangs from a single child of the root, so a failure in its innermost record takes
    // all of it away, while the volume stays open.
    EXPECT_EQ(V.Volume.Root().Count(), 0);
}

TEST(Reliability, PathOfADeepNamedChainIsJoinedOnce) {
    TOpenedVolume V;
    ASSERT_EQ(V.Open(NestedVolume(Deep, "a")), std::vector<std::string>{});
    const TOlvenPakEntry* Entry = &V.Volume.Root();
    while (Entry->Count() > 0)
        Entry = Entry->Items(0);
    const std::string Path = Entry->GetPath();
    // 1000000 names of one character and 999999 separators make 1999999; the nameless root adds no
    // separator.
    ASSERT_EQ(Path.size(), 2u * Deep - 1);
    std::string Want;
    for (std::uint32_t I = 0; I < Deep; ++I)
        Want += I == 0 ? "a" : "\\a";
    EXPECT_EQ(Path, Want);
}

TEST(Reliability, DeepTreeBuiltByHandIsFreedWithoutRecursion) {
    auto Top = std::make_unique<TOlvenPakEntry>();
    TOlvenPakEntry* Cursor = Top.get();
    for (std::uint32_t I = 0; I < Deep; ++I) {
        auto Child = std::make_unique<TOlvenPakEntry>();
        Child->Data.Flags = 0x00020010;
        // The pointer has to be taken before the move, which leaves Child null; the parent then
        // keeps the object alive for the next round.
        TOlvenPakEntry* Next = Child.get();
        Cursor->AddChild(std::move(Child));
        Cursor = Next;
    }
    // Top is given no Flags and is not counted, hence Deep here and Deep + 1 for the volumes
    // above, whose root does count.
    EXPECT_EQ(CountDirectories(*Top), static_cast<std::int32_t>(Deep));
    Top.reset(); // the destructor, not Clear
}

struct THugeCountCase {
    const char* Name;
    std::uint32_t Count;
};

class HugeStringCount : public ::testing::TestWithParam<THugeCountCase> {};

// A name count far beyond the end of the file fails as a short read of
// exactly the bytes the file still held, without reserving the count.
TEST_P(HugeStringCount, ShortReadOfWhatIsLeft) {
    Vol B;
    B.Add(File("first"));
    B.Add(File("abc", "x").Tag("bad"));
    // The bytes behind the 4-byte name count up to the end of the file. The plain volume is built
    // first to measure this; the one that replaces it differs just in the count's value, so the
    // distance stays the same.
    const std::int64_t Left = B.NaturalSize() - (B.NameOffset("bad") + 4);
    // Count 0 stands for one byte more than is left.
    const std::uint32_t Count =
        GetParam().Count != 0 ? GetParam().Count : static_cast<std::uint32_t>(Left + 1);
    B.Root() = Dir("").Add(File("first")).Add(File("abc", "x").NameCount(Count).Tag("bad"));
    TOpenedVolume V;
    std::vector<std::string> Log;
    ASSERT_NO_THROW(Log = V.Open(B));
    EXPECT_EQ(Log, (std::vector<std::string>{"Error: " + std::to_string(Left) + " of " +
                                                 std::to_string(Count) + " bytes read (Error: $00000000)",
                                             "Error: Failed to read string data!"}));
    EXPECT_TRUE(V.Volume.IsOpen());
    // The entry read before the failure is kept and the broken one is dropped.
    EXPECT_EQ(TreeOf(V.Volume.Root()), std::vector<std::string>{"first"});
}

INSTANTIATE_TEST_SUITE_P(Counts, HugeStringCount,
                         ::testing::Values(THugeCountCase{"Max", 0xFFFFFFFF},
                                           THugeCountCase{"FFFFFFF0", 0xFFFFFFF0},
                                           THugeCountCase{"OneGiB", 1u << 30},
                                           THugeCountCase{"OnePastTheEnd", 0}),
                         [](const auto& Info) { return std::string(Info.param.Name); });

TEST(Reliability, HugeRootNameCountIsANamedRoot) {
    Vol B;
    B.Root().NameCount(0xFFFFFFF0);
    TOpenedVolume V;
    // Behind the root's name count stand 33 bytes: the terminator (1), three times (24),
    // Attributes (4) and ChildCount (4). Unlike a broken child, a named root leaves the volume
    // closed.
    EXPECT_EQ(V.Open(B),
              (std::vector<std::string>{"Error: 33 of 4294967280 bytes read (Error: $00000000)",
                                        "Error: Failed to read string data!", "Error: Root entry is Named"}));
    EXPECT_FALSE(V.Volume.IsOpen());
}

TEST(Reliability, HugeChildCountEndsAtTheEndOfTheFile) {
    Vol B;
    B.Add(Dir("d", {File("a"), File("b")}).ChildCount(0xFFFFFFFF));
    B.Root().ChildCount(0xFFFFFFFF);
    TOpenedVolume V;
    // The records end with "b", so the read of a third child's Flags for "d" finds 0 of 4 bytes.
    // One error is expected, not one per claimed child, and "d" goes with the two files it had.
    EXPECT_EQ(V.Open(B), std::vector<std::string>{"Error: 0 of 4 bytes read (Error: $00000000)"});
    EXPECT_EQ(V.Volume.Root().Count(), 0);
}

} // namespace
