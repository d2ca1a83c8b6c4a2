/*
 * Builds the main window of the volume viewer and joins its widgets to a session object that holds
 * the entries and decides what a command does. A control's signal runs a handler through Guarded,
 * many handlers only pass the call to FSession, and the methods in the last section carry the
 * session's answers back to the widgets. The tree and list models refer to the session's rows, so
 * the session is made before the controls and the models are detached before it goes. Dialogs,
 * menus and desktop calls go through replaceable functions in Hooks. Loading begins with an event
 * the constructor posts, not in the constructor itself.
 */
#include "MainForm.h"

#include "Format.h"
#include "ListView.h"
#include "Strings.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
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
#include <QStandardPaths>
#include <QStatusBar>
#include <QStyle>
#include <QTableView>
#include <QTimer>
#include <QTreeView>
#include <QVBoxLayout>
#include <QWindow>

#include <algorithm>
#include <exception>

namespace olven::viewer::qt {

// The destructor sets this back to null if it points to the window being destroyed, so code that
// tests it does not reach a dead window; the end of another window leaves it alone.
TfrmMain* frmMain = nullptr;

namespace {

// Q and S are the crossing between the session, which works with std::string, and the widgets,
// which work with QString. Both of Qt's conversions used here take the std::string as UTF-8, so
// text has to be UTF-8 on the session's side.
QString Q(const std::string& Text) {
    return QString::fromStdString(Text);
}

std::string S(const QString& Text) {
    return Text.toStdString();
}

QString Title() {
    return QString::fromUtf8(str::ViewerTitle);
}

QString S8(const char* Text) {
    return QString::fromUtf8(Text);
}

// The tree view, with "*" (expand everything below the current node) held to
// TreeExpandDepthLimit levels.
class TTreeView : public QTreeView {
public:
    // The model is taken here for ExpandBelow, which needs its entries and rows. That does not
    // show it in the view: the caller still has to call setModel with the same model, as
    // CreateTreeView does.
    TTreeView(TEntryTreeModel& Model, QWidget* Parent) : QTreeView(Parent), FModel(Model) {
        // One column as wide as the widest node in sight, so that deep nodes
        // scroll into view instead of being cut off.
        header()->setStretchLastSection(false);
        // With precision 0 the size hint of the column looks at the rows in the viewport and not
        // at the whole tree, so its cost does not grow with the volume. The result then depends on
        // what is in sight, which is why scrolling, expanding and collapsing below each ask for a
        // new fit.
        header()->setResizeContentsPrecision(0);
        // scrollTo adds a distance in pixels to the horizontal bar's value, which is right as long
        // as the bar counts pixels.
        setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
        connect(verticalScrollBar(), &QScrollBar::valueChanged, this, [this] { FitColumnLater(); });
        connect(this, &QTreeView::expanded, this, [this] { FitColumnLater(); });
        connect(this, &QTreeView::collapsed, this, [this] { FitColumnLater(); });
    }

    // Brings the node's caption into view horizontally as well.
    void scrollTo(const QModelIndex& Index, ScrollHint Hint = EnsureVisible) override {
        // The order matters. The base class brings the row into view, FitColumn then measures the
        // rows in view and brings the scroll bar's range up to date, and after that the node's
        // rectangle is read. Without the new range, setValue below would be held to the old one
        // and a deep node would stay cut.
        QTreeView::scrollTo(Index, Hint);
        FitColumn();
        const QRect Item = visualRect(Index);
        if (!Item.isValid())
            return;
        QScrollBar* Bar = horizontalScrollBar();
        // One indentation is kept free to the left of the caption, for the branch mark. With an
        // indentation of 19 and a caption that begins at 200 and ends at 260 in a viewport 150
        // wide, Left is 181 and the bar moves on by 181, so the caption begins at 19. A caption
        // that begins at -30 gives -49 and the bar moves back, again to 19.
        const int Left = Item.left() - indentation();
        if (Left < 0 || Item.right() > viewport()->width())
            Bar->setValue(Bar->value() + Left);
    }

protected:
    void resizeEvent(QResizeEvent* Event) override {
        QTreeView::resizeEvent(Event);
        // The viewport's width is the least width of the column, so a wider or narrower view needs
        // a new fit; the base class goes first so that the new size is in place.
        FitColumn();
    }
    void reset() override {
        QTreeView::reset();
        FitColumn();
    }

