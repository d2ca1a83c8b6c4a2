/*
 * Holds the state and the commands of a window that opens a package volume, lists and searches its
 * entries, compares it with a second volume and extracts from it; a TViewerFace does the showing
 * and asking. Commands that replace the volume or extract disable the controls first and restore
 * the window in the final step of TryFinally. Long work runs on threads through RunWork or
 * ExtractOffThread, which keep the window's events going and join the work before they return.
 * Tree, list and comparison point into the volume's entries, so they let go before the volume is
 * replaced or closed.
 */
#include "ViewerSession.h"

#include "EntryQuery.h"
#include "Format.h"
#include "Interrupt.h"
#include "Messages.h"
#include "Strings.h"
#include "VolumeHint.h"

#include <algorithm>
#include <cctype>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <stdexcept>
#include <thread>

namespace olven::viewer::logic {

namespace {

// Runs Body, then Final, also when an exception leaves Body.
template <typename TBody, typename TFinal> void TryFinally(TBody&& Body, TFinal&& Final) {
    // Final runs once on either path: the call after the catch block is reached when Body
    // returned, as the handler rethrows. An exception thrown by Final itself while handling one
    // takes the place of the one from Body.
    try {
        Body();
    } catch (...) {
        Final();
        throw;
    }
    Final();
}

// The file name a caption shows: what follows the last separator the
// platform knows.
std::string ShownFileName(const std::string& Path) {
#ifdef _WIN32
    // The colon counts too, so that a path relative to a drive, such as "C:a.pak", shows "a.pak".
    const std::size_t Separator = Path.find_last_of("\\/:");
#else
    const std::size_t Separator = Path.find_last_of('/');
#endif
    // A path without a separator is a bare name already. One that ends in a separator gives an
    // empty string, since substr may start at the end.
    return Separator == std::string::npos ? Path : Path.substr(Separator + 1);
}

} // namespace

TViewerSession::TViewerSession(TViewerFace& Face, const std::vector<std::string>& Arguments,
                               TFileSystem& FileSystem)
    : FFace(Face), FFileSystem(FileSystem) {
    FVolume = std::make_unique<TOlvenPakVolume>(FFileSystem);
    // Errors do double duty: besides their log line they clear FReadWhole, which CompareWith asks
    // for later. OpenVolumeFile sets the flag before it calls Open, so that errors during the
    // reading can take it back.
    FVolume->OnMessage = [this](int Kind, const std::string& Text) {
        if (Kind == mkError)
            FReadWhole = false;
        VolumeMessage(Kind, Text);
    };
    // The list gets the address of the volume's code page, not a copy, and so depends on the
    // volume object living on. The destructor takes the address back before it frees the volume.
    FList.SetCodePage(&FVolume->CodePage);
    ResetLog();
    FBrowsePath.clear();
    // The options are merely kept here. OnWmDoLoad acts on them, once there is a window to show
    // the outcome.
    FOptions = ParseCommandLine(Arguments);
}

TViewerSession::~TViewerSession() {
    // A job still set here is asked to stop; waiting for it is left to ExtractOffThread, which
    // owns it.
    if (FJob != nullptr)
        FJob->RequestStop();
    // The views hold references into the trees; they go first.
    FTree.Clear();
    FList.SetComparison(nullptr, false);
    FList.Clear();
    FList.SetCodePage(nullptr);
    // The comparison was built on this volume's root, so it goes before the volume does.
    FComparison.reset();
    FVolume.reset();
}

// Rethrows the stored exception to sort it by type. Handlers are tried from the top, so the one
// that adds the failed entry has to stand before the one for general exceptions; what is neither
// gets a fixed text.
TErrorText ErrorTextOf(std::exception_ptr Error) {
    const auto Finished = [](const std::string& Message, std::string Detail = {}) {
        return TErrorText{ErrorBoxText(ShowControls(Message)), std::move(Detail)};
    };
    try {
        std::rethrow_exception(Error);
    } catch (const EExtractError& Failure) {
        // The engine's exact text, and below it the entry it failed on, as
        // the command line reports it.
        return Finished(ExceptionText(Failure), FailedEntryLine(Failure));
    } catch (const std::exception& Failure) {
        return Finished(ExceptionText(Failure));
    } catch (...) {
        return Finished(str::UnknownError);
    }
}

// Joins text and detail into one string, for a place that cannot show them apart. Without a detail
// nothing is appended, so no blank lines trail.
std::string LastResortErrorText(std::exception_ptr Error) {
    const TErrorText Shown = ErrorTextOf(Error);
    return Shown.Detail.empty() ? Shown.Text : Shown.Text + "\n\n" + Shown.Detail;
}

// Turns whatever leaves Handler into an error box, so that the caller sees no exception from it.
// DragOut relies on this; an exception from showing the box itself would still get out.
void TViewerSession::Guarded(const std::function<void()>& Handler) {
    try {
        Handler();
    } catch (...) {
        ShowError(ErrorTextOf(std::current_exception()));
    }
}

void TViewerSession::ShowErrorBox(const std::string& Message, const std::string& Detail) {
    ShowError({ErrorBoxText(ShowControls(Message)), Detail});
}

void TViewerSession::ShowError(const TErrorText& Error) {
    if (Error.Detail.empty())
        FFace.ErrorBox(str::ViewerTitle, Error.Text);
    else
        FFace.ErrorBox(str::ViewerTitle, Error.Text, Error.Detail);
}

void TViewerSession::SetText(TTextItem Item, const std::string& Text) {
    FFace.SetText(Item, Text);
}

void TViewerSession::SetStatusText(const std::string& Text) {
    FStatus = Text;
    SetText(TTextItem::stbStatus, Text);
}

// Keeps the field and the edit box in step when the session sets the path. The other direction is
// edtRootPathChange, which takes in typed text without writing it back.
void TViewerSession::SetRootPath(const std::string& Text) {
    FRootPath = Text;
    SetText(TTextItem::edtRootPath, Text);
}

// At least 1, so that work without steps still gives the bar a range: a count of 0 becomes
// position 0 of 1. Nothing is drawn until the next SetProgress.
void TViewerSession::SetProgressMaximum(std::int64_t Maximum) {
    FProgressMaximum = std::max<std::int64_t>(Maximum, 1);
}

// Positions outside the range are pulled to its ends: with a maximum of 10, position 12 shows as
// 10. The maximum must not fall below 0, as clamp needs its bounds in order; SetProgressMaximum
// sees to that.
void TViewerSession::SetProgress(std::int64_t Position) {
    FFace.SetProgress(std::clamp<std::int64_t>(Position, 0, FProgressMaximum), FProgressMaximum);
}

// ---------------------------------------------------------------------------
// Start-up and end

void TViewerSession::OnWmDoLoad() {
    EnableControls(false);
    // SelectFirstNode is the final step because it also enables the controls again. They come back
    // even if opening throws, and then the exception goes on to the caller.
    TryFinally([&] { ChooseAndOpenVolume(true); }, [&] { SelectFirstNode(); });
    if (!FOptions.CompareWith.empty() && FVolume->IsOpen())
        CompareWith(FOptions.CompareWith);
    if (!FOptions.ExtractAll)
        return;
    // The folder chosen during loading was just a name that was free at that time. It is settled
    // and made now, right before the extraction needs it.
    if (FOptions.Here)
        TakeHereRoot();
    btnExtractAllClick();
    // A stopped extraction gets here as well, since ExtractCommand catches EStopped. Another
    // failure passes through as an exception and skips the exit, which leaves the window open.
    mmiExitClick();
}

// A file blocks a folder name just as a folder does, so both are asked for.
bool TViewerSession::PathTaken(const std::string& Path) const {
    return FFileSystem.DirectoryExists(Path) || FFileSystem.FileExists(Path);
}

// Settles the root folder for extracting beside the volume. It returns with FRootPath set, or
// unchanged if there is nothing to extract, and throws if no name could be had.
void TViewerSession::TakeHereRoot() {
    // Nothing to extract makes no folder; Extract All says so.
    if (FFileName.empty() || FVolume->Root().Count() < 1)
        return;
    // The folder is made here, exclusively: one that appeared since the
    // choice on load is not written into, another program taking the name
    // first only moves the choice on.
    for (int Attempt = 0; Attempt < 16; ++Attempt) {
        const std::string Root =
            HereRootPath(FFileName, [this](const std::string& Path) { return PathTaken(Path); });
        if (Root.empty())
            break;
        // Three outcomes: the folder was made, so it is ours; it was not made and nothing stands
        // there, so the name is kept; or it was not made because something now has the name, and
        // the next round asks HereRootPath again.
        if (FFileSystem.CreateDirectory(Root) || !PathTaken(Root)) {
            // A folder that cannot be made is left to the extraction, which
            // reports why.
            SetRootPath(Root);
            return;
        }
    }
    // Reached when HereRootPath returned no name or when sixteen rounds in a row each lost their
    // name to someone else.
    throw std::runtime_error(
        Format(str::HereNoFreeFolder, {HereFolderCandidate(FFileName, HereFolderTries)}));
}

void TViewerSession::mmiExitClick() {
    FFace.CloseWindow();
}

void TViewerSession::mmiAboutClick() {
    const std::string Text =
        std::string(str::ViewerTitle) + "\n\n" + str::AboutVersion + "\n" + str::AboutNotice;
    FFace.AboutBox(str::ViewerTitle, Text);
}

// Answers whether the window may close now. While work runs it says no, asks the work to stop and
// leaves a note in FCloseWhenStopped; RunWork or ExtractCommand reads that note at its end and
// closes the window itself.
bool TViewerSession::CloseQuery() {
    if (FListWorking) {
        FCloseWhenStopped = true;
        // FListStop is valid as long as FListWorking is true: RunWork sets and clears the two
        // together, on the window's thread.
        FListStop->store(true);
        return false;
    }
    if (!FExtracting)
        return true;
    // The extraction stops after its current file and the window closes then.
    FStopRequested = true;
    FCloseWhenStopped = true;
    if (FJob != nullptr)
        FJob->RequestStop();
    return false;
}

// ---------------------------------------------------------------------------
// Message log

void TViewerSession::ResetLog() {
    FLog.clear();
}

void TViewerSession::VolumeMessage(int Kind, const std::string& Text) {
    FLog.push_back(MessageLine(Kind, ShowControls(Text)));
}

// Shows the log if there is something in it, so a run without messages opens no dialog. The menu
// command below shows an empty log too, since there the user asked for it.
void TViewerSession::ShowLog() {
    if (!FLog.empty())
        FFace.ShowLog(FLog);
}

void TViewerSession::mmiLogClick() {
    // During an extraction the command does nothing; the log is being reset and filled by that
    // run.
    if (!FExtracting)
        FFace.ShowLog(FLog);
}

// ---------------------------------------------------------------------------
// Busy state

void TViewerSession::EnableControls(bool Enable) {
    // The stop control is handled apart from this: RunWork and ExtractCommand enable it just while
    // the others are disabled.
    for (TControl Control : BusyControls)
        FFace.SetEnabled(Control, Enable);
}

// ---------------------------------------------------------------------------
// Opening and closing

void TViewerSession::btnFileNameClick() {
    // The tree may not be replaced while an extraction or a sort reads it.
    if (Busy())
        return;
    EnableControls(false);
    TryFinally([&] { ChooseAndOpenVolume(false); }, [&] { SelectFirstNode(); });
}

// Sets the root path and opens a volume, named on the command line or picked in a dialog. The
// callers disable the controls before and restore them after, whichever way this returns.
void TViewerSession::ChooseAndOpenVolume(bool FromCommandLine) {
    std::string VolumePath;
    if (FromCommandLine) {
        VolumePath = FOptions.FileName;
        // With the option to extract beside the volume, this picks a free name and makes no folder
        // yet; TakeHereRoot does that later.
        SetRootPath(FOptions.Here ? HereRootPath(FOptions.FileName,
                                                 [this](const std::string& Path) { return PathTaken(Path); })
                                  : FOptions.RootPath);
        // No file name, or one that does not exist, leaves the window empty without a message,
        // though the root path has been taken over by then.
        if (VolumePath.empty() || !FFileSystem.FileExists(VolumePath))
            return;
    } else {
        const std::optional<std::string> Chosen = FFace.AskVolumeFile();
        if (!Chosen)
            return;
        VolumePath = *Chosen;
        // Must come before OpenVolumeFile: RootPathOnOpen is given the name of the volume open so
        // far, and OpenVolumeFile overwrites FFileName.
        SetRootPath(RootPathOnOpen(FFileName, FRootPath, VolumePath));
    }
    OpenVolumeFile(VolumePath);
}

// Replaces the open volume by the one at VolumePath. The name is shown before the reading starts
// and stays if it fails; whether a volume is really open is asked of FVolume. The caller selects a
// node afterwards, as this leaves nothing selected.
void TViewerSession::OpenVolumeFile(const std::string& VolumePath) {
    SetStatusText({});
    FResult.clear();
    SetText(TTextItem::stbResult, FResult);
    FFileName = VolumePath;
    SetText(TTextItem::edtFileName, FFileName);
    // The views learn of the new tree once the log has been seen, as they
    // stay frozen behind it.
    FFace.ViewsChanging();
    TryFinally(
        [&] {
            // Comes before Open, because tree, list and comparison still point to the entries that
            // Open replaces.
            ClearViews();
            ResetLog();
            // Assumed until an error message says otherwise; the handler set in the constructor
            // clears it while Open runs.
            FReadWhole = true;
            FVolume->Open(VolumePath);
            // Only a volume that opened is offered again.
            UpdateRecentVolume(VolumePath, FVolume->IsOpen());
            UpdateCaption();
            // Worked out after the reading, so the hint lands in the log below the messages it may
            // help to understand.
            const std::string Hint = VolumeHint(*FVolume, VolumePath, FFileSystem);
            if (!Hint.empty())
                VolumeMessage(mkHint, Hint);
            FTree.Reset(&FVolume->Root(), &FVolume->CodePage);
            ShowLog();
        },
        [&] {
            // Answers ViewsChanging above. It stands in the final step so that the views do not
            // stay frozen when Open throws; they then show the cleared tree and list.
            FFace.TreeChanged();
            FFace.ListChanged();
        });
}

void TViewerSession::ClearViews() {
    // The comparison goes first, since tree and list hold pointers to it that DropComparison takes
    // back. The ranks go as well: they were worked out for entries of the tree that is being left.
    DropComparison();
    FTree.Clear();
    FList.Clear();
    FList.ForgetRanks();
    // Nothing is selected any more.
    SetStatusText({});
}

// Puts line breaks into words too long for a line and copies the white space as it is. Take a Fits
// that allows 8 characters and the word "ab/cd/efgh": the first 8 characters fit, the last
// separator among them ends at 6, so the result is "ab/cd/", a line break and "efgh". Fits has to
// refuse longer text once it refuses shorter, because the search ends at the first refusal.
std::string BreakLongWords(const std::string& Text, const std::function<bool(std::string_view Line)>& Fits) {
    auto IsSpace = [](char C) { return C == ' ' || C == '\n' || C == '\t' || C == '\r'; };
    // Steps over one whole UTF-8 character: bytes of the form 10xxxxxx continue the one before.
    // From the first byte of a two-byte character it moves on by 2, so a break cannot split it. It
    // moves by at least 1, which keeps the loops below going.
    auto CodePointEnd = [&](std::size_t At) {
        do
            ++At;
        while (At < Text.size() && (static_cast<unsigned char>(Text[At]) & 0xC0) == 0x80);
        return At;
    };
    std::string Broken;
    Broken.reserve(Text.size() + 16);
    std::size_t At = 0;
    while (At < Text.size()) {
        if (IsSpace(Text[At])) {
            Broken.push_back(Text[At++]);
            continue;
        }
        std::size_t End = At;
        while (End < Text.size() && !IsSpace(Text[End]))
            ++End;
        // The word in lines: each as far as the last separator that fits,
        // else as many characters as fit (one at least).
        while (At < End && !Fits(std::string_view(Text).substr(At, End - At))) {
            // The first character counts as fitting without being asked. Even when Fits refuses
            // it, the line takes that character, and the outer loop comes to an end.
            std::size_t Fitting = CodePointEnd(At), Separated = 0;
            for (std::size_t Next = Fitting; Next <= End;) {
                if (!Fits(std::string_view(Text).substr(At, Next - At)))
                    break;
                Fitting = Next;
                if (Text[Next - 1] == '\\' || Text[Next - 1] == '/')
                    Separated = Next;
                if (Next == End)
                    break;
                Next = CodePointEnd(Next);
            }
            // A separator stays at the end of its line, as Separated is the position just after
            // it. Without one, the break falls after the last character that fits.
            const std::size_t Line = Separated != 0 ? Separated : Fitting;
            // The rest of the word is a single character too wide for the line. It is appended
            // below as it is, without a break behind it.
            if (Line >= End)
                break;
            Broken.append(Text, At, Line - At);
            Broken.push_back('\n');
            At = Line;
        }
        Broken.append(Text, At, End - At);
        At = End;
    }
    return Broken;
}

// Names the file just for a volume that is open; a file that failed to open leaves the plain
// title, though its name is still in the edit box.
std::string WindowCaption(const std::string& FileName, bool Open) {
    if (FileName.empty() || !Open)
        return str::ViewerTitle;
    return Format(str::CaptionWithVolume, {ShownFileName(FileName), str::ViewerTitle});
}

void TViewerSession::UpdateCaption() {
    SetText(TTextItem::Caption, WindowCaption(FFileName, FVolume->IsOpen()));
}

// The common end of the opening commands, run whether or not they succeeded. The controls are
// enabled first, and an empty tree has no top node, so then nothing is selected.
void TViewerSession::SelectFirstNode() {
    EnableControls(true);
    if (const TOlvenPakEntry* First = FTree.Top())
        FFace.SelectNode(*First, true);
}

void TViewerSession::mmiOpenClick() {
    if (Busy())
        return;
    btnFileNameClick();
}

// Closes the volume in the same order as opening does: the views let go, then the volume closes,
// and the final step unfreezes the views.
void TViewerSession::mmiCloseClick() {
    if (Busy())
        return;
    FFace.ViewsChanging();
    TryFinally(
        [&] {
            ClearViews();
            ResetLog();
            FVolume->Close();
            // Needs the name of the closing volume, so it stands before FFileName is cleared.
            SetRootPath(RootPathOnClose(FFileName, FRootPath));
            FFileName.clear();
            SetText(TTextItem::edtFileName, FFileName);
            UpdateCaption();
        },
        [&] {
            FFace.TreeChanged();
            FFace.ListChanged();
        });
}

// Opens a volume from the recent list with the same steps as the dialog. If the file has gone,
// opening fails and UpdateRecentVolume takes the path off the list.
void TViewerSession::mmiRecentClick(const std::string& Path) {
    if (Busy())
        return;
    EnableControls(false);
    TryFinally(
        [&] {
            SetRootPath(RootPathOnOpen(FFileName, FRootPath, Path));
            OpenVolumeFile(Path);
        },
        [&] { SelectFirstNode(); });
}

// Files in the scratch folders are turned away: they are copies this window extracted, and a drag
// that ends on the window it began in would otherwise open one as a volume.
bool TViewerSession::AcceptsDroppedVolume(const std::string& Path) const {
    return !Path.empty() && !FScratch.Holds(Path) && FFileSystem.FileExists(Path);
}

// Of several dropped files just the first is considered; if it is no candidate, the others are not
// tried and the result is empty.
std::string TViewerSession::DroppedVolume(const std::vector<std::string>& Paths) const {
    if (Paths.empty() || !AcceptsDroppedVolume(Paths.front()))
        return {};
    return Paths.front();
}

bool TViewerSession::FilesDropped(const std::vector<std::string>& Paths) {
    return FilesDropped(Paths, false);
}

// True means the drop was taken as a volume, not that the volume could be opened or compared;
// problems there are shown by the commands themselves.
bool TViewerSession::FilesDropped(const std::vector<std::string>& Paths, bool Compare) {
    const std::string Volume = DroppedVolume(Paths);
    if (Volume.empty())
        return false;
    if (Compare)
        CompareWith(Volume);
    else
        OpenDroppedVolume(Volume);
    return true;
}

// Puts an opened volume on the recent list and takes one that failed off it. The menu is refreshed
// in either case, while the list is stored just when its paths differ from those before.
void TViewerSession::UpdateRecentVolume(const std::string& Volume, bool Opened) {
    // A path given relative to the working folder still names it next run.
    const std::vector<std::string> Before = FRecent.Paths();
    if (Opened)
        FRecent.Add(FFileSystem.FullPath(Volume));
    else
        FRecent.Remove(FFileSystem.FullPath(Volume));
    FFace.ShowRecent(FRecent.MenuCaptions());
    if (FRecent.Paths() != Before)
        FFace.StoreRecent(FRecent.Paths());
}

// Takes over a list from outside, so it updates the menu but does not ask for the list to be
// stored again.
void TViewerSession::SetRecent(TRecentVolumes Recent) {
    FRecent = std::move(Recent);
    FFace.ShowRecent(FRecent.MenuCaptions());
}

void TViewerSession::btnRootPathClick() {
    if (BrowseForFolder())
        SetRootPath(FBrowsePath);
}

// True if a usable folder was picked, which is then in FBrowsePath. A cancelled dialog keeps the
// folder remembered so far. An answer that is no existing folder clears it, and the next dialog
// starts without one.
bool TViewerSession::BrowseForFolder() {
    // Opens at the folder picked last, never at the root path typed since.
    const std::optional<std::string> Picked = FFace.AskFolder({}, FBrowsePath);
    if (!Picked)
        return false;
    FBrowsePath.clear();
    // Only a folder of the file system counts.
    if (Picked->empty() || !FFileSystem.DirectoryExists(*Picked))
        return false;
    FBrowsePath = *Picked;
    return true;
}

// The way to an entry as positions, from the entry up to the root. An entry at position 0 of the
// root's item 2 gives {0, 2}. The root and a null entry both give an empty place.
std::vector<std::int32_t> TreePlaceOf(const TOlvenPakEntry* Entry) {
    std::vector<std::int32_t> Place;
    for (; Entry != nullptr && Entry->Parent() != nullptr; Entry = Entry->Parent()) {
        const TOlvenPakEntry* Parent = Entry->Parent();
        for (std::int32_t I = 0; I < Parent->Count(); ++I)
            if (Parent->Items(I) == Entry) {
                Place.push_back(I);
                break;
            }
    }
    return Place;
}

// Reads a place from its end, so {0, 2} goes to item 2 of the root and then to item 0 of that. A
// position the tree lacks gives null, an empty place the root itself. Positions are compared, not
// names: in a changed volume the same place may hold another entry.
const TOlvenPakEntry* EntryAtTreePlace(const TOlvenPakEntry& Root, const std::vector<std::int32_t>& Place) {
    const TOlvenPakEntry* Entry = &Root;
    for (auto I = Place.rbegin(); I != Place.rend() && Entry != nullptr; ++I)
        Entry = *I >= 0 && *I < Entry->Count() ? Entry->Items(*I) : nullptr;
    return Entry;
}

// Opens the volume again and goes back to the directory shown. What is to survive is taken down as
// positions and strings beforehand, since entry pointers and the comparison do not outlast the
// opening.
void TViewerSession::mmiRefreshClick() {
    if (Busy() || FFileName.empty())
        return;
    // A directory only the old volume of a comparison has is no place in
    // the volume read anew.
    const TOlvenPakEntry* Selected = FTree.Selected();
    while (Selected != nullptr && FComparison && FComparison->IsOld(*Selected))
        Selected = FTree.ParentOf(*Selected);
    const std::vector<std::int32_t> Place = TreePlaceOf(Selected);
    // Copied out now, as OpenVolumeFile drops the comparison together with the views.
    const std::string Compared = FComparison ? FComparison->OldFileName() : std::string();
    EnableControls(false);
    // A copy, because OpenVolumeFile takes its argument by reference and assigns FFileName while
    // it runs.
    const std::string Volume = FFileName;
    TryFinally([&] { OpenVolumeFile(Volume); }, [&] { SelectFirstNode(); });
    const TOlvenPakEntry* Directory = EntryAtTreePlace(FVolume->Root(), Place);
    // The root needs no selecting here: SelectFirstNode has just chosen the top node. An empty
    // place leads to the root too.
    if (Directory != nullptr && Directory != &FVolume->Root())
        SelectDirectory(*Directory);
    // Compared anew by its stored fields, as it was first.
    if (!Compared.empty())
        CompareWith(Compared);
}

void TViewerSession::edtRootPathChange(const std::string& Text) {
    FRootPath = Text;
}

// ---------------------------------------------------------------------------
// Views

void TViewerSession::trvFileViewChange(const TOlvenPakEntry* Node) {
    // RunWork lets window events through while its work reads the entries, so a selection made
    // meanwhile is ignored.
    if (FListWorking)
        return;
    // A node that is not in the tree now shown counts as no selection, which empties the list.
    if (!FTree.Holds(Node))
        Node = nullptr;
    // Left, a sort shows the directory in stored order.
    if (Node != nullptr && FList.SortColumn() != TListRows::NoSort &&
        !PrepareRanks(FList.RankJob(Node, FList.SortColumn())))
        FList.SetSort(TListRows::NoSort, false);
    const TOlvenPakEntry* Previous = FTree.Selected();
    FTree.SetSelected(Node);
    // Both nodes are reported, the one left and the one entered, since the pictures of both may
    // differ now. Selecting the same node again reports nothing.
    if (Previous != Node)
        FFace.NodeImagesChanged(Previous, Node);
    FList.Clear();
    if (Node == nullptr) {
        FFace.ListChanged();
        SetStatusText({});
        return;
    }
    SetStatusText(DirectoryStatusText(*Node));
    FillFileList(*Node);
}

// Fills the list with one directory, with a progress bar if it has at least ListFillTrackedCount
// entries. The final step announces the rows and clears the bar also when the filling throws.
void TViewerSession::FillFileList(const TOlvenPakEntry& Directory) {
    const std::int32_t Count = Directory.Count();
    const bool Tracking = Count >= ListFillTrackedCount;
    if (Tracking) {
        SetProgressMaximum(Count);
        SetProgress(0);
    }
    TryFinally(
        [&] {
            FList.ShowDirectory(Directory);
            // The bar steps as the rows are taken in; past 100,000 rows a
            // step per row would cost more than the rows.
            const std::int32_t Stride = Count <= 100000 ? 1 : Count / 1000;
            if (Tracking)
                for (std::int32_t Row = 1; Row <= Count; ++Row)
                    if (Row % Stride == 0 || Row == Count)
                        SetProgress(Row);
        },
        [&] {
            FFace.ListChanged();
            if (Tracking)
                SetProgress(0);
        });
}

void TViewerSession::livFileViewDblClick() {
    // No entry in the current row, as in an empty list, makes the double click do nothing.
    // Otherwise what the list shows decides first, and the kind of entry counts just for a plain
    // directory listing.
    const TOlvenPakEntry* Entry = FList.Entry(FFace.CurrentRow());
    if (Entry == nullptr)
        return;
    if (FList.ShowsContentMatches())
        FFace.ShowPreview();
    else if (FList.ShowsFound())
        GoToFound(*Entry);
    else if (Entry->IsDirectory())
        EnterDirectory(*Entry);
    else
        livFileViewOpen(*Entry);
}

void TViewerSession::EnterDirectory(const TOlvenPakEntry& Directory) {
    // The keys go on from the first row.
    if (SelectDirectory(Directory) && FList.Count() > 0)
        FFace.SelectRow(0);
}

// Goes up to the parent directory. The directory being left is remembered before the selection
// moves on, and its row is looked up afterwards, when the list is to show the parent. A row below
// 0 means it is not listed, and no row is selected.
void TViewerSession::livFileViewBackspace() {
    const TOlvenPakEntry* Selected = FTree.Selected();
    if (Selected == nullptr)
        return;
    const TOlvenPakEntry* Parent = FTree.ParentOf(*Selected);
    if (Parent == nullptr)
        return;
    FFace.SelectNode(*Parent, false);
    // The directory just left is the row to go on from.
    const int Row = FList.RowOf(Selected);
    if (Row >= 0)
        FFace.SelectRow(Row);
}

void TViewerSession::livFileViewColumnClick(int Column) {
    // The change column does not sort.
    if (FListWorking || Column >= TListRows::ColumnCount)
        return;
    // Left, the rows stay as they were.
    const int Next = FList.SortAfterClick(Column).first;
    if (Next != TListRows::NoSort && !PrepareRanks(FList.RankJob(nullptr, Next)))
        return;
    FList.ColumnClick(Column);
    FFace.ListChanged();
}

// Sees to it that the ranks for a sort are at hand. False means the work was stopped and the list
// holds no ranks for the job, so the caller keeps the rows as they are or gives up the sort. An
// empty job needs no work.
bool TViewerSession::PrepareRanks(const TRankJob& Job) {
    if (!Job)
        return true;
    TRanks Ranks;
    // Beside an extraction the window is busy already.
    if (Job.Count < ListWorkOffThreadRows || FExtracting)
        Ranks = Job.Run({});
    else if (!RunListWork(Job, Ranks))
        return false;
    FList.KeepRanks(Job, std::move(Ranks));
    return true;
}

bool TViewerSession::RunListWork(const TRankJob& Job, TRanks& Ranks) {
    const bool Finished = RunWork(Job.Steps, [&](const TWorkProgress& Progress, std::atomic<std::int64_t>&) {
        Ranks = Job.Run(Progress);
    });
    // The count is checked as well, so that ranks for just a part of the rows are not kept.
    return Finished && Ranks.size() == Job.Count;
}

// Runs Work on a thread of its own and returns when it has ended: true if no stop was asked for,
// false otherwise. An exception from Work is thrown again here. Work that outlasts
// ListWorkPatience gets a progress bar and the stop control, and window events go on in the
// meantime. Call it from the window's thread and not while other work runs, since its end resets
// the shared busy state.
bool TViewerSession::RunWork(std::int64_t Steps, const TWork& Work) {
    // Outlives the run: a progress task still queued when it ended finds it
    // marked over and does nothing.
    struct TShared {
        std::atomic<bool> Stop{false};
        std::atomic<std::int64_t> Done{0};
        std::atomic<std::int64_t> Total{0};
        std::mutex Mutex;
        std::condition_variable Ended;
        bool Finished = false; // under Mutex
        std::atomic<bool> Over{false};
    };
    auto Shared = std::make_shared<TShared>();
    Shared->Total.store(Steps);
    std::exception_ptr Failure;
    auto Finished = [&] {
        std::lock_guard<std::mutex> Lock(Shared->Mutex);
        return Shared->Finished;
    };
    // The thread refers to locals of this call and of the caller, which holds because it is joined
    // before the function goes on. Failure needs no lock for the same reason: it is read after the
    // join.
    std::thread Worker([&, Shared] {
        try {
            Work({&Shared->Stop, &Shared->Done}, Shared->Total);
        } catch (...) {
            Failure = std::current_exception();
        }
        {
            // Set under the mutex, so that a waiter that has tested the flag but not yet gone to
            // sleep cannot miss the notice.
            std::lock_guard<std::mutex> Lock(Shared->Mutex);
            Shared->Finished = true;
        }
        Shared->Ended.notify_all();
        // An empty task, posted so that an event loop waiting in RunEventsUntil wakes and tests
        // its condition again.
        FFace.PostToWindow([] {});
    });
    // Work that ends soon shows nothing of itself.
    bool Done;
    {
        std::unique_lock<std::mutex> Lock(Shared->Mutex);
        // Blocks the window for this short time on purpose: no event can come in between, so quick
        // work behaves like a plain call and the controls do not flicker.
        Done = Shared->Ended.wait_for(Lock, ListWorkPatience, [&] { return Shared->Finished; });
    }
    if (!Done) {
        // From here on events are handled while the work runs. Handlers test FListWorking and turn
        // away whatever would touch the entries or start more work.
        FListWorking = true;
        FListStop = &Shared->Stop;
        FFindPending = false;
        EnableControls(false);
        FFace.SetEnabled(TControl::actStopExtract, true);
        SetProgressMaximum(Shared->Total.load());
        SetProgress(Shared->Done.load());
        // The bar moves a few times a second, whatever the work's steps.
        std::thread Ticker([this, Shared] {
            // Each wait that times out posts one progress task; the end of the work wakes the
            // thread and ends the loop. The mutex is free during the waiting, so the worker can
            // set Finished.
            std::unique_lock<std::mutex> Lock(Shared->Mutex);
            while (!Shared->Ended.wait_for(Lock, std::chrono::milliseconds(100),
                                           [&] { return Shared->Finished; }))
                FFace.PostToWindow([this, Shared] {
                    if (Shared->Over.load())
                        return;
                    // The total is read again each time because the work may set it once it knows
                    // its size, as a comparison does, starting from 1.
                    SetProgressMaximum(Shared->Total.load());
                    SetProgress(Shared->Done.load());
                });
        });
        TryFinally([&] { FFace.RunEventsUntil(Finished); },
                   [&] {
                       // The window's events end with the window; the work must not outlive the call.
                       if (!Finished())
                           Shared->Stop.store(true);
                       Worker.join();
                       Ticker.join();
                       // Set after both threads have been joined, so no further task can be
                       // posted, and those still in the queue find the flag and leave the window
                       // alone.
                       Shared->Over.store(true);
                       FListWorking = false;
                       FListStop = nullptr;
                       FFace.SetEnabled(TControl::actStopExtract, false);
                       EnableControls(true);
                       SetProgress(0);
                   });
        // edtFindChange just noted the text typed during the work; it becomes the filter now that
        // the rows may change again.
        if (FFindPending) {
            FFindPending = false;
            FList.SetFilter(FFindText);
        }
    } else {
        Worker.join();
    }
    if (Failure)
        std::rethrow_exception(Failure);
    // A stop asked for at the last moment counts even if the work was already complete, so the
    // callers drop its result.
    const bool Stopped = Shared->Stop.load();
    // The window was asked to close during the work. FListWorking is false by now, so CloseQuery
    // no longer holds it back on that account.
    if (FCloseWhenStopped && !FExtracting) {
        FCloseWhenStopped = false;
        FFace.CloseWindow();
    }
    return !Stopped;
}

// False if the tree does not hold the directory, as when just the changes of a comparison are
// shown; the selection then stays where it is.
bool TViewerSession::SelectDirectory(const TOlvenPakEntry& Directory) {
    if (!FTree.Holds(&Directory))
        return false;
    FFace.SelectNode(Directory, false);
    return true;
}

// Finds the letter marked with "&" in a caption, in lower case: "&File" gives 'f', and "A && &B"
// gives 'b' because the doubled sign is skipped as a pair. The result is 0 without a marked
// letter. Testing I + 1 against the size covers an empty caption and a "&" at the end.
char AccessLetter(const std::string& Caption) {
    for (std::size_t I = 0; I + 1 < Caption.size(); ++I) {
        if (Caption[I] != '&')
            continue;
        // tolower is defined for the values of unsigned char, so a char that may be negative is
        // converted first.
        if (Caption[I + 1] != '&')
            return static_cast<char>(std::tolower(static_cast<unsigned char>(Caption[I + 1])));
        ++I; // "&&" shows a "&"
    }
    return 0;
}

TAccessKey LabelAccessKey(char Letter, const TAccessKeyState& State) {
    const char Key = static_cast<char>(std::tolower(static_cast<unsigned char>(Letter)));
    // A caption without a marked letter gives 0 as well, so a key of 0 would match it.
    if (Key == 0)
        return TAccessKey::None;
    if (Key == AccessLetter(str::CaptionFileName)) {
        // The label and the File menu may have the same letter. The first press then goes to the
        // file name, and a press while the focus is there opens the menu, so both can be reached.
        // A disabled file name leaves the letter to the menu.
        const bool Shared = Key == AccessLetter(str::MenuFile);
        if (State.FileNameEnabled && !(Shared && State.FileNameFocused))
            return TAccessKey::FocusFileName;
        return Shared ? TAccessKey::OpenFileMenu : TAccessKey::None;
    }
    if (Key == AccessLetter(str::CaptionRootPath))
        return State.RootPathEnabled ? TAccessKey::FocusRootPath : TAccessKey::None;
    return TAccessKey::None;
}

// What the menu of a list row offers: programs can be chosen for files that are not deletion
// markers, opening also works for directories, and properties for whatever row has an entry.
TListPopupState ListPopupStateOf(const TOlvenPakEntry* Current) {
    TListPopupState State;
    State.OpenWith = Current != nullptr && !Current->IsDirectory() && !Current->IsDeleted();
    State.Open = State.OpenWith || (Current != nullptr && Current->IsDirectory());
    State.Properties = Current != nullptr;
    return State;
}

TTreePopupState TreePopupStateOf(const TOlvenPakEntry* Node) {
    TTreePopupState State;
    // The root has no parent and no path of its own to copy.
    State.CopyPath = Node != nullptr && Node->Parent() != nullptr;
    return State;
}

// One path to a line, with no break after the last, so a single entry gives a text that can be
// pasted as a plain path.
std::string CopyPathText(const std::vector<const TOlvenPakEntry*>& Entries, const TCodePage& CodePage) {
    std::string Paths;
    for (const TOlvenPakEntry* Entry : Entries) {
        if (!Paths.empty())
            Paths += '\n';
        Paths += ListPathText(*Entry, CodePage);
    }
    return Paths;
}

TListPopupState TViewerSession::ListPopupState() {
    const TOlvenPakEntry* Current = FList.Entry(FFace.CurrentRow());
    TListPopupState State = ListPopupStateOf(Current);
    // Only the volume shown opens.
    if (Current != nullptr && FComparison && FComparison->IsOld(*Current))
        State.Open = false;
    return State;
}

TTreePopupState TViewerSession::TreePopupState(const TOlvenPakEntry* Node) const {
    return TreePopupStateOf(Node);
}

// An empty result means no menu, as for a click below the last row. Otherwise the state is that of
// the current row, not of Row itself, so the click has to have made Row current.
std::optional<TListPopupState> TViewerSession::ListPopupAt(int Row) {
    if (FList.Entry(Row) == nullptr)
        return std::nullopt;
    return ListPopupState();
}

std::optional<TTreePopupState> TViewerSession::TreePopupAt(const TOlvenPakEntry* Node) {
    if (Node == nullptr || !FTree.Holds(Node))
        return std::nullopt;
    // Selected before the menu opens, because its commands work on the selected node, not on the
    // one clicked.
    if (FTree.Selected() != Node)
        FFace.SelectNode(*Node, false);
    return TreePopupStateOf(Node);
}

void TViewerSession::pmiCopyPathClick() {
    const std::string Paths = CopyPathText(FList.EntriesOf(FFace.SelectedRows()), FVolume->CodePage);
    if (!Paths.empty())
        FFace.SetClipboardText(Paths);
}

void TViewerSession::pmiCopyDirPathClick() {
    const TOlvenPakEntry* Entry = FTree.Selected();
    // CopyPath is false for a null entry, which makes this test the guard for the dereference
    // below as well.
    if (TreePopupStateOf(Entry).CopyPath)
        FFace.SetClipboardText(ListPathText(*Entry, FVolume->CodePage));
}

// ---------------------------------------------------------------------------
// Find

void TViewerSession::mmiFindClick() {
    FFindShown = true;
    FFace.ShowFind(true);
}

// Filters the rows as the user types. Text that arrives during list work is kept in FFindText and
// applied by RunWork at its end.
void TViewerSession::edtFindChange(const std::string& Text) {
    FFindText = Text;
    // Taken in once the sort has been made.
    if (FListWorking) {
        FFindPending = true;
        return;
    }
    // Typing leaves the results of a search for the selected directory.
    if (FList.ShowsFound())
        trvFileViewChange(FTree.Selected());
    // The same rows keep their selection.
    if (FList.Filter() == Text)
        return;
    FList.SetFilter(Text);
    FFace.ListChanged();
}

// Searches the whole volume for names that match, where typing just filters the rows shown. The
// ranks are made while Found still holds the entries, before they are moved into the list.
void TViewerSession::edtFindReturn() {
    if (FFindText.empty() || FListWorking)
        return;
    const TNamePattern Pattern(FFindText);
    std::vector<const TOlvenPakEntry*> Found = FindEntries(FVolume->Root(), FVolume->CodePage, Pattern);
    // Left, a sort shows the matches in the order found.
    if (FList.SortColumn() != TListRows::NoSort &&
        !PrepareRanks(FList.FoundRankJob(Found, FList.SortColumn())))
        FList.SetSort(TListRows::NoSort, false);
    FList.ShowFound(std::move(Found));
    FFace.ListChanged();
    SetStatusText(Format(str::FoundEntries, {FormatNumber(static_cast<std::int64_t>(FList.Count()))}));
}

void TViewerSession::CloseFind() {
    // Both are read before the filter is cleared; afterwards the list could not tell whether its
    // rows have to be announced anew.
    const bool Found = FList.ShowsFound();
    const bool Filtered = !FList.Filter().empty();
    FFindShown = false;
    FFindText.clear();
    FList.SetFilter({});
    // Results give way to the selected directory, and trvFileViewChange announces the rows itself.
    // A mere filter leaves the directory in place, so there a notice is enough.
    if (Found)
        trvFileViewChange(FTree.Selected());
    else if (Filtered)
        FFace.ListChanged();
    // The focus reaches the list once it holds its rows again.
    FFace.ShowFind(false);
}

void TViewerSession::GoToFound(const TOlvenPakEntry& Entry) {
    // Comes first, so that neither the results nor a filter keeps the entry's row out of the
    // directory shown next. The entry belongs to the tree, not to the list, and stays valid.
    CloseFind();
    if (Entry.Parent() == nullptr || !SelectDirectory(*Entry.Parent()))
        return;
    const int Row = FList.RowOf(&Entry);
    if (Row >= 0)
        FFace.SelectRow(Row);
}

// ---------------------------------------------------------------------------
// Find in Contents

void TViewerSession::mmiFindInContentsClick() {
    if (Busy())
        return;
    const std::optional<TContentQuery> Query = FFace.AskContentQuery(FContentQuery);
    if (!Query || Query->Pattern.empty())
        return;
    // Remembered before the search starts, so the next dialog offers it again even if this search
    // is stopped or fails.
    FContentQuery = *Query;
    FindInContents(*Query);
}

// Searches the contents of the volume's files for the query and shows the matches in the list.
// Until the search has come through, the list keeps its rows: a faulty pattern, a stop or a
// failure returns before they are touched.
void TViewerSession::FindInContents(const TContentQuery& Query) {
    if (Busy())
        return;
    if (!FVolume->IsOpen()) {
        FFace.MessageBox(str::NothingToDo);
        return;
    }
    const TContentMatcher Matcher = ContentMatcher(Query, FVolume->CodePage);
    if (!Matcher.Error().empty()) {
        ShowErrorBox(Matcher.Error());
        return;
    }
    ResetLog();
    TContentSearchResult Result;
    bool Stopped = false;
    const bool Finished = RunWork(
        ContentSearchSteps(FVolume->Root()), [&](const TWorkProgress& Progress, std::atomic<std::int64_t>&) {
            // The stop is caught inside the work, since an exception that leaves it would be
            // thrown again by RunWork and shown as an error. Result and Stopped are written on the
            // worker and read after RunWork has joined it.
            try {
                Result = SearchContents(FVolume->Root(), FFileName, FFileSystem, Matcher, FVolume->CodePage,
                                        ExtractThreads, Progress);
            } catch (const EStopped&) {
                Stopped = true;
            }
        });
    if (!Finished || Stopped) {
        SetStatusText(str::ContentSearchStopped);
        return;
    }
    if (!Result.Failure.empty()) {
        ShowErrorBox(Result.Failure);
        return;
    }
    // Files that could not be searched cleanly do not end the search; their lines are shown before
    // the matches found elsewhere.
    FLog.insert(FLog.end(), Result.DamageLines.begin(), Result.DamageLines.end());
    ShowLog();
    // The rank job takes entries, so they are drawn from the matches in the same order. This has
    // to happen before Result.Matches is moved into the list.
    std::vector<const TOlvenPakEntry*> Entries;
    for (const TContentMatch& Match : Result.Matches)
        Entries.push_back(Match.Entry);
    // Left, a sort shows the matches in the order found.
    if (FList.SortColumn() != TListRows::NoSort &&
        !PrepareRanks(FList.FoundRankJob(Entries, FList.SortColumn())))
        FList.SetSort(TListRows::NoSort, false);
    FList.ShowContentMatches(std::move(Result.Matches));
    FFace.ListChanged();
    SetStatusText(Format(str::FoundInContents, {FormatNumber(static_cast<std::int64_t>(FList.Count()))}));
}

std::int64_t TViewerSession::PreviewMarkOf(const TOlvenPakEntry* Entry) const {
    const TContentMatch* Match = FList.MatchOf(Entry);
    // An offset of 0 is a real place, the first byte, so -1 stands for an entry without a match.
    return Match != nullptr ? static_cast<std::int64_t>(Match->Offset) : -1;
}

// ---------------------------------------------------------------------------
// Extraction

void TViewerSession::ExtractCommand(const std::function<void()>& Body) {
    if (FListWorking)
        return;
    EnableControls(false);
    SetProgress(0);
    FExtracting = true;
    FStopRequested = false;
    FFace.SetEnabled(TControl::actStopExtract, true);
    FFilesWritten = 0;
    // Below 0 means that no count was made. BeginExtractionSummary sets it, so a stopped run that
    // wrote to a scratch folder adds no summary.
    FFilesWanted = -1;
    FResult.clear();
    SetText(TTextItem::stbResult, FResult);
    bool Stopped = false;
    TryFinally(
        [&] {
            try {
                Body();
            } catch (const EStopped&) {
                Stopped = true;
                // A window about to close opens no log dialog first.
                if (!FCloseWhenStopped)
                    ShowLog();
                if (FFilesWanted >= 0)
                    AddExtractionSummary(true);
            }
        },
        [&] {
            FExtracting = false;
            FStopRequested = false;
            FFace.SetEnabled(TControl::actStopExtract, false);
            EnableControls(true);
            SetProgress(0);
        });
    if (Stopped)
        SetStatusText(str::ExtractionStopped);
    // Done after the final step, when FExtracting is false again and CloseQuery lets the window
    // go.
    if (FCloseWhenStopped) {
        FCloseWhenStopped = false;
        FFace.CloseWindow();
    }
}

void TViewerSession::actStopExtractClick() {
    // The one stop control serves both kinds of work. They do not overlap: ExtractCommand refuses
    // to start during list work, and PrepareRanks starts none during an extraction.
    if (FListWorking) {
        FListStop->store(true);
        return;
    }
    if (!FExtracting)
        return;
    FStopRequested = true;
    if (FJob != nullptr)
        FJob->RequestStop();
}

// True if the key was used. Running work comes first, so one press stops it and a further one
// closes the find bar.
bool TViewerSession::EscapeKey() {
    if (FExtracting || FListWorking) {
        actStopExtractClick();
        return true;
    }
    if (!FFindShown)
        return false;
    CloseFind();
    return true;
}

// Extracts the entries on a thread of its own while the window handles events, and returns the
// paths written. It throws EStopped after a stop and the job's own exception after a failure. To
// be called inside ExtractCommand, which sets the busy state and catches the stop.
std::vector<std::string> TViewerSession::ExtractOffThread(const std::vector<const TOlvenPakEntry*>& Entries,
                                                          const std::string& RootPath,
                                                          bool LiveFromTheStart) {
    // Outlives the run: a progress task still queued when it ended finds it
    // marked over and does nothing.
    struct TShared {
        std::atomic<std::int64_t> Progress{0};
        std::atomic<bool> Posted{false};
        std::atomic<bool> Finished{false};
        bool Over = false; // window's thread only
        // The first file dealt with, or the end.
        std::mutex Mutex;
        std::condition_variable Moved;
        bool HasMoved = false;
    };
    auto Shared = std::make_shared<TShared>();
    TExtractJob Job;
    TExtractRequest Request;
    Request.Entries = Entries;
    Request.RootPath = RootPath;
    Request.VolumeFileName = FFileName;
    Request.CodePage = FVolume->CodePage;
    Request.FileSystem = &FFileSystem;
    Request.Threads = ExtractThreads;
    // With the OnExtractProgress hook set, the job waits after each notice until the window has
    // shown it and acknowledged, so the hook sees each step. Without it the job runs on, and
    // notices are merged.
    const bool Lockstep = static_cast<bool>(OnExtractProgress);
    Job.Start(
        std::move(Request),
        [this, Shared, &Job, Lockstep] {
            {
                // Comes before the test for the end, so a job that finishes without dealing with a
                // file also releases the wait below.
                std::lock_guard<std::mutex> Lock(Shared->Mutex);
                Shared->HasMoved = true;
                Shared->Moved.notify_all();
            }
            Shared->Progress.store(Job.Progress());
            if (Job.Finished()) {
                Shared->Finished.store(true);
                FFace.PostToWindow([] {});
                return;
            }
            if (Lockstep) {
                // The count is taken now and carried along, so the task shows the step it was
                // posted for.
                const std::int64_t Done = Job.Progress();
                FFace.PostToWindow([this, Shared, &Job, Done] {
                    if (Shared->Over)
                        return;
                    SetProgress(Done);
                    // Also when the hook throws: the engine must not wait for
                    // a window that has gone on.
                    TryFinally([&] { OnExtractProgress(); }, [&] { Job.Acknowledge(); });
                });
                return;
            }
            // One task in the window's queue at a time, however fast files
            // go by: it shows the count as it is when the task runs.
            if (!Shared->Posted.exchange(true))
                FFace.PostToWindow([this, Shared] {
                    // Cleared before the count is read: a notice that comes in just after posts a
                    // new task, so the latest count does not get lost.
                    Shared->Posted.store(false);
                    if (!Shared->Over)
                        SetProgress(Shared->Progress.load());
                });
        },
        Lockstep);
    FJob = &Job;
    // A stop asked for before FJob was set reached the flag alone, so it is passed on here.
    if (FStopRequested)
        Job.RequestStop();
    // Waits without handling events until the job has given its first notice.
    if (!LiveFromTheStart) {
        std::unique_lock<std::mutex> Lock(Shared->Mutex);
        Shared->Moved.wait(Lock, [&] { return Shared->HasMoved; });
    }
    TExtractResult Result;
    TryFinally([&] { FFace.RunEventsUntil([&] { return Shared->Finished.load(); }); },
               [&] {
                   // The window's events end with the window; the job must not outlive the call.
                   if (!Shared->Finished.load())
                       Job.RequestStop();
                   Result = Job.Wait();
                   Shared->Over = true;
                   FJob = nullptr;
               });
    // Progress tasks still queued do nothing any more, so the final position is set directly.
    SetProgress(Result.Done);
    // Count and messages are taken over before anything is thrown: the summary and log of a
    // stopped run, made in ExtractCommand, need them.
    FFilesWritten = Result.Written;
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

// Extracts into the root path, then shows problems and adds a summary. The number of files wanted
// is settled before the run, so that ExtractCommand can also sum up a run that was stopped; the
// throw then skips the last two steps here.
void TViewerSession::ExtractAndShowLog(const std::vector<const TOlvenPakEntry*>& Entries) {
    SetProgressMaximum(ProgressMaximum(Entries));
    ResetLog();
    BeginExtractionSummary(Entries);
    // The window's events wait for the first file: what was queued before
    // the command (a box's answer, a click) finds it busy.
    ExtractOffThread(Entries, FRootPath, false);
    // The dialog shows the run's problems; the summary ends the log after
    // them, so that a clean run opens no dialog.
    ShowLog();
    AddExtractionSummary(false);
}

// Counts the files below the given entries. Directories and deletion markers are left out, as they
// do not add to the files written.
std::int64_t FilesToWrite(const std::vector<const TOlvenPakEntry*>& Entries) {
    std::int64_t Files = 0;
    for (const TOlvenPakEntry* Top : Entries)
        ForEachEntry(*Top, [&](const TOlvenPakEntry& Entry, std::uint32_t) {
            if (!Entry.IsDirectory() && !Entry.IsDeleted())
                ++Files;
        });
    return Files;
}

std::string ExtractionSummary(std::int64_t Written, std::int64_t Wanted, bool Stopped,
                              const std::string& Root) {
    return Stopped ? Format(str::ExtractStoppedCount, {FormatNumber(Written), FormatNumber(Wanted), Root})
                   : Format(str::ExtractFinished, {FormatNumber(Written), Root});
}

// The text for the window's result field. It differs from the log line just for a stopped run and
// otherwise takes the same wording.
std::string ExtractionResult(std::int64_t Written, std::int64_t Wanted, bool Stopped,
                             const std::string& Root) {
    return Stopped ? Format(str::ExtractStoppedWritten, {FormatNumber(Written), FormatNumber(Wanted), Root})
                   : ExtractionSummary(Written, Wanted, false, Root);
}

void TViewerSession::BeginExtractionSummary(const std::vector<const TOlvenPakEntry*>& Entries) {
    FFilesWanted = FilesToWrite(Entries);
}

void TViewerSession::AddExtractionSummary(bool Stopped) {
    // An empty root path means the working folder, which "." stands for; the full path tells the
    // user where the files really are.
    const std::string Root = FFileSystem.FullPath(FRootPath.empty() ? std::string(".") : FRootPath);
    FResult = ExtractionResult(FFilesWritten, FFilesWanted, Stopped, Root);
    SetText(TTextItem::stbResult, FResult);
    FLog.push_back(ExtractionSummary(FFilesWritten, FFilesWanted, Stopped, Root));
}

void TViewerSession::btnExtractAllClick() {
    ExtractCommand([&] {
        const TOlvenPakEntry& Root = FVolume->Root();
        if (Root.Count() < 1) {
            FFace.MessageBox(str::NothingToDo);
            return;
        }
        // The root alone stands for the whole volume, as the entries below it are taken along.
        ExtractAndShowLog({&Root});
    });
}

void TViewerSession::btnExtractDirClick() {
    ExtractCommand([&] {
        const TOlvenPakEntry* Entry = FTree.Selected();
        if (Entry == nullptr) {
            FFace.MessageBox(str::NoDirectorySelected);
            return;
        }
        // A directory only the old volume of a comparison has.
        if (ShownVolumeEntries({Entry}).empty()) {
            FFace.MessageBox(str::NothingToDo);
            return;
        }
        ExtractAndShowLog({Entry});
    });
}

void TViewerSession::btnExtractSelClick() {
    ExtractCommand([&] {
        const std::vector<int> Rows = FFace.SelectedRows();
        if (Rows.empty()) {
            FFace.MessageBox(str::NoEntrySelected);
            return;
        }
        // List order, not the order of selecting.
        const std::vector<const TOlvenPakEntry*> Chosen = ShownVolumeEntries(FList.EntriesOf(Rows));
        // Counts files rather than rows, so a choice of empty directories ends here. So does one
        // of entries that just the old volume has, which leaves Chosen empty.
        std::int64_t Total = 0;
        for (const TOlvenPakEntry* Entry : Chosen)
            Total += CountFiles(*Entry);
        if (Total <= 0) {
            FFace.MessageBox(str::NothingToDo);
            return;
        }
        ExtractAndShowLog(Chosen);
    });
}

// ---------------------------------------------------------------------------
// Open, drag out, properties

std::vector<std::string> TViewerSession::ExtractToScratch(const std::vector<const TOlvenPakEntry*>& Entries) {
    std::vector<std::string> Paths;
    // ExtractCommand returns normally after a stop, so this flag, set as the last step, is what
    // tells a complete run from a stopped one.
    bool Finished = false;
    ExtractCommand([&] {
        SetProgressMaximum(ProgressMaximum(Entries));
        ResetLog();
        for (const std::string& Target : ExtractOffThread(Entries, FScratch.NewFolder())) {
            // A deletion marker leaves nothing to hand out.
            if (!Target.empty() && (FFileSystem.FileExists(Target) || FFileSystem.DirectoryExists(Target)))
                Paths.push_back(Target);
        }
        ShowLog();
        Finished = true;
    });
    // A stopped extraction hands out nothing, not even what it finished.
    return Finished ? Paths : std::vector<std::string>();
}

void TViewerSession::livFileViewOpen(const TOlvenPakEntry& Entry) {
    // Entries that just the old volume has are refused, since the extraction reads the file of the
    // volume shown.
    if (Busy() || Entry.IsDirectory() || Entry.IsDeleted() || ShownVolumeEntries({&Entry}).empty())
        return;
    const std::vector<std::string> Paths = ExtractToScratch({&Entry});
    if (!Paths.empty())
        OpenCopy(Paths.front());
}

// Asks for a missing program first, which is a warning with a reason. A failed start despite a
// program is an error. Both lead to the offer to choose another program.
void TViewerSession::OpenCopy(const std::string& Path) {
    const std::string Missing = FFace.NoProgramFor(Path);
    if (!Missing.empty())
        OfferOpenWith(Path, mkWarning, Missing);
    else if (!FFace.OpenWithDesktop(Path))
        OfferOpenWith(Path, mkError, Format(str::DesktopOpenFailed, {Path}));
}

// The text goes to the log in any case. Where the platform has no choice of programs, it is shown
// as an error; otherwise it becomes the question, and a refusal ends the matter.
void TViewerSession::OfferOpenWith(const std::string& Path, int Kind, const std::string& Text) {
    VolumeMessage(Kind, Text);
    if (!FFace.OffersOpenWith())
        ShowErrorBox(Text);
    else if (FFace.AskOpenWith(Text))
        FFace.OpenWith(Path);
}

void TViewerSession::DesktopOpenFailed(const std::string& Path, const std::string& Reason) {
    OfferOpenWith(Path, mkError, Format(str::DesktopOpenFailedReason, {Path, Reason}));
}

void TViewerSession::pmiOpenClick() {
    const TOlvenPakEntry* Entry = FList.Entry(FFace.CurrentRow());
    if (Entry == nullptr)
        return;
    // Opens the entry itself whatever the list shows, whereas a double click on a search result
    // goes to its directory or the preview.
    if (Entry->IsDirectory())
        EnterDirectory(*Entry);
    else
        livFileViewOpen(*Entry);
}

void TViewerSession::pmiOpenWithClick() {
    const TOlvenPakEntry* Entry = FList.Entry(FFace.CurrentRow());
    if (Busy() || !ListPopupStateOf(Entry).OpenWith || !FFace.OffersOpenWith())
        return;
    const std::vector<std::string> Paths = ExtractToScratch({Entry});
    if (!Paths.empty())
        FFace.OpenWith(Paths.front());
}

// Returns the extracted copies for a drag. A stop or a failure gives an empty result, just like an
// empty choice, so the caller has one case to test for.
std::vector<std::string> TViewerSession::DragOut(const std::vector<const TOlvenPakEntry*>& Entries) {
    if (Busy() || Entries.empty())
        return {};
    std::vector<std::string> Paths;
    // A drag is started inside the toolkit's own handling, where nothing may
    // be thrown; the error box shows what went wrong.
    Guarded([&] { Paths = ExtractToScratch(Entries); });
    return Paths;
}

std::vector<std::string> TViewerSession::DragOutRows() {
    return DragOut(ShownVolumeEntries(FList.EntriesOf(FFace.SelectedRows())));
}

std::vector<std::string> TViewerSession::DragOutNode(const TOlvenPakEntry& Node) {
    return DragOut(ShownVolumeEntries({&Node}));
}

const TOlvenPakEntry* TViewerSession::PropertiesTarget(bool TreeFocused) {
    return TreeFocused ? FTree.Selected() : FList.Entry(FFace.CurrentRow());
}

void TViewerSession::mmiEntryPropertiesClick(bool TreeFocused) {
    if (const TOlvenPakEntry* Entry = PropertiesTarget(TreeFocused))
        ShowPropertiesOf(*Entry);
}

void TViewerSession::pmiPropertiesClick() {
    mmiEntryPropertiesClick(false);
}

void TViewerSession::pmiDirPropertiesClick() {
    mmiEntryPropertiesClick(true);
}

void TViewerSession::ShowPropertiesOf(const TOlvenPakEntry& Entry) {
    FFace.ShowProperties(PropertiesOf(Entry));
}

TPropertiesText TViewerSession::PropertiesOf(const TOlvenPakEntry& Entry) {
    // FileHash has precedence; without it one is built from NewSha256 if that is set. With
    // neither, Hash stays empty and is handed on that way.
    TFileHash Hash = FileHash;
    if (!Hash && NewSha256)
        Hash = [&FileSystem = FFileSystem, New = NewSha256](const std::string& Path,
                                                            const std::atomic<bool>& Stop) {
            return FileSha256(FileSystem, Path, New, Stop);
        };
    // Tested first, so during a comparison the root gets the compared texts too. Without one, the
    // root stands for the volume as a whole.
    if (FComparison)
        return ComparedPropertiesText(*FComparison, Entry, *FVolume, FFileName, FFileSystem, std::move(Hash),
                                      NewSha256);
    if (&Entry != &FVolume->Root())
        return EntryPropertiesText(Entry, *FVolume, FFileName, FFileSystem, NewSha256);
    return VolumePropertiesText(*FVolume, FFileName, FFileSystem, std::move(Hash));
}

// ---------------------------------------------------------------------------
// Comparison

std::vector<const TOlvenPakEntry*>
TViewerSession::ShownVolumeEntries(std::vector<const TOlvenPakEntry*> Entries) const {
    // Drops the entries that just the old volume has, as they are not in the file being extracted
    // from. Without a comparison the list comes back unchanged.
    if (FComparison)
        std::erase_if(Entries, [&](const TOlvenPakEntry* Entry) { return FComparison->IsOld(*Entry); });
    return Entries;
}

// The file an entry is to be read from. The reference points into the comparison or to FFileName,
// so it holds until one of them changes.
const std::string& TViewerSession::VolumeFileOf(const TOlvenPakEntry* Entry) const {
    return Entry != nullptr && FComparison && FComparison->IsOld(*Entry) ? FComparison->OldFileName()
                                                                         : FFileName;
}

TComparisonBar TViewerSession::ComparisonBarState() const {
    TComparisonBar Bar;
    if (!FComparison)
        return Bar;
    Bar.Shown = true;
    Bar.Summary = FComparison->SummaryText();
    Bar.ChangesOnly = FChangesOnly;
    Bar.ContentsCompared = FComparison->ContentsCompared();
    return Bar;
}

void TViewerSession::mmiCompareWithClick() {
    if (Busy())
        return;
    if (!FVolume->IsOpen()) {
        FFace.MessageBox(str::CompareNoVolume);
        return;
    }
    if (const std::optional<std::string> Chosen = FFace.AskCompareVolume())
        CompareWith(*Chosen);
}

// Reads a second volume and compares the open one with it by stored fields. The volume shown and
// its comparison so far stay in place until the new result is complete.
void TViewerSession::CompareWith(const std::string& OldVolume) {
    if (Busy())
        return;
    if (!FVolume->IsOpen()) {
        FFace.MessageBox(str::CompareNoVolume);
        return;
    }
    // A tree read only in part would show changes that are none.
    if (!FReadWhole) {
        FFace.MessageBox(Format(str::CompareNotRead, {FFileName}));
        return;
    }
    ResetLog();
    // Shared, because the comparison keeps the volume, and btnCompareContentsClick hands the same
    // one to the comparison that follows.
    auto Old = std::make_shared<TOlvenPakVolume>(FFileSystem);
    // Read with the same code page as the open volume, so that equal stored names also come out
    // equal.
    Old->CodePage = FVolume->CodePage;
    bool Whole = true;
    // This handler refers to the local Whole, which is why it is taken off again right after the
    // reading.
    Old->OnMessage = [&](int Kind, const std::string& Text) {
        if (Kind == mkError)
            Whole = false;
        VolumeMessage(Kind, Text);
    };
    Old->Open(OldVolume);
    // It outlives this call.
    Old->OnMessage = nullptr;
    // An error message during the reading counts as a failure even if the volume opened, for the
    // same reason as FReadWhole above.
    if (!Old->IsOpen() || !Whole) {
        const std::string Hint = VolumeHint(*Old, OldVolume, FFileSystem);
        if (!Hint.empty())
            VolumeMessage(mkHint, Hint);
        ShowLog();
        FFace.MessageBox(Format(str::CompareNotRead, {OldVolume}));
        return;
    }
    RunComparison(std::move(Old), OldVolume, false);
}

void TViewerSession::btnCompareContentsClick() {
    if (Busy() || !FComparison || FComparison->ContentsCompared())
        return;
    // Compares the same two volumes again, now by their contents, without reading the old tree a
    // second time.
    ResetLog();
    RunComparison(FComparison->OldVolume(), FComparison->OldFileName(), true);
}

void TViewerSession::RunComparison(std::shared_ptr<const TOlvenPakVolume> Old, const std::string& OldFileName,
                                   bool Contents) {
    std::unique_ptr<TVolumeComparison> Made;
    // OldFileName may refer to a string inside the current comparison. It is used up in here,
    // before ChangeComparison below replaces that comparison. The total starts at 1 and is set by
    // the work through Options.Total.
    const bool Finished = RunWork(1, [&](const TWorkProgress& Progress, std::atomic<std::int64_t>& Total) {
        TDiffOptions Options;
        Options.CodePage = FVolume->CodePage;
        Options.Content = Contents;
        Options.Threads = ExtractThreads;
        Options.Stop = Progress.Stop;
        Options.Done = Progress.Done;
        Options.Total = &Total;
        try {
            Made = std::make_unique<TVolumeComparison>(Old, OldFileName, FVolume->Root(), FFileName,
                                                       std::move(Options), FFileSystem);
        } catch (const EStopped&) {
            // A stop leaves Made empty, so an earlier comparison stays in force and just the
            // status text changes.
            Made.reset();
        }
    });
    if (!Finished || !Made) {
        SetStatusText(str::CompareStopped);
        return;
    }
    FLog.insert(FLog.end(), Made->DamageLines().begin(), Made->DamageLines().end());
    ShowLog();
    ChangeComparison([&] { FComparison = std::move(Made); });
}

void TViewerSession::chkChangesOnlyClick(bool ChangesOnly) {
    if (Busy() || !FComparison) {
        // The check box shows what holds.
        FFace.ShowComparison(ComparisonBarState());
        return;
    }
    if (ChangesOnly == FChangesOnly)
        return;
    ChangeComparison([&] { FChangesOnly = ChangesOnly; });
}

void TViewerSession::btnEndCompareClick() {
    if (Busy() || !FComparison)
        return;
    ChangeComparison([&] {
        FComparison.reset();
        FChangesOnly = false;
    });
}

// Makes a change to the comparison while the views are detached from it, then attaches them to
// what holds afterwards and returns to the directory selected before, as far as it is still shown.
void TViewerSession::ChangeComparison(const std::function<void()>& Change) {
    // A directory only the old volume has goes with its comparison.
    const TOlvenPakEntry* Selected = FTree.Selected();
    // Asks the tree for the parent, which gives the one in the tree shown. The climb ends at a
    // directory the open volume has too, one that outlives the comparison.
    while (Selected != nullptr && FComparison && FComparison->IsOld(*Selected))
        Selected = FTree.ParentOf(*Selected);
    FFace.ViewsChanging();
    TryFinally(
        [&] {
            // Nothing refers to the old tree while the comparison changes.
            FTree.SetSelected(nullptr);
            FTree.SetComparison(nullptr, false);
            FList.SetComparison(nullptr, false);
            Change();
            // FComparison may be null here, after the comparison was ended; the views then show
            // the volume alone.
            FTree.SetComparison(FComparison.get(), FChangesOnly);
            FList.SetComparison(FComparison.get(), FChangesOnly);
            SetStatusText({});
        },
        [&] {
            FFace.TreeChanged();
            FFace.ListChanged();
            FFace.ShowComparison(ComparisonBarState());
        });
    const TOlvenPakEntry* Top = FTree.Top();
    if (Top == nullptr)
        return;
    FFace.SelectNode(*Top, true);
    // With just the changes shown, the directory may be hidden. The nearest directory above it
    // that the tree holds is taken instead; the top node has been selected already.
    while (Selected != nullptr && !FTree.Holds(Selected))
        Selected = Selected->Parent();
    if (Selected != nullptr && Selected != Top)
        SelectDirectory(*Selected);
}

// Takes the comparison away without restoring a selection, for a volume about to be replaced or
// closed. The views give up their pointers before the comparison is freed.
void TViewerSession::DropComparison() {
    if (!FComparison)
        return;
    FTree.SetComparison(nullptr, false);
    FList.SetComparison(nullptr, false);
    FComparison.reset();
    FChangesOnly = false;
    FFace.ShowComparison(ComparisonBarState());
}

} // namespace olven::viewer::logic
