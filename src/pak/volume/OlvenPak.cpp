#include "OlvenPak.h"
#include "EntryPath.h"

#include "Format.h"
#include "Strings.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace olven {

static_assert(std::endian::native == std::endian::little,
              "the volume format is read as little-endian memory");

namespace {

// Read-ahead per system call; large enough that a tree read costs few calls.
constexpr std::int64_t ReadBufferSize = 256 * 1024;

} // namespace

// ---------------------------------------------------------------- entry tree

TOlvenPakEntry::~TOlvenPakEntry() {
    Clear();
}

void TOlvenPakEntry::AddChild(std::unique_ptr<TOlvenPakEntry> Child) {
    Child->FParent = this;
    Children.push_back(std::move(Child));
}

void TOlvenPakEntry::Clear() {
    // Leaves first, found through the last children and left through the
    // parent links: no destructor ever sees a child of its own, and nothing
    // is allocated, so a tree is also freed when memory ran out while it was
    // read (a destructor that had to allocate then would end the program).
    TOlvenPakEntry* Entry = this;
    for (;;) {
        while (!Entry->Children.empty())
            Entry = Entry->Children.back().get();
        if (Entry == this)
            return;
        Entry = Entry->FParent;
        Entry->Children.pop_back();
    }
}

std::string MessageLine(int Kind, const std::string& Text) {
    switch (Kind) {
    case mkError:
        return Format(str::LogError, {Text});
    case mkWarning:
        return Format(str::LogWarning, {Text});
    case mkHint:
        return Format(str::LogHint, {Text});
    default:
        return Text;
    }
}

std::string TOlvenPakEntry::GetPath() const {
    return StoredPath(*this);
}

std::int32_t CountDirectories(const TOlvenPakEntry& Entry) {
    std::int32_t Count = 0;
    ForEachEntry(Entry, [&](const TOlvenPakEntry& E, std::uint32_t) { Count += E.IsDirectory() ? 1 : 0; });
    return Count;
}

std::int32_t CountFiles(const TOlvenPakEntry& Entry) {
    std::int32_t Count = 0;
    ForEachEntry(Entry, [&](const TOlvenPakEntry& E, std::uint32_t) { Count += E.IsDirectory() ? 0 : 1; });
    return Count;
}

std::uint64_t CountBytes(const TOlvenPakEntry& Entry) {
    std::uint64_t Bytes = 0;
    ForEachEntry(Entry, [&](const TOlvenPakEntry& E, std::uint32_t) {
        if (!E.IsDirectory())
            Bytes += E.Data.Size;
    });
    return Bytes;
}

void ForEachEntry(const TOlvenPakEntry& Root,
                  const std::function<void(const TOlvenPakEntry&, std::uint32_t Depth)>& Visit) {
    std::vector<std::pair<const TOlvenPakEntry*, std::uint32_t>> Stack{{&Root, 0}};
    while (!Stack.empty()) {
        auto [Entry, Depth] = Stack.back();
        Stack.pop_back();
        Visit(*Entry, Depth);
        for (std::int32_t I = Entry->Count() - 1; I >= 0; --I)
            Stack.emplace_back(Entry->Items(I), Depth + 1);
    }
}

// ---------------------------------------------------------------- reader

TOlvenPakVolume::TOlvenPakVolume(TFileSystem& FileSystem) : FFileSystem(FileSystem) {}

TOlvenPakVolume::~TOlvenPakVolume() {
    Close();
}

void TOlvenPakVolume::Close() {
    FRoot.Clear();
    FFile.reset();
}

void TOlvenPakVolume::DoMessage(int Kind, const std::string& Text) {
    if (OnMessage)
        OnMessage(Kind, Text);
}

namespace {

// Reads the header and the entry tree of an open file through a read-ahead
// buffer that lives only as long as the read; each operation reports its own
// problems.
class TTreeReader {
public:
    TTreeReader(const std::unique_ptr<TReadFile>& File, const TMessageEvent& OnMessage,
                const TCodePage& CodePage)
        : FFile(File), FOnMessage(OnMessage), FCodePage(CodePage), FFileSize(File->Size()) {}

