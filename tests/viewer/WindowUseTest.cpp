// The window as it is used day to day: what an extraction says at its end
// and when it fails, what opening a file that is not a volume says, the
// keyboard, the layout on a small screen, and the preview of damaged entries.
#include "ViewerFixture.h"

#include "Strings.h"

#include <QApplication>
#include <QLineEdit>
#include <QMessageBox>
#include <QTableView>
#include <QTimer>

using namespace olven;
using namespace olven::viewer;
using namespace olven::viewer::test;

namespace {

// Five one-byte files in d.
Vol FiveFiles() {
    std::vector<olven::test::Entry> Files;
    for (int I = 0; I < 5; ++I)
        Files.push_back(File("f" + std::to_string(I), "x"));
    // Add() returns a reference to the temporary Vol, so the move hands its contents to the
    // returned object instead of copying them. Callers get their own Vol and may go on changing
    // it.
    return std::move(Vol().Add(Dir("d", std::move(Files))));
}

// Makes Row the current row and the whole selection, dropping any earlier one. Row counts in the
// directory listed at the moment, so SelectNode() has to come first.
void SelectRow(TfrmMain& Main, int Row) {
    Main.livFileView->selectionModel()->setCurrentIndex(
        Main.ListModel().index(Row, 0), QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
}

} // namespace

// Qt Test runs every private slot as a test, apart from init() and cleanup(), which it calls
// around each one. QObject has to stay the first base, as moc requires.
class TWindowUseTest : public QObject, private TViewerTestBase {
    Q_OBJECT
private slots:
    void init() { SetUpTest(EmptySettings | FixedNumbers); }
    void cleanup() { TearDownTest(); }

