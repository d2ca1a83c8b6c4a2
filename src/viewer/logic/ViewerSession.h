// The main window's logic without a toolkit: the one volume reader of the
// run and the message log, the open and close routines with their root-path
// rules, what the tree, the list and the status line show, the busy state,
// the three extract commands and the batch run, the copies for open and
// drag-out, find and whole-volume search, the properties texts and the recent
// volumes.
//
// A face (ViewerFace.h) owns the window: it forwards each event to the
// handler of the same name here and shows what it is told. Handlers may
// throw; the face runs each one through Guarded, which shows the error box.
//
// Every extraction runs as one TExtractJob off the window's thread, while the
// window's events go on (RunEventsUntil): the bar advances per file, the
// engine's messages reach the log in its order at the end, and Esc or closing
// the window stops it after the file it is writing.
#pragma once

#include "EntryViews.h"
#include "ExtractJob.h"
#include "OlvenPak.h"
#include "Platform.h"
#include "PropertiesText.h"
#include "Remembered.h"
#include "RootPath.h"
#include "ScratchFolder.h"
#include "ViewerFace.h"
#include "VolumeComparison.h"

#include <atomic>
#include <chrono>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace olven::viewer::logic {

// The enabled states of the context menus' items.
struct TListPopupState {
    bool Open = false;
    bool Properties = false;
    bool OpenWith = false;
};
struct TTreePopupState {
    bool CopyPath = false;
};
// Of the list's menu over the row of Current (null for none): Open for a
// directory (entered) and for a file that is no deletion marker, Open With
// for such a file, Properties for any entry.
TListPopupState ListPopupStateOf(const TOlvenPakEntry* Current);
// Of the tree's menu over Node: the root has no path to copy.
TTreePopupState TreePopupStateOf(const TOlvenPakEntry* Node);
// What Copy Path puts on the clipboard: each entry's path as `list` prints
// it, one a line, in the order given; empty for none.
std::string CopyPathText(const std::vector<const TOlvenPakEntry*>& Entries, const TCodePage& CodePage);

// The letter behind the "&" of a caption, in lower case; 0 for none.
char AccessLetter(const std::string& Caption);
// What Alt and a letter does beyond what the buttons' own letters do: the
// labels' letters move the focus to their buttons ("&File name:" to
// btnFileName, "&Root path:" to btnRootPath). The file name's letter is the
// File menu's too; as with a letter two controls of a dialog share, a press
// goes to the next of the two after the one that has the focus: to the
// button, and from the button (or while it is off) to the menu, so that
// Alt+F twice opens the File menu wherever the focus is.
enum class TAccessKey { None, FocusFileName, FocusRootPath, OpenFileMenu };
struct TAccessKeyState {
    bool FileNameFocused = false;
    bool FileNameEnabled = true;
    bool RootPathEnabled = true;
};
TAccessKey LabelAccessKey(char Letter, const TAccessKeyState& State);

// The window's caption: the file name of the volume FileName names before
// the program's title, or the title alone when no volume is Open (one that
// failed to open is not named).
std::string WindowCaption(const std::string& FileName, bool Open);

// Where an entry sits in its tree: its index among its parent's items, then
// the parent's among its own, up to the root's child. Refresh finds the
// selected directory again by it in the tree read anew, whose entries are
// new ones in the same stored order.
std::vector<std::int32_t> TreePlaceOf(const TOlvenPakEntry* Entry);
// The entry at Place below Root: Root itself for an empty place, null when
// the tree no longer reaches there.
const TOlvenPakEntry* EntryAtTreePlace(const TOlvenPakEntry& Root, const std::vector<std::int32_t>& Place);

// A box's text with every word (a run without spaces) that is too wide for
// its line broken into lines that Fits takes: after a path separator where
// one falls in the line, else between characters. A box widens to its
// longest word, and a path may be longer than the screen is wide.
std::string BreakLongWords(const std::string& Text, const std::function<bool(std::string_view Line)>& Fits);

// The files an extract command of Entries writes: their file entries, with
// directories and deletion markers left out.
std::int64_t FilesToWrite(const std::vector<const TOlvenPakEntry*>& Entries);
// The result line of an extract command that wrote Written files below the
// folder Root (a full path): "of Wanted" with it when it was Stopped.
std::string ExtractionSummary(std::int64_t Written, std::int64_t Wanted, bool Stopped,
                              const std::string& Root);
