// The window's logic driven as a face drives it, without any window: opening
// and closing, the busy state per command, what the views show, navigation,
// find, the extract commands with their progress and stop, the copies for
// open and drag-out, the batch run.
#include "EntryPath.h"
#include "Format.h"
#include "ForwardingFileSystem.h"
#include "Messages.h"
#include "RecordingFace.h"
#include "SampleVolumes.h"
#include "Strings.h"
#include "ViewerSession.h"
#include "ViewerTables.h"
#include "WatchedTargets.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>

namespace olven::viewer::logic::test {
namespace {

// The recording face notes a switch as name, "=" and the new state. Tests compare the whole list,
// so the order of the eight is checked along with their states.
const std::vector<std::string> EightOff{
    "btnFileName=0", "trvFileView=0",   "livFileView=0",   "edtRootPath=0",
    "btnRootPath=0", "btnExtractAll=0", "btnExtractDir=0", "btnExtractSel=0",
};
const std::vector<std::string> EightOn{
    "btnFileName=1", "trvFileView=1",   "livFileView=1",   "edtRootPath=1",
    "btnRootPath=1", "btnExtractAll=1", "btnExtractDir=1", "btnExtractSel=1",
};

// Puts expected switch lists one after the other, in the order given, so that a whole command can
// be written as off, own switches, on.
std::vector<std::string> Joined(std::initializer_list<std::vector<std::string>> Parts) {
    std::vector<std::string> All;
    for (const auto& Part : Parts)
        All.insert(All.end(), Part.begin(), Part.end());
    return All;
}

using olven::test::FindVolume;

// Each test drives a real TViewerSession against a TRecordingFace, which answers the dialogs from
// queues and records what it was told. Tests act through the session's handlers and read the
// results from the face or the session.
class Session : public ::testing::Test {
protected:
    // Fixes how digits are grouped, so that the expected texts do not depend on the settings of
    // the machine.
    void SetUp() override { SetNumberFormatOverride("3;0", ","); }
    void TearDown() override {
        // The session goes first, while the face it refers to and the number format are still
        // there.
        S.reset();
        ClearNumberFormatOverride();
    }

    // Starts over: no session, a face that has seen nothing.
    void Fresh() {
        // The session refers to Face, so it has to end before Face is overwritten. The assignment
        // also drops queued answers and hooks such as OnTask.
        S.reset();
        Face = TRecordingFace();
    }
    // A session as the program starts it, the deferred load delivered.
    void Start(const std::vector<std::string>& Arguments = {}, TFileSystem& FileSystem = NativeFileSystem()) {
        // Built with the arguments and file layer of the test; nothing is loaded until the
        // deferred load below.
        S = std::make_unique<TViewerSession>(Face, Arguments, FileSystem);
        // The face needs its way back to the session before the load, which already switches
        // controls and fills views.
        Face.Session = S.get();
        // Two workers whatever the machine offers, so extractions run alike everywhere.
        S->ExtractThreads = 2;
        // Guarded runs a handler as the window would: an exception ends as an entry in Face.Errors
        // and does not leave the call.
        S->Guarded([&] { S->OnWmDoLoad(); });
    }
    // An interactive open of Path through the "..." button.
    void Open(const std::string& Path) {
        // The open dialog returns the next queued answer. With the queue empty it counts as
        // cancelled, which some tests use on purpose.
        Face.OpenAnswers.push_back(Path);
        S->Guarded([&] { S->btnFileNameClick(); });
    }
    // Opens Volume written as Name, with "out" of the test's folder as the
    // root path; returns that root.
    std::string OpenWithRoot(const Vol& Volume, const std::string& Name = "v.pak") {
        // Open first, type the root second: opening a volume sets the root path itself and would
        // overwrite a text typed before.
        Open(FTemp.Write(Name, Volume.Bytes()));
        // Just a path: the folder is not created here, so a test can tell whether an extraction
        // made it.
        const std::string Root = FTemp / "out";
        S->edtRootPathChange(Root);
        return Root;
    }
    // Finds a node by the text the tree shows. Where captions repeat, the first in the order of
    // the walk wins. The reference points into the open volume's tree, so fetch it again after a
    // refresh or another open.
    const TOlvenPakEntry& Node(const std::string& Caption) {
        const TOlvenPakEntry* Found = nullptr;
        S->Tree().ForEachNode([&](const TOlvenPakEntry& N, const TOlvenPakEntry*) {
            if (Found == nullptr && S->Tree().Caption(N) == Caption)
                Found = &N;
        });
        // A reference cannot say "none", so a wrong caption in a test ends it here with its name.
        if (Found == nullptr)
            throw std::runtime_error("no node " + Caption);
        return *Found;
    }
    void Select(const std::string& Caption) { Face.SelectNode(Node(Caption), false); }
    std::string SelectedCaption() const {
        return S->Tree().Selected() ? S->Tree().Caption(*S->Tree().Selected()) : std::string("(none)");
    }
    // Reads the name column row by row, so the result reflects the sort and filter in force, not
    // the stored order.
    std::vector<std::string> Names() const {
        std::vector<std::string> Result;
        for (int Row = 0; Row < S->List().Count(); ++Row)
            Result.push_back(S->List().CellText(Row, TListRows::colName));
        return Result;
    }
    bool Exists(const std::string& Path) const { return std::filesystem::exists(Path); }
    // True when none of the controls locked during a command was left off.
    bool AllEnabled() {
        for (TControl C : BusyControls)
            if (!Face.Enabled[C])
                return false;
        return true;
    }

