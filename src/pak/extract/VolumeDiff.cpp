#include "VolumeDiff.h"

#include "EntryPath.h"
#include "EntryRead.h"
#include "EntryWalk.h"
#include "Inflate.h"
#include "Interrupt.h"
#include "Strings.h"
#include "VolumeOpen.h"
#include "WorkerPool.h"

#define XXH_INLINE_ALL
#include <xxhash.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <exception>
#include <limits>
#include <memory>
#include <unordered_map>

namespace olven {

namespace {

// Marks "no partner" and "no content slot" in the index vectors below. Zero could not serve, being
// a valid index, while no vector here can grow large enough to reach this value.
constexpr std::size_t None = std::numeric_limits<std::size_t>::max();

// The decoded paths of both volumes' entries as numbers, equal for equal
// paths: a path's number comes from the number of the path it extends and
// its last name, so that no path is held or built whole and each entry costs
// its own name, whatever the depth. A name holding the separator goes in as
// the names it joins, as the path text has them.
class TPathNumbers {
public:
    static constexpr std::uint32_t Start = 0; // the path of no name

    std::uint32_t Below(std::uint32_t Path, std::string_view Name) {
        for (std::size_t Pos = 0;;) {
            const std::size_t Cut = Name.find(EntryPathSeparator, Pos);
            Path = Step(Path, Name.substr(Pos, Cut == std::string_view::npos ? Cut : Cut - Pos));
            if (Cut == std::string_view::npos)
                return Path;
            Pos = Cut + 1;
        }
    }
    std::size_t Count() const { return FPaths.size() + 1; }

private:
    // Names are numbered once each, a path by its folder's number and its
    // name's: a name that many paths end in is held once.
    std::uint32_t Step(std::uint32_t Path, std::string_view Name) {
        const auto NextName = static_cast<std::uint32_t>(FNames.size());
        const std::uint32_t NameNumber = FNames.try_emplace(std::string(Name), NextName).first->second;
        const auto NextPath = static_cast<std::uint32_t>(FPaths.size() + 1);
        return FPaths.try_emplace(std::uint64_t{Path} << 32 | NameNumber, NextPath).first->second;
    }
    std::unordered_map<std::string, std::uint32_t> FNames;
    std::unordered_map<std::uint64_t, std::uint32_t> FPaths;
};

struct TItem {
    const TOlvenPakEntry* Entry;
    std::uint32_t Path;
};

// Every entry below Root with the number of its decoded path, in walk order.
// The path of an entry starts afresh below a directory without a name, as
// the walk's paths do.
std::vector<TItem> Items(const TOlvenPakEntry& Root, const TCodePage& CodePage, TPathNumbers& Numbers) {
    std::vector<TItem> Result;
    std::vector<std::uint32_t> PathAt; // of the directories being walked, by depth
    TEntryWalkOptions Options = DecodedWalk(CodePage);
    Options.MaxLength = 0; // names only
    WalkEntries(Root, std::move(Options), [&](const TEntryWalk& Walk) {
        if (!Walk.Entering())
            return;
        const std::uint32_t Depth = Walk.Depth();
        if (PathAt.size() <= Depth)
            PathAt.resize(Depth + 1);
        if (Depth == 0)
            return;
        const TOlvenPakEntry& Parent = *Walk.Entry().Parent();
        const std::uint32_t Folder = Parent.Data.Name.empty() ? TPathNumbers::Start : PathAt[Depth - 1];
        PathAt[Depth] = Numbers.Below(Folder, Walk.Name());
        Result.push_back({&Walk.Entry(), PathAt[Depth]});
    });
    return Result;
}

// Directories, deletion markers and empty files give no bytes to hash, so pairs holding one of
// them are compared by their stored fields alone.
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
    // The directory and deleted bits decide the kind, which is compared above. Masking them out
    // keeps a file that became a deletion marker from being listed under Flags as well, unless
    // another bit changed too.
    constexpr std::uint32_t KindBits = PakFlagDirectory | PakFlagDeleted;
    if ((A.Flags & ~KindBits) != (B.Flags & ~KindBits))
        Fields.push_back(TDiffField::Flags);
    // A directory has no data fields; they count only between two files.
    const bool Files = !Old.IsDirectory() && !New.IsDirectory();
    // Deletion markers count as files here, since only the directory test is made. A file and a
    // deletion marker at one path still have their sizes compared.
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

// Takes an entry's bytes into a hash.
class THashSink final : public TWriteFile {
public:
    // A throw from the constructor means the destructor does not run, so a null state is never
    // handed on. Copying is deleted because the state is freed by its one owner.
    THashSink() : FState(XXH3_createState()) {
        if (FState == nullptr)
            throw std::bad_alloc();
        XXH3_128bits_reset(FState);
    }
    ~THashSink() override { XXH3_freeState(FState); }
    THashSink(const THashSink&) = delete;
    THashSink& operator=(const THashSink&) = delete;

