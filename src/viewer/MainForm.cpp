/*
 * Runs the main window: opens a volume, shows its directories as a tree and the current directory
 * as a list, and extracts entries to disk, to the desktop or into a drag. User commands run
 * through Guarded, which turns exceptions into an error box. Both views point into the entries of
 * FVolume, so they are emptied before it opens another file, closes or goes. The tree's current
 * node fills the list and the status line. Extractions run inside ExtractCommand, whose
 * FExtracting flag keeps other commands from replacing the tree while events are still handled.
 */
#include "MainForm.h"

#include "EntryCheck.h"
#include "EntryQuery.h"
#include "Extract.h"
#include "ExtractJob.h"
#include "Format.h"
#include "Interrupt.h"
#include "ListView.h"
#include "Properties.h"
#include "Strings.h"
#include "ViewerSession.h"
#include "VolumeHint.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QCloseEvent>
#include <QDesktopServices>
#include <QDir>
#include <QEventLoop>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QInputDialog>
#include <QKeyEvent>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPointer>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QScopeGuard>
#include <QScreen>
#include <QScrollBar>
#include <QSettings>
#include <QSplitter>
#include <QStatusBar>
#include <QTableView>
#include <QTimer>
#include <QTreeView>
#include <QVBoxLayout>
#include <QWindow>

#include <algorithm>
#include <condition_variable>
#include <exception>
#include <mutex>

namespace olven::viewer {

TfrmMain* frmMain = nullptr;

namespace {

// Q and S convert between UTF-8 standard strings and Qt strings at the border to the code without
// Qt.
QString Q(const std::string& Text) {
    return QString::fromStdString(Text);
}

std::string S(const QString& Text) {
    return Text.toStdString();
}

QString Title() {
    return QString::fromUtf8(str::ViewerTitle);
}

// Runs Body, then Final, also when an exception leaves Body.
template <typename TBody, typename TFinal> void TryFinally(TBody&& Body, TFinal&& Final) {
    try {
        Body();
    } catch (...) {
        Final();
        throw;
    }
    // Outside the try, so that an exception thrown by Final here does not run Final a second time.
    Final();
}

QString S8(const char* Text) {
    return QString::fromUtf8(Text);
}

// The narrowest each column of the list may get.
constexpr int ColumnMinimumWidths[TEntryListModel::ColumnCount] = {5, 5, 5, 0, 5, 5, 5};

// The tree view, with "*" (expand everything below the current node) held to
// TreeExpandDepthLimit levels.
class TTreeView : public QTreeView {
public:
    TTreeView(TEntryTreeModel& Model, QWidget* Parent) : QTreeView(Parent), FModel(Model) {
        // One column as wide as the widest node in sight, so that deep nodes
        // scroll into view instead of being cut off.
        header()->setStretchLastSection(false);
        // With a precision of 0 the size hint of the column measures just the rows in sight, which
        // keeps it quick in a large tree.
        header()->setResizeContentsPrecision(0);
        setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
        // Scrolling, expanding and collapsing change which rows are in sight, and with them the
        // width the column needs.
        connect(verticalScrollBar(), &QScrollBar::valueChanged, this, [this] { FitColumnLater(); });
        connect(this, &QTreeView::expanded, this, [this] { FitColumnLater(); });
        connect(this, &QTreeView::collapsed, this, [this] { FitColumnLater(); });
    }

    // Brings the node's caption into view horizontally as well.
    void scrollTo(const QModelIndex& Index, ScrollHint Hint = EnsureVisible) override {
        QTreeView::scrollTo(Index, Hint);
        // The column is fitted before the node's place is read, as the range of the horizontal
        // scroll bar depends on its width.
        FitColumn();
        const QRect Item = visualRect(Index);
        if (!Item.isValid())
            return;
        QScrollBar* Bar = horizontalScrollBar();
        // Leaves one indentation step free before the caption, so that its branch mark shows too.
        // A caption starting at 300 with a step of 19 moves the bar by 281; one to the left of the
        // view gives a negative step and moves it back.
        const int Left = Item.left() - indentation();
        if (Left < 0 || Item.right() > viewport()->width())
            Bar->setValue(Bar->value() + Left);
    }

protected:
    void resizeEvent(QResizeEvent* Event) override {
        QTreeView::resizeEvent(Event);
        FitColumn();
    }
    void reset() override {
        QTreeView::reset();
        FitColumn();
    }

    void keyPressEvent(QKeyEvent* Event) override {
        // Handled here and not passed on, because QTreeView's own answer to the key would open the
        // whole subtree without a limit.
        if (Event->key() == Qt::Key_Asterisk && currentIndex().isValid()) {
            ExpandBelow(currentIndex());
            Event->accept();
            return;
        }
        QTreeView::keyPressEvent(Event);
    }

    // Once a node is selected, one always is: neither a click beside the
    // nodes nor Ctrl with the selected node takes the selection away, so the
    // list, the status line and Extract Directory all follow the same node.
    QItemSelectionModel::SelectionFlags selectionCommand(const QModelIndex& Index,
                                                         const QEvent* Event) const override {
        // The base class decides first; its answer is replaced just where it would clear or take
        // away the selection.
        const QItemSelectionModel::SelectionFlags Command = QTreeView::selectionCommand(Index, Event);
        if (!Index.isValid() || (Command & QItemSelectionModel::Deselect))
            return QItemSelectionModel::NoUpdate;
        return Command;
    }

    // The key handling selects the new current node once more by the centre
    // of its caption; a centre beside the column (a deep node) would clear
    // the selection and the current node with it.
    void setSelection(const QRect& Rect, QItemSelectionModel::SelectionFlags Command) override {
        if (!indexAt(Rect.topLeft()).isValid() && !indexAt(Rect.bottomRight()).isValid())
            return;
        QTreeView::setSelection(Rect, Command);
    }

