// The command line and the root-path rules: pure functions over text.
#include "CommandLine.h"
#include "Strings.h"
#include "Version.h"

#include <QTest>

using namespace olven::viewer;
using namespace olven::viewer::qt;

namespace {

// Text goes through UTF-8 in both directions here and in the two helpers below, so names beyond
// ASCII in the tables reach the tested functions unchanged.
QStringList ToList(const std::vector<std::string>& Items) {
    QStringList List;
    for (const std::string& Item : Items)
        List << QString::fromStdString(Item);
    return List;
}

std::vector<std::string> FromList(const QStringList& List) {
    std::vector<std::string> Items;
    for (const QString& Item : List)
        Items.push_back(Item.toStdString());
    return Items;
}

// QCOMPARE prints both values of a QString comparison that fails, which makes a wrong path
// readable in the test's output.
QString Q(const std::string& Text) {
    return QString::fromStdString(Text);
}

// The separator styles a table row is written in.
const TPathStyle& Style(const QString& Name) {
    // Tables name the style as text, which a QTest column can hold without registering a type.
    // Whatever isn't exactly "windows" gets the POSIX style.
    return Name == QLatin1String("windows") ? WindowsPaths : PosixPaths;
}

} // namespace

// Tests come in pairs: QTest runs the slot ending in _data to fill a table, then the slot of the
// plain name once per row. QFETCH finds a column by its name and type, so a column and the
// variable that fetches it must be changed together. Both path styles are passed in as parameters,
// so the Windows rows run on any platform.
class TCommandLineTest : public QObject {
    Q_OBJECT
private slots:
    void parse_data();
    void parse();
    void hereOption_data();
    void hereOption();
    void split_data();
    void split();
    void rootPathOnOpen_data();
    void rootPathOnOpen();
    void rootPathOnClose_data();
    void rootPathOnClose();
    void namesMatchIgnoresLetterCase_data();
    void namesMatchIgnoresLetterCase();
    void infoRequest_data();
    void infoRequest();
    void aboutBoxShowsTheProgramVersion();
};

// The rows rest on three rules. The option counts only in first place, the next two arguments are
// the volume and the root, and a root that is missing or empty is the volume's path without its
// extension. An extension starts at the last dot, provided no separator follows that dot.
void TCommandLineTest::parse_data() {
    QTest::addColumn<QString>("separators");
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<bool>("extractAll");
    QTest::addColumn<QString>("fileName");
    QTest::addColumn<QString>("rootPath");

    const QString W = QStringLiteral("windows");
    const QString P = QStringLiteral("posix");
    QTest::newRow("no arguments") << W << QStringList{} << false << ""
                                  << "";
    QTest::newRow("option alone") << W << QStringList{"--extract-all"} << true << ""
                                  << "";
    QTest::newRow("option and volume") << W << QStringList{"--extract-all", "vol.pak"} << true << "vol.pak"
                                       << "vol";
    // The quotes are gone by the time arguments are a list, so the blank is simply part of the
    // path.
    QTest::newRow("quoted path with a space")
        << W << QStringList{"--extract-all", "C:\\My Games\\data.pak"} << true << "C:\\My Games\\data.pak"
        << "C:\\My Games\\data";
    // A root that is given is taken as it stands and not derived from the volume.
    QTest::newRow("option, volume and root")
        << W << QStringList{"--extract-all", "vol.pak", "D:\\out"} << true << "vol.pak"
        << "D:\\out";
    // By then the volume and the root are both filled, so the option is surplus and turns nothing
    // on.
    QTest::newRow("option third is ignored")
        << W << QStringList{"vol.pak", "D:\\out", "--extract-all"} << false << "vol.pak"
        << "D:\\out";
    // The comparison is exact. A different spelling is an ordinary argument, so it becomes the
    // volume and "vol.pak" moves on to be the root.
    QTest::newRow("option in other letter case")
        << W << QStringList{"--Extract-All", "vol.pak"} << false << "--Extract-All"
        << "vol.pak";
    // Only "a.pak" and "r" have a place; "x" and "y" are dropped without an error.
    QTest::newRow("further arguments ignored")
        << W << QStringList{"--extract-all", "a.pak", "r", "x", "y"} << true << "a.pak"
        << "r";
    QTest::newRow("no extension") << W << QStringList{"C:\\g\\data"} << false << "C:\\g\\data"
                                  << "C:\\g\\data";
    // The last dot stands before the last backslash and so belongs to the folder. Cutting there
    // would give "C:\a" instead of the whole path.
    QTest::newRow("dot in a folder name") << W << QStringList{"C:\\a.b\\vol"} << false << "C:\\a.b\\vol"
                                          << "C:\\a.b\\vol";
    // A colon ends the search for an extension just as a backslash does, so the dot in "a.b" is
    // left alone.
    QTest::newRow("dot before a drive colon") << W << QStringList{"a.b:vol"} << false << "a.b:vol"
                                              << "a.b:vol";
    // Here the slash doesn't stop the search, so ".b/vol" as a whole is taken for the extension
    // and "C:\a" remains. The same shape with a slash in the POSIX rows keeps its full path.
    QTest::newRow("slash is no separator on Windows")
        << W << QStringList{"C:\\a.b/vol"} << false << "C:\\a.b/vol"
        << "C:\\a";
    // An empty string counts as no root, so "x.pak" still yields "x".
    QTest::newRow("empty root argument derives it") << W << QStringList{"x.pak", ""} << false << "x.pak"
                                                    << "x";

    QTest::newRow("posix: option and volume")
        << P << QStringList{"--extract-all", "vol.pak"} << true << "vol.pak"
        << "vol";
    QTest::newRow("posix: path with a space")
        << P << QStringList{"--extract-all", "/my games/data.pak"} << true << "/my games/data.pak"
        << "/my games/data";
    QTest::newRow("posix: dot in a folder name") << P << QStringList{"/a.b/vol"} << false << "/a.b/vol"
                                                 << "/a.b/vol";
    // The POSIX set holds the backslash and the colon besides the slash, so neither this path nor
    // the next one is cut at its dot.
    QTest::newRow("posix: backslash still separates")
        << P << QStringList{"/x/a.b\\vol"} << false << "/x/a.b\\vol"
        << "/x/a.b\\vol";
    QTest::newRow("posix: colon still separates") << P << QStringList{"a.b:vol"} << false << "a.b:vol"
                                                  << "a.b:vol";
    QTest::newRow("posix: option in other letter case")
        << P << QStringList{"--EXTRACT-ALL", "v.pak"} << false << "--EXTRACT-ALL"
        << "v.pak";
    // A dot right after the separator still starts an extension. Cutting ".pak" leaves the folder
    // with its trailing slash and no name.
    QTest::newRow("posix: a name that is only an extension")
        << P << QStringList{"/d/.pak"} << false << "/d/.pak"
        << "/d/";
}

