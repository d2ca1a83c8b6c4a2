/*
 * Turns a described tree of entries into the bytes of a volume. The setters only record values;
 * Build lays out the header, the contents of the files and then the records, filling whatever was
 * not set from the tree and writing set values as they are, even when they contradict it. Bytes
 * takes that layout and applies the recorded damage in the order it was asked for, and WriteTo
 * puts the result on disk. The offset queries each build the volume again and answer for its
 * undamaged form. The rest supplies temporary folders, compressed streams and repeatable content.
 */
#include "VolumeBuilder.h"

#include "PakWriter.h"

#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <sstream>
#include <stdexcept>
#include <unordered_map>

namespace olven::test {

namespace pw = olven::pakwriter;

// ---------------------------------------------------------------- Entry

Entry::Entry(TKind Kind, std::string Name) : FKind(Kind), FName(std::move(Name)) {}

Entry File(std::string Name, std::string Content) {
    Entry E(Entry::TKind::File, std::move(Name));
    E.FContent = std::move(Content);
    return E;
}

Entry Dir(std::string Name, std::vector<Entry> Children) {
    Entry E(Entry::TKind::Directory, std::move(Name));
    for (auto& Child : Children)
        E.Add(std::move(Child));
    return E;
}

// Replaces the whole word: once it is set, AddFlags and RemoveFlags have no effect, in whichever
// order they were called.
Entry& Entry::Flags(std::uint32_t Value) & {
    FFlags = Value;
    return *this;
}
// The last call wins for a bit, as each of the two setters takes it out of the other's mask.
Entry& Entry::AddFlags(std::uint32_t Value) & {
    FAddFlags |= Value;
    FRemoveFlags &= ~Value;
    return *this;
}
Entry& Entry::RemoveFlags(std::uint32_t Value) & {
    FRemoveFlags |= Value;
    FAddFlags &= ~Value;
    return *this;
}
Entry& Entry::Attributes(std::uint32_t Value) & {
    FAttributes = Value;
    return *this;
}
Entry& Entry::CreationTime(std::uint64_t Value) & {
    FCreation = Value;
    return *this;
}
Entry& Entry::LastAccessTime(std::uint64_t Value) & {
    FLastAccess = Value;
    return *this;
}
Entry& Entry::LastWriteTime(std::uint64_t Value) & {
    FLastWrite = Value;
    return *this;
}
Entry& Entry::Encryption(std::uint32_t Value) & {
    FEncryption = Value;
    return *this;
}
Entry& Entry::Compression(std::uint32_t Value) & {
    FCompression = Value;
    return *this;
}
Entry& Entry::PackedSize(std::uint32_t Value) & {
    FPackedSize = Value;
    return *this;
}
Entry& Entry::Size(std::uint32_t Value) & {
    FSize = Value;
    return *this;
}
Entry& Entry::DataOffset(std::int64_t Value) & {
    FDataOffset = Value;
    return *this;
}
Entry& Entry::ChildCount(std::uint32_t Value) & {
    FChildCount = Value;
    return *this;
}
Entry& Entry::NameCount(std::uint32_t Value) & {
    FNameCount = Value;
    return *this;
}
Entry& Entry::NameTerminator(std::uint8_t Value) & {
    FTerminator = Value;
    return *this;
}
// Replaces the bytes placed in the data area, Compressed or not. The packed size follows these
// bytes, while the plain size still follows the content.
Entry& Entry::Stored(const std::string& Value) & {
    FStored = Value;
    return *this;
}
Entry& Entry::Tag(const std::string& Value) & {
    FTag = Value;
    return *this;
}
Entry& Entry::Add(Entry Child) & {
    FChildren.push_back(std::move(Child));
    return *this;
}
Entry& Entry::Times(std::uint64_t Creation, std::uint64_t LastAccess, std::uint64_t LastWrite) & {
    FCreation = Creation;
    FLastAccess = LastAccess;
    FLastWrite = LastWrite;
    return *this;
}
// Keeps a method that was chosen before, and a later Compression call replaces the 2, so an
// explicit choice holds in either order. The deflating itself waits until StoredBytes.
Entry& Entry::Compressed(int Level) & {
    FLevel = Level;
    if (!FCompression)
        FCompression = 2;
    return *this;
}
Entry& Entry::Deleted() & {
    return AddFlags(pw::FlagDeleted);
}

std::uint32_t Entry::EffectiveFlags() const {
    if (FFlags)
        return *FFlags;
    std::uint32_t Base = IsDirectory() ? pw::DirectoryFlags : pw::FileFlags;
    return (Base | FAddFlags) & ~FRemoveFlags;
}

std::string Entry::StoredBytes() const {
    if (FStored)
        return *FStored;
    if (FLevel < 0)
        return FContent;
    return Deflate(FContent, FLevel);
}

// ---------------------------------------------------------------- Vol

Vol::Vol() : FRoot(Entry::TKind::Directory, std::string()) {
    FRoot.Attributes(pw::FlagDirectory);
}

Vol& Vol::Add(Entry Child) {
    FRoot.Add(std::move(Child));
    return *this;
}

Vol& Vol::Version(std::uint32_t Value) {
    FVersion = Value;
    return *this;
}
Vol& Vol::Product(std::uint32_t Value) {
    FProduct = Value;
    return *this;
}
Vol& Vol::Revision(std::uint32_t Value) {
    FRevision = Value;
    return *this;
}
Vol& Vol::Encryption(std::uint32_t Value) {
    FEncryption = Value;
    return *this;
}
Vol& Vol::Compression(std::uint32_t Value) {
    FCompression = Value;
    return *this;
}
Vol& Vol::Reserved(std::uint32_t Value) {
    FReserved = Value;
    return *this;
}
Vol& Vol::DataOffset(std::int64_t Value) {
    FDataOffset = Value;
    return *this;
}
Vol& Vol::FoldersOffset(std::int64_t Value) {
    FFoldersOffset = Value;
    return *this;
}
Vol& Vol::VolumeOffset(std::int64_t Value) {
    FVolumeOffset = Value;
    return *this;
}
Vol& Vol::Truncate(std::size_t Length) {
    FDamage.push_back({TDamage::Truncate, Length, {}});
    return *this;
}
Vol& Vol::Append(const std::string& Bytes) {
    FDamage.push_back({TDamage::Append, 0, Bytes});
    return *this;
}
Vol& Vol::Patch(std::size_t Offset, const std::string& Bytes) {
    FDamage.push_back({TDamage::Patch, Offset, Bytes});
    return *this;
}
Vol& Vol::PatchU32(std::size_t Offset, std::uint32_t Value) {
    std::string Bytes;
    pw::PutU32(Bytes, Value);
    return Patch(Offset, Bytes);
}
Vol& Vol::PatchU64(std::size_t Offset, std::uint64_t Value) {
    std::string Bytes;
    pw::PutU64(Bytes, Value);
    return Patch(Offset, Bytes);
}

namespace {

// The maps are keyed by the entries' addresses, so the tree must not change or move while a writer
// is in use.
struct TWriter {
    std::string Data; // the data area
    std::string Tree; // the records, from the root on
    std::unordered_map<const Entry*, std::int64_t> DataOffsets;
    std::unordered_map<const Entry*, std::string> Stored;