    void keyPressEvent(QKeyEvent* Event) override {
        if (Event->key() == Qt::Key_Asterisk && currentIndex().isValid()) {
            ExpandBelow(currentIndex());
            // Accepting the key and returning keeps QTreeView from handling "*" as well, which
            // would expand the whole subtree without the limit. With no current node the key goes
            // to the base class like any other.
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
        // The base class decides first and its answer is then filtered. Ctrl with a click on the
        // selected node gives a command with the Deselect flag, which becomes NoUpdate. A plain
        // click on another node gives Clear with Select, which has no Deselect flag and passes
        // unchanged.
        const QItemSelectionModel::SelectionFlags Command = QTreeView::selectionCommand(Index, Event);
        if (!Index.isValid() || (Command & QItemSelectionModel::Deselect))
            return QItemSelectionModel::NoUpdate;
        return Command;
    }

    // The key handling selects the new current node once more by the centre
    // of its caption; a centre beside the column (a deep node) would clear
    // the selection and the current node with it.
    void setSelection(const QRect& Rect, QItemSelectionModel::SelectionFlags Command) override {
        // One corner of the rectangle on a node is enough to let the selection through; it is
        // dropped when both corners lie beside the nodes.
        if (!indexAt(Rect.topLeft()).isValid() && !indexAt(Rect.bottomRight()).isValid())
            return;
        QTreeView::setSelection(Rect, Command);
    }

    // Once for a burst of expansions (a "*" sends one signal per node).
    void FitColumnLater() {
        if (FFitPending)
            return;
        // The flag is cleared in FitColumn and not in the timer's function, so a direct fit in the
        // meantime ends the wait too and the timer then merely measures once more. The timer has
        // the view as its context, so it does nothing if the view is destroyed before it fires.
        FFitPending = true;
        QTimer::singleShot(0, this, [this] { FitColumn(); });
    }
    void FitColumn() {
        FFitPending = false;
        if (model() == nullptr)
            return;
        // The column is at least as wide as the viewport. With a viewport of 220 and a widest node
        // of 180 it becomes 220 and nothing scrolls; with a widest node of 340 it becomes 340 and
        // 120 pixels can be scrolled. The test below ends the work when the width is already
        // right, also when the new layout brings a resize event and so a second call.
        const int Width = std::max(viewport()->width(), sizeHintForColumn(0));
        if (header()->sectionSize(0) == Width)
            return;
        header()->resizeSection(0, Width);
        // The scroll bar's range now, not at the next layout.
        updateGeometries();
    }

public:
    // Public because SelectNode calls it too. A node without an entry gives -1, which must not
    // reach expandRecursively: there -1 means no limit at all. A depth of 0 expands the node
    // itself and nothing below it.
    void ExpandBelow(const QModelIndex& Index) {
        const TOlvenPakEntry* Node = FModel.EntryOf(Index);
        const int Levels = Node == nullptr ? -1 : FModel.Rows().ExpandLevels(*Node);
        if (Levels >= 0)
            expandRecursively(Index, Levels);
    }

private:
    // Not owned, and expected to be the model the view shows; ExpandBelow gives it indexes that
    // come from the view.
    TEntryTreeModel& FModel;
    bool FFitPending = false;
};

// A label whose accelerator only moves the focus to its buddy; a plain
// QLabel would also click a buddy button. With OnAccessKey set, that says
// where its letter goes.
class TFocusLabel : public QLabel {
public:
    using QLabel::QLabel;
    std::function<void()> OnAccessKey;

protected:
    bool event(QEvent* Event) override {
        // Taking the event here keeps QLabel from acting on it, which is where a buddy button
        // would be clicked. A label without a buddy is left to QLabel.
        if (Event->type() == QEvent::Shortcut && buddy() != nullptr) {
            if (OnAccessKey)
                OnAccessKey();
            else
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

// A message box takes its width from its text and buttons, so a long title over a short text would
// be cut. An empty item of no height, placed in a new last row across all columns, forces the
// width: a title 200 pixels wide in a font 16 high asks for 200 + 8 * 16 = 328. The title and the
// rows are read as they are now, so call it once the box is complete. A box whose layout is no
// grid is left as it is.
void FitCaption(QMessageBox& Box) {
    // The caption's text plus the title bar's icon and buttons, which take
    // about the room of eight lines of text in height.
    const QFontMetrics Metrics(Box.font());
    const int Wanted = Metrics.horizontalAdvance(Box.windowTitle()) + 8 * Metrics.height();
    if (auto* Grid = qobject_cast<QGridLayout*>(Box.layout()))
        Grid->addItem(new QSpacerItem(Wanted, 0, QSizePolicy::Minimum, QSizePolicy::Fixed), Grid->rowCount(),
                      0, 1, Grid->columnCount());
}

// The multiplication comes before the division, so little is lost to rounding: a name column of
// 201 pixels gives 603 / 4 = 150.
int ListMinimumWidth(const QFont& Font) {
    // Most of the name column.
    return ListColumnWidth(TEntryListModel::colName, Font) * 3 / 4;
}

// The pixel size is asked of QFontInfo because a QFont set in points reports -1 for it. The
// measuring function refers to the local Metrics, so it may be used during this call but must not
// be kept.
int ListColumnWidth(int Column, const QFont& Font) {
    const QFontMetrics Metrics(Font);
    return logic::ColumnWidthForFont(
        Column, {QFontInfo(Font).pixelSize(), Metrics.averageCharWidth(),
                 [&Metrics](const std::string& Text) { return Metrics.horizontalAdvance(Q(Text)); }});
}

TfrmMain::TfrmMain(const std::vector<std::string>& Arguments, TFileSystem& FileSystem, QWidget* Parent)
    : QMainWindow(Parent), FFileSystem(FileSystem),
      // The views show the session's rows, so it comes before the controls.
      FSession(std::make_unique<logic::TViewerSession>(*this, Arguments, FileSystem)) {
    setObjectName(QStringLiteral("frmMain"));
    FSession->NewSha256 = &NewSha256;
    // The settings hold the layout under the "Window/" keys and the recent paths under
    // "RecentVolumes", in an INI file of the user's own. RestoreLayout and FormCreate read it, so
    // it has to exist before they run.
    FSettings = std::make_unique<QSettings>(QSettings::IniFormat, QSettings::UserScope,
                                            QStringLiteral("Olven"), QStringLiteral("olven-pak-viewer"));
    // The order of these steps is needed. CreateMenu fills the menus that CreateAdditions inserts
    // into, and CreateComparison places its items before ones those two made. RestoreLayout sets
    // the splitter, the columns and the preview's check mark, which must exist by then, and
    // FormCreate comes last because it posts the event that starts the load.
    CreateControls();
    CreateMenu();
    CreateAdditions();
    CreateComparison();
    InstallDefaultHooks();
    RestoreLayout();
    FormCreate();
}

TfrmMain::~TfrmMain() {
    {
        // The callback in StartOnFile reads this flag under the same mutex before it posts
        // anything to the window, so once the flag is false no launched program's end can reach
        // it. Callbacks hold their own copy of FLaunches for that reason. The block releases the
        // lock before the rest of the teardown.
        std::lock_guard<std::mutex> Lock(FLaunches->Mutex);
        FLaunches->WindowOpen = false;
    }
    FormDestroy();
    if (frmMain == this)
        frmMain = nullptr;
}

void TfrmMain::CreateControls() {
    setWindowTitle(Title());
    imgFileView = new TImageList(this);

    auto* Client = new QWidget(this);
    Client->setObjectName(QStringLiteral("frmMainClient"));
    setCentralWidget(Client);

    // CreateTreeView makes the splitter that the list and the preview pane are put into, and
    // CreateFileList installs filters on the tree, so the tree comes first. ConnectControls comes
    // last because a view has the selection model it connects to only after setModel.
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
    ConnectControls();
}

// The volume's path, read-only, and the "..." button that opens another.
void TfrmMain::CreateFileNameRow(QWidget* Client) {
    lblFileName = new TFocusLabel(S8(str::CaptionFileName), Client);
    lblFileName->setObjectName(QStringLiteral("lblFileName"));
    edtFileName = new QLineEdit(Client);
    edtFileName->setObjectName(QStringLiteral("edtFileName"));
    edtFileName->setReadOnly(true);
    // The path can be clicked and selected for copying, but Tab passes it by; SetTabOrder leaves
    // it out as well.
    edtFileName->setFocusPolicy(Qt::ClickFocus);
    QPalette ReadOnly = edtFileName->palette();
    ReadOnly.setColor(QPalette::Base, ReadOnly.color(QPalette::Button));
    edtFileName->setPalette(ReadOnly);
    btnFileName = new QPushButton(QStringLiteral("..."), Client);
    btnFileName->setObjectName(QStringLiteral("btnFileName"));
    // The buddy is the button and not the path field, as the button is what the letter is for. The
    // cast below holds because the label was made as a TFocusLabel above.
    lblFileName->setBuddy(btnFileName);
    static_cast<TFocusLabel*>(lblFileName)->OnAccessKey = [this] {
        AccessKeyPressed(logic::AccessLetter(str::CaptionFileName));
    };
}

// The open dialog of volumes.
void TfrmMain::CreateOpenDialog() {
    dlgFileName = new QFileDialog(this);
    dlgFileName->setObjectName(QStringLiteral("dlgFileName"));
    dlgFileName->setAcceptMode(QFileDialog::AcceptOpen);
    dlgFileName->setFileMode(QFileDialog::ExistingFile);
    dlgFileName->setDefaultSuffix(S8(str::VolumeExtension));
    // "*.*" would leave out names without a dot here, so all files are "*".
    dlgFileName->setNameFilters({S8(str::FilterVolumes), S8(str::FilterAllNames)});
    dlgFileName->selectNameFilter(S8(str::FilterVolumes));
    // setFilter replaces the whole set of flags, so the dialog's own are kept and the two that
    // show hidden and system files are added to them.
    dlgFileName->setFilter(dlgFileName->filter() | QDir::Hidden | QDir::System);
}

// The panel of the views, its splitter and the directory tree.
void TfrmMain::CreateTreeView(QWidget* Client) {
    pnlFileView = new QWidget(Client);
    pnlFileView->setObjectName(QStringLiteral("pnlFileView"));
    splFileView = new QSplitter(Qt::Horizontal, pnlFileView);
    splFileView->setObjectName(QStringLiteral("splFileView"));
    splFileView->setHandleWidth(logic::SplitterWidth);
    splFileView->setOpaqueResize(true);
    // A pane cannot be dragged shut; it stops at its minimum width. The preview pane goes away by
    // being hidden instead.
    splFileView->setChildrenCollapsible(false);

    // The model refers to the session's tree and does not copy it, so FormDestroy has to detach it
    // before the session is destroyed.
    FTreeModel = new TEntryTreeModel(FSession->Tree(), *imgFileView, this);
    trvFileView = new TTreeView(*FTreeModel, splFileView);
    trvFileView->setObjectName(QStringLiteral("trvFileView"));
    trvFileView->setModel(FTreeModel);
    trvFileView->setHeaderHidden(true);
    trvFileView->setIndentation(19);
    trvFileView->setRootIsDecorated(true);
    // The view takes the height of one row for all of them and need not measure each node. This
    // holds only while nodes have the same height; a taller one would be cut.
    trvFileView->setUniformRowHeights(true);
    trvFileView->setItemsExpandable(true);
    trvFileView->setSortingEnabled(false);
    trvFileView->setEditTriggers(QAbstractItemView::NoEditTriggers);
    trvFileView->setSelectionMode(QAbstractItemView::SingleSelection);
    trvFileView->setSelectionBehavior(QAbstractItemView::SelectRows);
    trvFileView->setAllColumnsShowFocus(true);
    trvFileView->setIconSize(QSize(TImageList::ImageSize, TImageList::ImageSize));
    trvFileView->setMinimumWidth(logic::SplitterMinimum);
}

// The find field above the entry list, the list and its columns, and the
// drags out of both views.
void TfrmMain::CreateFileList() {
    FListModel = new TEntryListModel(FSession->List(), *imgFileView, this);
    pnlFileList = new QWidget(splFileView);
    pnlFileList->setObjectName(QStringLiteral("pnlFileList"));
    edtFind = new QLineEdit(pnlFileList);
    edtFind->setObjectName(QStringLiteral("edtFind"));
    edtFind->setPlaceholderText(S8(str::FindPlaceholder));
    edtFind->setClearButtonEnabled(true);
    edtFind->hide();
    // The filter is there for Esc in the find field, which the session may take.
    edtFind->installEventFilter(this);
    livFileView = new TListView(pnlFileList);
    livFileView->setObjectName(QStringLiteral("livFileView"));
    livFileView->setModel(FListModel);
    livFileView->setShowGrid(true);
    livFileView->setWordWrap(false);
    livFileView->setSortingEnabled(false);
    // Tab leaves the list for the next control instead of walking through its cells, so the chain
    // in SetTabOrder works from here.
    livFileView->setTabKeyNavigation(false);
    livFileView->setEditTriggers(QAbstractItemView::NoEditTriggers);
    livFileView->setSelectionMode(QAbstractItemView::ExtendedSelection);
    // Whole rows are selected because SelectedRows asks the selection model for complete rows; a
    // row with only some cells selected would not be in its answer. SelectRow passes the Rows flag
    // for the same reason.
    livFileView->setSelectionBehavior(QAbstractItemView::SelectRows);
    livFileView->setIconSize(QSize(TImageList::ImageSize, TImageList::ImageSize));
    livFileView->setMinimumWidth(logic::SplitterMinimum);
    // A view does not own its delegate, so the list is made its parent to have it deleted along
    // with the list.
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
    // The row fits both the image and the text with a little space. With images of, say, 16 pixels
    // and a font 17 high, the larger of 18 and 21 is taken. The Fixed mode above means that rows
    // are not measured one by one.
    Rows->setDefaultSectionSize(std::max(TImageList::ImageSize + 2, fontMetrics().height() + 4));
    QHeaderView* Columns = livFileView->horizontalHeader();
    // A click sorts (ascending, descending, stored order); see
    // livFileViewColumnClick.
    Columns->setSectionsClickable(true);
    // No arrow shows at the start; ListChanged turns it on when the rows are sorted by a column
    // and off again for the stored order.
    Columns->setSortIndicatorShown(false);
    Columns->setHighlightSections(false);
    Columns->setSectionsMovable(false);
    Columns->setStretchLastSection(false);
    // The header's own minimum is taken out of play, so AllowedColumnWidth alone decides how
    // narrow a column may become.
    Columns->setMinimumSectionSize(0);
    Columns->setSectionResizeMode(QHeaderView::Interactive);
    for (int Column = 0; Column < TEntryListModel::ColumnCount; ++Column)
        Columns->resizeSection(Column, ListColumnWidth(Column, livFileView->font()));
    // Correcting the width sends this signal again with the allowed width. The second call ends
    // there, provided AllowedColumnWidth gives back a width it has already allowed; a rule that
    // changed its own answer would keep this going.
    connect(Columns, &QHeaderView::sectionResized, this, [Columns](int Column, int, int NewSize) {
        const int Allowed = logic::AllowedColumnWidth(Column, NewSize);
        if (Allowed != NewSize)
            Columns->resizeSection(Column, Allowed);
    });
    // Mouse events go to the viewport and not to the list itself, so the double click in
    // eventFilter needs a filter here as well.
    livFileView->viewport()->installEventFilter(this);

    // Rows and tree nodes are dragged out as extracted copies; nothing is
    // dropped onto the views themselves.
    for (QAbstractItemView* View :
         {static_cast<QAbstractItemView*>(trvFileView), static_cast<QAbstractItemView*>(livFileView)}) {
        View->setDragEnabled(true);
        View->setDragDropMode(QAbstractItemView::DragOnly);
        View->setDefaultDropAction(Qt::CopyAction);
    }
    // A selected row can bring one index for each of its cells, so the same row number may be in
    // Rows several times; repeats are passed on to EntriesOf as they are.
    FListModel->OnDragOut = [this](const QModelIndexList& Indexes) {
        std::vector<int> Rows;
        for (const QModelIndex& Index : Indexes)
            Rows.push_back(Index.row());
        return DragOut(FSession->List().EntriesOf(std::move(Rows)));
    };
    // The tree has single selection, so the first index stands for the whole drag. An empty list
    // or a node without an entry gives null, and a view starts no drag without data.
    FTreeModel->OnDragOut = [this](const QModelIndexList& Indexes) {
        const TOlvenPakEntry* Entry = Indexes.isEmpty() ? nullptr : FTreeModel->EntryOf(Indexes.constFirst());
        return Entry == nullptr ? nullptr : DragOut({Entry});
    };
}

// The preview pane, and the three parts of the splitter.
void TfrmMain::CreatePreviewPane() {
    pnlPreview = new TPreviewPane(FFileSystem, splFileView);
    pnlPreview->setObjectName(QStringLiteral("pnlPreview"));
    pnlPreview->setMinimumWidth(logic::SplitterMinimum);
    pnlPreview->hide();

    // The order sets the panes' numbers: 0 is the tree, 1 the list with its find field, 2 the
    // preview. The stretch factors here and the code that reads sizes() in FitColumnsToList,
    // SaveLayout and mmiPreviewClick rely on it.
    splFileView->addWidget(trvFileView);
    splFileView->addWidget(pnlFileList);
    splFileView->addWidget(pnlPreview);
    // The list keeps the larger share as the window shrinks or grows; the
    // preview gives up room before the list does.
    splFileView->setStretchFactor(0, 0);
    splFileView->setStretchFactor(1, 3);
    splFileView->setStretchFactor(2, 2);
    pnlFileList->setMinimumWidth(ListMinimumWidth(font()));
    // The list takes the rest of the client area within its margins.
    splFileView->setSizes({logic::DesignTreeWidth,
                           logic::DesignClientWidth - 2 * 8 - logic::DesignTreeWidth - logic::SplitterWidth});
    auto* PanelLayout = new QHBoxLayout(pnlFileView);
    PanelLayout->setContentsMargins(0, 0, 0, 0);
    PanelLayout->addWidget(splFileView);
}

// The extraction root path and its folder picker.
void TfrmMain::CreateRootPathRow(QWidget* Client) {
    lblRootPath = new TFocusLabel(S8(str::CaptionRootPath), Client);
    lblRootPath->setObjectName(QStringLiteral("lblRootPath"));
    edtRootPath = new QLineEdit(Client);
    edtRootPath->setObjectName(QStringLiteral("edtRootPath"));
    btnRootPath = new QPushButton(QStringLiteral("..."), Client);
    btnRootPath->setObjectName(QStringLiteral("btnRootPath"));
    lblRootPath->setBuddy(btnRootPath);
    static_cast<TFocusLabel*>(lblRootPath)->OnAccessKey = [this] {
        AccessKeyPressed(logic::AccessLetter(str::CaptionRootPath));
    };
}

// The three extract commands and the progress bar.
void TfrmMain::CreateExtractRow(QWidget* Client) {
    btnExtractAll = new QPushButton(S8(str::CaptionExtractAll), Client);
    btnExtractAll->setObjectName(QStringLiteral("btnExtractAll"));
    btnExtractDir = new QPushButton(S8(str::CaptionExtractDir), Client);
    btnExtractDir->setObjectName(QStringLiteral("btnExtractDir"));
    btnExtractSel = new QPushButton(S8(str::CaptionExtractSel), Client);
    btnExtractSel->setObjectName(QStringLiteral("btnExtractSel"));
    prbExtract = new TProgressBar(Client);
    prbExtract->setObjectName(QStringLiteral("prbExtract"));
    // A first range only; SetProgress sets a maximum of its own with each step.
    prbExtract->setRange(0, 100);
    prbExtract->setValue(0);
    prbExtract->setTextVisible(false);
    prbExtract->setFocusPolicy(Qt::NoFocus);
    // This button and the Esc action actStopExtract stand for one command. SetEnabled turns the
    // action on or off and, through ShowStop, shows or hides the button, which itself is not
    // disabled.
    btnStop = new QPushButton(S8(str::ButtonStop), Client);
    btnStop->setObjectName(QStringLiteral("btnStop"));
    btnStop->hide();
}

// The status bar: the selection's panel and the extraction's result.
void TfrmMain::CreateStatusBar() {
    stbStatus = new QStatusBar(this);
    stbStatus->setObjectName(QStringLiteral("stbStatus"));
    stbStatus->setSizeGripEnabled(true);
    FStatusPanel = new QLabel(stbStatus);
    FStatusPanel->setObjectName(QStringLiteral("stbStatusPanel"));
    // The stretch of 1 gives the selection's text the spare room, while the result beside it takes
    // the width of its own text.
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
                       static_cast<QWidget*>(btnExtractSel), static_cast<QWidget*>(prbExtract),
                       static_cast<QWidget*>(btnStop)})
        W->setFixedHeight(25);
    btnFileName->setFixedSize(25, 25);
    btnRootPath->setFixedSize(25, 25);
    for (QLabel* L : {lblFileName, lblRootPath}) {
        L->setMinimumWidth(49);
        L->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
        L->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    }
    // These are minimum widths and not fixed ones: with the Fixed policy below, a button keeps the
    // width its caption asks for, so a longer caption or a larger font widens it and a short one
    // leaves it at this width.
    btnExtractAll->setMinimumWidth(73);
    btnExtractDir->setMinimumWidth(97);
    btnExtractSel->setMinimumWidth(97);
    btnStop->setMinimumWidth(73);
    for (QPushButton* B : {btnExtractAll, btnExtractDir, btnExtractSel, btnStop})
        B->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);

