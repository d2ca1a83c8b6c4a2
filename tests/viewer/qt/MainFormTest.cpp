// The main window driven as a user would: controls, busy state, message log,
// tree and list views, opening and closing, the extract commands, the
// deferred load and the busy lock of Open and Close.
#include "ViewerFixture.h"

#include "Format.h"

#include <QAction>
#include <QApplication>
#include <QFileDialog>
#include <QFileInfo>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QSplitter>
#include <QStatusBar>
#include <QTableView>
#include <QTest>
#include <QTextBlock>
#include <QTimer>
#include <QTreeView>

#include <filesystem>
#include <new>

using namespace olven;
using namespace olven::viewer;
using namespace olven::viewer::qt;
using namespace olven::viewer::qt::test;

namespace {

// Lists the tree's captions in node-index order, indented two spaces for each ancestor found by
// climbing parent() until the index is invalid. A node directly below "<root>" gets two spaces and
// its child four. An emptied tree gives an empty list.
QStringList TreeCaptions(TfrmMain& Main) {
    QStringList Captions;
    TEntryTreeModel& Tree = Main.TreeModel();
    for (int Node = 0; Node < Tree.NodeCount(); ++Node) {
        int Depth = 0;
        for (QModelIndex I = Tree.IndexOfNode(Node).parent(); I.isValid(); I = I.parent())
            ++Depth;
        Captions << QString(Depth * 2, QLatin1Char(' ')) + Tree.NodeCaption(Node);
    }
    return Captions;
}

// Collects one row's cells through CellText, column by column. Row counts within the directory now
// shown, so a test that wants another directory must select its node before calling this.
QStringList ListRow(TfrmMain& Main, int Row) {
    QStringList Cells;
    for (int Column = 0; Column < TEntryListModel::ColumnCount; ++Column)
        Cells << Main.ListModel().CellText(Row, Column);
    return Cells;
}

// The order is part of the contract: tabOrder() takes this list as the expected Tab sequence,
// starting at btnFileName. The other callers use it as a plain set, the controls that
// EnableControls switches.
QList<QWidget*> EightControls(TfrmMain& M) {
    return {M.btnFileName, M.trvFileView,   M.livFileView,   M.edtRootPath,
            M.btnRootPath, M.btnExtractAll, M.btnExtractDir, M.btnExtractSel};
}

// isEnabled() is also false for a widget whose parent is disabled, so this sees the effective
// state. An empty list would give true.
bool AllEnabled(const QList<QWidget*>& Controls) {
    return std::all_of(Controls.begin(), Controls.end(), [](QWidget* W) { return W->isEnabled(); });
}

// Replaces the list's selection with whole rows: it is cleared first, then each row is added
// through its cell in column 0 and widened by the Rows flag. An empty Rows leaves nothing
// selected. Selecting a tree node refills the list, so call this after SelectNode, not before.
void SelectRows(TfrmMain& Main, const QList<int>& Rows) {
    QItemSelectionModel* Selection = Main.livFileView->selectionModel();
    Selection->clearSelection();
    for (int Row : Rows)
        Selection->select(Main.ListModel().index(Row, 0),
                          QItemSelectionModel::Select | QItemSelectionModel::Rows);
}

// A volume with a directory and files, every one of them clean.
Vol SmallVolume() {
    // The chain works on a temporary, and std::move lets the returned volume take over its
    // contents before it ends. The numbers are used throughout: three tree nodes (the root, a and
    // a/c) and two files of 1500 and 10 bytes.
    return std::move(Vol()
                         .Add(Dir("a", {Dir("c"), File("y", std::string(1500, 'y'))}))
                         .Add(File("x", std::string(10, 'x'))));
}

} // namespace

// QTest finds the private slots by name and pairs a slot X with X_data, so the two must be renamed
// together or QFETCH has no columns to read. QObject has to stay the first base class, as moc
// requires. The tests build their own window and share nothing but what the fixture base sets up.
class TMainFormTest : public QObject, private TViewerTestBase {
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    // Window and start-up.
    void controls_data();
    void controls();
    void windowSettings();
    void listColumns();
    void menuAndShortcut();
    void tabOrder();
    void accelerators_data();
    void accelerators();
    void openDialogSettings();
    void pictures();
    void enableControlsSwitchesExactlyEight();
    void aboutBox();
    void doLoadIsDeliveredOnce();
    void defaultBoxes_data();
    void defaultBoxes();
    void defaultLogShowingIsModal();

    // Message log.
    void volumeMessage_data();
    void volumeMessage();
    void logShownOnlyWithLines();
    void logDialogKeepsPlaceAndHoldsAnyLog();

    // Views.
    void treeAndStatusLine();
    void unnamedEntries();
    void controlCharactersShownAsSymbols();
    void outOfMemoryInAHandlerIsAnErrorBox();
    void namedRoot();
    void treeKeepsItsSelection_data();
    void treeKeepsItsSelection();
    void listCells_data();
    void listCells();
    void progressWhileFilling_data();
    void progressWhileFilling();
    void doubleClickNavigates();
    void deepNestingIsShownSafely();

    // Opening and closing.
    void openAndCloseFollowRootPath();
    void cancelledOpenSelectsFirstNode();
    void commandLineOpen_data();
    void commandLineOpen();
    void folderPicker();

    // Extract commands.
    void extractCommands_data();
    void extractCommands();
    void checksShowTheirBox_data();
    void checksShowTheirBox();
    void failedCheckKeepsTheLog();
    void emptyDirectoriesOnly();
    void extractDirectoryOfAnEmptyRoot();
    void deletionWarningShowsLog();
    void dataThatDoesNotCheckShowsInTheLogAfterTheOtherLines();
    void errorInTheMiddleOfExtractAll();
    void openAndCloseHeldBackWhileExtracting();
};

void TMainFormTest::init() {
    // QTest runs init() before every test function and again before every data row, so a row never
    // depends on the row before it.
    SetUpTest(EmptySettings | FixedNumbers);
}

void TMainFormTest::cleanup() {
    // Runs after every row, also after a failed check, because QVERIFY and QCOMPARE merely return
    // from the test function. A viewer that is local to the test is already destroyed by then.
    TearDownTest();
}

// ---------------------------------------------------------------------------
// Window and start-up

void TMainFormTest::controls_data() {
    // One row per control: its object name, the class name that the meta-object reports, and its
    // caption. The caption is compared just for the kinds that controls() knows how to read, so
    // for a tree or a splitter the column has no effect.
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("caption");
    QTest::newRow("lblFileName") << "lblFileName"
                                 << "QLabel"
                                 << "&File name:";
    QTest::newRow("edtFileName") << "edtFileName"
                                 << "QLineEdit"
                                 << "";
    QTest::newRow("btnFileName") << "btnFileName"
                                 << "QPushButton"
                                 << "...";
    QTest::newRow("dlgFileName") << "dlgFileName"
                                 << "QFileDialog"
                                 << "";
    QTest::newRow("pnlFileView") << "pnlFileView"
                                 << "QWidget"
                                 << "";
    QTest::newRow("trvFileView") << "trvFileView"
                                 << "QTreeView"
                                 << "";
    QTest::newRow("splFileView") << "splFileView"
                                 << "QSplitter"
                                 << "";
    // className() includes the namespaces of a class declared with Q_OBJECT, so moving TListView
    // or TImageList to another namespace changes the expected text.
    QTest::newRow("livFileView") << "livFileView"
                                 << "olven::viewer::qt::TListView"
                                 << "";
    QTest::newRow("lblRootPath") << "lblRootPath"
                                 << "QLabel"
                                 << "&Root path:";
    QTest::newRow("edtRootPath") << "edtRootPath"
                                 << "QLineEdit"
                                 << "";
    QTest::newRow("btnRootPath") << "btnRootPath"
                                 << "QPushButton"
                                 << "...";
    QTest::newRow("btnExtractAll") << "btnExtractAll"
                                   << "QPushButton"
                                   << "Extract &All";
    QTest::newRow("btnExtractDir") << "btnExtractDir"
                                   << "QPushButton"
                                   << "Extract &Directory";
    QTest::newRow("btnExtractSel") << "btnExtractSel"
                                   << "QPushButton"
                                   << "Extract &Selected";
    QTest::newRow("prbExtract") << "prbExtract"
                                << "QProgressBar"
                                << "";
    QTest::newRow("stbStatus") << "stbStatus"
                               << "QStatusBar"
                               << "";
    QTest::newRow("imgFileView") << "imgFileView"
                                 << "olven::viewer::qt::TImageList"
                                 << "";
    QTest::newRow("menMain") << "menMain"
                             << "QMenuBar"
                             << "";
    QTest::newRow("mmiFile") << "mmiFile"
                             << "QMenu"
                             << "&File";
    QTest::newRow("mmiOpen") << "mmiOpen"
                             << "QAction"
                             << "&Open...";
    QTest::newRow("mmiClose") << "mmiClose"
                              << "QAction"
                              << "&Close";
    QTest::newRow("mmiExit") << "mmiExit"
                             << "QAction"
                             << "E&xit";
    QTest::newRow("mmiHelp") << "mmiHelp"
                             << "QMenu"
                             << "&Help";
    QTest::newRow("mmiAbout") << "mmiAbout"
                              << "QAction"
                              << "&About";
}

void TMainFormTest::controls() {
    QFETCH(QString, name);
    QFETCH(QString, kind);
    QFETCH(QString, caption);
    TViewer V;
    // The search is recursive and goes by objectName. Asking for a plain QObject also finds what
    // is no widget, such as the actions and the image list.
    QObject* Object = V.Main->findChild<QObject*>(name);
    QVERIFY2(Object != nullptr, qPrintable(name));
    QCOMPARE(QString::fromLatin1(Object->metaObject()->className()), kind);
    // Text is read differently per class: text() for labels, buttons, actions and edits, title()
    // for menus. The ampersand that marks the accelerator is part of the text. Other classes fall
    // through and are checked by name and class alone.
    if (auto* Label = qobject_cast<QLabel*>(Object))
        QCOMPARE(Label->text(), caption);
    else if (auto* Button = qobject_cast<QPushButton*>(Object))
        QCOMPARE(Button->text(), caption);
    else if (auto* Menu = qobject_cast<QMenu*>(Object))
        QCOMPARE(Menu->title(), caption);
    else if (auto* Action = qobject_cast<QAction*>(Object))
        QCOMPARE(Action->text(), caption);
    else if (auto* Edit = qobject_cast<QLineEdit*>(Object))
        QCOMPARE(Edit->text(), caption);
}

