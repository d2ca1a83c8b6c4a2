/*
 * Compares the entry trees of two volumes and hands the differences to a callback. Both trees are
 * flattened into lists, entries of the same path are paired, and on request the bytes of paired
 * files are streamed and hashed. Only then do the reports start: added and changed entries in the
 * new volume's order, then removed ones in the old volume's order. The steps are tied together by
 * list positions (new entry to old entry, new entry to hash pair), so the lists must keep their
 * order once they are built.
 */
#include "VolumeDiff.h"

#include "EntryStream.h"
#include "EntryWalk.h"

#define XXH_INLINE_ALL
#include <xxhash.h>

#include <cstdio>
#include <limits>
#include <memory>
#include <unordered_map>

namespace olven {

namespace {

// Marks "no index" in the lists of positions below; no vector can grow large enough to use it as a
// real one.
constexpr std::size_t None = std::numeric_limits<std::size_t>::max();

// Entry points into the caller's tree, which must outlive the item; Path is a copy of its own.
struct TItem {
    const TOlvenPakEntry* Entry;
    std::string Path;
};

// Every entry below Root with its decoded path, in walk order.
std::vector<TItem> Items(const TOlvenPakEntry& Root, const TCodePage& CodePage) {
    std::vector<TItem> Result;
    TEntryWalkOptions Decoding;
    Decoding.MapName = [&](std::string_view Name) { return CodePage.Decode(Name); };
    WalkEntries(Root, std::move(Decoding), [&](const TEntryWalk& Walk) {
        // Only the step that enters an entry adds it, so that it is listed once, and depth 0, the
        // root itself, is left out.
        if (Walk.Entering() && Walk.Depth() > 0)
            Result.push_back({&Walk.Entry(), std::string(Walk.Path())});
    });
    return Result;
}

// Empty files, directories and deletion markers have no bytes to compare.
bool HoldsData(const TOlvenPakEntry& Entry) {
    return KindOf(Entry) == TEntryKind::File && Entry.Data.Size > 0;
}

// The stored fields that differ between two entries of the same path.
std::vector<TDiffField> FieldsThatDiffer(const TOlvenPakEntry& Old, const TOlvenPakEntry& New) {
    std::vector<TDiffField> Fields;
    const TOlvenPakEntryData& A = Old.Data;
    const TOlvenPakEntryData& B = New.Data;
    const TEntryKind Kind = KindOf(Old);
    if (Kind != KindOf(New))
        Fields.push_back(TDiffField::Kind);
    // These two bits decide the kind, which is compared above; masking them keeps a file that
    // became a deletion marker from being listed under Flags as well.
    constexpr std::uint32_t KindBits = PakFlagDirectory | PakFlagDeleted;
    if ((A.Flags & ~KindBits) != (B.Flags & ~KindBits))
        Fields.push_back(TDiffField::Flags);
    // A directory has no data fields; they count only between two files.
    const bool Files = !Old.IsDirectory() && !New.IsDirectory();
    // A deletion marker is not a directory, so the sizes of a file and a marker are still
    // compared.
    if (Files) {
        if (A.Size != B.Size)
            Fields.push_back(TDiffField::Size);
        if (A.PackedSize != B.PackedSize)
            Fields.push_back(TDiffField::PackedSize);
        if (A.Compression != B.Compression)
            Fields.push_back(TDiffField::Compression);
        if (A.Encryption != B.Encryption)
            Fields.push_back(TDiffField::Encryption);
    }
    if (A.Attributes != B.Attributes)
        Fields.push_back(TDiffField::Attributes);
    if (A.CreationTime != B.CreationTime)
        Fields.push_back(TDiffField::CreationTime);
    if (A.LastAccessTime != B.LastAccessTime)
        Fields.push_back(TDiffField::LastAccessTime);
    if (A.LastWriteTime != B.LastWriteTime)
        Fields.push_back(TDiffField::LastWriteTime);
    return Fields;
}

} // namespace

// The directory test comes first: an entry that is both a directory and deleted counts as a
// directory.
TEntryKind KindOf(const TOlvenPakEntry& Entry) {
    if (Entry.IsDirectory())
        return TEntryKind::Directory;
    return Entry.IsDeleted() ? TEntryKind::Deleted : TEntryKind::File;
}

std::string TContentHash::Hex() const {
    // Room for 32 digits and the terminator. Both halves are padded to 16 digits, so High 1 and
    // Low 2 give fifteen zeros, 1, fifteen zeros, 2.
    char Text[33];
    std::snprintf(Text, sizeof Text, "%016llx%016llx", static_cast<unsigned long long>(High),
                  static_cast<unsigned long long>(Low));
    return Text;
}

void DiffVolumes(const TOlvenPakEntry& OldRoot, const std::string& OldFileName, const TOlvenPakEntry& NewRoot,
                 const std::string& NewFileName, const TDiffOptions& Options,
                 const std::function<void(const TEntryChange& Change)>& Report, TFileSystem& FileSystem) {
    const std::vector<TItem> OldItems = Items(OldRoot, Options.CodePage);
    const std::vector<TItem> NewItems = Items(NewRoot, Options.CodePage);

    // The old entries of each path, in walk order; a path's n-th new entry
    // pairs with its n-th old one.
    std::unordered_map<std::string_view, std::vector<std::size_t>> OldByPath;
    // The keys are views of the strings in OldItems, and those of Taken below view NewItems; both
    // lists are const and outlive the maps.
    for (std::size_t I = 0; I < OldItems.size(); ++I)
        OldByPath[OldItems[I].Path].push_back(I);
    std::unordered_map<std::string_view, std::size_t> Taken;
    std::vector<std::size_t> Partner(NewItems.size(), None);
    std::vector<bool> OldPaired(OldItems.size(), false);
    for (std::size_t I = 0; I < NewItems.size(); ++I) {
        const auto It = OldByPath.find(NewItems[I].Path);
        if (It == OldByPath.end())
            continue;
        // Starts at 0 for a path seen for the first time. If a path is at 3 and 7 in the old list
        // and occurs three times in the new one, the first two pair with 3 and 7 and the third
        // finds no partner, so it is reported as added.
        std::size_t& Next = Taken[NewItems[I].Path];
        if (Next < It->second.size()) {
            Partner[I] = It->second[Next++];
            OldPaired[Partner[I]] = true;
        }
    }

    // The bytes of each pair of files of equal size, old and new one after
    // the other, so that the workers read both volumes at once.
    struct TContent {
        // Index 0 is the old side and 1 the new one.
        TContentHash Hash[2];
        std::string Problem[2], Reason[2];
    };
    std::vector<std::size_t> ContentOf(NewItems.size(), None);
    std::vector<TEntrySource> Sources;
    if (Options.Content)
        for (std::size_t I = 0; I < NewItems.size(); ++I) {
            if (Partner[I] == None)
                continue;
            const TOlvenPakEntry& Old = *OldItems[Partner[I]].Entry;
            const TOlvenPakEntry& New = *NewItems[I].Entry;
            // Files of different size need no reading, as FieldsThatDiffer already reports the
            // size.
            if (!HoldsData(Old) || !HoldsData(New) || Old.Data.Size != New.Data.Size)
                continue;
            // Taken before the two pushes: with 4 sources present this is pair 2, made of sources
            // 4 and 5. The callbacks get back to it with Index / 2 and to the side with Index % 2.
            ContentOf[I] = Sources.size() / 2;
            Sources.push_back({&Old, &OldFileName});
            Sources.push_back({&New, &NewFileName});
        }
    std::vector<TContent> Contents(Sources.size() / 2);
    if (!Sources.empty()) {
        struct TStateFree {
            void operator()(XXH3_state_t* State) const { XXH3_freeState(State); }
        };
        const std::unique_ptr<XXH3_state_t, TStateFree> State(XXH3_createState());
        if (!State)
            throw std::bad_alloc();
        std::size_t Current = None;
        // One hash state serves all sources, which relies on the pieces of one source arriving
        // together and in order; a change of index starts a new hash.
        auto Begin = [&](std::size_t Index) {
            if (Index != Current) {
                XXH3_128bits_reset(State.get());
                Current = Index;
            }
        };
        TEntryStreamer Streamer(FileSystem);
        Streamer.Threads = Options.Threads;
        Streamer.Stop = Options.Stop;
        Streamer.Run(
            Sources,
            [&](std::size_t Index, const unsigned char* Bytes, std::size_t Size) {
                Begin(Index);
                XXH3_128bits_update(State.get(), Bytes, Size);
                return true;
            },
            [&](std::size_t Index, const std::string& Problem, const std::string& Reason) {
                // Needed for a source that ends without having delivered a piece: its digest would
                // otherwise be taken from the state left by the source before it.
                Begin(Index);
                const XXH128_hash_t Hash = XXH3_128bits_digest(State.get());
                TContent& C = Contents[Index / 2];
                C.Hash[Index % 2] = {Hash.high64, Hash.low64};
                C.Problem[Index % 2] = Problem;
                C.Reason[Index % 2] = Reason;
                Current = None;
                return true;
            });
    }

    for (std::size_t I = 0; I < NewItems.size(); ++I) {
        TEntryChange Change;
        Change.New = NewItems[I].Entry;
        Change.Path = NewItems[I].Path;
        if (Partner[I] == None) {
            Change.What = TEntryChange::TWhat::Added;
            Report(Change);
            continue;
        }
        Change.Old = OldItems[Partner[I]].Entry;
        Change.Fields = FieldsThatDiffer(*Change.Old, *Change.New);
        if (ContentOf[I] != None) {
            TContent& C = Contents[ContentOf[I]];
            // Moving is fine here because each hash pair belongs to exactly one new entry.
            Change.OldProblem = std::move(C.Problem[0]);
            Change.OldReason = std::move(C.Reason[0]);
            Change.NewProblem = std::move(C.Problem[1]);
            Change.NewReason = std::move(C.Reason[1]);
            // Damaged data tells nothing of the bytes beyond the damage.
            if (Change.OldProblem.empty() && Change.NewProblem.empty() && !(C.Hash[0] == C.Hash[1])) {
                Change.Fields.push_back(TDiffField::Content);
                Change.OldHash = C.Hash[0];
                Change.NewHash = C.Hash[1];
            }
        }
        // Equal pairs are passed over in silence. A pair with damaged data is reported even when
        // no field differs.
        if (!Change.Fields.empty() || !Change.OldProblem.empty() || !Change.NewProblem.empty())
            Report(Change);
    }
    // What no new entry took is gone from the new volume; this includes surplus entries of a path
    // that the new volume holds fewer times.
    for (std::size_t I = 0; I < OldItems.size(); ++I) {
        if (OldPaired[I])
            continue;
        TEntryChange Change;
        Change.What = TEntryChange::TWhat::Removed;
        Change.Old = OldItems[I].Entry;
        Change.Path = OldItems[I].Path;
        Report(Change);
    }
}

} // namespace olven