    std::int64_t FileSize() const { return FFileSize; }
    // The stored name count of the last entry ReadEntry was called on, even
    // when its text was cut short.
    std::uint32_t TopNameCount() const { return FTopNameCount; }

    bool ReadBuffer(void* Destination, std::uint32_t Count);
    bool SeekTo(std::int64_t Position);
    bool ReadEntry(TOlvenPakEntry& Entry);

private:
    void DoMessage(int Kind, const std::string& Text) {
        if (FOnMessage)
            FOnMessage(Kind, Text);
    }
    bool ReadString(std::string& S);
    bool ReadFlags(TOlvenPakEntry& Entry);
    bool ReadBody(TOlvenPakEntry& Entry);
    void CheckEntry(const TOlvenPakEntry& Entry);
    // Copies up to Count bytes from the file through the buffer, without a
    // message; returns how many came.
    std::uint32_t ReadInto(void* Destination, std::uint32_t Count);
    bool FillBuffer();
    std::int64_t Position() const { return FBufferStart + static_cast<std::int64_t>(FBufferPos); }

    // The volume's own, which a message receiver may close.
    const std::unique_ptr<TReadFile>& FFile;
    const TMessageEvent& FOnMessage;
    const TCodePage& FCodePage;
    const std::int64_t FFileSize;