void TMainFormTest::windowSettings() {
    TViewer V;
    TfrmMain& M = *V.Main;
    QCOMPARE(M.windowTitle(), QStringLiteral("Olven - PAK Viewer"));
    QCOMPARE(M.width(), 673);
    // The menu bar's height depends on the platform style, so its size hint is taken off and the
    // rest must come to 428.
    QCOMPARE(M.height() - M.menMain->sizeHint().height(), 428);
    QVERIFY(M.minimumWidth() > 600 && M.minimumHeight() > 400);
    QVERIFY(M.edtFileName->isReadOnly());
    // Tab passes over the read-only file name edit; tabOrder() therefore starts at its button.
    QCOMPARE(M.edtFileName->focusPolicy() & Qt::TabFocus, 0);
    QVERIFY(!M.edtRootPath->isReadOnly());
    QCOMPARE(M.prbExtract->minimum(), 0);
    QCOMPARE(M.prbExtract->maximum(), 100);
    QCOMPARE(M.prbExtract->value(), 0);
    QCOMPARE(M.prbExtract->focusPolicy(), Qt::NoFocus);
    // The labels lead to the "..." buttons and not to the edits, which is what makes Alt+F and
    // Alt+R land there in accelerators().
    QCOMPARE(M.lblFileName->buddy(), M.btnFileName);
    QCOMPARE(M.lblRootPath->buddy(), M.btnRootPath);
    QVERIFY(M.stbStatus->isSizeGripEnabled());
    QCOMPARE(M.StatusText(), QString());
    QCOMPARE(M.trvFileView->indentation(), 19);
    QVERIFY(M.trvFileView->isHeaderHidden());
    QCOMPARE(M.trvFileView->editTriggers(), QAbstractItemView::NoEditTriggers);
    QCOMPARE(M.livFileView->editTriggers(), QAbstractItemView::NoEditTriggers);
    QCOMPARE(M.livFileView->selectionMode(), QAbstractItemView::ExtendedSelection);
    QCOMPARE(M.livFileView->selectionBehavior(), QAbstractItemView::SelectRows);
    QVERIFY(M.livFileView->showGrid());
    QVERIFY(!M.livFileView->isSortingEnabled());
    QVERIFY(M.livFileView->horizontalHeader()->sectionsClickable()); // a click sorts
    QCOMPARE(M.splFileView->handleWidth(), 3);
    QVERIFY(M.splFileView->opaqueResize());
    QVERIFY(!M.splFileView->childrenCollapsible());

    // Widening stretches the edits, the bar and the panel; the tree keeps its
    // width and the "..." buttons keep to the right edge.
    M.show();
    // The widths below are real only after the window is exposed, when the layouts have been
    // applied. Measured earlier, the differences after the resize would mean nothing.
    QVERIFY(QTest::qWaitForWindowExposed(&M));
    const int Tree = M.trvFileView->width();
    const int Edit = M.edtFileName->width();
    const int Bar = M.prbExtract->width();
    const int List = M.livFileView->width();
    // Kept as a distance from the right edge, so that it stays the same when the button moves
    // along with the edge.
    const int ButtonRight = M.width() - M.btnFileName->geometry().right();
    const int PanelHeight = M.pnlFileView->height();
    const int RootBottom = M.centralWidget()->height() - M.edtRootPath->geometry().bottom();
    M.resize(M.width() + 100, M.height() + 50);
    // The new layout may arrive through the event loop, so the first comparison waits for it. Once
    // one width has grown by 100 the others can be compared at once.
    QTRY_COMPARE(M.edtFileName->width(), Edit + 100);
    QCOMPARE(M.edtRootPath->width(), Edit + 100);
    QCOMPARE(M.prbExtract->width(), Bar + 100);
    // The splitter gives the extra 100 pixels to the list and none to the tree; the two checks
    // belong together.
    QCOMPARE(M.trvFileView->width(), Tree);
    QCOMPARE(M.livFileView->width(), List + 100);
    QCOMPARE(M.width() - M.btnFileName->geometry().right(), ButtonRight);
    QCOMPARE(M.pnlFileView->height(), PanelHeight + 50);
    // Of the 50 pixels of new height the panel takes all, so the root path row keeps its distance
    // from the bottom.
    QCOMPARE(M.centralWidget()->height() - M.edtRootPath->geometry().bottom(), RootBottom);
}

void TMainFormTest::listColumns() {
    TViewer V;
    TfrmMain& M = *V.Main;
    const QStringList Captions{"Name", "Size", "Flags", "Attributes", "Created", "Modified", "Accessed"};
    QHeaderView* Header = M.livFileView->horizontalHeader();
    QCOMPARE(M.ListModel().columnCount(), 7);
    for (int Column = 0; Column < 7; ++Column) {
        QCOMPARE(M.ListModel().headerData(Column, Qt::Horizontal).toString(), Captions[Column]);
        // The expected width is computed from the list's own font by ListColumnWidth, so the check
        // holds on systems with different default fonts.
        QCOMPARE(Header->sectionSize(Column), ListColumnWidth(Column, M.livFileView->font()));
        const auto Alignment =
            M.ListModel().headerData(Column, Qt::Horizontal, Qt::TextAlignmentRole).value<Qt::Alignment>();
        // The mask drops the vertical part of the alignment. Column 1, "Size", is right-aligned,
        // and the other six are left-aligned.
        QCOMPARE(Alignment & Qt::AlignHorizontal_Mask, Column == 1 ? Qt::AlignRight : Qt::AlignLeft);
    }
    // Only "Attributes" goes down to nothing; the others keep 5 pixels.
    Header->resizeSection(3, 0);
    QCOMPARE(Header->sectionSize(3), 0);
    // Column 2, "Flags", is asked for 1 pixel and comes back at 5, while column 3 just above
    // accepted 0.
    Header->resizeSection(2, 1);
    QCOMPARE(Header->sectionSize(2), 5);
}

void TMainFormTest::menuAndShortcut() {
    TViewer V;
    TfrmMain& M = *V.Main;
    const QList<QAction*> Bar = M.menMain->actions();
    QCOMPARE(Bar.size(), 4);
    QCOMPARE(Bar[0]->menu(), M.mmiFile);
    QCOMPARE(Bar[1]->menu(), M.mmiEdit);
    QCOMPARE(Bar[2]->menu(), M.mmiView);
    QCOMPARE(Bar[3]->menu(), M.mmiHelp);
    // The lists are compared whole and in order, so adding or moving a menu item means changing
    // them here too. A submenu appears among its parent's actions as its menuAction(), hence the
    // one for mmiRecent.
    QCOMPARE(M.mmiFile->actions(), (QList<QAction*>{M.mmiOpen, M.mmiRecent->menuAction(), M.mmiCompareWith,
                                                    M.mmiClose, M.mmiExit}));
    QCOMPARE(M.mmiEdit->actions(), (QList<QAction*>{M.mmiFind, M.mmiFindInContents, M.mmiSelectAll}));
    QCOMPARE(M.mmiFind->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_F));
    QCOMPARE(M.mmiFindInContents->shortcut(), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_F));
    QCOMPARE(M.mmiView->actions(),
             (QList<QAction*>{M.mmiPreview, M.mmiLog, M.mmiRefresh, M.mmiEntryProperties}));
    QCOMPARE(M.mmiHelp->actions(), QList<QAction*>{M.mmiAbout});
    QCOMPARE(M.mmiOpen->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_O));
    // These two actions carry no shortcut, so a key added to either shows up here.
    for (QAction* Action : {M.mmiClose, M.mmiAbout})
        QVERIFY(Action->shortcut().isEmpty());
    // The menu shows the key that quits.
    QCOMPARE(M.mmiExit->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_Q));

    // Ctrl+O runs the open routine.
    M.show();
    M.activateWindow();
    // Qt delivers shortcuts to the active window, so the key press has to wait until activation
    // has gone through.
    QVERIFY(QTest::qWaitForWindowActive(&M));
    QTest::keyClick(&M, Qt::Key_O, Qt::ControlModifier);
    // No answer was queued, so the dialog counts as cancelled. The counter alone proves that the
    // key reached the open routine.
    QCOMPARE(V.OpenDialogs, 1);
}

void TMainFormTest::tabOrder() {
    TViewer V;
    TfrmMain& M = *V.Main;
    const QList<QWidget*> Expected = EightControls(M);
    // Starts at the first expected control and walks the focus chain, comparing one stop after
    // another. The names are compared, not the pointers, so a failure tells which control came out
    // of order.
    QWidget* W = M.btnFileName;
    for (int I = 1; I < Expected.size(); ++I) {
        // Skips what Tab would not stop at or what belongs elsewhere: widgets without a Tab focus
        // policy, widgets of other windows, hidden ones, and the list's viewport. The chain is a
        // ring, so the search comes round to btnFileName at the latest.
        do
            W = W->nextInFocusChain();
        while (!(W->focusPolicy() & Qt::TabFocus) || !M.isAncestorOf(W) || W->isHidden() ||
               W == M.livFileView->viewport());
        QCOMPARE(W->objectName(), Expected[I]->objectName());
    }
}

void TMainFormTest::accelerators_data() {
    // A row names either the control that takes the focus or the box that appears. No volume is
    // open in these rows, so an extract command stops at its first check, and its box shows that
    // the button was clicked.
    QTest::addColumn<int>("key");
    QTest::addColumn<QString>("focus");
    QTest::addColumn<QString>("box");
    // A label's letter only moves the focus; a button's letter clicks it.
    QTest::newRow("Alt+F: file name label") << int(Qt::Key_F) << "btnFileName"
                                            << "";
    QTest::newRow("Alt+R: root path label") << int(Qt::Key_R) << "btnRootPath"
                                            << "";
    QTest::newRow("Alt+A: Extract All") << int(Qt::Key_A) << ""
                                        << "Nothing to do.";
    QTest::newRow("Alt+D: Extract Directory") << int(Qt::Key_D) << ""
                                              << "No directory selected.";
    QTest::newRow("Alt+S: Extract Selected") << int(Qt::Key_S) << ""
                                             << "No entry selected.";
}