// The same in the status bar's panel beside the selection's: the panel of
// the selection says that the run was stopped, so this one does not again.
std::string ExtractionResult(std::int64_t Written, std::int64_t Wanted, bool Stopped,
                             const std::string& Root);

// What the error box says of an error that left a handler, finished for the
// box (control characters shown, a closing full stop): the engine's exact
// text with the entry it failed on as the detail, any other exception's
// text, or the unknown error's.
struct TErrorText {
    std::string Text;
    std::string Detail; // empty for none
};
TErrorText ErrorTextOf(std::exception_ptr Error);
// The same as one text, the detail after an empty line: a face's last resort
// for what leaves its event handling outside the session's handlers.
std::string LastResortErrorText(std::exception_ptr Error);

class TViewerSession {
public:
    // Arguments are those after the program name. Runs the window's creation
    // steps: the volume and its log, the command line. The face then posts
    // its deferred-load message and calls OnWmDoLoad when it arrives.
    TViewerSession(TViewerFace& Face, const std::vector<std::string>& Arguments,
                   TFileSystem& FileSystem = NativeFileSystem());
    // Stops a running extraction and empties the views before the tree goes.
    ~TViewerSession();
    TViewerSession(const TViewerSession&) = delete;
    TViewerSession& operator=(const TViewerSession&) = delete;

    // Runs Handler; an error that leaves it goes to the error box.
    void Guarded(const std::function<void()>& Handler);
    // The error box of Message (made visible and fitted as every error box
    // is) and a line of detail below it.
    void ShowErrorBox(const std::string& Message, const std::string& Detail = {});

    // Start-up and end.
    void OnWmDoLoad();
    void mmiExitClick();
    void mmiAboutClick();
    // The window is asked to close: false while an extraction runs, which
    // then stops after its current file and closes the window itself.
    bool CloseQuery();

    // Message log.
    void ResetLog();
    void VolumeMessage(int Kind, const std::string& Text);
    void ShowLog();
    // View > Log: the log dialog with the lines of the last operation, also
    // once it has been closed and when there are none. Nothing while an
    // extraction runs: its lines arrive when it ends.
    void mmiLogClick();
    const std::vector<std::string>& Log() const { return FLog; }

    // Busy state: the controls of BusyControls, and whether an extraction
    // runs (the menu's commands that would replace the tree do nothing then).
    void EnableControls(bool Enable);
    bool Extracting() const { return FExtracting; }
    // A sort of many rows is being made off the window's thread, the window
    // busy as for an extraction (its progress on the bar, Esc to leave it).
    bool ListWorking() const { return FListWorking; }
    // A sort of fewer rows is made on the window's thread; a longer one the
    // window waits for this long before it shows its progress.
    std::size_t ListWorkOffThreadRows = 20000;
    std::chrono::milliseconds ListWorkPatience{300};

    // Opening and closing.
    void btnFileNameClick();
    void mmiOpenClick();
    void mmiCloseClick();
    // File > Recent Volumes, and a volume dropped onto the window: opened as
    // the open dialog would, the root path following it.
    void mmiRecentClick(const std::string& Path);
    // False for a file Holds of the scratch folder names: our own copies are
    // no volumes to open.
    bool AcceptsDroppedVolume(const std::string& Path) const;
    void OpenDroppedVolume(const std::string& Path) { mmiRecentClick(Path); }
    // Files dropped onto the window, their paths in the drop's order (empty
    // for what is no local file): one volume is shown at a time, so the
    // first one is the volume, when AcceptsDroppedVolume takes it; empty
    // when none is.
    std::string DroppedVolume(const std::vector<std::string>& Paths) const;
    // Opens the DroppedVolume of Paths; false when there is none. Dropped
    // with Ctrl held (Compare), the volume shown is compared with it instead.
    bool FilesDropped(const std::vector<std::string>& Paths);
    bool FilesDropped(const std::vector<std::string>& Paths, bool Compare);
    void btnRootPathClick();
    // View > Refresh: reads the volume anew and selects the directory at the
    // same place in the tree again.
    void mmiRefreshClick();
    // The user edited the root path.
    void edtRootPathChange(const std::string& Text);

