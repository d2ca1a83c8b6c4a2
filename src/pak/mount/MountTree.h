// The folder tree that extracting a whole volume writes, as a view over its
// entry tree: what a mount shows.
//
// Names are the ones extraction gives the files (decoded on POSIX). An entry
// that extraction skips for its name is left out with everything below it,
// and reported once when the view is made, with extraction's warning; so is
// one whose name is longer than a file's may be (extraction fails on it). The
// children of a directory without a name land in the root, as extraction
// puts them; directories of the same path are one directory, shown with the
// attributes and times of the last of them; a later file replaces an earlier
// one of the same path, and a deletion marker removes the file before it.
// Where a file and a directory share a path the directory is shown and the
// file is reported as not shown (extraction cannot write both).
//
// Directories are resolved on first use, so that making the view costs one
// pass over the names. Every member is thread-safe; the entry tree must
// outlive the view and stay unchanged.
#pragma once

#include "CodePage.h"
#include "OlvenPak.h"

#include <cstdint>
#include <deque>
#include <functional>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <vector>

namespace olven {

class TMountTree {
public:
    using TNodeId = std::uint32_t;
    static constexpr TNodeId RootId = 0;

    TMountTree(const TOlvenPakEntry& Root, const TCodePage& CodePage, TMessageEvent OnMessage);
    TMountTree(const TMountTree&) = delete;
    TMountTree& operator=(const TMountTree&) = delete;

    struct TNode {
        bool Directory = false;
        // The entry whose data, attributes and times the node shows (for the
        // root, the volume's root entry).
        const TOlvenPakEntry* Entry = nullptr;
    };
    // False for an id the view never handed out.
    bool Node(TNodeId Id, TNode& Node) const;
    // False when Parent is no directory or holds no Name.
    bool Lookup(TNodeId Parent, std::string_view Name, TNodeId& Child);
    // Visit(Index, Name, Child, IsDirectory) for the children of Directory,
    // in name order, from index From on, until Visit returns false. Returns
    // false when Directory is no directory. Visit runs while the view is
    // locked for reading: a call from it that has to resolve a directory
    // not yet listed would wait for that lock for ever.
    using TChildVisit = std::function<bool(std::size_t, const std::string&, TNodeId, bool)>;
    bool ForEachChild(TNodeId Directory, std::size_t From, const TChildVisit& Visit);
    // "a/b/c" below the root ("" for the root itself).
    std::string PathOf(TNodeId Id) const;

private:
    struct TNodeData {
        std::string Name;
        const TOlvenPakEntry* Entry;
        TNodeId Parent;
        std::int32_t Dir; // index into FDirs, -1 for a file
    };
    struct TDirData {
        // The directory entries shown as this one, in the order extraction
        // meets them; the root uses FRootItems instead.
        std::vector<const TOlvenPakEntry*> Sources;
        std::vector<TNodeId> Children; // by name, once Built
        bool Built = false;
    };
    // The directory data of Id, resolved; null for a file. Takes the lock
    // exclusively when it has to resolve, so Lock is passed in.
    const TDirData* Resolved(TNodeId Id, std::shared_lock<std::shared_mutex>& Lock);
    void Build(TNodeId Id);
    void Hidden(const TOlvenPakEntry& Entry);

    TCodePage FCodePage;
    TMessageEvent FOnMessage;
    mutable std::shared_mutex FMutex;
    std::deque<TNodeData> FNodes;
    std::deque<TDirData> FDirs;
    // What lands directly in the root, in the order extraction meets it: the
    // root's children and those of every directory without a name.
    std::vector<const TOlvenPakEntry*> FRootItems;
};

} // namespace olven