void TMainFormTest::accelerators() {
    QFETCH(int, key);
    QFETCH(QString, focus);
    QFETCH(QString, box);
    TViewer V;
    TfrmMain& M = *V.Main;
    M.show();
    M.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&M));
    // The focus starts on a control that no row expects, so finding it on a "..." button proves
    // that the letter moved it.
    M.edtRootPath->setFocus();
    QTest::keyClick(&M, Qt::Key(key), Qt::AltModifier);
    // A row with a box ends here, since the focus plays no part in it.
    if (!box.isEmpty()) {
        // A button clicked by its letter is released a moment later.
        QTRY_COMPARE(V.Messages, QStringList{box});
        return;
    }
    // The cast gives null when nothing has the focus or when it is on another kind of widget, and
    // the next check reports that instead of crashing.
    auto* Buddy = qobject_cast<QPushButton*>(QApplication::focusWidget());
    QVERIFY(Buddy != nullptr);
    QCOMPARE(Buddy->objectName(), focus);
    QVERIFY(!Buddy->isDown()); // no click on its way
    // Both "..." buttons open something when clicked. With neither the file dialog nor the folder
    // picker called, the letter has moved the focus and done no more.
    QCOMPARE(V.OpenDialogs, 0);
    QCOMPARE(V.FolderInitials, QStringList());
}

void TMainFormTest::openDialogSettings() {
    TViewer V;
    QFileDialog* D = V.Main->dlgFileName;
    QCOMPARE(D->defaultSuffix(), QStringLiteral("pak"));
    QCOMPARE(D->nameFilters(), (QStringList{"Olven Volumes (*.pak)", "All Files (*)"}));
    QCOMPARE(D->selectedNameFilter(), QStringLiteral("Olven Volumes (*.pak)"));
    QCOMPARE(D->fileMode(), QFileDialog::ExistingFile);
    // Hidden and System are tested as single bits, so the dialog's filter may hold other flags
    // besides these.
    QVERIFY(D->filter() & QDir::Hidden);
    QVERIFY(D->filter() & QDir::System);
}

void TMainFormTest::pictures() {
    TViewer V;
    // The order of the pictures is relied on by the views: 0 is the closed folder, 1 the open
    // folder of the selected node, 2 the page of a file. treeAndStatusLine() checks these same
    // indexes through the models.
    TImageList& Images = *V.Main->imgFileView;
    QCOMPARE(Images.Count(), 3);
    QList<QImage> Drawn;
    for (int I = 0; I < 3; ++I) {
        const QImage Image = Images.Pixmap(I).toImage();
        QCOMPARE(Image.size(), QSize(16, 16));
        QVERIFY(Image.hasAlphaChannel());
        QCOMPARE(qAlpha(Image.pixel(15, 15)), 0); // transparent corner
        Drawn << Image;
    }
    QVERIFY(Drawn[0] != Drawn[1] && Drawn[1] != Drawn[2]);
    // The folders are yellow, the page white.
    const QColor Folder = Drawn[0].pixelColor(7, 9);
    // The folder's colour is checked by loose limits that leave room for another shade of yellow,
    // whereas the page must be exactly white.
    QVERIFY(Folder.red() > 200 && Folder.green() > 150 && Folder.blue() < 120);
    QCOMPARE(Drawn[2].pixelColor(5, 4), QColor(Qt::white));
}

// Checks both directions: the eight controls go off, and the rest of the window stays on. The
// second half would catch a shortcut such as disabling the whole central widget.
void TMainFormTest::enableControlsSwitchesExactlyEight() {
    TViewer V;
    TfrmMain& M = *V.Main;
    const QList<QWidget*> Eight = EightControls(M);
    QVERIFY(AllEnabled(Eight));
    M.EnableControls(false);
    // findChildren also returns widgets of separate windows, the eight themselves and their inner
    // parts. A viewport or scroll bar inside a disabled view is disabled along with it, so these
    // are left out before the rest is checked.
    for (QWidget* W : M.findChildren<QWidget*>()) {
        if (!M.isAncestorOf(W) || Eight.contains(W) || W->parentWidget() == nullptr)
            continue;
        if (std::any_of(Eight.begin(), Eight.end(), [W](QWidget* E) { return E->isAncestorOf(W); }))
            continue;
        QVERIFY2(W->isEnabled(), qPrintable(W->objectName()));
    }
    for (QWidget* W : Eight)
        QVERIFY2(!W->isEnabled(), qPrintable(W->objectName()));
    // Actions are no widgets, so the loop above does not meet them. They stay enabled while the
    // window is busy; Open and Close are held back in their handlers instead, as
    // openAndCloseHeldBackWhileExtracting() shows.
    for (QAction* A : {M.mmiOpen, M.mmiClose, M.mmiExit, M.mmiAbout})
        QVERIFY(A->isEnabled());
    M.EnableControls(true);
    QVERIFY(AllEnabled(Eight));
}

void TMainFormTest::aboutBox() {
    TViewer V;
    V.Main->mmiAbout->trigger();
    QCOMPARE(V.AboutCaptions, QStringList{"Olven - PAK Viewer"});
    // value(0) gives an empty string if no box was recorded, where an index operator would stop
    // the program.
    const QStringList Lines = V.Abouts.value(0).split(QLatin1Char('\n'));
    QCOMPARE(Lines.size(), 4);
    QCOMPARE(Lines[0], QStringLiteral("Olven - PAK Viewer"));
    QCOMPARE(Lines[1], QString());
    QCOMPARE(Lines[2], QStringLiteral("Version 0.0.0.7"));
    QVERIFY(!Lines[3].isEmpty());
}

void TMainFormTest::doLoadIsDeliveredOnce() {
    const std::string Path = FTemp->Write("vol.pak", SmallVolume().Bytes());
    // With false as the second argument the viewer does not run the deferred load itself, so the
    // state before it can be seen. The arguments are parsed by then, as Options() shows, but the
    // edits are still untouched.
    TViewer V({Path, "/somewhere/out"}, false);
    TfrmMain& M = *V.Main;
    // Nothing happens until the event loop delivers the message.
    QCOMPARE(M.edtFileName->text(), QString());
    QCOMPARE(M.Options().RootPath, std::string("/somewhere/out"));
    V.DoLoad();
    QCOMPARE(M.edtFileName->text(), QString::fromStdString(Path));
    QCOMPARE(M.edtRootPath->text(), QStringLiteral("/somewhere/out"));
    // The typed text serves as a marker. A second load would put "/somewhere/out" back, so the
    // marker must outlast both the events still pending and a second DoLoad().
    M.edtRootPath->setText(QStringLiteral("typed"));
    QCoreApplication::processEvents();
    V.DoLoad();
    QCOMPARE(M.edtRootPath->text(), QStringLiteral("typed"));
}

// The icon is passed as an int so that the column and the comparison use a plain type. The text is
// compared as a beginning, which lets the about row give just its first line.
void TMainFormTest::defaultBoxes_data() {
    QTest::addColumn<QString>("which");
    QTest::addColumn<int>("icon");
    QTest::addColumn<QString>("caption");
    QTest::addColumn<QString>("text");
    QTest::newRow("message box") << "message" << int(QMessageBox::NoIcon) << ""
                                 << "Nothing to do.";
    QTest::newRow("about box") << "about" << int(QMessageBox::NoIcon) << "Olven - PAK Viewer"
                               << "Olven - PAK Viewer";
    QTest::newRow("error box") << "error" << int(QMessageBox::Critical) << "Olven - PAK Viewer"
                               << "data error.";
}

// The real boxes, answered by a timer as soon as they run.
void TMainFormTest::defaultBoxes() {
    QFETCH(QString, which);
    QFETCH(int, icon);
    QFETCH(QString, caption);
    QFETCH(QString, text);
    // The form is built without TViewer, which would record the boxes instead of showing them.
    // Here the window's own default boxes have to run.
    TfrmMain M({});
    // Delivers the posted load right away. Left in the queue, it would run later inside the event
    // loop of the box under test.
    QCoreApplication::sendPostedEvents(&M, DoLoadEvent);
    // The entry is marked as compressed, but its stored bytes are plain text. Unpacking therefore
    // fails, which is what brings up the error box.
    const std::string Path = FTemp->Write(
        "bad.pak", Vol().Add(File("b", std::string(20, 'b')).Compressed().Stored("no zlib here")).Bytes());
    if (which == "error") {
        // Just the file dialog is replaced, because a real one would wait for a user. The root
        // path is set after the click, as opening a volume writes its own path into that edit.
        M.Hooks.OpenDialog = [&](QFileDialog&) {
            return std::optional<QString>(QString::fromStdString(Path));
        };
        M.btnFileName->click();
        M.edtRootPath->setText(QString::fromStdString(FTemp->Path() + "/out"));
    }
    // Checks inside the lambda return from the lambda alone, and it leaves early if no box is up.
    // This flag is what proves to the outer function that a box was really found.
    bool Seen = false;
    // Has to be queued before the click: the click does not return while the box is open, and the
    // box's own event loop is what fires the timer.
    QTimer::singleShot(0, this, [&] {
        auto* Box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (Box == nullptr)
            return;
        // Closed whatever the checks find, so that a failure cannot hang the run.
        const auto Close = qScopeGuard([Box] { Box->done(QMessageBox::Ok); });
        Seen = true;
        QCOMPARE(int(Box->icon()), icon);
        QCOMPARE(Box->windowTitle(), caption);
        QVERIFY(Box->text().startsWith(text));
        QCOMPARE(Box->buttons().size(), 1);
        QCOMPARE(Box->standardButton(Box->buttons().constFirst()), QMessageBox::Ok);
    });
    if (which == "message")
        M.btnExtractAll->click();
    else if (which == "about")
        M.mmiAbout->trigger();
    else
        M.btnExtractAll->click();
    QVERIFY(Seen);
    // With the box closed, the command has run to its end and switched the controls back on, after
    // an error as well.
    QVERIFY(M.btnExtractAll->isEnabled());
}

