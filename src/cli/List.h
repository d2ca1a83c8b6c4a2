// The two forms of the listing, usable without the command line.
#pragma once

#include "CodePage.h"
#include "EntryQuery.h"
#include "OlvenPak.h"
#include "Output.h"

namespace olven::cli {

// One JSON object per line for every entry of the tree below and including
// Root, depth-first in stored order, the root first with path "". Names and
// paths are decoded from CodePage to UTF-8, one name at a time; where a name
// needed escapes, "nameBytes" holds its stored bytes in hex. With a
// Selection, only the entries it chose (the root is never one of them).
void WriteJsonLines(const TOlvenPakEntry& Root, const TCodePage& CodePage, TOutput& Out,
                    const TEntrySelection* Selection);
inline void WriteJsonLines(const TOlvenPakEntry& Root, const TCodePage& CodePage, TOutput& Out) {
    WriteJsonLines(Root, CodePage, Out, nullptr);
}

// A table of every entry below Root (the root itself is the container and
// has no row): path (control characters escaped), size, flags, attributes
// and the three times, with the viewer's formatters. With a Selection, only
// the rows of the entries it chose.
void WriteTable(const TOlvenPakEntry& Root, const TCodePage& CodePage, TOutput& Out,
                const TEntrySelection* Selection);
inline void WriteTable(const TOlvenPakEntry& Root, const TCodePage& CodePage, TOutput& Out) {
    WriteTable(Root, CodePage, Out, nullptr);
}

// Calls Visit(entry, depth, path, name) for every entry of the tree
// depth-first, root first, with the entry's path (the rule of
// TOlvenPakEntry::GetPath, each name decoded on its own; the root's path is
// "") and its decoded name. Both views are valid during the call only.
template <typename TVisit>
void ForEachDecodedPath(const TOlvenPakEntry& Root, const TCodePage& CodePage, TVisit&& Visit);

} // namespace olven::cli

#include "EntryPath.h"
#include "EntryWalk.h"

namespace olven::cli {

template <typename TVisit>
void ForEachDecodedPath(const TOlvenPakEntry& Root, const TCodePage& CodePage, TVisit&& Visit) {
    TEntryWalk Walk(Root, DecodedWalk(CodePage));
    while (Walk.Next())
        if (Walk.Entering())
            Visit(Walk.Entry(), Walk.Depth(), Walk.Depth() == 0 ? std::string_view() : Walk.Path(),
                  Walk.Name());
}

} // namespace olven::cli
