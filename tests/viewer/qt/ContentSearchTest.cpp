// The Qt window's Find in Contents: Edit > Find in Contents... (Ctrl+Shift+F)
// with its dialog, the list of matches with their match column, the preview
// opened at a match, the busy window's Esc, and an unusable pattern.
#include "ViewerFixture.h"

#include "HeldFileSystem.h"
#include "SampleVolumes.h"
#include "Strings.h"

#include <QAction>
#include <QCheckBox>
#include <QHeaderView>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

using namespace olven;
using namespace olven::viewer;
using namespace olven::viewer::qt;
using namespace olven::viewer::qt::test;

namespace {

// Answers the dialog as a user would: Pattern typed, the boxes set, Find
// pressed; what it was filled in with is kept.
struct TDialogAnswer {
    QString Pattern;
    bool Regular = false, IgnoreCase = false;
    bool Find = true;
    QStringList Asked; // "pattern|regular|ignore case|Find enabled" at each showing

    // The hook keeps a pointer to this struct, so the struct has to be alive whenever a search is
    // started. Pattern and the flags are read at each showing, which lets a test change them
    // between two searches without installing again.
    void Install(TfrmMain& M) {
        M.Hooks.ContentSearchDialog = [this](TdlgContentSearch& Dialog) {
            // Noted before the fields are set, so Asked holds what the window filled in and not
            // this answer.
            Asked << QStringLiteral("%1|%2|%3|%4")
                         .arg(Dialog.edtPattern->text())
                         .arg(Dialog.chkRegular->isChecked())
                         .arg(Dialog.chkIgnoreCase->isChecked())
                         .arg(Dialog.btnFind->isEnabled());
            Dialog.edtPattern->setText(Pattern);
            Dialog.chkRegular->setChecked(Regular);
            Dialog.chkIgnoreCase->setChecked(IgnoreCase);
            // Find is off for an empty pattern. A user could not press it then, so the result is
            // the same as for a cancelled dialog.
            return Find && Dialog.btnFind->isEnabled();
        };
    }
};

// The match column follows the ordinary ones, so its index equals ColumnCount while matches are
// listed.
QString Match(TfrmMain& M, int Row) {
    return M.ListModel().index(Row, TEntryListModel::ColumnCount).data().toString();
}

} // namespace

class TContentSearchTest : public QObject, private TViewerTestBase {
    Q_OBJECT
private slots:
    void init() { SetUpTest(EmptySettings | FixedNumbers); }
    void cleanup() { TearDownTest(); }

    void listsTheMatchesAndOpensThePreviewAtOne();
    void cancelledOrUnusableSearchesNothingAndEscStops();
};

void TContentSearchTest::listsTheMatchesAndOpensThePreviewAtOne() {
    TViewer V;
    TfrmMain& M = *V.Main;
    TDialogAnswer Answer;
    Answer.Pattern = QStringLiteral("granite");
    Answer.IgnoreCase = true;
    Answer.Install(M);
    V.Open(FTemp->Write("s.pak", olven::test::ContentSearchVolume().Bytes()));
    QVERIFY(ShowActive(M));
    QHeaderView* Header = M.livFileView->horizontalHeader();
    // Taken before the first search, to check later that showing a directory brings back exactly
    // these widths.
    QList<int> Widths;
    for (int Column = 0; Column < TEntryListModel::ColumnCount; ++Column)
        Widths << Header->sectionSize(Column);
    QVERIFY(!M.pnlPreview->isVisible());

    // The hook answers the dialog, and the search is over when keyClick returns: the checks below
    // do not wait for it.
    QTest::keyClick(&M, Qt::Key_F, Qt::ControlModifier | Qt::ShiftModifier);
    QCOMPARE(Answer.Asked, QStringList{QStringLiteral("|0|0|0")});
    QCOMPARE(ListNames(M), (QStringList{"sub\\b.txt", "bin.dat", "log.txt"}));
    QCOMPARE(M.ListModel().columnCount(), TEntryListModel::ColumnCount + 1);
    QCOMPARE(M.ListModel().headerData(TEntryListModel::ColumnCount, Qt::Horizontal).toString(),
             QString::fromUtf8(str::ColumnMatch));
    // Line number and text of the matching line; granite finds Granite because IgnoreCase is set.
    // A binary file gives a count in place of its text.
    QCOMPARE(Match(M, 0), QStringLiteral("8: two Granite"));
    QCOMPARE(Match(M, 1), QStringLiteral("2: binary data, 1 line(s) match"));
    QVERIFY(Match(M, 2).endsWith(QStringLiteral(": entry 300 the granite gate")));
    QVERIFY(Header->sectionSize(TEntryListModel::ColumnCount) > 100);
    QCOMPARE(M.StatusText(), QStringLiteral("Found in contents: 3"));

    // Enter on a match opens the preview there: its line selected and in sight.
    QSignalSpy Shown(M.pnlPreview, &TPreviewPane::PreviewShown);
    M.livFileView->setFocus();
    M.livFileView->selectionModel()->setCurrentIndex(M.ListModel().index(2, 0),
                                                     QItemSelectionModel::ClearAndSelect);
    QTest::keyClick(M.livFileView, Qt::Key_Return);
    QVERIFY(M.pnlPreview->isVisible() && M.mmiPreview->isChecked());
    QVERIFY(Shown.wait(10000));
    QPlainTextEdit* Text = M.pnlPreview->TextView();
    QCOMPARE(Text->textCursor().blockNumber(), 300);
    QCOMPARE(Text->textCursor().selectedText(), QStringLiteral("entry 300 the granite gate"));
    // A selection alone would not do: the line must also have been scrolled into the viewport.
    QVERIFY(Text->viewport()->rect().contains(Text->cursorRect().center()));
    QCOMPARE(M.pnlPreview->NoteShown(), QStringLiteral("The first match is on line 301."));
    // A match above shows at its own line.
    Shown.clear();
    M.livFileView->selectionModel()->setCurrentIndex(M.ListModel().index(0, 0),
                                                     QItemSelectionModel::ClearAndSelect);
    QVERIFY(Shown.wait(10000));
    QCOMPARE(Text->textCursor().selectedText(), QStringLiteral("two Granite"));

    // The next search starts from the last; a directory shown ends the
    // matches, its columns as they were.
    Answer.Pattern = QStringLiteral("gate");
    M.mmiFindInContents->trigger();
    // The last pattern and its ignored case are filled in again, and with a pattern in place Find
    // is on from the start.
    QCOMPARE(Answer.Asked.last(), QStringLiteral("granite|0|1|1"));
    QCOMPARE(ListNames(M), QStringList{"log.txt"});
    SelectNode(M, "sub");
    QCOMPARE(ListNames(M), (QStringList{"b.txt", "none.txt"}));
    QCOMPARE(M.ListModel().columnCount(), TEntryListModel::ColumnCount);
    for (int Column = 0; Column < TEntryListModel::ColumnCount; ++Column)
        QCOMPARE(Header->sectionSize(Column), Widths[Column]);
    // Its preview marks nothing.
    Shown.clear();
    M.livFileView->selectionModel()->setCurrentIndex(M.ListModel().index(0, 0),
                                                     QItemSelectionModel::ClearAndSelect);
    QVERIFY(Shown.wait(10000));
    // b.txt was marked as a match before; opened from its directory it must not carry that
    // selection along.
    QVERIFY(!Text->textCursor().hasSelection());
}

