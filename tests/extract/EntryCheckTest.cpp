// The integrity check of single entries, as the viewer calls it: each
// entry of one volume against the problem the check reports for it.
#include "EntryCheck.h"
#include "ExtractFixture.h"
#include "Interrupt.h"

#include <atomic>
#include <stdexcept>
#include <utility>
#include <vector>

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

// Many entries, damaged ones among them, so that every thread count keeps
// work in flight and the verdicts come back out of order: the reports must
// still be each entry's own verdict, in walk order, whatever the count.
TEST_F(ExtractTest, EntriesCheckReportsInWalkOrderOnAnyThreadCount) {
    const std::string Text(3000, 'q');
    std::string BadCheck = File("x", Text).Compressed().StoredBytes();
    BadCheck.back() = static_cast<char>(BadCheck.back() ^ 1);
    Vol V;
    for (int D = 0; D < 6; ++D) {
        std::vector<Entry> Files;
        for (int F = 0; F < 120; ++F) {
            const std::string Name = "f" + std::to_string(F);
            if (F % 37 == 5)
                Files.push_back(File(Name, Text).Stored(BadCheck).Compression(2));
            else if (F % 41 == 7)
                Files.push_back(File(Name, "abc").DataOffset(1 << 30));
            else
                Files.push_back(F % 2 == 0 ? File(Name, Text + Name).Compressed() : File(Name, Name));
        }
        Files.push_back(File("gone", "x").Deleted());
        V.Add(Dir("d" + std::to_string(D), std::move(Files)));
    }
    Load(V);
    using TReports = std::vector<std::pair<std::string, std::string>>;
    auto Check = [&](unsigned Threads, const std::function<bool(const TOlvenPakEntry&)>& Keep = {}) {
        TReports Reports;
        const std::string Error = CheckEntriesData(
            Volume.Root(), VolumePath, NativeFileSystem(), Threads,
            [&](const TOlvenPakEntry& E, const std::string& Problem) {
                Reports.emplace_back(E.GetPath(), Problem);
            },
            nullptr, Keep);
        EXPECT_EQ(Error, "");
        return Reports;
    };
    // What each entry on its own gives, in walk order.
    TReports Want;
    std::size_t Damaged = 0;
    ForEachEntry(Volume.Root(), [&](const TOlvenPakEntry& E, std::uint32_t) {
        if (E.IsDirectory() || E.IsDeleted())
            return;
        Want.emplace_back(E.GetPath(), CheckEntryData(E, VolumePath));
        Damaged += Want.back().second.empty() ? 0 : 1;
    });
    ASSERT_EQ(Want.size(), 720u);
    ASSERT_GT(Damaged, 20u);
    for (unsigned Threads : {1u, 2u, 3u, 8u})
        EXPECT_EQ(Check(Threads), Want) << Threads << " threads";

    // A refused directory takes its entries with it.
    const auto NotD2 = [](const TOlvenPakEntry& E) { return E.Data.Name != "d2"; };
    TReports Kept;
    for (const auto& R : Want)
        if (R.first.rfind("d2\\", 0) != 0)
            Kept.push_back(R);
    ASSERT_EQ(Kept.size(), 600u);
    EXPECT_EQ(Check(4, NotD2), Kept);

    // A volume that will not open is reported before anything is checked.
    std::size_t Calls = 0;
    const std::string Missing = CheckEntriesData(Volume.Root(), Temp / "none.pak", NativeFileSystem(), 4,
                                                 [&](const TOlvenPakEntry&, const std::string&) { ++Calls; });
    EXPECT_EQ(Missing.rfind("Cannot open file \"", 0), 0u) << Missing;
    EXPECT_EQ(Calls, 0u);

    // A receiver that throws ends the check with its exception, and a stop
    // request with EStopped; neither leaves a worker behind.
    Calls = 0;
    EXPECT_THROW(CheckEntriesData(Volume.Root(), VolumePath, NativeFileSystem(), 4,
                                  [&](const TOlvenPakEntry&, const std::string&) {
                                      if (++Calls == 10)
                                          throw std::runtime_error("receiver");
                                  }),
                 std::runtime_error);
    EXPECT_EQ(Calls, 10u);
    std::atomic<bool> Stop{false};
    Calls = 0;
    EXPECT_THROW(CheckEntriesData(
                     Volume.Root(), VolumePath, NativeFileSystem(), 4,
                     [&](const TOlvenPakEntry&, const std::string&) {
                         if (++Calls == 3)
                             Stop = true;
                     },
                     &Stop),
                 EStopped);
    EXPECT_EQ(Calls, 3u);
}

} // namespace
} // namespace olven::test
