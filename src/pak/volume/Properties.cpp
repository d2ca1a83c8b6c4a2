/*
 * Turns a volume's entries and header into rows of display text. Entry rows come from the data
 * stored in one entry, with a middle group that depends on whether it is a directory; volume rows
 * join the kept header with totals from one walk of the tree. Both share the helpers for offsets
 * and plain numbers, and nothing here changes the volume or reads its file.
 */
#include "Properties.h"

#include "EntryFlags.h"
#include "EntryPath.h"
#include "Format.h"
#include "Strings.h"

#include <utility>

namespace olven {

namespace {

// Decimal with the user's grouping, and the 64-bit value in hexadecimal.
std::string OffsetText(std::int64_t Value) {
    // Going through unsigned keeps the bits of a negative offset, so -1 gives two halves of
    // 0xFFFFFFFF. The low half is passed first: 0x100000030 becomes 0x30, then 1.
    const auto Bits = static_cast<std::uint64_t>(Value);
    return Format(str::PropertyOffset, {FormatNumber(Value), static_cast<std::uint32_t>(Bits),
                                        static_cast<std::uint32_t>(Bits >> 32)});
}

} // namespace

std::string DescribeFlags(std::uint32_t Flags) {
    std::string Known;
    std::uint32_t Rest = Flags;
    for (const TFlagBit& F : PakFlagBits) {
        if ((Flags & F.Bit) == 0)
            continue;
        if (!Known.empty())
            Known += ", ";
        Known += F.Name;
        Rest &= ~F.Bit;
    }
    // With no known bit set, Rest still equals Flags, which the text below already shows in full,
    // so it isn't repeated. Passing this test also means Known holds a name, so the comma has
    // something before it.
    if (Rest != 0 && Rest != Flags) {
        Known += ", ";
        Known += Format(str::FlagsRemainder, {Rest});
    }
    std::string Text = Format(str::FlagsRemainder, {Flags});
    if (!Known.empty())
        Text += Format(str::PropertyFlagNames, {Known});
    return Text;
}

std::string FormatRatio(std::uint32_t PackedSize, std::uint32_t Size) {
    if (Size == 0)
        return str::PropertyNoRatio;
    // Tenths of a percent, rounded half up, in integers so every platform
    // shows the same digits.
    const std::uint64_t Tenths = (std::uint64_t{PackedSize} * 2000 + Size) / (std::uint64_t{Size} * 2);
    return Format(str::PropertyRatio, {Tenths / 10, Tenths % 10});
}

TProperties EntryProperties(const TOlvenPakEntry& Entry, const TCodePage& CodePage) {
    const TOlvenPakEntryData& D = Entry.Data;
    TProperties P;
    const auto Add = [&P](const char* Name, std::string Value) { P.push_back({Name, std::move(Value)}); };
    Add(str::PropertyName, EntryName(CodePage, D.Name));
    Add(str::PropertyPath, DecodedPath(Entry, CodePage));
    Add(str::PropertyFlags, DescribeFlags(D.Flags));
    if (Entry.IsDirectory()) {
        // The stored count can exceed the children held when reading stopped early, so both are
        // listed.
        Add(str::PropertyChildCount, FormatNumber(std::uint64_t{D.ChildCount}));
        Add(str::PropertyChildrenHeld, FormatNumber(std::int64_t{Entry.Count()}));
    } else {
        Add(str::PropertyDataOffset, OffsetText(D.DataOffset));
        Add(str::PropertyPackedSize, Format(str::SizeBytes, {FormatNumber(std::uint64_t{D.PackedSize})}));
        Add(str::PropertySize, Format(str::SizeBytes, {FormatNumber(std::uint64_t{D.Size})}));
        Add(str::PropertyRatioName, FormatRatio(D.PackedSize, D.Size));
        Add(str::PropertyEncryption, Format(str::PropertyNumber, {D.Encryption}));
        // A zlib entry whose two sizes are equal is copied as stored, so it shows the plain
        // number.
        Add(str::PropertyCompression,
            Format(IsCompressedData(D) ? str::PropertyCompressionZlib : str::PropertyNumber,
                   {D.Compression}));
    }
    Add(str::PropertyAttributes, DescribeFlags(D.Attributes));
    Add(str::PropertyCreated, FormatFileTime(D.CreationTime));
    Add(str::PropertyModified, FormatFileTime(D.LastWriteTime));
    Add(str::PropertyAccessed, FormatFileTime(D.LastAccessTime));
    return P;
}

TProperties VolumeProperties(const TOlvenPakVolume& Volume, const std::string& FileName) {
    const TOlvenPakHeader& H = Volume.Header();
    const TOlvenPakEntry& Root = Volume.Root();
    std::int64_t Directories = 0, Files = 0;
    std::uint64_t Bytes = 0;
    ForEachEntry(Root, [&](const TOlvenPakEntry& Entry, std::uint32_t Depth) {
        // The root carries the directory flag and would otherwise count itself.
        if (Depth == 0)
            return;
        if (Entry.IsDirectory()) {
            ++Directories;
        } else {
            ++Files;
            Bytes += Entry.Data.Size;
        }
    });
    // Close drops the children but keeps the header, so a refused volume still lists its header
    // fields, with zero counts.
    return {
        {str::PropertyVolumeFile, FileName},
        {str::PropertyVersion, Format(str::PropertyNumber, {H.Version})},
        {str::PropertyProduct, Format(str::PropertyHex, {H.Product})},
        {str::PropertyRevision, Format(str::PropertyNumber, {H.Revision})},
        {str::PropertyEncryption, Format(str::PropertyNumber, {H.Encryption})},
        {str::PropertyCompression, Format(str::PropertyNumber, {H.Compression})},
        {str::PropertyReserved, Format(str::PropertyHex, {H.Reserved})},
        {str::PropertyDataOffset, OffsetText(H.DataOffset)},
        {str::PropertyFoldersOffset, OffsetText(H.FoldersOffset)},
        {str::PropertyVolumeOffset, OffsetText(H.VolumeOffset)},
        {str::PropertyDirectories, FormatNumber(Directories)},
        {str::PropertyFiles, FormatNumber(Files)},
        {str::PropertyBytes, Format(str::SizeBytes, {FormatNumber(Bytes)})},
    };
}

} // namespace olven