    // Once for a burst of expansions (a "*" sends one signal per node).
    void FitColumnLater() {
        if (FFitPending)
            return;
        FFitPending = true;
        // A timer of 0 fires when the event loop is reached again, after the whole burst has gone
        // through.
        QTimer::singleShot(0, this, [this] { FitColumn(); });
    }
    void FitColumn() {
        // Cleared on a direct call as well. A timer still under way then merely measures once
        // more.
        FFitPending = false;
        if (model() == nullptr)
            return;
        // At least as wide as the view, so a click to the right of a short caption still falls on
        // its row.
        const int Width = std::max(viewport()->width(), sizeHintForColumn(0));
        // An unchanged width ends here and spares the layout work below.
        if (header()->sectionSize(0) == Width)
            return;
        header()->resizeSection(0, Width);
        // The scroll bar's range now, not at the next layout.
        updateGeometries();
    }

public:
    void ExpandBelow(const QModelIndex& Index) {
        const TOlvenPakEntry* Node = FModel.EntryOf(Index);
        const int Levels = Node == nullptr ? -1 : FModel.Rows().ExpandLevels(*Node);
        // expandRecursively takes -1 as no limit at all, so a negative count of levels must not
        // reach it. A count of 0 opens the node itself.
        if (Levels >= 0)
            expandRecursively(Index, Levels);
    }

private:
    TEntryTreeModel& FModel;
    bool FFitPending = false;
};

// A label whose accelerator only moves the focus to its buddy; a plain
// QLabel would also click a buddy button.
class TFocusLabel : public QLabel {
public:
    using QLabel::QLabel;

protected:
    bool event(QEvent* Event) override {
        // Returning true here keeps the event from QLabel, which would click the button.
        if (Event->type() == QEvent::Shortcut && buddy() != nullptr) {
            buddy()->setFocus(Qt::ShortcutFocusReason);
            return true;
        }
        return QLabel::event(Event);
    }
};

// The bar shows no text; not composing one keeps a step per list row cheap.
class TProgressBar : public QProgressBar {
public:
    using QProgressBar::QProgressBar;
    QString text() const override { return QString(); }
};

} // namespace

void FitCaption(QMessageBox& Box) {
    // The caption's text plus the title bar's icon and buttons, which take
    // about the room of eight lines of text in height.
    const QFontMetrics Metrics(Box.font());
    const int Wanted = Metrics.horizontalAdvance(Box.windowTitle()) + 8 * Metrics.height();
    // A message box lays itself out in a grid. An empty spacer in a new last row, across all
    // columns, forces the width; a fixed size would not hold, as the box sizes itself from its
    // layout.
    if (auto* Grid = qobject_cast<QGridLayout*>(Box.layout()))
        Grid->addItem(new QSpacerItem(Wanted, 0, QSizePolicy::Minimum, QSizePolicy::Fixed), Grid->rowCount(),
                      0, 1, Grid->columnCount());
}

int ListMinimumWidth(const QFont& Font) {
    // Most of the name column.
    return ListColumnWidth(TEntryListModel::colName, Font) * 3 / 4;
}

int ListColumnWidth(int Column, const QFont& Font) {
    if (Column < 0 || Column >= TEntryListModel::ColumnCount)
        return 0;
    const int Pixels = std::max(1, QFontInfo(Font).pixelSize());
    // Scales the base width to the font in use, with half the divisor added to round to the
    // nearest pixel. A width of 100 made for 10 pixels becomes (100 * 13 + 5) / 10 = 130 at 13
    // pixels.
    int Width =
        (ListColumnBaseWidths[Column] * Pixels + ListColumnBaseFontPixels / 2) / ListColumnBaseFontPixels;
    // The size and time columns also fit their widest text: the largest
    // size, a time with its milliseconds.
    std::string Widest;
    if (Column == TEntryListModel::colSize)
        Widest = Format(str::SizeBytes, {FormatNumber(static_cast<std::uint64_t>(UINT32_MAX))});
    else if (Column >= TEntryListModel::colCreated)
        Widest = FormatFileTime(0x01CA0459CAAE4720ULL); // 2009-07-14 08:05:03,250
    if (!Widest.empty()) {
        const int Margins = 4 * QFontMetrics(Font).averageCharWidth();
        // The larger of both wins: the text can widen a column but not make it narrower than its
        // scaled width.
        Width = std::max(Width, QFontMetrics(Font).horizontalAdvance(Q(Widest)) + Margins);
    }
    return Width;
}

TfrmMain::TfrmMain(const std::vector<std::string>& Arguments, TFileSystem& FileSystem, QWidget* Parent)
    : QMainWindow(Parent), FFileSystem(FileSystem), FArguments(Arguments) {
    setObjectName(QStringLiteral("frmMain"));
    // Made before the controls, because CreateAdditions already reads the recent volumes from it.
    FSettings = std::make_unique<QSettings>(QSettings::IniFormat, QSettings::UserScope,
                                            QStringLiteral("Olven"), QStringLiteral("olven-pak-viewer"));
    // The order matters: CreateAdditions inserts into the menus of CreateMenu, RestoreLayout sets
    // sizes and states of controls that must exist, and FormCreate comes last because it asks for
    // the first load.
    CreateControls();
    CreateMenu();
    CreateAdditions();
    InstallDefaultHooks();
    RestoreLayout();
    FormCreate();
}

TfrmMain::~TfrmMain() {
    FormDestroy();
    // Cleared only if it points here, so the end of one window does not take away another.
    if (frmMain == this)
        frmMain = nullptr;
}

void TfrmMain::CreateControls() {
    setWindowTitle(Title());
    // Made first, as both models take the image list when they are built.
    imgFileView = new TImageList(this);

    auto* Client = new QWidget(this);
    Client->setObjectName(QStringLiteral("frmMainClient"));
    setCentralWidget(Client);

    // CreateTreeView makes the splitter that the list and the preview are put into, so it runs
    // before CreateFileList and CreatePreviewPane.
    CreateFileNameRow(Client);
    CreateOpenDialog();
    CreateTreeView(Client);
    CreateFileList();
    CreatePreviewPane();
    CreateRootPathRow(Client);
    CreateExtractRow(Client);
    CreateStatusBar();
    LayOutControls(Client);
    SetTabOrder();
    // Last, because the selection models connected here come into being when the views get their
    // models.
    ConnectControls();
}

// The volume's path, read-only, and the "..." button that opens another.
void TfrmMain::CreateFileNameRow(QWidget* Client) {
    lblFileName = new TFocusLabel(QStringLiteral("&File name:"), Client);
    lblFileName->setObjectName(QStringLiteral("lblFileName"));
    edtFileName = new QLineEdit(Client);
    edtFileName->setObjectName(QStringLiteral("edtFileName"));
    edtFileName->setReadOnly(true);
    // Tab passes the field by, while a click still lets the path be selected and copied.
    edtFileName->setFocusPolicy(Qt::ClickFocus);
    QPalette ReadOnly = edtFileName->palette();
    // Painted in the button colour, so that the field does not look open for typing.
    ReadOnly.setColor(QPalette::Base, ReadOnly.color(QPalette::Button));
    edtFileName->setPalette(ReadOnly);
    btnFileName = new QPushButton(QStringLiteral("..."), Client);
    btnFileName->setObjectName(QStringLiteral("btnFileName"));
    // The field takes no text, so its accelerator leads to the button that changes it.
    lblFileName->setBuddy(btnFileName);
}

// The open dialog of volumes.
void TfrmMain::CreateOpenDialog() {
    dlgFileName = new QFileDialog(this);
    dlgFileName->setObjectName(QStringLiteral("dlgFileName"));
    dlgFileName->setAcceptMode(QFileDialog::AcceptOpen);
    dlgFileName->setFileMode(QFileDialog::ExistingFile);
    dlgFileName->setDefaultSuffix(QStringLiteral("pak"));
    // "*.*" would leave out names without a dot here, so all files are "*".
    dlgFileName->setNameFilters({QStringLiteral("Olven Volumes (*.pak)"), QStringLiteral("All Files (*)")});
    dlgFileName->selectNameFilter(QStringLiteral("Olven Volumes (*.pak)"));
    // Hidden and system files are offered as well.
    dlgFileName->setFilter(dlgFileName->filter() | QDir::Hidden | QDir::System);
}

// The panel of the views, its splitter and the directory tree.
void TfrmMain::CreateTreeView(QWidget* Client) {
    pnlFileView = new QWidget(Client);
    pnlFileView->setObjectName(QStringLiteral("pnlFileView"));
    splFileView = new QSplitter(Qt::Horizontal, pnlFileView);
    splFileView->setObjectName(QStringLiteral("splFileView"));
    splFileView->setHandleWidth(3);
    splFileView->setOpaqueResize(true);
    splFileView->setChildrenCollapsible(false);

    FTreeModel = new TEntryTreeModel(*imgFileView, this);
    trvFileView = new TTreeView(*FTreeModel, splFileView);
    trvFileView->setObjectName(QStringLiteral("trvFileView"));
    trvFileView->setModel(FTreeModel);
    trvFileView->setHeaderHidden(true);
    trvFileView->setIndentation(19);
    trvFileView->setRootIsDecorated(true);
    // Lets the view measure one row and take its height for all, which matters with many
    // directories.
    trvFileView->setUniformRowHeights(true);
    trvFileView->setItemsExpandable(true);
    trvFileView->setSortingEnabled(false);
    trvFileView->setEditTriggers(QAbstractItemView::NoEditTriggers);
    trvFileView->setSelectionMode(QAbstractItemView::SingleSelection);
    trvFileView->setSelectionBehavior(QAbstractItemView::SelectRows);
    trvFileView->setAllColumnsShowFocus(true);
    trvFileView->setIconSize(QSize(TImageList::ImageSize, TImageList::ImageSize));
    trvFileView->setMinimumWidth(30);
}

// The find field above the entry list, the list and its columns, and the
// drags out of both views.
void TfrmMain::CreateFileList() {
    FListModel = new TEntryListModel(*imgFileView, this);
    pnlFileList = new QWidget(splFileView);
    pnlFileList->setObjectName(QStringLiteral("pnlFileList"));
    edtFind = new QLineEdit(pnlFileList);
    edtFind->setObjectName(QStringLiteral("edtFind"));
    edtFind->setPlaceholderText(S8(str::FindPlaceholder));
    edtFind->setClearButtonEnabled(true);
    // Appears with the Find command and is hidden again by CloseFind.
    edtFind->hide();
    edtFind->installEventFilter(this);
    livFileView = new TListView(pnlFileList);
    livFileView->setObjectName(QStringLiteral("livFileView"));
    livFileView->setModel(FListModel);
    livFileView->setShowGrid(true);
    livFileView->setWordWrap(false);
    // The view's own sorting knows two states; livFileViewColumnClick adds the third, the stored
    // order, so the view must not sort by itself.
    livFileView->setSortingEnabled(false);
    // Tab leaves the list for the next control instead of going from cell to cell.
    livFileView->setTabKeyNavigation(false);
    livFileView->setEditTriggers(QAbstractItemView::NoEditTriggers);
    livFileView->setSelectionMode(QAbstractItemView::ExtendedSelection);
    livFileView->setSelectionBehavior(QAbstractItemView::SelectRows);
    livFileView->setIconSize(QSize(TImageList::ImageSize, TImageList::ImageSize));
    livFileView->setMinimumWidth(30);
    livFileView->setItemDelegate(new TCutTextToolTip(livFileView));
    livFileView->setContextMenuPolicy(Qt::CustomContextMenu);
    livFileView->installEventFilter(this);
    // Once the list exists: the filter looks at both views.
    trvFileView->installEventFilter(this);
    auto* ListLayout = new QVBoxLayout(pnlFileList);
    ListLayout->setContentsMargins(0, 0, 0, 0);
    ListLayout->setSpacing(3);
    ListLayout->addWidget(edtFind);
    ListLayout->addWidget(livFileView, 1);
    QHeaderView* Rows = livFileView->verticalHeader();
    Rows->hide();
    Rows->setSectionResizeMode(QHeaderView::Fixed);
    // Room for the icon with 2 pixels to spare or for a line of text with 4, whichever is taller.
    Rows->setDefaultSectionSize(std::max(TImageList::ImageSize + 2, fontMetrics().height() + 4));
    QHeaderView* Columns = livFileView->horizontalHeader();
    // A click sorts (ascending, descending, stored order); see
    // livFileViewColumnClick.
    Columns->setSectionsClickable(true);
    Columns->setSortIndicatorShown(false);
    Columns->setHighlightSections(false);
    Columns->setSectionsMovable(false);
    Columns->setStretchLastSection(false);
    // No common minimum: each column has its own in ColumnMinimumWidths, held by the handler
    // below. The attributes column has 0 and may be closed completely.
    Columns->setMinimumSectionSize(0);
    Columns->setSectionResizeMode(QHeaderView::Interactive);
    for (int Column = 0; Column < TEntryListModel::ColumnCount; ++Column)
        Columns->resizeSection(Column, ListColumnWidth(Column, livFileView->font()));
    // Setting the width back sends this signal again, now with the minimum itself, so the test
    // fails and it ends there.
    connect(Columns, &QHeaderView::sectionResized, this, [Columns](int Column, int, int NewSize) {
        if (Column >= 0 && Column < TEntryListModel::ColumnCount && NewSize < ColumnMinimumWidths[Column])
            Columns->resizeSection(Column, ColumnMinimumWidths[Column]);
    });
    // Mouse events go to the viewport, not to the table, so eventFilter has to watch it for double
    // clicks.
    livFileView->viewport()->installEventFilter(this);

    // Rows and tree nodes are dragged out as extracted copies; nothing is
    // dropped onto the views themselves.
    for (QAbstractItemView* View :
         {static_cast<QAbstractItemView*>(trvFileView), static_cast<QAbstractItemView*>(livFileView)}) {
        View->setDragEnabled(true);
        // The views give rows out and take no drops themselves; a dropped volume is the business
        // of the window's own filter.
        View->setDragDropMode(QAbstractItemView::DragOnly);
        View->setDefaultDropAction(Qt::CopyAction);
    }
    FListModel->OnDragOut = [this](const QModelIndexList& Indexes) {
        // A selected row arrives as one index for each of its columns, so the row numbers repeat
        // and are made unique below.
        std::vector<int> Rows;
        for (const QModelIndex& Index : Indexes)
            Rows.push_back(Index.row());
        // List order, each row once, whatever the order of selecting.
        std::sort(Rows.begin(), Rows.end());
        Rows.erase(std::unique(Rows.begin(), Rows.end()), Rows.end());
        std::vector<const TOlvenPakEntry*> Entries;
        for (int Row : Rows)
            if (const TOlvenPakEntry* Entry = FListModel->Entry(Row))
                Entries.push_back(Entry);
        return DragOut(Entries);
    };
    FTreeModel->OnDragOut = [this](const QModelIndexList& Indexes) {
        // The tree selects one node at a time, so the first index is the whole selection.
        const TOlvenPakEntry* Entry = Indexes.isEmpty() ? nullptr : FTreeModel->EntryOf(Indexes.constFirst());
        return Entry == nullptr ? nullptr : DragOut({Entry});
    };
}

// The preview pane, and the three parts of the splitter.
void TfrmMain::CreatePreviewPane() {
    pnlPreview = new TPreviewPane(FFileSystem, splFileView);
    pnlPreview->setObjectName(QStringLiteral("pnlPreview"));
    pnlPreview->setMinimumWidth(30);
    pnlPreview->hide();

    splFileView->addWidget(trvFileView);
    splFileView->addWidget(pnlFileList);
    splFileView->addWidget(pnlPreview);
    // The list keeps the larger share as the window shrinks or grows; the
    // preview gives up room before the list does.
    splFileView->setStretchFactor(0, 0);
    // A factor of 0 lets the tree keep its width when the window is resized; the list and the
    // preview share the change 3 to 2.
    splFileView->setStretchFactor(1, 3);
    splFileView->setStretchFactor(2, 2);
    pnlFileList->setMinimumWidth(ListMinimumWidth(font()));
    // Fills the first window exactly: 673 pixels less two margins of 8 and the handle of 3 leave
    // 654, which is 225 + 429. The preview is hidden and needs no size yet.
    splFileView->setSizes({225, 429});
    auto* PanelLayout = new QHBoxLayout(pnlFileView);
    PanelLayout->setContentsMargins(0, 0, 0, 0);
    PanelLayout->addWidget(splFileView);
}

// The extraction root path and its folder picker.
void TfrmMain::CreateRootPathRow(QWidget* Client) {
    lblRootPath = new TFocusLabel(QStringLiteral("&Root path:"), Client);
    lblRootPath->setObjectName(QStringLiteral("lblRootPath"));
    edtRootPath = new QLineEdit(Client);
    edtRootPath->setObjectName(QStringLiteral("edtRootPath"));
    btnRootPath = new QPushButton(QStringLiteral("..."), Client);
    btnRootPath->setObjectName(QStringLiteral("btnRootPath"));
    lblRootPath->setBuddy(btnRootPath);
}

// The three extract commands and the progress bar.
void TfrmMain::CreateExtractRow(QWidget* Client) {
    btnExtractAll = new QPushButton(QStringLiteral("Extract &All"), Client);
    btnExtractAll->setObjectName(QStringLiteral("btnExtractAll"));
    btnExtractDir = new QPushButton(QStringLiteral("Extract &Directory"), Client);
    btnExtractDir->setObjectName(QStringLiteral("btnExtractDir"));
    btnExtractSel = new QPushButton(QStringLiteral("Extract &Selected"), Client);
    btnExtractSel->setObjectName(QStringLiteral("btnExtractSel"));
    prbExtract = new TProgressBar(Client);
    prbExtract->setObjectName(QStringLiteral("prbExtract"));
    prbExtract->setRange(0, 100);
    prbExtract->setValue(0);
    prbExtract->setTextVisible(false);
    prbExtract->setFocusPolicy(Qt::NoFocus);
}

// The status bar: the selection's panel and the extraction's result.
void TfrmMain::CreateStatusBar() {
    stbStatus = new QStatusBar(this);
    stbStatus->setObjectName(QStringLiteral("stbStatus"));
    stbStatus->setSizeGripEnabled(true);
    FStatusPanel = new QLabel(stbStatus);
    FStatusPanel->setObjectName(QStringLiteral("stbStatusPanel"));
    // The selection's panel takes all spare room, which keeps the result at the right, as wide as
    // its text.
    stbStatus->addWidget(FStatusPanel, 1);
    FResultPanel = new QLabel(stbStatus);
    FResultPanel->setObjectName(QStringLiteral("stbResultPanel"));
    stbStatus->addWidget(FResultPanel);
    setStatusBar(stbStatus);
}

// Sizes and the grid of the client area.
void TfrmMain::LayOutControls(QWidget* Client) {
    // Fixed heights, the labels and "..." buttons of fixed size; the edits,
    // the panel and the progress bar take what the window gives.
    for (QWidget* W : {static_cast<QWidget*>(lblFileName), static_cast<QWidget*>(edtFileName),
                       static_cast<QWidget*>(lblRootPath), static_cast<QWidget*>(edtRootPath),
                       static_cast<QWidget*>(btnExtractAll), static_cast<QWidget*>(btnExtractDir),
                       static_cast<QWidget*>(btnExtractSel), static_cast<QWidget*>(prbExtract)})
        W->setFixedHeight(25);
    btnFileName->setFixedSize(25, 25);
    btnRootPath->setFixedSize(25, 25);
    for (QLabel* L : {lblFileName, lblRootPath}) {
        L->setMinimumWidth(49);
        L->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
        L->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    }
    btnExtractAll->setMinimumWidth(73);
    btnExtractDir->setMinimumWidth(97);
    btnExtractSel->setMinimumWidth(97);
    for (QPushButton* B : {btnExtractAll, btnExtractDir, btnExtractSel})
        B->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);

