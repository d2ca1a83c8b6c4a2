// The window in daily use: sorting, find, Enter and Backspace, the context
// menus, the caption, recent volumes and the remembered layout, stopping an
// extraction, and the keyboard and layout of the two views.
#include "ViewerFixture.h"

#include "Format.h"
#include "ListView.h"
#include "SampleVolumes.h"

#include <QAction>
#include <QClipboard>
#include <QDir>
#include <QGuiApplication>
#include <QHeaderView>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollBar>
#include <QSplitter>
#include <QTableView>
#include <QTest>
#include <QTimer>
#include <QToolTip>
#include <QTreeView>
#include <QWindow>

#include <atomic>
#include <chrono>
#include <thread>

using namespace olven;
using namespace olven::viewer;
using namespace olven::viewer::qt;
using namespace olven::viewer::qt::test;

namespace {

QString SelectedNode(TfrmMain& Main) {
    return Main.TreeModel().NodeCaption(Main.TreeModel().SelectedNode());
}

// Replaces the selection by Rows, whole rows at a time. The first one given becomes the current
// row, with NoUpdate so that setting it does not disturb the selection: {2, 0} selects both and
// makes row 2 current. An empty list selects nothing and makes row 0 current, as value(0) then
// gives 0.
void SelectRows(TfrmMain& Main, const QList<int>& Rows) {
    QItemSelectionModel* Selection = Main.livFileView->selectionModel();
    Selection->clearSelection();
    for (int Row : Rows)
        Selection->select(Main.ListModel().index(Row, 0),
                          QItemSelectionModel::Select | QItemSelectionModel::Rows);
    Selection->setCurrentIndex(Main.ListModel().index(Rows.value(0), 0), QItemSelectionModel::NoUpdate);
}

// Rows whose stored order differs from every sorted one: sizes that sort
// differently as text, names in mixed case, times in yet another order.
Vol SortVolume() {
    // The sizes are 300, 1000 and 20: as text they would sort 1000, 20, 300, by value 20, 300,
    // 1000. The last figure of the times is 30, 10 and 20, which puts Alpha first, then gamma,
    // then beta. Zeta stands before eta, the reverse of their order by name.
    return std::move(Vol()
                         .Add(File("beta", std::string(300, 'b')).Times(5, 5, 30))
                         .Add(Dir("Zeta"))
                         .Add(File("Alpha", std::string(1000, 'a')).Times(5, 5, 10))
                         .Add(File("gamma", std::string(20, 'g')).Times(5, 5, 20))
                         .Add(Dir("eta", {File("inner.dds", "i")})));
}

using olven::test::FindVolume;

// Five one-byte files in d: an extraction of several steps.
Vol FiveFileVolume() {
    // The files are f0 to f4 in stored order. Tests that stop at a certain step rely on this order
    // to know which files must exist and which must not.
    std::vector<olven::test::Entry> Files;
    for (int I = 0; I < 5; ++I)
        Files.push_back(File("f" + std::to_string(I), "x"));
    return std::move(Vol().Add(Dir("d", std::move(Files))));
}

// Opens Volume, written as Name in Temp, in V's window with Temp's "out" as
// the root to extract below; returns that root.
std::string OpenWithRoot(TViewer& V, const TempDir& Temp, const std::string& Name, const Vol& Volume) {
    // The root path is set after the open, because opening a volume can fill in a root path of its
    // own, as recentVolumes checks. The directory is not created here; it appears when something
    // is extracted.
    const std::string Root = Temp.Path() + "/out";
    V.Open(Temp.Write(Name, Volume.Bytes()));
    V.Main->edtRootPath->setText(QString::fromStdString(Root));
    return Root;
}

} // namespace

// Each test builds its own TViewer and mostly drives the window with real key and mouse events, so
// shortcuts, focus and event filters are tested along with the handlers. Where a test opens two
// viewers one after the other, the second stands for a new run of the program and reads the
// settings the first one left.
class TDailyUseTest : public QObject, private TViewerTestBase {
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void sortsByStoredValuesAndReturnsToStoredOrder();
    void aLongSortShowsItsProgressAndEscLeavesIt();
    void extractSelectedTakesTheSortedRows();
    void filterAsYouTypeAndEscRestores();
    void wholeVolumeSearchAndGoingToAMatch();
    void enterAndBackspace();
    void listContextMenu();
    void treeContextMenu();
    void pathsShowControlCharactersAsListAndViewsDo();
    void undefinedBytesAreNamedAsListAndExtractionName();
    void captionNamesTheVolume();
    void recentVolumes();
    void rememberedLayout();
    void layoutOfAnEarlierVersionIsRead();
    void layoutOfALargerScreenFitsThisOne();
    void escStopsAnExtractionAfterTheCurrentFile();
    void stopButtonWhileBusyByMouseAndKeyboard();
    void exitDuringAnExtractionStopsThenCloses();
    void deepTreeScrollsAndKeepsASelectedNode();
    void listKeysMoveBetweenRows();
    void columnWidthsFollowTheFont();
    void cutCellShowsItsTextAsTooltip();
    void startUpDialogCentredOnTheShownWindow();
    void logDialogKeepsTheUsersPlace();
    void logShowsAgainFromTheViewMenuAndScrollsSideways();
    void keysReachTheTreeTheLabelsButtonsTheFileMenuAndTheContextMenus();
};

void TDailyUseTest::init() {
    SetUpTest(EmptySettings | FixedNumbers);
}

void TDailyUseTest::cleanup() {
    TearDownTest();
}

void TDailyUseTest::sortsByStoredValuesAndReturnsToStoredOrder() {
    TViewer V;
    V.Open(FTemp->Write("s.pak", SortVolume().Bytes()));
    TfrmMain& M = *V.Main;
    const QStringList Stored{"beta", "Zeta", "Alpha", "gamma", "eta"};
    QCOMPARE(ListNames(M), Stored);
    QHeaderView* Header = M.livFileView->horizontalHeader();
    // Clicks five pixels into the column's header, through the viewport that receives a header's
    // mouse events. The window must be shown for the sections to have their places; showing it
    // again on later clicks changes nothing.
    auto Click = [&](int Column) {
        M.show();
        QTest::mouseClick(Header->viewport(), Qt::LeftButton, Qt::NoModifier,
                          QPoint(Header->sectionViewportPosition(Column) + 5, Header->height() / 2));
    };
    // Directories first; names case-insensitively; sizes by value, not text.
    Click(TEntryListModel::colName);
    // By bytes Zeta would come before eta, as capitals sort first; eta in front shows that case is
    // ignored.
    QCOMPARE(ListNames(M), (QStringList{"eta", "Zeta", "Alpha", "beta", "gamma"}));
    QVERIFY(Header->isSortIndicatorShown());
    QCOMPARE(Header->sortIndicatorOrder(), Qt::AscendingOrder);
    Click(TEntryListModel::colName);
    // The second click reverses the order within directories and within files, but the directories
    // stay on top.
    QCOMPARE(ListNames(M), (QStringList{"Zeta", "eta", "gamma", "beta", "Alpha"}));
    Click(TEntryListModel::colName);
    // The third click on the same column ends the sort, and the indicator goes with it.
    QCOMPARE(ListNames(M), Stored);
    QVERIFY(!Header->isSortIndicatorShown());
    Click(TEntryListModel::colSize);
    // Directories have no size to tell them apart and keep their stored order, Zeta before eta.
    // The files follow as 20, 300 and 1000 bytes.
    QCOMPARE(ListNames(M), (QStringList{"Zeta", "eta", "gamma", "beta", "Alpha"}));
    Click(TEntryListModel::colSize);
    // Descending turns round the files but not the equal directories: rows that compare equal stay
    // in stored order in both directions.
    QCOMPARE(ListNames(M), (QStringList{"Zeta", "eta", "Alpha", "beta", "gamma"}));
    Click(TEntryListModel::colModified);
    // A click on another column starts ascending again, here by the times 10, 20 and 30.
    QCOMPARE(ListNames(M), (QStringList{"Zeta", "eta", "Alpha", "gamma", "beta"}));
    // The sort stays for the next directory; the rows follow the stored
    // values, never the texts.
    SelectNode(M, "eta");
    QCOMPARE(ListNames(M), QStringList{"inner.dds"});
    SelectNode(M, "<root>");
    QCOMPARE(ListNames(M), (QStringList{"Zeta", "eta", "Alpha", "gamma", "beta"}));
}

