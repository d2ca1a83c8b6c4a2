// The Win32 window in-process: the real main window on generated volumes,
// driven by the messages a user's input sends (button clicks, menu commands,
// tree selection, list state), read back from its controls.
#include "ControlIds.h"
#include "DragDrop.h"
#include "EntryHead.h"
#include "Format.h"
#include "HostileImages.h"
#include "MainForm.h"
#include "Messages.h"
#include "NameTable.h"
#include "PreviewSound.h"
#include "Properties.h"
#include "SampleVolumes.h"
#include "SoundBytes.h"
#include "Strings.h"
#include "ViewerTables.h"
#include "VolumeBuilder.h"
#include "WideText.h"
#include "WinApi.h"
#include "WinUi.h"

#include <commctrl.h>
#include <shellapi.h>
#include <wincrypt.h>

#include <gtest/gtest.h>
#include <zlib.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace olven::viewer::win32 {
namespace {

using namespace olven::test;

// Converts UTF-8 to UTF-16 in two calls: the first, with no buffer, returns the length, the second
// fills a string of just that size. The length of Text is passed, so no terminator is counted.
// Empty text gives length 0 and skips the second call. Example: "caf\xC3\xA9" is 5 bytes and
// becomes 4 wide characters.
std::wstring W(const std::string& Text) {
    const int Length =
        ::MultiByteToWideChar(CP_UTF8, 0, Text.data(), static_cast<int>(Text.size()), nullptr, 0);
    std::wstring Result(static_cast<std::size_t>(Length > 0 ? Length : 0), L'\0');
    if (Length > 0)
        ::MultiByteToWideChar(CP_UTF8, 0, Text.data(), static_cast<int>(Text.size()), Result.data(), Length);
    return Result;
}

// The way back from W, with the same two calls: measure, then fill. The tests use it to put window
// text into a failure message, where a narrow string is needed.
std::string Utf8Of(const std::wstring& Text) {
    const int Length = ::WideCharToMultiByte(CP_UTF8, 0, Text.data(), static_cast<int>(Text.size()), nullptr,
                                             0, nullptr, nullptr);
    std::string Result(static_cast<std::size_t>(Length > 0 ? Length : 0), '\0');
    if (Length > 0)
        ::WideCharToMultiByte(CP_UTF8, 0, Text.data(), static_cast<int>(Text.size()), Result.data(), Length,
                              nullptr, nullptr);
    return Result;
}

// Reads at most 1,023 characters, since the buffer's last place holds the terminator, and cuts
// longer text without a sign. Text that can be longer has to be read another way, as the test of
// the damaged preview does.
std::wstring TextOf(HWND Window) {
    wchar_t Buffer[1024] = {};
    ::GetWindowTextW(Window, Buffer, 1024);
    return Buffer;
}

// The number is not padded, so names made in a loop do not sort as text in their numeric order:
// "f" gives f2 and f10, and f10 comes before f2.
std::string NumberedName(const char* Prefix, int Number) {
    std::string Name = Prefix;
    Name += std::to_string(Number);
    return Name;
}

// True only for something that exists and is no directory. A missing path gives
// INVALID_FILE_ATTRIBUTES, hence false, so EXPECT_FALSE(IsFile(...)) also holds where nothing was
// written.
bool IsFile(const std::string& Path) {
    const DWORD Attributes = ::GetFileAttributesA(Path.c_str());
    return Attributes != INVALID_FILE_ATTRIBUTES && (Attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

// The test for INVALID_FILE_ATTRIBUTES carries the weight here: that value has every bit set, the
// directory bit too, so without it a missing path would count as a folder.
bool IsFolder(const std::string& Path) {
    const DWORD Attributes = ::GetFileAttributesA(Path.c_str());
    return Attributes != INVALID_FILE_ATTRIBUTES && (Attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

// A control's place in the client area of its parent.
RECT PlaceOf(HWND Control) {
    // GetWindowRect answers in screen coordinates. Mapping from no window (the screen) to the
    // parent turns them into the parent's client coordinates, and the count of 2 treats the
    // rectangle as its two corner points, so both are moved.
    RECT Rect{};
    ::GetWindowRect(Control, &Rect);
    ::MapWindowPoints(nullptr, ::GetParent(Control), reinterpret_cast<POINT*>(&Rect), 2);
    return Rect;
}

// Runs While on the window's thread every few milliseconds, also in the
// window's nested loops, until it returns false.
class TEvery {
public:
    // The instance is entered in Current before the timer is set, so that the first tick finds it.
    // The timer belongs to no window, so any message loop of this thread delivers it, a modal
    // box's own loop included. One instance at a time: a second would take over Current.
    explicit TEvery(std::function<bool()> While) : FWhile(std::move(While)) {
        Current() = this;
        FTimer = ::SetTimer(nullptr, 0, 5, &TEvery::Tick);
    }
    // Killing the timer does not take back a tick already queued, so Current is cleared as well: a
    // late Tick then finds nullptr and leaves the dead object alone.
    ~TEvery() {
        ::KillTimer(nullptr, FTimer);
        Current() = nullptr;
    }

private:
    // A timer callback gets no pointer of the caller's, so the running instance is kept in this
    // one static place. Returning a reference lets the constructor and destructor set it and Tick
    // read it.
    static TEvery*& Current() {
        static TEvery* Running = nullptr;
        return Running;
    }
    // Calls FWhile and, once that returned false, empties it. The timer itself goes on until the
    // destructor, but its later ticks find no function and do nothing, so an action that returned
    // false is not run twice.
    static void CALLBACK Tick(HWND, UINT, UINT_PTR, DWORD) {
        if (TEvery* Self = Current(); Self != nullptr && Self->FWhile && !Self->FWhile())
            Self->FWhile = nullptr;
    }
    // What to run at a tick; true asks for another run. It becomes empty after the first false.
    std::function<bool()> FWhile;
    // The identifier SetTimer made up. With no window the identifier passed in is ignored, so this
    // returned one is what KillTimer needs.
    UINT_PTR FTimer = 0;
};

// The fixture gives a test its own folder, its own registry key and one main window. The window's
// modal parts are replaced by hooks that take their answers from the fields below and write down
// what they were asked, so a test sets an answer, sends input through the helpers, and then reads
// the controls and the recorded lists. Most helpers pump the message queue before they return, so
// the checks after them see the settled state.
class TWindowTest : public ::testing::Test {
protected:
    // Makes a folder no other test uses: the process id tells test programs running side by side
    // apart, the counter tells the tests of one program apart. GetTempPathA ends its path with a
    // backslash, so the name follows directly.
    void SetUp() override {
        char Temp[MAX_PATH + 1] = {};
        ::GetTempPathA(MAX_PATH, Temp);
        static unsigned Next = 0;
        Folder = std::string(Temp) + "olven-window-" + std::to_string(::GetCurrentProcessId()) + "-" +
                 std::to_string(++Next);
        // Creating a folder that exists fails, so this also makes sure that the test starts with
        // an empty one. The last part of the folder's name becomes the last part of the registry
        // key.
        ASSERT_TRUE(::CreateDirectoryA(Folder.c_str(), nullptr)) << Folder;
        // What a test's window remembers stays with that test.
        SettingsKey = L"Software\\Olven\\PAK Viewer Tests\\" + W(Folder.substr(Folder.rfind('\\') + 1));
        // Digit grouping as the design's examples have it.
        SetNumberFormatOverride("3;0", ",");
    }

    // The order matters: the window goes first and the queue is emptied, so nothing the window
    // still does on closing can write to the registry key or hold files of the folder after these
    // have been removed.
    void TearDown() override {
        Window.reset();
        Pump();
        ::RegDeleteTreeW(HKEY_CURRENT_USER, SettingsKey.c_str());
        ClearNumberFormatOverride();
        std::wstring From = W(Folder);
        // The shell reads pFrom as a list of names closed by an empty one, so two terminators are
        // needed: this one and the one c_str() adds. With a single one it would read on past the
        // path.
        From.push_back(L'\0');
        SHFILEOPSTRUCTW Remove{};
        Remove.wFunc = FO_DELETE;
        Remove.pFrom = From.c_str();
        // No progress, question or error box: a folder that cannot be removed must not leave the
        // test program waiting for a click.
        Remove.fFlags = FOF_NO_UI;
        ::SHFileOperationW(&Remove);
    }

    std::string PathOf(const std::string& Name) const { return Folder + "\\" + Name; }

    // Returns the full path, so that a call can stand directly among the arguments of Start.
    std::string WriteVolume(const std::string& Name, const Vol& Volume) const {
        const std::string Path = PathOf(Name);
        Volume.WriteTo(Path);
        return Path;
    }

    // Creates the window for Arguments with the modal parts answered by the
    // test, shows it and lets it run its deferred load.
    TfrmMain& Start(const std::vector<std::string>& Arguments) {
        // The new window is built before the assignment destroys the one held until now, so for a
        // moment both exist. Where the old one must be gone first, the caller resets Window
        // before, as StartWithLayout does.
        Window = std::make_unique<TfrmMain>(Arguments, NativeFileSystem(), SettingsKey);
        TfrmMain& Main = *Window;
        // Stands in for the modal log: it returns at once instead of waiting for a user, and keeps
        // the text together with the controls' enabled states at that very moment. Logs and
        // BusyDuringLog therefore have the same indexes.
        Main.Hooks.ShowLogModal = [this](TdlgLog& Dialog) {
            Logs.push_back(TextOf(Dialog.redLog));
            BusyDuringLog.push_back(BusyStates());
        };
        Main.Hooks.MessageBox = [this](HWND, const std::string& Text) { Boxes.push_back(Text); };
        // Message boxes and the About box share the list Boxes. The About box also has a title,
        // which is put before the text with a "|" between them; errors get the same form in their
        // own list.
        Main.Hooks.AboutBox = [this](HWND, const std::string& Title, const std::string& Text) {
            Boxes.push_back(Title + "|" + Text);
        };
        Main.Hooks.ErrorBox = [this](HWND, const std::string& Title, const std::string& Text) {
            Errors.push_back(Title + "|" + Text);
        };
        // Hands out the prepared answers one at a time in their order. With none left it returns
        // nullopt, which is what a cancelled dialog gives, so a test cancels by simply preparing
        // nothing.
        Main.Hooks.OpenDialog = [this](HWND) -> std::optional<std::wstring> {
            if (OpenAnswers.empty())
                return std::nullopt;
            std::optional<std::wstring> Answer = OpenAnswers.front();
            OpenAnswers.erase(OpenAnswers.begin());
            return Answer;
        };
        // Instead of showing the menu, writes down its captions and returns PopupAnswer as the
        // chosen command. Items without text, such as separators, are left out, and a greyed item
        // gets a "-" in front: "-" and the Open With caption means that Open With was there but
        // not to be chosen.
        Main.Hooks.PopupMenu = [this](HMENU Menu, POINT) {
            Popups.emplace_back();
            for (int I = 0; I < ::GetMenuItemCount(Menu); ++I) {
                wchar_t Text[64] = {};
                ::GetMenuStringW(Menu, static_cast<UINT>(I), Text, 64, MF_BYPOSITION);
                const bool Grey =
                    (::GetMenuState(Menu, static_cast<UINT>(I), MF_BYPOSITION) & MF_GRAYED) != 0;
                if (Text[0] != L'\0')
                    Popups.back().push_back((Grey ? L"-" : L"") + std::wstring(Text));
            }
            return PopupAnswer;
        };
        Main.Hooks.HasProgram = [this](const std::wstring&) { return HasProgram; };
        Main.Hooks.AskOpenWith = [this](HWND, const std::string& Text) {
            OpenWithAsks.push_back(Text);
            return TakeOpenWith;
        };
        Main.Hooks.OpenWithDialog = [this](HWND, const std::wstring& Path) {
            OpenWithDialogs.push_back(Path);
            return OpenWithResult;
        };
        // Keeps the folder the dialog was asked to open at, so a test can check that as well.
        // Unlike the answers of the open dialog, FolderAnswer is not used up: it holds until the
        // test sets another.
        Main.Hooks.FolderDialog = [this](HWND, const std::wstring&,
                                         const std::wstring& Initial) -> std::optional<std::wstring> {
            FolderInitials.push_back(Initial);
            return FolderAnswer;
        };
        ::ShowWindow(Main.Handle(), SW_SHOWNOACTIVATE);
        // The load is put off until the window's loop runs, so the volume is in the views only
        // after this. Callers may read tree and list as soon as Start returns.
        Pump();
        return Main;
    }

    // A window started anew with Layout as the stored layout's text.
    TfrmMain& StartWithLayout(const std::string& Layout) {
        // The previous window goes before the layout is written, so that nothing it stores when it
        // closes can replace the text given here.
        Window.reset();
        EXPECT_TRUE(TSettings(SettingsKey).WriteString(L"Layout", W(Layout)));
        return Start({});
    }

    // Handles what is queued, as the program's loop would, until idle.
    void Pump() {
        // Takes the messages of the whole thread, so timers and messages for dialogs are handled
        // too, and returns as soon as the queue has nothing more to give.
        MSG Message;
        // The limit ends the loop also when handling a message keeps bringing up another one.
        // Without it such a window would hang the test program rather than fail a test.
        for (int I = 0; I < 20000 && ::PeekMessageW(&Message, nullptr, 0, 0, PM_REMOVE); ++I) {
            // A live window gets its messages through its own dispatcher, which is where
            // accelerators and dialog keys are handled. Without one, or once it is destroyed,
            // messages are dispatched plainly and WM_QUIT is dropped, since it belongs to no
            // window.
            if (Window && !Window->Destroyed())
                Window->DispatchUiMessage(Message);
            else if (Message.message != WM_QUIT)
                ::DispatchMessageW(&Message);
        }
    }

    // BM_CLICK makes the button notify its parent as a real click does. It is sent, not posted, so
    // the command has run to its end, nested loops included, before Pump picks up what it left in
    // the queue.
    void Click(HWND Button) {
        ::SendMessageW(Button, BM_CLICK, 0, 0);
        Pump();
    }

    // The upper word is 0, as a menu sends it. That is also the code of a button click, so the
    // identifier of a button works here as well as that of a menu item.
    void Command(int Id) {
        ::SendMessageW(Window->Handle(), WM_COMMAND, MAKEWPARAM(Id, 0), 0);
        Pump();
    }

    // The enabled state of the eight controls the busy state switches.
    std::vector<bool> BusyStates() const {
        // The order of the controls is fixed but tells nothing in a comparison with AllEnabled or
        // AllDisabled; their length of 8 does have to match the number of controls here.
        std::vector<bool> States;
        for (HWND Control :
             {Window->btnFileName, Window->trvFileView, Window->livFileView, Window->edtRootPath,
              Window->btnRootPath, Window->btnExtractAll, Window->btnExtractDir, Window->btnExtractSel})
            States.push_back(::IsWindowEnabled(Control) != FALSE);
        return States;
    }

    // A tree item's caption, up to the 259 characters a node shows here.
    static std::wstring ItemCaption(HWND Tree, HTREEITEM Item) {
        // The buffer length given to the control includes the terminator, so 260 leaves the 259
        // characters named above.
        wchar_t Caption[260] = {};
        TVITEMW Data{};
        Data.mask = TVIF_TEXT | TVIF_HANDLE;
        Data.hItem = Item;
        Data.pszText = Caption;
        Data.cchTextMax = 260;
        ::SendMessageW(Tree, TVM_GETITEMW, 0, reinterpret_cast<LPARAM>(&Data));
        return Caption;
    }

    // The tree's nodes in index order, each as "depth caption".
    std::vector<std::wstring> TreeNodes() const {
        // Walks the tree depth first with a stack of its own in place of recursion, since the
        // volumes under test may be nested deeply. A node is written down when it is taken from
        // the end of Work.
        std::vector<std::wstring> Nodes;
        HWND Tree = Window->trvFileView;
        struct TWork {
            HTREEITEM Item;
            int Depth;
        };
        std::vector<TWork> Work;
        // Top nodes are put in at the front, which leaves the first of them at the end, where the
        // loop takes its next node from.
        for (HTREEITEM Top = TreeView_GetRoot(Tree); Top != nullptr; Top = TreeView_GetNextSibling(Tree, Top))
            Work.insert(Work.begin(), {Top, 0});
        while (!Work.empty()) {
            const TWork Next = Work.back();
            Work.pop_back();
            Nodes.push_back(std::to_wstring(Next.Depth) + L" " + ItemCaption(Tree, Next.Item));
            std::vector<TWork> Children;
            for (HTREEITEM Child = TreeView_GetChild(Tree, Next.Item); Child != nullptr;
                 Child = TreeView_GetNextSibling(Tree, Child))
                Children.push_back({Child, Next.Depth + 1});
            // The children go in backwards for the same reason: of a, gone, added the stack holds
            // added, gone, a, and a comes off first. All that lies below a is listed before gone
            // is reached.
            Work.insert(Work.end(), Children.rbegin(), Children.rend());
        }
        return Nodes;
    }

    // Looks a node up by its caption alone, without its place in the tree. Children are pushed in
    // order and taken from the end, so with the same caption in two branches the one in the later
    // branch is found. Tests therefore use captions that occur once. Null means that no node
    // matched.
    HTREEITEM TreeItem(const std::wstring& Node) const {
        HWND Tree = Window->trvFileView;
        std::vector<HTREEITEM> Work;
        if (HTREEITEM Top = TreeView_GetRoot(Tree))
            Work.push_back(Top);
        while (!Work.empty()) {
            HTREEITEM Item = Work.back();
            Work.pop_back();
            if (Node == ItemCaption(Tree, Item))
                return Item;
            for (HTREEITEM Child = TreeView_GetChild(Tree, Item); Child != nullptr;
                 Child = TreeView_GetNextSibling(Tree, Child))
                Work.push_back(Child);
            if (HTREEITEM Sibling = TreeView_GetNextSibling(Tree, Item); Sibling != nullptr && Work.empty())
                Work.push_back(Sibling);
        }
        return nullptr;
    }

    // Moves the caret as a click on the node does, so the window hears of the change of selection
    // and fills the list. A failed ASSERT here leaves just this helper; the test goes on and fails
    // at its next checks.
    void SelectNode(const std::wstring& Caption) {
        HTREEITEM Item = TreeItem(Caption);
        ASSERT_NE(Item, nullptr) << "no node " << std::string(Caption.begin(), Caption.end());
        ::SendMessageW(Window->trvFileView, TVM_SELECTITEM, TVGN_CARET, reinterpret_cast<LPARAM>(Item));
        Pump();
    }

    // An empty string stands for no selection, which cannot be mistaken for the root, whose
    // caption is "<root>".
    std::wstring SelectedNode() const {
        HWND Tree = Window->trvFileView;
        HTREEITEM Item = TreeView_GetSelection(Tree);
        if (Item == nullptr)
            return L"";
        return ItemCaption(Tree, Item);
    }

    // The search starts at -1, before the first row, so row 0 is looked at too. The result is -1
    // when no row has the focus.
    int FocusedRow() const {
        return static_cast<int>(::SendMessageW(Window->livFileView, LVM_GETNEXTITEM, static_cast<WPARAM>(-1),
                                               MAKELPARAM(LVNI_FOCUSED, 0)));
    }

    int RowCount() const {
        return static_cast<int>(::SendMessageW(Window->livFileView, LVM_GETITEMCOUNT, 0, 0));
    }

    // The list holds no texts of its own, being an owner-data list, so reading a cell makes it ask
    // the main window for the text. What is compared is thus what would be drawn, cut at 511
    // characters.
    std::wstring Cell(int Row, int Column) const {
        wchar_t Buffer[512] = {};
        LVITEMW Item{};
        Item.iSubItem = Column;
        Item.pszText = Buffer;
        Item.cchTextMax = 512;
        ::SendMessageW(Window->livFileView, LVM_GETITEMTEXTW, static_cast<WPARAM>(Row),
                       reinterpret_cast<LPARAM>(&Item));
        return Buffer;
    }

    // Reads the seven fixed columns. A comparison and a search in contents add columns after
    // these, which the tests read with Cell and the indexes 7 and 8.
    std::vector<std::wstring> Row(int Index) const {
        std::vector<std::wstring> Cells;
        for (int Column = 0; Column < 7; ++Column)
            Cells.push_back(Cell(Index, Column));
        return Cells;
    }

    // Both states are in the mask, so State is the row's complete new state: LVIS_SELECTED alone
    // takes the focus from it and 0 clears both. Other rows keep their selection, so two calls
    // select two rows, and a row no longer wanted has to be cleared by a call of its own.
    void SetRowState(int Row, UINT State) {
        LVITEMW Item{};
        Item.stateMask = LVIS_SELECTED | LVIS_FOCUSED;
        Item.state = State;
        ::SendMessageW(Window->livFileView, LVM_SETITEMSTATE, static_cast<WPARAM>(Row),
                       reinterpret_cast<LPARAM>(&Item));
    }

    // Sends the notification the list would send. It names no row (iItem is -1), so the window has
    // to go by the list's own state, and callers set the focused row with SetRowState before.
    void DoubleClickList() {
        NMITEMACTIVATE Notice{};
        Notice.hdr.hwndFrom = Window->livFileView;
        Notice.hdr.idFrom = ids::livFileView;
        Notice.hdr.code = NM_DBLCLK;
        Notice.iItem = -1;
        ::SendMessageW(Window->Handle(), WM_NOTIFY, ids::livFileView, reinterpret_cast<LPARAM>(&Notice));
        Pump();
    }

    // Reads the first part, which describes the selection. After an extraction the bar has a
    // second part for the result, read where it is tested. The message takes no buffer length, so
    // the texts have to stay below 512 characters.
    std::wstring Status() const {
        wchar_t Buffer[512] = {};
        ::SendMessageW(Window->stbStatus, SB_GETTEXTW, 0, reinterpret_cast<LPARAM>(Buffer));
        return Buffer;
    }

    int Position() const { return static_cast<int>(::SendMessageW(Window->prbExtract, PBM_GETPOS, 0, 0)); }
    // With FALSE the message returns the upper limit of the range; TRUE would give the lower one.
    int Maximum() const {
        return static_cast<int>(::SendMessageW(Window->prbExtract, PBM_GETRANGE, FALSE, 0));
    }

    // Names of the list's rows, as shown.
    std::vector<std::wstring> Names() const {
        // Reads the rows in their shown order, so it serves for checks of sorting and filtering as
        // well as of what is listed.
        std::vector<std::wstring> Result;
        for (int I = 0; I < RowCount(); ++I)
            Result.push_back(Cell(I, 0));
        return Result;
    }

    // A key as the keyboard sends it to the focused control, through the
    // program's loop (accelerators, dialog keys).
    void Key(HWND Target, WPARAM Code, bool WithControl = false) {
        // The usual case of Press: no modifier, or Ctrl.
        Press(Target, Code, WithControl ? VK_CONTROL : 0);
    }
    // The same with Modifier (VK_CONTROL, VK_SHIFT or VK_MENU; 0 for none)
    // held: with Alt, and for F10, as the system keys they are, and with Alt
    // with its scan code, from which the loop's translation makes the
    // WM_SYSCHAR.
    void Press(HWND Target, WPARAM Code, BYTE Modifier) {
        // Starts from the thread's real key state but lets go of Ctrl, Shift and Alt, so a key
        // held on the machine at that moment cannot turn the test's key into another shortcut.
        BYTE Keys[256] = {};
        ::GetKeyboardState(Keys);
        Keys[VK_CONTROL] = Keys[VK_SHIFT] = Keys[VK_MENU] = 0;
        if (Modifier != 0)
            Keys[Modifier] = 0x80;
        ::SetKeyboardState(Keys);
        ::SetFocus(Target);
        // Windows sends a key pressed with Alt, and F10 with or without a modifier, as a system
        // key. Posted as WM_KEYDOWN they would take another way through the loop than a user's key
        // does.
        const bool System = Modifier == VK_MENU || Code == VK_F10;
        // The lower word is the repeat count, 1. With Alt, bits 16 to 23 hold the scan code and
        // bit 29 says that Alt is down. The key-up message adds bits 30 and 31: the key was down
        // before and is now released.
        const LPARAM Down =
            Modifier == VK_MENU
                ? static_cast<LPARAM>(::MapVirtualKeyW(static_cast<UINT>(Code), MAPVK_VK_TO_VSC)) << 16 |
                      0x20000001
                : 1;
        ::PostMessageW(Target, System ? WM_SYSKEYDOWN : WM_KEYDOWN, Code, Down);
        ::PostMessageW(Target, System ? WM_SYSKEYUP : WM_KEYUP, Code,
                       Down | static_cast<LPARAM>(0xC0000000u));
        // The queue is emptied while the modifier still counts as held, because accelerators and
        // the translation of keys look at the key state when a message is handled, not when it was
        // posted. Only after that is the modifier let go.
        Pump();
        if (Modifier != 0)
            Keys[Modifier] = 0;
        ::SetKeyboardState(Keys);
    }

    // Sends the notification of a header click straight to the main window, without the mouse. The
    // column is in iSubItem; iItem is -1, as the control itself sends it.
    void ClickHeader(int Column) {
        NMLISTVIEW Notice{};
        Notice.hdr.hwndFrom = Window->livFileView;
        Notice.hdr.idFrom = ids::livFileView;
        Notice.hdr.code = LVN_COLUMNCLICK;
        Notice.iItem = -1;
        Notice.iSubItem = Column;
        ::SendMessageW(Window->Handle(), WM_NOTIFY, ids::livFileView, reinterpret_cast<LPARAM>(&Notice));
        Pump();
    }

    // Gives HDF_SORTUP, HDF_SORTDOWN, or 0 for a column without an arrow; the other format bits
    // are masked off.
    int HeaderArrow(int Column) const {
        HDITEMW Item{};
        Item.mask = HDI_FORMAT;
        Header_GetItem(ListView_GetHeader(Window->livFileView), Column, &Item);
        return Item.fmt & (HDF_SORTUP | HDF_SORTDOWN);
    }

    // The test's own folder, without a closing backslash; volumes are written and extracted below
    // it.
    std::string Folder;
    // Where this test's windows store their layout and recent volumes. A second window started in
    // the same test reads what the first one left.
    std::wstring SettingsKey;
    // The main window object outlives its window: after an exit it is still held here and can be
    // asked whether it is Destroyed.
    std::unique_ptr<TfrmMain> Window;
    // For each context menu asked for, the captions it offered, as the hook in Start writes them.
    std::vector<std::vector<std::wstring>> Popups;
    // The command the next context menus return; 0 stands for a menu closed without a choice. It
    // stays set until a test changes it.
    int PopupAnswer = 0;
    // Open With: whether the system has a program for a file, the boxes
    // offering Open With and their answer, the files the system's Open With
    // dialog was shown for and its result.
    bool HasProgram = true;
    bool TakeOpenWith = false;
    std::vector<std::string> OpenWithAsks;
    std::vector<std::wstring> OpenWithDialogs;
    HRESULT OpenWithResult = S_OK;
    std::vector<std::wstring> Logs;
    // BusyStates at the time of each log, with the same index as in Logs.
    std::vector<std::vector<bool>> BusyDuringLog;
    std::vector<std::string> Boxes;
    std::vector<std::string> Errors;
    // Answers for the open dialog, used up from the front; an empty list means cancelled.
    std::vector<std::optional<std::wstring>> OpenAnswers;
    std::optional<std::wstring> FolderAnswer;
    std::vector<std::wstring> FolderInitials;
};

// One value for each of the eight controls in BusyStates. A control added there needs the number
// changed here and in the next line, or the comparisons fail on their length.
const std::vector<bool> AllEnabled(8, true);
const std::vector<bool> AllDisabled(8, false);

// The design's example volume: directories a and a\c, the files x (in the
// root) and a\y of 10 and 1,500 bytes.
Vol ExampleVolume() {
    return Vol()
        .Add(Dir("a", {Dir("c"), File("y", std::string(1500, 'y'))}))
        .Add(File("x", std::string(10, 'x')));
}

// ---------------------------------------------------------------------------
// The window as data

TEST_F(TWindowTest, ControlsHaveTheirClassesCaptionsAndStyles) {
    // Finds the controls by identifier, not through the window's fields, so the test also shows
    // that the identifiers belong to the right controls. It runs on an empty window, so captions
    // and states are those of the start.
    TfrmMain& Main = Start({});
    struct TControlCase {
        int Id;
        const wchar_t* Class;
        std::string Caption;
        bool TabStop;
    };
    const TControlCase Cases[] = {
        {ids::lblFileName, L"Static", str::CaptionFileName, false},
        {ids::edtFileName, L"Edit", "", false},
        {ids::btnFileName, L"Button", str::CaptionBrowse, true},
        {ids::trvFileView, WC_TREEVIEWW, "", true},
        {ids::livFileView, WC_LISTVIEWW, "", true},
        {ids::lblRootPath, L"Static", str::CaptionRootPath, false},
        {ids::edtRootPath, L"Edit", "", true},
        {ids::btnRootPath, L"Button", str::CaptionBrowse, true},
        {ids::btnExtractAll, L"Button", str::CaptionExtractAll, true},
        {ids::btnExtractDir, L"Button", str::CaptionExtractDir, true},
        {ids::btnExtractSel, L"Button", str::CaptionExtractSel, true},
        {ids::prbExtract, PROGRESS_CLASSW, "", false},
        {ids::stbStatus, STATUSCLASSNAMEW, "", false},
    };
    for (const TControlCase& Case : Cases) {
        SCOPED_TRACE(Case.Id);
        HWND Control = ::GetDlgItem(Main.Handle(), Case.Id);
        ASSERT_NE(Control, nullptr);
        wchar_t Class[64] = {};
        ::GetClassNameW(Control, Class, 64);
        // Class names do not depend on letter case in Windows, so they are compared without it.
        EXPECT_EQ(_wcsicmp(Class, Case.Class), 0) << std::string(Class, Class + wcslen(Class));
        EXPECT_EQ(TextOf(Control), W(Case.Caption));
        EXPECT_EQ((::GetWindowLongW(Control, GWL_STYLE) & WS_TABSTOP) != 0, Case.TabStop);
    }
    EXPECT_TRUE(::GetWindowLongW(Main.edtFileName, GWL_STYLE) & ES_READONLY);
    EXPECT_FALSE(::GetWindowLongW(Main.edtRootPath, GWL_STYLE) & ES_READONLY);
    EXPECT_TRUE(::GetWindowLongW(Main.prbExtract, GWL_STYLE) & PBS_SMOOTH);
    EXPECT_EQ(Position(), 0);
    EXPECT_EQ(Maximum(), 100);
    const LONG List = ::GetWindowLongW(Main.livFileView, GWL_STYLE);
    // The view type is a number in a group of bits, not a flag, so it is masked out before it is
    // compared. A plain test of the LVS_REPORT bit would also accept another type that contains
    // it.
    EXPECT_EQ(List & LVS_TYPEMASK, LVS_REPORT);
    EXPECT_TRUE(List & LVS_OWNERDATA);
    EXPECT_TRUE(List & LVS_SHOWSELALWAYS);
    EXPECT_FALSE(List & LVS_SINGLESEL);
    // The headers are buttons: a click sorts.
    EXPECT_FALSE(List & LVS_NOSORTHEADER);
    const LONG Tree = ::GetWindowLongW(Main.trvFileView, GWL_STYLE);
    // Masks the four styles together and compares with all of them, so one missing style fails the
    // test. Styles outside the mask do not matter here.
    EXPECT_EQ(Tree & (TVS_HASBUTTONS | TVS_HASLINES | TVS_LINESATROOT | TVS_SHOWSELALWAYS),
              TVS_HASBUTTONS | TVS_HASLINES | TVS_LINESATROOT | TVS_SHOWSELALWAYS);
    EXPECT_FALSE(Tree & TVS_EDITLABELS);
    EXPECT_EQ(::SendMessageW(Main.trvFileView, TVM_GETINDENT, 0, 0), 19);
    EXPECT_EQ(TextOf(Main.Handle()), W(str::ViewerTitle));
    EXPECT_EQ(BusyStates(), AllEnabled);
}

// Columns whose texts have a known widest form may be wider than the design says; the others have
// to be exactly the scaled design width. Both cases are told apart by whether WidestText returns
// anything.
TEST_F(TWindowTest, ListColumnsHaveTheirCaptionsWidthsAndAlignment) {
    TfrmMain& Main = Start({});
    struct TColumnCase {
        std::string Caption;
        int Width;
        int Format;
    };
    const TColumnCase Cases[] = {
        {str::ColumnName, 250, LVCFMT_LEFT},     {str::ColumnSize, 100, LVCFMT_RIGHT},
        {str::ColumnFlags, 60, LVCFMT_LEFT},     {str::ColumnAttributes, 60, LVCFMT_LEFT},
        {str::ColumnCreated, 150, LVCFMT_LEFT},  {str::ColumnModified, 150, LVCFMT_LEFT},
        {str::ColumnAccessed, 150, LVCFMT_LEFT},
    };
    for (int I = 0; I < 7; ++I) {
        wchar_t Caption[64] = {};
        LVCOLUMNW Column{};
        Column.mask = LVCF_TEXT | LVCF_WIDTH | LVCF_FMT;
        Column.pszText = Caption;
        Column.cchTextMax = 64;
        ASSERT_TRUE(::SendMessageW(Main.livFileView, LVM_GETCOLUMNW, static_cast<WPARAM>(I),
                                   reinterpret_cast<LPARAM>(&Column)));
        EXPECT_EQ(Caption, W(Cases[I].Caption));
        // The size and the time columns also fit their widest text, as in
        // the Qt window: the largest size, a time with its milliseconds.
        const std::string Widest = viewer::logic::TListRows::WidestText(I);
        // An empty text means the column has no widest content to fit, such as a name of any
        // length, so its width is exact.
        if (Widest.empty()) {
            EXPECT_EQ(Column.cx, Scale(Cases[I].Width, Main.Dpi()));
        } else {
            EXPECT_GE(Column.cx, Scale(Cases[I].Width, Main.Dpi()));
            HDC Dc = ::GetDC(Main.livFileView);
            // A fresh device context measures with the system's default font. The list's own font
            // has to be selected to get the width its cells need, and the previous one put back
            // before the context is released.
            HGDIOBJ Previous = ::SelectObject(
                Dc, reinterpret_cast<HGDIOBJ>(::SendMessageW(Main.livFileView, WM_GETFONT, 0, 0)));
            SIZE Text{};
            const std::wstring Shown = W(Widest);
            ::GetTextExtentPoint32W(Dc, Shown.c_str(), static_cast<int>(Shown.size()), &Text);
            ::SelectObject(Dc, Previous);
            ::ReleaseDC(Main.livFileView, Dc);
            // The list keeps a margin beside a cell's text, so a column as wide as the bare text
            // would still cut it. The 12 pixels leave room for that.
            EXPECT_GT(Column.cx, Text.cx + 12) << Widest;
        }
        // The system may set further bits in the format, so only the alignment is compared.
        EXPECT_EQ(Column.fmt & LVCFMT_JUSTIFYMASK, Cases[I].Format);
    }
}

// Compares whole menus as lists, so an item that is missing, extra or out of order fails the test
// as well as a wrong command.
TEST_F(TWindowTest, MenuHoldsItsItemsWithTheirCommands) {
    TfrmMain& Main = Start({});
    HMENU Bar = ::GetMenu(Main.Handle());
    // Writes an item as "caption=command". An item that opens a submenu has no command of its own
    // and reports -1, which becomes "=menu".
    auto Items = [](HMENU Menu) {
        std::vector<std::wstring> Result;
        for (int I = 0; I < ::GetMenuItemCount(Menu); ++I) {
            wchar_t Text[64] = {};
            ::GetMenuStringW(Menu, static_cast<UINT>(I), Text, 64, MF_BYPOSITION);
            const UINT Id = ::GetMenuItemID(Menu, I);
            Result.push_back(std::wstring(Text) + L"=" +
                             (Id == static_cast<UINT>(-1) ? L"menu" : std::to_wstring(Id)));
        }
        return Result;
    };
    // Builds the expected form of an item. Keys is the shortcut text after the caption, with its
    // leading tab, or empty when there is none.
    auto Item = [](const char* Caption, const wchar_t* Keys, int Id) {
        return W(Caption) + Keys + L"=" + std::to_wstring(Id);
    };
    EXPECT_EQ(Items(Bar),
              (std::vector<std::wstring>{W(str::MenuFile) + L"=menu", W(str::MenuEdit) + L"=menu",
                                         W(str::MenuView) + L"=menu", W(str::MenuHelp) + L"=menu"}));
    EXPECT_EQ(Items(::GetSubMenu(Bar, 0)),
              (std::vector<std::wstring>{
                  Item(str::MenuOpen, L"\tCtrl+O", ids::mmiOpen), W(str::MenuRecentVolumes) + L"=menu",
                  Item(str::MenuCompareWith, L"", ids::mmiCompareWith),
                  Item(str::MenuClose, L"", ids::mmiClose), Item(str::MenuExit, L"", ids::mmiExit)}));
    EXPECT_EQ(Items(::GetSubMenu(Bar, 1)),
              (std::vector<std::wstring>{
                  Item(str::MenuFind, L"\tCtrl+F", ids::mmiFind),
                  Item(str::MenuFindInContents, L"\tCtrl+Shift+F", ids::mmiFindInContents)}));
    EXPECT_EQ(Items(::GetSubMenu(Bar, 2)),
              (std::vector<std::wstring>{
                  Item(str::MenuPreview, L"\tF3", ids::mmiPreview), Item(str::MenuLog, L"", ids::mmiLog),
                  Item(str::MenuProperties, L"\tAlt+Enter", ids::mmiEntryProperties)}));
    EXPECT_EQ(Items(::GetSubMenu(Bar, 3)),
              (std::vector<std::wstring>{Item(str::MenuAbout, L"", ids::mmiAbout)}));
    // No volumes opened yet: nothing to offer.
    EXPECT_TRUE(::GetMenuState(::GetSubMenu(Bar, 0), 1, MF_BYPOSITION) & MF_GRAYED);
}

// Compares each control's rectangle before and after the window grows by 200 x 100. What follows
// an edge moves with it, what lies between two edges grows.
TEST_F(TWindowTest, ControlsKeepToTheirAnchorsWhenTheWindowGrows) {
    TfrmMain& Main = Start({});
    // At another scale the pixel values of the table would not apply, so the test stops here
    // rather than report thirteen wrong places.
    ASSERT_EQ(Main.Dpi(), 96) << "the places below are those at 96 dots per inch";
    RECT Client{};
    ::GetClientRect(Main.Handle(), &Client);
    EXPECT_EQ(Client.right, DesignClientWidth);
    EXPECT_EQ(Client.bottom, DesignClientHeight);
    struct TPlaceCase {
        int Id;
        RECT Design; // left, top, right, bottom at 673 x 428
        RECT Grown;  // at 873 x 528
    };
    // Examples: the tree keeps its width (right edge 233) and grows down from 337 to 437; the list
    // takes the whole extra width, 665 to 865; the extract buttons keep their left edges and move
    // down by 100; the progress bar's right edge goes from 633 to 833.
    const TPlaceCase Cases[] = {
        {ids::lblFileName, {8, 8, 65, 33}, {8, 8, 65, 33}},
        {ids::edtFileName, {64, 8, 633, 33}, {64, 8, 833, 33}},
        {ids::btnFileName, {640, 8, 665, 33}, {840, 8, 865, 33}},
        {ids::trvFileView, {8, 40, 233, 337}, {8, 40, 233, 437}},
        {ids::splFileView, {233, 40, 236, 337}, {233, 40, 236, 437}},
        {ids::livFileView, {236, 40, 665, 337}, {236, 40, 865, 437}},
        {ids::lblRootPath, {8, 344, 65, 369}, {8, 444, 65, 469}},
        {ids::edtRootPath, {64, 344, 633, 369}, {64, 444, 833, 469}},
        {ids::btnRootPath, {640, 344, 665, 369}, {840, 444, 865, 469}},
        {ids::btnExtractAll, {8, 376, 81, 401}, {8, 476, 81, 501}},
        {ids::btnExtractDir, {88, 376, 185, 401}, {88, 476, 185, 501}},
        {ids::btnExtractSel, {192, 376, 289, 401}, {192, 476, 289, 501}},
        {ids::prbExtract, {296, 376, 633, 401}, {296, 476, 833, 501}},
    };
    // Used for both sizes, so the same controls are checked in the same way. The status bar is not
    // in the table, as its height is the control's own; it is held against the client area
    // instead.
    auto Check = [&](bool Grown) {
        for (const TPlaceCase& Case : Cases) {
            SCOPED_TRACE(testing::Message()
                         << "control " << Case.Id << (Grown ? " grown" : " at design size"));
            const RECT Want = Grown ? Case.Grown : Case.Design;
            const RECT Got = PlaceOf(::GetDlgItem(Main.Handle(), Case.Id));
            EXPECT_EQ(Got.left, Want.left);
            EXPECT_EQ(Got.top, Want.top);
            EXPECT_EQ(Got.right, Want.right);
            EXPECT_EQ(Got.bottom, Want.bottom);
        }
        RECT Now{};
        ::GetClientRect(Main.Handle(), &Now);
        const RECT Status = PlaceOf(Main.stbStatus);
        EXPECT_EQ(Status.bottom, Now.bottom);
        EXPECT_EQ(Status.left, 0);
        EXPECT_EQ(Status.right, Now.right);
    };
    Check(false);
    // The outer size is what SetWindowPos takes. Adding to it lets the client area grow by the
    // same amount, as long as frame, caption and menu keep theirs, and the two ASSERTs below make
    // sure of that.
    RECT Outer{};
    ::GetWindowRect(Main.Handle(), &Outer);
    ::SetWindowPos(Main.Handle(), nullptr, 0, 0, Outer.right - Outer.left + 200,
                   Outer.bottom - Outer.top + 100, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    Pump();
    ::GetClientRect(Main.Handle(), &Client);
    ASSERT_EQ(Client.right, DesignClientWidth + 200);
    ASSERT_EQ(Client.bottom, DesignClientHeight + 100);
    Check(true);

    // Asks the window for its smallest size as the system does during a drag, without having to
    // drag a border.
    MINMAXINFO Limits{};
    ::SendMessageW(Main.Handle(), WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&Limits));
    EXPECT_EQ(Limits.ptMinTrackSize.x, MinWindowWidth);
    EXPECT_EQ(Limits.ptMinTrackSize.y, MinWindowHeight);
}

// The message carries the splitter's wished left edge. The tree starts at 8, so 108 gives a tree
// of 100. A wish of 10 would leave 2 and is raised to the minimum of 30. For 5000 the list keeps
// its 30: of the 657 pixels from 8 to 665, 3 go to the splitter and 30 to the list, leaving 624.
TEST_F(TWindowTest, SplitterResizesTreeAndListWithinTheirMinimum) {
    TfrmMain& Main = Start({});
    ASSERT_EQ(Main.Dpi(), 96);
    const struct {
        int Left;
        int TreeWidth;
    } Cases[] = {{108, 100}, {10, 30}, {5000, 657 - 3 - 30}};
    for (const auto& Case : Cases) {
        ::SendMessageW(Main.Handle(), WM_SPLITTERMOVED, static_cast<WPARAM>(Case.Left), 0);
        EXPECT_EQ(PlaceOf(Main.trvFileView).right - PlaceOf(Main.trvFileView).left, Case.TreeWidth)
            << Case.Left;
        EXPECT_EQ(PlaceOf(Main.splFileView).left, 8 + Case.TreeWidth);
        EXPECT_EQ(PlaceOf(Main.livFileView).left, 8 + Case.TreeWidth + 3);
        EXPECT_EQ(PlaceOf(Main.livFileView).right, 665);
    }
}

// ---------------------------------------------------------------------------
// Tree, list and status line

TEST_F(TWindowTest, OpenShowsTreeListAndStatusOfTheVolume) {
    // Goes down the example volume level by level. The status line counts what lies below the
    // selected directory at any depth: a and c make 2 directories at the root, x and y make 10 +
    // 1,500 = 1,510 bytes.
    const std::string Volume = WriteVolume("example.pak", ExampleVolume());
    TfrmMain& Main = Start({Volume});
    EXPECT_EQ(TextOf(Main.edtFileName), W(Volume));
    EXPECT_EQ(TextOf(Main.edtRootPath), W(PathOf("example")));
    EXPECT_EQ(TreeNodes(), (std::vector<std::wstring>{L"0 <root>", L"1 a", L"2 c"}));
    EXPECT_EQ(SelectedNode(), L"<root>");
    EXPECT_EQ(Status(), L"Directories: 2 | Files: 2  | Bytes: 1,510");
    ASSERT_EQ(RowCount(), 2);
    // Stored order, directories not put first.
    EXPECT_EQ(Row(0),
              (std::vector<std::wstring>{L"a", L"1 file(s)", L"PD", L"D", L"<none>", L"<none>", L"<none>"}));
    EXPECT_EQ(Row(1),
              (std::vector<std::wstring>{L"x", L"10 byte(s)", L"PA", L"A", L"<none>", L"<none>", L"<none>"}));
    EXPECT_TRUE(Logs.empty());
    EXPECT_TRUE(Boxes.empty());
    EXPECT_EQ(BusyStates(), AllEnabled);

    // A row's size column is counted differently from the status line of its parent: for a
    // directory it shows a number of files, for a file its bytes with digit grouping.
    SelectNode(L"a");
    EXPECT_EQ(Status(), L"Directories: 1 | Files: 1  | Bytes: 1,500");
    ASSERT_EQ(RowCount(), 2);
    EXPECT_EQ(Cell(0, 0), L"c");
    EXPECT_EQ(Cell(0, 1), L"0 file(s)");
    EXPECT_EQ(Cell(1, 0), L"y");
    EXPECT_EQ(Cell(1, 1), L"1,500 byte(s)");

    // An empty directory clears the list and still gets a status line, with zeros.
    SelectNode(L"c");
    EXPECT_EQ(Status(), L"Directories: 0 | Files: 0  | Bytes: 0");
    EXPECT_EQ(RowCount(), 0);
}

// The rows of the table the logic's and each face's tests share: texts,
// colours (asked for before each row is drawn) and images.
TEST_F(TWindowTest, RowsShowTheSharedTablesTextsColoursAndImages) {
    using viewer::logic::TRowColour;
    TfrmMain& Main = Start({WriteVolume("cells.pak", viewer::logic::test::CellsVolume())});
    const auto& Rows = viewer::logic::test::CellRows;
    ASSERT_EQ(RowCount(), static_cast<int>(Rows.size()));
    // A colour the window does not use itself. If it is still there after the notification, the
    // row was left in the list's default colour.
    const COLORREF Untouched = RGB(1, 2, 3);
    NMLVCUSTOMDRAW Draw{};
    Draw.nmcd.hdr.hwndFrom = Main.livFileView;
    Draw.nmcd.hdr.idFrom = ids::livFileView;
    Draw.nmcd.hdr.code = NM_CUSTOMDRAW;
    // The list first asks about drawing as a whole. Only the answer CDRF_NOTIFYITEMDRAW makes it
    // ask again for the single rows, so without it no row would get a colour.
    Draw.nmcd.dwDrawStage = CDDS_PREPAINT;
    EXPECT_EQ(::SendMessageW(Main.Handle(), WM_NOTIFY, ids::livFileView, reinterpret_cast<LPARAM>(&Draw)),
              CDRF_NOTIFYITEMDRAW);
    for (std::size_t I = 0; I < Rows.size(); ++I) {
        SCOPED_TRACE(Rows[I].What);
        const int Index = static_cast<int>(I);
        std::vector<std::wstring> Expected;
        for (const std::string& Cell : Rows[I].Cells)
            Expected.push_back(W(Cell));
        EXPECT_EQ(Row(Index), Expected);

        // Plays the list's question before it draws one row: the row's index is in dwItemSpec and
        // the window may replace clrText. The colour is set back to Untouched for each row, so
        // that one row's answer cannot pass for the next one's.
        Draw.nmcd.dwDrawStage = CDDS_ITEMPREPAINT;
        Draw.nmcd.dwItemSpec = static_cast<DWORD_PTR>(Index);
        Draw.clrText = Untouched;
        ::SendMessageW(Main.Handle(), WM_NOTIFY, ids::livFileView, reinterpret_cast<LPARAM>(&Draw));
        const COLORREF Colour = Rows[I].Colour == TRowColour::Red    ? RGB(255, 0, 0)
                                : Rows[I].Colour == TRowColour::Blue ? RGB(0, 0, 255)
                                                                     : Untouched;
        EXPECT_EQ(Draw.clrText, Colour);

        // The image is not stored in the list either; asking for it makes the window supply it for
        // this row.
        LVITEMW Image{};
        Image.mask = LVIF_IMAGE;
        Image.iItem = Index;
        ASSERT_TRUE(::SendMessageW(Main.livFileView, LVM_GETITEMW, 0, reinterpret_cast<LPARAM>(&Image)));
        EXPECT_EQ(Image.iImage, Rows[I].Image);
    }
}

// The expected tree is written as lines indented by two spaces a level. A line with four leading
// spaces becomes "2 " and its text, the form TreeNodes returns.
TEST_F(TWindowTest, TreeAndStatusOfTheSharedSmallVolume) {
    Start({WriteVolume("small.pak", viewer::logic::test::SmallVolume())});
    std::vector<std::wstring> Expected;
    for (const std::string& Line : viewer::logic::test::SmallVolumeTree) {
        const std::size_t Indent = Line.find_first_not_of(' ');
        Expected.push_back(std::to_wstring(Indent / 2) + L" " + W(Line.substr(Indent)));
    }
    EXPECT_EQ(TreeNodes(), Expected);
    EXPECT_EQ(Status(), W(viewer::logic::test::SmallVolumeStatus));
}

TEST_F(TWindowTest, TheFirstNodeOpensAsDeepAsTheTreesLimit) {
    const int Limit = viewer::logic::TreeExpandDepthLimit;
    // The stream in the next line lives in a block of its own, so it is closed and the file
    // complete before the window opens it. The volume is nested three levels beyond the limit,
    // which leaves nodes below the last expanded one to check.
    const std::string Path = PathOf("deep.pak");
    { std::ofstream(Path, std::ios::binary) << NestedVolume(static_cast<std::uint32_t>(Limit + 3)); }
    TfrmMain& Main = Start({Path});
    HWND Tree = Main.trvFileView;
    HTREEITEM Item = TreeView_GetRoot(Tree);
    // Follows the single chain of directories down and checks one level past the limit: depths 0
    // to Limit are expanded, Limit + 1 is not.
    for (int Depth = 0; Depth <= Limit + 1; ++Depth) {
        ASSERT_NE(Item, nullptr) << Depth;
        const bool Expanded = (TreeView_GetItemState(Tree, Item, TVIS_EXPANDED) & TVIS_EXPANDED) != 0;
        EXPECT_EQ(Expanded, Depth <= Limit) << Depth;
        // A node found closed well above the limit ends the walk, so that one cause is not
        // reported again at every deeper level.
        if (Depth < Limit - 1 && !Expanded)
            break;
        Item = TreeView_GetChild(Tree, Item);
    }
}

// A double click enters directories and leaves the selected node alone for a file. The last checks
// read the node's two images: the closed folder in general, the open one while it is selected.
TEST_F(TWindowTest, DoubleClickOnADirectoryRowSelectsItsNode) {
    const std::string Volume = WriteVolume("example.pak", ExampleVolume());
    TfrmMain& Main = Start({Volume});
    SetRowState(1, LVIS_FOCUSED | LVIS_SELECTED); // the file x
    DoubleClickList();
    EXPECT_EQ(SelectedNode(), L"<root>");
    SetRowState(0, LVIS_FOCUSED | LVIS_SELECTED); // the directory a
    DoubleClickList();
    EXPECT_EQ(SelectedNode(), L"a");
    EXPECT_EQ(Status(), L"Directories: 1 | Files: 1  | Bytes: 1,500");
    EXPECT_EQ(Cell(1, 0), L"y");
    TVITEMW Item{};
    Item.mask = TVIF_IMAGE | TVIF_SELECTEDIMAGE | TVIF_HANDLE;
    Item.hItem = TreeView_GetSelection(Main.trvFileView);
    ::SendMessageW(Main.trvFileView, TVM_GETITEMW, 0, reinterpret_cast<LPARAM>(&Item));
    EXPECT_EQ(Item.iImage, viewer::logic::imgClosedFolder);
    EXPECT_EQ(Item.iSelectedImage, viewer::logic::imgOpenFolder);
}

// Tests both sides of the bound: 999 children leave the bar's range at 100, 1,000 set it to the
// number of rows. The bar is back at 0 once the list is filled, so the position alone would not
// show that it ran.
TEST_F(TWindowTest, ADirectoryOfAThousandChildrenRunsTheBar) {
    std::vector<Entry> Many;
    for (int I = 0; I < 1000; ++I)
        Many.push_back(File(NumberedName("f", I)));
    Vol Volume;
    Volume.Add(Dir("many", std::move(Many)));
    std::vector<Entry> Fewer;
    for (int I = 0; I < 999; ++I)
        Fewer.push_back(File(NumberedName("g", I)));
    Volume.Add(Dir("fewer", std::move(Fewer)));
    TfrmMain& Main = Start({WriteVolume("many.pak", Volume)});
    EXPECT_EQ(Maximum(), 100);
    SelectNode(L"fewer");
    EXPECT_EQ(RowCount(), 999);
    EXPECT_EQ(Maximum(), 100);
    SelectNode(L"many");
    EXPECT_EQ(RowCount(), 1000);
    EXPECT_EQ(Maximum(), 1000);
    EXPECT_EQ(Position(), 0);
    EXPECT_EQ(Cell(999, 0), L"f999");
    (void)Main;
}

// A window of this thread's own: the test programs run side by side on one
// desktop, and another program's box must be neither closed nor waited for.
HWND OwnWindowOfClass(const wchar_t* ClassName) {
    // Carries the name in and the window out through the one LPARAM the enumeration passes on. The
    // callback has no captures, which is what lets it serve as a Windows callback.
    struct TLook {
        const wchar_t* ClassName;
        HWND Found;
    } Look{ClassName, nullptr};
    ::EnumThreadWindows(
        ::GetCurrentThreadId(),
        [](HWND Candidate, LPARAM Into) {
            auto& Look = *reinterpret_cast<TLook*>(Into);
            wchar_t Class[32] = {};
            ::GetClassNameW(Candidate, Class, 32);
            // The log dialog exists also while it is hidden, so a match has to be visible to count
            // as open. Returning FALSE ends the enumeration at the first match; with no match the
            // result is null.
            if (std::wstring(Class) == Look.ClassName && ::IsWindowVisible(Candidate)) {
                Look.Found = Candidate;
                return FALSE;
            }
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&Look));
    return Look.Found;
}

TEST_F(TWindowTest, TheErrorBoxOfALongPathStaysWithinTheWorkArea) {
    // The program's own box, not the test's stand-in.
    Window = std::make_unique<TfrmMain>(std::vector<std::string>{}, NativeFileSystem(), SettingsKey);
    TfrmMain& Main = *Window;
    ::ShowWindow(Main.Handle(), SW_SHOWNOACTIVATE);
    Pump();
    std::string Path = "C:\\out";
    // Makes a path of at least 600 characters without spaces. A box that breaks lines at spaces
    // alone could not wrap it and would grow beyond the screen.
    while (Path.size() < 600)
        Path += "\\a-directory-of-the-volume";
    RECT Box{};
    std::wstring Shown;
    int Widest = 0, TextRoom = 0;
    // ShowErrorBox does not return while its box is open, so the measuring has to happen from
    // within the box's own message loop, which delivers this timer. Returning true means that the
    // box is not up yet and to try again.
    TEvery Watch([&] {
        HWND Found = OwnWindowOfClass(L"#32770");
        if (Found == nullptr)
            return true;
        ::GetWindowRect(Found, &Box);
        // The text of a system message box is a static control with the identifier 0xFFFF.
        HWND Text = ::GetDlgItem(Found, 0xFFFF);
        Shown = TextOf(Text);
        // The widest word (the box wraps its lines at spaces), in the box's
        // font, against the room it has.
        RECT Room{};
        ::GetClientRect(Text, &Room);
        HDC Dc = ::GetDC(Text);
        HGDIOBJ Old = ::SelectObject(Dc, reinterpret_cast<HFONT>(::SendMessageW(Text, WM_GETFONT, 0, 0)));
        for (std::size_t From = 0; From < Shown.size();) {
            // Cuts the text at spaces and line ends. After the last word find_first_of returns
            // npos, which min turns into the text's length; From then lies past the end and the
            // loop stops. A line end of two characters gives an empty word of width 0, which does
            // no harm.
            const std::size_t To = std::min(Shown.find_first_of(L" \r\n", From), Shown.size());
            SIZE Word{};
            ::GetTextExtentPoint32W(Dc, Shown.c_str() + From, static_cast<int>(To - From), &Word);
            Widest = std::max<int>(Widest, Word.cx);
            From = To + 1;
        }
        ::SelectObject(Dc, Old);
        ::ReleaseDC(Text, Dc);
        // Kept for the comparison after the box has closed. The OK that follows is posted, not
        // sent, so it is handled by the box's loop after this callback has returned.
        TextRoom = Room.right;
        ::PostMessageW(Found, WM_COMMAND, IDOK, 0);
        return false;
    });
    // Blocks until the watcher above has pressed OK. Everything the checks below need was copied
    // by then, since the box is gone afterwards.
    Main.Session().ShowErrorBox(Format(str::CannotCreateDirectory, {Path, "Access is denied."}));
    MONITORINFO Monitor{};
    Monitor.cbSize = sizeof(Monitor);
    ::GetMonitorInfoW(::MonitorFromWindow(Main.Handle(), MONITOR_DEFAULTTOPRIMARY), &Monitor);
    // The rectangle stays empty if the watcher did not find a box, and the bounds below would then
    // prove nothing.
    ASSERT_GT(Box.right, Box.left);
    EXPECT_GE(Box.left, Monitor.rcWork.left);
    EXPECT_LE(Box.right, Monitor.rcWork.right);
    EXPECT_LE(Widest, TextRoom) << Utf8Of(Shown);
    // The whole path is there, in lines broken after its separators.
    std::wstring Joined;
    // The path was broken into lines for display, so the line ends are taken out before the whole
    // path is looked for.
    for (wchar_t C : Shown)
        if (C != L'\r' && C != L'\n')
            Joined.push_back(C);
    EXPECT_NE(Joined.find(W(Path)), std::wstring::npos);
    EXPECT_NE(Shown.find(L"\\\n"), std::wstring::npos);
}

// Drags with real mouse messages to the header, because the minimum has to hold while the header
// itself follows the mouse, not only when a width is set by a message.
TEST_F(TWindowTest, ADraggedColumnKeepsItsMinimumWidth) {
    TfrmMain& Main = Start({WriteVolume("example.pak", ExampleVolume())});
    // Wide enough to show the dividers dragged.
    ::SetWindowPos(Main.Handle(), nullptr, 0, 0, 1200, 600, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    Pump();
    HWND Header = ListView_GetHeader(Main.livFileView);
    // The mouse takes the divider right of a column and drags it far left.
    for (int Column : {viewer::logic::TListRows::colFlags, viewer::logic::TListRows::colAttributes}) {
        RECT Item{};
        Header_GetItemRect(Header, Column, &Item);
        // The row's middle height, and one pixel inside the column's right edge: there the header
        // takes the press as a grip on the divider, not as a click that sorts.
        const int Y = (Item.top + Item.bottom) / 2;
        ::SendMessageW(Header, WM_MOUSEMOVE, 0, MAKELPARAM(Item.right - 1, Y));
        ::SendMessageW(Header, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(Item.right - 1, Y));
        // Moves in steps of 10 pixels to beyond the column's left edge, so the wished width falls
        // below zero. Positions are kept at 0 or more, since a negative value in the message's 16
        // bits could be read as a large one.
        for (int X = Item.right - 1; X > Item.left - 40; X -= 10)
            ::SendMessageW(Header, WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(std::max(X, 0), Y));
        ::SendMessageW(Header, WM_LBUTTONUP, 0, MAKELPARAM(std::max<int>(Item.left - 40, 0), Y));
        Pump();
        EXPECT_EQ(::SendMessageW(Main.livFileView, LVM_GETCOLUMNWIDTH, Column, 0),
                  viewer::logic::TListRows::Columns[Column].MinimumWidth)
            << Column;
    }
}

TEST_F(TWindowTest, AResizeRedrawsTheMovedControlsAndTheStatusBarWhole) {
    TfrmMain& Main = Start({WriteVolume("example.pak", ExampleVolume())});
    Pump();
    RECT Outer{};
    ::GetWindowRect(Main.Handle(), &Outer);
    ::SetWindowPos(Main.Handle(), nullptr, 0, 0, Outer.right - Outer.left + 150,
                   Outer.bottom - Outer.top + 100, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    // Nothing of a moved control's old picture is kept: each is to be drawn
    // anew, whole.
    for (HWND Control : {Main.btnFileName, Main.btnRootPath, Main.btnExtractAll, Main.stbStatus}) {
        RECT Client{}, Update{};
        ::GetClientRect(Control, &Client);
        // Has to be read before the queue is pumped: painting empties the update region. The call
        // returns false when nothing is to be drawn, so the ASSERT already fails for a control
        // that was moved with its old picture.
        ASSERT_TRUE(::GetUpdateRect(Control, &Update, FALSE)) << ::GetDlgCtrlID(Control);
        EXPECT_TRUE(::EqualRect(&Update, &Client)) << ::GetDlgCtrlID(Control);
    }
    Pump();
}

// What a progress bar was asked to do.
struct TBarCalls {
    // How often the bar was given a position, and how often it was painted.
    int Positions = 0;
    int Paints = 0;
};

LRESULT CALLBACK CountBarCalls(HWND Window, UINT Message, WPARAM WParam, LPARAM LParam, UINT_PTR,
                               DWORD_PTR Calls) {
    // Counts the two messages and passes them on with the rest, so the bar works as usual while it
    // is watched. Calls is the pointer given when the procedure was attached.
    if (Message == PBM_SETPOS)
        ++reinterpret_cast<TBarCalls*>(Calls)->Positions;
    else if (Message == WM_PAINT)
        ++reinterpret_cast<TBarCalls*>(Calls)->Paints;
    return ::DefSubclassProc(Window, Message, WParam, LParam);
}

// Setting the bar once for each of 10,000 rows would cost more than the rows themselves. The
// counters show that the number of calls follows the bar's width in pixels, not the number of
// rows.
TEST_F(TWindowTest, TenThousandChildrenRepaintTheBarOnlyWhereItsFillMoves) {
    std::vector<Entry> Many;
    for (int I = 0; I < 10000; ++I)
        Many.push_back(File(NumberedName("f", I)));
    Vol Volume;
    Volume.Add(Dir("many", std::move(Many)));
    TfrmMain& Main = Start({WriteVolume("many.pak", Volume)});
    RECT Bar{};
    ::GetClientRect(Main.prbExtract, &Bar);
    const int Width = static_cast<int>(Bar.right - Bar.left);
    // Makes sure that the bounds below mean something: a bar without width would let almost any
    // count near zero pass.
    ASSERT_GT(Width, 50);
    TBarCalls Calls;
    // The counters are a local variable, so the procedure is taken off again right after the
    // selection, before anything else can reach the bar.
    ASSERT_TRUE(::SetWindowSubclass(Main.prbExtract, &CountBarCalls, 1, reinterpret_cast<DWORD_PTR>(&Calls)));
    SelectNode(L"many");
    ::RemoveWindowSubclass(Main.prbExtract, &CountBarCalls, 1);
    EXPECT_EQ(RowCount(), 10000);
    // The bar moves after every row, but is set (and painted) only where its
    // fill reaches another pixel: 0, each pixel to the end, and 0 again.
    EXPECT_GE(Calls.Positions, Width);
    // A bar 300 pixels wide may thus be set 300 to 302 times for the 10,000 rows. The bound for
    // paints is a little wider, as the window may ask for a painting of its own.
    EXPECT_LE(Calls.Positions, Width + 2);
    EXPECT_LE(Calls.Paints, Width + 4);
    EXPECT_EQ(Position(), 0);
}

// ---------------------------------------------------------------------------
// Opening, closing, the root path

TEST_F(TWindowTest, OpenAndCloseFollowTheRootPathRules) {
    // Follows the root path through open, open again, cancel and close. The rule under test is
    // that the last folder of the root path is replaced when it is the open volume's name, and
    // removed when the volume is closed.
    const std::string Images = WriteVolume("images.pak", Vol().Add(File("i")));
    const std::string Sound = WriteVolume("sound.pak", Vol().Add(File("s")));
    TfrmMain& Main = Start({});
    EXPECT_EQ(TextOf(Main.edtFileName), L"");
    EXPECT_EQ(TextOf(Main.edtRootPath), L"");

    OpenAnswers = {W(Images)};
    Command(ids::mmiOpen);
    EXPECT_EQ(TextOf(Main.edtFileName), W(Images));
    EXPECT_EQ(TextOf(Main.edtRootPath), W(PathOf("images")));
    EXPECT_EQ(TextOf(Main.Handle()), L"images.pak - " + W(str::ViewerTitle));
    EXPECT_EQ(Cell(0, 0), L"i");

    // The root path moves out of the previous volume's folder, whatever the
    // letter case.
    ::SetWindowTextW(Main.edtRootPath, L"D:\\Out\\IMAGES\\");
    OpenAnswers = {W(Sound)};
    Click(Main.btnFileName);
    EXPECT_EQ(TextOf(Main.edtRootPath), L"D:\\Out\\sound");
    EXPECT_EQ(Cell(0, 0), L"s");

    // A cancelled open changes nothing.
    Click(Main.btnFileName);
    // No answer was left for the open dialog, so the hook reported it as cancelled. The volume,
    // the selection and the enabled controls have to be as before.
    EXPECT_EQ(TextOf(Main.edtFileName), W(Sound));
    EXPECT_EQ(SelectedNode(), L"<root>");
    EXPECT_EQ(BusyStates(), AllEnabled);

    // Closing takes the folder "sound" off again and leaves D:\Out, which the next volume opened
    // can then extend with its own name.
    Command(ids::mmiClose);
    EXPECT_EQ(TextOf(Main.edtFileName), L"");
    EXPECT_EQ(TextOf(Main.edtRootPath), L"D:\\Out");
    EXPECT_EQ(TextOf(Main.Handle()), W(str::ViewerTitle));
    EXPECT_TRUE(TreeNodes().empty());
    EXPECT_EQ(RowCount(), 0);
    EXPECT_EQ(Status(), L"");
    EXPECT_TRUE(Logs.empty());
}

// The picker opens at the last folder that was really picked. It does not follow a path typed into
// the edit, and neither a cancelled dialog nor an empty answer changes it: the three openings
// start at nothing, Data and Data.
TEST_F(TWindowTest, FolderPickerSetsTheRootPathAndOpensAtTheLastPick) {
    TfrmMain& Main = Start({});
    const std::wstring Data = W(PathOf("data"));
    ASSERT_TRUE(::CreateDirectoryW(Data.c_str(), nullptr));
    FolderAnswer = Data;
    Click(Main.btnRootPath);
    EXPECT_EQ(TextOf(Main.edtRootPath), Data);
    ::SetWindowTextW(Main.edtRootPath, L"E:\\typed");
    FolderAnswer = std::nullopt; // cancelled
    Click(Main.btnRootPath);
    EXPECT_EQ(TextOf(Main.edtRootPath), L"E:\\typed");
    FolderAnswer = L""; // an item without a file-system path
    Click(Main.btnRootPath);
    EXPECT_EQ(TextOf(Main.edtRootPath), L"E:\\typed");
    EXPECT_EQ(FolderInitials, (std::vector<std::wstring>{L"", Data, Data}));
}

TEST_F(TWindowTest, ProblemsOfALoadAreShownInTheLogWhileTheWindowIsBusy) {
    // A version the reader does not support makes the load fail, which brings up the log during
    // Start, before the test gets the window.
    const std::string Broken = WriteVolume("broken.pak", Vol().Add(File("a", "hello")).Version(7));
    TfrmMain& Main = Start({Broken});
    ASSERT_EQ(Logs.size(), 1u);
    const std::vector<std::string>& Lines = Main.Session().Log();
    ASSERT_FALSE(Lines.empty());
    // Builds the text an edit control shows for the lines: a line end between them, none after the
    // last.
    std::wstring Joined;
    for (const std::string& Line : Lines)
        Joined += (Joined.empty() ? L"" : L"\r\n") + W(Line);
    EXPECT_EQ(Logs[0], Joined);
    EXPECT_EQ(W(Lines[0]), W(Format(str::LogError, {Format(str::UnsupportedVersion, {std::uint32_t{7}})})));
    // Recorded by the hook while the log was up; the states after it are read now. Together they
    // show that the controls were off during the log and came back after it.
    EXPECT_EQ(BusyDuringLog[0], AllDisabled);
    EXPECT_EQ(BusyStates(), AllEnabled);
    // The menu is not part of the busy state.
    EXPECT_TRUE(::IsWindowEnabled(Main.Handle()));
}

TEST_F(TWindowTest, LogDialogIsModalAndKeepsItsPlace) {
    TfrmMain& Main = Start({});
    TdlgLog& Log = Main.LogDialog();
    EXPECT_EQ(TextOf(Log.Handle()), W(str::CaptionLog));
    EXPECT_TRUE(::GetWindowLongW(Log.redLog, GWL_STYLE) & ES_READONLY);
    Log.SetLines({"Error: one", "two"});
    EXPECT_EQ(TextOf(Log.redLog), L"Error: one\r\ntwo");
    // Closed from inside its own loop, as the close box would.
    ::PostMessageW(Log.Handle(), WM_CLOSE, 0, 0);
    // The closing message is already in the queue, so the dialog's own loop finds it and ShowModal
    // returns. Posted after the call it would come too late, since the call does not return before
    // the dialog closes.
    Log.ShowModal();
    EXPECT_FALSE(::IsWindowVisible(Log.Handle()));
    EXPECT_TRUE(::IsWindowEnabled(Main.Handle()));
    // The place after the first showing. The dialog is then moved and resized while hidden, and
    // the second showing has to keep that place instead of centring itself again.
    RECT First{};
    ::GetWindowRect(Log.Handle(), &First);
    ::SetWindowPos(Log.Handle(), nullptr, First.left + 17, First.top + 11, 400, 300,
                   SWP_NOZORDER | SWP_NOACTIVATE);
    ::PostMessageW(Log.Handle(), WM_CLOSE, 0, 0);
    Log.ShowModal();
    RECT Second{};
    ::GetWindowRect(Log.Handle(), &Second);
    EXPECT_EQ(Second.left, First.left + 17);
    EXPECT_EQ(Second.top, First.top + 11);
    EXPECT_EQ(Second.right - Second.left, 400);
    MINMAXINFO Limits{};
    ::SendMessageW(Log.Handle(), WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&Limits));
    EXPECT_EQ(Limits.ptMinTrackSize.x, 320);
    EXPECT_EQ(Limits.ptMinTrackSize.y, 240);
}

TEST_F(TWindowTest, ViewLogShowsTheLogAgainAndItsLongLinesScrollSideways) {
    // The unsupported version gives a log at the start. The menu command then has to show the same
    // text again, although nothing new has happened.
    TfrmMain& Main = Start({WriteVolume("bad.pak", Vol().Version(7))});
    ASSERT_EQ(Logs.size(), 1u);
    Command(ids::mmiLog);
    ASSERT_EQ(Logs.size(), 2u);
    EXPECT_EQ(Logs[1], Logs[0]);
    // A line far wider than the box: the box scrolls sideways to its end.
    TdlgLog& Log = Main.LogDialog();
    const std::string Long = "Warning: " + std::string(400, 'w') + "end";
    Log.SetLines({Long});
    ::ShowWindow(Log.Handle(), SW_SHOWNOACTIVATE);
    Pump();
    SCROLLINFO Bar{};
    Bar.cbSize = sizeof(Bar);
    // Asks for range, page and position together. The range is the width that can be scrolled
    // over, the page is the part in view.
    Bar.fMask = SIF_ALL;
    ASSERT_TRUE(::GetScrollInfo(Log.redLog, SB_HORZ, &Bar));
    HDC Dc = ::GetDC(Log.redLog);
    HGDIOBJ Previous =
        ::SelectObject(Dc, reinterpret_cast<HGDIOBJ>(::SendMessageW(Log.redLog, WM_GETFONT, 0, 0)));
    SIZE Text{};
    const std::wstring Shown = W(Long);
    ::GetTextExtentPoint32W(Dc, Shown.c_str(), static_cast<int>(Shown.size()), &Text);
    ::SelectObject(Dc, Previous);
    ::ReleaseDC(Log.redLog, Dc);
    // The range has to take in the line's full width in the box's font; if it fell short, the end
    // of the line could not be reached. A page smaller than the range means that there is
    // something to scroll.
    EXPECT_GE(Bar.nMax - Bar.nMin + 1, static_cast<int>(Text.cx)) << Bar.nMax;
    EXPECT_LT(static_cast<int>(Bar.nPage), Bar.nMax - Bar.nMin + 1);
    ::ShowWindow(Log.Handle(), SW_HIDE);
}

TEST_F(TWindowTest, AboutShowsFourLinesUnderTheTitle) {
    // Title and text come joined by the "|" of the hook, so the title appears twice here: once as
    // the caption and once as the first line.
    Start({});
    Command(ids::mmiAbout);
    ASSERT_EQ(Boxes.size(), 1u);
    EXPECT_EQ(Boxes[0], std::string(str::ViewerTitle) + "|" + str::ViewerTitle + "\r\n\r\n" +
                            str::AboutVersion + "\r\n" + str::AboutNotice);
}

// ---------------------------------------------------------------------------
// Extract commands and the batch run

TEST_F(TWindowTest, ExtractCommandsCheckForSomethingToDoFirst) {
    // With no volume open the three commands have nothing to work on. Each says so in its own
    // words and returns without entering the busy state or showing a log.
    TfrmMain& Main = Start({});
    Click(Main.btnExtractAll);
    Click(Main.btnExtractDir);
    Click(Main.btnExtractSel);
    EXPECT_EQ(Boxes,
              (std::vector<std::string>{str::NothingToDo, str::NoDirectorySelected, str::NoEntrySelected}));
    EXPECT_EQ(BusyStates(), AllEnabled);
    EXPECT_TRUE(Logs.empty());
}

TEST_F(TWindowTest, ExtractAllWritesTheVolumeBelowTheRootPath) {
    const std::string Volume =
        WriteVolume("example.pak", ExampleVolume().Add(File("gone.txt").Deleted()).Add(Dir("empty")));
    // The root path was filled in from the volume's name, so the files are expected in the folder
    // "example" beside it. Empty directories are written too.
    TfrmMain& Main = Start({Volume});
    Click(Main.btnExtractAll);
    const std::string Root = PathOf("example");
    EXPECT_TRUE(IsFile(Root + "\\x"));
    EXPECT_TRUE(IsFile(Root + "\\a\\y"));
    EXPECT_TRUE(IsFolder(Root + "\\a\\c"));
    EXPECT_TRUE(IsFolder(Root + "\\empty"));
    // The deletion marker without a target: its warning in the log, shown
    // while the window is still busy.
    ASSERT_EQ(Logs.size(), 1u);
    EXPECT_EQ(Logs[0], W(Format(str::LogWarning, {Format(str::DeletionTargetMissing, {"gone.txt"})})));
    EXPECT_EQ(BusyDuringLog[0], AllDisabled);
    EXPECT_EQ(BusyStates(), AllEnabled);
    // The steps are the files and the marker; the directories a, a\c and empty do not count.
    EXPECT_EQ(Maximum(), 3); // x, a\y and the marker
    EXPECT_EQ(Position(), 0);
    EXPECT_TRUE(Errors.empty());
}

// A stream that holds more than its entry's Size: written as stored, named
// in the log after the run's other lines.
TEST_F(TWindowTest, DataThatDoesNotCheckShowsInTheLogAfterTheOtherLines) {
    // The entry holds 16,044 bytes but says 227. The letters only have to be something that
    // compresses and is not all alike.
    std::string Content(16044, 'x');
    for (std::size_t I = 0; I < Content.size(); ++I)
        Content[I] = static_cast<char>('a' + I * I % 23);
    const std::string Volume = WriteVolume(
        "example.pak", Vol().Add(File("longer", Content).Compressed().Size(227)).Add(File("gone").Deleted()));
    TfrmMain& Main = Start({Volume});
    Click(Main.btnExtractAll);
    ASSERT_EQ(Logs.size(), 1u);
    // The entry "longer" comes first in the volume, yet its warning stands last: the lines on data
    // that does not check follow the others.
    EXPECT_EQ(Logs[0], W(Format(str::LogWarning, {Format(str::DeletionTargetMissing, {"gone"})}) + "\r\n" +
                         Format(str::LogWarning, {Format(str::ExtractDataDoesNotCheck,
                                                         {"longer", "Stream holds more than 227 bytes"})})));
    EXPECT_TRUE(Errors.empty());
    EXPECT_TRUE(IsFile(PathOf("example") + "\\longer"));
}

TEST_F(TWindowTest, ExtractDirectoryAndSelectedTakeTheViewsChoice) {
    const std::string Volume = WriteVolume("example.pak", Vol()
                                                              .Add(Dir("a", {File("in-a", "1"), Dir("d")}))
                                                              .Add(Dir("b", {File("in-b", "2")}))
                                                              .Add(File("x", "3"))
                                                              .Add(Dir("only-empty", {Dir("e")})));
    TfrmMain& Main = Start({Volume});
    const std::string Root = PathOf("example");
    // Extract Directory takes the node selected in the tree and writes it with its place in the
    // volume, so in-a lands in a\in-a. Its neighbour b has to stay unwritten.
    SelectNode(L"a");
    Click(Main.btnExtractDir);
    EXPECT_TRUE(IsFile(Root + "\\a\\in-a"));
    EXPECT_FALSE(IsFolder(Root + "\\b"));

    SelectNode(L"<root>");
    ASSERT_EQ(Cell(1, 0), L"b");
    ASSERT_EQ(Cell(2, 0), L"x");
    // Selects two rows in the reverse of their order, a directory and a file. They bring two
    // files, in-b and x, hence the maximum of 2 below.
    SetRowState(2, LVIS_SELECTED | LVIS_FOCUSED);
    SetRowState(1, LVIS_SELECTED);
    Click(Main.btnExtractSel);
    EXPECT_TRUE(IsFile(Root + "\\b\\in-b"));
    EXPECT_TRUE(IsFile(Root + "\\x"));
    EXPECT_EQ(Maximum(), 2);

    // Only empty directories chosen: nothing to do, nothing created.
    SetRowState(1, 0);
    SetRowState(2, 0);
    SetRowState(3, LVIS_SELECTED);
    Click(Main.btnExtractSel);
    // The directory e lies below the selected one but holds no file either. The command therefore
    // stops with its message before it creates a folder.
    EXPECT_EQ(Boxes, (std::vector<std::string>{str::NothingToDo}));
    EXPECT_FALSE(IsFolder(Root + "\\only-empty"));
    EXPECT_TRUE(Logs.empty());
    EXPECT_EQ(BusyStates(), AllEnabled);
}

TEST_F(TWindowTest, AnEngineErrorEndsTheCommandInTheErrorBox) {
    const std::string Volume = WriteVolume("example.pak", ExampleVolume());
    TfrmMain& Main = Start({Volume});
    // The root path names a file: nothing can be written below it.
    const std::string Blocker = PathOf("blocker");
    // An empty volume is written just to have a file where the root folder would have to be.
    Vol().WriteTo(Blocker);
    ::SetWindowTextW(Main.edtRootPath, W(Blocker).c_str());
    Pump();
    Click(Main.btnExtractAll);
    ASSERT_EQ(Errors.size(), 1u);
    // The library's error is shown in the error box and not in the log, which stays empty. The
    // window comes out of the busy state and the bar goes back to 0 all the same.
    EXPECT_EQ(Errors[0],
              std::string(str::ViewerTitle) + "|" + ErrorBoxText(Format(str::RootNotADirectory, {Blocker})));
    EXPECT_TRUE(Logs.empty());
    EXPECT_EQ(BusyStates(), AllEnabled);
    EXPECT_EQ(Position(), 0);
}

// The names and paths Windows treats in its own way (the table of the
// library's Windows tests), through Extract All: the same files below the
// root and nothing beside it, the warnings in the log, the error in the box.
TEST_F(TWindowTest, ExtractAllOfTheWindowsNameTable) {
    // Counted in UTF-16 units of the full path, not in bytes, as Windows measures path lengths in
    // those units.
    const std::size_t RootLength = W(NativeFileSystem().FullPath(PathOf("out"))).size();
    for (const wintest::TNameRow& Row : wintest::NameRows(Folder, RootLength)) {
        SCOPED_TRACE(Row.Label);
        // The viewer decodes names with the system's code page alone.
        if (!Row.Skip.empty() || (Row.CodePage != 0 && Row.CodePage != DefaultCodePage())) {
            std::printf("row skipped: %s: %s\n", Row.Label.c_str(),
                        Row.Skip.empty() ? "the viewer decodes names with the system's code page"
                                         : Row.Skip.c_str());
            continue;
        }
        // A row may ask for a folder of its own, so that the path length or the name of the place
        // is part of the test; the others share the fixture's folder.
        const std::string Place = Row.Folder.empty() ? Folder : PathOf(Row.Folder);
        ::CreateDirectoryW(W(Place).c_str(), nullptr);
        const std::string Volume = Place + "\\v.pak";
        Row.Volume.WriteTo(Volume);
        const std::string Root = Place + "\\out";
        // The rows use the same names for their roots, so what an earlier row left is removed
        // before this one prepares anything.
        wintest::RemoveTree(Root);
        wintest::RemoveTree(Root + "-outside");
        if (Row.Prepare) {
            // Prepare sets up what has to exist below the root. An empty answer means ready; any
            // other text is the reason why this machine cannot run the row.
            const std::string Why = Row.Prepare(Root);
            if (!Why.empty()) {
                std::printf("row skipped: %s: %s\n", Row.Label.c_str(), Why.c_str());
                continue;
            }
        }
        // The fixture collects over the whole test, so the lists are emptied to hold this row's
        // messages alone.
        Logs.clear();
        Errors.clear();
        TfrmMain& Main = Start({Volume, Root});
        Click(Main.btnExtractAll);
        std::vector<std::wstring> WantLogs;
        // The warnings of a run come in one log, one below the other, so they are joined to a
        // single expected text. A row without warnings expects no log at all, not an empty one.
        if (!Row.Warnings.empty()) {
            std::string Lines;
            for (const std::string& Warning : Row.Warnings)
                Lines += (Lines.empty() ? "" : "\r\n") + Format(str::LogWarning, {Warning});
            WantLogs.push_back(W(Lines));
        }
        EXPECT_EQ(Logs, WantLogs);
        std::vector<std::string> WantErrors;
        // An error names the entry at which the run stopped, in a paragraph of its own below the
        // reason.
        if (!Row.Error.empty())
            WantErrors.push_back(std::string(str::ViewerTitle) + "|" +
                                 ErrorBoxText(wintest::ErrorText(Row, Root)) + "\n\n" +
                                 Format(str::StreamErrorEntry, {Row.ErrorEntry}));
        EXPECT_EQ(Errors, WantErrors);
        EXPECT_EQ(wintest::TreeBelow(Root), Row.Tree);
        // The row's entry names may try to leave the root; the neighbouring folder "out-outside"
        // has to be empty whatever they contain.
        EXPECT_EQ(wintest::TreeBelow(Root + "-outside"), (std::map<std::string, std::string>{}));
        // The window is closed before its files are removed and before the next row builds another
        // one.
        Window.reset();
        wintest::RemoveTree(Root);
        wintest::RemoveTree(Root + "-outside");
    }
}

// Paths and names beyond the ANSI code page show as they are: in the edits,
// the caption, the log and the error box.
TEST_F(TWindowTest, PathsBeyondTheAnsiCodePageShowAsTheyAre) {
    const std::string Place = PathOf("\xE6\xB5\x8B\xE8\xAF\x95"); // U+6D4B U+8BD5
    ASSERT_TRUE(::CreateDirectoryW(W(Place).c_str(), nullptr));
    const std::string Volume = Place + "\\caf\xC3\xA9.pak";
    // The volume's path is UTF-8, while the entry's name is stored in bytes of the code page: \xE9
    // is one byte there, where the path uses the two bytes \xC3\xA9 for the same letter.
    Vol().Add(File("a.txt", "a")).Add(File("\xE9t\xE9.txt").Deleted()).WriteTo(Volume);
    TfrmMain& Main = Start({Volume});
    const std::string Root = Place + "\\caf\xC3\xA9";
    EXPECT_EQ(TextOf(Main.edtFileName), W(Volume));
    EXPECT_EQ(TextOf(Main.edtRootPath), W(Root));
    EXPECT_NE(TextOf(Main.Handle()).find(L"caf\u00E9.pak"), std::wstring::npos)
        << Utf8(TextOf(Main.Handle()));
    Click(Main.btnExtractAll);
    EXPECT_EQ(ReadFileBytes(Root + "\\a.txt"), "a");
    ASSERT_EQ(Logs.size(), 1u);
    EXPECT_EQ(Logs[0],
              L"Warning: Entry is marked for deletion, but target file does not exist (\u00E9t\u00E9.txt)");
    // The error box names the folder as it is.
    ::SetWindowTextW(Main.edtRootPath, W(Volume).c_str());
    Pump();
    Click(Main.btnExtractAll);
    ASSERT_EQ(Errors.size(), 1u);
    // The root path was set to the volume file itself, so the run has to refuse, and the box shows
    // the path with its letters outside the code page unchanged.
    EXPECT_EQ(Errors[0], std::string(str::ViewerTitle) + "|" +
                             ErrorBoxText(Format(str::RefusingToOverwriteVolume, {Volume})));
}

TEST_F(TWindowTest, BatchRunExtractsEverythingAndCloses) {
    const std::string Volume = WriteVolume("batch.pak", ExampleVolume());
    const std::string Root = PathOf("out");
    TfrmMain& Main = Start({"--extract-all", Volume, Root});
    // The run works through the message loop, so the queue is pumped until the window has closed
    // itself, for at most about two seconds. The object behind Main is still held by Window, so it
    // may be asked after that.
    for (int I = 0; I < 200 && !Main.Destroyed(); ++I) {
        ::Sleep(10);
        Pump();
    }
    EXPECT_TRUE(Main.Destroyed());
    EXPECT_TRUE(IsFile(Root + "\\x"));
    EXPECT_TRUE(IsFile(Root + "\\a\\y"));
    // A batch run has no user in front of it, so a box would stop it. With nothing wrong, none may
    // come up.
    EXPECT_TRUE(Boxes.empty());
    EXPECT_TRUE(Errors.empty());
}

TEST_F(TWindowTest, BatchRunHereExtractsIntoANewFolderBesideTheVolume) {
    const std::string Volume = WriteVolume("my vol.pak", ExampleVolume());
    // The first two names the run would take are in use, the second in capital letters. It has to
    // go on to "my vol (3)" and leave both existing folders as they are.
    ASSERT_TRUE(::CreateDirectoryA(PathOf("my vol").c_str(), nullptr));
    ASSERT_TRUE(::CreateDirectoryA(PathOf("MY VOL (2)").c_str(), nullptr));
    TfrmMain& Main = Start({"--extract-all", "--here", Volume});
    for (int I = 0; I < 200 && !Main.Destroyed(); ++I) {
        ::Sleep(10);
        Pump();
    }
    EXPECT_TRUE(Main.Destroyed());
    // A name is taken whatever its letter case, as the system takes it.
    EXPECT_TRUE(IsFile(PathOf("my vol (3)") + "\\x"));
    EXPECT_TRUE(IsFile(PathOf("my vol (3)") + "\\a\\y"));
    EXPECT_FALSE(IsFile(PathOf("my vol") + "\\x"));
    EXPECT_FALSE(IsFile(PathOf("MY VOL (2)") + "\\x"));
    EXPECT_TRUE(Boxes.empty());
    EXPECT_TRUE(Errors.empty());
}

TEST_F(TWindowTest, BatchRunWithoutAVolumeSaysNothingToDoAndCloses) {
    // The option without a volume is still a batch run: it shows its message and closes, instead
    // of staying open with an empty window.
    TfrmMain& Main = Start({"--extract-all"});
    for (int I = 0; I < 200 && !Main.Destroyed(); ++I) {
        ::Sleep(10);
        Pump();
    }
    EXPECT_TRUE(Main.Destroyed());
    EXPECT_EQ(Boxes, (std::vector<std::string>{str::NothingToDo}));
}

TEST_F(TWindowTest, OptionInAnotherCaseIsNoBatchRun) {
    const std::string Volume = WriteVolume("vol.pak", ExampleVolume());
    // In other letters the option is an ordinary first argument, where a volume's name is
    // expected. It names no file, so the file name stays empty, and the second argument becomes
    // the root path.
    TfrmMain& Main = Start({"--Extract-All", Volume});
    Pump();
    EXPECT_FALSE(Main.Destroyed());
    EXPECT_EQ(TextOf(Main.edtFileName), L"");
    EXPECT_EQ(TextOf(Main.edtRootPath), W(Volume));
    EXPECT_TRUE(Boxes.empty());
}

TEST_F(TWindowTest, ExitDuringAnExtractionStopsItAndClosesTheWindow) {
    std::vector<Entry> Files;
    // 400 files of 20,000 bytes make a run long enough for the window to handle messages between
    // them.
    for (int I = 0; I < 400; ++I)
        Files.push_back(File(NumberedName("f", I), std::string(20000, 'z')));
    Vol Volume;
    Volume.Add(Dir("d", std::move(Files)));
    TfrmMain& Main = Start({WriteVolume("long.pak", Volume)});
    // File > Exit is waiting in the queue when the command starts.
    ::PostMessageW(Main.Handle(), WM_COMMAND, MAKEWPARAM(ids::mmiExit, 0), 0);
    // The exit was posted first, so it is the extraction's own handling of messages that meets it.
    // The run has to end early and the window close without an error box.
    Click(Main.btnExtractAll);
    Pump();
    EXPECT_TRUE(Main.Destroyed());
    EXPECT_TRUE(Errors.empty());
}

// ---------------------------------------------------------------------------
// Daily use: sorting, find, keys, context menus, recent volumes and layout

// Sizes that sort differently as text, names in mixed case.
Vol SortVolume() {
    return Vol()
        .Add(File("beta", std::string(300, 'b')))
        .Add(Dir("Zeta"))
        .Add(File("Alpha", std::string(1000, 'a')))
        .Add(File("gamma", std::string(20, 'g')))
        .Add(Dir("eta", {File("inner.dds", "i")}));
}

// Clicks on one column go round: ascending, descending, stored order. A click on another column
// starts with ascending again.
TEST_F(TWindowTest, HeaderClicksSortWithTheArrowAndReturnToTheStoredOrder) {
    Start({WriteVolume("sort.pak", SortVolume())});
    const std::vector<std::wstring> Stored{L"beta", L"Zeta", L"Alpha", L"gamma", L"eta"};
    EXPECT_EQ(Names(), Stored);
    const struct {
        int Column;
        std::vector<std::wstring> Rows;
        int Arrow;
    } Clicks[] = {
        {0, {L"eta", L"Zeta", L"Alpha", L"beta", L"gamma"}, HDF_SORTUP},
        {0, {L"Zeta", L"eta", L"gamma", L"beta", L"Alpha"}, HDF_SORTDOWN},
        {0, Stored, 0},
        {1, {L"Zeta", L"eta", L"gamma", L"beta", L"Alpha"}, HDF_SORTUP},
    };
    for (const auto& Click : Clicks) {
        ClickHeader(Click.Column);
        EXPECT_EQ(Names(), Click.Rows) << "column " << Click.Column;
        EXPECT_EQ(HeaderArrow(Click.Column), Click.Arrow);
        // Only the sorted column may have an arrow, so one other column is checked after each
        // click.
        EXPECT_EQ(HeaderArrow(Click.Column == 0 ? 1 : 0), 0);
    }
}

TEST_F(TWindowTest, FindFiltersAsYouTypeAndEnterSearchesTheWholeVolume) {
    // The word "stone" occurs in three directories and in two spellings of case, but in no entry
    // of the root. So the filter on the shown rows and the search through the volume give
    // different answers for it.
    TfrmMain& Main = Start(
        {WriteVolume("find.pak", Vol()
                                     .Add(Dir("textures", {File("Stone.DDS", "s"), File("wood.dds", "w"),
                                                           Dir("old", {File("stone_old.dds", "o")})}))
                                     .Add(Dir("sound", {File("stone.wav", "x")}))
                                     .Add(File("readme.txt", "r")))});
    EXPECT_FALSE(::IsWindowVisible(Main.edtFind));
    Key(Main.livFileView, 'F', true); // Ctrl+F
    ASSERT_TRUE(::IsWindowVisible(Main.edtFind));
    EXPECT_EQ(::GetFocus(), Main.edtFind);
    // The list makes room for the field.
    EXPECT_EQ(PlaceOf(Main.livFileView).top, PlaceOf(Main.edtFind).bottom);
    ::SetWindowTextW(Main.edtFind, L"*.txt");
    Pump();
    // Typing filters the rows of the directory that is shown. A pattern with a star is matched
    // against the whole name.
    EXPECT_EQ(Names(), (std::vector<std::wstring>{L"readme.txt"}));
    ::SetWindowTextW(Main.edtFind, L"stone");
    Pump();
    // No row of the root contains the word, so the list is empty until Enter widens the search to
    // the whole volume.
    EXPECT_TRUE(Names().empty());
    Key(Main.edtFind, VK_RETURN);
    // Found entries are shown with their path, because they come from different directories.
    EXPECT_EQ(Names(), (std::vector<std::wstring>{L"textures\\Stone.DDS", L"textures\\old\\stone_old.dds",
                                                  L"sound\\stone.wav"}));
    EXPECT_EQ(Status(), W(Format(str::FoundEntries, {"3"})));
    // Enter on a found entry goes to it: its directory, the entry selected.
    Key(Main.livFileView, VK_DOWN);
    // Row 1 is textures\old\stone_old.dds. Enter leaves the search, selects the node "old" and
    // shows that directory.
    SetRowState(1, LVIS_SELECTED | LVIS_FOCUSED);
    Key(Main.livFileView, VK_RETURN);
    EXPECT_FALSE(::IsWindowVisible(Main.edtFind));
    EXPECT_EQ(SelectedNode(), L"old");
    EXPECT_EQ(Names(), (std::vector<std::wstring>{L"stone_old.dds"}));
    // Esc closes the field and shows the directory's rows unfiltered.
    Command(ids::mmiFind);
    ::SetWindowTextW(Main.edtFind, L"zzz");
    Pump();
    EXPECT_TRUE(Names().empty());
    Key(Main.edtFind, VK_ESCAPE);
    EXPECT_FALSE(::IsWindowVisible(Main.edtFind));
    EXPECT_EQ(TextOf(Main.edtFind), L"");
    EXPECT_EQ(Names(), (std::vector<std::wstring>{L"stone_old.dds"}));
}

TEST_F(TWindowTest, EnterOpensADirectoryRowAndBackspaceReturns) {
    TfrmMain& Main = Start({WriteVolume("example.pak", ExampleVolume())});
    // Enters a and comes back. The list has to return to the row of the directory just left, so
    // that the next arrow key goes on from there.
    SetRowState(0, LVIS_SELECTED | LVIS_FOCUSED); // the directory a
    Key(Main.livFileView, VK_RETURN);
    EXPECT_EQ(SelectedNode(), L"a");
    EXPECT_EQ(Names(), (std::vector<std::wstring>{L"c", L"y"}));
    Key(Main.livFileView, VK_BACK);
    EXPECT_EQ(SelectedNode(), L"<root>");
    // The directory just left is the row to go on from.
    EXPECT_EQ(FocusedRow(), 0);
    // The list's keys move by rows.
    Key(Main.livFileView, VK_DOWN);
    EXPECT_EQ(FocusedRow(), 1);
}

TEST_F(TWindowTest, EnterOnADirectoryRowMakesItsFirstRowCurrent) {
    // After Enter the keyboard stays in the list and the new directory's first row has the focus,
    // so Down goes to row 1. Without a focused row the first Down would merely reach row 0.
    TfrmMain& Main = Start({WriteVolume("example.pak", ExampleVolume())});
    SetRowState(0, LVIS_SELECTED | LVIS_FOCUSED); // the directory a
    Key(Main.livFileView, VK_RETURN);
    EXPECT_EQ(SelectedNode(), L"a");
    EXPECT_EQ(::GetFocus(), Main.livFileView);
    EXPECT_EQ(FocusedRow(), 0);
    Key(Main.livFileView, VK_DOWN);
    EXPECT_EQ(FocusedRow(), 1);
}

TEST_F(TWindowTest, ContextMenusOfListAndTreeRunTheirCommands) {
    TfrmMain& Main = Start({WriteVolume("example.pak", ExampleVolume())});
    const std::string Root = PathOf("example");
    SetRowState(1, LVIS_SELECTED | LVIS_FOCUSED); // the file x
    // The Menu key: WM_CONTEXTMENU from the keyboard.
    PopupAnswer = ids::pmiExtractSel;
    ::SendMessageW(Main.Handle(), WM_CONTEXTMENU, reinterpret_cast<WPARAM>(Main.livFileView), -1);
    Pump();
    // One menu was asked for and it was answered with Extract Selected, so the file x is written
    // and the directory a is not.
    ASSERT_EQ(Popups.size(), 1u);
    EXPECT_EQ(Popups[0], (std::vector<std::wstring>{W(str::PopupOpen), W(str::PopupOpenWith),
                                                    W(str::PopupExtractSelected), W(str::PopupCopyPath),
                                                    W(str::PopupProperties)}));
    EXPECT_TRUE(IsFile(Root + "\\x"));
    EXPECT_FALSE(IsFolder(Root + "\\a"));

    PopupAnswer = ids::pmiCopyPath;
    ::SendMessageW(Main.Handle(), WM_CONTEXTMENU, reinterpret_cast<WPARAM>(Main.livFileView), -1);
    Pump();
    // The clipboard's memory belongs to the clipboard, so its text is copied into a string before
    // the clipboard is closed. The path copied is the one inside the volume, without the root
    // folder.
    ASSERT_TRUE(::OpenClipboard(Main.Handle()));
    HANDLE Data = ::GetClipboardData(CF_UNICODETEXT);
    const std::wstring Copied = Data != nullptr ? static_cast<const wchar_t*>(::GlobalLock(Data)) : L"";
    if (Data != nullptr)
        ::GlobalUnlock(Data);
    ::CloseClipboard();
    EXPECT_EQ(Copied, L"x");

    SelectNode(L"a");
    PopupAnswer = ids::pmiExtractDir;
    ::SendMessageW(Main.Handle(), WM_CONTEXTMENU, reinterpret_cast<WPARAM>(Main.trvFileView), -1);
    Pump();
    // The hook has collected the list's two menus before this one, hence the index 2.
    ASSERT_EQ(Popups.size(), 3u);
    EXPECT_EQ(Popups[2], (std::vector<std::wstring>{W(str::PopupExtractDirectory), W(str::PopupCopyPath),
                                                    W(str::PopupProperties)}));
    EXPECT_TRUE(IsFile(Root + "\\a\\y"));
    // A menu closed without a choice does nothing.
    PopupAnswer = 0;
    ::SendMessageW(Main.Handle(), WM_CONTEXTMENU, reinterpret_cast<WPARAM>(Main.trvFileView), -1);
    Pump();
    EXPECT_TRUE(Boxes.empty());
    EXPECT_TRUE(Errors.empty());
}

TEST_F(TWindowTest, AClickBesideTheRowsAndNodesOpensNoMenu) {
    TfrmMain& Main = Start({WriteVolume("example.pak", ExampleVolume())});
    // WM_CONTEXTMENU carries screen coordinates. The point is taken by value, so converting it
    // does not change the caller's.
    const auto RightClick = [&](HWND View, POINT Client) {
        ::ClientToScreen(View, &Client);
        ::SendMessageW(Main.Handle(), WM_CONTEXTMENU, reinterpret_cast<WPARAM>(View),
                       MAKELPARAM(Client.x, Client.y));
        Pump();
    };
    RECT List{}, Tree{};
    ::GetClientRect(Main.livFileView, &List);
    ::GetClientRect(Main.trvFileView, &Tree);
    // The example volume fills just a few rows and nodes, so five pixels above the bottom edge
    // both views are empty.
    RightClick(Main.livFileView, POINT{5, List.bottom - 5});
    RightClick(Main.trvFileView, POINT{5, Tree.bottom - 5});
    EXPECT_TRUE(Popups.empty());
    // Over a row and over a node, the menus come; the node is selected first.
    SetRowState(1, LVIS_SELECTED | LVIS_FOCUSED);
    // The message reads which rectangle is wanted from the structure's first field and then
    // overwrites it with the answer.
    RECT Row{LVIR_BOUNDS, 0, 0, 0};
    ::SendMessageW(Main.livFileView, LVM_GETITEMRECT, 1, reinterpret_cast<LPARAM>(&Row));
    RightClick(Main.livFileView, POINT{Row.left + 5, (Row.top + Row.bottom) / 2});
    ASSERT_EQ(Popups.size(), 1u);
    EXPECT_EQ(Popups[0][0], W(str::PopupOpen));
    RECT Node{};
    HTREEITEM A = TreeItem(L"a");
    // TRUE asks for the rectangle of the caption alone, so the click lands on the text and not on
    // the line or the button before it.
    ASSERT_TRUE(TreeView_GetItemRect(Main.trvFileView, A, &Node, TRUE));
    RightClick(Main.trvFileView, POINT{Node.left + 2, (Node.top + Node.bottom) / 2});
    ASSERT_EQ(Popups.size(), 2u);
    EXPECT_EQ(Popups[1][0], W(str::PopupExtractDirectory));
    // The root was selected until now. The menu's commands work on the selected node, so the click
    // has to move the selection before the menu comes up.
    EXPECT_EQ(SelectedNode(), L"a");
}

TEST_F(TWindowTest, RecentVolumesAndLayoutAreRememberedAcrossRuns) {
    const std::string First = WriteVolume("first.pak", Vol().Add(File("one")));
    const std::string Second = WriteVolume("second.pak", Vol().Add(File("two")));
    {
        TfrmMain& Main = Start({});
        // The second volume is opened after the first, so it has to stand at the top of the recent
        // list in the next window.
        OpenAnswers = {W(First), W(Second)};
        Command(ids::mmiOpen);
        Command(ids::mmiOpen);
        ::SendMessageW(Main.Handle(), WM_SPLITTERMOVED, 8 + 150, 0);
        ::SendMessageW(Main.livFileView, LVM_SETCOLUMNWIDTH, 2, 77);
        ::SetWindowPos(Main.Handle(), nullptr, 40, 30, 800, 560, SWP_NOZORDER | SWP_NOACTIVATE);
        Pump();
        // Ends the window as a user would, which is when everything set above has to have been
        // stored. Start then builds another window on the same registry key.
        Command(ids::mmiExit);
        ASSERT_TRUE(Main.Destroyed());
    }
    TfrmMain& Again = Start({});
    HMENU Recent = ::GetSubMenu(::GetSubMenu(::GetMenu(Again.Handle()), 0), 1);
    ASSERT_EQ(::GetMenuItemCount(Recent), 2);
    wchar_t Caption[MAX_PATH + 8] = {};
    ::GetMenuStringW(Recent, 0, Caption, MAX_PATH + 8, MF_BYPOSITION);
    // The digit after the & is the key that picks the entry; the most recent volume has 1.
    EXPECT_EQ(std::wstring(Caption), L"&1 " + W(Second));
    ::GetMenuStringW(Recent, 1, Caption, MAX_PATH + 8, MF_BYPOSITION);
    EXPECT_EQ(std::wstring(Caption), L"&2 " + W(First));
    // The splitter was moved to 158 and the tree starts at 8, which makes a width of 150.
    EXPECT_EQ(Again.TreeWidth(), 150);
    EXPECT_EQ(::SendMessageW(Again.livFileView, LVM_GETCOLUMNWIDTH, 2, 0), 77);
    RECT Outer{};
    ::GetWindowRect(Again.Handle(), &Outer);
    EXPECT_EQ(Outer.left, 40);
    EXPECT_EQ(Outer.top, 30);
    EXPECT_EQ(Outer.right - Outer.left, 800);
    EXPECT_EQ(Outer.bottom - Outer.top, 560);
    // The recent entries have consecutive command numbers, so the first one plus 1 is the second
    // line, the older volume.
    Command(ids::mmiRecentFirst + 1);
    EXPECT_EQ(TextOf(Again.edtFileName), W(First));
    EXPECT_EQ(Cell(0, 0), L"one");
    EXPECT_EQ(TextOf(Again.Handle()), L"first.pak - " + W(str::ViewerTitle));
}

TEST_F(TWindowTest, AStoredPlaceTooLargeOrOffTheScreenIsFittedToIt) {
    // The cases are built from the real work area of the machine, so they are too large on
    // whatever screen the test runs.
    RECT Work{};
    ASSERT_TRUE(::SystemParametersInfoW(SPI_GETWORKAREA, 0, &Work, 0));
    const int Width = Work.right - Work.left, Height = Work.bottom - Work.top;
    const struct {
        std::string Stored;
        bool Centred;
    } Cases[] = {
        // Saved at twice the scale, or wider by a pixel: shrunk and centred.
        {"window=20,20," + std::to_string(2 * Width) + "," + std::to_string(2 * Height), true},
        {"window=10,10," + std::to_string(Width + 1) + ",500", true},
        {"window=-300,-200,700,500", false}, // a corner off the screen: moved onto it
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Stored);
        TfrmMain& Main = StartWithLayout(C.Stored);
        RECT Outer{};
        ::GetWindowRect(Main.Handle(), &Outer);
        EXPECT_GE(Outer.left, Work.left);
        EXPECT_GE(Outer.top, Work.top);
        EXPECT_LE(Outer.right, Work.right);
        EXPECT_LE(Outer.bottom, Work.bottom);
        if (C.Centred) {
            // Left plus right is twice the centre, so the centres are compared without halving and
            // a difference of 2 allows one pixel of rounding.
            EXPECT_LE(std::abs((Outer.left + Outer.right) - (Work.left + Work.right)), 2);
            EXPECT_LE(std::abs((Outer.top + Outer.bottom) - (Work.top + Work.bottom)), 2);
        } else {
            // A window that fits is moved but not resized, so it keeps the stored 700 x 500.
            EXPECT_EQ(Outer.right - Outer.left, 700);
            EXPECT_EQ(Outer.bottom - Outer.top, 500);
        }
    }
}

TEST_F(TWindowTest, ColumnsSavedInAWiderListLeaveSizeInViewInANarrowOne) {
    const struct {
        const char* What;
        std::string Stored; // empty: the first start
    } Cases[] = {
        {"first start", ""},
        {"saved in a wide list", "window=10,10,700,500 panes=225,1250,0 columns=900,100,60,60,150,150,150"},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.What);
        // The stored Name column of 900 pixels is wider than the whole window of 700. Taken as it
        // is, it would push the Size column out of view.
        TfrmMain& Main = StartWithLayout(C.Stored);
        RECT Client{};
        ::GetClientRect(Main.livFileView, &Client);
        RECT Size{};
        HWND Header = ListView_GetHeader(Main.livFileView);
        ASSERT_TRUE(Header_GetItemRect(Header, viewer::logic::TListRows::colSize, &Size));
        // The width of a vertical scroll bar is taken off, so that Size is still in view when the
        // list gets one. Size starts where Name ends, so its left edge is also Name's width.
        EXPECT_LE(Size.right, Client.right - ::GetSystemMetrics(SM_CXVSCROLL));
        EXPECT_GT(Size.left, Client.right / 4); // Name keeps its share
    }
}

// Returns the whole file. A file that cannot be opened gives an empty string, the same as an empty
// file, so callers compare with content that is not empty.
std::string FileBytes(const std::string& Path) {
    std::string Bytes;
    HANDLE File =
        ::CreateFileA(Path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (File == INVALID_HANDLE_VALUE)
        return Bytes;
    char Piece[4096];
    DWORD Got = 0;
    while (::ReadFile(File, Piece, sizeof(Piece), &Got, nullptr) && Got > 0)
        Bytes.append(Piece, Got);
    ::CloseHandle(File);
    return Bytes;
}

// The SHA-256 of Bytes through the older CryptoAPI, apart from the window's own.
std::string Sha256Of(const std::string& Bytes) {
    // Works out the expected value with another implementation than the one under test. If a step
    // fails the result is empty and the comparison in the test fails. CRYPT_VERIFYCONTEXT asks for
    // a provider without a stored key, which is enough for hashing.
    HCRYPTPROV Provider = 0;
    HCRYPTHASH Hash = 0;
    std::string Hex;
    if (!::CryptAcquireContextW(&Provider, nullptr, nullptr, PROV_RSA_AES, CRYPT_VERIFYCONTEXT))
        return Hex;
    if (::CryptCreateHash(Provider, CALG_SHA_256, 0, 0, &Hash)) {
        ::CryptHashData(Hash, reinterpret_cast<const BYTE*>(Bytes.data()), static_cast<DWORD>(Bytes.size()),
                        0);
        BYTE Digest[32];
        DWORD Size = sizeof(Digest);
        if (::CryptGetHashParam(Hash, HP_HASHVAL, Digest, &Size, 0))
            for (DWORD I = 0; I < Size; ++I) {
                static const char Digits[] = "0123456789abcdef";
                // Two digits for each byte, the upper half first: 0xA3 becomes "a3", in lower case
                // as the window shows it.
                Hex.push_back(Digits[Digest[I] >> 4]);
                Hex.push_back(Digits[Digest[I] & 15]);
            }
        ::CryptDestroyHash(Hash);
    }
    ::CryptReleaseContext(Provider, 0);
    return Hex;
}

TEST_F(TWindowTest, PropertiesOfAnEntryAndOfTheVolumeShowTheLibrarysRows) {
    const std::string Volume = WriteVolume("example.pak", ExampleVolume());
    TfrmMain& Main = Start({Volume});
    std::vector<TdlgProperties*> Shown;
    // Keeps the dialogs without showing them. They belong to the main window, so the pointers are
    // good as long as it lives.
    Main.Hooks.ShowProperties = [&Shown](TdlgProperties& Dialog) { Shown.push_back(&Dialog); };
    SetRowState(1, LVIS_SELECTED | LVIS_FOCUSED); // the file x
    ::SetFocus(Main.livFileView);
    Command(ids::mmiEntryProperties);
    ASSERT_EQ(Shown.size(), 1u);
    // Row 1 is the root's entry 1, since the list shows the stored order here.
    const TOlvenPakEntry& X = *Main.Session().Volume().Root().Items(1);
    EXPECT_EQ(TextOf(Shown[0]->Handle()), W(Format(str::PropertiesCaption, {"x"})));
    for (const TProperty& Row : EntryProperties(X, Main.Session().Volume().CodePage))
        EXPECT_EQ(Shown[0]->Value(Row.Name), Row.Value) << Row.Name;
    // The integrity check runs on request only.
    ASSERT_NE(Shown[0]->btnCompute, nullptr);
    EXPECT_EQ(Shown[0]->Value(str::PropertyIntegrity), str::PropertyNotChecked);
    Click(Shown[0]->btnCompute);
    // The check works in the background and reports through the message loop, so the loop is
    // pumped until it is done, for at most about five seconds.
    for (int I = 0; I < 500 && Shown[0]->Busy(); ++I) {
        ::Sleep(10);
        Pump();
    }
    EXPECT_EQ(Shown[0]->Value(str::PropertyIntegrity), str::PropertyIntact);

    // The root node stands for the volume: its header, counts and SHA-256.
    SelectNode(L"<root>");
    PopupAnswer = ids::pmiDirProperties;
    ::SendMessageW(Main.Handle(), WM_CONTEXTMENU, reinterpret_cast<WPARAM>(Main.trvFileView), -1);
    Pump();
    ASSERT_EQ(Shown.size(), 2u);
    EXPECT_EQ(TextOf(Shown[1]->Handle()), W(str::VolumePropertiesCaption));
    for (const TProperty& Row : VolumeProperties(Main.Session().Volume(), Volume))
        EXPECT_EQ(Shown[1]->Value(Row.Name), Row.Value) << Row.Name;
    // The volume's hash starts without a button being pressed, so here the test only waits for it.
    for (int I = 0; I < 500 && Shown[1]->Busy(); ++I) {
        ::Sleep(10);
        Pump();
    }
    // Compared with a hash worked out from the file's bytes by the helper above, not by the
    // window's own code.
    EXPECT_EQ(Shown[1]->Value(str::PropertySha256), Sha256Of(FileBytes(Volume)));
    // Opening the second window did not close the first; both stay up beside the main window.
    EXPECT_EQ(Main.PropertiesWindows().size(), 2u);
}

TEST_F(TWindowTest, PropertiesWindowShowsAnEntrysSha256AndTakesTheKeyboard) {
    const std::string Content = NumberedLines(100000);
    std::size_t FirstBlock = 0;
    // The damaged stream gives its first block and fails in the second, so the row bad.txt has
    // readable bytes before its error.
    const std::string Damaged = DeflateDamagedAfterFirstBlock(Content, FirstBlock);
    TfrmMain& Main =
        Start({WriteVolume("s.pak", Vol()
                                        .Add(File("a.txt", Content).Compressed())
                                        .Add(File("bad.txt", Content).Stored(Damaged).Compression(2)))});
    std::vector<TdlgProperties*> Shown;
    Main.Hooks.ShowProperties = [&Shown](TdlgProperties& Dialog) {
        Shown.push_back(&Dialog);
        ::ShowWindow(Dialog.Handle(), SW_SHOWNOACTIVATE);
    };
    // Opens the window for one row and returns the newest entry of Shown, which the hook has just
    // added.
    auto Open = [&](int Row) {
        SetRowState(Row, LVIS_SELECTED | LVIS_FOCUSED);
        ::SetFocus(Main.livFileView);
        Command(ids::mmiEntryProperties);
        return Shown.back();
    };
    // Finds the row by its name instead of a fixed number, so that a property added before it does
    // not break the test. The result is -1 when there is no such row.
    auto Sha256Row = [](TdlgProperties& Dialog) {
        const int Rows = static_cast<int>(::SendMessageW(Dialog.lvwProperties, LVM_GETITEMCOUNT, 0, 0));
        for (int Row = 0; Row < Rows; ++Row) {
            wchar_t Name[64] = {};
            LVITEMW Item{};
            Item.pszText = Name;
            Item.cchTextMax = 64;
            ::SendMessageW(Dialog.lvwProperties, LVM_GETITEMTEXTW, static_cast<WPARAM>(Row),
                           reinterpret_cast<LPARAM>(&Item));
            if (Name == W(str::PropertySha256))
                return Row;
        }
        return -1;
    };
    // Presses the second button, the one for the hash, and waits until the work is done. The
    // returned text is the hash or, for damaged data, the message that stands in its place.
    auto ComputeSha256 = [&](TdlgProperties& Dialog) {
        Click(Dialog.ComputeButtons.at(1));
        for (int I = 0; I < 500 && Dialog.Busy(); ++I) {
            ::Sleep(10);
            Pump();
        }
        return Dialog.Value(str::PropertySha256);
    };
    TdlgProperties& Dialog = *Open(0);
    // Over the window it is about, with its buttons: the check, the hash, Close.
    RECT Owner{}, Own{};
    ::GetWindowRect(Main.Handle(), &Owner);
    ::GetWindowRect(Dialog.Handle(), &Own);
    // Sums of opposite edges, so twice the centre: the two windows may differ by one pixel from
    // being concentric.
    EXPECT_LE(std::abs((Own.left + Own.right) - (Owner.left + Owner.right)), 2);
    EXPECT_LE(std::abs((Own.top + Own.bottom) - (Owner.top + Owner.bottom)), 2);
    ASSERT_EQ(Dialog.ComputeButtons.size(), 2u);
    EXPECT_EQ(Dialog.btnCompute, Dialog.ComputeButtons[0]);
    EXPECT_EQ(TextOf(Dialog.ComputeButtons[1]), W(str::PropertiesComputeSha256));
    EXPECT_EQ(TextOf(Dialog.btnClose), W(str::ButtonClose));
    // The hash of the entry's bytes, on request, shown whole.
    EXPECT_EQ(Dialog.Value(str::PropertySha256), str::PropertyNotComputed);
    const std::string Hash = ComputeSha256(Dialog);
    EXPECT_EQ(Hash, Sha256Of(Content));
    RECT List{};
    ::GetClientRect(Dialog.lvwProperties, &List);
    // Asks the list for the width of the hash in its own font. The converted string is a temporary
    // that lives until the call returns, which is long enough for a sent message.
    const int Value = static_cast<int>(::SendMessageW(Dialog.lvwProperties, LVM_GETSTRINGWIDTHW, 0,
                                                      reinterpret_cast<LPARAM>(W(Hash).c_str())));
    const int Names = static_cast<int>(::SendMessageW(Dialog.lvwProperties, LVM_GETCOLUMNWIDTH, 0, 0));
    const int Values = static_cast<int>(::SendMessageW(Dialog.lvwProperties, LVM_GETCOLUMNWIDTH, 1, 0));
    // The value column has to be wider than the text and the two columns together may not exceed
    // the list, so the whole hash is visible without scrolling.
    EXPECT_GT(Values, Value);
    EXPECT_LE(Names + Values, List.right);
    // Ctrl+C on its row copies the value; Tab moves on; Esc closes.
    const int Row = Sha256Row(Dialog);
    ASSERT_GE(Row, 0);
    LVITEMW Selected{};
    Selected.stateMask = LVIS_SELECTED | LVIS_FOCUSED;
    Selected.state = LVIS_SELECTED | LVIS_FOCUSED;
    ::SendMessageW(Dialog.lvwProperties, LVM_SETITEMSTATE, static_cast<WPARAM>(Row),
                   reinterpret_cast<LPARAM>(&Selected));
    Key(Dialog.lvwProperties, 'C', true);
    std::wstring Copied;
    // The text is copied out before the memory is unlocked and the clipboard closed. If the
    // clipboard cannot be opened, Copied stays empty and the comparison fails.
    if (::OpenClipboard(nullptr)) {
        if (HANDLE Data = ::GetClipboardData(CF_UNICODETEXT)) {
            if (const auto* Text = static_cast<const wchar_t*>(::GlobalLock(Data))) {
                Copied = Text;
                ::GlobalUnlock(Data);
            }
        }
        ::CloseClipboard();
    }
    EXPECT_EQ(Copied, W(Hash));
    Key(Dialog.lvwProperties, VK_TAB);
    EXPECT_EQ(::GetFocus(), Dialog.btnCompute);
    Key(::GetFocus(), VK_ESCAPE);
    // Esc closes and hides the window, but its object is still there to be asked.
    EXPECT_TRUE(Dialog.Closed());
    EXPECT_FALSE(::IsWindowVisible(Dialog.Handle()));
    // A damaged entry says so.
    const std::string Bad = ComputeSha256(*Open(1));
    // Searching backwards from position 0 makes this a test for how the text begins; the number of
    // bytes that follows is left open.
    EXPECT_EQ(Bad.rfind("Damaged entry: data error. The first ", 0), 0u) << Bad;
}

// Runs on the thread's next message loop a little later: closes the system's
// box or the log dialog that is up then, as its OK button or close box would.
void CloseWhatIsShownSoon() {
    ::SetTimer(nullptr, 0, 100, [](HWND, UINT, UINT_PTR Timer, DWORD) {
        // The timer comes back every 100 milliseconds until a box or the log is there. It is
        // killed before the closing message is posted, so it closes one window and not also the
        // next.
        if (HWND Box = OwnWindowOfClass(L"#32770")) {
            ::KillTimer(nullptr, Timer);
            ::PostMessageW(Box, WM_COMMAND, IDOK, 0);
        } else if (HWND Log = OwnWindowOfClass(L"OlvenLogDialog")) {
            ::KillTimer(nullptr, Timer);
            ::PostMessageW(Log, WM_CLOSE, 0, 0);
        }
    });
}

TEST_F(TWindowTest, KeysReachTheTreeTheLabelsButtonsTheFileMenuAndTheContextMenus) {
    TfrmMain& Main = Start({WriteVolume("k.pak", Vol().Add(File("a")).Add(File("b")).Add(File("c")))});
    ::SetForegroundWindow(Main.Handle());
    ::SetActiveWindow(Main.Handle());
    Pump();
    // At the start the tree has the focus; after a box or the log dialog,
    // the control that had it.
    EXPECT_EQ(::GetFocus(), Main.trvFileView);
    // Replaces the recording hooks of Start by real boxes, since the test is about where the focus
    // goes when such a box closes. Each hook sets the timer first, because the call after it
    // blocks.
    Main.Hooks.MessageBox = [](HWND Owner, const std::string& Text) {
        CloseWhatIsShownSoon();
        ::MessageBoxW(Owner, W(Text).c_str(), nullptr, MB_OK);
    };
    Main.Hooks.ShowLogModal = [](TdlgLog& Dialog) {
        CloseWhatIsShownSoon();
        Dialog.ShowModal();
    };
    ::SetFocus(Main.livFileView);
    Command(ids::btnExtractSel); // "No entry selected."
    EXPECT_EQ(::GetFocus(), Main.livFileView);
    ::SetFocus(Main.edtRootPath);
    Command(ids::mmiLog);
    EXPECT_EQ(::GetFocus(), Main.edtRootPath);

    // Alt and a letter, as the keyboard sends them.
    std::vector<wchar_t> MenusOpened;
    // A real open menu would wait for a user, so the hook just writes down which letter was asked
    // for.
    Main.Hooks.OpenMenuBar = [&MenusOpened](HWND, wchar_t Letter) { MenusOpened.push_back(Letter); };
    const auto Alt = [&](WPARAM Letter) { Press(::GetFocus(), Letter, VK_MENU); };
    Alt('F');
    // The letter F belongs to two things: the label of the file name, whose button takes the
    // focus, and the File menu. The first press goes to the button, a second one while the button
    // has the focus goes to the menu.
    EXPECT_EQ(::GetFocus(), Main.btnFileName);
    EXPECT_TRUE(MenusOpened.empty());
    Alt('F'); // again: the File menu
    EXPECT_EQ(MenusOpened, std::vector<wchar_t>{L'f'});
    EXPECT_EQ(::GetFocus(), Main.btnFileName);
    Alt('R');
    EXPECT_EQ(::GetFocus(), Main.btnRootPath);

    // Shift+F10 and the Menu key in both views: their menus.
    SetRowState(1, LVIS_SELECTED | LVIS_FOCUSED);
    // Sends both keys that ask for a context menu and counts the menus that came. The result has
    // to be 2: one for each key, and none doubled.
    const auto MenuKeys = [&](HWND View) {
        Popups.clear();
        Press(View, VK_F10, VK_SHIFT);
        Key(View, VK_APPS);
        return Popups.size();
    };
    EXPECT_EQ(MenuKeys(Main.livFileView), 2u);
    EXPECT_EQ(MenuKeys(Main.trvFileView), 2u);
    EXPECT_EQ(::GetFocus(), Main.trvFileView);
}

TEST_F(TWindowTest, OpenHandsTheDefaultProgramACopyWithTheEntrysBytes) {
    const std::string Content = "the bytes of y, " + std::string(3000, 'y');
    // The entry is stored compressed, so equal bytes show that the program is handed the unpacked
    // content.
    TfrmMain& Main = Start({WriteVolume("open.pak", Vol().Add(File("y.txt", Content).Compressed()))});
    std::vector<std::wstring> Opened;
    std::string Bytes;
    // Reads the copy inside the hook, at the moment the program would get it, since the copy need
    // not last for the whole test.
    Main.Hooks.OpenWithDesktop = [&](const std::wstring& Path) {
        Opened.push_back(Path);
        Bytes = FileBytes(std::string(Path.begin(), Path.end()));
        return true;
    };
    SetRowState(0, LVIS_SELECTED | LVIS_FOCUSED);
    Key(Main.livFileView, VK_RETURN);
    ASSERT_EQ(Opened.size(), 1u);
    EXPECT_EQ(Bytes, Content);
    // A private folder below the user's temporary folder.
    wchar_t Temp[MAX_PATH + 1] = {};
    ::GetTempPathW(MAX_PATH, Temp);
    EXPECT_EQ(Opened[0].rfind(Temp, 0), 0u);
    // The copy keeps the entry's name with its extension, which is what decides the program.
    EXPECT_EQ(Opened[0].substr(Opened[0].size() - 5), L"y.txt");
    // From the context menu the same; with no program for it, the box that
    // offers Open With.
    Main.Hooks.OpenWithDesktop = [&](const std::wstring& Path) {
        Opened.push_back(Path);
        return false;
    };
    PopupAnswer = ids::pmiOpen;
    ::SendMessageW(Main.Handle(), WM_CONTEXTMENU, reinterpret_cast<WPARAM>(Main.livFileView), -1);
    Pump();
    ASSERT_EQ(Opened.size(), 2u);
    // Opening the same entry again makes a new copy, so one that a program still has open is not
    // overwritten.
    EXPECT_NE(Opened[1], Opened[0]);
    // The offer was made once and declined, as TakeOpenWith is false; that is no error, so no
    // error box follows.
    ASSERT_EQ(OpenWithAsks.size(), 1u);
    EXPECT_TRUE(Errors.empty());
    // Closing the window is what removes the copy, so its path is noted down before.
    const std::string Copy(Opened[0].begin(), Opened[0].end());
    // The copies go with the program.
    Window.reset();
    EXPECT_FALSE(IsFile(Copy));
}

TEST_F(TWindowTest, OpenWithTheSystemsDialogWhereNoProgramIsSetAndFromTheMenu) {
    TfrmMain& Main =
        Start({WriteVolume("open.pak", Vol().Add(Dir("d", {File("in.txt")})).Add(File("y.odd", "y")))});
    std::vector<std::wstring> Opened;
    Main.Hooks.OpenWithDesktop = [&](const std::wstring& Path) {
        Opened.push_back(Path);
        return true;
    };
    // The menu over a directory: Open (it enters it), no Open With.
    SetRowState(0, LVIS_SELECTED | LVIS_FOCUSED);
    PopupAnswer = ids::pmiOpen;
    ::SendMessageW(Main.Handle(), WM_CONTEXTMENU, reinterpret_cast<WPARAM>(Main.livFileView), -1);
    Pump();
    ASSERT_EQ(Popups.size(), 1u);
    EXPECT_EQ(Popups[0][0], W(str::PopupOpen));
    // The item is there but greyed, which the hook marks with the "-".
    EXPECT_EQ(Popups[0][1], L"-" + W(str::PopupOpenWith));
    EXPECT_EQ(SelectedNode(), L"d");
    EXPECT_EQ(Names(), std::vector<std::wstring>{L"in.txt"});
    SelectNode(L"<root>");
    // No program set for a kind of file: straight to the system's dialog,
    // and a line in the log.
    HasProgram = false;
    // Without a program set, the file is not first tried with the desktop and no question is
    // asked: both lists stay empty and the system's dialog comes at once.
    SetRowState(1, LVIS_SELECTED | LVIS_FOCUSED);
    Key(Main.livFileView, VK_RETURN);
    EXPECT_TRUE(Opened.empty());
    EXPECT_TRUE(OpenWithAsks.empty());
    ASSERT_EQ(OpenWithDialogs.size(), 1u);
    EXPECT_EQ(OpenWithDialogs[0].substr(OpenWithDialogs[0].size() - 5), L"y.odd");
    ASSERT_FALSE(Main.Session().Log().empty());
    EXPECT_EQ(Main.Session().Log().back().rfind("Warning: No program is set to open \"", 0), 0u);
    // The warning ends with the file's extension in brackets, "(.odd)".
    EXPECT_EQ(Main.Session().Log().back().substr(Main.Session().Log().back().size() - 6), "(.odd)");
    // Open With... from the menu: the dialog; its failure is an error box.
    OpenWithResult = E_FAIL;
    PopupAnswer = ids::pmiOpenWith;
    ::SendMessageW(Main.Handle(), WM_CONTEXTMENU, reinterpret_cast<WPARAM>(Main.livFileView), -1);
    Pump();
    // Over a file the item carries no "-", so it can be chosen.
    EXPECT_EQ(Popups.back()[1], W(str::PopupOpenWith));
    ASSERT_EQ(OpenWithDialogs.size(), 2u);
    EXPECT_NE(OpenWithDialogs[1], OpenWithDialogs[0]);
    ASSERT_EQ(Errors.size(), 1u);
    EXPECT_NE(Errors[0].find("The desktop could not open"), std::string::npos);
    // Cancelled: nothing more.
    OpenWithResult = HRESULT_FROM_WIN32(ERROR_CANCELLED);
    ::SendMessageW(Main.Handle(), WM_CONTEXTMENU, reinterpret_cast<WPARAM>(Main.livFileView), -1);
    Pump();
    // The dialog was shown a third time, but cancelling it is the user's choice and adds no error
    // to the one before.
    EXPECT_EQ(OpenWithDialogs.size(), 3u);
    EXPECT_EQ(Errors.size(), 1u);
}

// The CF_HDROP names a data object offers.
std::vector<std::wstring> DropNames(IDataObject& Data) {
    // Asks for the file list as global memory and hands the handle to DroppedFiles. If the format
    // is not offered the list is empty. The medium is released after the names have been read out
    // of it.
    FORMATETC Format{CF_HDROP, nullptr, DVASPECT_CONTENT, -1, TYMED_HGLOBAL};
    STGMEDIUM Medium{};
    if (Data.GetData(&Format, &Medium) != S_OK)
        return {};
    std::vector<std::wstring> Names = DroppedFiles(static_cast<HDROP>(Medium.hGlobal));
    ::ReleaseStgMedium(&Medium);
    return Names;
}

TEST_F(TWindowTest, DragOutOffersTheExtractedCopiesAsFileDrop) {
    TfrmMain& Main =
        Start({WriteVolume("drag.pak", Vol()
                                           .Add(Dir("d", {File("inner", "in d")}))
                                           .Add(File("a.txt", "alpha"))
                                           .Add(File("b.bin", std::string(5000, 'b')).Compressed()))});
    std::vector<std::vector<std::wstring>> Drags;
    std::vector<std::vector<std::string>> Contents;
    // Everything is read inside the hook, while the drag is going on, so names and contents are
    // those a drop target would find.
    Main.Hooks.DragOut = [&](IDataObject& Data) {
        Drags.push_back(DropNames(Data));
        Contents.emplace_back();
        for (const std::wstring& Name : Drags.back())
            Contents.back().push_back(FileBytes(std::string(Name.begin(), Name.end())));
        // Only the one format is offered.
        FORMATETC Text{CF_UNICODETEXT, nullptr, DVASPECT_CONTENT, -1, TYMED_HGLOBAL};
        EXPECT_EQ(Data.QueryGetData(&Text), DV_E_FORMATETC);
    };
    // Selects b.bin before a.txt. The names still have to come in the list's order.
    SetRowState(2, LVIS_SELECTED | LVIS_FOCUSED);
    SetRowState(1, LVIS_SELECTED);
    NMLISTVIEW Begin{};
    Begin.hdr.hwndFrom = Main.livFileView;
    Begin.hdr.idFrom = ids::livFileView;
    Begin.hdr.code = LVN_BEGINDRAG;
    // The drag starts on row 2, but both selected rows go with it.
    Begin.iItem = 2;
    ::SendMessageW(Main.Handle(), WM_NOTIFY, ids::livFileView, reinterpret_cast<LPARAM>(&Begin));
    Pump();
    ASSERT_EQ(Drags.size(), 1u);
    ASSERT_EQ(Drags[0].size(), 2u);
    // In list order, each a file equal to its entry.
    EXPECT_EQ(Drags[0][0].substr(Drags[0][0].size() - 5), L"a.txt");
    // The entry is stored compressed; the copy holds its 5,000 unpacked bytes.
    EXPECT_EQ(Drags[0][1].substr(Drags[0][1].size() - 5), L"b.bin");
    EXPECT_EQ(Contents[0], (std::vector<std::string>{"alpha", std::string(5000, 'b')}));

    // A directory of the tree goes with what lies below it.
    NMTREEVIEWW Node{};
    Node.hdr.hwndFrom = Main.trvFileView;
    Node.hdr.idFrom = ids::trvFileView;
    Node.hdr.code = TVN_BEGINDRAGW;
    // The node that is dragged, which need not be the selected one: the root is still selected
    // here.
    Node.itemNew.hItem = TreeItem(L"d");
    ::SendMessageW(Main.Handle(), WM_NOTIFY, ids::trvFileView, reinterpret_cast<LPARAM>(&Node));
    Pump();
    ASSERT_EQ(Drags.size(), 2u);
    ASSERT_EQ(Drags[1].size(), 1u);
    // This local name hides the fixture's Folder; from here on it means the dragged copy of d.
    const std::string Folder(Drags[1][0].begin(), Drags[1][0].end());
    EXPECT_TRUE(IsFolder(Folder));
    EXPECT_EQ(FileBytes(Folder + "\\inner"), "in d");
    EXPECT_TRUE(Errors.empty());
}

TEST_F(TWindowTest, AVolumeDroppedOntoTheWindowOpens) {
    const std::string Dropped = WriteVolume("dropped.pak", Vol().Add(File("from-drop")));
    TfrmMain& Main = Start({});
    const std::wstring Name = W(Dropped);
    // The drop's file list as a data object carries it; the window frees it.
    IDataObject* Data = CreateFileDataObject({Name});
    FORMATETC Format{CF_HDROP, nullptr, DVASPECT_CONTENT, -1, TYMED_HGLOBAL};
    STGMEDIUM Medium{};
    ASSERT_EQ(Data->GetData(&Format, &Medium), S_OK);
    Data->Release();
    // The handle goes to the window with the message and is freed there, so unlike in DropNames
    // the medium is not released here.
    HGLOBAL Memory = Medium.hGlobal;
    ::SendMessageW(Main.Handle(), WM_DROPFILES, reinterpret_cast<WPARAM>(Memory), 0);
    Pump();
    EXPECT_EQ(TextOf(Main.edtFileName), Name);
    EXPECT_EQ(TextOf(Main.edtRootPath), W(PathOf("dropped")));
    EXPECT_EQ(Cell(0, 0), L"from-drop");
}

// An update of a volume: a\y grows, a\z and the directory "gone" go, c gets
// new bytes of the same size, "added" comes.
Vol ComparedOldVolume() {
    return std::move(Vol()
                         .Add(Dir("a", {File("x", "same"), File("y", "12"), File("z", "gone")}))
                         .Add(Dir("gone", {File("g1", "1")}))
                         .Add(File("c", "abcd")));
}
// Against the old volume this gives 2 added (the directory added and its file n), 3 removed (a\z,
// the directory gone and its file g1) and 1 changed (a\y, 2 to 3 bytes). The file c has 4 bytes in
// both, so its difference shows in the contents alone.
Vol ComparedNewVolume() {
    return std::move(Vol()
                         .Add(Dir("a", {File("x", "same"), File("y", "123")}))
                         .Add(File("c", "abce"))
                         .Add(Dir("added", {File("n", "n")})));
}

TEST_F(TWindowTest, CompareWithMarksBothViewsUnderItsBarAndEndsAsItCame) {
    using viewer::logic::TCompareMark;
    const std::string Old = WriteVolume("old.pak", ComparedOldVolume());
    TfrmMain& Main = Start({WriteVolume("new.pak", ComparedNewVolume())});
    HWND Header = ListView_GetHeader(Main.livFileView);
    EXPECT_FALSE(::IsWindowVisible(Main.lblCompare));
    EXPECT_EQ(Header_GetItemCount(Header), 7);
    // The list's place without the comparison bar; at the end of the comparison the list has to be
    // back at it.
    const RECT ListBefore = PlaceOf(Main.livFileView);
    OpenAnswers.push_back(W(Old));
    Command(ids::mmiCompareWith);
    ASSERT_TRUE(::IsWindowVisible(Main.lblCompare));
    EXPECT_EQ(TextOf(Main.lblCompare),
              W("Compared with \"" + Old + "\" by stored fields: 2 added, 3 removed, 1 changed"));
    std::vector<std::wstring> Legend;
    for (HWND Label : Main.lblLegend)
        Legend.push_back(TextOf(Label));
    EXPECT_EQ(Legend,
              (std::vector<std::wstring>{L"Added", L"Removed", L"Changed", L"Changes below", L"Same"}));
    // The legend in the marks' colours; the list below the bar.
    HDC Dc = ::GetDC(Main.Handle());
    EXPECT_NE(::SendMessageW(Main.Handle(), WM_CTLCOLORSTATIC, reinterpret_cast<WPARAM>(Dc),
                             reinterpret_cast<LPARAM>(Main.lblLegend[1])),
              0);
    // The window answers the colour message by setting the background in the given device context,
    // so the colour can be read back from there. The label with index 1 is "Removed".
    EXPECT_EQ(::GetBkColor(Dc), RGB(0xE2, 0xE2, 0xE2));
    ::ReleaseDC(Main.Handle(), Dc);
    EXPECT_GT(PlaceOf(Main.livFileView).top, PlaceOf(Main.lblCompare).bottom);
    EXPECT_GT(PlaceOf(Main.livFileView).top, ListBefore.top);

    // Entries that exist in the old volume alone are put among the new volume's, so the tree and
    // the list show "gone" between entries that are still there.
    EXPECT_EQ(TreeNodes(), (std::vector<std::wstring>{L"0 <root>", L"1 a", L"1 gone", L"1 added"}));
    EXPECT_EQ(Names(), (std::vector<std::wstring>{L"a", L"gone", L"c", L"added"}));
    // The change column is added as the eighth, with index 7.
    EXPECT_EQ(Header_GetItemCount(Header), 8);
    EXPECT_EQ(Cell(1, 7), L"Removed");
    // By stored fields c is the same, as its size did not change. This is the state before the
    // contents are compared.
    EXPECT_EQ(Cell(2, 7), L"Same");
    // The marks behind the rows and the nodes.
    NMLVCUSTOMDRAW Draw{};
    Draw.nmcd.hdr.hwndFrom = Main.livFileView;
    Draw.nmcd.hdr.idFrom = ids::livFileView;
    Draw.nmcd.hdr.code = NM_CUSTOMDRAW;
    Draw.nmcd.dwDrawStage = CDDS_ITEMPREPAINT;
    // Row 3 is "added", so the background expected below is the one for new entries. CDRF_NEWFONT
    // tells the control to use the changed colours; without it they would be ignored.
    Draw.nmcd.dwItemSpec = 3;
    Draw.clrTextBk = RGB(1, 2, 3);
    EXPECT_EQ(::SendMessageW(Main.Handle(), WM_NOTIFY, ids::livFileView, reinterpret_cast<LPARAM>(&Draw)),
              CDRF_NEWFONT);
    EXPECT_EQ(Draw.clrTextBk, RGB(0xD4, 0xF4, 0xD4));
    NMTVCUSTOMDRAW Node{};
    Node.nmcd.hdr.hwndFrom = Main.trvFileView;
    Node.nmcd.hdr.idFrom = ids::trvFileView;
    Node.nmcd.hdr.code = NM_CUSTOMDRAW;
    Node.nmcd.dwDrawStage = CDDS_ITEMPREPAINT;
    // The tree passes the value stored with the node, here its entry, and the window finds the
    // mark by it. The window's own lookup supplies the same value.
    Node.nmcd.lItemlParam = reinterpret_cast<LPARAM>(Main.NodeEntry(TreeItem(L"gone")));
    EXPECT_EQ(::SendMessageW(Main.Handle(), WM_NOTIFY, ids::trvFileView, reinterpret_cast<LPARAM>(&Node)),
              CDRF_NEWFONT);
    EXPECT_EQ(Node.clrTextBk, RGB(0xE2, 0xE2, 0xE2));

    // Changes only, then the contents: c differs in its bytes.
    Click(Main.chkChangesOnly);
    // The filter hides c, which still counts as the same, and keeps a, since something below it
    // changed.
    EXPECT_EQ(Names(), (std::vector<std::wstring>{L"a", L"gone", L"added"}));
    Click(Main.chkChangesOnly);
    EXPECT_EQ(Names(), (std::vector<std::wstring>{L"a", L"gone", L"c", L"added"}));
    Click(Main.btnCompareContents);
    // Comparing the bytes finds that abcd became abce. The button is then disabled, as there is
    // nothing left to compare.
    EXPECT_EQ(Cell(2, 7), L"Changed: content");
    EXPECT_FALSE(::IsWindowEnabled(Main.btnCompareContents));

    // Extract Selected over a removed and a new row writes the new one.
    ::SetWindowTextW(Main.edtRootPath, W(PathOf("out")).c_str());
    // Selects the removed directory gone and the file c. Only c exists in the open volume, so only
    // c is written and the removed one is passed over.
    SetRowState(1, LVIS_SELECTED);
    SetRowState(2, LVIS_SELECTED | LVIS_FOCUSED);
    Click(Main.btnExtractSel);
    EXPECT_TRUE(IsFile(PathOf("out\\c")));
    EXPECT_FALSE(IsFolder(PathOf("out\\gone")));

    // A removed directory opens from its row; its file previews from the old volume.
    SetRowState(1, LVIS_SELECTED | LVIS_FOCUSED);
    DoubleClickList();
    EXPECT_EQ(SelectedNode(), L"gone");
    EXPECT_EQ(Names(), std::vector<std::wstring>{L"g1"});

    // Ending the comparison takes away the bar, the extra column and the removed node. The node
    // selected until now was that removed one, so the selection goes back to the root.
    Click(Main.btnEndCompare);
    EXPECT_FALSE(::IsWindowVisible(Main.lblCompare));
    EXPECT_EQ(Header_GetItemCount(Header), 7);
    EXPECT_EQ(PlaceOf(Main.livFileView).top, ListBefore.top);
    EXPECT_EQ(TreeNodes(), (std::vector<std::wstring>{L"0 <root>", L"1 a", L"1 added"}));
    EXPECT_EQ(SelectedNode(), L"<root>");
    EXPECT_EQ(::SendMessageW(Main.Handle(), WM_NOTIFY, ids::trvFileView, reinterpret_cast<LPARAM>(&Node)),
              CDRF_DODEFAULT);

    // Dropped with Ctrl held, compared with; without, opened.
    auto DropOld = [&](bool WithControl) {
        IDataObject* Data = CreateFileDataObject({W(Old)});
        FORMATETC Format{CF_HDROP, nullptr, DVASPECT_CONTENT, -1, TYMED_HGLOBAL};
        STGMEDIUM Medium{};
        ASSERT_EQ(Data->GetData(&Format, &Medium), S_OK);
        Data->Release();
        BYTE Keys[256] = {};
        ::GetKeyboardState(Keys);
        Keys[VK_CONTROL] = WithControl ? 0x80 : 0;
        ::SetKeyboardState(Keys);
        ::SendMessageW(Main.Handle(), WM_DROPFILES, reinterpret_cast<WPARAM>(Medium.hGlobal), 0);
        Keys[VK_CONTROL] = 0;
        ::SetKeyboardState(Keys);
        Pump();
    };
    DropOld(true);
    EXPECT_TRUE(::IsWindowVisible(Main.lblCompare));
    EXPECT_EQ(TextOf(Main.edtFileName), W(PathOf("new.pak")));
    // Without Ctrl the dropped file replaces the open volume, which also ends the comparison.
    DropOld(false);
    EXPECT_FALSE(::IsWindowVisible(Main.lblCompare));
    EXPECT_EQ(TextOf(Main.edtFileName), W(Old));
}

TEST_F(TWindowTest, CompareOnTheCommandLine) {
    const std::string Old = WriteVolume("old.pak", ComparedOldVolume());
    const std::string New = WriteVolume("new.pak", ComparedNewVolume());
    // The old volume is named first and the new one second; the second is the one that is open.
    TfrmMain& Main = Start({"--compare", Old, New});
    EXPECT_EQ(TextOf(Main.edtFileName), W(New));
    EXPECT_TRUE(::IsWindowVisible(Main.lblCompare));
    EXPECT_EQ(Names(), (std::vector<std::wstring>{L"a", L"gone", L"c", L"added"}));
}

// A BMP of Width x Height pixels, 24 bits, bottom-up rows padded to 4 bytes.
std::string BmpBytes(int Width, int Height) {
    // Rounds the three bytes a pixel up to a multiple of 4: a width of 3 gives 9, rounded to 12; a
    // width of 5 gives 15, rounded to 16.
    const int Row = (Width * 3 + 3) / 4 * 4;
    // The pixels start after the file header of 14 bytes and the info header of 40. A picture of 3
    // x 2 is 54 + 2 * 12 = 78 bytes.
    const std::uint32_t Size = 54 + static_cast<std::uint32_t>(Row * Height);
    std::string B(Size, '\0');
    // Writes a number with its lowest byte first, as BMP stores it.
    auto U32 = [&B](std::size_t At, std::uint32_t V) {
        for (int I = 0; I < 4; ++I)
            B[At + I] = static_cast<char>((V >> (8 * I)) & 0xFF);
    };
    B[0] = 'B';
    B[1] = 'M';
    // The fields in order: file size, start of the pixels, size of the info header, width, height;
    // then one plane and 24 bits a pixel. What is left at 0 means no compression and no palette.
    U32(2, Size);
    U32(10, 54);
    U32(14, 40);
    U32(18, static_cast<std::uint32_t>(Width));
    U32(22, static_cast<std::uint32_t>(Height));
    B[26] = 1;
    B[28] = 24;
    for (int Y = 0; Y < Height; ++Y)
        for (int X = 0; X < Width; ++X)
            B[54 + Y * Row + X * 3 + 2] = static_cast<char>(0xFF); // red
    return B;
}

// A PNG of Width x Height green pixels (8-bit RGB).
std::string PngBytes(int Width, int Height) {
    // A PNG chunk is the length of the data, a type of four letters, the data and a checksum. The
    // checksum covers type and data but not the length, which is why the two are joined in Body
    // first.
    auto Chunk = [](const char* Type, const std::string& Data) {
        std::string C;
        // PNG stores numbers with the highest byte first, the other way round from BMP.
        auto Put32 = [&C](std::uint32_t V) {
            for (int I = 3; I >= 0; --I)
                C.push_back(static_cast<char>((V >> (8 * I)) & 0xFF));
        };
        Put32(static_cast<std::uint32_t>(Data.size()));
        const std::string Body = std::string(Type, 4) + Data;
        C += Body;
        Put32(static_cast<std::uint32_t>(
            crc32(0, reinterpret_cast<const Bytef*>(Body.data()), static_cast<uInt>(Body.size()))));
        return C;
    };
    std::string Header;
    for (std::uint32_t V : {static_cast<std::uint32_t>(Width), static_cast<std::uint32_t>(Height)})
        for (int I = 3; I >= 0; --I)
            Header.push_back(static_cast<char>((V >> (8 * I)) & 0xFF));
    // Bit depth 8, colour type 2 (RGB), then the standard compression and filter methods and no
    // interlacing. The length is given because the literal contains zero bytes, at which it would
    // otherwise end.
    Header += std::string("\x08\x02\x00\x00\x00", 5);
    std::string Raw;
    for (int Y = 0; Y < Height; ++Y) {
        // Each row starts with a byte for its filter; 0 means that the row's bytes are stored as
        // they are.
        Raw.push_back('\0');
        for (int X = 0; X < Width; ++X)
            Raw += std::string("\x00\xC0\x00", 3);
    }
    // The largest size the packed data can take. compress sets Packed to the size it used, and the
    // string is cut to that afterwards; the unused rest would otherwise become part of the chunk.
    uLongf Packed = compressBound(static_cast<uLong>(Raw.size()));
    std::string Deflated(Packed, '\0');
    compress(reinterpret_cast<Bytef*>(Deflated.data()), &Packed, reinterpret_cast<const Bytef*>(Raw.data()),
             static_cast<uLong>(Raw.size()));
    Deflated.resize(Packed);
    return std::string("\x89PNG\r\n\x1a\n", 8) + Chunk("IHDR", Header) + Chunk("IDAT", Deflated) +
           Chunk("IEND", std::string());
}

TEST_F(TWindowTest, PreviewShowsTextPicturesAndHex) {
    // The literal is split because a hex escape takes in all hex digits that follow: without the
    // break, A, B and C would belong to \x02. The length is given since the first byte is zero.
    std::string Binary("\x00\x01\x02"
                       "ABC",
                       6);
    // 70 KiB are 71,680 bytes, more than the 64 KiB the hex view takes, so this entry gets the
    // note about the cut.
    const std::string Large(70 * 1024, '\x01');
    TfrmMain& Main = Start({WriteVolume("preview.pak", Vol()
                                                           .Add(File("notes.txt", "caf\xe9 cr\xe8me\nline 2"))
                                                           .Add(File("pic.bmp", BmpBytes(3, 2)))
                                                           .Add(File("pic.png", PngBytes(5, 4)).Compressed())
                                                           .Add(File("unnamed.dat", PngBytes(2, 2)))
                                                           .Add(File("blob.bin", Binary))
                                                           .Add(File("large.bin", Large).Compressed())
                                                           .Add(Dir("folder")))});
    using viewer::logic::TPreviewContent;
    TPreviewPane& Pane = *Main.pnlPreview;
    EXPECT_FALSE(Pane.Visible());
    Key(Main.livFileView, VK_F3);
    ASSERT_TRUE(Pane.Visible());
    HMENU View = ::GetSubMenu(::GetMenu(Main.Handle()), 2);
    EXPECT_TRUE(::GetMenuState(View, ids::mmiPreview, MF_BYCOMMAND) & MF_CHECKED);
    // The list makes room for the pane on its right.
    EXPECT_LT(PlaceOf(Main.livFileView).right, PlaceOf(Pane.redPreview).left);
    // Row is the entry's place in the volume. The picture in row 3 has a name that says nothing,
    // so its kind has to be found from its bytes. Row 6 is a directory and shows nothing.
    const struct {
        int Row;
        TPreviewContent::TKind Kind;
        std::wstring Text;
        SIZE Picture;
        std::string Note;
    } Cases[] = {
        {0, TPreviewContent::pkText, L"caf\u00e9 cr\u00e8me\r\nline 2", {0, 0}, ""},
        {1, TPreviewContent::pkImage, L"", {3, 2}, ""},
        {2, TPreviewContent::pkImage, L"", {5, 4}, ""},
        {3, TPreviewContent::pkImage, L"", {2, 2}, ""},
        // The pane's width takes eight bytes a line of the hex view.
        {4, TPreviewContent::pkHex, L"00000000  00 01 02 41 42 43        ...ABC\r\n", {0, 0}, ""},
        {6, TPreviewContent::pkNone, L"", {0, 0}, ""},
    };
    for (const auto& Case : Cases) {
        SCOPED_TRACE(Case.Row);
        SetRowState(Case.Row, LVIS_SELECTED | LVIS_FOCUSED);
        // Waits for two things: the background work, and the queue through which its result
        // reaches the pane. Looking at Busy alone could end the loop before the result is shown.
        // The bound is 500 rounds.
        for (int I = 0; I < 500 && (Pane.Busy() || ::PeekMessageW(nullptr, nullptr, 0, 0, PM_NOREMOVE));
             ++I) {
            ::Sleep(5);
            Pump();
        }
        EXPECT_EQ(Pane.Shown().Kind, Case.Kind);
        // For a picture the text control is hidden, and what it still holds does not matter.
        if (Case.Kind != TPreviewContent::pkImage) {
            EXPECT_EQ(TextOf(Pane.redPreview), Case.Text);
        }
        EXPECT_EQ(Pane.PictureSize().cx, Case.Picture.cx);
        EXPECT_EQ(Pane.PictureSize().cy, Case.Picture.cy);
        EXPECT_EQ(::IsWindowVisible(Pane.imgPreview) != FALSE, Case.Kind == TPreviewContent::pkImage);
        EXPECT_EQ(Pane.Shown().Note, Case.Note);
    }
    // Given the room, the hex view takes sixteen bytes a line.
    SetRowState(4, LVIS_SELECTED | LVIS_FOCUSED);
    for (int I = 0; I < 500 && Pane.Busy(); ++I) {
        ::Sleep(5);
        Pump();
    }
    // Widens the pane to the left by 600 pixels without touching the window. The new width alone
    // has to make the hex view lay out its lines again.
    RECT Wide = PlaceOf(Pane.redPreview);
    Wide.left -= 600;
    Pane.Place(Wide);
    EXPECT_EQ(TextOf(Pane.redPreview),
              L"00000000  00 01 02 41 42 43                                 ...ABC\r\n");
    // More than the hex view holds: the first 64 KiB, and a note saying so.
    SetRowState(5, LVIS_SELECTED | LVIS_FOCUSED);
    for (int I = 0; I < 500 && Pane.Busy(); ++I) {
        ::Sleep(5);
        Pump();
    }
    Pump();
    EXPECT_EQ(Pane.Shown().Kind, TPreviewContent::pkHex);
    EXPECT_EQ(Pane.Shown().Note, Format(str::PreviewCut, {"65,536", "71,680"}));
    EXPECT_EQ(TextOf(Pane.lblPreviewNote), W(Pane.Shown().Note));
    Key(Main.livFileView, VK_F3);
    EXPECT_FALSE(Pane.Visible());
    EXPECT_FALSE(::IsWindowVisible(Pane.redPreview));
}

TEST_F(TWindowTest, PreviewPlaysAWaveSoundAndStops) {
    // 4,000 frames make a sound of half a second, short enough for the test to wait for its end.
    const std::string Wave = olven::test::WaveBytes({.Frames = 4000});
    TfrmMain& Main = Start({WriteVolume("sound.pak", Vol()
                                                         .Add(File("tone.wav", Wave).Compressed())
                                                         .Add(File("music.ogg", olven::test::VorbisBytes()))
                                                         .Add(File("notes.txt", "text")))});
    using viewer::logic::TPreviewContent;
    TPreviewPane& Pane = *Main.pnlPreview;
    Key(Main.livFileView, VK_F3);
    // Selects a row and waits until its preview has arrived, for the work as well as for the
    // queue.
    const auto Select = [&](int Row) {
        SetRowState(Row, LVIS_SELECTED | LVIS_FOCUSED);
        for (int I = 0; I < 500 && (Pane.Busy() || ::PeekMessageW(nullptr, nullptr, 0, 0, PM_NOREMOVE));
             ++I) {
            ::Sleep(5);
            Pump();
        }
    };
    Select(0);
    ASSERT_EQ(Pane.Shown().Kind, TPreviewContent::pkSound);
    const std::vector<unsigned char> Bytes(Wave.begin(), Wave.end());
    // The expected line is made from the original bytes, so it also shows that the compressed
    // entry was unpacked correctly.
    EXPECT_EQ(TextOf(Pane.lblSound),
              W(viewer::logic::SoundLine(viewer::logic::SoundOf(Bytes, Bytes.size()))));
    EXPECT_TRUE(::IsWindowVisible(Pane.btnPlaySound) && ::IsWindowEnabled(Pane.btnPlaySound));
    EXPECT_FALSE(::IsWindowVisible(Pane.redPreview));
    EXPECT_EQ(TextOf(Pane.btnPlaySound), W(str::PreviewSoundPlay));
    // Half a second: it plays, and the button comes back after its length.
    Click(Pane.btnPlaySound);
    ASSERT_TRUE(Pane.Playing()) << Utf8(TextOf(Pane.lblSound));
    EXPECT_EQ(TextOf(Pane.btnPlaySound), W(str::PreviewSoundStop));
    // Lets the sound play out. The loop gives it about three seconds, several times its length,
    // before the test takes it as stuck.
    for (int I = 0; I < 300 && Pane.Playing(); ++I) {
        ::Sleep(10);
        Pump();
    }
    EXPECT_FALSE(Pane.Playing());
    EXPECT_EQ(TextOf(Pane.btnPlaySound), W(str::PreviewSoundPlay));
    // Stop, by the button, by hiding the pane and by moving on.
    Click(Pane.btnPlaySound);
    EXPECT_TRUE(Pane.Playing());
    Click(Pane.btnPlaySound);
    EXPECT_FALSE(Pane.Playing());
    EXPECT_EQ(TextOf(Pane.btnPlaySound), W(str::PreviewSoundPlay));
    // Started again to be ended by hiding the pane; it is then shown again and the sound started
    // once more to be ended by selecting another entry.
    Click(Pane.btnPlaySound);
    Key(Main.livFileView, VK_F3);
    EXPECT_FALSE(Pane.Playing());
    Key(Main.livFileView, VK_F3);
    Select(0);
    Click(Pane.btnPlaySound);
    Select(2);
    EXPECT_FALSE(Pane.Playing());
    EXPECT_EQ(Pane.Shown().Kind, TPreviewContent::pkText);
    EXPECT_FALSE(::IsWindowVisible(Pane.btnPlaySound));
    // Ogg Vorbis: its line, and no player for it here.
    Select(1);
    EXPECT_EQ(Pane.Shown().Kind, TPreviewContent::pkSound);
    // The kind of the file is recognised and described, but the button stays disabled, as this
    // window has no player for it.
    EXPECT_NE(TextOf(Pane.lblSound).find(W(str::PreviewSoundNoVorbis)), std::wstring::npos);
    EXPECT_FALSE(::IsWindowEnabled(Pane.btnPlaySound));
}

TEST_F(TWindowTest, PreviewOfADamagedEntryShowsOnlyTheEnginesBytesUnderItsText) {
    // Stored blocks: the first one's bytes come out before the second's damage.
    const std::string Text = NumberedLines(100000);
    std::size_t First = 0;
    const std::string TwoBlocks = DeflateDamagedAfterFirstBlock(Text, First);
    // The name says picture while the content is text, so the preview has to be chosen by what
    // could be read, not by the name.
    const std::string Path =
        WriteVolume("damaged.pak", Vol().Add(File("twoblocks.bmp", Text).Stored(TwoBlocks).Compression(2)));
    TfrmMain& Main = Start({Path});
    TPreviewPane& Pane = *Main.pnlPreview;
    Key(Main.livFileView, VK_F3);
    ASSERT_TRUE(Pane.Visible());
    SetRowState(0, LVIS_SELECTED | LVIS_FOCUSED);
    for (int I = 0; I < 500 && (Pane.Busy() || ::PeekMessageW(nullptr, nullptr, 0, 0, PM_NOREMOVE)); ++I) {
        ::Sleep(5);
        Pump();
    }
    // A picture by its name, shown as the text the engine wrote before the damage.
    using viewer::logic::TPreviewContent;
    EXPECT_EQ(Pane.Shown().Kind, TPreviewContent::pkText);
    EXPECT_EQ(Pane.Shown().Damage, "Damaged entry: data error.");
    // Reads the same entry directly through the library, with the preview's own limit, to get the
    // bytes that came out before the damage. The pane has to show these and nothing beyond them.
    const TEntryHead Engine =
        ReadEntryHeadChecked(NativeFileSystem(), Path, Main.Session().Volume().Root().Items(0)->Data,
                             viewer::logic::PreviewReadLimit);
    ASSERT_FALSE(Engine.Bytes.empty());
    EXPECT_EQ(Pane.Shown().Text, std::string(Engine.Bytes.begin(), Engine.Bytes.end()));
    std::wstring Lines;
    // The control shows each line end as two characters, so a return is put before every line feed
    // of the expected text. The whole text is read with WindowText, as TextOf would cut it at
    // 1,023 characters.
    for (unsigned char C : Engine.Bytes) {
        if (C == '\n')
            Lines += L'\r';
        Lines += static_cast<wchar_t>(C);
    }
    EXPECT_EQ(WindowText(Pane.redPreview), Lines);
    EXPECT_FALSE(::IsWindowVisible(Pane.imgPreview));
    // The note above it says so, before how much is shown.
    EXPECT_TRUE(::IsWindowVisible(Pane.lblPreviewNote));
    EXPECT_EQ(TextOf(Pane.lblPreviewNote), L"Damaged entry: data error.\r\n" + W(Pane.Shown().Note));
    RECT Note = PlaceOf(Pane.lblPreviewNote);
    // The note has two lines here, so its label has to be at least twice 13 pixels high and still
    // end above the text.
    EXPECT_GE(Note.bottom - Note.top, 2 * 13);
    EXPECT_LE(Note.bottom, PlaceOf(Pane.redPreview).top);
}

// A canvas beside a small frame is judged by the canvas before the imaging
// component decodes anything. A picture that takes too long to decode (a
// progressive JPEG of 100,000 scans, each a walk over every block) stops at
// its processor budget and says so, and neither moving on nor closing the
// window waits for it.
TEST_F(TWindowTest, PreviewBombsAreRefusedOrStoppedAndNeverHoldTheWindow) {
    TfrmMain& Main =
        Start({WriteVolume("bombs.pak", Vol()
                                            .Add(File("canvas.gif", test::CanvasGif(8191, 10)))
                                            .Add(File("slow.jpg", test::ManyScanJpeg(5792, 100000)))
                                            .Add(File("pic.png", PngBytes(5, 4))))});
    using viewer::logic::TPreviewContent;
    TPreviewPane& Pane = *Main.pnlPreview;
    Key(Main.livFileView, VK_F3);
    ASSERT_TRUE(Pane.Visible());
    // Waits for the preview up to Limit milliseconds. The difference of the two tick counts is
    // taken without sign, so it stays right when the counter starts again at 0.
    const auto WaitShown = [&](DWORD Limit) {
        const DWORD Start = ::GetTickCount();
        while ((Pane.Busy() || ::PeekMessageW(nullptr, nullptr, 0, 0, PM_NOREMOVE)) &&
               ::GetTickCount() - Start < Limit) {
            ::Sleep(5);
            Pump();
        }
    };
    SetRowState(0, LVIS_SELECTED | LVIS_FOCUSED);
    WaitShown(20000);
    // The canvas of 8,191 x 8,191 pixels counts, although the frame on it is small. The answer
    // comes without the picture being decoded.
    EXPECT_EQ(Pane.Shown().Kind, TPreviewContent::pkFailed);
    EXPECT_EQ(Pane.Shown().Text, "No preview: an image of 8,191 x 8,191 pixels is too large to show.");
    SetRowState(1, LVIS_SELECTED | LVIS_FOCUSED);
    // Has a longer limit than the others, since the decoder runs until its processor budget is
    // used up.
    WaitShown(60000);
    EXPECT_EQ(Pane.Shown().Kind, TPreviewContent::pkFailed);
    EXPECT_EQ(Pane.Shown().Text, "No preview: the image takes too long to decode.");
    // Asked for again and left at once: the next entry shows.
    SetRowState(1, LVIS_SELECTED | LVIS_FOCUSED);
    // Lets the request go out, and the pause after it lets the decoding get under way, so that
    // moving on meets a decoder at work and not one that has not started.
    Pump();
    ::Sleep(300);
    SetRowState(2, LVIS_SELECTED | LVIS_FOCUSED);
    WaitShown(20000);
    // The small picture comes up although the slow one before it was not finished: its decoding
    // neither blocks the next entry nor shows its own result over it.
    EXPECT_EQ(Pane.Shown().Kind, TPreviewContent::pkImage);
    EXPECT_EQ(Pane.PictureSize().cx, 5);
    // Closed while it decodes.
    SetRowState(1, LVIS_SELECTED | LVIS_FOCUSED);
    Pump();
    ::Sleep(300);
    // Closing while the decoder works has to take less than ten seconds. The time runs from just
    // before the window is destroyed.
    const DWORD Closing = ::GetTickCount();
    Window.reset();
    EXPECT_LT(::GetTickCount() - Closing, 10000u);
}

TEST_F(TWindowTest, EscDuringAnExtractionStopsItAndTheWindowGoesOn) {
    std::vector<Entry> Files;
    for (int I = 0; I < 400; ++I)
        Files.push_back(File(NumberedName("f", I), std::string(20000, 'z')));
    Vol Volume;
    Volume.Add(Dir("d", std::move(Files)));
    TfrmMain& Main = Start({WriteVolume("long.pak", Volume)});
    // Esc is waiting in the queue when the command starts.
    ::SetFocus(Main.livFileView);
    ::PostMessageW(Main.livFileView, WM_KEYDOWN, VK_ESCAPE, 1);
    // The key lies in the queue before the run begins, so the run's own handling of messages finds
    // it. Click returns when the run has stopped.
    Click(Main.btnExtractAll);
    EXPECT_FALSE(Main.Destroyed());
    EXPECT_EQ(Status(), W(str::ExtractionStopped));
    // The last of the 400 files is missing, which shows that the run really ended early and did
    // not just report it.
    EXPECT_FALSE(IsFile(PathOf("long") + "\\d\\f399"));
    EXPECT_EQ(BusyStates(), AllEnabled);
    EXPECT_EQ(Position(), 0);
    EXPECT_TRUE(Errors.empty());
}

TEST_F(TWindowTest, StopWhileBusyByMouseAndKeysAndTheSummaryOfACleanRun) {
    std::vector<Entry> Files;
    for (int I = 0; I < 50; ++I)
        Files.push_back(File(NumberedName("f", I), "z"));
    Vol Volume;
    Volume.Add(Dir("d", std::move(Files)));
    TfrmMain& Main = Start({WriteVolume("long.pak", Volume)});
    const std::string Root = PathOf("long");
    EXPECT_FALSE(::IsWindowVisible(Main.btnStop));
    // The bar's width while Stop is hidden. During a run it has to be smaller, as Stop takes its
    // place to the right of it.
    const int BarWidth = PlaceOf(Main.prbExtract).right - PlaceOf(Main.prbExtract).left;
    // The mouse on Stop, Space on it (it has the focus), and Esc with the
    // focus on no window (the system then sends it as a system key).
    const std::function<void()> Presses[] = {
        [&] {
            ::PostMessageW(Main.btnStop, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(5, 5));
            ::PostMessageW(Main.btnStop, WM_LBUTTONUP, 0, MAKELPARAM(5, 5));
        },
        [&] {
            ::PostMessageW(::GetFocus(), WM_KEYDOWN, VK_SPACE, 1);
            ::PostMessageW(::GetFocus(), WM_KEYUP, VK_SPACE, static_cast<LPARAM>(0xC0000001u));
        },
        [&] {
            ::SetFocus(nullptr);
            ::PostMessageW(Main.Handle(), WM_SYSKEYDOWN, VK_ESCAPE, 1);
        },
    };
    for (const auto& Press : Presses) {
        int Steps = 0;
        bool Shown = false, Focused = false, Narrower = false;
        // Acts at the second step alone: by then the run is under way and the window shows it as
        // busy, and the press is sent once. The states are noted down here because they are gone
        // when Click returns.
        Main.Session().OnExtractProgress = [&] {
            if (++Steps != 2)
                return;
            Shown = ::IsWindowVisible(Main.btnStop) != FALSE;
            Focused = ::GetFocus() == Main.btnStop;
            Narrower = PlaceOf(Main.prbExtract).right < PlaceOf(Main.btnStop).left &&
                       PlaceOf(Main.prbExtract).right - PlaceOf(Main.prbExtract).left < BarWidth;
            Press();
        };
        ::SetFocus(Main.btnExtractAll);
        Click(Main.btnExtractAll);
        // The three were set during the run; if there was no second step they are still false and
        // the test fails here.
        EXPECT_TRUE(Shown && Focused && Narrower);
        EXPECT_LT(Steps, 50);
        EXPECT_EQ(Status(), W(str::ExtractionStopped));
        EXPECT_FALSE(IsFile(Root + "\\d\\f49"));
        EXPECT_FALSE(::IsWindowVisible(Main.btnStop));
        // The focus was on Extract All before the run and moved to Stop during it, so it has to
        // come back.
        EXPECT_EQ(::GetFocus(), Main.btnExtractAll);
        EXPECT_EQ(BusyStates(), AllEnabled);
    }
    // A stop that came in the middle of a file said in the log what became
    // of that file; a clean run shows no log, and says what it wrote where,
    // beside the selection's part.
    for (const std::wstring& Log : Logs) {
        EXPECT_EQ(Log.rfind(L"Warning: Extraction stopped while writing \"", 0), 0u) << Log.size();
    }
    // Whether a stop comes in the middle of a file depends on timing, so the number of logs is not
    // fixed. It is noted down to show that the clean run adds none.
    const std::size_t LogsOfTheStops = Logs.size();
    // The function holds references to variables of the loop above, which are gone by now, so it
    // is taken off before the next run.
    Main.Session().OnExtractProgress = nullptr;
    Click(Main.btnExtractAll);
    EXPECT_TRUE(IsFile(Root + "\\d\\f49"));
    // The result has a part of its own, so the selection's text in the first part is kept.
    EXPECT_EQ(::SendMessageW(Main.stbStatus, SB_GETPARTS, 0, 0), 2);
    wchar_t Result[512] = {};
    ::SendMessageW(Main.stbStatus, SB_GETTEXTW, 1, reinterpret_cast<LPARAM>(Result));
    EXPECT_EQ(Main.Session().ResultText().rfind("50 file(s) written below", 0), 0u);
    EXPECT_EQ(std::wstring(Result), W(Main.Session().ResultText()));
    EXPECT_EQ(Logs.size(), LogsOfTheStops);
}

TEST_F(TWindowTest, ALongSortShowsStopAndEscLeavesIt) {
    std::vector<Entry> Files;
    // 7919 is a prime that does not divide 3000, so the products run through all numbers from 0 to
    // 2999 once, out of order: 0, 1919, 838 and so on. The sort has real work and the stored order
    // differs from the sorted one.
    for (int I = 0; I < 3000; ++I)
        Files.push_back(File(NumberedName("f", I * 7919 % 3000), "z"));
    Vol Volume;
    Volume.Add(Dir("many", std::move(Files)));
    TfrmMain& Main = Start({WriteVolume("many.pak", Volume)});
    SelectNode(L"many");
    const std::vector<std::wstring> Stored = Names();
    // As slow as a million names: the worker waits until the window has
    // shown the sort busy.
    Main.Session().ListWorkOffThreadRows = 0;
    Main.Session().ListWorkPatience = std::chrono::milliseconds(0);
    // Shared between the window's thread and the worker, so it is atomic; the shared pointer keeps
    // it alive as long as a key maker still holds it.
    auto Gate = std::make_shared<std::atomic<bool>>(false);
    Main.Session().List().SetNameKeys([Gate]() -> viewer::logic::TNameKeyMaker {
        // Every key waits for the gate, so the sort cannot finish before the watcher has looked at
        // the window. After that the folded name itself is the key.
        return [Gate](std::string_view Folded, std::string& Key) {
            while (!Gate->load())
                ::Sleep(1);
            Key = Folded;
        };
    });
    bool Busy = false;
    // Looks at the window while the sort runs, from the loop that keeps it alive. It first notes
    // the busy state, then posts Esc to the focused Stop button, and only then opens the gate: the
    // other way round the sort could end before the key.
    TEvery Watch([&] {
        if (!Main.Session().ListWorking())
            return true;
        // The bar's range is twice the 3,000 rows while the list is being sorted.
        Busy = ::IsWindowVisible(Main.btnStop) && ::GetFocus() == Main.btnStop &&
               !::IsWindowEnabled(Main.livFileView) && Maximum() == 6000;
        ::PostMessageW(::GetFocus(), WM_KEYDOWN, VK_ESCAPE, 1);
        Gate->store(true);
        return false;
    });
    // A click on the header of "Name", as the mouse sends it.
    HWND Header = ListView_GetHeader(Main.livFileView);
    RECT Column{};
    Header_GetItemRect(Header, 0, &Column);
    const LPARAM At = MAKELPARAM((Column.left + Column.right) / 2, (Column.top + Column.bottom) / 2);
    ::SendMessageW(Header, WM_LBUTTONDOWN, MK_LBUTTON, At);
    ::SendMessageW(Header, WM_LBUTTONUP, 0, At);
    Pump();
    EXPECT_TRUE(Gate->load());
    EXPECT_TRUE(Busy);
    // A sort that was left changes nothing: the rows keep the stored order and the header gets no
    // arrow.
    EXPECT_EQ(Names(), Stored);
    EXPECT_EQ(HeaderArrow(0), 0);
    EXPECT_FALSE(::IsWindowVisible(Main.btnStop));
    EXPECT_EQ(BusyStates(), AllEnabled);
    // Not left, it sorts.
    ::SendMessageW(Header, WM_LBUTTONDOWN, MK_LBUTTON, At);
    ::SendMessageW(Header, WM_LBUTTONUP, 0, At);
    Pump();
    // The gate is open now and the watcher has done its one run, so the same click goes through to
    // the end.
    ASSERT_FALSE(Names().empty());
    EXPECT_EQ(Names().front(), L"f0");
    EXPECT_EQ(HeaderArrow(0), HDF_SORTUP);
}

// Plays the message Windows sends when the window comes to a monitor of another scale. 144 is one
// and a half times 96, so each size has to grow by a half.
TEST_F(TWindowTest, AnotherMonitorsDpiScalesTheLayoutFontAndColumns) {
    TfrmMain& Main = Start({});
    ASSERT_EQ(Main.Dpi(), 96);
    LOGFONTW Before{};
    ::GetObjectW(reinterpret_cast<HFONT>(::SendMessageW(Main.btnExtractAll, WM_GETFONT, 0, 0)),
                 sizeof(Before), &Before);
    RECT Outer{};
    ::GetWindowRect(Main.Handle(), &Outer);
    // The system proposes a new rectangle along with the message; here it is the old one at one
    // and a half times its size, with the same corner.
    RECT Suggested{Outer.left, Outer.top, Outer.left + (Outer.right - Outer.left) * 3 / 2,
                   Outer.top + (Outer.bottom - Outer.top) * 3 / 2};
    ::SendMessageW(Main.Handle(), WM_DPICHANGED, MAKEWPARAM(144, 144), reinterpret_cast<LPARAM>(&Suggested));
    Pump();
    EXPECT_EQ(Main.Dpi(), 144);
    // The design's tree of 225 pixels gives 337.5, rounded up to 338, and the Name column of 250
    // gives 375.
    EXPECT_EQ(Main.TreeWidth(), 338);
    EXPECT_EQ(::SendMessageW(Main.livFileView, LVM_GETCOLUMNWIDTH, 0, 0), 375);
    LOGFONTW After{};
    ::GetObjectW(reinterpret_cast<HFONT>(::SendMessageW(Main.btnExtractAll, WM_GETFONT, 0, 0)), sizeof(After),
                 &After);
    EXPECT_EQ(After.lfHeight, Before.lfHeight * 3 / 2);
    // The buttons' row keeps to the bottom at the scaled distance.
    RECT Client{};
    ::GetClientRect(Main.Handle(), &Client);
    EXPECT_EQ(PlaceOf(Main.btnExtractAll).left, 12);
    // At 96 the buttons end 27 pixels above the client area's bottom (428 - 401), which scales to
    // 40.5 and is rounded up to 41.
    EXPECT_EQ(PlaceOf(Main.btnExtractAll).bottom, Client.bottom - 41);
    MINMAXINFO Limits{};
    ::SendMessageW(Main.Handle(), WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&Limits));
    EXPECT_EQ(Limits.ptMinTrackSize.x, 960);
    EXPECT_EQ(Limits.ptMinTrackSize.y, 720);
}

TEST_F(TWindowTest, FindInContentsListsTheMatchesAndOpensThePreviewAtOne) {
    TfrmMain& Main = Start({WriteVolume("s.pak", ContentSearchVolume())});
    HWND Header = ListView_GetHeader(Main.livFileView);
    // The widths before the search, to be compared after it: the added column may not change the
    // others for good.
    std::vector<LRESULT> Widths;
    for (int Column = 0; Column < 7; ++Column)
        Widths.push_back(::SendMessageW(Main.livFileView, LVM_GETCOLUMNWIDTH, Column, 0));
    // The real dialog, answered with the keys a user types: what it was
    // filled in with, then the pattern and Enter.
    std::vector<std::wstring> Asked;
    // Uses the dialog itself and plays the user. The text and the boxes are set first and Enter is
    // posted, because ShowModal blocks and handles the key in its own loop.
    Main.Hooks.ContentSearchDialog = [&](TdlgContentSearch& Dialog) {
        Asked.push_back(TextOf(Dialog.edtPattern) + L"|" +
                        std::to_wstring(::SendMessageW(Dialog.chkIgnoreCase, BM_GETCHECK, 0, 0)) + L"|" +
                        std::to_wstring(::IsWindowEnabled(Dialog.btnFind)));
        ::SetWindowTextW(Dialog.edtPattern, L"granite");
        ::SendMessageW(Dialog.chkIgnoreCase, BM_SETCHECK, BST_CHECKED, 0);
        ::PostMessageW(Dialog.edtPattern, WM_KEYDOWN, VK_RETURN, 1);
        return Dialog.ShowModal();
    };
    // Ctrl+Shift+F.
    BYTE Keys[256] = {};
    ::GetKeyboardState(Keys);
    // Press holds a single modifier, so the key state for Ctrl and Shift together is set by hand,
    // and cleared once the queue has been worked off.
    Keys[VK_CONTROL] = Keys[VK_SHIFT] = 0x80;
    ::SetKeyboardState(Keys);
    ::SetFocus(Main.livFileView);
    ::PostMessageW(Main.livFileView, WM_KEYDOWN, 'F', 1);
    Pump();
    Keys[VK_CONTROL] = Keys[VK_SHIFT] = 0;
    ::SetKeyboardState(Keys);
    // The dialog opened with an empty pattern, the box for letter case unchecked and Find
    // disabled.
    EXPECT_EQ(Asked, std::vector<std::wstring>{L"|0|0"});
    EXPECT_EQ(Names(), (std::vector<std::wstring>{L"sub\\b.txt", L"bin.dat", L"log.txt"}));
    ASSERT_EQ(Header_GetItemCount(Header), 8);
    wchar_t Caption[32] = {};
    HDITEMW Item{};
    Item.mask = HDI_TEXT;
    Item.pszText = Caption;
    Item.cchTextMax = 32;
    Header_GetItem(Header, 7, &Item);
    EXPECT_EQ(std::wstring(Caption), W(str::ColumnMatch));
    // The last column takes the lines that were found, so it needs more room than a narrow
    // default.
    EXPECT_GT(::SendMessageW(Main.livFileView, LVM_GETCOLUMNWIDTH, 7, 0), 150);
    // The match is shown as its line number and the line. In binary data there are no lines worth
    // showing, so just their number is given.
    EXPECT_EQ(Cell(0, 7), L"8: two Granite");
    EXPECT_EQ(Cell(1, 7), L"2: binary data, 1 line(s) match");
    EXPECT_EQ(Status(), L"Found in contents: 3");

    // Enter on a match opens the preview there: its line selected, two lines
    // above it at the top.
    TPreviewPane& Pane = *Main.pnlPreview;
    const auto WaitForPreview = [&] {
        for (int I = 0; I < 500 && (Pane.Busy() || ::PeekMessageW(nullptr, nullptr, 0, 0, PM_NOREMOVE));
             ++I) {
            ::Sleep(5);
            Pump();
        }
    };
    SetRowState(2, LVIS_SELECTED | LVIS_FOCUSED);
    Key(Main.livFileView, VK_RETURN);
    ASSERT_TRUE(Pane.Visible());
    WaitForPreview();
    // Reads the selected range as positions and cuts it out of the control's whole text, so the
    // check sees the words and not two numbers.
    const auto Selection = [&] {
        DWORD Start = 0, End = 0;
        ::SendMessageW(Pane.redPreview, EM_GETSEL, reinterpret_cast<WPARAM>(&Start),
                       reinterpret_cast<LPARAM>(&End));
        return WindowText(Pane.redPreview).substr(Start, End - Start);
    };
    EXPECT_EQ(Selection(), L"entry 300 the granite gate");
    EXPECT_EQ(::SendMessageW(Pane.redPreview, EM_GETFIRSTVISIBLELINE, 0, 0), 298);
    // The selection shows only where the pane has the focus: the note names the line.
    EXPECT_EQ(TextOf(Pane.lblPreviewNote), L"The first match is on line 301.");
    SetRowState(0, LVIS_SELECTED | LVIS_FOCUSED);
    WaitForPreview();
    // Moving to another match while the pane is open marks that entry's line too, without Enter.
    EXPECT_EQ(Selection(), L"two Granite");

    // A directory shown ends the matches, the columns as they were; its
    // preview marks nothing.
    SelectNode(L"sub");
    EXPECT_EQ(Names(), (std::vector<std::wstring>{L"b.txt", L"none.txt"}));
    EXPECT_EQ(Header_GetItemCount(Header), 7);
    for (int Column = 0; Column < 7; ++Column)
        EXPECT_EQ(::SendMessageW(Main.livFileView, LVM_GETCOLUMNWIDTH, Column, 0), Widths[Column]);
    SetRowState(0, LVIS_SELECTED | LVIS_FOCUSED);
    WaitForPreview();
    EXPECT_EQ(Selection(), L"");
}

TEST_F(TWindowTest, FindInContentsCancelledOrUnusableSearchesNothing) {
    TfrmMain& Main = Start({WriteVolume("s.pak", ContentSearchVolume())});
    const std::vector<std::wstring> Root = Names();
    // Enter with the pattern empty finds nothing; Esc cancels.
    std::wstring Pattern;
    // Sends Enter and then Esc. With an empty pattern Enter does nothing and Esc ends the dialog.
    // With a pattern Enter already ends it and Esc stays behind in the queue.
    Main.Hooks.ContentSearchDialog = [&](TdlgContentSearch& Dialog) {
        ::SetWindowTextW(Dialog.edtPattern, Pattern.c_str());
        ::SendMessageW(Dialog.chkRegular, BM_SETCHECK, BST_CHECKED, 0);
        ::PostMessageW(Dialog.edtPattern, WM_KEYDOWN, VK_RETURN, 1);
        ::PostMessageW(Dialog.edtPattern, WM_KEYDOWN, VK_ESCAPE, 1);
        const bool Found = Dialog.ShowModal();
        // What the second key found: nothing was left of it.
        MSG Left;
        // Takes that left-over key out of the queue, so it cannot reach the main window later and
        // act there.
        while (::PeekMessageW(&Left, Dialog.edtPattern, WM_KEYDOWN, WM_KEYDOWN, PM_REMOVE))
            ;
        return Found;
    };
    Command(ids::mmiFindInContents);
    EXPECT_EQ(Names(), Root);
    EXPECT_TRUE(Errors.empty());
    // A pattern that cannot be used says why.
    Pattern = L"gr(anite";
    Command(ids::mmiFindInContents);
    ASSERT_EQ(Errors.size(), 1u);
    EXPECT_NE(Errors[0].find("missing closing )"), std::string::npos) << Errors[0];
    // The error leaves the list as it was, and the main window is enabled again after the dialog
    // and the box.
    EXPECT_EQ(Names(), Root);
    EXPECT_TRUE(::IsWindowEnabled(Main.Handle()));
}

TEST_F(TWindowTest, FindInContentsBesideAComparisonLeavesTheColumnsAsTheyWere) {
    const std::string Old = WriteVolume("old.pak", ContentSearchVolume());
    TfrmMain& Main = Start({WriteVolume("s.pak", ContentSearchVolume())});
    HWND Header = ListView_GetHeader(Main.livFileView);
    // Fills in the pattern and answers at once, without showing the dialog: the test is about the
    // columns. Letter case counts here, so "two Granite" is no match and the first row found is
    // the binary file.
    Main.Hooks.ContentSearchDialog = [](TdlgContentSearch& Dialog) {
        ::SetWindowTextW(Dialog.edtPattern, L"granite");
        return true;
    };
    const auto Caption = [&](int Column) {
        wchar_t Text[32] = {};
        HDITEMW Item{};
        Item.mask = HDI_TEXT;
        Item.pszText = Text;
        Item.cchTextMax = 32;
        Header_GetItem(Header, Column, &Item);
        return std::wstring(Text);
    };
    // The matches, then a comparison (which shows the root again), then the
    // matches beside its change column.
    Command(ids::mmiFindInContents);
    EXPECT_EQ(Caption(7), W(str::ColumnMatch));
    // Starting the comparison ends the list of matches, so the eighth column is now the change
    // column and not a second one beside the matches.
    OpenAnswers.push_back(W(Old));
    Command(ids::mmiCompareWith);
    ASSERT_EQ(Header_GetItemCount(Header), 8);
    EXPECT_EQ(Caption(7), W(str::ColumnChange));
    Command(ids::mmiFindInContents);
    // Now both columns exist: the change column keeps index 7 and the matches follow at 8. The two
    // volumes are equal, so the row is marked "Same".
    ASSERT_EQ(Header_GetItemCount(Header), 9);
    EXPECT_EQ(Caption(8), W(str::ColumnMatch));
    EXPECT_EQ(Cell(0, 7), L"Same");
    EXPECT_EQ(Cell(0, 8), L"2: binary data, 1 line(s) match");
    // Closing the volume ends both, the comparison's bar first.
    Command(ids::mmiClose);
    // Both extra columns are gone in one step, and the last one left is the seventh of the fixed
    // columns.
    EXPECT_EQ(Header_GetItemCount(Header), 7);
    EXPECT_EQ(Caption(6), W(str::ColumnAccessed));
}

} // namespace
} // namespace olven::viewer::win32