    // Read-ahead buffer over the file from the current position on.
    std::vector<unsigned char> FBuffer;
    std::int64_t FBufferStart = 0; // file position of FBuffer[0]
    std::size_t FBufferPos = 0;
    std::size_t FBufferEnd = 0;
    std::uint32_t FLastStringCount = 0; // count of the last string met
    std::uint32_t FTopNameCount = 0;
};

bool TTreeReader::SeekTo(std::int64_t Position) {
    if (!FFile->Seek(Position))
        return false;
    FBufferStart = Position;
    FBufferPos = FBufferEnd = 0;
    return true;
}

bool TTreeReader::FillBuffer() {
    FBufferStart += static_cast<std::int64_t>(FBufferEnd);
    FBufferPos = FBufferEnd = 0;
    // Small volumes need no large buffer; anything past the size taken at
    // open is still read, a small piece at a time.
    const std::int64_t Left = FFileSize - FBufferStart;
    const auto Wanted = static_cast<std::size_t>(std::clamp<std::int64_t>(Left, 64, ReadBufferSize));
    if (FBuffer.size() < Wanted)
        FBuffer.resize(Wanted);
    std::uint32_t Got = 0;
    FFile->Read(FBuffer.data(), static_cast<std::uint32_t>(FBuffer.size()), Got);
    FBufferEnd = Got;
    return Got > 0;
}

std::uint32_t TTreeReader::ReadInto(void* Destination, std::uint32_t Count) {
    auto* Out = static_cast<unsigned char*>(Destination);
    std::uint32_t Done = 0;
    while (Done < Count) {
        if (FBufferPos == FBufferEnd && !FillBuffer())
            break;
        std::size_t Piece = std::min<std::size_t>(Count - Done, FBufferEnd - FBufferPos);
        std::memcpy(Out + Done, FBuffer.data() + FBufferPos, Piece);
        FBufferPos += Piece;
        Done += static_cast<std::uint32_t>(Piece);
    }
    return Done;
}

bool TTreeReader::ReadBuffer(void* Destination, std::uint32_t Count) {
    if (!FFile) {
        DoMessage(mkError, Format(str::ShortRead, {0u, Count, 0u}));
        return false;
    }
    std::uint32_t Done = ReadInto(Destination, Count);
    if (Done == Count)
        return true;
    DoMessage(mkError, Format(str::ShortRead, {Done, Count, FFile->LastError()}));
    return false;
}

bool TTreeReader::ReadString(std::string& S) {
    S.clear();
    FLastStringCount = 0;
    std::uint32_t N = 0;
    if (!ReadBuffer(&N, sizeof N)) {
        DoMessage(mkError, str::StringLengthFailed);
        return false;
    }
    FLastStringCount = N;
    if (N == 0)
        return true;
    // A count beyond the end of the file cannot be met: read what is left and
    // report the short read without reserving the count.
    std::int64_t Left = std::max<std::int64_t>(0, FFileSize - Position());
    if (static_cast<std::int64_t>(N) > Left) {
        S.resize(static_cast<std::size_t>(Left));
        std::uint32_t Done = ReadInto(S.data(), static_cast<std::uint32_t>(Left));
        S.resize(Done);
        DoMessage(mkError, Format(str::ShortRead, {Done, N, FFile->LastError()}));
        DoMessage(mkError, str::StringDataFailed);
        return false;
    }
    S.resize(N);
    if (!ReadBuffer(S.data(), N)) {
        DoMessage(mkError, str::StringDataFailed);
        return false;
    }
    std::uint8_t Terminator = 0;
    if (!ReadBuffer(&Terminator, 1)) {
        DoMessage(mkError, str::StringTerminatorFailed);
        return false;
    }
    if (Terminator != 0) {
        DoMessage(mkError, Format(str::StringTerminatorInvalid, {static_cast<std::uint32_t>(Terminator)}));
        return false;
    }
    return true;
}

bool TTreeReader::ReadFlags(TOlvenPakEntry& Entry) {
    return ReadBuffer(&Entry.Data.Flags, 4);
}

bool TTreeReader::ReadBody(TOlvenPakEntry& Entry) {
    TOlvenPakEntryData& D = Entry.Data;
    if (!ReadString(D.Name))
        return false;
    const bool Directory = Entry.IsDirectory();
    if (!Directory && !ReadBuffer(&D.DataOffset, 8))
        return false;
    if (!ReadBuffer(&D.CreationTime, 8) || !ReadBuffer(&D.LastAccessTime, 8) ||
        !ReadBuffer(&D.LastWriteTime, 8) || !ReadBuffer(&D.Attributes, 4))
        return false;
    if (!Directory) {
        D.ChildCount = 0;
        return ReadBuffer(&D.Encryption, 4) && ReadBuffer(&D.Compression, 4) &&
               ReadBuffer(&D.PackedSize, 4) && ReadBuffer(&D.Size, 4);
    }
    D.DataOffset = 0;
    D.Encryption = D.Compression = D.PackedSize = D.Size = 0;
    return ReadBuffer(&D.ChildCount, 4);
}

void TTreeReader::CheckEntry(const TOlvenPakEntry& Entry) {
    const TOlvenPakEntryData& D = Entry.Data;
    auto Warn = [&](const char* Pattern, std::uint32_t Value) {
        DoMessage(mkWarning, Format(Pattern, {Value, EntryName(FCodePage, D.Name)}));
    };
    if (D.Encryption != 0)
        Warn(str::UnsupportedEntryEncryption, D.Encryption);
    if (D.Compression != 0 && D.Compression != PakCompressionZlib)
        Warn(str::UnsupportedEntryCompression, D.Compression);
    if ((D.Flags & PakFlagPacked) == 0)
        Warn(str::PackedMissing, D.Flags);
    if ((D.Flags & ~PakSupportedFlags) != 0)
        Warn(str::UnsupportedAttributes, D.Flags);
    if ((D.Flags & PakFlagCompressedStream) != 0 && D.Compression != 0)
        Warn(str::CompressedStreamFound, D.Flags);
}

bool TTreeReader::ReadEntry(TOlvenPakEntry& Entry) {
    const bool BodyRead = ReadBody(Entry);
    FTopNameCount = FLastStringCount;
    if (!BodyRead)
        return false;
    if (!Entry.IsDirectory()) {
        CheckEntry(Entry);
        return true;
    }
    // Depth-first without recursion. Each frame is a directory whose children
    // are still being read; every frame but the first owns its directory until
    // it is complete and handed to its parent, so a failure drops exactly the
    // unfinished subtrees.
    struct TFrame {
        TOlvenPakEntry* Dir;
        std::unique_ptr<TOlvenPakEntry> Owned;
        std::uint32_t Remaining;
    };
    std::vector<TFrame> Stack;
    Stack.push_back({&Entry, nullptr, Entry.Data.ChildCount});
    for (;;) {
        if (Stack.back().Remaining == 0) {
            CheckEntry(*Stack.back().Dir);
            if (Stack.size() == 1)
                return true;
            std::unique_ptr<TOlvenPakEntry> Done = std::move(Stack.back().Owned);
            Stack.pop_back();
            Stack.back().Dir->AddChild(std::move(Done));
            --Stack.back().Remaining;
            continue;
        }
        auto Child = std::make_unique<TOlvenPakEntry>();
        if (!ReadFlags(*Child) || !ReadBody(*Child))
            return false;
        if (Child->IsDirectory()) {
            TOlvenPakEntry* Dir = Child.get();
            Stack.push_back({Dir, std::move(Child), Dir->Data.ChildCount});
        } else {
            CheckEntry(*Child);
            Stack.back().Dir->AddChild(std::move(Child));
            --Stack.back().Remaining;
        }
    }
}

} // namespace