    auto* Grid = new QGridLayout(Client);
    Grid->setContentsMargins(8, 8, 8, 8);
    Grid->setHorizontalSpacing(7);
    Grid->setVerticalSpacing(7);
    Grid->addWidget(lblFileName, 0, 0);
    Grid->addWidget(edtFileName, 0, 1);
    Grid->addWidget(btnFileName, 0, 2);
    Grid->addWidget(pnlFileView, 1, 0, 1, 3);
    Grid->addWidget(lblRootPath, 2, 0);
    Grid->addWidget(edtRootPath, 2, 1);
    Grid->addWidget(btnRootPath, 2, 2);
    auto* Buttons = new QHBoxLayout();
    Buttons->setSpacing(7);
    Buttons->addWidget(btnExtractAll);
    Buttons->addWidget(btnExtractDir);
    Buttons->addWidget(btnExtractSel);
    Buttons->addWidget(prbExtract, 1);
    Grid->addLayout(Buttons, 3, 0, 1, 2);
    Grid->setRowStretch(1, 1);
    Grid->setColumnStretch(1, 1);
}

void TfrmMain::SetTabOrder() {
    // Follows the window from top to bottom. The file name field is left out because it takes
    // focus by click alone.
    setTabOrder(btnFileName, trvFileView);
    setTabOrder(trvFileView, edtFind);
    setTabOrder(edtFind, livFileView);
    setTabOrder(livFileView, edtRootPath);
    setTabOrder(edtRootPath, btnRootPath);
    setTabOrder(btnRootPath, btnExtractAll);
    setTabOrder(btnExtractAll, btnExtractDir);
    setTabOrder(btnExtractDir, btnExtractSel);
}

// The controls' events to their handlers, each through Guarded.
void TfrmMain::ConnectControls() {
    // Qt does not support exceptions leaving a slot, so a handler added here needs the same
    // Guarded around it.
    connect(btnFileName, &QPushButton::clicked, this,
            [this] { Guarded([this] { btnFileNameClick(btnFileName); }); });
    connect(btnRootPath, &QPushButton::clicked, this,
            [this] { Guarded([this] { btnRootPathClick(btnRootPath); }); });
    connect(btnExtractAll, &QPushButton::clicked, this,
            [this] { Guarded([this] { btnExtractAllClick(btnExtractAll); }); });
    connect(btnExtractDir, &QPushButton::clicked, this,
            [this] { Guarded([this] { btnExtractDirClick(btnExtractDir); }); });
    connect(btnExtractSel, &QPushButton::clicked, this,
            [this] { Guarded([this] { btnExtractSelClick(btnExtractSel); }); });
    // Clicks, keys and calls of setCurrentIndex all end in this signal, so trvFileViewChange is
    // the one place where the list follows the tree. Giving the view another model would replace
    // the selection model and lose this connection.
    connect(trvFileView->selectionModel(), &QItemSelectionModel::currentChanged, this,
            [this](const QModelIndex& Current) { Guarded([this, Current] { trvFileViewChange(Current); }); });
    connect(livFileView->selectionModel(), &QItemSelectionModel::currentChanged, this,
            [this](const QModelIndex& Current) { Guarded([this, Current] { livFileViewChange(Current); }); });
    // A reset of the list leaves no current row behind without saying so.
    connect(FListModel, &QAbstractItemModel::modelReset, pnlPreview, &TPreviewPane::Clear);

    setAcceptDrops(true);
    // The filter is a child of the window and goes with it. Its second function refuses the copies
    // this program made itself.
    installEventFilter(new TVolumeDropFilter(
        this, [this](const QString& Path) { Guarded([this, Path] { OpenDroppedVolume(Path); }); },
        [this](const QString& Path) { return FScratch.Holds(S(Path)); }));
    connect(livFileView->horizontalHeader(), &QHeaderView::sectionClicked, this,
            [this](int Column) { Guarded([this, Column] { livFileViewColumnClick(Column); }); });
    connect(edtFind, &QLineEdit::textChanged, this,
            [this](const QString& Text) { Guarded([this, Text] { edtFindChange(Text); }); });
    connect(edtFind, &QLineEdit::returnPressed, this,
            [this] { Guarded([this] { edtFindReturn(edtFind); }); });
    trvFileView->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(livFileView, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& Pos) { Guarded([this, Pos] { livFileViewContextPopup(Pos); }); });
    connect(trvFileView, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& Pos) { Guarded([this, Pos] { trvFileViewContextPopup(Pos); }); });
}

void TfrmMain::CreateMenu() {
    menMain = menuBar();
    menMain->setObjectName(QStringLiteral("menMain"));
    mmiHelp = new QMenu(QStringLiteral("&Help"), menMain);
    mmiHelp->setObjectName(QStringLiteral("mmiHelp"));
    mmiAbout = new QAction(QStringLiteral("&About"), this);
    mmiAbout->setObjectName(QStringLiteral("mmiAbout"));
    mmiFile = new QMenu(QStringLiteral("&File"), menMain);
    mmiFile->setObjectName(QStringLiteral("mmiFile"));
    mmiOpen = new QAction(QStringLiteral("&Open..."), this);
    mmiOpen->setObjectName(QStringLiteral("mmiOpen"));
    mmiOpen->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_O));
    mmiClose = new QAction(QStringLiteral("&Close"), this);
    mmiClose->setObjectName(QStringLiteral("mmiClose"));
    mmiExit = new QAction(QStringLiteral("E&xit"), this);
    mmiExit->setObjectName(QStringLiteral("mmiExit"));
    mmiView = new QMenu(S8(str::MenuView), menMain);
    mmiView->setObjectName(QStringLiteral("mmiView"));
    mmiPreview = new QAction(S8(str::MenuPreview), this);
    mmiPreview->setObjectName(QStringLiteral("mmiPreview"));
    mmiPreview->setCheckable(true);
    mmiPreview->setShortcut(QKeySequence(Qt::Key_F3));
    // Properties acts on the list's current row or, from the tree, on the
    // selected directory; the root node stands for the volume.
    mmiEntryProperties = new QAction(S8(str::MenuProperties), this);
    mmiEntryProperties->setObjectName(QStringLiteral("mmiEntryProperties"));
    mmiEntryProperties->setShortcut(QKeySequence(Qt::ALT | Qt::Key_Return));

    mmiFile->addAction(mmiOpen);
    mmiFile->addAction(mmiClose);
    mmiFile->addAction(mmiExit);
    mmiView->addAction(mmiPreview);
    mmiView->addAction(mmiEntryProperties);
    mmiHelp->addAction(mmiAbout);
    menMain->addMenu(mmiFile);
    menMain->addMenu(mmiView);
    menMain->addMenu(mmiHelp);
    // The shortcuts work with the menu closed too.
    addAction(mmiOpen);
    addAction(mmiPreview);
    addAction(mmiEntryProperties);

    connect(mmiOpen, &QAction::triggered, this, [this] { Guarded([this] { mmiOpenClick(this); }); });
    connect(mmiClose, &QAction::triggered, this, [this] { Guarded([this] { mmiCloseClick(mmiClose); }); });
    connect(mmiExit, &QAction::triggered, this, [this] { Guarded([this] { mmiExitClick(mmiExit); }); });
    connect(mmiAbout, &QAction::triggered, this, [this] { Guarded([this] { mmiAboutClick(mmiAbout); }); });
    connect(mmiPreview, &QAction::triggered, this,
            [this] { Guarded([this] { mmiPreviewClick(mmiPreview); }); });
    connect(mmiEntryProperties, &QAction::triggered, this,
            [this] { Guarded([this] { mmiEntryPropertiesClick(mmiEntryProperties); }); });

    // Client area 673 x 428 below the menu bar. The minimum of 640 x 480 is
    // the outer size, frame included (4 pixels each side and a 26-pixel
    // caption at 96 dots per inch).
    resize(673, 428 + menMain->sizeHint().height());
    // Takes the frame off the outer minimum: 8 is twice 4 pixels, 34 is the caption of 26 and
    // twice 4, which leaves 632 x 446 for the window's inside.
    setMinimumSize(640 - 8, 480 - 34);
}

void TfrmMain::CreateAdditions() {
    mmiEdit = new QMenu(S8(str::MenuEdit), menMain);
    mmiEdit->setObjectName(QStringLiteral("mmiEdit"));
    mmiFind = new QAction(S8(str::MenuFind), this);
    mmiFind->setObjectName(QStringLiteral("mmiFind"));
    mmiFind->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_F));
    mmiEdit->addAction(mmiFind);
    // Inserted before View, so that the menus read File, Edit, View, Help.
    menMain->insertMenu(mmiView->menuAction(), mmiEdit);
    addAction(mmiFind);
    connect(mmiFind, &QAction::triggered, this, [this] { Guarded([this] { mmiFindClick(mmiFind); }); });

    mmiSelectAll = new QAction(S8(str::MenuSelectAll), this);
    mmiSelectAll->setObjectName(QStringLiteral("mmiSelectAll"));
    mmiSelectAll->setShortcut(QKeySequence::SelectAll);
    // Ctrl+A in the find field selects its text, in the list its rows.
    mmiSelectAll->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    // Added to the list, not to the window: with this context the shortcut answers only while the
    // focus is in the list.
    livFileView->addAction(mmiSelectAll);
    mmiEdit->addAction(mmiSelectAll);
    connect(mmiSelectAll, &QAction::triggered, this,
            [this] { Guarded([this] { mmiSelectAllClick(mmiSelectAll); }); });
    mmiRefresh = new QAction(S8(str::MenuRefresh), this);
    mmiRefresh->setObjectName(QStringLiteral("mmiRefresh"));
    mmiRefresh->setShortcut(QKeySequence(Qt::Key_F5));
    mmiView->insertAction(mmiEntryProperties, mmiRefresh);
    addAction(mmiRefresh);
    connect(mmiRefresh, &QAction::triggered, this,
            [this] { Guarded([this] { mmiRefreshClick(mmiRefresh); }); });
    // In no menu; being added to the window is what makes its shortcut work.
    actQuit = new QAction(this);
    actQuit->setObjectName(QStringLiteral("actQuit"));
    actQuit->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));
    addAction(actQuit);
    connect(actQuit, &QAction::triggered, this, [this] { Guarded([this] { mmiExitClick(actQuit); }); });

    mmiRecent = new QMenu(S8(str::MenuRecentVolumes), mmiFile);
    mmiRecent->setObjectName(QStringLiteral("mmiRecent"));
    mmiFile->insertMenu(mmiClose, mmiRecent);
    FillRecentMenu();

    pmnFileList = new QMenu(this);
    pmnFileList->setObjectName(QStringLiteral("pmnFileList"));
    pmiExtractSel = pmnFileList->addAction(S8(str::PopupExtractSelected));
    pmiExtractSel->setObjectName(QStringLiteral("pmiExtractSel"));
    pmiCopyPath = pmnFileList->addAction(S8(str::PopupCopyPath));
    pmiCopyPath->setObjectName(QStringLiteral("pmiCopyPath"));
    connect(pmiExtractSel, &QAction::triggered, this,
            [this] { Guarded([this] { btnExtractSelClick(pmiExtractSel); }); });
    connect(pmiCopyPath, &QAction::triggered, this,
            [this] { Guarded([this] { pmiCopyPathClick(pmiCopyPath); }); });

    pmnFileTree = new QMenu(this);
    pmnFileTree->setObjectName(QStringLiteral("pmnFileTree"));
    pmiExtractDir = pmnFileTree->addAction(S8(str::PopupExtractDirectory));
    pmiExtractDir->setObjectName(QStringLiteral("pmiExtractDir"));
    pmiCopyDirPath = pmnFileTree->addAction(S8(str::PopupCopyPath));
    pmiCopyDirPath->setObjectName(QStringLiteral("pmiCopyDirPath"));
    connect(pmiExtractDir, &QAction::triggered, this,
            [this] { Guarded([this] { btnExtractDirClick(pmiExtractDir); }); });
    connect(pmiCopyDirPath, &QAction::triggered, this,
            [this] { Guarded([this] { pmiCopyDirPathClick(pmiCopyDirPath); }); });

    pmiOpen = new QAction(S8(str::PopupOpen), this);
    pmiOpen->setObjectName(QStringLiteral("pmiOpen"));
    pmnFileList->insertAction(pmiExtractSel, pmiOpen);
    pmiProperties = new QAction(S8(str::PopupProperties), this);
    pmiProperties->setObjectName(QStringLiteral("pmiProperties"));
    pmnFileList->addSeparator();
    pmnFileList->addAction(pmiProperties);
    pmiDirProperties = new QAction(S8(str::PopupProperties), this);
    pmiDirProperties->setObjectName(QStringLiteral("pmiDirProperties"));
    pmnFileTree->addSeparator();
    pmnFileTree->addAction(pmiDirProperties);
    connect(pmiOpen, &QAction::triggered, this, [this] { Guarded([this] { pmiOpenClick(pmiOpen); }); });
    connect(pmiProperties, &QAction::triggered, this,
            [this] { Guarded([this] { pmiPropertiesClick(pmiProperties); }); });
    connect(pmiDirProperties, &QAction::triggered, this,
            [this] { Guarded([this] { pmiDirPropertiesClick(pmiDirProperties); }); });

    // Esc stops an extraction; while none runs the key is left to the
    // focused control (the find field closes with it).
    actStopExtract = new QAction(this);
    actStopExtract->setObjectName(QStringLiteral("actStopExtract"));
    actStopExtract->setShortcut(QKeySequence(Qt::Key_Escape));
    actStopExtract->setEnabled(false);
    addAction(actStopExtract);
    connect(actStopExtract, &QAction::triggered, this,
            [this] { Guarded([this] { actStopExtractClick(actStopExtract); }); });
}

