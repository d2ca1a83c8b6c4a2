// The volume shown compared with an older one (a game update), as the tree
// and the list show it: each entry of the shown volume marked added,
// changed (with the fields that changed) or the same, the entries only the
// old volume holds shown as removed in their place among the new ones, and
// the directories that hold changes below them marked as such. What pairs
// with what and which fields differ is the library's (VolumeDiff.h); this
// unit only says how it is shown.
//
// A comparison holds plain references into both trees: the shown volume's,
// which must outlive it, and the old volume's, which it keeps.
#pragma once

#include "OlvenPak.h"
#include "Platform.h"
#include "PropertiesText.h"
#include "VolumeDiff.h"

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace olven::viewer::logic {

enum class TCompareMark { Same, Added, Removed, Changed, HoldsChanges };

// The background a mark gives a row or a node: pale tints that leave the
// deleted entries' red and the compressed ones' blue text readable. Same
// keeps the view's own background (Shown false).
struct TMarkColour {
    bool Shown = false;
    std::uint8_t Red = 0, Green = 0, Blue = 0;
};
TMarkColour MarkColour(TCompareMark Mark);

// The legend beside the views: each mark with its caption, in this order.
struct TLegendItem {
    TCompareMark Mark;
    const char* Caption;
};
extern const TLegendItem CompareLegend[5];
// A mark's caption in the legend and the list's change column.
const char* MarkCaption(TCompareMark Mark);

class TVolumeComparison {
public:
    // Compares the shown volume (NewRoot, read from NewFileName) with Old,
    // read from OldFileName, through DiffVolumes with Options (its OnPair is
    // taken). Throws what DiffVolumes throws (EStopped when stopped).
    TVolumeComparison(std::shared_ptr<const TOlvenPakVolume> Old, std::string OldFileName,
                      const TOlvenPakEntry& NewRoot, const std::string& NewFileName, TDiffOptions Options,
                      TFileSystem& FileSystem = NativeFileSystem());
    TVolumeComparison(const TVolumeComparison&) = delete;
    TVolumeComparison& operator=(const TVolumeComparison&) = delete;

    const std::shared_ptr<const TOlvenPakVolume>& OldVolume() const { return FOld; }
    const std::string& OldFileName() const { return FOldFileName; }
    const TOlvenPakEntry& NewRoot() const { return *FNewRoot; }
    bool ContentsCompared() const { return FContents; }

    // Changes as diff reports them: entries added, removed (every entry below
    // a removed directory too) and changed, and the pairs whose bytes could
    // not be read whole.
    std::int64_t Added() const { return FAdded; }
    std::int64_t Removed() const { return FRemovedCount; }
    std::int64_t Changed() const { return FChanged; }
    std::int64_t Damaged() const { return FDamaged; }
    // The log's lines of the damage found while comparing bytes.
    const std::vector<std::string>& DamageLines() const { return FDamageLines; }
    // One line for the comparison bar: which volume, by what, how much.
    std::string SummaryText() const;

    // An entry shown: one of the shown volume's, or of the old volume's
    // shown as removed.
    TCompareMark Mark(const TOlvenPakEntry& Entry) const;
    // The list's change column: the mark, and for a change its fields and
    // any damage found.
    std::string ChangeText(const TOlvenPakEntry& Entry) const;
    // The report of a change, added or removed entry; null for one that is
    // the same or only holds changes.
    const TEntryChange* ChangeOf(const TOlvenPakEntry& Entry) const;
    // Whether Entry is the old volume's (shown as removed): what acts on
    // the shown volume (extraction, opening, dragging) leaves it out.
    bool IsOld(const TOlvenPakEntry& Entry) const { return Mark(Entry) == TCompareMark::Removed; }
    // The old volume's entry of the same path as New; null when New is added.
    const TOlvenPakEntry* OldOf(const TOlvenPakEntry& New) const;

    // The tree as shown: an entry's parent (for a removed one, the new
    // directory it is shown in), and a directory's children in the order
    // shown (its own, the removed ones in their place among them: after the
    // nearest old sibling before them that the new directory still holds).
    const TOlvenPakEntry* ParentOf(const TOlvenPakEntry& Entry) const;
    std::vector<const TOlvenPakEntry*> ChildrenOf(const TOlvenPakEntry& Directory) const;
    std::size_t ChildCountOf(const TOlvenPakEntry& Directory) const;
    // Kept by the "changes only" filter.
    bool Kept(const TOlvenPakEntry& Entry, bool ChangesOnly) const {
        return !ChangesOnly || Mark(Entry) != TCompareMark::Same;
    }

private:
    struct TMarked {
        TCompareMark Mark = TCompareMark::Same;
        bool Below = false;       // changes below it
        std::int64_t Change = -1; // in FChanges
    };
    struct TPlaced {
        std::int32_t After; // the new child it follows; -1 for the first place
        const TOlvenPakEntry* Entry;
    };
    void ShowRemoved(const TOlvenPakEntry& Removed, std::vector<const TOlvenPakEntry*>& Tops);
    void PlaceRemoved(const std::vector<const TOlvenPakEntry*>& Tops);
    void MarkAncestors(const TOlvenPakEntry* Directory);
    const TMarked* Find(const TOlvenPakEntry& Entry) const;

    std::shared_ptr<const TOlvenPakVolume> FOld;
    std::string FOldFileName;
    std::string FNewFileName;
    const TOlvenPakEntry* FNewRoot;
    bool FContents;
    std::vector<TEntryChange> FChanges;
    std::unordered_map<const TOlvenPakEntry*, TMarked> FMarks;
    // New entry to its old partner; an old directory to its new partner.
    std::unordered_map<const TOlvenPakEntry*, const TOlvenPakEntry*> FOldOf;
    std::unordered_map<const TOlvenPakEntry*, const TOlvenPakEntry*> FNewDirectoryOf;
    // A removed entry shown among a new directory's children: that directory.
    std::unordered_map<const TOlvenPakEntry*, const TOlvenPakEntry*> FShownIn;
    // Per new directory, its removed children in the order shown.
    std::unordered_map<const TOlvenPakEntry*, std::vector<TPlaced>> FPlaced;
    std::int64_t FAdded = 0, FRemovedCount = 0, FChanged = 0, FDamaged = 0;
    std::vector<std::string> FDamageLines;
};

// The properties of an entry shown in a comparison: its mark and the fields
// that changed, then the shown volume's entry and the old volume's one, each
// with its own rows (an added entry has only the first, a removed one only
// the second). The root's are the shown volume's, with the old volume named
// and the counts of changes. An entry's SHA-256 (with EntrySha256) is of
// the side it is shown from.
TPropertiesText ComparedPropertiesText(const TVolumeComparison& Comparison, const TOlvenPakEntry& Entry,
                                       const TOlvenPakVolume& Volume, const std::string& VolumeFileName,
                                       TFileSystem& FileSystem, TFileHash Sha256,
                                       const TNewSha256& EntrySha256 = {});

} // namespace olven::viewer::logic
