// The reader: every message with its text, kind and order, and the tree and
// state it leaves behind.
#include "ForwardingFileSystem.h"
#include "ReaderHelpers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <optional>

#ifndef _WIN32
#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

using namespace olven;
using namespace olven::test;

namespace {

// A small valid volume most cases damage in one place.
Vol Simple() {
    // The bytes come out as a 48-byte header, "hello" at 48, the root record at 53 and the end of
    // the file at 155. The offset cases below are picked around these numbers: 47, 53, 154, 155
    // and 156.
    return Vol().Add(File("a.txt", "hello"));
}

// One damaged volume and all that must come of it. Bytes is a function, so a volume is built when
// its case runs and not while the table is set up. An error inside the tree still leaves the
// volume open with what was read, while a refused header or a named root closes it.
struct TReaderCase {
    const char* Name;
    std::function<std::string()> Bytes;
    std::vector<std::string> Messages;
    bool Open;                     // the volume is open afterwards
    std::vector<std::string> Tree; // TreeOf(Root) afterwards
};

// GoogleTest finds this by argument-dependent lookup and prints the case's name when a test fails,
// instead of a dump of the struct's bytes.
void PrintTo(const TReaderCase& Case, std::ostream* Out) {
    *Out << Case.Name;
}

// The tree of an undamaged Simple(). It has to stand before the table, whose initializers copy it:
// dynamic initialization within one source file runs in order of definition.
const std::string Ok = "a.txt";

// clang-format off
const TReaderCase ReaderCases[] = {
    {"WorkedExample", [] { return Simple().Bytes(); }, {}, true, {Ok}},
    {"EmptyFile", [] { return std::string(); },
     {"Error: 0 of 48 bytes read (Error: $00000000)",
      "Error: Failed to read the volume header (Error: $00000000)"}, false, {}},
    {"ShortHeader", [] { return Simple().Truncate(47).Bytes(); },
     {"Error: 47 of 48 bytes read (Error: $00000000)",
      "Error: Failed to read the volume header (Error: $00000000)"}, false, {}},
    {"VersionBeforeProduct", [] { return Simple().Version(2).Product(0x12345678).Bytes(); },
     {"Error: Unsupported Version ($00000002)"}, false, {}},
    {"WrongProduct", [] { return Simple().Product(0x30563348).Bytes(); },
     {"Error: Unsupported Product ($30563348)"}, false, {}},
    {"RevisionOneLoads", [] { return Simple().Revision(1).Bytes(); },
     {"Warning: Unexpected Revision ($00000001)"}, true, {Ok}},
    {"HeaderEncryption", [] { return Simple().Revision(7).Encryption(1).Bytes(); },
     {"Warning: Unexpected Revision ($00000007)", "Error: Unsupported Encryption ($00000001)"}, false, {}},
    {"HeaderCompressionOne", [] { return Simple().Compression(1).Bytes(); }, {}, true, {Ok}},
    {"HeaderCompressionTwo", [] { return Simple().Compression(2).Bytes(); }, {}, true, {Ok}},
    {"HeaderCompressionThree", [] { return Simple().Compression(3).Bytes(); },
     {"Error: Unsupported Compression ($00000003)"}, false, {}},
    {"HeaderCompressionComparedWithoutSign", [] { return Simple().Compression(0xFFFFFFFF).Bytes(); },
     {"Error: Unsupported Compression ($FFFFFFFF)"}, false, {}},
    {"DataOffsetZero", [] { return Simple().DataOffset(0).Bytes(); },
     {"Warning: Unexpected Data Offset ($0000000000000000)"}, true, {Ok}},
    {"DataOffsetNegative", [] { return Simple().DataOffset(-2).Bytes(); },
     {"Warning: Unexpected Data Offset ($FFFFFFFFFFFFFFFE)"}, true, {Ok}},
    {"FoldersOffset47", [] { return Simple().FoldersOffset(47).Bytes(); },
     {"Error: Invalid Folders offset ($000000000000002F)"}, false, {}},
    {"FoldersOffsetPastEnd", [] { return Simple().FoldersOffset(156).Bytes(); },
     {"Error: Invalid Folders offset ($000000000000009C)"}, false, {}},
    {"FoldersOffsetNegative", [] { return Simple().FoldersOffset(INT64_MIN).Bytes(); },
     {"Error: Invalid Folders offset ($8000000000000000)"}, false, {}},
    {"FoldersOffsetAtEndOfFile", [] { return Simple().FoldersOffset(155).VolumeOffset(156).Bytes(); },
     {"Warning: Unexpected Volume offset ($000000000000009C)",
      "Error: 0 of 4 bytes read (Error: $00000000)", "Error: Failed to read string length!"}, true, {}},
    {"FoldersOffset48ReadsTheDataAsTheRoot", [] { return Simple().FoldersOffset(48).Bytes(); },
     // "hell" is the root's name count: 0x6C6C6568 bytes, far more than are left.
     {"Error: 103 of 1819043176 bytes read (Error: $00000000)", "Error: Failed to read string data!",
      "Error: Root entry is Named"}, false, {}},
    {"VolumeOffsetEqualToFolders", [] { return Simple().VolumeOffset(53).Bytes(); },
     {"Error: Invalid Volume offset ($0000000000000035)"}, false, {}},
    {"VolumeOffsetBelowFolders", [] { return Simple().VolumeOffset(-1).Bytes(); },
     {"Error: Invalid Volume offset ($FFFFFFFFFFFFFFFF)"}, false, {}},
    {"VolumeOffsetPastEnd", [] { return Simple().VolumeOffset(156).Bytes(); },
     {"Warning: Unexpected Volume offset ($000000000000009C)"}, true, {Ok}},
    {"VolumeOffsetShort", [] { return Simple().VolumeOffset(154).Bytes(); },
     {"Warning: Unexpected Volume offset ($000000000000009A)"}, true, {Ok}},
    {"HeaderWarningsInOrder", [] { return Simple().Revision(1).DataOffset(0x100000000LL).VolumeOffset(0x7FFFFFFFFFFFFFFFLL).Bytes(); },
     {"Warning: Unexpected Revision ($00000001)", "Warning: Unexpected Data Offset ($0000000100000000)",
      "Warning: Unexpected Volume offset ($7FFFFFFFFFFFFFFF)"}, true, {Ok}},
    {"ReservedIsIgnored", [] { return Simple().Reserved(0xDEADBEEF).Bytes(); }, {}, true, {Ok}},
    {"NamedRootReadsTheTreeThenCloses", [] {
         // The warning about "f" comes before the error, which shows that the name of the root is
         // judged only after its children were read. The tree is then dropped, so none of it is
         // expected.
         Vol V;
         V.Root() = Dir("x", {File("f", "1").Compression(1)});
         return V.Bytes();
     },
     {"Warning: Unsupported Compression ($00000001, \"f\")", "Error: Root entry is Named"}, false, {}},
    {"RootNameCutShortStillCountsAsNamed", [] {
         // A count above zero is enough to make the root named, even when its text cannot be read
         // in full.
         Vol V;
         V.Root() = Dir("ab").NameCount(40);
         return V.Bytes();
     },
     // Behind the count: "ab", terminator, 24 + 4 + 4 bytes of the root body.
     {"Error: 35 of 40 bytes read (Error: $00000000)", "Error: Failed to read string data!",
      "Error: Root entry is Named"}, false, {}},
    {"TerminatorSeven", [] { return Vol().Add(File("a.txt", "hello").NameTerminator(7)).Bytes(); },
     {"Error: Invalid string terminator! (#07)"}, true, {}},
    {"TerminatorTwoHundred", [] { return Vol().Add(File("a.txt", "hello").NameTerminator(200)).Bytes(); },
     {"Error: Invalid string terminator! (#200)"}, true, {}},
    {"ChildDirectoryShortOfChildren", [] {
         // "d" claims one child more than it has, so the reader looks for a third record where the
         // file ends. "d" is incomplete and goes, along with the two children it did get; "keep"
         // was finished before and stays.
         return Vol().Add(File("keep")).Add(Dir("d", {File("a"), File("b")}).ChildCount(3)).Bytes();
     },
     {"Error: 0 of 4 bytes read (Error: $00000000)"}, true, {"keep"}},
    {"RootShortOfChildrenKeepsThem", [] {
         // The same shortage one level up ends differently: the root itself is kept though
         // incomplete, and so are its two finished children.
         Vol V;
         V.Add(File("a")).Add(Dir("b", {File("c")}));
         V.Root().ChildCount(3);
         return V.Bytes();
     },
     {"Error: 0 of 4 bytes read (Error: $00000000)"}, true, {"a", "b/", "  c"}},
    {"EntryCompressionOne", [] { return Vol().Add(File("f", "x").Compression(1)).Bytes(); },
     {"Warning: Unsupported Compression ($00000001, \"f\")"}, true, {"f"}},
    {"EntryEncryption", [] { return Vol().Add(File("f", "x").Encryption(5)).Bytes(); },
     {"Warning: Unsupported Encryption ($00000005, \"f\")"}, true, {"f"}},
    {"PackedMissing", [] { return Vol().Add(File("f").Flags(0x00000020)).Bytes(); },
     {"Warning: Attribute Packed missing ($00000020, \"f\")"}, true, {"f"}},
    {"UnsupportedAttributesShowTheWholeWord", [] { return Vol().Add(File("f").Flags(0x00022000)).Bytes(); },
     {"Warning: Unsupported Attributes ($00022000, \"f\")"}, true, {"f"}},
    {"CompressedStreamFound", [] { return Vol().Add(File("f", "x").Compressed().AddFlags(0x00040000).RemoveFlags(0x20)).Bytes(); },
     {"Warning: Compressed Stream found ($00060000, \"f\")"}, true, {"f"}},
    {"StreamBitWithoutCompression", [] { return Vol().Add(File("f").AddFlags(0x00040000)).Bytes(); }, {}, true, {"f"}},
    {"Bit4000DrawsNoWarning", [] { return Vol().Add(File("f").Flags(0x00024000)).Bytes(); }, {}, true, {"f"}},
    {"AllEntryWarningsInOrder", [] {
         // One entry that breaks every entry check at once, to fix their order. The flags
         // 0x00042000 lack the Packed bit 0x00020000, hold the unsupported bit 0x00002000 and,
         // together with a compression, the stream bit 0x00040000.
         return Vol().Add(File("f").Flags(0x00042000).Encryption(1).Compression(1)).Bytes();
     },
     {"Warning: Unsupported Encryption ($00000001, \"f\")", "Warning: Unsupported Compression ($00000001, \"f\")",
      "Warning: Attribute Packed missing ($00042000, \"f\")", "Warning: Unsupported Attributes ($00042000, \"f\")",
      "Warning: Compressed Stream found ($00042000, \"f\")"}, true, {"f"}},
    {"DirectoryWarningsFollowTheirDescendants", [] {
         // An entry is checked once its whole subtree has been read, so "d" is reported after "f"
         // and "e", but before its sibling "g".
         return Vol().Add(Dir("d", {File("f").Flags(0x20), Dir("e").Flags(0x00002010)}).Flags(0x10))
             .Add(File("g").Flags(0)).Bytes();
     },
     {"Warning: Attribute Packed missing ($00000020, \"f\")", "Warning: Attribute Packed missing ($00002010, \"e\")",
      "Warning: Unsupported Attributes ($00002010, \"e\")", "Warning: Attribute Packed missing ($00000010, \"d\")",
      "Warning: Attribute Packed missing ($00000000, \"g\")"}, true, {"d/", "  f", "  e/", "g"}},
    {"WarningsNameTheEntryNotItsPath", [] { return Vol().Add(Dir("d", {File("f", "x").Compression(7)})).Bytes(); },
     {"Warning: Unsupported Compression ($00000007, \"f\")"}, true, {"d/", "  f"}},
    {"NamelessEntryInWarning", [] { return Vol().Add(File("").Encryption(1)).Bytes(); },
     {"Warning: Unsupported Encryption ($00000001, \"\")"}, true, {"<>"}},
    {"NamesInMessagesAreDecoded", [] { return Vol().Add(File("caf\xE9").Encryption(1)).Bytes(); },
     {"Warning: Unsupported Encryption ($00000001, \"caf\xC3\xA9\")"}, true, {"caf\xE9"}},
    {"FailedEntryDrawsNoWarning", [] {
         // One byte off the end cuts the entry's last field. Its encryption was read long before
         // that, yet no warning comes, since the checks wait for a complete entry.
         Vol V;
         V.Add(File("f", "x").Encryption(1).Tag("f"));
         return V.Truncate(static_cast<std::size_t>(V.NaturalSize() - 1)).Bytes();
     },
     {"Error: 3 of 4 bytes read (Error: $00000000)"}, true, {}},
    {"ShortFlagsWord", [] {
         // Cuts the flags word of "b" in half. "a" is complete by then and remains.
         Vol V;
         V.Add(File("a")).Add(File("b").Tag("b"));
         return V.Truncate(static_cast<std::size_t>(V.RecordOffset("b") + 2)).Bytes();
     },
     {"Error: 2 of 4 bytes read (Error: $00000000)"}, true, {"a"}},
    {"ShortNameCount", [] {
         // NameOffset is where the name's count begins, so a single byte of that count is left.
         Vol V;
         V.Add(File("b").Tag("b"));
         return V.Truncate(static_cast<std::size_t>(V.NameOffset("b") + 1)).Bytes();
     },
     {"Error: 1 of 4 bytes read (Error: $00000000)", "Error: Failed to read string length!"}, true, {}},
    {"ShortNameText", [] {
         // Four bytes of count, then three of the six letters.
         Vol V;
         V.Add(File("abcdef").Tag("b"));
         return V.Truncate(static_cast<std::size_t>(V.NameOffset("b") + 4 + 3)).Bytes();
     },
     {"Error: 3 of 6 bytes read (Error: $00000000)", "Error: Failed to read string data!"}, true, {}},
    {"MissingTerminator", [] {
         // The count and all six letters are there, and the file ends just before the terminator
         // byte.
         Vol V;
         V.Add(File("abcdef").Tag("b"));
         return V.Truncate(static_cast<std::size_t>(V.NameOffset("b") + 4 + 6)).Bytes();
     },
     {"Error: 0 of 1 bytes read (Error: $00000000)", "Error: Failed to read string terminator!"}, true, {}},
    {"ShortDataOffset", [] {
         // The 6 is the count (4), the one letter and the terminator; three bytes of the
         // DataOffset follow.
         Vol V;
         V.Add(File("f").Tag("f"));
         return V.Truncate(static_cast<std::size_t>(V.NameOffset("f") + 6 + 3)).Bytes();
     },
     {"Error: 3 of 8 bytes read (Error: $00000000)"}, true, {}},
    {"ShortTime", [] {
         // A directory's body has no DataOffset and starts with its times. The first, 8 bytes, is
         // whole; five bytes of the second are left.
         Vol V;
         V.Add(Dir("d").Tag("d"));
         return V.Truncate(static_cast<std::size_t>(V.NameOffset("d") + 6 + 8 + 5)).Bytes();
     },
     {"Error: 5 of 8 bytes read (Error: $00000000)"}, true, {}},
    {"ShortSize", [] {
         // Size is the last field of a file's record, so one byte less at the end cuts exactly
         // that.
         Vol V;
         V.Add(File("f").Tag("f"));
         return V.Truncate(static_cast<std::size_t>(V.EndOffset("f") - 1)).Bytes();
     },
     {"Error: 3 of 4 bytes read (Error: $00000000)"}, true, {}},
    {"ShortRootChildCount", [] { return Vol().Truncate(48 + 4 + 24 + 4 + 2).Bytes(); },
     {"Error: 2 of 4 bytes read (Error: $00000000)"}, true, {}},
};
// clang-format on

class ReaderMessages : public ::testing::TestWithParam<TReaderCase> {};

// Compares the messages as a whole list, so one too many, one missing or two swapped fail alike.
// Cases that end closed expect an empty tree, which checks that entries read before the refusal
// were dropped.
TEST_P(ReaderMessages, ExactTextKindOrderAndTree) {
    const TReaderCase& Case = GetParam();
    TOpenedVolume V;
    EXPECT_EQ(V.Open(Case.Bytes()), Case.Messages);
    EXPECT_EQ(V.Volume.IsOpen(), Case.Open);
    EXPECT_EQ(TreeOf(V.Volume.Root()), Case.Tree);
}

// Runs the table again with OnMessage left unset, which is why it builds a plain volume and not a
// TOpenedVolume. Calling an empty std::function throws, so a message sent without asking for a
// receiver would fail here; the outcome must not depend on anyone listening.
TEST_P(ReaderMessages, NoReceiverLeavesTheSameVolume) {
    const TReaderCase& Case = GetParam();
    TempDir Dir;
    TOlvenPakVolume Volume;
    Volume.Open(Dir.Write("v.pak", Case.Bytes()));
    EXPECT_EQ(Volume.IsOpen(), Case.Open);
    EXPECT_EQ(TreeOf(Volume.Root()), Case.Tree);
}

// The case name becomes part of the test's name, so names in the table must be unique and hold
// only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Cases, ReaderMessages, ::testing::ValuesIn(ReaderCases),
                         [](const ::testing::TestParamInfo<TReaderCase>& Info) { return Info.param.Name; });