void TfrmMain::InstallDefaultHooks() {
    // Each dialog and each call to the desktop goes through a hook, so that it can be replaced and
    // the commands run without a person answering. The defaults are set before the first load is
    // asked for.
    Hooks.ShowLogModal = [](TdlgLog& Dialog) { Dialog.exec(); };
    Hooks.MessageBox = [](QWidget* Owner, const QString& Text) {
        QMessageBox Box(QMessageBox::NoIcon, QString(), Text, QMessageBox::Ok, Owner);
        Box.exec();
    };
    Hooks.AboutBox = [](const QString& Caption, const QString& Text) {
        QMessageBox Box(QMessageBox::NoIcon, Caption, Text, QMessageBox::Ok);
        Box.exec();
    };
    // The box belongs to this window, so the hook captures it and must not be used after the
    // window is gone.
    Hooks.ErrorBox = [this](const QString& Caption, const QString& Text, const QString& Detail) {
        QMessageBox Box(QMessageBox::Critical, Caption, Text, QMessageBox::Ok, this);
        Box.setInformativeText(Detail);
        FitCaption(Box);
        Box.exec();
    };
    Hooks.OpenDialog = [](QFileDialog& Dialog) -> std::optional<QString> {
        // An accepted dialog without a file counts as cancelled, so callers have just two cases.
        if (Dialog.exec() != QDialog::Accepted || Dialog.selectedFiles().isEmpty())
            return std::nullopt;
        return QFileInfo(Dialog.selectedFiles().constFirst()).absoluteFilePath();
    };
    Hooks.FolderDialog = [](QWidget* Owner, const QString& Caption,
                            const QString& Initial) -> std::optional<QString> {
        const QString Folder =
            QFileDialog::getExistingDirectory(Owner, Caption, Initial, QFileDialog::ShowDirsOnly);
        if (Folder.isEmpty())
            return std::nullopt;
        return Folder;
    };
    Hooks.OpenWithDesktop = [](const QUrl& File) { return QDesktopServices::openUrl(File); };
    Hooks.HasDefaultProgram = [](const QStringList& Types) { return DesktopHasDefault(Types); };
    Hooks.AskOpenWith = [](QWidget* Owner, const QString& Text) {
        QMessageBox Box(QMessageBox::Information, Title(), Text, QMessageBox::Cancel, Owner);
        QPushButton* OpenWith = Box.addButton(S8(str::ButtonOpenWith), QMessageBox::AcceptRole);
        Box.setDefaultButton(OpenWith);
        FitCaption(Box);
        Box.exec();
        // Cancel, Esc and closing the box all give another button or none, and so false.
        return Box.clickedButton() == OpenWith;
    };
    Hooks.DesktopDataDirs = [] { return DesktopDataDirs(); };
    Hooks.ChooseProgram = [](QWidget* Owner, const QStringList& Names) -> std::optional<int> {
        bool Accepted = false;
        const QString Name = QInputDialog::getItem(Owner, S8(str::OpenWithCaption), S8(str::OpenWithPrompt),
                                                   Names, 0, false, &Accepted);
        if (!Accepted)
            return std::nullopt;
        // The dialog returns the chosen text, so its place is looked up again. The list is not
        // editable, which means the text is one of Names.
        return static_cast<int>(Names.indexOf(Name));
    };
    // Shown without waiting, so several property windows can stay open beside the main one.
    // ShowEntryProperties has each delete itself when closed.
    Hooks.ShowProperties = [](TdlgProperties& Dialog) { Dialog.show(); };
    Hooks.PopupMenu = [](QMenu& Menu, const QPoint& GlobalPos) { Menu.exec(GlobalPos); };
}

// ---------------------------------------------------------------------------
// Start-up and end

void TfrmMain::FormCreate() {
    FVolume = std::make_unique<TOlvenPakVolume>(FFileSystem);
    // Connected before anything is opened, so that messages from the first volume reach the log.
    FVolume->OnMessage = [this](int Kind, const std::string& Text) { VolumeMessage(Kind, Text); };
    // The list reads the code page inside FVolume through this pointer. Opening and closing
    // volumes reuse the same FVolume, so it is set once here and taken back in FormDestroy.
    FListModel->SetCodePage(&FVolume->CodePage);
    FLog.clear();
    ResetLog();
    FBrowsePath.clear();
    FOptions = ParseCommandLine(FArguments);
    // Posted instead of called: the load starts from the event loop, when the constructor is done
    // and the window has had a chance to show. Qt deletes the event after delivery.
    QCoreApplication::postEvent(this, new QEvent(DoLoadEvent));
}

void TfrmMain::FormDestroy() {
    // The views hold references into the tree; empty them before it goes.
    if (FTreeModel != nullptr)
        FTreeModel->Clear();
    if (FListModel != nullptr) {
        FListModel->Clear();
        // The code page is part of the volume, so the pointer to it goes first.
        FListModel->SetCodePage(nullptr);
    }
    FVolume.reset();
    FLog.clear();
}

void TfrmMain::mmiExitClick(QObject*) {
    // Goes through closeEvent like the window's own close button, so a running extraction is
    // stopped first here too.
    close();
}

void TfrmMain::mmiAboutClick(QObject*) {
    const QString Text = Title() + QStringLiteral("\n\n") + QString::fromUtf8(str::AboutVersion) +
                         QStringLiteral("\n") + QString::fromUtf8(str::AboutNotice);
    Hooks.AboutBox(Title(), Text);
}

bool TfrmMain::event(QEvent* Event) {
    if (Event->type() == DoLoadEvent) {
        // A window shown but not yet on the screen loads once it is painted,
        // so that the dialogs of the load centre on it and the views behind
        // them show. A window that never shows up still loads, a little later.
        QWindow* Window = windowHandle();
        // Waits just for a window that is meant to be visible and is not yet drawn. A hidden one,
        // or one already on the screen, loads right away.
        if (isVisible() && Window != nullptr && !Window->isExposed() && !FDoLoadWaiting) {
            FDoLoadWaiting = true;
            Window->installEventFilter(this);
            // Either the first expose event, seen in eventFilter, or this timer starts the load.
            // Whichever comes first clears the flag, and the other then finds nothing to do.
            QTimer::singleShot(2000, this, [this] {
                if (FDoLoadWaiting) {
                    FDoLoadWaiting = false;
                    Guarded([this] { OnWmDoLoad(); });
                }
            });
            return true;
        }
        FDoLoadWaiting = false;
        Guarded([this] { OnWmDoLoad(); });
        return true;
    }
    return QMainWindow::event(Event);
}

void TfrmMain::OnWmDoLoad() {
    // A null sender stands for the start of the program: OpenVolume then takes file and root path
    // from the command line instead of a dialog.
    btnFileNameClick(nullptr);
    if (!FOptions.ExtractAll)
        return;
    // Returns when the extraction is over, so the window closes after it. An exception skips the
    // close, and the window stays open behind the error box.
    btnExtractAllClick(nullptr);
    mmiExitClick(nullptr);
}

void TfrmMain::Guarded(const std::function<void()>& Handler) {
    // The last stop for exceptions, as Qt does not carry them through its event handling. The
    // handler for EExtractError stands first because it can add the entry that failed.
    try {
        Handler();
    } catch (const EExtractError& Error) {
        // The engine's exact text, and below it the entry it failed on, as
        // the command line reports it.
        ShowErrorBox(QString::fromStdString(ExceptionText(Error)), Q(FailedEntryLine(Error)));
    } catch (const std::exception& Error) {
        ShowErrorBox(QString::fromStdString(ExceptionText(Error)));
    } catch (...) {
        ShowErrorBox(QString::fromUtf8(str::UnknownError));
    }
}

void TfrmMain::ShowErrorBox(const QString& Message, const QString& Detail) {
    Hooks.ErrorBox(Title(), Q(ErrorBoxText(ShowControls(S(Message)))), Detail);
}

// ---------------------------------------------------------------------------
// Busy state

void TfrmMain::EnableControls(bool Enable) {
    // The set is kept in logic::BusyControls. The stop action is switched on its own in
    // ExtractCommand, as it has to be on while these are off.
    for (logic::TControl Control : logic::BusyControls)
        SetEnabled(Control, Enable);
}

void TfrmMain::SetEnabled(logic::TControl Control, bool Enabled) {
    using logic::TControl;
    // Without a default, a compiler that checks switches can point at a control added to the
    // enumeration and forgotten here.
    switch (Control) {
    case TControl::btnFileName:
        return btnFileName->setEnabled(Enabled);
    case TControl::trvFileView:
        return trvFileView->setEnabled(Enabled);
    case TControl::livFileView:
        return livFileView->setEnabled(Enabled);
    case TControl::edtRootPath:
        return edtRootPath->setEnabled(Enabled);
    case TControl::btnRootPath:
        return btnRootPath->setEnabled(Enabled);
    case TControl::btnExtractAll:
        return btnExtractAll->setEnabled(Enabled);
    case TControl::btnExtractDir:
        return btnExtractDir->setEnabled(Enabled);
    case TControl::btnExtractSel:
        return btnExtractSel->setEnabled(Enabled);
    case TControl::actStopExtract:
        return actStopExtract->setEnabled(Enabled);
    }
}

// ---------------------------------------------------------------------------
// Message log

void TfrmMain::ResetLog() {
    FLog.clear();
}

void TfrmMain::VolumeMessage(int Kind, const std::string& Text) {
    // Control characters are escaped so that a message stays on the one line ShowLog gives it.
    FLog.append(Q(MessageLine(Kind, ShowControls(Text))));
}

void TfrmMain::ShowLog() {
    // No messages, no dialog. The log is not emptied here; each command calls ResetLog when it
    // begins a new one.
    if (FLog.isEmpty())
        return;
    // Made at the first need and kept, so later calls replace the text of the same dialog.
    if (dlgLog == nullptr)
        dlgLog = new TdlgLog(this);
    dlgLog->redLog->setPlainText(FLog.join(QLatin1Char('\n')));
    Hooks.ShowLogModal(*dlgLog);
}

// ---------------------------------------------------------------------------
// Opening and closing

void TfrmMain::BeginViewUpdates() {
    // Must be paired with EndViewUpdates, also after an exception, which is why callers use
    // TryFinally. Both models count their updates, so a Clear or Reset in between causes no reset
    // of its own.
    trvFileView->setUpdatesEnabled(false);
    livFileView->setUpdatesEnabled(false);
    FTreeModel->BeginUpdate();
    FListModel->BeginUpdate();
}

void TfrmMain::EndViewUpdates() {
    // Each model ends its reset before its view may paint again, so the view draws the finished
    // rows at once.
    FTreeModel->EndUpdate();
    trvFileView->setUpdatesEnabled(true);
    FListModel->EndUpdate();
    livFileView->setUpdatesEnabled(true);
}