void TDailyUseTest::aLongSortShowsItsProgressAndEscLeavesIt() {
    std::vector<olven::test::Entry> Files;
    // 7919 and 3000 have no common factor, so the remainders run through 0 to 2999 without a
    // repeat, in scattered order: f0, f1919, f838 and so on. Unique names that are not stored
    // sorted make an abandoned sort easy to tell from a finished one.
    for (int I = 0; I < 3000; ++I)
        Files.push_back(File("f" + std::to_string(I * 7919 % 3000)));
    TViewer V;
    V.Open(FTemp->Write("many.pak", Vol().Add(Dir("many", std::move(Files))).Bytes()));
    TfrmMain& M = *V.Main;
    QVERIFY(ShowActive(M));
    SelectNode(M, "many");
    const QStringList Stored = ListNames(M);
    // As slow as a million names: the worker waits until the window has
    // shown the sort busy.
    M.Session().ListWorkOffThreadRows = 0;
    // Together with the row limit of 0 above, this sends the sort to the worker and shows it as
    // busy without a delay, whatever the number of rows.
    M.Session().ListWorkPatience = std::chrono::milliseconds(0);
    // Atomic because the window's thread opens the gate while the worker reads it, and shared so
    // that the key makers still have it if they outlive this function.
    auto Gate = std::make_shared<std::atomic<bool>>(false);
    // The outer function hands out a key maker, the inner one turns a folded name into its sort
    // key. Here the key is the folded name itself, given out once the gate is open, so the sort
    // cannot get past its first name before that.
    M.Session().List().SetNameKeys([Gate]() -> logic::TNameKeyMaker {
        return [Gate](std::string_view Folded, std::string& Key) {
            while (!Gate->load())
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            Key = Folded;
        };
    });
    bool ListOff = false, StopOn = false;
    int Maximum = 0;
    QTimer Poll;
    // Runs from the event loop that turns while the sort is busy. Once the gate is open it does
    // nothing more, so the window is looked at and Esc is pressed a single time.
    QObject::connect(&Poll, &QTimer::timeout, [&] {
        if (!M.Session().ListWorking() || Gate->load())
            return;
        ListOff = !M.livFileView->isEnabled();
        StopOn = M.actStopExtract->isEnabled();
        Maximum = M.prbExtract->maximum();
        QTest::keyClick(&M, Qt::Key_Escape);
        // The gate opens last: opened before the key press, the sort might finish first and there
        // would be nothing left to stop.
        Gate->store(true);
    });
    Poll.start(5);
    QHeaderView* Header = M.livFileView->horizontalHeader();
    QTest::mouseClick(
        Header->viewport(), Qt::LeftButton, Qt::NoModifier,
        QPoint(Header->sectionViewportPosition(TEntryListModel::colName) + 5, Header->height() / 2));
    // An open gate shows that the poll did see the sort busy; without that, the values checked
    // next would still be the ones they started with.
    QVERIFY(Gate->load());
    QVERIFY(ListOff && StopOn);
    // 3000 rows give a maximum of 6000, two steps for a row.
    QCOMPARE(Maximum, 6000);
    // A sort that was left changes nothing: the rows keep their stored order and the header shows
    // no indicator.
    QCOMPARE(ListNames(M), Stored);
    QVERIFY(!Header->isSortIndicatorShown());
    QVERIFY(M.livFileView->isEnabled() && !M.actStopExtract->isEnabled());
    QCOMPARE(M.prbExtract->value(), 0);
    // Not left, it sorts.
    QTest::mouseClick(
        Header->viewport(), Qt::LeftButton, Qt::NoModifier,
        QPoint(Header->sectionViewportPosition(TEntryListModel::colName) + 5, Header->height() / 2));
    // The gate is still open, so this time the keys come without a wait and the same click sorts
    // to the end.
    QCOMPARE(ListNames(M).first(), QStringLiteral("f0"));
    QVERIFY(Header->isSortIndicatorShown());
}

void TDailyUseTest::extractSelectedTakesTheSortedRows() {
    // Extract Selected works on the entries shown in the sorted rows.
    TViewer V;
    const std::string Root = OpenWithRoot(V, *FTemp, "s.pak", SortVolume());
    TfrmMain& M = *V.Main;
    // Sorted by size the rows are Zeta, eta, gamma, beta, Alpha. Row 2 is gamma here but Alpha in
    // the stored order, so an extraction that took rows by their stored place would write the
    // wrong file.
    M.livFileViewColumnClick(TEntryListModel::colSize);
    SelectRows(M, {2}); // "gamma", the smallest file
    M.btnExtractSel->click();
    QVERIFY(Exists(Root + "/gamma"));
    QVERIFY(!Exists(Root + "/beta"));
}

void TDailyUseTest::filterAsYouTypeAndEscRestores() {
    TViewer V;
    V.Open(FTemp->Write("f.pak", FindVolume().Bytes()));
    TfrmMain& M = *V.Main;
    QVERIFY(ShowActive(M));
    SelectNode(M, "textures");
    QVERIFY(!M.edtFind->isVisible());
    // Sent to the window and not to the list, so it has to arrive as a shortcut. The edit must
    // then have the focus, for the user types on at once.
    QTest::keyClick(&M, Qt::Key_F, Qt::ControlModifier);
    QVERIFY(M.edtFind->isVisible());
    QCOMPARE(QApplication::focusWidget(), M.edtFind);
    // Plain text matches anywhere in a name, with case ignored. With * or ? the pattern has to
    // cover the whole name: o?d finds old but not wood.dds, although that contains ood. The empty
    // text shows every row again.
    const struct {
        const char* Typed;
        QStringList Rows;
    } Cases[] = {
        {"STONE", {"Stone.DDS"}},
        {"*.dds", {"Stone.DDS", "wood.dds"}},
        {"o?d", {"old"}},
        {"zzz", {}},
        {"", {"Stone.DDS", "wood.dds", "old"}},
    };
    for (const auto& C : Cases) {
        // Cleared and then typed key by key, so the filter runs after each character as it does
        // for a user. For the last case clearing alone has to bring the rows back.
        M.edtFind->clear();
        QTest::keyClicks(M.edtFind, QString::fromUtf8(C.Typed));
        QCOMPARE(ListNames(M), C.Rows);
    }
    // Another directory is filtered the same way.
    M.edtFind->setText(QStringLiteral("stone"));
    // The text in the edit outlasts the change of directory and is applied to the new rows.
    SelectNode(M, "sound");
    QCOMPARE(ListNames(M), QStringList{"stone.wav"});
    SelectNode(M, "textures");
    M.edtFind->setFocus();
    // Esc in the edit does three things that are checked in turn: it hides the edit, empties it
    // and so takes the filter off the list.
    QTest::keyClick(M.edtFind, Qt::Key_Escape);
    QVERIFY(!M.edtFind->isVisible());
    QCOMPARE(M.edtFind->text(), QString());
    QCOMPARE(ListNames(M), (QStringList{"Stone.DDS", "wood.dds", "old"}));
    // Edit > Find... opens it as well; Esc in the list closes it too.
    M.mmiFind->trigger();
    QVERIFY(M.edtFind->isVisible());
    QTest::keyClicks(M.edtFind, QStringLiteral("wood"));
    M.livFileView->setFocus();
    // The focus is in the list now, so the key has to work from there as well as from the edit.
    QTest::keyClick(M.livFileView, Qt::Key_Escape);
    QVERIFY(!M.edtFind->isVisible());
    QCOMPARE(ListNames(M).size(), 3);
}

