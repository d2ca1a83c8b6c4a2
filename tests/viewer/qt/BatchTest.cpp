// The deferred load and batch mode: in the window as the event loop runs it,
// and end to end by starting the real program.
#include "ViewerFixture.h"

#include <QLineEdit>
#include <QProcess>
#include <QProcessEnvironment>
#include <QProgressBar>
#include <QTest>

#include <filesystem>
#include <fstream>

using namespace olven::viewer;
using namespace olven::viewer::qt;
using namespace olven::viewer::qt::test;

namespace {

// Holds a plain file and a compressed one inside a folder, plus one in the root, so an extraction
// has to create a directory and inflate data as well as copy it.
Vol BatchVolume() {
    return std::move(
        Vol()
            .Add(Dir("data", {File("a.txt", "alpha"), File("z.bin", std::string(3000, 'z')).Compressed()}))
            .Add(File("top.txt", "top")));
}

// Runs the built viewer offscreen with Arguments, its settings in Settings,
// until it ends by itself; its exit code, or -1 when it had to be killed or
// did not start.
int RunViewer(const QStringList& Arguments, const std::string& Settings) {
    QProcess Program;
    QProcessEnvironment Environment = QProcessEnvironment::systemEnvironment();
    // With Qt's offscreen platform the program runs without a display, so these tests also work on
    // a machine that has no screen.
    Environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    // Programs that follow the XDG convention look for their settings below this directory, which
    // keeps the run apart from the settings of the user running the tests.
    Environment.insert(QStringLiteral("XDG_CONFIG_HOME"), QString::fromStdString(Settings));
    Program.setProcessEnvironment(Environment);
    // What the child writes to its error channel appears in the test's own output, where a failed
    // run can be diagnosed.
    Program.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    Program.start(QStringLiteral(OLVEN_VIEWER_BINARY), Arguments);
    if (!Program.waitForStarted())
        return -1;
    // The limit is 120000 ms, two minutes. A window left open in batch mode would otherwise hang
    // the test for good.
    if (!Program.waitForFinished(120000)) {
        // The destructor of QProcess does not return until the killed process has gone, so no
        // separate wait is needed here.
        Program.kill();
        return -1;
    }
    // The exit code means something only after a normal exit. A crash becomes -1, so it can't pass
    // for a success with code 0.
    return Program.exitStatus() == QProcess::NormalExit ? Program.exitCode() : -1;
}

} // namespace

// The first six tests build a TViewer from a list of arguments, show its window and call DoLoad
// themselves instead of waiting for the event loop, then look at the recorded messages, errors and
// log texts, the window and the disk. The last two start the built program, which nobody can click
// in, so it has to end by itself.
class TBatchTest : public QObject, private TViewerTestBase {
    Q_OBJECT
private slots:
    // QTest calls init and cleanup around each test function and, for a table, around each of its
    // rows.
    void init() { SetUpTest(EmptySettings); }
    void cleanup() { TearDownTest(); }

    void extractAllAloneHasNothingToDo();
    void extractsThenCloses();
    void hereExtractsIntoAFolderOfItsOwn();
    void withoutTheOptionStaysInteractive();
    void loadProblemsAreShownBeforeExtracting();
    void errorEndsTheBatchRunAndKeepsTheWindow();
    void realProgramExtractsUnattended_data();
    void realProgramExtractsUnattended();
    void realProgramExtractsHereWhateverTheName();
};

void TBatchTest::extractAllAloneHasNothingToDo() {
    TViewer V({"--extract-all"}, false);
    // Shown first, because a window that never was visible would pass the last check without
    // having been closed.
    V.Main->show();
    V.DoLoad();
    QCOMPARE(V.Messages, QStringList{"Nothing to do."});
    QVERIFY(!V.Main->isVisible());
}

void TBatchTest::extractsThenCloses() {
    const std::string Volume = FTemp->Write("vol.pak", BatchVolume().Bytes());
    const std::string Root = FTemp->Path() + "/target";
    TViewer V({"--extract-all", Volume, Root}, false);
    V.Main->show();
    V.DoLoad();
    // An unattended run must ask nothing: a box or a log would wait for somebody to answer it.
    QVERIFY(V.Messages.isEmpty() && V.Errors.isEmpty() && V.LogShows.isEmpty());
    // This file is stored compressed, so finding the 3000 plain bytes proves that it was inflated
    // and not merely copied.
    QCOMPARE(olven::test::ReadFileBytes(Root + "/data/z.bin"), std::string(3000, 'z'));
    QCOMPARE(olven::test::ReadFileBytes(Root + "/top.txt"), std::string("top"));
    QVERIFY(!V.Main->isVisible());
}

