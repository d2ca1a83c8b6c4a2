// What the window hands to the desktop and takes from it: the private folder
// that receives the copies opened with the default program or dragged out,
// the file URLs a drag offers, and the drop of a volume file onto the window.
#pragma once

#include <QDropEvent>
#include <QMimeData>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QUrl>

#include <functional>
#include <memory>

namespace olven::viewer {

// Opens a file with the desktop's default program for its kind; false when
// the desktop found none. QDesktopServices in the program, a recorder in tests.
using TDesktopOpener = std::function<bool(const QUrl& File)>;

// A folder of the user's own (mode 0700) below the system's temporary folder,
// made when it is first needed and removed with its contents when this object
// goes at the end of the program. Each extraction gets a new subfolder, so a
// copy handed to another program is neither overwritten nor removed while
// this one runs, however often the same entry is handed out again.
class TScratchFolder {
public:
    TScratchFolder() = default;
    TScratchFolder(const TScratchFolder&) = delete;
    TScratchFolder& operator=(const TScratchFolder&) = delete;

    // A new empty folder for one extraction. Throws EExtractError when the
    // folder cannot be made.
    QString NewFolder();
    // The private folder; empty until the first NewFolder.
    QString Path() const;

private:
    std::unique_ptr<QTemporaryDir> FDir;
    unsigned FNext = 0;
};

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

// True when Path lies inside Folder (not Folder itself); false for an empty
// Folder.
bool IsInsideFolder(const QString& Path, const QString& Folder);

} // namespace olven::viewer
