// Searching the contents of file entries for a pattern, as grep searches
// files: in the bytes extraction would write of each entry, line by line.
//
// Lines end at '\n', and no match spans one; a line longer than
// SearchLineLength is searched as pieces of that length. An entry whose first
// bytes read as text (LooksLikeText) reports each line that holds a match,
// with the offset of its first match; any other reports how many lines hold
// one. A damaged entry is searched in the bytes extraction writes before the
// damage, and comes with extraction's text for it. Entries are searched on
// the extraction's workers and reported in walk order: the same results,
// in the same order, whatever the thread count.
#pragma once

#include "CodePage.h"
#include "OlvenPak.h"
#include "Platform.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace olven {

inline constexpr std::size_t SearchLineLength = std::size_t{1} << 20;

struct TSearchPattern {
    std::string Text;        // UTF-8, as the user typed it
    bool Fixed = false;      // a string to find, not a regular expression
    bool IgnoreCase = false; // letter case of ASCII, and beyond it as Latin-1 pairs it
};

// A pattern made ready for the bytes of one code page. A regular expression
// is a POSIX extended one with Perl's classes (\d, \w, \s and \b); its
// matches are RE2's, found in time linear in the text (a first look of
// PCRE2's, where there is one, backtracks within a limit). The pattern's
// characters beyond ASCII stand for their bytes in the code page.
class TContentMatcher {
public:
    TContentMatcher(const TSearchPattern& Pattern, const TCodePage& CodePage);
    // Made anew for another thread: each keeps its own match state.
    TContentMatcher(const TContentMatcher& Other);
    TContentMatcher& operator=(const TContentMatcher&) = delete;
    ~TContentMatcher();

    // Empty when the pattern can be used; else why not (its syntax, or a
    // character the code page has no bytes for), for "Error: <text>".
    const std::string& Error() const { return FError; }

    // How matches are found: by a search for the pattern's bytes, by RE2
    // alone, or by RE2 in the lines a faster first look of PCRE2's points
    // at (which comes to RE2 alone once PCRE2 reaches its limit). Every
    // way finds the same matches.
    enum class TEngine { String, Regex, FilteredRegex };
    TEngine Engine() const;

    // The first match within Text[From, To): false when there is none. The
    // bytes around that range count for "^", "$" and "\b" as they stand.
    bool Find(std::string_view Text, std::size_t From, std::size_t To, std::size_t& Begin,
              std::size_t& End) const;

private:
    struct TImpl;
    TSearchPattern FPattern;
    TCodePage FCodePage;
    std::string FError;
    std::unique_ptr<TImpl> FImpl;
};

// One line that holds a match.
struct TMatchLine {
    std::uint64_t Offset = 0; // of the line's first match, in the entry's bytes
    std::string_view Bytes;   // the line as stored, without its line break
};

// What the search found in one file entry.
struct TEntryMatches {
    const TOlvenPakEntry* Entry = nullptr;
    bool Text = false;             // its first bytes read as text; judged where Lines > 0
    std::uint64_t Lines = 0;       // lines that hold a match
    std::uint64_t FirstOffset = 0; // of the first match, when Lines > 0
    std::string FirstLine;         // the first line that holds a match, as stored
    // Damaged data: extraction's text, and the system's reason where it gave
    // one; the lines before the damage were searched.
    std::string Problem, Reason;
};

struct TSearchOptions {
    unsigned Threads = 0; // workers; 0: one per available processor
    // Polled between entries and while data moves: once it is true, the
    // search ends with EStopped (Interrupt.h).
    const std::atomic<bool>* Stop = nullptr;
    // When set, the entries it refuses are passed over with everything below.
    std::function<bool(const TOlvenPakEntry& Entry)> Keep;
    // Memory for the lines workers found ahead of their turn. An entry whose
    // lines would pass it is searched again when its turn comes, its lines
    // reported as they are found.
    std::size_t LineBudget = std::size_t{32} << 20;
};

// Each line of a text entry that holds a match, in order.
using TOnMatchLine = std::function<void(const TOlvenPakEntry& Entry, const TMatchLine& Line)>;
// Every file entry searched, matched or not, after its lines.
using TOnEntrySearched = std::function<void(const TEntryMatches& Matches)>;

// Searches every file entry below and including Top with Matcher (whose
// Error() is empty), the callbacks running on the calling thread in walk
// order. Returns the text of the failure to open the volume, before anything
// is searched; empty otherwise. What a callback throws ends the search, as
// EExtractError does a volume that cannot be opened again for an entry
// searched anew.
std::string SearchEntries(const TOlvenPakEntry& Top, const std::string& VolumeFileName,
                          TFileSystem& FileSystem, const TContentMatcher& Matcher,
                          const TSearchOptions& Options, const TOnMatchLine& OnLine,
                          const TOnEntrySearched& OnEntry);

// A line's text: decoded from the code page, a final '\r' (of a "\r\n"
// line break) left out.
std::string DecodedMatchLine(std::string_view Bytes, const TCodePage& CodePage);
// The same as a terminal or a view shows it: every control character but the
// tab escaped as EscapeControls escapes it, so that it stays one line.
std::string ShownMatchLine(std::string_view Bytes, const TCodePage& CodePage);

} // namespace olven