void TfrmMain::ClearViews() {
    FTreeModel->Clear();
    FListModel->Clear();
    // Nothing is selected any more.
    SetStatusText(QString());
}

void TfrmMain::btnFileNameClick(QObject* Sender) {
    // The tree may not be replaced while an extraction walks it.
    if (FExtracting)
        return;
    // Off before the dialog opens and until SelectFirstNode turns the controls on again.
    EnableControls(false);
    // SelectFirstNode has to run after a cancelled dialog and a failed open as well, since it is
    // what enables the controls.
    TryFinally([&] { OpenVolume(Sender); }, [&] { SelectFirstNode(); });
}

void TfrmMain::OpenVolume(QObject* Sender) {
    std::string VolumePath;
    if (Sender == nullptr) {
        VolumePath = FOptions.FileName;
        edtRootPath->setText(Q(FOptions.RootPath));
        // The root path from the command line is already in its field by now and stays, even with
        // no file to open.
        if (VolumePath.empty() || !FFileSystem.FileExists(VolumePath))
            return;
    } else {
        PrepareOpenDialog();
        const std::optional<QString> Chosen = Hooks.OpenDialog(*dlgFileName);
        if (!Chosen)
            return;
        VolumePath = S(*Chosen);
        // Worked out while the field still names the previous volume; OpenVolumeFile overwrites
        // it.
        edtRootPath->setText(Q(RootPathOnOpen(S(edtFileName->text()), S(edtRootPath->text()), VolumePath)));
    }
    OpenVolumeFile(VolumePath);
}

void TfrmMain::PrepareOpenDialog() {
    // In the current volume's folder with its name selected, so that typing
    // replaces the name instead of adding to it.
    const QString Current = edtFileName->text();
    if (Current.isEmpty())
        return;
    const QFileInfo Volume(Current);
    dlgFileName->setDirectory(Volume.absolutePath());
    dlgFileName->selectFile(Volume.fileName());
    // Qt's own dialog has a child field of this name. A native dialog has none, and there
    // selectFile has to do.
    if (auto* Name = dlgFileName->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))) {
        Name->setText(Volume.fileName());
        Name->selectAll();
    }
}

void TfrmMain::OpenVolumeFile(const std::string& VolumePath) {
    SetStatusText(QString());
    FResultPanel->clear();
    edtFileName->setText(Q(VolumePath));
    // Recorded before the volume is opened, so one that fails to open is listed too.
    AddRecentVolume(Q(VolumePath));
    BeginViewUpdates();
    TryFinally(
        [&] {
            // The views let go of the old entries before Open replaces them. Reversed, the models
            // would point at entries that are gone.
            ClearViews();
            ResetLog();
            FVolume->Open(VolumePath);
            // Asks the volume whether it is open, so it has to follow Open.
            UpdateCaption();
            // Derived from the state Open left behind and added after the reader's own messages,
            // so it stands below them in the log.
            const std::string Hint = VolumeHint(*FVolume, VolumePath, FFileSystem);
            if (!Hint.empty())
                VolumeMessage(mkHint, Hint);
            AddTreeNodes(TEntryTreeModel::NoNode, FVolume->Root());
            // Still inside the update, so the new tree is painted when the log has been closed.
            ShowLog();
        },
        [&] { EndViewUpdates(); });
}

void TfrmMain::UpdateCaption() {
    setWindowTitle(Q(logic::WindowCaption(S(edtFileName->text()), FVolume->IsOpen())));
}

void TfrmMain::SelectFirstNode() {
    // First of all, and also without any node, because the commands that open a volume rely on
    // this to get their controls back.
    EnableControls(true);
    const QModelIndex First = FTreeModel->index(0, 0);
    if (!First.isValid())
        return;
    static_cast<TTreeView*>(trvFileView)->ExpandBelow(First);
    // This also fills the list: the new current node reaches trvFileViewChange by signal. After a
    // reset there is no current node, so the signal comes for the first node too.
    trvFileView->selectionModel()->setCurrentIndex(First, QItemSelectionModel::ClearAndSelect);
}

void TfrmMain::mmiOpenClick(QObject*) {
    if (FExtracting)
        return;
    // Passes a sender because null would mean the command line instead of the dialog.
    btnFileNameClick(this);
}

void TfrmMain::mmiCloseClick(QObject*) {
    if (FExtracting)
        return;
    BeginViewUpdates();
    TryFinally(
        [&] {
            ClearViews();
            ResetLog();
            FVolume->Close();
            // Needs the volume's name, so it comes before the field is emptied. The caption
            // follows after that, from the empty field and the closed volume.
            edtRootPath->setText(Q(RootPathOnClose(S(edtFileName->text()), S(edtRootPath->text()))));
            edtFileName->clear();
            UpdateCaption();
        },
        [&] { EndViewUpdates(); });
}

void TfrmMain::btnRootPathClick(QObject*) {
    // FBrowsePath is both the folder to start in and the result, so the next dialog begins at the
    // folder picked last.
    if (BrowseForFolder(this, FBrowsePath, QString(), FBrowsePath))
        edtRootPath->setText(FBrowsePath);
}

bool TfrmMain::BrowseForFolder(QWidget* Owner, QString& Path, const QString& Caption,
                               const QString& InitialPath) {
    // Path and InitialPath can be the same string, as in btnRootPathClick, so the dialog must have
    // used InitialPath before Path is cleared. A cancelled dialog leaves Path as it was.
    const std::optional<QString> Picked = Hooks.FolderDialog(Owner, Caption, InitialPath);
    if (!Picked)
        return false;
    Path.clear();
    // Only a folder of the file system counts.
    const QFileInfo Folder(*Picked);
    if (Picked->isEmpty() || !Folder.isDir())
        return false;
    Path = *Picked;
    return true;
}

// ---------------------------------------------------------------------------
// Views

void TfrmMain::AddTreeNodes(int ParentNode, const TOlvenPakEntry& Entry) {
    // The nodes are the tree's own directory entries; only a whole tree is
    // shown, from its root.
    if (ParentNode == TEntryTreeModel::NoNode)
        FTreeModel->Reset(Entry, FVolume->CodePage);
}

void TfrmMain::SetStatusText(const QString& Text) {
    FStatusPanel->setText(Text);
}

QString TfrmMain::StatusText() const {
    return FStatusPanel->text();
}

QString TfrmMain::ResultText() const {
    return FResultPanel->text();
}

void TfrmMain::trvFileViewChange(const QModelIndex& Node) {
    // Emptied first, so that a missing node leaves an empty list. This also ends the display of
    // search results.
    FListModel->Clear();
    // Gives the icon of the selected node to this one; a null entry takes it from the last node
    // and gives it to none.
    FTreeModel->SetSelectedEntry(FTreeModel->EntryOf(Node));
    const TOlvenPakEntry* Entry = FTreeModel->EntryOf(Node);
    if (Entry == nullptr) {
        SetStatusText(QString());
        return;
    }
    SetStatusText(Q(logic::DirectoryStatusText(*Entry)));
    FillFileList(*Entry);
}

void TfrmMain::FillFileList(const TOlvenPakEntry& Entry) {
    const std::int32_t Count = Entry.Count();
    const bool Tracking = Count >= logic::ListFillTrackedCount;
    // Short lists leave the bar alone, as it would merely flicker.
    if (Tracking) {
        prbExtract->setValue(0);
        prbExtract->setMaximum(Count);
    }
    livFileView->setUpdatesEnabled(false);
    FListModel->BeginUpdate();
    // The bar repaints itself at once whenever the step shows; past
    // 100,000 rows a step per row would cost more than the rows.
    const std::int32_t Stride = Count <= 100000 ? 1 : Count / 1000;
    // A list of 250,000 rows has a stride of 250 and so moves the bar 1000 times. The last row is
    // shown in any case, so the bar ends full even when the stride does not divide the count.
    TryFinally(
        [&] {
            // Puts all rows into the model at once; the loop after it does no more than move the
            // bar.
            FListModel->ShowDirectory(Entry);
            if (Tracking)
                for (std::int32_t I = 1; I <= Count; ++I)
                    if (I % Stride == 0 || I == Count)
                        prbExtract->setValue(I);
        },
        [&] {
            // Filter and sort are applied here, as the update ends, and painting goes on after
            // that. Since this is the final step of TryFinally, a failed fill cannot leave the
            // list frozen.
            FListModel->EndUpdate();
            livFileView->setUpdatesEnabled(true);
            if (Tracking)
                prbExtract->setValue(0);
        });
}

void TfrmMain::livFileViewDblClick(QObject*) {
    const QModelIndex Focused = livFileView->selectionModel()->currentIndex();
    if (!Focused.isValid())
        return;
    const TOlvenPakEntry* Entry = FListModel->Entry(Focused.row());
    if (Entry == nullptr)
        return;
    // A search result leads to its place in the tree, whatever its kind. Otherwise a directory is
    // entered and a file is opened.
    if (FListModel->ShowsFound())
        GoToFound(*Entry);
    else if (Entry->IsDirectory())
        SelectDirectory(*Entry);
    else
        livFileViewOpen(*Entry);
}

bool TfrmMain::eventFilter(QObject* Watched, QEvent* Event) {
    // A double click of the left button, as the list's own double-click event.
    if (Watched == livFileView->viewport() && Event->type() == QEvent::MouseButtonDblClick &&
        static_cast<QMouseEvent*>(Event)->button() == Qt::LeftButton) {
        Guarded([this] { livFileViewDblClick(livFileView); });
        // Keeps the event from the view, which would handle the double click in its own way as
        // well.
        return true;
    }
    // Does not return: the list still needs the event for its own handling of the focus.
    if (Watched == livFileView && Event->type() == QEvent::FocusIn)
        SelectCurrentRow();
    if (Event->type() == QEvent::KeyPress) {
        const int Key = static_cast<QKeyEvent*>(Event)->key();
        // The keypad bit is ignored, so Enter on the number pad counts as a plain key.
        const bool Modified = static_cast<QKeyEvent*>(Event)->modifiers() & ~Qt::KeypadModifier;
        // Shift+F10 opens the context menu as the Menu key does.
        if ((Watched == livFileView || Watched == trvFileView) && Key == Qt::Key_F10 &&
            (static_cast<QKeyEvent*>(Event)->modifiers() & ~Qt::KeypadModifier) == Qt::ShiftModifier) {
            auto* View = static_cast<QAbstractItemView*>(Watched);
            const QRect Item = View->visualRect(View->currentIndex());
            // Sends the point in viewport coordinates, as the popup handlers expect it. Without a
            // visible current item it is the corner, where the handlers look for a row themselves.
            emit View->customContextMenuRequested(Item.isValid() ? Item.center() : QPoint(0, 0));
            return true;
        }
        if (Watched == livFileView && !Modified &&
            (Key == Qt::Key_Return || Key == Qt::Key_Enter || Key == Qt::Key_Backspace)) {
            Guarded([this, Key] { livFileViewKeyDown(Key); });
            return true;
        }
        // From the list, Esc closes the find field if it shows. During an extraction the key means
        // stop and is left alone here.
        if ((Watched == edtFind || (Watched == livFileView && edtFind->isVisible())) &&
            Key == Qt::Key_Escape && !FExtracting) {
            Guarded([this] { CloseFind(); });
            return true;
        }
    }
    if (FDoLoadWaiting && Watched == windowHandle() && Event->type() == QEvent::Expose &&
        windowHandle()->isExposed()) {
        // Runs once the exposed window has been painted.
        FDoLoadWaiting = false;
        // Posted, so the load begins after this expose event has been dealt with. The window is
        // exposed by then, and event goes straight on to load.
        QCoreApplication::postEvent(this, new QEvent(DoLoadEvent));
    }
    return QMainWindow::eventFilter(Watched, Event);
}

void TfrmMain::closeEvent(QCloseEvent* Event) {
    // An extraction stops after its current file and the window closes then.
    if (FExtracting) {
        // Only notes the wish. ExtractOffThread passes it to the job, and ExtractCommand closes
        // the window again once the run has ended.
        FStopRequested = true;
        FCloseWhenStopped = true;
        Event->ignore();
        return;
    }
    // Reached only when the window really closes, so a refused close stores nothing.
    SaveLayout();
    QMainWindow::closeEvent(Event);
}

