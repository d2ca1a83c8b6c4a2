// The mount view against what extraction really writes: for each volume of
// the table the view's paths and sizes equal the extracted tree, and its
// warnings equal extraction's (but for the missing deletion targets, which a
// view has no reason to report).
#include "MountTree.h"
#include "ExtractFixture.h"
#include "MountWalk.h"

#include <algorithm>
#include <filesystem>
#include <map>
#include <thread>

namespace olven::test {
namespace {

// Start of the one extraction message the view does not repeat. The "2:" is the message kind,
// joined to the text in the same form the callbacks below use for ViewMessages.
const std::string Missing = "2:Entry is marked for deletion, but target file does not exist (";

// Path -> size for files, path + "/" -> 0 for directories, walked through
// the view's own calls.
std::map<std::string, std::int64_t> ViewOf(TMountTree& Tree) {
    std::map<std::string, std::int64_t> Out;
    // Besides collecting sizes, the visitor checks that the view agrees with itself: a child found
    // by walking must also be found by its name, and its path must be the prefix plus that name.
    WalkView(Tree, "/",
             [&](TMountTree::TNodeId Id, const std::string& Prefix, const std::string& Name,
                 TMountTree::TNodeId Child, bool Dir) {
                 TMountTree::TNode Node;
                 EXPECT_TRUE(Tree.Node(Child, Node));
                 TMountTree::TNodeId Found = 0;
                 EXPECT_TRUE(Tree.Lookup(Id, Name, Found) && Found == Child) << Name;
                 EXPECT_EQ(Tree.PathOf(Child), Prefix + Name);
                 // The trailing slash keeps a directory apart from an empty file, as both have the
                 // value 0.
                 if (Dir)
                     Out[Prefix + Name + "/"] = 0;
                 else
                     Out[Prefix + Name] = Node.Entry->Data.Size;
             });
    return Out;
}

// Builds the same kind of map from the disk, so the two can be compared directly. Directories are
// told by the trailing slash in TreeOf's paths and get 0, because the size a file system gives a
// directory has no counterpart in the view.
std::map<std::string, std::int64_t> ExtractedOf(const std::string& Root) {
    std::map<std::string, std::int64_t> Out;
    for (const std::string& Path : TreeOf(Root))
        Out[Path] = Path.back() == '/' ? 0 : StatOf(Root + "/" + Path).Size;
    return Out;
}

class MountTreeTest : public ExtractTest {};

TEST_F(MountTreeTest, ShowsWhatExtractionWrites) {
    // Each row is extracted to disk and mounted from the same loaded volume, so what is expected
    // comes from extraction and not from a list written by hand.
    struct TCase {
        const char* What;
        unsigned CodePage;
        Vol Volume;
    };
    // By its label the first row keeps a/x with the 2 bytes of "22", loses a/y, merges w and s/q
    // into the same a, and has top back with the 5 bytes of "again". The marker for z has no
    // target, which gives the message that is filtered out below.
    const TCase Cases[] = {
        {"later files replace, deletion markers remove, directories merge", 1252,
         Vol()
             .Add(Dir("a", {File("x", "1"), File("x", "22"), File("y", "333"), File("y").Deleted(),
                            File("z").Deleted(), Dir("e")}))
             .Add(Dir("a", {File("w", "4444"), Dir("s", {File("q", "55555")})}))
             .Add(File("top", "t"))
             .Add(File("top").Deleted())
             .Add(File("top", "again"))
             .Add(Dir("gone", {File("f", "ff")}).Deleted())},
        {"directories without a name put their children in the root", 1252,
         Vol()
             .Add(Dir("", {File("u", "u"), Dir("v", {File("vv", "vv")})}))
             .Add(Dir("d", {Dir("", {File("w", "www"), Dir("", {File("deeper", "dddd")})}), File("e", "e")}))
             .Add(File("u", "override"))},
        {"names that leave the root are left out with all below them", 1252,
         Vol()
             .Add(File("..", "x"))
             .Add(File("a:b", "x"))
             .Add(Dir("..", {File("in", "x")}))
             .Add(Dir("ok",
                      {File("back\\slash", "x"), File(".", "x"), File("fine", "f"), Dir("c:", {Dir("")})}))},
        {"a Shift-JIS trail byte is no separator", 932,
         Vol().Add(File("\x83\x5C.txt", "so")).Add(Dir("\x93\xFA\x96\x7B", {File("\x83\x5C", "x")}))},
        {"the same bytes in Windows-1252 hold a backslash", 1252,
         Vol().Add(File("\x83\x5C.txt", "so")).Add(File("caf\xE9", "cafe"))},
        {"bytes the code page leaves undefined keep two names apart", 1252,
         Vol().Add(File("a\x81", "1")).Add(File("a\x8D", "22")).Add(File("a\x90", "333"))},
    };
    for (const TCase& C : Cases) {
        SCOPED_TRACE(C.What);
        // Files left by the preceding row would otherwise turn up in ExtractedOf, and its messages
        // in Expected.
        std::filesystem::remove_all(Out());
        Messages.clear();
        Load(C.Volume);
        ASSERT_TRUE(Volume.IsOpen());
        // The extractor and the view each decode names with a code page of their own. Both must be
        // set to the row's, or the same stored bytes would give different paths.
        ASSERT_TRUE(Extractor.CodePage.Select(C.CodePage));
        Volume.CodePage.Select(C.CodePage);
        ASSERT_EQ(Extract(), "");

        std::vector<std::string> ViewMessages;
        TMountTree Tree(Volume.Root(), Volume.CodePage, [&](int Kind, const std::string& Text) {
            ViewMessages.push_back(std::to_string(Kind) + ":" + Text);
        });
        // Copied before the walk, so that warnings given on construction can be told from those
        // that a later call would add.
        const std::vector<std::string> AtMount = ViewMessages;
        EXPECT_EQ(ViewOf(Tree), ExtractedOf(Out()));
        std::vector<std::string> Expected;
        for (const std::string& M : Messages)
            if (M.rfind(Missing, 0) != 0)
                Expected.push_back(M);
        EXPECT_EQ(ViewMessages, Expected);
        EXPECT_EQ(AtMount, Expected); // all of them when the view is made
    }
}

TEST_F(MountTreeTest, AFileWhoseTargetIsADirectoryIsNotShown) {
    // Three ways for a file to meet a directory on one path: p has the file first, r has it last,
    // and in q a file without a name falls on its own parent. The directory wins in each, whatever
    // the order.
    Load(Vol()
             .Add(File("p", "file first"))
             .Add(Dir("p", {File("in", "x")}))
             .Add(Dir("q", {File("", "nameless")}))
             .Add(Dir("r"))
             .Add(File("r", "file later")));
    std::vector<std::string> ViewMessages;
    TMountTree Tree(Volume.Root(), Volume.CodePage, [&](int Kind, const std::string& Text) {
        ViewMessages.push_back(std::to_string(Kind) + ":" + Text);
    });
    // This walk has to run before the messages are looked at, since it is what makes the view use
    // its directories.
    EXPECT_EQ(ViewOf(Tree),
              (std::map<std::string, std::int64_t>{{"p/", 0}, {"p/in", 1}, {"q/", 0}, {"r/", 0}}));
    // Reported as each directory is first used, so in no fixed order.
    std::sort(ViewMessages.begin(), ViewMessages.end());
    EXPECT_EQ(ViewMessages, (std::vector<std::string>{"2:Entry not shown, a directory takes its path ()",
                                                      "2:Entry not shown, a directory takes its path (p)",
                                                      "2:Entry not shown, a directory takes its path (r)"}));
}

// A name is measured as it reaches the file system: 130 stored bytes of
// "\xE9" are 260 bytes of UTF-8. Whatever extraction cannot create is not
// shown, with everything below it; a name at the limit is.
TEST_F(MountTreeTest, ANameNoFileCanHaveIsNotShown) {
    struct TCase {
        std::string Name;
        bool Fits;
    };
    // The limit is 255 bytes after decoding. 127 times "\xE9" gives 254 bytes and the "d" makes
    // 255, which fits although 130 of them, at 260, do not.
    const TCase Cases[] = {
        {std::string(255, 'a'), true},     {std::string(256, 'b'), false},
        {std::string(300, 'c'), false},    {std::string(127, '\xE9') + "d", true},
        {std::string(130, '\xE9'), false},
    };
    // Every name is tried as a file and as a directory. The directory holds a child with a short
    // name, which must vanish along with its parent.
    for (const TCase& C : Cases)
        for (const bool AsDirectory : {false, true}) {
            SCOPED_TRACE(std::to_string(C.Name.size()) + " stored bytes" +
                         (AsDirectory ? ", a directory" : ""));
            std::filesystem::remove_all(Out());
            Messages.clear();
            Load(Vol()
                     .Add(File("before", "b"))
                     .Add(AsDirectory ? Dir(C.Name, {File("inner", "i")}) : File(C.Name, "long")));
            // Kept and not asserted here, because it must be empty for a name that fits and must
            // tell of the long name otherwise.
            const std::string Error = Extract();
            std::vector<std::string> ViewMessages;
            TMountTree Tree(Volume.Root(), Volume.CodePage, [&](int Kind, const std::string& Text) {
                ViewMessages.push_back(std::to_string(Kind) + ":" + Text);
            });
            if (C.Fits) {
                EXPECT_EQ(Error, "");
                EXPECT_EQ(ViewOf(Tree), ExtractedOf(Out()));
                EXPECT_TRUE(ViewMessages.empty());
                continue;
            }
            // Here the two differ by design: extraction stops with an error, while the view leaves
            // the entry out, warns once and still shows "before". The expected tree is therefore
            // written out and not taken from the disk.
            EXPECT_NE(Error.find("File name too long"), std::string::npos) << Error;
            EXPECT_EQ(ViewOf(Tree), (std::map<std::string, std::int64_t>{{"before", 1}}));
            EXPECT_EQ(ViewMessages,
                      std::vector<std::string>{"2:Entry not shown, its name is too long for a file (" +
                                               Volume.CodePage.Decode(C.Name) + ")"});
        }
}

// Directories are resolved by whichever reader comes first; readers that
// come at once all see the same tree.
TEST_F(MountTreeTest, ReadersAtOnceSeeOneTree) {
    Vol V;
    for (int D = 0; D < 40; ++D) {
        std::vector<Entry> Files;
        for (int F = 0; F < 40; ++F)
            Files.push_back(File("f" + std::to_string(F), std::string(static_cast<std::size_t>(F), 'x')));
        Files.push_back(Dir("sub", {File("deep", "d")}));
        // D % 20 uses each directory name twice, so the 40 entries must merge into 20 directories
        // while the threads are reading them.
        V.Add(Dir("d" + std::to_string(D % 20), std::move(Files)));
    }
    Load(V);
    TMountTree Tree(Volume.Root(), Volume.CodePage, nullptr);
    // One slot for each thread, sized before the first one starts, so the threads write their
    // results without a lock.
    std::vector<std::map<std::string, std::int64_t>> Seen(8);
    std::vector<std::thread> Threads;
    // T is captured by value, because the loop goes on changing it while the threads run.
    for (std::size_t T = 0; T < Seen.size(); ++T)
        Threads.emplace_back([&, T] { Seen[T] = ViewOf(Tree); });
    for (std::thread& T : Threads)
        T.join();
    // Each of the 20 directories counts itself, 40 files, sub/ and sub/deep, which makes 43 paths
    // and 860 in all.
    EXPECT_EQ(Seen[0].size(), 20u * (1 + 40 + 2));
    for (const auto& S : Seen)
        EXPECT_EQ(S, Seen[0]);
}

// With 300000 levels, code that called itself once for each level would run out of stack. Opening
// the volume, making the view and destroying both at the end of the test are all part of what is
// tried; the three lookups show that the view works.
TEST(MountTreeDepthTest, AnyDepthNeedsNoCallStack) {
    TempDir Temp;
    const std::string Path = Temp.Write("deep.pak", NestedVolume(300000, "n"));
    TOlvenPakVolume Volume;
    Volume.Open(Path);
    ASSERT_TRUE(Volume.IsOpen());
    TMountTree Tree(Volume.Root(), Volume.CodePage, nullptr);
    TMountTree::TNodeId Id = TMountTree::RootId;
    // The child found becomes the parent of the next lookup, so three rounds lead from the root to
    // n/n/n.
    for (int I = 0; I < 3; ++I)
        ASSERT_TRUE(Tree.Lookup(Id, "n", Id));
    EXPECT_EQ(Tree.PathOf(Id), "n/n/n");
}

} // namespace
} // namespace olven::test