void TMainFormTest::defaultLogShowingIsModal() {
    TfrmMain M({});
    QCoreApplication::sendPostedEvents(&M, DoLoadEvent);
    TdlgLog Log(&M);
    // ShowLog() works on the global dlgLog, so the local dialog is put there for this test.
    dlgLog = &Log;
    M.show();
    QString Shown;
    bool Modal = false;
    // Queued before ShowLog(), which returns only when the dialog is closed. The lambda stores
    // what it sees in locals for later checks and closes the dialog to let the call return.
    QTimer::singleShot(0, this, [&] {
        if (QApplication::activeModalWidget() != &Log)
            return;
        Modal = Log.isModal() || Log.windowModality() != Qt::NonModal;
        Shown = Log.redLog->toPlainText();
        Log.close();
    });
    // Kind 1 gets the prefix "Error: " and kind 7 gets none. The dialog shows the log's lines
    // joined by a line break, so the two become "Error: one\ntwo".
    M.VolumeMessage(1, "one");
    M.VolumeMessage(7, "two");
    M.ShowLog();
    QVERIFY(Modal);
    QCOMPARE(Shown, QStringLiteral("Error: one\ntwo"));
    QVERIFY(!Log.isVisible());
    dlgLog = nullptr;
}

// ---------------------------------------------------------------------------
// Message log

void TMainFormTest::volumeMessage_data() {
    // Kinds 1 to 3 have a prefix; 0 and 4 sit just outside that range and must pass unchanged. The
    // percent row makes sure that a message is joined to its prefix and not used as a format
    // string.
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("line");
    QTest::newRow("error") << 1 << "bad"
                           << "Error: bad";
    QTest::newRow("warning") << 2 << "odd"
                             << "Warning: odd";
    QTest::newRow("hint") << 3 << "note"
                          << "Hint: note";
    QTest::newRow("kind 0 unchanged") << 0 << "plain"
                                      << "plain";
    QTest::newRow("kind 4 unchanged") << 4 << "plain"
                                      << "plain";
    QTest::newRow("percent not interpreted") << 1 << "%0:s %s %%"
                                             << "Error: %0:s %s %%";
}

void TMainFormTest::volumeMessage() {
    QFETCH(int, kind);
    QFETCH(QString, text);
    QFETCH(QString, line);
    TViewer V;
    // A first line is put in so that the check also shows that a message is appended and does not
    // replace the log.
    V.Main->VolumeMessage(1, "first");
    V.Main->VolumeMessage(kind, text.toStdString());
    QCOMPARE(V.Main->Log(), (QStringList{"Error: first", line}));
}

void TMainFormTest::logShownOnlyWithLines() {
    const std::string Clean = FTemp->Write("clean.pak", SmallVolume().Bytes());
    // Version 7 is one the reader does not support, and the message names it in hexadecimal as
    // $00000007.
    const std::string Bad = FTemp->Write("bad.pak", Vol().Version(7).Bytes());
    TViewer V;
    // The log shows while the views are frozen and the controls disabled.
    bool FrozenAndBusy = true;
    // This hook takes the place of the viewer's own, so it has to record the text itself. The flag
    // starts as true and is combined with and, so it covers every showing; the checks of LogShows
    // make sure that there was one.
    V.Main->Hooks.ShowLogModal = [&](TdlgLog& Dialog) {
        V.LogShows << Dialog.redLog->toPlainText();
        FrozenAndBusy = FrozenAndBusy && !V.Main->trvFileView->updatesEnabled() &&
                        !V.Main->livFileView->updatesEnabled() && !V.Main->btnFileName->isEnabled();
    };
    V.Open(Clean);
    QCOMPARE(V.LogShows, QStringList());
    V.Open(Bad);
    QVERIFY(FrozenAndBusy);
    QVERIFY(V.Main->trvFileView->updatesEnabled() && V.Main->btnFileName->isEnabled());
    // A volume that fails still shows its path and counts as the previous one.
    QCOMPARE(V.Main->edtFileName->text(), QString::fromStdString(Bad));
    // The failed volume has set the root path after its own name. The next open therefore treats
    // "bad" as the previous volume's folder.
    QCOMPARE(V.Main->edtRootPath->text(), QString::fromStdString(FTemp->Path() + "/bad"));
    QCOMPARE(V.LogShows.size(), 1);
    QVERIFY2(V.LogShows[0].startsWith(QStringLiteral("Error: Unsupported Version ($00000007)")),
             qPrintable(V.LogShows[0]));
    // Remembers the length of the log after one failure. The same failure later on must give the
    // same length, which it would not if an open added to the old lines.
    const int Lines = V.Main->Log().size();
    V.Open(Clean);
    QCOMPARE(V.LogShows.size(), 1);
    QVERIFY(V.Main->Log().isEmpty());
    V.Open(Bad);
    QCOMPARE(V.LogShows.size(), 2);
    QCOMPARE(V.Main->Log().size(), Lines); // only its own lines
    // Closing empties the log but does not show it, so the count stays at 2.
    V.Main->mmiClose->trigger();
    QVERIFY(V.Main->Log().isEmpty());
    QCOMPARE(V.LogShows.size(), 2);
}

void TMainFormTest::logDialogKeepsPlaceAndHoldsAnyLog() {
    TViewer V;
    // The viewer has set the global dlgLog by now, and ShowLog() fills this same dialog further
    // down.
    TdlgLog& D = *dlgLog;
    QCOMPARE(D.windowTitle(), QStringLiteral("Log"));
    QCOMPARE(D.objectName(), QStringLiteral("dlgLog"));
    QVERIFY(D.redLog->isReadOnly());
    QCOMPARE(D.redLog->lineWrapMode(), QPlainTextEdit::NoWrap);
    QCOMPARE(D.size(), QSize(384, 208));
    QVERIFY(D.minimumWidth() >= 300 && D.minimumHeight() >= 200);
    // Focus given to the dialog passes to the text, so the keyboard scrolls the log at once.
    QCOMPARE(D.focusProxy(), D.redLog);

    // A log far beyond 64K characters is held whole.
    for (int I = 0; I < 20000; ++I)
        V.Main->VolumeMessage(2, "line " + std::to_string(I));
    V.Main->ShowLog();
    QCOMPARE(D.redLog->blockCount(), 20000);
    QCOMPARE(D.redLog->document()->lastBlock().text(), QStringLiteral("Warning: line 19999"));

    // Hidden, not destroyed: a moved and resized dialog opens there again.
    D.show();
    // Moving and resizing take effect reliably once the window is on screen, so both showings wait
    // for exposure before the place is used or compared.
    QVERIFY(QTest::qWaitForWindowExposed(&D));
    D.move(123, 87);
    D.resize(500, 300);
    D.hide();
    D.show();
    QVERIFY(QTest::qWaitForWindowExposed(&D));
    QCOMPARE(D.pos(), QPoint(123, 87));
    QCOMPARE(D.size(), QSize(500, 300));
    D.hide();
}

// ---------------------------------------------------------------------------
// Views

void TMainFormTest::treeAndStatusLine() {
    // "b" is added after the file "x", so the root holds directory, file, directory. That makes it
    // visible if the list ever sorts directories to the front.
    const std::string Path = FTemp->Write("v.pak", SmallVolume().Add(Dir("b")).Bytes());
    TViewer V;
    V.Open(Path);
    TfrmMain& M = *V.Main;
    // Node numbers run depth first: root 0, a 1, c 2, b 3. The checks below use these numbers
    // directly.
    QCOMPARE(TreeCaptions(M), (QStringList{"<root>", "  a", "    c", "  b"}));
    // The first node is expanded fully and selected.
    QVERIFY(M.trvFileView->isExpanded(M.TreeModel().IndexOfNode(0)));
    QVERIFY(M.trvFileView->isExpanded(M.TreeModel().IndexOfNode(1)));
    QCOMPARE(M.TreeModel().SelectedNode(), 0);
    // The counts cover the whole subtree and leave out the node itself: directories a, c and b,
    // files y and x, and 1500 + 10 bytes. The two spaces before the second bar belong to the text.
    QCOMPARE(M.StatusText(), QStringLiteral("Directories: 3 | Files: 2  | Bytes: 1,510"));
    // Stored order, directories not put first.
    QCOMPARE(ListNames(M), (QStringList{"a", "x", "b"}));
    // A directory's size cell counts the files directly in it. "a" holds the directory "c" and the
    // file "y" and shows "1 file(s)".
    QCOMPARE(ListRow(M, 0).mid(0, 2), (QStringList{"a", "1 file(s)"}));
    QCOMPARE(ListRow(M, 1).mid(0, 2), (QStringList{"x", "10 byte(s)"}));
    QCOMPARE(M.ListModel().data(M.ListModel().index(0, 0), TEntryListModel::ImageIndexRole).toInt(), 0);
    QCOMPARE(M.ListModel().data(M.ListModel().index(1, 0), TEntryListModel::ImageIndexRole).toInt(), 2);

    // The selected node shows the open folder, the one it left the closed one.
    auto Image = [&](int Node) {
        return M.TreeModel().data(M.TreeModel().IndexOfNode(Node), TEntryTreeModel::ImageIndexRole).toInt();
    };
    QCOMPARE(Image(0), 1);
    // Moving the selection must change two nodes, the one entered and the one left, so both
    // pictures are compared.
    SelectNode(M, QStringLiteral("b"));
    QCOMPARE(Image(0), 0);
    QCOMPARE(Image(3), 1);
    // An empty directory.
    QCOMPARE(M.ListModel().Count(), 0);
    QCOMPARE(M.StatusText(), QStringLiteral("Directories: 0 | Files: 0  | Bytes: 0"));
}

void TMainFormTest::unnamedEntries() {
    const std::string Path = FTemp->Write("u.pak", Vol().Add(Dir("", {File("")})).Add(File("f")).Bytes());
    TViewer V;
    V.Open(Path);
    TfrmMain& M = *V.Main;
    QCOMPARE(TreeCaptions(M), (QStringList{"<root>", "  <unnamed>"}));
    QCOMPARE(ListNames(M), (QStringList{"<unnamed>", "f"}));
    // SelectNode goes by the caption on display, so the placeholder text is what finds the node
    // here.
    SelectNode(M, QStringLiteral("<unnamed>"));
    QCOMPARE(ListNames(M), QStringList{"<unnamed>"});
}

