// The main window: the loaded volume's path, the directory tree beside the
// entry list, the extraction root path, the three extract commands with the
// progress bar, and a one-line status bar.
//
// What the window decides lives in the toolkit-free session (the one volume
// reader of the run and the message log among it); this face creates the
// controls, forwards their events to the session's handlers of the same
// names and shows what the session tells it.
//
// Opening runs to its end on the GUI thread. The extractions (the extract
// commands and the copies to open or drag out), the preview and the computed
// rows of a properties window run on worker threads, which work on copies of
// what they need or on a tree that nothing replaces meanwhile, while the
// window's events go on. Modal showing (log
// dialog, message boxes, error box, about box, open dialog, folder picker,
// context menus), the desktop's default program and the properties windows
// go through Hooks, so tests can answer them without blocking.
#pragma once

#include "CommandLine.h"
#include "CompareBar.h"
#include "ContentSearchDlg.h"
#include "DesktopPrograms.h"
#include "DesktopTransfer.h"
#include "EntryModels.h"
#include "ImageList.h"
#include "LogDlg.h"
#include "OlvenPak.h"
#include "Platform.h"
#include "PreviewPane.h"
#include "PropertiesDlg.h"
#include "Remembered.h"
#include "ScratchFolder.h"
#include "ViewerFace.h"
#include "ViewerSession.h"

#include <QEvent>
#include <QFont>
#include <QMainWindow>
#include <QPoint>
#include <QPointer>
#include <QStringList>

#include <exception>

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

class QAbstractItemView;
class QAction;
class QFileDialog;
class QLabel;
class QLineEdit;
class QMenu;
class QMenuBar;
class QMessageBox;
class QProgressBar;
class QPushButton;
class QSettings;
class QSplitter;
class QStatusBar;
class QTableView;
class QTreeView;

namespace olven::viewer::qt {

// The main window's private deferred-load message, as an event of Qt's.
using logic::WM_DOLOAD;
inline constexpr QEvent::Type DoLoadEvent =
    static_cast<QEvent::Type>(QEvent::User + static_cast<int>(WM_DOLOAD));

// The deepest level of the tree that is expanded in one go (the first node
// after an open, or "*" on a node). The tree view lays out expanded levels
// recursively, so a volume of nested directories must not open all of them.
using logic::TreeExpandDepthLimit;

// How many volumes File > Recent Volumes offers.
using logic::RecentVolumeCount;

// The width a list column starts with in Font (logic::ColumnWidthForFont).
int ListColumnWidth(int Column, const QFont& Font);
// The narrowest the list gets beside the tree and the preview.
int ListMinimumWidth(const QFont& Font);

// How the window shows what is modal. The defaults show the real dialogs.
struct TViewerHooks {
    // Shows the log dialog modally and returns when it is closed.
    std::function<void(TdlgLog& Dialog)> ShowLogModal;
    // A message box: no icon, one OK button, no caption of its own.
    std::function<void(QWidget* Owner, const QString& Text)> MessageBox;
    // The about box: no icon, one OK button, captioned Title.
    std::function<void(const QString& Title, const QString& Text)> AboutBox;
    // The default error box: stop icon, one OK button, captioned Title; Text
    // is the finished text, Detail a line below it (the entry an extraction
    // failed on), empty for none.
    std::function<void(const QString& Title, const QString& Text, const QString& Detail)> ErrorBox;
    // Runs the open dialog; the chosen file's full path, or none when cancelled.
    std::function<std::optional<QString>(QFileDialog& Dialog)> OpenDialog;
    // Runs the folder picker opening at Initial; the picked folder, or none.
    std::function<std::optional<QString>(QWidget* Owner, const QString& Title, const QString& Initial)>
        FolderDialog;
    // Hands an extracted copy to the desktop's default program.
    TDesktopOpener OpenWithDesktop;
    // Whether the desktop has a default program for a file of these types
    // (most specific first).
    std::function<TDefaultProgram(const QStringList& Types)> HasDefaultProgram;
    // Says that no program opens a file (Text) and offers Open With; true
    // when that was chosen.
    std::function<bool(QWidget* Owner, const QString& Text)> AskOpenWith;
    // The folders Open With finds the desktop's programs in.
    std::function<QStringList()> DesktopDataDirs;
    // Lets the user pick one of the programs' Names; its index, or none.
    std::function<std::optional<int>(QWidget* Owner, const QStringList& Names)> ChooseProgram;
    // Asks for a command line to open a file with; none when cancelled.
    std::function<std::optional<QString>(QWidget* Owner)> AskCommand;
    // Shows a properties window, which deletes itself when closed.
    std::function<void(TdlgProperties& Dialog)> ShowProperties;
    // Runs a context menu at GlobalPos and returns when it is closed.
    std::function<void(QMenu& Menu, const QPoint& GlobalPos)> PopupMenu;
    // Runs Find in Contents' dialog; true when Find was pressed.
    std::function<bool(TdlgContentSearch& Dialog)> ContentSearchDialog;
};

class TfrmMain : public QMainWindow, public logic::TViewerFace {
    Q_OBJECT
public:
    // Arguments are those after the program name.
    explicit TfrmMain(const std::vector<std::string>& Arguments, TFileSystem& FileSystem = NativeFileSystem(),
                      QWidget* Parent = nullptr);
    ~TfrmMain() override;