    // Declared first and therefore destroyed last: the files outlive the session that may have
    // them open.
    olven::test::TempDir FTemp;
    TRecordingFace Face;
    // Declared after Face because it holds a reference to it; members are destroyed in reverse
    // order.
    std::unique_ptr<TViewerSession> S;
};

TEST_F(Session, StartWithoutArgumentsLoadsNothing) {
    Start();
    EXPECT_EQ(Face.Texts[TTextItem::edtRootPath], "");
    EXPECT_EQ(S->FileName(), "");
    EXPECT_EQ(S->Tree().Top(), nullptr);
    // Even with nothing to load, the deferred load passes once through the busy state.
    EXPECT_EQ(Face.Switches, Joined({EightOff, EightOn}));
    EXPECT_TRUE(Face.LogShows.empty() && Face.Messages.empty() && Face.Errors.empty());
    EXPECT_EQ(Face.Closes, 0);
}

TEST_F(Session, OpenShowsTheTreeSelectsTheFirstNodeAndTheStatusLine) {
    Start();
    Open(FTemp.Write("v.pak", SmallVolume().Bytes()));
    EXPECT_EQ(SelectedCaption(), "<root>");
    EXPECT_EQ(S->StatusText(), SmallVolumeStatus);
    EXPECT_EQ(Face.Texts[TTextItem::stbStatus], SmallVolumeStatus);
    // These are not in order of name: a freshly opened volume is shown unsorted.
    EXPECT_EQ(Names(), (std::vector<std::string>{"a", "x", "b"}));
    EXPECT_EQ(Face.Texts[TTextItem::edtFileName], FTemp / "v.pak");
    EXPECT_EQ(Face.Texts[TTextItem::Caption], "v.pak - Olven - PAK Viewer");
    EXPECT_TRUE(Face.LogShows.empty());
    Select("b");
    // "b" is an empty directory, so its counts are zero and the list has no rows.
    EXPECT_EQ(S->StatusText(), "Directories: 0 | Files: 0  | Bytes: 0");
    EXPECT_EQ(S->List().Count(), 0);
    // A cancelled open selects the first node again, the volume kept.
    S->btnFileNameClick();
    EXPECT_EQ(SelectedCaption(), "<root>");
    EXPECT_EQ(S->FileName(), FTemp / "v.pak");
    S->mmiCloseClick();
    EXPECT_EQ(S->Tree().Top(), nullptr);
    EXPECT_EQ(S->List().Count(), 0);
    EXPECT_EQ(S->StatusText(), "");
    EXPECT_EQ(Face.Texts[TTextItem::Caption], "Olven - PAK Viewer");
}

// Runs the list fill with 999 and 1000 children, on both sides of ListFillTrackedCount, since
// progress is reported from that count on.
TEST_F(Session, ProgressWhileFillingALargeDirectory) {
    for (int Children : {999, 1000}) {
        Fresh();
        Start();
        std::vector<olven::test::Entry> Files;
        for (int I = 0; I < Children; ++I)
            Files.push_back(File(Numbered("f", I)));
        Open(FTemp.Write("many.pak", Vol().Add(Dir("many", std::move(Files))).Bytes()));
        // Drops what opening the volume reported, so that just the fill of "many" is measured.
        Face.Progress.clear();
        Select("many");
        EXPECT_EQ(S->List().Count(), Children);
        if (Children < ListFillTrackedCount) {
            EXPECT_TRUE(Face.Progress.empty());
            continue;
        }
        // For 1000 children there are 1002 reports: positions 0 to 1000, then a closing one that
        // sets the bar back to 0.
        ASSERT_EQ(Face.Progress.size(), static_cast<std::size_t>(Children) + 2);
        for (int I = 0; I <= Children; ++I)
            EXPECT_EQ(Face.Progress[static_cast<std::size_t>(I)],
                      std::make_pair(std::int64_t{I}, std::int64_t{Children}));
        EXPECT_EQ(Face.Progress.back().first, 0);
    }
}

// A directory of Count files whose names come out of order, and another.
Vol ShuffledVolume(int Count) {
    // Stepping by 7919 modulo Count gives every number once as long as the two share no factor.
    // With 3000 the names start f0, f1919, f838, so the stored order is far from sorted yet has no
    // duplicates.
    std::vector<olven::test::Entry> Files;
    for (int I = 0; I < Count; ++I)
        Files.push_back(File(Numbered("f", (I * 7919) % Count)));
    // "few" stores b before a, so its stored order differs from the ascending one too.
    return std::move(Vol().Add(Dir("many", std::move(Files))).Add(Dir("few", {File("b"), File("a")})));
}

// Holds a worker until the test lets it go.
class TGate {
public:
    // The predicate covers both a wake-up without cause and a gate that was opened before anybody
    // waited.
    void Wait() {
        std::unique_lock<std::mutex> Lock(FMutex);
        FOpened.wait(Lock, [&] { return FOpen; });
    }
    // Once open it stays open for all later waits, so a test needs a new gate for each sort it
    // wants to hold.
    void Open() {
        {
            std::lock_guard<std::mutex> Lock(FMutex);
            FOpen = true;
        }
        FOpened.notify_all();
    }

private:
    std::mutex FMutex;
    std::condition_variable FOpened;
    bool FOpen = false;
};

TEST_F(Session, NamesAreRankedOnceForTheRowsOfADirectory) {
    Start();
    Open(FTemp.Write("many.pak", ShuffledVolume(3000).Bytes()));
    // Atomic, because the key maker can be called from worker threads.
    std::atomic<int> Keys{0};
    // SetNameKeys takes a factory that hands out the key maker; counting inside the maker counts
    // names, not sorts. The folded name itself serves as key, which gives plain byte order.
    S->List().SetNameKeys([&]() -> TNameKeyMaker {
        return [&](std::string_view Folded, std::string& Key) {
            ++Keys;
            Key = Folded;
        };
    });
    Select("many");
    S->livFileViewColumnClick(TListRows::colName);
    std::vector<std::string> Sorted = Names();
    // With the folded name as key, ascending rows must also be sorted as plain strings, since the
    // names here are lower case already.
    EXPECT_TRUE(std::is_sorted(Sorted.begin(), Sorted.end()));
    EXPECT_EQ(Sorted.size(), 3000u);
    // The other way, filter keystrokes, and back to the directory sorted:
    // the same ranks, no name keyed again.
    S->livFileViewColumnClick(TListRows::colName);
    EXPECT_EQ(Names(), std::vector<std::string>(Sorted.rbegin(), Sorted.rend()));
    S->mmiFindClick();
    // Each call stands for the field's text after a keystroke, so three filters run in a row over
    // the sorted directory.
    for (const char* Typed : {"f1", "f12", "f123"})
        S->edtFindChange(Typed);
    // The filter matches f123 and f1230 to f1239, and the eleven rows keep the descending order
    // chosen before.
    EXPECT_EQ(Names(), (std::vector<std::string>{"f1239", "f1238", "f1237", "f1236", "f1235", "f1234",
                                                 "f1233", "f1232", "f1231", "f1230", "f123"}));
    S->CloseFind();
    Select("few");
    EXPECT_EQ(Names(), (std::vector<std::string>{"b", "a"}));
    Select("many");
    EXPECT_EQ(Names().front(), Sorted.back());
    // 3000 names of "many" and 2 of "few", although both directions, three filters and a return to
    // the directory came in between.
    EXPECT_EQ(Keys.load(), 3000 + 2);
    // A volume read anew ranks its own entries (the root's two rows first).
    S->mmiRefreshClick();
    // The first volume cost 3000 + 2 keys. The refresh adds the root's 2 rows and the 3000 of
    // "many", which is selected again; "few" has not been entered since.
    EXPECT_EQ(Keys.load(), 2 * 3000 + 2 + 2);
    // The same with a collation that compares: asked once per directory.
    std::vector<std::size_t> Asked;
    // A collation receives the folded names of a directory and returns a comparison of two indexes
    // into them. The size noted for each request shows which directory asked.
    S->List().SetCollation([&](const std::vector<std::string>& Folded) -> TNameCompare {
        Asked.push_back(Folded.size());
        return [&Folded](std::size_t A, std::size_t B) { return Folded[A].compare(Folded[B]); };
    });
    Select("few");
    Select("many");
    S->livFileViewColumnClick(TListRows::colName);
    S->livFileViewColumnClick(TListRows::colName);
    Select("few");
    Select("many");
    // "few" asked with 2 names and "many" with 3000, once each, although both were entered twice
    // and the sort was changed in between.
    EXPECT_EQ(Asked, (std::vector<std::size_t>{2, 3000}));
    EXPECT_EQ(Names(), Sorted);
}

// Holds the sort's workers at a gate while an action runs in the window, which makes the moment of
// "during the sort" certain. The cases are Esc, typing a filter, entering a directory and closing
// the window.
TEST_F(Session, ALongSortShowsItsProgressAndEscLeavesIt) {
    Start();
    Open(FTemp.Write("many.pak", ShuffledVolume(3000).Bytes()));
    Select("many");
    // The order to which a sort that was left has to return.
    const std::vector<std::string> Stored = Names();
    // A threshold of zero rows sends the work off the window's thread even for the small lists of
    // a test.
    S->ListWorkOffThreadRows = 0;
    // With no patience the busy state shows at once and does not depend on how fast the machine
    // sorts.
    S->ListWorkPatience = std::chrono::milliseconds(0);
    auto Gate = std::make_shared<TGate>();
    // The factory reads Gate when a sort begins, and the maker keeps its own copy of the pointer.
    // A later sort thus gets the new gate, while workers of an earlier one still hold theirs.
    S->List().SetNameKeys([&]() -> TNameKeyMaker {
        return [Gate](std::string_view Folded, std::string& Key) {
            Gate->Wait();
            Key = Folded;
        };
    });
    // What the face is told once the window's events run during the sort.
    std::vector<std::string> Seen;
    // The action for the next busy moment. It runs once; a test sets it again before each sort.
    std::function<void()> WhileBusy;
    Face.OnTask = [&] {
        // Tasks also run outside a sort, and several may run within one, so this passes unless
        // work is going on and an action is waiting.
        if (!S->ListWorking() || !WhileBusy)
            return;
        Seen.push_back(std::string(Face.Enabled[TControl::livFileView] ? "list on" : "list off") +
                       (Face.Enabled[TControl::actStopExtract] ? ", Esc on" : ", Esc off"));
        // Taken out and cleared before the call: the action may make the face run tasks again,
        // which would otherwise start it a second time.
        std::function<void()> Now = std::move(WhileBusy);
        WhileBusy = nullptr;
        Now();
        // The gate opens after the action, so the sort cannot finish before the window has acted.
        Gate->Open();
    };
    Face.Switches.clear();
    Face.Progress.clear();
    WhileBusy = [&] { EXPECT_TRUE(S->EscapeKey()); };
    S->livFileViewColumnClick(TListRows::colName);
    EXPECT_EQ(Seen, std::vector<std::string>{"list off, Esc on"});
    EXPECT_EQ(Names(), Stored);
    // A sort that was left also gives up its column, so the header does not claim an order the
    // rows lack.
    EXPECT_EQ(S->List().SortColumn(), TListRows::NoSort);
    // The list work has the same switches as an extraction: the eight off, Esc's stop on and off,
    // the eight on again.
    EXPECT_EQ(Face.Switches, Joined({EightOff, {"actStopExtract=1", "actStopExtract=0"}, EightOn}));
    ASSERT_FALSE(Face.Progress.empty());
    // The maximum is twice the number of rows: 3000 rows make 6000.
    EXPECT_EQ(Face.Progress.front(), std::make_pair(std::int64_t{0}, std::int64_t{6000}));
    EXPECT_EQ(Face.Progress.back().first, 0);
    EXPECT_FALSE(S->ListWorking());

    // Typed meanwhile, the filter takes the sorted rows.
    Gate = std::make_shared<TGate>();
    // The find field is opened before the sort, so that the typing falls in the middle of it.
    S->mmiFindClick();
    WhileBusy = [&] { S->edtFindChange("f299"); };
    S->livFileViewColumnClick(TListRows::colName);
    // The eleven matches are in ascending order, so the filter was applied to the finished sort
    // and did not cancel it.
    EXPECT_EQ(Names(), (std::vector<std::string>{"f299", "f2990", "f2991", "f2992", "f2993", "f2994", "f2995",
                                                 "f2996", "f2997", "f2998", "f2999"}));
    S->CloseFind();

    // Entering a directory while sorted: left, its rows in stored order.
    Select("few");
    EXPECT_EQ(S->List().SortColumn(), TListRows::colName);
    // Without this the kept ranks of "many" would be used again and no worker would reach the
    // gate.
    S->List().ForgetRanks();
    Gate = std::make_shared<TGate>();
    WhileBusy = [&] { S->actStopExtractClick(); };
    Select("many");
    EXPECT_EQ(Names(), Stored);
    // Leaving the sort of one directory drops the sort column for the session, though "few" had
    // been shown sorted.
    EXPECT_EQ(S->List().SortColumn(), TListRows::NoSort);

    // Closing the window meanwhile leaves the sort and closes it.
    Gate = std::make_shared<TGate>();
    WhileBusy = [&] { Face.CloseWindow(); };
    S->livFileViewColumnClick(TListRows::colName);
    // The close asked for during the sort is carried out once the sort has been left.
    EXPECT_EQ(Face.Closes, 1);
    EXPECT_EQ(Names(), Stored);
    // The hook refers to locals of this test, so what is still queued runs while they exist.
    Face.RunPending();
}

// Words are broken where the line no longer fits, after a separator if possible, otherwise between
// characters. Text that has spaces to wrap at is left to the box.
TEST(BoxText, LongWordsBreakAfterSeparatorsIntoLinesThatFit) {
    // Counts bytes, not characters: in the row of six two-byte letters five of them fill a line.
    // In the long path "C:\out\" has 7, "data\" more would make 12, so the break falls between
    // them.
    const auto Ten = [](std::string_view Line) { return Line.size() <= 10; };
    const struct {
        const char* Text;
        const char* Broken;
    } Cases[] = {
        {"short words stay as they are", "short words stay as they are"},
        {"Cannot create C:\\out\\data\\maps\\island.map now",
         "Cannot create C:\\out\\\ndata\\maps\\\nisland.map now"},
        {"/home/user/a-very-long-name", "/home/\nuser/\na-very-lon\ng-name"},
        {"abcdefghijklmnopqrstuvwxyz", "abcdefghij\nklmnopqrst\nuvwxyz"},
        // Characters stay whole.
        {"\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9",
         "\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\n\xc3\xa9"},
        {"line one\n\"C:\\x\\yyyyyyyyyyyy\"", "line one\n\"C:\\x\\\nyyyyyyyyyy\nyy\""},
    };
    for (const auto& Case : Cases)
        EXPECT_EQ(BreakLongWords(Case.Text, Ten), Case.Broken) << Case.Text;
    // Nothing fits: a character a line, never an endless loop.
    EXPECT_EQ(BreakLongWords("abc", [](std::string_view) { return false; }), "a\nb\nc");
}

// None of these volumes exists, so each open fails; the root path is still worked out from the
// name, which keeps disk contents out of the test.
TEST_F(Session, RootPathFollowsTheVolume) {
    Start();
    // Relative names without separators: the same on every platform.
    S->edtRootPathChange("anything");
    Open("images.pak");
    EXPECT_EQ(S->RootPath(), "images");
    EXPECT_EQ(Face.Texts[TTextItem::edtRootPath], "images");
    Open("sound.pak");
    EXPECT_EQ(S->RootPath(), "sound");
    S->mmiCloseClick();
    EXPECT_EQ(S->RootPath(), "");
    EXPECT_EQ(S->FileName(), "");
    // After close the root path comes from the new volume alone.
    S->edtRootPathChange("kept");
    Open("music.pak");
    // With no previous volume after the close, "kept" is not used as a parent folder; the name
    // alone gives the root.
    EXPECT_EQ(S->RootPath(), "music");
    // A volume that failed to load still counts as the previous one.
    EXPECT_EQ(Face.LogShows.size(), 3u);
    S->mmiRecentClick("images.pak");
    EXPECT_EQ(S->RootPath(), "images");
    // With folders, in the separators of the platform the session runs on.
    const std::string Sep(1, NativePaths.Separator);
    // The last folder matches the volume opened before in spite of its case and the trailing
    // separator, so it is replaced and "out" kept.
    S->edtRootPathChange("out" + Sep + "IMAGES" + Sep);
    Open("game" + Sep + "sound.pak");
    EXPECT_EQ(S->RootPath(), "out" + Sep + "sound");
    S->mmiCloseClick();
    // Closing removes the volume's own folder and leaves the one above it.
    EXPECT_EQ(S->RootPath(), "out");
}

// Reads another file in place of one volume: the volume as it is after a
// change on disk, without writing a file that is open (Windows refuses that).
class TSwappedVolume : public TForwardingFileSystem {
public:
    using TForwardingFileSystem::TForwardingFileSystem;
    // Paths are compared as written. While Instead is empty, Volume itself is read.
    std::string Volume, Instead;
    std::unique_ptr<TReadFile> OpenRead(const std::string& Path, TErrorCode& Error) override {
        return Next().OpenRead(Path == Volume && !Instead.empty() ? Instead : Path, Error);
    }
};

TEST_F(Session, RefreshReadsTheVolumeAnewAtTheSamePlace) {
    // Wraps the native file layer and is handed to Start, so the session reads the volume through
    // it.
    TSwappedVolume FileSystem(NativeFileSystem());
    Start({}, FileSystem);
    FileSystem.Volume = FTemp.Write("r.pak", FindVolume().Bytes());
    Open(FileSystem.Volume);
    Select("old");
    // From here on the same path delivers other bytes: the volume as before plus new.txt.
    FileSystem.Instead = FTemp.Write("r2.pak", FindVolume().Add(File("new.txt", "n")).Bytes());
    S->mmiRefreshClick();
    EXPECT_EQ(SelectedCaption(), "old");
    // Three entries before and one added, which shows that the bytes were read anew and not just
    // the view redrawn.
    EXPECT_EQ(S->Volume().Root().Count(), 4);
    EXPECT_EQ(S->FileName(), FileSystem.Volume);
    // A place the new tree no longer has leaves the first node selected.
    Select("sound");
    // This version has "textures" alone, so the place of "sound", second in the root, leads
    // nowhere.
    FileSystem.Instead = FTemp.Write("r3.pak", Vol().Add(Dir("textures")).Bytes());
    S->mmiRefreshClick();
    EXPECT_EQ(SelectedCaption(), "<root>");
    S->mmiCloseClick();
    S->mmiRefreshClick(); // nothing open: nothing to read
    EXPECT_EQ(S->Tree().Top(), nullptr);
}

TEST_F(Session, TreePlaceLeadsBackToItsEntryOrToNone) {
    Start();
    Open(FTemp.Write("p.pak", FindVolume().Bytes()));
    const TOlvenPakEntry& Root = S->Volume().Root();
    const TOlvenPakEntry* Old = Root.Items(0)->Items(2); // textures/old
    // The place is read from the entry upwards: "old" is item 2 of "textures", which is item 0 of
    // the root, hence {2, 0}.
    EXPECT_EQ(TreePlaceOf(Old), (std::vector<std::int32_t>{2, 0}));
    EXPECT_EQ(EntryAtTreePlace(Root, TreePlaceOf(Old)), Old);
    // The root and no entry at all both give the empty place, which leads back to the root.
    EXPECT_TRUE(TreePlaceOf(&Root).empty());
    EXPECT_TRUE(TreePlaceOf(nullptr).empty());
    EXPECT_EQ(EntryAtTreePlace(Root, {}), &Root);
    // Past the items of a level, below a file, or no index at all.
    const std::vector<std::vector<std::int32_t>> Lost{{0, 3}, {0, 0, 0}, {-1}};
    // Read from the back: {0, 3} asks for a fourth item of the root, which has three; {0, 0, 0}
    // asks for an item below the first file of "textures"; -1 is below the range.
    for (const auto& Place : Lost)
        EXPECT_EQ(EntryAtTreePlace(Root, Place), nullptr) << Place.size();
}

TEST_F(Session, CaptionNamesOnlyAnOpenVolume) {
    Start();
    Open(FTemp.Write("good.pak", SmallVolume().Bytes()));
    EXPECT_EQ(Face.Texts[TTextItem::Caption], "good.pak - Olven - PAK Viewer");
    // After a failed open the file name remains, so the user can see what was tried, but the
    // caption drops the volume.
    Open(FTemp / "missing.pak");
    EXPECT_EQ(Face.Texts[TTextItem::Caption], "Olven - PAK Viewer");
    EXPECT_EQ(S->FileName(), FTemp / "missing.pak");
}

// A volume from the command line is taken when it loads. Otherwise the file name stays empty,
// unlike after a failed open by hand, and no log or box appears.
TEST_F(Session, CommandLineOpen) {
    const std::string Volume = FTemp.Write("cl.pak", SmallVolume().Bytes());
    const struct {
        std::vector<std::string> Arguments;
        std::string FileName;
        std::string RootPath;
    } Cases[] = {
        {{Volume}, Volume, olven::WithoutExtension(Volume, NativeExtensionSeparators)},
        {{Volume, "D:out"}, Volume, "D:out"},
        {{FTemp / "missing.pak", "r"}, "", "r"},
        {{FTemp.Path()}, "", FTemp.Path()}, // a folder is no volume
        {{"--Extract-All", Volume}, "", Volume},
    };
    // Fresh and Start for each row: arguments are taken when a session is built and have no second
    // chance.
    for (const auto& C : Cases) {
        Fresh();
        Start(C.Arguments);
        EXPECT_EQ(S->FileName(), C.FileName) << C.Arguments[0];
        EXPECT_EQ(Face.Texts[TTextItem::edtRootPath], C.RootPath) << C.Arguments[0];
        // Ties the tree to the file name: a tree is there exactly when a volume was accepted.
        EXPECT_EQ(S->Tree().Top() != nullptr, !C.FileName.empty());
        EXPECT_TRUE(Face.LogShows.empty() && Face.Messages.empty());
        EXPECT_EQ(Face.Closes, 0);
    }
}

TEST_F(Session, LogShowsTheLastOperationsLinesOnly) {
    Start();
    // A volume with a version the loader refuses, which gives a log with an error in it.
    const std::string Bad = FTemp.Write("bad.pak", Vol().Version(7).Bytes());
    const std::string Good = FTemp.Write("good.pak", SmallVolume().Bytes());
    Open(Bad);
    ASSERT_EQ(Face.LogShows.size(), 1u);
    ASSERT_FALSE(Face.LogShows[0].empty());
    EXPECT_EQ(Face.LogShows[0][0].rfind("Error: ", 0), 0u) << Face.LogShows[0][0];
    Open(Good);
    EXPECT_EQ(Face.LogShows.size(), 1u);
    // A successful open has cleared the lines of the failed one and had none to add, so no dialog
    // came up either.
    EXPECT_TRUE(S->Log().empty());
    Open(Bad);
    EXPECT_EQ(Face.LogShows.size(), 2u);
    // The second failure shows the same lines as the first, not both sets together.
    EXPECT_EQ(Face.LogShows[1], Face.LogShows[0]);
    S->mmiCloseClick();
    EXPECT_TRUE(S->Log().empty());
    EXPECT_EQ(Face.LogShows.size(), 2u);
    const struct {
        int Kind;
        const char* Line;
    } Kinds[] = {{1, "Error: a %s"}, {2, "Warning: a %s"}, {3, "Hint: a %s"}, {0, "a %s"}, {4, "a %s"}};
    // Kinds 1 to 3 get a prefix, others none. The "%s" comes out as it went in, so a message is
    // taken as text and not as a format.
    for (const auto& K : Kinds) {
        S->ResetLog();
        S->VolumeMessage(K.Kind, "a %s");
        EXPECT_EQ(S->Log(), std::vector<std::string>{K.Line});
    }
}

// What each command switches, in order: the eight controls off and on
// around it, and Esc's stop only while an extraction runs.
TEST_F(Session, BusyStatePerCommand) {
    const std::string Volume = FTemp.Write("v.pak", ExtractVolume().Bytes());
    // What the extracting commands share: Esc's stop is switched inside the span in which the
    // eight are off.
    const std::vector<std::string> Extraction =
        Joined({EightOff, {"actStopExtract=1", "actStopExtract=0"}, EightOn});
    const struct {
        const char* What;
        // Session and face come as parameters because a new session is built for each row.
        std::function<void(TViewerSession&, TRecordingFace&)> Run;
        std::vector<std::string> Switches;
    } Cases[] = {
        {"open",
         [&](TViewerSession& V, TRecordingFace& F) {
             F.OpenAnswers.push_back(Volume);
             V.btnFileNameClick();
         },
         Joined({EightOff, EightOn})},
        {"cancelled open", [](TViewerSession& V, TRecordingFace&) { V.mmiOpenClick(); },
         Joined({EightOff, EightOn})},
        {"recent volume", [&](TViewerSession& V, TRecordingFace&) { V.mmiRecentClick(Volume); },
         Joined({EightOff, EightOn})},
        {"close", [](TViewerSession& V, TRecordingFace&) { V.mmiCloseClick(); }, {}},
        {"root path picker", [](TViewerSession& V, TRecordingFace&) { V.btnRootPathClick(); }, {}},
        {"extract all", [](TViewerSession& V, TRecordingFace&) { V.btnExtractAllClick(); }, Extraction},
        {"extract directory", [](TViewerSession& V, TRecordingFace&) { V.btnExtractDirClick(); }, Extraction},
        {"extract selected, none", [](TViewerSession& V, TRecordingFace&) { V.btnExtractSelClick(); },
         Extraction},
        {"open an entry",
         [](TViewerSession& V, TRecordingFace& F) {
             F.Current = 1;
             V.livFileViewDblClick();
         },
         Extraction},
    };
    // Each row starts over with the volume open and a root path set, so the commands find the same
    // situation.
    for (const auto& C : Cases) {
        Fresh();
        Start();
        Open(Volume);
        S->edtRootPathChange(FTemp / "out");
        // Removes the switches of Start and Open; what is left belongs to the command.
        Face.Switches.clear();
        // Stays true for commands without progress steps, so it says something for the extracting
        // rows alone.
        bool BusyMeanwhile = true;
        // Called during the run. Besides Extracting it looks at one control that must be off and
        // the one that must be on.
        S->OnExtractProgress = [&] {
            BusyMeanwhile = BusyMeanwhile && S->Extracting() && !Face.Enabled[TControl::btnExtractAll] &&
                            Face.Enabled[TControl::actStopExtract];
        };
        S->Guarded([&] { C.Run(*S, Face); });
        // The row without selected rows expects the same switches as a real extraction, so the
        // busy state does not depend on finding work.
        EXPECT_EQ(Face.Switches, C.Switches) << C.What;
        EXPECT_TRUE(BusyMeanwhile) << C.What;
        EXPECT_TRUE(AllEnabled()) << C.What;
        EXPECT_FALSE(S->Extracting());
        EXPECT_TRUE(Face.Errors.empty()) << C.What << ": " << (Face.Errors.empty() ? "" : Face.Errors[0]);
    }
}

// Runs each command from the same start and checks three things: the steps of the bar, the files
// that must exist and those that must not.
TEST_F(Session, ExtractCommands) {
    const std::vector<std::string> All{"data/a.txt", "data/sub/b.txt", "top.txt", "z.bin"};
    const struct {
        const char* What;
        const char* Node;
        std::vector<int> Rows;
        // A pointer to the handler, so that the same body serves every row.
        void (TViewerSession::*Command)();
        // Files below what was chosen; directories do not count. Rows 2 and 0 are z.bin and "data"
        // with two files, which makes 3.
        std::int64_t Maximum;
        std::vector<std::string> Present, Absent;
    } Cases[] = {
        {"all", "<root>", {}, &TViewerSession::btnExtractAllClick, 4, All, {}},
        {"directory of the root", "<root>", {}, &TViewerSession::btnExtractDirClick, 4, All, {}},
        {"directory data",
         "data",
         {},
         &TViewerSession::btnExtractDirClick,
         2,
         {"data/a.txt", "data/sub/b.txt"},
         {"top.txt", "z.bin"}},
        {"selected, list order",
         "<root>",
         {2, 0},
         &TViewerSession::btnExtractSelClick,
         3,
         {"data/a.txt", "data/sub/b.txt", "z.bin"},
         {"top.txt"}},
    };
    for (const auto& C : Cases) {
        // Files left from the row before would satisfy Present and break Absent.
        std::filesystem::remove_all(FTemp / "out");
        Fresh();
        Start();
        const std::string Root = OpenWithRoot(ExtractVolume());
        Select(C.Node);
        Face.Rows = C.Rows;
        std::vector<std::int64_t> Steps;
        // Reads the report that was made last, so Steps holds the position at each progress step.
        S->OnExtractProgress = [&] { Steps.push_back(Face.Progress.back().first); };
        Face.Progress.clear();
        S->Guarded([&] { ((*S).*C.Command)(); });
        EXPECT_TRUE(Face.Messages.empty() && Face.Errors.empty() && Face.LogShows.empty()) << C.What;
        ASSERT_FALSE(Face.Progress.empty());
        // The final report sets the position to 0 but keeps the maximum of the run.
        EXPECT_EQ(Face.Progress.back(), std::make_pair(std::int64_t{0}, C.Maximum)) << C.What;
        std::vector<std::int64_t> Expected;
        for (std::int64_t I = 1; I <= C.Maximum; ++I)
            Expected.push_back(I);
        // The steps come as 1, 2, 3 and so on without gaps or repeats, although two workers
        // extract.
        EXPECT_EQ(Steps, Expected) << C.What;
        for (const std::string& P : C.Present)
            EXPECT_TRUE(Exists(Root + "/" + P)) << C.What << ": " << P;
        for (const std::string& P : C.Absent)
            EXPECT_FALSE(Exists(Root + "/" + P)) << C.What << ": " << P;
        EXPECT_EQ(olven::test::ReadFileBytes(Root + "/data/a.txt"), "alpha");
    }
}

// Without a volume each command stops at its check. That ends before the log is cleared, so an
// earlier line survives.
TEST_F(Session, ChecksShowTheirBoxAndKeepTheLog) {
    const struct {
        void (TViewerSession::*Command)();
        const char* Box;
    } Cases[] = {
        {&TViewerSession::btnExtractAllClick, "Nothing to do."},
        {&TViewerSession::btnExtractDirClick, "No directory selected."},
        {&TViewerSession::btnExtractSelClick, "No entry selected."},
    };
    for (const auto& C : Cases) {
        Fresh();
        Start();
        // Puts a line in the log that a command getting as far as its run would remove.
        S->VolumeMessage(2, "kept");
        ((*S).*C.Command)();
        EXPECT_EQ(Face.Messages, std::vector<std::string>{C.Box});
        EXPECT_EQ(S->Log(), std::vector<std::string>{"Warning: kept"});
        EXPECT_TRUE(Face.LogShows.empty());
        EXPECT_TRUE(AllEnabled());
    }
    // Only empty directories selected: nothing to do; the whole root holds
    // them and extracts them.
    Fresh();
    Start();
    // Directories without a single file in them, one nested in another.
    const std::string Root = OpenWithRoot(Vol().Add(Dir("e1")).Add(Dir("e2", {Dir("e3")})));
    Face.Rows = {0, 1};
    S->btnExtractSelClick();
    EXPECT_EQ(Face.Messages, std::vector<std::string>{"Nothing to do."});
    // The refused command has not even made the root folder.
    EXPECT_FALSE(Exists(Root));
    S->btnExtractAllClick();
    EXPECT_TRUE(Exists(Root + "/e2/e3"));
    // Still the one box from before: extracting the whole root does not call empty directories
    // nothing.
    EXPECT_EQ(Face.Messages.size(), 1u);
}

TEST_F(Session, DeletionWarningShowsTheLogAfterTheRun) {
    Start();
    // A deletion marker whose target is not on disk yields a warning, and the log dialog comes up
    // once the run is over.
    OpenWithRoot(Vol().Add(File("gone").Deleted()));
    S->btnExtractAllClick();
    ASSERT_EQ(Face.LogShows.size(), 1u);
    ASSERT_EQ(Face.LogShows[0].size(), 1u);
    EXPECT_EQ(Face.LogShows[0][0].rfind("Warning: ", 0), 0u);
}

TEST_F(Session, ErrorInTheMiddleOfExtractAll) {
    Start();
    const std::string Root =
        OpenWithRoot(Vol().Add(File("a", "1")).Add(Dir("b", {File("c", "2")})).Add(File("d", "3")));
    // A file where the directory b must go.
    std::filesystem::create_directories(Root);
    { std::ofstream(Root + "/b") << "in the way"; }
    // The exception leaves the handler, and Guarded turns it into the error box checked below.
    S->Guarded([&] { S->btnExtractAllClick(); });
    ASSERT_EQ(Face.Errors.size(), 1u);
    EXPECT_EQ(Face.ErrorCaptions[0], "Olven - PAK Viewer");
    EXPECT_TRUE(Face.LogShows.empty());
    EXPECT_TRUE(Exists(Root + "/a"));
    // The run ends at the failure: what follows in the volume is not written, and what came before
    // stays.
    EXPECT_FALSE(Exists(Root + "/d"));
    EXPECT_TRUE(AllEnabled());
    EXPECT_EQ(Face.Progress.back().first, 0);
}

Vol FiveFileVolume() {
    std::vector<olven::test::Entry> Files;
    // Five files f0 to f4 in one directory, so a count of steps tells which files are done.
    for (int I = 0; I < 5; ++I)
        Files.push_back(File(Numbered("f", I), "x"));
    return std::move(Vol().Add(Dir("d", std::move(Files))));
}

TEST_F(Session, EscStopsAnExtractionAfterTheCurrentFile) {
    Start();
    const std::string Root = OpenWithRoot(FiveFileVolume());
    int Steps = 0;
    S->OnExtractProgress = [&] {
        // At the second step f0 and f1 are written, so the stop must come before f2.
        if (++Steps == 2) {
            EXPECT_TRUE(S->EscapeKey());
        }
    };
    S->btnExtractAllClick();
    // No step follows the key, though two workers are in use.
    EXPECT_EQ(Steps, 2);
    EXPECT_TRUE(Exists(Root + "/d/f1"));
    EXPECT_FALSE(Exists(Root + "/d/f2"));
    EXPECT_EQ(S->StatusText(), "Extraction stopped.");
    EXPECT_TRUE(Face.Errors.empty() && Face.Messages.empty());
    EXPECT_TRUE(AllEnabled() && !S->Extracting());
    // Checked apart from AllEnabled, since Esc's stop must end switched off while the eight end
    // switched on.
    EXPECT_FALSE(Face.Enabled[TControl::actStopExtract]);
    EXPECT_EQ(Face.Progress.back().first, 0);
    // Esc without an extraction stops nothing, and the next run is whole.
    S->actStopExtractClick();
    S->OnExtractProgress = nullptr;
    S->btnExtractAllClick();
    EXPECT_TRUE(Exists(Root + "/d/f4"));
    // Lets the window's queue empty before the locals the hook used are gone.
    Face.RunPending();
}

TEST_F(Session, ExtractCommandsSayWhatTheyWroteWhere) {
    Start();
    const std::string Root = OpenWithRoot(FiveFileVolume());
    // The summary names the folder by its full path, so the expected texts need that form too.
    const std::string Where = NativeFileSystem().FullPath(Root);
    const std::string Written = Format(str::ExtractFinished, {"5", Where});
    // The directory "d" holds all five files, so this extracts as many as the whole volume would.
    Select("d");
    S->btnExtractDirClick();
    EXPECT_EQ(S->ResultText(), Written);
    EXPECT_EQ(Face.Texts[TTextItem::stbResult], Written);
    // The summary replaces what the log held before and is its one line after a clean run.
    EXPECT_EQ(S->Log(), std::vector<std::string>{Written});
    EXPECT_TRUE(Face.LogShows.empty()); // the summary alone opens no dialog
    int Steps = 0;
    S->OnExtractProgress = [&] {
        if (++Steps == 2)
            S->actStopExtractClick();
    };
    S->btnExtractAllClick();
    // Said once in the status bar: the selection's panel says it stopped,
    // the panel beside it how far it came; the log's line says both.
    EXPECT_EQ(S->StatusText(), str::ExtractionStopped);
    // 2 of 5 counts this run alone; the five files from the first extraction are still on disk and
    // do not add to it.
    EXPECT_EQ(S->ResultText(), Format(str::ExtractStoppedWritten, {"2", "5", Where}));
    EXPECT_EQ(Face.Texts[TTextItem::stbResult], S->ResultText());
    EXPECT_EQ(S->Log().back(), Format(str::ExtractStoppedCount, {"2", "5", Where}));
    // A copy to open is no extract command: no summary; a new volume clears it.
    S->OnExtractProgress = nullptr;
    Face.SelectRow(0);
    S->livFileViewOpen(*S->List().Entry(0));
    // Opening an entry extracts too, and clears the result of the command before it.
    EXPECT_EQ(S->ResultText(), "");
    S->btnExtractAllClick();
    Open(FTemp.Write("other.pak", FiveFileVolume().Bytes()));
    EXPECT_EQ(Face.Texts[TTextItem::stbResult], "");
}

// Presses Esc in the window as a file is created, and lets the extraction
// go on only once the window has handled the key.
void PressEscAndWait(TRecordingFace& Face, TViewerSession& Session) {
    // These live on the worker's stack, and the posted task refers to them, so this function must
    // not return before the task is through with them.
    std::mutex Mutex;
    std::condition_variable Pressed;
    bool Done = false;
    Face.PostToWindow([&] {
        EXPECT_TRUE(Session.EscapeKey());
        // Notified with the lock still held: the waiter cannot wake, return and destroy the
        // condition variable before the call has finished.
        std::lock_guard<std::mutex> Lock(Mutex);
        Done = true;
        Pressed.notify_all();
    });
    std::unique_lock<std::mutex> Lock(Mutex);
    // The flag covers a key handled before the wait began. Called on the thread that runs the
    // window's tasks, this would wait forever.
    Pressed.wait(Lock, [&] { return Done; });
}

// Esc in the middle of a file: that file goes again and the log says so, so
// that the files on disk are the ones the summary counts.
TEST_F(Session, EscWhileAFileIsWrittenLeavesTheFilesTheSummaryCounts) {
    // Keeps the hook quiet while the test sets up; it is set just before the extraction.
    bool Hold = false;
    // The hook runs as a target file is created, which puts the key between creating f2 and
    // finishing it.
    olven::test::TWatchedTargets FileSystem(
        [&](olven::test::TWatchedTargets::TCall Call, const TTargetPath& Path) {
            if (Hold && Call == olven::test::TWatchedTargets::TCall::CreateFile &&
                olven::test::TWatchedTargets::EndsWith(Path, "f2"))
                PressEscAndWait(Face, *S);
        });
    Start({}, FileSystem);
    const std::string Root = OpenWithRoot(FiveFileVolume());
    Hold = true;
    S->btnExtractAllClick();
    EXPECT_TRUE(Exists(Root + "/d/f1"));
    // f2 was begun when the key came, so it is removed again; f0 and f1 are the two the summary
    // counts.
    EXPECT_FALSE(Exists(Root + "/d/f2"));
    EXPECT_FALSE(Exists(Root + "/d/f3"));
    EXPECT_EQ(S->StatusText(), "Extraction stopped.");
    const std::string Removed =
        "Warning: " +
        Format(str::ExtractStoppedRemoved,
               {NativeFileSystem().FullPath(Root + PathSeparator + "d" + PathSeparator + "f2")});
    // The warning about the removed file stands before the summary, and the summary counts the
    // files left.
    EXPECT_EQ(S->Log(),
              (std::vector<std::string>{
                  Removed, Format(str::ExtractStoppedCount, {"2", "5", NativeFileSystem().FullPath(Root)})}));
    ASSERT_EQ(Face.LogShows.size(), 1u);
    // The dialog has the warning without the summary, which is added to the log after the lines
    // shown.
    EXPECT_EQ(Face.LogShows[0], std::vector<std::string>{Removed});
    Face.RunPending();
}

// An entry whose stream holds more than its Size: written as stored, and
// named in the log after the run's other lines, before the summary.
TEST_F(Session, DataThatDoesNotCheckIsNamedInTheLogAfterTheOtherLines) {
    Start();
    // Far more data than the entry will claim to have.
    std::string Content(16044, 'x');
    // The squares modulo 23 give letters from a to w in a varying pattern, so the stream is not
    // one long run of the same byte.
    for (std::size_t I = 0; I < Content.size(); ++I)
        Content[I] = static_cast<char>('a' + I * I % 23);
    const std::string Root = OpenWithRoot(
        Vol().Add(Dir("d", {File("longer", Content).Compressed().Size(227), File("gone").Deleted()})));
    S->btnExtractAllClick();
    // The warning about the missing target comes first although its entry is stored second: failed
    // checks are named when the other lines are done.
    const std::vector<std::string> Problems{
        Format(str::LogWarning, {Format(str::DeletionTargetMissing, {"gone"})}),
        Format(str::LogWarning,
               {Format(str::ExtractDataDoesNotCheck, {"d\\longer", "Stream holds more than 227 bytes"})})};
    ASSERT_EQ(Face.LogShows.size(), 1u);
    EXPECT_EQ(Face.LogShows[0], Problems);
    // One file counts as written: the entry with surplus data is included, the deletion marker is
    // not.
    EXPECT_EQ(S->Log().back(), Format(str::ExtractFinished, {"1", NativeFileSystem().FullPath(Root)}));
    // Output ends at the stated size; the surplus of the stream is reported and not written.
    EXPECT_EQ(std::filesystem::file_size(Root + "/d/longer"), 227u);
}

// An access letter on a label leads to the button beside it. Alt+F is wanted by the File menu as
// well, so the button gets it first and the menu when the button has the focus or is off.
TEST(AccessKeys, TheLabelsLettersMoveToTheirButtonsAndTheFileMenuKeepsItsOwn) {
    EXPECT_EQ(AccessLetter("&File name:"), 'f');
    EXPECT_EQ(AccessLetter("E&xit"), 'x');
    // A doubled ampersand is a literal one and is skipped, so the letter is the J of "Jerry",
    // given in lower case.
    EXPECT_EQ(AccessLetter("Tom && &Jerry"), 'j');
    EXPECT_EQ(AccessLetter("..."), 0);
    using K = TAccessKey;
    // A default state stands for the focus being elsewhere. The letter is compared without regard
    // to case, and one that no label has gives None, so the key can go on to others.
    const struct {
        const char* What;
        char Letter;
        TAccessKeyState State;
        TAccessKey Expected;
    } Cases[] = {
        {"Alt+F from elsewhere: the file name's button", 'f', {}, K::FocusFileName},
        {"in upper case too", 'F', {}, K::FocusFileName},
        {"Alt+F again, from that button: the File menu", 'f', {true, true, true}, K::OpenFileMenu},
        {"Alt+F while the button is off (busy): the File menu", 'f', {false, false, true}, K::OpenFileMenu},
        {"Alt+R: the root path's button", 'r', {true, true, true}, K::FocusRootPath},
        {"Alt+R while that is off: nothing", 'r', {false, true, false}, K::None},
        {"a letter of no label", 'x', {}, K::None},
        {"no letter", '\0', {}, K::None},
    };
    for (const auto& C : Cases)
        EXPECT_EQ(LabelAccessKey(C.Letter, C.State), C.Expected) << C.What;
}

TEST_F(Session, ViewLogShowsTheLastOperationsLinesAgain) {
    Start();
    // Before any operation, and after one without problems: the empty log.
    S->mmiLogClick();
    const std::string Root = OpenWithRoot(Vol().Add(File("gone").Deleted()).Add(File("kept", "k")));
    ASSERT_EQ(Face.LogShows.size(), 1u);
    // Asking for the log opens it even when empty, unlike an operation, which shows it for
    // problems alone.
    EXPECT_TRUE(Face.LogShows[0].empty());
    S->btnExtractAllClick();
    ASSERT_EQ(Face.LogShows.size(), 2u); // the deletion marker's warning
    S->mmiLogClick();
    S->mmiLogClick();
    ASSERT_EQ(Face.LogShows.size(), 4u);
    // The lines the dialog showed, and the summary that followed them.
    const std::vector<std::string> Expected =
        Joined({Face.LogShows[1], {Format(str::ExtractFinished, {"1", NativeFileSystem().FullPath(Root)})}});
    // Asking twice gives the same lines: showing the log does not use it up.
    EXPECT_EQ(Face.LogShows[2], Expected);
    EXPECT_EQ(Face.LogShows[3], Expected);
    // Not while an extraction is filling it.
    S->OnExtractProgress = [&] { S->mmiLogClick(); };
    // Of the clicks made at its progress steps none may show a dialog; the marker's warning brings
    // up one at the end.
    S->btnExtractAllClick();
    EXPECT_EQ(Face.LogShows.size(), 5u); // the run's own
}

TEST_F(Session, FileThatIsNoVolumeGetsAHint) {
    Start();
    // Two bytes, fewer than a volume needs. The hint is the last line, after the loader's own
    // message.
    Open(FTemp.Write("tiny.pak", "PK"));
    ASSERT_EQ(Face.LogShows.size(), 1u);
    EXPECT_EQ(Face.LogShows[0].back(),
              "Hint: The file is too small to be a volume: it is not one, or it was cut short.");
    EXPECT_EQ(Face.Texts[TTextItem::Caption], "Olven - PAK Viewer");
}

TEST_F(Session, ErrorBoxNamesTheEntryAnExtractionFailedOn) {
    Start();
    // Data that is no zlib stream.
    OpenWithRoot(Vol().Add(File("a", std::string(20, 'a')).Compressed().Stored("no zlib here")));
    S->Guarded([&] { S->btnExtractAllClick(); });
    ASSERT_EQ(Face.Errors.size(), 1u);
    // The box has the message, an empty line, then the detail with the entry's path.
    EXPECT_NE(Face.Errors[0].find("\n\nWhile extracting \"a\""), std::string::npos) << Face.Errors[0];
}

TEST_F(Session, ClosingDuringAnExtractionStopsThenCloses) {
    Start();
    const std::string Root = OpenWithRoot(FiveFileVolume());
    int Steps = 0;
    // Starts at -1, so that a hook that was not called does not look like "no close yet".
    int ClosesMeanwhile = -1;
    S->OnExtractProgress = [&] {
        if (++Steps == 1) {
            // Asks to exit from inside the run. The request has to be remembered: the window
            // cannot go while workers still use the session.
            S->mmiExitClick();
            ClosesMeanwhile = Face.Closes;
        }
    };
    S->btnExtractAllClick();
    // The exit acts as a stop, so f0 is the one file written.
    EXPECT_EQ(Steps, 1);
    EXPECT_EQ(ClosesMeanwhile, 0); // the window stays while the run winds down
    EXPECT_EQ(Face.Closes, 1);
    EXPECT_TRUE(Exists(Root + "/d/f0"));
    EXPECT_FALSE(Exists(Root + "/d/f1"));
    // A stop caused by closing is no problem to report.
    EXPECT_TRUE(Face.Errors.empty() && Face.LogShows.empty());
}

TEST_F(Session, OpenAndCloseHeldBackWhileExtracting) {
    Start();
    OpenWithRoot(FiveFileVolume());
    // The address is kept, not a caption, so a reload of the same volume would be noticed as well.
    const TOlvenPakEntry* Top = S->Tree().Top();
    S->OnExtractProgress = [&] {
        Face.OpenAnswers.push_back(FTemp / "other.pak");
        S->mmiOpenClick();
        S->btnFileNameClick();
        S->mmiCloseClick();
        S->mmiRecentClick(FTemp / "other.pak");
    };
    S->btnExtractAllClick();
    EXPECT_EQ(S->Tree().Top(), Top);
    EXPECT_EQ(S->FileName(), FTemp / "v.pak");
    // Five files make five steps, each queuing an answer. All five are still there, so neither
    // open command got as far as its dialog.
    EXPECT_EQ(Face.OpenAnswers.size(), 5u);
}

TEST_F(Session, EnterAndBackspaceNavigate) {
    Start();
    Open(FTemp.Write("n.pak", FindVolume().Bytes()));
    // Row is the row selected before the key, -1 for none. Rows of the root are "textures",
    // "sound" and readme.txt; "old" is row 2 of "textures".
    const struct {
        const char* Key;
        int Row;
        const char* Node;
    } Keys[] = {
        {"enter", 0, "textures"},    {"enter", 2, "old"},         {"backspace", -1, "textures"},
        {"backspace", -1, "<root>"}, {"backspace", -1, "<root>"}, {"enter", 1, "sound"},
    };
    for (const auto& K : Keys) {
        // Backspace goes up from the directory shown and needs no row. At the root it stays where
        // it is.
        if (K.Row >= 0)
            Face.SelectRow(K.Row);
        if (std::string(K.Key) == "enter")
            S->livFileViewEnter();
        else
            S->livFileViewBackspace();
        EXPECT_EQ(SelectedCaption(), K.Node) << K.Key << " " << K.Row;
    }
    // Enter on a file opens its copy.
    Face.SelectRow(0);
    S->livFileViewEnter();
    ASSERT_EQ(Face.Opened.size(), 1u);
    EXPECT_EQ(olven::test::ReadFileBytes(Face.Opened[0]), "x");
    // What is opened is a copy in the session's scratch folder, so the program started does not
    // touch the volume.
    EXPECT_TRUE(S->ScratchFolder().Holds(Face.Opened[0]));
    EXPECT_EQ(SelectedCaption(), "sound");
}

TEST_F(Session, FindFiltersSearchesAndGoesToAMatch) {
    Start();
    Open(FTemp.Write("f.pak", FindVolume().Bytes()));
    Select("textures");
    S->mmiFindClick();
    EXPECT_TRUE(Face.FindVisible);
    // Typing filters the rows of the directory shown. The pattern ignores letter case, hence
    // Stone.DDS.
    S->edtFindChange("*.dds");
    EXPECT_EQ(Names(), (std::vector<std::string>{"Stone.DDS", "wood.dds"}));
    S->edtFindChange("stone");
    // Return searches the whole volume, not just "textures", and lists matches by their path.
    S->edtFindReturn();
    EXPECT_EQ(Names(), (std::vector<std::string>{"textures\\Stone.DDS", "textures\\old\\stone_old.dds",
                                                 "sound\\stone.wav"}));
    EXPECT_EQ(S->StatusText(), "Found: 3");
    // Row 1 is the match in "textures\old"; entering it has to select that directory and then the
    // row of the file.
    Face.SelectRow(1);
    S->livFileViewEnter();
    EXPECT_EQ(SelectedCaption(), "old");
    EXPECT_EQ(Names(), std::vector<std::string>{"stone_old.dds"});
    EXPECT_EQ(Face.SelectedRows(), std::vector<int>{0});
    EXPECT_FALSE(Face.FindVisible);
    // Had the filter stayed on, the directory would go on hiding rows with no find field to
    // explain it.
    EXPECT_EQ(S->List().Filter(), "");
    // Typing again leaves the results for the selected directory.
    S->mmiFindClick();
    S->edtFindChange("stone");
    S->edtFindReturn();
    // Changing the text after a search turns it into a filter again, here over "old", which is
    // still selected.
    S->edtFindChange("ston");
    EXPECT_EQ(Names(), std::vector<std::string>{"stone_old.dds"});
    EXPECT_EQ(S->StatusText(), "Directories: 0 | Files: 1  | Bytes: 1");
    // The first Esc closes the find field and is used up by that; the return value tells the face
    // whether to pass the key on.
    EXPECT_TRUE(S->EscapeKey());
    EXPECT_FALSE(Face.FindVisible);
    EXPECT_EQ(Names(), std::vector<std::string>{"stone_old.dds"});
    EXPECT_FALSE(S->EscapeKey()); // left to the focused control
    // Enter in an empty field searches nothing.
    S->edtFindReturn();
    EXPECT_FALSE(S->List().ShowsFound());
}

// A face whose views read the nodes themselves hears of a new or closed
// volume before the old nodes go, and of the new ones after; the log of a
// bad volume is up in between.
TEST_F(Session, ViewsHearBeforeTheTreeGoesAndAfterTheNewOneCame) {
    using TEvents = std::vector<std::string>;
    // The events are recorded in the order the face hears them, so each comparison below is a
    // check of order, not just of what happened.
    Start();
    Open(FTemp.Write("v.pak", SmallVolume().Bytes()));
    // The last list is the first node's, selected after the open.
    EXPECT_EQ(Face.ViewEvents, (TEvents{"changing", "tree", "list", "list"}));
    Face.ViewEvents.clear();
    S->mmiCloseClick();
    // No second list here: after a close there is no first node to select.
    EXPECT_EQ(Face.ViewEvents, (TEvents{"changing", "tree", "list"}));
    Face.ViewEvents.clear();
    Open(FTemp.Write("bad.pak", Vol().Version(7).Bytes()));
    // The log stands between "changing" and "tree": the face has let go of the old nodes by then
    // and has not been given new ones.
    EXPECT_EQ(Face.ViewEvents, (TEvents{"changing", "log", "tree", "list", "list"}));
}

// Find keeps the list's rows, and so their selection, when it changes none
// of them; once it has, the rows are back before the focus returns.
TEST_F(Session, FindLeavesUnchangedRowsAlone) {
    Start();
    Open(FTemp.Write("f.pak", FindVolume().Bytes()));
    Select("textures");
    // A selection to lose: refilling the list would clear it.
    Face.SelectRow(1);
    S->mmiFindClick();
    Face.ViewEvents.clear();
    // An empty pattern equals the filter already in force, so neither this nor the closing may
    // refill the rows.
    S->edtFindChange("");
    S->CloseFind();
    EXPECT_EQ(Face.ViewEvents, std::vector<std::string>{"find=0"});
    EXPECT_EQ(Face.SelectedRows(), std::vector<int>{1});
    S->mmiFindClick();
    S->edtFindChange("*.dds");
    Face.ViewEvents.clear();
    S->CloseFind();
    // Here the filter has to be undone, and the list must be whole before the field goes and the
    // focus returns to it.
    EXPECT_EQ(Face.ViewEvents, (std::vector<std::string>{"list", "find=0"}));
}

TEST_F(Session, CopyPathAndPopupStates) {
    Start();
    Open(FTemp.Write("f.pak", FindVolume().Bytes()));
    // Selected as 2, 0 but copied as 0, 2: paths come in the order of the list, one per line.
    Face.Rows = {2, 0};
    Face.Current = 2;
    S->pmiCopyPathClick();
    EXPECT_EQ(Face.Clipboard, std::vector<std::string>{"textures\nreadme.txt"});
    EXPECT_TRUE(S->ListPopupState().Open);
    EXPECT_TRUE(S->ListPopupState().OpenWith);
    // A directory row opens by being entered; only a file goes to a program.
    Face.Current = 0;
    EXPECT_TRUE(S->ListPopupState().Open);
    EXPECT_FALSE(S->ListPopupState().OpenWith);
    EXPECT_TRUE(S->ListPopupState().Properties);
    Face.Current = -1;
    EXPECT_FALSE(S->ListPopupState().Properties);
    // The root has no path inside the volume, so the command is off for it, and calling it anyway
    // adds nothing to the clipboard.
    EXPECT_FALSE(S->TreePopupState(S->Tree().Top()).CopyPath);
    EXPECT_TRUE(S->TreePopupState(&Node("old")).CopyPath);
    S->pmiCopyDirPathClick(); // the root has no path
    Select("old");
    S->pmiCopyDirPathClick();
    EXPECT_EQ(Face.Clipboard, (std::vector<std::string>{"textures\nreadme.txt", "textures\\old"}));
}

TEST_F(Session, ContextMenusOpenOverARowOrANodeOnly) {
    Start();
    Open(FTemp.Write("f.pak", FindVolume().Bytes()));
    // Over empty space, or from the keyboard with no current row: no menu.
    EXPECT_FALSE(S->ListPopupAt(-1));
    // One past the last row, the first index that is out of range.
    EXPECT_FALSE(S->ListPopupAt(S->List().Count()));
    EXPECT_FALSE(S->TreePopupAt(nullptr));
    // An entry that belongs to no tree. The session has to look a node up before it offers a menu
    // for it.
    const TOlvenPakEntry Stranger;
    EXPECT_FALSE(S->TreePopupAt(&Stranger));
    // Over a row, for the current row (the one a right click made current).
    Face.Current = 2;
    // Stops the test here if no menu comes, since the next line reads through the result.
    ASSERT_TRUE(S->ListPopupAt(2));
    EXPECT_TRUE(S->ListPopupAt(2)->Open);
    Face.Current = 0;
    EXPECT_FALSE(S->ListPopupAt(0)->OpenWith);
    EXPECT_TRUE(S->ListPopupAt(0)->Properties);
    ASSERT_TRUE(S->TreePopupAt(S->Tree().Top()));
    EXPECT_FALSE(S->TreePopupAt(S->Tree().Top())->CopyPath);
    // The node the menu is for is selected first.
    EXPECT_TRUE(S->TreePopupAt(&Node("old"))->CopyPath);
    EXPECT_EQ(SelectedCaption(), "old");
}

TEST_F(Session, CopiesForOpenAndDragOut) {
    Start();
    Open(FTemp.Write("d.pak", ExtractVolume().Add(File("gone").Deleted()).Bytes()));
    // Rows: data, top.txt, z.bin, gone.
    Face.Rows = {2, 0, 3};
    // The rows were selected as 2, 0, 3; the paths come back in list order, "data" first and z.bin
    // second.
    const std::vector<std::string> Paths = S->DragOutRows();
    ASSERT_EQ(Paths.size(), 2u); // a deletion marker leaves nothing to hand out
    EXPECT_EQ(std::filesystem::path(Paths[0]).filename(), "data");
    EXPECT_EQ(olven::test::ReadFileBytes(Paths[1]), std::string(5000, 'z'));
    // Each extraction gets a folder of its own.
    const std::vector<std::string> Again = S->DragOutNode(Node("data"));
    ASSERT_EQ(Again.size(), 1u);
    // Same directory, another folder: a copy handed out earlier is not overwritten while its
    // receiver may be reading it.
    EXPECT_NE(Again[0], Paths[0]);
    EXPECT_TRUE(S->ScratchFolder().Holds(Again[0]));
    // A copy dragged out of the window and dropped on it again is turned away, while a file
    // elsewhere is taken.
    EXPECT_FALSE(S->AcceptsDroppedVolume(Paths[1]));
    EXPECT_TRUE(S->AcceptsDroppedVolume(FTemp / "d.pak"));
    // The desktop finding no program is an error box naming the copy.
    Face.DesktopOpens = false;
    Face.Current = 1;
    S->pmiOpenClick();
    ASSERT_EQ(Face.Errors.size(), 1u);
    // The box goes through the same finishing as other errors and names the copy given to the
    // desktop last.
    EXPECT_EQ(Face.Errors[0], ErrorBoxText(Format(str::DesktopOpenFailed, {Face.Opened.back()})));
    // Directories and deletion markers are not opened.
    Face.Current = 3;
    S->pmiOpenClick();
    Face.Current = 0;
    S->pmiOpenClick();
    // Still the one attempt on top.txt.
    EXPECT_EQ(Face.Opened.size(), 1u);
    // A stopped copy hands out nothing.
    S->OnExtractProgress = [&] { S->actStopExtractClick(); };
    EXPECT_TRUE(S->DragOutNode(Node("data")).empty());
    // Read before the session ends, because the folder's name goes with it.
    const std::string Scratch = S->ScratchFolder().Path();
    S.reset();
    EXPECT_FALSE(Exists(Scratch));
}

TEST_F(Session, OpenEntersADirectoryAndAFileWithoutAProgramOffersOpenWith) {
    Start();
    Open(FTemp.Write("d.pak", ExtractVolume().Bytes()));
    // Rows: data, top.txt, z.bin. Open on the directory enters it.
    Face.Current = 0;
    S->pmiOpenClick();
    EXPECT_EQ(SelectedCaption(), "data");
    EXPECT_TRUE(Face.Opened.empty());
    Select("<root>");
    Face.HasOpenWith = true;
    // The rows cover a desktop that takes the file, one that takes it but names no program, and
    // one that refuses, with the offer of a chooser taken or declined.
    const struct {
        const char* NoProgram;
        bool DesktopOpens;
        bool Take;
        const char* LogLine; // with the copy's path for %s
        bool HandedToOpenWith;
    } Cases[] = {
        {"", true, false, nullptr, false},
        {"no program for text/plain", true, false, "Warning: no program for text/plain", false},
        {"no program for text/plain", true, true, "Warning: no program for text/plain", true},
        {"", false, true, "Error: The desktop found no program to open \"%s\"", true},
    };
    for (const auto& Case : Cases) {
        Face.NoProgram = Case.NoProgram;
        Face.DesktopOpens = Case.DesktopOpens;
        Face.TakeOpenWith = Case.Take;
        Face.OpenedWith.clear();
        Face.OpenWithAsks.clear();
        Face.Current = 1;
        S->pmiOpenClick();
        // No complaint from the desktop means no question either.
        if (Case.LogLine == nullptr) {
            EXPECT_TRUE(Face.OpenWithAsks.empty());
            continue;
        }
        // The line names the copy that was handed to the desktop.
        std::string Line = Case.LogLine;
        // The copy's path differs from run to run, so it is put into the expected line here.
        if (const std::size_t At = Line.find("%s"); At != std::string::npos)
            Line.replace(At, 2, Face.Opened.back());
        ASSERT_FALSE(S->Log().empty());
        EXPECT_EQ(S->Log().back(), Line);
        ASSERT_EQ(Face.OpenWithAsks.size(), 1u) << Line;
        // The question repeats the log line without its "Warning: " or "Error: " prefix.
        EXPECT_EQ(Line.substr(Line.find(": ") + 2), Face.OpenWithAsks[0]);
        EXPECT_EQ(Face.OpenedWith.size(), Case.HandedToOpenWith ? 1u : 0u);
        // With a chooser to offer, the failure is a question and a log line and not also an error
        // box.
        EXPECT_TRUE(Face.Errors.empty());
    }
    // A program that failed after it was started: the same, with its reason.
    Face.OpenWithAsks.clear();
    // Called as the face would when a started program reports back later, long after the click has
    // returned.
    S->DesktopOpenFailed("/tmp/x/top.txt", "xdg-open: no method available for opening '/tmp/x/top.txt'");
    EXPECT_EQ(S->Log().back(), "Error: The desktop could not open \"/tmp/x/top.txt\": xdg-open: no method "
                               "available for opening '/tmp/x/top.txt'");
    ASSERT_EQ(Face.OpenWithAsks.size(), 1u);
    // Open With... from the context menu: a file's copy straight to the
    // chooser; nothing for a directory.
    Face.OpenedWith.clear();
    Face.Current = 2;
    EXPECT_TRUE(S->ListPopupState().OpenWith);
    S->pmiOpenWithClick();
    ASSERT_EQ(Face.OpenedWith.size(), 1u);
    // Row 2 is z.bin. Its copy goes to the chooser without the desktop being tried first.
    EXPECT_EQ(olven::test::ReadFileBytes(Face.OpenedWith[0]), std::string(5000, 'z'));
    Face.Current = 0;
    S->pmiOpenWithClick();
    // The count has not moved: the directory row was passed over.
    EXPECT_EQ(Face.OpenedWith.size(), 1u);
}

TEST_F(Session, ADropOpensItsFirstFileWhenThatIsAVolume) {
    Start();
    const std::string First = FTemp.Write("first.pak", Vol().Add(File("one")).Bytes());
    const std::string Second = FTemp.Write("second.pak", Vol().Add(File("two")).Bytes());
    // A volume is already open, so a refused drop can be seen to leave it alone.
    Open(Second);
    Face.Rows = {0};
    // Makes a real copy in the scratch folder to drop back below.
    const std::vector<std::string> Copy = S->DragOutRows();
    ASSERT_EQ(Copy.size(), 1u);
    const struct {
        std::vector<std::string> Paths;
        std::string Volume; // empty: none taken
    } Cases[] = {
        {{First, Second}, First},
        {{"", First}, ""}, // the first is no local file
        {{FTemp / "missing.pak", First}, ""},
        {{FTemp.Path(), First}, ""}, // a folder
        {{Copy[0], First}, ""},      // the window's own copy
        {{}, ""},
    };
    // The first path alone decides. A good volume in second place does not help when the first is
    // unusable, so a drop has no surprising result.
    for (const auto& C : Cases)
        EXPECT_EQ(S->DroppedVolume(C.Paths), C.Volume) << (C.Paths.empty() ? "none" : C.Paths[0]);
    EXPECT_FALSE(S->FilesDropped({Copy[0], First}));
    EXPECT_EQ(S->FileName(), Second);
    EXPECT_TRUE(S->FilesDropped({First, Second}));
    EXPECT_EQ(S->FileName(), First);
    // The root was the folder of the second volume; being named like it, its last part is replaced
    // by the new name.
    EXPECT_EQ(S->RootPath(), FTemp / "first");
}

TEST_F(Session, FolderPickerOpensAtTheLastPick) {
    Start();
    const std::string Picked = FTemp.Path();
    // Three picks in turn: a folder, a cancel, and a path that does not exist.
    Face.FolderAnswers = {Picked, std::nullopt, FTemp / "no such folder"};
    S->btnRootPathClick();
    EXPECT_EQ(S->RootPath(), Picked);
    S->edtRootPathChange("typed");
    S->btnRootPathClick(); // cancelled
    EXPECT_EQ(S->RootPath(), "typed");
    // The typed text changes the root path but not the place where the picker opens.
    EXPECT_EQ(S->BrowsePath(), Picked);
    S->btnRootPathClick(); // no folder of the file system
    EXPECT_EQ(S->RootPath(), "typed");
    // A pick that is no folder clears the remembered place, and the root path keeps the typed
    // text.
    EXPECT_EQ(S->BrowsePath(), "");
    // The initial folder given to each of the three dialogs. The cancelled one did not disturb the
    // memory; the third cleared it afterwards.
    EXPECT_EQ(Face.FolderInitials, (std::vector<std::string>{"", Picked, Picked}));
}

TEST(ErrorText, OfWhatLeftAHandlerFinishedForTheBox) {
    // An error of the extraction engine carries the entry and the system's reason apart from its
    // message, and both must end in the detail.
    EExtractError Engine("Stream write error", EExtractError::Stream::Write);
    Engine.EntryPath = "data\\big.bin";
    Engine.Reason = "No space left on device";
    // A control character becomes its visible symbol, so a newline inside a message cannot start a
    // line of its own in the box. Texts get a closing full stop, and something thrown that is no
    // exception gets a fixed text.
    const struct {
        std::exception_ptr Error;
        std::string Text, Detail;
    } Cases[] = {
        {std::make_exception_ptr(std::bad_alloc()), "out of memory.", ""},
        {std::make_exception_ptr(std::runtime_error("name \x1b[2J\nError: forged")),
         "name \xE2\x90\x9B[2J\xE2\x90\x8A"
         "Error: forged.",
         ""},
        {std::make_exception_ptr(42), "Unknown error.", ""},
        {std::make_exception_ptr(Engine), "Stream write error.",
         "While extracting \"data\\big.bin\": No space left on device"},
    };
    for (const auto& C : Cases) {
        const TErrorText Shown = ErrorTextOf(C.Error);
        EXPECT_EQ(Shown.Text, C.Text);
        EXPECT_EQ(Shown.Detail, C.Detail);
        // The last resort has one string to give, so it joins text and detail with an empty line,
        // or gives the text alone.
        EXPECT_EQ(LastResortErrorText(C.Error), C.Detail.empty() ? C.Text : C.Text + "\n\n" + C.Detail);
    }
}

// Bars take 32-bit numbers, so counts above INT32_MAX are divided by a step that makes the maximum
// fit. For 2^41 the step is 1025: 1024 would leave 2147483648, one too many. Both quotients are
// rounded down.
TEST(BarSteps, ThirtyTwoBitsHoldAnyCount) {
    const struct {
        std::int64_t Position, Maximum;
        int BarPosition, BarMaximum;
    } Cases[] = {
        {0, 0, 0, 1},
        {5, 10, 5, 10},
        {INT32_MAX, INT32_MAX, INT32_MAX, INT32_MAX},
        // One past: steps of two.
        {std::int64_t{INT32_MAX} + 1, std::int64_t{INT32_MAX} + 1, 1073741824, 1073741824},
        {std::int64_t{1} << 40, std::int64_t{1} << 41, 1072694271, 2145388542}, // steps of 1,025
        {-3, 10, 0, 10},
        {12, 10, 10, 10},
    };
    for (const auto& C : Cases) {
        // A maximum of 0 is shown as 1, and the position is held between 0 and the maximum: -3
        // becomes 0, and 12 of 10 becomes 10.
        const TBarSteps Bar = BarSteps(C.Position, C.Maximum);
        EXPECT_EQ(Bar.Position, C.BarPosition) << C.Position << " of " << C.Maximum;
        EXPECT_EQ(Bar.Maximum, C.BarMaximum) << C.Position << " of " << C.Maximum;
        EXPECT_LE(Bar.Position, Bar.Maximum);
    }
}

TEST_F(Session, RecentVolumesNewestFirst) {
    Start();
    // Of the three the empty one and the repetition are dropped. In the caption the ampersand of
    // the name is doubled, so that it does not become an access key.
    S->SetRecent(TRecentVolumes({"/old&one.pak", "", "/old&one.pak"}));
    EXPECT_EQ(Face.RecentCaptions, std::vector<std::string>{"&1 /old&&one.pak"});
    const std::string A = FTemp.Write("a.pak", SmallVolume().Bytes());
    const std::string B = FTemp.Write("b.pak", SmallVolume().Bytes());
    Open(A);
    Open(B);
    Open(A);
    // Three opens of two volumes plus the old one: opening A again moved it to the front and did
    // not add it twice.
    ASSERT_EQ(S->Recent().Paths().size(), 3u);
    EXPECT_EQ(S->Recent().Paths()[0], NativeFileSystem().FullPath(A));
    EXPECT_EQ(S->Recent().Paths()[1], NativeFileSystem().FullPath(B));
    EXPECT_EQ(Face.RecentCaptions[1], "&2 " + NativeFileSystem().FullPath(B));
    TRecentVolumes Many;
    // Adds /v0 to /v11 to a list that keeps ten, so /v0 and /v1 fall out and /v2 is the oldest
    // left.
    for (int I = 0; I < 12; ++I)
        Many.Add(Numbered("/v", I));
    ASSERT_EQ(Many.Paths().size(), 10u);
    EXPECT_EQ(Many.Paths().front(), "/v11");
    // The tenth has no digit of its own, so its access key is the 0 of "10".
    EXPECT_EQ(Many.MenuCaptions()[9], "1&0 /v2");
}

TEST_F(Session, EnteringADirectoryMakesItsFirstRowCurrent) {
    Start();
    Open(FTemp.Write("d.pak", ExtractVolume().Bytes()));
    // Two ways into a directory, the Enter key and Open in the context menu, have to end in the
    // same state.
    for (const auto& Enter :
         std::vector<std::function<void()>>{[&] { S->livFileViewEnter(); }, [&] { S->pmiOpenClick(); }}) {
        Select("<root>");
        Face.SelectRow(0); // data
        Enter();
        EXPECT_EQ(SelectedCaption(), "data");
        // Without a current row the next key press in the list would have nothing to start from.
        EXPECT_EQ(Face.Current, 0);
        EXPECT_EQ(Face.Rows, std::vector<int>{0});
    }
}

TEST_F(Session, RecentVolumesHoldOnlyWhatOpened) {
    Start();
    const std::string Good = NativeFileSystem().FullPath(FTemp.Write("good.pak", SmallVolume().Bytes()));
    const std::string Bad = NativeFileSystem().FullPath(FTemp.Write("bad.pak", "not a volume"));
    Open(Good);
    Open(Bad);
    // The volume that failed is missing from the list, and its failure did not remove the good
    // one.
    EXPECT_EQ(S->Recent().Paths(), std::vector<std::string>{Good});
    // One that opened once and no longer does goes from the list.
    FTemp.Write("good.pak", "not a volume");
    // The file exists but no longer loads; choosing it takes it out of the list, and the face is
    // told to store the empty result.
    S->mmiRecentClick(Good);
    EXPECT_TRUE(S->Recent().Paths().empty());
    EXPECT_TRUE(Face.RecentCaptions.empty());
    EXPECT_EQ(Face.StoredRecent.back(), std::vector<std::string>{});
}

TEST_F(Session, RecentVolumesAreStoredOnEveryChangeOnly) {
    Start();
    S->SetRecent(TRecentVolumes({"/old.pak"}));
    EXPECT_TRUE(Face.StoredRecent.empty()); // what the face stored already
    const std::string A = NativeFileSystem().FullPath(FTemp.Write("a.pak", SmallVolume().Bytes()));
    const std::string B = NativeFileSystem().FullPath(FTemp.Write("b.pak", SmallVolume().Bytes()));
    Open(A);
    Open(A); // the newest again: nothing changed
    Open(B);
    // The volume read anew is the newest in the list already, so no store follows.
    S->Guarded([&] { S->mmiRefreshClick(); });
    S->mmiRecentClick(A);
    // Three stores for five commands, each with the whole list, newest first.
    EXPECT_EQ(Face.StoredRecent, (std::vector<std::vector<std::string>>{
                                     {A, "/old.pak"}, {B, A, "/old.pak"}, {A, B, "/old.pak"}}));
}

TEST_F(Session, PropertiesTexts) {
    Start();
    Open(FTemp.Write("p.pak", ExtractVolume().Bytes()));
    // Replaces the hash of the volume file by a fixed text, so the test shows that its result is
    // passed on as it is.
    S->FileHash = [](const std::string&, const std::atomic<bool>&) { return std::string("cafe"); };
    const TPropertiesText Volume = S->PropertiesOf(S->Volume().Root());
    EXPECT_EQ(Volume.Caption, "Volume properties");
    ASSERT_FALSE(Volume.Rows.empty());
    EXPECT_EQ(Volume.Rows.back().Name, "File size");
    ASSERT_EQ(Volume.Computed.size(), 1u);
    EXPECT_EQ(Volume.Computed[0].Pending, "computing...");
    // The work takes a flag by which the caller can end it early; here it stays unset.
    std::atomic<bool> Stop{false};
    EXPECT_EQ(Volume.Computed[0].Work(Stop), "cafe");
    const TOlvenPakEntry& File = *S->Volume().Root().Items(2);
    TPropertiesText Entry = S->PropertiesOf(File);
    EXPECT_EQ(Entry.Caption, "Properties of z.bin");
    ASSERT_EQ(Entry.Computed.size(), 1u);
    // Checking an entry means reading all its data, so it waits to be asked for and shows "not
    // checked" until then.
    EXPECT_TRUE(Entry.Computed[0].OnRequest);
    EXPECT_EQ(Entry.Computed[0].Pending, "not checked");
    // The check works on a copy: the tree may be gone meanwhile.
    S->mmiCloseClick();
    EXPECT_EQ(Entry.Computed[0].Work(Stop), "intact");
    // With no volume open the root still answers with the volume's caption.
    EXPECT_TRUE(S->PropertiesOf(S->Volume().Root()).Caption == "Volume properties");
}

// A digest that names how many bytes were fed to it.
class TCountingSha256 final : public TSha256 {
public:
    // Counts and ignores the content, so the result proves how much was read without a known
    // digest.
    void Add(const unsigned char*, std::size_t Size) override { FSize += Size; }
    std::string Hex() override { return "fed " + std::to_string(FSize); }

private:
    std::size_t FSize = 0;
};

TEST_F(Session, PropertiesOfAFileHaveTheSha256OfItsBytesOnRequestAndOfTheVolumeFile) {
    Start();
    const std::string Bytes = ExtractVolume().Bytes();
    Open(FTemp.Write("p.pak", Bytes));
    // Providing a digest adds the SHA-256 row; the test before this one set none and got the
    // integrity check alone.
    S->NewSha256 = [] { return std::make_unique<TCountingSha256>(); };
    const TPropertiesText Entry = S->PropertiesOf(*S->Volume().Root().Items(2));
    ASSERT_EQ(Entry.Computed.size(), 2u);
    EXPECT_EQ(Entry.Computed[0].Name, "Integrity"); // as before
    EXPECT_EQ(Entry.Computed[1].Name, "SHA-256");
    EXPECT_TRUE(Entry.Computed[1].OnRequest);
    EXPECT_EQ(Entry.Computed[1].Pending, "not computed");
    EXPECT_EQ(Entry.Computed[1].ButtonCaption, "&SHA-256");
    std::atomic<bool> Stop{false};
    S->mmiCloseClick(); // the work reads a copy of the entry
    // z.bin holds 5000 bytes and each was fed once, although the volume was closed after the row
    // was made.
    EXPECT_EQ(Entry.Computed[1].Work(Stop), "fed 5000");
    Open(FTemp / "p.pak");
    const TPropertiesText Volume = S->PropertiesOf(S->Volume().Root());
    ASSERT_EQ(Volume.Computed.size(), 1u);
    // For the volume the digest runs over the file as it lies on disk, so the count equals the
    // bytes written above.
    EXPECT_EQ(Volume.Computed[0].Work(Stop), "fed " + std::to_string(Bytes.size()));
    // A directory holds no bytes.
    EXPECT_TRUE(S->PropertiesOf(*S->Volume().Root().Items(0)).Computed.empty());
}

// The argument says whether the tree has the focus. If so its selected node is meant, otherwise
// the list's current row.
TEST_F(Session, PropertiesActOnTheFocusedViewsEntryElseOnTheCurrentRow) {
    Start();
    Open(FTemp.Write("p.pak", ExtractVolume().Bytes()));
    const std::string VolumeFile = FTemp / "p.pak";
    // The root node is selected: from the tree, the volume's.
    S->mmiEntryPropertiesClick(true);
    S->pmiDirPropertiesClick();
    // The list (or any other control) with no current row: none.
    S->mmiEntryPropertiesClick(false);
    S->pmiPropertiesClick();
    // Makes z.bin the current row; the root node stays selected in the tree, so the two targets
    // now differ.
    Face.Current = 2;
    S->mmiEntryPropertiesClick(false);
    S->pmiPropertiesClick();
    EXPECT_EQ(S->PropertiesTarget(true), &S->Volume().Root());
    EXPECT_EQ(S->PropertiesTarget(false), S->Volume().Root().Items(2));
    Select("data");
    S->mmiEntryPropertiesClick(true);
    // Five boxes from seven calls: the two made without a current row showed nothing.
    EXPECT_EQ(Face.PropertiesCaptions,
              (std::vector<std::string>{"Volume properties", "Volume properties", "Properties of z.bin",
                                        "Properties of z.bin", "Properties of data"}));
    // The volume file's size through the file layer the session reads with.
    const TPropertiesText Volume = S->PropertiesOf(S->Volume().Root());
    EXPECT_EQ(Volume.Rows.back().Value,
              Format(str::SizeBytes,
                     {FormatNumber(static_cast<std::int64_t>(std::filesystem::file_size(VolumeFile)))}));
}

TEST_F(Session, AboutBox) {
    Start();
    S->mmiAboutClick();
    // The face records caption and text joined by a bar.
    EXPECT_EQ(Face.Abouts, std::vector<std::string>{std::string("Olven - PAK Viewer|Olven - PAK Viewer\n\n") +
                                                    str::AboutVersion + "\n" + str::AboutNotice});
}

TEST_F(Session, BatchRunExtractsThenCloses) {
    const std::string Volume = FTemp.Write("b.pak", ExtractVolume().Bytes());
    // The run takes place inside Start, during the deferred load, so its results can be checked at
    // once.
    Start({"--extract-all", Volume, FTemp / "batch"});
    EXPECT_EQ(Face.Closes, 1);
    EXPECT_EQ(olven::test::ReadFileBytes(FTemp / "batch/z.bin"), std::string(5000, 'z'));
    EXPECT_TRUE(Face.Messages.empty() && Face.LogShows.empty());
    // Without a volume: "Nothing to do.", then the end.
    Fresh();
    Start({"--extract-all"});
    EXPECT_EQ(Face.Messages, std::vector<std::string>{"Nothing to do."});
    // The box does not keep the window open: a batch run without work ends like a finished one.
    EXPECT_EQ(Face.Closes, 1);
    // A failing extraction ends the batch run with its error box; the
    // window stays.
    Fresh();
    { std::ofstream(FTemp / "in-the-way") << "x"; }
    // The root path is an existing file, so no folder can be made there.
    Start({"--extract-all", Volume, FTemp / "in-the-way"});
    EXPECT_EQ(Face.Errors.size(), 1u);
    // Staying open lets the user see what went wrong.
    EXPECT_EQ(Face.Closes, 0);
}

TEST_F(Session, BatchRunHereTakesANewFolderBesideTheVolume) {
    const std::string Volume = FTemp.Write("h.pak", ExtractVolume().Bytes());
    // What an earlier run left, and a file of the next name: neither is
    // written into.
    std::filesystem::create_directory(FTemp / "h");
    { std::ofstream(FTemp / "h/z.bin") << "mine"; }
    { std::ofstream(FTemp / "h (2)") << "x"; }
    // No root is given; the session tries "h", then "h (2)", and settles on the first name that
    // nothing has.
    Start({"--extract-all", "--here", Volume});
    EXPECT_EQ(Face.Closes, 1);
    EXPECT_EQ(Face.Texts[TTextItem::edtRootPath], FTemp / "h (3)");
    EXPECT_EQ(olven::test::ReadFileBytes(FTemp / "h (3)/z.bin"), std::string(5000, 'z'));
    // Had the run gone into the existing folder, this file would hold the volume's 5000 bytes.
    EXPECT_EQ(olven::test::ReadFileBytes(FTemp / "h/z.bin"), "mine");
    EXPECT_EQ(olven::test::ReadFileBytes(FTemp / "h (2)"), "x");
    // Nothing to extract makes no folder.
    Fresh();
    // A volume without entries. The check for work has to come before the folder is chosen and
    // made.
    const std::string Empty = FTemp.Write("e.pak", Vol().Bytes());
    Start({"--extract-all", "--here", Empty});
    EXPECT_EQ(Face.Messages, std::vector<std::string>{"Nothing to do."});
    EXPECT_FALSE(std::filesystem::exists(FTemp / "e"));
}

} // namespace
} // namespace olven::viewer::logic::test
