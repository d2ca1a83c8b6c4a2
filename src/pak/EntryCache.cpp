/*
 * Keeps a recency list and a key index in step under one mutex. A lookup moves its item to the
 * front, an insertion evicts from the back, and the held total follows each change. List iterators
 * survive a splice, so moving an item needs no index update.
 */
#include "EntryCache.h"

namespace olven {

std::size_t TEntryCache::Held() const {
    std::lock_guard<std::mutex> Lock(FMutex);
    return FHeld;
}

std::shared_ptr<void> TEntryCache::Find(std::uintptr_t Key) {
    std::lock_guard<std::mutex> Lock(FMutex);
    auto It = FByKey.find(Key);
    if (It == FByKey.end())
        return nullptr;
    FItems.splice(FItems.begin(), FItems, It->second);
    return It->second->Value;
}

void TEntryCache::Insert(std::uintptr_t Key, std::shared_ptr<void> Item, std::size_t Cost) {
    // Released outside the lock: the last reference may free a lot.
    std::list<TItem> Dropped;
    {
        std::lock_guard<std::mutex> Lock(FMutex);
        auto Old = FByKey.find(Key);
        if (Old != FByKey.end()) {
            FHeld -= Old->second->Cost;
            Dropped.splice(Dropped.end(), FItems, Old->second);
            FByKey.erase(Old);
        }
        if (Cost > FBudget)
            return;
        // With a budget of 100 and a cost of 30, items leave from the back until at most 70 is
        // held.
        while (!FItems.empty() && FHeld + Cost > FBudget) {
            FHeld -= FItems.back().Cost;
            FByKey.erase(FItems.back().Key);
            Dropped.splice(Dropped.end(), FItems, std::prev(FItems.end()));
        }
        FItems.push_front(TItem{Key, std::move(Item), Cost});
        FByKey[Key] = FItems.begin();
        FHeld += Cost;
    }
}

} // namespace olven
