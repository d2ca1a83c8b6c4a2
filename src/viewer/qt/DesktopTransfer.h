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

// The local files a drop offers, in its order: the path of each URL, empty
// for one that names no local file.
QStringList DroppedPaths(const QMimeData* Data);

// Accepts drags of a volume file onto the window it watches and passes a
// dropped one to Open, or to Compare when it was dropped with Ctrl held (and
// Compare is set); the window keeps every other event. Volume says which of
// the dropped paths is the volume (empty for none); a drag that started in
// this program (rows dragged out and let go over the window) is not taken.
class TVolumeDropFilter : public QObject {
public:
    TVolumeDropFilter(QObject* Parent, std::function<void(const QString& Path)> Open,
                      std::function<QString(const QStringList& Paths)> Volume,
                      std::function<void(const QString& Path)> Compare = {})
        : QObject(Parent), FOpen(std::move(Open)), FVolume(std::move(Volume)), FCompare(std::move(Compare)) {}

protected:
    bool eventFilter(QObject* Watched, QEvent* Event) override;

private:
    QString Volume(const QDropEvent& Event) const;

    std::function<void(const QString& Path)> FOpen;
    std::function<QString(const QStringList& Paths)> FVolume;
    std::function<void(const QString& Path)> FCompare;
};

} // namespace olven::viewer::qt