    // The digest depends on the sequence of bytes, not on how the copier cuts it into calls. Since
    // this sink never refuses a write, it gives the copier no write failure to report.
    bool Write(const void* Buffer, std::uint32_t Count) override {
        XXH3_128bits_update(FState, Buffer, Count);
        return true;
    }
    bool Close() override { return true; }
    TErrorCode LastError() const override { return 0; }

    TContentHash Hash() const {
        const XXH128_hash_t H = XXH3_128bits_digest(FState);
        return {H.high64, H.low64};
    }

private:
    XXH3_state_t* FState;
};

// What extraction would write of Entry, hashed: its problem in extraction's
// words (empty when all its bytes came) and the system's reason for a read
// that failed.
struct THashed {
    TContentHash Hash;
    std::string Problem, Reason;
};

THashed HashEntry(const TOlvenPakEntry& Entry, TReadFile& Volume, TEntryCopier& Copier,
                  TFileSystem& FileSystem) {
    THashSink Sink;
    TEntryReadEnd End = ReadEntryData(Entry, Volume, Copier, Sink, FileSystem);
    return {Sink.Hash(), std::move(End.Problem), std::move(End.Reason)};
}

// Whether both entries hold the very same stored bytes, read in pieces;
// false as well when either cannot be read whole.
bool SameStoredBytes(const TOlvenPakEntry& A, TReadFile& VolumeA, const TOlvenPakEntry& B, TReadFile& VolumeB,
                     std::vector<unsigned char>& BufferA, std::vector<unsigned char>& BufferB) {
    // Equal bytes prove equal output only when both sides are decoded the same way, so the
    // compression must match before any reading. A false result costs time, not correctness: the
    // caller then hashes both sides.
    if (A.IsCompressed() != B.IsCompressed() || A.Data.Compression != B.Data.Compression)
        return false;
    // A compressed entry occupies PackedSize bytes in the volume, a stored one Size bytes. With a
    // length of zero the loop below does not run and the answer is true.
    const std::uint64_t Length = A.IsCompressed() ? A.Data.PackedSize : A.Data.Size;
    if (Length != (B.IsCompressed() ? B.Data.PackedSize : B.Data.Size))
        return false;
    if (!VolumeA.Seek(A.Data.DataOffset) || !VolumeB.Seek(B.Data.DataOffset))
        return false;
    constexpr std::uint32_t Piece = 1u << 16;
    // The buffers belong to the worker and keep their size between calls, so the allocation
    // happens on its first pair only.
    BufferA.resize(Piece);
    BufferB.resize(Piece);
    for (std::uint64_t Done = 0; Done < Length;) {
        // The last piece is cut to what remains. A length of 150000 is read as 65536, 65536 and
        // 18928 bytes.
        const auto Want = static_cast<std::uint32_t>(std::min<std::uint64_t>(Piece, Length - Done));
        std::uint32_t GotA = 0, GotB = 0;
        // A short read counts as a difference. The counts are tested before memcmp, which would
        // otherwise compare bytes left over from an earlier piece.
        if (!VolumeA.Read(BufferA.data(), Want, GotA) || !VolumeB.Read(BufferB.data(), Want, GotB) ||
            GotA != Want || GotB != Want || std::memcmp(BufferA.data(), BufferB.data(), Want) != 0)
            return false;
        Done += Want;
    }
    return true;
}

} // namespace

// The directory test comes first, so an entry carrying both marks is a directory.
TEntryKind KindOf(const TOlvenPakEntry& Entry) {
    if (Entry.IsDirectory())
        return TEntryKind::Directory;
    return Entry.IsDeleted() ? TEntryKind::Deleted : TEntryKind::File;
}

// The names of stored fields are capitalised; "kind" and "content" are not, being derived from the
// entry. A value outside the enumerators gives an empty string.
const char* DiffFieldName(TDiffField Field) {
    switch (Field) {
    case TDiffField::Kind:
        return "kind";
    case TDiffField::Flags:
        return "Flags";
    case TDiffField::Size:
        return "Size";
    case TDiffField::PackedSize:
        return "PackedSize";
    case TDiffField::Compression:
        return "Compression";
    case TDiffField::Encryption:
        return "Encryption";
    case TDiffField::Attributes:
        return "Attributes";
    case TDiffField::CreationTime:
        return "CreationTime";
    case TDiffField::LastAccessTime:
        return "LastAccessTime";
    case TDiffField::LastWriteTime:
        return "LastWriteTime";
    case TDiffField::Content:
        return "content";
    }
    return "";
}

// Sixteen zero-padded digits for each half, high half first, plus the terminator make 33
// characters. High 1 and Low 255 give fifteen zeros, 1, fourteen zeros, ff.
std::string TContentHash::Hex() const {
    char Text[33];
    std::snprintf(Text, sizeof Text, "%016llx%016llx", static_cast<unsigned long long>(High),
                  static_cast<unsigned long long>(Low));
    return Text;
}

void DiffVolumes(const TOlvenPakEntry& OldRoot, const std::string& OldFileName, const TOlvenPakEntry& NewRoot,
                 const std::string& NewFileName, const TDiffOptions& Options,
                 const std::function<void(const TEntryChange& Change)>& Report, TFileSystem& FileSystem) {
    TPathNumbers Numbers;
    const std::vector<TItem> OldItems = Items(OldRoot, Options.CodePage, Numbers);
    const std::vector<TItem> NewItems = Items(NewRoot, Options.CodePage, Numbers);

    // A path is compared as extraction leaves it: by its last entry in each
    // volume; the entries a later one of their path replaces take no part.
    auto LastOfPath = [&Numbers](const std::vector<TItem>& Items) {
        std::vector<std::size_t> Last(Numbers.Count(), None);
        for (std::size_t I = 0; I < Items.size(); ++I)
            Last[Items[I].Path] = I;
        return Last;
    };
    const std::vector<std::size_t> OldLast = LastOfPath(OldItems);
    const std::vector<std::size_t> NewLast = LastOfPath(NewItems);
    auto Replaced = [](const std::vector<std::size_t>& Last, const std::vector<TItem>& Items, std::size_t I) {
        return Last[Items[I].Path] != I;
    };
    std::vector<std::size_t> Partner(NewItems.size(), None);
    std::vector<bool> OldPaired(OldItems.size(), false);
    for (std::size_t I = 0; I < NewItems.size(); ++I) {
        if (Replaced(NewLast, NewItems, I))
            continue;
        const std::size_t Old = OldLast[NewItems[I].Path];
        if (Old != None) {
            Partner[I] = Old;
            OldPaired[Old] = true;
        }
    }

    // The bytes of each pair of files of equal size, hashed on the workers
    // as the decoders of extraction give them. A pair whose stored bytes
    // are the very same gives the same bytes and the same verdict on both
    // sides: only the old one is inflated.
    struct TContent {
        TContentHash Hash[2];
        std::string Problem[2], Reason[2];
    };
    struct TPair {
        const TOlvenPakEntry* Old;
        const TOlvenPakEntry* New;
    };
    std::vector<std::size_t> ContentOf(NewItems.size(), None);
    std::vector<TPair> Pairs;
    if (Options.Content)
        for (std::size_t I = 0; I < NewItems.size(); ++I) {
            if (Partner[I] == None)
                continue;
            const TOlvenPakEntry& Old = *OldItems[Partner[I]].Entry;
            const TOlvenPakEntry& New = *NewItems[I].Entry;
            if (!HoldsData(Old) || !HoldsData(New) || Old.Data.Size != New.Data.Size)
                continue;
            ContentOf[I] = Pairs.size();
            Pairs.push_back({&Old, &New});
        }
    auto Stopped = [&] { return Options.Stop != nullptr && Options.Stop->load(std::memory_order_relaxed); };
    auto Advance = [&](std::int64_t Steps) {
        if (Options.Done != nullptr)
            Options.Done->fetch_add(Steps, std::memory_order_relaxed);
    };
    if (Options.Total != nullptr) {
        std::int64_t Total = static_cast<std::int64_t>(OldItems.size() + NewItems.size());
        for (const TPair& P : Pairs)
            Total += P.Old->Data.Size;
        Options.Total->store(Total);
    }
    Advance(static_cast<std::int64_t>(OldItems.size() + NewItems.size()));
    if (Stopped())
        throw EStopped();
    std::vector<TContent> Contents(Pairs.size());
    if (!Pairs.empty()) {
        const unsigned Workers = ThreadCount(Options.Threads);
        struct TWorker {
            std::unique_ptr<TReadFile> Volume[2];
            TEntryCopier Copier;
            std::vector<unsigned char> Buffer[2];
        };
        std::vector<TWorker> State(Workers);
        for (TWorker& W : State) {
            for (int Side = 0; Side < 2; ++Side) {
                const std::string& Name = Side == 0 ? OldFileName : NewFileName;
                W.Volume[Side] = OpenVolumeReadFile(FileSystem, Name);
            }
            W.Copier.SetStop(Options.Stop);
        }
        // Pairs go to the workers in runs of consecutive ones, each run's
        // results landing in its own slots: nothing is shared but the count
        // of runs taken.
        std::atomic<std::size_t> NextRun{0};
        std::atomic<bool> Failed{false};
        constexpr std::size_t RunLength = 16;
        const std::size_t Runs = (Pairs.size() + RunLength - 1) / RunLength;
        std::vector<std::exception_ptr> Failures(Workers);
        {
            TWorkerPool Pool(Workers);
            for (unsigned J = 0; J < Workers; ++J)
                Pool.Submit([&](unsigned Worker) {
                    TWorker& W = State[Worker];
                    try {
                        for (std::size_t Run; !Failed && !Stopped() && (Run = NextRun++) < Runs;)
                            for (std::size_t I = Run * RunLength;
                                 I < std::min(Pairs.size(), (Run + 1) * RunLength); ++I) {
                                const TPair& P = Pairs[I];
                                TContent& C = Contents[I];
                                const bool Same = SameStoredBytes(*P.Old, *W.Volume[0], *P.New, *W.Volume[1],
                                                                  W.Buffer[0], W.Buffer[1]);
                                for (int Side = 0; Side < (Same ? 1 : 2); ++Side) {
                                    THashed H = HashEntry(Side == 0 ? *P.Old : *P.New, *W.Volume[Side],
                                                          W.Copier, FileSystem);
                                    C.Hash[Side] = H.Hash;
                                    C.Problem[Side] = std::move(H.Problem);
                                    C.Reason[Side] = std::move(H.Reason);
                                }
                                if (Same) {
                                    C.Hash[1] = C.Hash[0];
                                    C.Problem[1] = C.Problem[0];
                                    C.Reason[1] = C.Reason[0];
                                }
                                Advance(P.Old->Data.Size);
                            }
                    } catch (...) {
                        Failures[Worker] = std::current_exception();
                        Failed = true;
                    }
                });
        }
        for (const std::exception_ptr& Failure : Failures)
            if (Failure)
                std::rethrow_exception(Failure);
        if (Stopped())
            throw EStopped();
    }

    if (Options.OnPair)
        for (std::size_t I = 0; I < NewItems.size(); ++I)
            if (Partner[I] != None)
                Options.OnPair(*OldItems[Partner[I]].Entry, *NewItems[I].Entry);
    for (std::size_t I = 0; I < NewItems.size(); ++I) {
        if (Replaced(NewLast, NewItems, I))
            continue;
        TEntryChange Change;
        Change.New = NewItems[I].Entry;
        // The path is built only for what is reported.
        if (Partner[I] == None) {
            Change.What = TEntryChange::TWhat::Added;
            Change.Path = DecodedPath(*Change.New, Options.CodePage);
            Report(Change);
            continue;
        }
        Change.Old = OldItems[Partner[I]].Entry;
        Change.Fields = FieldsThatDiffer(*Change.Old, *Change.New);
        if (ContentOf[I] != None) {
            TContent& C = Contents[ContentOf[I]];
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
        if (!Change.Fields.empty() || !Change.OldProblem.empty() || !Change.NewProblem.empty()) {
            Change.Path = DecodedPath(*Change.New, Options.CodePage);
            Report(Change);
        }
    }
    for (std::size_t I = 0; I < OldItems.size(); ++I) {
        if (OldPaired[I] || Replaced(OldLast, OldItems, I))
            continue;
        TEntryChange Change;
        Change.What = TEntryChange::TWhat::Removed;
        Change.Old = OldItems[I].Entry;
        Change.Path = DecodedPath(*Change.Old, Options.CodePage);
        Report(Change);
    }
}

} // namespace olven
