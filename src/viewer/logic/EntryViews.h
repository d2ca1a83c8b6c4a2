// What the tree and the list show, without a toolkit.
//
// TTreeRows presents the directories of the entry tree the volume owns: a
// node is the directory entry itself, so a face's model walks the tree's own
// nodes (an index's internal pointer is the entry) instead of a copy.
// TListRows holds the children of one directory (or the matches of a
// whole-volume search), filtered and sorted when asked to, and formats a
// row's texts only when they are asked for. Both hold plain references into
// the tree; they are emptied before the tree is dropped.
#pragma once

#include "CodePage.h"
#include "ContentSearch.h"
#include "EntryOrder.h"
#include "EntryQuery.h"
#include "OlvenPak.h"
#include "VolumeComparison.h"

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace olven::viewer::logic {

// The deepest level of the tree expanded in one go (the first node after an
// open, or "*" on a node): a volume of deeply nested directories must not
// open all of them.
inline constexpr int TreeExpandDepthLimit = 1000;

// A directory with at least this many children shows its filling on the
// progress bar.
inline constexpr std::int32_t ListFillTrackedCount = 1000;

// The pictures of the image list.
enum TImageIndex : int { imgClosedFolder = 0, imgOpenFolder = 1, imgPage = 2 };

// Caption of a stored name: decoded for display, control characters shown as
// visible symbols.
std::string DisplayName(const TCodePage& CodePage, const std::string& Name);

// The status line for a selected directory: its subtree's directories, files
// and bytes.
std::string DirectoryStatusText(const TOlvenPakEntry& Directory);

// The path of an entry as `list` prints it, control characters escaped; for
// Copy Path.
std::string ListPathText(const TOlvenPakEntry& Entry, const TCodePage& CodePage);

class TTreeRows {
public:
    TTreeRows() = default;
    TTreeRows(const TTreeRows&) = delete;
    TTreeRows& operator=(const TTreeRows&) = delete;

    // Shows the directories below Root, Root as the one top-level node (none
    // when Root is no directory); null shows nothing. A comparison shown
    // ends.
    void Reset(const TOlvenPakEntry* Root, const TCodePage* CodePage);
    void Clear() { Reset(nullptr, nullptr); }
    // Shows the tree as Comparison has it (removed directories in their
    // place, each node marked), only the nodes that are no Same with
    // ChangesOnly; null shows the tree as it is. The selection is kept.
    void SetComparison(const TVolumeComparison* Comparison, bool ChangesOnly);
    const TVolumeComparison* Comparison() const { return FComparison; }

    // The top-level node; null when the tree is empty.
    const TOlvenPakEntry* Top() const { return FTop; }
    // Directory children of Node (null: the top level), in stored order.
    int ChildCount(const TOlvenPakEntry* Node) const;
    const TOlvenPakEntry* Child(const TOlvenPakEntry* Node, int Row) const;
    // Node's place among its parent's directory children; 0 for the top.
    int RowOf(const TOlvenPakEntry& Node) const;
    // Null for the top node.
    const TOlvenPakEntry* ParentOf(const TOlvenPakEntry& Node) const;
    // Levels above Node: 0 for the top node.
    int Depth(const TOlvenPakEntry& Node) const;
    // How many levels below Node one expansion opens: down to
    // TreeExpandDepthLimit levels of the whole tree; negative when Node lies
    // deeper than that.
    int ExpandLevels(const TOlvenPakEntry& Node) const { return TreeExpandDepthLimit - Depth(Node); }
    // True when Node is a directory shown in the tree.
    bool Holds(const TOlvenPakEntry* Node) const;

    // The name, "<root>" for an unnamed top node, "<unnamed>" below it.
    std::string Caption(const TOlvenPakEntry& Node) const;
    // imgOpenFolder for the selected node, imgClosedFolder otherwise.
    int Image(const TOlvenPakEntry& Node) const;
    // What a comparison says of Node; Same while none is shown.
    TCompareMark Mark(const TOlvenPakEntry& Node) const;

    void SetSelected(const TOlvenPakEntry* Node) { FSelected = Node; }
    const TOlvenPakEntry* Selected() const { return FSelected; }

    // Every node in tree index order (depth-first, each node before its
    // children), for a face that builds its tree in one go.
    void ForEachNode(
        const std::function<void(const TOlvenPakEntry& Node, const TOlvenPakEntry* Parent)>& Visit) const;

private:
    const std::vector<const TOlvenPakEntry*>& Directories(const TOlvenPakEntry& Node) const;

    const TOlvenPakEntry* FTop = nullptr;
    const TOlvenPakEntry* FSelected = nullptr;
    const TCodePage* FCodePage = nullptr;
    TCodePage FDefaultCodePage;
    const TVolumeComparison* FComparison = nullptr;
    bool FChangesOnly = false;
    // Per node asked about, its directory children; made when first
    // needed, so a volume's tree costs nothing until it is shown.
    mutable std::unordered_map<const TOlvenPakEntry*, std::vector<const TOlvenPakEntry*>> FDirectories;
    // Each such child's place among them.
    mutable std::unordered_map<const TOlvenPakEntry*, int> FRows;
};

// The text colour of a row: red for a deleted entry (also when compressed),
// blue for a compressed one, the list's own colour otherwise. The whole row
// takes it.
enum class TRowColour { Normal, Red, Blue };
TRowColour RowColour(const TOlvenPakEntry* Entry);

// Orders names in the user's collation: given the names as shown (case
// folded), returns a comparison of two of them by position. The default
// compares code points.
using TNameCollation = std::function<TNameCompare(const std::vector<std::string>& FoldedNames)>;
// Folds letter case as the name sort does.
std::string FoldCase(std::string_view Text);

// The user's collation as sort keys: writes into Key the bytes of the key of
// Folded (a name as shown, case folded); keys compare as unsigned bytes. A
// TNameKeys gives a maker of its own at each call, for one thread.
using TNameKeyMaker = std::function<void(std::string_view Folded, std::string& Key)>;
using TNameKeys = std::function<TNameKeyMaker()>;

// The ranking of a list's rows by a column (TListRows::RankJob), the part
// of a sort that takes long for many rows; a face may run it off the
// window's thread and hand the ranks back (KeepRanks). Run reads the
// entries' stored names, so the tree must stay until it has ended.
struct TRankJob {
    int Column = -1;
    // Whose rows: a directory's children, or the matches of a search.
    const TOlvenPakEntry* Directory = nullptr;
    std::shared_ptr<const std::vector<const TOlvenPakEntry*>> Found;
    // How many rows it ranks, and the steps its progress counts.
    std::size_t Count = 0;
    std::int64_t Steps = 0;
    // The ranks, or none when stopped.
    std::function<TRanks(const TWorkProgress& Progress)> Run;

    explicit operator bool() const { return static_cast<bool>(Run); }
};

class TListRows {
public:
    enum TColumn : int {
        colName,
        colSize,
        colFlags,
        colAttributes,
        colCreated,
        colModified,
        colAccessed,
        ColumnCount
    };
    static constexpr int NoSort = -1;
    // While a comparison is shown, a column after the others says what
    // changed; while the rows are the matches of Find in Contents, one after
    // that where each matched first. Neither sorts.
    static constexpr int colChange = ColumnCount;
    static constexpr int colMatch = ColumnCount + 1;

    struct TColumnInfo {
        const char* Caption;
        bool RightAligned;
        // Width in pixels at the font the window was laid out for
        // (ColumnBaseFontPixels high), and the narrowest it may get.
        int BaseWidth;
        int MinimumWidth;
    };
    static const TColumnInfo Columns[ColumnCount];
    static const TColumnInfo ChangeColumn;
    static const TColumnInfo MatchColumn;
    static constexpr int ColumnBaseFontPixels = 11;
    // The widest text Column must fit whatever the font (the largest size, a
    // time with its milliseconds); empty for the columns that have none.
    static std::string WidestText(int Column);

    TListRows() = default;
    TListRows(const TListRows&) = delete;
    TListRows& operator=(const TListRows&) = delete;

    // The code page names are decoded from (Windows-1252 while none is set).
    void SetCodePage(const TCodePage* CodePage) {
        FCodePage = CodePage;
        ForgetRanks();
    }
    // The collation is asked once for all the rows of a directory (or of a
    // search); the order it gives is kept for the next sorts of them: the
    // other direction, back from another column, each filter keystroke, a
    // return to the directory. With Threads above 1 it is called on several
    // threads at once.
    void SetCollation(TNameCollation Collation) {
        FCollation = std::move(Collation);
        ForgetRanks();
    }
    // The collation as sort keys, made on the list's threads; a collation
    // set by SetCollation comes first. Without either, names sort folded in
    // code point order.
    void SetNameKeys(TNameKeys Keys) {
        FNameKeys = std::move(Keys);
        ForgetRanks();
    }
    // Threads a large list sorts on; the order is that of one thread.
    void SetThreads(unsigned Threads) { FThreads = Threads < 1 ? 1 : Threads; }
    // Shows directories as Comparison has them (their removed entries in
    // their place, each row marked, the change column), only the rows that
    // are no Same with ChangesOnly; null ends it. The rows held now go.
    void SetComparison(const TVolumeComparison* Comparison, bool ChangesOnly);
    const TVolumeComparison* Comparison() const { return FComparison; }
    // The columns shown: ColumnCount, the change column while a comparison
    // is shown, and the match column while the rows are content matches.
    int ShownColumnCount() const {
        return ColumnCount + (FComparison != nullptr ? 1 : 0) + (FShowsMatches ? 1 : 0);
    }
    // The column shown at place Shown (below ShownColumnCount).
    int ColumnAt(int Shown) const { return Shown == colChange && FComparison == nullptr ? colMatch : Shown; }
    static const TColumnInfo& ColumnInfo(int Column) {
        return Column == colChange ? ChangeColumn : Column == colMatch ? MatchColumn : Columns[Column];
    }

    // Drops the rows and leaves the search results; the filter and the sort
    // stay for the next rows.
    void Clear();
    // The children of Directory, in stored order.
    void ShowDirectory(const TOlvenPakEntry& Directory);
    // Shows Found, the matches of a whole-volume search, with their paths in
    // the name column and without the filter.
    void ShowFound(std::vector<const TOlvenPakEntry*> Found);
    bool ShowsFound() const { return FShowsFound; }
    // Shows the matches of Find in Contents as found entries, with the match
    // column.
    void ShowContentMatches(std::vector<TContentMatch> Matches);
    bool ShowsContentMatches() const { return FShowsMatches; }
    // Entry's match among the rows shown; null when it has none.
    const TContentMatch* MatchOf(const TOlvenPakEntry* Entry) const;

    // Rows whose name matches Pattern (all rows for an empty one).
    void SetFilter(const std::string& Pattern);
    const std::string& Filter() const { return FFilter; }
    // Orders the rows by Column (NoSort: the stored order): directories
    // first, then files, each by the column's stored value.
    void SetSort(int Column, bool Descending);
    int SortColumn() const { return FSortColumn; }
    bool SortDescending() const { return FSortDescending; }
    // A click on a column's header: ascending, descending, then the stored
    // order again.
    void ColumnClick(int Column);
    // The column and direction the click on Column's header would give.
    std::pair<int, bool> SortAfterClick(int Column) const;

    // The ranking a sort by Column of Directory's children (null: of the
    // rows held now) still needs; none when no sort needs one or its ranks
    // are kept. The same of Found, the matches of a search.
    TRankJob RankJob(const TOlvenPakEntry* Directory, int Column) const;
    TRankJob FoundRankJob(const std::vector<const TOlvenPakEntry*>& Found, int Column) const;
    // Keeps what Job made for the sorts of its rows (nothing for none). The
    // ranks of a few directories stay kept while other rows are shown.
    void KeepRanks(const TRankJob& Job, TRanks Ranks);
    // Drops the kept ranks: the entries they were made of go.
    void ForgetRanks();

    // Rows as shown.
    int Count() const { return static_cast<int>(FRows.size()); }
    const TOlvenPakEntry* Entry(int Row) const;
    // The row showing Entry, -1 for none.
    int RowOf(const TOlvenPakEntry* Entry) const;
    std::string CellText(int Row, int Column) const;
    TRowColour Colour(int Row) const { return RowColour(Entry(Row)); }
    // What a comparison says of the row; Same while none is shown.
    TCompareMark Mark(int Row) const;
    // imgClosedFolder for a directory, imgPage for a file.
    int Image(int Row) const;
    // The entries of Rows, in list order and each once, whatever the order
    // of selecting; rows out of range are left out.
    std::vector<const TOlvenPakEntry*> EntriesOf(std::vector<int> Rows) const;

private:
    struct TKeptRanks {
        int Column;
        const TOlvenPakEntry* Directory;
        std::shared_ptr<const std::vector<const TOlvenPakEntry*>> Found;
        TRanks Ranks;
    };
    const TCodePage& CodePage() const { return FCodePage ? *FCodePage : FDefaultCodePage; }
    std::string NameText(const TOlvenPakEntry& Entry) const;
    TRankJob MakeRankJob(const TOlvenPakEntry* Directory,
                         std::shared_ptr<const std::vector<const TOlvenPakEntry*>> Found, int Column) const;
    // The kept ranks of the rows held now by Column; null for none.
    const TRanks* HeldRanks(int Column) const;
    // Directory's rows: its children, or as the comparison shows them.
    std::size_t ChildCountOf(const TOlvenPakEntry& Directory) const;
    void Arrange();

    const TCodePage* FCodePage = nullptr;
    TCodePage FDefaultCodePage;
    TNameCollation FCollation;
    TNameKeys FNameKeys;
    unsigned FThreads = 1;
    const TVolumeComparison* FComparison = nullptr;
    bool FChangesOnly = false;
    std::vector<const TOlvenPakEntry*> FItems; // in stored (or found) order
    // Whose children FItems are; null for found entries or none.
    const TOlvenPakEntry* FDirectory = nullptr;
    std::shared_ptr<const std::vector<const TOlvenPakEntry*>> FFound;
    // Most recently kept first.
    std::deque<TKeptRanks> FKept;
    // The positions of FItems in display order, made of the kept ranks for
    // FOrderColumn: a filter keystroke keeps the rows of it that match.
    std::vector<std::size_t> FOrder;
    int FOrderColumn = NoSort;
    bool FOrderDescending = false;
    std::vector<const TOlvenPakEntry*> FRows; // as shown
    bool FShowsFound = false;
    bool FShowsMatches = false;
    std::vector<TContentMatch> FMatches;
    std::unordered_map<const TOlvenPakEntry*, std::size_t> FMatchOf;
    std::string FFilter;
    TNamePattern FPattern;
    int FSortColumn = NoSort;
    bool FSortDescending = false;
};

} // namespace olven::viewer::logic