    // Walks depth first, so contents lie in the order of the records. After files of 3 and 5
    // stored bytes the next one starts at HeaderSize + 8.
    void PlaceData(const Entry& E) {
        if (!E.IsDirectory()) {
            std::string Bytes = E.StoredBytes();
            DataOffsets[&E] = pw::HeaderSize + static_cast<std::int64_t>(Data.size());
            Data += Bytes;
            Stored[&E] = std::move(Bytes);
        }
        for (const Entry& Child : E.Children())
            PlaceData(Child);
    }
};

} // namespace

// The contents are placed first because the records state their offsets and the root record starts
// where the contents end. Only after the records are the header's offsets and size known.
Vol::TLayout Vol::Build() const {
    TWriter W;
    W.PlaceData(FRoot);
    TLayout L;
    L.RootOffset = pw::HeaderSize + static_cast<std::int64_t>(W.Data.size());

    // Writes one record and its descendants; the depth of test trees is small.
    auto WriteRecord = [&](auto& Self, const Entry& E, bool IsRoot) -> void {
        // The root has no flags word, so its Record and Name are equal; for other entries Name
        // lies after the flags.
        const std::int64_t Record = L.RootOffset + static_cast<std::int64_t>(W.Tree.size());
        if (!IsRoot)
            pw::PutU32(W.Tree, E.EffectiveFlags());
        const std::int64_t Name = L.RootOffset + static_cast<std::int64_t>(W.Tree.size());
        pw::PutString(W.Tree, E.FName, E.FNameCount.value_or(static_cast<std::uint32_t>(E.FName.size())),
                      E.FTerminator);
        const pw::TTimes Times{E.FCreation, E.FLastAccess, E.FLastWrite};
        if (E.IsDirectory()) {
            pw::PutDirectoryFields(W.Tree, Times, E.FAttributes.value_or(pw::FlagDirectory),
                                   E.FChildCount.value_or(static_cast<std::uint32_t>(E.FChildren.size())));
        } else {
            const std::string& Bytes = W.Stored.at(&E);
            pw::TFileFields F;
            F.DataOffset = E.FDataOffset.value_or(W.DataOffsets.at(&E));
            F.Times = Times;
            F.Attributes = E.FAttributes.value_or(pw::FlagArchive);
            F.Encryption = E.FEncryption.value_or(0);
            F.Compression = E.FCompression.value_or(0);
            F.PackedSize = E.FPackedSize.value_or(static_cast<std::uint32_t>(Bytes.size()));
            F.Size = E.FSize.value_or(static_cast<std::uint32_t>(E.FContent.size()));
            pw::PutFileFields(W.Tree, F);
        }
        // An index, not a reference: the children add marks of their own and the vector may move.
        // End can be filled in only once the last descendant is written.
        const std::size_t MarkIndex = L.Marks.size();
        L.Marks.push_back({E.FTag.empty() && IsRoot ? std::string("root") : E.FTag, Record, Name, 0});
        for (const Entry& Child : E.FChildren)
            Self(Self, Child, false);
        L.Marks[MarkIndex].End = L.RootOffset + static_cast<std::int64_t>(W.Tree.size());
    };
    WriteRecord(WriteRecord, FRoot, true);

    const std::int64_t Natural = L.RootOffset + static_cast<std::int64_t>(W.Tree.size());
    pw::THeaderFields H;
    H.Version = FVersion.value_or(pw::Version);
    H.Product = FProduct.value_or(pw::Product);
    H.Revision = FRevision.value_or(0);
    H.Encryption = FEncryption.value_or(0);
    H.Compression = FCompression.value_or(0);
    H.Reserved = FReserved.value_or(0);
    H.DataOffset = FDataOffset.value_or(pw::HeaderSize);
    H.FoldersOffset = FFoldersOffset.value_or(L.RootOffset);
    // The size the raw damage will leave.
    std::int64_t Final = Natural;
    // Follows the same steps as Bytes, but on the length alone, and must be kept in step with it.
    // From 100 bytes, Truncate(60) gives 60, an Append of 5 bytes gives 65, and a Patch of 4 bytes
    // at 70 gives 74.
    for (const TDamage& D : FDamage) {
        const auto Offset = static_cast<std::int64_t>(D.Offset);
        const auto Length = static_cast<std::int64_t>(D.Bytes.size());
        if (D.Kind == TDamage::Truncate)
            Final = std::min(Final, Offset);
        else if (D.Kind == TDamage::Append)
            Final += Length;
        else
            Final = std::max(Final, Offset + Length);
    }
    H.VolumeOffset = FVolumeOffset.value_or(Final);
    pw::PutHeader(L.Bytes, H);
    L.Bytes += W.Data;
    L.Bytes += W.Tree;
    return L;
}

std::string Vol::Bytes() const {
    std::string Out = Build().Bytes;
    for (const TDamage& D : FDamage) {
        switch (D.Kind) {
        case TDamage::Truncate:
            // Without this test, resize would lengthen a volume that is already shorter.
            if (D.Offset < Out.size())
                Out.resize(D.Offset);
            break;
        case TDamage::Append:
            Out += D.Bytes;
            break;
        case TDamage::Patch:
            if (Out.size() < D.Offset + D.Bytes.size())
                Out.resize(D.Offset + D.Bytes.size(), '\0');
            Out.replace(D.Offset, D.Bytes.size(), D.Bytes);
            break;
        }
    }
    return Out;
}

// The stream is checked once after the write, which also catches a file that could not be opened.
void Vol::WriteTo(const std::string& Path) const {
    std::ofstream Out(FromUtf8(Path), std::ios::binary | std::ios::trunc);
    const std::string B = Bytes();
    Out.write(B.data(), static_cast<std::streamsize>(B.size()));
    if (!Out)
        throw std::runtime_error("cannot write " + Path);
}

std::int64_t Vol::NaturalSize() const {
    return static_cast<std::int64_t>(Build().Bytes.size());
}

std::int64_t Vol::RootOffset() const {
    return Build().RootOffset;
}

namespace {

// Returns a reference into Marks, which the callers below read before their temporary layout is
// destroyed at the end of the statement. If a tag is used twice, the first in record order is
// found.
template <typename TMarks> const auto& FindMark(const TMarks& Marks, const std::string& Tag) {
    for (const auto& M : Marks)
        if (M.Tag == Tag)
            return M;
    throw std::out_of_range("no entry tagged " + Tag);
}

} // namespace

// The offset holds for a later Patch, which does not move records, but adding a file with content
// shifts it, as the data area lies before the records.
std::int64_t Vol::RecordOffset(const std::string& Tag) const {
    return FindMark(Build().Marks, Tag).Record;
}

std::int64_t Vol::NameOffset(const std::string& Tag) const {
    return FindMark(Build().Marks, Tag).Name;
}

std::int64_t Vol::EndOffset(const std::string& Tag) const {
    return FindMark(Build().Marks, Tag).End;
}

// ---------------------------------------------------------------- helpers

std::string NestedVolume(std::uint32_t Depth, const std::string& Name, const std::string& File) {
    // Written in a loop, not through Build, so Depth is not bound by the call stack. That works
    // because a child's record follows its parent's directly and nothing closes a directory.
    std::string Tree;
    Tree.reserve(36 + static_cast<std::size_t>(Depth) * (41 + Name.size()));
    pw::PutString(Tree, "");
    pw::PutDirectoryFields(Tree, {}, pw::FlagDirectory, Depth == 0 ? 0 : 1);
    // Each directory claims one child, save the innermost when no file is given: Depth 3 without
    // File gives 1 for the root, then 1, 1, 0.
    for (std::uint32_t I = 0; I < Depth; ++I)
        pw::PutDirectoryRecord(Tree, pw::DirectoryFlags, Name, {}, pw::FlagDirectory,
                               I + 1 < Depth || !File.empty() ? 1 : 0);
    if (!File.empty()) {
        pw::TFileFields Empty;
        Empty.DataOffset = pw::HeaderSize;
        pw::PutFileRecord(Tree, pw::FileFlags, File, Empty);
    }
    pw::THeaderFields H;
    H.FoldersOffset = pw::HeaderSize;
    H.VolumeOffset = pw::HeaderSize + static_cast<std::int64_t>(Tree.size());
    std::string Out;
    pw::PutHeader(Out, H);
    return Out + Tree;
}

TempDir::TempDir() {
#ifdef _WIN32
    // No mkdtemp on Windows: draw names until one is new.
    std::random_device Random;
    for (int Attempt = 0; FPath.empty(); ++Attempt) {
        if (Attempt == 100)
            throw std::runtime_error("cannot create a temporary folder");
        const auto Candidate =
            std::filesystem::temp_directory_path() / ("olven-test-" + std::to_string(Random()));
        std::error_code Ec;
        // create_directory returns false for a folder that exists, so one left by another run is
        // not taken over.
        if (std::filesystem::create_directory(Candidate, Ec)) {
            const std::u8string Utf8 = Candidate.u8string();
            FPath.assign(Utf8.begin(), Utf8.end());
        }
    }
#else
    std::string Pattern = (std::filesystem::temp_directory_path() / "olven-test-XXXXXX").string();
    if (mkdtemp(Pattern.data()) == nullptr)
        throw std::runtime_error("mkdtemp failed");
    FPath = Pattern;
#endif
}

// A path of ours (UTF-8 on every platform) for the standard library.
std::filesystem::path FromUtf8(const std::string& Path) {
    // Through char8_t the bytes are read as UTF-8; from a plain string they would be read in the
    // platform's narrow encoding, which on Windows need not be UTF-8.
    return std::filesystem::path(std::u8string(Path.begin(), Path.end()));
}

TempDir::~TempDir() {
    namespace fs = std::filesystem;
    std::error_code Ec;
    const fs::path Root = FromUtf8(FPath);
    // Make everything writable and searchable again, so that tests that
    // take permissions away leave nothing behind.
    fs::permissions(Root, fs::perms::owner_all, fs::perm_options::add, Ec);
    for (auto It = fs::recursive_directory_iterator(Root, fs::directory_options::skip_permission_denied, Ec);
         !Ec && It != fs::recursive_directory_iterator(); It.increment(Ec)) {
        // Setting permissions follows links, so a link could change a file outside the folder. A
        // directory is opened up here before increment steps into it.
        if (!It->is_symlink(Ec))
            fs::permissions(It->path(), fs::perms::owner_all, fs::perm_options::add, Ec);
    }
    fs::remove_all(Root, Ec);
}

std::string TempDir::Write(const std::string& Name, const std::string& Bytes) const {
    std::string Path = *this / Name;
    std::ofstream Out(FromUtf8(Path), std::ios::binary | std::ios::trunc);
    Out.write(Bytes.data(), static_cast<std::streamsize>(Bytes.size()));
    if (!Out)
        throw std::runtime_error("cannot write " + Path);
    return Path;
}

// A file that cannot be opened reads as an empty string.
std::string ReadFileBytes(const std::string& Path) {
    std::ifstream In(FromUtf8(Path), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(In), std::istreambuf_iterator<char>());
}

std::string Deflate(const std::string& Content, int Level, const std::string& Dictionary, int Strategy) {
    z_stream Z{};
    if (deflateInit2(&Z, Level, Z_DEFLATED, 15, 8, Strategy) != Z_OK)
        throw std::runtime_error("deflateInit failed");
    if (!Dictionary.empty())
        deflateSetDictionary(&Z, reinterpret_cast<const Bytef*>(Dictionary.data()),
                             static_cast<uInt>(Dictionary.size()));
    // With room for the worst case, a single call with Z_FINISH can reach the end of the stream.
    std::string Out(deflateBound(&Z, static_cast<uLong>(Content.size())) + 16, '\0');
    Z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(Content.data()));
    Z.avail_in = static_cast<uInt>(Content.size());
    Z.next_out = reinterpret_cast<Bytef*>(Out.data());
    Z.avail_out = static_cast<uInt>(Out.size());
    const int Result = deflate(&Z, Z_FINISH);
    Out.resize(Z.total_out);
    // Freed before the result is checked, so that the throw does not leak the stream's state.
    deflateEnd(&Z);
    if (Result != Z_STREAM_END)
        throw std::runtime_error("deflate failed");
    return Out;
}

