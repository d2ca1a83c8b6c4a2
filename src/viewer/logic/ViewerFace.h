// What the window's logic asks of a face: the small set of things only a
// window can do. A face creates the controls, forwards their events to the
// session (ViewerSession.h) and does what it is told here; it decides nothing
// itself. Every text handed over is UTF-8 and final, ready to be shown.
//
// All calls arrive on the window's thread, except PostToWindow, which any
// thread may call.
#pragma once

#include "ContentSearch.h"
#include "OlvenPak.h"
#include "PropertiesText.h"

#include <algorithm>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace olven::viewer::logic {

// The main window's private deferred-load message (WM_USER + 123): a face
// posts it once its window is shown and calls TViewerSession::OnWmDoLoad
// when it arrives.
inline constexpr unsigned WM_DOLOAD = 0x047B;

// The controls whose enabled state the logic sets. The names are those of the
// window's components.
enum class TControl {
    btnFileName,
    trvFileView,
    livFileView,
    edtRootPath,
    btnRootPath,
    btnExtractAll,
    btnExtractDir,
    btnExtractSel,
    // Esc: stops a running extraction; enabled only while one runs.
    actStopExtract,
};

// The control that has the focus when the window first shows: the tree,
// whose keys browse the volume at once. After a box or a dialog the focus
// goes back to the control that had it.
inline constexpr TControl StartFocus = TControl::trvFileView;

// The controls a busy window disables, in the order they are switched. The
// menu stays usable: its commands check the busy state themselves.
inline constexpr TControl BusyControls[] = {
    TControl::btnFileName, TControl::trvFileView,   TControl::livFileView,   TControl::edtRootPath,
    TControl::btnRootPath, TControl::btnExtractAll, TControl::btnExtractDir, TControl::btnExtractSel,
};

// A progress bar counts in 32 bits: Position of Maximum in its steps, larger
// counts going in steps of more than one (Maximum at least 1).
struct TBarSteps {
    int Position = 0;
    int Maximum = 1;
};
inline TBarSteps BarSteps(std::int64_t Position, std::int64_t Maximum) {
    Maximum = std::max<std::int64_t>(Maximum, 1);
    const std::int64_t Scale = Maximum > INT32_MAX ? Maximum / INT32_MAX + 1 : 1;
    return {static_cast<int>(std::clamp<std::int64_t>(Position, 0, Maximum) / Scale),
            static_cast<int>(Maximum / Scale)};
}

// The texts the logic sets.
enum class TTextItem {
    // The window's caption.
    Caption,
    edtFileName,
    edtRootPath,
    // The status bar's panel of the selection, and the one beside it that
    // says what the last extract command wrote and where.
    stbStatus,
    stbResult,
};

// The comparison bar above the list while the volume shown is compared
// with an older one: which, by what and how much (Summary), the legend of
// the marks (CompareLegend), the "changes only" filter, the contents'
// comparison (offered until made) and the end of the comparison.
struct TComparisonBar {
    bool Shown = false;
    std::string Summary;
    bool ChangesOnly = false;
    bool ContentsCompared = false;
};

class TViewerFace {
public:
    virtual ~TViewerFace() = default;

    // Texts and enabled states.
    virtual void SetText(TTextItem Item, const std::string& Text) = 0;
    virtual void SetEnabled(TControl Control, bool Enabled) = 0;

    // The tree and the list are about to be emptied and the volume read anew
    // or closed; TreeChanged and ListChanged follow, also on failure. A face
    // whose views read the nodes on their own holds them until then, as the
    // entries they point to go meanwhile.
    virtual void ViewsChanging() {}
    // The tree's nodes were replaced: the face shows TViewerSession::Tree()
    // anew (no node selected, all collapsed).
    virtual void TreeChanged() = 0;
    // Selects Node (a directory shown in the tree) and scrolls it into view;
    // with Expand, also expands it and what lies below it, down to
    // TreeExpandDepthLimit levels. Selecting reaches the session back as
    // trvFileViewChange, as a user's selection would.
    virtual void SelectNode(const TOlvenPakEntry& Node, bool Expand) = 0;
    // The node drawn with the open folder moved from Previous to Current
    // (either may be null); a face whose tree draws that itself ignores it.
    virtual void NodeImagesChanged(const TOlvenPakEntry* Previous, const TOlvenPakEntry* Current) {
        (void)Previous;
        (void)Current;
    }

    // The list's rows changed as a whole: the face shows
    // TViewerSession::List() anew, with no row selected.
    virtual void ListChanged() = 0;
    // Makes Row the current and only selected row and scrolls it into view.
    virtual void SelectRow(int Row) = 0;
    // The rows whose selected state is set, in any order.
    virtual std::vector<int> SelectedRows() = 0;
    // The row with the focus; -1 for none.
    virtual int CurrentRow() = 0;