void TCommandLineTest::parse() {
    QFETCH(QString, separators);
    QFETCH(QStringList, arguments);
    QFETCH(bool, extractAll);
    QFETCH(QString, fileName);
    QFETCH(QString, rootPath);
    // Only the characters that end the search for an extension differ between the two kinds of
    // rows; the option rules are the same for both.
    const std::string_view Separators =
        separators == QLatin1String("windows") ? WindowsExtensionSeparators : PosixExtensionSeparators;
    const TCommandLineOptions Options = ParseCommandLine(FromList(arguments), Separators);
    QCOMPARE(Options.ExtractAll, extractAll);
    QCOMPARE(Q(Options.FileName), fileName);
    QCOMPARE(Q(Options.RootPath), rootPath);
}

// The second option counts only directly after the first one. Anywhere else it is read as a volume
// or a root path, as the other rows show.
void TCommandLineTest::hereOption_data() {
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<bool>("here");
    QTest::addColumn<QString>("fileName");
    QTest::addColumn<QString>("rootPath");
    // The root stays empty although "/out" was given: with this option the folder is chosen later,
    // beside the volume, so an argument for it is not used.
    QTest::newRow("after the option")
        << QStringList{"--extract-all", "--here", "/g/a b.pak", "/out"} << true << "/g/a b.pak"
        << "";
    // Without the first option before it, the text becomes the volume and the real volume becomes
    // the root.
    QTest::newRow("first") << QStringList{"--here", "/g/v.pak"} << false << "--here"
                           << "/g/v.pak";
    // The place after the volume belongs to the root path, so the option lands there as plain
    // text.
    QTest::newRow("after the volume")
        << QStringList{"--extract-all", "/g/v.pak", "--here"} << false << "/g/v.pak"
        << "--here";
    QTest::newRow("other letter case") << QStringList{"--extract-all", "--HERE", "v.pak"} << false << "--HERE"
                                       << "v.pak";
}

