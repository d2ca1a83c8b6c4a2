/*
 * Turns a comparison's marks and state into Qt widgets. The constructor builds the controls once
 * and leaves the bar hidden; Show then copies a TComparisonBar into them whenever it is called.
 * MarkBackground and the legend both take their colours from logic::MarkColour, so a legend label
 * has the same tint as what is drawn with its mark.
 */
#include "CompareBar.h"

#include "Strings.h"

#include <QBrush>
#include <QCheckBox>
#include <QColor>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSignalBlocker>

namespace olven::viewer::qt {

QVariant MarkBackground(logic::TCompareMark Mark) {
    const logic::TMarkColour Colour = logic::MarkColour(Mark);
    // To a Qt view an invalid QVariant means no background of its own, so the view keeps its
    // normal one.
    if (!Colour.Shown)
        return QVariant();
    return QBrush(QColor(Colour.Red, Colour.Green, Colour.Blue));
}

TCompareBar::TCompareBar(QWidget* Parent) : QWidget(Parent) {
    setObjectName(QStringLiteral("pnlCompare"));
    lblCompare = new QLabel(this);
    lblCompare->setObjectName(QStringLiteral("lblCompare"));
    lblCompare->setWordWrap(true);
    lblCompare->setTextInteractionFlags(Qt::TextSelectableByMouse);
    auto* Legend = new QHBoxLayout();
    Legend->setSpacing(2);
    for (const logic::TLegendItem& Item : logic::CompareLegend) {
        auto* Label = new QLabel(QString::fromUtf8(Item.Caption), this);
        // The list's size before the append numbers the names: lblLegend0 to lblLegend4 for the
        // five legend items.
        Label->setObjectName(QStringLiteral("lblLegend") + QString::number(lblLegend.size()));
        Label->setFrameShape(QFrame::Box);
        Label->setMargin(1);
        // The marks' own colours behind the window's text colour, as the
        // views draw them.
        const logic::TMarkColour Colour = logic::MarkColour(Item.Mark);
        if (Colour.Shown) {
            Label->setAutoFillBackground(true);
            QPalette Palette = Label->palette();
            Palette.setColor(QPalette::Window, QColor(Colour.Red, Colour.Green, Colour.Blue));
            // Set along with the tint, because a dark theme's light text would be hard to read on
            // a pale background.
            Palette.setColor(QPalette::WindowText, Qt::black);
            Label->setPalette(Palette);
        }
        Legend->addWidget(Label);
        lblLegend << Label;
    }
    chkChangesOnly = new QCheckBox(QString::fromUtf8(str::CheckChangesOnly), this);
    chkChangesOnly->setObjectName(QStringLiteral("chkChangesOnly"));
    btnCompareContents = new QPushButton(QString::fromUtf8(str::ButtonCompareContents), this);
    btnCompareContents->setObjectName(QStringLiteral("btnCompareContents"));
    btnEndCompare = new QPushButton(QString::fromUtf8(str::ButtonEndCompare), this);
    btnEndCompare->setObjectName(QStringLiteral("btnEndCompare"));

    // Above: the summary, and the two commands at the right; below: the
    // filter and the legend.
    auto* Grid = new QGridLayout(this);
    Grid->setContentsMargins(0, 0, 0, 0);
    Grid->setHorizontalSpacing(7);
    Grid->setVerticalSpacing(3);
    Grid->addWidget(lblCompare, 0, 0, 1, 2);
    Grid->addWidget(btnCompareContents, 0, 2);
    Grid->addWidget(btnEndCompare, 0, 3);
    // The filter goes in front of the labels already added, and the spacing at index 1 then falls
    // between it and the first label.
    Legend->insertWidget(0, chkChangesOnly);
    Legend->insertSpacing(1, 7);
    Legend->addStretch(1);
    Grid->addLayout(Legend, 1, 0, 1, 4);
    Grid->setColumnStretch(1, 1);
    hide();
}

void TCompareBar::Show(const logic::TComparisonBar& Bar) {
    lblCompare->setText(QString::fromStdString(Bar.Summary));
    {
        // Keeps the check box from signalling a change made here as if the user had clicked it.
        const QSignalBlocker Quiet(chkChangesOnly);
        chkChangesOnly->setChecked(Bar.ChangesOnly);
    }
    btnCompareContents->setEnabled(!Bar.ContentsCompared);
    setVisible(Bar.Shown);
}

} // namespace olven::viewer::qt
