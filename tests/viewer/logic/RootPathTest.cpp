// The command line and the rules by which the root path follows the volume.
#include "RootPath.h"

#include <gtest/gtest.h>

namespace olven::viewer::logic {
namespace {

// One row of the table, handed to ParseCommandLine in one call. The separators are passed in, so
// the rules of both platforms are checked on whichever platform runs the test.
struct TCommandLineCase {
    const char* What;
    std::string_view Separators;
    std::vector<std::string> Arguments;
    // Filled by position: whether to extract, the volume, the root path, then the here flag. A
    // value that a row leaves out takes its default, which the rows with three values rely on.
    TCommandLineOptions Expected;
};

// The derived root is the volume cut at its last dot, provided no separator follows that dot.
// "C:\a.b\vol" has a backslash after its dot and stays whole; "a.b/vol" under the Windows set has
// none there and becomes "a".
TEST(CommandLine, OptionsFromArguments) {
    // The rows tell the two sets apart by the slash: it separates under the posix set and not
    // under the Windows one. A backslash separates under both.
    const std::string_view W = WindowsExtensionSeparators;
    const std::string_view P = PosixExtensionSeparators;
    const TCommandLineCase Cases[] = {
        {"no arguments", W, {}, {false, "", ""}},
        {"option alone", W, {"--extract-all"}, {true, "", ""}},
        {"option and volume", W, {"--extract-all", "vol.pak"}, {true, "vol.pak", "vol"}},
        {"path with a space",
         W,
         {"--extract-all", "C:\\My Games\\data.pak"},
         {true, "C:\\My Games\\data.pak", "C:\\My Games\\data"}},
        {"option, volume and root", W, {"--extract-all", "vol.pak", "D:\\out"}, {true, "vol.pak", "D:\\out"}},
        {"option third is ignored",
         W,
         {"vol.pak", "D:\\out", "--extract-all"},
         {false, "vol.pak", "D:\\out"}},
        {"option in other letter case", W, {"--Extract-All", "vol.pak"}, {false, "--Extract-All", "vol.pak"}},
        {"no extension", W, {"C:\\g\\data"}, {false, "C:\\g\\data", "C:\\g\\data"}},
        {"dot in a folder name", W, {"C:\\a.b\\vol"}, {false, "C:\\a.b\\vol", "C:\\a.b\\vol"}},
        {"dot before a drive colon", W, {"a.b:vol"}, {false, "a.b:vol", "a.b:vol"}},
        {"slash is no separator on Windows", W, {"a.b/vol"}, {false, "a.b/vol", "a"}},
        {"empty root argument derives it", W, {"x.pak", ""}, {false, "x.pak", "x"}},
        {"posix: dot in a folder name", P, {"/a.b/vol"}, {false, "/a.b/vol", "/a.b/vol"}},
        {"posix: backslash still separates", P, {"a.b\\vol"}, {false, "a.b\\vol", "a.b\\vol"}},
        {"posix: a name that is only an extension", P, {"/g/.pak"}, {false, "/g/.pak", "/g/"}},
        // --here: only right after --extract-all, exactly as written
        // (HereChoosesNoRoot below has the other places).
        {"here alone", W, {"--extract-all", "--here"}, {true, "", "", true}},
        {"here in other letter case", W, {"--extract-all", "--Here", "v.pak"}, {true, "--Here", "v.pak"}},
    };
    for (const TCommandLineCase& Case : Cases)
        EXPECT_EQ(ParseCommandLine(Case.Arguments, Case.Separators), Case.Expected) << Case.What;
}

// --here right after --extract-all: the volume, and no root, which the
// session chooses beside the volume; anywhere else it is an argument.
// --compare first: OLD, then NEW opened as without it (its root after it or
// derived); anywhere else, or in other letter case, it is an argument.
TEST(CommandLine, CompareTakesTheOlderVolumeFirst) {
    const std::string_view W = WindowsExtensionSeparators;
    // CompareWith is set by name after the three positional values, because the here flag would
    // take the next position.
    auto Compared = [](std::string Old, std::string New, std::string Root) {
        TCommandLineOptions Options{false, std::move(New), std::move(Root)};
        Options.CompareWith = std::move(Old);
        return Options;
    };
    // The cut is at the last dot alone: "1.1.pak" gives "1.1", where a cut at the first dot would
    // give "1".
    EXPECT_EQ(ParseCommandLine({"--compare", "1.0.pak", "1.1.pak"}, W),
              Compared("1.0.pak", "1.1.pak", "1.1"));
    EXPECT_EQ(ParseCommandLine({"--compare", "1.0.pak", "1.1.pak", "D:\\out"}, W),
              Compared("1.0.pak", "1.1.pak", "D:\\out"));
    // With one volume the newer one stays empty, and an empty volume yields an empty root.
    EXPECT_EQ(ParseCommandLine({"--compare", "1.0.pak"}, W), Compared("1.0.pak", "", ""));
    // In second place the word falls into the root path's slot, and "1.0.pak" is dropped as a
    // surplus argument.
    EXPECT_EQ(ParseCommandLine({"v.pak", "--compare", "1.0.pak"}, W),
              (TCommandLineOptions{false, "v.pak", "--compare"}));
    EXPECT_EQ(ParseCommandLine({"--Compare", "v.pak"}, W),
              (TCommandLineOptions{false, "--Compare", "v.pak"}));
}

TEST(CommandLine, HereChoosesNoRoot) {
    // The root stays empty though the arguments below include "D:\out": after --here a root
    // argument is ignored and is no error.
    TCommandLineOptions Here{true, "C:\\g\\data.pak", ""};
    Here.Here = true;
    EXPECT_EQ(ParseCommandLine({"--extract-all", "--here", "C:\\g\\data.pak", "D:\\out"},
                               WindowsExtensionSeparators),
              Here);
    // Without --extract-all before it, the word is read as the volume and "v.pak" becomes the
    // root.
    EXPECT_EQ(ParseCommandLine({"--here", "v.pak"}, WindowsExtensionSeparators),
              (TCommandLineOptions{false, "--here", "v.pak"}));
    EXPECT_EQ(ParseCommandLine({"--extract-all", "v.pak", "--here"}, WindowsExtensionSeparators),
              (TCommandLineOptions{true, "v.pak", "--here"}));
    // Numbers 0 and 1 both give the plain name, so a caller may count from either; the suffix
    // starts with " (2)" and has no padding or digit grouping.
    const std::pair<unsigned, const char*> Table[] = {
        {0, "C:\\g\\data"}, {1, "C:\\g\\data"}, {2, "C:\\g\\data (2)"}, {10000, "C:\\g\\data (10000)"}};
    for (const auto& [Number, Folder] : Table)
        EXPECT_EQ(HereFolderCandidate("C:\\g\\data.pak", Number, WindowsExtensionSeparators), Folder)
            << Number;
    // The suffix goes after the name without its last extension: "v.1.pak" with 3 becomes "v.1
    // (3)".
    EXPECT_EQ(HereFolderCandidate("/g/v.1.pak", 3, PosixExtensionSeparators), "/g/v.1 (3)");
    EXPECT_EQ(HereFolderCandidate("v.pak", 2, PosixExtensionSeparators), "v (2)");
}

// Quotes group and vanish, so a"b c"d is the single argument "ab cd", and an empty pair still
// makes an empty argument. A quote left open runs to the end of the line. Tab, newline and the
// byte 1 separate like a space, while UTF-8 bytes pass through unchanged.
TEST(CommandLine, SplitTheWindowsWay) {
    const struct {
        const char* Line;
        std::vector<std::string> Arguments;
    } Cases[] = {
        {"", {}},
        {" \t ", {}},
        {"viewer.exe --extract-all vol.pak", {"viewer.exe", "--extract-all", "vol.pak"}},
        {"p.exe \"C:\\My Games\\data.pak\"", {"p.exe", "C:\\My Games\\data.pak"}},
        {"p a\"b c\"d", {"p", "ab cd"}},
        {"p \"\" x", {"p", "", "x"}},
        {"p \"a b", {"p", "a b"}},
        {"p\ta\nb\x01", {"p", "a", "b"}},
        {"  p   a  ", {"p", "a"}},
        {"p \xc3\xa9t\xc3\xa9", {"p", "\xc3\xa9t\xc3\xa9"}},
    };
    for (const auto& C : Cases)
        EXPECT_EQ(SplitCommandLine(C.Line), C.Arguments) << C.Line;
    // A NUL ends the line.
    EXPECT_EQ(SplitCommandLine(std::string_view("a\0b", 3)), std::vector<std::string>{"a"});
}

TEST(CommandLine, HelpAndVersionOnlyAsTheFirstArgument) {
    const struct {
        std::vector<std::string> Arguments;
        TInfoRequest Request;
    } Cases[] = {
        {{}, TInfoRequest::None},
        {{"--help"}, TInfoRequest::Help},
        {{"--version", "x"}, TInfoRequest::Version},
        {{"vol.pak", "--help"}, TInfoRequest::None},
        {{"--Help"}, TInfoRequest::None},
        {{"--extract-all", "--version"}, TInfoRequest::None},
    };
    // The label is the first argument. The row without arguments has none to index, hence the
    // check.
    for (const auto& C : Cases)
        EXPECT_EQ(InfoRequest(C.Arguments), C.Request) << (C.Arguments.empty() ? "" : C.Arguments[0]);
    EXPECT_EQ(InfoText(TInfoRequest::None), "");
    // A search backwards from position 0 can match at the start alone, so this is a test for a
    // prefix.
    EXPECT_EQ(InfoText(TInfoRequest::Version).rfind("olven-pak-viewer ", 0), 0u);
    EXPECT_EQ(InfoText(TInfoRequest::Version).back(), '\n');
    EXPECT_NE(InfoText(TInfoRequest::Help).find("--extract-all VOLUME [ROOT]"), std::string::npos);
}

// Previous is the volume open before, Root the text in the root path field at that moment, Volume
// the one being opened.
struct TRootCase {
    const char* Previous;
    const char* Root;
    const char* Volume;
    const char* Expected;
};

// Without a previous volume the root text is ignored and the new volume's path without extension
// is taken. Otherwise a last folder named like the previous volume is replaced: "D:\Out\images"
// becomes "D:\Out\sound". Any other root gets the new name appended: "D:\Out" becomes
// "D:\Out\sound".
TEST(RootPath, FollowsTheVolumeOnOpen) {
    const TRootCase Windows[] = {
        {"", "anything", "C:\\Game\\data\\sound.pak", "C:\\Game\\data\\sound"},
        {"C:\\Game\\data\\images.pak", "D:\\Out\\images", "C:\\Game\\data\\sound.pak", "D:\\Out\\sound"},
        {"C:\\Game\\data\\images.pak", "D:\\Out\\IMAGES\\", "C:\\Game\\data\\sound.pak", "D:\\Out\\sound"},
        {"C:\\Game\\data\\images.pak", "D:\\Out", "C:\\Game\\data\\sound.pak", "D:\\Out\\sound"},
        {"C:\\Game\\data\\images.pak", "D:\\", "C:\\Game\\data\\sound.pak", "D:\\sound"},
        {"C:\\Game\\data\\images.pak", "", "C:\\Game\\data\\sound.pak", "sound"},
        {"images.pak", "images", "C:\\Game\\data\\sound.pak", "sound"},
        // A previous volume without a base name counts as none.
        {"C:\\Game\\.pak", "D:\\Out", "C:\\Game\\sound.pak", "C:\\Game\\sound"},
    };
    for (const TRootCase& C : Windows)
        EXPECT_EQ(RootPathOnOpen(C.Previous, C.Root, C.Volume, WindowsPaths), C.Expected)
            << C.Previous << " | " << C.Root << " | " << C.Volume;
    // A trailing separator does not hide the last folder, and the root "/" is not given a second
    // slash before the name.
    const TRootCase Posix[] = {
        {"", "x", "/g/data/sound.pak", "/g/data/sound"},
        {"/g/data/images.pak", "/out/images/", "/g/data/sound.pak", "/out/sound"},
        {"/g/data/images.pak", "/out", "/g/data/sound.pak", "/out/sound"},
        {"/g/data/images.pak", "/", "/g/data/sound.pak", "/sound"},
        // Only "/" separates here: a backslash is part of the name.
        {"/g/images.pak", "/out\\images", "/g/sound.pak", "/out\\images/sound"},
    };
    for (const TRootCase& C : Posix)
        EXPECT_EQ(RootPathOnOpen(C.Previous, C.Root, C.Volume, PosixPaths), C.Expected)
            << C.Previous << " | " << C.Root << " | " << C.Volume;
}

// Closing undoes what opening added: a last folder named like the volume is removed together with
// the separator before it, so "D:\images" leaves "D:". A root that ends in another name stays as
// it is.
TEST(RootPath, LeavesTheVolumeFolderOnClose) {
    struct TCase {
        const char* Volume;
        const char* Root;
        const char* Expected;
    };
    const TCase Windows[] = {
        {"C:\\Game\\data\\images.pak", "D:\\Out\\images", "D:\\Out"},
        {"C:\\Game\\data\\images.pak", "D:\\Out\\images\\", "D:\\Out"},
        {"C:\\Game\\data\\images.pak", "D:\\Out", "D:\\Out"},
        {"C:\\Game\\data\\images.pak", "D:\\images", "D:"},
        {"C:\\Game\\data\\images.pak", "images", ""},
        {"C:\\Game\\data\\images.pak", "D:\\Out\\Images", "D:\\Out"},
    };
    for (const TCase& C : Windows)
        EXPECT_EQ(RootPathOnClose(C.Volume, C.Root, WindowsPaths), C.Expected) << C.Volume << " | " << C.Root;
    EXPECT_EQ(RootPathOnClose("/g/images.pak", "/out/images/", PosixPaths), "/out");
    // The one separator goes with the name, which leaves nothing at all.
    EXPECT_EQ(RootPathOnClose("/g/images.pak", "/images", PosixPaths), "");
}

TEST(RootPath, NamesMatchWithoutRegardToLetterCase) {
    EXPECT_TRUE(NamesMatch("Images", "iMAGES"));
    EXPECT_TRUE(NamesMatch("\xc3\x84pfel", "\xc3\xa4PFEL")); // Äpfel, äPFEL
    EXPECT_TRUE(NamesMatch("", ""));
    // A shared beginning is not enough; the lengths must agree as well.
    EXPECT_FALSE(NamesMatch("images", "image"));
    EXPECT_FALSE(NamesMatch("a", "\xc3\xa1"));
    // Bytes that are no UTF-8 match only themselves.
    EXPECT_TRUE(NamesMatch("caf\xe9", "CAF\xe9"));
    // Here the two bytes would be a letter in two cases in Latin-1, but as invalid UTF-8 they are
    // compared as they stand.
    EXPECT_FALSE(NamesMatch("caf\xe9", "caf\xc9"));
}

} // namespace
} // namespace olven::viewer::logic
