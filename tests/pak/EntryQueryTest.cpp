// Name patterns, the whole-volume search, entry paths as listed, and the
// order of rows by a column's stored value.
#include "EntryQuery.h"
#include "EntryTree.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

using namespace olven;

namespace {

using test::AddEntry;

std::vector<std::string> Names(const std::vector<const TOlvenPakEntry*>& Entries) {
    std::vector<std::string> Out;
    for (const TOlvenPakEntry* E : Entries)
        Out.push_back(E->Data.Name);
    return Out;
}

} // namespace

TEST(NamePattern, MatchesSubstringsAndWildcardsWithoutCase) {
    struct TCase {
        const char* Pattern;
        const char* Name;
        bool Matches;
    };
    const std::string ManyA(3000, 'a');
    const TCase Cases[] = {
        {"", "anything", true},
        {"tex", "Textures.DDS", true},        // a plain pattern matches anywhere
        {"TEX", "context", true},             //
        {"tex", "te", false},                 //
        {"*.dds", "Stone.DDS", true},         // a wildcard pattern spans the whole name
        {"*.dds", "stone.dds.bak", false},    //
        {"st?ne*", "STONE_01.tga", true},     //
        {"st?ne", "stne", false},             // "?" is exactly one character
        {"*a*b*c*", "xaybzc", true},          //
        {"*a*b*c*", "xaybz", false},          //
        {"**", "", true},                     //
        {"?", "", false},                     //
        {"ä", "GROß-Ä.txt", true},            // letters beyond ASCII fold too
        {"ж*", "Жук", true},                  //
        {"σ?", "ΣΑ", true},                   //
        {"a", "\xff", false},                 // a byte of no valid sequence stays itself
        {"/", "\xc0\xaf", false},             // an overlong form is no character
        {"?", "\xed\xa0\x80", false},         // nor is a surrogate
        {"*aaaaaaaab", ManyA.c_str(), false}, // no blow-up on many ways back
        {"*?*?", "ab", true},                 // stars and "?" in any order
        {"*?*?", "a", false},                 //
        {"a**?", "ab", true},                 //
        {"?***", "", false},                  //
    };
    for (const TCase& C : Cases)
        EXPECT_EQ(TNamePattern(C.Pattern).Matches(std::string_view(C.Name)), C.Matches)
            << C.Pattern << " / " << C.Name;
}

TEST(NamePattern, StoredNamesAreDecodedFromTheCodePage) {
    TOlvenPakEntry Root;
    TOlvenPakEntry* Cyrillic = AddEntry(Root, "\xC6\xF3\xEA.dds"); // "Жук.dds" in Windows-1251
    TCodePage Cp1251;
    ASSERT_TRUE(Cp1251.Select(1251));
    EXPECT_TRUE(TNamePattern("жук").Matches(*Cyrillic, Cp1251));
    EXPECT_FALSE(TNamePattern("жук").Matches(*Cyrillic, TCodePage())); // other letters in 1252
    EXPECT_TRUE(TNamePattern("*.DDS").Matches(*Cyrillic, Cp1251));
}

TEST(FindEntries, WholeTreeDepthFirstInStoredOrderWithoutTheRoot) {
    TOlvenPakEntry Root;
    Root.Data.Flags = 0x00020010;
    TOlvenPakEntry* Data = AddEntry(Root, "data", true);
    AddEntry(*Data, "b.dds");
    TOlvenPakEntry* Sub = AddEntry(*Data, "dds", true);
    AddEntry(*Sub, "a.DDS");
    AddEntry(Root, "top.dds");
    AddEntry(Root, "readme.txt");
    EXPECT_EQ(Names(FindEntries(Root, TCodePage(), TNamePattern("dds"))),
              (std::vector<std::string>{"b.dds", "dds", "a.DDS", "top.dds"}));
    EXPECT_EQ(Names(FindEntries(Root, TCodePage(), TNamePattern("*.dds"))),
              (std::vector<std::string>{"b.dds", "a.DDS", "top.dds"}));
    EXPECT_TRUE(FindEntries(Root, TCodePage(), TNamePattern("zzz")).empty());
    // A root with a name is never a match of its own.
    Root.Data.Name = "dds";
    EXPECT_EQ(FindEntries(Root, TCodePage(), TNamePattern("dds")).size(), 4u);
}

// A pattern of a million characters over ten thousand names costs the names,
// not names times pattern (5 s before).
TEST(FindEntries, LongPatternsCostTheNames) {
    TOlvenPakEntry Root;
    Root.Data.Flags = 0x00020010;
    for (int I = 0; I < 10000; ++I)
        AddEntry(Root, "stone" + std::to_string(I) + ".dds");
    for (const std::string& Pattern :
         {std::string(1000000, '*') + "x", std::string(1000000, 'a'), std::string(1000000, '?')})
        EXPECT_TRUE(FindEntries(Root, TCodePage(), TNamePattern(Pattern)).empty());
    EXPECT_EQ(FindEntries(Root, TCodePage(), TNamePattern(std::string(1000000, '*') + "9999.dds")).size(),
              1u);
}

