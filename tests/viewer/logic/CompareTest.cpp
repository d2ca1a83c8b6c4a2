// The volume shown compared with an older one, without any window: what the
// comparison marks and where it shows the removed entries, the tree and the
// list over it with the "changes only" filter, and the session's commands
// (which side an action takes, the bar, the contents, stopping, the ways in
// and out of a comparison).
#include "Format.h"
#include "HeldWork.h"
#include "RecordingFace.h"
#include "Strings.h"
#include "ViewerSession.h"
#include "VolumeBuilder.h"
#include "VolumeComparison.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>

namespace olven::viewer::logic::test {
namespace {

using olven::test::Dir;
using olven::test::File;
using olven::test::TempDir;
using olven::test::Vol;

// An update: a\y grows, a\z goes and a\n1 comes, the directory "gone" goes
// with all it holds, k2 gets a new time, c new bytes of the same size, the
// directory p becomes a file, "added" comes.
Vol OldVolume() {
    return std::move(Vol()
                         .Add(Dir("a", {File("x", "same"), File("y", "12"), File("z", "gone")}))
                         .Add(Dir("gone", {File("g1", "1"), Dir("sub", {File("g2", "2")})}))
                         .Add(File("keep", "k"))
                         .Add(File("k2", "t").Times(0, 0, 5))
                         .Add(File("c", "abcd"))
                         .Add(Dir("p", {File("in", "i")})));
}
Vol NewVolume() {
    return std::move(Vol()
                         .Add(Dir("a", {File("x", "same"), File("n1", "new"), File("y", "123")}))
                         .Add(File("keep", "k"))
                         .Add(File("k2", "t").Times(0, 0, 6))
                         .Add(File("c", "abce"))
                         .Add(File("p", "file now"))
                         .Add(Dir("added", {File("n", "n")})));
}

const TOlvenPakEntry& Named(const TOlvenPakEntry& Directory, const std::string& Name, int Nth = 0) {
    for (std::int32_t I = 0; I < Directory.Count(); ++I)
        if (Directory.Items(I)->Data.Name == Name && Nth-- == 0)
            return *Directory.Items(I);
    throw std::runtime_error("no entry " + Name);
}

struct TTwoVolumes {
    TempDir Temp;
    std::string OldPath = Temp.Write("old.pak", OldVolume().Bytes());
    std::string NewPath = Temp.Write("new.pak", NewVolume().Bytes());
    std::shared_ptr<TOlvenPakVolume> Old = std::make_shared<TOlvenPakVolume>();
    TOlvenPakVolume New;

