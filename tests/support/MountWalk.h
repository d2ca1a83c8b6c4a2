// Walking a mount's view the way a file system client does: through its
// own child listing, one directory at a time, with no recursion.
#pragma once

#include "MountTree.h"

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

namespace olven::test {

// Visit(Parent, Prefix, Name, Child, IsDirectory) for every node below the
// root, where Prefix is the path of the parent with Separator after each
// directory name ("" at the root).
template <class TVisit> void WalkView(TMountTree& Tree, const char* Separator, TVisit Visit) {
    std::vector<std::pair<TMountTree::TNodeId, std::string>> Work{{TMountTree::RootId, ""}};
    while (!Work.empty()) {
        const TMountTree::TNodeId Id = Work.back().first;
        const std::string Prefix = Work.back().second;
        Work.pop_back();
        Tree.ForEachChild(Id, 0,
                          [&](std::size_t, const std::string& Name, TMountTree::TNodeId Child, bool Dir) {
                              Visit(Id, Prefix, Name, Child, Dir);
                              if (Dir)
                                  Work.emplace_back(Child, Prefix + Name + Separator);
                              return true;
                          });
    }
}

} // namespace olven::test
