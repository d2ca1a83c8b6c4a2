// Finding entries for the views: name patterns and the whole-volume search;
// the order of a directory's rows by a column's stored value is
// EntryOrder.h. The path text of one entry is DecodedPath (EntryPath.h).
//
// Names are matched and shown decoded; what is stored is never changed.
#pragma once

#include "CodePage.h"
#include "EntryOrder.h"
#include "EntryPath.h"
#include "OlvenPak.h"
#include "PlatformText.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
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
    std::size_t FNeeds = 0;  // characters a name needs at least
};

// A pattern over entry paths, as --include and --exclude take it: "*" and
// "?" within a name, "**" across directories; "/" and "\\" both separate
// names, in the pattern and in the path. A pattern without a separator is
// matched against an entry's name, wherever the entry stands; one with a
// separator against its whole path. Letter case is ignored the way
// TNamePattern ignores it, and the whole name or path has to match.
//
// The work of a match does not grow with the pattern's length: a character
// costs the pattern positions a match can be at, which is one for a pattern
// without wildcards and, after a star, those of the piece up to the next
// one (a "**/" that follows no separator also keeps the positions before
// it). A text too short for the characters the pattern needs is answered
// before it is read.
class TPathPattern {
public:
    // Pattern is UTF-8 text (or the stored bytes of a name).
    explicit TPathPattern(std::string_view Pattern);

    bool MatchesPath() const { return FWholePath; }
    // Path (names joined by either separator) or, for a pattern without a
    // separator, the name alone.
    bool Matches(std::string_view Text) const;

    // A match taken one piece of text at a time, so that the paths below a
    // directory go on from where its own path left the match: matching a
    // tree costs its names, not the sum of its paths.
    struct TPosition {
        std::size_t At;
        bool Entered; // by the last character, or before any
    };
    using TState = std::vector<TPosition>; // ascending
    static constexpr std::size_t Unknown = static_cast<std::size_t>(-1);
    void Start(TState& State) const;
    // Moves State on through Text, of which at most MoreAtMost characters
    // follow (Unknown when that is not known); false once nothing that
    // follows can match (State is then empty).
    bool Feed(TState& State, std::string_view Text, std::size_t MoreAtMost = Unknown) const;
    bool Accepts(const TState& State) const { return !State.empty() && State.back().At == FTokens.size(); }

private:
    // Left: how many characters follow C at most, or Unknown.
    void Step(TState& State, char32_t C, std::size_t Left) const;
    void Close(const TState& In, TState& Out, std::size_t Left) const;
    std::u32string FTokens;          // folded, one separator, runs of stars made short
    std::vector<std::size_t> FNeeds; // characters the tokens from each position on need at least
    std::vector<std::size_t> FFloor; // a star's: the positions from here up to it need not be kept
    bool FWholePath = false;
};

// The entries that --include and --exclude patterns choose below Root:
// an entry is chosen when it or a directory above it matches an include
// pattern (every entry when there is none) and neither it nor a directory
// above it matches an exclude pattern. A directory that is not chosen but
// holds chosen entries is kept too, as the way to them. Paths are the ones
// `olvenpak list` prints; a pattern that holds bytes beyond ASCII is also
// tried against the stored bytes, as typed on a system whose arguments come
// in its code page.
class TEntrySelection {
public:
    TEntrySelection(const TOlvenPakEntry& Root, const TCodePage& CodePage,
                    const std::vector<std::string>& Include, const std::vector<std::string>& Exclude);

    // Chosen itself.
    bool Chosen(const TOlvenPakEntry& Entry) const {
        const auto It = FKept.find(&Entry);
        return It != FKept.end() && It->second;
    }
    // Chosen, or a directory on the way to a chosen entry (Root too when
    // anything is chosen).
    bool Kept(const TOlvenPakEntry& Entry) const { return FKept.count(&Entry) != 0; }
    // The chosen entries below Root, depth-first in stored order.
    const std::vector<const TOlvenPakEntry*>& ChosenEntries() const { return FChosen; }
    // The patterns, include ones first, that matched no entry at all.
    const std::vector<std::string>& Unmatched() const { return FUnmatched; }

private:
    std::unordered_map<const TOlvenPakEntry*, bool> FKept; // true: chosen itself
    std::vector<const TOlvenPakEntry*> FChosen;
    std::vector<std::string> FUnmatched;
};

// Every entry below Root (Root itself excluded) whose name Pattern matches,
// depth-first in stored order.
std::vector<const TOlvenPakEntry*> FindEntries(const TOlvenPakEntry& Root, const TCodePage& CodePage,
                                               const TNamePattern& Pattern);

} // namespace olven
