// The order of a list's rows by one of the entries' stored values, in two
// steps that a caller may keep apart: the rank of each entry's value among
// them all (the costly step, done once for a list of entries and a value),
// then the rows in display order for either direction (a walk over the
// ranks). A caller that keeps the ranks sorts the other way, or filters the
// sorted rows, without comparing a value again.
#pragma once

#include "OlvenPak.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace olven {

// The stored value a list column orders by.
enum class TEntryField { Name, Size, Flags, Attributes, Created, Modified, Accessed };

// Compares the names of Entries[A] and Entries[B]: negative, 0 or positive.
using TNameCompare = std::function<int(std::size_t A, std::size_t B)>;

// Byte strings to order by, one per entry, stored end to end: key I is the
// bytes of Bytes from Ends[I - 1] (0 for the first) to Ends[I]. They compare
// byte by byte as unsigned values, a key before every longer key it begins.
struct TSortKeys {
    std::string Bytes;
    std::vector<std::size_t> Ends;

    std::size_t Count() const { return Ends.size(); }
    std::string_view Key(std::size_t I) const {
        const std::size_t From = I == 0 ? 0 : Ends[I - 1];
        return std::string_view(Bytes).substr(From, Ends[I] - From);
    }
    void Add(std::string_view Key) {
        Bytes.append(Key);
        Ends.push_back(Bytes.size());
    }
    // Appends another's keys after these.
    void Append(const TSortKeys& More);
};

// Runs Work(0) to Work(Count - 1) on threads of their own, the first on the
// calling thread, and rethrows the first failure once all have ended.
template <typename TWork> void RunEach(std::size_t Count, const TWork& Work) {
    std::vector<std::exception_ptr> Failures(Count);
    std::vector<std::thread> Threads;
    auto Guarded = [&](std::size_t I) {
        try {
            Work(I);
        } catch (...) {
            Failures[I] = std::current_exception();
        }
    };
    try {
        for (std::size_t I = 1; I < Count; ++I)
            Threads.emplace_back(Guarded, I);
    } catch (...) {
        // No thread to be had: the rest on this one.
        for (std::size_t I = Threads.size() + 1; I < Count; ++I)
            Guarded(I);
    }
    Guarded(0);
    for (std::thread& Thread : Threads)
        Thread.join();
    for (const std::exception_ptr& Failure : Failures)
        if (Failure)
            std::rethrow_exception(Failure);
}

// Where long work looks whether to go on and says how far it got. Either
// may be null.
struct TWorkProgress {
    const std::atomic<bool>* Stop = nullptr;
    std::atomic<std::int64_t>* Done = nullptr;

    bool Stopped() const { return Stop != nullptr && Stop->load(std::memory_order_relaxed); }
    void Add(std::int64_t Steps) const {
        if (Done != nullptr)
            Done->fetch_add(Steps, std::memory_order_relaxed);
    }
};

// The rank of each value among all of them: 0 for the smallest, the next
// larger value the next rank, equal values one rank. Empty when stopped.
using TRanks = std::vector<std::uint32_t>;

// Of byte keys, sorted on up to Threads threads (the ranks are those of one
// thread). Progress counts Keys.Count() steps.
TRanks KeyRanks(const TSortKeys& Keys, unsigned Threads = 1, const TWorkProgress& Progress = {});
// Of Entries' Field values; names as stored bytes.
TRanks FieldRanks(const std::vector<const TOlvenPakEntry*>& Entries, TEntryField Field, unsigned Threads = 1);
// Of Count items as Compare orders them, with a sort on up to Threads
// threads calling Compare on several threads at once.
TRanks CompareRanks(std::size_t Count, const TNameCompare& Compare, unsigned Threads = 1);

// The positions of Entries in display order: directories before files, each
// group by rank, ascending or descending; entries of one rank keep their
// stored order in both directions.
std::vector<std::size_t> OrderOfRanks(const std::vector<const TOlvenPakEntry*>& Entries, const TRanks& Ranks,
                                      bool Descending);

// The positions of Entries in display order by Field: OrderOfRanks of its
// ranks. Field Name uses CompareNames (the caller's collation); without it,
// names compare as stored bytes. The order is the same with any Threads.
std::vector<std::size_t> SortedOrder(const std::vector<const TOlvenPakEntry*>& Entries, TEntryField Field,
                                     bool Descending, const TNameCompare& CompareNames = {},
                                     unsigned Threads = 1);

} // namespace olven