    auto* Grid = new QGridLayout(Client);
    Grid->setContentsMargins(8, 8, 8, 8);
    Grid->setHorizontalSpacing(7);
    Grid->setVerticalSpacing(7);
    Grid->addWidget(lblFileName, 0, 0);
    Grid->addWidget(edtFileName, 0, 1);
    Grid->addWidget(btnFileName, 0, 2);
    // The views span the three columns, and theirs is the only row with stretch, so extra height
    // goes to them.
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
    Buttons->addWidget(btnStop);
    // The row of buttons spans two of the three columns, so it ends where the path fields end and
    // leaves the column of the "..." buttons empty. Within it the progress bar has the stretch and
    // gives up room when Stop appears.
    Grid->addLayout(Buttons, 3, 0, 1, 2);
    Grid->setRowStretch(1, 1);
    Grid->setColumnStretch(1, 1);
}

// Each call starts with the widget the call before ended with; a gap in that chain would leave the
// widgets after it where their creation put them. The find field keeps its place in the chain
// while hidden, and Tab skips it then.
void TfrmMain::SetTabOrder() {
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
    connect(btnStop, &QPushButton::clicked, this,
            [this] { Guarded([this] { actStopExtractClick(btnStop); }); });
    // These connections belong to the selection model that setModel made. Another setModel on
    // either view would bring a new selection model, and the signals would have to be connected
    // again.
    connect(trvFileView->selectionModel(), &QItemSelectionModel::currentChanged, this,
            [this](const QModelIndex& Current) { Guarded([this, Current] { trvFileViewChange(Current); }); });
    connect(livFileView->selectionModel(), &QItemSelectionModel::currentChanged, this,
            [this](const QModelIndex& Current) { Guarded([this, Current] { livFileViewChange(Current); }); });
    // A reset of the list leaves no current row behind without saying so.
    connect(FListModel, &QAbstractItemModel::modelReset, pnlPreview, &TPreviewPane::Clear);

    setAcceptDrops(true);
    // The second function has to answer the filter at once with the path the session picks from
    // those dropped, so it calls the session directly; Guarded returns nothing. The other two act
    // on a drop and go through Guarded like the rest.
    installEventFilter(new TVolumeDropFilter(
        this, [this](const QString& Path) { Guarded([this, Path] { OpenDroppedVolume(Path); }); },
        [this](const QStringList& Paths) {
            std::vector<std::string> Dropped;
            for (const QString& Path : Paths)
                Dropped.push_back(S(Path));
            return Q(FSession->DroppedVolume(Dropped));
        },
        [this](const QString& Path) { Guarded([this, Path] { FSession->FilesDropped({S(Path)}, true); }); }));
    connect(livFileView->horizontalHeader(), &QHeaderView::sectionClicked, this,
            [this](int Column) { Guarded([this, Column] { livFileViewColumnClick(Column); }); });
    connect(edtFind, &QLineEdit::textChanged, this,
            [this](const QString& Text) { Guarded([this, Text] { edtFindChange(Text); }); });
    // textChanged is also sent when SetText puts a new path into the field, so the session hears
    // of its own changes here as well as of typing.
    connect(edtRootPath, &QLineEdit::textChanged, this,
            [this](const QString& Text) { Guarded([this, Text] { FSession->edtRootPathChange(S(Text)); }); });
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
    // The filter catches the menu bar's shortcut letters that also belong to one of the two path
    // labels.
    menMain->installEventFilter(this);
    mmiHelp = new QMenu(S8(str::MenuHelp), menMain);
    mmiHelp->setObjectName(QStringLiteral("mmiHelp"));
    mmiAbout = new QAction(S8(str::MenuAbout), this);
    mmiAbout->setObjectName(QStringLiteral("mmiAbout"));
    mmiFile = new QMenu(S8(str::MenuFile), menMain);
    mmiFile->setObjectName(QStringLiteral("mmiFile"));
    mmiOpen = new QAction(S8(str::MenuOpen), this);
    mmiOpen->setObjectName(QStringLiteral("mmiOpen"));
    mmiOpen->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_O));
    mmiClose = new QAction(S8(str::MenuClose), this);
    mmiClose->setObjectName(QStringLiteral("mmiClose"));
    mmiExit = new QAction(S8(str::MenuExit), this);
    mmiExit->setObjectName(QStringLiteral("mmiExit"));
    mmiView = new QMenu(S8(str::MenuView), menMain);
    mmiView->setObjectName(QStringLiteral("mmiView"));
    mmiPreview = new QAction(S8(str::MenuPreview), this);
    mmiPreview->setObjectName(QStringLiteral("mmiPreview"));
    // A checkable action flips its mark before it sends triggered, so mmiPreviewClick reads the
    // state wanted and not the old one. setChecked in code does not send triggered, which is why
    // RestoreLayout and ShowPreview see to the pane themselves.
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