    // Components, in declaration order.
    QLabel* lblFileName;
    QLineEdit* edtFileName;
    QPushButton* btnFileName;
    QFileDialog* dlgFileName;
    QWidget* pnlFileView;
    QTreeView* trvFileView;
    QSplitter* splFileView;
    QTableView* livFileView;
    QLabel* lblRootPath;
    QLineEdit* edtRootPath;
    QPushButton* btnRootPath;
    QPushButton* btnExtractAll;
    QPushButton* btnExtractDir;
    QPushButton* btnExtractSel;
    QProgressBar* prbExtract;
    QStatusBar* stbStatus;
    TImageList* imgFileView;
    QMenuBar* menMain;
    QMenu* mmiHelp;
    QAction* mmiAbout;
    QMenu* mmiFile;
    QAction* mmiOpen;
    QAction* mmiClose;
    QAction* mmiExit;
    QMenu* mmiView;
    QAction* mmiPreview;
    QAction* mmiEntryProperties;
    TPreviewPane* pnlPreview;
    // Added around the window: the find field above the list, the Edit menu,
    // recent volumes, the context menus of the two views, Esc to stop.
    QWidget* pnlFileList;
    QLineEdit* edtFind;
    QMenu* mmiEdit;
    QAction* mmiFind;
    QMenu* mmiRecent;
    QMenu* pmnFileList;
    QAction* pmiExtractSel;
    QAction* pmiCopyPath;
    QMenu* pmnFileTree;
    QAction* pmiExtractDir;
    QAction* pmiCopyDirPath;
    QAction* pmiOpen;
    QAction* pmiOpenWith;
    QAction* pmiProperties;
    QAction* pmiDirProperties;
    QAction* actStopExtract;
    // In the progress bar's row while the window is busy: stops what runs.
    QPushButton* btnStop;
    // Edit > Select All, View > Refresh; Ctrl+Q quits (File > Exit's key).
    QAction* mmiSelectAll;
    QAction* mmiRefresh;
    QAction* actQuit;
    // Comparing with an older volume: File > Compare With... and the bar
    // above the list while a comparison is shown.
    QAction* mmiCompareWith;
    TCompareBar* pnlCompare;
    // View > Log: the log of the last operation again.
    QAction* mmiLog;
    // Edit > Find in Contents...: the entries whose bytes hold a pattern.
    QAction* mmiFindInContents;

    TViewerHooks Hooks;

    // Start-up and end.
    void FormCreate();
    void FormDestroy();
    void mmiExitClick(QObject* Sender);
    void mmiAboutClick(QObject* Sender);
    void OnWmDoLoad();

    logic::TViewerSession& Session() { return *FSession; }

    // Busy state: the controls the logic names busy ones (BusyControls) go
    // off and on together.
    void EnableControls(bool Enable);
    bool Extracting() const { return FSession->Extracting(); }

    // Message log.
    void ResetLog();
    void VolumeMessage(int Kind, const std::string& Text);
    void ShowLog();
    void mmiLogClick(QObject* Sender);
    QStringList Log() const;

    // Opening and closing.
    void btnFileNameClick(QObject* Sender);
    void mmiOpenClick(QObject* Sender);
    void mmiCloseClick(QObject* Sender);
    void btnRootPathClick(QObject* Sender);
    QString BrowsePath() const;

    // Views.
    void trvFileViewChange(const QModelIndex& Node);
    void livFileViewDblClick(QObject* Sender);
    QString StatusText() const;
    // What the last extract command said at its end.
    QString ResultText() const;
    void livFileViewColumnClick(int Column);
    void livFileViewKeyDown(int Key);
    void livFileViewContextPopup(const QPoint& Pos);
    void trvFileViewContextPopup(const QPoint& Pos);
    void pmiCopyPathClick(QObject* Sender);
    void pmiCopyDirPathClick(QObject* Sender);
    void pmiPropertiesClick(QObject* Sender);
    void pmiDirPropertiesClick(QObject* Sender);
    // Selects the tree node of Directory; false when none holds it.
    bool SelectDirectory(const TOlvenPakEntry& Directory);
    // Selects the parent directory and, in the list, the directory left.
    void SelectParentDirectory();
    void SelectListRow(int Row) { SelectRow(Row); }
    void SelectCurrentRow();
    void mmiSelectAllClick(QObject* Sender);
    // Reads the volume anew, keeping the selected directory.
    void mmiRefreshClick(QObject* Sender);

