/*
 * Answers Qt's model queries straight from the row objects of the logic, keeping no copy of a row.
 * A tree index carries the entry's pointer, so calls coming back from a view find their entry
 * without a search, while list indexes are plain row and column positions. Every change of rows
 * reaches the views as a model reset, bracketed by a nesting counter in each model. The list's
 * constructor also hands the logic a factory of ICU sort keys and a thread count, which the logic
 * uses for sorting.
 */
#include "EntryModels.h"

#include "CompareBar.h"

#include <QBrush>
#include <QLocale>
#include <QThread>

#include <unicode/ucol.h>
#include <unicode/ustring.h>

#include <algorithm>
#include <memory>
#include <new>
#include <vector>

namespace olven::viewer::qt {

// ---------------------------------------------------------------------------
// Tree

namespace {
// What a detached model shows.
const logic::TTreeRows& NoTreeRows() {
    // Shared by all detached trees and created on first use; being static, it outlives the call,
    // so a model can keep its address.
    static const logic::TTreeRows None;
    return None;
}
const logic::TListRows& NoListRows() {
    static const logic::TListRows None;
    return None;
}
} // namespace

TEntryTreeModel::TEntryTreeModel(const logic::TTreeRows& Rows, const TImageList& Images, QObject* Parent)
    : QAbstractItemModel(Parent), FImages(Images), FRows(&Rows) {
    setObjectName(QStringLiteral("trvFileViewModel"));
}

void TEntryTreeModel::BeginUpdate() {
    // Only the step from 0 to 1 starts the reset. Qt's reset calls must come in pairs, so inner
    // brackets merely count.
    if (FUpdating++ == 0)
        beginResetModel();
}

void TEntryTreeModel::EndUpdate() {
    // An end without a begin is ignored; otherwise the counter would go negative and the next
    // BeginUpdate would start no reset.
    if (FUpdating == 0)
        return;
    if (--FUpdating == 0)
        endResetModel();
}

void TEntryTreeModel::RowsChanged() {
    // Leaves the counter one lower than an open bracket had it. From 0 it goes to 1 and back, a
    // complete reset; from 2 it goes to 1, and the views still wait for the outer end.
    if (FUpdating == 0)
        BeginUpdate();
    EndUpdate();
}

void TEntryTreeModel::Detach() {
    // The rows are exchanged inside a reset, so views drop indexes that point at the old entries.
    // Within an open bracket this only nests, and the views hear of it when that one ends.
    BeginUpdate();
    FRows = &NoTreeRows();
    EndUpdate();
}

int TEntryTreeModel::Walk(const std::function<bool(const TOlvenPakEntry& Node)>& Visit) const {
    // A work list instead of recursion: the depth follows the volume.
    std::vector<const TOlvenPakEntry*> Work;
    if (FRows->Top() != nullptr)
        Work.push_back(FRows->Top());
    for (int Number = 0; !Work.empty(); ++Number) {
        const TOlvenPakEntry* Node = Work.back();
        Work.pop_back();
        if (Visit(*Node))
            return Number;
        // Children are pushed last to first, because the work list hands out its newest item
        // first. For a top with children A and B, B is pushed before A, so A gets number 1 and its
        // whole subtree is numbered before B.
        for (int Row = FRows->ChildCount(Node) - 1; Row >= 0; --Row)
            Work.push_back(FRows->Child(Node, Row));
    }
    return NoNode;
}

int TEntryTreeModel::NodeCount() const {
    if (FRows->Comparison() == nullptr)
        return FRows->Top() == nullptr ? 0 : CountDirectories(*FRows->Top());
    // The removed directories among them, the filtered ones left out.
    int Count = 0;
    // The visitor never stops the walk, so every node is counted and the walk's own result is of
    // no use here.
    Walk([&](const TOlvenPakEntry&) {
        ++Count;
        return false;
    });
    return Count;
}

const TOlvenPakEntry* TEntryTreeModel::NodeEntry(int Node) const {
    if (Node < 0)
        return nullptr;
    const TOlvenPakEntry* Found = nullptr;
    // Counts down the nodes still to pass: for Node 2 the first two visits lower it to 0 and the
    // third is the one found. A number past the last node lets the walk run out and leaves Found
    // null.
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
    return E == nullptr ? QString() : QString::fromStdString(FRows->Caption(*E));
}

int TEntryTreeModel::NodeDepth(int Node) const {
    const TOlvenPakEntry* E = NodeEntry(Node);
    return E == nullptr ? 0 : FRows->Depth(*E);
}

int TEntryTreeModel::NodeOf(const QModelIndex& Index) const {
    return NodeOfEntry(EntryOf(Index));
}

int TEntryTreeModel::NodeOfEntry(const TOlvenPakEntry* Entry) const {
    // Spares a walk over the whole tree for an entry that is not shown.
    if (!FRows->Holds(Entry))
        return NoNode;
    return Walk([Entry](const TOlvenPakEntry& E) { return &E == Entry; });
}

const TOlvenPakEntry* TEntryTreeModel::EntryOf(const QModelIndex& Index) const {
    // An index of another model must be refused, since its internal pointer need not be an entry.
    if (!Index.isValid() || Index.model() != this)
        return nullptr;
    return static_cast<const TOlvenPakEntry*>(Index.internalPointer());
}

QModelIndex TEntryTreeModel::IndexOfEntry(const TOlvenPakEntry* Entry) const {
    // This check has to come first, as RowOf takes a reference to an entry among the rows.
    if (!FRows->Holds(Entry))
        return QModelIndex();
    // Const is cast away only to store the pointer in the index; EntryOf hands it out as const
    // again.
    return createIndex(FRows->RowOf(*Entry), 0, const_cast<TOlvenPakEntry*>(Entry));
}

void TEntryTreeModel::ImagesChanged(const TOlvenPakEntry* Previous, const TOlvenPakEntry* Current) {
    // Within a bracket the coming reset makes the views read all images anew, and dataChanged must
    // not be sent in the middle of a reset.
    if (FUpdating > 0)
        return;
    for (const TOlvenPakEntry* Changed : {Previous, Current}) {
        const QModelIndex Index = IndexOfEntry(Changed);
        if (Index.isValid())
            emit dataChanged(Index, Index, {Qt::DecorationRole, ImageIndexRole});
    }
}

QModelIndex TEntryTreeModel::index(int Row, int Column, const QModelIndex& Parent) const {
    if (Column != 0 || Row < 0)
        return QModelIndex();
    // Null stands for the invisible root, whose children are the top level. A valid Parent that
    // yields no entry comes from another model and must not be mistaken for the root, hence the
    // early return.
    const TOlvenPakEntry* ParentEntry = nullptr;
    if (Parent.isValid()) {
        ParentEntry = EntryOf(Parent);
        if (ParentEntry == nullptr)
            return QModelIndex();
    }
    const TOlvenPakEntry* Child = FRows->Child(ParentEntry, Row);
    return Child == nullptr ? QModelIndex() : createIndex(Row, 0, const_cast<TOlvenPakEntry*>(Child));
}

QModelIndex TEntryTreeModel::parent(const QModelIndex& Index) const {
    const TOlvenPakEntry* E = EntryOf(Index);
    if (E == nullptr)
        return QModelIndex();
    const TOlvenPakEntry* Parent = FRows->ParentOf(*E);
    // An entry without a shown parent is at the top level, which Qt expects as an invalid index.
    // Otherwise the row is the parent's position among its own siblings, so that it equals the
    // index that index() makes for it.
    return Parent == nullptr ? QModelIndex()
                             : createIndex(FRows->RowOf(*Parent), 0, const_cast<TOlvenPakEntry*>(Parent));
}

int TEntryTreeModel::rowCount(const QModelIndex& Parent) const {
    if (!Parent.isValid())
        return FRows->ChildCount(nullptr);
    // By Qt's convention only column 0 has children.
    if (Parent.column() != 0)
        return 0;
    const TOlvenPakEntry* E = EntryOf(Parent);
    return E == nullptr ? 0 : FRows->ChildCount(E);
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
        return QString::fromStdString(FRows->Caption(*E));
    case ImageIndexRole:
        return FRows->Image(*E);
    case Qt::DecorationRole:
        return FImages.Icon(FRows->Image(*E));
    case Qt::BackgroundRole:
        return MarkBackground(FRows->Mark(*E));
    default:
        return QVariant();
    }
}

