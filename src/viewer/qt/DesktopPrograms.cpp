/*
 * Finds programs through the desktop entries on disk and starts one on a file. A file's MIME types
 * select among the entries, which are read afresh at each request; DesktopCommand turns the chosen
 * program's Exec line into an argument list, and StartWatched spawns that without a shell. A
 * detached thread then reads the child's error output, collects its exit status and reports a
 * failure through the callback. DesktopHasDefault stands apart: it asks xdg-mime and blocks its
 * caller meanwhile.
 */
#include "DesktopPrograms.h"

#include "Format.h"
#include "Strings.h"

#include <QDir>
#include <QFile>
#include <QMimeDatabase>
#include <QProcess>
#include <QSet>
#include <QSettings>
#include <QStandardPaths>
#include <QTextStream>
#include <QUrl>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <map>
#include <thread>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

// POSIX leaves this declaration to the program; StartWatched passes it on so that the child gets
// the viewer's environment.
extern char** environ;

namespace olven::viewer::qt {

namespace {

// The keys of a desktop entry's [Desktop Entry] group. QSettings would read
// its ";" lists and "\s" escapes its own way, so the lines are read here.
std::map<QString, QString> ReadDesktopEntry(const QString& Path) {
    std::map<QString, QString> Keys;
    QFile File(Path);
    if (!File.open(QIODevice::ReadOnly | QIODevice::Text))
        return Keys;
    QTextStream In(&File);
    bool InGroup = false;
    while (!In.atEnd()) {
        const QString Line = In.readLine().trimmed();
        if (Line.startsWith(QLatin1Char('['))) {
            // Keys of other groups are skipped, such as an action's own Name and Exec, which would
            // otherwise mix with the program's.
            InGroup = Line == QLatin1String("[Desktop Entry]");
            continue;
        }
        const qsizetype Equals = Line.indexOf(QLatin1Char('='));
        if (!InGroup || Line.startsWith(QLatin1Char('#')) || Equals <= 0)
            continue;
        const QString Key = Line.left(Equals).trimmed();
        // The first of two equal keys wins. A translated key such as Name[de] is a key of its own,
        // so Name stays the untranslated one.
        if (Keys.find(Key) == Keys.end())
            Keys.emplace(Key, Line.mid(Equals + 1).trimmed());
    }
    return Keys;
}

QString Value(const std::map<QString, QString>& Keys, const char* Key) {
    const auto Found = Keys.find(QString::fromLatin1(Key));
    return Found == Keys.end() ? QString() : Found->second;
}

} // namespace

QStringList DesktopDataDirs() {
    QStringList Dirs;
    const QString Home = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    if (!Home.isEmpty())
        Dirs << Home;
    // The user's folder is normally among these too; the check keeps it from being listed twice.
    for (const QString& Dir : QStandardPaths::standardLocations(QStandardPaths::GenericDataLocation))
        if (!Dirs.contains(Dir))
            Dirs << Dir;
    return Dirs;
}

QStringList DesktopTypesOf(const QString& File) {
    const QMimeType Type = QMimeDatabase().mimeTypeForFile(File);
    QStringList Types{Type.name()};
    for (const QString& Parent : Type.allAncestors())
        if (!Types.contains(Parent))
            Types << Parent;
    return Types;
}

namespace {

using TDesktopEntries = std::map<QString, std::map<QString, QString>>;

// Every entry by its name below "applications" (subfolders join with "-"),
// the first folder winning.
TDesktopEntries ReadDesktopEntries(const QStringList& DataDirs) {
    TDesktopEntries Entries;
    for (const QString& Data : DataDirs) {
        const QString Root = Data + QStringLiteral("/applications");
        QStringList Pending{Root};
        while (!Pending.isEmpty()) {
            const QString Folder = Pending.takeLast();
            const QDir Dir(Folder);
            for (const QFileInfo& Item :
                 Dir.entryInfoList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name)) {
                // Linked folders are not entered, so a link back to a parent cannot make the walk
                // endless.
                if (Item.isDir() && !Item.isSymLink()) {
                    Pending << Item.filePath();
                    continue;
                }
                if (Item.suffix() != QLatin1String("desktop"))
                    continue;
                // For example, applications/kde/foo.desktop gets the name kde-foo.desktop.
                QString Id = QDir(Root).relativeFilePath(Item.filePath());
                Id.replace(QLatin1Char('/'), QLatin1Char('-'));
                // Hidden entries are stored as well: one with Hidden=true in an earlier folder
                // must still take the name, or the later folder's entry would show up. AddPrograms
                // filters them out afterwards.
                if (Entries.find(Id) == Entries.end())
                    Entries.emplace(Id, ReadDesktopEntry(Item.filePath()));
            }
        }
    }
    return Entries;
}

// The programs of Entries for Types in their order (null: every one), by
// name within a type, each once.
void AddPrograms(const TDesktopEntries& Entries, const QStringList* Types, QSet<QString>& Taken,
                 QList<TDesktopProgram>& Programs) {
    const QStringList Every{QString()};
    // Without Types the loop runs once, with a null string that is never compared.
    for (const QString& Type : Types != nullptr ? *Types : Every) {
        std::map<QString, TDesktopProgram> ForType; // by name
        for (const auto& [Id, Keys] : Entries) {
            if (Taken.contains(Id) || Value(Keys, "Type") != QLatin1String("Application") ||
                Value(Keys, "Hidden") == QLatin1String("true") ||
                Value(Keys, "NoDisplay") == QLatin1String("true") || Value(Keys, "Exec").isEmpty())
                continue;
            if (Types != nullptr &&
                !Value(Keys, "MimeType").split(QLatin1Char(';'), Qt::SkipEmptyParts).contains(Type))
                continue;
            // Marked only after all the checks, so an entry that fails for this type can still be
            // taken for a later one. A program registered for both text/html and text/plain
            // appears under whichever comes first in Types.
            Taken.insert(Id);
            const QString Name = Value(Keys, "Name").isEmpty() ? Id : Value(Keys, "Name");
            // The Id in the key keeps two programs of the same name apart. The order is by
            // character code, so "Zed" comes before "atom".
            ForType.emplace(Name + QLatin1Char('\n') + Id, TDesktopProgram{Name, Value(Keys, "Exec")});
        }
        for (const auto& [Key, Program] : ForType)
            Programs << Program;
    }
}

} // namespace

