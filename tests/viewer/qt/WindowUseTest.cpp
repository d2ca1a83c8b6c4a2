// The window as it is used day to day: what an extraction says at its end
// and when it fails, what opening a file that is not a volume says, the
// keyboard, the layout on a small screen, and the preview of damaged entries.
#include "ViewerFixture.h"

#include "SampleVolumes.h"
#include "Strings.h"

#include <QAccessible>
#include <QApplication>
#include <QClipboard>
#include <QCryptographicHash>
#include <QFile>
#include <QFileDialog>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QScreen>
#include <QSignalSpy>
#include <QTableView>
#include <QTimer>
#include <QTreeWidget>
#include <QUrl>
#include <fstream>

using namespace olven;
using namespace olven::viewer;
using namespace olven::viewer::qt;
using namespace olven::viewer::qt::test;

namespace {

// Five one-byte files in d.
Vol FiveFiles() {
    // The names f0 to f4 are given in this order and each file holds the single byte "x", so an
    // extraction of the whole volume counts five files.
    std::vector<olven::test::Entry> Files;
    for (int I = 0; I < 5; ++I)
        Files.push_back(File("f" + std::to_string(I), "x"));
    return std::move(Vol().Add(Dir("d", std::move(Files))));
}

using olven::test::FindVolume;

// Goes from the tree view's current index to the model's node and returns that node's caption. The
// top node reads "<root>".
QString CurrentNode(TfrmMain& Main) {
    return Main.TreeModel().NodeCaption(Main.TreeModel().NodeOf(Main.trvFileView->currentIndex()));
}

// Sets the current index and the selection in one call, replacing any earlier selection. Row
// counts rows as the list model shows them now, so a sort or a filter changes which entry it
// means.
void SelectRow(TfrmMain& Main, int Row) {
    Main.livFileView->selectionModel()->setCurrentIndex(
        Main.ListModel().index(Row, 0), QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
}

} // namespace

// Each slot builds its own TViewer, which holds the window and records what its hooks were told:
// errors and their details, logs shown, programs offered, property windows. The tests act through
// the widgets and then read these records, so no real dialog has to be answered. Two tests put a
// function of the window itself back in place of a recorder.
class TWindowUseTest : public QObject, private TViewerTestBase {
    Q_OBJECT
private slots:
    // Qt Test calls this before every test slot, and cleanup after each one even if it failed, so
    // every test starts from a fresh set-up. Viewers made one after another inside a single test
    // do share settings; the geometry and preview tests depend on that.
    void init() { SetUpTest(EmptySettings | FixedNumbers); }
    void cleanup() { TearDownTest(); }