// ---------------------------------------------------------------- tree contents

TEST(Reader, FillsEveryFieldAsStored) {
    // Nearly every field gets a value of its own, so that two fields read in the wrong order
    // cannot pass unnoticed.
    TOpenedVolume V;
    Vol B;
    B.Root().Times(11, 12, 13).Attributes(0x31);
    B.Add(Dir("d", {File("f", "hello world").Compressed().Times(1, 2, 3).Attributes(0x21).Tag("f")})
              .Times(4, 5, 6)
              .Attributes(0x12));
    // A negative offset and the largest size are stored as they are and draw no message: opening
    // reads the tree and does not judge where an entry's data lies.
    B.Add(File("raw", "12345").DataOffset(-7).PackedSize(9).Size(0xFFFFFFFF).Compression(2).Encryption(0));
    ASSERT_EQ(V.Open(B), std::vector<std::string>{});
    const TOlvenPakEntry& Root = V.Volume.Root();
    // The root's record starts with its name and stores no flags; the reader gives it those of a
    // packed directory.
    EXPECT_EQ(Root.Data.Flags, 0x00020010u);
    EXPECT_EQ(Root.Data.CreationTime, 11u);
    EXPECT_EQ(Root.Data.LastAccessTime, 12u);
    EXPECT_EQ(Root.Data.LastWriteTime, 13u);
    EXPECT_EQ(Root.Data.Attributes, 0x31u);
    EXPECT_EQ(Root.Data.ChildCount, 2u);
    ASSERT_EQ(Root.Count(), 2);

    const TOlvenPakEntry& D = *Root.Items(0);
    EXPECT_EQ(D.Parent(), &Root);
    EXPECT_EQ(D.Data.Flags, 0x00020010u);
    EXPECT_EQ(D.Data.Name, "d");
    EXPECT_EQ(D.Data.CreationTime, 4u);
    EXPECT_EQ(D.Data.LastAccessTime, 5u);
    EXPECT_EQ(D.Data.LastWriteTime, 6u);
    EXPECT_EQ(D.Data.Attributes, 0x12u);
    EXPECT_EQ(D.Data.ChildCount, 1u);
    // A directory's record has neither an offset nor a size, so these must have stayed zero.
    EXPECT_EQ(D.Data.DataOffset, 0);
    EXPECT_EQ(D.Data.Size, 0u);

    ASSERT_EQ(D.Count(), 1);
    const TOlvenPakEntry& F = *D.Items(0);
    EXPECT_EQ(F.Parent(), &D);
    EXPECT_EQ(F.GetPath(), "d\\f");
    EXPECT_EQ(F.Data.Flags, 0x00020020u);
    // The data of "f" comes first in the file, directly behind the 48-byte header.
    EXPECT_EQ(F.Data.DataOffset, 48);
    EXPECT_EQ(F.Data.CreationTime, 1u);
    EXPECT_EQ(F.Data.LastAccessTime, 2u);
    EXPECT_EQ(F.Data.LastWriteTime, 3u);
    EXPECT_EQ(F.Data.Attributes, 0x21u);
    EXPECT_EQ(F.Data.Compression, 2u);
    // How long the compressed bytes are depends on the compressor, so the number is taken from the
    // builder and not written out.
    EXPECT_EQ(F.Data.PackedSize,
              static_cast<std::uint32_t>(B.Root().Children()[0].Children()[0].StoredBytes().size()));
    EXPECT_EQ(F.Data.Size, 11u);
    EXPECT_EQ(F.Data.ChildCount, 0u);
    EXPECT_TRUE(F.IsCompressed());

    const TOlvenPakEntry& R = *Root.Items(1);
    EXPECT_EQ(R.Data.DataOffset, -7);
    EXPECT_EQ(R.Data.PackedSize, 9u);
    EXPECT_EQ(R.Data.Size, 0xFFFFFFFFu);
}

