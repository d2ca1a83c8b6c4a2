/*
 * Builds the URL list a drag carries and turns the URL list of a drop back into absolute paths.
 * The event filter puts drags and drops through the same test: a drag from another program whose
 * paths the volume callback maps to a non-empty path is accepted as a copy, and any other event
 * goes on to the base filter. An accepted drop calls back later, from the event loop.
 */
#include "DesktopTransfer.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>

namespace olven::viewer::qt {

QMimeData* FileUrlMimeData(const QStringList& Paths) {
    QList<QUrl> Urls;
    for (const QString& Path : Paths)
        Urls << QUrl::fromLocalFile(Path);
    auto* Data = new QMimeData;
    Data->setUrls(Urls);
    return Data;
}

QStringList DroppedPaths(const QMimeData* Data) {
    QStringList Paths;
    if (Data != nullptr && Data->hasUrls())
        for (const QUrl& Url : Data->urls())
            Paths << (Url.isLocalFile() ? QFileInfo(Url.toLocalFile()).absoluteFilePath() : QString());
    return Paths;
}

QString TVolumeDropFilter::Volume(const QDropEvent& Event) const {
    if (Event.source() != nullptr)
        return QString();
    return FVolume(DroppedPaths(Event.mimeData()));
}

bool TVolumeDropFilter::eventFilter(QObject* Watched, QEvent* Event) {
    switch (Event->type()) {
    case QEvent::DragEnter:
    case QEvent::DragMove: {
        // Enter and move events derive from QDropEvent, so one cast serves both cases.
        auto* Drag = static_cast<QDropEvent*>(Event);
        if (Volume(*Drag).isEmpty())
            return QObject::eventFilter(Watched, Event);
        // Forced to a copy, so the source is not told that its file was moved.
        Drag->setDropAction(Qt::CopyAction);
        Drag->accept();
        return true;
    }
    case QEvent::Drop: {
        auto* Drop = static_cast<QDropEvent*>(Event);
        const QString Path = Volume(*Drop);
        if (Path.isEmpty())
            return QObject::eventFilter(Watched, Event);
        Drop->setDropAction(Qt::CopyAction);
        Drop->accept();
        // Opened once the drop has ended: opening may show the log modally,
        // which must not hold up the program the drag came from.
        const bool Compare = FCompare && (Drop->modifiers() & Qt::ControlModifier) != 0;
        // Path and Compare are captured by value because the event is gone when the call runs.
        // With this as context, Qt discards the call if the filter is destroyed first.
        QMetaObject::invokeMethod(
            this, [this, Path, Compare] { (Compare ? FCompare : FOpen)(Path); }, Qt::QueuedConnection);
        return true;
    }
    default:
        return QObject::eventFilter(Watched, Event);
    }
}

} // namespace olven::viewer::qt