    void extractionErrorNamesTheEntry();
    void errorBoxIsWideEnoughForItsCaption();
    void finishedExtractionSaysWhatWasWrittenWhere();
    void fileThatIsNoVolumeGetsAHintAndNoCaption();
    void shiftF10OpensTheContextMenus();
    void restoredGeometryFitsTheScreen();
    void listKeepsTheLargerShareAndThePreviewIsRemembered();
    void openDialogStartsAtTheVolumeWithItsNameSelected();
    void keyboardSelectsWhatItActsOn();
    void quitSelectAllAndRefresh();
    void exitShowsItsKeyAndTheHeadersHaveNames();
    void enterOnADirectoryRowMakesItsFirstRowCurrent();
    void openingWithoutADefaultProgramOffersOpenWith();
    void desktopEntriesAndTheirCommands();
    void openWithOffersParentsEveryProgramAndACommandLine();
    void everyFailureToOpenIsToldWithOpenWith();
    void volumePropertiesShowTheWholeHash();
    void entryPropertiesShowTheSha256OfItsBytesAndCopyValues();
    void sortedRowsStaySortedThroughFilterAndNewRows();
};

void TWindowUseTest::extractionErrorNamesTheEntry() {
    TViewer V;
    const std::string Root = FTemp->Path() + "/out";
    // The second entry is marked as compressed but its stored bytes are no zlib stream, so it
    // fails when it is unpacked, while ok.txt before it can be written.
    V.Open(FTemp->Write(
        "bad.pak",
        Vol()
            .Add(Dir("d", {File("ok.txt", "fine"),
                           File("bad.bin", std::string(50, 'b')).Compressed().Stored("not zlib at all")}))
            .Bytes()));
    TfrmMain& M = *V.Main;
    M.edtRootPath->setText(QString::fromStdString(Root));
    SelectNode(M, "d");
    // Row 0 is ok.txt and row 1 is bad.bin, in the order they were added.
    SelectRow(M, 1);
    M.btnExtractSel->click();
    QCOMPARE(V.Errors, QStringList{"data error."});
    QCOMPARE(V.ErrorDetails, QStringList{"While extracting \"d\\bad.bin\""});
    // Failures that are no entry's name none.
    M.btnExtractAll->click();
    QCOMPARE(V.ErrorDetails.size(), 2);
    // Extracting everything starts from the root and not from "d", yet meets the same entry. The
    // detail must be equal, so the path named is the one within the volume and not one relative to
    // the selected directory.
    QCOMPARE(V.ErrorDetails[1], V.ErrorDetails[0]);
    // The target is now an ordinary file, so nothing can be created below it. That is a failure of
    // the target and not of an entry, and the detail has to be empty instead of repeating the last
    // entry's name.
    M.edtRootPath->setText(QString::fromStdString(FTemp->Write("plain-file", "x")));
    M.btnExtractAll->click();
    QCOMPARE(V.ErrorDetails.size(), 3);
    QCOMPARE(V.ErrorDetails[2], QString());
}

void TWindowUseTest::errorBoxIsWideEnoughForItsCaption() {
    // The program's own box, not the test's stand-in.
    TfrmMain M({});
    const QString Caption = QString::fromUtf8(str::ViewerTitle);
    // Both are filled in by the timer while the box is open. A Width still at 0 afterwards means
    // that no box was ever measured.
    int Width = 0, Needed = 0;
    QString Detail;
    QTimer Poll;
    // ErrorBox does not return until its box is closed, so the box can only be examined from
    // inside its own event loop. The timer runs there, measures it and closes it.
    QObject::connect(&Poll, &QTimer::timeout, [&] {
        auto* Box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        // An early tick may come before the box is on screen, when its width is not final yet.
        // Such a tick does nothing and the next one tries again.
        if (Box == nullptr || !Box->isVisible())
            return;
        Width = Box->width();
        // The caption's own width plus four font heights as a margin. A caption of 200 pixels in a
        // font 16 pixels high asks for 200 + 4 * 16 = 264.
        Needed =
            QFontMetrics(Box->font()).horizontalAdvance(Caption) + 4 * QFontMetrics(Box->font()).height();
        Detail = Box->informativeText();
        // Ends the box's event loop and lets ErrorBox return. Everything needed from the box must
        // be read before this.
        Box->accept();
    });
    Poll.start(10);
    M.Hooks.ErrorBox(Caption, QStringLiteral("data error."), QStringLiteral("While extracting \"a\""));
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
    const QString Written =
        QStringLiteral("5 file(s) written below \"%1\".").arg(QString::fromStdString(Root));
    // Three ways to the same five files: the whole volume, the directory d, and row 0 of the root,
    // which is d itself. A Row of -1 means that no row is selected first. As every run writes to
    // the same Root, the second and third find the files already there and must still count five.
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
        // value() gives an empty string for an index out of range, so an empty log fails the
        // comparison here instead of stopping the program.
        QCOMPARE(M.Log().value(M.Log().size() - 1), Written);
    }
    // Nothing to report but the summary: no log dialog opens.
    QVERIFY(V.LogShows.isEmpty());
    // A stopped run says how far it came.
    int Steps = 0;
    // Presses stop from within the run, at the second progress call. The summary then has to read
    // "2 of 5".
    M.Session().OnExtractProgress = [&] {
        if (++Steps == 2)
            M.actStopExtractClick(nullptr);
    };
    M.btnExtractAll->click();
    // Said once in the status bar: "Extraction stopped." beside the count;
    // the log's last line says both.
    QCOMPARE(M.ResultText(),
             QStringLiteral("2 of 5 file(s) written below \"%1\".").arg(QString::fromStdString(Root)));
    QCOMPARE(M.StatusText(), QStringLiteral("Extraction stopped."));
    QCOMPARE(M.Log().value(M.Log().size() - 1), QStringLiteral("Extraction stopped: ") + M.ResultText());
    // A deletion marker is no file written; its warning opens the log, and
    // the summary follows it there.
    M.Session().OnExtractProgress = nullptr;
    // The deleted entry "gone" is added to the five files, and the count expected below stays at
    // five. Opening a volume also has to clear the result text of the run before.
    V.Open(FTemp->Write("f.pak", FiveFiles().Add(File("gone").Deleted()).Bytes()));
    QCOMPARE(M.ResultText(), QString());
    M.edtRootPath->setText(QString::fromStdString(Root));
    M.btnExtractAll->click();
    QCOMPARE(V.LogShows.size(), 1);
    QVERIFY(V.LogShows[0].startsWith(QStringLiteral("Warning: ")));
    // The log is compared whole: the warning, then the summary, and none of the lines from the
    // runs on the first volume.
    QCOMPARE(M.Log(), (QStringList{V.LogShows[0], Written}));
}

void TWindowUseTest::fileThatIsNoVolumeGetsAHintAndNoCaption() {
    const std::string Good = FTemp->Write("good.pak", FiveFiles().Bytes());
    Vol Cut = FiveFiles();
    // The header is given the full natural size while the bytes end ten short of it, so what the
    // header claims reaches past the end of the file.
    Cut.VolumeOffset(Cut.NaturalSize()).Truncate(static_cast<std::size_t>(Cut.NaturalSize()) - 10);
    // Each case is the bytes of one file and what the log must say about it. The first two are
    // refused for one header field, whose value the message repeats in hexadecimal. "PK" is two
    // bytes where a header of 48 is read. The last has only an unusual revision and gets a
    // warning.
    const struct {
        const char* Name;
        std::string Bytes;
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
        // A good volume is opened first so that its name stands in the title. The next file must
        // then replace that name or remove it, and a title left over would show.
        V.Open(Good);
        QCOMPARE(M.windowTitle(), QStringLiteral("good.pak - Olven - PAK Viewer"));
        V.Open(FTemp->Write(C.Name, C.Bytes));
        const QStringList Log = M.Log();
        QVERIFY2(Log.value(0).startsWith(QString::fromUtf8(C.FirstLine)), qPrintable(Log.join('\n')));
        // contains() compares entire lines and filter() looks for a part of one. Together they
        // require the hint to stand as a line of its own and just once.
        QCOMPARE(Log.contains(QString::fromUtf8(C.Hint)), *C.Hint != '\0');
        QCOMPARE(Log.filter(QStringLiteral("Hint:")).size(), *C.Hint != '\0' ? 1 : 0);
        const bool Opened = M.Volume().IsOpen();
        // The title expected follows IsOpen. A file that could not be opened leaves the bare
        // program name, not that of good.pak, and one that did open shows its own name even if it
        // was warned about.
        QCOMPARE(M.windowTitle(), Opened
                                      ? QString::fromStdString(std::string(C.Name) + " - Olven - PAK Viewer")
                                      : QStringLiteral("Olven - PAK Viewer"));
    }
}