void TContentSearchTest::cancelledOrUnusableSearchesNothingAndEscStops() {
    // Declared before the viewer that uses it, and so destroyed after it.
    olven::test::THeldFileSystem Files;
    TViewer V({}, true, Files);
    TfrmMain& M = *V.Main;
    TDialogAnswer Answer;
    Answer.Find = false;
    Answer.Install(M);
    const std::string Path = FTemp->Write("s.pak", olven::test::ContentSearchVolume().Bytes());
    V.Open(Path);
    QVERIFY(ShowActive(M));
    const QStringList Root = ListNames(M);

    // Cancelled.
    M.mmiFindInContents->trigger();
    QCOMPARE(ListNames(M), Root);
    // A pattern that cannot be used says why.
    Answer.Pattern = QStringLiteral("gr(anite");
    // As plain text the open bracket would be an ordinary character; Regular is what makes the
    // pattern unusable. Find has to be on too, or the answer would count as cancelled.
    Answer.Regular = Answer.Find = true;
    M.mmiFindInContents->trigger();
    QCOMPARE(V.Errors.size(), 1);
    QVERIFY2(V.Errors[0].contains(QStringLiteral("missing closing )")), qPrintable(V.Errors[0]));
    QCOMPARE(ListNames(M), Root);

    // The window busy with the search's progress; Esc stops it.
    Answer.Pattern = QStringLiteral("granite");
    Answer.Regular = false;
    // No patience and a held file make the search of even this small volume show as busy, and keep
    // it going until the poll has looked at the window.
    M.Session().ListWorkPatience = std::chrono::milliseconds(0);
    Files.Hold(Path);
    bool ListOff = false, StopOn = false, Pressed = false;
    int Maximum = 0;
    QTimer Poll;
    // Runs while trigger below is still at work. Its findings go into variables that are checked
    // afterwards, since a QVERIFY in here would leave just this lambda and not the test.
    QObject::connect(&Poll, &QTimer::timeout, [&] {
        if (!M.Session().ListWorking() || Pressed || !M.actStopExtract->isEnabled())
            return;
        // Set before the key is sent, so a timer tick during keyClick finds the work done.
        Pressed = true;
        ListOff = !M.livFileView->isEnabled();
        StopOn = M.btnStop->isVisible();
        Maximum = M.prbExtract->maximum();
        QTest::keyClick(&M, Qt::Key_Escape);
        // Released after Esc, so that the search meets the stop before it can finish.
        Files.Release();
    });
    Poll.start(5);
    M.mmiFindInContents->trigger();
    // Released once more in case the poll never got that far; Pressed is then false and the next
    // check fails.
    Files.Release();
    QVERIFY(Pressed && ListOff && StopOn);
    // The first test names four files of this volume, which fits one step for each: sub\b.txt,
    // sub\none.txt, bin.dat and log.txt.
    QCOMPARE(Maximum, 4);
    QCOMPARE(M.StatusText(), QString::fromUtf8(str::ContentSearchStopped));
    // A stopped search leaves no partial matches behind: the directory is listed as before.
    QCOMPARE(ListNames(M), Root);
    QCOMPARE(M.ListModel().columnCount(), TEntryListModel::ColumnCount);
    QVERIFY(M.livFileView->isEnabled() && !M.btnStop->isVisible());
}

QTEST_MAIN(TContentSearchTest)
#include "ContentSearchTest.moc"