void TfrmMain::livFileViewColumnClick(int Column) {
    // Ascending, descending, then the stored order again.
    int Next = Column;
    Qt::SortOrder Order = Qt::AscendingOrder;
    // Four clicks on one column give ascending, descending, stored order and ascending again;
    // another column always begins ascending.
    if (FListModel->SortColumn() == Column) {
        if (FListModel->SortOrder() == Qt::AscendingOrder)
            Order = Qt::DescendingOrder;
        else
            Next = TEntryListModel::NoSort;
    }
    FListModel->SetSort(Next, Order);
    QHeaderView* Columns = livFileView->horizontalHeader();
    // The stored order belongs to no column, so the arrow is hidden.
    Columns->setSortIndicatorShown(Next != TEntryListModel::NoSort);
    if (Next != TEntryListModel::NoSort)
        Columns->setSortIndicator(Next, Order);
}

void TfrmMain::livFileViewKeyDown(int Key) {
    // The remaining keys eventFilter lets through are Return and Enter, which act like a double
    // click.
    if (Key == Qt::Key_Backspace)
        SelectParentDirectory();
    else
        livFileViewDblClick(livFileView);
}

bool TfrmMain::SelectDirectory(const TOlvenPakEntry& Directory) {
    const QModelIndex Index = FTreeModel->IndexOfEntry(&Directory);
    // An entry that is not a node of the tree changes nothing and returns false.
    if (!Index.isValid())
        return false;
    // Also opens the collapsed directories above the node, so that it is in sight when it becomes
    // current.
    trvFileView->scrollTo(Index);
    trvFileView->selectionModel()->setCurrentIndex(Index, QItemSelectionModel::ClearAndSelect);
    return true;
}

void TfrmMain::SelectParentDirectory() {
    const QModelIndex Parent = trvFileView->currentIndex().parent();
    // The top node has no parent, and the key does nothing there.
    if (!Parent.isValid())
        return;
    // Taken before the current node changes. The entry belongs to the volume and outlives the
    // refill of the list.
    const TOlvenPakEntry* Left = FTreeModel->EntryOf(trvFileView->currentIndex());
    trvFileView->scrollTo(Parent);
    // The signal is handled before this call returns, so the list already shows the parent
    // directory when the row is looked up.
    trvFileView->selectionModel()->setCurrentIndex(Parent, QItemSelectionModel::ClearAndSelect);
    // The directory just left is the row to go on from.
    const int Row = FListModel->RowOf(Left);
    // There is no row when the filter hides the directory just left.
    if (Row >= 0)
        SelectListRow(Row);
}

void TfrmMain::SelectListRow(int Row) {
    const QModelIndex Index = FListModel->index(Row, 0);
    // The index names the first column; the Rows flag extends the selection to the whole row,
    // which the commands read through selectedRows.
    livFileView->selectionModel()->setCurrentIndex(Index, QItemSelectionModel::ClearAndSelect |
                                                              QItemSelectionModel::Rows);
    livFileView->scrollTo(Index);
}

void TfrmMain::SelectCurrentRow() {
    // Focus reaching the list with nothing selected selects the row the
    // cursor is on (the first one when there is none), so that what the
    // keys act on shows.
    if (FListModel->Count() == 0 || livFileView->selectionModel()->hasSelection())
        return;
    const QModelIndex Current = livFileView->selectionModel()->currentIndex();
    SelectListRow(Current.isValid() ? Current.row() : 0);
}

void TfrmMain::mmiSelectAllClick(QObject*) {
    livFileView->selectAll();
}

void TfrmMain::mmiRefreshClick(QObject*) {
    // An empty field means that no volume is open and there is nothing to read again.
    if (FExtracting || edtFileName->text().isEmpty())
        return;
    // The place is kept as numbers, because opening the file again destroys the entries that
    // pointers would refer to.
    const std::vector<std::int32_t> Place =
        logic::TreePlaceOf(FTreeModel->EntryOf(trvFileView->currentIndex()));
    EnableControls(false);
    TryFinally([&] { OpenVolumeFile(S(edtFileName->text())); }, [&] { SelectFirstNode(); });
    // Looks the place up in the new tree, where it may no longer exist; the selection then stays
    // on the first node. The root needs no step of its own, as SelectFirstNode has just chosen it.
    const TOlvenPakEntry* Directory = logic::EntryAtTreePlace(FVolume->Root(), Place);
    if (Directory != nullptr && Directory != &FVolume->Root())
        SelectDirectory(*Directory);
}

QString TfrmMain::ListPathText(const TOlvenPakEntry& Entry) const {
    // As `list` prints it: control characters escaped, one line each.
    return Q(logic::ListPathText(Entry, FVolume->CodePage));
}

void TfrmMain::livFileViewContextPopup(const QPoint& Pos) {
    // A click beside the rows opens no menu.
    if (!livFileView->indexAt(Pos).isValid())
        return;
    // Open and Properties act on the current row, so their state comes from that row and not from
    // the whole selection.
    const logic::TListPopupState State =
        logic::ListPopupStateOf(ListEntry(livFileView->selectionModel()->currentIndex()));
    pmiOpen->setEnabled(State.Open);
    pmiProperties->setEnabled(State.Properties);
    Hooks.PopupMenu(*pmnFileList, livFileView->viewport()->mapToGlobal(Pos));
}

void TfrmMain::trvFileViewContextPopup(const QPoint& Pos) {
    const QModelIndex Node = trvFileView->indexAt(Pos);
    if (!Node.isValid())
        return;
    // The node under the mouse becomes the current one, because the commands of this menu act on
    // the current or selected node.
    trvFileView->selectionModel()->setCurrentIndex(Node, QItemSelectionModel::ClearAndSelect);
    pmiCopyDirPath->setEnabled(logic::TreePopupStateOf(FTreeModel->EntryOf(Node)).CopyPath);
    Hooks.PopupMenu(*pmnFileTree, trvFileView->viewport()->mapToGlobal(Pos));
}

void TfrmMain::pmiCopyPathClick(QObject*) {
    std::vector<int> Rows;
    for (const QModelIndex& Row : livFileView->selectionModel()->selectedRows())
        Rows.push_back(Row.row());
    const std::string Paths = logic::CopyPathText(FListModel->Rows().EntriesOf(Rows), FVolume->CodePage);
    // With nothing to copy, the clipboard keeps what it holds.
    if (!Paths.empty())
        QGuiApplication::clipboard()->setText(Q(Paths));
}

void TfrmMain::pmiCopyDirPathClick(QObject*) {
    const TOlvenPakEntry* Entry = FTreeModel->EntryOf(trvFileView->currentIndex());
    if (logic::TreePopupStateOf(Entry).CopyPath)
        QGuiApplication::clipboard()->setText(ListPathText(*Entry));
}

// ---------------------------------------------------------------------------
// Find

void TfrmMain::mmiFindClick(QObject*) {
    // Shown before it gets the focus, which a hidden field cannot take. The old text is selected,
    // so typing replaces it.
    edtFind->show();
    edtFind->setFocus(Qt::ShortcutFocusReason);
    edtFind->selectAll();
}

void TfrmMain::edtFindChange(const QString& Text) {
    // Typing leaves the results of a search for the selected directory.
    if (FListModel->ShowsFound())
        trvFileViewChange(trvFileView->currentIndex());
    // Comes after the directory is listed again: filling the list ends the display of search
    // results, for which the filter would be skipped.
    FListModel->SetFilter(Text);
}

void TfrmMain::edtFindReturn(QObject*) {
    if (edtFind->text().isEmpty())
        return;
    // Return searches the whole volume from its root, whereas typing filters just the rows of the
    // current directory.
    const TNamePattern Pattern(S(edtFind->text()));
    FListModel->ShowFound(FindEntries(FVolume->Root(), FVolume->CodePage, Pattern));
    SetStatusText(
        Q(Format(str::FoundEntries, {FormatNumber(static_cast<std::int64_t>(FListModel->Count()))})));
}

void TfrmMain::CloseFind() {
    // Noted at the start, to know at the end whether the list must go back to the selected
    // directory.
    const bool Found = FListModel->ShowsFound();
    edtFind->hide();
    {
        // Without the blocker, emptying the field would call edtFindChange, and a list of search
        // results would be filled from the directory twice.
        const QSignalBlocker Quiet(edtFind);
        edtFind->clear();
    }
    FListModel->SetFilter(QString());
    if (Found)
        trvFileViewChange(trvFileView->currentIndex());
    livFileView->setFocus();
}

void TfrmMain::GoToFound(const TOlvenPakEntry& Entry) {
    CloseFind();
    // CloseFind has put the current directory back into the list; Entry itself is part of the
    // volume and is still there. Selecting its parent then fills the list in which its row is
    // looked up.
    if (Entry.Parent() == nullptr || !SelectDirectory(*Entry.Parent()))
        return;
    const int Row = FListModel->RowOf(&Entry);
    if (Row < 0)
        return;
    const QModelIndex Index = FListModel->index(Row, 0);
    livFileView->selectionModel()->setCurrentIndex(Index, QItemSelectionModel::ClearAndSelect |
                                                              QItemSelectionModel::Rows);
    livFileView->scrollTo(Index);
}

// ---------------------------------------------------------------------------
// Recent volumes and remembered layout

QStringList TfrmMain::RecentVolumes() const {
    return FSettings->value(QStringLiteral("RecentVolumes")).toStringList();
}

logic::TRecentVolumes TfrmMain::StoredRecentVolumes() const {
    std::vector<std::string> Paths;
    // The settings are the one store of this list. It is read again for each use, so menu and
    // settings cannot drift apart within this window.
    for (const QString& Path : RecentVolumes())
        Paths.push_back(S(Path));
    return logic::TRecentVolumes(std::move(Paths));
}

void TfrmMain::AddRecentVolume(const QString& Volume) {
    logic::TRecentVolumes Recent = StoredRecentVolumes();
    // A path given relative to the working folder still names it next run.
    Recent.Add(FFileSystem.FullPath(S(Volume)));
    QStringList Stored;
    for (const std::string& Path : Recent.Paths())
        Stored << Q(Path);
    FSettings->setValue(QStringLiteral("RecentVolumes"), Stored);
    FillRecentMenu();
}

void TfrmMain::FillRecentMenu() {
    mmiRecent->clear();
    const logic::TRecentVolumes Recent = StoredRecentVolumes();
    const std::vector<std::string> Captions = Recent.MenuCaptions();
    for (std::size_t I = 0; I < Captions.size(); ++I) {
        QAction* Item = mmiRecent->addAction(Q(Captions[I]));
        // Copied into the handler, as Recent ends with this function. Captions and paths run in
        // parallel, so one index serves both.
        const QString Path = Q(Recent.Paths()[I]);
        connect(Item, &QAction::triggered, this,
                [this, Path] { Guarded([this, Path] { mmiRecentClick(Path); }); });
    }
    mmiRecent->setEnabled(!Captions.empty());
}

void TfrmMain::mmiRecentClick(const QString& Path) {
    if (FExtracting)
        return;
    EnableControls(false);
    TryFinally(
        [&] {
            // As in OpenVolume, the root path is worked out while the field still names the
            // previous volume.
            edtRootPath->setText(Q(RootPathOnOpen(S(edtFileName->text()), S(edtRootPath->text()), S(Path))));
            OpenVolumeFile(S(Path));
        },
        [&] { SelectFirstNode(); });
}

void TfrmMain::RestoreLayout() {
    QSettings& Store = *FSettings;
    if (Store.contains(QStringLiteral("Window/Geometry"))) {
        restoreGeometry(Store.value(QStringLiteral("Window/Geometry")).toByteArray());
        // Only a restored geometry needs this; the size set in CreateMenu stays as it is.
        FitToScreen();
    }
    if (Store.value(QStringLiteral("Window/Preview")).toBool()) {
        // setChecked does not send triggered, so mmiPreviewClick does not run and choose its own
        // splitter sizes. The pane is shown before the splitter is restored, so that it takes part
        // in the saved sizes.
        mmiPreview->setChecked(true);
        pnlPreview->setVisible(true);
    }
    if (Store.contains(QStringLiteral("Window/Splitter")))
        splFileView->restoreState(Store.value(QStringLiteral("Window/Splitter")).toByteArray());
    const QVariantList Widths = Store.value(QStringLiteral("Window/Columns")).toList();
    // A list of another length, such as the empty one of a first run, is ignored, and the widths
    // from CreateFileList stay.
    if (Widths.size() == TEntryListModel::ColumnCount)
        for (int Column = 0; Column < TEntryListModel::ColumnCount; ++Column)
            livFileView->horizontalHeader()->resizeSection(Column, std::max(0, Widths[Column].toInt()));
}