void TCommandLineTest::hereOption() {
    QFETCH(QStringList, arguments);
    QFETCH(bool, here);
    QFETCH(QString, fileName);
    QFETCH(QString, rootPath);
    const TCommandLineOptions Options = ParseCommandLine(FromList(arguments), PosixExtensionSeparators);
    // The expected value is read from the row itself: true in the three rows that start with the
    // option, false in the row "first".
    QCOMPARE(Options.ExtractAll, arguments.first() == QLatin1String("--extract-all"));
    QCOMPARE(Options.Here, here);
    QCOMPARE(Q(Options.FileName), fileName);
    QCOMPARE(Q(Options.RootPath), rootPath);
    // The caller supplies the test for a taken name, so no disk is needed. Only "/g/v" counts as
    // taken, which makes the number 2 the first free one. This check doesn't depend on the row and
    // is repeated with each.
    QCOMPARE(
        Q(HereRootPath(
            "/g/v.pak", [](const std::string& Path) { return Path == "/g/v"; }, PosixExtensionSeparators)),
        QStringLiteral("/g/v (2)"));
}

// The input is one whole command line, and its first word, the program, stays in the result as the
// first argument.
void TCommandLineTest::split_data() {
    QTest::addColumn<QString>("commandLine");
    QTest::addColumn<QStringList>("arguments");

    QTest::newRow("empty") << "" << QStringList{};
    QTest::newRow("blanks only") << " \t " << QStringList{};
    QTest::newRow("program and two") << "viewer.exe --extract-all vol.pak"
                                     << QStringList{"viewer.exe", "--extract-all", "vol.pak"};
    QTest::newRow("quoted path") << "p.exe --extract-all \"C:\\My Games\\data.pak\""
                                 << QStringList{"p.exe", "--extract-all", "C:\\My Games\\data.pak"};
    // A quote only switches the protection of blanks on or off and is itself dropped. It doesn't
    // end the argument, so a, b c and d join to "ab cd".
    QTest::newRow("quotes inside an argument") << "p a\"b c\"d" << QStringList{"p", "ab cd"};
    // A pair of quotes starts an argument even with nothing inside. Otherwise an empty root path
    // would vanish and the following argument would take its place.
    QTest::newRow("empty quotes are an empty argument") << "p \"\" x" << QStringList{"p", "", "x"};
    // A missing end quote is no error: the rest of the line, blanks included, becomes the last
    // argument.
    QTest::newRow("unclosed quote runs to the end") << "p \"a b" << QStringList{"p", "a b"};
    // Tab, newline and the byte 1 all separate like a blank. The literal is written in two pieces
    // because a hex escape takes every hex digit that follows, so the "c" would otherwise become
    // part of it.
    QTest::newRow("control characters separate") << "p\ta\nb\x01"
                                                    "c"
                                                 << QStringList{"p", "a", "b", "c"};
    // Several blanks count as one separator, and blanks at either end make no empty arguments.
    QTest::newRow("runs of blanks") << "  p   a  " << QStringList{"p", "a"};
    // Where char is signed, the bytes of an accented letter are negative and so less than a blank.
    // A plain "not above a blank" comparison would split the word at them.
    QTest::newRow("8-bit bytes are no blanks") << QString::fromUtf8("p \xc3\xa9t\xc3\xa9")
                                               << QStringList{"p", QString::fromUtf8("\xc3\xa9t\xc3\xa9")};
}

void TCommandLineTest::split() {
    QFETCH(QString, commandLine);
    QFETCH(QStringList, arguments);
    QCOMPARE(ToList(SplitCommandLine(commandLine.toStdString())), arguments);
}