QList<TDesktopProgram> DesktopProgramsFor(const QStringList& Types, const QStringList& DataDirs) {
    QList<TDesktopProgram> Programs;
    QSet<QString> Taken;
    AddPrograms(ReadDesktopEntries(DataDirs), &Types, Taken, Programs);
    return Programs;
}

QList<TDesktopProgram> DesktopProgramsToOffer(const QStringList& Types, const QStringList& DataDirs) {
    QStringList All = Types;
    const bool Text = std::any_of(Types.begin(), Types.end(), [](const QString& Type) {
        return Type.startsWith(QLatin1String("text/"));
    });
    // Types of text/html alone become text/html, text/plain, application/octet-stream; image/png
    // gets only the last one added.
    for (const QString& Parent :
         {Text ? QStringLiteral("text/plain") : QString(), QStringLiteral("application/octet-stream")})
        if (!Parent.isEmpty() && !All.contains(Parent))
            All << Parent;
    const TDesktopEntries Entries = ReadDesktopEntries(DataDirs);
    QList<TDesktopProgram> Programs;
    QSet<QString> Taken;
    AddPrograms(Entries, &All, Taken, Programs);
    // Sharing Taken with the first pass limits this one to programs not listed yet.
    AddPrograms(Entries, nullptr, Taken, Programs);
    return Programs;
}

QStringList DesktopCommand(const TDesktopProgram& Program, const QString& File) {
    // Quoting as the desktop entry format has it: double quotes around an
    // argument, a backslash before ", `, $ and \ inside them.
    QStringList Words;
    QString Word;
    bool Quoted = false, InWord = false;
    const QString& Line = Program.Exec;
    for (qsizetype I = 0; I < Line.size(); ++I) {
        const QChar C = Line[I];
        if (Quoted) {
            if (C == QLatin1Char('\\') && I + 1 < Line.size())
                Word += Line[++I];
            else if (C == QLatin1Char('"'))
                Quoted = false;
            else
                Word += C;
        } else if (C == QLatin1Char('"')) {
            // InWord is set by the quote itself, so "" counts as an empty argument. A closing
            // quote does not end the word: "a b"c is the single argument a bc.
            Quoted = InWord = true;
        } else if (C.isSpace()) {
            if (InWord)
                Words << Word;
            Word.clear();
            InWord = false;
        } else {
            Word += C;
            InWord = true;
        }
    }
    if (InWord)
        Words << Word;
    QStringList Command;
    bool FilePut = false;
    for (const QString& W : Words) {
        if (W == QLatin1String("%f") || W == QLatin1String("%F")) {
            Command << File;
            FilePut = true;
            continue;
        }
        if (W == QLatin1String("%u") || W == QLatin1String("%U")) {
            Command << QString::fromUtf8(QUrl::fromLocalFile(File).toEncoded());
            FilePut = true;
            continue;
        }
        // Other field codes stand for nothing here; "%%" is a percent sign.
        QString Expanded;
        for (qsizetype I = 0; I < W.size(); ++I) {
            if (W[I] == QLatin1Char('%') && I + 1 < W.size()) {
                if (W[++I] == QLatin1Char('%'))
                    Expanded += QLatin1Char('%');
                continue;
            }
            Expanded += W[I];
        }
        // A word made up only of dropped codes, such as %i, disappears, while one written as ""
        // stays an empty argument. "100%%" becomes 100%.
        if (!Expanded.isEmpty() || W.isEmpty())
            Command << Expanded;
    }
    // Checked before the file is appended, or an Exec line without words would end up starting the
    // file itself.
    if (Command.isEmpty())
        return {};
    // With no file code in the line the file goes last: "edit --new" gives edit, --new, File.
    if (!FilePut)
        Command << File;
    return Command;
}