TEST(Reader, BodyKindFollowsFlagsNotAttributes) {
    // A directory flag with file attributes, and a file flag with directory
    // attributes: each is read with the body its Flags name.
    TOpenedVolume V;
    // Attributes say the opposite of Flags on both entries. A directory's body is 32 bytes and a
    // file's 52, so a wrong choice for "d" would start reading "x" 20 bytes off its place.
    ASSERT_EQ(V.Open(Vol().Add(Dir("d", {File("x")}).Attributes(0x20)).Add(File("f").Attributes(0x10))),
              std::vector<std::string>{});
    EXPECT_EQ(TreeOf(V.Volume.Root()), (std::vector<std::string>{"d/", "  x", "f"}));
}

TEST(Reader, DirectoryFlagOnAFileBodyReadsADirectoryBody) {
    // Flags alone decide the body: the file's DataOffset is taken as the
    // directory's CreationTime, and the last time's high half as ChildCount 0.
    TOpenedVolume V;
    // The directory body takes 32 of the 52 bytes written for the file. The 20 left over draw no
    // message, because the root has no further child whose record would be looked for there.
    ASSERT_EQ(V.Open(Vol().Add(File("f").Flags(0x00020010).DataOffset(0x1234))), std::vector<std::string>{});
    ASSERT_EQ(V.Volume.Root().Count(), 1);
    const TOlvenPakEntry& F = *V.Volume.Root().Items(0);
    EXPECT_TRUE(F.IsDirectory());
    EXPECT_EQ(F.Data.CreationTime, 0x1234u);
    EXPECT_EQ(F.Count(), 0);
}