TEST(DecodedPath, AsListed) {
    TOlvenPakEntry Root;
    Root.Data.Flags = 0x00020010;
    TOlvenPakEntry* Data = AddEntry(Root, "data", true);
    TOlvenPakEntry* A = AddEntry(*Data, "a.txt");
    TOlvenPakEntry* Nameless = AddEntry(*Data, "", true);
    TOlvenPakEntry* Inner = AddEntry(*Nameless, "i");
    TOlvenPakEntry* Accent = AddEntry(*Data, "caf\xE9");
    TCodePage Cp;
    const std::pair<const TOlvenPakEntry*, const char*> Cases[] = {
        {&Root, ""},          {Data, "data"}, {A, "data\\a.txt"},
        {Nameless, "data\\"}, {Inner, "i"},   {Accent, "data\\caf\xC3\xA9"},
    };
    for (const auto& [E, Path] : Cases)
        EXPECT_EQ(DecodedPath(*E, Cp), Path) << Path;
    // A named root joins the paths below it but has none of its own.
    Root.Data.Name = std::string("r"); // a literal here draws gcc 12's false -Wrestrict
    EXPECT_EQ(DecodedPath(*A, Cp), "r\\data\\a.txt");
    EXPECT_EQ(DecodedPath(Root, Cp), "");
}

TEST(SortedOrder, DirectoriesFirstThenStoredValueBothWaysStableOnTies) {
    TOlvenPakEntry Root;
    auto Make = [&](const char* Name, bool Directory, std::uint32_t Size, std::uint64_t Written) {
        TOlvenPakEntry* E = AddEntry(Root, Name, Directory);
        E->Data.Size = Size;
        E->Data.LastWriteTime = Written;
        E->Data.Attributes = Size % 3;
        return E;
    };
    Make("b", false, 300, 2);
    Make("D", true, 0, 9);
    Make("a", false, 20, 2);
    Make("c", false, 1000, 1);
    Make("C", true, 0, 1);
    Make("e", false, 20, 3);
    std::vector<const TOlvenPakEntry*> Rows;
    for (int I = 0; I < Root.Count(); ++I)
        Rows.push_back(Root.Items(I));
    auto Sorted = [&](TEntryField Field, bool Descending, const TNameCompare& Names = {}) {
        std::string Out;
        for (std::size_t I : SortedOrder(Rows, Field, Descending, Names))
            Out += Rows[I]->Data.Name;
        return Out;
    };
    // Sizes by value, not by text ("1000" < "20" as text); ties in stored order.
    EXPECT_EQ(Sorted(TEntryField::Size, false), "DCaebc");
    EXPECT_EQ(Sorted(TEntryField::Size, true), "DCcbae");
    EXPECT_EQ(Sorted(TEntryField::Modified, false), "CDcbae");
    EXPECT_EQ(Sorted(TEntryField::Modified, true), "DCebac");
    EXPECT_EQ(Sorted(TEntryField::Attributes, false), "DCbcae"); // 300%3=0, 1000%3=1, 20%3=2
    EXPECT_EQ(Sorted(TEntryField::Name, false), "CDabce");       // stored bytes without a collation
    // The caller's collation decides names.
    const TNameCompare Reverse = [&](std::size_t A, std::size_t B) {
        return Rows[B]->Data.Name.compare(Rows[A]->Data.Name);
    };
    EXPECT_EQ(Sorted(TEntryField::Name, false, Reverse), "DCecba");
    EXPECT_EQ(Sorted(TEntryField::Name, true, Reverse), "CDabce");
}

TEST(SortedOrder, OnSeveralThreadsTheOrderOfOneThread) {
    // Many ties (few distinct values), directories among the files, and
    // run borders that fall inside runs of equal values.
    TOlvenPakEntry Root;
    std::uint32_t X = 12345;
    for (int I = 0; I < 140003; ++I) {
        X = X * 1103515245 + 12345;
        TOlvenPakEntry* E =
            AddEntry(Root, std::string(1, static_cast<char>('a' + (X >> 16) % 7)), (X >> 8) % 13 == 0);
        E->Data.Size = (X >> 20) % 50;
        E->Data.LastWriteTime = (X >> 4) % 3;
    }
    std::vector<const TOlvenPakEntry*> Rows;
    for (int I = 0; I < Root.Count(); ++I)
        Rows.push_back(Root.Items(I));
    const TNameCompare Names = [&](std::size_t A, std::size_t B) {
        return Rows[A]->Data.Name.compare(Rows[B]->Data.Name);
    };
    for (const TEntryField Field : {TEntryField::Name, TEntryField::Modified})
        for (const bool Descending : {false, true}) {
            const std::vector<std::size_t> One = SortedOrder(Rows, Field, Descending, Names, 1);
            for (const unsigned Threads : {2u, 64u})
                EXPECT_EQ(SortedOrder(Rows, Field, Descending, Names, Threads), One)
                    << static_cast<int>(Field) << " " << Descending << " " << Threads;
        }
}
