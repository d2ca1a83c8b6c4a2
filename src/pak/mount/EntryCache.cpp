#include "EntryCache.h"

#include <chrono>

#include <utility>

namespace olven {

TEntryCache::TLease::TLease(TLease&& Other) noexcept
    : FCache(std::exchange(Other.FCache, nullptr)), FCost(std::exchange(Other.FCost, 0)), FLong(Other.FLong) {
}

TEntryCache::TLease& TEntryCache::TLease::operator=(TLease&& Other) noexcept {
    if (this != &Other) {
        Release();
        FCache = std::exchange(Other.FCache, nullptr);
        FCost = std::exchange(Other.FCost, 0);
        FLong = Other.FLong;
    }
    return *this;
}

void TEntryCache::TLease::Give(std::size_t Part) {
    if (FCache == nullptr || Part == 0)
        return;
    Part = Part < FCost ? Part : FCost;
    FCost -= Part;
    FCache->Return(Part, FLong);
}

std::size_t TEntryCache::Held() const {
    std::lock_guard<std::mutex> Lock(FMutex);
    return FHeld;
}

std::size_t TEntryCache::Leased() const {
    std::lock_guard<std::mutex> Lock(FMutex);
    return FLeased;
}

std::size_t TEntryCache::Peak() const {
    std::lock_guard<std::mutex> Lock(FMutex);
    return FPeak;
}

bool TEntryCache::Holds(std::uintptr_t Key) const {
    std::lock_guard<std::mutex> Lock(FMutex);
    return FByKey.count(Key) != 0;
}

std::shared_ptr<void> TEntryCache::Find(std::uintptr_t Key) {
    std::lock_guard<std::mutex> Lock(FMutex);
    auto It = FByKey.find(Key);
    if (It == FByKey.end())
        return nullptr;
    FItems.splice(FItems.begin(), FItems, It->second);
    return It->second->Value;
}

std::shared_ptr<void> TEntryCache::Take(std::uintptr_t Key) {
    std::shared_ptr<void> Item;
    {
        std::lock_guard<std::mutex> Lock(FMutex);
        auto It = FByKey.find(Key);
        if (It == FByKey.end() || It->second->Value.use_count() > 1)
            return nullptr;
        Item = std::move(It->second->Value);
        FHeld -= It->second->Cost;
        FItems.erase(It->second);
        FByKey.erase(It);
    }
    FFreed.notify_all();
    return Item;
}

bool TEntryCache::MakeRoom(std::unique_lock<std::mutex>& Lock, std::size_t Need) {
    for (;;) {
        const std::size_t Used = FHeld + FLeased + FFreeing;
        if (Used <= FBudget && Need <= FBudget - Used)
            return true;
        // An item's last reference may go inside a dropped one (an idle
        // inflate state holds its index), so this goes round until nothing
        // more can be dropped.
        std::list<TItem> Dropped;
        for (auto It = FItems.end(); It != FItems.begin() && FHeld + FLeased + FFreeing + Need > FBudget;) {
            --It;
            if (It->Value.use_count() > 1)
                continue;
            FHeld -= It->Cost;
            FByKey.erase(It->Key);
            auto Next = It;
            ++Next;
            Dropped.splice(Dropped.end(), FItems, It);
            It = Next;
        }
        if (Dropped.empty())
            return false;
        // The dropped items count until they are freed: another reader given
        // their room at once would fill it while they still take it (two
        // entries of 96 MiB for a moment).
        std::size_t Freeing = 0;
        for (const TItem& Item : Dropped)
            Freeing += Item.Cost;
        FFreeing += Freeing;
        Lock.unlock();
        Dropped.clear();
        Lock.lock();
        FFreeing -= Freeing;
        FFreed.notify_all();
    }
}

bool TEntryCache::Insert(std::uintptr_t Key, std::shared_ptr<void> Item, std::size_t Cost) {
    // Released outside the lock: the last reference may free a lot.
    std::list<TItem> Replaced;
    std::unique_lock<std::mutex> Lock(FMutex);
    auto Old = FByKey.find(Key);
    if (Old != FByKey.end()) {
        FHeld -= Old->second->Cost;
        Replaced.splice(Replaced.end(), FItems, Old->second);
        FByKey.erase(Old);
    }
    if (Cost > FBudget || !MakeRoom(Lock, Cost) || FByKey.count(Key) != 0) {
        Lock.unlock();
        FFreed.notify_all();
        return false;
    }
    FItems.push_front(TItem{Key, std::move(Item), Cost});
    FByKey[Key] = FItems.begin();
    FHeld += Cost;
    NotePeak();
    Lock.unlock();
    FFreed.notify_all();
    return true;
}

TEntryCache::TLease TEntryCache::Lease(std::size_t Cost) {
    std::unique_lock<std::mutex> Lock(FMutex);
    // Leases that are kept across requests never make a reader wait: they
    // hold at most half the budget, and a reader alone with them goes ahead
    // once readers on their way out have let go of the items they used.
    for (int Polls = 0; !MakeRoom(Lock, Cost);) {
        if (FLeased > FLongLeased || FFreeing > 0) {
            FFreed.wait(Lock);
            continue;
        }
        // What MakeRoom left is in use by readers on their way out.
        if (FItems.empty() || ++Polls > 200)
            break;
        FFreed.wait_for(Lock, std::chrono::milliseconds(1));
    }
    FLeased += Cost;
    NotePeak();
    TLease Out;
    Out.FCache = this;
    Out.FCost = Cost;
    return Out;
}

bool TEntryCache::LeaseAtHand(std::size_t Cost, TLease& Out) {
    std::unique_lock<std::mutex> Lock(FMutex);
    if (Cost > FBudget || !MakeRoom(Lock, Cost))
        return false;
    Grant(Lock, Cost, false, Out);
    return true;
}

bool TEntryCache::TryLease(std::size_t Cost, TLease& Out) {
    std::unique_lock<std::mutex> Lock(FMutex);
    if (FLongLeased > FBudget / 2 || Cost > FBudget / 2 - FLongLeased || !MakeRoom(Lock, Cost))
        return false;
    Grant(Lock, Cost, true, Out);
    return true;
}

void TEntryCache::Grant(std::unique_lock<std::mutex>& Lock, std::size_t Cost, bool Long, TLease& Out) {
    FLeased += Cost;
    if (Long)
        FLongLeased += Cost;
    NotePeak();
    Lock.unlock();
    Out.Release();
    Out.FCache = this;
    Out.FCost = Cost;
    Out.FLong = Long;
}

void TEntryCache::Return(std::size_t Cost, bool Long) {
    {
        std::lock_guard<std::mutex> Lock(FMutex);
        FLeased -= Cost;
        if (Long)
            FLongLeased -= Cost;
    }
    FFreed.notify_all();
}

} // namespace olven