void TDailyUseTest::wholeVolumeSearchAndGoingToAMatch() {
    TViewer V;
    V.Open(FTemp->Write("f.pak", FindVolume().Bytes()));
    TfrmMain& M = *V.Main;
    QVERIFY(ShowActive(M));
    M.mmiFind->trigger();
    QTest::keyClicks(M.edtFind, QStringLiteral("stone"));
    // While typing, the text filters the directory shown; Return searches the whole volume with
    // it. The rows then carry their paths, as names alone would not tell where a match is.
    QTest::keyClick(M.edtFind, Qt::Key_Return);
    QCOMPARE(ListNames(M),
             (QStringList{"textures\\Stone.DDS", "textures\\old\\stone_old.dds", "sound\\stone.wav"}));
    QCOMPARE(M.StatusText(), QStringLiteral("Found: 3"));
    // Enter on a match selects its directory and the entry in it.
    M.livFileView->setFocus();
    // Row 1 is textures\old\stone_old.dds, two levels down, so the tree has to select the inner
    // directory and not just the top one.
    SelectRows(M, {1});
    QTest::keyClick(M.livFileView, Qt::Key_Return);
    QCOMPARE(SelectedNode(M), QStringLiteral("old"));
    QCOMPARE(ListNames(M), QStringList{"stone_old.dds"});
    QCOMPARE(SelectedRows(M), QList<int>{0});
    // The edit is closed on the way, so that its text does not go on filtering the directory that
    // was opened.
    QVERIFY(!M.edtFind->isVisible());
    // A double click does the same; typing again leaves the results.
    M.mmiFind->trigger();
    QTest::keyClicks(M.edtFind, QStringLiteral("*.wav"));
    // Key_Enter is the one on the number pad, a different key code from Return; both must start
    // the search.
    QTest::keyClick(M.edtFind, Qt::Key_Enter);
    QCOMPARE(ListNames(M), QStringList{"sound\\stone.wav"});
    SelectRows(M, {0});
    // Item views receive the mouse in their viewport, and visualRect gives the place in its
    // coordinates.
    const QRect Row = M.livFileView->visualRect(M.ListModel().index(0, 0));
    QTest::mouseDClick(M.livFileView->viewport(), Qt::LeftButton, Qt::NoModifier, Row.center());
    QCOMPARE(SelectedNode(M), QStringLiteral("sound"));
    QCOMPARE(M.ListModel().Entry(SelectedRows(M).value(0))->Data.Name, std::string("stone.wav"));
    M.mmiFind->trigger();
    QTest::keyClicks(M.edtFind, QStringLiteral("stone"));
    QTest::keyClick(M.edtFind, Qt::Key_Return);
    QCOMPARE(M.ListModel().Count(), 3);
    // Changing the text ends the search and filters the selected directory again, which is still
    // sound from the double click before.
    QTest::keyClick(M.edtFind, Qt::Key_Backspace);
    QCOMPARE(ListNames(M), QStringList{"stone.wav"}); // "ston" in "sound" again
    QTest::keyClick(M.edtFind, Qt::Key_Escape);
    QCOMPARE(ListNames(M), QStringList{"stone.wav"});
    // The status line tells of the directory once more and no longer of the number found.
    QCOMPARE(M.StatusText(), QStringLiteral("Directories: 0 | Files: 1  | Bytes: 1"));
}

void TDailyUseTest::enterAndBackspace() {
    TViewer V;
    V.Open(FTemp->Write("n.pak", FindVolume().Bytes()));
    TfrmMain& M = *V.Main;
    QVERIFY(ShowActive(M));
    M.livFileView->setFocus();
    SelectRows(M, {0}); // "textures"
    QTest::keyClick(M.livFileView, Qt::Key_Return);
    QCOMPARE(SelectedNode(M), QStringLiteral("textures"));
    SelectRows(M, {2}); // "old"
    // The number pad's Enter comes with KeypadModifier set, which must not keep it from opening
    // the directory.
    QTest::keyClick(M.livFileView, Qt::Key_Enter, Qt::KeypadModifier);
    QCOMPARE(SelectedNode(M), QStringLiteral("old"));
    SelectRows(M, {0}); // a file: nothing
    QTest::keyClick(M.livFileView, Qt::Key_Return);
    QCOMPARE(SelectedNode(M), QStringLiteral("old"));
    // From old up to textures, then to the root. The third press has no parent left to go to and
    // has to stay at the root.
    for (const char* Up : {"textures", "<root>", "<root>"}) {
        QTest::keyClick(M.livFileView, Qt::Key_Backspace);
        QCOMPARE(SelectedNode(M), QString::fromUtf8(Up));
    }
    QCOMPARE(ListNames(M), (QStringList{"textures", "sound", "readme.txt"}));
}

void TDailyUseTest::listContextMenu() {
    TViewer V;
    const std::string Root = OpenWithRoot(V, *FTemp, "c.pak", FindVolume());
    TfrmMain& M = *V.Main;
    QVERIFY(ShowActive(M));
    SelectNode(M, "textures");
    QMenu* Shown = nullptr;
    // Takes the place of the real popup, which would wait for a choice. The test gets the menu's
    // address and triggers its actions directly.
    M.Hooks.PopupMenu = [&](QMenu& Menu, const QPoint&) { Shown = &Menu; };
    // QTest hands its mouse click straight to the widget, and no context menu event follows from
    // it. The click does the selecting and the event sent after it asks for the menu.
    auto RightClick = [&](int Row) {
        const QRect Rect = M.livFileView->visualRect(M.ListModel().index(Row, 0));
        QTest::mouseClick(M.livFileView->viewport(), Qt::RightButton, Qt::NoModifier, Rect.center());
        QContextMenuEvent Event(QContextMenuEvent::Mouse, Rect.center(),
                                M.livFileView->viewport()->mapToGlobal(Rect.center()));
        QApplication::sendEvent(M.livFileView->viewport(), &Event);
    };
    // On a row outside the selection the click selects that row.
    SelectRows(M, {0, 2});
    RightClick(1);
    QVERIFY(Shown == M.pmnFileList);
    // Four actions, a separator and the properties; the checks below name them by position, so an
    // action added to the menu has to be added here.
    QCOMPARE(M.pmnFileList->actions().size(), 6);
    QCOMPARE(M.pmnFileList->actions().mid(0, 4),
             (QList<QAction*>{M.pmiOpen, M.pmiOpenWith, M.pmiExtractSel, M.pmiCopyPath}));
    QVERIFY(M.pmnFileList->actions()[4]->isSeparator());
    QCOMPARE(M.pmnFileList->actions()[5], M.pmiProperties);
    QCOMPARE(SelectedRows(M), QList<int>{1});
    // Within the selection it keeps the selection; paths as `list` prints them.
    SelectRows(M, {2, 0});
    // Row 2 belongs to the selection, so the right click must not reduce it to that one row.
    RightClick(2);
    QCOMPARE(SelectedRows(M), (QList<int>{0, 2}));
    M.pmiCopyPath->trigger();
    // The rows were selected as 2 and then 0, but the paths come in the order of the list, one on
    // a line.
    QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("textures\\Stone.DDS\ntextures\\old"));
    M.pmiExtractSel->trigger();
    QCOMPARE(olven::test::ReadFileBytes(Root + "/textures/Stone.DDS"), std::string("s"));
    // A selected directory is extracted with what it contains, and the paths below the root repeat
    // those in the volume.
    QCOMPARE(olven::test::ReadFileBytes(Root + "/textures/old/stone_old.dds"), std::string("o"));
    QVERIFY(!Exists(Root + "/textures/wood.dds"));
    // Beside the rows: no menu.
    Shown = nullptr;
    // Three pixels above the lower edge, where a list of three rows has no row. The position
    // belongs to no entry, so there is nothing a menu could act on.
    const QPoint Below(5, M.livFileView->viewport()->height() - 3);
    QContextMenuEvent Event(QContextMenuEvent::Mouse, Below, M.livFileView->viewport()->mapToGlobal(Below));
    QApplication::sendEvent(M.livFileView->viewport(), &Event);
    QVERIFY(Shown == nullptr);
}

