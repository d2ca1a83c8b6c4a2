#include "EntryWalk.h"

#include <algorithm>

namespace olven {

TEntryWalk::TEntryWalk(const TOlvenPakEntry& Top, TEntryWalkOptions Options)
    : FTop(Top), FOptions(std::move(Options)) {}

void TEntryWalk::MapInto(const std::string& Stored) {
    if (FOptions.MapName)
        FName = FOptions.MapName(Stored);
    else
        FName = Stored;
}

void TEntryWalk::Mark() {
    FMarked = !FTooLong;
    FMarkBegin = FBegin;
    FMarkEnd = FEnd;
    FLowest = FBuffer.size();
}

std::size_t TEntryWalk::Unchanged() const {
    if (!FMarked || FTooLong || FBegin != FMarkBegin)
        return 0;
    // The bytes before the shortest the buffer has been were never touched.
    const std::size_t Same = std::min({FLowest, FMarkEnd, FEnd});
    return Same > FBegin ? Same - FBegin : 0;
}

void TEntryWalk::StartTop() {
    FMarked = false;
    // The top's path: its named ancestors up to the first without a name,
    // measured first so that a deep top is not built at all when too long.
    std::vector<std::string> Names;
    MapInto(FTop.Data.Name);
    std::size_t Length = FOptions.Prefix.size() + FName.size();
    for (const TOlvenPakEntry* Up = FTop.Parent(); Up != nullptr && !Up->Data.Name.empty();
         Up = Up->Parent()) {
        Names.push_back(FOptions.MapName ? FOptions.MapName(Up->Data.Name) : Up->Data.Name);
        Length += Names.back().size() + 1;
    }
    FEntry = &FTop;
    FDepth = 0;
    FStep = TStep::Enter;
    FBegin = FEnd = 0;
    FTooLong = Length > FOptions.MaxLength;
    if (!FTooLong) {
        FBuffer.reserve(Length);
        FBuffer = FOptions.Prefix;
        for (auto It = Names.rbegin(); It != Names.rend(); ++It) {
            FBuffer += *It;
            FBuffer += FOptions.Separator;
        }
        FBuffer += FName;
        FEnd = FBuffer.size();
    }
    FDescend = FTop.IsDirectory();
}

bool TEntryWalk::Next() {
    if (!FStarted) {
        FStarted = true;
        StartTop();
        return true;
    }
    if (FStep == TStep::Enter && FDescend) {
        FStack.push_back({FEntry, FBegin, FEnd, FTooLong, 0});
        FDescend = false;
    }
    if (FStack.empty())
        return false;
    // What the last step appended past the directory being walked goes.
    TFrame& Frame = FStack.back();
    FBuffer.resize(Frame.End);
    FLowest = std::min(FLowest, Frame.End);
    FName.clear();

    if (Frame.Next >= Frame.Directory->Count()) {
        FStep = TStep::Leave;
        FEntry = Frame.Directory;
        FDepth = static_cast<std::uint32_t>(FStack.size() - 1);
        FBegin = Frame.Begin;
        FEnd = Frame.End;
        FTooLong = Frame.TooLong;
        FStack.pop_back();
        return true;
    }

    const TOlvenPakEntry& Child = *Frame.Directory->Items(Frame.Next++);
    MapInto(Child.Data.Name);
    FStep = TStep::Enter;
    FEntry = &Child;
    FDepth = static_cast<std::uint32_t>(FStack.size());
    if (Frame.Directory->Data.Name.empty()) {
        // The path starts afresh below a directory without a name.
        FBegin = FBuffer.size();
        FTooLong = FOptions.Prefix.size() + FName.size() > FOptions.MaxLength;
        if (!FTooLong) {
            FBuffer += FOptions.Prefix;
            FBuffer += FName;
        }
    } else {
        FBegin = Frame.Begin;
        FTooLong = Frame.TooLong || Frame.End - Frame.Begin + 1 + FName.size() > FOptions.MaxLength;
        if (!FTooLong) {
            FBuffer += FOptions.Separator;
            FBuffer += FName;
        }
    }
    // A path not built leaves the buffer as its parent had it.
    FEnd = FBuffer.size();
    FDescend = Child.IsDirectory();
    return true;
}

} // namespace olven
