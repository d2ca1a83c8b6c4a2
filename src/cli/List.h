// The two forms of the listing, usable without the command line.
#pragma once

#include "CodePage.h"
#include "OlvenPak.h"
#include "Output.h"

namespace olven::cli {

// One JSON object per line for every entry of the tree below and including
// Root, depth-first in stored order, the root first with path "". Names and
// paths are decoded from CodePage to UTF-8, one name at a time.
void WriteJsonLines(const TOlvenPakEntry& Root, const TCodePage& CodePage, TOutput& Out);

// A table of every entry below Root (the root itself is the container and
// has no row): path (control characters escaped), size, flags, attributes
// and the three times, with the viewer's formatters.
void WriteTable(const TOlvenPakEntry& Root, const TCodePage& CodePage, TOutput& Out);

// Calls Visit(entry, depth, path, name) for every entry of the tree
// depth-first, root first, with the entry's path (the rule of
// TOlvenPakEntry::GetPath, each name decoded on its own; the root's path is
// "") and its decoded name. Both views are valid during the call only.
template <typename TVisit>
void ForEachDecodedPath(const TOlvenPakEntry& Root, const TCodePage& CodePage, TVisit&& Visit);

} // namespace olven::cli

#include <string>
#include <vector>

namespace olven::cli {

template <typename TVisit>
void ForEachDecodedPath(const TOlvenPakEntry& Root, const TCodePage& CodePage, TVisit&& Visit) {
    // PathAt[d] is the path of the entry last met at depth d; the parent of
    // an entry at depth d is the last one met at depth d - 1.
    std::vector<std::string> PathAt;
    std::string Name;
    ForEachEntry(Root, [&](const TOlvenPakEntry& Entry, std::uint32_t Depth) {
        if (PathAt.size() <= Depth)
            PathAt.resize(Depth + 1);
        std::string& Path = PathAt[Depth];
        Name = CodePage.Decode(Entry.Data.Name);
        const TOlvenPakEntry* Parent = Entry.Parent();
        if (Depth == 0 || Parent == nullptr || Parent->Data.Name.empty()) {
            Path = Name;
        } else {
            Path.assign(PathAt[Depth - 1]);
            Path += '\\';
            Path += Name;
        }
        if (Depth == 0)
            Visit(Entry, Depth, std::string_view(), std::string_view(Name));
        else
            Visit(Entry, Depth, std::string_view(Path), std::string_view(Name));
    });
}

} // namespace olven::cli