void TDailyUseTest::treeContextMenu() {
    TViewer V;
    const std::string Root = OpenWithRoot(V, *FTemp, "c.pak", FindVolume());
    TfrmMain& M = *V.Main;
    QVERIFY(ShowActive(M));
    QMenu* Shown = nullptr;
    M.Hooks.PopupMenu = [&](QMenu& Menu, const QPoint&) { Shown = &Menu; };
    // Looks the node up by its caption and sends the menu event to the middle of its row. No mouse
    // click goes before it, unlike in the list's test, so selecting the node is left to the menu's
    // own handling. A caption no node has sends nothing.
    auto RightClick = [&](const QString& Caption) {
        for (int N = 0; N < M.TreeModel().NodeCount(); ++N)
            if (M.TreeModel().NodeCaption(N) == Caption) {
                const QRect Rect = M.trvFileView->visualRect(M.TreeModel().IndexOfNode(N));
                QContextMenuEvent Event(QContextMenuEvent::Mouse, Rect.center(),
                                        M.trvFileView->viewport()->mapToGlobal(Rect.center()));
                QApplication::sendEvent(M.trvFileView->viewport(), &Event);
            }
    };
    RightClick("old");
    QVERIFY(Shown == M.pmnFileTree);
    QCOMPARE(M.pmnFileTree->actions().size(), 4);
    QCOMPARE(M.pmnFileTree->actions().mid(0, 2), (QList<QAction*>{M.pmiExtractDir, M.pmiCopyDirPath}));
    QVERIFY(M.pmnFileTree->actions()[2]->isSeparator());
    QCOMPARE(M.pmnFileTree->actions()[3], M.pmiDirProperties);
    // The event selects the node before the menu shows, because the menu's actions work on the
    // selected node.
    QCOMPARE(SelectedNode(M), QStringLiteral("old")); // the node the menu is for
    QVERIFY(M.pmiCopyDirPath->isEnabled());
    M.pmiCopyDirPath->trigger();
    QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("textures\\old"));
    M.pmiExtractDir->trigger();
    QCOMPARE(olven::test::ReadFileBytes(Root + "/textures/old/stone_old.dds"), std::string("o"));
    // Extracting old leaves out the files of textures, the directory above it.
    QVERIFY(!Exists(Root + "/textures/Stone.DDS"));
    // The root has no path to copy.
    RightClick("<root>");
    // Menu and actions are the same objects for every node, so the state must be set at each
    // showing: the action was enabled for old just before.
    QVERIFY(!M.pmiCopyDirPath->isEnabled());
}

void TDailyUseTest::pathsShowControlCharactersAsListAndViewsDo() {
    TViewer V;
    // A tab in the directory's name and a line feed in the file's: printed as they are, they would
    // break up a path.
    V.Open(FTemp->Write("c.pak", Vol().Add(Dir("a\tb", {File("x\ny", "1"), File("z", "2")})).Bytes()));
    TfrmMain& M = *V.Main;
    // The views put Unicode's control pictures in place of the characters, U+2409 for the tab and
    // U+240A for the line feed.
    SelectNode(M, QString::fromUtf8("a\u2409b"));
    SelectRows(M, {0, 1});
    M.pmiCopyPathClick(nullptr);
    // Copied paths have backslash escapes instead, two characters each. The one real line feed
    // left in the text is the one between the two paths.
    QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("a\\tb\\x\\ny\na\\tb\\z"));
    M.mmiFindClick(nullptr);
    M.edtFind->setText(QStringLiteral("x"));
    // Search results are shown in a view, so their paths use the control pictures and not the
    // escapes of Copy Path.
    M.edtFindReturn(nullptr);
    QCOMPARE(ListNames(M), QStringList{QString::fromUtf8("a\u2409b\\x\u240Ay")});
}

// A byte the code page leaves undefined is the character extraction names
// the file with: Copy Path holds it escaped as list escapes it, and the views
// show its value, so names that differ only there stay apart.
void TDailyUseTest::undefinedBytesAreNamedAsListAndExtractionName() {
    TViewer V;
    const std::string Root =
        OpenWithRoot(V, *FTemp, "u.pak", Vol().Add(Dir("u\x81", {File("a\x8D", "1"), File("a\x8F", "2")})));
    TfrmMain& M = *V.Main;
    // The view shows the byte 0x81 as the four characters \x81.
    SelectNode(M, QStringLiteral("u\\x81"));
    QCOMPARE(ListNames(M), (QStringList{QStringLiteral("a\\x8d"), QStringLiteral("a\\x8f")}));
    SelectRows(M, {0, 1});
    M.pmiCopyPathClick(nullptr);
    // Byte 0x81 stands for the character U+0081, which is C2 81 in UTF-8, and the escapes name
    // those two bytes. In the same way 0x8D becomes \xc2\x8d and 0x8F becomes \xc2\x8f.
    QCOMPARE(QGuiApplication::clipboard()->text(),
             QStringLiteral("u\\xc2\\x81\\a\\xc2\\x8d\nu\\xc2\\x81\\a\\xc2\\x8f"));
    M.pmiExtractSel->trigger();
    // On the disk the names hold the characters themselves. The two files differ in that one byte
    // alone, and their contents show that neither was written over the other.
    QCOMPARE(olven::test::ReadFileBytes(Root + "/u\u0081/a\u008D"), std::string("1"));
    QCOMPARE(olven::test::ReadFileBytes(Root + "/u\u0081/a\u008F"), std::string("2"));
}

void TDailyUseTest::captionNamesTheVolume() {
    const std::string Path = FTemp->Write("demo.pak", FindVolume().Bytes());
    // A volume of version 7 is refused, which gives an open that fails although the file exists.
    const std::string Bad = FTemp->Write("bad.pak", Vol().Version(7).Bytes());
    TViewer V;
    TfrmMain& M = *V.Main;
    QCOMPARE(M.windowTitle(), QStringLiteral("Olven - PAK Viewer"));
    V.Open(Path);
    QCOMPARE(M.windowTitle(), QStringLiteral("demo.pak - Olven - PAK Viewer"));
    V.Open(Bad); // shown in the file name edit, but not open: the caption names none
    QCOMPARE(M.windowTitle(), QStringLiteral("Olven - PAK Viewer"));
    M.mmiClose->trigger();
    // Close with no volume open must leave the plain caption alone.
    QCOMPARE(M.windowTitle(), QStringLiteral("Olven - PAK Viewer"));
}