void TfrmMain::FitToScreen() {
    // A layout saved on another screen or at another scale may not fit this
    // one: a window larger than the screen is shrunk to it and centred, one
    // whose corner lies off the screen is moved back onto it.
    QScreen* Screen = QGuiApplication::screenAt(geometry().center());
    // The centre may lie on no screen at all, for instance when a second screen is gone; the
    // primary one takes over.
    if (Screen == nullptr)
        Screen = QGuiApplication::primaryScreen();
    if (Screen == nullptr)
        return;
    const QRect Room = Screen->availableGeometry();
    const QRect Frame = frameGeometry();
    // The room the frame adds. Sizes below are without the frame, while the screen has to hold
    // both.
    const QSize Decoration = Frame.size() - geometry().size();
    QRect Placed = geometry();
    if (Frame.width() > Room.width() || Frame.height() > Room.height()) {
        // Cut to the screen first and raised to the minimum after, so the minimum wins on a very
        // small screen. On 1280 x 720 with a frame of 8 x 34, a window saved at 1600 x 900 becomes
        // 1272 x 686.
        Placed.setSize(Placed.size().boundedTo(Room.size() - Decoration).expandedTo(minimumSize()));
        Placed.moveCenter(Room.center());
    } else if (!Room.contains(Frame.topLeft())) {
        // QRect's right edge is left + width - 1, hence the + 1: on a screen from 0 to 1919 a
        // frame of 800 may start at 1120 at most. The frame fits in this branch, so the limits of
        // clamp are in order. The last term turns the frame's corner into that of the inner area,
        // which setGeometry expects.
        Placed.moveTopLeft(QPoint(std::clamp(Frame.left(), Room.left(), Room.right() - Frame.width() + 1),
                                  std::clamp(Frame.top(), Room.top(), Room.bottom() - Frame.height() + 1)) +
                           (geometry().topLeft() - Frame.topLeft()));
    } else {
        return;
    }
    setGeometry(Placed);
}

void TfrmMain::SaveLayout() {
    QSettings& Store = *FSettings;
    Store.setValue(QStringLiteral("Window/Geometry"), saveGeometry());
    Store.setValue(QStringLiteral("Window/Splitter"), splFileView->saveState());
    Store.setValue(QStringLiteral("Window/Preview"), mmiPreview->isChecked());
    QVariantList Widths;
    for (int Column = 0; Column < TEntryListModel::ColumnCount; ++Column)
        Widths << livFileView->horizontalHeader()->sectionSize(Column);
    Store.setValue(QStringLiteral("Window/Columns"), Widths);
    // Writes to disk now, while the window closes.
    Store.sync();
}

// ---------------------------------------------------------------------------
// Extraction

std::vector<std::string> TfrmMain::ExtractOffThread(const std::vector<const TOlvenPakEntry*>& Entries,
                                                    const std::string& RootPath, bool LiveFromTheStart) {
    // Outlives the call: a progress call still queued when the run ended
    // finds it over and does nothing.
    struct TShared {
        // Done is the newest count, and Posted tells whether a call to show it is already waiting
        // in the window's queue.
        std::atomic<std::int64_t> Done{0};
        std::atomic<bool> Posted{false};
        bool Over = false; // the window's thread only
        // The first file dealt with, or the end.
        std::mutex Mutex;
        std::condition_variable Moved;
        bool HasMoved = false;
    };
    auto Shared = std::make_shared<TShared>();
    logic::TExtractJob Job;
    logic::TExtractRequest Request;
    // These are pointers into the volume, so the tree must stay as it is until the job ends.
    // FExtracting, set by ExtractCommand, keeps the commands that would replace it from running.
    Request.Entries = Entries;
    Request.RootPath = RootPath;
    Request.VolumeFileName = S(edtFileName->text());
    Request.CodePage = FVolume->CodePage;
    Request.FileSystem = &FFileSystem;
    QEventLoop Loop;
    // Shows one file on the bar; Esc or Exit asked meanwhile reach the engine.
    auto Show = [this, Shared, &Job](std::int64_t Done) {
        // The bar counts in int while the job counts in 64 bits, so larger values stop at the
        // greatest int.
        prbExtract->setValue(static_cast<int>(std::min<std::int64_t>(Done, INT32_MAX)));
        if (Hooks.ExtractProgress)
            Hooks.ExtractProgress();
        if (FStopRequested)
            Job.RequestStop();
    };
    // While the hook is set, each file reaches it before the next one begins;
    // otherwise the bar shows the count as it is whenever the window gets to
    // it, one call in the queue at a time.
    const bool Lockstep = static_cast<bool>(Hooks.ExtractProgress);
    // The function passed here is called from the job's thread. It must not touch a widget, so
    // whatever concerns the window is sent there as a queued call.
    Job.Start(
        std::move(Request),
        [this, Shared, &Job, &Loop, Show, Lockstep] {
            {
                // Set under the lock, so that the window's thread cannot miss the change between
                // testing HasMoved and going to sleep.
                std::lock_guard<std::mutex> Lock(Shared->Mutex);
                Shared->HasMoved = true;
                Shared->Moved.notify_all();
            }
            if (Job.Finished()) {
                // Queued, so that the quit waits for Loop. A direct quit that came before exec
                // would be lost, and exec would then run without end.
                QMetaObject::invokeMethod(&Loop, &QEventLoop::quit, Qt::QueuedConnection);
                return;
            }
            if (Lockstep) {
                QMetaObject::invokeMethod(
                    this,
                    [Shared, &Job, Show, Done = Job.Progress()] {
                        // Tested before anything else, because Job lives in a call that has
                        // returned by the time Over is set and the queue goes on.
                        if (Shared->Over)
                            return;
                        // Given back on every way out, also when Show throws; in this mode the job
                        // waits for it before the next file.
                        const auto Seen = qScopeGuard([&] { Job.Acknowledge(); });
                        Show(Done);
                    },
                    Qt::QueuedConnection);
                return;
            }
            Shared->Done.store(Job.Progress());
            // The count is stored before the flag is tested, so a call already waiting picks up
            // the newer value. If files 5, 6 and 7 end while the window is busy, one call is
            // queued and shows 7.
            if (!Shared->Posted.exchange(true))
                QMetaObject::invokeMethod(
                    this,
                    [Shared, Show] {
                        // Cleared before the count is read. In the other order, a count stored in
                        // between would have no call to show it.
                        Shared->Posted.store(false);
                        if (!Shared->Over)
                            Show(Shared->Done.load());
                    },
                    Qt::QueuedConnection);
        },
        Lockstep);
    // Esc or Exit during one large file reaches the engine without a progress call.
    QTimer StopPoll;
    // Runs on the window's thread while Loop handles events. Asking for a stop again at each tick
    // until the job has ended is intended to do no more than the first request.
    connect(&StopPoll, &QTimer::timeout, &Loop, [this, &Job] {
        if (FStopRequested)
            Job.RequestStop();
    });
    StopPoll.start(50);
    if (!LiveFromTheStart) {
        // The extract commands let the window handle its events after each
        // file, not before the first.
        std::unique_lock<std::mutex> Lock(Shared->Mutex);
        // The window stands still until the first file is dealt with or the job is over. The
        // condition covers a callback that came before this wait, and wake-ups without a cause.
        Shared->Moved.wait(Lock, [&] { return Shared->HasMoved; });
    }
    // A job that ends between this test and exec has its quit waiting in the queue, so the loop
    // ends at once.
    if (!Job.Finished())
        Loop.exec();
    logic::TExtractResult Result = Job.Wait();
    // Set on the same thread that runs the queued calls, so it needs no lock. Calls still waiting
    // find it and leave.
    Shared->Over = true;
    FFilesWritten = Result.Written;
    // The last queued call may not have been run, so the final count is set here.
    prbExtract->setValue(static_cast<int>(std::min<std::int64_t>(Result.Done, INT32_MAX)));
    // Added here, on the window's thread, and before a failure is thrown on, so the log has the
    // messages of failed and stopped runs too.
    for (const auto& [Kind, Text] : Result.Messages)
        VolumeMessage(Kind, Text);
    if (Result.Failure)
        std::rethrow_exception(Result.Failure);
    // Asked during the last file, a stop still ends the command as stopped:
    // what it was for (opening, dragging) does not go on.
    if (Result.Stopped || FStopRequested)
        throw EStopped();
    return Result.Targets;
}

void TfrmMain::ExtractCommand(const std::function<void()>& Body) {
    // While the extraction runs, the window goes on handling events, so everything that could
    // start another command is switched off first.
    EnableControls(false);
    prbExtract->setValue(0);
    FExtracting = true;
    FStopRequested = false;
    SetEnabled(logic::TControl::actStopExtract, true);
    bool Stopped = false;
    FFilesWritten = 0;
    // -1 means that no summary was asked for. BeginExtractionSummary sets a count of 0 or more;
    // ExtractToScratch leaves it out, so copies for the desktop or a drag report no summary.
    FFilesWanted = -1;
    FResultPanel->clear();
    TryFinally(
        [&] {
            try {
                Body();
            } catch (const EStopped&) {
                // A stop is an outcome and not an error, so it ends here. Other exceptions go on
                // to Guarded after the final step.
                Stopped = true;
                // No dialog when the window is about to close, as it would hold the close up.
                if (!FCloseWhenStopped)
                    ShowLog();
                if (FFilesWanted >= 0)
                    AddExtractionSummary(true);
            }
        },
        [&] {
            // Undone on every way out, also after an error; otherwise the window would stay
            // locked.
            FExtracting = false;
            FStopRequested = false;
            SetEnabled(logic::TControl::actStopExtract, false);
            EnableControls(true);
            prbExtract->setValue(0);
        });
    // Written after the controls are back, so it is the last word in the status line.
    if (Stopped)
        SetStatusText(S8(str::ExtractionStopped));
    if (FCloseWhenStopped) {
        // FExtracting is off by now, so closeEvent accepts the close it refused before.
        FCloseWhenStopped = false;
        close();
    }
}

void TfrmMain::BeginExtractionSummary(const std::vector<const TOlvenPakEntry*>& Entries) {
    FFilesWanted = logic::FilesToWrite(Entries);
}

void TfrmMain::AddExtractionSummary(bool Stopped) {
    // A relative root path is written out in full, with the separators of the platform, so the
    // line tells where the files went.
    const std::string Root = S(QDir::toNativeSeparators(QDir(edtRootPath->text()).absolutePath()));
    const QString Line = Q(logic::ExtractionSummary(FFilesWritten, FFilesWanted, Stopped, Root));
    FResultPanel->setText(Line);
    FLog.append(Line);
}

void TfrmMain::ShowExtractionLog() {
    // The dialog shows the extraction's problems; the summary ends the log
    // after them, so that a clean run opens no dialog.
    ShowLog();
    AddExtractionSummary(false);
}

void TfrmMain::actStopExtractClick(QObject*) {
    // Sets the flag and nothing more; ExtractOffThread hands it to the job at the next progress
    // call or tick of its timer.
    if (FExtracting)
        FStopRequested = true;
}

void TfrmMain::btnExtractAllClick(QObject*) {
    ExtractCommand([&] {
        const TOlvenPakEntry& Root = FVolume->Root();
        if (Root.Count() < 1) {
            Hooks.MessageBox(this, QString::fromUtf8(str::NothingToDo));
            return;
        }
        const std::int32_t Files = CountFiles(Root);
        // A maximum of 0 would turn the bar into Qt's busy indicator. Directories without files
        // are still extracted, with a maximum of 1.
        prbExtract->setMaximum(Files == 0 ? 1 : Files);
        // Emptied once there is something to do, so a refused command leaves the last log alone.
        ResetLog();
        BeginExtractionSummary({&Root});
        ExtractOffThread({&Root}, S(edtRootPath->text()), false);
        // Reached by a complete run only. A stop leaves ExtractOffThread as an exception, and
        // ExtractCommand then shows log and summary itself.
        ShowExtractionLog();
    });
}

void TfrmMain::btnExtractDirClick(QObject*) {
    ExtractCommand([&] {
        // Reads the selection and not the current index; TTreeView keeps a node selected once
        // there is one.
        const QModelIndexList Selected = trvFileView->selectionModel()->selectedIndexes();
        const TOlvenPakEntry* Entry =
            Selected.isEmpty() ? nullptr : FTreeModel->EntryOf(Selected.constFirst());
        if (Entry == nullptr) {
            Hooks.MessageBox(this, QString::fromUtf8(str::NoDirectorySelected));
            return;
        }
        const std::int32_t Files = CountFiles(*Entry);
        prbExtract->setMaximum(Files == 0 ? 1 : Files);
        ResetLog();
        BeginExtractionSummary({Entry});
        ExtractOffThread({Entry}, S(edtRootPath->text()), false);
        ShowExtractionLog();
    });
}

