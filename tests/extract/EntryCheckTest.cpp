// The integrity check of single entries, as the viewer calls it: each
// entry of one volume against the problem the check reports for it.
#include "EntryCheck.h"
#include "ExtractFixture.h"

namespace olven::test {
namespace {

TEST_F(ExtractTest, EntryCheckReportsEachEntryOnItsOwn) {
    const std::string Text = "some content for a check";
    const std::string Stream = File("x", Text).Compressed().StoredBytes();
    std::string BadCheck = Stream;
    BadCheck.back() = static_cast<char>(BadCheck.back() ^ 1);
    Load(Vol().Add(Dir("d", {File("good", Text).Compressed(), File("plain", "plain"), File("empty"),
                             File("bad-check", Text).Stored(BadCheck).Compression(2),
                             File("longer", Text).Stored(Stream).Compression(2).Size(4),
                             File("short", Text).Stored(Stream).Compression(2).Size(100),
                             File("outside", "abc").DataOffset(1 << 30),
                             File("gone", "x").DataOffset(1 << 30).Deleted(), Dir("sub")})));
    const std::pair<const char*, std::string> Table[] = {
        {"d\\good", ""},
        {"d\\plain", ""},
        {"d\\empty", ""},
        {"d\\bad-check", "data error"},
        {"d\\longer", "Stream holds more than 4 bytes"},
        {"d\\short", "Stream read error"},
        {"d\\outside", "Stored bytes lie outside the volume file"},
        {"d\\gone", ""},
        {"d\\sub", ""},
    };
    for (const auto& [Path, Problem] : Table) {
        const TOlvenPakEntry* Entry = EntryAt(Volume.Root(), Path);
        ASSERT_NE(Entry, nullptr) << Path;
        EXPECT_EQ(CheckEntryData(*Entry, VolumePath), Problem) << Path;
    }
    // A volume file that is gone names the file and the reason.
    const std::string Missing = CheckEntryData(*EntryAt(Volume.Root(), "d\\good"), Temp / "none.pak");
    EXPECT_EQ(Missing.rfind("Cannot open file \"", 0), 0u) << Missing;
    EXPECT_NE(Missing.find("none.pak"), std::string::npos) << Missing;
}

} // namespace
} // namespace olven::test