    // Find.
    void mmiFindClick(QObject* Sender);
    void edtFindChange(const QString& Text);
    void edtFindReturn(QObject* Sender);
    void CloseFind();
    // Selects the directory of a found entry and the entry in it.
    void GoToFound(const TOlvenPakEntry& Entry);

    // Comparison (the session's): a volume dropped with Ctrl held is
    // compared with instead of opened.
    void mmiCompareWithClick(QObject* Sender);

    // Find in Contents (the session's).
    void mmiFindInContentsClick(QObject* Sender);

    // Recent volumes and remembered layout (File > Recent Volumes holds the
    // last RecentVolumeCount volumes opened, newest first).
    void mmiRecentClick(const QString& Path);
    QStringList RecentVolumes() const;
    QSettings& Settings() { return *FSettings; }

    // Open, preview, drag out, drop, properties.
    void livFileViewOpen(const TOlvenPakEntry& Entry);
    // The desktop's default program through xdg-open, whose failure (no
    // program it can start, a program that failed) reaches the session.
    bool OpenOnDesktop(const QUrl& File);
    // Offers the programs for File's Types, then for the types they derive
    // from, then every other, and a command line of the user's; starts the
    // one chosen on File.
    void OpenWith(const QString& File, const QStringList& Types);
    void mmiPreviewClick(QObject* Sender);
    void livFileViewChange(const QModelIndex& Current);
    // Extracts Entries into a new folder of the scratch folder; the paths of
    // what was extracted, in order.
    QStringList ExtractToScratch(const std::vector<const TOlvenPakEntry*>& Entries);
    // The data of a drag of Entries: their extracted copies (null on failure).
    QMimeData* DragOut(const std::vector<const TOlvenPakEntry*>& Entries);
    void OpenDroppedVolume(const QString& Path);
    // The properties window of Entry (the root's are the volume's).
    void ShowEntryProperties(const TOlvenPakEntry& Entry);
    // The header, counts, file size and SHA-256 of the open volume.
    void ShowVolumeProperties();
    void pmiOpenClick(QObject* Sender);
    void mmiEntryPropertiesClick(QObject* Sender);
    // The list's entry at a row of its view; null for none.
    const TOlvenPakEntry* ListEntry(const QModelIndex& Index) const;
    logic::TScratchFolder& ScratchFolder() { return FSession->ScratchFolder(); }

    // Extraction: the session's one job off the window's thread, while the
    // window's events are handled.
    void btnExtractAllClick(QObject* Sender);
    void btnExtractDirClick(QObject* Sender);
    void btnExtractSelClick(QObject* Sender);
    // Stops a running extraction after the file it is writing.
    void actStopExtractClick(QObject* Sender);

    TEntryTreeModel& TreeModel() { return *FTreeModel; }
    TEntryListModel& ListModel() { return *FListModel; }
    TOlvenPakVolume& Volume() { return FSession->Volume(); }
    const TCommandLineOptions& Options() const { return FSession->Options(); }