TEST(Reader, DeletionMarkerCarriesAFullBody) {
    TOpenedVolume V;
    ASSERT_EQ(V.Open(Vol()
                         .Add(Dir("d", {File("gone").Deleted(), File("next", "n")}))
                         .Add(Dir("empty"))
                         .Add(File("last"))),
              std::vector<std::string>{});
    // The marker stands before a sibling on purpose: had its body been skipped or read short,
    // "next" and all that follows would be out of place.
    EXPECT_EQ(TreeOf(V.Volume.Root()),
              (std::vector<std::string>{"d/", "  gone", "  next", "empty/", "last"}));
    EXPECT_TRUE(V.Volume.Root().Items(0)->Items(0)->IsDeleted());
    EXPECT_EQ(V.Volume.Root().Items(0)->Items(1)->Data.Size, 1u);
}

// ---------------------------------------------------------------- tree after failures

TEST(Reader, FailureKeepsTheRootsCompleteChildrenOnly) {
    // Three kinds of children in turn: complete ones, one that fails deep inside, and one never
    // reached.
    Vol B;
    B.Add(File("a", "1"));
    B.Add(Dir("b", {File("c").Encryption(3), Dir("e")}));
    B.Add(Dir("d", {Dir("x", {File("y").Flags(0x20)}), File("z").Tag("z")}));
    B.Add(File("after"));
    // Leaves two of the four bytes of the count in front of the name "z".
    B.Truncate(static_cast<std::size_t>(B.NameOffset("z") + 2));
    TOpenedVolume V;
    EXPECT_EQ(V.Open(B), (std::vector<std::string>{"Warning: Unsupported Encryption ($00000003, \"c\")",
                                                   "Warning: Attribute Packed missing ($00000020, \"y\")",
                                                   "Error: 2 of 4 bytes read (Error: $00000000)",
                                                   "Error: Failed to read string length!"}));
    EXPECT_TRUE(V.Volume.IsOpen());
    // "d" goes as a whole, even its finished subtree "x", whose warning about "y" is already in
    // the log. "after" is never read.
    EXPECT_EQ(TreeOf(V.Volume.Root()), (std::vector<std::string>{"a", "b/", "  c", "  e/"}));
    // ChildCount remains the stored number, 4, while Count() gives the 2 children that were kept.
    // Code that walks the tree has to go by Count().
    EXPECT_EQ(V.Volume.Root().Data.ChildCount, 4u);
}