void TDailyUseTest::recentVolumes() {
    QStringList Paths;
    // Twelve volumes are two more than the menu holds. The & in their names is there because Qt
    // takes a single one in a menu text as the mark of a shortcut key.
    for (int I = 0; I < 12; ++I)
        Paths << QString::fromStdString(
            FTemp->Write("v" + std::to_string(I) + "&.pak", FindVolume().Bytes()));
    {
        // The block ends the first window before the second is made, so the list can reach the
        // second one through the settings alone.
        TViewer V;
        QVERIFY(!V.Main->mmiRecent->isEnabled());
        for (const QString& Path : Paths)
            V.Open(Path.toStdString());
        V.Open(Paths[5].toStdString()); // again: moves to the top, not twice
    }
    // After twelve opens the list holds 11 down to 2, as 0 and 1 fell out. Opening 5 again takes
    // it from its place to the top, and the number of entries stays ten.
    QStringList Expected{Paths[5], Paths[11], Paths[10], Paths[9], Paths[8],
                         Paths[7], Paths[6],  Paths[4],  Paths[3], Paths[2]};
    // A new run offers them, newest first, numbered, "&" shown as itself.
    const std::string Volume = Paths[0].toStdString();
    TViewer V({Volume});
    TfrmMain& M = *V.Main;
    Expected.removeAll(Paths[0]);
    Expected.prepend(Paths[0]); // the command line's volume counts as opened
    // The volume from the command line had already fallen out, so it comes in as an eleventh entry
    // and pushes out the oldest, Paths[2].
    Expected.removeLast();
    QCOMPARE(M.RecentVolumes(), Expected);
    const QList<QAction*> Items = M.mmiRecent->actions();
    QCOMPARE(Items.size(), 10);
    // The digit is the item's shortcut key, and every & of the path is doubled so that the menu
    // shows it as one. The tenth item uses 0, written 1&0.
    QCOMPARE(Items[0]->text(), QStringLiteral("&1 ") + QString(Expected[0]).replace("&", "&&"));
    QCOMPARE(Items[9]->text().left(4), QStringLiteral("1&0 "));
    // Choosing one opens it, and the root path follows as with File > Open.
    Items[3]->trigger();
    QCOMPARE(M.edtFileName->text(), Expected[3]);
    // The root path is the volume's path without the four characters of .pak.
    QCOMPARE(M.edtRootPath->text(), QString(Expected[3]).chopped(4));
    // Root, textures, old and sound: the volume was really read, and not just its name filled in.
    QCOMPARE(M.TreeModel().NodeCount(), 4);
    // Opened from the menu, the volume moves to the top like any other.
    QCOMPARE(M.RecentVolumes().constFirst(), Expected[3]);
}

void TDailyUseTest::rememberedLayout() {
    QList<int> Splitter;
    int Name = 0;
    {
        TViewer V;
        TfrmMain& M = *V.Main;
        M.show();
        QVERIFY(QTest::qWaitForWindowExposed(&M));
        M.resize(800, 600);
        M.move(40, 50);
        M.splFileView->setSizes({300, 480});
        M.livFileView->horizontalHeader()->resizeSection(TEntryListModel::colFlags, 33);
        // Read back and not taken from the call above, because a splitter fits the sizes it is
        // given to the room it has.
        Splitter = M.splFileView->sizes();
        Name = M.livFileView->horizontalHeader()->sectionSize(TEntryListModel::colName);
        // Closing is what stores the layout, so it must succeed before the second window is made.
        QVERIFY(M.close());
    }
    TViewer V;
    TfrmMain& M = *V.Main;
    M.show();
    QVERIFY(QTest::qWaitForWindowExposed(&M));
    QCOMPARE(M.size(), QSize(800, 600));
    QCOMPARE(M.pos(), QPoint(40, 50));
    // The splitter follows the window's width, so this holds only if the size was restored along
    // with it.
    QCOMPARE(M.splFileView->sizes(), Splitter);
    QCOMPARE(M.livFileView->horizontalHeader()->sectionSize(TEntryListModel::colFlags), 33);
    // As the first run left it: fitted to the list it started with.
    QCOMPARE(M.livFileView->horizontalHeader()->sectionSize(TEntryListModel::colName), Name);
}

void TDailyUseTest::layoutOfAnEarlierVersionIsRead() {
    QList<int> Splitter;
    {
        // The keys and forms earlier versions wrote: Qt's geometry and
        // splitter state, the preview's flag, the column widths.
        TViewer V;
        // This first window serves to produce Qt's own state values; what it writes by hand below
        // is then read by the second.
        TfrmMain& M = *V.Main;
        M.show();
        QVERIFY(QTest::qWaitForWindowExposed(&M));
        M.resize(760, 540);
        M.move(20, 30);
        // The preview adds a third pane, so it has to be on before three sizes are set and the
        // splitter's state is saved.
        M.mmiPreview->trigger();
        // The window system may apply the size after resize returns. Setting the panes earlier
        // would measure them in a window that still changes.
        QTRY_COMPARE(M.size(), QSize(760, 540));
        QCoreApplication::processEvents();
        M.splFileView->setSizes({200, 300, 200});
        QCoreApplication::processEvents();
        Splitter = M.splFileView->sizes();
        QSettings& Store = M.Settings();
        Store.setValue(QStringLiteral("Window/Geometry"), M.saveGeometry());
        Store.setValue(QStringLiteral("Window/Splitter"), M.splFileView->saveState());
        Store.setValue(QStringLiteral("Window/Preview"), true);
        // The list includes a width of 2, below the minimum, and one of 0. The first is expected
        // back as 5, while 0 stays as it is and keeps the column out of sight.
        Store.setValue(QStringLiteral("Window/Columns"), QVariantList{240, 90, 2, 0, 140, 140, 140});
        // Writes the values out now, so that the settings of the next window find them.
        Store.sync();
    }
    TViewer V;
    TfrmMain& M = *V.Main;
    M.show();
    QVERIFY(QTest::qWaitForWindowExposed(&M));
    QCOMPARE(M.size(), QSize(760, 540));
    QCOMPARE(M.pos(), QPoint(20, 30));
    QVERIFY(M.mmiPreview->isChecked());
    QVERIFY(M.pnlPreview->isVisible());
    QCOMPARE(M.splFileView->sizes(), Splitter);
    QHeaderView& Columns = *M.livFileView->horizontalHeader();
    QCOMPARE(Columns.sectionSize(TEntryListModel::colName), 240);
    QCOMPARE(Columns.sectionSize(TEntryListModel::colFlags), 5); // at its minimum
    QCOMPARE(Columns.sectionSize(TEntryListModel::colAttributes), 0);
    // Kept from now on in the form both faces share.
    QVERIFY(M.close());
    const QString Stored = M.Settings().value(QStringLiteral("Window/Layout")).toString();
    // The position and size are those of geometry(), without the frame. Other parts of the layout
    // come after this one, hence the check of the beginning alone.
    const QString Window = QStringLiteral("window=%1,%2,%3,%4 ")
                               .arg(M.geometry().x())
                               .arg(M.geometry().y())
                               .arg(M.geometry().width())
                               .arg(M.geometry().height());
    QVERIFY2(Stored.startsWith(Window), qPrintable(Stored));
}