void TWindowUseTest::shiftF10OpensTheContextMenus() {
    TViewer V;
    V.Open(FTemp->Write("c.pak", FindVolume().Bytes()));
    TfrmMain& M = *V.Main;
    // Keyboard focus and key events need a window that is shown and active, so this comes before
    // any setFocus or keyClick.
    QVERIFY(ShowActive(M));
    QMenu* Shown = nullptr;
    QPoint At;
    // Takes the place of showing the menu, and notes which menu was asked for and at which point
    // on the screen.
    M.Hooks.PopupMenu = [&](QMenu& Menu, const QPoint& Pos) {
        Shown = &Menu;
        At = Pos;
    };
    SelectNode(M, "textures");
    SelectRow(M, 1);
    M.livFileView->setFocus();
    QTest::keyClick(M.livFileView, Qt::Key_F10, Qt::ShiftModifier);
    QVERIFY(Shown == M.pmnFileList);
    // At the current row, where the Menu key opens it too.
    const QRect Row = M.livFileView->visualRect(M.ListModel().index(1, 0));
    // visualRect is in coordinates of the viewport, not of the view with its header, so the
    // viewport has to do the mapping to the screen. The point is the centre of the row's first
    // cell.
    QCOMPARE(At, M.livFileView->viewport()->mapToGlobal(Row.center()));
    // Cleared before the next key, so that the check after it cannot pass on the menu found
    // before.
    Shown = nullptr;
    M.trvFileView->setFocus();
    QTest::keyClick(M.trvFileView, Qt::Key_F10, Qt::ShiftModifier);
    QVERIFY(Shown == M.pmnFileTree);
    // Asking for the tree's menu must leave the current node where it was.
    QCOMPARE(CurrentNode(M), QStringLiteral("textures"));
    // F10 alone is no menu key.
    Shown = nullptr;
    QTest::keyClick(M.trvFileView, Qt::Key_F10);
    QVERIFY(Shown == nullptr);
}

void TWindowUseTest::restoredGeometryFitsTheScreen() {
    // The part of the screen left for windows, without panels or task bars.
    const QRect Room = QGuiApplication::primaryScreen()->availableGeometry();
    // With a room of 1920 by 1040, the first case saves 3840 by 2080 and the second a width of
    // 1921, one pixel too many. Neither fits, so both must come back centred. The third fits by
    // its size and only lies 300 pixels left of and 200 above the room, so it has to be inside
    // again but need not be centred.
    const struct {
        QRect Saved;
        bool Centred;
    } Cases[] = {
        {QRect(Room.topLeft() + QPoint(20, 20), Room.size() * 2), true}, // saved at twice the scale
        {QRect(Room.topLeft() + QPoint(10, 10), QSize(Room.width() + 1, 500)), true},
        {QRect(Room.topLeft() - QPoint(300, 200), QSize(640, 480)), false}, // a corner off the screen
    };
    for (const auto& C : Cases) {
        {
            // This viewer only leaves its geometry in the settings. The block ends before the
            // second viewer is made, so the first has closed and is gone by the time the settings
            // are read.
            TViewer V;
            V.Main->setGeometry(C.Saved);
            V.Main->show();
            QVERIFY(QTest::qWaitForWindowExposed(V.Main.get()));
            // Set a second time because a window manager may move or resize a window as it first
            // appears. What is saved at closing should be the case's own rectangle.
            V.Main->setGeometry(C.Saved);
            QVERIFY(V.Main->close());
        }
        TViewer V;
        TfrmMain& M = *V.Main;
        // The frame is tested and not the client area, as a title bar off the screen could not be
        // grasped with the mouse.
        QVERIFY2(Room.contains(M.frameGeometry()), qPrintable(QStringLiteral("%1,%2 %3x%4")
                                                                  .arg(M.frameGeometry().x())
                                                                  .arg(M.frameGeometry().y())
                                                                  .arg(M.frameGeometry().width())
                                                                  .arg(M.frameGeometry().height())));
        // QRect::center() works in whole pixels, so each axis may be off by one through rounding.
        // The sum of both may therefore be 2.
        if (C.Centred)
            QVERIFY((M.frameGeometry().center() - Room.center()).manhattanLength() <= 2);
    }
}

void TWindowUseTest::listKeepsTheLargerShareAndThePreviewIsRemembered() {
    {
        TViewer V;
        V.Open(FTemp->Write("p.pak", FindVolume().Bytes()));
        TfrmMain& M = *V.Main;
        M.resize(900, 700);
        M.show();
        QVERIFY(QTest::qWaitForWindowExposed(&M));
        // Turns the preview on. The state is kept when this viewer closes and is what the loop
        // further down expects to find first.
        M.mmiPreview->trigger();
        // The window shrinks, grows and shrinks again, so that 640 is reached once from 760 and
        // once from 1200. A share of the width that was pushed aside at one size must not stay
        // wrong at the next.
        for (const int Width : {900, 760, 640, 1200, 640}) {
            M.resize(Width, 700);
            // The window system may apply a resize later, so the width is polled before the panels
            // are measured.
            QTRY_COMPARE(M.width(), Width);
            QVERIFY2(M.livFileView->width() > M.pnlPreview->width(),
                     qPrintable(QStringLiteral("%1: list %2, preview %3")
                                    .arg(Width)
                                    .arg(M.livFileView->width())
                                    .arg(M.pnlPreview->width())));
            QVERIFY(M.pnlFileList->width() >= ListMinimumWidth(M.font()));
        }
        QVERIFY(M.close());
    }
    // Each viewer starts in the state the one before left behind. The first finds the preview on
    // from the block above and switches it off, and the second must find it off.
    for (const bool Shown : {true, false}) {
        TViewer V;
        TfrmMain& M = *V.Main;
        M.show();
        QVERIFY(QTest::qWaitForWindowExposed(&M));
        QCOMPARE(M.mmiPreview->isChecked(), Shown);
        QCOMPARE(M.pnlPreview->isVisible(), Shown);
        if (Shown)
            M.mmiPreview->trigger();
        QVERIFY(M.close());
    }
}

