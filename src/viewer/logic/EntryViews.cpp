/*
 * Turns the volume's entries into rows for a tree view and a list view, and formats their texts.
 * The tree side looks up a node's directory children when first asked and caches their positions
 * until Reset. The list side keeps its items apart from the rows shown: a change of items, filter
 * or sort ends in Arrange, which rebuilds the rows from the items. The caches are keyed by entry
 * address or by position, so they hold only while the entries below them stay unchanged.
 */
#include "EntryViews.h"

#include "EntryPath.h"
#include "Format.h"
#include "Strings.h"

#include <algorithm>
#include <thread>

namespace olven::viewer::logic {

std::string DisplayName(const TCodePage& CodePage, const std::string& Name) {
    return ShowControls(EntryName(CodePage, Name));
}

// The directory count starts at -1 to leave Directory itself out: with two subdirectories below it
// the count runs -1, 0, 1, 2.
std::string DirectoryStatusText(const TOlvenPakEntry& Directory) {
    // The three counts in one walk: a directory may hold a million entries.
    std::int64_t Directories = -1, Files = 0;
    std::uint64_t Bytes = 0;
    ForEachEntry(Directory, [&](const TOlvenPakEntry& Item, std::uint32_t) {
        if (Item.IsDirectory()) {
            ++Directories;
        } else {
            ++Files;
            Bytes += Item.Data.Size;
        }
    });
    return Format(str::StatusLine, {FormatNumber(Directories), FormatNumber(Files), FormatNumber(Bytes)});
}

std::string ListPathText(const TOlvenPakEntry& Entry, const TCodePage& CodePage) {
    const std::string Path = DecodedPath(Entry, CodePage);
    return Path.empty() ? std::string(str::NodeUnnamed) : EscapeControls(Path);
}

// ---------------------------------------------------------------------------
// Tree

void TTreeRows::Reset(const TOlvenPakEntry* Root, const TCodePage* CodePage) {
    // Both maps are keyed by address; entries of a new tree may lie where old ones did and would
    // find stale positions.
    FDirectories.clear();
    FRows.clear();
    FSelected = nullptr;
    // Only the pointer is kept, so the code page must outlive its use by Caption.
    FCodePage = CodePage;
    FTop = Root != nullptr && Root->IsDirectory() ? Root : nullptr;
}

// Finds the directories among Node's children in one pass and notes each one's row in FRows.
// Children file, A, file, B, with A and B directories, give the positions {1, 3} and the rows A 0
// and B 1. The reference returned survives later insertions, as unordered_map does not move its
// elements, but not Reset. Though const, it fills the caches, so threads must not share it without
// a lock.
const std::vector<std::int32_t>& TTreeRows::Directories(const TOlvenPakEntry& Node) const {
    const auto Found = FDirectories.find(&Node);
    if (Found != FDirectories.end())
        return Found->second;
    std::vector<std::int32_t> Positions;
    for (std::int32_t I = 0; I < Node.Count(); ++I) {
        if (Node.Items(I)->IsDirectory()) {
            FRows[Node.Items(I)] = static_cast<int>(Positions.size());
            Positions.push_back(I);
        }
    }
    return FDirectories.emplace(&Node, std::move(Positions)).first->second;
}

int TTreeRows::ChildCount(const TOlvenPakEntry* Node) const {
    if (Node == nullptr)
        return FTop != nullptr ? 1 : 0;
    return static_cast<int>(Directories(*Node).size());
}

const TOlvenPakEntry* TTreeRows::Child(const TOlvenPakEntry* Node, int Row) const {
    if (Node == nullptr)
        return Row == 0 ? FTop : nullptr;
    const std::vector<std::int32_t>& Positions = Directories(*Node);
    if (Row < 0 || Row >= static_cast<int>(Positions.size()))
        return nullptr;
    // Row counts directories only; Positions turns it into the place among all children.
    return Node->Items(Positions[static_cast<std::size_t>(Row)]);
}

// Stops at FTop even if that entry has a parent of its own, so any directory can serve as the top.
const TOlvenPakEntry* TTreeRows::ParentOf(const TOlvenPakEntry& Node) const {
    return &Node == FTop ? nullptr : Node.Parent();
}

int TTreeRows::RowOf(const TOlvenPakEntry& Node) const {
    const TOlvenPakEntry* Parent = ParentOf(Node);
    if (Parent == nullptr)
        return 0;
    // Called for its side effect: FRows may not hold the parent's children yet.
    Directories(*Parent);
    const auto Found = FRows.find(&Node);
    return Found == FRows.end() ? 0 : Found->second;
}

int TTreeRows::Depth(const TOlvenPakEntry& Node) const {
    int Levels = 0;
    for (const TOlvenPakEntry* E = &Node; E != nullptr && E != FTop; E = E->Parent())
        ++Levels;
    return Levels;
}

// Climbs from Node towards FTop. Node is read on the way, so it must be a live entry, not a
// pointer kept from a dropped tree.
bool TTreeRows::Holds(const TOlvenPakEntry* Node) const {
    if (Node == nullptr || FTop == nullptr || !Node->IsDirectory())
        return false;
    for (const TOlvenPakEntry* E = Node; E != nullptr; E = E->Parent())
        if (E == FTop)
            return true;
    return false;
}

std::string TTreeRows::Caption(const TOlvenPakEntry& Node) const {
    if (!Node.Data.Name.empty())
        return DisplayName(FCodePage != nullptr ? *FCodePage : FDefaultCodePage, Node.Data.Name);
    return &Node == FTop ? str::NodeRoot : str::NodeUnnamed;
}

int TTreeRows::Image(const TOlvenPakEntry& Node) const {
    return &Node == FSelected ? imgOpenFolder : imgClosedFolder;
}

void TTreeRows::ForEachNode(
    const std::function<void(const TOlvenPakEntry& Node, const TOlvenPakEntry* Parent)>& Visit) const {
    if (FTop == nullptr)
        return;
    // A work list instead of recursion: the depth follows the volume.
    std::vector<const TOlvenPakEntry*> Work{FTop};
    while (!Work.empty()) {
        const TOlvenPakEntry* Node = Work.back();
        Work.pop_back();
        Visit(*Node, ParentOf(*Node));
        // Pushed last to first, so that the first child is popped next: with children A and B, all
        // of A's subtree is visited before B.
        for (std::int32_t I = Node->Count() - 1; I >= 0; --I)
            if (Node->Items(I)->IsDirectory())
                Work.push_back(Node->Items(I));
    }
}

// ---------------------------------------------------------------------------
// List

TRowColour RowColour(const TOlvenPakEntry* Entry) {
    if (Entry == nullptr)
        return TRowColour::Normal;
    if (Entry->IsDeleted())
        return TRowColour::Red;
    if (Entry->IsCompressed())
        return TRowColour::Blue;
    return TRowColour::Normal;
}

namespace {

// Expects a valid code point. U+00E9 takes the second branch: 0xE9 >> 6 is 3 and gives 0xC3, the
// low six bits are 0x29 and give 0xA9.
void AppendUtf8(std::string& Text, char32_t CodePoint) {
    if (CodePoint < 0x80) {
        Text.push_back(static_cast<char>(CodePoint));
    } else if (CodePoint < 0x800) {
        Text.push_back(static_cast<char>(0xC0 | (CodePoint >> 6)));
        Text.push_back(static_cast<char>(0x80 | (CodePoint & 0x3F)));
    } else if (CodePoint < 0x10000) {
        Text.push_back(static_cast<char>(0xE0 | (CodePoint >> 12)));
        Text.push_back(static_cast<char>(0x80 | ((CodePoint >> 6) & 0x3F)));
        Text.push_back(static_cast<char>(0x80 | (CodePoint & 0x3F)));
    } else {
        Text.push_back(static_cast<char>(0xF0 | (CodePoint >> 18)));
        Text.push_back(static_cast<char>(0x80 | ((CodePoint >> 12) & 0x3F)));
        Text.push_back(static_cast<char>(0x80 | ((CodePoint >> 6) & 0x3F)));
        Text.push_back(static_cast<char>(0x80 | (CodePoint & 0x3F)));
    }
}

} // namespace

std::string FoldCase(std::string_view Text) {
    std::string Folded;
    Folded.reserve(Text.size());
    while (!Text.empty()) {
        char32_t CodePoint = 0;
        const std::size_t Length = Utf8Sequence(Text, CodePoint);
        // No sequence could be read here. One byte is copied as it stands, so that the loop moves
        // on and nothing is lost.
        if (Length == 0) {
            Folded.push_back(Text.front());
            Text.remove_prefix(1);
            continue;
        }
        AppendUtf8(Folded, LowerCase(CodePoint));
        Text.remove_prefix(Length);
    }
    return Folded;
}

// In the order of TColumn, whose values index the table; Fields in Arrange follows the same order.
const TListRows::TColumnInfo TListRows::Columns[ColumnCount] = {
    {str::ColumnName, false, 250, 5},     {str::ColumnSize, true, 100, 5},
    {str::ColumnFlags, false, 60, 5},     {str::ColumnAttributes, false, 60, 0},
    {str::ColumnCreated, false, 150, 5},  {str::ColumnModified, false, 150, 5},
    {str::ColumnAccessed, false, 150, 5},
};

std::string TListRows::WidestText(int Column) {
    if (Column == colSize)
        return Format(str::SizeBytes, {FormatNumber(static_cast<std::uint64_t>(UINT32_MAX))});
    // Relies on the three time columns standing together at the end of TColumn.
    if (Column >= colCreated && Column < ColumnCount)
        return FormatFileTime(0x01CA0459CAAE4720ULL); // 2009-07-14 08:05:03,250
    return {};
}

void TListRows::Clear() {
    FItems.clear();
    // The comparison works by position in FItems, so it must go whenever FItems is replaced; kept,
    // it would order new items by old names or reach past their end.
    FItemCompare = nullptr;
    FShowsFound = false;
    Arrange();
}

void TListRows::ShowDirectory(const TOlvenPakEntry& Directory) {
    FItems.clear();
    FItemCompare = nullptr;
    // A negative count would turn into a huge size in the cast.
    FItems.reserve(static_cast<std::size_t>(std::max(Directory.Count(), 0)));
    for (std::int32_t I = 0; I < Directory.Count(); ++I)
        FItems.push_back(Directory.Items(I));
    FShowsFound = false;
    Arrange();
}

void TListRows::ShowFound(std::vector<const TOlvenPakEntry*> Found) {
    FItems = std::move(Found);
    FItemCompare = nullptr;
    // Set before Arrange, which reads it to pass over the filter and to sort by path.
    FShowsFound = true;
    Arrange();
}

// While search results are shown the pattern is only stored; it takes effect with the next
// ShowDirectory.
void TListRows::SetFilter(const std::string& Pattern) {
    if (Pattern == FFilter)
        return;
    FFilter = Pattern;
    FPattern = TNamePattern(Pattern);
    Arrange();
}

void TListRows::SetSort(int Column, bool Descending) {
    // FSortColumn indexes Fields in Arrange, so a column out of range must not be stored.
    if (Column < 0 || Column >= ColumnCount)
        Column = NoSort;
    if (Column == FSortColumn && Descending == FSortDescending)
        return;
    FSortColumn = Column;
    FSortDescending = Descending;
    Arrange();
}

void TListRows::ColumnClick(int Column) {
    int Next = Column;
    bool Descending = false;
    if (FSortColumn == Column) {
        if (!FSortDescending)
            Descending = true;
        else
            Next = NoSort;
    }
    SetSort(Next, Descending);
}

// Rebuilds FRows in steps: filter, prepare the comparison if the sort is by name, then sort.
// FItems is never reordered here, which is how the stored order comes back when the sort is
// dropped.
void TListRows::Arrange() {
    FRows.clear();
    // Which of FItems each row shows, for the kept comparison of names.
    std::vector<std::size_t> Items;
    const bool All = FPattern.Empty() || FShowsFound;
    if (All) {
        FRows = FItems;
    } else {
        for (std::size_t I = 0; I < FItems.size(); ++I)
            if (FPattern.Matches(*FItems[I], CodePage())) {
                FRows.push_back(FItems[I]);
                // When items 1 and 4 match, Items becomes {1, 4}: row 0 shows item 1 and row 1
                // shows item 4.
                Items.push_back(I);
            }
    }
    if (FSortColumn == NoSort)
        return;
    static constexpr TEntryField Fields[ColumnCount] = {
        TEntryField::Name,    TEntryField::Size,     TEntryField::Flags,   TEntryField::Attributes,
        TEntryField::Created, TEntryField::Modified, TEntryField::Accessed};
    TNameCompare CompareNames;
    if (FSortColumn == colName) {
        // Made for all of FItems and not just the filtered rows, so that it still serves when the
        // filter changes.
        if (!FItemCompare) {
            // Names as shown, folded first, so that letter case never decides,
            // whatever the collation's own idea of case.
            FItemNames.assign(FItems.size(), std::string());
            // In pieces on the list's threads: a directory may hold a million
            // names.
            constexpr std::size_t PieceMinimum = 16384;
            // 40000 names on 8 threads make 40000 / 16384 = 2 pieces; fewer than 32768 names make
            // one, and no thread is started. FThreads must be at least 1, as SetThreads ensures,
            // because clamp needs its upper bound no lower than its lower one.
            const std::size_t Pieces = std::clamp<std::size_t>(FItems.size() / PieceMinimum, 1, FThreads);
            auto Fold = [this, Pieces](std::size_t Piece) {
                // Neighbouring pieces share a bound, so each name is folded once: 40001 names in 2
                // pieces split at 20000. Each thread writes only its own elements of a vector
                // already at full size, so no lock is needed.
                const std::size_t From = FItems.size() * Piece / Pieces,
                                  To = FItems.size() * (Piece + 1) / Pieces;
                for (std::size_t I = From; I < To; ++I)
                    FItemNames[I] = FoldCase(NameText(*FItems[I]));
            };
            std::vector<std::thread> Running;
            for (std::size_t Piece = 1; Piece < Pieces; ++Piece)
                Running.emplace_back(Fold, Piece);
            // This thread takes piece 0 itself; the others must be joined before the names are
            // read.
            Fold(0);
            for (std::thread& Piece : Running)
                Piece.join();
            if (FCollation) {
                FItemCompare = FCollation(FItemNames);
                // The names are dropped here, so the comparison a collation returns must hold what
                // it needs and not refer to the vector it was given.
                FItemNames.clear();
            } else {
                // This comparison reads FItemNames, which therefore stays filled. Comparing UTF-8
                // byte by byte gives code point order.
                FItemCompare = [this](std::size_t A, std::size_t B) {
                    return FItemNames[A].compare(FItemNames[B]);
                };
            }
        }
        if (All)
            CompareNames = FItemCompare;
        else
            CompareNames = [this, &Items](std::size_t A, std::size_t B) {
                // The sort asks by row, the kept comparison by item: with Items {1, 4}, rows 0 and
                // 1 compare items 1 and 4.
                return FItemCompare(Items[A], Items[B]);
            };
    }
    // CompareNames is empty unless the sort is by name. Order lists positions in FRows: rows {a,
    // b, c} with the order {2, 0, 1} become {c, a, b}.
    const std::vector<std::size_t> Order =
        SortedOrder(FRows, Fields[FSortColumn], FSortDescending, CompareNames, FThreads);
    std::vector<const TOlvenPakEntry*> Sorted;
    Sorted.reserve(Order.size());
    for (std::size_t I : Order)
        Sorted.push_back(FRows[I]);
    FRows.swap(Sorted);
}

// Null for a row out of range, which Colour, CellText, Image and EntriesOf count on.
const TOlvenPakEntry* TListRows::Entry(int Row) const {
    if (Row < 0 || Row >= Count())
        return nullptr;
    return FRows[static_cast<std::size_t>(Row)];
}

// Searches row by row, so the cost grows with the list; an entry hidden by the filter gives -1.
int TListRows::RowOf(const TOlvenPakEntry* Entry) const {
    const auto It = std::find(FRows.begin(), FRows.end(), Entry);
    return It == FRows.end() ? -1 : static_cast<int>(It - FRows.begin());
}

// A search result without a path falls back to its own name. Arrange sorts by this text and calls
// it from several threads at once, so it must change no member.
std::string TListRows::NameText(const TOlvenPakEntry& Entry) const {
    if (FShowsFound) {
        const std::string Path = DecodedPath(Entry, CodePage());
        if (!Path.empty())
            return ShowControls(Path);
    }
    return Entry.Data.Name.empty() ? std::string(str::NodeUnnamed) : DisplayName(CodePage(), Entry.Data.Name);
}

std::string TListRows::CellText(int Row, int Column) const {
    const TOlvenPakEntry* E = Entry(Row);
    if (E == nullptr)
        return {};
    const TOlvenPakEntryData& D = E->Data;
    // A deleted entry shows no times, whatever its data holds.
    auto Time = [&](TFileTime T) { return E->IsDeleted() ? std::string() : FormatFileTime(T); };
    switch (Column) {
    case colName:
        return NameText(*E);
    case colSize:
        // A directory shows a number of files instead of bytes, counted anew each time the cell is
        // asked for.
        if (E->IsDirectory())
            return Format(str::SizeFiles, {FormatNumber(static_cast<std::int64_t>(CountFiles(*E)))});
        return Format(str::SizeBytes, {FormatNumber(static_cast<std::uint64_t>(D.Size))});
    case colFlags:
        return FormatFlags(D.Flags);
    case colAttributes:
        return FormatFlags(D.Attributes);
    case colCreated:
        return Time(D.CreationTime);
    case colModified:
        return Time(D.LastWriteTime);
    case colAccessed:
        return Time(D.LastAccessTime);
    default:
        return {};
    }
}

int TListRows::Image(int Row) const {
    const TOlvenPakEntry* E = Entry(Row);
    return E != nullptr && !E->IsDirectory() ? imgPage : imgClosedFolder;
}

std::vector<const TOlvenPakEntry*> TListRows::EntriesOf(std::vector<int> Rows) const {
    // Sorted first because unique drops only equal neighbours: {5, 2, 5} becomes {2, 5, 5} and
    // then {2, 5}.
    std::sort(Rows.begin(), Rows.end());
    Rows.erase(std::unique(Rows.begin(), Rows.end()), Rows.end());
    std::vector<const TOlvenPakEntry*> Entries;
    for (int Row : Rows)
        if (const TOlvenPakEntry* E = Entry(Row))
            Entries.push_back(E);
    return Entries;
}

} // namespace olven::viewer::logic
