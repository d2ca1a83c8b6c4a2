/*
 * Turns the diff of two volumes into one merged tree for display: the new volume's entries in
 * their own places, with entries found only in the old one slotted in among them. The constructor
 * does all the work. It runs the diff, which fills the pair maps and the change list, then marks
 * entries, finds where removed ones are shown, orders them there and flags the directories above.
 * These steps must keep that order, since each reads what earlier ones stored. The query methods
 * then only look things up by entry address, and the free functions supply colours, captions and
 * property rows.
 */
#include "VolumeComparison.h"

#include "EntryPath.h"
#include "Format.h"
#include "Strings.h"

#include <algorithm>

namespace olven::viewer::logic {

// Same leaves the switch and gets a default TMarkColour. With no default case, a compiler can warn
// when a new mark is not handled here.
TMarkColour MarkColour(TCompareMark Mark) {
    switch (Mark) {
    case TCompareMark::Added:
        return {true, 0xD4, 0xF4, 0xD4};
    case TCompareMark::Removed:
        return {true, 0xE2, 0xE2, 0xE2};
    case TCompareMark::Changed:
        return {true, 0xFF, 0xE3, 0x9E};
    case TCompareMark::HoldsChanges:
        return {true, 0xFF, 0xF4, 0xD6};
    case TCompareMark::Same:
        break;
    }
    return {};
}

// MarkCaption searches this table too, so a new mark needs a row here and a larger array size as
// well as a case in MarkColour.
const TLegendItem CompareLegend[5] = {
    {TCompareMark::Added, str::CompareAdded},     {TCompareMark::Removed, str::CompareRemoved},
    {TCompareMark::Changed, str::CompareChanged}, {TCompareMark::HoldsChanges, str::CompareHoldsChanges},
    {TCompareMark::Same, str::CompareSame},
};

const char* MarkCaption(TCompareMark Mark) {
    for (const TLegendItem& Item : CompareLegend)
        if (Item.Mark == Mark)
            return Item.Caption;
    return "";
}

namespace {

// A field as the viewer names it: a column's caption where it has one.
const char* FieldCaption(TDiffField Field) {
    switch (Field) {
    case TDiffField::Kind:
        return str::DiffKind;
    case TDiffField::Flags:
        return str::ColumnFlags;
    case TDiffField::Size:
        return str::ColumnSize;
    case TDiffField::PackedSize:
        return str::PropertyPackedSize;
    case TDiffField::Compression:
        return str::PropertyCompression;
    case TDiffField::Encryption:
        return str::PropertyEncryption;
    case TDiffField::Attributes:
        return str::ColumnAttributes;
    case TDiffField::CreationTime:
        return str::ColumnCreated;
    case TDiffField::LastAccessTime:
        return str::ColumnAccessed;
    case TDiffField::LastWriteTime:
        return str::ColumnModified;
    case TDiffField::Content:
        return str::DiffContent;
    }
    return "";
}

// The reason is optional and selects the longer wording. Escaping runs over the finished text, so
// it covers the file name, path, problem and reason alike.
std::string DamageLine(const std::string& Volume, const std::string& Path, const std::string& Problem,
                       const std::string& Reason) {
    return MessageLine(mkError,
                       EscapeControls(Reason.empty()
                                          ? Format(str::DiffDamaged, {Volume, Path, Problem})
                                          : Format(str::DiffDamagedReason, {Volume, Path, Problem, Reason})));
}

} // namespace

// The old volume is kept alive by the shared pointer, but the new one is held only through raw
// pointers, as root and as map keys. It must therefore outlive this object, with its entries
// staying at the same addresses.
TVolumeComparison::TVolumeComparison(std::shared_ptr<const TOlvenPakVolume> Old, std::string OldFileName,
                                     const TOlvenPakEntry& NewRoot, const std::string& NewFileName,
                                     TDiffOptions Options, TFileSystem& FileSystem)
    : FOld(std::move(Old)), FOldFileName(std::move(OldFileName)), FNewFileName(NewFileName),
      FNewRoot(&NewRoot), FContents(Options.Content) {
    // Read through FOld, because the parameter Old has already been moved from.
    const TOlvenPakEntry& OldRoot = FOld->Root();
    FOldOf.emplace(&NewRoot, &OldRoot);
    FNewDirectoryOf.emplace(&OldRoot, &NewRoot);
    // A directory paired with a file goes into FOldOf but not into FNewDirectoryOf. ShowRemoved
    // relies on that gap to see that the old directory has no place to show its children.
    Options.OnPair = [this](const TOlvenPakEntry& OldEntry, const TOlvenPakEntry& NewEntry) {
        FOldOf.emplace(&NewEntry, &OldEntry);
        if (OldEntry.IsDirectory() && NewEntry.IsDirectory())
            FNewDirectoryOf.emplace(&OldEntry, &NewEntry);
    };
    DiffVolumes(
        OldRoot, FOldFileName, NewRoot, NewFileName, Options,
        [this](const TEntryChange& Change) { FChanges.push_back(Change); }, FileSystem);

    std::vector<const TOlvenPakEntry*> Tops;
    for (std::size_t I = 0; I < FChanges.size(); ++I) {
        const TEntryChange& C = FChanges[I];
        const auto Index = static_cast<std::int64_t>(I);
        // Damage is counted once per change but reported once per side: an entry with a problem in
        // both volumes adds 1 to FDamaged and two lines to FDamageLines.
        if (!C.OldProblem.empty() || !C.NewProblem.empty()) {
            ++FDamaged;
            if (!C.OldProblem.empty())
                FDamageLines.push_back(DamageLine(FOldFileName, C.Path, C.OldProblem, C.OldReason));
            if (!C.NewProblem.empty())
                FDamageLines.push_back(DamageLine(NewFileName, C.Path, C.NewProblem, C.NewReason));
        }
        // Each assignment replaces the whole mark and sets Below to false, so this loop has to
        // finish before MarkAncestors sets that flag. Added and changed entries are keyed by their
        // new entry, removed ones by their old entry.
        switch (C.What) {
        case TEntryChange::TWhat::Added:
            ++FAdded;
            FMarks[C.New] = {TCompareMark::Added, false, Index};
            break;
        case TEntryChange::TWhat::Changed:
            // A change with no differing fields, such as one that only reports a problem, is still
            // marked Changed but left out of the changed count.
            if (!C.Fields.empty())
                ++FChanged;
            FMarks[C.New] = {TCompareMark::Changed, false, Index};
            break;
        case TEntryChange::TWhat::Removed:
            ++FRemovedCount;
            FMarks[C.Old] = {TCompareMark::Removed, false, Index};
            break;
        }
    }
    // Removed entries come in the old volume's order, each directory before
    // what it holds.
    for (const TEntryChange& C : FChanges)
        if (C.What == TEntryChange::TWhat::Removed)
            ShowRemoved(*C.Old, Tops);
    PlaceRemoved(Tops);
    for (const TEntryChange& C : FChanges)
        if (C.What != TEntryChange::TWhat::Removed)
            MarkAncestors(C.New->Parent());
    // The lookup cannot fail: ShowRemoved adds an entry to Tops only together with its place in
    // FShownIn. The climb starts at the new directory, not at the old parent.
    for (const TOlvenPakEntry* Top : Tops)
        MarkAncestors(FShownIn.at(Top));
}

// Climbs from a removed entry to the first ancestor whose parent has a partner directory, and
// records that one as a top. If old directory D became a file and D/x is reported removed, x has
// no directory to appear in, so D is marked Removed as well and becomes the top. D is not added to
// FRemovedCount, which counts reported changes only.
void TVolumeComparison::ShowRemoved(const TOlvenPakEntry& Removed, std::vector<const TOlvenPakEntry*>& Tops) {
    // Shown where its old parent's new partner is; a parent whose partner is
    // no directory is shown as removed too, holding it.
    for (const TOlvenPakEntry* Entry = &Removed; Entry != nullptr;) {
        if (FShownIn.count(Entry) != 0)
            return;
        // Sets only the mark, so the change index stored by the constructor survives.
        FMarks[Entry].Mark = TCompareMark::Removed;
        const TOlvenPakEntry* Parent = Entry->Parent();
        if (Parent == nullptr)
            return;
        // Within a directory shown as removed, with it.
        const TMarked* ParentMark = Find(*Parent);
        if (ParentMark != nullptr && ParentMark->Mark == TCompareMark::Removed)
            return;
        const auto Partner = FNewDirectoryOf.find(Parent);
        if (Partner != FNewDirectoryOf.end()) {
            FShownIn.emplace(Entry, Partner->second);
            Tops.push_back(Entry);
            // All it holds is shown with it, paired or not.
            ForEachEntry(*Entry, [&](const TOlvenPakEntry& Below, std::uint32_t Depth) {
                if (Depth > 0)
                    FMarks[&Below].Mark = TCompareMark::Removed;
            });
            return;
        }
        Entry = Parent;
    }
}

void TVolumeComparison::PlaceRemoved(const std::vector<const TOlvenPakEntry*>& Tops) {
    // Per old directory, its removed children after the nearest sibling
    // before them that is paired with a child of the new directory.
    std::unordered_map<const TOlvenPakEntry*, std::vector<const TOlvenPakEntry*>> ByParent;
    // Keeps the parents in the order they were first met, which iterating the unordered map would
    // not give.
    std::vector<const TOlvenPakEntry*> Parents;
    for (const TOlvenPakEntry* Top : Tops) {
        std::vector<const TOlvenPakEntry*>& Group = ByParent[Top->Parent()];
        if (Group.empty())
            Parents.push_back(Top->Parent());
        Group.push_back(Top);
    }
    for (const TOlvenPakEntry* OldParent : Parents) {
        const TOlvenPakEntry& Shown = *FNewDirectoryOf.at(OldParent);
        std::unordered_map<const TOlvenPakEntry*, std::int32_t> NewPlace;
        for (std::int32_t I = 0; I < Shown.Count(); ++I) {
            const auto Partner = FOldOf.find(Shown.Items(I));
            if (Partner != FOldOf.end() && Partner->second->Parent() == OldParent)
                NewPlace.emplace(Partner->second, I);
        }
        std::vector<TPlaced>& Placed = FPlaced[&Shown];
        const std::vector<const TOlvenPakEntry*>& Group = ByParent.at(OldParent);
        std::size_t Next = 0;
        // -1 means before the first new child. Take old children a, x, b, y and new children b, a,
        // with x and y removed: x follows a at place 1, y follows b at place 0. Sorting puts y
        // first, and ChildrenOf gives b, y, a, x. Unsorted, its forward-only walk would leave y
        // out.
        std::int32_t After = -1;
        for (std::int32_t I = 0; I < OldParent->Count() && Next < Group.size(); ++I) {
            const TOlvenPakEntry* Sibling = OldParent->Items(I);
            // Only the next group member is compared, so the group must be in the old directory's
            // child order. A member already passed would block itself and those after it.
            if (Sibling == Group[Next]) {
                Placed.push_back({After, Sibling});
                ++Next;
                continue;
            }
            const auto Place = NewPlace.find(Sibling);
            if (Place != NewPlace.end())
                After = Place->second;
        }
        // Places in the new order: a sibling moved ahead of the others must
        // not put its removed neighbours out of it.
        std::stable_sort(Placed.begin(), Placed.end(),
                         [](const TPlaced& A, const TPlaced& B) { return A.After < B.After; });
    }
}

// Once a directory has Below set, so do all its ancestors, which is why the climb can stop there.
// Directories already marked Added or Changed keep that mark.
void TVolumeComparison::MarkAncestors(const TOlvenPakEntry* Directory) {
    for (const TOlvenPakEntry* Entry = Directory; Entry != nullptr; Entry = Entry->Parent()) {
        TMarked& Marked = FMarks[Entry];
        if (Marked.Below)
            return;
        Marked.Below = true;
        if (Marked.Mark == TCompareMark::Same)
            Marked.Mark = TCompareMark::HoldsChanges;
    }
}

const TVolumeComparison::TMarked* TVolumeComparison::Find(const TOlvenPakEntry& Entry) const {
    const auto Found = FMarks.find(&Entry);
    return Found == FMarks.end() ? nullptr : &Found->second;
}

std::string TVolumeComparison::SummaryText() const {
    std::string Text =
        Format(FContents ? str::CompareSummaryContents : str::CompareSummaryStored,
               {FOldFileName, FormatNumber(FAdded), FormatNumber(FRemovedCount), FormatNumber(FChanged)});
    if (FDamaged > 0)
        Text += Format(str::CompareSummaryDamaged, {FormatNumber(FDamaged)});
    return ShowControls(Text);
}

TCompareMark TVolumeComparison::Mark(const TOlvenPakEntry& Entry) const {
    const TMarked* Marked = Find(Entry);
    return Marked == nullptr ? TCompareMark::Same : Marked->Mark;
}

// A negative index belongs to entries marked only for what lies above or below them. The result
// points into FChanges, so it must not outlive the comparison.
const TEntryChange* TVolumeComparison::ChangeOf(const TOlvenPakEntry& Entry) const {
    const TMarked* Marked = Find(Entry);
    if (Marked == nullptr || Marked->Change < 0)
        return nullptr;
    return &FChanges[static_cast<std::size_t>(Marked->Change)];
}

// Only a Changed entry with a record gets details: the captions of its differing fields, then a
// damage note for each side with a problem, joined by separators. Others get the plain caption.
std::string TVolumeComparison::ChangeText(const TOlvenPakEntry& Entry) const {
    const TCompareMark Marked = Mark(Entry);
    const TEntryChange* Change = ChangeOf(Entry);
    if (Marked != TCompareMark::Changed || Change == nullptr)
        return MarkCaption(Marked);
    std::string Parts;
    auto Add = [&](const std::string& Part) {
        if (!Parts.empty())
            Parts += str::DiffFieldSeparator;
        Parts += Part;
    };
    for (TDiffField Field : Change->Fields)
        Add(FieldCaption(Field));
    if (!Change->OldProblem.empty())
        Add(Format(str::CompareDamaged, {FOldFileName, Change->OldProblem}));
    if (!Change->NewProblem.empty())
        Add(Format(str::CompareDamaged, {FNewFileName, Change->NewProblem}));
    return ShowControls(Format(str::CompareChangedFields, {Parts}));
}

const TOlvenPakEntry* TVolumeComparison::OldOf(const TOlvenPakEntry& New) const {
    const auto Found = FOldOf.find(&New);
    return Found == FOldOf.end() ? nullptr : Found->second;
}

// A top returns the new directory it is shown in. Entries deeper inside it return their own old
// parent, so climbing from them crosses into the new tree at the top.
const TOlvenPakEntry* TVolumeComparison::ParentOf(const TOlvenPakEntry& Entry) const {
    const auto Shown = FShownIn.find(&Entry);
    return Shown == FShownIn.end() ? Entry.Parent() : Shown->second;
}

// Must agree with the length of ChildrenOf. Clamping keeps a negative count from becoming a huge
// unsigned number.
std::size_t TVolumeComparison::ChildCountOf(const TOlvenPakEntry& Directory) const {
    const auto Placed = FPlaced.find(&Directory);
    return static_cast<std::size_t>(std::max(Directory.Count(), 0)) +
           (Placed == FPlaced.end() ? 0 : Placed->second.size());
}

std::vector<const TOlvenPakEntry*> TVolumeComparison::ChildrenOf(const TOlvenPakEntry& Directory) const {
    std::vector<const TOlvenPakEntry*> Children;
    Children.reserve(ChildCountOf(Directory));
    const auto Found = FPlaced.find(&Directory);
    const std::vector<TPlaced> None;
    // None is a named local so that the reference stays valid and neither branch copies a list.
    const std::vector<TPlaced>& Placed = Found == FPlaced.end() ? None : Found->second;
    std::size_t Next = 0;
    auto PlaceAfter = [&](std::int32_t After) {
        for (; Next < Placed.size() && Placed[Next].After == After; ++Next)
            Children.push_back(Placed[Next].Entry);
    };
    PlaceAfter(-1);
    for (std::int32_t I = 0; I < Directory.Count(); ++I) {
        Children.push_back(Directory.Items(I));
        PlaceAfter(I);
    }
    return Children;
}

// The entry's address decides which tree it belongs to, so it must come from one of the two
// volumes compared. Only the new root takes the volume hash; other entries use EntrySha256.
TPropertiesText ComparedPropertiesText(const TVolumeComparison& Comparison, const TOlvenPakEntry& Entry,
                                       const TOlvenPakVolume& Volume, const std::string& VolumeFileName,
                                       TFileSystem& FileSystem, TFileHash Sha256,
                                       const TNewSha256& EntrySha256) {
    const TOlvenPakVolume& Old = *Comparison.OldVolume();
    if (&Entry == &Volume.Root()) {
        TPropertiesText Text = VolumePropertiesText(Volume, VolumeFileName, FileSystem, std::move(Sha256));
        Text.Rows.push_back({str::PropertyComparedWith, Comparison.OldFileName()});
        Text.Rows.push_back({str::PropertyChanges,
                             Format(str::PropertyChangeCounts,
                                    {FormatNumber(Comparison.Added()), FormatNumber(Comparison.Removed()),
                                     FormatNumber(Comparison.Changed())})});
        return Text;
    }
    const TProperty Mark{str::PropertyComparison, Comparison.ChangeText(Entry)};
    // An old entry is described from the old volume and its file name, since it does not exist in
    // the new one.
    if (Comparison.IsOld(Entry)) {
        TPropertiesText Text =
            EntryPropertiesText(Entry, Old, Comparison.OldFileName(), FileSystem, EntrySha256);
        Text.Rows.insert(Text.Rows.begin(),
                         {Mark, TProperty{str::PropertyOldEntry, Comparison.OldFileName()}});
        return Text;
    }
    TPropertiesText Text = EntryPropertiesText(Entry, Volume, VolumeFileName, FileSystem, EntrySha256);
    Text.Rows.insert(Text.Rows.begin(), Mark);
    // For a paired entry the old properties follow the new ones under a row naming the old file,
    // read with the old volume's own code page. An added entry has no partner and ends here.
    if (const TOlvenPakEntry* Before = Comparison.OldOf(Entry)) {
        Text.Rows.push_back({str::PropertyOldEntry, Comparison.OldFileName()});
        for (TProperty& Row : EntryProperties(*Before, Old.CodePage))
            Text.Rows.push_back(std::move(Row));
    }
    return Text;
}

} // namespace olven::viewer::logic