void TWindowUseTest::openDialogStartsAtTheVolumeWithItsNameSelected() {
    TViewer V;
    TfrmMain& M = *V.Main;
    const std::string Path = FTemp->Write("first.pak", FindVolume().Bytes());
    QString Folder, Typed, Selected;
    // Gets the dialog as the program has prepared it, reads its state instead of showing it, and
    // answers with the path as if the user had chosen it.
    M.Hooks.OpenDialog = [&](QFileDialog& Dialog) -> std::optional<QString> {
        Folder = Dialog.directory().absolutePath();
        // "fileNameEdit" is the object name of the input line inside Qt's own file dialog. If it
        // is not found, Typed and Selected stay empty and the checks below fail.
        if (auto* Name = Dialog.findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))) {
            Typed = Name->text();
            Selected = Name->selectedText();
        }
        return QString::fromStdString(Path);
    };
    M.btnFileName->click();
    // The first click opens the volume, from a viewer that had none. The second writes over
    // Folder, Typed and Selected, so the checks are about a dialog started with first.pak open.
    M.btnFileName->click();
    QCOMPARE(Folder, QDir(QString::fromStdString(FTemp->Path())).absolutePath());
    QCOMPARE(Typed, QStringLiteral("first.pak"));
    QCOMPARE(Selected, QStringLiteral("first.pak"));
}

void TWindowUseTest::keyboardSelectsWhatItActsOn() {
    TViewer V;
    V.Open(FTemp->Write("k.pak", FindVolume().Bytes()));
    TfrmMain& M = *V.Main;
    QVERIFY(ShowActive(M));
    SelectNode(M, "textures");
    // Tab from the tree (the find field hidden) into the list.
    M.trvFileView->setFocus();
    QTest::keyClick(M.trvFileView, Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), M.livFileView);
    // Reaching the list by Tab has to select its first row, so that the next key has something to
    // act on.
    QCOMPARE(SelectedRows(M), QList<int>{0});
    QTest::keyClick(M.livFileView, Qt::Key_Down);
    QCOMPARE(SelectedRows(M), QList<int>{1});
    // Into "old" and back: the directory left is the selected row.
    SelectRow(M, 2);
    // Return on row 2, the directory "old", goes into it, and the tree's current node follows.
    QTest::keyClick(M.livFileView, Qt::Key_Return);
    QCOMPARE(CurrentNode(M), QStringLiteral("old"));
    QTest::keyClick(M.livFileView, Qt::Key_Backspace);
    QCOMPARE(CurrentNode(M), QStringLiteral("textures"));
    QCOMPARE(SelectedRows(M), QList<int>{2});
    // Selection and current row are separate things in a Qt view. Both must be back on row 2, or
    // the arrow keys would go on from some other row.
    QCOMPARE(M.livFileView->currentIndex().row(), 2);
    QTest::keyClick(M.livFileView, Qt::Key_Backspace);
    QCOMPARE(CurrentNode(M), QStringLiteral("<root>"));
    // "textures" is row 0 of the root, and it is the directory just left.
    QCOMPARE(SelectedRows(M), QList<int>{0});
}

void TWindowUseTest::quitSelectAllAndRefresh() {
    const std::string Path = FTemp->Write("r.pak", FindVolume().Bytes());
    TViewer V;
    V.Open(Path);
    TfrmMain& M = *V.Main;
    QVERIFY(ShowActive(M));
    SelectNode(M, "textures");
    M.livFileView->setFocus();
    QTest::keyClick(M.livFileView, Qt::Key_A, Qt::ControlModifier);
    QCOMPARE(SelectedRows(M), (QList<int>{0, 1, 2}));
    // In the find field Ctrl+A selects its text and leaves the rows alone.
    M.livFileView->clearSelection();
    M.mmiFindClick(nullptr);
    QTest::keyClicks(M.edtFind, QStringLiteral("o"));
    QTest::keyClick(M.edtFind, Qt::Key_A, Qt::ControlModifier);
    QCOMPARE(M.edtFind->selectedText(), QStringLiteral("o"));
    // The rows were cleared before the field was opened, so any row selected now would mean that
    // Ctrl+A had reached the list.
    QVERIFY(SelectedRows(M).isEmpty());
    M.CloseFind();
    // With the field closed all three rows are listed again, and the menu command must select them
    // as the key did.
    M.mmiSelectAll->trigger();
    QCOMPARE(SelectedRows(M).size(), 3);
    // Refresh reads the changed volume and stays in the selected directory.
    SelectNode(M, "old");
    // The old file is removed so that the write below creates a new one at the same path, instead
    // of changing in place the one the viewer opened.
    QFile::remove(QString::fromStdString(Path));
    FTemp->Write("r.pak",
                 Vol()
                     .Add(Dir("textures", {File("Stone.DDS", "s"), File("wood.dds", "w"),
                                           Dir("old", {File("stone_old.dds", "o"), File("new.dds", "n")})}))
                     .Add(Dir("sound", {File("stone.wav", "x")}))
                     .Bytes());
    // Sent to the window itself and not to a view, as the shortcut belongs to the window.
    QTest::keyClick(&M, Qt::Key_F5);
    QCOMPARE(CurrentNode(M), QStringLiteral("old"));
    QCOMPARE(ListNames(M), (QStringList{"stone_old.dds", "new.dds"}));
    // Ctrl+Q quits.
    QTest::keyClick(&M, Qt::Key_Q, Qt::ControlModifier);
    QVERIFY(!M.isVisible());
}

// Writes a desktop entry below Data's "applications".
void WriteDesktopEntry(const std::string& Data, const std::string& Id, const std::string& Keys) {
    // Id may contain a folder: "kde/hidden.desktop" needs applications/kde. So the parent of the
    // full path is created, not just "applications".
    std::filesystem::create_directories(std::filesystem::path(Data + "/applications/" + Id).parent_path());
    // Keys must end in a line break, or "[Other]" would be joined to its last line. The second
    // group carries a Name of its own, so a reader that does not stop at the end of the first
    // group would report the program as "No".
    std::ofstream(Data + "/applications/" + Id) << "[Desktop Entry]\nType=Application\n"
                                                << Keys << "[Other]\nName=No\n";
}

