// The Qt window comparing the volume shown with an older one: File >
// Compare With..., the bar with its legend, filter, contents and end, the
// marks in both views, the preview of a removed entry, a volume dropped
// with Ctrl and the command line's --compare.
#include "ViewerFixture.h"

#include "Strings.h"

#include <QAction>
#include <QCheckBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QSignalSpy>
#include <QTest>

using namespace olven;
using namespace olven::viewer;
using namespace olven::viewer::qt;
using namespace olven::viewer::qt::test;

namespace {

// Compared with NewVolume, a\y grows from 2 to 3 bytes, a\z and the directory gone with its g1 are
// missing there, and c keeps its length but not its last byte. The counts and marks the tests
// expect come from these differences, so a change here has to be matched there.
Vol OldVolume() {
    return std::move(Vol()
                         .Add(Dir("a", {File("x", "same"), File("y", "12"), File("z", "gone")}))
                         .Add(Dir("gone", {File("g1", "1")}))
                         .Add(File("c", "abcd"))
                         .Add(File("d", "del").Deleted()));
}
// Brings what the old volume lacks: the directory added and its file n. c differs in content alone
// (abce for abcd), so it passes for the same until contents are compared; d is deleted in both.
Vol NewVolume() {
    return std::move(Vol()
                         .Add(Dir("a", {File("x", "same"), File("y", "123")}))
                         .Add(File("c", "abce"))
                         .Add(File("d", "del").Deleted())
                         .Add(Dir("added", {File("n", "n").Compressed()})));
}

// A mark without a colour gives an empty QVariant, as the models do for a row with no background,
// so the result compares directly with BackgroundRole data.
QVariant Background(logic::TCompareMark Mark) {
    const logic::TMarkColour C = logic::MarkColour(Mark);
    return C.Shown ? QVariant(QBrush(QColor(C.Red, C.Green, C.Blue))) : QVariant();
}

int Row(TfrmMain& M, const QString& Name) {
    return static_cast<int>(ListNames(M).indexOf(Name));
}

QString Change(TfrmMain& M, const QString& Name) {
    return M.ListModel().CellText(Row(M, Name), TEntryListModel::colChange);
}

} // namespace

// Qt Test runs init before and cleanup after each test function, so every test starts from a fresh
// set-up and writes its own pair of volumes.
class TCompareTest : public QObject, private TViewerTestBase {
    Q_OBJECT
private slots:
    void init() { SetUpTest(EmptySettings | FixedNumbers); }
    void cleanup() { TearDownTest(); }

    void compareWithMarksBothViewsUnderTheBar();
    void barFiltersComparesContentsAndEnds();
    void removedEntriesPreviewFromTheOldVolume();
    void droppedWithControlOrNamedOnTheCommandLine();

private:
    std::string OldPath() { return FTemp->Write("old.pak", OldVolume().Bytes()); }
    std::string NewPath() { return FTemp->Write("new.pak", NewVolume().Bytes()); }
    // The answer is queued before the trigger, since the action asks for the old volume's name
    // while it runs. Callers look at the bar right afterwards, so the comparison by stored fields
    // has to be done when trigger returns.
    void OpenAndCompare(TViewer& V) {
        V.Open(NewPath());
        V.OpenAnswers.push_back(QString::fromStdString(OldPath()));
        V.Main->mmiCompareWith->trigger();
    }
};