// The refusal removes the children but not the fields of the root, so the name that caused it can
// still be seen.
TEST(Reader, NamedRootKeepsItsNameAndDirectoryFlags) {
    Vol B;
    B.Root() = Dir("x", {File("f")});
    TOpenedVolume V;
    V.Open(B);
    EXPECT_FALSE(V.Volume.IsOpen());
    EXPECT_EQ(V.Volume.Root().Count(), 0);
    EXPECT_EQ(V.Volume.Root().Data.Name, "x");
    EXPECT_EQ(V.Volume.Root().Data.Flags, 0x00020010u);
}

TEST(Reader, RootIsNoDirectoryUntilARootRecordIsReached) {
    TOpenedVolume V;
    // Refused in the header, so no root record is reached and the flags keep their initial zero.
    V.Open(Simple().Version(9).Bytes());
    EXPECT_EQ(V.Volume.Root().Data.Flags, 0u);
    EXPECT_FALSE(V.Volume.Root().IsDirectory());
    V.Open(Simple());
    // Another file: an open volume keeps writers of its own file out.
    V.Open(Simple().Version(9).Bytes(), "other.pak");
    // The flags are left over from the valid volume opened in between: a refused header drops the
    // children but does not reset the root's fields. IsDirectory() on the root therefore does not
    // tell whether a volume is open.
    EXPECT_EQ(V.Volume.Root().Data.Flags, 0x00020010u);
    EXPECT_EQ(V.Volume.Root().Count(), 0);
}

