// Finding and ordering entries for the views: name patterns, the
// whole-volume search and the order of a directory's rows by a column's
// stored value. The path text of one entry is DecodedPath (EntryPath.h).
//
// Names are matched and shown decoded; what is stored is never changed.
#pragma once

#include "CodePage.h"
#include "EntryPath.h"
#include "OlvenPak.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace olven {

// A name pattern typed by the user, matched without regard to letter case.
// A pattern holding "*" (any run of characters) or "?" (one character) has
// to match the whole name; any other pattern matches where it occurs in the
// name. The empty pattern matches every name.
class TNamePattern {
public:
    // Pattern is UTF-8 text.
    explicit TNamePattern(std::string_view Pattern = {});

    bool Empty() const { return FPattern.empty(); }
    // Name is decoded (UTF-8) text.
    bool Matches(std::string_view Name) const;
    // The stored name of Entry as EntryName decodes it.
    bool Matches(const TOlvenPakEntry& Entry, const TCodePage& CodePage) const;

private:
    std::u32string FPattern; // folded, "*" around a plain pattern
};

// Every entry below Root (Root itself excluded) whose name Pattern matches,
// depth-first in stored order.
std::vector<const TOlvenPakEntry*> FindEntries(const TOlvenPakEntry& Root, const TCodePage& CodePage,
                                               const TNamePattern& Pattern);

// The stored value a list column orders by.
enum class TEntryField { Name, Size, Flags, Attributes, Created, Modified, Accessed };

// Compares the names of Entries[A] and Entries[B]: negative, 0 or positive.
using TNameCompare = std::function<int(std::size_t A, std::size_t B)>;

// The positions of Entries in display order: directories before files, each
// group ordered by Field, ascending or descending; entries that compare equal
// keep their stored order in both directions. Field Name uses CompareNames
// (the caller's collation); without it, names compare as stored bytes.
std::vector<std::size_t> SortedOrder(const std::vector<const TOlvenPakEntry*>& Entries, TEntryField Field,
                                     bool Descending, const TNameCompare& CompareNames = {});

// The simple lower-case form of a Unicode code point (unchanged when it has
// none); platform services in PlatformText_*.cpp.
char32_t LowerCase(char32_t CodePoint);

} // namespace olven
