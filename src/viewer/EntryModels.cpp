/*
 * Serves the entries of a volume to Qt's views in two shapes, a tree of directories and a flat
 * list that can be filtered and sorted. Both models hand out pointers to entries owned elsewhere,
 * so they must be emptied before those entries go. Changes run between BeginUpdate and EndUpdate,
 * which may nest; the outermost pair becomes one model reset. The tree finds its rows through
 * FRows. The list keeps what it was given in FItems, in stored order, and Arrange derives the rows
 * on show from that, filter first and sort second.
 */
#include "EntryModels.h"

#include "Format.h"
#include "Strings.h"

#include <QBrush>
#include <QCollator>
#include <QFuture>
#include <QThread>
#include <QtConcurrent/QtConcurrentRun>
#include <iterator>

namespace olven::viewer {

// Decoding comes before ShowControls, which has to see characters rather than the bytes of the
// volume's code page.
QString DisplayName(const TCodePage& CodePage, const std::string& Name) {
    return QString::fromStdString(ShowControls(CodePage.Decode(Name)));
}

// ---------------------------------------------------------------------------
// Tree

TEntryTreeModel::TEntryTreeModel(const TImageList& Images, QObject* Parent)
    : QAbstractItemModel(Parent), FImages(Images) {
    setObjectName(QStringLiteral("trvFileViewModel"));
}

// Calls nest by count, and just the step from 0 to 1 starts the reset. A Clear inside an outer
// update takes the count 1, 2, 1, so the views still see a single reset.
void TEntryTreeModel::BeginUpdate() {
    if (FUpdating++ == 0)
        beginResetModel();
}

void TEntryTreeModel::EndUpdate() {
    // An end without a begin is dropped. Were the count to fall to -1, the next BeginUpdate would
    // not see 0 and would change the rows without a reset.
    if (FUpdating == 0)
        return;
    if (--FUpdating == 0)
        endResetModel();
}

void TEntryTreeModel::Clear() {
    BeginUpdate();
    FRows.Clear();
    EndUpdate();
}

// Root and CodePage are passed by address and the indexes handed out later point into Root's tree,
// so both must outlive these rows; Clear comes before they go.
void TEntryTreeModel::Reset(const TOlvenPakEntry& Root, const TCodePage& CodePage) {
    BeginUpdate();
    FRows.Reset(&Root, &CodePage);
    EndUpdate();
}

// Visits the nodes in display order, parent before children, and returns the number of the node at
// which Visit says true, or NoNode. With a root holding A (which holds A1) and B, the numbers are
// root 0, A 1, A1 2, B 3.
int TEntryTreeModel::Walk(const std::function<bool(const TOlvenPakEntry& Node)>& Visit) const {
    // A work list instead of recursion: the depth follows the volume.
    std::vector<const TOlvenPakEntry*> Work;
    if (FRows.Top() != nullptr)
        Work.push_back(FRows.Top());
    for (int Number = 0; !Work.empty(); ++Number) {
        const TOlvenPakEntry* Node = Work.back();
        Work.pop_back();
        if (Visit(*Node))
            return Number;
        // Children go on last to first, so that the first child is on top of the list and comes
        // out next.
        for (int Row = FRows.ChildCount(Node) - 1; Row >= 0; --Row)
            Work.push_back(FRows.Child(Node, Row));
    }
    return NoNode;
}

int TEntryTreeModel::NodeCount() const {
    // Without a tree there is no top node to count from, and the answer is 0.
    return FRows.Top() == nullptr ? 0 : CountDirectories(*FRows.Top());
}

const TOlvenPakEntry* TEntryTreeModel::NodeEntry(int Node) const {
    if (Node < 0)
        return nullptr;
    const TOlvenPakEntry* Found = nullptr;
    // Counts down the nodes still to pass: for Node 2 the visits see 2, 1 and 0, and the third one
    // is taken. A number past the last node leaves Found null. The cost grows with the number, as
    // each call walks from the top.
    int Left = Node;
    Walk([&](const TOlvenPakEntry& E) {
        if (Left-- > 0)
            return false;
        Found = &E;
        return true;
    });
    return Found;
}

QString TEntryTreeModel::NodeCaption(int Node) const {
    const TOlvenPakEntry* E = NodeEntry(Node);
    return E == nullptr ? QString() : QString::fromStdString(FRows.Caption(*E));
}

int TEntryTreeModel::NodeDepth(int Node) const {
    const TOlvenPakEntry* E = NodeEntry(Node);
    return E == nullptr ? 0 : FRows.Depth(*E);
}

int TEntryTreeModel::NodeOf(const QModelIndex& Index) const {
    return NodeOfEntry(EntryOf(Index));
}

int TEntryTreeModel::NodeOfEntry(const TOlvenPakEntry* Entry) const {
    // Entries outside the tree are turned away first, which spares a walk through every node for
    // an answer of NoNode.
    if (!FRows.Holds(Entry))
        return NoNode;
    return Walk([Entry](const TOlvenPakEntry& E) { return &E == Entry; });
}

const TOlvenPakEntry* TEntryTreeModel::EntryOf(const QModelIndex& Index) const {
    // The internal pointer means an entry only in indexes this model made, so an index of another
    // model must not reach the cast.
    if (!Index.isValid() || Index.model() != this)
        return nullptr;
    return static_cast<const TOlvenPakEntry*>(Index.internalPointer());
}

QModelIndex TEntryTreeModel::IndexOfEntry(const TOlvenPakEntry* Entry) const {
    if (!FRows.Holds(Entry))
        return QModelIndex();
    // createIndex takes a plain pointer. The const is cast away for that alone; EntryOf puts it
    // back.
    return createIndex(FRows.RowOf(*Entry), 0, const_cast<TOlvenPakEntry*>(Entry));
}

// Moves the mark of the selected node and has two nodes drawn again, the one that lost it and the
// one that got it.
void TEntryTreeModel::SetSelectedEntry(const TOlvenPakEntry* Entry) {
    const TOlvenPakEntry* Previous = FRows.Selected();
    if (Entry == Previous)
        return;
    FRows.SetSelected(Entry);
    // The reset at the end of the update makes the views read everything again, so single changes
    // need no signal.
    if (FUpdating > 0)
        return;
    for (const TOlvenPakEntry* Changed : {Previous, Entry}) {
        const QModelIndex Index = IndexOfEntry(Changed);
        if (Index.isValid())
            emit dataChanged(Index, Index, {Qt::DecorationRole, ImageIndexRole});
    }
}

QModelIndex TEntryTreeModel::index(int Row, int Column, const QModelIndex& Parent) const {
    if (Column != 0 || Row < 0)
        return QModelIndex();
    const TOlvenPakEntry* ParentEntry = nullptr;
    if (Parent.isValid()) {
        ParentEntry = EntryOf(Parent);
        // A valid parent that is not of this model gives no index. Falling through with a null
        // parent would return a top-level row instead.
        if (ParentEntry == nullptr)
            return QModelIndex();
    }
    const TOlvenPakEntry* Child = FRows.Child(ParentEntry, Row);
    return Child == nullptr ? QModelIndex() : createIndex(Row, 0, const_cast<TOlvenPakEntry*>(Child));
}

QModelIndex TEntryTreeModel::parent(const QModelIndex& Index) const {
    const TOlvenPakEntry* E = EntryOf(Index);
    if (E == nullptr)
        return QModelIndex();
    // A node without a parent answers with an invalid index, which is Qt's sign for the top level.
    const TOlvenPakEntry* Parent = FRows.ParentOf(*E);
    return Parent == nullptr ? QModelIndex()
                             : createIndex(FRows.RowOf(*Parent), 0, const_cast<TOlvenPakEntry*>(Parent));
}

int TEntryTreeModel::rowCount(const QModelIndex& Parent) const {
    if (!Parent.isValid())
        return FRows.ChildCount(nullptr);
    // By Qt's convention children hang below column 0 alone.
    if (Parent.column() != 0)
        return 0;
    const TOlvenPakEntry* E = EntryOf(Parent);
    return E == nullptr ? 0 : FRows.ChildCount(E);
}

int TEntryTreeModel::columnCount(const QModelIndex&) const {
    return 1;
}

QVariant TEntryTreeModel::data(const QModelIndex& Index, int Role) const {
    const TOlvenPakEntry* E = EntryOf(Index);
    if (E == nullptr)
        return QVariant();
    switch (Role) {
    case Qt::DisplayRole:
        return QString::fromStdString(FRows.Caption(*E));
    case ImageIndexRole:
        return FRows.Image(*E);
    case Qt::DecorationRole:
        return FImages.Icon(FRows.Image(*E));
    default:
        return QVariant();
    }
}

Qt::ItemFlags TEntryTreeModel::flags(const QModelIndex& Index) const {
    if (EntryOf(Index) == nullptr)
        return Qt::NoItemFlags;
    // Nodes can be dragged only while OnDragOut is set; without it mimeData has nothing to offer.
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable | (OnDragOut ? Qt::ItemIsDragEnabled : Qt::NoItemFlags);
}

QStringList TEntryTreeModel::mimeTypes() const {
    return {QStringLiteral("text/uri-list")};
}

QMimeData* TEntryTreeModel::mimeData(const QModelIndexList& Indexes) const {
    // The hook builds the data during this call, so a drag starts when the hook is done. With null
    // the view starts no drag.
    return OnDragOut ? OnDragOut(Indexes) : nullptr;
}

// ---------------------------------------------------------------------------
// List

QVariant livFileViewCustomDrawItem(const TOlvenPakEntry* Entry) {
    if (Entry == nullptr)
        return QVariant();
    // Tested before compression, so an entry that is both deleted and compressed shows red.
    if (Entry->IsDeleted())
        return QBrush(QColor(Qt::red));
    if (Entry->IsCompressed())
        return QBrush(QColor(Qt::blue));
    // An empty value leaves the text in the view's own colour.
    return QVariant();
}

TEntryListModel::TEntryListModel(const TImageList& Images, QObject* Parent)
    : QAbstractTableModel(Parent), FImages(Images) {
    setObjectName(QStringLiteral("livFileViewModel"));
}

void TEntryListModel::BeginUpdate() {
    if (FUpdating++ == 0)
        beginResetModel();
}

void TEntryListModel::EndUpdate() {
    if (FUpdating == 0)
        return;
    if (--FUpdating == 0) {
        // Rows are arranged while the reset is still open, so the views read the finished order
        // when it ends. Until then FRows still holds the rows from before the update.
        Arrange();
        endResetModel();
    }
}

// Filter and sort stay as they are and apply to whatever is listed next; the mark for search
// results goes. FRows itself is emptied by Arrange when the outermost update ends.
void TEntryListModel::Clear() {
    BeginUpdate();
    FItems.clear();
    FItemKeys.clear();
    FShowsFound = false;
    EndUpdate();
}

void TEntryListModel::Append(const TOlvenPakEntry* Entry) {
    FItems.push_back(Entry);
    // A key belongs to an item by position, so the kept keys are dropped with each change of the
    // items.
    FItemKeys.clear();
    if (FUpdating > 0)
        return;
    // With rows arranged, the new entry may belong anywhere or be filtered out, so the whole list
    // is built again. Otherwise it is one row at the end.
    if (Arranged()) {
        Rearrange();
        return;
    }
    const int Row = Count();
    beginInsertRows(QModelIndex(), Row, Row);
    FRows.push_back(Entry);
    endInsertRows();
}

void TEntryListModel::ShowFound(std::vector<const TOlvenPakEntry*> Found) {
    BeginUpdate();
    FItems = std::move(Found);
    FItemKeys.clear();
    // Arrange skips the filter while this is set, and NameText shows paths in place of names.
    FShowsFound = true;
    EndUpdate();
}

void TEntryListModel::SetFilter(const QString& Pattern) {
    if (Pattern == FFilter)
        return;
    FFilter = Pattern;
    // The sort keys stay valid here because FItems does not change, so typing in a sorted list
    // does not collate the names again.
    FPattern = TNamePattern(Pattern.toStdString());
    Rearrange();
}

void TEntryListModel::SetSort(int Column, Qt::SortOrder Order) {
    // Any column outside the list means the stored order.
    if (Column < 0 || Column >= ColumnCount)
        Column = NoSort;
    if (Column == FSortColumn && Order == FSortOrder)
        return;
    FSortColumn = Column;
    FSortOrder = Order;
    Rearrange();
}

// An empty update: its end runs Arrange inside a reset. Within an outer update it does nothing of
// its own, and the outer end arranges.
void TEntryListModel::Rearrange() {
    BeginUpdate();
    EndUpdate();
}

std::vector<QCollatorSortKey> TEntryListModel::SortKeys(const std::vector<const TOlvenPakEntry*>& Entries,
                                                        unsigned Threads) const {
    // Names in the user's collation, folded first, so that letter case never
    // decides, whatever the collation's own idea of case (the C locale has
    // none).
    constexpr std::size_t PieceMinimum = 16384;
    // One piece for each full 16384 entries, at least one and at most Threads. 40000 entries give
    // 2 pieces, 10000 give 0 and so 1. Threads must be 1 or more for the limits to be in order,
    // which Arrange sees to.
    const std::size_t Pieces = std::clamp<std::size_t>(Entries.size() / PieceMinimum, 1, Threads);
    std::vector<std::vector<QCollatorSortKey>> Made(Pieces);
    auto Make = [&](std::size_t Piece) {
        // A collator of the piece's own: one is not shared between threads.
        QCollator Collator;
        // Each piece ends where the next begins. 50000 entries in 3 pieces split at 16666 and
        // 33333, with no gap and no overlap.
        const std::size_t From = Entries.size() * Piece / Pieces, To = Entries.size() * (Piece + 1) / Pieces;
        // Each piece fills its own vector and Made keeps its size while they run, so no lock is
        // needed.
        Made[Piece].reserve(To - From);
        for (std::size_t I = From; I < To; ++I)
            Made[Piece].push_back(Collator.sortKey(NameText(*Entries[I]).toCaseFolded()));
    };
    std::vector<QFuture<void>> Running;
    for (std::size_t Piece = 1; Piece < Pieces; ++Piece)
        Running.push_back(QtConcurrent::run(Make, Piece));
    // The first piece runs on the calling thread. The wait below must come before Made is read,
    // and before this function returns, as the tasks refer to its locals.
    Make(0);
    for (QFuture<void>& Piece : Running)
        Piece.waitForFinished();
    std::vector<QCollatorSortKey> Keys;
    Keys.reserve(Entries.size());
    for (std::vector<QCollatorSortKey>& Piece : Made)
        std::move(Piece.begin(), Piece.end(), std::back_inserter(Keys));
    return Keys;
}

void TEntryListModel::Arrange() {
    FRows.clear();
    // Which of FItems each row shows, for the kept sort keys.
    std::vector<std::size_t> Items;
    // Search results were already chosen by a pattern, so the filter is not laid over them.
    const bool All = FPattern.Empty() || FShowsFound;
    if (All) {
        FRows = FItems;
    } else {
        for (std::size_t I = 0; I < FItems.size(); ++I)
            if (FPattern.Matches(*FItems[I], CodePage())) {
                FRows.push_back(FItems[I]);
                Items.push_back(I);
            }
    }
    // Without a sort column the rows keep the order of FItems.
    if (FSortColumn == NoSort)
        return;
    // Indexed by column number, so the order here must follow the columns as in headerData's
    // captions. SetSort lets no number outside the table through.
    static constexpr TEntryField Fields[ColumnCount] = {
        TEntryField::Name,    TEntryField::Size,     TEntryField::Flags,   TEntryField::Attributes,
        TEntryField::Created, TEntryField::Modified, TEntryField::Accessed};
    // A large list makes its keys and sorts on every processor.
    const unsigned Threads = static_cast<unsigned>(std::max(1, QThread::idealThreadCount()));
    TNameCompare CompareNames;
    // Comparing sizes is enough to know whether the keys fit, because Clear, Append and ShowFound
    // drop them when they change the items.
    if (FSortColumn == colName) {
        // The keys of all the rows, kept for the next sort of them: the
        // other direction, back from another column, each filter keystroke.
        if (FItemKeys.size() != FItems.size())
            FItemKeys = SortKeys(FItems, Threads);
        if (All)
            CompareNames = [this](std::size_t A, std::size_t B) {
                return FItemKeys[A].compare(FItemKeys[B]);
            };
        else
            CompareNames = [this, &Items](std::size_t A, std::size_t B) {
                // The keys cover all items, not just the filtered rows, so a row is first mapped
                // to its item. If the filter leaves the second and fourth item, Items is {1, 3}
                // and row 1 compares by key 3.
                return FItemKeys[Items[A]].compare(FItemKeys[Items[B]]);
            };
    }
    // SortedOrder returns row positions, not entries: an order of {2, 0, 1} over x, y, z gives z,
    // x, y.
    const std::vector<std::size_t> Order =
        SortedOrder(FRows, Fields[FSortColumn], FSortOrder == Qt::DescendingOrder, CompareNames, Threads);
    std::vector<const TOlvenPakEntry*> Sorted;
    Sorted.reserve(Order.size());
    for (std::size_t I : Order)
        Sorted.push_back(FRows[I]);
    FRows.swap(Sorted);
}

const TOlvenPakEntry* TEntryListModel::Entry(int Row) const {
    if (Row < 0 || Row >= Count())
        return nullptr;
    return FRows[static_cast<std::size_t>(Row)];
}

// Compares addresses in a linear search; -1 also means that the filter hides the entry.
int TEntryListModel::RowOf(const TOlvenPakEntry* Entry) const {
    const auto It = std::find(FRows.begin(), FRows.end(), Entry);
    return It == FRows.end() ? -1 : static_cast<int>(It - FRows.begin());
}

QString TEntryListModel::NameText(const TOlvenPakEntry& Entry) const {
    // A search can find the same name in several directories, so found entries show their path.
    // The sort keys are made from this text too, so the order agrees with what is shown.
    if (FShowsFound) {
        const std::string Path = DecodedPath(Entry, CodePage());
        if (!Path.empty())
            return QString::fromStdString(ShowControls(Path));
    }
    return Entry.Data.Name.empty() ? QString::fromUtf8(str::NodeUnnamed)
                                   : DisplayName(CodePage(), Entry.Data.Name);
}

QString TEntryListModel::CellText(int Row, int Column) const {
    const TOlvenPakEntry* E = Entry(Row);
    if (E == nullptr)
        return QString();
    const TOlvenPakEntryData& D = E->Data;
    auto Time = [&](TFileTime T) {
        // A deleted entry shows no times.
        return E->IsDeleted() ? QString() : QString::fromStdString(FormatFileTime(T));
    };
    switch (Column) {
    case colName:
        return NameText(*E);
    case colSize:
        // A directory shows the number of its files in the size column.
        if (E->IsDirectory())
            return QString::fromStdString(
                Format(str::SizeFiles, {FormatNumber(static_cast<std::int64_t>(CountFiles(*E)))}));
        return QString::fromStdString(
            Format(str::SizeBytes, {FormatNumber(static_cast<std::uint64_t>(D.Size))}));
    case colFlags:
        return QString::fromStdString(FormatFlags(D.Flags));
    case colAttributes:
        return QString::fromStdString(FormatFlags(D.Attributes));
    case colCreated:
        return Time(D.CreationTime);
    case colModified:
        return Time(D.LastWriteTime);
    case colAccessed:
        return Time(D.LastAccessTime);
    default:
        return QString();
    }
}

int TEntryListModel::rowCount(const QModelIndex& Parent) const {
    return Parent.isValid() ? 0 : Count();
}

int TEntryListModel::columnCount(const QModelIndex& Parent) const {
    return Parent.isValid() ? 0 : ColumnCount;
}

QVariant TEntryListModel::data(const QModelIndex& Index, int Role) const {
    // A view may still ask with an index from before the rows changed, so row and column are
    // checked before FRows is read.
    if (!Index.isValid() || Index.row() >= Count() || Index.column() >= ColumnCount)
        return QVariant();
    const TOlvenPakEntry* E = FRows[static_cast<std::size_t>(Index.row())];
    switch (Role) {
    case Qt::DisplayRole:
        return CellText(Index.row(), Index.column());
    case Qt::DecorationRole:
        if (Index.column() == colName)
            return FImages.Icon(E->IsDirectory() ? imgClosedFolder : imgPage);
        return QVariant();
    case ImageIndexRole:
        return E->IsDirectory() ? imgClosedFolder : imgPage;
    // Answered for every column, so the colour covers the whole row.
    case Qt::ForegroundRole:
        return livFileViewCustomDrawItem(E);
    case Qt::TextAlignmentRole:
        if (Index.column() == colSize)
            return QVariant::fromValue(Qt::Alignment(Qt::AlignRight | Qt::AlignVCenter));
        return QVariant::fromValue(Qt::Alignment(Qt::AlignLeft | Qt::AlignVCenter));
    default:
        return QVariant();
    }
}

QVariant TEntryListModel::headerData(int Section, Qt::Orientation Orientation, int Role) const {
    if (Orientation != Qt::Horizontal)
        return QVariant();
    static const char* const Captions[ColumnCount] = {"Name",    "Size",     "Flags",   "Attributes",
                                                      "Created", "Modified", "Accessed"};
    if (Section < 0 || Section >= ColumnCount)
        return QVariant();
    if (Role == Qt::DisplayRole)
        return QString::fromLatin1(Captions[Section]);
    if (Role == Qt::TextAlignmentRole)
        return QVariant::fromValue(
            Qt::Alignment((Section == colSize ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignVCenter));
    return QVariant();
}

Qt::ItemFlags TEntryListModel::flags(const QModelIndex& Index) const {
    if (!Index.isValid())
        return Qt::NoItemFlags;
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemNeverHasChildren |
           (OnDragOut ? Qt::ItemIsDragEnabled : Qt::NoItemFlags);
}

QStringList TEntryListModel::mimeTypes() const {
    return {QStringLiteral("text/uri-list")};
}

QMimeData* TEntryListModel::mimeData(const QModelIndexList& Indexes) const {
    return OnDragOut ? OnDragOut(Indexes) : nullptr;
}

} // namespace olven::viewer