void TDailyUseTest::layoutOfALargerScreenFitsThisOne() {
    const struct {
        const char* What;
        const char* Stored; // empty: the first start
        bool Larger;        // than the screen both ways
    } Cases[] = {
        {"first start", "", false},
        {"saved on a larger screen", "window=0,0,2560,1600 maximized=0", true},
        {"taller than the screen", "window=10,-20,700,1500 maximized=0", false},
        {"columns saved in a wide list",
         "window=10,10,1500,500 maximized=0 panes=225,1250,0 columns=900,100,60,60,150,150,150", false},
    };
    for (const auto& C : Cases) {
        // Without empty settings for each round, a case would start with the layout of the one
        // before, and the first start would not be one.
        UseEmptySettings(FTemp->Path() + "/settings");
        if (*C.Stored != '\0') {
            // The scope and names have to be the ones the viewer uses, or it would not find the
            // value. The object goes out of scope before the viewer is made, and with that its
            // value is written.
            QSettings Store(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("Olven"),
                            QStringLiteral("olven-pak-viewer"));
            Store.setValue(QStringLiteral("Window/Layout"), QString::fromLatin1(C.Stored));
        }
        TViewer V;
        TfrmMain& M = *V.Main;
        M.show();
        QVERIFY(QTest::qWaitForWindowExposed(&M));
        QCoreApplication::processEvents();
        // The available part of the screen leaves out panels and docks, so the frame may not reach
        // under them either.
        const QRect Room = M.screen()->availableGeometry();
        // The whole frame on the screen, title bar and all; a larger size
        // only shrunk to it.
        QVERIFY2(Room.contains(M.frameGeometry()), C.What);
        // A window too large both ways must fill the room exactly; a smaller one would also be
        // contained in it, but would have been shrunk too far.
        if (C.Larger)
            QCOMPARE(M.frameGeometry().size(), Room.size());
        // Size shows whole beside Name.
        const QHeaderView& Columns = *M.livFileView->horizontalHeader();
        // The left edge of Size plus its width is where it ends in the list. The last case stores
        // 900 and 100 pixels for the first two columns, which need 1000 unless Name gives way.
        QVERIFY2(Columns.sectionPosition(TEntryListModel::colSize) +
                         Columns.sectionSize(TEntryListModel::colSize) <=
                     M.livFileView->viewport()->width(),
                 C.What);
    }
}

void TDailyUseTest::escStopsAnExtractionAfterTheCurrentFile() {
    TViewer V;
    const std::string Root = OpenWithRoot(V, *FTemp, "e.pak", FiveFileVolume());
    TfrmMain& M = *V.Main;
    QVERIFY(ShowActive(M));
    int Steps = 0;
    // Called from within the extraction, so the key arrives while it is busy, at the second of the
    // five files.
    M.Session().OnExtractProgress = [&] {
        if (++Steps == 2)
            QTest::keyClick(&M, Qt::Key_Escape);
    };
    M.btnExtractAll->click();
    // No further step follows the key: f0 and f1 are written, the current file to its end, and f2
    // is not begun.
    QCOMPARE(Steps, 2);
    QVERIFY(Exists(Root + "/d/f1"));
    QVERIFY(!Exists(Root + "/d/f2"));
    QCOMPARE(M.StatusText(), QStringLiteral("Extraction stopped."));
    // Stopping is the user's choice and no failure, so the status line tells of it and no dialog
    // does.
    QVERIFY(V.Errors.isEmpty() && V.Messages.isEmpty());
    QVERIFY(M.btnExtractAll->isEnabled() && !M.Extracting());
    QCOMPARE(M.prbExtract->value(), 0);
    // Esc without an extraction stops nothing, and the next run is whole.
    QVERIFY(!M.actStopExtract->isEnabled());
    // The callback would press no key at later steps, but it refers to the local counter, so it is
    // taken out before the next run.
    M.Session().OnExtractProgress = nullptr;
    M.btnExtractAll->click();
    // f4 is the last file, so the earlier stop has not been carried over into this run.
    QVERIFY(Exists(Root + "/d/f4"));
}

void TDailyUseTest::stopButtonWhileBusyByMouseAndKeyboard() {
    TViewer V;
    const std::string Root = OpenWithRoot(V, *FTemp, "e.pak", FiveFileVolume());
    TfrmMain& M = *V.Main;
    QVERIFY(ShowActive(M));
    QVERIFY(!M.btnStop->isVisible());
    // The bar's width with the window idle, to compare with the one it has while Stop takes some
    // of its room.
    const int BarWidth = M.prbExtract->width();
    // The mouse on Stop, then Space on it: it has the focus while busy.
    const std::function<void()> Presses[] = {
        [&] { QTest::mouseClick(M.btnStop, Qt::LeftButton); },
        [&] { QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space); },
    };
    for (const auto& Press : Presses) {
        int Steps = 0;
        bool Shown = false, Focused = false, Narrower = false;
        M.Session().OnExtractProgress = [&] {
            // Acts at the second step alone. What the window shows is read before the press, as
            // the press changes it.
            if (++Steps != 2)
                return;
            Shown = M.btnStop->isVisible();
            Focused = M.btnStop->hasFocus();
            Narrower = M.prbExtract->width() < BarWidth;
            Press();
        };
        // A mouse click and not click(), because that one would leave the focus where it was, and
        // the focus is expected back on this button afterwards.
        QTest::mouseClick(M.btnExtractAll, Qt::LeftButton);
        QCOMPARE(Steps, 2);
        QVERIFY(Shown && Focused && Narrower);
        QCOMPARE(M.StatusText(), QStringLiteral("Extraction stopped."));
        QVERIFY(!Exists(Root + "/d/f2"));
        QVERIFY(!M.btnStop->isVisible());
        // The focus may come back after the click has returned, hence the wait. On failure the
        // message names the widget that has it instead.
        QTRY_VERIFY2(M.btnExtractAll->hasFocus(),
                     qPrintable(QApplication::focusWidget() ? QApplication::focusWidget()->objectName()
                                                            : QStringLiteral("none")));
        // The second round must find no files of the first, or its checks would look at old
        // results.
        QDir(QString::fromStdString(Root)).removeRecursively();
    }
    M.Session().OnExtractProgress = nullptr;
}

void TDailyUseTest::exitDuringAnExtractionStopsThenCloses() {
    TViewer V;
    const std::string Root = OpenWithRoot(V, *FTemp, "e.pak", FiveFileVolume());
    TfrmMain& M = *V.Main;
    QVERIFY(ShowActive(M));
    int Steps = 0;
    bool VisibleAfterExit = false;
    // Exit is chosen in the middle of a file. The window cannot go away at that moment, since the
    // extraction still runs in it, so the close is put off until the extraction has ended.
    M.Session().OnExtractProgress = [&] {
        if (++Steps == 1) {
            M.mmiExit->trigger();
            VisibleAfterExit = M.isVisible();
        }
    };
    M.btnExtractAll->click();
    // One step and one file: f0 is finished, f1 is not begun.
    QCOMPARE(Steps, 1);
    QVERIFY(VisibleAfterExit); // not hidden while the extraction winds down
    QVERIFY(Exists(Root + "/d/f0"));
    QVERIFY(!Exists(Root + "/d/f1"));
    // By the time click returns, the exit asked for during the extraction has been carried out.
    QVERIFY(!M.isVisible());
    QVERIFY(V.Errors.isEmpty() && V.LogShows.isEmpty());
}

void TDailyUseTest::deepTreeScrollsAndKeepsASelectedNode() {
    // Forty directories inside one another make nodes 0 to 40, with the root as node 0. Each level
    // is indented further, which is what pushes captions out of the view.
    const std::string Path = FTemp->Write("deep.pak", olven::test::NestedVolume(40, "level"));
    TViewer V;
    TfrmMain& M = *V.Main;
    V.Open(Path);
    QVERIFY(ShowActive(M));
    TEntryTreeModel& Tree = M.TreeModel();
    M.trvFileView->setFocus();
    M.trvFileView->setCurrentIndex(Tree.IndexOfNode(20));
    QVERIFY(M.trvFileView->horizontalScrollBar()->maximum() > 0);
    // From node 20 the keys lead to 21, 22, 40, 39, 0 and 40. Long jumps both ways are included,
    // as they move the view sideways the furthest.
    for (Qt::Key Key : {Qt::Key_Down, Qt::Key_Down, Qt::Key_End, Qt::Key_Up, Qt::Key_Home, Qt::Key_End}) {
        const int Before = Tree.SelectedNode();
        QTest::keyClick(M.trvFileView, Key);
        QTest::qWait(0); // a deferred fit of the column
        const QModelIndex Current = M.trvFileView->currentIndex();
        QVERIFY(Current.isValid());
        QVERIFY(M.trvFileView->selectionModel()->isSelected(Current));
        // The view's current row and the model's selected node are kept apart, and the commands go
        // by the latter, so both have to name the same node after every key.
        QCOMPARE(Tree.SelectedNode(), Tree.NodeOf(Current));
        QVERIFY(!M.StatusText().isEmpty());
        if (Key == Qt::Key_Down)
            QCOMPARE(Tree.SelectedNode(), Before + 1);
        // The selected node's caption is in sight.
        const QRect Item = M.trvFileView->visualRect(Current);
        // The left edge is what counts: a caption may run out on the right, but its beginning has
        // to lie within the viewport.
        QVERIFY2(Item.left() >= 0 && Item.left() < M.trvFileView->viewport()->width(),
                 qPrintable(QStringLiteral("key %1: %2").arg(Key).arg(Item.left())));
    }
    QCOMPARE(Tree.SelectedNode(), 40);
    // Extract Directory finds the node as well.
    M.edtRootPath->setText(QString::fromStdString(FTemp->Path() + "/out"));
    M.btnExtractDir->click();
    QVERIFY(V.Messages.isEmpty());
}