// Control characters of names show as visible symbols in the tree, the
// list, the log and an error box, so that no name breaks a line there.
void TMainFormTest::controlCharactersShownAsSymbols() {
    // The folder's name holds an escape character and the file's name a line feed and a carriage
    // return, so one volume covers several controls in both the tree and the list.
    const std::string Folder = "d\x1b[2J";
    const std::string Name = "a\nb\r";
    const std::string Path =
        FTemp->Write("c.pak", Vol().Add(Dir(Folder, {File(Name, "x").Compression(1)})).Bytes());
    // The symbol is the control's code added to U+2400: escape, 0x1B, shows as U+241B, which is E2
    // 90 9B in UTF-8. Line feed becomes U+240A and carriage return U+240D in the same way.
    const QString FolderShown = QString::fromUtf8("d\xE2\x90\x9B[2J");
    // The literal is split because a hexadecimal escape takes in as many hex digits as follow, and
    // the "b" after \x8A would be read as one of them.
    const QString NameShown = QString::fromUtf8("a\xE2\x90\x8A"
                                                "b\xE2\x90\x8D");
    TViewer V;
    TfrmMain& M = *V.Main;
    V.Open(Path);
    QCOMPARE(TreeCaptions(M), (QStringList{"<root>", "  " + FolderShown}));
    SelectNode(M, FolderShown);
    QCOMPARE(ListNames(M), QStringList{NameShown});
    // The unsupported compression is there to bring the file's name into the log, where it has to
    // appear with symbols as well.
    QCOMPARE(V.LogShows, QStringList{"Warning: Unsupported Compression ($00000001, \"" + NameShown + "\")"});

    // A directory where the file goes fails the extraction with its path.
    const std::string Root = FTemp->Path() + "/out";
    // The folders on disk are made with the raw names, since the symbols are for display only. A
    // directory standing where the file belongs makes creating the file fail.
    std::filesystem::create_directories(Root + "/" + Folder + "/" + Name);
    M.edtRootPath->setText(QString::fromStdString(Root));
    M.btnExtractAll->click();
    QCOMPARE(V.Errors, QStringList{"Cannot create file \"" + QString::fromStdString(Root) + "/" +
                                   FolderShown + "/" + NameShown + "\". Is a directory."});
}

void TMainFormTest::outOfMemoryInAHandlerIsAnErrorBox() {
    TViewer V;
    // Stands for any handler that runs out of memory. The exception must be caught before it
    // leaves the slot, shown as a box, and the eight controls must be enabled again afterwards.
    V.Main->Hooks.OpenDialog = [](QFileDialog&) -> std::optional<QString> { throw std::bad_alloc(); };
    V.Main->btnFileName->click();
    QCOMPARE(V.Errors, QStringList{"out of memory."});
    QVERIFY(AllEnabled(EightControls(*V.Main)));
}

void TMainFormTest::namedRoot() {
    Vol Named;
    Named.Root() = Dir("game");
    // The directory "a" is in the volume, yet the tree below shows a single node. That is how the
    // check sees that nothing under a named root is kept.
    Named.Add(Dir("a"));
    const std::string Path = FTemp->Write("n.pak", Named.Bytes());
    TViewer V;
    V.Open(Path);
    // The reader rejects a named root and keeps only the root itself.
    QCOMPARE(V.LogShows, QStringList{"Error: Root entry is Named"});
    QCOMPARE(TreeCaptions(*V.Main), QStringList{"game"});
}

void TMainFormTest::treeKeepsItsSelection_data() {
    QTest::addColumn<QString>("gesture");
    QTest::newRow("Ctrl+click on the selected node") << "ctrl-click";
    QTest::newRow("click below the nodes") << "click-empty";
    QTest::newRow("Ctrl+Space on the selected node") << "ctrl-space";
}

// The selected node stays selected whatever the user does to it, so Extract
// Directory extracts what the list and the status line show.
void TMainFormTest::treeKeepsItsSelection() {
    QFETCH(QString, gesture);
    const std::string Path = FTemp->Write("v.pak", SmallVolume().Bytes());
    const std::string Root = FTemp->Path() + "/out";
    TViewer V;
    TfrmMain& M = *V.Main;
    M.show();
    // The gestures aim at positions inside the tree's viewport, and those positions exist only
    // once the window is laid out.
    QVERIFY(QTest::qWaitForWindowExposed(&M));
    V.Open(Path);
    // Set after the open, which writes a path of its own into this edit.
    M.edtRootPath->setText(QString::fromStdString(Root));
    SelectNode(M, QStringLiteral("a"));
    QTreeView* Tree = M.trvFileView;
    // Kept to compare with the state after the gesture. The gestures do not rebuild the model, so
    // the index stays valid.
    const QModelIndex A = Tree->currentIndex();
    QWidget* Viewport = Tree->viewport();
    if (gesture == "ctrl-click") {
        QTest::mouseClick(Viewport, Qt::LeftButton, Qt::ControlModifier, Tree->visualRect(A).center());
    } else if (gesture == "click-empty") {
        // Five pixels above the lower edge is well below the three nodes, so the click hits empty
        // space.
        QTest::mouseClick(Viewport, Qt::LeftButton, Qt::NoModifier, QPoint(5, Viewport->height() - 5));
    } else {
        Tree->setFocus();
        QTest::keyClick(Tree, Qt::Key_Space, Qt::ControlModifier);
    }
    QCOMPARE(Tree->currentIndex(), A);
    // Current and selected are separate states in Qt. A Ctrl+click normally takes the selection
    // off and leaves the current node where it is, so both are compared.
    QCOMPARE(Tree->selectionModel()->selectedIndexes(), QModelIndexList{A});
    QCOMPARE(M.TreeModel().NodeCaption(M.TreeModel().SelectedNode()), QStringLiteral("a"));
    M.btnExtractDir->click();
    // A lost selection would end in the box "No directory selected.", and one that jumped to the
    // root would also extract "x". These checks rule out both.
    QCOMPARE(V.Messages, QStringList());
    QCOMPARE(olven::test::ReadFileBytes(Root + "/a/y"), std::string(1500, 'y'));
    QVERIFY(!Exists(Root + "/x"));
}

void TMainFormTest::listCells_data() {
    // The row number is the entry's position in the volume that listCells() builds, so an entry
    // added or moved there changes the numbers here.
    QTest::addColumn<int>("row");
    QTest::addColumn<QStringList>("cells");
    QTest::addColumn<QColor>("colour");
    // A default-constructed QColor is invalid, and listCells() reads that as "the model gives no
    // colour", which is different from black.
    const QColor Normal;
    const QString Epoch = QStringLiteral("1970-01-01 00:00:00,000");
    QTest::newRow("plain file") << 0
                                << QStringList{"plain", "3 byte(s)", "PA", "RA", Epoch, "<none>", "<invalid>"}
                                << Normal;
    // The entry does carry three times, all set to the Unix epoch. The cells stay blank because it
    // is marked as deleted.
    QTest::newRow("deleted: red, no times")
        << 1 << QStringList{"gone", "0 byte(s)", "-PA", "A", "", "", ""} << QColor(Qt::red);
    // The size shown is the 1000 unpacked bytes and not the stored length. Attributes without a
    // letter appear as a hexadecimal number, here $00004000.
    QTest::newRow("compressed: blue")
        << 2 << QStringList{"packed", "1,000 byte(s)", "PA", "$00004000", "<none>", "<none>", "<none>"}
        << QColor(Qt::blue);
    // Both conditions for a colour hold, and red for deleted wins over blue for compressed.
    QTest::newRow("deleted and compressed: red")
        << 3 << QStringList{"both", "1,000 byte(s)", "-PA", "A", "", "", ""} << QColor(Qt::red);
    // 3,000,000,000 does not fit a signed 32-bit number; read as one it would show as
    // -1,294,967,296.
    QTest::newRow("size is unsigned")
        << 4 << QStringList{"big", "3,000,000,000 byte(s)", "PA", "A", "<none>", "<none>", "<none>"}
        << Normal;
    QTest::newRow("directory") << 5 << QStringList{"d", "1 file(s)", "PD", "D", "<none>", "<none>", "<none>"}
                               << Normal;
    // Stored names are single bytes in Windows-1252: 0xE9 is the accented e and 0x80 the euro
    // sign. The expected text holds the same characters in UTF-8.
    QTest::newRow("Windows-1252 name decoded")
        << 6 << QStringList{QString::fromUtf8("caf\xc3\xa9 \xe2\x82\xac"),
                            "0 byte(s)",
                            "PA",
                            "A",
                            "<none>",
                            "<none>",
                            "<none>"}
        << Normal;
}

void TMainFormTest::listCells() {
    QFETCH(int, row);
    QFETCH(QStringList, cells);
    QFETCH(QColor, colour);
    const std::string Packed(1000, 'p');
    // The whole volume is built for every data row, but a row checks just its own entry. The
    // attribute value 0x21 shows as "RA", and the last access time of 0x8000000000000000 as
    // "<invalid>".
    const std::string Path =
        FTemp->Write("cells.pak", Vol()
                                      .Add(File("plain", "abc")
                                               .Attributes(0x21)
                                               .CreationTime(UnixEpoch)
                                               .LastAccessTime(0x8000000000000000ULL))
                                      .Add(File("gone").Deleted().Times(UnixEpoch, UnixEpoch, UnixEpoch))
                                      .Add(File("packed", Packed).Compressed().Attributes(0x4000))
                                      .Add(File("both", Packed).Compressed().Deleted().Times(1, 2, 3))
                                      .Add(File("big").Size(3000000000U))
                                      .Add(Dir("d", {File("in")}))
                                      .Add(File("caf\xe9 \x80"))
                                      .Bytes());
    TViewer V;
    V.Open(Path);
    TfrmMain& M = *V.Main;
    QCOMPARE(ListRow(M, row), cells);
    const QVariant Foreground = M.ListModel().data(M.ListModel().index(row, 3), Qt::ForegroundRole);
    // Without an expected colour the model has to return no value at all, so that the view falls
    // back on its palette.
    if (colour.isValid())
        QCOMPARE(Foreground.value<QBrush>().color(), colour);
    else
        QVERIFY(!Foreground.isValid());
    const auto Alignment =
        M.ListModel().data(M.ListModel().index(row, 1), Qt::TextAlignmentRole).value<Qt::Alignment>();
    QCOMPARE(Alignment & Qt::AlignHorizontal_Mask, Qt::AlignRight);
}