void TWindowUseTest::exitShowsItsKeyAndTheHeadersHaveNames() {
    TViewer V;
    TfrmMain& M = *V.Main;
    M.show();
    QVERIFY(QTest::qWaitForWindowExposed(&M));
    QCOMPARE(M.mmiExit->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_Q));
    // What a screen reader reads for the views' headers, also with no rows.
    auto Names = [](QWidget* View) {
        QStringList Found;
        // May be null if the view has no accessible interface. The loop then does nothing, and the
        // empty list fails the comparison with the expected names.
        QAccessibleInterface* Table = QAccessible::queryAccessibleInterface(View);
        for (int I = 0; Table != nullptr && I < Table->childCount(); ++I)
            if (QAccessibleInterface* Child = Table->child(I);
                Child != nullptr && Child->role() == QAccessible::ColumnHeader)
                Found << Child->text(QAccessible::Name);
        return Found;
    };
    QCOMPARE(Names(M.trvFileView), QStringList{QString::fromUtf8(str::TreeColumnCaption)});
    QCOMPARE(M.trvFileView->model()->headerData(0, Qt::Horizontal, Qt::AccessibleTextRole).toString(),
             QString::fromUtf8(str::TreeColumnCaption));
    // In the order of the model's columns, 0 to 6, as the loop below uses the position as the
    // column number.
    const QStringList Columns{"Name", "Size", "Flags", "Attributes", "Created", "Modified", "Accessed"};
    QCOMPARE(Names(M.livFileView), Columns);
    for (int Column = 0; Column < Columns.size(); ++Column)
        QCOMPARE(
            M.livFileView->model()->headerData(Column, Qt::Horizontal, Qt::AccessibleTextRole).toString(),
            Columns[Column]);
}

void TWindowUseTest::enterOnADirectoryRowMakesItsFirstRowCurrent() {
    TViewer V;
    V.Open(FTemp->Write("o.pak", FindVolume().Bytes()));
    TfrmMain& M = *V.Main;
    QVERIFY(ShowActive(M));
    SelectRow(M, 0); // textures
    M.livFileView->setFocus();
    QTest::keyClick(M.livFileView, Qt::Key_Return);
    QCOMPARE(CurrentNode(M), QStringLiteral("textures"));
    QVERIFY(M.livFileView->hasFocus());
    QCOMPARE(M.livFileView->currentIndex().row(), 0);
    // A current row is not necessarily a selected one, so the selection is counted separately.
    QCOMPARE(M.livFileView->selectionModel()->selectedRows().size(), 1);
    // So the keys go on from there: Down moves to the second row.
    QTest::keyClick(M.livFileView, Qt::Key_Down);
    QCOMPARE(M.livFileView->currentIndex().row(), 1);
}

void TWindowUseTest::openingWithoutADefaultProgramOffersOpenWith() {
    TViewer V;
    V.Open(FTemp->Write("o.pak", FindVolume().Bytes()));
    TfrmMain& M = *V.Main;
    const std::string Data = FTemp->Path() + "/data";
    // The script writes its first argument, without a line break, to a file named after itself
    // with ".out" added. That file then holds just the path the program was given.
    const std::string Script = FTemp->Write("record.sh", "#!/bin/sh\nprintf '%s' \"$1\" > \"$0.out\"\n");
    // Without the right to execute, the script could not be started as a program.
    std::filesystem::permissions(Script, std::filesystem::perms::owner_all);
    // Three entries for three outcomes: one for the file's type, one for the type but marked
    // NoDisplay, which must not be offered, and one for another type.
    WriteDesktopEntry(Data, "reader.desktop", "Name=Reader\nMimeType=text/plain;\nExec=" + Script + " %f\n");
    WriteDesktopEntry(Data, "kde/hidden.desktop",
                      "Name=Hidden\nMimeType=text/plain;\nExec=x\nNoDisplay=true\n");
    WriteDesktopEntry(Data, "images.desktop", "Name=Images\nMimeType=image/png;\nExec=y %f\n");
    V.DataDirs << QString::fromStdString(Data);
    V.HasDefault = TDefaultProgram::No;
    SelectRow(M, 2); // readme.txt
    M.pmiOpenClick(nullptr);
    QVERIFY(V.Opened.isEmpty());
    QCOMPARE(V.OpenWithAsks.size(), 1);
    QVERIFY2(V.OpenWithAsks[0].startsWith(QStringLiteral("No program is set to open \"")) &&
                 V.OpenWithAsks[0].endsWith(QStringLiteral("readme.txt\" (text/plain)")),
             qPrintable(V.OpenWithAsks[0]));
    // The log has the same sentence as the question, marked as a warning, so it stays there to be
    // read after the question is declined.
    QCOMPARE(M.Log(), QStringList{"Warning: " + V.OpenWithAsks[0]});
    QVERIFY(V.ProgramChoices.isEmpty()); // declined: nothing offered
    // Taken: the programs for its type, then every other, and a command line
    // of one's own; the one picked gets the copy.
    V.TakeOpenWith = true;
    // An index into the list offered, where 0 is Reader, the only visible program for text/plain.
    V.ProgramPicked = 0;
    M.pmiOpenClick(nullptr);
    QCOMPARE(V.ProgramChoices, QList<QStringList>{(QStringList{"Reader", "Images", str::OpenWithOther})});
    QTRY_VERIFY(Exists(Script + ".out"));
    const std::string Copy = olven::test::ReadFileBytes(Script + ".out");
    // "readme.txt" has ten characters. The length is tested first because size() - 10 would wrap
    // round for a shorter string, and substr would throw.
    QVERIFY2(Copy.size() > 10 && Copy.substr(Copy.size() - 10) == "readme.txt", Copy.c_str());
    // Copy is the path the program received. The file there has to exist still and hold the
    // entry's bytes.
    QCOMPARE(olven::test::ReadFileBytes(Copy), std::string("r"));
    // A desktop that has a default gets the file as before.
    V.HasDefault = TDefaultProgram::Unknown;
    // Only a definite No brings up the question. With Unknown the file goes to the desktop, and
    // the number of questions stays at two.
    M.pmiOpenClick(nullptr);
    QCOMPARE(V.Opened.size(), 1);
    QCOMPARE(V.OpenWithAsks.size(), 2);
}