    // Views.
    void trvFileViewChange(const TOlvenPakEntry* Node);
    // Enter and a double click on the list act on the current row: a found
    // entry is gone to, a directory selected, a file opened. Backspace
    // selects the parent directory and in it the row of the one left.
    void livFileViewDblClick();
    void livFileViewEnter() { livFileViewDblClick(); }
    void livFileViewBackspace();
    void livFileViewColumnClick(int Column);
    // Selects the tree node of Directory; false when none shows it.
    bool SelectDirectory(const TOlvenPakEntry& Directory);
    TListPopupState ListPopupState();
    TTreePopupState TreePopupState(const TOlvenPakEntry* Node) const;
    // The context menus open over a row or a node only, none over empty
    // space: the list's over Row (the row under the pointer, or from the
    // keyboard the current one; -1 for none), with its items' states for
    // the current row; the tree's over Node (the node under the pointer, or
    // from the keyboard the selected one; null for none), which it selects
    // first: its commands act on the selected directory.
    std::optional<TListPopupState> ListPopupAt(int Row);
    std::optional<TTreePopupState> TreePopupAt(const TOlvenPakEntry* Node);
    // Copy Path of the selected rows (in list order, one a line) and of the
    // selected directory.
    void pmiCopyPathClick();
    void pmiCopyDirPathClick();

    // Find: Edit > Find shows the field; typing filters the directory's rows;
    // Enter searches the whole volume; Esc (or going to a found entry)
    // closes it.
    void mmiFindClick();
    void edtFindChange(const std::string& Text);
    void edtFindReturn();
    void CloseFind();
    void GoToFound(const TOlvenPakEntry& Entry);
    const std::string& FindText() const { return FFindText; }
    bool FindShown() const { return FFindShown; }

    // Comparison: the volume shown compared with an older one, through the
    // library's diff off the window's thread (busy with its progress and
    // Esc after ListWorkPatience). File > Compare With... asks for the older
    // volume; CompareWith takes it from a drop or the command line. The tree
    // and the list then mark every entry and show the removed ones in their
    // place, the comparison bar says how much changed and offers the
    // "changes only" filter, the contents' comparison and its end. Opening,
    // refreshing or closing the volume ends it. Extraction, opening and
    // dragging act on the volume shown: the removed entries are left out.
    void mmiCompareWithClick();
    void CompareWith(const std::string& OldVolume);
    void btnCompareContentsClick();
    void chkChangesOnlyClick(bool ChangesOnly);
    void btnEndCompareClick();
    const TVolumeComparison* Comparison() const { return FComparison.get(); }
    bool ChangesOnly() const { return FChangesOnly; }
    // The volume Entry's bytes are read from (the preview's): the old one for
    // an entry shown as removed.
    const std::string& VolumeFileOf(const TOlvenPakEntry* Entry) const;
    // What the comparison bar shows now.
    TComparisonBar ComparisonBarState() const;

    // Find in Contents: Edit > Find in Contents... (Ctrl+Shift+F) asks for a
    // pattern and FindInContents searches the bytes of every file entry as
    // `olvenpak grep` does, off the window's thread (busy with its progress
    // and Esc after ListWorkPatience); the list then shows the entries that
    // hold a match with their paths and first matches, the log the damaged
    // ones. Enter or a double click on a match opens the preview pane, which
    // shows a match's entry at its first match.
    void mmiFindInContentsClick();
    void FindInContents(const TContentQuery& Query);
    const TContentQuery& ContentQuery() const { return FContentQuery; }
    // The byte the preview of Entry marks: its first match while the list
    // shows it as one; -1 for none.
    std::int64_t PreviewMarkOf(const TOlvenPakEntry* Entry) const;

