// Test-only builder of volumes, valid or malformed, from a compact
// description, so that each test states its fixture in a few lines.
//
//   using namespace olven::test;
//   std::string Bytes = Vol()
//       .Add(Dir("data", {File("a.txt", "hello"),
//                         File("b.bin", std::string(100, 'x')).Compressed(),
//                         File("gone.txt").Deleted()}))
//       .Add(File("top.txt", "top").Attributes(0x21).Times(1, 2, 3))
//       .Bytes();
//
// Layout written: the 48-byte header, then the data area (the stored bytes of
// every file entry, in depth-first order), then the entry tree from the root
// record on. Every field is computed unless overridden:
//   - a file: Flags Packed|archive ($00020020), Attributes archive ($20),
//     times 0, Encryption 0, Compression 0 (2 after Compressed()),
//     PackedSize = number of stored bytes, Size = content length,
//     DataOffset = where its stored bytes landed;
//   - a directory: Flags Packed|directory ($00020010), Attributes $10,
//     times 0, ChildCount = number of children given;
//   - the root: empty name, Attributes $10, times 0, no Flags word (the
//     format has none for it);
//   - the header: Version 1, Product "G3V0", Revision 0, Encryption 0,
//     Compression 0, Reserved 0, DataOffset 48, FoldersOffset = offset of the
//     root record, VolumeOffset = size of the finished file (after raw
//     damage, so a truncated volume draws no volume-offset warning unless
//     VolumeOffset is set).
// Overrides are written exactly as given, even when they contradict the rest
// (a ChildCount that differs from the children given, a Flags word whose
// directory bit disagrees with the body kind, a name count that differs from
// the text, ...). The body kind of an entry is the one it was made with
// (File or Dir), whatever its Flags say.
//
// Raw damage (Truncate, Append, Patch*) is applied to the finished bytes in
// the order it was requested.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>
#include <zlib.h>

namespace olven::test {

class Entry {
public:
    enum class TKind { File, Directory };

    Entry(TKind Kind, std::string Name);

    TKind Kind() const { return FKind; }
    bool IsDirectory() const { return FKind == TKind::Directory; }
    const std::string& Name() const { return FName; }
    const std::vector<Entry>& Children() const { return FChildren; }

    // Every setter exists for lvalues (returns *this) and for temporaries
    // (returns the moved entry), so both `E.Size(3);` and
    // `File("a").Size(3)` inside a child list work.
#define OLVEN_ENTRY_SETTER(NAME, TYPE)                                                                       \
    Entry& NAME(TYPE Value)&;                                                                                \
    Entry NAME(TYPE Value)&& {                                                                               \
        NAME(Value);                                                                                         \
        return std::move(*this);                                                                             \
    }
    OLVEN_ENTRY_SETTER(Flags, std::uint32_t)        // the whole Flags word
    OLVEN_ENTRY_SETTER(AddFlags, std::uint32_t)     // bits or-ed into the default Flags
    OLVEN_ENTRY_SETTER(RemoveFlags, std::uint32_t)  // bits cleared from the default Flags
    OLVEN_ENTRY_SETTER(Attributes, std::uint32_t)   //
    OLVEN_ENTRY_SETTER(CreationTime, std::uint64_t) //
    OLVEN_ENTRY_SETTER(LastAccessTime, std::uint64_t)
    OLVEN_ENTRY_SETTER(LastWriteTime, std::uint64_t)
    OLVEN_ENTRY_SETTER(Encryption, std::uint32_t)    // file body only
    OLVEN_ENTRY_SETTER(Compression, std::uint32_t)   // file body only
    OLVEN_ENTRY_SETTER(PackedSize, std::uint32_t)    // file body only
    OLVEN_ENTRY_SETTER(Size, std::uint32_t)          // file body only
    OLVEN_ENTRY_SETTER(DataOffset, std::int64_t)     // file body only
    OLVEN_ENTRY_SETTER(ChildCount, std::uint32_t)    // directory body only
    OLVEN_ENTRY_SETTER(NameCount, std::uint32_t)     // stored string count, the text stays as given
    OLVEN_ENTRY_SETTER(NameTerminator, std::uint8_t) // the byte behind the name's text
    OLVEN_ENTRY_SETTER(Stored, const std::string&)   // stored bytes verbatim (Size stays the content length)
    OLVEN_ENTRY_SETTER(Tag, const std::string&)      // a label for Volume::RecordOffset and friends
#undef OLVEN_ENTRY_SETTER

    // Appends a child (directories).
    Entry& Add(Entry Child) &;
    Entry Add(Entry Child) && {
        Add(std::move(Child));
        return std::move(*this);
    }

    Entry& Times(std::uint64_t Creation, std::uint64_t LastAccess, std::uint64_t LastWrite) &;
    Entry Times(std::uint64_t Creation, std::uint64_t LastAccess, std::uint64_t LastWrite) && {
        Times(Creation, LastAccess, LastWrite);
        return std::move(*this);
    }
    // Stores the content as a zlib stream (compress2 at Level) and sets
    // Compression to 2.
    Entry& Compressed(int Level = 9) &;
    Entry Compressed(int Level = 9) && {
        Compressed(Level);
        return std::move(*this);
    }
    // Sets the deletion bit $8000 in Flags.
    Entry& Deleted() &;
    Entry Deleted() && {
        Deleted();
        return std::move(*this);
    }