TEST(Reader, OpenWhileOpenDropsTheOldVolumeFirst) {
    TOpenedVolume V;
    V.Open(Vol().Add(Dir("old", {File("f")})));
    ASSERT_TRUE(V.Volume.IsOpen());
    // The next open goes to the volume directly, without the clearing that TOpenedVolume::Open
    // does.
    V.Log.clear();
    V.Volume.Open(V.Dir / "missing.pak");
    // Code 2 means "no such file" on POSIX and Windows alike, so one text serves both. The old
    // volume is gone although the new one never opened.
    EXPECT_EQ(V.Log,
              std::vector<std::string>{"Error: Failed to open the volume for read (Error: $00000002)"});
    EXPECT_FALSE(V.Volume.IsOpen());
    EXPECT_EQ(V.Volume.Root().Count(), 0);

    V.Open(Vol().Add(File("one")), "one.pak");
    // No Close between the two opens, and still no message and no trace of "one".
    EXPECT_EQ(V.Open(Vol().Add(File("two")), "two.pak"), std::vector<std::string>{});
    EXPECT_EQ(TreeOf(V.Volume.Root()), std::vector<std::string>{"two"});
}

#ifdef __linux__
// Counts the entries of /proc/self/fd. The iterator's own descriptor is among them each time, so
// only the difference between two calls means anything.
std::size_t OpenDescriptors() {
    std::size_t Count = 0;
    for ([[maybe_unused]] const auto& E : std::filesystem::directory_iterator("/proc/self/fd"))
        ++Count;
    return Count;
}

TEST(Reader, EveryWayOutOfOpenReleasesTheFile) {
    // One file stays open while the volume is open, none once it is closed,
    // however the last open ended.
    TOpenedVolume V;
    const std::size_t Before = OpenDescriptors();
    V.Open(Simple());
    EXPECT_EQ(OpenDescriptors(), Before + 1);
    // A different file name, because the volume opened before still holds its own file when the
    // new bytes are written.
    V.Open(Simple(), "again.pak");
    EXPECT_EQ(OpenDescriptors(), Before + 1);
    // Refused in the header: the earlier file and the new one must both be released.
    V.Open(Simple().Product(1).Bytes(), "bad.pak");
    EXPECT_EQ(OpenDescriptors(), Before);
    V.Open(Simple());
    V.Volume.Open(V.Dir / "missing.pak");
    EXPECT_EQ(OpenDescriptors(), Before);
    V.Open(Simple());
    Vol Named;
    // Here the refusal comes late, after the tree was read, and must release the file just the
    // same.
    Named.Root() = Dir("x");
    V.Open(Named, "named.pak");
    EXPECT_EQ(OpenDescriptors(), Before);
    // The first child's record starts at 89, so a cut at 100 falls within its name. That is an
    // error in the tree, which leaves the volume open and its file held.
    V.Open(Simple().Truncate(100).Bytes(), "partial.pak");
    EXPECT_TRUE(V.Volume.IsOpen());
    EXPECT_EQ(OpenDescriptors(), Before + 1);
    V.Volume.Close();
    EXPECT_EQ(OpenDescriptors(), Before);
}
#endif

TEST(Reader, DirectoryIsNoVolume) {
    TOpenedVolume V;
    V.Volume.Open(V.Dir.Path());
#ifdef _WIN32
    const char* Code = "00000005"; // access denied
#else
    // POSIX lets a directory be opened for reading and fails only the read, with code 21,
    // hexadecimal 15. The single message about the open shows that the directory is turned away
    // before any header is read.
    const char* Code = "00000015"; // is a directory
#endif
    EXPECT_EQ(V.Log, std::vector<std::string>{
                         std::string("Error: Failed to open the volume for read (Error: $") + Code + ")"});
    EXPECT_FALSE(V.Volume.IsOpen());
}

TEST(Reader, CloseDropsTheTreeButNotTheRootsFields) {
    TOpenedVolume V;
    Vol B;
    B.Root().Times(5, 6, 7);
    V.Open(B.Add(File("f")));
    V.Volume.Close();
    EXPECT_FALSE(V.Volume.IsOpen());
    EXPECT_EQ(V.Volume.Root().Count(), 0);
    // The root's fields outlive the close, and ChildCount still says 1 while there are no children
    // any more.
    EXPECT_EQ(V.Volume.Root().Data.LastWriteTime, 7u);
    EXPECT_EQ(V.Volume.Root().Data.ChildCount, 1u);
    V.Volume.Close(); // closing twice is harmless
}

