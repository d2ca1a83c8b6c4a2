// Find in Contents without any window: the search's matches and damage, how a
// match shows in the list, the preview's mark of it, and the session's
// command with its dialog, progress, stop and errors.
#include "ContentSearch.h"
#include "Format.h"
#include "HeldWork.h"
#include "Interrupt.h"
#include "PreviewContent.h"
#include "RecordingFace.h"
#include "Strings.h"
#include "ViewerSession.h"
#include "VolumeBuilder.h"

#include <gtest/gtest.h>

namespace olven::viewer::logic::test {
namespace {

using olven::test::Dir;
using olven::test::File;
using olven::test::TempDir;
using olven::test::Vol;

// A zlib entry whose stream breaks off after its first block.
olven::test::Entry CutZlib(const std::string& Name, const std::string& Content) {
    std::size_t First = 0;
    return File(Name, Content)
        .Stored(olven::test::DeflateDamagedAfterFirstBlock(Content, First))
        .Compression(2);
}

Vol SearchedVolume() {
    std::string Long;
    for (int I = 0; I < 20000; ++I)
        Long += "line " + std::to_string(I) + (I == 15000 ? " Stone wall\n" : "\n");
    return std::move(
        Vol()
            .Add(Dir("scripts", {File("a.txt", "first\nsecond stone_wall here\nthird stone\n"),
                                 File("b.txt", "nothing").Compressed(), File("gone.txt").Deleted()}))
            .Add(File("bin.dat", std::string("\0\1stone\0", 9)))
            .Add(CutZlib("cut.txt", Long))
            .Add(File("z.txt", "STONE")));
}

// One string per match holds path, offset and text, so a single comparison of the vectors checks
// all three and the order as well.
std::vector<std::string> Found(const TContentSearchResult& Result) {
    std::vector<std::string> Lines;
    for (const TContentMatch& M : Result.Matches)
        Lines.push_back(M.Entry->GetPath() + " " + MatchText(M));
    return Lines;
}

// Every case runs against the same open volume, while the search is also given the path and a file
// system, through which it reads the volume again. That is why a missing path further down fails
// although the entries are already loaded.
TEST(ContentSearch, FirstMatchOfEachEntryInWalkOrderAndTheDamage) {
    TempDir Temp;
    const std::string Path = Temp.Write("s.pak", SearchedVolume().Bytes());
    TOlvenPakVolume Volume;
    Volume.Open(Path);
    // The five steps are a.txt, b.txt, bin.dat, cut.txt and z.txt; the deleted gone.txt does not
    // count. The progress counter must end at this same number.
    EXPECT_EQ(ContentSearchSteps(Volume.Root()), 5);
    struct TCase {
        const char* Pattern;
        bool Regular, IgnoreCase;
        std::vector<std::string> Found;
    };
    // In a.txt "first\n" fills bytes 0 to 5 and "second " bytes 6 to 12, so the plain pattern
    // matches at 13. With \b on both sides the underscore of stone_wall counts as a letter of the
    // word, so the match moves on to the third line: it starts at 29, and "third " puts it at 35.
    // In bin.dat two control bytes come first, hence 2.
    const TCase Cases[] = {
        {"stone",
         false,
         false,
         {"scripts\\a.txt 13: second stone_wall here", "bin.dat 2: binary data, 1 line(s) match"}},
        {"stone",
         false,
         true,
         {"scripts\\a.txt 13: second stone_wall here", "bin.dat 2: binary data, 1 line(s) match",
          "z.txt 0: STONE"}},
        {"\\bstone\\b",
         true,
         false,
         {"scripts\\a.txt 35: third stone", "bin.dat 2: binary data, 1 line(s) match"}},
        {"stone.wall", true, true, {"scripts\\a.txt 13: second stone_wall here"}},
    };
    // The expected order is the same for one worker and for three, so the order in which workers
    // finish must not show in the result.
    for (unsigned Threads : {1u, 3u})
        for (const TCase& Case : Cases) {
            SCOPED_TRACE(std::string(Case.Pattern) + (Case.IgnoreCase ? " -i" : "") + " threads " +
                         std::to_string(Threads));
            const TContentMatcher Matcher =
                ContentMatcher({Case.Pattern, Case.Regular, Case.IgnoreCase}, Volume.CodePage);
            ASSERT_EQ(Matcher.Error(), "");
            // The counter is atomic because the search may advance it from several workers, and
            // new for each case because the search adds to it.
            std::atomic<std::int64_t> Done{0};
            const TContentSearchResult Result = SearchContents(
                Volume.Root(), Path, NativeFileSystem(), Matcher, Volume.CodePage, Threads, {nullptr, &Done});
            EXPECT_EQ(Found(Result), Case.Found);
            EXPECT_EQ(Done.load(), 5);
            // The cut entry is searched up to its damage, which the log names.
            ASSERT_EQ(Result.DamageLines.size(), 1u);
            // rfind with position 0 returns 0 only if the line begins with the text. The reason
            // after the colon is left open, so its wording can change without breaking this test.
            EXPECT_EQ(Result.DamageLines[0].rfind("Error: Cannot read \"cut.txt\": ", 0), 0u)
                << Result.DamageLines[0];
            EXPECT_EQ(Result.Failure, "");
        }
    // What cannot be used says why.
    EXPECT_NE(ContentMatcher({"(", true, false}, Volume.CodePage).Error(), "");
    // A volume that cannot be read again.
    const TContentMatcher Matcher = ContentMatcher({"x", false, false}, Volume.CodePage);
    // A volume that cannot be opened again is reported in Failure instead of being thrown; only a
    // stop leaves the search as an exception.
    EXPECT_NE(SearchContents(Volume.Root(), Temp / "missing.pak", NativeFileSystem(), Matcher,
                             Volume.CodePage, 1, {})
                  .Failure,
              "");
    // Stopped before it begins.
    std::atomic<bool> Stop{true};
    EXPECT_THROW(SearchContents(Volume.Root(), Path, NativeFileSystem(), Matcher, Volume.CodePage, 2,
                                {&Stop, nullptr}),
                 EStopped);
}

TEST(ContentSearch, ThePreviewMarksTheLineOfTheMatchOrSaysItIsBeyond) {
    const std::vector<unsigned char> Text = {'a', '\n', 'b', 'c', '\n', 'd'};
    TPreviewContent P;
    P.Kind = TPreviewContent::pkText;
    MarkPreview(P, Text, 3);
    EXPECT_EQ(MarkedLine(P, 16), 1);
    EXPECT_EQ(PreviewNoteText(P), "The first match is on line 2.");
    // Marking the same content again replaces the earlier mark and its note.
    MarkPreview(P, Text, 5);
    EXPECT_EQ(MarkedLine(P, 16), 2);
    EXPECT_EQ(P.MarkNote, "The first match is on line 3.");
    TPreviewContent Beyond;
    Beyond.Kind = TPreviewContent::pkText;
    Beyond.Note = "The first 6 of 9,000,000 bytes";
    // Offset 6 equals the size of Text and so is the first one outside it. No line is marked then,
    // and the sentence about the match goes below the note that was already there.
    MarkPreview(Beyond, Text, 6);
    EXPECT_EQ(MarkedLine(Beyond, 16), -1);
    EXPECT_EQ(PreviewNoteText(Beyond),
              "The first 6 of 9,000,000 bytes\nThe match at byte 6 lies beyond what is shown.");
    TPreviewContent Hex;
    Hex.Kind = TPreviewContent::pkHex;
    MarkPreview(Hex, std::vector<unsigned char>(100, 0), 40);
    // Its line depends on the bytes a line the pane's width gives; the note
    // names the byte.
    EXPECT_EQ(MarkedLine(Hex, 16), 2);
    EXPECT_EQ(MarkedLine(Hex, 12), 3);
    EXPECT_EQ(Hex.MarkNote, "The first match is at byte 40.");
    TPreviewContent Image;
    Image.Kind = TPreviewContent::pkImage;
    // The offset lies within the data, but an image has no lines, so there is neither a mark nor a
    // note.
    MarkPreview(Image, Text, 1);
    EXPECT_EQ(MarkedLine(Image, 16), -1);
    EXPECT_EQ(Image.MarkNote, "");
}

// The order of the members matters: Path is written into Temp while the fixture is built, and the
// session uses Files and Face, so it comes last and TearDown ends it before they go.
class FindInContents : public ::testing::Test {
protected:
    void SetUp() override {
        S = std::make_unique<TViewerSession>(Face, std::vector<std::string>{Path}, Files);
        // The face needs its way back to the session before loading starts, since loading may
        // already call the face.
        Face.Session = S.get();
        S->ExtractThreads = 2;
        S->Guarded([&] { S->OnWmDoLoad(); });
    }
    void TearDown() override { S.reset(); }

