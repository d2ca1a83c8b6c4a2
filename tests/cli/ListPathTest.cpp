// The path of one entry (the viewer's Copy Path) is the path `list` prints
// for it, for every entry of a tree with the awkward cases of the path rule.
#include "EntryQuery.h"
#include "EntryTree.h"
#include "List.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>

using namespace olven;

namespace {

using test::AddEntry;

} // namespace

TEST(ListPath, OneEntryPathIsTheListedPath) {
    for (const char* RootName : {"", "named root"}) {
        TOlvenPakEntry Root;
        Root.Data.Flags = 0x00020010;
        Root.Data.Name = RootName;
        TOlvenPakEntry* Data = AddEntry(Root, "data", true);
        AddEntry(*Data, "a.txt", false);
        AddEntry(*Data, "", false);
        TOlvenPakEntry* Nameless = AddEntry(*Data, "", true);
        AddEntry(*AddEntry(*Nameless, "deeper", true), "caf\xE9 \xC6", false);
        AddEntry(Root, "", false);
        AddEntry(Root, "top\\with backslash", false);
        TCodePage Cp1251;
        ASSERT_TRUE(Cp1251.Select(1251));
        std::map<const TOlvenPakEntry*, std::string> Listed;
        cli::ForEachDecodedPath(Root, Cp1251,
                                [&](const TOlvenPakEntry& Entry, std::uint32_t, std::string_view Path,
                                    std::string_view) { Listed[&Entry] = std::string(Path); });
        ASSERT_EQ(Listed.size(), 9u);
        for (const auto& [Entry, Path] : Listed)
            EXPECT_EQ(DecodedPath(*Entry, Cp1251), Path) << RootName << " / " << Path;
    }
}