TEST(Reader, FileStaysReadableByOthersWhileOpen) {
    TOpenedVolume V;
    V.Open(Simple());
    ASSERT_TRUE(V.Volume.IsOpen());
    // Reads the file a second time while the volume holds it. On Windows this depends on the
    // sharing mode it was opened with.
    EXPECT_EQ(ReadFileBytes(V.Dir / "v.pak"), Simple().Bytes());
}

// ---------------------------------------------------------------- file-system faults

// A file system whose read files fail on demand, with chosen error codes.
class TFaultyFileSystem : public TForwardingFileSystem {
public:
    TFaultyFileSystem() : TForwardingFileSystem(NativeFileSystem()) {}

    // Minus one means reads do not fail. Otherwise bytes before this position are still delivered,
    // so a read across it comes back short first and the next one fails.
    std::int64_t FailReadAt = -1; // position from which reads fail
    TErrorCode ReadError = 5;
    bool FailSeek = false;
    TErrorCode SeekError = 0x83;
    // Size() then answers -1, without an error code of its own.
    bool FailSize = false;

    // A failed open passes through with the code the real file system gave. Opened files refer
    // back to this object and look at its settings on each call, so it has to outlive them; the
    // tests declare it before the volume for that reason.
    std::unique_ptr<TReadFile> OpenRead(const std::string& Path, TErrorCode& Error) override {
        auto Inner = Next().OpenRead(Path, Error);
        if (!Inner)
            return nullptr;
        return std::make_unique<TFile>(*this, std::move(Inner));
    }

private:
    class TFile : public TReadFile {
    public:
        TFile(TFaultyFileSystem& Owner, std::unique_ptr<TReadFile> Inner)
            : FOwner(Owner), FInner(std::move(Inner)) {}
        // Fails from a position on and not after a number of calls, so a test need not know how
        // the reader splits its reads. With FailReadAt at 10, a request for 48 bytes delivers 10
        // and succeeds; the one after it delivers none and sets the error.
        bool Read(void* Buffer, std::uint32_t Count, std::uint32_t& Delivered) override {
            Delivered = 0;
            if (FOwner.FailReadAt >= 0) {
                if (FPosition >= FOwner.FailReadAt) {
                    FError = FOwner.ReadError;
                    return false;
                }
                // The difference is above zero here, as the branch before has dealt with positions
                // at or past the limit. Comparing in 64 bits keeps a distant limit from being cut
                // down to a small count.
                Count =
                    static_cast<std::uint32_t>(std::min<std::int64_t>(Count, FOwner.FailReadAt - FPosition));
            }
            const bool Ok = FInner->Read(Buffer, Count, Delivered);
            // Moves by what was delivered and not by what was asked for, since the real file can
            // come up short as well.
            FPosition += Delivered;
            return Ok;
        }
        bool Seek(std::int64_t Position) override {
            if (FOwner.FailSeek) {
                FError = FOwner.SeekError;
                return false;
            }
            // Keeps the position absolute, so FailReadAt counts from the start of the file even
            // after a jump to the root record.
            FPosition = Position;
            return FInner->Seek(Position);
        }
        std::int64_t Size() override { return FOwner.FailSize ? -1 : FInner->Size(); }
        // A fault injected here goes before the real file's code. It is not cleared by later calls
        // that succeed.
        TErrorCode LastError() const override { return FError != 0 ? FError : FInner->LastError(); }

    private:
        TFaultyFileSystem& FOwner;
        std::unique_ptr<TReadFile> FInner;
        std::int64_t FPosition = 0;
        TErrorCode FError = 0;
    };
};

TEST(ReaderFaults, SeekFailureClosesTheVolume) {
    TFaultyFileSystem Fs;
    // The header is still read without trouble; the first seek, to the root record, is what fails.
    Fs.FailSeek = true;
    TOpenedVolume V(Fs);
    EXPECT_EQ(V.Open(Simple()),
              std::vector<std::string>{"Error: Seek to root Folder failed (Error: $00000083)"});
    EXPECT_FALSE(V.Volume.IsOpen());
}

TEST(ReaderFaults, ReadErrorInTheTreeReportsTheSystemCode) {
    TFaultyFileSystem Fs;
    Vol B;
    B.Add(File("a")).Add(File("b").Tag("b"));
    // One byte of the count in front of "b" gets through. The cut files in the table report code 0
    // at such a place, because reaching the end is no system error; here the code must be the
    // injected one.
    Fs.FailReadAt = B.NameOffset("b") + 1;
    TOpenedVolume V(Fs);
    EXPECT_EQ(V.Open(B), (std::vector<std::string>{"Error: 1 of 4 bytes read (Error: $00000005)",
                                                   "Error: Failed to read string length!"}));
    EXPECT_TRUE(V.Volume.IsOpen());
    EXPECT_EQ(TreeOf(V.Volume.Root()), std::vector<std::string>{"a"});
}