    // The client area below the menu bar. The minimum is the outer size,
    // frame included (4 pixels each side and a 26-pixel caption at 96 dots
    // per inch).
    resize(logic::DesignClientWidth, logic::DesignClientHeight + menMain->sizeHint().height());
    setMinimumSize(logic::MinWindowWidth - 8, logic::MinWindowHeight - 34);
}

void TfrmMain::CreateAdditions() {
    // The insert calls put an item before the one named, so their order makes the menus. The bar
    // becomes File, Edit, View, Help, and View becomes Preview, Log, Refresh, Properties: Refresh
    // goes before Properties, then Log before Refresh. CreateComparison adds to File and Edit in
    // the same way.
    mmiEdit = new QMenu(S8(str::MenuEdit), menMain);
    mmiEdit->setObjectName(QStringLiteral("mmiEdit"));
    mmiFind = new QAction(S8(str::MenuFind), this);
    mmiFind->setObjectName(QStringLiteral("mmiFind"));
    mmiFind->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_F));
    mmiEdit->addAction(mmiFind);
    menMain->insertMenu(mmiView->menuAction(), mmiEdit);
    addAction(mmiFind);
    connect(mmiFind, &QAction::triggered, this, [this] { Guarded([this] { mmiFindClick(mmiFind); }); });

    mmiSelectAll = new QAction(S8(str::MenuSelectAll), this);
    mmiSelectAll->setObjectName(QStringLiteral("mmiSelectAll"));
    mmiSelectAll->setShortcut(QKeySequence::SelectAll);
    // Ctrl+A in the find field selects its text, in the list its rows.
    mmiSelectAll->setShortcutContext(Qt::WidgetWithChildrenShortcut);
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
    mmiLog = new QAction(S8(str::MenuLog), this);
    mmiLog->setObjectName(QStringLiteral("mmiLog"));
    mmiView->insertAction(mmiRefresh, mmiLog);
    connect(mmiLog, &QAction::triggered, this, [this] { Guarded([this] { mmiLogClick(mmiLog); }); });
    // Ctrl+Q quits: File > Exit's key, shown in the menu.
    actQuit = mmiExit;
    mmiExit->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));
    addAction(mmiExit);

    mmiRecent = new QMenu(S8(str::MenuRecentVolumes), mmiFile);
    mmiRecent->setObjectName(QStringLiteral("mmiRecent"));
    mmiFile->insertMenu(mmiClose, mmiRecent);
    // An empty submenu is not offered; ShowRecent turns it on when it has captions to show.
    mmiRecent->setEnabled(false);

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

    // Both are inserted before Extract Selected, one after the other, so the menu begins with Open
    // and Open With. Neither they nor Properties get a lasting state here: livFileViewContextPopup
    // sets it each time before the menu shows.
    pmiOpen = new QAction(S8(str::PopupOpen), this);
    pmiOpen->setObjectName(QStringLiteral("pmiOpen"));
    pmnFileList->insertAction(pmiExtractSel, pmiOpen);
    pmiOpenWith = new QAction(S8(str::PopupOpenWith), this);
    pmiOpenWith->setObjectName(QStringLiteral("pmiOpenWith"));
    pmnFileList->insertAction(pmiExtractSel, pmiOpenWith);
    connect(pmiOpenWith, &QAction::triggered, this,
            [this] { Guarded([this] { KeepingFocus([this] { FSession->pmiOpenWithClick(); }); }); });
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

void TfrmMain::CreateComparison() {
    mmiCompareWith = new QAction(S8(str::MenuCompareWith), this);
    mmiCompareWith->setObjectName(QStringLiteral("mmiCompareWith"));
    mmiFile->insertAction(mmiClose, mmiCompareWith);
    connect(mmiCompareWith, &QAction::triggered, this,
            [this] { Guarded([this] { mmiCompareWithClick(mmiCompareWith); }); });
    // The bar goes in at place 1 of the layout CreateFileList made, between the find field and the
    // list. The cast relies on that layout being a QVBoxLayout.
    pnlCompare = new TCompareBar(pnlFileList);
    static_cast<QVBoxLayout*>(pnlFileList->layout())->insertWidget(1, pnlCompare);
    connect(pnlCompare->chkChangesOnly, &QCheckBox::toggled, this,
            [this](bool On) { Guarded([this, On] { FSession->chkChangesOnlyClick(On); }); });
    connect(pnlCompare->btnCompareContents, &QPushButton::clicked, this,
            [this] { Guarded([this] { FSession->btnCompareContentsClick(); }); });
    connect(pnlCompare->btnEndCompare, &QPushButton::clicked, this,
            [this] { Guarded([this] { FSession->btnEndCompareClick(); }); });

    mmiFindInContents = new QAction(S8(str::MenuFindInContents), this);
    mmiFindInContents->setObjectName(QStringLiteral("mmiFindInContents"));
    mmiFindInContents->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_F));
    // Placed before Select All, which CreateAdditions made, so Edit reads Find, Find in Contents,
    // Select All.
    mmiEdit->insertAction(mmiSelectAll, mmiFindInContents);
    addAction(mmiFindInContents);
    connect(mmiFindInContents, &QAction::triggered, this,
            [this] { Guarded([this] { mmiFindInContentsClick(mmiFindInContents); }); });
}