void TCompareTest::compareWithMarksBothViewsUnderTheBar() {
    TViewer V;
    TfrmMain& M = *V.Main;
    QVERIFY(ShowActive(M));
    QVERIFY(M.pnlCompare->isHidden());
    QCOMPARE(M.ListModel().columnCount(), TEntryListModel::ColumnCount);
    // Without a volume there is nothing to compare.
    M.mmiCompareWith->trigger();
    QCOMPARE(V.Messages, QStringList{QString::fromUtf8(str::CompareNoVolume)});
    // The refusal comes before the file dialog, not after a name was chosen.
    QCOMPARE(V.OpenDialogs, 0);

    OpenAndCompare(V);
    QVERIFY(M.pnlCompare->isVisible());
    QVERIFY(M.pnlCompare->lblCompare->text().startsWith(QStringLiteral("Compared with \"")));
    // Added are the directory added and its n, removed are a\z, gone and gone\g1, changed is a\y.
    // Directories count like files.
    QVERIFY(M.pnlCompare->lblCompare->text().endsWith(QStringLiteral("2 added, 3 removed, 1 changed")));
    QStringList Legend;
    for (QLabel* Label : M.pnlCompare->lblLegend)
        Legend << Label->text();
    QCOMPARE(Legend, (QStringList{"Added", "Removed", "Changed", "Changes below", "Same"}));
    QCOMPARE(M.pnlCompare->lblLegend[0]->palette().color(QPalette::Window),
             Background(logic::TCompareMark::Added).value<QBrush>().color());

    // The tree: the removed directory in its place, every node marked.
    TEntryTreeModel& Tree = M.TreeModel();
    // Root, a, gone and added: the new volume has three of these nodes, and gone is put between
    // them from the old one.
    QCOMPARE(Tree.NodeCount(), 4);
    QCOMPARE(Tree.NodeCaption(2), QStringLiteral("gone"));
    QCOMPARE(Tree.IndexOfNode(2).data(Qt::BackgroundRole), Background(logic::TCompareMark::Removed));
    QCOMPARE(Tree.IndexOfNode(0).data(Qt::BackgroundRole), Background(logic::TCompareMark::HoldsChanges));
    QCOMPARE(Tree.IndexOfNode(3).data(Qt::BackgroundRole), Background(logic::TCompareMark::Added));

    // The list: its change column, the marks behind the deleted and compressed rows' own text colours.
    QCOMPARE(ListNames(M), (QStringList{"a", "gone", "c", "d", "added"}));
    QCOMPARE(M.ListModel().columnCount(), TEntryListModel::ColumnCount + 1);
    QCOMPARE(M.ListModel().headerData(TEntryListModel::colChange, Qt::Horizontal).toString(),
             QString::fromUtf8(str::ColumnChange));
    QVERIFY(M.livFileView->horizontalHeader()->sectionSize(TEntryListModel::colChange) > 50);
    QCOMPARE(Change(M, "gone"), QStringLiteral("Removed"));
    QCOMPARE(Change(M, "d"), QStringLiteral("Same"));
    const QModelIndex Deleted = M.ListModel().index(Row(M, "d"), 0);
    QCOMPARE(Deleted.data(Qt::ForegroundRole).value<QBrush>().color(), QColor(Qt::red));
    // An entry that is the same gets no background, so nothing but the red text marks the deleted
    // row.
    QCOMPARE(Deleted.data(Qt::BackgroundRole), QVariant());
    QCOMPARE(M.ListModel().index(Row(M, "gone"), 3).data(Qt::BackgroundRole),
             Background(logic::TCompareMark::Removed));
    // A click on the change column's header sorts nothing.
    M.livFileView->horizontalHeader()->sectionClicked(TEntryListModel::colChange);
    QCOMPARE(M.ListModel().SortColumn(), TEntryListModel::NoSort);

    // The width the column got stays while directories change.
    M.livFileView->horizontalHeader()->resizeSection(TEntryListModel::colChange, 123);
    // Entering a refills the list; a change column set up anew at that point would lose its 123
    // pixels.
    SelectNode(M, "a");
    QCOMPARE(ListNames(M), (QStringList{"x", "y", "z"}));
    // y went from 12 to 123 and is stored without compression, so both sizes grow from 2 to 3
    // bytes and both are named.
    QCOMPARE(Change(M, "y"), QStringLiteral("Changed: Size, Packed size"));
    QCOMPARE(M.livFileView->horizontalHeader()->sectionSize(TEntryListModel::colChange), 123);
    QCOMPARE(M.ListModel().index(Row(M, "z"), 0).data(Qt::BackgroundRole),
             Background(logic::TCompareMark::Removed));
}

void TCompareTest::barFiltersComparesContentsAndEnds() {
    TViewer V;
    TfrmMain& M = *V.Main;
    QVERIFY(ShowActive(M));
    OpenAndCompare(V);
    QCOMPARE(Change(M, "c"), QStringLiteral("Same"));

    // The rows c and d are the same and leave the list, while a stays because something below it
    // changed. The tree is not filtered.
    M.pnlCompare->chkChangesOnly->click();
    QCOMPARE(ListNames(M), (QStringList{"a", "gone", "added"}));
    QCOMPARE(M.TreeModel().NodeCount(), 4);
    M.pnlCompare->chkChangesOnly->click();
    QCOMPARE(ListNames(M), (QStringList{"a", "gone", "c", "d", "added"}));

    QVERIFY(M.pnlCompare->btnCompareContents->isEnabled());
    M.pnlCompare->btnCompareContents->click();
    // The contents may still be read after click returns, hence the wait. c has four bytes in both
    // volumes and differs in the last.
    QTRY_COMPARE(Change(M, "c"), QStringLiteral("Changed: content"));
    QVERIFY(!M.pnlCompare->btnCompareContents->isEnabled());
    QVERIFY(M.pnlCompare->lblCompare->text().contains(QStringLiteral("by stored fields and contents")));
    QVERIFY(V.LogShows.isEmpty());

    // Extract Selected over a removed row and a new one writes the new one.
    const std::string Root = FTemp->Path() + "/out";
    M.edtRootPath->setText(QString::fromStdString(Root));
    M.livFileView->selectionModel()->select(M.ListModel().index(Row(M, "gone"), 0),
                                            QItemSelectionModel::Select | QItemSelectionModel::Rows);
    M.livFileView->selectionModel()->select(M.ListModel().index(Row(M, "c"), 0),
                                            QItemSelectionModel::Select | QItemSelectionModel::Rows);
    M.btnExtractSel->click();
    QTRY_VERIFY(Exists(Root + "/c"));
    // Checked after c has appeared, so the missing gone shows that the extraction ran and passed
    // over the entry only the old volume has.
    QVERIFY(!Exists(Root + "/gone"));

    M.pnlCompare->btnEndCompare->click();
    QVERIFY(M.pnlCompare->isHidden());
    QCOMPARE(M.ListModel().columnCount(), TEntryListModel::ColumnCount);
    QCOMPARE(ListNames(M), (QStringList{"a", "c", "d", "added"}));
    QCOMPARE(M.TreeModel().NodeCount(), 3);
    QCOMPARE(M.TreeModel().IndexOfNode(0).data(Qt::BackgroundRole), QVariant());
}