    TempDir Temp;
    std::string Path = Temp.Write("s.pak", SearchedVolume().Bytes());
    olven::test::THeldFileSystem Files;
    TRecordingFace Face;
    std::unique_ptr<TViewerSession> S;
};

TEST_F(FindInContents, ListsTheMatchesWithTheirFirstAndOpensThePreviewAtOne) {
    // A face without the dialog searches nothing.
    S->mmiFindInContentsClick();
    // The dialog was asked once, with an empty query to start from.
    EXPECT_EQ(Face.ContentAsked, std::vector<TContentQuery>{TContentQuery{}});
    EXPECT_FALSE(S->List().ShowsContentMatches());

    Face.ContentAnswers.push_back(TContentQuery{"stone", false, true});
    S->mmiFindInContentsClick();
    const TListRows& List = S->List();
    ASSERT_TRUE(List.ShowsContentMatches());
    ASSERT_EQ(List.Count(), 3);
    // Matches come from different directories, so the name column shows the path.
    EXPECT_EQ(List.CellText(0, TListRows::colName), "scripts\\a.txt");
    EXPECT_EQ(List.ShownColumnCount(), TListRows::ColumnCount + 1);
    EXPECT_EQ(List.ColumnAt(TListRows::ColumnCount), TListRows::colMatch);
    EXPECT_EQ(List.CellText(0, TListRows::colMatch), "13: second stone_wall here");
    EXPECT_EQ(List.CellText(2, TListRows::colMatch), "0: STONE");
    EXPECT_EQ(S->StatusText(), "Found in contents: 3");
    // The mark is the byte offset of the match, the same 13 as in the match column; an entry that
    // is no match gives -1.
    EXPECT_EQ(S->PreviewMarkOf(List.Entry(0)), 13);
    EXPECT_EQ(S->PreviewMarkOf(&S->Volume().Root()), -1);
    // The damaged entry in the log.
    ASSERT_EQ(Face.LogShows.size(), 1u);
    EXPECT_EQ(Face.LogShows[0].size(), 1u);

    // Enter opens the preview pane; the list stays.
    Face.SelectRow(1);
    S->livFileViewEnter();
    EXPECT_EQ(Face.PreviewShows, 1);
    EXPECT_TRUE(List.ShowsContentMatches());
    // The next search starts from the last pattern.
    S->mmiFindInContentsClick();
    // The whole query is kept, including the choice to ignore case.
    EXPECT_EQ(Face.ContentAsked.back(), (TContentQuery{"stone", false, true}));
    // Sorted by name, the matches follow it.
    S->livFileViewColumnClick(TListRows::colName);
    EXPECT_EQ(List.CellText(0, TListRows::colName), "bin.dat");
    // Row 0 now gives 2 instead of 13: the offset belongs to the entry and moves with it when the
    // rows are sorted.
    EXPECT_EQ(S->PreviewMarkOf(List.Entry(0)), 2);
    // The match column cannot be sorted by; a click on it leaves the sort by name in place.
    S->livFileViewColumnClick(TListRows::colMatch);
    EXPECT_EQ(List.SortColumn(), TListRows::colName);

    // A directory selected leaves the matches.
    Face.SelectNode(*S->Tree().Top(), false);
    Face.SelectNode(*S->Volume().Root().Items(0), false);
    EXPECT_FALSE(List.ShowsContentMatches());
    EXPECT_EQ(List.ShownColumnCount(), TListRows::ColumnCount);
    // This is a.txt, which had the mark 13 before: the marks go together with the list of matches.
    EXPECT_EQ(S->PreviewMarkOf(S->Volume().Root().Items(0)->Items(0)), -1);
}

TEST_F(FindInContents, AnUnusablePatternSaysWhyAndALongSearchStops) {
    S->FindInContents({"a(b", true, false});
    ASSERT_EQ(Face.Errors.size(), 1u);
    EXPECT_EQ(Face.Errors[0].rfind("invalid pattern \"a(b\": missing closing )", 0), 0u) << Face.Errors[0];
    EXPECT_FALSE(S->List().ShowsContentMatches());

    // The workers wait at the volume; Esc meanwhile stops the search.
    EXPECT_TRUE(EscWhileHeld(*S, Face, Files, Path, [&] { S->FindInContents({"stone", false, false}); }));
    // A stopped search shows none of the matches it may already have, and the list must be enabled
    // when it ends.
    EXPECT_EQ(S->StatusText(), str::ContentSearchStopped);
    EXPECT_FALSE(S->List().ShowsContentMatches());
    EXPECT_TRUE(Face.Enabled[TControl::livFileView]);
}

} // namespace
} // namespace olven::viewer::logic::test