void TWindowUseTest::desktopEntriesAndTheirCommands() {
    const QString File = QStringLiteral("/tmp/a b.txt");
    // The path contains a space on purpose. %f and %F must give it as one argument, and %U as a
    // URL with the space as %20. Quotes hold "/opt/my app/run" together, and a backslash inside
    // them keeps a quote mark in the text. %i and %c leave nothing behind, %% becomes a single
    // percent sign, and a blank line gives an empty command.
    const struct {
        const char* Exec;
        QStringList Command;
    } Cases[] = {
        {"viewer %f", {"viewer", File}},
        {"viewer %U --new", {"viewer", "file:///tmp/a%20b.txt", "--new"}},
        {"\"/opt/my app/run\" --title \"A \\\"B\\\"\" %F", {"/opt/my app/run", "--title", "A \"B\"", File}},
        {"viewer %i %c --x=%%", {"viewer", "--x=%", File}}, // no file code: the file goes last
        {"  ", {}},
    };
    for (const auto& C : Cases)
        QCOMPARE(DesktopCommand(TDesktopProgram{QStringLiteral("P"), QString::fromUtf8(C.Exec)}, File),
                 C.Command);
    // The user's folder shadows the system's entry of the same name; types in
    // order, names sorted within one; each program once.
    const std::string User = FTemp->Path() + "/user", System = FTemp->Path() + "/system";
    // Both folders have a same.desktop. The user's folder comes first in the search, so only
    // "Mine" may appear and "Theirs" not at all.
    WriteDesktopEntry(User, "same.desktop", "Name=Mine\nMimeType=text/x-csrc;\nExec=mine\n");
    WriteDesktopEntry(System, "same.desktop", "Name=Theirs\nMimeType=text/x-csrc;\nExec=theirs\n");
    // This entry names both types asked for and must be listed once, under the first of them.
    WriteDesktopEntry(System, "b.desktop", "Name=Beta\nMimeType=text/plain;text/x-csrc;\nExec=b\n");
    WriteDesktopEntry(System, "a.desktop", "Name=Alpha\nMimeType=text/plain;\nExec=a\n");
    WriteDesktopEntry(System, "gone.desktop", "Name=Gone\nMimeType=text/plain;\nExec=g\nHidden=true\n");
    QStringList Names;
    // For text/x-csrc there are Beta and Mine, sorted by name. For text/plain there are Alpha and
    // Beta, but Beta is already listed. Gone is left out as Hidden, so the result is Beta, Mine,
    // Alpha.
    for (const TDesktopProgram& P : DesktopProgramsFor(
             {"text/x-csrc", "text/plain"}, {QString::fromStdString(User), QString::fromStdString(System)}))
        Names << P.Name;
    QCOMPARE(Names, (QStringList{"Beta", "Mine", "Alpha"}));
}

void TWindowUseTest::openWithOffersParentsEveryProgramAndACommandLine() {
    const std::string Data = FTemp->Path() + "/data";
    WriteDesktopEntry(Data, "c.desktop", "Name=C Editor\nMimeType=text/x-csrc;\nExec=c %f\n");
    WriteDesktopEntry(Data, "plain.desktop", "Name=Plain\nMimeType=text/plain;\nExec=p %f\n");
    WriteDesktopEntry(Data, "hex.desktop", "Name=Hex\nMimeType=application/octet-stream;\nExec=h %f\n");
    WriteDesktopEntry(Data, "player.desktop", "Name=Player\nMimeType=audio/x-wav;\nExec=w %f\n");
    // Names no type at all, so it can only turn up among the rest.
    WriteDesktopEntry(Data, "any.desktop", "Name=Anything\nExec=a %f\n");
    const struct {
        QStringList Types;
        QStringList Offered;
    } Cases[] = {
        // The type, its parent text/plain, application/octet-stream, then
        // every other program by name.
        {{"text/x-csrc"}, {"C Editor", "Plain", "Hex", "Anything", "Player"}},
        {{"audio/x-wav"}, {"Player", "Hex", "Anything", "C Editor", "Plain"}},
    };
    // For text/x-csrc, Plain comes second through the parent type and Hex third through
    // application/octet-stream. For audio/x-wav there is no text parent, so Hex follows Player
    // directly and Plain falls to the rest, which is sorted by name.
    for (const auto& Case : Cases) {
        QStringList Names;
        for (const TDesktopProgram& P : DesktopProgramsToOffer(Case.Types, {QString::fromStdString(Data)}))
            Names << P.Name;
        QCOMPARE(Names, Case.Offered);
    }
    // The command line typed gets the copy where %f stands.
    TViewer V;
    V.Open(FTemp->Write("o.pak", FindVolume().Bytes()));
    TfrmMain& M = *V.Main;
    V.DataDirs << QString::fromStdString(Data);
    // Records the second argument this time: in the command typed, "--file" is the first and the
    // copy takes the place of %f after it.
    const std::string Script = FTemp->Write("mine.sh", "#!/bin/sh\nprintf '%s' \"$2\" > \"$0.out\"\n");
    std::filesystem::permissions(Script, std::filesystem::perms::owner_all);
    SelectRow(M, 2);     // readme.txt
    // The five desktop entries above take the indices 0 to 4, so 5 is the last choice, the command
    // line.
    V.ProgramPicked = 5; // the command line
    V.CommandTyped = QString::fromStdString(Script) + QStringLiteral(" --file %f");
    M.Session().pmiOpenWithClick();
    QCOMPARE(V.ProgramChoices.size(), 1);
    QCOMPARE(V.ProgramChoices[0].constLast(), QString::fromUtf8(str::OpenWithOther));
    QTRY_VERIFY(Exists(Script + ".out"));
    // The inner read gives the path the script recorded and the outer one the contents of the file
    // at that path.
    QCOMPARE(olven::test::ReadFileBytes(olven::test::ReadFileBytes(Script + ".out")), std::string("r"));
    QVERIFY(V.Opened.isEmpty() && V.Errors.isEmpty());
}

