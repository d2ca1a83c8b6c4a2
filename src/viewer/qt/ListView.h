// The entry list as a file list: keys move between rows, never between
// cells; Left and Right scroll the columns when they are wider than the view;
// a cell whose text is cut shows it whole as its tooltip.
#pragma once

#include <QStyledItemDelegate>
#include <QTableView>

namespace olven::viewer::qt {

class TListView : public QTableView {
    Q_OBJECT
public:
    explicit TListView(QWidget* Parent = nullptr);

    // Keeps the columns scrolled where they are: moving between rows only
    // scrolls vertically.
    void scrollTo(const QModelIndex& Index, ScrollHint Hint = EnsureVisible) override;

protected:
    QModelIndex moveCursor(CursorAction Action, Qt::KeyboardModifiers Modifiers) override;
    QItemSelectionModel::SelectionFlags selectionCommand(const QModelIndex& Index,
                                                         const QEvent* Event = nullptr) const override;
};

// Shows a cell's whole text as its tooltip when the cell is too narrow for it.
class TCutTextToolTip : public QStyledItemDelegate {
    Q_OBJECT
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    bool helpEvent(QHelpEvent* Event, QAbstractItemView* View, const QStyleOptionViewItem& Option,
                   const QModelIndex& Index) override;
};

} // namespace olven::viewer::qt