void TfrmMain::InstallDefaultHooks() {
    // The rest of the window shows its dialogs and menus through these functions, so a replacement
    // set later takes effect without other changes. It has to keep the same answers: an empty
    // optional means cancelled, and the caller then does nothing more.
    Hooks.ShowLogModal = [](TdlgLog& Dialog) { Dialog.exec(); };
    Hooks.MessageBox = [](QWidget* Owner, const QString& Text) {
        QMessageBox Box(QMessageBox::NoIcon, QString(), Text, QMessageBox::Ok, Owner);
        Box.exec();
    };
    Hooks.AboutBox = [](const QString& Caption, const QString& Text) {
        QMessageBox Box(QMessageBox::NoIcon, Caption, Text, QMessageBox::Ok);
        Box.exec();
    };
    Hooks.ErrorBox = [this](const QString& Caption, const QString& Text, const QString& Detail) {
        QMessageBox Box(QMessageBox::Critical, Caption, Text, QMessageBox::Ok, this);
        // The detail may be empty, as the shorter ErrorBox passes it. It is set before FitCaption,
        // which adds to the layout as it finds it.
        Box.setInformativeText(Detail);
        FitCaption(Box);
        Box.exec();
    };
    // An accepted dialog without a chosen file counts as cancelled, so the caller gets either a
    // full path or nothing.
    Hooks.OpenDialog = [](QFileDialog& Dialog) -> std::optional<QString> {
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
    // xdg-open, whose failure (no program that it can start) is told; where
    // it is missing, Qt's own way to the desktop.
    Hooks.OpenWithDesktop = [this](const QUrl& File) { return OpenOnDesktop(File); };
    Hooks.HasDefaultProgram = [](const QStringList& Types) { return DesktopHasDefault(Types); };
    Hooks.AskOpenWith = [](QWidget* Owner, const QString& Text) {
        // Closing the box in another way counts as Cancel, its one other button, so the answer is
        // true only for the Open With button. The box owns that button, which is therefore still
        // there for the comparison.
        QMessageBox Box(QMessageBox::Information, Title(), Text, QMessageBox::Cancel, Owner);
        QPushButton* OpenWith = Box.addButton(S8(str::ButtonOpenWith), QMessageBox::AcceptRole);
        Box.setDefaultButton(OpenWith);
        FitCaption(Box);
        Box.exec();
        return Box.clickedButton() == OpenWith;
    };
    Hooks.DesktopDataDirs = [] { return DesktopDataDirs(); };
    // The list cannot be edited (the false argument), so the name returned is one of Names and its
    // place can be looked up. OpenWith reads that place as an index into the programs.
    Hooks.ChooseProgram = [](QWidget* Owner, const QStringList& Names) -> std::optional<int> {
        bool Accepted = false;
        const QString Name = QInputDialog::getItem(Owner, S8(str::OpenWithCaption), S8(str::OpenWithPrompt),
                                                   Names, 0, false, &Accepted);
        if (!Accepted)
            return std::nullopt;
        return static_cast<int>(Names.indexOf(Name));
    };
    Hooks.AskCommand = [](QWidget* Owner) -> std::optional<QString> {
        bool Accepted = false;
        const QString Command =
            QInputDialog::getText(Owner, S8(str::OpenWithCaption), S8(str::OpenWithCommandPrompt),
                                  QLineEdit::Normal, QString(), &Accepted);
        // A command of nothing but spaces counts as cancelled. Any other is returned as typed,
        // with its outer spaces.
        if (!Accepted || Command.trimmed().isEmpty())
            return std::nullopt;
        return Command;
    };
    Hooks.ShowProperties = [](TdlgProperties& Dialog) { Dialog.show(); };
    Hooks.PopupMenu = [](QMenu& Menu, const QPoint& GlobalPos) { Menu.exec(GlobalPos); };
    Hooks.ContentSearchDialog = [](TdlgContentSearch& Dialog) { return Dialog.exec() == QDialog::Accepted; };
}

// ---------------------------------------------------------------------------
// Start-up and end

void TfrmMain::FormCreate() {
    std::vector<std::string> Recent;
    for (const QString& Path : RecentVolumes())
        Recent.push_back(S(Path));
    FSession->SetRecent(logic::TRecentVolumes(std::move(Recent)));
    // Posted and not called, so the load runs from the event loop, after the constructor has
    // finished and the caller has had the chance to show the window.
    QCoreApplication::postEvent(this, new QEvent(DoLoadEvent));
}

void TfrmMain::FormDestroy() {
    // The views hold references into the session's rows; they let go first.
    if (FTreeModel != nullptr)
        FTreeModel->Detach();
    if (FListModel != nullptr)
        FListModel->Detach();
    FSession.reset();
}

void TfrmMain::mmiExitClick(QObject*) {
    FSession->mmiExitClick();
}

void TfrmMain::mmiAboutClick(QObject*) {
    FSession->mmiAboutClick();
}

bool TfrmMain::event(QEvent* Event) {
    if (Event->type() == QEvent::Show && !FShown) {
        // The columns are fitted to the list once it is on the screen, laid
        // out; so is a place that had to be fitted before its frame was known.
        FShown = true;
        FFitWhenExposed = true;
        // The native window gets the expose events, not this widget, so the filter goes on its
        // handle.
        if (QWindow* Window = windowHandle())
            Window->installEventFilter(this);
    }
    if (Event->type() == DoLoadEvent) {
        // A window shown but not yet on the screen loads once it is painted,
        // so that the dialogs of the load centre on it and the views behind
        // them show. A window that never shows up still loads, a little later.
        QWindow* Window = windowHandle();
        // The load runs once on either path. When the window is exposed first, eventFilter clears
        // FDoLoadWaiting and posts the event again, and the timer later finds the flag down. When
        // the 2000 milliseconds pass first, the timer clears the flag and loads, and a later
        // expose finds nothing waiting. A window that is hidden or already exposed takes neither
        // path and loads at once.
        if (isVisible() && Window != nullptr && !Window->isExposed() && !FDoLoadWaiting) {
            FDoLoadWaiting = true;
            // The show event may have installed this filter already; Qt keeps one registration for
            // the same pair of objects, so events do not arrive twice.
            Window->installEventFilter(this);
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
    FSession->OnWmDoLoad();
    // The load turned the controls off and on again: the window starts here.
    if (QWidget* Start = ControlWidget(logic::StartFocus); Start->isEnabled())
        Start->setFocus(Qt::OtherFocusReason);
}

// Handlers use FSession without testing it because they come through here: once FormDestroy has
// reset the session, a late signal or queued call does nothing. A new handler should be connected
// the same way.
void TfrmMain::Guarded(const std::function<void()>& Handler) {
    if (FSession)
        FSession->Guarded(Handler);
}

// An extraction turns controls off, which moves the focus away. The focused widget is remembered
// in a QPointer, as the handler may destroy it, and the scope guard gives the focus back also when
// the handler leaves by an exception. A widget that is gone, off or hidden by then is passed over.
void TfrmMain::KeepingFocus(const std::function<void()>& Handler) {
    const QPointer<QWidget> Focused = QApplication::focusWidget();
    const auto RestoreFocus = qScopeGuard([&] {
        if (Focused && Focused->isEnabled() && Focused->isVisible())
            Focused->setFocus(Qt::OtherFocusReason);
    });
    Handler();
}

// ---------------------------------------------------------------------------
// Busy state

void TfrmMain::EnableControls(bool Enable) {
    FSession->EnableControls(Enable);
}

// ---------------------------------------------------------------------------
// Message log

void TfrmMain::ResetLog() {
    FSession->ResetLog();
}

void TfrmMain::VolumeMessage(int Kind, const std::string& Text) {
    FSession->VolumeMessage(Kind, Text);
}

void TfrmMain::ShowLog() {
    FSession->ShowLog();
}

void TfrmMain::mmiLogClick(QObject*) {
    FSession->mmiLogClick();
}

QStringList TfrmMain::Log() const {
    QStringList Lines;
    for (const std::string& Line : FSession->Log())
        Lines << Q(Line);
    return Lines;
}

// ---------------------------------------------------------------------------
// Opening and closing

void TfrmMain::btnFileNameClick(QObject*) {
    FSession->btnFileNameClick();
}

void TfrmMain::PrepareOpenDialog() {
    // In the current volume's folder with its name selected, so that typing
    // replaces the name instead of adding to it.
    const QString Current = Q(FSession->FileName());
    // With no volume open the dialog stays in the folder it was in.
    if (Current.isEmpty())
        return;
    const QFileInfo Volume(Current);
    dlgFileName->setDirectory(Volume.absolutePath());
    dlgFileName->selectFile(Volume.fileName());
    // This name is that of the field inside Qt's own file dialog. Where the dialog has no such
    // child, the folder and file set above are all that is prepared.
    if (auto* Name = dlgFileName->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))) {
        Name->setText(Volume.fileName());
        Name->selectAll();
    }
}

void TfrmMain::mmiOpenClick(QObject*) {
    FSession->mmiOpenClick();
}

void TfrmMain::mmiCloseClick(QObject*) {
    FSession->mmiCloseClick();
}

void TfrmMain::btnRootPathClick(QObject*) {
    FSession->btnRootPathClick();
}

QString TfrmMain::BrowsePath() const {
    return Q(FSession->BrowsePath());
}

// ---------------------------------------------------------------------------
// Views

QString TfrmMain::StatusText() const {
    return FStatusPanel->text();
}

QString TfrmMain::ResultText() const {
    return FResultPanel->text();
}

void TfrmMain::trvFileViewChange(const QModelIndex& Node) {
    FSession->trvFileViewChange(FTreeModel->EntryOf(Node));
}

// Enter in the list comes here as well, through livFileViewKeyDown.
void TfrmMain::livFileViewDblClick(QObject*) {
    KeepingFocus([this] { FSession->livFileViewDblClick(); });
}

// Returning true takes the event away from the watched object. The parts that only take notice,
// such as those for focus and expose events, fall through to the end so that the object still gets
// the event.
bool TfrmMain::eventFilter(QObject* Watched, QEvent* Event) {
    // A double click of the left button, as the list's own double-click event.
    if (Watched == livFileView->viewport() && Event->type() == QEvent::MouseButtonDblClick &&
        static_cast<QMouseEvent*>(Event)->button() == Qt::LeftButton) {
        // The list does not see this double click, so its own reaction to one does not run beside
        // the session's.
        Guarded([this] { livFileViewDblClick(livFileView); });
        return true;
    }
    if (Watched == livFileView && Event->type() == QEvent::FocusIn)
        SelectCurrentRow();
    // The Menu key's menu is for the current row or node, wherever the
    // mouse pointer is.
    if ((Watched == livFileView || Watched == trvFileView) && Event->type() == QEvent::ContextMenu &&
        static_cast<QContextMenuEvent*>(Event)->reason() == QContextMenuEvent::Keyboard) {
        ContextMenuFromKeyboard(*static_cast<QAbstractItemView*>(Watched));
        return true;
    }
    // The menu bar's letters that a label shares go by the labels' rule.
    if (Event->type() == QEvent::Shortcut && Watched == menMain)
        for (const char* Caption : {str::CaptionFileName, str::CaptionRootPath})
            if (static_cast<QShortcutEvent*>(Event)->key() == QKeySequence::mnemonic(S8(Caption))) {
                AccessKeyPressed(logic::AccessLetter(Caption));
                return true;
            }
    if (Event->type() == QEvent::KeyPress) {
        const int Key = static_cast<QKeyEvent*>(Event)->key();
        // Enter on the number pad carries the keypad modifier; without masking it out, that key
        // would count as modified and not open the entry.
        const bool Modified = static_cast<QKeyEvent*>(Event)->modifiers() & ~Qt::KeypadModifier;
        // Shift+F10 opens the context menu as the Menu key does.
        if ((Watched == livFileView || Watched == trvFileView) && Key == Qt::Key_F10 &&
            (static_cast<QKeyEvent*>(Event)->modifiers() & ~Qt::KeypadModifier) == Qt::ShiftModifier) {
            ContextMenuFromKeyboard(*static_cast<QAbstractItemView*>(Watched));
            return true;
        }
        if (Watched == livFileView && !Modified &&
            (Key == Qt::Key_Return || Key == Qt::Key_Enter || Key == Qt::Key_Backspace)) {
            Guarded([this, Key] { livFileViewKeyDown(Key); });
            return true;
        }
        if ((Watched == edtFind || Watched == livFileView) && Key == Qt::Key_Escape) {
            // The session's one rule for it (stop, else close the find
            // field); otherwise the key is the focused control's.
            bool Taken = false;
            // Guarded returns nothing, so the answer comes back through the captured variable. It
            // stays false if the call does not reach its end, and Esc then goes on to the focused
            // control.
            Guarded([&] { Taken = FSession->EscapeKey(); });
            if (Taken)
                return true;
        }
    }
    if (FFitWhenExposed && Watched == windowHandle() && Event->type() == QEvent::Expose &&
        windowHandle()->isExposed()) {
        // Done once, at the first expose. The window is fitted before the columns, because a
        // changed window width changes the room the columns are fitted to.
        FFitWhenExposed = false;
        if (FRefitWhenShown)
            FitToScreen();
        FitColumnsToList();
    }
    if (FDoLoadWaiting && Watched == windowHandle() && Event->type() == QEvent::Expose &&
        windowHandle()->isExposed()) {
        // Runs once the exposed window has been painted.
        FDoLoadWaiting = false;
        QCoreApplication::postEvent(this, new QEvent(DoLoadEvent));
    }
    return QMainWindow::eventFilter(Watched, Event);
}

void TfrmMain::closeEvent(QCloseEvent* Event) {
    // An extraction stops after its current file and the window closes then.
    if (!FSession->CloseQuery()) {
        Event->ignore();
        return;
    }
    // Saved after the session has agreed to the close, so a refused attempt writes nothing, and
    // while the panes and columns still have their sizes.
    SaveLayout();
    QMainWindow::closeEvent(Event);
}

void TfrmMain::livFileViewColumnClick(int Column) {
    FSession->livFileViewColumnClick(Column);
}

// eventFilter passes on Return, Enter and Backspace without modifiers and no other key, so
// whatever is not Backspace is one of the two Enter keys.
void TfrmMain::livFileViewKeyDown(int Key) {
    if (Key == Qt::Key_Backspace)
        SelectParentDirectory();
    else
        livFileViewDblClick(livFileView);
}

bool TfrmMain::SelectDirectory(const TOlvenPakEntry& Directory) {
    return FSession->SelectDirectory(Directory);
}

void TfrmMain::SelectParentDirectory() {
    FSession->livFileViewBackspace();
}

void TfrmMain::SelectCurrentRow() {
    // Focus reaching the list with nothing selected selects the row the
    // cursor is on (the first one when there is none), so that what the
    // keys act on shows.
    if (FListModel->Count() == 0 || livFileView->selectionModel()->hasSelection())
        return;
    // The list can have a current row that is not selected, and then that row is taken rather than
    // the first.
    const QModelIndex Current = livFileView->selectionModel()->currentIndex();
    SelectRow(Current.isValid() ? Current.row() : 0);
}

void TfrmMain::mmiSelectAllClick(QObject*) {
    livFileView->selectAll();
}

void TfrmMain::mmiRefreshClick(QObject*) {
    FSession->mmiRefreshClick();
}

void TfrmMain::ContextMenuFromKeyboard(QAbstractItemView& View) {
    // At the current item; a point beside every item where there is none.
    const QRect Item = View.visualRect(View.currentIndex());
    emit View.customContextMenuRequested(Item.isValid() ? Item.center() : QPoint(-1, -1));
}

// Both path labels and the menu bar's filter lead here, so a letter they share has the same effect
// whichever of them gets the shortcut. The choice depends on where the focus is and on which
// buttons are on, and may open the File menu instead.
void TfrmMain::AccessKeyPressed(char Letter) {
    switch (logic::LabelAccessKey(
        Letter, {btnFileName->hasFocus(), btnFileName->isEnabled(), btnRootPath->isEnabled()})) {
    case logic::TAccessKey::FocusFileName:
        btnFileName->setFocus(Qt::ShortcutFocusReason);
        break;
    case logic::TAccessKey::FocusRootPath:
        btnRootPath->setFocus(Qt::ShortcutFocusReason);
        break;
    case logic::TAccessKey::OpenFileMenu:
        menMain->setActiveAction(mmiFile->menuAction());
        break;
    case logic::TAccessKey::None:
        break;
    }
}

void TfrmMain::livFileViewContextPopup(const QPoint& Pos) {
    const QModelIndex Row = livFileView->indexAt(Pos);
    // A point beside the rows is passed as -1, and the session may still allow a menu there; no
    // state means no menu. Pos is in the viewport's coordinates, for indexAt here and for the
    // mapping to the screen below.
    const std::optional<logic::TListPopupState> State = FSession->ListPopupAt(Row.isValid() ? Row.row() : -1);
    if (!State)
        return;
    pmiOpen->setEnabled(State->Open);
    pmiOpenWith->setEnabled(State->OpenWith);
    pmiProperties->setEnabled(State->Properties);
    Hooks.PopupMenu(*pmnFileList, livFileView->viewport()->mapToGlobal(Pos));
}

void TfrmMain::trvFileViewContextPopup(const QPoint& Pos) {
    const QModelIndex Node = trvFileView->indexAt(Pos);
    // As for the list: the session answers for the entry under the pointer, and no state means no
    // menu.
    const std::optional<logic::TTreePopupState> State = FSession->TreePopupAt(FTreeModel->EntryOf(Node));
    if (!State)
        return;
    pmiCopyDirPath->setEnabled(State->CopyPath);
    Hooks.PopupMenu(*pmnFileTree, trvFileView->viewport()->mapToGlobal(Pos));
}

void TfrmMain::pmiCopyPathClick(QObject*) {
    FSession->pmiCopyPathClick();
}

void TfrmMain::pmiCopyDirPathClick(QObject*) {
    FSession->pmiCopyDirPathClick();
}

// ---------------------------------------------------------------------------
// Find

void TfrmMain::mmiFindClick(QObject*) {
    FSession->mmiFindClick();
}

void TfrmMain::edtFindChange(const QString& Text) {
    FSession->edtFindChange(S(Text));
}

void TfrmMain::edtFindReturn(QObject*) {
    FSession->edtFindReturn();
}

void TfrmMain::CloseFind() {
    FSession->CloseFind();
}

void TfrmMain::GoToFound(const TOlvenPakEntry& Entry) {
    FSession->GoToFound(Entry);
}

// ---------------------------------------------------------------------------
// Recent volumes and remembered layout

QStringList TfrmMain::RecentVolumes() const {
    return FSettings->value(QStringLiteral("RecentVolumes")).toStringList();
}

void TfrmMain::mmiRecentClick(const QString& Path) {
    FSession->mmiRecentClick(S(Path));
}

// With the newer key this only reads. With the older keys it also acts on the window: it restores
// the geometry, shows or hides the preview and restores the splitter. So it belongs in the
// start-up, called once by RestoreLayout after the widgets exist.
logic::TWindowLayout TfrmMain::StoredLayout() {
    QSettings& Store = *FSettings;
    if (Store.contains(QStringLiteral("Window/Layout")))
        return logic::TWindowLayout::Decode(S(Store.value(QStringLiteral("Window/Layout")).toString()));
    // As earlier versions stored it: Qt's own forms of the window's place and
    // of the splitter, read back through the window they were made by.
    logic::TWindowLayout Layout;
    if (Store.contains(QStringLiteral("Window/Geometry")) &&
        restoreGeometry(Store.value(QStringLiteral("Window/Geometry")).toByteArray())) {
        const QRect Normal = normalGeometry().isValid() ? normalGeometry() : geometry();
        Layout.Window = logic::TWindowLayout::TRect{Normal.x(), Normal.y(), Normal.width(), Normal.height()};
        Layout.Maximized = isMaximized();
    }
    // The splitter's sizes show only once it is laid out: it keeps the state
    // restored, the panes' widths are left to it.
    const bool Preview = Store.value(QStringLiteral("Window/Preview")).toBool();
    // Without widths for the tree and the list, RestoreLayout leaves out its setSizes, so the
    // splitter state restored below stands.
    Layout.SetPaneWidths(0, 0, 0, Preview);
    pnlPreview->setVisible(Preview);
    if (Store.contains(QStringLiteral("Window/Splitter")))
        splFileView->restoreState(Store.value(QStringLiteral("Window/Splitter")).toByteArray());
    // The widths are taken only if there is one for each column; a list of another length is
    // dropped whole, and the columns keep the widths the font gave them. A negative width or one
    // that is no number becomes 0.
    const QVariantList Widths = Store.value(QStringLiteral("Window/Columns")).toList();
    if (Widths.size() == TEntryListModel::ColumnCount)
        for (const QVariant& Width : Widths)
            Layout.ColumnWidths.push_back(std::max(0, Width.toInt()));
    return Layout;
}

void TfrmMain::RestoreLayout() {
    const logic::TWindowLayout Layout = StoredLayout();
    // Kept for FitColumnsToList, which runs at the first expose and depends on what was stored.
    FStartLayout = Layout;
    if (Layout.Window) {
        // The place is set before the maximized state, so that the window has a normal place to go
        // back to. FitToScreen tells whether it had to move the window; if so, eventFilter fits it
        // again when it is exposed and its frame is known.
        setGeometry(Layout.Window->Left, Layout.Window->Top, Layout.Window->Width, Layout.Window->Height);
        FRefitWhenShown = FitToScreen();
    }
    if (Layout.Maximized)
        setWindowState(windowState() | Qt::WindowMaximized);
    // The preview is shown before the sizes are set, as a splitter gives no room to a hidden pane.
    if (Layout.PreviewWidth() > 0) {
        mmiPreview->setChecked(true);
        pnlPreview->setVisible(true);
    }
    if (Layout.TreeWidth() > 0 && Layout.ListWidth() > 0)
        splFileView->setSizes({Layout.TreeWidth(), Layout.ListWidth(), Layout.PreviewWidth()});
    // The loop runs over the widths there are. With none stored it does nothing and the columns
    // keep their first widths.
    const std::vector<int> Widths = Layout.AllowedColumnWidths();
    for (std::size_t Column = 0; Column < Widths.size(); ++Column)
        livFileView->horizontalHeader()->resizeSection(static_cast<int>(Column), Widths[Column]);
}

// Returns true if the window had to be moved or resized. A maximized or full-screen window is left
// to the window system.
bool TfrmMain::FitToScreen() {
    if (isMaximized() || isFullScreen())
        return false;
    // The screen is the one under the window's centre. A stored place may lie on a screen that is
    // no longer there, and then the primary one is used.
    QScreen* Screen = QGuiApplication::screenAt(geometry().center());
    if (Screen == nullptr)
        Screen = QGuiApplication::primaryScreen();
    if (Screen == nullptr)
        return false;
    const auto Rect = [](const QRect& R) {
        return logic::TWindowLayout::TRect{R.x(), R.y(), R.width(), R.height()};
    };
    const QRect Frame = frameGeometry();
    // The room is compared in outer sizes and the window is resized in inner ones. If the frame
    // adds 8 by 34 pixels and the fitted outer size is 800 by 600, the window is resized to 792 by
    // 566. The minimum sizes get the same addition before they are compared.
    const QSize Decoration = Frame.size() - geometry().size();
    const logic::TWindowLayout::TRect Placed =
        logic::FitToRoom(Rect(Frame), Rect(Screen->availableGeometry()), minimumWidth() + Decoration.width(),
                         minimumHeight() + Decoration.height());
    if (Placed == Rect(Frame))
        return false;
    // A move places the frame's corner, also where the frame is not known
    // yet: the title bar is where the room begins, not above it.
    resize(Placed.Width - Decoration.width(), Placed.Height - Decoration.height());
    move(Placed.Left, Placed.Top);
    return true;
}

void TfrmMain::FitColumnsToList() {
    // This needs the splitter to be laid out, hence the wait for the first expose. ColumnsToFit
    // decides from the stored layout and the list pane's width whether the columns are touched at
    // all.
    const QList<int> Panes = splFileView->sizes();
    if (Panes.size() != 3 || !logic::ColumnsToFit(FStartLayout, Panes[1]))
        return;
    QHeaderView& Columns = *livFileView->horizontalHeader();
    std::vector<int> Widths;
    for (int Column = 0; Column < TEntryListModel::ColumnCount; ++Column)
        Widths.push_back(Columns.sectionSize(Column));
    // Room for the scroll bar a long directory brings.
    const int Bar = livFileView->verticalScrollBar()->isVisible()
                        ? 0
                        : livFileView->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, livFileView);
    // A visible scroll bar has already been taken off the viewport's width, so Bar is 0 then;
    // otherwise its room is set aside. A viewport of 500 with a bar of 15 to come gives 485. The
    // result must have as many widths as went in, as the loop below reads one for each column.
    Widths = logic::FitColumnsToList(std::move(Widths), livFileView->viewport()->width() - Bar);
    for (int Column = 0; Column < TEntryListModel::ColumnCount; ++Column)
        Columns.resizeSection(Column, Widths[static_cast<std::size_t>(Column)]);
}