void TWindowUseTest::everyFailureToOpenIsToldWithOpenWith() {
    TViewer V;
    V.Open(FTemp->Write("o.pak", FindVolume().Bytes()));
    TfrmMain& M = *V.Main;
    SelectRow(M, 2); // readme.txt
    // xdg-open that finds no method for the file (a text bound to a program
    // of the terminal): what it says, in the log and in the box.
    const std::string Bin = FTemp->Path() + "/bin";
    std::filesystem::create_directories(Bin);
    const std::string Tool = FTemp->Write(
        "bin/xdg-open", "#!/bin/sh\necho \"xdg-open: no method available for opening '$1'\" >&2\nexit 3\n");
    std::filesystem::permissions(Tool, std::filesystem::perms::owner_all);
    const QByteArray Path = qgetenv("PATH");
    // The folder goes in front of the old PATH, so this xdg-open is found before a real one, while
    // the shell's other commands stay reachable.
    qputenv("PATH", QByteArray::fromStdString(Bin) + ":" + Path);
    // Replaces the viewer's recorder by the window's own function, so that the tool is really run.
    M.Hooks.OpenWithDesktop = [&M](const QUrl& File) { return M.OpenOnDesktop(File); };
    M.pmiOpenClick(nullptr);
    // Put back before the first check, as a failed check leaves the function at once and would
    // leave the changed PATH to the tests after it.
    qputenv("PATH", Path);
    // What the tool says is known only once it has ended, after the click has returned, so the
    // question is waited for.
    QTRY_COMPARE(V.OpenWithAsks.size(), 1);
    QVERIFY2(V.OpenWithAsks[0].startsWith(QStringLiteral("The desktop could not open \"")),
             qPrintable(V.OpenWithAsks[0]));
    QVERIFY2(
        V.OpenWithAsks[0].contains(QStringLiteral("readme.txt\": xdg-open: no method available for opening")),
        qPrintable(V.OpenWithAsks[0]));
    QCOMPARE(M.Log().constLast(), QStringLiteral("Error: ") + V.OpenWithAsks[0]);
    // A program picked that cannot start: the error box, with the reason.
    V.TakeOpenWith = false;
    V.ProgramPicked = 0; // only the command line is offered: no desktop entries
    // A program that cannot start is reported at once, and the check below comes without a wait.
    // It goes to the error box, with the system's reason as the detail.
    V.CommandTyped = QStringLiteral("/no/such/program %f");
    M.Session().pmiOpenWithClick();
    QCOMPARE(V.Errors.size(), 1);
    QVERIFY2(V.Errors[0].startsWith(QStringLiteral("Cannot start /no/such/program")),
             qPrintable(V.Errors[0]));
    QVERIFY(!V.ErrorDetails[0].isEmpty());
    // One that starts but fails: what it said, with Open With offered again.
    const std::string Failing =
        FTemp->Write("fails.sh", "#!/bin/sh\necho 'cannot read the file' >&2\nexit 1\n");
    std::filesystem::permissions(Failing, std::filesystem::perms::owner_all);
    // The command has no %f, so the file's path is added at its end.
    V.CommandTyped = QString::fromStdString(Failing);
    M.Session().pmiOpenWithClick();
    QTRY_COMPARE(V.OpenWithAsks.size(), 2);
    QVERIFY2(V.OpenWithAsks[1].endsWith(QStringLiteral("\": cannot read the file")),
             qPrintable(V.OpenWithAsks[1]));
}

void TWindowUseTest::volumePropertiesShowTheWholeHash() {
    TViewer V;
    V.Open(FTemp->Write("h.pak", FindVolume().Bytes()));
    TfrmMain& M = *V.Main;
    M.ShowVolumeProperties();
    QCOMPARE(V.PropertyWindows.size(), 1);
    TdlgProperties& Dialog = *V.PropertyWindows[0];
    // Made before the dialog is shown, so that a hash finished early is not missed.
    QSignalSpy Done(&Dialog, &TdlgProperties::ValueComputed);
    Dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&Dialog));
    // The hash may already be there when the window is exposed. Waiting in that case would run the
    // full ten seconds for a signal that has passed, and fail.
    if (Dialog.Value("SHA-256") == QStringLiteral("computing..."))
        QVERIFY(Done.wait(10000));
    const QString Hash = Dialog.Value("SHA-256");
    // SHA-256 gives 32 bytes, which are 64 hexadecimal digits. A shortened value would be caught
    // here.
    QCOMPARE(Hash.size(), 64);
    QTreeWidget& Rows = *Dialog.lvwProperties;
    // value(0) is null if no row has that name, which is checked before the item is used.
    QTreeWidgetItem* Item = Rows.findItems(QStringLiteral("SHA-256"), Qt::MatchExactly, 0).value(0);
    QVERIFY(Item != nullptr);
    QTRY_VERIFY(Rows.visualItemRect(Item).isValid());
    const QRect Cell = Rows.visualRect(Rows.model()->index(Rows.indexOfTopLevelItem(Item), 1));
    const int Text = Rows.fontMetrics().horizontalAdvance(Hash);
    // Measures from the left edge of the value cell, not from that of the window. With a cell at
    // 120 and a text of 450 pixels, the viewport must be wider than 570, or the end of the hash
    // would be cut off.
    QVERIFY2(
        Cell.left() + Text < Rows.viewport()->width(),
        qPrintable(QStringLiteral("%1 + %2 >= %3").arg(Cell.left()).arg(Text).arg(Rows.viewport()->width())));
    Dialog.close();
}