    // The progress bar: Position of Maximum (Maximum at least 1).
    virtual void SetProgress(std::int64_t Position, std::int64_t Maximum) = 0;

    // The find field above the list: shown with the focus and its text
    // selected, or hidden and emptied (without reporting the change) with the
    // focus back on the list.
    virtual void ShowFind(bool Show) = 0;

    // File > Recent Volumes holds these captions, newest first; item I opens
    // TViewerSession::Recent().Paths()[I]. An empty list disables the menu.
    virtual void ShowRecent(const std::vector<std::string>& Captions) = 0;
    // The recent volumes changed: the face stores Paths (newest first) at
    // once, so that a run that does not end normally still offers them the
    // next time.
    virtual void StoreRecent(const std::vector<std::string>& Paths) { (void)Paths; }

    // Modal showing; each returns when the user has closed it.
    // The log dialog with these lines, one each.
    virtual void ShowLog(const std::vector<std::string>& Lines) = 0;
    // A plain box: no icon, one OK button, no caption of its own.
    virtual void MessageBox(const std::string& Text) = 0;
    // The error box: stop icon, one OK button.
    virtual void ErrorBox(const std::string& Title, const std::string& Text) = 0;
    // The same with a line of detail below the text (the entry an
    // extraction failed on); a face without room for it shows it after an
    // empty line.
    virtual void ErrorBox(const std::string& Title, const std::string& Text, const std::string& Detail) {
        ErrorBox(Title, Detail.empty() ? Text : Text + "\n\n" + Detail);
    }
    // A properties window of these texts, not modal; the face keeps it until
    // the user closes it (a face without one ignores it).
    virtual void ShowProperties(TPropertiesText Text) { (void)Text; }
    // The about box: no icon, one OK button.
    virtual void AboutBox(const std::string& Title, const std::string& Text) = 0;
    // The open dialog of volumes; the chosen file's full path, or none when
    // cancelled.
    virtual std::optional<std::string> AskVolumeFile() = 0;
    // The volume to compare the one shown with: the open dialog of volumes,
    // unless a face has one of its own.
    virtual std::optional<std::string> AskCompareVolume() { return AskVolumeFile(); }
    // Shows the comparison bar as Bar says, or hides it (Shown false); the
    // list's change column comes and goes with it.
    virtual void ShowComparison(const TComparisonBar& Bar) { (void)Bar; }
    // Find in Contents' dialog, filled in with Last: what to search for, or
    // none when cancelled (a face without one searches nothing).
    virtual std::optional<TContentQuery> AskContentQuery(const TContentQuery& Last) {
        (void)Last;
        return std::nullopt;
    }
    // Shows the preview pane, as View > Preview does, where it is hidden.
    virtual void ShowPreview() {}
    // The folder picker opening at Initial (nothing preselected when empty);
    // the picked item's file-system path (empty when it has none), or none
    // when cancelled.
    virtual std::optional<std::string> AskFolder(const std::string& Title, const std::string& Initial) = 0;

    // The desktop: hands a file to its default program (false when there is
    // none), puts text on the clipboard. A program that is started but fails
    // later is reported through TViewerSession::DesktopOpenFailed.
    virtual bool OpenWithDesktop(const std::string& Path) = 0;
    virtual void SetClipboardText(const std::string& Text) = 0;
    // Why the desktop has no program for Path, asked before it is handed
    // over; empty when it has one or cannot tell.
    virtual std::string NoProgramFor(const std::string& Path) {
        (void)Path;
        return {};
    }
    // Open With: whether the face can let the user choose a program; then,
    // when a file could not be opened, the box that says Text and offers it
    // (true when taken), and the chooser, which starts the program picked
    // on Path and reports a failure to start it.
    virtual bool OffersOpenWith() const { return false; }
    virtual bool AskOpenWith(const std::string& Text) {
        (void)Text;
        return false;
    }
    virtual void OpenWith(const std::string& Path) { (void)Path; }

    // Closes the main window as its close box does (the face then asks
    // TViewerSession::CloseQuery).
    virtual void CloseWindow() = 0;

    // Work off the window's thread. PostToWindow may be called from any
    // thread: Task runs later on the window's thread, tasks in the order
    // posted. RunEventsUntil handles the window's events, posted tasks among
    // them, until Done() holds; Done is asked again after every task.
    virtual void PostToWindow(std::function<void()> Task) = 0;
    virtual void RunEventsUntil(const std::function<bool()>& Done) = 0;
};

} // namespace olven::viewer::logic