QVariant TEntryTreeModel::headerData(int Section, Qt::Orientation Orientation, int Role) const {
    if (Orientation != Qt::Horizontal || Section != 0 ||
        (Role != Qt::DisplayRole && Role != Qt::AccessibleTextRole))
        return QVariant();
    return QString::fromUtf8(str::TreeColumnCaption);
}

Qt::ItemFlags TEntryTreeModel::flags(const QModelIndex& Index) const {
    if (EntryOf(Index) == nullptr)
        return Qt::NoItemFlags;
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable | (OnDragOut ? Qt::ItemIsDragEnabled : Qt::NoItemFlags);
}

QStringList TEntryTreeModel::mimeTypes() const {
    return {QStringLiteral("text/uri-list")};
}

QMimeData* TEntryTreeModel::mimeData(const QModelIndexList& Indexes) const {
    return OnDragOut ? OnDragOut(Indexes) : nullptr;
}

// ---------------------------------------------------------------------------
// List

namespace {

// The user's collation (the order of the system locale's collation, as the
// desktop sorts names) as ICU's sort keys, with the settings Qt's collator
// gives it; none in the C locale, which orders by code points.
logic::TNameKeys UserCollationKeys() {
    // The collation locale can differ from the one for language or numbers, so it is asked for
    // separately.
    const QLocale Locale = QLocale::system().collation();
    if (Locale.language() == QLocale::C)
        return {};
    const std::string Name = Locale.name().toStdString();
    // This outer function is a factory: each call opens a collator and returns a key maker that
    // owns it. The locale name is captured by value because the factory is used after this
    // function has returned.
    return [Name]() -> logic::TNameKeyMaker {
        // A collator of the thread's own: one is not shared between threads.
        UErrorCode Status = U_ZERO_ERROR;
        // Held by a shared pointer because the key maker must be copyable to fit a std::function;
        // ucol_close runs when the last copy goes.
        std::shared_ptr<UCollator> Collator(ucol_open(Name.c_str(), &Status), &ucol_close);
        // U_FAILURE is true for errors only, so ICU's warning that it fell back to a more general
        // locale still gives a usable collator.
        if (U_FAILURE(Status) || !Collator)
            throw std::bad_alloc();
        // Normalization makes an accented letter sort alike whether it is stored as one code point
        // or as letter and accent. Non-ignorable handling lets spaces and punctuation count in the
        // order.
        ucol_setAttribute(Collator.get(), UCOL_NORMALIZATION_MODE, UCOL_ON, &Status);
        ucol_setAttribute(Collator.get(), UCOL_ALTERNATE_HANDLING, UCOL_NON_IGNORABLE, &Status);
        return [Collator, Text = std::vector<UChar>(),
                Bytes = std::vector<std::uint8_t>()](std::string_view Folded, std::string& Key) mutable {
            UErrorCode Converted = U_ZERO_ERROR;
            std::int32_t Length = 0;
            // UTF-16 never needs more units than UTF-8 has bytes, so one pass is enough: three
            // bytes for a Latin letter and an accented one become two units in a buffer of four.
            // The extra unit leaves room for the terminator.
            Text.resize(Folded.size() + 1);
            u_strFromUTF8WithSub(Text.data(), static_cast<std::int32_t>(Text.size()), &Length, Folded.data(),
                                 static_cast<std::int32_t>(Folded.size()), 0xFFFD, nullptr, &Converted);
            // A name that cannot be converted is keyed as an empty text instead of stopping the
            // sort.
            if (U_FAILURE(Converted))
                Length = 0;
            // Both buffers stay with the maker from name to name and this one never shrinks, so
            // most calls allocate nothing for it.
            if (Bytes.size() < 64)
                Bytes.resize(64);
            std::int32_t Made = ucol_getSortKey(Collator.get(), Text.data(), Length, Bytes.data(),
                                                static_cast<std::int32_t>(Bytes.size()));
            // ICU returns the size the key needs even when it does not fit. A key of 90 bytes
            // against a buffer of 64 grows the buffer to 90 and is made again. A result of 0 means
            // failure, and the lower bound below then gives an empty key where 0 - 1 would become
            // a huge length.
            if (Made > static_cast<std::int32_t>(Bytes.size())) {
                Bytes.resize(static_cast<std::size_t>(Made));
                Made = ucol_getSortKey(Collator.get(), Text.data(), Length, Bytes.data(),
                                       static_cast<std::int32_t>(Bytes.size()));
            }
            // Without the key's closing zero byte.
            Key.assign(reinterpret_cast<const char*>(Bytes.data()),
                       static_cast<std::size_t>(std::max<std::int32_t>(Made - 1, 0)));
        };
    };
}

} // namespace