TEST(ReaderFaults, ReadErrorInTheHeader) {
    TFaultyFileSystem Fs;
    // The code 17 in the message shows that the reader asked again after the short read of 10
    // bytes, since only the second request fails. Both messages carry the same code.
    Fs.FailReadAt = 10;
    Fs.ReadError = 0x17;
    TOpenedVolume V(Fs);
    EXPECT_EQ(V.Open(Simple()),
              (std::vector<std::string>{"Error: 10 of 48 bytes read (Error: $00000017)",
                                        "Error: Failed to read the volume header (Error: $00000017)"}));
    EXPECT_FALSE(V.Volume.IsOpen());
}

TEST(ReaderFaults, UnknownFileSizeRejectsTheFoldersOffset) {
    TFaultyFileSystem Fs;
    Fs.FailSize = true;
    TOpenedVolume V(Fs);
    // 0x35 is 53, the correct offset of this volume. It is refused because no offset can be shown
    // to lie within a file of unknown size.
    EXPECT_EQ(V.Open(Simple()),
              std::vector<std::string>{"Error: Invalid Folders offset ($0000000000000035)"});
    EXPECT_FALSE(V.Volume.IsOpen());
}

} // namespace

// ---------------------------------------------------------------- permissions

#ifndef _WIN32 // the Windows counterpart is in tests/windows-library
namespace {

// Opens Path as an unprivileged user (nobody) when running as root, so that
// permission bits bite; returns the log, or nothing when that is impossible.
std::optional<std::vector<std::string>> OpenUnprivileged(const std::string& Path) {
    // Without root rights the permission bits already apply, so the volume is opened in this
    // process.
    if (::geteuid() != 0) {
        TOlvenPakVolume Volume;
        std::vector<std::string> Log;
        Volume.OnMessage = [&](int Kind, const std::string& Text) { Log.push_back(LogLine(Kind, Text)); };
        Volume.Open(Path);
        return Log;
    }
    // Giving up root cannot be undone, so it happens in a child process, and the messages come
    // back through a pipe as text, one per line.
    int Pipe[2];
    if (::pipe(Pipe) != 0)
        return std::nullopt;
    const pid_t Child = ::fork();
    if (Child < 0)
        return std::nullopt;
    if (Child == 0) {
        ::close(Pipe[0]);
        const gid_t Nogroup = 65534;
        // The groups have to go first: after setuid the process no longer has the right to change
        // them. Exit codes other than 0 tell the parent that there is no result. _exit keeps the
        // child from running the test program's exit handlers or flushing its buffered output a
        // second time.
        if (::setgroups(0, nullptr) != 0 || ::setgid(Nogroup) != 0 || ::setuid(65534) != 0)
            ::_exit(3);
        TOlvenPakVolume Volume;
        std::string Out;
        Volume.OnMessage = [&](int Kind, const std::string& Text) { Out += LogLine(Kind, Text) + "\n"; };
        Volume.Open(Path);
        // A partly written log would look like a different set of messages, so it counts as a
        // failure of the child.
        if (::write(Pipe[1], Out.data(), Out.size()) != static_cast<ssize_t>(Out.size()))
            ::_exit(4);
        ::_exit(0);
    }
    ::close(Pipe[1]);
    std::string Out;
    char Buffer[256];
    // Ends when the last write end is closed, which is why the parent closed its own copy first.
    // Reading comes before waiting: a child blocked on a full pipe would never exit.
    for (ssize_t Got; (Got = ::read(Pipe[0], Buffer, sizeof Buffer)) > 0;)
        Out.append(Buffer, static_cast<std::size_t>(Got));
    ::close(Pipe[0]);
    int Status = 0;
    ::waitpid(Child, &Status, 0);
    if (!WIFEXITED(Status) || WEXITSTATUS(Status) != 0)
        return std::nullopt;
    std::vector<std::string> Log;
    // Each message was sent with a line end, so nothing is left behind the last one. No output
    // gives an empty log, meaning an open without messages, which is not the same as no result.
    for (std::size_t Start = 0, End; (End = Out.find('\n', Start)) != std::string::npos; Start = End + 1)
        Log.push_back(Out.substr(Start, End - Start));
    return Log;
}

TEST(ReaderPermissions, UnreadableFileReportsTheSystemCode) {
    TempDir Dir;
    const std::string Path = Dir.Write("locked.pak", Simple().Bytes());
    // The other user has to be able to pass through the directory. Otherwise the directory would
    // refuse access with the same code, and the file's own mode would not be tested.
    ASSERT_EQ(::chmod(Dir.Path().c_str(), 0755), 0);
    ASSERT_EQ(::chmod(Path.c_str(), 0), 0);
    struct stat St {};
    ASSERT_EQ(::stat(Path.c_str(), &St), 0);
    // Some file systems accept chmod without keeping the mode, so the test makes sure that it took
    // effect.
    ASSERT_EQ(St.st_mode & 07777, 0u);
    const auto Log = OpenUnprivileged(Path);
    if (!Log)
        GTEST_SKIP() << "cannot run as an unprivileged user here";
    // Hexadecimal D is 13, the POSIX code for permission denied.
    EXPECT_EQ(*Log, std::vector<std::string>{"Error: Failed to open the volume for read (Error: $0000000D)"});
}

} // namespace
#endif
