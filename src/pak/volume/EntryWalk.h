// The one walk over a subtree that hands out entry paths: extraction, the
// command line's ENTRY matching, list and test all see the tree through it.
//
// The path of an entry is its own name behind those of its named ancestors,
// up to the first ancestor without a name (the rule of GetPath), with a
// prefix in front and a separator between names. Every directory is entered
// before its children, in stored order, and left after them, so a caller can
// finish a directory once everything below it is done.
//
// The paths of the directories being walked share one buffer and each keeps
// only its length in it: time and memory grow with the names walked, never
// with the square of the depth, and nothing recurses.
#pragma once

#include "OlvenPak.h"

#include <cstdint>
#include <functional>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

namespace olven {

struct TEntryWalkOptions {
    // In front of every path, also of those that start afresh below a
    // directory without a name.
    std::string Prefix;
    char Separator = '\\';
    // Paths longer than this are not built: such an entry is TooLong, and so
    // is everything below it that would extend its path.
    std::size_t MaxLength = std::numeric_limits<std::size_t>::max();
    // Turns a stored name into the text the path holds (decoding, say); the
    // stored bytes when unset. Called once for every entry entered.
    std::function<std::string(std::string_view Stored)> MapName;
};

class TEntryWalk {
public:
    enum class TStep { Enter, Leave };

    TEntryWalk(const TOlvenPakEntry& Top, TEntryWalkOptions Options = {});

    // Moves to the next step; false once the walk is over.
    bool Next();

    // Of the current step. Path and Name stay valid until the next call of
    // Next; Name (the mapped name) is set when entering only.
    TStep Step() const { return FStep; }
    bool Entering() const { return FStep == TStep::Enter; }
    const TOlvenPakEntry& Entry() const { return *FEntry; }
    std::uint32_t Depth() const { return FDepth; }
    bool TooLong() const { return FTooLong; }
    std::string_view Path() const {
        return FTooLong ? std::string_view() : std::string_view(FBuffer).substr(FBegin, FEnd - FBegin);
    }
    std::string_view Name() const { return FName; }

    // After entering a directory: its children are not walked and it is not
    // left.
    void Skip() { FDescend = false; }

    // How many leading bytes of Path() are the very same as in the Path() of
    // the step Mark was last called at (0 before any Mark, and for a path
    // that starts afresh elsewhere): what a caller handing the paths on to
    // something that walks the same folders need not have looked at again.
    void Mark();
    std::size_t Unchanged() const;

private:
    struct TFrame {
        const TOlvenPakEntry* Directory;
        std::size_t Begin, End; // its path in FBuffer
        bool TooLong;
        std::int32_t Next; // index of the next child
    };
    void MapInto(const std::string& Stored);
    void StartTop();

    const TOlvenPakEntry& FTop;
    TEntryWalkOptions FOptions;
    std::string FBuffer;
    std::vector<TFrame> FStack;
    bool FStarted = false, FDescend = false;
    TStep FStep = TStep::Enter;
    const TOlvenPakEntry* FEntry = nullptr;
    std::uint32_t FDepth = 0;
    std::size_t FBegin = 0, FEnd = 0;
    bool FTooLong = false;
    std::string FName;
    // Of the step marked: where its path lay, and the shortest the buffer
    // has been since.
    bool FMarked = false;
    std::size_t FMarkBegin = 0, FMarkEnd = 0, FLowest = 0;
};

// Calls Visit(walk) for every step of the walk over Top; a convenience for
// callers that need neither Skip nor an early end.
template <typename TVisit>
void WalkEntries(const TOlvenPakEntry& Top, TEntryWalkOptions Options, TVisit&& Visit) {
    TEntryWalk Walk(Top, std::move(Options));
    while (Walk.Next())
        Visit(Walk);
}

} // namespace olven