void TfrmMain::btnExtractSelClick(QObject*) {
    ExtractCommand([&] {
        QModelIndexList Rows = livFileView->selectionModel()->selectedRows();
        if (Rows.isEmpty()) {
            Hooks.MessageBox(this, QString::fromUtf8(str::NoEntrySelected));
            return;
        }
        // List order, not the order of selecting.
        std::sort(Rows.begin(), Rows.end(),
                  [](const QModelIndex& A, const QModelIndex& B) { return A.row() < B.row(); });
        std::vector<const TOlvenPakEntry*> Chosen;
        // Each count has 32 bits and the selection may hold many directories, so the sum has 64
        // and is cut to the bar's range below.
        std::int64_t Total = 0;
        for (const QModelIndex& Row : Rows) {
            if (const TOlvenPakEntry* Entry = FListModel->Entry(Row.row())) {
                Chosen.push_back(Entry);
                Total += CountFiles(*Entry);
            }
        }
        // A selection that holds no files at all ends here, unlike Extract Directory, which goes
        // on with a directory that has none.
        if (Total <= 0) {
            Hooks.MessageBox(this, QString::fromUtf8(str::NothingToDo));
            return;
        }
        ResetLog();
        prbExtract->setMaximum(static_cast<int>(std::min<std::int64_t>(Total, INT32_MAX)));
        BeginExtractionSummary(Chosen);
        ExtractOffThread(Chosen, S(edtRootPath->text()), false);
        ShowExtractionLog();
    });
}

// ---------------------------------------------------------------------------
// Open, preview, drag out, drop, properties

const TOlvenPakEntry* TfrmMain::ListEntry(const QModelIndex& Index) const {
    return Index.isValid() ? FListModel->Entry(Index.row()) : nullptr;
}

QStringList TfrmMain::ExtractToScratch(const std::vector<const TOlvenPakEntry*>& Entries) {
    QStringList Paths;
    // The controls are off while extracting; the view the user was in keeps
    // the focus afterwards, so Enter can open the next row.
    const QPointer<QWidget> Focused = QApplication::focusWidget();
    // Runs when this function ends, after ExtractCommand has enabled the controls again; a
    // disabled widget cannot take the focus. The pointer turns null if the widget is deleted in
    // the meantime.
    const auto RestoreFocus = qScopeGuard([&] {
        if (Focused && Focused->isEnabled() && Focused->isVisible())
            Focused->setFocus(Qt::OtherFocusReason);
    });
    // ExtractCommand keeps a stop to itself and returns normally, so this flag is what tells a
    // finished run from a stopped one.
    bool Finished = false;
    ExtractCommand([&] {
        std::int64_t Total = 0;
        for (const TOlvenPakEntry* Entry : Entries)
            Total += CountFiles(*Entry);
        // The lower limit of 1 keeps the bar from becoming a busy indicator when there is nothing
        // to count.
        prbExtract->setMaximum(static_cast<int>(std::clamp<std::int64_t>(Total, 1, INT32_MAX)));
        ResetLog();
        // Each call gets a folder of its own, so a copy another program still has open is not
        // written over.
        for (const std::string& Target : ExtractOffThread(Entries, FScratch.NewFolder())) {
            // A deletion marker leaves nothing to hand out.
            if (!Target.empty() && QFileInfo::exists(Q(Target)))
                Paths << Q(Target);
        }
        ShowLog();
        Finished = true;
    });
    // A stopped extraction hands out nothing, not even what it finished.
    return Finished ? Paths : QStringList();
}

void TfrmMain::livFileViewOpen(const TOlvenPakEntry& Entry) {
    // Directories and deletion markers have no content to open, and a second extraction cannot
    // start while one runs.
    if (FExtracting || Entry.IsDirectory() || Entry.IsDeleted())
        return;
    const QStringList Paths = ExtractToScratch({&Entry});
    // Empty after a stop and when no file was left behind; there is nothing to open then.
    if (Paths.isEmpty())
        return;
    const QString& Copy = Paths.constFirst();
    // The desktop's opener starts detached and reports no missing program,
    // so the lack of one is found out first.
    const QStringList Types = DesktopTypesOf(Copy);
    // Only a plain No leads to the question. With any other answer the desktop's opener is tried.
    if (Hooks.HasDefaultProgram(Types) == TDefaultProgram::No) {
        const QString Text = Q(Format(str::NoDefaultProgram, {S(Copy), S(Types.constFirst())}));
        VolumeMessage(mkWarning, S(Text));
        if (Hooks.AskOpenWith(this, Text))
            OpenWith(Copy, Types);
        return;
    }
    if (!Hooks.OpenWithDesktop(QUrl::fromLocalFile(Copy)))
        ShowErrorBox(Q(Format(str::DesktopOpenFailed, {S(Copy)})));
}

void TfrmMain::OpenWith(const QString& File, const QStringList& Types) {
    const QList<TDesktopProgram> Programs = DesktopProgramsFor(Types, Hooks.DesktopDataDirs());
    if (Programs.isEmpty()) {
        Hooks.MessageBox(this, Q(Format(str::NoProgramForType, {S(Types.constFirst())})));
        return;
    }
    QStringList Names;
    for (const TDesktopProgram& Program : Programs)
        Names << Program.Name;
    const std::optional<int> Chosen = Hooks.ChooseProgram(this, Names);
    // The answer comes from a hook, so it is checked against the list before it is used as an
    // index.
    if (!Chosen || *Chosen < 0 || *Chosen >= Programs.size())
        return;
    const QStringList Command = DesktopCommand(Programs[*Chosen], File);
    // The first item is the program and the rest are its arguments, passed as a list with no shell
    // between, so spaces in the file's name do no harm. An empty command counts as a failed start.
    if (Command.isEmpty() || !QProcess::startDetached(Command.constFirst(), Command.mid(1)))
        ShowErrorBox(Q(Format(str::ProgramStartFailed, {S(Programs[*Chosen].Name)})));
}

QMimeData* TfrmMain::DragOut(const std::vector<const TOlvenPakEntry*>& Entries) {
    if (FExtracting || Entries.empty())
        return nullptr;
    // Stays null after a stop or an error, and the view then starts no drag. Guarded is needed
    // here because the call comes from inside Qt's drag handling, which exceptions must not cross.
    QMimeData* Data = nullptr;
    Guarded([&] {
        const QStringList Paths = ExtractToScratch(Entries);
        if (!Paths.isEmpty())
            Data = FileUrlMimeData(Paths);
    });
    return Data;
}

void TfrmMain::OpenDroppedVolume(const QString& Path) {
    // Opened as a recent volume is: the root path follows it.
    mmiRecentClick(Path);
}

void TfrmMain::mmiPreviewClick(QObject*) {
    // The action has changed its check mark before it sends triggered, so this is already the new
    // state.
    const bool Show = mmiPreview->isChecked();
    if (Show && !pnlPreview->isVisible()) {
        // The pane takes two fifths of the list's room, the tree keeps its own.
        QList<int> Sizes = splFileView->sizes();
        // A pane that already has a quarter of the list's width or more keeps it. Starting from
        // 225, 429 and 0, the room is 429, the pane gets 429 * 2 / 5 = 171 and the list keeps 258.
        if (Sizes.size() == 3 && Sizes[2] < Sizes[1] / 4) {
            const int Room = Sizes[1] + Sizes[2];
            Sizes[2] = Room * 2 / 5;
            Sizes[1] = Room - Sizes[2];
            // Shown before the sizes are set, as the splitter gives a hidden part no room.
            pnlPreview->setVisible(true);
            splFileView->setSizes(Sizes);
        }
    }
    pnlPreview->setVisible(Show);
    // Fills the pane right away; while it was hidden, changes of the current row were not
    // followed.
    livFileViewChange(livFileView->selectionModel()->currentIndex());
}

void TfrmMain::livFileViewChange(const QModelIndex& Current) {
    // A hidden pane is not filled, so moving through the list reads no file contents.
    if (!pnlPreview->isVisible())
        return;
    pnlPreview->ShowEntry(S(edtFileName->text()), ListEntry(Current), FVolume->CodePage);
}

void TfrmMain::ShowEntryProperties(const TOlvenPakEntry& Entry) {
    // Compared by address: the root node stands for the volume and has its own set of rows.
    if (&Entry == &FVolume->Root()) {
        ShowVolumeProperties();
        return;
    }
    const std::string Name =
        Entry.Data.Name.empty() ? std::string(str::NodeRoot) : EntryName(FVolume->CodePage, Entry.Data.Name);
    auto* Dialog = new TdlgProperties(Q(Format(str::PropertiesCaption, {Name})),
                                      EntryProperties(Entry, FVolume->CodePage), this);
    // Nobody waits for this dialog, so it deletes itself when closed; as a child of the window it
    // goes with the window at the latest.
    Dialog->setAttribute(Qt::WA_DeleteOnClose);
    if (!Entry.IsDirectory() && !Entry.IsDeleted()) {
        // The check reads a copy: the tree may be gone before it ends.
        auto Copy = std::make_shared<TOlvenPakEntry>();
        // Copies the entry's own fields and neither its parent nor its children, which the check
        // does not get.
        Copy->Data = Entry.Data;
        auto* Check = new QPushButton(S8(str::PropertiesCheck), Dialog);
        Check->setObjectName(QStringLiteral("btnCheck"));
        // The function holds its copy of the entry and of the volume's path, so it does not depend
        // on FVolume. The file system is held by reference and has to outlive the check.
        Dialog->AddComputed(
            QString::fromUtf8(str::PropertyIntegrity), QString::fromUtf8(str::PropertyNotChecked),
            [Copy, Volume = S(edtFileName->text()), &FileSystem = FFileSystem](const std::atomic<bool>&) {
                const std::string Problem = CheckEntryData(*Copy, Volume, FileSystem);
                return Q(Problem.empty() ? std::string(str::PropertyIntact) : Problem);
            },
            Check);
    }
    Hooks.ShowProperties(*Dialog);
}

void TfrmMain::ShowVolumeProperties() {
    const QString FileName = edtFileName->text();
    TProperties Rows = VolumeProperties(*FVolume, S(FileName));
    // Taken from the file on disk at this moment, not from the volume's header.
    Rows.push_back(
        {str::PropertyFileSize,
         Format(str::SizeBytes, {FormatNumber(static_cast<std::int64_t>(QFileInfo(FileName).size()))})});
    auto* Dialog = new TdlgProperties(QString::fromUtf8(str::VolumePropertiesCaption), Rows, this);
    Dialog->setAttribute(Qt::WA_DeleteOnClose);
    // The file name is captured by value, so the sum belongs to the volume shown here even if
    // another one is opened meanwhile. The stop flag is passed on to the computation.
    Dialog->AddComputed(QString::fromUtf8(str::PropertySha256), QString::fromUtf8(str::PropertyComputing),
                        [FileName](const std::atomic<bool>& Stop) { return FileSha256(FileName, Stop); });
    Hooks.ShowProperties(*Dialog);
}

void TfrmMain::pmiOpenClick(QObject*) {
    if (const TOlvenPakEntry* Entry = ListEntry(livFileView->selectionModel()->currentIndex()))
        livFileViewOpen(*Entry);
}

void TfrmMain::mmiEntryPropertiesClick(QObject*) {
    const TOlvenPakEntry* Entry = nullptr;
    // The view with the focus decides which entry is meant. With the focus elsewhere, the command
    // does nothing.
    if (livFileView->hasFocus())
        Entry = ListEntry(livFileView->selectionModel()->currentIndex());
    else if (trvFileView->hasFocus())
        Entry = FTreeModel->EntryOf(trvFileView->selectionModel()->currentIndex());
    if (Entry != nullptr)
        ShowEntryProperties(*Entry);
}

void TfrmMain::pmiPropertiesClick(QObject*) {
    // Unlike the menu command, this needs no look at the focus: the popup belongs to the list.
    if (const TOlvenPakEntry* Entry = ListEntry(livFileView->selectionModel()->currentIndex()))
        ShowEntryProperties(*Entry);
}

void TfrmMain::pmiDirPropertiesClick(QObject*) {
    // The popup of the tree made the clicked node current before it opened, so this is the node
    // under the mouse.
    if (const TOlvenPakEntry* Entry = FTreeModel->EntryOf(trvFileView->currentIndex()))
        ShowEntryProperties(*Entry);
}

} // namespace olven::viewer