void TDailyUseTest::listKeysMoveBetweenRows() {
    std::vector<olven::test::Entry> Files;
    for (int I = 0; I < 60; ++I)
        Files.push_back(File("file" + std::to_string(I), "x"));
    TViewer V;
    Vol Volume;
    for (auto& F : Files)
        Volume.Add(std::move(F));
    V.Open(FTemp->Write("k.pak", Volume.Bytes()));
    TfrmMain& M = *V.Main;
    QVERIFY(ShowActive(M));
    QTableView& List = *M.livFileView;
    List.setFocus();
    SelectRows(M, {3});
    QScrollBar& Columns = *List.horizontalScrollBar();
    QVERIFY(Columns.maximum() > 0); // 673 pixels of window, wider columns
    // The row is where the key must lead; -1 stands for any row further down, as the length of a
    // page depends on the window's height. Home and End would by default move between the columns
    // of a row in a table view, with or without Ctrl; here all four go to the first or last row.
    const struct {
        Qt::Key Key;
        Qt::KeyboardModifiers Modifiers;
        int Row;
    } Cases[] = {
        {Qt::Key_End, Qt::NoModifier, 59},      {Qt::Key_Home, Qt::NoModifier, 0},
        {Qt::Key_End, Qt::ControlModifier, 59}, {Qt::Key_Home, Qt::ControlModifier, 0},
        {Qt::Key_PageDown, Qt::NoModifier, -1}, {Qt::Key_PageDown, Qt::ControlModifier, -1},
        {Qt::Key_Down, Qt::NoModifier, -1},
    };
    for (const auto& C : Cases) {
        const int Before = List.currentIndex().row();
        QTest::keyClick(&List, C.Key, C.Modifiers);
        // For -1 the row reached is taken as it is, and the next check asks only that it lies
        // below the one before. The checks after that are then the same for all cases.
        const int Row = C.Row >= 0 ? C.Row : List.currentIndex().row();
        QVERIFY(C.Row >= 0 || Row > Before);
        QCOMPARE(List.currentIndex().row(), Row);
        QCOMPARE(SelectedRows(M), QList<int>{Row});
        // The current cell stays in column 0, since a cell further right would make the view
        // scroll sideways to it.
        QCOMPARE(List.currentIndex().column(), 0);
        QCOMPARE(Columns.value(), 0); // the names stay in sight
    }
    // Left and Right scroll the columns, the row stays.
    const int Row = List.currentIndex().row();
    // Right moves the scroll bar and not the current cell, so the selected row and column 0 are
    // the same afterwards.
    QTest::keyClick(&List, Qt::Key_Right);
    QVERIFY(Columns.value() > 0);
    QCOMPARE(List.currentIndex(), M.ListModel().index(Row, 0));
    QTest::keyClick(&List, Qt::Key_End);
    QVERIFY(Columns.value() > 0); // jumping rows keeps the columns where they are
    QTest::keyClick(&List, Qt::Key_Left);
    QTest::keyClick(&List, Qt::Key_Left);
    // Two presses bring the columns back to the left edge, and the row reached with End is still
    // selected.
    QCOMPARE(Columns.value(), 0);
    QCOMPARE(SelectedRows(M), QList<int>{59});
}

void TDailyUseTest::columnWidthsFollowTheFont() {
    QFont Font(QStringLiteral("DejaVu Sans"));
    // Widths for a font of 11 pixels. They grow with the font: at 22 pixels the 250 of the first
    // column become 500.
    const int Base[] = {250, 100, 60, 60, 150, 150, 150};
    for (int Pixels : {11, 22}) {
        Font.setPixelSize(Pixels);
        const QFontMetrics Metrics(Font);
        for (int Column = 0; Column < TEntryListModel::ColumnCount; ++Column) {
            const int Width = ListColumnWidth(Column, Font);
            const int Scaled = Base[Column] * Pixels / 11;
            // Size and the times may be wider than the scaled value, because they also have to fit
            // their longest text; the other columns must match it exactly.
            if (Column == TEntryListModel::colSize || Column >= TEntryListModel::colCreated)
                QVERIFY(Width >= Scaled);
            else
                QCOMPARE(Width, Scaled);
        }
        // The widest size and a time with its milliseconds fit their columns.
        QVERIFY(Metrics.horizontalAdvance(QStringLiteral("4,294,967,295 byte(s)")) <
                ListColumnWidth(TEntryListModel::colSize, Font) - 8);
        // The text must leave more than 8 pixels of the column free, at both font sizes.
        QVERIFY(Metrics.horizontalAdvance(QStringLiteral("2009-07-14 08:05:03,250")) <
                ListColumnWidth(TEntryListModel::colModified, Font) - 8);
    }
}

void TDailyUseTest::cutCellShowsItsTextAsTooltip() {
    // 120 letters are more than the name column can show, while the second entry's single letter
    // fits.
    const std::string Long(120, 'n');
    TViewer V;
    V.Open(FTemp->Write("t.pak", Vol().Add(File(Long, "x")).Add(File("s", "y")).Bytes()));
    TfrmMain& M = *V.Main;
    QVERIFY(ShowActive(M));
    // Returns the tip shown over the row's name, or an empty string if none is. The previous tip
    // is hidden first and waited for, since Qt hides tips with a delay and an old one would be
    // taken for the new.
    auto ToolTipAt = [&](int Row) {
        QToolTip::hideText();
        (void)QTest::qWaitFor([] { return !QToolTip::isVisible(); });
        const QRect Rect = M.livFileView->visualRect(M.ListModel().index(Row, 0));
        QHelpEvent Event(QEvent::ToolTip, Rect.center(),
                         M.livFileView->viewport()->mapToGlobal(Rect.center()));
        QApplication::sendEvent(M.livFileView->viewport(), &Event);
        return QToolTip::isVisible() ? QToolTip::text() : QString();
    };
    QCOMPARE(ToolTipAt(0), QString::fromStdString(Long));
    QCOMPARE(ToolTipAt(1), QString());
    QToolTip::hideText();
}

