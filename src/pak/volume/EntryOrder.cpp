#include "EntryOrder.h"

#include <algorithm>
#include <cstring>

namespace olven {

namespace {

// One item being ordered: eight bytes of its key at the depth reached, as
// one number whose first byte is the highest, and how many of them the key
// has (8 when it may go on).
struct TSortItem {
    std::uint64_t Chunk;
    std::uint32_t Index;
    std::uint32_t End;
};

bool ItemLess(const TSortItem& A, const TSortItem& B) {
    if (A.Chunk != B.Chunk)
        return A.Chunk < B.Chunk;
    if (A.End != B.End)
        return A.End < B.End;
    return A.Index < B.Index;
}

bool SameValue(const TSortItem& A, const TSortItem& B) {
    return A.Chunk == B.Chunk && A.End == B.End;
}

void LoadChunk(const TSortKeys& Keys, std::size_t Depth, TSortItem& Item) {
    const std::string_view Key = Keys.Key(Item.Index);
    const std::size_t From = Depth * 8;
    const std::size_t Here = From < Key.size() ? std::min<std::size_t>(Key.size() - From, 8) : 0;
    std::uint64_t Chunk = 0;
    for (std::size_t I = 0; I < 8; ++I)
        Chunk = Chunk << 8 | (I < Here ? static_cast<unsigned char>(Key[From + I]) : 0U);
    Item.Chunk = Chunk;
    Item.End = static_cast<std::uint32_t>(Here);
}

// Orders Items by value, items of one value in the order they come: a sort
// by digits from the last (the count of bytes) to the first, skipping a digit
// all items share.
void SortItems(TSortItem* Items, std::size_t Count, TSortItem* Scratch) {
    if (Count < 256) {
        // The items of one value come in index order, so the index keeps
        // them so without a stable sort.
        std::sort(Items, Items + Count, ItemLess);
        return;
    }
    constexpr int Digits = 9; // the count of bytes, then the chunk's bytes from the lowest
    std::vector<std::size_t> Counts(Digits * 256, 0);
    auto DigitOf = [](const TSortItem& Item, int Digit) -> unsigned {
        return Digit == 0 ? Item.End : static_cast<unsigned>(Item.Chunk >> (8 * (Digit - 1)) & 0xFF);
    };
    for (std::size_t I = 0; I < Count; ++I)
        for (int Digit = 0; Digit < Digits; ++Digit)
            ++Counts[Digit * 256 + DigitOf(Items[I], Digit)];
    TSortItem* From = Items;
    TSortItem* To = Scratch;
    for (int Digit = 0; Digit < Digits; ++Digit) {
        std::size_t* Bucket = &Counts[static_cast<std::size_t>(Digit) * 256];
        if (Bucket[DigitOf(From[0], Digit)] == Count)
            continue;
        std::size_t Next = 0;
        for (int Value = 0; Value < 256; ++Value) {
            const std::size_t Here = Bucket[Value];
            Bucket[Value] = Next;
            Next += Here;
        }
        for (std::size_t I = 0; I < Count; ++I)
            To[Bucket[DigitOf(From[I], Digit)]++] = From[I];
        std::swap(From, To);
    }
    if (From != Items)
        std::copy(From, From + Count, Items);
}

// Ranks of items already in order: a new rank wherever Starts is set.
TRanks RanksOfOrder(const std::vector<TSortItem>& Items, const std::vector<std::uint8_t>& Starts) {
    TRanks Ranks(Items.size());
    std::uint32_t Rank = 0;
    for (std::size_t I = 0; I < Items.size(); ++I) {
        if (I > 0 && Starts[I] != 0)
            ++Rank;
        Ranks[Items[I].Index] = Rank;
    }
    return Ranks;
}

} // namespace

void TSortKeys::Append(const TSortKeys& More) {
    const std::size_t Offset = Bytes.size();
    Bytes += More.Bytes;
    Ends.reserve(Ends.size() + More.Ends.size());
    for (std::size_t End : More.Ends)
        Ends.push_back(End + Offset);
}

TRanks KeyRanks(const TSortKeys& Keys, unsigned Threads, const TWorkProgress& Progress) {
    const std::size_t Count = Keys.Count();
    std::vector<TSortItem> Items(Count);
    std::vector<TSortItem> Scratch(Count);
    std::vector<std::uint8_t> Starts(Count, 0);
    for (std::size_t I = 0; I < Count; ++I)
        Items[I].Index = static_cast<std::uint32_t>(I);
    struct TRun {
        std::size_t From, To;
    };
    // Eight bytes deeper at each level, only into the runs of items whose
    // keys agreed so far and go on.
    std::vector<TRun> Runs;
    if (Count > 0)
        Runs.push_back({0, Count});
    const std::size_t Workers = std::max(1U, Threads);
    for (std::size_t Depth = 0; !Runs.empty(); ++Depth) {
        if (Progress.Stopped())
            return {};
        // The runs in slices of about equal items, one per worker.
        std::size_t Total = 0;
        for (const TRun& Run : Runs)
            Total += Run.To - Run.From;
        std::vector<std::size_t> Slices{0};
        std::size_t Taken = 0;
        for (std::size_t I = 0; I < Runs.size(); ++I) {
            Taken += Runs[I].To - Runs[I].From;
            if (Taken * Workers >= Total * Slices.size() && Slices.size() < Workers)
                Slices.push_back(I + 1);
        }
        if (Slices.back() != Runs.size())
            Slices.push_back(Runs.size());
        std::vector<std::vector<TRun>> Deeper(Slices.size() - 1);
        RunEach(Slices.size() - 1, [&](std::size_t Slice) {
            for (std::size_t R = Slices[Slice]; R < Slices[Slice + 1]; ++R) {
                const TRun Run = Runs[R];
                for (std::size_t I = Run.From; I < Run.To; ++I)
                    LoadChunk(Keys, Depth, Items[I]);
                SortItems(&Items[Run.From], Run.To - Run.From, &Scratch[Run.From]);
                std::size_t Same = Run.From;
                for (std::size_t I = Run.From + 1; I <= Run.To; ++I) {
                    if (I < Run.To && SameValue(Items[I], Items[Same]))
                        continue;
                    if (I < Run.To)
                        Starts[I] = 1;
                    if (I - Same > 1 && Items[Same].End == 8)
                        Deeper[Slice].push_back({Same, I});
                    Same = I;
                }
            }
        });
        Runs.clear();
        std::size_t Left = 0;
        for (const std::vector<TRun>& Part : Deeper)
            for (const TRun& Run : Part) {
                Runs.push_back(Run);
                Left += Run.To - Run.From;
            }
        Progress.Add(static_cast<std::int64_t>(Total - Left));
    }
    if (Progress.Stopped())
        return {};
    return RanksOfOrder(Items, Starts);
}

TRanks FieldRanks(const std::vector<const TOlvenPakEntry*>& Entries, TEntryField Field, unsigned Threads) {
    if (Field == TEntryField::Name) {
        TSortKeys Names;
        Names.Ends.reserve(Entries.size());
        for (const TOlvenPakEntry* Entry : Entries)
            Names.Add(Entry->Data.Name);
        return KeyRanks(Names, Threads);
    }
    std::vector<TSortItem> Items(Entries.size());
    for (std::size_t I = 0; I < Entries.size(); ++I) {
        const TOlvenPakEntryData& D = Entries[I]->Data;
        std::uint64_t Value = 0;
        switch (Field) {
        case TEntryField::Name:
            break;
        case TEntryField::Size:
            Value = D.Size;
            break;
        case TEntryField::Flags:
            Value = D.Flags;
            break;
        case TEntryField::Attributes:
            Value = D.Attributes;
            break;
        case TEntryField::Created:
            Value = D.CreationTime;
            break;
        case TEntryField::Modified:
            Value = D.LastWriteTime;
            break;
        case TEntryField::Accessed:
            Value = D.LastAccessTime;
            break;
        }
        Items[I] = {Value, static_cast<std::uint32_t>(I), 8};
    }
    std::vector<TSortItem> Scratch(Items.size());
    SortItems(Items.data(), Items.size(), Scratch.data());
    std::vector<std::uint8_t> Starts(Items.size(), 0);
    for (std::size_t I = 1; I < Items.size(); ++I)
        Starts[I] = Items[I].Chunk != Items[I - 1].Chunk ? 1 : 0;
    return RanksOfOrder(Items, Starts);
}

TRanks CompareRanks(std::size_t Count, const TNameCompare& Compare, unsigned Threads) {
    std::vector<std::size_t> Order(Count);
    for (std::size_t I = 0; I < Count; ++I)
        Order[I] = I;
    auto Less = [&](std::size_t A, std::size_t B) { return Compare(A, B) < 0; };
    // Below this a thread costs more than it saves.
    constexpr std::size_t RunMinimum = 32768;
    const std::size_t Runs = std::min<std::size_t>({Threads, 16, Count / RunMinimum});
    if (Runs <= 1) {
        std::stable_sort(Order.begin(), Order.end(), Less);
    } else {
        // Stable runs merged stably, the earlier run first among equals: the
        // order of one stable sort.
        std::vector<std::size_t> Bounds(Runs + 1);
        for (std::size_t I = 0; I <= Runs; ++I)
            Bounds[I] = Count * I / Runs;
        RunEach(Runs, [&](std::size_t Run) {
            std::stable_sort(Order.begin() + static_cast<std::ptrdiff_t>(Bounds[Run]),
                             Order.begin() + static_cast<std::ptrdiff_t>(Bounds[Run + 1]), Less);
        });
        std::vector<std::size_t> Merged(Count);
        for (std::size_t Width = 1; Width < Runs; Width *= 2) {
            const std::size_t Pairs = (Runs + 2 * Width - 1) / (2 * Width);
            RunEach(Pairs, [&](std::size_t Pair) {
                const auto At = [&](std::size_t Run) {
                    return static_cast<std::ptrdiff_t>(Bounds[std::min(Run, Runs)]);
                };
                const std::size_t First = Pair * 2 * Width;
                std::merge(Order.begin() + At(First), Order.begin() + At(First + Width),
                           Order.begin() + At(First + Width), Order.begin() + At(First + 2 * Width),
                           Merged.begin() + At(First), Less);
            });
            Order.swap(Merged);
        }
    }
    TRanks Ranks(Count);
    std::uint32_t Rank = 0;
    for (std::size_t I = 0; I < Count; ++I) {
        if (I > 0 && Compare(Order[I - 1], Order[I]) != 0)
            ++Rank;
        Ranks[Order[I]] = Rank;
    }
    return Ranks;
}

std::vector<std::size_t> OrderOfRanks(const std::vector<const TOlvenPakEntry*>& Entries, const TRanks& Ranks,
                                      bool Descending) {
    const std::size_t Count = std::min(Entries.size(), Ranks.size());
    std::uint32_t Top = 0;
    for (std::size_t I = 0; I < Count; ++I)
        Top = std::max(Top, Ranks[I]);
    const std::size_t Values = Count == 0 ? 0 : std::size_t{Top} + 1;
    // Directories take the first half of the places, files the second; a
    // sort by counting keeps the stored order among equals.
    auto Place = [&](std::size_t I) {
        const std::size_t Rank = Descending ? Values - 1 - Ranks[I] : Ranks[I];
        return Entries[I]->IsDirectory() ? Rank : Values + Rank;
    };
    std::vector<std::size_t> Next(2 * Values + 1, 0);
    for (std::size_t I = 0; I < Count; ++I)
        ++Next[Place(I) + 1];
    for (std::size_t P = 1; P < Next.size(); ++P)
        Next[P] += Next[P - 1];
    std::vector<std::size_t> Order(Count);
    for (std::size_t I = 0; I < Count; ++I)
        Order[Next[Place(I)]++] = I;
    return Order;
}

std::vector<std::size_t> SortedOrder(const std::vector<const TOlvenPakEntry*>& Entries, TEntryField Field,
                                     bool Descending, const TNameCompare& CompareNames, unsigned Threads) {
    const TRanks Ranks = Field == TEntryField::Name && CompareNames
                             ? CompareRanks(Entries.size(), CompareNames, Threads)
                             : FieldRanks(Entries, Field, Threads);
    return OrderOfRanks(Entries, Ranks, Descending);
}

} // namespace olven
