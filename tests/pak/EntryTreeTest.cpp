// The entry tree: paths, queries and subtree counts.
#include "OlvenPak.h"

#include <gtest/gtest.h>

#include <memory>

using namespace olven;

namespace {

// The defaults give a plain file: in 0x00020020 the directory bit 0x10 and the bit 0x8000 that the
// tests treat as deletion are both clear. Only these four fields are set, so the entry has no
// parent until Add hangs it into a tree.
std::unique_ptr<TOlvenPakEntry> Entry(const std::string& Name, std::uint32_t Flags = 0x00020020,
                                      std::uint32_t Size = 0) {
    auto E = std::make_unique<TOlvenPakEntry>();
    E->Data.Name = Name;
    E->Data.Flags = Flags;
    E->Data.Size = Size;
    return E;
}

std::unique_ptr<TOlvenPakEntry> Directory(const std::string& Name) {
    return Entry(Name, 0x00020010);
}

// Adds Child below Parent and returns the child.
TOlvenPakEntry* Add(TOlvenPakEntry& Parent, std::unique_ptr<TOlvenPakEntry> Child) {
    // The raw pointer is taken before the move, because Child may no longer hold the entry
    // afterwards. The result does not own anything: the entry now belongs to the tree, and the
    // pointer is good only while the tree keeps it.
    TOlvenPakEntry* Raw = Child.get();
    Parent.AddChild(std::move(Child));
    return Raw;
}

TEST(EntryTree, GetPath) {
    TOlvenPakEntry Root;
    Root.Data.Flags = 0x00020010;
    TOlvenPakEntry* Data = Add(Root, Directory("data"));
    TOlvenPakEntry* A = Add(*Data, Entry("a.txt"));
    TOlvenPakEntry* Empty = Add(*Data, Entry(""));
    TOlvenPakEntry* Nameless = Add(*Data, Directory(""));
    TOlvenPakEntry* Inner = Add(*Nameless, Entry("a.txt"));
    // The innermost Add runs first: x goes below data, y below x, then z below y, and Deep points
    // at z.
    TOlvenPakEntry* Deep = Add(*Add(*Add(*Data, Directory("x")), Directory("y")), Entry("z"));
    TOlvenPakEntry* Odd = Add(Root, Entry("we\\ird name"));

    // An entry's own empty name still leaves the separator, so Empty and Nameless both give
    // "data\". An empty name further up ends the path instead, so Inner is just "a.txt". A
    // backslash inside a name is not escaped, so Odd reads like a two-level path.
    const std::pair<const TOlvenPakEntry*, const char*> Cases[] = {
        {&Root, ""},          {Data, "data"},   {A, "data\\a.txt"},      {Empty, "data\\"},
        {Nameless, "data\\"}, {Inner, "a.txt"}, {Deep, "data\\x\\y\\z"}, {Odd, "we\\ird name"},
    };
    for (const auto& [E, Path] : Cases)
        EXPECT_EQ(E->GetPath(), Path) << Path;

    // Only an empty name ends the walk: a root that has a name joins in.
    Root.Data.Name = "r";
    // A was added before the root got its name, so the path has to come from the names as they are
    // at the time of the call.
    EXPECT_EQ(A->GetPath(), "r\\data\\a.txt");
}

TEST(EntryTree, NeverAddedEntry) {
    auto E = Entry("alone");
    EXPECT_EQ(E->Parent(), nullptr);
    EXPECT_EQ(E->GetPath(), "alone");
    EXPECT_EQ(E->Count(), 0);
    // Nothing is assigned here, so the checks below rest on the entry's initial values alone.
    TOlvenPakEntry Fresh;
    EXPECT_EQ(Fresh.Data.Flags, 0u);
    EXPECT_FALSE(Fresh.IsDirectory());
    EXPECT_EQ(Fresh.GetPath(), "");
}

TEST(EntryTree, AddChildKeepsOrderAndSetsParent) {
    TOlvenPakEntry Root;
    Add(Root, Entry("b"));
    Add(Root, Entry("a"));
    Add(Root, Entry("c"));
    ASSERT_EQ(Root.Count(), 3);
    EXPECT_EQ(Root.Items(0)->Data.Name, "b");
    EXPECT_EQ(Root.Items(1)->Data.Name, "a");
    EXPECT_EQ(Root.Items(2)->Data.Name, "c");
    for (int I = 0; I < 3; ++I)
        EXPECT_EQ(Root.Items(I)->Parent(), &Root);
}

// The first four fields are copied into an entry's data, the last three are the answers expected
// from it.
struct TQueryCase {
    std::uint32_t Flags, Compression, PackedSize, Size;
    bool Directory, Deleted, Compressed;
};

TEST(EntryTree, Queries) {
    // IsCompressed needs both Compression 2 and a packed size that differs from the size: 13
    // against 5 counts, 5 against 5 does not, and neither does 13 against 5 with Compression 0, 1
    // or 3.
    const TQueryCase Cases[] = {
        {0x00020020, 2, 13, 5, false, false, true}, // a zlib stream
        {0x00020020, 2, 5, 5, false, false, false}, // Compression 2, stored as it stands
        {0x00020020, 1, 13, 5, false, false, false},
        {0x00020020, 0, 13, 5, false, false, false},
        {0x00020020, 3, 13, 5, false, false, false},
        {0x00000010, 0, 0, 0, true, false, false}, // the directory bit alone
        {0x00008000, 2, 1, 0, false, true, true},  // deleted and compressed
        {0x00008010, 0, 0, 0, true, true, false},
        {0xFFFFFFEF, 0, 0, 0, false, true, false}, // everything but the directory bit
    };
    for (const TQueryCase& C : Cases) {
        TOlvenPakEntry E;
        E.Data.Flags = C.Flags;
        E.Data.Compression = C.Compression;
        E.Data.PackedSize = C.PackedSize;
        E.Data.Size = C.Size;
        // The expectations below do not say which case failed, so the trace adds it. std::hex
        // stays in force for all three values: a packed size of 13 prints as d.
        SCOPED_TRACE(testing::Message()
                     << std::hex << C.Flags << " " << C.Compression << " " << C.PackedSize);
        EXPECT_EQ(E.IsDirectory(), C.Directory);
        EXPECT_EQ(E.IsDeleted(), C.Deleted);
        EXPECT_EQ(E.IsCompressed(), C.Compressed);
    }
}

TEST(EntryTree, CountsOfSingleEntries) {
    auto File = Entry("f", 0x00020020, 7);
    auto Dir = Directory("d");
    // The counts include the entry they are called on, so a lone directory counts as one directory
    // and a lone file as one file with its own size.
    EXPECT_EQ(CountDirectories(*File), 0);
    EXPECT_EQ(CountFiles(*File), 1);
    EXPECT_EQ(CountBytes(*File), 7u);
    EXPECT_EQ(CountDirectories(*Dir), 1);
    EXPECT_EQ(CountFiles(*Dir), 0);
    EXPECT_EQ(CountBytes(*Dir), 0u);
}

TEST(EntryTree, CountsWalkTheChildrenHeld) {
    TOlvenPakEntry Root;
    Root.Data.Flags = 0x00020010;
    Root.Data.ChildCount = 99; // stored counts play no part
    TOlvenPakEntry* A = Add(Root, Directory("a"));
    Add(*A, Directory("c"));
    Add(*A, Entry("y", 0x00020020, 1500));
    Add(Root, Entry("x", 0x00020020, 10));
    Add(Root, Entry("gone", 0x00028020, 4)); // deletion markers count as files
    TOlvenPakEntry* Packed = Add(Root, Entry("z", 0x00020020, 100));
    Packed->Data.Compression = 2;
    Packed->Data.PackedSize = 3; // the unpacked size is what counts
    // The directories are Root, a and c, the files y, x, gone and z, and the bytes 1500 + 10 + 4 +
    // 100 = 1614.
    EXPECT_EQ(CountDirectories(Root), 3);
    EXPECT_EQ(CountFiles(Root), 4);
    EXPECT_EQ(CountBytes(Root), 1614u);
    EXPECT_EQ(CountDirectories(*A), 2);
    EXPECT_EQ(CountFiles(*A), 1);
    EXPECT_EQ(CountBytes(*A), 1500u);
}

TEST(EntryTree, CountBytesDoesNotWrapAt32Bits) {
    TOlvenPakEntry Root;
    Root.Data.Flags = 0x00020010;
    TOlvenPakEntry* D = Add(Root, Directory("d"));
    for (int I = 0; I < 3; ++I)
        Add(*D, Entry("big", 0x00020020, 0xFFFFFFFF));
    Add(Root, Entry("3g", 0x00020020, 3000000000u));
    // The sum is 15884901885. Added up in 32 bits it would come out as 2999999997, so the ull
    // suffixes matter on the expected side as well.
    EXPECT_EQ(CountBytes(Root), 3ull * 0xFFFFFFFFull + 3000000000ull);
}

TEST(EntryTree, ClearDropsChildrenButKeepsData) {
    TOlvenPakEntry Root;
    Root.Data.Flags = 0x00020010;
    Root.Data.Name = "keep";
    Root.Data.CreationTime = 1;
    Root.Data.LastAccessTime = 2;
    Root.Data.LastWriteTime = 3;
    Root.Data.ChildCount = 2;
    // The file f sits one level down, so Clear has a nested subtree to drop and not just direct
    // children.
    Add(*Add(Root, Directory("d")), Entry("f"));
    Add(Root, Entry("g"));
    Root.Clear();
    EXPECT_EQ(Root.Count(), 0);
    EXPECT_EQ(Root.Data.Name, "keep");
    EXPECT_EQ(Root.Data.Flags, 0x00020010u);
    EXPECT_EQ(Root.Data.CreationTime, 1u);
    EXPECT_EQ(Root.Data.LastAccessTime, 2u);
    EXPECT_EQ(Root.Data.LastWriteTime, 3u);
    // ChildCount is stored data and stays 2 although Count is now 0; the two are not kept in step.
    EXPECT_EQ(Root.Data.ChildCount, 2u);
    // The entry can be filled again afterwards.
    Add(Root, Entry("again"));
    EXPECT_EQ(Root.Count(), 1);
}

TEST(EntryTree, ForEachEntryVisitsDepthFirstWithDepths) {
    TOlvenPakEntry Root;
    Root.Data.Flags = 0x00020010;
    TOlvenPakEntry* A = Add(Root, Directory("a"));
    Add(*Add(*A, Directory("b")), Entry("c"));
    Add(*A, Entry("d"));
    Add(Root, Entry("e"));
    std::string Seen;
    // Each visit appends the name, or "." for the nameless root, and the depth counted from the
    // entry passed in, which is 0. A parent comes before its children, and d returns to depth 2
    // once the subtree of b is done.
    ForEachEntry(Root, [&](const TOlvenPakEntry& E, std::uint32_t Depth) {
        Seen += (E.Data.Name.empty() ? "." : E.Data.Name) + std::to_string(Depth) + " ";
    });
    EXPECT_EQ(Seen, ".0 a1 b2 c3 d2 e1 ");
}

} // namespace