    TTwoVolumes() {
        Old->Open(OldPath);
        New.Open(NewPath);
    }
    std::unique_ptr<TVolumeComparison> Compare(bool Content = false) {
        TDiffOptions Options;
        Options.Content = Content;
        Options.Threads = 2;
        return std::make_unique<TVolumeComparison>(Old, OldPath, New.Root(), NewPath, Options);
    }
};

// "name:mark" of each child shown, in the order shown.
std::string Shown(const TVolumeComparison& C, const TOlvenPakEntry& Directory) {
    std::string Text;
    for (const TOlvenPakEntry* Child : C.ChildrenOf(Directory)) {
        if (!Text.empty())
            Text += ' ';
        Text += Child->Data.Name + ":" + MarkCaption(C.Mark(*Child));
    }
    return Text;
}

TEST(VolumeComparison, MarksEveryEntryAndShowsTheRemovedInTheirPlace) {
    TTwoVolumes V;
    const std::unique_ptr<TVolumeComparison> C = V.Compare();
    const TOlvenPakEntry& Root = V.New.Root();
    const TOlvenPakEntry& OldRoot = V.Old->Root();
    // The removed after the nearest old sibling the new directory still
    // holds; the old directory p beside the file that took its name.
    EXPECT_EQ(Shown(*C, Root), "a:Changes below gone:Removed keep:Same k2:Changed c:Same p:Removed p:Changed "
                               "added:Added");
    EXPECT_EQ(Shown(*C, Named(Root, "a")), "x:Same n1:Added y:Changed z:Removed");
    EXPECT_EQ(Shown(*C, Named(OldRoot, "gone")), "g1:Removed sub:Removed");
    EXPECT_EQ(C->ChildCountOf(Root), 8u);
    EXPECT_EQ(C->Mark(Root), TCompareMark::HoldsChanges);

    EXPECT_EQ(C->ChangeText(Named(Named(Root, "a"), "y")), "Changed: Size, Packed size");
    EXPECT_EQ(C->ChangeText(Named(Root, "k2")), "Changed: Modified");
    EXPECT_EQ(C->ChangeText(Named(Root, "p")), "Changed: kind, Flags, Attributes");
    EXPECT_EQ(C->ChangeText(Named(Root, "keep")), "Same");
    EXPECT_EQ(C->ChangeText(Named(OldRoot, "gone")), "Removed");

    // The removed are shown in the new tree; the rest keep their parents.
    const TOlvenPakEntry& Gone = Named(OldRoot, "gone");
    EXPECT_EQ(C->ParentOf(Gone), &Root);
    EXPECT_EQ(C->ParentOf(Named(Gone, "sub")), &Gone);
    EXPECT_EQ(C->ParentOf(Named(OldRoot, "p")), &Root);
    EXPECT_TRUE(C->IsOld(Named(Named(Gone, "sub"), "g2")));
    EXPECT_FALSE(C->IsOld(Named(Root, "keep")));
    EXPECT_EQ(C->OldOf(Named(Root, "keep")), &Named(OldRoot, "keep"));
    EXPECT_EQ(C->OldOf(Named(Root, "added")), nullptr);

    EXPECT_EQ(C->Added(), 3);
    EXPECT_EQ(C->Removed(), 6);
    EXPECT_EQ(C->Changed(), 3);
    EXPECT_EQ(C->SummaryText(),
              "Compared with \"" + V.OldPath + "\" by stored fields: 3 added, 6 removed, 3 changed");
    EXPECT_FALSE(C->Kept(Named(Root, "keep"), true));
    EXPECT_TRUE(C->Kept(Named(Root, "keep"), false));
    EXPECT_TRUE(C->Kept(Named(Root, "a"), true));

    // The contents as well: c's bytes differ at the same size.
    const std::unique_ptr<TVolumeComparison> Contents = V.Compare(true);
    EXPECT_EQ(Contents->ChangeText(Named(Root, "c")), "Changed: content");
    EXPECT_EQ(Contents->Changed(), 4);
    EXPECT_TRUE(Contents->ContentsCompared());
}

TEST(VolumeComparison, MovedSiblingsKeepTheRemovedInTheNewOrder) {
    // The new volume holds b before a: a removed entry after old a follows
    // new a, one after old b follows new b.
    TempDir Temp;
    auto Old = std::make_shared<TOlvenPakVolume>();
    TOlvenPakVolume New;
    Old->Open(
        Temp.Write("o.pak", Vol().Add(File("a")).Add(File("r1")).Add(File("b")).Add(File("r2")).Bytes()));
    New.Open(Temp.Write("n.pak", Vol().Add(File("b")).Add(File("a")).Add(File("first")).Bytes()));
    TDiffOptions Options;
    const TVolumeComparison C(Old, "o.pak", New.Root(), "n.pak", Options);
    EXPECT_EQ(Shown(C, New.Root()), "b:Same r2:Removed a:Same r1:Removed first:Added");
}

TEST(VolumeComparison, TreeAndListShowItWithTheFilter) {
    TTwoVolumes V;
    const std::unique_ptr<TVolumeComparison> C = V.Compare();
    TTreeRows Tree;
    Tree.Reset(&V.New.Root(), &V.New.CodePage);
    auto Nodes = [&] {
        std::string Text;
        Tree.ForEachNode([&](const TOlvenPakEntry& Node, const TOlvenPakEntry* Parent) {
            if (!Text.empty())
                Text += ' ';
            Text += Tree.Caption(Node) + "<" +
                    (Parent != nullptr ? Tree.Caption(*Parent) : std::string("-")) + ">";
        });
        return Text;
    };
    EXPECT_EQ(Nodes(), "<root><-> a<<root>> added<<root>>");
    for (bool ChangesOnly : {false, true}) {
        Tree.SetComparison(C.get(), ChangesOnly);
        EXPECT_EQ(Nodes(), "<root><-> a<<root>> gone<<root>> sub<gone> p<<root>> added<<root>>");
        const TOlvenPakEntry& Sub = Named(Named(V.Old->Root(), "gone"), "sub");
        EXPECT_TRUE(Tree.Holds(&Sub));
        EXPECT_EQ(Tree.Depth(Sub), 2);
        EXPECT_EQ(Tree.RowOf(Named(V.Old->Root(), "p")), 2);
        EXPECT_EQ(Tree.Mark(Sub), TCompareMark::Removed);
    }
    // An old directory the new volume has too is not shown from the old side.
    EXPECT_FALSE(Tree.Holds(&Named(V.Old->Root(), "a")));
    Tree.SetComparison(nullptr, false);
    EXPECT_EQ(Nodes(), "<root><-> a<<root>> added<<root>>");
    EXPECT_EQ(Tree.Mark(V.New.Root()), TCompareMark::Same);

    TListRows List;
    List.SetComparison(C.get(), false);
    auto Rows = [&] {
        std::string Text;
        for (int Row = 0; Row < List.Count(); ++Row) {
            if (!Text.empty())
                Text += ' ';
            Text += List.CellText(Row, TListRows::colName) + ":" + List.CellText(Row, TListRows::colChange);
        }
        return Text;
    };
    List.ShowDirectory(Named(V.New.Root(), "a"));
    EXPECT_EQ(Rows(), "x:Same n1:Added y:Changed: Size, Packed size z:Removed");
    EXPECT_EQ(List.ShownColumnCount(), TListRows::ColumnCount + 1);
    EXPECT_EQ(List.Mark(1), TCompareMark::Added);
    // Sorted by name and filtered, the removed among the rest.
    List.SetSort(TListRows::colName, true);
    EXPECT_EQ(Rows(), "z:Removed y:Changed: Size, Packed size x:Same n1:Added");
    List.SetFilter("?");
    EXPECT_EQ(Rows(), "z:Removed y:Changed: Size, Packed size x:Same");
    List.SetFilter("*1");
    EXPECT_EQ(Rows(), "n1:Added");
    List.SetFilter({});
    List.SetComparison(C.get(), true);
    List.ShowDirectory(Named(V.New.Root(), "a"));
    EXPECT_EQ(Rows(), "z:Removed y:Changed: Size, Packed size n1:Added");
    List.SetComparison(nullptr, false);
    List.ShowDirectory(Named(V.New.Root(), "a"));
    EXPECT_EQ(List.ShownColumnCount(), TListRows::ColumnCount);
    EXPECT_EQ(List.CellText(0, TListRows::colChange), "");
    EXPECT_EQ(List.Mark(0), TCompareMark::Same);
}

TEST(VolumeComparison, PropertiesShowBothSides) {
    TTwoVolumes V;
    const std::unique_ptr<TVolumeComparison> C = V.Compare();
    auto Row = [](const TPropertiesText& Text, const std::string& Name, int Nth = 0) {
        for (const TProperty& P : Text.Rows)
            if (P.Name == Name && Nth-- == 0)
                return P.Value;
        return std::string("(none)");
    };
    const TOlvenPakEntry& Y = Named(Named(V.New.Root(), "a"), "y");
    const TPropertiesText Changed = ComparedPropertiesText(*C, Y, V.New, V.NewPath, NativeFileSystem(), {});
    EXPECT_EQ(Changed.Rows.front().Name, str::PropertyComparison);
    EXPECT_EQ(Row(Changed, str::PropertyComparison), "Changed: Size, Packed size");
    EXPECT_EQ(Row(Changed, str::PropertySize), "3 byte(s)");
    EXPECT_EQ(Row(Changed, str::PropertyOldEntry), V.OldPath);
    EXPECT_EQ(Row(Changed, str::PropertySize, 1), "2 byte(s)");
    // The check reads the new volume.
    ASSERT_EQ(Changed.Computed.size(), 1u);
    EXPECT_EQ(Changed.Computed[0].Work(std::atomic<bool>{false}), str::PropertyIntact);

    const TPropertiesText Removed = ComparedPropertiesText(*C, Named(Named(V.Old->Root(), "a"), "z"), V.New,
                                                           V.NewPath, NativeFileSystem(), {});
    EXPECT_EQ(Row(Removed, str::PropertyComparison), "Removed");
    EXPECT_EQ(Row(Removed, str::PropertyOldEntry), V.OldPath);
    EXPECT_EQ(Row(Removed, str::PropertySize), "4 byte(s)");
    EXPECT_EQ(Row(Removed, str::PropertySize, 1), "(none)");
    ASSERT_EQ(Removed.Computed.size(), 1u);
    EXPECT_EQ(Removed.Computed[0].Work(std::atomic<bool>{false}), str::PropertyIntact);

    const TPropertiesText Added =
        ComparedPropertiesText(*C, Named(V.New.Root(), "added"), V.New, V.NewPath, NativeFileSystem(), {});
    EXPECT_EQ(Row(Added, str::PropertyComparison), "Added");
    EXPECT_EQ(Row(Added, str::PropertyOldEntry), "(none)");

    const TPropertiesText Volume =
        ComparedPropertiesText(*C, V.New.Root(), V.New, V.NewPath, NativeFileSystem(), {});
    EXPECT_EQ(Volume.Caption, str::VolumePropertiesCaption);
    EXPECT_EQ(Row(Volume, str::PropertyComparedWith), V.OldPath);
    EXPECT_EQ(Row(Volume, str::PropertyChanges), "3 added, 6 removed, 3 changed");
}

class Compare : public ::testing::Test {
protected:
    void SetUp() override { SetNumberFormatOverride("3;0", ","); }
    void TearDown() override {
        S.reset();
        ClearNumberFormatOverride();
    }
    void Start(const std::vector<std::string>& Arguments = {}) {
        S = std::make_unique<TViewerSession>(Face, Arguments, Files);
        Face.Session = S.get();
        S->ExtractThreads = 2;
        S->Guarded([&] { S->OnWmDoLoad(); });
    }
    // Opens the new volume and compares it with the old one, from the menu.
    void OpenAndCompare() {
        Face.OpenAnswers.push_back(NewPath);
        S->Guarded([&] { S->btnFileNameClick(); });
        Face.OpenAnswers.push_back(OldPath);
        S->Guarded([&] { S->mmiCompareWithClick(); });
    }
    void Select(const TOlvenPakEntry& Node) { Face.SelectNode(Node, false); }
    const TOlvenPakEntry& NewRoot() { return S->Volume().Root(); }
    std::vector<std::string> Names() const {
        std::vector<std::string> Result;
        for (int Row = 0; Row < S->List().Count(); ++Row)
            Result.push_back(S->List().CellText(Row, TListRows::colName));
        return Result;
    }
    int RowNamed(const std::string& Name, int Nth = 0) const {
        for (int Row = 0; Row < S->List().Count(); ++Row)
            if (S->List().CellText(Row, TListRows::colName) == Name && Nth-- == 0)
                return Row;
        return -1;
    }