    // The values that will be written.
    std::uint32_t EffectiveFlags() const;
    std::string StoredBytes() const;

private:
    friend class Vol;
    friend Entry File(std::string Name, std::string Content);
    TKind FKind;
    std::string FName;
    std::string FContent;
    std::vector<Entry> FChildren;
    std::string FTag;
    std::optional<std::uint32_t> FFlags, FAttributes, FEncryption, FCompression, FPackedSize, FSize,
        FChildCount, FNameCount;
    std::uint32_t FAddFlags = 0, FRemoveFlags = 0;
    std::optional<std::int64_t> FDataOffset;
    std::optional<std::string> FStored;
    int FLevel = -1; // compress2 level when Compressed(), -1 stored
    std::uint64_t FCreation = 0, FLastAccess = 0, FLastWrite = 0;
    std::uint8_t FTerminator = 0;
};

// A file entry with its content (the bytes once unpacked).
Entry File(std::string Name, std::string Content);
inline Entry File(std::string Name) {
    return File(std::move(Name), std::string());
}
// A directory entry with its children in stored order.
Entry Dir(std::string Name, std::vector<Entry> Children = {});

// A whole volume: header, root and raw damage.
class Vol {
public:
    Vol();

    // Appends a child of the root.
    Vol& Add(Entry Child);
    // The root entry itself (a directory body without a Flags word): name,
    // name count, terminator, times, Attributes, ChildCount and children may
    // all be set on it.
    Entry& Root() { return FRoot; }

    // Header fields, written as given instead of the computed ones.
    Vol& Version(std::uint32_t Value);
    Vol& Product(std::uint32_t Value);
    Vol& Revision(std::uint32_t Value);
    Vol& Encryption(std::uint32_t Value);
    Vol& Compression(std::uint32_t Value);
    Vol& Reserved(std::uint32_t Value);
    Vol& DataOffset(std::int64_t Value);
    Vol& FoldersOffset(std::int64_t Value);
    Vol& VolumeOffset(std::int64_t Value);

    // Raw damage to the finished bytes, applied in the order requested.
    Vol& Truncate(std::size_t Length);                        // keep the first Length bytes
    Vol& Append(const std::string& Bytes);                    // add bytes at the end
    Vol& Patch(std::size_t Offset, const std::string& Bytes); // overwrite (grows the file if needed)
    Vol& PatchU32(std::size_t Offset, std::uint32_t Value);   // little-endian
    Vol& PatchU64(std::size_t Offset, std::uint64_t Value);   // little-endian

    // The finished volume and its file.
    std::string Bytes() const;
    void WriteTo(const std::string& Path) const;

    // Layout before raw damage: the size of the file, the offset of the
    // root record, and for a tagged entry the offset of its record (its
    // Flags word; the name count for the root, tag "root" unless it has its
    // own), of its name count, and of the first byte behind its record with
    // all its descendants. Throws std::out_of_range for an unknown tag.
    std::int64_t NaturalSize() const;
    std::int64_t RootOffset() const;
    std::int64_t RecordOffset(const std::string& Tag) const;
    std::int64_t NameOffset(const std::string& Tag) const;
    std::int64_t EndOffset(const std::string& Tag) const;

private:
    struct TDamage {
        enum { Truncate, Append, Patch } Kind;
        std::size_t Offset;
        std::string Bytes;
    };
    struct TLayout {
        std::string Bytes;
        std::int64_t RootOffset = 0;
        struct TMark {
            std::string Tag;
            std::int64_t Record, Name, End;
        };
        std::vector<TMark> Marks;
    };
    TLayout Build() const;

    Entry FRoot;
    std::optional<std::uint32_t> FVersion, FProduct, FRevision, FEncryption, FCompression, FReserved;
    std::optional<std::int64_t> FDataOffset, FFoldersOffset, FVolumeOffset;
    std::vector<TDamage> FDamage;
};

// Bytes of a volume whose root holds a chain of Depth directories, one
// inside the other, each named Name (nameless by default), the innermost
// empty or, with a File name, holding an empty file of that name. Built
// without a tree, so any depth is cheap.
std::string NestedVolume(std::uint32_t Depth, const std::string& Name = {}, const std::string& File = {});

// A unique directory under the system's temporary folder, removed with all
// its contents (whatever their permission bits) when the object goes.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::string& Path() const { return FPath; }
    // Path of Name inside the directory (nothing is created).
    std::string operator/(const std::string& Name) const { return FPath + "/" + Name; }
    // Writes Bytes to Name inside the directory and returns its path.
    std::string Write(const std::string& Name, const std::string& Bytes) const;

private:
    std::string FPath;
};

// Paths are UTF-8 on every platform, as the library takes them.
std::filesystem::path FromUtf8(const std::string& Path);

// Reads a whole file (empty when it cannot be read).
std::string ReadFileBytes(const std::string& Path);

// Content as a zlib stream compressed at Level with zlib's Strategy, the
// compressor primed with Dictionary when one is given.
std::string Deflate(const std::string& Content, int Level = 6, const std::string& Dictionary = {},
                    int Strategy = Z_DEFAULT_STRATEGY);

// Numbered lines ("line 0\n", "line 1\n", ...), at least Size bytes of them.
std::string NumberedLines(std::size_t Size);
// The next value of a small seeded generator, the same on every platform.
std::uint32_t SeededRandom(std::uint32_t& Seed);
// Size bytes that deflate well, or (Noise) not at all, from Seed on.
std::string SeededBytes(std::uint32_t& Seed, std::size_t Size, bool Noise);
// Content as a zlib stream of stored blocks whose second block's header is
// damaged: zlib gives the first block's bytes (FirstBlock of them) before it
// finds the damage ("data error").
std::string DeflateDamagedAfterFirstBlock(const std::string& Content, std::size_t& FirstBlock);

} // namespace olven::test
