// The main window on Windows, over the system's common controls: the loaded
// volume's path, the directory tree beside the entry list (a virtual list
// view), the extraction root path, the three extract commands with the
// progress bar, and a one-line status bar.
//
// What the window decides lives in the toolkit-free session; this face
// creates the controls, forwards their events to the session's handlers of
// the same names and shows what the session tells it. Modal showing (log
// dialog, message boxes, error box, about box, open dialog, folder picker)
// and the desktop go through Hooks, so tests can answer them without
// blocking.
//
// Texts: the session's texts are UTF-8, except the paths (file name, root
// path, the caption that names the volume), which are in the form the
// library's file layer takes them here, the ANSI code page.
#pragma once

#include "ContentSearchDlg.h"
#include "DragDrop.h"
#include "LogDlg.h"
#include "OlvenPak.h"
#include "Platform.h"
#include "PreviewPane.h"
#include "PropertiesDlg.h"
#include "Settings.h"
#include "ViewerFace.h"
#include "ViewerSession.h"
#include "WinApi.h"

#include <commctrl.h>

#include <array>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace olven::viewer::win32 {

// The main window's private deferred-load message.
using viewer::logic::WM_DOLOAD;
// Tasks were posted to the window's thread.
inline constexpr UINT WM_RUNTASKS = WM_APP + 1;
// The splitter was dragged; wParam is its new left edge in the client area.
inline constexpr UINT WM_SPLITTERMOVED = WM_APP + 2;

// The client area, places and sizes at 96 dots per inch; the window scales
// them with the DPI of its monitor.
using viewer::logic::DesignClientHeight;
using viewer::logic::DesignClientWidth;
using viewer::logic::DesignTreeWidth;
using viewer::logic::MinWindowHeight;
using viewer::logic::MinWindowWidth;
using viewer::logic::SplitterMinimum;
using viewer::logic::SplitterWidth;

// How the window shows what is modal, and the desktop. The defaults show the
// real dialogs.
struct TViewerHooks {
    std::function<void(TdlgLog& Dialog)> ShowLogModal;
    // No icon, one OK button, no caption of its own.
    std::function<void(HWND Owner, const std::string& Text)> MessageBox;
    // No icon, one OK button, captioned Title.
    std::function<void(HWND Owner, const std::string& Title, const std::string& Text)> AboutBox;
    // Stop icon, one OK button, captioned Title.
    std::function<void(HWND Owner, const std::string& Title, const std::string& Text)> ErrorBox;
    // The chosen file's full path, or none when cancelled.
    std::function<std::optional<std::wstring>(HWND Owner)> OpenDialog;
    // The shell's folder picker opening at Initial; none when cancelled,
    // else the picked item's file-system path (empty when it has none).
    std::function<std::optional<std::wstring>(HWND Owner, const std::wstring& Title,
                                              const std::wstring& Initial)>
        FolderDialog;
    // Hands a file to its default program; false when there is none. Any
    // other failure it tells the session itself (DesktopOpenFailed).
    std::function<bool(const std::wstring& Path)> OpenWithDesktop;
    // Whether the system has a program set to open Path.
    std::function<bool(const std::wstring& Path)> HasProgram;
    // Says Text (a file could not be opened) and offers Open With; true when
    // that was taken.
    std::function<bool(HWND Owner, const std::string& Text)> AskOpenWith;
    // The system's Open With dialog on Path: S_OK once a program was started
    // with it, HRESULT_FROM_WIN32(ERROR_CANCELLED) when cancelled.
    std::function<HRESULT(HWND Owner, const std::wstring& Path)> OpenWithDialog;
    // Runs a context menu at a point of the screen; the command chosen, 0
    // for none.
    std::function<int(HMENU Menu, POINT Screen)> PopupMenu;
    // Opens the menu of the menu bar whose letter is Letter, as Alt and the
    // letter do.
    std::function<void(HWND Window, wchar_t Letter)> OpenMenuBar;
    // Shows a properties window, which is not modal.
    std::function<void(TdlgProperties& Dialog)> ShowProperties;
    // Runs the drag of extracted copies out of the window.
    std::function<void(IDataObject& Data)> DragOut;
    // Runs Find in Contents' dialog; true when Find was pressed.
    std::function<bool(TdlgContentSearch& Dialog)> ContentSearchDialog;
};

class TfrmMain : public viewer::logic::TViewerFace {
public:
    // Arguments are those after the program name, paths as the library's
    // file layer takes them. The window is created hidden; its deferred load
    // is posted.
    // SettingsKey is where the recent volumes and the layout are kept.
    explicit TfrmMain(const std::vector<std::string>& Arguments, TFileSystem& FileSystem = NativeFileSystem(),
                      std::wstring SettingsKey = DefaultSettingsKey);
    ~TfrmMain() override;
    TfrmMain(const TfrmMain&) = delete;
    TfrmMain& operator=(const TfrmMain&) = delete;

