/*
 * Makes one pass over the entry names at construction to collect what belongs directly in the
 * root, then builds each directory's child list the first time Lookup or ForEachChild asks for it.
 * A node's id is its position in FNodes, and a directory node also points into FDirs, where its
 * sources and, once built, its sorted children are kept. Both deques only grow, so ids and
 * references stay valid. Readers share FMutex, and Resolved takes it exclusively just for a build.
 */
#include "MountTree.h"

#include "EntryPath.h"
#include "EntryWalk.h"
#include "Format.h"
#include "Strings.h"

#include <algorithm>
#include <mutex>
#include <unordered_map>

namespace olven {

// The one pass over the whole tree: the name rule's warnings in the order
// extraction gives them, and what lands in the root.
TMountTree::TMountTree(const TOlvenPakEntry& Root, const TCodePage& CodePage, TMessageEvent OnMessage)
    : FCodePage(CodePage), FOnMessage(std::move(OnMessage)) {
    // The root has to be the first node and the first directory: its id equals RootId, and it is
    // its own parent. PathOf stops climbing there.
    FNodes.push_back(TNodeData{std::string(), &Root, RootId, 0});
    FDirs.emplace_back();
    // False, with the warning, for a name that is not shown.
    auto Shown = [&](const TOlvenPakEntry& Entry, std::string_view Name) {
        const char* Why = NameWithoutTarget(Name);
        if (Why == nullptr && !NameFits(Name))
            Why = str::MountEntryNameTooLong;
        if (Why != nullptr && FOnMessage)
            FOnMessage(mkWarning, Format(Why, {EntryName(FCodePage, Entry.Data.Name)}));
        return Why == nullptr;
    };
    // When the named root is refused, FRootItems stays empty and the view shows an empty root.
    if (!Root.Data.Name.empty()) {
        // A named root is extracted as a folder of that name.
        if (!Shown(Root, NativeName(FCodePage, Root.Data.Name)))
            return;
        FRootItems.push_back(&Root);
    }
    // The walk extraction takes, on names only.
    TEntryWalkOptions Options = TargetWalk(FCodePage, std::string());
    Options.MaxLength = 0;
    for (TEntryWalk Walk(Root, std::move(Options)); Walk.Next();) {
        if (!Walk.Entering() || Walk.Depth() == 0)
            continue;
        const TOlvenPakEntry& Entry = Walk.Entry();
        if (!Shown(Entry, Walk.Name())) {
            // Skipping the subtree keeps its entries from being reported too, and keeps children
            // of a nameless directory inside it from reaching the root.
            Walk.Skip();
            continue;
        }
        // Nameless directories and deletion markers are collected here as well. Build drops the
        // former and needs the latter in sequence to cancel earlier files.
        if (Entry.Parent()->Data.Name.empty())
            FRootItems.push_back(&Entry);
    }
}

// Build calls this with FMutex held exclusively, so the message handler must not call back into
// the view.
void TMountTree::Hidden(const TOlvenPakEntry& Entry) {
    if (FOnMessage)
        FOnMessage(mkWarning, Format(str::MountEntryHidden, {EntryName(FCodePage, Entry.Data.Name)}));
}

// Replays what extraction does in one folder, in its order, on names only.
void TMountTree::Build(TNodeId Id) {
    const std::int32_t DirIndex = FNodes[Id].Dir;
    std::vector<const TOlvenPakEntry*> Items;
    const std::vector<const TOlvenPakEntry*>* Source = &FRootItems;
    if (Id != RootId) {
        // Children of all sources are joined in source order, which lets later entries win. Two
        // directories "a" holding x, y and then x give x, y, x, and the second x is shown.
        for (const TOlvenPakEntry* Directory : FDirs[static_cast<std::size_t>(DirIndex)].Sources)
            for (std::int32_t I = 0; I < Directory->Count(); ++I)
                Items.push_back(Directory->Items(I));
        Source = &Items;
    }

    // One slot per distinct name. Gone marks a file removed by a deletion marker; the slot stays
    // so that a later entry of that name can revive it.
    struct TPending {
        std::string Name;
        const TOlvenPakEntry* Entry;
        bool Directory;
        bool Gone;
        std::vector<const TOlvenPakEntry*> Sources;
    };
    std::vector<TPending> Pending;
    std::unordered_map<std::string, std::size_t> ByName;
    for (const TOlvenPakEntry* Entry : *Source) {
        std::string Name = NativeName(FCodePage, Entry->Data.Name);
        // Reported when the view was made; a directory without a name has
        // put its children in the root.
        if (NameWithoutTarget(Name) != nullptr || !NameFits(Name) || (Entry->IsDirectory() && Name.empty()))
            continue;
        auto Found = ByName.find(Name);
        TPending* Known = Found == ByName.end() ? nullptr : &Pending[Found->second];
        if (Known != nullptr && Known->Gone)
            Known->Sources.clear();
        if (Entry->IsDirectory()) {
            if (Known == nullptr) {
                ByName.emplace(Name, Pending.size());
                Pending.push_back(TPending{std::move(Name), Entry, true, false, {Entry}});
                continue;
            }
            if (!Known->Gone && !Known->Directory)
                Hidden(*Known->Entry);
            if (Known->Gone || !Known->Directory)
                Known->Sources.clear();
            // The latest directory supplies the attributes, while Sources keeps every one merged
            // so far, so the children of all of them appear.
            Known->Entry = Entry;
            Known->Directory = true;
            Known->Gone = false;
            Known->Sources.push_back(Entry);
        } else if (Entry->IsDeleted()) {
            // A marker affects a file only; a directory of that name stays.
            if (Known != nullptr && !Known->Directory)
                Known->Gone = true;
        } else if (Name.empty() || (Known != nullptr && Known->Directory && !Known->Gone)) {
            // Its path is a directory's.
            Hidden(*Entry);
        } else if (Known == nullptr) {
            ByName.emplace(Name, Pending.size());
            Pending.push_back(TPending{std::move(Name), Entry, false, false, {}});
        } else {
            Known->Entry = Entry;
            Known->Directory = false;
            Known->Gone = false;
        }
    }

    std::vector<std::size_t> Order;
    Order.reserve(Pending.size());
    for (std::size_t I = 0; I < Pending.size(); ++I)
        if (!Pending[I].Gone)
            Order.push_back(I);
    // Names are unique here, so the unstable sort has one possible result. Lookup's binary search
    // depends on this same byte order.
    std::sort(Order.begin(), Order.end(),
              [&](std::size_t A, std::size_t B) { return Pending[A].Name < Pending[B].Name; });
    std::vector<TNodeId> Children;
    Children.reserve(Order.size());
    // Subdirectories get only their sources here and remain unbuilt until they are asked for
    // themselves.
    for (std::size_t I : Order) {
        TPending& P = Pending[I];
        std::int32_t ChildDir = -1;
        if (P.Directory) {
            ChildDir = static_cast<std::int32_t>(FDirs.size());
            FDirs.emplace_back();
            FDirs.back().Sources = std::move(P.Sources);
        }
        Children.push_back(static_cast<TNodeId>(FNodes.size()));
        FNodes.push_back(TNodeData{std::move(P.Name), P.Entry, Id, ChildDir});
    }
    TDirData& Dir = FDirs[static_cast<std::size_t>(DirIndex)];
    Dir.Children = std::move(Children);
    Dir.Built = true;
}

const TMountTree::TDirData* TMountTree::Resolved(TNodeId Id, std::shared_lock<std::shared_mutex>& Lock) {
    if (Id >= FNodes.size() || FNodes[Id].Dir < 0)
        return nullptr;
    const std::size_t Dir = static_cast<std::size_t>(FNodes[Id].Dir);
    if (!FDirs[Dir].Built) {
        // A shared lock cannot be upgraded, so it is released first. Another thread may build the
        // directory in that gap, hence the second test of Built; a repeated build would add
        // duplicate nodes and warnings.
        Lock.unlock();
        {
            std::unique_lock<std::shared_mutex> Exclusive(FMutex);
            if (!FDirs[Dir].Built)
                Build(Id);
        }
        Lock.lock();
    }
    return &FDirs[Dir];
}

bool TMountTree::Node(TNodeId Id, TNode& Node) const {
    std::shared_lock<std::shared_mutex> Lock(FMutex);
    if (Id >= FNodes.size())
        return false;
    Node.Directory = FNodes[Id].Dir >= 0;
    Node.Entry = FNodes[Id].Entry;
    return true;
}

bool TMountTree::Lookup(TNodeId Parent, std::string_view Name, TNodeId& Child) {
    std::shared_lock<std::shared_mutex> Lock(FMutex);
    const TDirData* Dir = Resolved(Parent, Lock);
    if (Dir == nullptr)
        return false;
    auto It = std::lower_bound(Dir->Children.begin(), Dir->Children.end(), Name,
                               [&](TNodeId Id, std::string_view Key) { return FNodes[Id].Name < Key; });
    if (It == Dir->Children.end() || FNodes[*It].Name != Name)
        return false;
    Child = *It;
    return true;
}

bool TMountTree::ForEachChild(TNodeId Directory, std::size_t From, const TChildVisit& Visit) {
    std::shared_lock<std::shared_mutex> Lock(FMutex);
    const TDirData* Dir = Resolved(Directory, Lock);
    if (Dir == nullptr)
        return false;
    // Children never change once built, so an index stays good between calls: a caller stopped at
    // index 4 resumes with From 5. A From past the end visits nothing and still returns true.
    for (std::size_t I = From; I < Dir->Children.size(); ++I) {
        const TNodeData& Child = FNodes[Dir->Children[I]];
        if (!Visit(I, Child.Name, Dir->Children[I], Child.Dir >= 0))
            break;
    }
    return true;
}

std::string TMountTree::PathOf(TNodeId Id) const {
    std::shared_lock<std::shared_mutex> Lock(FMutex);
    std::vector<const std::string*> Names;
    // A parent is created before its children and has a smaller id, so the climb ends. Names are
    // gathered leaf first, as c, b, a, and joined in reverse to "a/b/c"; an unknown id gives an
    // empty path.
    for (TNodeId At = Id; At != RootId && At < FNodes.size(); At = FNodes[At].Parent)
        Names.push_back(&FNodes[At].Name);
    std::string Path;
    for (auto It = Names.rbegin(); It != Names.rend(); ++It) {
        if (!Path.empty())
            Path += '/';
        Path += **It;
    }
    return Path;
}

} // namespace olven