// The rows describe how the root follows when another volume is opened. If its last part is the
// previous volume's name, that part is replaced by the new name; otherwise the new name is added
// below the root. Without a previous volume, the root comes from the new volume's path.
void TCommandLineTest::rootPathOnOpen_data() {
    QTest::addColumn<QString>("style");
    QTest::addColumn<QString>("previous");
    QTest::addColumn<QString>("rootBefore");
    QTest::addColumn<QString>("newVolume");
    QTest::addColumn<QString>("rootAfter");

    const QString W = QStringLiteral("windows");
    // No volume was open, so the root that stood there has no say and the result lies beside the
    // new volume.
    QTest::newRow("none") << W << ""
                          << "anything"
                          << "C:\\Game\\data\\sound.pak"
                          << "C:\\Game\\data\\sound";
    QTest::newRow("own folder") << W << "C:\\Game\\data\\images.pak"
                                << "D:\\Out\\images"
                                << "C:\\Game\\data\\sound.pak"
                                << "D:\\Out\\sound";
    // Letter case and a trailing separator don't keep the last part from being recognised, and the
    // separator isn't carried over to the new root.
    QTest::newRow("own folder, other case, trailing") << W << "C:\\Game\\data\\images.pak"
                                                      << "D:\\Out\\IMAGES\\"
                                                      << "C:\\Game\\data\\sound.pak"
                                                      << "D:\\Out\\sound";
    // "Out" isn't the name of the previous volume, so the user's folder is kept and "sound" goes
    // below it.
    QTest::newRow("other folder") << W << "C:\\Game\\data\\images.pak"
                                  << "D:\\Out"
                                  << "C:\\Game\\data\\sound.pak"
                                  << "D:\\Out\\sound";
    // The root already ends in a separator, and a second one must not be added.
    QTest::newRow("drive root") << W << "C:\\Game\\data\\images.pak"
                                << "D:\\"
                                << "C:\\Game\\data\\sound.pak"
                                << "D:\\sound";
    // With nothing to join to, the name stands alone. A leading separator would turn it into a
    // path from the root of the drive.
    QTest::newRow("empty") << W << "C:\\Game\\data\\images.pak"
                           << ""
                           << "C:\\Game\\data\\sound.pak"
                           << "sound";
    // The whole root is the volume's own folder, so replacing it leaves just the new name, with no
    // folder before it.
    QTest::newRow("relative") << W << "images.pak"
                              << "images"
                              << "C:\\Game\\data\\sound.pak"
                              << "sound";

    const QString P = QStringLiteral("posix");
    QTest::newRow("posix: none") << P << ""
                                 << "anything"
                                 << "/game/data/sound.pak"
                                 << "/game/data/sound";
    QTest::newRow("posix: own folder") << P << "/game/data/images.pak"
                                       << "/out/images"
                                       << "/game/data/sound.pak"
                                       << "/out/sound";
    QTest::newRow("posix: own folder, other case, trailing") << P << "/game/data/images.pak"
                                                             << "/out/IMAGES/"
                                                             << "/game/data/sound.pak"
                                                             << "/out/sound";
    QTest::newRow("posix: other folder") << P << "/game/data/images.pak"
                                         << "/out"
                                         << "/game/data/sound.pak"
                                         << "/out/sound";
    QTest::newRow("posix: file-system root") << P << "/game/data/images.pak"
                                             << "/"
                                             << "/game/data/sound.pak"
                                             << "/sound";
    QTest::newRow("posix: empty") << P << "/game/data/images.pak"
                                  << ""
                                  << "/game/data/sound.pak"
                                  << "sound";
    QTest::newRow("posix: relative") << P << "images.pak"
                                     << "images"
                                     << "/game/data/sound.pak"
                                     << "sound";
    // Cutting the extension of "/game/.pak" leaves no name to look for in the root. It is handled
    // like no previous volume: "/out" is dropped and the result is derived from the new one.
    QTest::newRow("posix: previous without a base") << P << "/game/.pak"
                                                    << "/out"
                                                    << "/game/sound.pak"
                                                    << "/game/sound";
}

void TCommandLineTest::rootPathOnOpen() {
    QFETCH(QString, style);
    QFETCH(QString, previous);
    QFETCH(QString, rootBefore);
    QFETCH(QString, newVolume);
    QFETCH(QString, rootAfter);
    QCOMPARE(Q(RootPathOnOpen(previous.toStdString(), rootBefore.toStdString(), newVolume.toStdString(),
                              Style(style))),
             rootAfter);
}

// Closing undoes what opening added: the last part goes if it is the volume's name, and any other
// root stays as it is.
void TCommandLineTest::rootPathOnClose_data() {
    QTest::addColumn<QString>("style");
    QTest::addColumn<QString>("volume");
    QTest::addColumn<QString>("rootBefore");
    QTest::addColumn<QString>("rootAfter");

    const QString W = QStringLiteral("windows");
    QTest::newRow("own folder") << W << "C:\\Game\\data\\images.pak"
                                << "D:\\Out\\images"
                                << "D:\\Out";
    QTest::newRow("own folder, trailing") << W << "C:\\Game\\data\\images.pak"
                                          << "D:\\Out\\images\\"
                                          << "D:\\Out";
    // Nothing is removed here, because "Out" doesn't match "images".
    QTest::newRow("other folder") << W << "C:\\Game\\data\\images.pak"
                                  << "D:\\Out"
                                  << "D:\\Out";
    // The separator goes together with the name, so "D:" remains and not "D:\".
    QTest::newRow("below a drive") << W << "C:\\Game\\data\\images.pak"
                                   << "D:\\images"
                                   << "D:";
    // The name was all there was, so the root becomes empty.
    QTest::newRow("relative") << W << "C:\\Game\\data\\images.pak"
                              << "images"
                              << "";
    QTest::newRow("other letter case") << W << "C:\\Game\\data\\images.pak"
                                       << "D:\\Out\\Images"
                                       << "D:\\Out";

    const QString P = QStringLiteral("posix");
    QTest::newRow("posix: own folder") << P << "/game/data/images.pak"
                                       << "/out/images"
                                       << "/out";
    QTest::newRow("posix: own folder, trailing") << P << "/game/data/images.pak"
                                                 << "/out/images/"
                                                 << "/out";
    QTest::newRow("posix: other folder") << P << "/game/data/images.pak"
                                         << "/out"
                                         << "/out";
    // As below a drive, the separator is removed too, which here leaves an empty text instead of
    // "/".
    QTest::newRow("posix: below the root") << P << "/game/data/images.pak"
                                           << "/images"
                                           << "";
    QTest::newRow("posix: relative") << P << "/game/data/images.pak"
                                     << "images"
                                     << "";
}