bool StartWatched(const QStringList& Command, std::function<void(const QString& Reason)> Failed,
                  QString& Reason) {
    if (Command.isEmpty() || Command.constFirst().isEmpty()) {
        Reason = QString::fromLocal8Bit(std::strerror(ENOENT));
        return false;
    }
    // Owns the bytes Arguments points into, so it must stay unchanged from the taking of the
    // pointers until the spawn returns.
    std::vector<QByteArray> Words;
    for (const QString& Word : Command)
        Words.push_back(Word.toLocal8Bit());
    std::vector<char*> Arguments;
    for (QByteArray& Word : Words)
        Arguments.push_back(Word.data());
    Arguments.push_back(nullptr);
    int Errors[2];
    // Close-on-exec keeps other programs started meanwhile from holding the write end open, which
    // would delay the reader's end of file. The child's copy made by adddup2 as descriptor 2 does
    // not carry the flag and survives the exec. The viewer's own write end is closed after the
    // spawn for the same reason.
    if (::pipe2(Errors, O_CLOEXEC) != 0) {
        Reason = QString::fromLocal8Bit(std::strerror(errno));
        return false;
    }
    posix_spawn_file_actions_t Actions;
    posix_spawn_file_actions_init(&Actions);
    posix_spawn_file_actions_addopen(&Actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&Actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_adddup2(&Actions, Errors[1], 2);
    pid_t Child = 0;
    const int Spawned = ::posix_spawnp(&Child, Arguments[0], &Actions, nullptr, Arguments.data(), environ);
    posix_spawn_file_actions_destroy(&Actions);
    ::close(Errors[1]);
    if (Spawned != 0) {
        ::close(Errors[0]);
        // posix_spawnp returns the error number instead of setting errno.
        Reason = QString::fromLocal8Bit(std::strerror(Spawned));
        return false;
    }
    // Waits for the program however long it runs (a program a desktop runs
    // in the foreground ends with the user's work in it); the end of the
    // viewer ends the wait, never the program.
    std::thread([Child, Read = Errors[0], Failed = std::move(Failed), Name = Command.constFirst()] {
        // The output is drained before waitpid, since a child that fills the pipe with nobody
        // reading would block and never end.
        QByteArray Said;
        char Buffer[4096];
        for (;;) {
            const ssize_t Got = ::read(Read, Buffer, sizeof Buffer);
            if (Got < 0 && errno == EINTR)
                continue;
            if (Got <= 0)
                break;
            // The end of what it said is what says why it ended.
            Said.append(Buffer, static_cast<qsizetype>(Got));
            // Bounds the memory for a talkative program: 8000 bytes held and 1000 more make 9000,
            // of which the first 4904 go and the last 4096 stay.
            if (Said.size() > 8192)
                Said.remove(0, Said.size() - 4096);
        }
        ::close(Read);
        int Status = 0;
        // Collects the child, which would otherwise remain a zombie; a signal that interrupts the
        // wait just repeats it.
        while (::waitpid(Child, &Status, 0) < 0 && errno == EINTR) {
        }
        if (WIFEXITED(Status) && WEXITSTATUS(Status) == 0)
            return;
        const QStringList Lines = QString::fromLocal8Bit(Said).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        QString Why = Lines.isEmpty() ? QString() : Lines.constLast().trimmed();
        // Reached when nothing was written or the last line is only blanks. A signal is given as
        // 128 plus its number, as shells do: SIGKILL, 9, reads as 137.
        if (Why.isEmpty())
            Why = QString::fromStdString(
                Format(str::ProgramEndedWithStatus,
                       {Name.toStdString(),
                        std::to_string(WIFEXITED(Status) ? WEXITSTATUS(Status) : 128 + WTERMSIG(Status))}));
        // Runs on this thread, not the caller's, and possibly much later: a callback that touches
        // widgets has to pass the reason on to the GUI thread, and what it captures must still be
        // alive.
        if (Failed)
            Failed(Why);
    }).detach();
    return true;
}

TDefaultProgram DesktopHasDefault(const QStringList& Types) {
    const QString Tool = QStandardPaths::findExecutable(QStringLiteral("xdg-mime"));
    if (Tool.isEmpty())
        return TDefaultProgram::Unknown;
    for (const QString& Type : Types) {
        QProcess Query;
        Query.start(Tool, {QStringLiteral("query"), QStringLiteral("default"), Type});
        // Also false when the tool could not be started. The wait applies to each type, so several
        // slow answers add up.
        if (!Query.waitForFinished(5000)) {
            Query.kill();
            // Gives the killed process a moment to be collected before Query is destroyed.
            Query.waitForFinished(1000);
            return TDefaultProgram::Unknown;
        }
        // Only a crash counts here; after a nonzero exit code the output still decides.
        if (Query.exitStatus() != QProcess::NormalExit)
            return TDefaultProgram::Unknown;
        if (!Query.readAllStandardOutput().trimmed().isEmpty())
            return TDefaultProgram::Yes;
    }
    // Every type was asked and none had an answer; an empty Types ends here too.
    return TDefaultProgram::No;
}

} // namespace olven::viewer::qt
