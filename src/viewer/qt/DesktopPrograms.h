// The desktop's programs for a kind of file, as its desktop entries register
// them: whether one is the default, the programs offered by Open With, and
// the command line that starts one on a file.
#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>

namespace olven::viewer::qt {

struct TDesktopProgram {
    QString Name; // as the desktop entry names it
    QString Exec; // its command line, field codes not yet expanded
};

// The folders holding "applications" of desktop entries, the user's first.
QStringList DesktopDataDirs();

// The MIME type of File by its name and content, and the types it derives
// from, most specific first.
QStringList DesktopTypesOf(const QString& File);

// The programs whose desktop entries in DataDirs register one of Types, each
// once, in the order of Types and then of their names; entries hidden or not
// shown are left out, and an entry of the same name in an earlier folder
// hides a later one.
QList<TDesktopProgram> DesktopProgramsFor(const QStringList& Types, const QStringList& DataDirs);

// What Open With offers for a file of Types (most specific first): the
// programs for each of them, then those for the types every file of them
// derives from (text/plain for text, application/octet-stream for all), then
// every other program the desktop has, by name; each once.
QList<TDesktopProgram> DesktopProgramsToOffer(const QStringList& Types, const QStringList& DataDirs);

// The arguments that start Program on File: its Exec line split as the
// desktop entry format quotes it, the file put for %f, %F, %u or %U (its URL
// for the latter two) and the other field codes dropped. Empty when the line
// holds nothing to start.
QStringList DesktopCommand(const TDesktopProgram& Program, const QString& File);

// Starts Command (its program first) without waiting for it, its input and
// output on /dev/null and its errors read; when it ends with a failure (an
// exit status other than 0, or a signal) Failed runs, on a thread of its
// own, with the reason: the last line it wrote to its errors, else its exit
// status. The program is never stopped by the viewer. False, with Reason,
// when it cannot be started.
bool StartWatched(const QStringList& Command, std::function<void(const QString& Reason)> Failed,
                  QString& Reason);

enum class TDefaultProgram { Yes, No, Unknown };

// Whether the desktop names a default program for one of Types, asked of
// xdg-mime; Unknown where that cannot be asked.
TDefaultProgram DesktopHasDefault(const QStringList& Types);

} // namespace olven::viewer::qt