    void extractionErrorNamesTheEntry();
    void errorBoxIsWideEnoughForItsCaption();
    void finishedExtractionSaysWhatWasWrittenWhere();
    void fileThatIsNoVolumeGetsAHintAndNoCaption();
};

void TWindowUseTest::extractionErrorNamesTheEntry() {
    TViewer V;
    const std::string Root = FTemp->Path() + "/out";
    // Compressed() sets Compression to 2 and Stored() then replaces the stream with plain text,
    // while Size stays 50. The entry reads well and fails only when it is unpacked. In the list of
    // d it is row 1, behind ok.txt.
    V.Open(FTemp->Write(
        "bad.pak",
        Vol()
            .Add(Dir("d", {File("ok.txt", "fine"),
                           File("bad.bin", std::string(50, 'b')).Compressed().Stored("not zlib at all")}))
            .Bytes()));
    TfrmMain& M = *V.Main;
    M.edtRootPath->setText(QString::fromStdString(Root));
    SelectNode(M, "d");
    SelectRow(M, 1);
    M.btnExtractSel->click();
    QCOMPARE(V.Errors, QStringList{"data error."});
    QCOMPARE(V.ErrorDetails, QStringList{"While extracting \"d\\bad.bin\""});
    // Failures that are no entry's name none.
    M.btnExtractAll->click();
    QCOMPARE(V.ErrorDetails.size(), 2);
    QCOMPARE(V.ErrorDetails[1], V.ErrorDetails[0]);
    // The target root is now an existing regular file, so the run fails over the root and not over
    // an entry: a third error comes, with an empty detail.
    M.edtRootPath->setText(QString::fromStdString(FTemp->Write("plain-file", "x")));
    M.btnExtractAll->click();
    QCOMPARE(V.ErrorDetails.size(), 3);
    QCOMPARE(V.ErrorDetails[2], QString());
}

void TWindowUseTest::errorBoxIsWideEnoughForItsCaption() {
    // The program's own box, not the test's stand-in.
    TfrmMain M({});
    const QString Caption = QString::fromUtf8(str::ViewerTitle);
    int Width = 0, Needed = 0;
    QString Detail;
    QTimer Poll;
    // ErrorBox() blocks in the modal box's own event loop, so the box can be measured only from a
    // timer started before the call. Ticks before the box is visible do nothing; the first one
    // after that takes the measurements, and accept() lets ErrorBox() return.
    QObject::connect(&Poll, &QTimer::timeout, [&] {
        auto* Box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (Box == nullptr || !Box->isVisible())
            return;
        Width = Box->width();
        // The caption's width in the box's font plus four line heights beside it: 200 pixels of
        // text at a height of 16 need 264.
        Needed =
            QFontMetrics(Box->font()).horizontalAdvance(Caption) + 4 * QFontMetrics(Box->font()).height();
        Detail = Box->informativeText();
        Box->accept();
    });
    Poll.start(10);
    M.Hooks.ErrorBox(Caption, QStringLiteral("data error."), QStringLiteral("While extracting \"a\""));
    // Shows that the timer met the box at all; with both values still 0 the comparison below would
    // pass.
    QVERIFY(Width > 0);
    QVERIFY2(Width >= Needed, qPrintable(QStringLiteral("%1 < %2").arg(Width).arg(Needed)));
    QCOMPARE(Detail, QStringLiteral("While extracting \"a\""));
}

void TWindowUseTest::finishedExtractionSaysWhatWasWrittenWhere() {
    TViewer V;
    const std::string Root = FTemp->Path() + "/out";
    V.Open(FTemp->Write("e.pak", FiveFiles().Bytes()));
    TfrmMain& M = *V.Main;
    M.edtRootPath->setText(QString::fromStdString(Root));
    const QString Written = QStringLiteral("5 files written below \"%1\".").arg(QString::fromStdString(Root));
    // Three ways to the same five files, so one text fits all. Row -1 selects no row; row 0 below
    // the root is d, its only child.
    struct {
        QPushButton* Button;
        const char* Node;
        int Row;
    } Commands[] = {
        {M.btnExtractAll, "<root>", -1}, {M.btnExtractDir, "d", -1}, {M.btnExtractSel, "<root>", 0}};
    for (const auto& C : Commands) {
        SelectNode(M, C.Node);
        if (C.Row >= 0)
            SelectRow(M, C.Row);
        C.Button->click();
        QCOMPARE(M.ResultText(), Written);
        QCOMPARE(M.Log().value(M.Log().size() - 1), Written);
    }
    // Nothing to report but the summary: no log dialog opens.
    QVERIFY(V.LogShows.isEmpty());
    // A stopped run says how far it came.
    int Steps = 0;
    // The stop comes at the second call, which leaves two of the five files written.
    M.Hooks.ExtractProgress = [&] {
        if (++Steps == 2)
            M.actStopExtractClick(nullptr);
    };
    M.btnExtractAll->click();
    QCOMPARE(M.ResultText(), QStringLiteral("Extraction stopped: 2 of 5 files written below \"%1\".")
                                 .arg(QString::fromStdString(Root)));
    QCOMPARE(M.StatusText(), QStringLiteral("Extraction stopped."));
    QCOMPARE(M.Log().value(M.Log().size() - 1), M.ResultText());
    // A deletion marker is no file written; its warning opens the log, and
    // the summary follows it there.
    M.Hooks.ExtractProgress = nullptr;
    V.Open(FTemp->Write("f.pak", FiveFiles().Add(File("gone").Deleted()).Bytes()));
    QCOMPARE(M.ResultText(), QString());
    // Set again after the open, so that the summary names the same folder as Written.
    M.edtRootPath->setText(QString::fromStdString(Root));
    M.btnExtractAll->click();
    QCOMPARE(V.LogShows.size(), 1);
    QVERIFY(V.LogShows[0].startsWith(QStringLiteral("Warning: ")));
    // The volume holds six file entries, yet the summary still counts five.
    QCOMPARE(M.Log(), (QStringList{V.LogShows[0], Written}));
}

void TWindowUseTest::fileThatIsNoVolumeGetsAHintAndNoCaption() {
    const std::string Good = FTemp->Write("good.pak", FiveFiles().Bytes());
    Vol Cut = FiveFiles();
    // VolumeOffset is computed after raw damage unless set, so a mere Truncate() would give a
    // header that agrees with the shortened file. Setting it to the full size makes the header
    // claim ten bytes more than there are.
    Cut.VolumeOffset(Cut.NaturalSize()).Truncate(static_cast<std::size_t>(Cut.NaturalSize()) - 10);
    const struct {
        const char* Name;
        std::string Bytes;
        // An empty text matches any first line, so cut.pak is judged by its hint alone.
        const char* FirstLine; // the reader's exact text
        const char* Hint;      // empty: none
    } Cases[] = {
        {"version.pak", Vol().Version(0xD9A80FA0).Bytes(), "Error: Unsupported Version ($D9A80FA0)",
         "Hint: The file is not a volume of this kind."},
        {"product.pak", Vol().Product(0x12345678).Bytes(), "Error: Unsupported Product ($12345678)",
         "Hint: The file is not a volume of this kind."},
        {"tiny.pak", "PK", "Error: 2 of 48 bytes read (Error: $00000000)",
         "Hint: The file is too small to be a volume: it is not one, or it was cut short."},
        {"cut.pak", Cut.Bytes(), "", "Hint: The file is shorter than its header says: it was cut short."},
        {"warned.pak", Vol().Revision(3).Add(File("a", "b")).Bytes(), "Warning:", ""},
    };
    for (const auto& C : Cases) {
        TViewer V;
        TfrmMain& M = *V.Main;
        // A volume opened first puts its name into the caption, which a failed open then has to
        // take away.
        V.Open(Good);
        QCOMPARE(M.windowTitle(), QStringLiteral("good.pak - Olven - PAK Viewer"));
        V.Open(FTemp->Write(C.Name, C.Bytes));
        const QStringList Log = M.Log();
        QVERIFY2(Log.value(0).startsWith(QString::fromUtf8(C.FirstLine)), qPrintable(Log.join('\n')));
        // For an empty Hint this asks that the log hold no blank line; the count below rules out
        // hints of any other wording.
        QCOMPARE(Log.contains(QString::fromUtf8(C.Hint)), *C.Hint != '\0');
        QCOMPARE(Log.filter(QStringLiteral("Hint:")).size(), *C.Hint != '\0' ? 1 : 0);
        // Asked of the volume, not listed in the table: the caption has to agree with whether the
        // file opened.
        const bool Opened = M.Volume().IsOpen();
        QCOMPARE(M.windowTitle(), Opened
                                      ? QString::fromStdString(std::string(C.Name) + " - Olven - PAK Viewer")
                                      : QStringLiteral("Olven - PAK Viewer"));
    }
}

// Supplies main() with the QApplication that widgets need. The moc output is included below
// because the Q_OBJECT class is defined in this source file.
QTEST_MAIN(TWindowUseTest)
#include "WindowUseTest.moc"