void TfrmMain::SaveLayout() {
    logic::TWindowLayout Layout;
    // For a maximized window this is the place it goes back to, so the next start can restore both
    // that place and the maximized state.
    const QRect Normal = normalGeometry().isValid() ? normalGeometry() : geometry();
    Layout.Window = logic::TWindowLayout::TRect{Normal.x(), Normal.y(), Normal.width(), Normal.height()};
    Layout.Maximized = isMaximized();
    // A hidden pane has size 0 here, so the preview's check mark is passed along to tell whether
    // it was on.
    const QList<int> Sizes = splFileView->sizes();
    if (Sizes.size() == 3)
        Layout.SetPaneWidths(Sizes[0], Sizes[1], Sizes[2], mmiPreview->isChecked());
    for (int Column = 0; Column < TEntryListModel::ColumnCount; ++Column)
        Layout.ColumnWidths.push_back(livFileView->horizontalHeader()->sectionSize(Column));
    // Only this key is written; StoredLayout looks for it first, so from the next start on the
    // older keys are no longer read. The sync writes the file now, while the window is closing.
    FSettings->setValue(QStringLiteral("Window/Layout"), Q(Layout.Encode()));
    FSettings->sync();
}

// ---------------------------------------------------------------------------
// Extraction

void TfrmMain::actStopExtractClick(QObject*) {
    FSession->actStopExtractClick();
}

void TfrmMain::btnExtractAllClick(QObject*) {
    FSession->btnExtractAllClick();
}

void TfrmMain::btnExtractDirClick(QObject*) {
    FSession->btnExtractDirClick();
}

void TfrmMain::btnExtractSelClick(QObject*) {
    FSession->btnExtractSelClick();
}

// ---------------------------------------------------------------------------
// Open, preview, drag out, drop, properties

const TOlvenPakEntry* TfrmMain::ListEntry(const QModelIndex& Index) const {
    return Index.isValid() ? FListModel->Entry(Index.row()) : nullptr;
}

QStringList TfrmMain::ExtractToScratch(const std::vector<const TOlvenPakEntry*>& Entries) {
    QStringList Paths;
    KeepingFocus([&] {
        for (const std::string& Path : FSession->ExtractToScratch(Entries))
            Paths << Q(Path);
    });
    return Paths;
}

void TfrmMain::livFileViewOpen(const TOlvenPakEntry& Entry) {
    KeepingFocus([&] { FSession->livFileViewOpen(Entry); });
}

