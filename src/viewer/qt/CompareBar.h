// The comparison bar above the entry list while the volume shown is compared
// with an older one: what it was compared with and how much changed, the
// legend of the marks the tree and the list show, the "changes only" filter,
// the contents' comparison on request and the end of the comparison. It
// shows what the session's TComparisonBar says; the window wires its
// controls to the session.
#pragma once

#include "ViewerFace.h"
#include "VolumeComparison.h"

#include <QList>
#include <QVariant>
#include <QWidget>

class QCheckBox;
class QLabel;
class QPushButton;

namespace olven::viewer::qt {

// The background of a node or a row marked so; none for Same.
QVariant MarkBackground(logic::TCompareMark Mark);

class TCompareBar : public QWidget {
    Q_OBJECT
public:
    explicit TCompareBar(QWidget* Parent);

    // Shown, with the bar's texts and states, or hidden.
    void Show(const logic::TComparisonBar& Bar);

    QLabel* lblCompare;
    // One label a mark, in CompareLegend's order, in its colours.
    QList<QLabel*> lblLegend;
    QCheckBox* chkChangesOnly;
    QPushButton* btnCompareContents;
    QPushButton* btnEndCompare;
};

} // namespace olven::viewer::qt
