// What the tree and the list show of generated volumes: nodes, rows, cell
// texts, colours, sort and filter orders.
#include "EntryViews.h"
#include "Format.h"
#include "SampleVolumes.h"
#include "ViewerTables.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>

namespace olven::viewer::logic::test {
namespace {

// The number format is state shared by the whole process. Setting it for each test makes texts
// such as "4,294,967,295" independent of the machine's settings, and clearing it keeps it from
// reaching other tests. FVolume is declared after FTemp, so the volume is destroyed before the
// directory that holds its file.
class EntryViews : public ::testing::Test {
protected:
    void SetUp() override { SetNumberFormatOverride("3;0", ","); }
    void TearDown() override { ClearNumberFormatOverride(); }

    // Reads Volume from a file of its own.
    TOlvenPakVolume& Open(const Vol& Volume) {
        // Replacing the pointer destroys the volume opened before, and only then is its file
        // overwritten. References and entries taken from the earlier volume are invalid from here
        // on, so rows that showed it need a Reset before they are used again.
        FVolume = std::make_unique<TOlvenPakVolume>();
        FVolume->Open(FTemp.Write("v.pak", Volume.Bytes()));
        return *FVolume;
    }

    // The names come in the order of the rows, so a comparison checks the sort and the filter
    // together.
    std::vector<std::string> Names(const TListRows& List) {
        std::vector<std::string> Result;
        for (int Row = 0; Row < List.Count(); ++Row)
            Result.push_back(List.CellText(Row, TListRows::colName));
        return Result;
    }