    HWND Handle() const { return FHandle; }
    // Handles one message of the thread's queue as the program's loop does:
    // the accelerators, the dialog keys (Tab, mnemonics), then the window.
    void DispatchUiMessage(MSG& Message);
    // Runs the message loop until the window is gone; the exit code.
    int Run();
    bool Destroyed() const { return FDestroyed; }

    // Controls, in declaration order.
    HWND lblFileName = nullptr;
    HWND edtFileName = nullptr;
    HWND btnFileName = nullptr;
    HWND trvFileView = nullptr;
    HWND splFileView = nullptr;
    HWND livFileView = nullptr;
    HWND lblRootPath = nullptr;
    HWND edtRootPath = nullptr;
    HWND btnRootPath = nullptr;
    HWND btnExtractAll = nullptr;
    HWND btnExtractDir = nullptr;
    HWND btnExtractSel = nullptr;
    HWND prbExtract = nullptr;
    HWND stbStatus = nullptr;
    HIMAGELIST imgFileView = nullptr;
    HMENU menMain = nullptr;
    HMENU mmiHelp = nullptr;
    HMENU mmiFile = nullptr;
    // Added around the window.
    HWND edtFind = nullptr;
    // Shown in the progress bar's row, with the focus, while the window is
    // busy: stops what runs.
    HWND btnStop = nullptr;
    HMENU mmiEdit = nullptr;
    HMENU mmiView = nullptr;
    HMENU mmiRecent = nullptr;
    std::unique_ptr<TPreviewPane> pnlPreview;
    // The comparison bar above the list while a comparison is shown.
    HWND lblCompare = nullptr;
    std::array<HWND, std::size(viewer::logic::CompareLegend)> lblLegend{};
    HWND chkChangesOnly = nullptr;
    HWND btnCompareContents = nullptr;
    HWND btnEndCompare = nullptr;

    TViewerHooks Hooks;

    viewer::logic::TViewerSession& Session() { return *FSession; }
    TdlgLog& LogDialog() { return *FLogDialog; }
    // The properties windows opened, oldest first; closed ones go when the
    // next one opens.
    const std::vector<std::unique_ptr<TdlgProperties>>& PropertiesWindows() const { return FProperties; }
    // The tree item showing Node; null for none.
    HTREEITEM NodeItem(const TOlvenPakEntry* Node) const;
    const TOlvenPakEntry* NodeEntry(HTREEITEM Item) const;
    int Dpi() const { return FDpi; }
    // The remembered layout was maximized.
    bool StartMaximized() const { return FStartMaximized; }
    int TreeWidth() const { return FTreeWidth; }

    // TViewerFace
    void SetText(viewer::logic::TTextItem Item, const std::string& Text) override;
    void SetEnabled(viewer::logic::TControl Control, bool Enabled) override;
    void TreeChanged() override;
    void SelectNode(const TOlvenPakEntry& Node, bool Expand) override;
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
    void ShowProperties(viewer::logic::TPropertiesText Text) override;
    void ErrorBox(const std::string& Title, const std::string& Text) override;
    void AboutBox(const std::string& Title, const std::string& Text) override;
    std::optional<std::string> AskVolumeFile() override;
    void ShowComparison(const viewer::logic::TComparisonBar& Bar) override;
    std::optional<viewer::logic::TContentQuery>
    AskContentQuery(const viewer::logic::TContentQuery& Last) override;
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

private:
    static LRESULT CALLBACK WindowProc(HWND Window, UINT Message, WPARAM WParam, LPARAM LParam);
    LRESULT HandleMessage(UINT Message, WPARAM WParam, LPARAM LParam);
    void ReportUnhandled(std::exception_ptr Error) noexcept;
    // Text with its words that are too wide for a box broken into lines.
    std::string BoxText(const std::string& Text) const;
    void OnCommand(int Id, int Code);
    LRESULT OnNotify(NMHDR& Header);
    LRESULT OnListCustomDraw(NMLVCUSTOMDRAW& Draw);
    LRESULT OnTreeCustomDraw(NMTVCUSTOMDRAW& Draw);
    // The legend's labels in their marks' colours; null for other controls.
    HBRUSH LegendColour(HWND Control, HDC Dc);
    void OnListDisplayInfo(NMLVDISPINFOW& Info);
    void OnHeaderChanged(const NMHEADERW& Change);
    void KeepColumnMinimum(NMHEADERW& Change);
    void OnSplitterMoved(int Left);
    // Enter and Esc as the dialog keys deliver them (IDOK, IDCANCEL), by
    // the control that has the focus.
    void OnDialogKey(int Id);
    void OnContextMenu(HWND Control, LPARAM Where);
    // The window's own keys, before the dialog keys: the labels' letters
    // (logic::LabelAccessKey), and Shift+F10 and the Menu key in the two
    // views. True when the key was taken.
    bool OnWindowKey(const MSG& Message);
    // The control that had the focus when the window was left gets it back
    // when it is active again (at first the tree, logic::StartFocus).
    void RememberFocus();
    void RestoreFocus();
    // Offers the copies of a drag out (none when empty).
    void DragOutFiles(const std::vector<std::string>& Paths);
    void OnDropFiles(HDROP Drop);
    // Row and Item: what the menu is for (-1 and null: empty space).
    void livFileViewContextPopup(int Row, POINT Screen);
    void trvFileViewContextPopup(HTREEITEM Item, POINT Screen);
    void mmiPreviewClick();
    // The preview of the list's current row, when the pane is shown.
    void ShowCurrentPreview();
    void UpdateSortArrows();
    void RestoreLayout();
    // A window placed on another screen or at another scale is fitted to
    // the one it is on now (FitToRoom).
    void FitToScreen();
    // The columns the window starts with fitted to its list
    // (logic::FitColumnsToList).
    void FitColumnsToList(const viewer::logic::TWindowLayout& Layout);
    void SaveLayout();
    void OnClose();
    void RunPostedTasks();

