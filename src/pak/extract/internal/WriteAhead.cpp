#include "WriteAhead.h"

#include "EntryPath.h"
#include "PlatformText.h"

#include <algorithm>

namespace olven {

std::uint64_t TTargetCensus::KeyOf(std::uint64_t Folder, std::string_view Name) const {
    // FNV-1a over the name, started from the folder's key.
    std::uint64_t Key = (Folder ^ 0xcbf29ce484222325ULL) * 0x100000001b3ULL;
    auto Hash = [&Key](std::string_view Text) {
        for (const char C : Text)
            Key = (Key ^ static_cast<unsigned char>(C)) * 0x100000001b3ULL;
    };
    if (FFoldsCase)
        Hash(FoldedName(NativeName(FCodePage, Name)));
    else
        Hash(Name);
    return Key;
}

void TTargetCensus::Count(std::uint64_t Folder, std::uint64_t Key, const TOlvenPakEntry& Entry) {
    // A stored byte "~" may also be the trail byte of a wider character:
    // that can only keep more entries in order.
    if (FFoldsCase && Entry.Data.Name.find('~') != std::string::npos)
        FTally[Folder].Aliases = true;
    TTally& Tally = FTally[Key];
    if (Entry.IsDirectory())
        Tally.Directory = true;
    else if (Tally.File == nullptr)
        Tally.File = &Entry;
    else if (Tally.File != &Entry)
        Tally.Files = true;
}

bool TTargetCensus::FileAlone(std::uint64_t Key, const TOlvenPakEntry& Entry) const {
    const auto It = FTally.find(Key);
    return It != FTally.end() && It->second.File == &Entry && !It->second.Files && !It->second.Directory;
}

bool TTargetCensus::DirectoryFree(std::uint64_t Key) const {
    const auto It = FTally.find(Key);
    return It == FTally.end() || (It->second.File == nullptr && !It->second.Aliases);
}

void TAheadDirectories::Made(std::vector<std::string>& Paths) {
    std::lock_guard<std::mutex> Guard(FLock);
    for (std::string& Path : Paths)
        FUnclaimed += FMade.try_emplace(std::move(Path), false).second ? 1 : 0;
}

// Called for every directory of the walk: deep ones, and the same folder
// again, cost no more than the bound.
void TAheadDirectories::Claim(std::string_view Path) {
    std::lock_guard<std::mutex> Guard(FLock);
    if (FUnclaimed == 0)
        return;
    // No directory made ahead is longer than a path written ahead.
    if (Path.size() > AheadPathLimit) {
        const std::size_t Cut = Path.rfind(PathSeparator, AheadPathLimit);
        if (Cut == std::string_view::npos)
            return;
        Path = Path.substr(0, Cut);
    }
    if (Path == FLastClaim)
        return;
    std::string Prefix;
    for (std::size_t End = 0; End != std::string_view::npos;) {
        End = Path.find(PathSeparator, End + 1);
        Prefix.assign(Path.substr(0, End));
        if (const auto It = FMade.find(Prefix); It != FMade.end() && !It->second) {
            It->second = true;
            --FUnclaimed;
        }
    }
    FLastClaim.assign(Path);
}

std::vector<std::string> TAheadDirectories::Unclaimed() {
    std::lock_guard<std::mutex> Guard(FLock);
    std::vector<std::string> Paths;
    for (const auto& [Path, Claimed] : FMade)
        if (!Claimed)
            Paths.push_back(Path);
    return Paths;
}

void TAheadDirectories::Forget(const std::string& Path) {
    std::lock_guard<std::mutex> Guard(FLock);
    FMade.erase(Path);
}

void TAheadDirectories::TakeBack(TTargetFolder& Folder) {
    std::vector<std::string> Unclaimed;
    {
        std::lock_guard<std::mutex> Guard(FLock);
        for (const auto& [Path, Claimed] : FMade)
            if (!Claimed)
                Unclaimed.push_back(Path);
        FMade.clear();
        FUnclaimed = 0;
        FLastClaim.clear();
    }
    // Below before above: a longer path is never the parent of a shorter.
    std::sort(Unclaimed.begin(), Unclaimed.end(),
              [](const std::string& A, const std::string& B) { return A.size() > B.size(); });
    for (const std::string& Path : Unclaimed)
        Folder.RemoveEmptyDirectory(Path);
}

} // namespace olven