QVariant livFileViewCustomDrawItem(const TOlvenPakEntry* Entry) {
    switch (logic::RowColour(Entry)) {
    case logic::TRowColour::Red:
        return QBrush(QColor(Qt::red));
    case logic::TRowColour::Blue:
        return QBrush(QColor(Qt::blue));
    case logic::TRowColour::Normal:
        break;
    }
    // An invalid variant leaves the text colour to the view's palette.
    return QVariant();
}

TEntryListModel::TEntryListModel(logic::TListRows& Rows, const TImageList& Images, QObject* Parent)
    : QAbstractTableModel(Parent), FImages(Images), FRows(&Rows) {
    setObjectName(QStringLiteral("livFileViewModel"));
    // A large list makes its keys and sorts on every processor.
    const unsigned Threads = static_cast<unsigned>(std::max(1, QThread::idealThreadCount()));
    // Never below 1: a negative count from Qt, when it cannot detect the processors, would turn
    // into a huge unsigned number.
    Rows.SetThreads(Threads);
    // Names in the user's collation, ordered by sort keys made once for the
    // rows of a directory.
    Rows.SetNameKeys(UserCollationKeys());
}

void TEntryListModel::BeginUpdate() {
    if (FUpdating++ == 0)
        beginResetModel();
}

void TEntryListModel::EndUpdate() {
    if (FUpdating == 0)
        return;
    if (--FUpdating == 0)
        endResetModel();
}

