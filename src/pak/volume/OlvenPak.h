// Volume format, entry tree and volume reader.
//
// A volume is a 48-byte header, the stored bytes of its files and a
// depth-first tree of entry records. TOlvenPakVolume validates the header,
// reads the tree below its Root and reports every problem through OnMessage;
// it never throws on bad input.
//
// Nothing here recurses with the depth of the tree: reading, clearing,
// destroying and counting all use explicit work lists, so a volume of a
// million nested directories is as safe as a flat one.
#pragma once

#include "CodePage.h"
#include "EntryFlags.h"
#include "Platform.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace olven {

// A Windows FILETIME: 100-nanosecond intervals since 1601-01-01 UTC.
using TFileTime = std::uint64_t;

enum TMessageKind : int { mkError = 1, mkWarning = 2, mkHint = 3 };

using TMessageEvent = std::function<void(int Kind, const std::string& Text)>;

// The log line of a message, as the viewer's log and the command line show
// it: "Error: <text>", "Warning: <text>", "Hint: <text>"; the text alone for
// any other kind.
std::string MessageLine(int Kind, const std::string& Text);

inline constexpr std::uint32_t PakVersion = 1;
inline constexpr std::uint32_t PakProduct = 0x30563347; // "G3V0"
inline constexpr std::uint32_t PakRevision = 0;
// The Flags bits an entry may carry: read-only, hidden, system, directory,
// archive, normal, compressed (0x800), 0x4000, deleted, packed and
// compressed stream; an entry with any other draws a warning.
inline constexpr std::uint32_t PakSupportedFlags = 0x0006C8B7;
// Header Compression values below this one are known (0 to 2); a volume
// with a higher one is refused.
inline constexpr std::uint32_t PakVolumeCompressionCount = 3;
inline constexpr std::uint32_t PakRootFlags = PakFlagPacked | PakFlagDirectory;
inline constexpr std::int64_t PakHeaderSize = 48;

// Entry Compression value of a zlib stream.
inline constexpr std::uint32_t PakCompressionZlib = 2;

#pragma pack(push, 1)
struct TOlvenPakHeader {
    std::uint32_t Version;
    std::uint32_t Product;
    std::uint32_t Revision;
    std::uint32_t Encryption;
    std::uint32_t Compression;
    std::uint32_t Reserved;
    std::int64_t DataOffset;
    std::int64_t FoldersOffset;
    std::int64_t VolumeOffset;
};
#pragma pack(pop)
static_assert(sizeof(TOlvenPakHeader) == PakHeaderSize);

struct TOlvenPakEntryData {
    std::uint32_t Flags = 0;
    std::string Name; // stored bytes, 8-bit text of the volume's code page
    std::int64_t DataOffset = 0;
    TFileTime CreationTime = 0;
    TFileTime LastAccessTime = 0;
    TFileTime LastWriteTime = 0;
    std::uint32_t Attributes = 0;
    std::uint32_t Encryption = 0;
    std::uint32_t Compression = 0;
    std::uint32_t PackedSize = 0;
    std::uint32_t Size = 0;
    std::uint32_t ChildCount = 0; // as stored, not the number held
};

// A zlib stream whose unpacked size differs from its stored one; anything
// else is copied as stored.
inline bool IsCompressedData(const TOlvenPakEntryData& Data) {
    return Data.Compression == PakCompressionZlib && Data.PackedSize != Data.Size;
}

class TOlvenPakEntry {
public:
    TOlvenPakEntry() = default;
    TOlvenPakEntry(const TOlvenPakEntry&) = delete;
    TOlvenPakEntry& operator=(const TOlvenPakEntry&) = delete;
    // Destroys the whole subtree without recursion.
    virtual ~TOlvenPakEntry();

    TOlvenPakEntryData Data;

    std::int32_t Count() const { return static_cast<std::int32_t>(Children.size()); }
    TOlvenPakEntry* Items(std::int32_t Index) const {
        return Children[static_cast<std::size_t>(Index)].get();
    }
    TOlvenPakEntry* Parent() const { return FParent; }

    // Appends Child, taking ownership, and makes this entry its parent.
    void AddChild(std::unique_ptr<TOlvenPakEntry> Child);
    // Destroys all children; Data stays as it is.
    void Clear();

    // Path relative to the volume root, "\" between names; stops at the
    // first ancestor without a name.
    std::string GetPath() const;
    bool IsDirectory() const { return (Data.Flags & PakFlagDirectory) != 0; }
    bool IsDeleted() const { return (Data.Flags & PakFlagDeleted) != 0; }
    bool IsCompressed() const { return IsCompressedData(Data); }

private:
    std::vector<std::unique_ptr<TOlvenPakEntry>> Children;
    TOlvenPakEntry* FParent = nullptr;
};

// Subtree counts over the children actually held.
std::int32_t CountDirectories(const TOlvenPakEntry& Entry);
std::int32_t CountFiles(const TOlvenPakEntry& Entry);
std::uint64_t CountBytes(const TOlvenPakEntry& Entry);

// Calls Visit(entry, depth) for every entry of the subtree, depth-first in
// stored order, each entry before its children (the root at depth 0). It
// stays beside TEntryWalk (EntryWalk.h), the walk that hands out paths, for
// the callers that need no paths (counts, sums, the integrity map): that
// walk copies every name into its path and steps out of every directory as
// well, this one touches each entry once and copies nothing.
void ForEachEntry(const TOlvenPakEntry& Root,
                  const std::function<void(const TOlvenPakEntry&, std::uint32_t Depth)>& Visit);

class TOlvenPakVolume {
public:
    explicit TOlvenPakVolume(TFileSystem& FileSystem = NativeFileSystem());
    TOlvenPakVolume(const TOlvenPakVolume&) = delete;
    TOlvenPakVolume& operator=(const TOlvenPakVolume&) = delete;
    virtual ~TOlvenPakVolume();

    // Closes what was open, then opens, validates and reads FileName.
    void Open(const std::string& FileName);
    // Drops the tree below the root and closes the file.
    void Close();

    TOlvenPakEntry& Root() { return FRoot; }
    const TOlvenPakEntry& Root() const { return FRoot; }
    bool IsOpen() const { return FFile != nullptr; }

    // The header of the last Open that read one (zero before that).
    const TOlvenPakHeader& Header() const { return FHeader; }

    // Receives every problem found, in the order found; may stay unassigned.
    TMessageEvent OnMessage;
    // Decodes names quoted inside messages; Windows-1252 unless changed.
    TCodePage CodePage;

protected:
    void DoMessage(int Kind, const std::string& Text);

private:
    TFileSystem& FFileSystem;
    TOlvenPakEntry FRoot;
    std::unique_ptr<TReadFile> FFile;
    TOlvenPakHeader FHeader{};
};

} // namespace olven
