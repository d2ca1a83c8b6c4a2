// Walks a subtree depth-first, each entry before its children, handing every
// entry its GetPath text without building it anew per entry: the paths of
// the directories being walked share one buffer, so a deep or wide tree
// costs time and memory in proportion to its names.
#pragma once

#include "OlvenPak.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace olven::cli {

// Visit(Entry, Path) for every entry of the subtree of Top, Path being
// Entry.GetPath() (stored bytes, "\" between names). Paths longer than
// MaxLength are not built: such an entry gets a null Path.data() and an
// empty view, and so does everything below it that would extend it.
template <typename TVisit>
void WalkEntryPaths(const TOlvenPakEntry& Top, std::size_t MaxLength, TVisit&& Visit) {
    struct TFrame {
        const TOlvenPakEntry* Directory;
        std::size_t Begin, End;
        bool TooLong;
        std::int32_t Next;
    };
    std::string Buffer = Top.GetPath();
    const bool TopTooLong = Buffer.size() > MaxLength;
    if (TopTooLong)
        Buffer.clear();
    Visit(Top, TopTooLong ? std::string_view() : std::string_view(Buffer));
    if (!Top.IsDirectory())
        return;
    std::vector<TFrame> Stack{TFrame{&Top, 0, Buffer.size(), TopTooLong, 0}};
    while (!Stack.empty()) {
        TFrame& Frame = Stack.back();
        if (Frame.Next >= Frame.Directory->Count()) {
            Stack.pop_back();
            Buffer.resize(Stack.empty() ? 0 : Stack.back().End);
            continue;
        }
        const TOlvenPakEntry& Child = *Frame.Directory->Items(Frame.Next++);
        const std::string& Name = Child.Data.Name;
        TFrame Next{&Child, Buffer.size(), Buffer.size(), false, 0};
        if (Frame.Directory->Data.Name.empty()) {
            // The path starts afresh below a directory without a name.
            Next.TooLong = Name.size() > MaxLength;
            if (!Next.TooLong)
                Buffer += Name;
        } else {
            Next.Begin = Frame.Begin;
            Next.TooLong = Frame.TooLong || Frame.End - Frame.Begin + 1 + Name.size() > MaxLength;
            if (!Next.TooLong) {
                Buffer += '\\';
                Buffer += Name;
            }
        }
        Next.End = Next.TooLong ? Next.Begin : Buffer.size();
        Visit(Child, Next.TooLong ? std::string_view()
                                  : std::string_view(Buffer).substr(Next.Begin, Next.End - Next.Begin));
        if (Child.IsDirectory())
            Stack.push_back(Next);
        else
            Buffer.resize(Frame.End);
    }
}

} // namespace olven::cli