// Advances Seed modulo 2^32 and returns the upper 24 bits, as the low bits of such a generator
// repeat after short periods. Seed 0 becomes 12345 and yields 48.
std::uint32_t SeededRandom(std::uint32_t& Seed) {
    Seed = Seed * 1103515245 + 12345;
    return Seed >> 8;
}

// Without Noise the bytes are a compressible pattern of letters and Seed is left alone: index 0
// gives a, and index 7 gives 1 + 7 = 8, an i.
std::string SeededBytes(std::uint32_t& Seed, std::size_t Size, bool Noise) {
    std::string S(Size, '\0');
    for (std::size_t I = 0; I < Size; ++I)
        S[I] = Noise ? static_cast<char>(SeededRandom(Seed)) : static_cast<char>('a' + (I / 7 + I % 13) % 26);
    return S;
}

// Ends on a whole line, so the text may be longer than Size: 10 gives two lines of 7 bytes.
std::string NumberedLines(std::size_t Size) {
    std::string Text;
    for (int I = 0; Text.size() < Size; ++I)
        Text += "line " + std::to_string(I) + "\n";
    return Text;
}

// Level 0 stores the content in plain blocks, each with a header byte, LEN and its complement
// NLEN. FirstBlock receives how many content bytes come before the damaged header.
std::string DeflateDamagedAfterFirstBlock(const std::string& Content, std::size_t& FirstBlock) {
    std::string Stream = Deflate(Content, 0);
    // After the two-byte zlib header: the block's header byte, then LEN and NLEN.
    FirstBlock = static_cast<unsigned char>(Stream[3]) | static_cast<unsigned char>(Stream[4]) << 8;
    // A single block takes 2 + 5 + FirstBlock + 4 bytes with the checksum, one short of this
    // bound, so it is turned down.
    if (Stream.size() < 2 + 5 + FirstBlock + 5)
        throw std::runtime_error("the content makes one stored block only");
    // Flipping bits in the low byte breaks the match with LEN, so an inflater can hand out the
    // first block and then fails.
    Stream[2 + 5 + FirstBlock + 3] ^= 0x55; // the second block's NLEN
    return Stream;
}

} // namespace olven::test