    void CreateControls();
    void CreateFileNameRow();
    void CreateFileViews();
    void CreateListColumns();
    void CreateRootPathRow();
    void CreateExtractRow();
    void CreateStatusBar();
    void CreateCompareBar();
    // Inserts a column of the list after the others (colChange, colMatch) at
    // Place, as wide as the font makes it.
    void InsertAddedColumn(int Column, int Place);
    // Places the bar's controls in Bar (client coordinates) through Move.
    void LayoutCompareBar(const RECT& Bar, const std::function<void(HWND, const RECT&)>& Move);
    // The width of Text in the window's font.
    int TextWidth(std::string_view Text) const;
    // The status bar's parts: the selection's, and the last extract
    // command's result beside it once there is one.
    void LayoutStatusParts();
    void ShowStop(bool Show);
    void CreateImageList();
    void CreateMenu();
    void ApplyDpi(int Dpi);
    void LayoutControls();
    void InstallDefaultHooks();
    HWND ControlOf(viewer::logic::TControl Control) const;

    TFileSystem& FFileSystem;
    TSettings FSettings;
    HWND FHandle = nullptr;
    HFONT FFont = nullptr;
    HACCEL FAccelerators = nullptr;
    int FDpi = 96;
    int FTreeWidth = DesignTreeWidth;
    int FPreviewWidth = 0;
    std::unique_ptr<TdlgLog> FLogDialog;
    std::unique_ptr<viewer::logic::TViewerSession> FSession;
    std::vector<std::unique_ptr<TdlgProperties>> FProperties;

    // The tree item of each directory shown.
    std::unordered_map<const TOlvenPakEntry*, HTREEITEM> FNodes;
    // Rebuilding the tree or setting a text: the controls' own notices of it
    // are not the user's.
    bool FQuiet = false;
    std::wstring FResultText;
    // What NoProgramFor said last: that file goes to the system's Open With
    // dialog without a box of ours, as the system itself does.
    std::string FNoProgram;
    // The control that had the focus when the busy window turned it off.
    HWND FFocusBeforeBusy = nullptr;
    // The bar's range and the pixel its fill reaches, as last set.
    int FBarMaximum = -1;
    int FBarDrawn = -1;
    // The control that had the focus when the window was left.
    HWND FFocused = nullptr;
    // The key whose release is swallowed with its press.
    WPARAM FSwallowedKey = 0;
    bool FFindShown = false;
    bool FCompareShown = false;
    // Where the match column of Find in Contents is, while it is shown
    // (-1: it is not).
    int FMatchColumnAt = -1;
    std::array<HBRUSH, std::size(viewer::logic::CompareLegend)> FLegendBrushes{};
    bool FStartMaximized = false;
    std::wstring FCellText;

    std::mutex FTasksLock;
    std::deque<std::function<void()>> FTasks;
    bool FDestroyed = false;
};

// Registers the window classes and the common controls the window uses.
void InitialiseControls();

// The program: creates the main window and its log dialog for Arguments,
// shows the window and runs the loop; the exit code.
int RunViewer(const std::vector<std::string>& Arguments, int CmdShow);

} // namespace olven::viewer::win32