// An empty answer means that nothing speaks against opening the file. Only a definite No brings
// the message; if it is not known whether there is a program, the opening is tried. The message
// names the first type, so DesktopTypesOf has to give at least one.
std::string TfrmMain::NoProgramFor(const std::string& Path) {
    // The desktop's opener may start detached and report no missing program,
    // so the lack of one is found out first.
    const QStringList Types = DesktopTypesOf(Q(Path));
    if (Hooks.HasDefaultProgram(Types) != TDefaultProgram::No)
        return {};
    return Format(str::NoDefaultProgram, {Path, S(Types.constFirst())});
}

bool TfrmMain::OpenWithDesktop(const std::string& Path) {
    return Hooks.OpenWithDesktop(QUrl::fromLocalFile(Q(Path)));
}

// True means that the opening was taken on, not that the file opened: StartOnFile reports a failed
// start itself, and a later failure arrives through its callback. Only the way through Qt returns
// its own result.
bool TfrmMain::OpenOnDesktop(const QUrl& File) {
    const QString Tool = QStandardPaths::findExecutable(QStringLiteral("xdg-open"));
    if (Tool.isEmpty())
        return QDesktopServices::openUrl(File);
    StartOnFile({Tool, File.toLocalFile()}, File.toLocalFile());
    return true;
}

bool TfrmMain::AskOpenWith(const std::string& Text) {
    return Hooks.AskOpenWith(this, Q(Text));
}

void TfrmMain::OpenWith(const std::string& Path) {
    OpenWith(Q(Path), DesktopTypesOf(Q(Path)));
}

void TfrmMain::OpenWith(const QString& File, const QStringList& Types) {
    // Names follows the order of Programs and ends with the entry for another command. With three
    // programs the choices 0 to 2 are programs and 3, equal to Programs.size(), asks for a
    // command; a cancelled, negative or larger choice ends here.
    const QList<TDesktopProgram> Programs = DesktopProgramsToOffer(Types, Hooks.DesktopDataDirs());
    QStringList Names;
    for (const TDesktopProgram& Program : Programs)
        Names << Program.Name;
    Names << S8(str::OpenWithOther);
    const std::optional<int> Chosen = Hooks.ChooseProgram(this, Names);
    if (!Chosen || *Chosen < 0 || *Chosen > Programs.size())
        return;
    TDesktopProgram Program;
    if (*Chosen < Programs.size()) {
        Program = Programs[*Chosen];
    } else {
        const std::optional<QString> Command = Hooks.AskCommand(this);
        if (!Command)
            return;
        // A typed command has no name of its own, so its trimmed text serves as the name in the
        // message below.
        Program = TDesktopProgram{Command->trimmed(), *Command};
    }
    // An empty result means that no command could be made of the program's entry, so there is
    // nothing to start and the failure is told at once.
    const QStringList Command = DesktopCommand(Program, File);
    if (Command.isEmpty())
        FSession->ShowErrorBox(Format(str::ProgramStartFailed, {S(Program.Name)}));
    else
        StartOnFile(Command, File);
}

void TfrmMain::StartOnFile(const QStringList& Command, const QString& File) {
    // Copied because the callback can run long after this call has returned. There are two ways to
    // fail: a command that does not start gives false and a reason right away, while a program
    // that starts and then fails is told through the callback.
    const std::string Path = S(File);
    QString Reason;
    const bool Started = StartWatched(
        Command,
        [this, Launches = FLaunches, Path](const QString& Why) {
            // While the lock is held the destructor cannot pass its first step, so the window is
            // still there for invokeMethod. The message is queued and not handled here, so it runs
            // on the window's own thread, and Qt drops it if the window goes first.
            std::lock_guard<std::mutex> Lock(Launches->Mutex);
            if (Launches->WindowOpen)
                QMetaObject::invokeMethod(
                    this, [this, Path, Why] { Guarded([&] { FSession->DesktopOpenFailed(Path, S(Why)); }); },
                    Qt::QueuedConnection);
        },
        Reason);
    if (!Started)
        FSession->ShowErrorBox(Format(str::ProgramStartFailed, {S(Command.constFirst())}), S(Reason));
}

QMimeData* TfrmMain::DragOut(const std::vector<const TOlvenPakEntry*>& Entries) {
    QStringList Paths;
    KeepingFocus([&] {
        for (const std::string& Path : FSession->DragOut(Entries))
            Paths << Q(Path);
    });
    // No paths, as when nothing was extracted, gives null instead of empty data, so that no drag
    // starts.
    return Paths.isEmpty() ? nullptr : FileUrlMimeData(Paths);
}

void TfrmMain::OpenDroppedVolume(const QString& Path) {
    FSession->OpenDroppedVolume(S(Path));
}

void TfrmMain::mmiCompareWithClick(QObject*) {
    FSession->mmiCompareWithClick();
}

void TfrmMain::mmiFindInContentsClick(QObject*) {
    FSession->mmiFindInContentsClick();
}

void TfrmMain::mmiPreviewClick(QObject*) {
    // The mark has already been set by whoever calls this: the action's own click or ShowPreview.
    const bool Show = mmiPreview->isChecked();
    if (Show && !pnlPreview->isVisible()) {
        // The pane takes two fifths of the list's room, the tree keeps its own.
        QList<int> Sizes = splFileView->sizes();
        // The panes are shared out anew only if the preview has less than a quarter of the list's
        // width. From 200, 500 and 0 the room is 500, so the preview gets 200 and the list 300. A
        // preview of 150 beside a list of 500 keeps its size.
        if (Sizes.size() == 3 && Sizes[2] < Sizes[1] / 4) {
            const int Room = Sizes[1] + Sizes[2];
            Sizes[2] = Room * 2 / 5;
            Sizes[1] = Room - Sizes[2];
            // The pane must be visible before setSizes, which gives no room to a hidden one.
            pnlPreview->setVisible(true);
            splFileView->setSizes(Sizes);
        }
    }
    pnlPreview->setVisible(Show);
    // A pane just shown has yet to be filled for the current row; for one just hidden this returns
    // at once.
    livFileViewChange(livFileView->selectionModel()->currentIndex());
}

void TfrmMain::livFileViewChange(const QModelIndex& Current) {
    // Nothing is previewed while the pane is off, so moving through the rows costs nothing then.
    // That is why mmiPreviewClick calls this again after showing it.
    if (!pnlPreview->isVisible())
        return;
    const TOlvenPakEntry* Entry = ListEntry(Current);
    pnlPreview->ShowEntry(FSession->VolumeFileOf(Entry), Entry, Volume().CodePage,
                          FSession->PreviewMarkOf(Entry));
}

void TfrmMain::ShowEntryProperties(const TOlvenPakEntry& Entry) {
    FSession->ShowPropertiesOf(Entry);
}

void TfrmMain::ShowVolumeProperties() {
    FSession->ShowPropertiesOf(Volume().Root());
}

void TfrmMain::pmiOpenClick(QObject*) {
    KeepingFocus([this] { FSession->pmiOpenClick(); });
}

void TfrmMain::mmiEntryPropertiesClick(QObject*) {
    FSession->mmiEntryPropertiesClick(trvFileView->hasFocus());
}

void TfrmMain::pmiPropertiesClick(QObject*) {
    FSession->pmiPropertiesClick();
}

void TfrmMain::pmiDirPropertiesClick(QObject*) {
    FSession->pmiDirPropertiesClick();
}

// ---------------------------------------------------------------------------
// What the session asks of the window

void TfrmMain::SetText(logic::TTextItem Item, const std::string& Text) {
    using logic::TTextItem;
    switch (Item) {
    case TTextItem::Caption:
        return setWindowTitle(Q(Text));
    case TTextItem::edtFileName:
        return edtFileName->setText(Q(Text));
    case TTextItem::edtRootPath:
        return edtRootPath->setText(Q(Text));
    case TTextItem::stbStatus:
        return FStatusPanel->setText(Q(Text));
    case TTextItem::stbResult:
        return FResultPanel->setText(Q(Text));
    }
}

// SetEnabled and OnWmDoLoad use the result without testing it, so a new value of TControl needs a
// case here. The stop command has an action and a button; the button stands for it.
QWidget* TfrmMain::ControlWidget(logic::TControl Control) const {
    using logic::TControl;
    switch (Control) {
    case TControl::btnFileName:
        return btnFileName;
    case TControl::trvFileView:
        return trvFileView;
    case TControl::livFileView:
        return livFileView;
    case TControl::edtRootPath:
        return edtRootPath;
    case TControl::btnRootPath:
        return btnRootPath;
    case TControl::btnExtractAll:
        return btnExtractAll;
    case TControl::btnExtractDir:
        return btnExtractDir;
    case TControl::btnExtractSel:
        return btnExtractSel;
    case TControl::actStopExtract:
        return btnStop;
    }
    return nullptr;
}

void TfrmMain::SetEnabled(logic::TControl Control, bool Enabled) {
    if (Control == logic::TControl::actStopExtract) {
        actStopExtract->setEnabled(Enabled);
        return ShowStop(Enabled);
    }
    // The focus has to be looked at before the widget is turned off, since that takes it away.
    // Only the first one is remembered: as the controls go off one after another, the focus passes
    // along them, and the later holders do not replace the one the user was in.
    QWidget* Widget = ControlWidget(Control);
    // The control that had the focus when the busy window turned it off gets
    // it back when it is turned on (the focus passes to the next ones meanwhile).
    if (!Enabled && !FFocusBeforeBusy && Widget->hasFocus())
        FFocusBeforeBusy = Widget;
    Widget->setEnabled(Enabled);
    // While Stop is visible it holds the focus, and the remembered control is left for ShowStop.
    // The focus thus returns at whichever comes last, the control turned on or Stop hidden.
    if (Enabled && Widget == FFocusBeforeBusy && !btnStop->isVisible()) {
        FFocusBeforeBusy = nullptr;
        if (Widget->isVisible())
            Widget->setFocus(Qt::OtherFocusReason);
    }
}

void TfrmMain::ShowStop(bool Show) {
    if (Show == btnStop->isVisible())
        return;
    if (Show) {
        // A control that stays on during the work is not noticed by SetEnabled, so its focus is
        // remembered here, before Stop takes it. A widget of another window, such as a dialog, is
        // not recorded.
        QWidget* Focused = QApplication::focusWidget();
        if (!FFocusBeforeBusy && Focused != nullptr && isAncestorOf(Focused))
            FFocusBeforeBusy = Focused;
        btnStop->show();
        btnStop->setFocus(Qt::OtherFocusReason);
        return;
    }
    btnStop->hide();
    // A control that stayed on gets its focus back here; one turned off, once
    // it is on again.
    if (FFocusBeforeBusy && FFocusBeforeBusy->isEnabled()) {
        if (FFocusBeforeBusy->isVisible())
            FFocusBeforeBusy->setFocus(Qt::OtherFocusReason);
        FFocusBeforeBusy = nullptr;
    }
}

