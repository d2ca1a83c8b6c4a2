// What the window hands to the desktop and takes from it: the file URLs a
// drag offers and the drop of a volume file onto the window. The copies
// handed out live in the logic's scratch folder (ScratchFolder.h).
#pragma once

#include <QDropEvent>
#include <QMimeData>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <functional>

namespace olven::viewer::qt {

// Opens a file with the desktop's default program for its kind; false when
// the desktop found none. QDesktopServices in the program, a recorder in tests.
using TDesktopOpener = std::function<bool(const QUrl& File)>;

// Data of a drag offering Paths as local file URLs (text/uri-list), in order.
QMimeData* FileUrlMimeData(const QStringList& Paths);

// The local file a drop offers as a volume: the first URL when it names an
// existing local file; empty otherwise. Anything else dropped is refused.
QString DroppedVolume(const QMimeData* Data);

// Accepts drags of a volume file onto the window it watches and passes a
// dropped one to Open; the window keeps every other event. A drag that
// started in this program (rows dragged out and let go over the window) and
// a file Refused names (the window's own copies) are not taken.
class TVolumeDropFilter : public QObject {
public:
    TVolumeDropFilter(QObject* Parent, std::function<void(const QString& Path)> Open,
                      std::function<bool(const QString& Path)> Refused)
        : QObject(Parent), FOpen(std::move(Open)), FRefused(std::move(Refused)) {}

protected:
    bool eventFilter(QObject* Watched, QEvent* Event) override;

private:
    QString Volume(const QDropEvent& Event) const;

    std::function<void(const QString& Path)> FOpen;
    std::function<bool(const QString& Path)> FRefused;
};

} // namespace olven::viewer::qt