// Beside the volume, named after it; a name that something already has is
// passed over, so that nothing there is written to.
void TBatchTest::hereExtractsIntoAFolderOfItsOwn() {
    const std::string Volume = FTemp->Write("vol.pak", BatchVolume().Bytes());
    std::filesystem::create_directory(FTemp->Path() + "/vol");
    FTemp->Write("vol/keep.txt", "keep");
    FTemp->Write("vol (3)", "a file");
    // With "vol" and "vol (3)" taken, the first run gets "vol (2)". The second finds that folder
    // made by the first, skips the file "vol (3)" as well and ends at "vol (4)".
    for (const char* Folder : {"vol (2)", "vol (4)"}) {
        TViewer V({"--extract-all", "--here", Volume}, false);
        V.Main->show();
        V.DoLoad();
        QVERIFY(V.Messages.isEmpty() && V.Errors.isEmpty() && V.LogShows.isEmpty());
        QCOMPARE(V.Main->edtRootPath->text(), QString::fromStdString(FTemp->Path() + "/" + Folder));
        QCOMPARE(olven::test::ReadFileBytes(FTemp->Path() + "/" + Folder + "/top.txt"), std::string("top"));
        QVERIFY(!V.Main->isVisible());
    }
    // The folder and the file that were there before must have kept their contents and gained
    // nothing.
    QCOMPARE(olven::test::ReadFileBytes(FTemp->Path() + "/vol/keep.txt"), std::string("keep"));
    QVERIFY(!Exists(FTemp->Path() + "/vol/top.txt"));
    QCOMPARE(olven::test::ReadFileBytes(FTemp->Path() + "/vol (3)"), std::string("a file"));
}

void TBatchTest::withoutTheOptionStaysInteractive() {
    const std::string Volume = FTemp->Write("vol.pak", BatchVolume().Bytes());
    const std::string Root = FTemp->Path() + "/target";
    // The option counts only as the first argument. In third place it is ignored, so the volume is
    // loaded and the root filled in, but nothing is extracted.
    TViewer V({Volume, Root, "--extract-all"}, false);
    V.Main->show();
    V.DoLoad();
    QVERIFY(V.Main->isVisible());
    QCOMPARE(V.Main->edtRootPath->text(), QString::fromStdString(Root));
    // The root and "data" make the two nodes.
    QCOMPARE(V.Main->TreeModel().NodeCount(), 2);
    QVERIFY(!Exists(Root));
}

void TBatchTest::loadProblemsAreShownBeforeExtracting() {
    // A file whose Packed flag is missing: reported, still read.
    const std::string Volume = FTemp->Write(
        "warn.pak", Vol().Add(File("w.txt", "w").RemoveFlags(0x00020000)).Add(File("ok.txt", "ok")).Bytes());
    const std::string Root = FTemp->Path() + "/target";
    TViewer V({"--extract-all", Volume, Root}, false);
    bool ExtractedBeforeLog = false;
    // The hook samples the disk at the moment the log is shown. After DoLoad the target exists in
    // either case, so a later check couldn't tell which came first. It also has to append to
    // LogShows itself, as the count below relies on it.
    V.Main->Hooks.ShowLogModal = [&](TdlgLog& Dialog) {
        V.LogShows << Dialog.redLog->toPlainText();
        ExtractedBeforeLog = ExtractedBeforeLog || Exists(Root);
    };
    V.Main->show();
    V.DoLoad();
    QCOMPARE(V.LogShows.size(), 1);
    QVERIFY2(V.LogShows[0].startsWith(QStringLiteral("Warning: Attribute Packed missing")),
             qPrintable(V.LogShows[0]));
    QVERIFY(!ExtractedBeforeLog);
    QCOMPARE(olven::test::ReadFileBytes(Root + "/ok.txt"), std::string("ok"));
    // A warning delays the batch run but doesn't end it: the files are extracted and the window
    // closes as usual.
    QVERIFY(!V.Main->isVisible());
}

