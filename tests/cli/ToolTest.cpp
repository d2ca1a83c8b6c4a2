// olvenpak run as a program over volumes from the builder: exit status,
// stderr lines, JSON Lines, the table, info, code pages and usage errors.
#include "Format.h"
#include "RunTool.h"
#include "VolumeBuilder.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

namespace olven::test {
namespace {

using nlohmann::ordered_json;

// The 155-byte volume: one stored file a.txt holding "hello".
Vol Example() {
    // The volume comes back by value with the builder's defaults, so a test spoils one field by
    // chaining a setter on it, as in Example().FoldersOffset(47), without touching what other
    // tests get.
    return Vol().Add(File("a.txt", "hello"));
}

// Each line is parsed on its own, so a record that spilled over two lines or held a raw control
// character would make parse throw and fail the test. ordered_json keeps the keys as they were
// written, which the check of the key order relies on.
std::vector<ordered_json> JsonLines(const std::string& Text) {
    std::vector<ordered_json> Result;
    for (const std::string& Line : Lines(Text))
        Result.push_back(ordered_json::parse(Line));
    return Result;
}

// ------------------------------------------------------------- messages

struct TMessageCase {
    // Also becomes the name of the test instance, so GoogleTest needs it unique within the suite
    // and made of letters and digits only.
    const char* Label;
    // A function rather than a string, so the volume is built when its test runs and not while the
    // table of cases is set up.
    std::function<std::string()> Bytes; // volume bytes; null for a missing file
    std::vector<std::string> Command;   // the volume path is appended
    int Status;
    // The whole of stderr, compared line for line: an extra line, a lacking line or a swapped pair
    // fails the case.
    std::vector<std::string> ErrLines;
    // Compared only when Command is exactly {"list", "--json"}; the 0 in the info and table rows
    // is not looked at.
    std::size_t JsonLines; // for list --json
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of the
// type. Without it a failing case would be shown as a dump of the struct's raw bytes.
void PrintTo(const TMessageCase& C, std::ostream* Os) {
    *Os << C.Label;
}

// Holds no state; it only ties the parameter type to the suite, and every case makes its own
// TempDir.
class MessagesTest : public ::testing::TestWithParam<TMessageCase> {};

// The number of JSON lines is checked for failed volumes too: an error does not suppress the
// listing, which still shows the root and whatever part of the tree was kept.
TEST_P(MessagesTest, ExitStatusAndStderrLinesInOrder) {
    const TMessageCase& C = GetParam();
    TempDir Tmp;
    // An empty std::function converts to false and gives a path at which nothing was written. That
    // differs from a function returning an empty string, which gives a file of 0 bytes and other
    // messages.
    const std::string Path = C.Bytes ? Tmp.Write("v.pak", C.Bytes()) : Tmp / "missing.pak";
    std::vector<std::string> Args = C.Command;
    Args.push_back(Path);
    const TToolRun Run = RunTool(Args);
    EXPECT_EQ(Run.Status, C.Status);
    EXPECT_EQ(Lines(Run.Err), C.ErrLines);
    if (C.Command == std::vector<std::string>{"list", "--json"}) {
        EXPECT_EQ(Lines(Run.Out).size(), C.JsonLines);
    }
}

// Rows that use this take the line count branch of the test above. The comparison there is with
// the whole vector, so a command with one more option would pass without its count being checked.
const std::vector<std::string> ListJson{"list", "--json"};

// Warnings alone leave the status at 0, and one error makes it 1. When both occur, the warnings
// found on the way come before the error that ended the reading. TableError cuts the 155-byte
// volume at 100 bytes, inside the name a.txt, so 3 of its 5 bytes are left; VolumeOffset is set to
// 100 as well, so the header agrees with the shortened file.
INSTANTIATE_TEST_SUITE_P(
    Cases, MessagesTest,
    ::testing::Values(
        TMessageCase{"Clean", [] { return Example().Bytes(); }, ListJson, 0, {}, 2},
        TMessageCase{"WarningsOnlyExitZero",
                     [] { return Vol().Revision(1).Add(File("a.txt", "x").Compression(1)).Bytes(); },
                     ListJson,
                     0,
                     {"Warning: Unexpected Revision ($00000001)",
                      "Warning: Unsupported Compression ($00000001, \"a.txt\")"},
                     2},
        TMessageCase{"MissingFile",
                     nullptr,
                     ListJson,
                     1,
                     {"Error: Failed to open the volume for read (Error: $00000002)"},
                     1},
        TMessageCase{"EmptyFile",
                     [] { return std::string(); },
                     ListJson,
                     1,
                     {"Error: 0 of 48 bytes read (Error: $00000000)",
                      "Error: Failed to read the volume header (Error: $00000000)"},
                     1},
        TMessageCase{"HeaderErrorOnlyRoot",
                     [] { return Example().Version(2).Product(7).Bytes(); },
                     ListJson,
                     1,
                     {"Error: Unsupported Version ($00000002)"},
                     1},
        TMessageCase{"WarningThenTreeError",
                     [] {
                         // Directory d claims 2 children but stores one. It has to be the last
                         // entry: the read for the second child then meets the end of the file and
                         // gets 0 of 4 bytes, where otherwise the next entry's bytes would be
                         // taken for the child. Of the 5 stored entries 3 are listed, which fits
                         // the root, a.txt and b.txt, with the unfinished d and its c left out.
                         return Vol()
                             .Add(File("a.txt", "x").Encryption(3))
                             .Add(File("b.txt", "y"))
                             .Add(Dir("d", {File("c")}).ChildCount(2))
                             .Bytes();
                     },
                     ListJson,
                     1,
                     {"Warning: Unsupported Encryption ($00000003, \"a.txt\")",
                      "Error: 0 of 4 bytes read (Error: $00000000)"},
                     3},
        TMessageCase{"RootNamedAfterTreeWarnings",
                     [] {
                         // Add puts entries below the root, so a root with a name needs the root
                         // itself replaced. The warning about b comes first, which shows that the
                         // root's name is judged after its children were read; the single JSON
                         // line shows that those children are then dropped.
                         Vol V;
                         V.Root() = Dir("x", {File("b", "y").Compression(5)});
                         return V.Bytes();
                     },
                     ListJson,
                     1,
                     {"Warning: Unsupported Compression ($00000005, \"b\")", "Error: Root entry is Named"},
                     1},
        TMessageCase{"InfoWarning",
                     [] { return Example().DataOffset(0).Bytes(); },
                     {"info"},
                     0,
                     {"Warning: Unexpected Data Offset ($0000000000000000)"},
                     0},
        TMessageCase{"InfoError",
                     [] { return Example().Encryption(1).Bytes(); },
                     {"info", "--json"},
                     1,
                     {"Error: Unsupported Encryption ($00000001)"},
                     0},
        TMessageCase{"TableError",
                     [] { return Example().VolumeOffset(100).Truncate(100).Bytes(); },
                     {"list"},
                     1,
                     {"Error: 3 of 5 bytes read (Error: $00000000)", "Error: Failed to read string data!"},
                     0}),
    [](const ::testing::TestParamInfo<TMessageCase>& Info) { return std::string(Info.param.Label); });

// ----------------------------------------------------------------- JSON

TEST(ListJsonTest, WorkedExampleExactly) {
    // The output is compared as text and not parsed, so key order, spacing, number format and the
    // newline after each object are all fixed here. The data of a.txt starts at 48, directly
    // behind the 48-byte header. Flags 131088 and 131104 are 0x20010 and 0x20020, that is 0x20000
    // plus the Attributes value 16 or 32 of the same entry.
    TempDir Tmp;
    const TToolRun Run = RunTool({"list", "--json", Tmp.Write("v.pak", Example().Bytes())});
    ASSERT_EQ(Run.Status, 0);
    EXPECT_EQ(
        Run.Out,
        "{\"path\":\"\",\"depth\":0,\"Name\":\"\",\"Flags\":131088,\"DataOffset\":0,\"CreationTime\":0,"
        "\"LastAccessTime\":0,\"LastWriteTime\":0,\"Attributes\":16,\"Encryption\":0,\"Compression\":0,"
        "\"PackedSize\":0,\"Size\":0,\"ChildCount\":1,\"Count\":1}\n"
        "{\"path\":\"a.txt\",\"depth\":1,\"Name\":\"a.txt\",\"Flags\":131104,\"DataOffset\":48,"
        "\"CreationTime\":0,\"LastAccessTime\":0,\"LastWriteTime\":0,\"Attributes\":32,\"Encryption\":0,"
        "\"Compression\":0,\"PackedSize\":5,\"Size\":5,\"ChildCount\":0,\"Count\":0}\n");
}

TEST(ListJsonTest, DepthFirstStoredOrderWithPathsAndFullWidthValues) {
    // Seven lines are expected: the root, data, its three children, inner.txt below the nameless
    // directory, and last. The entry last carries values at the ends of their ranges, so a field
    // narrowed to 32 bits, printed with the wrong sign or sent through a double would come out
    // changed.
    Vol V;
    V.Add(Dir("data", {File("z.bin", std::string(64, 'z')).Compressed(),
                       Dir("", {File("inner.txt", "i")}), // a nameless directory cuts the path
                       File("", "e")}))
        .Add(File("last", "l")
                 .Times(0xFFFFFFFFFFFFFFFFull, 0x8000000000000000ull, 1)
                 .DataOffset(-1)
                 .Size(0xFFFFFFFFu)
                 .Attributes(0x80000021u)
                 .AddFlags(0x80000000u));
    TempDir Tmp;
    const TToolRun Run = RunTool({"list", "--json", Tmp.Write("v.pak", V.Bytes())});
    ASSERT_EQ(Run.Status, 0) << Run.Err;
    const std::vector<ordered_json> J = JsonLines(Run.Out);
    ASSERT_EQ(J.size(), 7u);

    // Every object has the same 15 keys in the same order, also where a value is 0 or empty, so a
    // reader never has to allow for a lacking key.
    const std::vector<std::string> Keys{"path",       "depth",        "Name",           "Flags",
                                        "DataOffset", "CreationTime", "LastAccessTime", "LastWriteTime",
                                        "Attributes", "Encryption",   "Compression",    "PackedSize",
                                        "Size",       "ChildCount",   "Count"};
    for (const ordered_json& Object : J) {
        std::vector<std::string> Got;
        for (auto It = Object.begin(); It != Object.end(); ++It)
            Got.push_back(It.key());
        EXPECT_EQ(Got, Keys);
    }
    // A nameless entry's path ends in the separator, so the nameless directory and the nameless
    // file in data both show "data\" and a path does not identify an entry. Below the nameless
    // directory the path starts afresh with "inner.txt", while depth still counts the real nesting
    // and gives 3.
    const std::vector<std::pair<std::string, unsigned>> PathDepth{
        {"", 0},          {"data", 1},   {"data\\z.bin", 2}, {"data\\", 2},
        {"inner.txt", 3}, {"data\\", 2}, {"last", 1}};
    for (std::size_t I = 0; I < J.size(); ++I) {
        EXPECT_EQ(J[I]["path"], PathDepth[I].first) << I;
        EXPECT_EQ(J[I]["depth"], PathDepth[I].second) << I;
    }
    EXPECT_EQ(J[1]["ChildCount"], 3);
    EXPECT_EQ(J[1]["Count"], 3);
    EXPECT_EQ(J[2]["Compression"], 2);
    // Only an upper bound, because the exact packed length depends on the deflate encoder; 64
    // equal bytes are certain to shrink. Size on the next line stays the unpacked 64.
    EXPECT_LT(J[2]["PackedSize"].get<std::uint64_t>(), 64u);
    EXPECT_EQ(J[2]["Size"], 64);
    const ordered_json& Last = J[6];
    // The type check is needed beside the value check: had the tool printed -1,
    // get<std::uint64_t>() would convert it to the same all-ones value and the next line would
    // pass.
    EXPECT_TRUE(Last["CreationTime"].is_number_unsigned());
    EXPECT_EQ(Last["CreationTime"].get<std::uint64_t>(), 0xFFFFFFFFFFFFFFFFull);
    EXPECT_EQ(Last["LastAccessTime"].get<std::uint64_t>(), 0x8000000000000000ull);
    EXPECT_EQ(Last["LastWriteTime"], 1);
    // Offsets are signed, unlike times and sizes, so all 64 bits set must read back as -1 and not
    // as 18446744073709551615.
    EXPECT_EQ(Last["DataOffset"].get<std::int64_t>(), -1);
    EXPECT_EQ(Last["Size"].get<std::uint64_t>(), 0xFFFFFFFFu);
    EXPECT_EQ(Last["Attributes"].get<std::uint64_t>(), 0x80000021u);
    // The added bit 0x80000000 joins the default 0x20020. Attributes was set to 0x80000021, yet
    // bit 0x01 does not turn up here, so the two fields are stored and shown independently.
    EXPECT_EQ(Last["Flags"].get<std::uint64_t>(), 0x80020020u);
}

TEST(ListJsonTest, PartialTreeShowsStoredAndHeldCounts) {
    TempDir Tmp;
    Vol V;
    // Root() refers to the volume's own root entry, so the chain changes V itself. The root then
    // claims 3 children while 2 are stored, and the read for the third fails. ChildCount reports
    // the claim, Count the children held.
    V.Add(File("a", "1")).Add(File("b", "2")).Root().ChildCount(3);
    const TToolRun Run = RunTool({"list", "--json", Tmp.Write("v.pak", V.Bytes())});
    EXPECT_EQ(Run.Status, 1);
    const std::vector<ordered_json> J = JsonLines(Run.Out);
    ASSERT_EQ(J.size(), 3u);
    EXPECT_EQ(J[0]["ChildCount"], 3);
    EXPECT_EQ(J[0]["Count"], 2);
}

TEST(ListJsonTest, NamedRootGivesOnlyTheRootWithEmptyPath) {
    // The tree below the named root is sound, three levels deep, and is still discarded as a
    // whole: Count is 0 and no line for d or a.txt appears. The root's own name shows in "Name"
    // but never enters "path".
    Vol Named;
    Named.Root() = Dir("x", {Dir("d", {File("a.txt", "hello")})});
    const std::string Bytes = Named.Bytes();
    TempDir Tmp;
    const TToolRun Run = RunTool({"list", "--json", Tmp.Write("v.pak", Bytes)});
    EXPECT_EQ(Run.Status, 1);
    EXPECT_EQ(Lines(Run.Err), std::vector<std::string>{"Error: Root entry is Named"});
    const std::vector<ordered_json> J = JsonLines(Run.Out);
    ASSERT_EQ(J.size(), 1u);
    EXPECT_EQ(J[0]["path"], "");
    EXPECT_EQ(J[0]["Name"], "x");
    EXPECT_EQ(J[0]["Count"], 0);
}

// A million nested directories are listed, as JSON and as a table, without
// recursion on the way.
TEST(ListJsonTest, MillionNestedDirectories) {
    // Both forms write to /dev/null, as nothing of so large a listing is inspected: status 0 and
    // an empty stderr are the whole check.
    TempDir Tmp;
    const std::string Path = Tmp.Write("deep.pak", NestedVolume(1000000));
    for (const char* Form : {"--json", ""}) {
        std::vector<std::string> Args{"list"};
        // The empty form means the table. It must be left out of the arguments, as an empty string
        // would be passed on as an operand in front of the volume path.
        if (*Form != 0)
            Args.push_back(Form);
        Args.push_back(Path);
        const TToolRun Run = RunTool(Args, "/dev/null");
        EXPECT_EQ(Run.Status, 0) << Form;
        EXPECT_EQ(Run.Err, "") << Form;
    }
    // The content is checked on a chain short enough to parse: 1000 directories and the root give
    // 1001 lines, and the innermost directory, listed last, has depth 1000.
    const TToolRun Small = RunTool({"list", "--json", Tmp.Write("small.pak", NestedVolume(1000))});
    const std::vector<ordered_json> J = JsonLines(Small.Out);
    ASSERT_EQ(J.size(), 1001u);
    EXPECT_EQ(J.back()["depth"], 1000);
}

// ------------------------------------------------------------ code pages

struct TCodePageCase {
    const char* Label;
    const char* CodePage; // null for the default
    // Built from a literal, so it ends at the first zero byte. A hex escape also takes in any hex
    // digit that follows it: "\xE9t" works because t is none, while a letter from a to f there
    // would need the literal split.
    std::string Bytes;    // a stored name
    std::string Utf8;     // the same name decoded
};

void PrintTo(const TCodePageCase& C, std::ostream* Os) {
    *Os << C.Label;
}

class CodePageTest : public ::testing::TestWithParam<TCodePageCase> {};

// The name is decoded in "Name", in both parts of "path" and inside the
// warning that quotes it.
TEST_P(CodePageTest, NamesAndMessagesDecoded) {
    const TCodePageCase& C = GetParam();
    TempDir Tmp;
    // Directory and file share one name, so a single path holds it on both sides of the separator.
    // Compression(1) is there to draw the warning that quotes the name; it does not stop the
    // listing, hence status 0 below.
    const std::string Path =
        Tmp.Write("v.pak", Vol().Add(Dir(C.Bytes, {File(C.Bytes, "x").Compression(1)})).Bytes());
    std::vector<std::string> Args{"list", "--json"};
    // With no code page in the case the option is not passed at all, so that row tests the tool's
    // default and not an explicit 1252.
    if (C.CodePage != nullptr)
        Args.insert(Args.end(), {"--codepage", C.CodePage});
    Args.push_back(Path);
    const TToolRun Run = RunTool(Args);
    ASSERT_EQ(Run.Status, 0);
    // Message lines escape control characters after decoding, whereas the parsed JSON below gives
    // back the decoded name as it is. Running the expected name through EscapeControls keeps the
    // two in step for the row whose name decodes to U+0090 and U+0080.
    EXPECT_EQ(Lines(Run.Err), std::vector<std::string>{"Warning: Unsupported Compression ($00000001, \"" +
                                                       olven::EscapeControls(C.Utf8) + "\")"});
    const std::vector<ordered_json> J = JsonLines(Run.Out);
    ASSERT_EQ(J.size(), 3u);
    EXPECT_EQ(J[1]["Name"], C.Utf8);
    EXPECT_EQ(J[2]["Name"], C.Utf8);
    EXPECT_EQ(J[2]["path"], C.Utf8 + "\\" + C.Utf8);
}

// The bytes are chosen to tell the pages apart: é is E9 in 1252 but 82 in 437, and 80 in 1252 is
// the euro sign. In the 65001 row F4 90 80 80 would be 0x110000, one past the last character
// U+10FFFF, so F4 becomes U+EFF4, 90 becomes U+0090 and each 80 becomes U+0080. The 932 row has
// second bytes in the ASCII range, 65, 58 and 67, which decoding byte by byte would turn into
// letters.
INSTANTIATE_TEST_SUITE_P(
    Cases, CodePageTest,
    ::testing::Values(TCodePageCase{"Default1252", nullptr, "\xE9t\xE9\x80", "\xC3\xA9t\xC3\xA9\xE2\x82\xAC"},
                      TCodePageCase{"Explicit1252", "1252", "\x9C\xFF", "\xC5\x93\xC3\xBF"},
                      TCodePageCase{"CentralEuropean1250", "1250", "\x9A\xE8", "\xC5\xA1\xC4\x8D"},
                      TCodePageCase{"Cyrillic1251", "1251", "\xC6\xFF", "\xD0\x96\xD1\x8F"},
                      TCodePageCase{"Oem437", "437", "\x82\xB0", "\xC3\xA9\xE2\x96\x91"},
                      TCodePageCase{"Oem850", "850", "\x9B", "\xC3\xB8"},
                      // Each byte of a sequence that is not UTF-8 on its own: as
                      // extraction names the file.
                      TCodePageCase{"Utf8BeyondTheLastCharacter", "65001", "\xC3\xA9\xF4\x90\x80\x80",
                                    "\xC3\xA9\xEE\xBF\xB4\xC2\x90\xC2\x80\xC2\x80"},
                      TCodePageCase{"ShiftJis932", "932", "\x83\x65\x83\x58\x83\x67",
                                    "\xE3\x83\x86\xE3\x82\xB9\xE3\x83\x88"}),
    [](const ::testing::TestParamInfo<TCodePageCase>& Info) { return std::string(Info.param.Label); });

// JSON stays valid whatever the bytes: control characters are escaped.
TEST(ListJsonTest, ControlBytesInNamesAreEscaped) {
    TempDir Tmp;
    // The explicit length 5 counts q, the quote, the backslash, 01 and the newline. Parsing undoes
    // the escapes, so equality with the original shows that no character was lost or changed on
    // the way.
    const std::string Name("q\"\\\x01\n", 5);
    const TToolRun Run = RunTool({"list", "--json", Tmp.Write("v.pak", Vol().Add(File(Name, "x")).Bytes())});
    ASSERT_EQ(Run.Status, 0);
    const std::vector<ordered_json> J = JsonLines(Run.Out);
    ASSERT_EQ(J.size(), 2u);
    EXPECT_EQ(J[1]["Name"], Name);
}

// Every control byte at every position of names around the 16-byte blocks a
// vectorised string scan works in, alone in a name and inside a path and a
// message. The parser refuses an unescaped control character, so one such
// byte left raw fails the line.
TEST(ListJsonTest, EveryControlByteAtEveryPositionIsEscaped) {
    // The nine lengths add up to 195 positions, and 32 control bytes at each make 6240 names. Byte
    // 0 is among them, so the names are built with a length and must never pass through a C
    // string.
    std::vector<std::string> Names;
    for (std::size_t Length : {1, 2, 15, 16, 17, 31, 32, 33, 48})
        for (std::size_t At = 0; At < Length; ++At)
            for (int C = 0; C < 0x20; ++C) {
                std::string Name(Length, 'n');
                Name[At] = static_cast<char>(C);
                Names.push_back(Name);
            }
    // unique drops only equal neighbours, hence the sort before it. From here on the order of
    // Names is also the stored order of the files, which the index I + 2 below relies on.
    std::sort(Names.begin(), Names.end());
    Names.erase(std::unique(Names.begin(), Names.end()), Names.end());
    // Compression(1) on every file makes each name appear in a warning as well, so the same volume
    // serves the check of the messages from info.
    Entry Folder = Dir("d");
    for (const std::string& Name : Names)
        Folder.Add(File(Name).Compression(1));
    TempDir Tmp;
    const std::string Path = Tmp.Write("v.pak", Vol().Add(std::move(Folder)).Bytes());

    const TToolRun List = RunTool({"list", "--json", Path});
    ASSERT_EQ(List.Status, 0);
    const std::vector<ordered_json> J = JsonLines(List.Out);
    ASSERT_EQ(J.size(), Names.size() + 2);
    for (std::size_t I = 0; I < Names.size(); ++I) {
        EXPECT_EQ(J[I + 2]["Name"], Names[I]);
        EXPECT_EQ(J[I + 2]["path"], "d\\" + Names[I]);
    }

    const TToolRun Info = RunTool({"info", "--json", Path});
    ASSERT_EQ(Info.Status, 0);
    // info prints one object, so the whole output is parsed at once. The message texts are
    // expected with the raw name and without the "Warning: " prefix: in JSON the string escapes
    // protect the name, and the \x1b style belongs to the text output. The equal count shows that
    // no message is dropped, however many there are.
    const ordered_json I = ordered_json::parse(Info.Out);
    ASSERT_EQ(I["messages"].size(), Names.size());
    EXPECT_EQ(I["messages"][0]["text"], "Unsupported Compression ($00000001, \"" + Names[0] + "\")");
    EXPECT_EQ(I["messages"].back()["text"], "Unsupported Compression ($00000001, \"" + Names.back() + "\")");
}

// ------------------------------------------------- control characters

// A name can neither drive the terminal nor forge a line: in the table, the
// test report and every message line on stderr its control characters are
// escaped, and each command prints exactly the lines it means to.
TEST(ControlCharactersTest, EscapedInTextOutputAndMessageLines) {
    const std::string Title = "t\x1b]0;owned\x07";                      // sets a terminal's title
    // The length 17 covers the whole literal up to the tab. Printed raw, it would put "Error:
    // forged" at the start of a line, where a reader or script looks for the tool's own errors.
    const std::string Forged = std::string("x\nError: forged\r\t", 17); // a line of its own
    // A complete deflate stream of "content". Only its first 5 bytes go into the volume, so the
    // entry lists normally, as list needs no data, but test reports it as damaged.
    const std::string Stream = File("x", "content").Compressed().StoredBytes();
    const Vol V = Vol()
                      .Add(Dir(Title, {File("gone\x1b[1A\x1b[2K").Deleted()}))
                      .Add(File(Forged, "content").Stored(Stream.substr(0, 5)).Compression(2))
                      .Add(File("c\x7f", "x").Compression(1));
    TempDir Tmp;
    const std::string Path = Tmp.Write("v.pak", V.Bytes());
    const std::string TitleShown = "t\\x1b]0;owned\\x07";
    const std::string ForgedShown = "x\\nError: forged\\r\\t";
    const std::string Warning = "Warning: Unsupported Compression ($00000001, \"c\\x7f\")";
    // Newlines are let through because they end the tool's own lines; one leaking out of a name is
    // caught by the line counts and comparisons instead. The cast matters where char is signed:
    // bytes from 0x80 up would be negative there and count as less than 0x20.
    auto NoControls = [](const std::string& Text) {
        return std::none_of(Text.begin(), Text.end(), [](char C) {
            return C != '\n' && (static_cast<unsigned char>(C) < 0x20 || C == 0x7f);
        });
    };

    const TToolRun List = RunTool({"list", Path});
    EXPECT_EQ(List.Status, 0);
    const std::vector<std::string> Rows = Lines(List.Out);
    // One heading and four entries, as the root has no row. A raw newline from the forged name
    // would make a sixth.
    ASSERT_EQ(Rows.size(), 5u);
    // rfind with position 0 can match only at the start, so this means "begins with". The two
    // spaces after the name show that the cell ends there and nothing follows the escaped text.
    EXPECT_EQ(Rows[1].rfind(TitleShown + "  ", 0), 0u) << Rows[1];
    EXPECT_EQ(Rows[2].rfind(TitleShown + "\\gone\\x1b[1A\\x1b[2K  ", 0), 0u) << Rows[2];
    EXPECT_EQ(Rows[3].rfind(ForgedShown + "  ", 0), 0u) << Rows[3];
    // The columns line up on the escaped text.
    EXPECT_EQ(Rows[1].find("file(s)") + 7, Rows[0].find("Size") + 4) << List.Out;
    EXPECT_EQ(Lines(List.Err), std::vector<std::string>{Warning});

    // info reports the warning twice, on stderr and as the last line of its text, and both have to
    // be escaped alike.
    const TToolRun Info = RunTool({"info", Path});
    EXPECT_EQ(Lines(Info.Err), std::vector<std::string>{Warning});
    EXPECT_EQ(Lines(Info.Out).back(), Warning);

    // Of the three file entries two are counted, the one marked as deleted not being among them.
    // The forged entry with its cut stream is the damaged one, and a single damaged entry is
    // enough for status 1.
    const TToolRun Test = RunTool({"test", Path});
    EXPECT_EQ(Test.Status, 1);
    EXPECT_EQ(Lines(Test.Out),
              (std::vector<std::string>{ForgedShown + ": data error", "2 file entries tested, 1 damaged"}));

    // The forged name also holds ":" and is skipped, with a warning of its own.
    const TToolRun Extract = RunTool({"extract", Path, Tmp / "out"});
#ifndef _WIN32
    // The cut stream that makes test fail does no harm here: the forged entry is passed over
    // because of its name, and a skipped entry is a warning, not an error.
    EXPECT_EQ(Extract.Status, 0);
    EXPECT_EQ(
        Lines(Extract.Err),
        (std::vector<std::string>{
            Warning,
            "Warning: Entry is marked for deletion, but target file does not exist (gone\\x1b[1A\\x1b[2K)",
            "Warning: Entry not extracted, its name leaves the root path (" + ForgedShown + ")"}));
#else
    // Windows takes no control character in a name: the directory cannot be
    // made, which ends the extraction as a file would, its name escaped, and
    // the line after the error names the entry.
    EXPECT_EQ(Extract.Status, 1);
    ASSERT_EQ(Lines(Extract.Err).size(), 4u);
    EXPECT_EQ(Lines(Extract.Err)[2].rfind("Error: Cannot create directory \"", 0), 0u);
    EXPECT_NE(Lines(Extract.Err)[2].find("\\out\\" + TitleShown + "\". "), std::string::npos);
    EXPECT_EQ(Lines(Extract.Err)[3], "While extracting \"" + TitleShown + "\"");
#endif

    const TToolRun Unknown = RunTool({"extract", Path, Tmp / "out2", "no\x1b[2Jpe"});
    EXPECT_EQ(Lines(Unknown.Err).at(1), "olvenpak: no entry \"no\\x1b[2Jpe\" in the volume");

    for (const TToolRun* Run : {&List, &Info, &Test, &Extract, &Unknown}) {
        EXPECT_TRUE(NoControls(Run->Out)) << Run->Out;
        EXPECT_TRUE(NoControls(Run->Err)) << Run->Err;
    }
}

// ---------------------------------------------------------------- table

TEST(ListTableTest, ViewerColumnsWithTheSharedFormatters) {
    // 2009-07-14 08:05:03,250 as a FILETIME.
    constexpr std::uint64_t Time = 128920323032500000ull;
    // Each entry brings out one rule of the table. Attributes 0x130 is 0x100 + 0x20 + 0x10, shown
    // as the letters D and A with the remaining $00000100. The size 3000000000 is above the signed
    // 32-bit limit of 2147483647 and needs no data behind it for a listing. The deleted file has
    // times set to show that they are left out.
    Vol V;
    V.Add(Dir("d", {File("a", std::string(10, 'a')).Times(Time, Time, Time), File("b").Size(3000000000u)})
              .Attributes(0x130))
        .Add(File("gone").Deleted().Times(Time, Time, Time))
        .Add(File("", "z").Compressed());
    TempDir Tmp;
    const TToolRun Run = RunTool({"list", Tmp.Write("v.pak", V.Bytes())});
    ASSERT_EQ(Run.Status, 0) << Run.Err;
    const std::vector<std::string> Expected{
        "Path                     Size  Flags  Attributes    Created                  Modified               "
        "  Accessed",
        "d                   2 file(s)  PD     DA $00000100  <none>                   <none>                 "
        "  <none>",
        "d\\a                10 byte(s)  PA     A             2009-07-14 08:05:03,250  2009-07-14 "
        "08:05:03,250  2009-07-14 08:05:03,250",
        "d\\b        3000000000 byte(s)  PA     A             <none>                   <none>                "
        "   <none>",
        "gone                0 byte(s)  -PA    A",
        "<unnamed>           1 byte(s)  PA     A             <none>                   <none>                 "
        "  <none>",
    };
    EXPECT_EQ(Lines(Run.Out), Expected);
}

// ----------------------------------------------------------------- info

TEST(InfoTest, HeaderCountsAndMessages) {
    TempDir Tmp;
    // Two fields are unusual but only one draws a message: Revision 4 is warned about, while
    // Reserved is merely displayed. The size of b exists only in its entry, with no bytes stored
    // for it.
    const std::string Path = Tmp.Write("v.pak", Vol()
                                                    .Revision(4)
                                                    .Reserved(0xABCD)
                                                    .Add(Dir("d", {File("a", "12345"), Dir("e")}))
                                                    .Add(File("b").Size(3000000000u))
                                                    .Bytes());
    const TToolRun Text = RunTool({"info", Path});
    ASSERT_EQ(Text.Status, 0);
    const std::vector<std::string> Out = Lines(Text.Out);
    // The 5 bytes of a follow the 48-byte header, so the folders start at 53. The directories
    // counted are d and e, without the root. Bytes adds up the sizes the entries claim, 5 +
    // 3000000000, and not what the file holds; the volume offset is taken from the real file size,
    // since the tree ends the file.
    const std::vector<std::string> Expected{"Volume: " + Path,
                                            "State: open",
                                            "Version: 1",
                                            "Product: $30563347",
                                            "Revision: 4",
                                            "Encryption: 0",
                                            "Compression: 0",
                                            "Reserved: $0000ABCD",
                                            "Data offset: 48",
                                            "Folders offset: 53",
                                            "Volume offset: " + std::to_string(ReadFileBytes(Path).size()),
                                            "Directories: 2 | Files: 2  | Bytes: 3000000005",
                                            "Messages: 1",
                                            "Warning: Unexpected Revision ($00000004)"};
    EXPECT_EQ(Out, Expected);

    // The same facts in JSON: header fields sit in their own object, numbers are plain instead of
    // $ hex, and a message gives its severity in "kind", 2 for a warning here and 1 for an error
    // in the next test, instead of a prefix in the text.
    const TToolRun Json = RunTool({"info", "--json", Path});
    ASSERT_EQ(Json.Status, 0);
    const ordered_json J = ordered_json::parse(Json.Out);
    EXPECT_EQ(J["open"], true);
    EXPECT_EQ(J["header"]["Product"], 0x30563347u);
    EXPECT_EQ(J["header"]["Revision"], 4);
    EXPECT_EQ(J["header"]["FoldersOffset"], 53);
    EXPECT_EQ(J["Directories"], 2);
    EXPECT_EQ(J["Files"], 2);
    EXPECT_EQ(J["Bytes"], 3000000005ull);
    ASSERT_EQ(J["messages"].size(), 1u);
    EXPECT_EQ(J["messages"][0]["kind"], 2);
    EXPECT_EQ(J["messages"][0]["text"], "Unexpected Revision ($00000004)");
}

TEST(InfoTest, ClosedAfterHeaderError) {
    TempDir Tmp;
    // Offset 47, which is $2F, is one below the end of the 48-byte header, so it is the closest
    // value that has to be refused. Even then a complete object is printed, with open false and
    // zero counts, so a reader of the JSON needs no special case for a failed volume.
    const TToolRun Run = RunTool({"info", "--json", Tmp.Write("v.pak", Example().FoldersOffset(47).Bytes())});
    EXPECT_EQ(Run.Status, 1);
    const ordered_json J = ordered_json::parse(Run.Out);
    EXPECT_EQ(J["open"], false);
    EXPECT_EQ(J["Files"], 0);
    ASSERT_EQ(J["messages"].size(), 1u);
    EXPECT_EQ(J["messages"][0]["kind"], 1);
    EXPECT_EQ(J["messages"][0]["text"], "Invalid Folders offset ($000000000000002F)");
}

// --------------------------------------------------------- usage errors

struct TUsageCase {
    const char* Label;
    // An argument that is exactly "VOL" is replaced with the path of a sound volume when the test
    // runs, since no temporary directory exists yet while the rows are built. Other words, such as
    // MNT, are passed as they stand.
    std::vector<std::string> Args;
    // The text after "olvenpak: " on the first line of stderr, compared in full.
    std::string Reason;
};

void PrintTo(const TUsageCase& C, std::ostream* Os) {
    *Os << C.Label;
}

class UsageTest : public ::testing::TestWithParam<TUsageCase> {};

// Status 2 sets a wrong command line apart from status 1, which stands for a failure while
// working. Stdout stays empty, so a program reading it never takes the usage text for a result.
TEST_P(UsageTest, ExitTwoWithReasonAndUsageOnStderr) {
    const TUsageCase& C = GetParam();
    TempDir Tmp;
    std::vector<std::string> Args = C.Args;
    for (std::string& A : Args)
        if (A == "VOL")
            A = Tmp.Write("v.pak", Example().Bytes());
    const TToolRun Run = RunTool(Args);
    EXPECT_EQ(Run.Status, 2);
    EXPECT_EQ(Run.Out, "");
    const std::vector<std::string> Err = Lines(Run.Err);
    ASSERT_GE(Err.size(), 5u);
    EXPECT_EQ(Err[0], "olvenpak: " + C.Reason);
    EXPECT_EQ(Err[1], "Usage:");
    // The usage lines are fixed in text and order, so a new option for one of these commands has
    // to be entered here as well.
    EXPECT_EQ(Err[2], "  olvenpak list [--json] [--codepage CP] [--include P] [--exclude P] VOLUME");
    EXPECT_EQ(Err[3], "  olvenpak info [--json] [--codepage CP] VOLUME");
    EXPECT_EQ(Err[4],
              "  olvenpak extract [--quiet] [-j N] [--codepage CP] [--include P] [--exclude P] VOLUME "
              "[ROOT [ENTRY...]]");
    EXPECT_EQ(Err[5], "  olvenpak test [--json] [-j N] [--codepage CP] [--include P] [--exclude P] VOLUME");
}

std::string NotOneToOne(const std::string& CodePage) {
    // One wording for every command that takes a code page, so the rows below differ only in the
    // page number quoted.
    return "code page \"" + CodePage +
           "\" cannot name files one to one (its ASCII bytes are not ASCII, it shifts, or its sequences are "
           "longer than two bytes)";
}

// VOL is a good volume in these rows, so the refusal can come only from the arguments. The thread
// counts 0 and 1025 lie just outside 1 to 1024, and between them the rows cover the spellings -j0,
// --threads=1025 and a --threads with nothing after it. Page 99999 does not exist, while 500 and
// 875 are known EBCDIC pages, refused for a different reason.
INSTANTIATE_TEST_SUITE_P(
    Cases, UsageTest,
    ::testing::Values(
        TUsageCase{"NoArguments", {}, "no command given"},
        TUsageCase{"UnknownCommand", {"show", "VOL"}, "unknown command \"show\""},
        TUsageCase{"ControlCharactersEscaped",
                   {"list", "--j\x1b[2Json", "VOL"},
                   "unknown option \"--j\\x1b[2Json\" for list"},
        TUsageCase{"NoVolume", {"list"}, "list needs VOLUME"},
        TUsageCase{"UnknownCodePage", {"list", "--codepage", "99999", "VOL"}, "unknown code page \"99999\""},
        // Every command that takes a code page refuses those whose names
        // cannot be decoded one to one alike.
        TUsageCase{"CodePageOnInfo", {"info", "--codepage", "500", "VOL"}, NotOneToOne("500")},
        TUsageCase{"EbcdicOnList", {"list", "--codepage", "500", "VOL"}, NotOneToOne("500")},
        TUsageCase{"EbcdicOnTest", {"test", "--codepage=500", "VOL"}, NotOneToOne("500")},
        TUsageCase{"EbcdicOnExtract", {"extract", "--codepage", "875", "VOL"}, NotOneToOne("875")},
        TUsageCase{"EbcdicOnMount", {"mount", "--codepage", "875", "VOL", "MNT"}, NotOneToOne("875")},
        TUsageCase{"ExtraOperand", {"list", "VOL", "more"}, "too many arguments for list: \"more\""},
        TUsageCase{"ThreadsOnList", {"list", "-j", "2", "VOL"}, "unknown option \"-j\" for list"},
        TUsageCase{"ZeroThreads", {"extract", "-j0", "VOL"}, "invalid thread count \"0\" (1 to 1024)"},
        TUsageCase{
            "TooManyThreads", {"test", "--threads=1025", "VOL"}, "invalid thread count \"1025\" (1 to 1024)"},
        TUsageCase{"ThreadsWithoutValue", {"extract", "VOL", "--threads"}, "option --threads needs a value"}),
    [](const ::testing::TestParamInfo<TUsageCase>& Info) { return std::string(Info.param.Label); });

TEST(UsageTest, HelpOnStdoutExitZero) {
    // Asked for, the usage text is the result and goes to stdout with status 0; after a mistake
    // the same heading goes to stderr with status 2.
    const TToolRun Run = RunTool({"--help"});
    EXPECT_EQ(Run.Status, 0);
    EXPECT_EQ(Run.Err, "");
    EXPECT_EQ(Lines(Run.Out).at(0), "Usage:");
}

// The one version of the project, as packages and bug reports quote it.
TEST(UsageTest, VersionOnStdoutExitZero) {
    const TToolRun Run = RunTool({"--version"});
    EXPECT_EQ(Run.Status, 0);
    EXPECT_EQ(Run.Err, "");
    // The macro has to expand to a string literal, as it is joined to its neighbours at compile
    // time.
    EXPECT_EQ(Run.Out, "olvenpak " OLVEN_PROJECT_VERSION "\n");
}

// -------------------------------------------------------- output faults

// The sanitizers reserve more address space than any limit the test sets.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define OLVEN_TEST_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
// Clang announces its sanitizers through __has_feature, GCC through the macros above. The test for
// it stays in a nested #if because a preprocessor without __has_feature could not parse the call,
// even behind a defined() on the same line.
#define OLVEN_TEST_SANITIZER 1
#endif
#endif

// Memory that runs out is an error like any other: its line on stderr and
// status 1, no abort. The limit lets the program start and fails the reading
// of a million entries.
TEST(OutOfMemoryTest, IsAnErrorLineAndStatusOne) {
#if defined(_WIN32)
    GTEST_SKIP() << "no address-space limit here";
#elif defined(OLVEN_TEST_SANITIZER)
    GTEST_SKIP() << "the sanitizer reserves more address space than the limit";
#else
    TempDir Tmp;
    const std::string Volume = Tmp / "million.pak";
    // Generated by a separate program, without the limit. This is asserted because without the
    // volume every command below would also end with status 1, but for another reason.
    ASSERT_EQ(RunProgram({OLVEN_GENVOLUME, "--entries", "1000000", "--dirs", "10000", Volume}).Status, 0);
    for (const std::string Command : {"info", "list", "list --json", "test", "extract --quiet"}) {
        // The limit is set in a shell of its own and passes through exec to the tool, so the test
        // process is unaffected and the status is the tool's and not the shell's. The unit is KiB:
        // 150000 leaves about 153 bytes for each of the million entries, program included. The
        // command and the paths are unquoted, which splits "list --json" into two words but
        // requires a temporary path without spaces.
        std::string Line =
            "ulimit -v 150000 && exec " + std::string(OLVENPAK_BINARY) + " " + Command + " " + Volume;
        // Only extract takes a target. The / binds tighter than the +, so the path is formed first
        // and the space put in front of it.
        if (Command.rfind("extract", 0) == 0)
            Line += " " + Tmp / "out";
        const TToolRun Run = RunProgram({"/bin/sh", "-c", Line}, "/dev/null");
        EXPECT_EQ(Run.Status, 1) << Command;
        // The whole of stderr is compared, so no second message, such as one naming an entry, may
        // accompany the error.
        EXPECT_EQ(Run.Err, "Error: out of memory\n") << Command;
    }
#endif
}

// Memory that runs out while many large entries are in flight, on any
// worker, ends the same way: the error line and status 1, the workers
// joined, whichever allocation failed first. A limit that leaves enough is a
// plain success. The 16 entries of 64 MiB of zeros share one stream.
TEST(OutOfMemoryTest, OnEveryThreadIsAnErrorLineAndStatusOne) {
#if defined(_WIN32)
    GTEST_SKIP() << "no address-space limit here";
#elif defined(OLVEN_TEST_SANITIZER)
    GTEST_SKIP() << "the sanitizer reserves more address space than the limit";
#else
    // 64 MiB is 65536 KiB, so a single entry unpacked whole would already exceed the lowest limit
    // below. The stream for it is deflated once and stays small.
    constexpr std::uint32_t Size = 64u << 20;
    const std::string Zeros = Deflate(std::string(Size, '\0'), 1);
    Vol V;
    // The content given is empty, so Size and Compression are set by hand to match the stream.
    // Together the 16 entries unpack to 1 GiB from a volume that is itself small.
    for (int I = 0; I < 16; ++I)
        V.Add(File("zeros" + std::to_string(I), std::string()).Stored(Zeros).Size(Size).Compression(2));
    TempDir Tmp;
    const std::string Volume = Tmp.Write("zeros.pak", V.Bytes());
    for (const char* Limit : {"60000", "120000", "250000"}) {
        for (const char* Threads : {"1", "4", "16"}) {
            for (const std::string Command : {"test", "extract --quiet"}) {
                const std::string Out = Tmp / "out";
                std::string Line = "ulimit -v " + std::string(Limit) + " && exec " + OLVENPAK_BINARY + " " +
                                   Command + " -j " + Threads + " " + Volume;
                if (Command != "test")
                    Line += " " + Out;
                const TToolRun Run = RunProgram({"/bin/sh", "-c", Line}, "/dev/null");
                const std::string Label = Command + " -j " + Threads + " at " + Limit + " KiB";
                // Whether a run fits depends on the limit, the thread count and the order in which
                // the workers allocate, so both outcomes are accepted, but each only in its clean
                // form: silent success, or exactly the one error line.
                if (Run.Status == 0) {
                    EXPECT_EQ(Run.Err, "") << Label;
                } else {
                    EXPECT_EQ(Run.Status, 1) << Label;
                    EXPECT_EQ(Run.Err, "Error: out of memory\n") << Label;
                }
                // Every round extracts to the same directory, so it is removed to let the next one
                // start from nothing and to keep at most one output on the disk. After test there
                // is none, which -f tolerates.
                RunProgram({"rm", "-rf", Out});
            }
        }
    }
#endif
}

// Every JSON output runs out of memory as the other outputs do, whichever of
// its buffers fails to grow: the error line last on stderr and status 1,
// never a signal. 100,000 entries whose data lies outside the file make
// test's summary object large at limits where the reading still succeeds.
TEST(OutOfMemoryTest, JsonOutputIsAnErrorLineAndStatusOne) {
#if defined(_WIN32)
    GTEST_SKIP() << "no address-space limit here";
#elif defined(OLVEN_TEST_SANITIZER)
    GTEST_SKIP() << "the sanitizer reserves more address space than the limit";
#else
    Vol V;
    // The shift is done in std::int64_t because 40 exceeds the width of an int; the result is 1
    // TiB, far beyond the end of this file. Each entry thus passes the reading of the tree and
    // fails only when its data is wanted.
    for (int I = 0; I < 100000; ++I)
        V.Add(
            File("f" + std::to_string(I), "").Size(4096).PackedSize(4096).DataOffset(std::int64_t{1} << 40));
    TempDir Tmp;
    const std::string Volume = Tmp.Write("outside.pak", V.Bytes());
    // diff takes two volumes: this one is written into its command, and the large one is appended
    // as for the other commands.
    const std::string Small = Tmp.Write("small.pak", Example().Bytes());
    for (const char* Limit : {"45000", "50000", "60000", "70000"}) {
        for (const std::string& Command :
             std::vector<std::string>{"test --json -j 1", "test --json -j 4", "test --json -j 16",
                                      "list --json", "info --json", "diff --json -j 4 " + Small}) {
            const std::string Line = "ulimit -v " + std::string(Limit) + " && exec " + OLVENPAK_BINARY + " " +
                                     Command + " " + Volume;
            const TToolRun Run = RunProgram({"/bin/sh", "-c", Line}, "/dev/null");
            const std::string Label = Command.substr(0, 16) + " at " + Limit + " KiB";
            // RunProgram reports -1 for a process ended by a signal, so this catches an abort from
            // an allocation failure that nobody handled.
            EXPECT_NE(Run.Status, -1) << Label << ": ended by a signal";
            // Other outcomes are left open, since a command may fit into the limit or end with an
            // error status because of the data. Once memory is reported as exhausted, though, the
            // status must be 1 and that line the last one; other lines may stand before it.
            if (Run.Err.find("out of memory") != std::string::npos) {
                EXPECT_EQ(Run.Status, 1) << Label;
                EXPECT_EQ(Lines(Run.Err).back(), "Error: out of memory") << Label;
            }
        }
    }
#endif
}

// A listing that cannot be written is not a success.
TEST(OutputTest, FullDeviceIsAnError) {
#ifdef _WIN32
    // GTEST_SKIP returns from the test, so on Windows the rest is compiled but not run.
    GTEST_SKIP() << "Windows has no full device";
#endif
    TempDir Tmp;
    // The second argument is where stdout goes. Every write to /dev/full fails with "No space left
    // on device", and as the volume itself is sound, status 1 can come only from the output. The
    // listing is short enough to sit in a buffer, so an error that shows only when the buffer is
    // flushed has to be noticed too.
    const TToolRun Run = RunTool({"list", "--json", Tmp.Write("v.pak", Example().Bytes())}, "/dev/full");
    EXPECT_EQ(Run.Status, 1);
    EXPECT_EQ(Lines(Run.Err),
              std::vector<std::string>{"Error: failed to write the output (No space left on device)"});
}

} // namespace
} // namespace olven::test