    // Extraction.
    void btnExtractAllClick();
    void btnExtractDirClick();
    void btnExtractSelClick();
    // Esc: stops a running extraction after the file it is writing, or the
    // sort being made (the list then shows its rows as it did, or a
    // directory being entered its rows in stored order).
    void actStopExtractClick();
    // Esc in the list or the find field: stops a running extraction or sort,
    // or else closes the find field; false when it did neither and the key
    // is left to the focused control.
    bool EscapeKey();
    // Extracts Entries below RootPath as one job off the window's thread;
    // each entry's target path (empty when its name leaves the root path).
    // The window's events are handled from the start, or only once the first
    // file is done. Rethrows the engine's failure; throws EStopped when
    // stopped.
    std::vector<std::string> ExtractOffThread(const std::vector<const TOlvenPakEntry*>& Entries,
                                              const std::string& RootPath, bool LiveFromTheStart = true);

    // Open and drag out: copies in a new folder of the scratch folder.
    // The paths of what was extracted, in order; empty when it was stopped.
    std::vector<std::string> ExtractToScratch(const std::vector<const TOlvenPakEntry*>& Entries);
    // Extracts a file entry's copy and hands it to the desktop.
    void livFileViewOpen(const TOlvenPakEntry& Entry);
    // Open on the current row: a directory is entered, a file opened.
    void pmiOpenClick();
    // Open With... on the current row: the file's copy to the program the
    // user picks.
    void pmiOpenWithClick();
    // The program the desktop started on Path ended with a failure (Reason):
    // said in the log and in a box that offers Open With.
    void DesktopOpenFailed(const std::string& Path, const std::string& Reason);
    // The copies a drag of the selected rows (or of Node) offers; empty for
    // none.
    std::vector<std::string> DragOutRows();
    std::vector<std::string> DragOutNode(const TOlvenPakEntry& Node);
    std::vector<std::string> DragOut(const std::vector<const TOlvenPakEntry*>& Entries);

    // Properties of an entry; the root stands for the volume.
    TPropertiesText PropertiesOf(const TOlvenPakEntry& Entry);
    // What Properties acts on: from View > Properties (Alt+Enter) the tree's
    // selected directory when the tree has the focus, else the list's
    // current row, whatever else has the focus; from the list's menu its
    // current row, from the tree's its selected node. Null for none.
    const TOlvenPakEntry* PropertiesTarget(bool TreeFocused);
    void mmiEntryPropertiesClick(bool TreeFocused);
    void pmiPropertiesClick();
    void pmiDirPropertiesClick();
    // Shows the properties window of Entry (TViewerFace::ShowProperties).
    void ShowPropertiesOf(const TOlvenPakEntry& Entry);
    // The face's SHA-256, for the SHA-256 of an entry's bytes and of the
    // volume file in their properties; FileHash, where set, hashes the
    // volume file instead.
    TNewSha256 NewSha256;
    TFileHash FileHash;

