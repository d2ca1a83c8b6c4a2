// A bounded cache of what reading entries produces (whole inflated entries,
// inflate checkpoints), shared by the readers of a mounted volume.
//
// Each item has a key and a cost in bytes; the total cost stays within the
// budget by dropping the least recently used items. An item that is still in
// use by a reader lives on with that reader until it lets go of it; the
// cache only stops holding it. Thread-safe.
#pragma once

#include <cstddef>
#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <unordered_map>

namespace olven {

class TEntryCache {
public:
    explicit TEntryCache(std::size_t Budget) : FBudget(Budget) {}
    TEntryCache(const TEntryCache&) = delete;
    TEntryCache& operator=(const TEntryCache&) = delete;

    std::size_t Budget() const { return FBudget; }
    // The cost of the items held now.
    std::size_t Held() const;

    // The item of Key, marked as just used; null when none is held.
    std::shared_ptr<void> Find(std::uintptr_t Key);
    template <class T> std::shared_ptr<T> Find(std::uintptr_t Key) {
        return std::static_pointer_cast<T>(Find(Key));
    }

    // Holds Item under Key (replacing what was there) and drops the least
    // recently used others until the total fits the budget. An item that
    // costs more than the whole budget is not held.
    void Insert(std::uintptr_t Key, std::shared_ptr<void> Item, std::size_t Cost);

private:
    struct TItem {
        std::uintptr_t Key;
        std::shared_ptr<void> Value;
        std::size_t Cost;
    };

    const std::size_t FBudget;
    mutable std::mutex FMutex;
    std::size_t FHeld = 0;
    std::list<TItem> FItems; // most recently used first
    std::unordered_map<std::uintptr_t, std::list<TItem>::iterator> FByKey;
};

} // namespace olven