void TMainFormTest::progressWhileFilling_data() {
    // The two rows sit on either side of the limit: from 1000 children on, the bar follows the
    // filling of the list.
    QTest::addColumn<int>("children");
    QTest::addColumn<bool>("tracking");
    QTest::newRow("999 children leave the bar alone") << 999 << false;
    QTest::newRow("1000 children run it") << 1000 << true;
}

void TMainFormTest::progressWhileFilling() {
    QFETCH(int, children);
    QFETCH(bool, tracking);
    std::vector<olven::test::Entry> Files;
    for (int I = 0; I < children; ++I) {
        std::string Name = "f"; // "f" + to_string draws a false -Wrestrict warning from GCC 12
        Name += std::to_string(I);
        Files.push_back(File(Name));
    }
    const std::string Path = FTemp->Write("many.pak", Vol().Add(Dir("many", std::move(Files))).Bytes());
    TViewer V;
    V.Open(Path);
    TfrmMain& M = *V.Main;
    // 77 is neither the default maximum nor a number of children, so a bar that was left alone can
    // be recognised by it.
    M.prbExtract->setMaximum(77);
    // Created after the open, so that the root's own filling is not counted.
    QSignalSpy Values(M.prbExtract, &QProgressBar::valueChanged);
    SelectNode(M, QStringLiteral("many"));
    QCOMPARE(M.ListModel().Count(), children);
    if (!tracking) {
        QCOMPARE(Values.count(), 0);
        QCOMPARE(M.prbExtract->maximum(), 77);
        return;
    }
    // The bar starts at 0, goes through 1 to 1000 and returns to 0, which makes 1001 signals.
    // valueChanged is sent only when the value changes, so a repeated value would not appear.
    QCOMPARE(Values.count(), children + 1);
    for (int I = 0; I < children; ++I)
        QCOMPARE(Values.at(I).at(0).toInt(), I + 1);
    QCOMPARE(Values.last().at(0).toInt(), 0);
    // Only the value returns to zero; the maximum keeps the number of children until the next run
    // sets it.
    QCOMPARE(M.prbExtract->maximum(), children);
}

void TMainFormTest::doubleClickNavigates() {
    const std::string Path = FTemp->Write(
        "nav.pak", Vol().Add(Dir("top", {Dir("inner", {File("deep", "12345")})})).Add(File("x")).Bytes());
    TViewer V;
    V.Open(Path);
    TfrmMain& M = *V.Main;
    M.show();
    QVERIFY(QTest::qWaitForWindowExposed(&M));
    // Collapse so that navigation has to open the way.
    M.trvFileView->collapseAll();

    // The rectangle is looked up on each call, because navigation refills the list and the same
    // row number then means another entry.
    auto DoubleClickRow = [&](int Row, Qt::MouseButton Button = Qt::LeftButton) {
        const QRect Rect = M.livFileView->visualRect(M.ListModel().index(Row, 0));
        // As the system delivers it: a click, then the double click.
        QTest::mouseClick(M.livFileView->viewport(), Button, Qt::NoModifier, Rect.center());
        QTest::mouseDClick(M.livFileView->viewport(), Button, Qt::NoModifier, Rect.center());
    };
    // Only the left button's double click navigates.
    for (Qt::MouseButton Other : {Qt::RightButton, Qt::MiddleButton}) {
        // Row 0 is the directory "top", which the left button would open. Using this row shows
        // that it is the button that makes the difference.
        DoubleClickRow(0, Other);
        QCOMPARE(M.TreeModel().SelectedNode(), 0);
    }
    // A file row changes nothing.
    DoubleClickRow(1);
    QCOMPARE(M.TreeModel().SelectedNode(), 0);
    QCOMPARE(ListNames(M), (QStringList{"top", "x"}));
    // A directory row selects it in the tree and refills the list.
    DoubleClickRow(0);
    QCOMPARE(M.TreeModel().NodeCaption(M.TreeModel().SelectedNode()), QStringLiteral("top"));
    QCOMPARE(ListNames(M), QStringList{"inner"});
    QCOMPARE(M.StatusText(), QStringLiteral("Directories: 1 | Files: 1  | Bytes: 5"));
    // Row 0 is now "inner", since the list was refilled with what "top" contains.
    DoubleClickRow(0);
    const QModelIndex Inner = M.TreeModel().IndexOfNode(M.TreeModel().SelectedNode());
    QCOMPARE(M.TreeModel().NodeCaption(M.TreeModel().SelectedNode()), QStringLiteral("inner"));
    QCOMPARE(M.trvFileView->currentIndex(), Inner);
    // The tree was collapsed before, so an expanded parent shows that navigating opened the way to
    // the node and did not merely select it.
    QVERIFY(M.trvFileView->isExpanded(Inner.parent()));
    QCOMPARE(M.TreeModel().data(Inner, TEntryTreeModel::ImageIndexRole).toInt(), 1);
    QCOMPARE(ListNames(M), QStringList{"deep"});
}

void TMainFormTest::deepNestingIsShownSafely() {
    // Far deeper than the tree view could lay out if every level were open.
    const std::string Path = FTemp->Write("deep.pak", olven::test::NestedVolume(200000));
    TViewer V;
    TfrmMain& M = *V.Main;
    M.show();
    QVERIFY(QTest::qWaitForWindowExposed(&M));
    V.Open(Path);
    TEntryTreeModel& Tree = M.TreeModel();
    // 200,000 nested directories and the root.
    QCOMPARE(Tree.NodeCount(), 200001);
    QCOMPARE(Tree.SelectedNode(), 0);
    // The volume is a single chain, so a node's number is also its depth. That is why the limit
    // can be used as a node number in the checks below.
    QCOMPARE(Tree.NodeDepth(TreeExpandDepthLimit), TreeExpandDepthLimit);
    QVERIFY(M.trvFileView->isExpanded(Tree.IndexOfNode(TreeExpandDepthLimit)));
    QVERIFY(!M.trvFileView->isExpanded(Tree.IndexOfNode(TreeExpandDepthLimit + 1)));
    // "*" below the limit opens nothing deeper.
    M.trvFileView->setFocus();
    // The asterisk key makes a QTreeView expand everything below the current node. It is pressed
    // one level past the limit, where it must have no effect.
    M.trvFileView->setCurrentIndex(Tree.IndexOfNode(TreeExpandDepthLimit + 1));
    QTest::keyClick(M.trvFileView, Qt::Key_Asterisk);
    QVERIFY(!M.trvFileView->isExpanded(Tree.IndexOfNode(TreeExpandDepthLimit + 1)));
    // Resizing and repainting force a layout of the deep tree, and closing takes it down. Work
    // that recursed once per level could exhaust the stack in any of these steps, so getting past
    // them is part of the test.
    M.resize(M.width() + 10, M.height());
    M.trvFileView->viewport()->repaint();
    M.mmiClose->trigger();
    QCOMPARE(Tree.NodeCount(), 0);
}

// ---------------------------------------------------------------------------
// Opening and closing

void TMainFormTest::openAndCloseFollowRootPath() {
    const std::string Images = FTemp->Write("images.pak", SmallVolume().Bytes());
    const std::string Sound = FTemp->Write("sound.pak", SmallVolume().Bytes());
    const QString Folder = QString::fromStdString(FTemp->Path());
    TViewer V;
    TfrmMain& M = *V.Main;
    // No volume has been open yet, so the first open replaces this text with a path made from the
    // volume's own folder and name.
    M.edtRootPath->setText(QStringLiteral("whatever"));
    V.Open(Images);
    QCOMPARE(M.edtFileName->text(), QString::fromStdString(Images));
    QCOMPARE(M.edtRootPath->text(), Folder + "/images");
    QVERIFY(AllEnabled(EightControls(M)));
    QCOMPARE(M.TreeModel().NodeCount(), 3);

    // The previous volume's own folder becomes a sibling named after the new one.
    M.edtRootPath->setText(QStringLiteral("/out/IMAGES/"));
    V.Open(Sound);
    QCOMPARE(M.edtRootPath->text(), QStringLiteral("/out/sound"));
    // The last part, "out", is not the name of the previous volume "sound". The path is taken as a
    // parent folder and the new name is appended.
    M.edtRootPath->setText(QStringLiteral("/out"));
    V.Open(Images);
    QCOMPARE(M.edtRootPath->text(), QStringLiteral("/out/images"));

    M.mmiClose->trigger();
    // Closing is the reverse: "/out/images" ends in the name of the open volume, so that part is
    // taken off.
    QCOMPARE(M.edtRootPath->text(), QStringLiteral("/out"));
    QCOMPARE(M.edtFileName->text(), QString());
    QCOMPARE(M.TreeModel().NodeCount(), 0);
    QCOMPARE(M.ListModel().Count(), 0);
    QCOMPARE(M.StatusText(), QString());
    QVERIFY(!M.Volume().IsOpen());

    // After a close the root path comes from the new volume alone.
    V.Open(Sound);
    QCOMPARE(M.edtRootPath->text(), Folder + "/sound");
}

void TMainFormTest::cancelledOpenSelectsFirstNode() {
    const std::string Path = FTemp->Write("v.pak", SmallVolume().Bytes());
    TViewer V;
    TfrmMain& M = *V.Main;
    V.Open(Path);
    // Collapsed and moved to another node first, so that the checks at the end show that the
    // cancelled dialog itself brings back the first node and its expansion.
    M.trvFileView->collapseAll();
    SelectNode(M, QStringLiteral("c"));
    M.edtRootPath->setText(QStringLiteral("kept"));
    M.btnFileName->click(); // cancelled: no answer
    // V.Open goes through the same dialog, so the count is one for opening and one for the
    // cancelled click.
    QCOMPARE(V.OpenDialogs, 2);
    QCOMPARE(M.edtRootPath->text(), QStringLiteral("kept"));
    QCOMPARE(M.edtFileName->text(), QString::fromStdString(Path));
    QCOMPARE(M.TreeModel().SelectedNode(), 0);
    // Nodes 0 and 1 are the root and "a". Node 2, "c", has no children to open.
    for (int Node = 0; Node < 2; ++Node)
        QVERIFY(M.trvFileView->isExpanded(M.TreeModel().IndexOfNode(Node)));
    QVERIFY(AllEnabled(EightControls(M)));
}

