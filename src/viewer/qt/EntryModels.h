// Models of the two views over the rows the window's logic holds: its
// TTreeRows and TListRows, which the logic changes and then tells the face
// of. Both hold plain references to entries; they are emptied (Detach)
// before the logic and its tree go.
//
// TEntryTreeModel shows the directories of the tree, one node per
// directory, numbered in tree index order (depth-first, each node before
// its children). TEntryListModel shows the children of one directory or the
// matches of a whole-volume search, filtered and sorted when asked to, their
// texts formatted only when the view asks for them.
#pragma once

#include "CodePage.h"
#include "EntryViews.h"
#include "ImageList.h"
#include "OlvenPak.h"

#include <QAbstractItemModel>
#include <QAbstractTableModel>
#include <QColor>
#include <QString>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <vector>

class QMimeData;

namespace olven::viewer::qt {

class TEntryTreeModel : public QAbstractItemModel {
    Q_OBJECT
public:
    static constexpr int NoNode = -1;
    // The image index a node shows (0 closed folder, 1 open folder).
    static constexpr int ImageIndexRole = Qt::UserRole + 1;

    TEntryTreeModel(const logic::TTreeRows& Rows, const TImageList& Images, QObject* Parent = nullptr);

    // An update bracket, which may nest: the nodes may change freely in
    // between; views learn of the new nodes when the outermost one ends.
    void BeginUpdate();
    void EndUpdate();
    bool Updating() const { return FUpdating > 0; }
    // The rows have changed: ends the bracket, or tells the views at once
    // when none was open.
    void RowsChanged();
    // Shows nothing from now on: the rows are about to go.
    void Detach();

    // The index of a node is the directory entry itself (its internal
    // pointer); node numbers count the nodes in tree index order
    // (depth-first, each node before its children) and are found by walking
    // the tree, for the few callers that need them.
    int NodeCount() const;
    const TOlvenPakEntry* NodeEntry(int Node) const;
    QString NodeCaption(int Node) const;
    // Levels above the node: 0 at the top level.
    int NodeDepth(int Node) const;
    int NodeOf(const QModelIndex& Index) const;
    // The node that shows Entry; NoNode for none.
    int NodeOfEntry(const TOlvenPakEntry* Entry) const;
    QModelIndex IndexOfNode(int Node) const { return IndexOfEntry(NodeEntry(Node)); }
    const TOlvenPakEntry* EntryOf(const QModelIndex& Index) const;
    // The index showing Entry; invalid when the tree does not show it.
    QModelIndex IndexOfEntry(const TOlvenPakEntry* Entry) const;
    const logic::TTreeRows& Rows() const { return *FRows; }

    // The nodes whose image changed (either may be null).
    void ImagesChanged(const TOlvenPakEntry* Previous, const TOlvenPakEntry* Current);
    // The node drawn with the open folder; NoNode for none.
    int SelectedNode() const { return NodeOfEntry(FRows->Selected()); }

    QModelIndex index(int Row, int Column, const QModelIndex& Parent = QModelIndex()) const override;
    QModelIndex parent(const QModelIndex& Index) const override;
    int rowCount(const QModelIndex& Parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& Parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& Index, int Role = Qt::DisplayRole) const override;
    // The one column's name, which only a screen reader tells (the header
    // is hidden).
    QVariant headerData(int Section, Qt::Orientation Orientation, int Role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& Index) const override;

    // Makes the data of a drag of the items at Indexes (null: no drag).
    // While it is unset nothing can be dragged.
    std::function<QMimeData*(const QModelIndexList& Indexes)> OnDragOut;
    QStringList mimeTypes() const override;
    QMimeData* mimeData(const QModelIndexList& Indexes) const override;
    Qt::DropActions supportedDragActions() const override { return Qt::CopyAction; }

private:
    // Walks the nodes in tree index order until Visit returns true; the
    // number of the node it stopped at, NoNode when it never did.
    int Walk(const std::function<bool(const TOlvenPakEntry& Node)>& Visit) const;

    const TImageList& FImages;
    const logic::TTreeRows* FRows;
    int FUpdating = 0;
};

// The text colour of a list row, asked for before the row is drawn: red for a
// deleted entry (also when compressed), blue for a compressed one, none (the
// list's normal colour) otherwise. The whole row takes it.
QVariant livFileViewCustomDrawItem(const TOlvenPakEntry* Entry);

class TEntryListModel : public QAbstractTableModel {
    Q_OBJECT
public:
    enum TColumn : int {
        colName = logic::TListRows::colName,
        colSize = logic::TListRows::colSize,
        colFlags = logic::TListRows::colFlags,
        colAttributes = logic::TListRows::colAttributes,
        colCreated = logic::TListRows::colCreated,
        colModified = logic::TListRows::colModified,
        colAccessed = logic::TListRows::colAccessed,
        ColumnCount = logic::TListRows::ColumnCount,
        // Shown while a comparison is.
        colChange = logic::TListRows::colChange,
        // Shown while the rows are the matches of Find in Contents (after the
        // change column where both are).
        colMatch = logic::TListRows::colMatch
    };
    static constexpr int ImageIndexRole = Qt::UserRole + 1;

    // Names sort in the user's collation, on every processor for a large
    // list; Rows learns both here.
    TEntryListModel(logic::TListRows& Rows, const TImageList& Images, QObject* Parent = nullptr);

    // An update bracket, which may nest: views learn of the new rows when
    // the outermost one ends.
    void BeginUpdate();
    void EndUpdate();
    // The rows have changed: ends the bracket, or tells the views at once
    // when none was open.
    void RowsChanged();
    // Shows nothing from now on: the rows are about to go.
    void Detach();
    bool ShowsFound() const { return FRows->ShowsFound(); }
    QString Filter() const { return QString::fromStdString(FRows->Filter()); }
    static constexpr int NoSort = logic::TListRows::NoSort;
    int SortColumn() const { return FRows->SortColumn(); }
    Qt::SortOrder SortOrder() const {
        return FRows->SortDescending() ? Qt::DescendingOrder : Qt::AscendingOrder;
    }

    // Rows as shown.
    int Count() const { return FRows->Count(); }
    const TOlvenPakEntry* Entry(int Row) const { return FRows->Entry(Row); }
    // The row showing Entry, -1 for none.
    int RowOf(const TOlvenPakEntry* Entry) const { return FRows->RowOf(Entry); }
    // The text of one cell, as the view shows it.
    QString CellText(int Row, int Column) const;
    const logic::TListRows& Rows() const { return *FRows; }

    int rowCount(const QModelIndex& Parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& Parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& Index, int Role = Qt::DisplayRole) const override;
    QVariant headerData(int Section, Qt::Orientation Orientation, int Role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& Index) const override;

    // Makes the data of a drag of the items at Indexes (null: no drag).
    // While it is unset nothing can be dragged.
    std::function<QMimeData*(const QModelIndexList& Indexes)> OnDragOut;
    QStringList mimeTypes() const override;
    QMimeData* mimeData(const QModelIndexList& Indexes) const override;
    Qt::DropActions supportedDragActions() const override { return Qt::CopyAction; }

private:
    const TImageList& FImages;
    const logic::TListRows* FRows;
    int FUpdating = 0;
};

} // namespace olven::viewer::qt
