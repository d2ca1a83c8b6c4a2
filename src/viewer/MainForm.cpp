#include "MainForm.h"

#include "EntryCheck.h"
#include "Extract.h"
#include "Format.h"
#include "Properties.h"
#include "Strings.h"

#include <QAction>
#include <QApplication>
#include <QDesktopServices>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QMouseEvent>
#include <QProgressBar>
#include <QPushButton>
#include <QSplitter>
#include <QStatusBar>
#include <QTableView>
#include <QTreeView>

#include <algorithm>
#include <exception>

namespace olven::viewer {

TfrmMain* frmMain = nullptr;

namespace {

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
    Final();
}

// Column widths of the list, left to right, and the narrowest each may get.
constexpr int ColumnWidths[TEntryListModel::ColumnCount] = {250, 100, 60, 60, 150, 150, 150};
constexpr int ColumnMinimumWidths[TEntryListModel::ColumnCount] = {5, 5, 5, 0, 5, 5, 5};

// The tree view, with "*" (expand everything below the current node) held to
// TreeExpandDepthLimit levels.
class TTreeView : public QTreeView {
public:
    TTreeView(TEntryTreeModel& Model, QWidget* Parent) : QTreeView(Parent), FModel(Model) {}

protected:
    void keyPressEvent(QKeyEvent* Event) override {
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
        const QItemSelectionModel::SelectionFlags Command = QTreeView::selectionCommand(Index, Event);
        if (!Index.isValid() || (Command & QItemSelectionModel::Deselect))
            return QItemSelectionModel::NoUpdate;
        return Command;
    }

public:
    void ExpandBelow(const QModelIndex& Index) {
        const int Levels = TreeExpandDepthLimit - FModel.NodeDepth(FModel.NodeOf(Index));
        if (Levels >= 0)
            expandRecursively(Index, Levels);
    }

private:
    TEntryTreeModel& FModel;
};

// A label whose accelerator only moves the focus to its buddy; a plain
// QLabel would also click a buddy button.
class TFocusLabel : public QLabel {
public:
    using QLabel::QLabel;

protected:
    bool event(QEvent* Event) override {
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

TfrmMain::TfrmMain(const std::vector<std::string>& Arguments, TFileSystem& FileSystem, QWidget* Parent)
    : QMainWindow(Parent), FFileSystem(FileSystem), FArguments(Arguments) {
    setObjectName(QStringLiteral("frmMain"));
    CreateControls();
    CreateMenu();
    InstallDefaultHooks();
    FormCreate();
}

TfrmMain::~TfrmMain() {
    FormDestroy();
    if (frmMain == this)
        frmMain = nullptr;
}

void TfrmMain::CreateControls() {
    setWindowTitle(QStringLiteral("Olven - PAK Viewer"));
    imgFileView = new TImageList(this);

    auto* Client = new QWidget(this);
    Client->setObjectName(QStringLiteral("frmMainClient"));
    setCentralWidget(Client);

    lblFileName = new TFocusLabel(QStringLiteral("&File name:"), Client);
    lblFileName->setObjectName(QStringLiteral("lblFileName"));
    edtFileName = new QLineEdit(Client);
    edtFileName->setObjectName(QStringLiteral("edtFileName"));
    edtFileName->setReadOnly(true);
    edtFileName->setFocusPolicy(Qt::ClickFocus);
    QPalette ReadOnly = edtFileName->palette();
    ReadOnly.setColor(QPalette::Base, ReadOnly.color(QPalette::Button));
    edtFileName->setPalette(ReadOnly);
    btnFileName = new QPushButton(QStringLiteral("..."), Client);
    btnFileName->setObjectName(QStringLiteral("btnFileName"));
    lblFileName->setBuddy(btnFileName);

    dlgFileName = new QFileDialog(this);
    dlgFileName->setObjectName(QStringLiteral("dlgFileName"));
    dlgFileName->setAcceptMode(QFileDialog::AcceptOpen);
    dlgFileName->setFileMode(QFileDialog::ExistingFile);
    dlgFileName->setDefaultSuffix(QStringLiteral("pak"));
    // "*.*" would leave out names without a dot here, so all files are "*".
    dlgFileName->setNameFilters({QStringLiteral("Olven Volumes (*.pak)"), QStringLiteral("All Files (*)")});
    dlgFileName->selectNameFilter(QStringLiteral("Olven Volumes (*.pak)"));
    dlgFileName->setFilter(dlgFileName->filter() | QDir::Hidden | QDir::System);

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
    trvFileView->setUniformRowHeights(true);
    trvFileView->setItemsExpandable(true);
    trvFileView->setSortingEnabled(false);
    trvFileView->setEditTriggers(QAbstractItemView::NoEditTriggers);
    trvFileView->setSelectionMode(QAbstractItemView::SingleSelection);
    trvFileView->setSelectionBehavior(QAbstractItemView::SelectRows);
    trvFileView->setAllColumnsShowFocus(true);
    trvFileView->setIconSize(QSize(TImageList::ImageSize, TImageList::ImageSize));
    trvFileView->setMinimumWidth(30);

    FListModel = new TEntryListModel(*imgFileView, this);
    livFileView = new QTableView(splFileView);
    livFileView->setObjectName(QStringLiteral("livFileView"));
    livFileView->setModel(FListModel);
    livFileView->setShowGrid(true);
    livFileView->setWordWrap(false);
    livFileView->setSortingEnabled(false);
    livFileView->setTabKeyNavigation(false);
    livFileView->setEditTriggers(QAbstractItemView::NoEditTriggers);
    livFileView->setSelectionMode(QAbstractItemView::ExtendedSelection);
    livFileView->setSelectionBehavior(QAbstractItemView::SelectRows);
    livFileView->setIconSize(QSize(TImageList::ImageSize, TImageList::ImageSize));
    livFileView->setMinimumWidth(30);
    QHeaderView* Rows = livFileView->verticalHeader();
    Rows->hide();
    Rows->setSectionResizeMode(QHeaderView::Fixed);
    Rows->setDefaultSectionSize(std::max(TImageList::ImageSize + 2, fontMetrics().height() + 4));
    QHeaderView* Columns = livFileView->horizontalHeader();
    Columns->setSectionsClickable(false);
    Columns->setSortIndicatorShown(false);
    Columns->setHighlightSections(false);
    Columns->setSectionsMovable(false);
    Columns->setStretchLastSection(false);
    Columns->setMinimumSectionSize(0);
    Columns->setSectionResizeMode(QHeaderView::Interactive);
    for (int Column = 0; Column < TEntryListModel::ColumnCount; ++Column)
        Columns->resizeSection(Column, ColumnWidths[Column]);
    connect(Columns, &QHeaderView::sectionResized, this, [Columns](int Column, int, int NewSize) {
        if (Column >= 0 && Column < TEntryListModel::ColumnCount && NewSize < ColumnMinimumWidths[Column])
            Columns->resizeSection(Column, ColumnMinimumWidths[Column]);
    });
    livFileView->viewport()->installEventFilter(this);

    // Rows and tree nodes are dragged out as extracted copies; nothing is
    // dropped onto the views themselves.
    for (QAbstractItemView* View :
         {static_cast<QAbstractItemView*>(trvFileView), static_cast<QAbstractItemView*>(livFileView)}) {
        View->setDragEnabled(true);
        View->setDragDropMode(QAbstractItemView::DragOnly);
        View->setDefaultDropAction(Qt::CopyAction);
    }
    FListModel->OnDragOut = [this](const QModelIndexList& Indexes) {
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
        const TOlvenPakEntry* Entry = Indexes.isEmpty() ? nullptr : FTreeModel->EntryOf(Indexes.constFirst());
        return Entry == nullptr ? nullptr : DragOut({Entry});
    };

    pnlPreview = new TPreviewPane(FFileSystem, splFileView);
    pnlPreview->setObjectName(QStringLiteral("pnlPreview"));
    pnlPreview->setMinimumWidth(30);
    pnlPreview->hide();

    splFileView->addWidget(trvFileView);
    splFileView->addWidget(livFileView);
    splFileView->addWidget(pnlPreview);
    splFileView->setStretchFactor(0, 0);
    splFileView->setStretchFactor(1, 1);
    splFileView->setSizes({225, 429});
    auto* PanelLayout = new QHBoxLayout(pnlFileView);
    PanelLayout->setContentsMargins(0, 0, 0, 0);
    PanelLayout->addWidget(splFileView);

    lblRootPath = new TFocusLabel(QStringLiteral("&Root path:"), Client);
    lblRootPath->setObjectName(QStringLiteral("lblRootPath"));
    edtRootPath = new QLineEdit(Client);
    edtRootPath->setObjectName(QStringLiteral("edtRootPath"));
    btnRootPath = new QPushButton(QStringLiteral("..."), Client);
    btnRootPath->setObjectName(QStringLiteral("btnRootPath"));
    lblRootPath->setBuddy(btnRootPath);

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

    stbStatus = new QStatusBar(this);
    stbStatus->setObjectName(QStringLiteral("stbStatus"));
    stbStatus->setSizeGripEnabled(true);
    FStatusPanel = new QLabel(stbStatus);
    FStatusPanel->setObjectName(QStringLiteral("stbStatusPanel"));
    stbStatus->addWidget(FStatusPanel, 1);
    setStatusBar(stbStatus);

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

    setTabOrder(btnFileName, trvFileView);
    setTabOrder(trvFileView, livFileView);
    setTabOrder(livFileView, edtRootPath);
    setTabOrder(edtRootPath, btnRootPath);
    setTabOrder(btnRootPath, btnExtractAll);
    setTabOrder(btnExtractAll, btnExtractDir);
    setTabOrder(btnExtractDir, btnExtractSel);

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
    connect(trvFileView->selectionModel(), &QItemSelectionModel::currentChanged, this,
            [this](const QModelIndex& Current) { Guarded([this, Current] { trvFileViewChange(Current); }); });
    connect(livFileView->selectionModel(), &QItemSelectionModel::currentChanged, this,
            [this](const QModelIndex& Current) { Guarded([this, Current] { livFileViewChange(Current); }); });
    // A reset of the list leaves no current row behind without saying so.
    connect(FListModel, &QAbstractItemModel::modelReset, pnlPreview, &TPreviewPane::Clear);

    setAcceptDrops(true);
    installEventFilter(new TVolumeDropFilter(
        this, [this](const QString& Path) { Guarded([this, Path] { OpenDroppedVolume(Path); }); }));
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
    mmiView = new QMenu(QStringLiteral("&View"), menMain);
    mmiView->setObjectName(QStringLiteral("mmiView"));
    mmiPreview = new QAction(QStringLiteral("&Preview"), this);
    mmiPreview->setObjectName(QStringLiteral("mmiPreview"));
    mmiPreview->setCheckable(true);
    mmiPreview->setShortcut(QKeySequence(Qt::Key_F3));
    // Open acts on the list's current row, Properties on it or, from the
    // tree, on the selected directory; the root node stands for the volume.
    mmiEntryOpen = new QAction(QStringLiteral("&Open"), this);
    mmiEntryOpen->setObjectName(QStringLiteral("mmiEntryOpen"));
    mmiEntryProperties = new QAction(QStringLiteral("P&roperties"), this);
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
    connect(mmiEntryOpen, &QAction::triggered, this,
            [this] { Guarded([this] { mmiEntryOpenClick(mmiEntryOpen); }); });
    connect(mmiEntryProperties, &QAction::triggered, this,
            [this] { Guarded([this] { mmiEntryPropertiesClick(mmiEntryProperties); }); });

    // Client area 673 x 428 below the menu bar. The minimum of 640 x 480 is
    // the outer size, frame included (4 pixels each side and a 26-pixel
    // caption at 96 dots per inch).
    resize(673, 428 + menMain->sizeHint().height());
    setMinimumSize(640 - 8, 480 - 34);
}

void TfrmMain::InstallDefaultHooks() {
    Hooks.ShowLogModal = [](TdlgLog& Dialog) { Dialog.exec(); };
    Hooks.MessageBox = [](QWidget* Owner, const QString& Text) {
        QMessageBox Box(QMessageBox::NoIcon, QString(), Text, QMessageBox::Ok, Owner);
        Box.exec();
    };
    Hooks.AboutBox = [](const QString& Caption, const QString& Text) {
        QMessageBox Box(QMessageBox::NoIcon, Caption, Text, QMessageBox::Ok);
        Box.exec();
    };
    Hooks.ErrorBox = [this](const QString& Caption, const QString& Text) {
        QMessageBox Box(QMessageBox::Critical, Caption, Text, QMessageBox::Ok, this);
        Box.exec();
    };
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
    Hooks.OpenWithDesktop = [](const QUrl& File) { return QDesktopServices::openUrl(File); };
    Hooks.ShowProperties = [](TdlgProperties& Dialog) { Dialog.show(); };
}

// ---------------------------------------------------------------------------
// Start-up and end

void TfrmMain::FormCreate() {
    FVolume = std::make_unique<TOlvenPakVolume>(FFileSystem);
    FVolume->OnMessage = [this](int Kind, const std::string& Text) { VolumeMessage(Kind, Text); };
    FListModel->SetCodePage(&FVolume->CodePage);
    FLog.clear();
    ResetLog();
    FBrowsePath.clear();
    FOptions = ParseCommandLine(FArguments);
    QCoreApplication::postEvent(this, new QEvent(DoLoadEvent));
}

void TfrmMain::FormDestroy() {
    // The views hold references into the tree; empty them before it goes.
    if (FTreeModel != nullptr)
        FTreeModel->Clear();
    if (FListModel != nullptr) {
        FListModel->Clear();
        FListModel->SetCodePage(nullptr);
    }
    FVolume.reset();
    FLog.clear();
}

void TfrmMain::mmiExitClick(QObject*) {
    close();
}

void TfrmMain::mmiAboutClick(QObject*) {
    const QString Text = Title() + QStringLiteral("\n\n") + QString::fromUtf8(str::AboutVersion) +
                         QStringLiteral("\n") + QString::fromUtf8(str::AboutNotice);
    Hooks.AboutBox(Title(), Text);
}

bool TfrmMain::event(QEvent* Event) {
    if (Event->type() == DoLoadEvent) {
        Guarded([this] { OnWmDoLoad(); });
        return true;
    }
    return QMainWindow::event(Event);
}

void TfrmMain::OnWmDoLoad() {
    btnFileNameClick(nullptr);
    if (!FOptions.ExtractAll)
        return;
    btnExtractAllClick(nullptr);
    mmiExitClick(nullptr);
}

void TfrmMain::Guarded(const std::function<void()>& Handler) {
    try {
        Handler();
    } catch (const std::exception& Error) {
        ShowErrorBox(QString::fromStdString(Error.what()));
    } catch (...) {
        ShowErrorBox(QString::fromUtf8(str::UnknownError));
    }
}

void TfrmMain::ShowErrorBox(const QString& Message) {
    Hooks.ErrorBox(Title(), Q(ErrorBoxText(S(Message))));
}

// ---------------------------------------------------------------------------
// Busy state

void TfrmMain::EnableControls(bool Enable) {
    for (QWidget* Control : {static_cast<QWidget*>(btnFileName), static_cast<QWidget*>(trvFileView),
                             static_cast<QWidget*>(livFileView), static_cast<QWidget*>(edtRootPath),
                             static_cast<QWidget*>(btnRootPath), static_cast<QWidget*>(btnExtractAll),
                             static_cast<QWidget*>(btnExtractDir), static_cast<QWidget*>(btnExtractSel)})
        Control->setEnabled(Enable);
}

// ---------------------------------------------------------------------------
// Message log

void TfrmMain::ResetLog() {
    FLog.clear();
}

void TfrmMain::VolumeMessage(int Kind, const std::string& Text) {
    switch (Kind) {
    case mkError:
        FLog.append(Q(Format(str::LogError, {Text})));
        break;
    case mkWarning:
        FLog.append(Q(Format(str::LogWarning, {Text})));
        break;
    case mkHint:
        FLog.append(Q(Format(str::LogHint, {Text})));
        break;
    default:
        FLog.append(Q(Text));
        break;
    }
}

void TfrmMain::ShowLog() {
    if (FLog.isEmpty())
        return;
    if (dlgLog == nullptr)
        dlgLog = new TdlgLog(this);
    dlgLog->redLog->setPlainText(FLog.join(QLatin1Char('\n')));
    Hooks.ShowLogModal(*dlgLog);
}

// ---------------------------------------------------------------------------
// Opening and closing

void TfrmMain::BeginViewUpdates() {
    trvFileView->setUpdatesEnabled(false);
    livFileView->setUpdatesEnabled(false);
    FTreeModel->BeginUpdate();
    FListModel->BeginUpdate();
}

void TfrmMain::EndViewUpdates() {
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
    EnableControls(false);
    TryFinally([&] { OpenVolume(Sender); }, [&] { SelectFirstNode(); });
}

void TfrmMain::OpenVolume(QObject* Sender) {
    std::string VolumePath;
    if (Sender == nullptr) {
        VolumePath = FOptions.FileName;
        edtRootPath->setText(Q(FOptions.RootPath));
        if (VolumePath.empty() || !FFileSystem.FileExists(VolumePath))
            return;
    } else {
        const std::optional<QString> Chosen = Hooks.OpenDialog(*dlgFileName);
        if (!Chosen)
            return;
        VolumePath = S(*Chosen);
        edtRootPath->setText(Q(RootPathOnOpen(S(edtFileName->text()), S(edtRootPath->text()), VolumePath)));
    }
    LoadVolume(VolumePath);
}

void TfrmMain::LoadVolume(const std::string& VolumePath) {
    SetStatusText(QString());
    edtFileName->setText(Q(VolumePath));
    BeginViewUpdates();
    TryFinally(
        [&] {
            ClearViews();
            ResetLog();
            FVolume->Open(VolumePath);
            AddTreeNodes(TEntryTreeModel::NoNode, FVolume->Root());
            ShowLog();
        },
        [&] { EndViewUpdates(); });
}

void TfrmMain::SelectFirstNode() {
    EnableControls(true);
    const QModelIndex First = FTreeModel->index(0, 0);
    if (!First.isValid())
        return;
    static_cast<TTreeView*>(trvFileView)->ExpandBelow(First);
    trvFileView->selectionModel()->setCurrentIndex(First, QItemSelectionModel::ClearAndSelect);
}

void TfrmMain::mmiOpenClick(QObject*) {
    if (FExtracting)
        return;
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
            edtRootPath->setText(Q(RootPathOnClose(S(edtFileName->text()), S(edtRootPath->text()))));
            edtFileName->clear();
        },
        [&] { EndViewUpdates(); });
}

void TfrmMain::btnRootPathClick(QObject*) {
    if (BrowseForFolder(this, FBrowsePath, QString(), FBrowsePath))
        edtRootPath->setText(FBrowsePath);
}

bool TfrmMain::BrowseForFolder(QWidget* Owner, QString& Path, const QString& Caption,
                               const QString& InitialPath) {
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
    // Depth-first with a work list instead of recursion: each node is added
    // before its children and siblings keep their stored order.
    struct TWork {
        int Parent;
        const TOlvenPakEntry* Entry;
    };
    std::vector<TWork> Work{{ParentNode, &Entry}};
    FTreeModel->BeginUpdate();
    TryFinally(
        [&] {
            while (!Work.empty()) {
                const TWork Item = Work.back();
                Work.pop_back();
                if (!Item.Entry->IsDirectory())
                    continue;
                const std::string& Name = Item.Entry->Data.Name;
                QString Caption;
                if (!Name.empty())
                    Caption = DisplayName(FVolume->CodePage, Name);
                else
                    Caption = QString::fromUtf8(Item.Parent == TEntryTreeModel::NoNode ? str::NodeRoot
                                                                                       : str::NodeUnnamed);
                const int Node = FTreeModel->AddNode(Item.Parent, Item.Entry, Caption);
                for (std::int32_t I = Item.Entry->Count() - 1; I >= 0; --I) {
                    const TOlvenPakEntry* Child = Item.Entry->Items(I);
                    if (Child->IsDirectory())
                        Work.push_back({Node, Child});
                }
            }
        },
        [&] { FTreeModel->EndUpdate(); });
}

void TfrmMain::SetStatusText(const QString& Text) {
    FStatusPanel->setText(Text);
}

QString TfrmMain::StatusText() const {
    return FStatusPanel->text();
}

void TfrmMain::trvFileViewChange(const QModelIndex& Node) {
    FListModel->Clear();
    FTreeModel->SetSelectedNode(FTreeModel->NodeOf(Node));
    const TOlvenPakEntry* Entry = FTreeModel->EntryOf(Node);
    if (Entry == nullptr) {
        SetStatusText(QString());
        return;
    }
    const std::int64_t Directories = static_cast<std::int64_t>(CountDirectories(*Entry)) - 1;
    const std::int64_t Files = CountFiles(*Entry);
    const std::uint64_t Bytes = CountBytes(*Entry);
    SetStatusText(
        Q(Format(str::StatusLine, {FormatNumber(Directories), FormatNumber(Files), FormatNumber(Bytes)})));
    FillFileList(*Entry);
}

void TfrmMain::FillFileList(const TOlvenPakEntry& Entry) {
    const std::int32_t Count = Entry.Count();
    const bool Tracking = Count >= 1000;
    if (Tracking) {
        prbExtract->setValue(0);
        prbExtract->setMaximum(Count);
    }
    livFileView->setUpdatesEnabled(false);
    FListModel->BeginUpdate();
    FListModel->Reserve(Count);
    TryFinally(
        [&] {
            for (std::int32_t I = 0; I < Count; ++I) {
                FListModel->Append(Entry.Items(I));
                // The bar repaints itself at once whenever the step shows.
                if (Tracking)
                    prbExtract->setValue(prbExtract->value() + 1);
            }
        },
        [&] {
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
    if (!Entry->IsDirectory()) {
        livFileViewOpen(*Entry);
        return;
    }
    for (int Node = 0; Node < FTreeModel->NodeCount(); ++Node) {
        if (FTreeModel->NodeEntry(Node) != Entry)
            continue;
        const QModelIndex Index = FTreeModel->IndexOfNode(Node);
        trvFileView->scrollTo(Index);
        trvFileView->selectionModel()->setCurrentIndex(Index, QItemSelectionModel::ClearAndSelect);
        return;
    }
}

bool TfrmMain::eventFilter(QObject* Watched, QEvent* Event) {
    // A double click of the left button, as the list's own double-click event.
    if (Watched == livFileView->viewport() && Event->type() == QEvent::MouseButtonDblClick &&
        static_cast<QMouseEvent*>(Event)->button() == Qt::LeftButton) {
        Guarded([this] { livFileViewDblClick(livFileView); });
        return true;
    }
    return QMainWindow::eventFilter(Watched, Event);
}

// ---------------------------------------------------------------------------
// Extraction

void TfrmMain::ExtractEntry(const TOlvenPakEntry& Entry) {
    ExtractEntryBelow(Entry, S(edtRootPath->text()));
}

std::string TfrmMain::ExtractEntryBelow(const TOlvenPakEntry& Entry, const std::string& RootPath) {
    TExtractor Extractor(FFileSystem);
    Extractor.RootPath = RootPath;
    Extractor.VolumeFileName = S(edtFileName->text());
    Extractor.CodePage = FVolume->CodePage;
    Extractor.OnMessage = [this](int Kind, const std::string& Text) { VolumeMessage(Kind, Text); };
    Extractor.OnProgress = [this](const TOlvenPakEntry&) {
        prbExtract->setValue(prbExtract->value() + 1);
        if (Hooks.ExtractProgress)
            Hooks.ExtractProgress();
        QCoreApplication::processEvents(QEventLoop::AllEvents);
    };
    Extractor.ExtractEntry(Entry);
    std::string Target;
    if (!Extractor.TargetPath(Entry, Target))
        Target.clear();
    return Target;
}

void TfrmMain::ExtractCommand(const std::function<void()>& Body) {
    EnableControls(false);
    prbExtract->setValue(0);
    FExtracting = true;
    TryFinally(Body, [&] {
        FExtracting = false;
        EnableControls(true);
        prbExtract->setValue(0);
    });
}

void TfrmMain::btnExtractAllClick(QObject*) {
    ExtractCommand([&] {
        const TOlvenPakEntry& Root = FVolume->Root();
        if (Root.Count() < 1) {
            Hooks.MessageBox(this, QString::fromUtf8(str::NothingToDo));
            return;
        }
        const std::int32_t Files = CountFiles(Root);
        prbExtract->setMaximum(Files == 0 ? 1 : Files);
        ResetLog();
        ExtractEntry(Root);
        ShowLog();
    });
}

void TfrmMain::btnExtractDirClick(QObject*) {
    ExtractCommand([&] {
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
        ExtractEntry(*Entry);
        ShowLog();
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
        std::int64_t Total = 0;
        for (const QModelIndex& Row : Rows) {
            if (const TOlvenPakEntry* Entry = FListModel->Entry(Row.row())) {
                Chosen.push_back(Entry);
                Total += CountFiles(*Entry);
            }
        }
        if (Total <= 0) {
            Hooks.MessageBox(this, QString::fromUtf8(str::NothingToDo));
            return;
        }
        ResetLog();
        prbExtract->setMaximum(static_cast<int>(std::min<std::int64_t>(Total, INT32_MAX)));
        for (const TOlvenPakEntry* Entry : Chosen)
            ExtractEntry(*Entry);
        ShowLog();
    });
}

// ---------------------------------------------------------------------------
// Open, preview, drag out, drop, properties

const TOlvenPakEntry* TfrmMain::ListEntry(const QModelIndex& Index) const {
    return Index.isValid() ? FListModel->Entry(Index.row()) : nullptr;
}

QStringList TfrmMain::ExtractToScratch(const std::vector<const TOlvenPakEntry*>& Entries) {
    QStringList Paths;
    ExtractCommand([&] {
        std::int64_t Total = 0;
        for (const TOlvenPakEntry* Entry : Entries)
            Total += CountFiles(*Entry);
        prbExtract->setMaximum(static_cast<int>(std::clamp<std::int64_t>(Total, 1, INT32_MAX)));
        ResetLog();
        const std::string Folder = S(FScratch.NewFolder());
        for (const TOlvenPakEntry* Entry : Entries) {
            const QString Target = Q(ExtractEntryBelow(*Entry, Folder));
            // A deletion marker leaves nothing to hand out.
            if (!Target.isEmpty() && QFileInfo::exists(Target))
                Paths << Target;
        }
        ShowLog();
    });
    return Paths;
}

void TfrmMain::livFileViewOpen(const TOlvenPakEntry& Entry) {
    if (FExtracting || Entry.IsDirectory() || Entry.IsDeleted())
        return;
    const QStringList Paths = ExtractToScratch({&Entry});
    if (Paths.isEmpty())
        return;
    if (!Hooks.OpenWithDesktop(QUrl::fromLocalFile(Paths.constFirst())))
        ShowErrorBox(Q(Format(str::DesktopOpenFailed, {S(Paths.constFirst())})));
}

QMimeData* TfrmMain::DragOut(const std::vector<const TOlvenPakEntry*>& Entries) {
    if (FExtracting || Entries.empty())
        return nullptr;
    QMimeData* Data = nullptr;
    Guarded([&] {
        const QStringList Paths = ExtractToScratch(Entries);
        if (!Paths.isEmpty())
            Data = FileUrlMimeData(Paths);
    });
    return Data;
}

void TfrmMain::OpenDroppedVolume(const QString& Path) {
    if (FExtracting)
        return;
    EnableControls(false);
    TryFinally(
        [&] {
            edtRootPath->setText(Q(RootPathOnOpen(S(edtFileName->text()), S(edtRootPath->text()), S(Path))));
            LoadVolume(S(Path));
        },
        [&] { SelectFirstNode(); });
}

void TfrmMain::mmiPreviewClick(QObject*) {
    pnlPreview->setVisible(mmiPreview->isChecked());
    livFileViewChange(livFileView->selectionModel()->currentIndex());
}

void TfrmMain::livFileViewChange(const QModelIndex& Current) {
    if (!pnlPreview->isVisible())
        return;
    pnlPreview->ShowEntry(S(edtFileName->text()), ListEntry(Current), FVolume->CodePage);
}

void TfrmMain::ShowEntryProperties(const TOlvenPakEntry& Entry) {
    if (&Entry == &FVolume->Root()) {
        ShowVolumeProperties();
        return;
    }
    const std::string Name =
        Entry.Data.Name.empty() ? std::string(str::NodeRoot) : FVolume->CodePage.Decode(Entry.Data.Name);
    auto* Dialog = new TdlgProperties(Q(Format(str::PropertiesCaption, {Name})),
                                      EntryProperties(Entry, FVolume->CodePage), this);
    Dialog->setAttribute(Qt::WA_DeleteOnClose);
    if (!Entry.IsDirectory() && !Entry.IsDeleted()) {
        // The check reads a copy: the tree may be gone before it ends.
        auto Copy = std::make_shared<TOlvenPakEntry>();
        Copy->Data = Entry.Data;
        auto* Check = new QPushButton(QStringLiteral("&Check"), Dialog);
        Check->setObjectName(QStringLiteral("btnCheck"));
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
    Rows.push_back(
        {str::PropertyFileSize,
         Format(str::SizeBytes, {FormatNumber(static_cast<std::int64_t>(QFileInfo(FileName).size()))})});
    auto* Dialog = new TdlgProperties(QString::fromUtf8(str::VolumePropertiesCaption), Rows, this);
    Dialog->setAttribute(Qt::WA_DeleteOnClose);
    Dialog->AddComputed(QString::fromUtf8(str::PropertySha256), QString::fromUtf8(str::PropertyComputing),
                        [FileName](const std::atomic<bool>& Stop) { return FileSha256(FileName, Stop); });
    Hooks.ShowProperties(*Dialog);
}

void TfrmMain::mmiEntryOpenClick(QObject*) {
    if (const TOlvenPakEntry* Entry = ListEntry(livFileView->selectionModel()->currentIndex()))
        livFileViewOpen(*Entry);
}

void TfrmMain::mmiEntryPropertiesClick(QObject*) {
    const TOlvenPakEntry* Entry = nullptr;
    if (livFileView->hasFocus())
        Entry = ListEntry(livFileView->selectionModel()->currentIndex());
    else if (trvFileView->hasFocus())
        Entry = FTreeModel->EntryOf(trvFileView->selectionModel()->currentIndex());
    if (Entry != nullptr)
        ShowEntryProperties(*Entry);
}

} // namespace olven::viewer
