/*
 * Turns the entry tree into the nodes and rows a window shows, and ranks long lists for sorting.
 * TTreeRows collects a node's directory children on first request and caches them with their
 * places, so a change of root or comparison has to empty both caches. TListRows holds its entries
 * in stored order in FItems, and Arrange derives the shown FRows from them by filter, comparison
 * and sort. When a sort finds no kept ranks, Arrange runs the rank job itself. A caller spares
 * that wait by running the job beforehand and passing the ranks to KeepRanks before it sets the
 * sort.
 */
#include "EntryViews.h"

#include "EntryPath.h"
#include "Format.h"
#include "Strings.h"

#include <algorithm>

namespace olven::viewer::logic {

std::string DisplayName(const TCodePage& CodePage, const std::string& Name) {
    return ShowControls(EntryName(CodePage, Name));
}

std::string DirectoryStatusText(const TOlvenPakEntry& Directory) {
    // The three counts in one walk: a directory may hold a million entries.
    std::int64_t Directories = -1, Files = 0;
    std::uint64_t Bytes = 0;
    ForEachEntry(Directory, [&](const TOlvenPakEntry& Item, std::uint32_t) {
        if (Item.IsDirectory()) {
            // The count starts at -1 to take out the directory the walk begins with: that one and
            // two subdirectories give 2.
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
    // An empty decoded path gets the placeholder, so the result is not a blank line.
    return Path.empty() ? std::string(str::NodeUnnamed) : EscapeControls(Path);
}

// ---------------------------------------------------------------------------
// Tree

void TTreeRows::Reset(const TOlvenPakEntry* Root, const TCodePage* CodePage) {
    // The caches are keyed by entry address. They must go with the old tree, since a new one may
    // reuse the same addresses for other entries.
    FDirectories.clear();
    FRows.clear();
    FSelected = nullptr;
    FCodePage = CodePage;
    FComparison = nullptr;
    FChangesOnly = false;
    FTop = Root != nullptr && Root->IsDirectory() ? Root : nullptr;
}

void TTreeRows::SetComparison(const TVolumeComparison* Comparison, bool ChangesOnly) {
    // Which children are listed, and so their places, depends on the comparison and on
    // ChangesOnly. FTop and FSelected do not and are left as they are.
    FDirectories.clear();
    FRows.clear();
    FComparison = Comparison;
    FChangesOnly = Comparison != nullptr && ChangesOnly;
}

// Const to the caller, but it fills two mutable caches, so simultaneous calls from several threads
// need a lock outside. The returned reference survives later insertions, because an unordered_map
// does not move its elements. It ends with Reset or SetComparison.
const std::vector<const TOlvenPakEntry*>& TTreeRows::Directories(const TOlvenPakEntry& Node) const {
    const auto Found = FDirectories.find(&Node);
    if (Found != FDirectories.end())
        return Found->second;
    std::vector<const TOlvenPakEntry*> Children;
    auto Take = [&](const TOlvenPakEntry* Child) {
        if (!Child->IsDirectory() || (FComparison != nullptr && !FComparison->Kept(*Child, FChangesOnly)))
            return;
        // Places count the listed directories, not the stored items: for file, directory, file,
        // directory the two directories get 0 and 1.
        FRows[Child] = static_cast<int>(Children.size());
        Children.push_back(Child);
    };
    if (FComparison != nullptr)
        for (const TOlvenPakEntry* Child : FComparison->ChildrenOf(Node))
            Take(Child);
    else
        for (std::int32_t I = 0; I < Node.Count(); ++I)
            Take(Node.Items(I));
    return FDirectories.emplace(&Node, std::move(Children)).first->second;
}

int TTreeRows::ChildCount(const TOlvenPakEntry* Node) const {
    // Null stands for the level above the top node, which holds one child or, in an empty tree,
    // none.
    if (Node == nullptr)
        return FTop != nullptr ? 1 : 0;
    return static_cast<int>(Directories(*Node).size());
}

const TOlvenPakEntry* TTreeRows::Child(const TOlvenPakEntry* Node, int Row) const {
    if (Node == nullptr)
        return Row == 0 ? FTop : nullptr;
    const std::vector<const TOlvenPakEntry*>& Children = Directories(*Node);
    if (Row < 0 || Row >= static_cast<int>(Children.size()))
        return nullptr;
    return Children[static_cast<std::size_t>(Row)];
}

const TOlvenPakEntry* TTreeRows::ParentOf(const TOlvenPakEntry& Node) const {
    // Tested before the stored parent is asked for, so upward walks end at the shown root even if
    // that entry has a parent of its own. With a comparison the parent comes from there, to agree
    // with the children it lists.
    if (&Node == FTop)
        return nullptr;
    return FComparison != nullptr ? FComparison->ParentOf(Node) : Node.Parent();
}

int TTreeRows::RowOf(const TOlvenPakEntry& Node) const {
    const TOlvenPakEntry* Parent = ParentOf(Node);
    if (Parent == nullptr)
        return 0;
    // Called for its side effect: it enters the places of Parent's children in FRows, where the
    // next line looks.
    Directories(*Parent);
    const auto Found = FRows.find(&Node);
    // A node that is not listed under its parent also gives 0, so the result does not prove that
    // the node is shown. Holds answers that.
    return Found == FRows.end() ? 0 : Found->second;
}

int TTreeRows::Depth(const TOlvenPakEntry& Node) const {
    int Levels = 0;
    // Counts steps up to FTop: for top/a/b, b gives 2 and the top itself 0.
    for (const TOlvenPakEntry* E = &Node; E != nullptr && E != FTop; E = ParentOf(*E))
        ++Levels;
    return Levels;
}

bool TTreeRows::Holds(const TOlvenPakEntry* Node) const {
    if (Node == nullptr || FTop == nullptr || !Node->IsDirectory())
        return false;
    // Walks up until it meets the top. With a comparison, one dropped ancestor hides everything
    // below it, so each step is checked. The top is recognised before that check and so counts as
    // held whatever the comparison says of it.
    for (const TOlvenPakEntry* E = Node; E != nullptr; E = ParentOf(*E)) {
        if (E == FTop)
            return true;
        if (FComparison != nullptr && !FComparison->Kept(*E, FChangesOnly))
            return false;
    }
    return false;
}

std::string TTreeRows::Caption(const TOlvenPakEntry& Node) const {
    // FCodePage is null after Clear, hence the default code page as a fallback.
    if (!Node.Data.Name.empty())
        return DisplayName(FCodePage != nullptr ? *FCodePage : FDefaultCodePage, Node.Data.Name);
    return &Node == FTop ? str::NodeRoot : str::NodeUnnamed;
}

int TTreeRows::Image(const TOlvenPakEntry& Node) const {
    return &Node == FSelected ? imgOpenFolder : imgClosedFolder;
}

TCompareMark TTreeRows::Mark(const TOlvenPakEntry& Node) const {
    return FComparison != nullptr ? FComparison->Mark(Node) : TCompareMark::Same;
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
        const std::vector<const TOlvenPakEntry*>& Children = Directories(*Node);
        // Pushed in reverse because the list is taken from its end: children A and B go in as B,
        // A, so A and its whole subtree are visited before B.
        Work.insert(Work.end(), Children.rbegin(), Children.rend());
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

// Appends one code point as one to four UTF-8 bytes. U+00E9 takes the second branch: 0xE9 >> 6 is
// 3, giving 0xC3, and the low six bits 0x29 give 0xA9. The range is not checked, so the caller
// must pass a valid code point.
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
        // A byte that starts no valid sequence is copied unchanged and skipped alone. The loop
        // thus always moves on, and names that differ in such bytes stay different.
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

// Indexed by TColumn, so the order must follow that enumeration, as must ColumnFields below.
const TListRows::TColumnInfo TListRows::Columns[ColumnCount] = {
    {str::ColumnName, false, 250, 5},     {str::ColumnSize, true, 100, 5},
    {str::ColumnFlags, false, 60, 5},     {str::ColumnAttributes, false, 60, 0},
    {str::ColumnCreated, false, 150, 5},  {str::ColumnModified, false, 150, 5},
    {str::ColumnAccessed, false, 150, 5},
};

// The two extra columns stand apart because their numbers, ColumnCount and ColumnCount + 1, lie
// past the end of Columns.
const TListRows::TColumnInfo TListRows::ChangeColumn = {str::ColumnChange, false, 200, 5};
const TListRows::TColumnInfo TListRows::MatchColumn = {str::ColumnMatch, false, 300, 5};

std::string TListRows::WidestText(int Column) {
    if (Column == colSize)
        return Format(str::SizeBytes, {FormatNumber(static_cast<std::uint64_t>(UINT32_MAX))});
    if (Column >= colCreated && Column < ColumnCount)
        return FormatFileTime(0x01CA0459CAAE4720ULL); // 2009-07-14 08:05:03,250
    return {};
}

void TListRows::Clear() {
    FShowsMatches = false;
    FMatches.clear();
    FMatchOf.clear();
    FItems.clear();
    FDirectory = nullptr;
    FFound.reset();
    // Marks FOrder as stale. Its positions refer to the old FItems, and the size test in Arrange
    // would not notice new rows of the same number.
    FOrderColumn = NoSort;
    FShowsFound = false;
    Arrange();
}

void TListRows::SetComparison(const TVolumeComparison* Comparison, bool ChangesOnly) {
    FComparison = Comparison;
    FChangesOnly = Comparison != nullptr && ChangesOnly;
    // Ranks belong to the child lists they were made from. Another comparison may list other
    // children, possibly just as many, so kept ranks cannot be told apart by size.
    ForgetRanks();
    Clear();
}

std::size_t TListRows::ChildCountOf(const TOlvenPakEntry& Directory) const {
    return FComparison != nullptr ? FComparison->ChildCountOf(Directory)
                                  : static_cast<std::size_t>(std::max(Directory.Count(), 0));
}

void TListRows::ShowDirectory(const TOlvenPakEntry& Directory) {
    FShowsMatches = false;
    FMatches.clear();
    FMatchOf.clear();
    FItems.clear();
    if (FComparison != nullptr) {
        FItems = FComparison->ChildrenOf(Directory);
    } else {
        // A negative count is raised to 0 first, since cast to size_t it would ask for an enormous
        // reservation.
        FItems.reserve(static_cast<std::size_t>(std::max(Directory.Count(), 0)));
        for (std::int32_t I = 0; I < Directory.Count(); ++I)
            FItems.push_back(Directory.Items(I));
    }
    FDirectory = &Directory;
    FFound.reset();
    FOrderColumn = NoSort;
    FShowsFound = false;
    Arrange();
}

void TListRows::ShowFound(std::vector<const TOlvenPakEntry*> Found) {
    FShowsMatches = false;
    FMatches.clear();
    FMatchOf.clear();
    FItems = std::move(Found);
    FDirectory = nullptr;
    // Stays null until KeepRanks receives a job for these same rows. Until then HeldRanks can
    // still recognise them by comparing the entries.
    FFound.reset();
    FOrderColumn = NoSort;
    FShowsFound = true;
    Arrange();
}

void TListRows::ShowContentMatches(std::vector<TContentMatch> Matches) {
    std::vector<const TOlvenPakEntry*> Found;
    Found.reserve(Matches.size());
    for (const TContentMatch& Match : Matches)
        Found.push_back(Match.Entry);
    // Must come first: ShowFound empties FMatches and FMatchOf and clears FShowsMatches, which are
    // set afterwards.
    ShowFound(std::move(Found));
    FMatches = std::move(Matches);
    // Stores positions in FMatches. If an entry occurs twice, emplace keeps its first match.
    for (std::size_t I = 0; I < FMatches.size(); ++I)
        FMatchOf.emplace(FMatches[I].Entry, I);
    FShowsMatches = true;
}

const TContentMatch* TListRows::MatchOf(const TOlvenPakEntry* Entry) const {
    const auto Found = FMatchOf.find(Entry);
    return Found == FMatchOf.end() ? nullptr : &FMatches[Found->second];
}

void TListRows::SetFilter(const std::string& Pattern) {
    if (Pattern == FFilter)
        return;
    FFilter = Pattern;
    FPattern = TNamePattern(Pattern);
    Arrange();
}

void TListRows::SetSort(int Column, bool Descending) {
    // The change and match columns are out of this range too, so asking to sort by them gives the
    // stored order.
    if (Column < 0 || Column >= ColumnCount)
        Column = NoSort;
    if (Column == FSortColumn && Descending == FSortDescending)
        return;
    FSortColumn = Column;
    FSortDescending = Descending;
    Arrange();
}

// Changes nothing, so a caller can learn the coming sort and have its ranks made before it calls
// ColumnClick.
std::pair<int, bool> TListRows::SortAfterClick(int Column) const {
    if (FSortColumn != Column)
        return {Column, false};
    if (!FSortDescending)
        return {Column, true};
    return {NoSort, false};
}

void TListRows::ColumnClick(int Column) {
    const auto [Next, Descending] = SortAfterClick(Column);
    SetSort(Next, Descending);
}

namespace {

constexpr TEntryField ColumnFields[TListRows::ColumnCount] = {
    TEntryField::Name,    TEntryField::Size,     TEntryField::Flags,   TEntryField::Attributes,
    TEntryField::Created, TEntryField::Modified, TEntryField::Accessed};

// How many ranks stay kept for directories shown before: a few of a
// million rows each.
constexpr std::size_t KeptRanksLimit = 8;
constexpr std::size_t KeptRanksBudget = 4'000'000;

// Serves both the name cells and the name ranking, so rows sort by what is displayed. A found
// entry whose path is empty falls back to its own name.
std::string NameTextOf(const TOlvenPakEntry& Entry, const TCodePage& CodePage, bool Found) {
    if (Found) {
        const std::string Path = DecodedPath(Entry, CodePage);
        if (!Path.empty())
            return ShowControls(Path);
    }
    return Entry.Data.Name.empty() ? std::string(str::NodeUnnamed) : DisplayName(CodePage, Entry.Data.Name);
}

// The ranks of Items' names as shown, folded: by the collation's
// comparison when there is one, else by its keys (or the folded names
// themselves), made in pieces on Threads threads.
TRanks NameRanks(const std::vector<const TOlvenPakEntry*>& Items, bool Found, const TCodePage& CodePage,
                 const TNameCollation& Collation, const TNameKeys& Keys, unsigned Threads,
                 const TWorkProgress& Progress) {
    constexpr std::size_t PieceMinimum = 16384;
    constexpr std::size_t Stride = 4096;
    const std::size_t Count = Items.size();
    // One piece per 16384 rows, at least one and at most one per thread: with four threads, 10,000
    // rows make one piece and 100,000 make four, although six would fit.
    const std::size_t Pieces = std::clamp<std::size_t>(Count / PieceMinimum, 1, std::max(Threads, 1U));
    auto Bounds = [&](std::size_t Piece) {
        // Multiplying before dividing makes neighbouring pieces meet without gap or overlap: 10
        // rows in 3 pieces are 0-3, 3-6 and 6-10.
        return std::pair<std::size_t, std::size_t>(Count * Piece / Pieces, Count * (Piece + 1) / Pieces);
    };
    if (Collation) {
        // Sized in advance so that the pieces write to separate elements and need no lock.
        std::vector<std::string> Folded(Count);
        RunEach(Pieces, [&](std::size_t Piece) {
            const auto [From, To] = Bounds(Piece);
            for (std::size_t I = From; I < To; ++I)
                Folded[I] = FoldCase(NameTextOf(*Items[I], CodePage, Found));
        });
        Progress.Add(static_cast<std::int64_t>(Count));
        // Here a stop is looked at once, between folding and comparing. The empty result tells
        // KeepRanks that there is nothing to keep.
        if (Progress.Stopped())
            return {};
        TRanks Ranks = CompareRanks(Count, Collation(Folded), Threads);
        Progress.Add(static_cast<std::int64_t>(Count));
        return Ranks;
    }
    std::vector<TSortKeys> Made(Pieces);
    RunEach(Pieces, [&](std::size_t Piece) {
        const auto [From, To] = Bounds(Piece);
        // Made inside the piece because a maker serves one thread. Without Keys it is empty, and
        // the folded name itself becomes the key.
        const TNameKeyMaker Maker = Keys ? Keys() : TNameKeyMaker();
        TSortKeys& Part = Made[Piece];
        Part.Ends.reserve(To - From);
        // Sixteen bytes a name is an estimate to save reallocations; longer keys still fit.
        Part.Bytes.reserve((To - From) * 16);
        std::string Key;
        for (std::size_t I = From; I < To; ++I) {
            const std::string Folded = FoldCase(NameTextOf(*Items[I], CodePage, Found));
            if (Maker) {
                Maker(Folded, Key);
                Part.Add(Key);
            } else {
                Part.Add(Folded);
            }
            // Reports and looks for a stop once every 4096 names. A piece of 10,000 reports 4096
            // twice and the remaining 1808 after the loop.
            if ((I - From + 1) % Stride == 0) {
                Progress.Add(Stride);
                if (Progress.Stopped())
                    return;
            }
        }
        Progress.Add(static_cast<std::int64_t>((To - From) % Stride));
    });
    if (Progress.Stopped())
        return {};
    TSortKeys All = std::move(Made.front());
    for (std::size_t Piece = 1; Piece < Pieces; ++Piece) {
        All.Append(Made[Piece]);
        Made[Piece] = {};
    }
    return KeyRanks(All, Threads, Progress);
}

} // namespace

// Packs what a ranking needs into a job that can run later or on another thread. The rows are held
// in a shared list and the settings are captured by value, so the list may show something else
// meanwhile. The entries themselves are still referenced.
TRankJob TListRows::MakeRankJob(const TOlvenPakEntry* Directory,
                                std::shared_ptr<const std::vector<const TOlvenPakEntry*>> Found,
                                int Column) const {
    TRankJob Job;
    if (Column < 0 || Column >= ColumnCount)
        return Job;
    Job.Column = Column;
    Job.Directory = Directory;
    Job.Found = Found;
    std::shared_ptr<const std::vector<const TOlvenPakEntry*>> Items = Found;
    if (!Items) {
        auto Children = std::make_shared<std::vector<const TOlvenPakEntry*>>();
        if (Directory != nullptr && FComparison != nullptr) {
            *Children = FComparison->ChildrenOf(*Directory);
        } else if (Directory != nullptr) {
            Children->reserve(static_cast<std::size_t>(std::max(Directory->Count(), 0)));
            for (std::int32_t I = 0; I < Directory->Count(); ++I)
                Children->push_back(Directory->Items(I));
        }
        Items = std::move(Children);
    }
    Job.Count = Items->size();
    const std::int64_t Count = static_cast<std::int64_t>(Items->size());
    if (Column != colName) {
        Job.Steps = Count;
        // Field ranks report their progress in one go at the end and do not look at a stop in this
        // function.
        Job.Run = [Items, Field = ColumnFields[Column], Threads = FThreads](const TWorkProgress& Progress) {
            TRanks Ranks = FieldRanks(*Items, Field, Threads);
            Progress.Add(static_cast<std::int64_t>(Ranks.size()));
            return Ranks;
        };
        return Job;
    }
    // Twice the rows: one pass makes the names or keys, the other ranks them.
    Job.Steps = 2 * Count;
    // The code page is captured by address. It may be this list's own default one, so it must
    // outlive the run.
    Job.Run = [Items, IsFound = Found != nullptr, CodePage = &CodePage(), Collation = FCollation,
               Keys = FNameKeys, Threads = FThreads](const TWorkProgress& Progress) {
        return NameRanks(*Items, IsFound, *CodePage, Collation, Keys, Threads, Progress);
    };
    return Job;
}

// The pointer leads into FKept, so use it before the next KeepRanks or ForgetRanks.
const TRanks* TListRows::HeldRanks(int Column) const {
    for (const TKeptRanks& Kept : FKept) {
        if (Kept.Column != Column || Kept.Ranks.size() != FItems.size())
            continue;
        // Found rows match by the shared list itself, which is cheap, or else entry by entry.
        // Directory rows match by their directory, and the null test keeps an emptied list from
        // matching.
        if (FShowsFound ? Kept.Found != nullptr && (Kept.Found == FFound || *Kept.Found == FItems)
                        : Kept.Found == nullptr && Kept.Directory == FDirectory && FDirectory != nullptr)
            return &Kept.Ranks;
    }
    return nullptr;
}

TRankJob TListRows::RankJob(const TOlvenPakEntry* Directory, int Column) const {
    if (Column < 0 || Column >= ColumnCount)
        return {};
    // Null means the rows held now: found entries are ranked from a shared copy, otherwise the
    // current directory takes over below.
    if (Directory == nullptr) {
        if (HeldRanks(Column) != nullptr)
            return {};
        if (FShowsFound)
            return MakeRankJob(nullptr,
                               FFound ? FFound : std::make_shared<std::vector<const TOlvenPakEntry*>>(FItems),
                               Column);
        Directory = FDirectory;
    }
    // This directory may not be the one shown, so the size is checked against its present child
    // count; ranks of another length are made anew.
    for (const TKeptRanks& Kept : FKept)
        if (Kept.Column == Column && Kept.Found == nullptr && Kept.Directory == Directory &&
            Directory != nullptr && Kept.Ranks.size() == ChildCountOf(*Directory))
            return {};
    return MakeRankJob(Directory, nullptr, Column);
}

TRankJob TListRows::FoundRankJob(const std::vector<const TOlvenPakEntry*>& Found, int Column) const {
    // Compares whole lists, order included, because ranks are stored by position: the same entries
    // in another order need their own.
    for (const TKeptRanks& Kept : FKept)
        if (Kept.Column == Column && Kept.Found != nullptr && *Kept.Found == Found)
            return {};
    return MakeRankJob(nullptr, std::make_shared<std::vector<const TOlvenPakEntry*>>(Found), Column);
}

void TListRows::KeepRanks(const TRankJob& Job, TRanks Ranks) {
    // Empty ranks are accepted only from a job that had no rows. From any other job they mean that
    // it was stopped, and keeping them would hide that the work is still to be done.
    if (!Job ||
        (Ranks.empty() &&
         !(Job.Found ? Job.Found->empty() : Job.Directory == nullptr || ChildCountOf(*Job.Directory) == 0)))
        return;
    FKept.push_front({Job.Column, Job.Directory, Job.Found, std::move(Ranks)});
    // The rows shown now keep theirs; of the others, the oldest go first.
    std::size_t Total = 0;
    for (std::size_t I = 0; I < FKept.size(); ++I) {
        Total += FKept[I].Ranks.size();
        // The newest ranks stay even when they alone exceed the budget. With 3,000,000, 500,000
        // and 1,000,000 ranks, the third brings the total to 4,500,000, so it and everything older
        // is dropped.
        if (I > 0 && (I >= KeptRanksLimit || Total > KeptRanksBudget)) {
            FKept.resize(I);
            break;
        }
    }
    // Takes over the job's list, so that later lookups for these rows succeed by pointer instead
    // of comparing every entry.
    if (FShowsFound && Job.Found && *Job.Found == FItems)
        FFound = Job.Found;
}

void TListRows::ForgetRanks() {
    FKept.clear();
    // Makes the next Arrange build its order again. The rows shown now keep theirs until then.
    FOrderColumn = NoSort;
}

void TListRows::Arrange() {
    FRows.clear();
    // Search results ignore the name filter, but a changes-only comparison still applies to them.
    const bool All = (FPattern.Empty() || FShowsFound) && !FChangesOnly;
    auto Matches = [&](std::size_t I) {
        return All || ((FPattern.Empty() || FShowsFound || FPattern.Matches(*FItems[I], CodePage())) &&
                       (FComparison == nullptr || FComparison->Kept(*FItems[I], FChangesOnly)));
    };
    if (FSortColumn == NoSort || FItems.empty()) {
        for (std::size_t I = 0; I < FItems.size(); ++I)
            if (Matches(I))
                FRows.push_back(FItems[I]);
        return;
    }
    // FOrder covers the unfiltered rows, so it outlives filter changes, and a keystroke costs
    // matching but no sorting.
    if (FOrderColumn != FSortColumn || FOrderDescending != FSortDescending ||
        FOrder.size() != FItems.size()) {
        const TRanks* Ranks = HeldRanks(FSortColumn);
        if (Ranks == nullptr) {
            const TRankJob Job = RankJob(nullptr, FSortColumn);
            // No kept ranks, so the ranking runs here and the caller waits for it. KeepRanks puts
            // the result in front, where the second lookup finds it.
            KeepRanks(Job, Job.Run({}));
            Ranks = HeldRanks(FSortColumn);
        }
        FOrder =
            Ranks != nullptr ? OrderOfRanks(FItems, *Ranks, FSortDescending) : std::vector<std::size_t>();
        FOrderColumn = FSortColumn;
        FOrderDescending = FSortDescending;
    }
    // The filter keeps the sorted rows that match, in their order: their
    // names are matched in stored order, where the entries lie together.
    std::vector<std::uint8_t> Kept(FItems.size(), 1);
    if (!All)
        for (std::size_t I = 0; I < FItems.size(); ++I)
            Kept[I] = Matches(I) ? 1 : 0;
    FRows.reserve(All ? FOrder.size() : 0);
    // Walks the sorted positions and drops the unmatched ones: order 2, 0, 1 with Kept 1, 0, 1
    // shows items 2 and 0.
    for (std::size_t I : FOrder)
        if (Kept[I] != 0)
            FRows.push_back(FItems[I]);
}

const TOlvenPakEntry* TListRows::Entry(int Row) const {
    // CellText, Mark, Image and EntriesOf rely on this check and take null as no such row.
    if (Row < 0 || Row >= Count())
        return nullptr;
    return FRows[static_cast<std::size_t>(Row)];
}

int TListRows::RowOf(const TOlvenPakEntry* Entry) const {
    // A linear search through the shown rows, so calling it for many entries of a long list is
    // slow. A row hidden by the filter gives -1.
    const auto It = std::find(FRows.begin(), FRows.end(), Entry);
    return It == FRows.end() ? -1 : static_cast<int>(It - FRows.begin());
}

std::string TListRows::NameText(const TOlvenPakEntry& Entry) const {
    return NameTextOf(Entry, CodePage(), FShowsFound);
}

std::string TListRows::CellText(int Row, int Column) const {
    const TOlvenPakEntry* E = Entry(Row);
    if (E == nullptr)
        return {};
    const TOlvenPakEntryData& D = E->Data;
    // Deleted entries show empty time cells instead of their stored values.
    auto Time = [&](TFileTime T) { return E->IsDeleted() ? std::string() : FormatFileTime(T); };
    switch (Column) {
    case colName:
        return NameText(*E);
    case colSize:
        // A directory's size cell is a number of files, counted again at each call, not a number
        // of bytes.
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
    case colChange:
        return FComparison != nullptr ? FComparison->ChangeText(*E) : std::string();
    case colMatch:
        if (const TContentMatch* Match = MatchOf(E))
            return MatchText(*Match);
        return {};
    default:
        return {};
    }
}

TCompareMark TListRows::Mark(int Row) const {
    const TOlvenPakEntry* E = Entry(Row);
    return E != nullptr && FComparison != nullptr ? FComparison->Mark(*E) : TCompareMark::Same;
}

int TListRows::Image(int Row) const {
    const TOlvenPakEntry* E = Entry(Row);
    // A row out of range gets the folder picture too.
    return E != nullptr && !E->IsDirectory() ? imgPage : imgClosedFolder;
}

std::vector<const TOlvenPakEntry*> TListRows::EntriesOf(std::vector<int> Rows) const {
    // Sorting has to come first, as unique removes only neighbouring duplicates: 5, 2, 5, -1
    // becomes -1, 2, 5, and Entry then rejects -1. Rows is a copy, so the caller's selection keeps
    // its order.
    std::sort(Rows.begin(), Rows.end());
    Rows.erase(std::unique(Rows.begin(), Rows.end()), Rows.end());
    std::vector<const TOlvenPakEntry*> Entries;
    for (int Row : Rows)
        if (const TOlvenPakEntry* E = Entry(Row))
            Entries.push_back(E);
    return Entries;
}

} // namespace olven::viewer::logic