    // What the window shows and holds.
    const TTreeRows& Tree() const { return FTree; }
    TTreeRows& Tree() { return FTree; }
    TListRows& List() { return FList; }
    const TListRows& List() const { return FList; }
    const std::string& FileName() const { return FFileName; }
    const std::string& RootPath() const { return FRootPath; }
    const std::string& StatusText() const { return FStatus; }
    // What the last extract command wrote and where, as the status bar
    // shows it (ExtractionResult); empty before one.
    const std::string& ResultText() const { return FResult; }
    const std::string& BrowsePath() const { return FBrowsePath; }
    const TCommandLineOptions& Options() const { return FOptions; }
    TOlvenPakVolume& Volume() { return *FVolume; }
    TRecentVolumes& Recent() { return FRecent; }
    // Replaces the recent volumes with what the face has stored; each change
    // afterwards goes to TViewerFace::StoreRecent.
    void SetRecent(TRecentVolumes Recent);
    TScratchFolder& ScratchFolder() { return FScratch; }
    // Worker threads of the extraction engine; 0: one per processor.
    unsigned ExtractThreads = 0;
    // Called on the window's thread after the bar advanced for each file
    // entry and deletion marker. While it is set the engine waits for it
    // after each file, so a stop asked for in it ends the run before the next
    // file begins; unset, the engine never waits for the window.
    std::function<void()> OnExtractProgress;

private:
    void ShowError(const TErrorText& Error);
    void SetText(TTextItem Item, const std::string& Text);
    void SetStatusText(const std::string& Text);
    void SetRootPath(const std::string& Text);
    bool BrowseForFolder();
    void ChooseAndOpenVolume(bool FromCommandLine);
    // With --here: the root is a new folder beside the volume, chosen on
    // load and claimed right before the extraction.
    void TakeHereRoot();
    bool PathTaken(const std::string& Path) const;
    void OpenVolumeFile(const std::string& VolumePath);
    void SelectFirstNode();
    void UpdateCaption();
    void ClearViews();
    void FillFileList(const TOlvenPakEntry& Directory);
    // The recent volumes after Volume opened, or failed to.
    void UpdateRecentVolume(const std::string& Volume, bool Opened);
    // A directory entered from the list: selected, its first row current.
    void EnterDirectory(const TOlvenPakEntry& Directory);
    void OpenCopy(const std::string& Path);
    // Text of a copy that could not be opened, in the log and in a box that
    // offers Open With where the face has it, else in the error box.
    void OfferOpenWith(const std::string& Path, int Kind, const std::string& Text);
    // The frame of the extract commands: busy state, bar, stop, "Extraction
    // stopped." and the close asked for meanwhile.
    void ExtractCommand(const std::function<void()>& Body);
    void ExtractAndShowLog(const std::vector<const TOlvenPakEntry*>& Entries);
    // The result line of an extract command: how many of its files were
    // written below which folder; it ends the log, after the lines the
    // dialog showed.
    void BeginExtractionSummary(const std::vector<const TOlvenPakEntry*>& Entries);
    void AddExtractionSummary(bool Stopped);
    void SetProgress(std::int64_t Position);
    void SetProgressMaximum(std::int64_t Maximum);
    // An extraction or a sort runs: the tree must stay as it is.
    bool Busy() const { return FExtracting || FListWorking; }
    // Makes the ranks Job would have the list make, off the window's thread
    // when they are many, and keeps them in the list; false when stopped.
    bool PrepareRanks(const TRankJob& Job);
    bool RunListWork(const TRankJob& Job, TRanks& Ranks);
    // Runs Work off the window's thread; one that has not ended after
    // ListWorkPatience makes the window busy, its progress (Done of Total,
    // Total starting at Steps) on the bar and Esc to stop it. Work's failure
    // is rethrown here; false when it was stopped.
    using TWork = std::function<void(const TWorkProgress& Progress, std::atomic<std::int64_t>& Total)>;
    bool RunWork(std::int64_t Steps, const TWork& Work);
    // Compares the volume shown with Old as the comparison does; shown
    // unless stopped.
    void RunComparison(std::shared_ptr<const TOlvenPakVolume> Old, const std::string& OldFileName,
                       bool Contents);
    // The views anew after Change has replaced or dropped the comparison
    // (or changed its filter), the directory selected before (or the
    // nearest one above it still shown) selected again.
    void ChangeComparison(const std::function<void()>& Change);
    // Drops the comparison with the views, which must be emptied or
    // changing already.
    void DropComparison();
    // Extract Selected and the copies act on the volume shown.
    std::vector<const TOlvenPakEntry*> ShownVolumeEntries(std::vector<const TOlvenPakEntry*> Entries) const;

    TViewerFace& FFace;
    TFileSystem& FFileSystem;
    std::unique_ptr<TOlvenPakVolume> FVolume;
    std::vector<std::string> FLog;
    std::string FBrowsePath;
    TCommandLineOptions FOptions;

    std::string FFileName;
    std::string FRootPath;
    std::string FStatus;
    std::string FResult;
    std::int64_t FFilesWritten = 0;
    std::int64_t FFilesWanted = -1; // none: no extract command runs
    std::string FFindText;
    bool FFindShown = false;
    TTreeRows FTree;
    TListRows FList;
    TRecentVolumes FRecent;
    TScratchFolder FScratch;

    bool FExtracting = false;
    bool FStopRequested = false;
    bool FCloseWhenStopped = false;
    TExtractJob* FJob = nullptr;
    std::int64_t FProgressMaximum = 1;
    bool FListWorking = false;
    std::atomic<bool>* FListStop = nullptr;
    // The find field changed while a sort was being made.
    bool FFindPending = false;
    // The volume shown was read whole (no error): only such a tree is compared.
    bool FReadWhole = false;
    std::unique_ptr<TVolumeComparison> FComparison;
    bool FChangesOnly = false;
    TContentQuery FContentQuery;
};

} // namespace olven::viewer::logic