void TDailyUseTest::startUpDialogCentredOnTheShownWindow() {
    const std::string Bad = FTemp->Write("bad.pak", Vol().Version(7).Bytes());
    // With false the load is not run while the viewer is constructed, so the test can watch when
    // it takes place.
    TViewer V({Bad}, false);
    TfrmMain& M = *V.Main;
    bool Exposed = false;
    QPoint Offset;
    // Stands in for the modal dialog. It shows the dialog without blocking, measures the distance
    // between the centres of the two frames and hides it again. As it replaces the usual hook, it
    // has to add the log's text to LogShows itself, and the checks below count on that.
    M.Hooks.ShowLogModal = [&](TdlgLog& Dialog) {
        Exposed = M.windowHandle() != nullptr && M.windowHandle()->isExposed();
        Dialog.show();
        (void)QTest::qWaitForWindowExposed(&Dialog);
        Offset = Dialog.frameGeometry().center() - M.frameGeometry().center();
        Dialog.hide();
        V.LogShows << Dialog.redLog->toPlainText();
    };
    M.move(200, 150);
    M.show();
    // The load's message arrives before the window is on the screen, as at
    // a real start; the load waits for the window.
    QVERIFY(!M.windowHandle()->isExposed());
    // Delivers the load's event and no other, so the window is still not exposed at this point.
    // The log must not appear yet: a dialog now would have no window on the screen to be centred
    // on.
    QCoreApplication::sendPostedEvents(&M, DoLoadEvent);
    QCOMPARE(V.LogShows.size(), 0);
    // Waiting runs the event loop, in which the window gets exposed and the load goes ahead.
    QTRY_COMPARE(V.LogShows.size(), 1);
    QVERIFY(Exposed);
    // Two pixels either way are allowed, since centring an odd size on an even one cannot come out
    // exactly.
    QVERIFY2(std::abs(Offset.x()) <= 2 && std::abs(Offset.y()) <= 2,
             qPrintable(QStringLiteral("%1,%2").arg(Offset.x()).arg(Offset.y())));
}

void TDailyUseTest::logDialogKeepsTheUsersPlace() {
    TViewer V;
    TfrmMain& M = *V.Main;
    M.move(100, 100);
    M.show();
    QVERIFY(QTest::qWaitForWindowExposed(&M));
    TdlgLog& D = *dlgLog;
    D.show();
    QVERIFY(QTest::qWaitForWindowExposed(&D));
    // manhattanLength adds the horizontal and vertical distance, so the two together may be 4
    // pixels.
    QVERIFY((D.frameGeometry().center() - M.frameGeometry().center()).manhattanLength() <= 4);
    // Moved and resized by the user (through the window system, not the
    // program): the next showing opens there.
    D.windowHandle()->setGeometry(QRect(QPoint(30, 20), QSize(450, 260)));
    // The window system answers in its own time, so the new place is waited for before it is noted
    // and the dialog hidden.
    QTRY_COMPARE(D.geometry(), QRect(QPoint(30, 20), QSize(450, 260)));
    const QRect Placed = D.geometry();
    D.hide();
    D.show();
    QVERIFY(QTest::qWaitForWindowExposed(&D));
    // Centring again at this showing would move the dialog back over the window.
    QCOMPARE(D.geometry(), Placed);
    D.hide();
}

void TDailyUseTest::logShowsAgainFromTheViewMenuAndScrollsSideways() {
    TViewer V;
    TfrmMain& M = *V.Main;
    const QString Long = QStringLiteral("Warning: ") + QString(400, QLatin1Char('w')) + QStringLiteral("end");
    // What was shown at the end of an open, again after it was closed.
    V.Open(FTemp->Write("bad.pak", Vol().Version(7).Bytes()));
    QCOMPARE(V.LogShows.size(), 1);
    QCOMPARE(M.mmiLog->text(), QStringLiteral("&Log"));
    M.mmiLog->trigger();
    QCOMPARE(V.LogShows.size(), 2);
    // The text is the same as at the first showing: opening the log from the menu neither empties
    // it nor adds to it.
    QCOMPARE(V.LogShows[1], V.LogShows[0]);
    // A long line is not cut: the box scrolls sideways to its end.
    M.VolumeMessage(0, Long.toStdString());
    // Replaces the hook after the earlier showings were counted. It runs while the log is
    // triggered below, shows the dialog for real, as a scroll bar needs a laid out window, and
    // hides it again.
    M.Hooks.ShowLogModal = [&](TdlgLog& Dialog) {
        Dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&Dialog));
        QScrollBar* Bar = Dialog.redLog->horizontalScrollBar();
        QVERIFY(Bar->isVisible());
        Bar->setValue(Bar->maximum());
        const QFontMetrics Metrics(Dialog.redLog->font());
        // The bar's maximum is the part of the text that does not fit. If it is at least the
        // line's width less the viewport's, the end of the line can be reached.
        QVERIFY(Bar->maximum() >= Metrics.horizontalAdvance(Long) - Dialog.redLog->viewport()->width());
        Dialog.hide();
    };
    M.mmiLog->trigger();
}

void TDailyUseTest::keysReachTheTreeTheLabelsButtonsTheFileMenuAndTheContextMenus() {
    TViewer V;
    TfrmMain& M = *V.Main;
    QVERIFY(ShowActive(M));
    // At the start the tree has the focus, and keeps it through an open.
    QCOMPARE(QApplication::focusWidget(), M.trvFileView);
    V.Open(FTemp->Write("k.pak", Vol().Add(File("a")).Add(File("b")).Add(File("c")).Bytes()));
    QCOMPARE(QApplication::focusWidget(), M.trvFileView);
    // Alt+F goes to the file name's button, and from there to the File menu,
    // every time; Alt+R to the root path's button.
    M.edtRootPath->setFocus();
    // Sent to the window, so it has to arrive as a shortcut. Events are processed afterwards in
    // case the menu opens through a posted event.
    const auto AltF = [&] {
        QTest::keyClick(&M, Qt::Key_F, Qt::AltModifier);
        QCoreApplication::processEvents();
    };
    AltF();
    QCOMPARE(QApplication::focusWidget(), M.btnFileName);
    // The focus is on the button now, so the same keys open the menu. The second round shows that
    // closing it gives the focus back to the button and that the step can be repeated.
    for (int Time = 0; Time < 2; ++Time) {
        AltF();
        QTRY_VERIFY(QApplication::activePopupWidget() == M.mmiFile);
        M.mmiFile->close();
        QTRY_VERIFY(QApplication::activePopupWidget() == nullptr);
        QCOMPARE(QApplication::focusWidget(), M.btnFileName);
    }
    QTest::keyClick(&M, Qt::Key_R, Qt::AltModifier);
    QCOMPARE(QApplication::focusWidget(), M.btnRootPath);
    // The Menu key's menu is the current row's, wherever the mouse pointer is.
    QMenu* Shown = nullptr;
    QPoint At;
    // Keeps the position too, as the checks below are about where the menu opens as well as which
    // one it is.
    M.Hooks.PopupMenu = [&](QMenu& Menu, const QPoint& Pos) {
        Shown = &Menu;
        At = Pos;
    };
    SelectRows(M, {2});
    M.livFileView->setFocus();
    // The event's point (2, 2) lies in the upper left corner, away from row 2. The menu must go by
    // the current row and open at the middle of its name cell, not at this point.
    QContextMenuEvent MenuKey(QContextMenuEvent::Keyboard, QPoint(2, 2),
                              M.livFileView->mapToGlobal(QPoint(2, 2)));
    QApplication::sendEvent(M.livFileView, &MenuKey);
    QVERIFY(Shown == M.pmnFileList);
    QCOMPARE(At, M.livFileView->viewport()->mapToGlobal(
                     M.livFileView->visualRect(M.ListModel().index(2, 0)).center()));
    Shown = nullptr;
    // The same for the tree: its own menu has to come from the keyboard too, and not the list's.
    QContextMenuEvent TreeKey(QContextMenuEvent::Keyboard, QPoint(2, 2),
                              M.trvFileView->mapToGlobal(QPoint(2, 2)));
    QApplication::sendEvent(M.trvFileView, &TreeKey);
    QVERIFY(Shown == M.pmnFileTree);
}

QTEST_MAIN(TDailyUseTest)
#include "DailyUseTest.moc"
