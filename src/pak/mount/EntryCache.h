// A bounded cache of what reading entries produces (whole inflated entries,
// inflate checkpoints, idle inflate states), shared by the readers of a
// mounted volume, and the one budget for everything those readers hold.
//
// Each item has a key and a cost in bytes. Readers lease what they need
// while they work (their buffers, the state they inflate with, an entry
// being inflated whole); items and leases together stay within the budget:
// the least recently used items are dropped to make room, and a lease waits
// for room while other readers' leases fill the budget. An item a reader
// still uses is not dropped. A lease larger than the whole budget is granted
// to one reader at a time. Thread-safe.
#pragma once

#include <condition_variable>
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

    // Memory counted against the budget until it is released or destroyed.
    class TLease {
    public:
        TLease() = default;
        TLease(TLease&& Other) noexcept;
        TLease& operator=(TLease&& Other) noexcept;
        ~TLease() { Release(); }
        std::size_t Cost() const { return FCost; }
        // Hands Part of the cost back, for an item that takes it over.
        void Give(std::size_t Part);
        void Release() { Give(FCost); }

    private:
        friend class TEntryCache;
        TEntryCache* FCache = nullptr;
        std::size_t FCost = 0;
        bool FLong = false;
    };

    std::size_t Budget() const { return FBudget; }
    // The cost of the items held now.
    std::size_t Held() const;
    // The cost leased now.
    std::size_t Leased() const;
    // The most that items and leases together have come to.
    std::size_t Peak() const;

    // The item of Key, marked as just used; null when none is held.
    std::shared_ptr<void> Find(std::uintptr_t Key);
    template <class T> std::shared_ptr<T> Find(std::uintptr_t Key) {
        return std::static_pointer_cast<T>(Find(Key));
    }
    // Whether an item of Key is held; takes no reference to it, so that it
    // cannot keep the item from being dropped.
    bool Holds(std::uintptr_t Key) const;
    // The item of Key, no longer held (its cost leaves the cache); null when
    // none is held or a reader uses it.
    std::shared_ptr<void> Take(std::uintptr_t Key);
    template <class T> std::shared_ptr<T> Take(std::uintptr_t Key) {
        return std::static_pointer_cast<T>(Take(Key));
    }

    // Holds Item under Key (replacing what was there) and drops the least
    // recently used others until everything fits the budget. An item for
    // which no room can be made is not held (false).
    bool Insert(std::uintptr_t Key, std::shared_ptr<void> Item, std::size_t Cost);

    // What one reader needs while it works. Waits while other readers'
    // leases leave no room once every unused item is dropped.
    TLease Lease(std::size_t Cost);
    // Lease without waiting: false where room cannot be made at once.
    bool LeaseAtHand(std::size_t Cost, TLease& Lease);
    // Memory a reader keeps across its requests (read-ahead): granted only
    // where room can be made at once and such leases stay within half the
    // budget, so that they never keep the others waiting.
    bool TryLease(std::size_t Cost, TLease& Lease);

private:
    struct TItem {
        std::uintptr_t Key;
        std::shared_ptr<void> Value;
        std::size_t Cost;
    };
    // Drops unused items, least recently used first, until Need more bytes
    // fit; true when they do. The dropped items are freed outside the lock.
    bool MakeRoom(std::unique_lock<std::mutex>& Lock, std::size_t Need);
    // Counts Cost as leased and hands it to Out (releasing what Out held),
    // the lock let go of first.
    void Grant(std::unique_lock<std::mutex>& Lock, std::size_t Cost, bool Long, TLease& Out);
    void Return(std::size_t Cost, bool Long);
    void NotePeak() {
        if (FHeld + FLeased + FFreeing > FPeak)
            FPeak = FHeld + FLeased + FFreeing;
    }

    const std::size_t FBudget;
    mutable std::mutex FMutex;
    std::condition_variable FFreed;
    std::size_t FHeld = 0;
    std::size_t FLeased = 0;     // all leases
    std::size_t FLongLeased = 0; // the part TryLease granted
    std::size_t FFreeing = 0;    // dropped items not freed yet
    std::size_t FPeak = 0;
    std::list<TItem> FItems; // most recently used first
    std::unordered_map<std::uintptr_t, std::list<TItem>::iterator> FByKey;
};

} // namespace olven