    olven::test::TempDir FTemp;
    std::unique_ptr<TOlvenPakVolume> FVolume;
};

// The nodes as a face walking ChildCount and Child sees them, indented by
// depth; every node's parent, row and depth must lead back to it.
std::vector<std::string> Walked(const TTreeRows& Tree) {
    std::vector<std::string> Lines;
    // The lambda calls itself, which it can do only through a named std::function. It goes one
    // call deeper for each level of the tree, so it suits the small volumes here and not the deep
    // one below.
    std::function<void(const TOlvenPakEntry*)> Walk = [&](const TOlvenPakEntry* Parent) {
        for (int Row = 0; Row < Tree.ChildCount(Parent); ++Row) {
            const TOlvenPakEntry* Node = Tree.Child(Parent, Row);
            EXPECT_EQ(Tree.ParentOf(*Node), Parent);
            EXPECT_EQ(Tree.RowOf(*Node), Row);
            Lines.push_back(std::string(2 * Tree.Depth(*Node), ' ') + Tree.Caption(*Node));
            Walk(Node);
        }
    };
    // A null parent stands for the place above the top node, so the walk starts with the top
    // itself at depth 0.
    Walk(nullptr);
    return Lines;
}

TEST_F(EntryViews, TreeShowsDirectoriesInStoredOrder) {
    TOlvenPakVolume& Volume = Open(SmallVolume());
    TTreeRows Tree;
    Tree.Reset(&Volume.Root(), &Volume.CodePage);
    EXPECT_EQ(Walked(Tree), SmallVolumeTree);
    std::vector<std::string> Visited;
    // ForEachNode must visit the same nodes in the same order as the walk by rows, parents before
    // their children, and hand over the parent that ParentOf names.
    Tree.ForEachNode([&](const TOlvenPakEntry& Node, const TOlvenPakEntry* Parent) {
        EXPECT_EQ(Parent, Tree.ParentOf(Node));
        Visited.push_back(std::string(2 * Tree.Depth(Node), ' ') + Tree.Caption(Node));
    });
    EXPECT_EQ(Visited, SmallVolumeTree);
    // Above the top there is just row 0, and the top has rows 0 and 1. A row outside the range
    // gives null on either side.
    EXPECT_EQ(Tree.Child(nullptr, 1), nullptr);
    EXPECT_EQ(Tree.Child(Tree.Top(), 2), nullptr);
    EXPECT_EQ(Tree.Child(Tree.Top(), -1), nullptr);

    // The selected node shows the open folder; files are no nodes.
    const TOlvenPakEntry* B = Tree.Child(Tree.Top(), 1);
    Tree.SetSelected(B);
    EXPECT_EQ(Tree.Image(*B), imgOpenFolder);
    EXPECT_EQ(Tree.Image(*Tree.Top()), imgClosedFolder);
    EXPECT_TRUE(Tree.Holds(B));
    EXPECT_FALSE(Tree.Holds(Volume.Root().Items(1))); // the file x
    EXPECT_EQ(DirectoryStatusText(*Tree.Top()), SmallVolumeStatus);
    EXPECT_EQ(DirectoryStatusText(*B), "Directories: 0 | Files: 0  | Bytes: 0");

    // The volume is still open and B still points to a valid entry, yet the cleared tree no longer
    // counts it as a node.
    Tree.Clear();
    EXPECT_EQ(Tree.ChildCount(nullptr), 0);
    EXPECT_FALSE(Tree.Holds(B));
}

// An empty name reads "<root>" at the top and "<unnamed>" below it. In the second volume one
// directory is added through Root() and one through Add; both end up side by side under the top,
// in the order they were added.
TEST_F(EntryViews, TreeCaptionsOfNamelessAndNamedRoots) {
    TOlvenPakVolume& Volume = Open(Vol().Add(Dir("", {Dir("")})));
    TTreeRows Tree;
    Tree.Reset(&Volume.Root(), &Volume.CodePage);
    EXPECT_EQ(Walked(Tree), (std::vector<std::string>{"<root>", "  <unnamed>", "    <unnamed>"}));
    Vol Named;
    Named.Root().Add(Dir("in"));
    Open(Named.Add(Dir("x")));
    // Until this call the tree still refers to the first volume, which the second Open has
    // destroyed.
    Tree.Reset(&FVolume->Root(), &FVolume->CodePage);
    EXPECT_EQ(Walked(Tree), (std::vector<std::string>{"<root>", "  in", "  x"}));
}

// The volume has 100,000 directories, one inside the other, so a walk with a call for each level
// could use up the stack. The nodes are therefore visited with ForEachNode and not with Walked.
// The file is written here because Open takes a Vol, not finished bytes.
TEST_F(EntryViews, DeepTreeIsWalkedWithoutRecursion) {
    FVolume = std::make_unique<TOlvenPakVolume>();
    FVolume->Open(FTemp.Write("deep.pak", olven::test::NestedVolume(100000, "d")));
    TTreeRows Tree;
    Tree.Reset(&FVolume->Root(), &FVolume->CodePage);
    int Nodes = 0;
    const TOlvenPakEntry* Deepest = nullptr;
    Tree.ForEachNode([&](const TOlvenPakEntry& Node, const TOlvenPakEntry*) {
        ++Nodes;
        // In a single chain visited from the top down, the last node seen is the deepest.
        Deepest = &Node;
    });
    // The root counts as a node as well, hence one more than the directories, while its depth of 0
    // leaves the deepest at 100,000.
    EXPECT_EQ(Nodes, 100001);
    EXPECT_EQ(Tree.Depth(*Deepest), 100000);
    // Opening everything below the top is capped at the limit. For a node far beyond that depth
    // the result is negative, so callers must not take it for a plain count.
    EXPECT_EQ(Tree.ExpandLevels(*Tree.Top()), TreeExpandDepthLimit);
    EXPECT_LT(Tree.ExpandLevels(*Deepest), 0);
    EXPECT_TRUE(Tree.Holds(Deepest));
}

// CellRows lists the expected rows in the order in which the volume stores its entries. The count
// is asserted first because the loop uses the row number as an index into that table.
TEST_F(EntryViews, ListCellsColoursAndImages) {
    TOlvenPakVolume& Volume = Open(CellsVolume());
    TListRows List;
    List.SetCodePage(&Volume.CodePage);
    List.ShowDirectory(Volume.Root());
    ASSERT_EQ(List.Count(), static_cast<int>(CellRows.size()));
    for (int Row = 0; Row < List.Count(); ++Row) {
        const TCellRow& Expected = CellRows[static_cast<std::size_t>(Row)];
        std::vector<std::string> Cells;
        for (int Column = 0; Column < TListRows::ColumnCount; ++Column)
            Cells.push_back(List.CellText(Row, Column));
        EXPECT_EQ(Cells, Expected.Cells) << Expected.What;
        EXPECT_EQ(List.Colour(Row), Expected.Colour) << Expected.What;
        EXPECT_EQ(List.Image(Row), Expected.Image) << Expected.What;
    }
    // Rows and columns outside the list are answered with an empty text or the normal colour, so a
    // face may ask for them without checking first.
    EXPECT_EQ(List.CellText(List.Count(), 0), "");
    EXPECT_EQ(List.CellText(0, TListRows::ColumnCount), "");
    EXPECT_EQ(List.Colour(-1), TRowColour::Normal);
    EXPECT_TRUE(TListRows::Columns[TListRows::colSize].RightAligned);
    EXPECT_EQ(TListRows::Columns[TListRows::colAttributes].MinimumWidth, 0);
    // This is the largest 32-bit number, 2^32 - 1, with the separators of the number format set
    // for the test. Names have no longest text, so their column gives an empty one.
    EXPECT_EQ(TListRows::WidestText(TListRows::colSize), "4,294,967,295 byte(s)");
    EXPECT_EQ(TListRows::WidestText(TListRows::colAccessed), "2009-07-14 08:05:03,250");
    EXPECT_EQ(TListRows::WidestText(TListRows::colName), "");
}

// Sizes that sort differently as text, names in mixed case, times in yet
// another order.
Vol SortVolume() {
    // The sizes 300, 1000 and 20 would sort as 1000, 20, 300 if compared as text. By bytes "Zeta"
    // comes before "eta", without regard to case after it. The times run Alpha, gamma, beta, which
    // neither the names nor the sizes do.
    return std::move(Vol()
                         .Add(File("beta", std::string(300, 'b')).Times(5, 5, 30))
                         .Add(Dir("Zeta"))
                         .Add(File("Alpha", std::string(1000, 'a')).Times(5, 5, 10))
                         .Add(File("gamma", std::string(20, 'g')).Times(5, 5, 20))
                         .Add(Dir("eta", {File("inner.dds", "i")})));
}

TEST_F(EntryViews, ColumnClicksSortAndReturnToStoredOrder) {
    TOlvenPakVolume& Volume = Open(SortVolume());
    TListRows List;
    List.SetCodePage(&Volume.CodePage);
    List.ShowDirectory(Volume.Root());
    const std::vector<std::string> Stored{"beta", "Zeta", "Alpha", "gamma", "eta"};
    EXPECT_EQ(Names(List), Stored);
    // The clicks build on each other, so their order matters: on one column the first sorts
    // upwards, the second downwards and the third returns to the stored order, while a click on
    // another column starts upwards again. Sorting by size leaves the directories in stored order
    // in both directions; sorting by name turns them round too.
    const struct {
        int Column;
        std::vector<std::string> Rows;
        int SortColumn;
        bool Descending;
    } Clicks[] = {
        // Directories first; names without regard to case; sizes by value.
        {TListRows::colName, {"eta", "Zeta", "Alpha", "beta", "gamma"}, TListRows::colName, false},
        {TListRows::colName, {"Zeta", "eta", "gamma", "beta", "Alpha"}, TListRows::colName, true},
        {TListRows::colName, Stored, TListRows::NoSort, false},
        {TListRows::colSize, {"Zeta", "eta", "gamma", "beta", "Alpha"}, TListRows::colSize, false},
        {TListRows::colSize, {"Zeta", "eta", "Alpha", "beta", "gamma"}, TListRows::colSize, true},
        {TListRows::colModified, {"Zeta", "eta", "Alpha", "gamma", "beta"}, TListRows::colModified, false},
    };
    for (const auto& Click : Clicks) {
        List.ColumnClick(Click.Column);
        EXPECT_EQ(Names(List), Click.Rows) << "column " << Click.Column;
        EXPECT_EQ(List.SortColumn(), Click.SortColumn);
        EXPECT_EQ(List.SortDescending(), Click.Descending);
    }
    // The sort stays for the next rows.
    List.ShowDirectory(*Volume.Root().Items(4));
    // Only one row is left here, so it is the next ShowDirectory of the root that proves the sort
    // by time was kept.
    EXPECT_EQ(Names(List), std::vector<std::string>{"inner.dds"});
    List.ShowDirectory(Volume.Root());
    EXPECT_EQ(Names(List), (std::vector<std::string>{"Zeta", "eta", "Alpha", "gamma", "beta"}));
    // The face's collation decides between names; here, reversed.
    List.SetSort(TListRows::colName, false);
    // The function gets the folded names and returns a comparison of two indexes into them.
    // Swapping A and B turns the order round, but the directories still come first, as the
    // collation decides only within each group. The order is read after two more calls of SetSort,
    // so nothing here relies on SetCollation sorting by itself.
    List.SetCollation([](const std::vector<std::string>& Folded) -> TNameCompare {
        return [&Folded](std::size_t A, std::size_t B) { return Folded[B].compare(Folded[A]); };
    });
    List.SetSort(TListRows::colName, true);
    List.SetSort(TListRows::colName, false);
    EXPECT_EQ(Names(List), (std::vector<std::string>{"Zeta", "eta", "gamma", "beta", "Alpha"}));
}

using olven::test::FindVolume;

TEST_F(EntryViews, CollationAskedOnceForTheRowsOfADirectory) {
    // Since 7919 shares no factor with 20000, the remainders take each value from 0 to 19999 once:
    // I = 1 gives 7919, 2 gives 15838 and 3 gives 3757. The largest product, about 158 million,
    // still fits an int.
    std::vector<olven::test::Entry> Files;
    // Unique names (7919 is prime to 20000) in mixed case, out of order.
    for (int I = 0; I < 20000; ++I)
        Files.push_back(File(Numbered(I % 3 == 0 ? "B" : "a", (I * 7919) % 20000)));
    TOlvenPakVolume& Volume = Open(Vol().Add(Dir("many", std::move(Files))));
    const TOlvenPakEntry& Many = *Volume.Root().Items(0);
    // The count runs on over both lists: one request from the first makes 1, one from the second
    // makes 2, although each list sorts by name six times.
    int Asked = 0;
    auto Rows = [&](unsigned Threads) {
        TListRows List;
        List.SetCodePage(&Volume.CodePage);
        List.SetThreads(Threads);
        List.SetCollation([&](const std::vector<std::string>& Folded) -> TNameCompare {
            ++Asked;
            // The comparison owns its copy of the names, so it does not depend on how long the
            // vector passed in lives.
            auto Names = std::make_shared<std::vector<std::string>>(Folded);
            return [Names](std::size_t A, std::size_t B) { return (*Names)[A].compare((*Names)[B]); };
        });
        List.ShowDirectory(Many);
        // Six orders are collected, upwards and downwards for each filter: 0 and 1 hold all rows,
        // 2 and 3 those that match "a1*", 4 and 5 all rows again.
        std::vector<std::vector<std::string>> Orders;
        for (const char* Filter : {"", "a1*", ""}) {
            List.SetFilter(Filter);
            for (bool Descending : {false, true}) {
                List.SetSort(TListRows::colName, Descending);
                Orders.push_back(Names(List));
            }
            // Sorting by size in between makes the next sort by name start from other rows, and
            // still the collation must not be asked again.
            List.SetSort(TListRows::colSize, false);
        }
        return Orders;
    };
    const auto One = Rows(1);
    EXPECT_EQ(Asked, 1);
    // The orders from one thread are the measure for those from four; sharing the work must not
    // change a single row.
    EXPECT_EQ(Rows(4), One);
    EXPECT_EQ(Asked, 2);
    std::vector<std::string> Folded;
    // The names are folded before the check because in their own case each "B" would come before
    // each "a".
    for (const std::string& Name : One[0])
        Folded.push_back(FoldCase(Name));
    EXPECT_TRUE(std::is_sorted(Folded.begin(), Folded.end()));
    // An exact reversal can be expected only because no two names are equal.
    EXPECT_EQ(One[1], std::vector<std::string>(One[0].rbegin(), One[0].rend()));
    EXPECT_LT(One[2].size(), One[0].size());
    EXPECT_EQ(One[4], One[0]);
}

TEST_F(EntryViews, FilterAndFoundRows) {
    TOlvenPakVolume& Volume = Open(FindVolume());
    TListRows List;
    List.SetCodePage(&Volume.CodePage);
    List.ShowDirectory(*Volume.Root().Items(0));
    // A pattern without wildcards need not cover the whole name: "STONE" finds "Stone.DDS". One
    // with wildcards must: "o?d" would fit the "ood" in "wood.dds", yet only "old" is listed.
    // Directories are filtered like files.
    const struct {
        const char* Typed;
        std::vector<std::string> Rows;
    } Cases[] = {
        {"STONE", {"Stone.DDS"}},
        {"*.dds", {"Stone.DDS", "wood.dds"}},
        {"o?d", {"old"}},
        {"zzz", {}},
        {"", {"Stone.DDS", "wood.dds", "old"}},
    };
    for (const auto& C : Cases) {
        List.SetFilter(C.Typed);
        EXPECT_EQ(Names(List), C.Rows) << C.Typed;
    }
    // Found entries show their paths and ignore the filter.
    List.SetFilter("zzz");
    // The filter set just before would hide all three of these rows if it applied to found
    // entries.
    List.ShowFound(FindEntries(Volume.Root(), Volume.CodePage, TNamePattern("stone")));
    EXPECT_TRUE(List.ShowsFound());
    EXPECT_EQ(Names(List), (std::vector<std::string>{"textures\\Stone.DDS", "textures\\old\\stone_old.dds",
                                                     "sound\\stone.wav"}));
    // RowOf leads back from an entry to its row, and gives -1 for an entry that is not listed.
    EXPECT_EQ(List.RowOf(List.Entry(2)), 2);
    EXPECT_EQ(List.RowOf(&Volume.Root()), -1);
    // Rows in list order and once, whatever the order of selecting.
    EXPECT_EQ(List.EntriesOf({2, 0, 2, 7, -1}),
              (std::vector<const TOlvenPakEntry*>{List.Entry(0), List.Entry(2)}));
    // Clearing drops the rows and the found state but keeps the filter for whatever is shown next.
    List.Clear();
    EXPECT_FALSE(List.ShowsFound());
    EXPECT_EQ(List.Count(), 0);
    EXPECT_EQ(List.Filter(), "zzz");
}

TEST_F(EntryViews, PathTextsEscapeControlCharacters) {
    TOlvenPakVolume& Volume = Open(Vol().Add(Dir("a\tb", {File("c\nd")})));
    // From here on Dir means this entry and hides the builder of the same name used in the line
    // above.
    const TOlvenPakEntry& Dir = *Volume.Root().Items(0);
    TTreeRows Tree;
    Tree.Reset(&Volume.Root(), &Volume.CodePage);
    // The tree shows a tab as the single character U+2409. The literal is split because the b
    // after \x89 would otherwise be read as one more hex digit.
    EXPECT_EQ(Tree.Caption(Dir), "a\xe2\x90\x89"
                                 "b");
    // The list writes control characters as escapes, so of the three backslashes in this path only
    // the middle one separates names.
    EXPECT_EQ(ListPathText(*Dir.Items(0), Volume.CodePage), "a\\tb\\c\\nd");
    // The list has no special name for the root, unlike the tree with its "<root>".
    EXPECT_EQ(ListPathText(Volume.Root(), Volume.CodePage), "<unnamed>");
}

} // namespace
} // namespace olven::viewer::logic::test
