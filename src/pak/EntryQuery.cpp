/*
 * Matches entry names against wildcard patterns and works out the row order for a list. Pattern
 * and name go through the same folding into code points, so the matcher compares them one to one
 * and a question mark covers a whole character. The search walks the tree and applies the pattern
 * to each entry below the root. Sorting is separate: it permutes positions and leaves the given
 * list untouched.
 */
#include "EntryQuery.h"

#include <algorithm>

namespace olven {

namespace {

bool IsAsciiText(std::string_view Bytes) {
    return std::all_of(Bytes.begin(), Bytes.end(),
                       [](char C) { return static_cast<unsigned char>(C) < 0x80; });
}

// The folded code points of UTF-8 text into Out; a byte that starts no valid
// sequence stands for itself.
void FoldUtf8(std::string_view Text, std::u32string& Out) {
    Out.clear();
    while (!Text.empty()) {
        const auto Lead = static_cast<unsigned char>(Text.front());
        char32_t Code = Lead;
        const std::size_t Length = Lead < 0x80 ? 1 : Utf8Sequence(Text, Code);
        if (Lead < 0x80)
            Out += Lead >= 'A' && Lead <= 'Z' ? static_cast<char32_t>(Lead - 'A' + 'a') : Code;
        else
            Out += Length == 0 ? static_cast<char32_t>(Lead) : LowerCase(Code);
        // An invalid byte advances by one, so the loop always ends and decoding resumes at the
        // next byte.
        Text.remove_prefix(Length == 0 ? 1 : Length);
    }
}

// Whether Name matches Pattern, "*" and "?" as wildcards. One way back to the
// last "*" is kept, so the work stays within length of name times length of
// pattern and nothing recurses.
bool WildcardMatch(const std::u32string& Pattern, const std::u32string& Name) {
    std::size_t P = 0, N = 0;
    std::size_t Star = std::u32string::npos, Mark = 0;
    while (N < Name.size()) {
        if (P < Pattern.size() && Pattern[P] == U'*') {
            Star = P++;
            Mark = N;
        } else if (P < Pattern.size() && (Pattern[P] == U'?' || Pattern[P] == Name[N])) {
            ++P;
            ++N;
        } else if (Star != std::u32string::npos) {
            // The last star takes one more character and matching resumes right behind it. For *ab
            // against aab, b fails on the second a, so N goes back to 1 and the rest matches.
            P = Star + 1;
            N = ++Mark;
        } else {
            return false;
        }
    }
    // The name is used up here; stars left over match nothing, and anything else left in the
    // pattern means failure.
    while (P < Pattern.size() && Pattern[P] == U'*')
        ++P;
    return P == Pattern.size();
}

} // namespace

TNamePattern::TNamePattern(std::string_view Pattern) {
    FoldUtf8(Pattern, FPattern);
    if (FPattern.empty())
        return;
    if (FPattern.find_first_of(U"*?") == std::u32string::npos)
        FPattern = U"*" + FPattern + U"*";
}

bool TNamePattern::Matches(std::string_view Name) const {
    if (FPattern.empty())
        return true;
    // Kept per thread, so its storage is reused from name to name and concurrent calls do not
    // share it.
    thread_local std::u32string Folded;
    FoldUtf8(Name, Folded);
    return WildcardMatch(FPattern, Folded);
}

bool TNamePattern::Matches(const TOlvenPakEntry& Entry, const TCodePage& CodePage) const {
    const std::string& Name = Entry.Data.Name;
    // An ASCII name already is valid UTF-8 and is matched without being decoded first.
    if (FPattern.empty() || IsAsciiText(Name))
        return Matches(std::string_view(Name));
    return Matches(std::string_view(EntryName(CodePage, Name)));
}

std::vector<const TOlvenPakEntry*> FindEntries(const TOlvenPakEntry& Root, const TCodePage& CodePage,
                                               const TNamePattern& Pattern) {
    // The results point into the tree, so they hold only as long as its entries do.
    std::vector<const TOlvenPakEntry*> Found;
    ForEachEntry(Root, [&](const TOlvenPakEntry& Entry, std::uint32_t Depth) {
        if (Depth > 0 && Pattern.Matches(Entry, CodePage))
            Found.push_back(&Entry);
    });
    return Found;
}

std::vector<std::size_t> SortedOrder(const std::vector<const TOlvenPakEntry*>& Entries, TEntryField Field,
                                     bool Descending, const TNameCompare& CompareNames) {
    std::vector<std::size_t> Order(Entries.size());
    for (std::size_t I = 0; I < Order.size(); ++I)
        Order[I] = I;
    // Compares instead of subtracting, as a difference of sizes or times need not fit an int.
    auto Three = [](auto X, auto Y) { return X < Y ? -1 : Y < X ? 1 : 0; };
    auto Compare = [&](std::size_t A, std::size_t B) -> int {
        const TOlvenPakEntryData& X = Entries[A]->Data;
        const TOlvenPakEntryData& Y = Entries[B]->Data;
        switch (Field) {
        case TEntryField::Name:
            return CompareNames ? CompareNames(A, B) : X.Name.compare(Y.Name);
        case TEntryField::Size:
            return Three(X.Size, Y.Size);
        case TEntryField::Flags:
            return Three(X.Flags, Y.Flags);
        case TEntryField::Attributes:
            return Three(X.Attributes, Y.Attributes);
        case TEntryField::Created:
            return Three(X.CreationTime, Y.CreationTime);
        case TEntryField::Modified:
            return Three(X.LastWriteTime, Y.LastWriteTime);
        case TEntryField::Accessed:
            return Three(X.LastAccessTime, Y.LastAccessTime);
        }
        return 0;
    };
    std::stable_sort(Order.begin(), Order.end(), [&](std::size_t A, std::size_t B) {
        const bool DirA = Entries[A]->IsDirectory(), DirB = Entries[B]->IsDirectory();
        if (DirA != DirB)
            return DirA;
        const int Result = Compare(A, B);
        // Descending turns the test around instead of reversing the finished order, which would
        // put files first and flip the entries that compare equal.
        return Descending ? Result > 0 : Result < 0;
    });
    return Order;
}

} // namespace olven