void TWindowUseTest::entryPropertiesShowTheSha256OfItsBytesAndCopyValues() {
    const std::string Content = olven::test::NumberedLines(100000);
    std::size_t FirstBlock = 0;
    // The same content as a deflate stream that is sound at first and damaged later, so some of
    // the bytes can be unpacked before the error appears.
    const std::string Damaged = olven::test::DeflateDamagedAfterFirstBlock(Content, FirstBlock);
    TViewer V;
    V.Open(FTemp->Write("s.pak", Vol()
                                     .Add(File("a.txt", Content).Compressed())
                                     .Add(File("bad.txt", Content).Stored(Damaged).Compression(2))
                                     .Bytes()));
    TfrmMain& M = *V.Main;
    // Opens the properties of the root's entry at this index, asks for the hash and returns what
    // the row then shows. Each call adds a window to V.PropertyWindows, so last() is the one just
    // opened.
    const auto Sha256Shown = [&](int Item) {
        M.ShowEntryProperties(*M.Volume().Root().Items(Item));
        TdlgProperties& Dialog = *V.PropertyWindows.last();
        // On request, as the check.
        [&] { QCOMPARE(Dialog.Value("SHA-256"), QStringLiteral("not computed")); }();
        // Must exist before the click, since it only sees signals sent after it was made.
        QSignalSpy Done(&Dialog, &TdlgProperties::ValueComputed);
        Dialog.findChild<QPushButton*>("btnSHA256")->click();
        // On failure the check macros contain a return without a value, which does not fit a
        // lambda that returns a string. Inside a small lambda of their own they still record the
        // failure, and the outer one goes on to its own return.
        [&] { QVERIFY(Done.wait(10000)); }();
        return Dialog.Value("SHA-256");
    };
    // Taken over the unpacked content, not over the compressed bytes in the volume. toHex() gives
    // lower-case digits, so the dialog has to show them that way too.
    const QString Hash = QString::fromLatin1(
        QCryptographicHash::hash(QByteArray::fromStdString(Content), QCryptographicHash::Sha256).toHex());
    QCOMPARE(Sha256Shown(0), Hash);
    const QString Bad = Sha256Shown(1);
    // For the damaged entry the row says what went wrong and how far the data was good, in place
    // of a hash that would look valid.
    QVERIFY2(Bad.startsWith(QStringLiteral("Damaged entry: data error. The first ")), qPrintable(Bad));
    // Ctrl+C on a row copies its value.
    TdlgProperties& Dialog = *V.PropertyWindows.first();
    Dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&Dialog));
    QTreeWidget& Rows = *Dialog.lvwProperties;
    QTreeWidgetItem* Item = Rows.findItems(QStringLiteral("SHA-256"), Qt::MatchExactly, 0).value(0);
    QVERIFY(Item != nullptr);
    // The copy key acts on the current row, so the hash row is made current before the key is
    // sent.
    Rows.setCurrentItem(Item);
    QTest::keyClick(&Rows, Qt::Key_C, Qt::ControlModifier);
    QCOMPARE(QGuiApplication::clipboard()->text(), Hash);
    Dialog.close();
}

void TWindowUseTest::sortedRowsStaySortedThroughFilterAndNewRows() {
    // The sort keys kept from one arrangement of the rows to the next must
    // follow the rows each shows.
    const std::string Path = FTemp->Write(
        "s.pak", Vol()
                     .Add(Dir("one", {File("delta"), File("Bravo"), File("alpha"), File("charlie")}))
                     .Add(Dir("two", {File("zulu"), File("Yankee"), File("x-ray")}))
                     .Bytes());
    TViewer V;
    V.Open(Path);
    TfrmMain& M = *V.Main;
    SelectNode(M, "one");
    // The first click on the column sorts upwards, ignoring case. By plain character codes Bravo
    // would come before alpha.
    M.livFileViewColumnClick(TEntryListModel::colName);
    QCOMPARE(ListNames(M), (QStringList{"alpha", "Bravo", "charlie", "delta"}));
    M.mmiFindClick(nullptr);
    // All four names contain an "a", so this filter rebuilds the rows without dropping any, and
    // the order must hold.
    M.edtFind->setText(QStringLiteral("*a*"));
    QCOMPARE(ListNames(M), (QStringList{"alpha", "Bravo", "charlie", "delta"}));
    // Drops Bravo from the middle, so the rows after it move up by one. Sort keys still tied to
    // the old row numbers would now belong to the wrong names.
    M.edtFind->setText(QStringLiteral("*l*"));
    QCOMPARE(ListNames(M), (QStringList{"alpha", "charlie", "delta"}));
    // The second click turns the order round while the filter is on.
    M.livFileViewColumnClick(TEntryListModel::colName);
    QCOMPARE(ListNames(M), (QStringList{"delta", "charlie", "alpha"}));
    M.CloseFind();
    // Bravo comes back between charlie and alpha, so the returning row is sorted in and not just
    // added at the end.
    QCOMPARE(ListNames(M), (QStringList{"delta", "charlie", "Bravo", "alpha"}));
    SelectNode(M, "two");
    QCOMPARE(ListNames(M), (QStringList{"zulu", "Yankee", "x-ray"}));
}

// Supplies main() with the application object the widgets need and runs the slots. The moc file
// has to be included after it because the class with Q_OBJECT is declared in this source and not
// in a header.
QTEST_MAIN(TWindowUseTest)
#include "WindowUseTest.moc"