void TfrmMain::ViewsChanging() {
    // Frozen until the new tree is shown: the old nodes go meanwhile, and
    // the log dialog may be up in between.
    trvFileView->setUpdatesEnabled(false);
    // Each view is frozen on its own and thawed on its own: TreeChanged and ListChanged both have
    // to follow, or the view left out stays unpainted and its model in the middle of an update.
    livFileView->setUpdatesEnabled(false);
    FTreeModel->BeginUpdate();
    FListModel->BeginUpdate();
}

void TfrmMain::TreeChanged() {
    FTreeModel->RowsChanged();
    trvFileView->setUpdatesEnabled(true);
}

void TfrmMain::SelectNode(const TOlvenPakEntry& Node, bool Expand) {
    const QModelIndex Index = FTreeModel->IndexOfEntry(&Node);
    if (!Index.isValid())
        return;
    // The cast holds because CreateTreeView makes this view as a TTreeView. Without Expand,
    // scrollTo also opens the parents of the node so that it can be seen.
    if (Expand)
        static_cast<TTreeView*>(trvFileView)->ExpandBelow(Index);
    else
        trvFileView->scrollTo(Index);
    // A change of the current node sends currentChanged, so the session gets its trvFileViewChange
    // before this call returns. If the node is already the current one, nothing is sent.
    trvFileView->selectionModel()->setCurrentIndex(Index, QItemSelectionModel::ClearAndSelect);
}

void TfrmMain::NodeImagesChanged(const TOlvenPakEntry* Previous, const TOlvenPakEntry* Current) {
    FTreeModel->ImagesChanged(Previous, Current);
}

void TfrmMain::ListChanged() {
    QHeaderView* Columns = livFileView->horizontalHeader();
    // Read before RowsChanged, which may add or remove columns; the comparison below then sets a
    // width only when columns have been added, and a width the user gave stays at later updates.
    const int WasShown = Columns->count();
    FListModel->RowsChanged();
    livFileView->setUpdatesEnabled(true);
    // The match column comes last, as wide as the font makes it.
    if (FSession->List().ShowsContentMatches() && Columns->count() > WasShown) {
        // The measuring function is left empty here, unlike in ListColumnWidth, so
        // AddedColumnWidth has to manage with the two font sizes.
        const QFontMetrics Metrics(livFileView->font());
        Columns->resizeSection(
            Columns->count() - 1,
            logic::AddedColumnWidth(
                logic::TListRows::colMatch,
                {QFontInfo(livFileView->font()).pixelSize(), Metrics.averageCharWidth(), {}}));
    }
    // The view's own sorting is off, so the indicator is only the arrow; the rows already come in
    // order from the model.
    const int Sorted = FListModel->SortColumn();
    Columns->setSortIndicatorShown(Sorted != TEntryListModel::NoSort);
    if (Sorted != TEntryListModel::NoSort)
        Columns->setSortIndicator(Sorted, FListModel->SortOrder());
}

void TfrmMain::SelectRow(int Row) {
    const QModelIndex Index = FListModel->index(Row, 0);
    // Setting the current row also brings the preview up to date through livFileViewChange, and
    // the Rows flag selects the whole row and not just the first cell.
    livFileView->selectionModel()->setCurrentIndex(Index, QItemSelectionModel::ClearAndSelect |
                                                              QItemSelectionModel::Rows);
    livFileView->scrollTo(Index);
}

// The numbers come in the selection model's order, which need not be that of the rows.
std::vector<int> TfrmMain::SelectedRows() {
    std::vector<int> Rows;
    for (const QModelIndex& Row : livFileView->selectionModel()->selectedRows())
        Rows.push_back(Row.row());
    return Rows;
}

int TfrmMain::CurrentRow() {
    const QModelIndex Current = livFileView->selectionModel()->currentIndex();
    return Current.isValid() ? Current.row() : -1;
}

void TfrmMain::SetProgress(std::int64_t Position, std::int64_t Maximum) {
    // Positions are 64-bit and the bar counts in int, so BarSteps turns them into steps that fit.
    // The maximum is set first: going from a maximum of 100 to 500 with position 300, the bar
    // would ignore 300 under the old maximum.
    const logic::TBarSteps Bar = logic::BarSteps(Position, Maximum);
    prbExtract->setMaximum(Bar.Maximum);
    prbExtract->setValue(Bar.Position);
}

void TfrmMain::ShowFind(bool Show) {
    if (Show) {
        edtFind->show();
        edtFind->setFocus(Qt::ShortcutFocusReason);
        edtFind->selectAll();
        return;
    }
    edtFind->hide();
    {
        // Clearing the text would send textChanged and lead back to the session through
        // edtFindChange while it is closing the field.
        const QSignalBlocker Quiet(edtFind);
        edtFind->clear();
    }
    // The focus event that follows lets SelectCurrentRow select a row if none is selected.
    livFileView->setFocus();
}

void TfrmMain::ShowRecent(const std::vector<std::string>& Captions) {
    mmiRecent->clear();
    // Captions and paths belong together by their place, and the loop stops at the shorter of the
    // two. The path is copied into the function below because the list may have changed by the
    // time the item is clicked.
    const std::vector<std::string>& Paths = FSession->Recent().Paths();
    for (std::size_t I = 0; I < Captions.size() && I < Paths.size(); ++I) {
        QAction* Item = mmiRecent->addAction(Q(Captions[I]));
        const QString Path = Q(Paths[I]);
        connect(Item, &QAction::triggered, this,
                [this, Path] { Guarded([this, Path] { mmiRecentClick(Path); }); });
    }
    mmiRecent->setEnabled(!Captions.empty());
}

void TfrmMain::StoreRecent(const std::vector<std::string>& Paths) {
    QStringList Stored;
    for (const std::string& Path : Paths)
        Stored << Q(Path);
    FSettings->setValue(QStringLiteral("RecentVolumes"), Stored);
}

void TfrmMain::ShowLog(const std::vector<std::string>& Lines) {
    QStringList Text;
    for (const std::string& Line : Lines)
        Text << Q(Line);
    // Made at the first showing and used again after that, with its text replaced, so a second log
    // never shows lines of the first. The dialog sets the pointer back to null when it is
    // destroyed.
    if (dlgLog == nullptr)
        dlgLog = new TdlgLog(this);
    dlgLog->redLog->setPlainText(Text.join(QLatin1Char('\n')));
    Hooks.ShowLogModal(*dlgLog);
}

void TfrmMain::MessageBox(const std::string& Text) {
    Hooks.MessageBox(this, Q(Text));
}

void TfrmMain::ShowProperties(logic::TPropertiesText Text) {
    // The default hook shows this dialog and returns at once, so it cannot live on the stack. It
    // deletes itself when closed, or goes with the window as its child, and must not be used after
    // the hook has been called.
    auto* Dialog = new TdlgProperties(Text, this);
    Dialog->setAttribute(Qt::WA_DeleteOnClose);
    Hooks.ShowProperties(*Dialog);
}

void TfrmMain::ErrorBox(const std::string& Title, const std::string& Text) {
    Hooks.ErrorBox(Q(Title), Q(Text), QString());
}

void TfrmMain::ErrorBox(const std::string& Title, const std::string& Text, const std::string& Detail) {
    Hooks.ErrorBox(Q(Title), Q(Text), Q(Detail));
}

void TfrmMain::AboutBox(const std::string& Title, const std::string& Text) {
    Hooks.AboutBox(Q(Title), Q(Text));
}

std::optional<std::string> TfrmMain::AskVolumeFile() {
    PrepareOpenDialog();
    const std::optional<QString> Chosen = Hooks.OpenDialog(*dlgFileName);
    if (!Chosen)
        return std::nullopt;
    return S(*Chosen);
}

void TfrmMain::ShowComparison(const logic::TComparisonBar& Bar) {
    // Read before Show changes it. isHidden tells whether the bar itself was turned off, also
    // while the whole window is not on the screen, where isVisible would be false in any case.
    const bool Starting = Bar.Shown && pnlCompare->isHidden();
    pnlCompare->Show(Bar);
    QHeaderView* Columns = livFileView->horizontalHeader();
    // The column gets its width only as a comparison starts, so later updates of the bar keep a
    // width the user has set. If the model has not added the column yet, there is nothing to size.
    if (Starting && Columns->count() > TEntryListModel::colChange) {
        const QFontMetrics Metrics(livFileView->font());
        Columns->resizeSection(
            TEntryListModel::colChange,
            logic::AddedColumnWidth(
                logic::TListRows::colChange,
                {QFontInfo(livFileView->font()).pixelSize(), Metrics.averageCharWidth(), {}}));
    }
}

std::optional<logic::TContentQuery> TfrmMain::AskContentQuery(const logic::TContentQuery& Last) {
    // The dialog starts from the last query. It lives on the stack, which works because its hook
    // returns only after the dialog has been answered, and the query is read while it still
    // exists.
    TdlgContentSearch Dialog(Last, this);
    if (!Hooks.ContentSearchDialog(Dialog))
        return std::nullopt;
    return Dialog.Query();
}

void TfrmMain::ShowPreview() {
    if (mmiPreview->isChecked())
        return;
    mmiPreview->setChecked(true);
    mmiPreviewClick(mmiPreview);
}

std::optional<std::string> TfrmMain::AskFolder(const std::string& Title, const std::string& Initial) {
    const std::optional<QString> Picked = Hooks.FolderDialog(this, Q(Title), Q(Initial));
    if (!Picked)
        return std::nullopt;
    return S(*Picked);
}

void TfrmMain::SetClipboardText(const std::string& Text) {
    QGuiApplication::clipboard()->setText(Q(Text));
}

// This goes through closeEvent like the title bar's button, so the session is asked once more and
// the layout is saved on this way too.
void TfrmMain::CloseWindow() {
    close();
}

// The call is queued even from the window's own thread, so the task runs later from the event loop
// and not inside this call. It may therefore be used from another thread. Like a control's
// handler, the task runs through Guarded.
void TfrmMain::PostToWindow(std::function<void()> Task) {
    // Dropped with the window: a task never outlives what it refers to.
    QMetaObject::invokeMethod(
        this, [this, Task = std::move(Task)] { Guarded(Task); }, Qt::QueuedConnection);
}

// Done is looked at again only after events have been handled, and the loop sleeps while there are
// none. Whatever makes Done true on another thread must also wake the window, for instance with
// PostToWindow. Clicks and keys are handled meanwhile, so handlers can run inside this call. If
// Done is true at the start, no event is processed.
void TfrmMain::RunEventsUntil(const std::function<bool()>& Done) {
    QEventLoop Loop;
    while (!Done())
        Loop.processEvents(QEventLoop::WaitForMoreEvents);
}

} // namespace olven::viewer::qt