    // TViewerFace
    void SetText(logic::TTextItem Item, const std::string& Text) override;
    void SetEnabled(logic::TControl Control, bool Enabled) override;
    void ViewsChanging() override;
    void TreeChanged() override;
    void SelectNode(const TOlvenPakEntry& Node, bool Expand) override;
    void NodeImagesChanged(const TOlvenPakEntry* Previous, const TOlvenPakEntry* Current) override;
    void ListChanged() override;
    void SelectRow(int Row) override;
    std::vector<int> SelectedRows() override;
    int CurrentRow() override;
    void SetProgress(std::int64_t Position, std::int64_t Maximum) override;
    void ShowFind(bool Show) override;
    void ShowRecent(const std::vector<std::string>& Captions) override;
    void StoreRecent(const std::vector<std::string>& Paths) override;
    void ShowLog(const std::vector<std::string>& Lines) override;
    void MessageBox(const std::string& Text) override;
    void ShowProperties(logic::TPropertiesText Text) override;
    void ErrorBox(const std::string& Title, const std::string& Text) override;
    void ErrorBox(const std::string& Title, const std::string& Text, const std::string& Detail) override;
    void AboutBox(const std::string& Title, const std::string& Text) override;
    std::optional<std::string> AskVolumeFile() override;
    void ShowComparison(const logic::TComparisonBar& Bar) override;
    std::optional<logic::TContentQuery> AskContentQuery(const logic::TContentQuery& Last) override;
    void ShowPreview() override;
    std::optional<std::string> AskFolder(const std::string& Title, const std::string& Initial) override;
    bool OpenWithDesktop(const std::string& Path) override;
    std::string NoProgramFor(const std::string& Path) override;
    bool OffersOpenWith() const override { return true; }
    bool AskOpenWith(const std::string& Text) override;
    void OpenWith(const std::string& Path) override;
    void SetClipboardText(const std::string& Text) override;
    void CloseWindow() override;
    void PostToWindow(std::function<void()> Task) override;
    void RunEventsUntil(const std::function<bool()>& Done) override;

protected:
    bool event(QEvent* Event) override;
    bool eventFilter(QObject* Watched, QEvent* Event) override;
    void closeEvent(QCloseEvent* Event) override;

private:
    // The window's controls, built in these steps, in this order.
    void CreateControls();
    void CreateFileNameRow(QWidget* Client);
    void CreateOpenDialog();
    void CreateTreeView(QWidget* Client);
    void CreateFileList();
    void CreatePreviewPane();
    void CreateRootPathRow(QWidget* Client);
    void CreateExtractRow(QWidget* Client);
    void CreateStatusBar();
    void LayOutControls(QWidget* Client);
    void SetTabOrder();
    void ConnectControls();
    void CreateMenu();
    void InstallDefaultHooks();
    // Runs a handler started by the user through the session, which shows
    // the error box of what leaves it; nothing once the session has gone.
    void Guarded(const std::function<void()>& Handler);
    // Runs Handler, which may extract a copy, with the focus back where it
    // was afterwards: the controls are off while extracting, and the view
    // the user was in keeps the focus, so Enter can open the next row.
    void KeepingFocus(const std::function<void()>& Handler);
    void PrepareOpenDialog();
    // A window placed on another screen or at another scale is fitted to
    // this one (logic::FitToRoom); true when it was moved or resized.
    bool FitToScreen();
    // The columns the window starts with fitted to its list, once it is laid
    // out (logic::FitColumnsToList).
    void FitColumnsToList();
    void CreateAdditions();
    void CreateComparison();
    // The widget of a control the logic names (Stop's: the Stop button).
    QWidget* ControlWidget(logic::TControl Control) const;
    // A label's letter, or one the menu bar shares with it, pressed with Alt
    // (logic::LabelAccessKey).
    void AccessKeyPressed(char Letter);
    // The context menu of View's current item, as the Menu key opens it.
    void ContextMenuFromKeyboard(QAbstractItemView& View);
    // The Stop button shows, with the focus, while the window is busy; the
    // focus goes back where it was once it is not.
    void ShowStop(bool Show);
    // The layout is kept as the logic's TWindowLayout (also read from the
    // settings of earlier versions).
    logic::TWindowLayout StoredLayout();
    void RestoreLayout();
    void SaveLayout();

    TFileSystem& FFileSystem;
    std::unique_ptr<logic::TViewerSession> FSession;

    QLabel* FStatusPanel = nullptr;
    QLabel* FResultPanel = nullptr; // the end of the last extract command
    TEntryTreeModel* FTreeModel = nullptr;
    TEntryListModel* FListModel = nullptr;
    // The deferred load waits for the shown window to be painted first.
    bool FDoLoadWaiting = false;
    // The layout the window started with; the window's first showing, and
    // its columns to be fitted once it is on the screen, and its place too
    // where that had to be fitted before its frame was known.
    logic::TWindowLayout FStartLayout;
    bool FShown = false;
    bool FFitWhenExposed = false;
    bool FRefitWhenShown = false;
    QPointer<QWidget> FFocusBeforeBusy;
    // Programs started on a file report their failure from a thread of
    // their own, to this window only while it exists.
    struct TLaunches {
        std::mutex Mutex;
        bool WindowOpen = true;
    };
    std::shared_ptr<TLaunches> FLaunches = std::make_shared<TLaunches>();
    // Starts Command on File; a failure to start it or a failed end is told
    // to the session.
    void StartOnFile(const QStringList& Command, const QString& File);
    std::unique_ptr<QSettings> FSettings;
};

// Widens a message box to show its whole caption: window managers cut a
// caption wider than the box.
void FitCaption(QMessageBox& Box);

// The program-wide main window (null until it is created).
extern TfrmMain* frmMain;

} // namespace olven::viewer::qt