void TMainFormTest::commandLineOpen_data() {
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("fileName");
    QTest::addColumn<QString>("rootPath");
    QTest::addColumn<int>("nodes");
    // A volume that cannot be opened leaves the file name blank, but its root path is still set,
    // either as given or derived from the first argument. Three nodes are the root, "a" and "c" of
    // SmallVolume().
    QTest::newRow("no arguments") << QStringList{} << ""
                                  << "" << 0;
    QTest::newRow("relative volume stays relative") << QStringList{"vol.pak"} << "vol.pak"
                                                    << "vol" << 3;
    QTest::newRow("volume and root") << QStringList{"vol.pak", "/out/x"} << "vol.pak"
                                     << "/out/x" << 3;
    QTest::newRow("missing volume") << QStringList{"none.pak", "/out/y"} << ""
                                    << "/out/y" << 0;
    QTest::newRow("a folder is no volume") << QStringList{"sub"} << ""
                                           << "sub" << 0;
    // An option written in another letter case is not recognised as one. It is taken as the name
    // of a volume that does not exist, and "vol.pak" moves on to be the root path.
    QTest::newRow("other letter case of the option") << QStringList{"--Extract-All", "vol.pak"} << ""
                                                     << "vol.pak" << 0;
}

void TMainFormTest::commandLineOpen() {
    QFETCH(QStringList, arguments);
    QFETCH(QString, fileName);
    QFETCH(QString, rootPath);
    QFETCH(int, nodes);
    FTemp->Write("vol.pak", SmallVolume().Bytes());
    std::filesystem::create_directory(FTemp->Path() + "/sub");
    const QString Previous = QDir::currentPath();
    QDir::setCurrent(QString::fromStdString(FTemp->Path()));
    // The current folder belongs to the whole process, and a failed check returns early. The guard
    // restores it in either case, so later rows and tests are not affected.
    const auto Back = qScopeGuard([&] { QDir::setCurrent(Previous); });
    std::vector<std::string> Arguments;
    for (const QString& A : arguments)
        Arguments.push_back(A.toStdString());
    {
        TViewer V(Arguments);
        QCOMPARE(V.Main->edtFileName->text(), fileName);
        QCOMPARE(V.Main->edtRootPath->text(), rootPath);
        QCOMPARE(V.Main->TreeModel().NodeCount(), nodes);
        // A volume that is not there is passed over in silence: no log, no message and no error
        // box at start-up.
        QVERIFY(V.LogShows.isEmpty() && V.Messages.isEmpty() && V.Errors.isEmpty());
        QVERIFY(AllEnabled(EightControls(*V.Main)));
    }
}

void TMainFormTest::folderPicker() {
    const QString Data = QString::fromStdString(FTemp->Path());
    const std::string File = FTemp->Write("not-a-folder", "x");
    TViewer V;
    TfrmMain& M = *V.Main;
    M.edtRootPath->setText(QStringLiteral("/typed/root"));
    // Answers are used up one by one, so the second click below finds none and counts as
    // cancelled.
    V.FolderAnswers.push_back(Data);
    M.btnRootPath->click();
    QCOMPARE(V.FolderInitials, QStringList{QString()}); // never the edit's text
    QCOMPARE(M.edtRootPath->text(), Data);
    M.edtRootPath->setText(QStringLiteral("/typed/again"));
    M.btnRootPath->click(); // cancelled
    // The picker opens at the folder picked last, even though the edit holds other text by now.
    QCOMPARE(V.FolderInitials.last(), Data);
    QCOMPARE(M.edtRootPath->text(), QStringLiteral("/typed/again"));
    QCOMPARE(M.BrowsePath(), Data);
    // A pick that is no folder of the file system leaves the root path and
    // empties the remembered folder.
    V.FolderAnswers.push_back(QString::fromStdString(File));
    M.btnRootPath->click();
    QCOMPARE(M.edtRootPath->text(), QStringLiteral("/typed/again"));
    QCOMPARE(M.BrowsePath(), QString());
}

// ---------------------------------------------------------------------------
// Extract commands

namespace {

// A volume of two directories and files at several levels.
Vol ExtractVolume() {
    // In the root's list "data" is row 0, "top.txt" row 1 and "z.bin" row 2. There are four files
    // and three tree nodes, the root, data and sub, and the tests below count on these numbers.
    return std::move(Vol()
                         .Add(Dir("data", {File("a.txt", "alpha"), Dir("sub", {File("b.txt", "beta")})}))
                         .Add(File("top.txt", "top"))
                         .Add(File("z.bin", std::string(5000, 'z')).Compressed()));
}

// Opens the volume at Path in V and extracts all of it below Root.
void ExtractAllBelow(TViewer& V, const std::string& Path, const std::string& Root) {
    // The order matters: opening writes a derived path into the root path edit, so Root has to be
    // set after it.
    V.Open(Path);
    V.Main->edtRootPath->setText(QString::fromStdString(Root));
    V.Main->btnExtractAll->click();
}

} // namespace

void TMainFormTest::extractCommands_data() {
    QTest::addColumn<QString>("command");
    QTest::addColumn<QString>("node");
    QTest::addColumn<QList<int>>("rows");
    // The bar's maximum is the number of files to extract: four for everything, two below "data",
    // and three for rows 2 and 0, which are z.bin and the two files of "data". The paths stay
    // relative to the volume's root, also when a single directory is extracted.
    QTest::addColumn<int>("maximum");
    QTest::addColumn<QStringList>("present");
    QTest::addColumn<QStringList>("absent");
    const QStringList All{"data/a.txt", "data/sub/b.txt", "top.txt", "z.bin"};
    QTest::newRow("all") << "all"
                         << "<root>" << QList<int>{} << 4 << All << QStringList{};
    QTest::newRow("directory of the root") << "dir"
                                           << "<root>" << QList<int>{} << 4 << All << QStringList{};
    QTest::newRow("directory data") << "dir"
                                    << "data" << QList<int>{} << 2
                                    << QStringList{"data/a.txt", "data/sub/b.txt"}
                                    << QStringList{"top.txt", "z.bin"};
    QTest::newRow("selected, list order")
        << "sel"
        << "<root>" << QList<int>{2, 0} << 3 << QStringList{"data/a.txt", "data/sub/b.txt", "z.bin"}
        << QStringList{"top.txt"};
}

void TMainFormTest::extractCommands() {
    QFETCH(QString, command);
    QFETCH(QString, node);
    QFETCH(QList<int>, rows);
    QFETCH(int, maximum);
    QFETCH(QStringList, present);
    QFETCH(QStringList, absent);
    const std::string Volume = FTemp->Write("v.pak", ExtractVolume().Bytes());
    const std::string Root = FTemp->Path() + "/out";
    TViewer V;
    TfrmMain& M = *V.Main;
    V.Open(Volume);
    M.edtRootPath->setText(QString::fromStdString(Root));
    // The node comes first, because selecting it refills the list in which the rows are then
    // chosen.
    SelectNode(M, node);
    SelectRows(M, rows);
    QList<int> Steps;
    bool BusyWhileExtracting = true;
    // Called during the run, when the window is busy. It notes the bar's position and checks that
    // the buttons are off while the Open action stays enabled. The flag starts as true, so the
    // check of Steps.size() below is needed to show that this ran.
    M.Session().OnExtractProgress = [&] {
        Steps << M.prbExtract->value();
        BusyWhileExtracting = BusyWhileExtracting && !M.btnExtractAll->isEnabled() && M.mmiOpen->isEnabled();
    };
    QPushButton* Button = command == "all"   ? M.btnExtractAll
                          : command == "dir" ? M.btnExtractDir
                                             : M.btnExtractSel;
    Button->click();
    QVERIFY(V.Messages.isEmpty() && V.Errors.isEmpty() && V.LogShows.isEmpty());
    QCOMPARE(M.prbExtract->maximum(), maximum);
    // After the run the value is back at 0, while the maximum stays. The last recorded step equals
    // the maximum, so the bar did reach its end first.
    QCOMPARE(M.prbExtract->value(), 0);
    QCOMPARE(Steps.size(), maximum);
    QCOMPARE(Steps.last(), maximum);
    QVERIFY(BusyWhileExtracting);
    QVERIFY(AllEnabled(EightControls(M)));
    for (const QString& P : present)
        QVERIFY2(Exists(Root + "/" + P.toStdString()), qPrintable(P));
    for (const QString& P : absent)
        QVERIFY2(!Exists(Root + "/" + P.toStdString()), qPrintable(P));
    // Not every row extracts z.bin, so its content is compared where it is expected. data/a.txt is
    // part of every row.
    if (present.contains("z.bin"))
        QCOMPARE(olven::test::ReadFileBytes(Root + "/z.bin"), std::string(5000, 'z'));
    QCOMPARE(olven::test::ReadFileBytes(Root + "/data/a.txt"), std::string("alpha"));
}

void TMainFormTest::checksShowTheirBox_data() {
    QTest::addColumn<QString>("command");
    QTest::addColumn<QString>("box");
    QTest::newRow("all") << "all"
                         << "Nothing to do.";
    QTest::newRow("directory") << "dir"
                               << "No directory selected.";
    QTest::newRow("selected") << "sel"
                              << "No entry selected.";
}