void TCompareTest::removedEntriesPreviewFromTheOldVolume() {
    TViewer V;
    TfrmMain& M = *V.Main;
    M.resize(1000, 500);
    QVERIFY(ShowActive(M));
    OpenAndCompare(V);
    M.mmiPreview->trigger();
    SelectNode(M, "a");
    // wait() looks for a signal that arrives after it is called, so the preview has to come
    // through the event loop and not from inside setCurrentIndex.
    QSignalSpy Shown(M.pnlPreview, &TPreviewPane::PreviewShown);
    M.livFileView->selectionModel()->setCurrentIndex(M.ListModel().index(Row(M, "z"), 0),
                                                     QItemSelectionModel::ClearAndSelect);
    QVERIFY(Shown.wait(10000));
    QCOMPARE(M.pnlPreview->Shown().Text, QStringLiteral("gone"));
    M.livFileView->selectionModel()->setCurrentIndex(M.ListModel().index(Row(M, "y"), 0),
                                                     QItemSelectionModel::ClearAndSelect);
    QVERIFY(Shown.wait(10000));
    // y is in both volumes; 123 comes from the new one, where the old one holds 12.
    QCOMPARE(M.pnlPreview->Shown().Text, QStringLiteral("123"));
}

void TCompareTest::droppedWithControlOrNamedOnTheCommandLine() {
    const std::string Old = OldPath();
    const std::string New = NewPath();
    {
        // The older volume follows --compare, the one to show comes last. The comparison is
        // expected as soon as the viewer is constructed, and the block ends this window before the
        // next is made.
        TViewer V({"--compare", Old, New});
        TfrmMain& M = *V.Main;
        QCOMPARE(M.edtFileName->text(), QString::fromStdString(New));
        QVERIFY(M.Session().Comparison() != nullptr);
        QCOMPARE(M.Session().Comparison()->OldFileName(), Old);
        // isHidden rather than isVisible, because nothing in this block shows the window.
        QVERIFY(!M.pnlCompare->isHidden());
    }
    TViewer V;
    V.Open(New);
    TfrmMain& M = *V.Main;
    M.show();
    QVERIFY(QTest::qWaitForWindowExposed(&M));
    // Sends the events a drag from outside would bring and returns whether the drop was accepted.
    // Data lives in this call, so posted work is run before it goes away.
    const auto Drop = [&](Qt::KeyboardModifiers Modifiers) {
        QMimeData Data;
        Data.setUrls({QUrl::fromLocalFile(QString::fromStdString(Old))});
        const QPointF At(M.width() / 2, M.height() / 2);
        QDragEnterEvent Enter(At.toPoint(), Qt::CopyAction, &Data, Qt::LeftButton, Modifiers);
        QCoreApplication::sendEvent(&M, &Enter);
        QDropEvent Dropped(At, Qt::CopyAction, &Data, Qt::LeftButton, Modifiers);
        QCoreApplication::sendEvent(&M, &Dropped);
        QCoreApplication::processEvents();
        return Dropped.isAccepted();
    };
    QVERIFY(Drop(Qt::ControlModifier));
    QTRY_VERIFY(M.Session().Comparison() != nullptr);
    QCOMPARE(M.edtFileName->text(), QString::fromStdString(New));
    // The same file without Ctrl is opened as the volume shown, which also ends the comparison.
    QVERIFY(Drop(Qt::NoModifier));
    QTRY_COMPARE(M.edtFileName->text(), QString::fromStdString(Old));
    QVERIFY(M.Session().Comparison() == nullptr);
    QVERIFY(M.pnlCompare->isHidden());
}

QTEST_MAIN(TCompareTest)
#include "CompareTest.moc"
