/*
 * Gives a table view the manners of a file list: the focus moves by rows, while the sideways
 * position changes only by scrolling. For a key press, moveCursor picks the target cell and
 * selectionCommand decides what becomes selected there. The delegate shows a cell's full text as a
 * tooltip when the cell cuts it off.
 */
#include "ListView.h"

#include <QHelpEvent>
#include <QKeyEvent>
#include <QScrollBar>
#include <QToolTip>

namespace olven::viewer::qt {

TListView::TListView(QWidget* Parent) : QTableView(Parent) {}

void TListView::scrollTo(const QModelIndex& Index, ScrollHint Hint) {
    // The base call may also scroll sideways to reveal the cell's column, so the old position is
    // put back and only the vertical movement stays.
    const int Columns = horizontalScrollBar()->value();
    QTableView::scrollTo(Index, Hint);
    horizontalScrollBar()->setValue(Columns);
}

QModelIndex TListView::moveCursor(CursorAction Action, Qt::KeyboardModifiers Modifiers) {
    const QModelIndex Current = currentIndex();
    // Home and End keep the focus in its column; without a current cell they use the first.
    const int Column = Current.isValid() ? Current.column() : 0;
    const int Rows = model() != nullptr ? model()->rowCount(rootIndex()) : 0;
    switch (Action) {
    case MoveLeft:
    case MoveRight: {
        QScrollBar* Bar = horizontalScrollBar();
        Bar->setValue(Bar->value() + (Action == MoveLeft ? -1 : 1) * Bar->singleStep());
        // Returning the current index leaves the focus where it is.
        return Current;
    }
    case MoveHome:
        return Rows > 0 ? model()->index(0, Column, rootIndex()) : Current;
    case MoveEnd:
        return Rows > 0 ? model()->index(Rows - 1, Column, rootIndex()) : Current;
    default:
        return QTableView::moveCursor(Action, Modifiers);
    }
}

QItemSelectionModel::SelectionFlags TListView::selectionCommand(const QModelIndex& Index,
                                                                const QEvent* Event) const {
    // Ctrl with a jump key selects the row it lands on, as in a file list;
    // Ctrl with an arrow still moves the focus alone.
    if (Event != nullptr && Event->type() == QEvent::KeyPress) {
        const auto* Key = static_cast<const QKeyEvent*>(Event);
        const bool Jump = Key->key() == Qt::Key_Home || Key->key() == Qt::Key_End ||
                          Key->key() == Qt::Key_PageUp || Key->key() == Qt::Key_PageDown;
        // With Shift held too, the base class handles the key and can extend the selection.
        if (Jump && (Key->modifiers() & Qt::ControlModifier) && !(Key->modifiers() & Qt::ShiftModifier))
            return QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows;
    }
    return QTableView::selectionCommand(Index, Event);
}

bool TCutTextToolTip::helpEvent(QHelpEvent* Event, QAbstractItemView* View,
                                const QStyleOptionViewItem& Option, const QModelIndex& Index) {
    if (Event == nullptr || View == nullptr || Event->type() != QEvent::ToolTip || !Index.isValid())
        return QStyledItemDelegate::helpEvent(Event, View, Option, Index);
    // A text needing 180 pixels in a cell of 120 gets the tooltip; one that fits hides a tooltip
    // left over from another cell.
    if (sizeHint(Option, Index).width() > Option.rect.width())
        QToolTip::showText(Event->globalPos(), Index.data(Qt::DisplayRole).toString(), View, Option.rect);
    else
        QToolTip::hideText();
    return true;
}

} // namespace olven::viewer::qt