void TCommandLineTest::rootPathOnClose() {
    QFETCH(QString, style);
    QFETCH(QString, volume);
    QFETCH(QString, rootBefore);
    QFETCH(QString, rootAfter);
    QCOMPARE(Q(RootPathOnClose(volume.toStdString(), rootBefore.toStdString(), Style(style))), rootAfter);
}

void TCommandLineTest::namesMatchIgnoresLetterCase_data() {
    QTest::addColumn<QString>("a");
    QTest::addColumn<QString>("b");
    QTest::addColumn<bool>("match");
    QTest::newRow("same") << "images"
                          << "images" << true;
    QTest::newRow("upper") << "images"
                           << "IMAGES" << true;
    // Both accented letters are two bytes in UTF-8 and differ in the second. Folding only A to Z
    // would match the "t" but not the letters around it.
    QTest::newRow("accented upper") << QString::fromUtf8("\xc3\xa9t\xc3\xa9")
                                    << QString::fromUtf8("\xc3\x89T\xc3\x89") << true;
    // The shorter name is the beginning of the longer one, which must not be enough for a match.
    QTest::newRow("different") << "images"
                               << "image" << false;
    QTest::newRow("both empty") << ""
                                << "" << true;
}

void TCommandLineTest::namesMatchIgnoresLetterCase() {
    QFETCH(QString, a);
    QFETCH(QString, b);
    QFETCH(bool, match);
    QCOMPARE(NamesMatch(a.toStdString(), b.toStdString()), match);
}

void TCommandLineTest::infoRequest_data() {
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("request");

    // The enumeration is tabled as int, since a column of its own type would have to be known to
    // Qt's type system.
    const int None = static_cast<int>(TInfoRequest::None);
    const int Help = static_cast<int>(TInfoRequest::Help);
    const int Version = static_cast<int>(TInfoRequest::Version);
    QTest::newRow("no arguments") << QStringList{} << None;
    QTest::newRow("help") << QStringList{"--help"} << Help;
    QTest::newRow("version") << QStringList{"--version"} << Version;
    // A request in first place wins, and the volume after it makes no difference.
    QTest::newRow("help before a volume") << QStringList{"--help", "vol.pak"} << Help;
    QTest::newRow("a volume") << QStringList{"vol.pak"} << None;
    // In second place the text is the root path, so a folder of that name can still be used.
    QTest::newRow("help as the root") << QStringList{"vol.pak", "--help"} << None;
    // Here the request stands where the volume belongs and is taken as its name.
    QTest::newRow("version after extract-all") << QStringList{"--extract-all", "--version"} << None;
    QTest::newRow("other letter case") << QStringList{"--Version"} << None;
    QTest::newRow("short form") << QStringList{"-h"} << None;
}

// The options stand only where nothing else could: a volume or root path
// named like them elsewhere keeps its meaning.
void TCommandLineTest::infoRequest() {
    QFETCH(QStringList, arguments);
    QFETCH(int, request);
    QCOMPARE(static_cast<int>(InfoRequest(FromList(arguments))), request);
}

// The About box keeps its own text; a release must not leave it naming
// another version than --version.
void TCommandLineTest::aboutBoxShowsTheProgramVersion() {
    // The whole text is compared, so the word and the single blank before the number count as
    // well.
    QCOMPARE(QString::fromUtf8(olven::str::AboutVersion),
             QStringLiteral("Version ") + QString::fromUtf8(olven::ProgramVersion));
}

// Nothing here needs a window, so a core application object is enough and the tests run without a
// display.
QTEST_GUILESS_MAIN(TCommandLineTest)
#include "CommandLineTest.moc"