void TBatchTest::errorEndsTheBatchRunAndKeepsTheWindow() {
    // The entry is flagged as compressed but its stored bytes are no zlib stream, so inflating it
    // must fail.
    const std::string Volume = FTemp->Write(
        "bad.pak",
        Vol().Add(File("bad.bin", std::string(50, 'b')).Compressed().Stored("not zlib at all")).Bytes());
    TViewer V({"--extract-all", Volume, FTemp->Path() + "/target"}, false);
    V.Main->show();
    V.DoLoad();
    QCOMPARE(V.Errors, QStringList{"data error."});
    // Unlike after a success, the window stays open and is ready for another try: the button is
    // enabled and the progress bar back at 0.
    QVERIFY(V.Main->isVisible());
    QVERIFY(V.Main->btnExtractAll->isEnabled());
    QCOMPARE(V.Main->prbExtract->value(), 0);
}

void TBatchTest::realProgramExtractsUnattended_data() {
    QTest::addColumn<bool>("explicitRoot");
    QTest::newRow("root given") << true;
    QTest::newRow("root derived from the volume") << false;
}

void TBatchTest::realProgramExtractsUnattended() {
    QFETCH(bool, explicitRoot);
    const std::string Volume = FTemp->Write("game.pak", BatchVolume().Bytes());
    // The given root contains a space, which must survive as part of one argument. Without a root,
    // "game.pak" leads to "game" beside the volume.
    const std::string Root = explicitRoot ? FTemp->Path() + "/out dir" : FTemp->Path() + "/game";
    QProcess Program;
    QProcessEnvironment Environment = QProcessEnvironment::systemEnvironment();
    Environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    Environment.insert(QStringLiteral("XDG_CONFIG_HOME"),
                       QString::fromStdString(FTemp->Path() + "/settings"));
    Program.setProcessEnvironment(Environment);
    Program.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    QStringList Arguments{QStringLiteral("--extract-all"), QString::fromStdString(Volume)};
    if (explicitRoot)
        Arguments << QString::fromStdString(Root);
    Program.start(QStringLiteral(OLVEN_VIEWER_BINARY), Arguments);
    QVERIFY(Program.waitForStarted());
    // The result is kept because QVERIFY2 leaves the function on failure, and a program still
    // running has to be killed before that.
    const bool Finished = Program.waitForFinished(120000);
    if (!Finished)
        Program.kill();
    QVERIFY2(Finished, "the program did not end by itself");
    QCOMPARE(Program.exitStatus(), QProcess::NormalExit);
    QCOMPARE(Program.exitCode(), 0);
    QCOMPARE(olven::test::ReadFileBytes(Root + "/data/a.txt"), std::string("alpha"));
    QCOMPARE(olven::test::ReadFileBytes(Root + "/data/z.bin"), std::string(3000, 'z'));
    QCOMPARE(olven::test::ReadFileBytes(Root + "/top.txt"), std::string("top"));
}

// The command the file manager's actions run: a name with spaces, quotes,
// a percent sign and a leading dash arrives as one argument and names the
// folder.
void TBatchTest::realProgramExtractsHereWhateverTheName() {
    const std::string Name = "-it's \"a\" 100% $HOME game";
    const std::string Volume = FTemp->Write(Name + ".pak", BatchVolume().Bytes());
    // Taking the plain name forces the run on to the name with " (2)", and the last check shows
    // that this folder stayed empty.
    std::filesystem::create_directory(FTemp->Path() + "/" + Name);
    QCOMPARE(
        RunViewer({QStringLiteral("--extract-all"), QStringLiteral("--here"), QString::fromStdString(Volume)},
                  FTemp->Path() + "/settings"),
        0);
    const std::string Root = FTemp->Path() + "/" + Name + " (2)";
    QCOMPARE(olven::test::ReadFileBytes(Root + "/data/z.bin"), std::string(3000, 'z'));
    QVERIFY(std::filesystem::is_empty(FTemp->Path() + "/" + Name));
}

// The tests create widgets, so this main provides a full application object, not just a core one.
QTEST_MAIN(TBatchTest)
#include "BatchTest.moc"
