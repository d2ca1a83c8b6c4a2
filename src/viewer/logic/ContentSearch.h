// Find in Contents: the entries of the volume whose bytes hold a pattern, as
// `olvenpak grep` searches them (EntrySearch.h, on the extraction's workers,
// in walk order), each with its first match, for the list to show and the
// preview to open at.
#pragma once

#include "CodePage.h"
#include "EntryOrder.h"
#include "EntrySearch.h"
#include "OlvenPak.h"
#include "Platform.h"

#include <cstdint>
#include <string>
#include <vector>

namespace olven::viewer::logic {

// What Edit > Find in Contents... asks for.
struct TContentQuery {
    std::string Pattern;
    bool Regular = false; // a regular expression, else a string to find
    bool IgnoreCase = false;

    bool operator==(const TContentQuery&) const = default;
};

// An entry that holds a match, and its first one.
struct TContentMatch {
    const TOlvenPakEntry* Entry = nullptr;
    std::uint64_t Offset = 0; // of the first match, in the bytes extraction writes
    std::uint64_t Lines = 0;  // lines that hold a match
    bool Text = false;        // its first bytes read as text
    std::string Line;         // the first line that holds a match, as shown (text only)
};

// The list's match column: "OFFSET: LINE", or for an entry that does not
// read as text "OFFSET: binary data, N line(s) match".
std::string MatchText(const TContentMatch& Match);

struct TContentSearchResult {
    std::vector<TContentMatch> Matches; // in walk order
    // The log's lines of the entries damaged before their end.
    std::vector<std::string> DamageLines;
    // Why the volume could not be read for the search; empty when it was.
    std::string Failure;
};

// The pattern made for the volume's code page; its Error() says why it cannot
// be used.
TContentMatcher ContentMatcher(const TContentQuery& Query, const TCodePage& CodePage);

// The steps a search of Root's file entries counts: one a file entry.
std::int64_t ContentSearchSteps(const TOlvenPakEntry& Root);

// Searches every file entry below Root of the volume VolumeFileName with
// Matcher on Threads workers (0: one per processor), a step of Progress per
// entry searched. Throws EStopped once Progress is stopped.
TContentSearchResult SearchContents(const TOlvenPakEntry& Root, const std::string& VolumeFileName,
                                    TFileSystem& FileSystem, const TContentMatcher& Matcher,
                                    const TCodePage& CodePage, unsigned Threads,
                                    const TWorkProgress& Progress);

} // namespace olven::viewer::logic