void TMainFormTest::checksShowTheirBox() {
    QFETCH(QString, command);
    QFETCH(QString, box);
    // No volume is opened here, so each command fails its first check and must leave the controls,
    // the bar and the log as they were.
    TViewer V;
    TfrmMain& M = *V.Main;
    // A handler called without a sender behaves like its button.
    if (command == "all")
        M.btnExtractAllClick(nullptr);
    else if (command == "dir")
        M.btnExtractDirClick(nullptr);
    else
        M.btnExtractSelClick(nullptr);
    QCOMPARE(V.Messages, QStringList{box});
    QVERIFY(AllEnabled(EightControls(M)));
    QCOMPARE(M.prbExtract->value(), 0);
    QVERIFY(V.LogShows.isEmpty());
}

void TMainFormTest::failedCheckKeepsTheLog() {
    // Extracting an entry that is marked for deletion and has no file on disk logs a warning. That
    // gives the test a log to be kept.
    const std::string Path = FTemp->Write("d.pak", Vol().Add(File("gone").Deleted()).Bytes());
    TViewer V;
    TfrmMain& M = *V.Main;
    ExtractAllBelow(V, Path, FTemp->Path() + "/out");
    QCOMPARE(V.LogShows.size(), 1);
    const QStringList Lines = M.Log();
    M.livFileView->selectionModel()->clearSelection();
    // The check fails before the run begins, so the earlier lines stay and the log is not shown
    // again.
    M.btnExtractSel->click();
    QCOMPARE(V.Messages, QStringList{"No entry selected."});
    QCOMPARE(M.Log(), Lines);
    QCOMPARE(V.LogShows.size(), 1);
    // The next run that passes its checks starts with an empty log.
    M.btnExtractAll->click();
    QCOMPARE(V.LogShows.size(), 2);
    // Equal texts mean that the old warning was removed first; otherwise the second showing would
    // hold it twice.
    QCOMPARE(V.LogShows[1], V.LogShows[0]);
}

// Shows how two commands differ on a volume without files: Extract Selected has nothing to do and
// does not even create the root folder, whereas Extract All creates the directories.
void TMainFormTest::emptyDirectoriesOnly() {
    const std::string Path = FTemp->Write("e.pak", Vol().Add(Dir("e1")).Add(Dir("e2", {Dir("e3")})).Bytes());
    const std::string Root = FTemp->Path() + "/out";
    TViewer V;
    TfrmMain& M = *V.Main;
    V.Open(Path);
    M.edtRootPath->setText(QString::fromStdString(Root));
    SelectRows(M, {0, 1});
    M.btnExtractSel->click();
    QCOMPARE(V.Messages, QStringList{"Nothing to do."});
    QVERIFY(!Exists(Root));
    M.btnExtractAll->click();
    QCOMPARE(V.Messages.size(), 1);
    // There is no file to count, yet the maximum is 1. A QProgressBar with a range of 0 to 0 would
    // show a busy indicator instead of progress.
    QCOMPARE(M.prbExtract->maximum(), 1);
    QVERIFY(std::filesystem::is_directory(Root + "/e2/e3"));
    QVERIFY(std::filesystem::is_directory(Root + "/e1"));
}

void TMainFormTest::extractDirectoryOfAnEmptyRoot() {
    const std::string Path = FTemp->Write("empty.pak", Vol().Bytes());
    const std::string Root = FTemp->Path() + "/out";
    TViewer V;
    TfrmMain& M = *V.Main;
    V.Open(Path);
    M.edtRootPath->setText(QString::fromStdString(Root));
    M.btnExtractAll->click();
    QCOMPARE(V.Messages, QStringList{"Nothing to do."});
    QVERIFY(!Exists(Root));
    // The "<root>" node: the root path's folder is made, without a box.
    M.btnExtractDir->click();
    // Still the one box from Extract All, so Extract Directory has run without a message.
    QCOMPARE(V.Messages.size(), 1);
    QCOMPARE(M.prbExtract->maximum(), 1);
    QVERIFY(std::filesystem::is_directory(Root));
}

void TMainFormTest::deletionWarningShowsLog() {
    const std::string Path =
        FTemp->Write("d.pak", Vol().Add(File("kept", "k")).Add(File("gone").Deleted()).Bytes());
    TViewer V;
    TfrmMain& M = *V.Main;
    ExtractAllBelow(V, Path, FTemp->Path() + "/out");
    QCOMPARE(V.LogShows,
             QStringList{"Warning: Entry is marked for deletion, but target file does not exist (gone)"});
    // The entry marked for deletion counts as a step, so there are two, one for "kept" and one for
    // "gone".
    QCOMPARE(M.prbExtract->maximum(), 2);
    // Extract Selected counts the marker too, and the bar reaches the maximum.
    QList<int> Steps;
    M.Session().OnExtractProgress = [&] { Steps << M.prbExtract->value(); };
    // Moves the maximum away from 2, so that finding 2 again shows that Extract Selected has set
    // it.
    M.prbExtract->setMaximum(100);
    SelectRows(M, {0, 1});
    M.btnExtractSel->click();
    QCOMPARE(M.prbExtract->maximum(), 2);
    QCOMPARE(Steps, (QList<int>{1, 2}));
    QCOMPARE(V.LogShows.size(), 2);
}

// A stream that holds more than its entry's Size: written as stored, named
// in the log after the run's other lines.
void TMainFormTest::dataThatDoesNotCheckShowsInTheLogAfterTheOtherLines() {
    std::string Content(16044, 'x');
    // Fills the text with letters from a repeating pattern: at I = 5, 25 % 23 is 2, which gives
    // 'c'. The stream unpacks to 16044 bytes while the entry's Size says 227.
    for (std::size_t I = 0; I < Content.size(); ++I)
        Content[I] = static_cast<char>('a' + I * I % 23);
    const std::string Path = FTemp->Write(
        "c.pak",
        Vol().Add(File("longer", Content).Compressed().Size(227)).Add(File("gone").Deleted()).Bytes());
    TViewer V;
    ExtractAllBelow(V, Path, FTemp->Path() + "/out");
    // "longer" comes before "gone" in the volume, but its line is the last one. Data that does not
    // check is reported after the whole run and not where it occurs.
    QCOMPARE(V.LogShows,
             QStringList{"Warning: Entry is marked for deletion, but target file does not exist (gone)\n"
                         "Warning: \"longer\" was written as stored, but its data does not check: "
                         "Stream holds more than 227 bytes"});
    QVERIFY(V.Errors.isEmpty());
    // The file is cut at the entry's Size and does not hold the 16044 bytes of the stream.
    QCOMPARE(QFileInfo(QString::fromStdString(FTemp->Path() + "/out/longer")).size(), 227);
}

void TMainFormTest::errorInTheMiddleOfExtractAll() {
    // The order of the entries carries the test: one good file, one whose 40 stored bytes cannot
    // be unpacked, a marker that would log a warning, and one more good file.
    const std::string Path = FTemp->Write(
        "err.pak",
        Vol()
            .Add(File("first.txt", "1"))
            .Add(File("broken.bin", std::string(100, 'b')).Compressed().Stored(std::string(40, '\x07')))
            .Add(File("gone").Deleted())
            .Add(File("last.txt", "3"))
            .Bytes());
    const std::string Root = FTemp->Path() + "/out";
    TViewer V;
    TfrmMain& M = *V.Main;
    V.Open(Path);
    M.edtRootPath->setText(QString::fromStdString(Root));
    M.btnExtractAll->click();
    QCOMPARE(V.Errors, QStringList{"data error."});
    QCOMPARE(V.ErrorCaptions, QStringList{"Olven - PAK Viewer"});
    // The run stops at the broken file and never gets to "gone", so there is no warning to show.
    // What was extracted before the error stays on disk, as first.txt shows.
    QVERIFY(V.LogShows.isEmpty());
    QVERIFY(AllEnabled(EightControls(M)));
    QCOMPARE(M.prbExtract->value(), 0);
    QVERIFY(!M.Extracting());
    QVERIFY(Exists(Root + "/first.txt"));
    QVERIFY(!Exists(Root + "/last.txt"));
}

void TMainFormTest::openAndCloseHeldBackWhileExtracting() {
    const std::string Path = FTemp->Write("busy.pak", ExtractVolume().Bytes());
    const std::string Other = FTemp->Write("other.pak", Vol().Add(File("o")).Bytes());
    const std::string Root = FTemp->Path() + "/out";
    TViewer V;
    TfrmMain& M = *V.Main;
    V.Open(Path);
    M.edtRootPath->setText(QString::fromStdString(Root));
    M.show();
    M.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&M));
    // Opening the volume has already gone through the dialog once, so the count is compared with
    // this value and not with zero.
    const int DialogsBefore = V.OpenDialogs;
    // Serves twice. An open that got through during the run would take this answer and replace the
    // volume, and at the end the same unused answer lets the menu open it.
    V.OpenAnswers.push_back(QString::fromStdString(Other));
    int Steps = 0;
    // Tries the ways in while the extraction is running: the menu actions, the shortcut, and the
    // handlers called directly with and without a sender. Were any let through, the volume would
    // be swapped or closed underneath the run.
    M.Session().OnExtractProgress = [&] {
        ++Steps;
        M.mmiOpen->trigger();
        QTest::keyClick(&M, Qt::Key_O, Qt::ControlModifier);
        M.mmiClose->trigger();
        M.mmiOpenClick(nullptr);
        M.mmiCloseClick(nullptr);
        M.btnFileNameClick(&M);
    };
    M.btnExtractAll->click();
    // One step for each of the four files: the attempts have neither stopped the run nor started
    // another.
    QCOMPARE(Steps, 4);
    QCOMPARE(V.OpenDialogs, DialogsBefore);
    QCOMPARE(M.edtFileName->text(), QString::fromStdString(Path));
    QCOMPARE(M.TreeModel().NodeCount(), 3);
    QVERIFY(V.Errors.isEmpty());
    QCOMPARE(olven::test::ReadFileBytes(Root + "/data/sub/b.txt"), std::string("beta"));
    QVERIFY(Exists(Root + "/z.bin"));
    // Idle again, the menu works as before.
    M.Session().OnExtractProgress = nullptr;
    M.mmiOpen->trigger();
    QCOMPARE(M.edtFileName->text(), QString::fromStdString(Other));
}

// Supplies main() with a QApplication and runs the slots. The class is declared in a source file,
// so moc's output has to be included below it, where the class is already known.
QTEST_MAIN(TMainFormTest)
#include "MainFormTest.moc"