void TOlvenPakVolume::Open(const std::string& FileName) {
    Close();
    FHeader = TOlvenPakHeader{};
    TErrorCode Error = 0;
    FFile = FFileSystem.OpenRead(FileName, Error);
    if (!FFile) {
        DoMessage(mkError, Format(str::OpenFailed, {Error}));
        return;
    }
    TTreeReader Reader(FFile, OnMessage, CodePage);
    const std::int64_t FileSize = Reader.FileSize();

    auto Fail = [&](const char* Pattern, std::uint32_t Value) {
        DoMessage(mkError, Format(Pattern, {Value}));
        Close();
    };
    auto Halves = [](std::int64_t Value) {
        auto Bits = static_cast<std::uint64_t>(Value);
        return std::pair<std::uint32_t, std::uint32_t>(static_cast<std::uint32_t>(Bits),
                                                       static_cast<std::uint32_t>(Bits >> 32));
    };
    auto Offset = [&](const char* Pattern, std::int64_t Value) {
        auto [Low, High] = Halves(Value);
        return Format(Pattern, {Low, High});
    };

    // The header, like every field of the tree below, is copied from the
    // file as it lies: its little-endian integers are the host's own only on
    // a little-endian host (the static_assert above).
    TOlvenPakHeader H{};
    if (!Reader.ReadBuffer(&H, sizeof H)) {
        Fail(str::HeaderReadFailed, FFile->LastError());
        return;
    }
    FHeader = H;
    if (H.Version != PakVersion)
        return Fail(str::UnsupportedVersion, H.Version);
    if (H.Product != PakProduct)
        return Fail(str::UnsupportedProduct, H.Product);
    if (H.Revision != PakRevision)
        DoMessage(mkWarning, Format(str::UnexpectedRevision, {H.Revision}));
    if (H.Encryption != 0)
        return Fail(str::UnsupportedVolumeEncryption, H.Encryption);
    if (H.Compression >= PakVolumeCompressionCount)
        return Fail(str::UnsupportedVolumeCompression, H.Compression);
    if (H.DataOffset != PakHeaderSize)
        DoMessage(mkWarning, Offset(str::UnexpectedDataOffset, H.DataOffset));
    if (H.FoldersOffset < PakHeaderSize || H.FoldersOffset > FileSize) {
        DoMessage(mkError, Offset(str::InvalidFoldersOffset, H.FoldersOffset));
        Close();
        return;
    }
    if (H.VolumeOffset <= H.FoldersOffset) {
        DoMessage(mkError, Offset(str::InvalidVolumeOffset, H.VolumeOffset));
        Close();
        return;
    }
    if (H.VolumeOffset != FileSize)
        DoMessage(mkWarning, Offset(str::UnexpectedVolumeOffset, H.VolumeOffset));
    if (!Reader.SeekTo(H.FoldersOffset))
        return Fail(str::SeekRootFailed, FFile->LastError());

    FRoot.Data.Flags = PakRootFlags;
    Reader.ReadEntry(FRoot);
    // A root whose name count is not 0 is named even when its text was cut short.
    if (!FRoot.Data.Name.empty() || Reader.TopNameCount() != 0) {
        DoMessage(mkError, str::RootNamed);
        Close();
    }
}

} // namespace olven