// Same counting as in the tree: without an open bracket this is one complete reset, within one it
// closes a single level.
void TEntryListModel::RowsChanged() {
    if (FUpdating == 0)
        BeginUpdate();
    EndUpdate();
}

void TEntryListModel::Detach() {
    // The pointer changes inside the reset, so no view keeps a row count of the old rows.
    BeginUpdate();
    FRows = &NoListRows();
    EndUpdate();
}

// Column is the logic's column number, not the position in the view; data() translates before
// calling.
QString TEntryListModel::CellText(int Row, int Column) const {
    return QString::fromStdString(FRows->CellText(Row, Column));
}

int TEntryListModel::rowCount(const QModelIndex& Parent) const {
    // A table has rows only under the invalid root index; a cell has none.
    return Parent.isValid() ? 0 : Count();
}

int TEntryListModel::columnCount(const QModelIndex& Parent) const {
    return Parent.isValid() ? 0 : FRows->ShownColumnCount();
}

QVariant TEntryListModel::data(const QModelIndex& Index, int Role) const {
    // Refuses an index that outlived its rows, for instance one kept from before a filter
    // shortened the list. Negative positions already fail isValid().
    if (!Index.isValid() || Index.row() >= Count() || Index.column() >= FRows->ShownColumnCount())
        return QVariant();
    const int Row = Index.row();
    // Views count shown positions, while the logic numbers its columns by identity; the two part
    // ways when optional columns come and go.
    const int Column = FRows->ColumnAt(Index.column());
    switch (Role) {
    case Qt::DisplayRole:
        return CellText(Row, Column);
    case Qt::DecorationRole:
        if (Index.column() == colName)
            return FImages.Icon(FRows->Image(Row));
        return QVariant();
    case ImageIndexRole:
        return FRows->Image(Row);
    case Qt::ForegroundRole:
        return livFileViewCustomDrawItem(FRows->Entry(Row));
    case Qt::BackgroundRole:
        return MarkBackground(FRows->Mark(Row));
    case Qt::TextAlignmentRole:
        return QVariant::fromValue(Qt::Alignment(
            (logic::TListRows::ColumnInfo(Column).RightAligned ? Qt::AlignRight : Qt::AlignLeft) |
            Qt::AlignVCenter));
    default:
        return QVariant();
    }
}

QVariant TEntryListModel::headerData(int Section, Qt::Orientation Orientation, int Role) const {
    // The section is checked before ColumnAt translates it, as a header may ask for a column that
    // is no longer shown.
    if (Orientation != Qt::Horizontal || Section < 0 || Section >= FRows->ShownColumnCount())
        return QVariant();
    const logic::TListRows::TColumnInfo& Column = logic::TListRows::ColumnInfo(FRows->ColumnAt(Section));
    // A screen reader reads the captions also while the list has no rows.
    if (Role == Qt::DisplayRole || Role == Qt::AccessibleTextRole)
        return QString::fromUtf8(Column.Caption);
    if (Role == Qt::TextAlignmentRole)
        return QVariant::fromValue(
            Qt::Alignment((Column.RightAligned ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignVCenter));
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

} // namespace olven::viewer::qt
