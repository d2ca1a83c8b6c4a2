/*
 * Paints each picture once, when the list is constructed, and wraps it in an icon that the models
 * hand to the views. The drawing functions share a transparent canvas and the folder colours, and
 * paint from back to front, so later shapes cover earlier ones. Pixmaps need a running
 * QGuiApplication, so the list has to be created after it.
 */
#include "ImageList.h"

#include <QPainter>
#include <QPainterPath>

namespace olven::viewer::qt {

namespace {

const QColor Outline(0x80, 0x60, 0x00);
const QColor FolderBack(0xE8, 0xB8, 0x30);
const QColor FolderFront(0xFF, 0xD8, 0x50);

QPixmap NewPixmap() {
    QPixmap Pixmap(TImageList::ImageSize, TImageList::ImageSize);
    // A new pixmap has undefined content, so it must be cleared before painting.
    Pixmap.fill(Qt::transparent);
    return Pixmap;
}

QPixmap ClosedFolder() {
    QPixmap Pixmap = NewPixmap();
    QPainter P(&Pixmap);
    P.setPen(Outline);
    // The tab, then the body.
    P.setBrush(FolderBack);
    P.drawRect(1, 3, 5, 2);
    P.setBrush(FolderFront);
    // The outline adds one pixel to the given size: width 13 from x = 1 reaches x = 14.
    P.drawRect(1, 4, 13, 9);
    P.setPen(QColor(0xFF, 0xF0, 0xA0));
    P.drawLine(2, 5, 13, 5);
    return Pixmap;
}

QPixmap OpenFolder() {
    QPixmap Pixmap = NewPixmap();
    QPainter P(&Pixmap);
    P.setRenderHint(QPainter::Antialiasing, false);
    P.setPen(Outline);
    // The back of the folder with its tab.
    P.setBrush(FolderBack);
    P.drawRect(1, 3, 5, 2);
    P.drawRect(1, 4, 12, 9);
    // The front flap, tilted open.
    QPainterPath Flap;
    Flap.moveTo(1, 13);
    Flap.lineTo(4, 7);
    Flap.lineTo(15, 7);
    Flap.lineTo(12, 13);
    Flap.closeSubpath();
    P.setBrush(FolderFront);
    P.drawPath(Flap);
    return Pixmap;
}

QPixmap Page() {
    QPixmap Pixmap = NewPixmap();
    QPainter P(&Pixmap);
    P.setPen(QColor(0x60, 0x60, 0x60));
    P.setBrush(Qt::white);
    // The sheet with its top right corner cut off, then the fold.
    QPainterPath Sheet;
    Sheet.moveTo(2, 0);
    Sheet.lineTo(10, 0);
    Sheet.lineTo(13, 3);
    Sheet.lineTo(13, 15);
    Sheet.lineTo(2, 15);
    Sheet.closeSubpath();
    P.drawPath(Sheet);
    P.setBrush(QColor(0xD0, 0xD0, 0xD0));
    P.drawPolygon(QPolygon({QPoint(10, 0), QPoint(10, 3), QPoint(13, 3)}));
    // Lines of text.
    P.setPen(QColor(0x40, 0x40, 0xA0));
    // Five lines, at Y 5, 7, 9, 11 and 13; the last ends at x = 8 like the end of a paragraph.
    for (int Y = 5; Y <= 13; Y += 2)
        P.drawLine(4, Y, Y == 13 ? 8 : 11, Y);
    return Pixmap;
}

} // namespace

TImageList::TImageList(QObject* Parent) : QObject(Parent) {
    setObjectName(QStringLiteral("imgFileView"));
    // The order must match TImageIndex, whose values index both arrays.
    FPixmaps = {ClosedFolder(), OpenFolder(), Page()};
    for (std::size_t I = 0; I < FPixmaps.size(); ++I)
        FIcons[I] = QIcon(FPixmaps[I]);
}

} // namespace olven::viewer::qt