    TempDir Temp;
    std::string OldPath = Temp.Write("old.pak", OldVolume().Bytes());
    std::string NewPath = Temp.Write("new.pak", NewVolume().Bytes());
    olven::test::THeldFileSystem Files;
    TRecordingFace Face;
    std::unique_ptr<TViewerSession> S;
};

TEST_F(Compare, CompareWithShowsTheMarksAndTheBarAndEndsAsItCame) {
    Start();
    OpenAndCompare();
    ASSERT_NE(S->Comparison(), nullptr);
    EXPECT_TRUE(Face.LogShows.empty() && Face.Messages.empty() && Face.Errors.empty());
    EXPECT_EQ(S->Tree().Selected(), &NewRoot());
    EXPECT_EQ(Names(), (std::vector<std::string>{"a", "gone", "keep", "k2", "c", "p", "p", "added"}));
    EXPECT_EQ(S->List().CellText(RowNamed("gone"), TListRows::colChange), "Removed");
    const TComparisonBar Bar = S->ComparisonBarState();
    EXPECT_TRUE(Bar.Shown);
    EXPECT_FALSE(Bar.ChangesOnly || Bar.ContentsCompared);
    EXPECT_EQ(Bar.Summary,
              "Compared with \"" + OldPath + "\" by stored fields: 3 added, 6 removed, 3 changed");

    // A removed directory is entered as any other; its files preview from
    // the old volume.
    const int Gone = RowNamed("gone");
    Face.SelectRow(Gone);
    S->livFileViewDblClick();
    EXPECT_EQ(S->Tree().Caption(*S->Tree().Selected()), "gone");
    EXPECT_EQ(Names(), (std::vector<std::string>{"g1", "sub"}));
    EXPECT_EQ(S->VolumeFileOf(S->List().Entry(0)), OldPath);
    EXPECT_FALSE(S->ListPopupAt(0)->Open);
    S->livFileViewBackspace();
    EXPECT_EQ(S->Tree().Selected(), &NewRoot());
    EXPECT_EQ(S->List().Entry(Face.CurrentRow())->Data.Name, "gone");
    EXPECT_EQ(S->VolumeFileOf(&NewRoot()), NewPath);

    // Changes only: the same rows go, the selected directory stays.
    Select(Named(NewRoot(), "a"));
    S->chkChangesOnlyClick(true);
    EXPECT_TRUE(S->ComparisonBarState().ChangesOnly);
    EXPECT_EQ(S->Tree().Caption(*S->Tree().Selected()), "a");
    EXPECT_EQ(Names(), (std::vector<std::string>{"n1", "y", "z"}));
    S->chkChangesOnlyClick(false);
    EXPECT_EQ(Names(), (std::vector<std::string>{"x", "n1", "y", "z"}));

    // The end, and the views as they were.
    Face.ViewEvents.clear();
    S->btnEndCompareClick();
    EXPECT_EQ(S->Comparison(), nullptr);
    EXPECT_FALSE(S->ComparisonBarState().Shown);
    EXPECT_EQ(Face.ViewEvents.front(), "changing");
    EXPECT_EQ(S->Tree().Caption(*S->Tree().Selected()), "a");
    EXPECT_EQ(Names(), (std::vector<std::string>{"x", "n1", "y"}));
    EXPECT_EQ(S->List().ShownColumnCount(), TListRows::ColumnCount);

    // Opening or closing a volume ends a comparison too.
    Face.OpenAnswers.push_back(OldPath);
    S->mmiCompareWithClick();
    ASSERT_NE(S->Comparison(), nullptr);
    S->mmiCloseClick();
    EXPECT_EQ(S->Comparison(), nullptr);
    EXPECT_EQ(S->Tree().Top(), nullptr);
    Face.OpenAnswers.push_back(OldPath);
    S->mmiCompareWithClick();
    EXPECT_EQ(Face.Messages, std::vector<std::string>{str::CompareNoVolume});
}

TEST_F(Compare, ActionsTakeTheVolumeShown) {
    Start();
    OpenAndCompare();
    const std::string Root = Temp / "out";
    S->edtRootPathChange(Root);
    // Removed rows only: nothing of the volume shown.
    Face.Rows = {RowNamed("gone")};
    Face.Current = Face.Rows.front();
    S->btnExtractSelClick();
    EXPECT_EQ(Face.Messages, std::vector<std::string>{str::NothingToDo});
    EXPECT_FALSE(std::filesystem::exists(Root));
    EXPECT_TRUE(S->DragOutRows().empty());
    // With a file of the volume shown, only that.
    Face.Rows = {RowNamed("gone"), RowNamed("keep"), RowNamed("p", 0)};
    S->btnExtractSelClick();
    EXPECT_TRUE(std::filesystem::exists(Root + "/keep"));
    EXPECT_FALSE(std::filesystem::exists(Root + "/gone"));
    EXPECT_FALSE(std::filesystem::exists(Root + "/p"));
    EXPECT_EQ(S->ResultText(), Format(str::ExtractFinished, {"1", Files.FullPath(Root)}));
    // A removed directory selected in the tree.
    Face.SelectNode(Named(S->Comparison()->OldVolume()->Root(), "gone"), false);
    S->btnExtractDirClick();
    EXPECT_EQ(Face.Messages.back(), str::NothingToDo);
    EXPECT_TRUE(S->DragOutNode(*S->Tree().Selected()).empty());
    // Properties of both sides.
    Face.SelectNode(NewRoot(), false);
    Face.SelectRow(RowNamed("k2"));
    const TPropertiesText Text = S->PropertiesOf(*S->List().Entry(Face.CurrentRow()));
    EXPECT_EQ(Text.Rows.front().Value, "Changed: Modified");
    // A removed file does not open.
    Face.SelectNode(Named(NewRoot(), "a"), false);
    Face.SelectRow(RowNamed("z"));
    EXPECT_FALSE(S->ListPopupState().Open);
    S->pmiOpenClick();
    S->livFileViewDblClick();
    EXPECT_TRUE(Face.Opened.empty());
}

TEST_F(Compare, ContentsOnRequestWithProgressAndStop) {
    Start();
    OpenAndCompare();
    const TVolumeComparison* Stored = S->Comparison();
    // The workers wait at the old volume; Esc meanwhile leaves the stored
    // fields' comparison as it was.
    EXPECT_TRUE(EscWhileHeld(*S, Face, Files, OldPath, [&] { S->btnCompareContentsClick(); }));
    EXPECT_EQ(S->Comparison(), Stored);
    EXPECT_EQ(S->StatusText(), str::CompareStopped);
    EXPECT_FALSE(S->ListWorking());
    EXPECT_TRUE(Face.Enabled[TControl::livFileView]);
    // Run to its end: c differs in its bytes.
    Face.Progress.clear();
    S->btnCompareContentsClick();
    ASSERT_NE(S->Comparison(), Stored);
    EXPECT_TRUE(S->ComparisonBarState().ContentsCompared);
    EXPECT_EQ(S->List().CellText(RowNamed("c"), TListRows::colChange), "Changed: content");
    ASSERT_FALSE(Face.Progress.empty());
    EXPECT_EQ(Face.Progress.back().first, 0);
}

TEST_F(Compare, CommandLineAndDropAndWhatCannotBeCompared) {
    Start({"--compare", OldPath, NewPath});
    ASSERT_NE(S->Comparison(), nullptr);
    EXPECT_EQ(S->FileName(), NewPath);
    EXPECT_EQ(S->Comparison()->OldFileName(), OldPath);
    EXPECT_EQ(S->RootPath(), Temp / "new");
    // Refreshed, compared anew.
    S->mmiRefreshClick();
    ASSERT_NE(S->Comparison(), nullptr);
    EXPECT_EQ(S->Comparison()->OldFileName(), OldPath);

    // Dropped with Ctrl: compared with the one dropped; without, opened.
    const std::string Other = Temp.Write("other.pak", Vol().Add(File("keep", "k")).Bytes());
    EXPECT_TRUE(S->FilesDropped({Other}, true));
    EXPECT_EQ(S->Comparison()->OldFileName(), Other);
    EXPECT_EQ(S->FileName(), NewPath);
    EXPECT_TRUE(S->FilesDropped({Other}, false));
    EXPECT_EQ(S->Comparison(), nullptr);
    EXPECT_EQ(S->FileName(), Other);

    // A file that is no volume: its log and a box, nothing compared.
    const std::string NotOne = Temp.Write("not.pak", std::string(100, 'x'));
    S->CompareWith(NotOne);
    EXPECT_EQ(S->Comparison(), nullptr);
    ASSERT_EQ(Face.LogShows.size(), 1u);
    EXPECT_EQ(Face.LogShows[0].back(), MessageLine(mkHint, str::HintNotAVolume));
    EXPECT_EQ(Face.Messages.back(), Format(str::CompareNotRead, {NotOne}));
}

} // namespace
} // namespace olven::viewer::logic::test
