// Random access into zlib entries and the mount's reader: the bytes equal the
// content at any offset, from several threads at once; a read never inflates
// from the entry's start once a checkpoint lies before it; damage gives
// extraction's texts; the cache stays within its budget.
#include "Inflate.h"
#include "MountReader.h"
#include "RandomInflate.h"
#include "Strings.h"
#include "VolumeBuilder.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <future>
#include <map>
#include <mutex>
#include <random>
#include <thread>

namespace olven::test {
namespace {

// A file in memory that counts the bytes it hands out.
class TMemoryFile final : public TPositionalFile {
public:
    explicit TMemoryFile(std::string Bytes) : FBytes(std::move(Bytes)) {}
    // A negative offset fails; an offset at the end succeeds with Delivered 0. A read across the
    // end is cut: of 10 bytes, a request for 8 at offset 6 delivers 4.
    bool ReadAt(void* Buffer, std::uint32_t Count, std::int64_t Offset, std::uint32_t& Delivered) override {
        Delivered = 0;
        if (Offset < 0)
            return false;
        if (static_cast<std::uint64_t>(Offset) < FBytes.size())
            Delivered = static_cast<std::uint32_t>(std::min<std::uint64_t>(Count, FBytes.size() - Offset));
        std::memcpy(Buffer, FBytes.data() + Offset, Delivered);
        // Counts what was delivered and not what was asked for, so the tests can compare the sum
        // with the size of the packed stream.
        FRead += Delivered;
        return true;
    }
    std::uint64_t BytesRead() const { return FRead; }
    std::string& Bytes() { return FBytes; }

private:
    std::string FBytes;
    // Atomic, because cursors on several threads read through one file object.
    std::atomic<std::uint64_t> FRead{0};
};

// Text-like content: compresses well, in many small deflate blocks.
std::string Content(std::size_t Size, std::uint32_t Seed) {
    static const char* const Words[] = {"olven ",  "pak ", "volume ",     "entry ", "stream ", "block ",
                                        "window ", "\n",   "checkpoint ", "42 ",    "zlib "};
    // The generator is seeded, so the same Size and Seed give the same text on each run and a
    // failure can be repeated.
    std::mt19937 Random(Seed);
    std::string Out;
    // The last round starts at most one byte short of Size and adds at most 12 bytes, the 11 of
    // "checkpoint " and a letter, so 16 spare bytes save a reallocation. The resize below cuts the
    // excess.
    Out.reserve(Size + 16);
    while (Out.size() < Size) {
        Out += Words[Random() % std::size(Words)];
        if (Random() % 7 == 0)
            Out += static_cast<char>('A' + Random() % 26);
    }
    Out.resize(Size);
    return Out;
}

// The volume as the copier reads it, from a position on.
class TMemoryRead final : public TReadFile {
public:
    // Keeps a reference to the bytes and no copy, so the string must outlive this object.
    TMemoryRead(const std::string& Bytes, std::int64_t Position) : FBytes(Bytes), FPosition(Position) {}
    bool Read(void* Buffer, std::uint32_t Count, std::uint32_t& Delivered) override {
        const std::uint64_t At = static_cast<std::uint64_t>(FPosition);
        // At the end the read still succeeds with Delivered 0; the caller learns of the end from
        // the count and not from a failure.
        Delivered = At < FBytes.size()
                        ? static_cast<std::uint32_t>(std::min<std::uint64_t>(Count, FBytes.size() - At))
                        : 0;
        std::memcpy(Buffer, FBytes.data() + At, Delivered);
        FPosition += Delivered;
        return true;
    }
    bool Seek(std::int64_t Position) override {
        FPosition = Position;
        return true;
    }
    std::int64_t Size() override { return static_cast<std::int64_t>(FBytes.size()); }
    TErrorCode LastError() const override { return 0; }

private:
    const std::string& FBytes;
    std::int64_t FPosition;
};

constexpr std::int64_t Prefix = 1000; // bytes before the stream in the file
// Given to the indexes and readers below as the distance between checkpoints, in bytes of inflated
// output.
constexpr std::uint32_t Span = 64 * 1024;

// The order of the members matters: they are initialised as declared, Packed from Text and File
// from Packed, so moving one above its source would read a string not yet made.
struct Stream {
    explicit Stream(std::size_t Size, std::uint32_t Seed = 1)
        : Text(Content(Size, Seed)), Packed(Deflate(Text, 6)), File(std::string(Prefix, 'p') + Packed) {}
    std::string Text;
    std::string Packed;
    TMemoryFile File;
};

TEST(RandomInflateTest, RandomReadsFromSeveralThreadsEqualTheContent) {
    Stream S(3 << 20);
    // One index serves all threads while each has its own cursor, so a checkpoint recorded by one
    // thread may be used by another that is reading elsewhere.
    auto Index = std::make_shared<TInflateIndex>(Prefix, static_cast<std::uint32_t>(S.Text.size()), Span);
    std::atomic<int> Wrong{0};
    std::vector<std::thread> Threads;
    for (int T = 0; T < 6; ++T)
        Threads.emplace_back([&, T] {
            TInflateCursor Cursor(S.File, Index);
            // The thread number is the seed: the threads read different places, yet each repeats
            // its own sequence from run to run.
            std::mt19937 Random(static_cast<std::uint32_t>(T));
            std::string Buffer;
            for (int I = 0; I < 150; ++I) {
                const std::uint32_t Offset = Random() % S.Text.size();
                // Offset is below the size, so at least one byte is left and Count is never 0;
                // near the end it is cut to what remains.
                const std::uint32_t Count =
                    std::min<std::uint32_t>(1 + Random() % 200000, S.Text.size() - Offset);
                // Overwrites the last read's bytes, so that data left in the buffer cannot pass
                // for the new range.
                Buffer.assign(Count, '\0');
                Cursor.Read(Buffer.data(), Count, Offset);
                if (Buffer != S.Text.substr(Offset, Count))
                    ++Wrong;
            }
        });
    for (std::thread& T : Threads)
        T.join();
    EXPECT_EQ(Wrong, 0);
    // One at the first block end a span past the last: a block may be longer
    // than a span.
    EXPECT_GE(Index->Checkpoints(), S.Text.size() / Span / 4);
    EXPECT_LE(Index->Checkpoints(), S.Text.size() / Span);
}

TEST(RandomInflateTest, AReadInflatesNoMoreThanASpanBeforeItsBytes) {
    Stream S(4 << 20);
    auto Index = std::make_shared<TInflateIndex>(Prefix, static_cast<std::uint32_t>(S.Text.size()), Span);
    // This pass must come before the random reads below: by going through the whole stream it
    // fills the shared index with the checkpoints they rely on.
    TInflateCursor Sequential(S.File, Index);
    std::string Buffer(4096, '\0');
    for (std::uint32_t Offset = 0; Offset < S.Text.size(); Offset += 4096)
        Sequential.Read(Buffer.data(), std::min<std::uint32_t>(4096, S.Text.size() - Offset), Offset);
    // A sequential reader takes every input byte once (and a piece ahead).
    EXPECT_LE(S.File.BytesRead(), S.Packed.size() + InflateInputSize);

    // A new cursor has no position of its own to go on from, so what keeps its reads short is the
    // index the first cursor filled.
    TInflateCursor Random(S.File, Index);
    // The offsets jump forward and back, so a cursor that could merely read on would have to begin
    // again. The last read ends at 4194096, still inside the 4194304 bytes.
    for (std::uint32_t Offset : {3000000u, 100u, 4000000u, 2000000u, 4194000u}) {
        // The counter runs on for the life of the file, so the cost of one read is the difference
        // around it.
        const std::uint64_t Before = S.File.BytesRead();
        Random.Read(Buffer.data(), 96, Offset);
        // The buffer is 4096 bytes long and still holds older data behind the first 96, so just
        // those are compared.
        EXPECT_EQ(Buffer.substr(0, 96), S.Text.substr(Offset, 96)) << Offset;
        // At most a span of output and one input piece: the stream compresses
        // to well under a quarter, so far less than the whole stream.
        EXPECT_LE(S.File.BytesRead() - Before, Span / 2 + 2 * InflateInputSize) << Offset;
    }
}

// The text extraction's copier reports for the same stream and size.
std::string ExtractionText(const std::string& FileBytes, std::int64_t Offset, std::uint32_t Size) {
    struct TSource final : TReadFile {
        TMemoryFile& File;
        std::int64_t Position;
        TSource(TMemoryFile& F, std::int64_t P) : File(F), Position(P) {}
        bool Read(void* Buffer, std::uint32_t Count, std::uint32_t& Delivered) override {
            const bool Ok = File.ReadAt(Buffer, Count, Position, Delivered);
            Position += Delivered;
            return Ok;
        }
        bool Seek(std::int64_t P) override { return (Position = P) >= 0; }
        std::int64_t Size() override { return -1; }
        TErrorCode LastError() const override { return 0; }
    };
    struct TSink final : TWriteFile {
        bool Write(const void*, std::uint32_t) override { return true; }
        bool Close() override { return true; }
    };
    TMemoryFile File(FileBytes);
    TSource Source(File, Offset);
    TSink Sink;
    TEntryCopier Copier;
    Copier.SetStrict(false);
    try {
        Copier.Inflate(Source, Sink, Size);
    } catch (const EExtractError& E) {
        return E.what();
    }
    return {};
}

TEST(RandomInflateTest, DamageGivesExtractionsTextAndTheCursorRecovers) {
    const std::string Text = Content(1 << 20, 7);
    const std::string Packed = Deflate(Text, 6);
    std::string Corrupt = Packed;
    // XOR with a value other than 0 changes every one of the 64 bytes, so the damage does not
    // depend on what the stream held there.
    for (std::size_t I = Packed.size() / 2; I < Packed.size() / 2 + 64; ++I)
        Corrupt[I] = static_cast<char>(Corrupt[I] ^ 0x5A);
    struct TCase {
        const char* What;
        std::string FileBytes;
        std::int64_t Offset;
        std::uint32_t Size;
        const char* Expected;
    };
    const std::uint32_t Size = static_cast<std::uint32_t>(Text.size());
    // The rows set apart bytes that are wrong, which give the data error, and bytes that run out
    // or cannot be reached, which give the read error. Asking for Size + 10 from an intact stream
    // belongs to the second kind.
    const TCase Cases[] = {
        {"corrupt in the middle", Corrupt, 0, Size, str::ZlibDataError},
        {"cut short", Packed.substr(0, Packed.size() / 2), 0, Size, str::StreamReadError},
        {"Size beyond the stream's end", Packed, 0, Size + 10, str::StreamReadError},
        {"offset outside the file", Packed, static_cast<std::int64_t>(Packed.size()) + 5, Size,
         str::StreamReadError},
        {"offset before the file", Packed, -4, Size, str::StreamReadError},
        {"no zlib header", "x" + Packed, 0, Size, str::ZlibDataError},
    };
    for (const TCase& C : Cases) {
        SCOPED_TRACE(C.What);
        // Extraction is asked first, so the text expected of the cursor is known to be the one
        // extraction gives and not just what the table says.
        ASSERT_EQ(ExtractionText(C.FileBytes, C.Offset, C.Size), C.Expected);
        TMemoryFile File(C.FileBytes);
        auto Index = std::make_shared<TInflateIndex>(C.Offset, C.Size, Span);
        TInflateCursor Cursor(File, Index);
        std::string Buffer(C.Size, '\0');
        try {
            // Reading the whole size in one call is sure to reach the damage, wherever in the
            // stream it lies.
            Cursor.Read(Buffer.data(), C.Size, 0);
            ADD_FAILURE() << "no error";
        } catch (const EExtractError& E) {
            EXPECT_STREQ(E.what(), C.Expected);
        }
    }
    // What lies before the damage still reads, after the failure too.
    TMemoryFile File(Corrupt);
    auto Index = std::make_shared<TInflateIndex>(0, Size, Span);
    TInflateCursor Cursor(File, Index);
    std::string Buffer(Size, '\0');
    EXPECT_THROW(Cursor.Read(Buffer.data(), Size, 0), EExtractError);
    // The same cursor goes on after it has thrown, so a failed read must not leave it unusable.
    // Bytes 5000 to 5999 lie far before the damage, which begins halfway through the packed
    // stream.
    Cursor.Read(Buffer.data(), 1000, 5000);
    EXPECT_EQ(Buffer.substr(0, 1000), Text.substr(5000, 1000));
}

// Callers pass the present end of the file's bytes as Offset and append the packed bytes
// afterwards; the other order would make the entry point behind its data.
TOlvenPakEntry& AddFile(TOlvenPakEntry& Root, std::int64_t Offset, const std::string& Packed,
                        std::uint32_t Size, bool Compressed) {
    auto Entry = std::make_unique<TOlvenPakEntry>();
    Entry->Data.DataOffset = Offset;
    Entry->Data.PackedSize = static_cast<std::uint32_t>(Packed.size());
    Entry->Data.Size = Size;
    Entry->Data.Compression = Compressed ? PakCompressionZlib : 0;
    // Taken before the move, which leaves the pointer empty. The entry itself stays where it is
    // and belongs to Root from then on, so the reference is good as long as Root keeps it.
    TOlvenPakEntry& Added = *Entry;
    Root.AddChild(std::move(Entry));
    return Added;
}

// Small zlib entries are inflated once and kept within the budget; a large
// one goes through cursors; stored bytes come straight from the file; a
// damaged entry fails its reads and says so once, the others still read.
TEST(MountReaderTest, ServesEveryKindOfEntryWithinTheBudget) {
    std::string FileBytes(16, 'h');
    std::vector<std::string> Texts;
    TOlvenPakEntry Root;
    std::vector<TOlvenPakEntry*> Small;
    for (std::uint32_t I = 0; I < 40; ++I) {
        // The sizes run from 50000 to 89000 bytes, each below the limit for whole entries.
        // Together they come to 2780000, more than the budget of 2097152, so the cache has to drop
        // some.
        Texts.push_back(Content(50000 + I * 1000, I));
        const std::string Packed = Deflate(Texts.back(), 6);
        Small.push_back(&AddFile(Root, static_cast<std::int64_t>(FileBytes.size()), Packed,
                                 static_cast<std::uint32_t>(Texts.back().size()), true));
        FileBytes += Packed;
    }
    const std::string Large = Content(3 << 20, 99);
    const std::string LargePacked = Deflate(Large, 6);
    TOlvenPakEntry& LargeEntry = AddFile(Root, static_cast<std::int64_t>(FileBytes.size()), LargePacked,
                                         static_cast<std::uint32_t>(Large.size()), true);
    FileBytes += LargePacked;
    TOlvenPakEntry& Stored =
        AddFile(Root, static_cast<std::int64_t>(FileBytes.size()), "raw bytes", 9, false);
    FileBytes += "raw bytes";
    std::string Broken = Deflate(Content(50000, 5), 6);
    for (std::size_t I = Broken.size() / 2; I < Broken.size() / 2 + 64; ++I)
        Broken[I] = static_cast<char>(Broken[I] ^ 0x5A);
    // Makes sure that these flipped bytes really lead to the data error, on which the message
    // expected below depends.
    ASSERT_EQ(ExtractionText(Broken, 0, 50000), str::ZlibDataError);
    TOlvenPakEntry& Damaged = AddFile(Root, static_cast<std::int64_t>(FileBytes.size()), Broken, 50000, true);
    FileBytes += Broken;

    // The file takes a copy of the bytes, so it has to be made after the last entry has been
    // appended.
    TMemoryFile File(FileBytes);
    std::vector<std::string> Messages;
    std::mutex MessagesMutex;
    const std::size_t Budget = 2 << 20;
    TMountReader Reader(
        File, Budget,
        [&](int Kind, const std::string& Text) {
            std::lock_guard<std::mutex> Lock(MessagesMutex);
            Messages.push_back(std::to_string(Kind) + ":" + Text);
        },
        Span);
    // A sixteenth of 2 MiB is 131072 bytes: the 40 small entries are below it, and the one of 3
    // MiB is above.
    ASSERT_EQ(Reader.WholeEntryLimit(), Budget / 16);

    std::string Buffer(200000, '\0');
    // Reads in steps of 65536 until a read gives 0, the end, or less, a failure. An entry of 89000
    // bytes takes reads of 65536 and 23464 and then one of 0.
    auto ReadAll = [&](TOlvenPakEntry& Entry, const std::string& Path) {
        auto Open = Reader.Open(Entry, Path);
        std::string Out;
        for (std::uint64_t Offset = 0;; Offset += 65536) {
            const std::int64_t Got = Reader.Read(*Open, Buffer.data(), 65536, Offset);
            if (Got <= 0)
                return Got < 0 ? std::string("<failed>") : Out;
            Out.append(Buffer.data(), static_cast<std::size_t>(Got));
        }
    };
    for (std::size_t I = 0; I < Small.size(); ++I) {
        ASSERT_LE(Small[I]->Data.Size, Reader.WholeEntryLimit());
        EXPECT_EQ(ReadAll(*Small[I], "s"), Texts[I]) << I;
    }
    EXPECT_LE(Reader.Cache().Held(), Budget);
    // The last ones read are still held: reading one again costs no reads.
    const std::uint64_t Before = File.BytesRead();
    EXPECT_EQ(ReadAll(*Small.back(), "s"), Texts.back());
    EXPECT_EQ(File.BytesRead(), Before);

    EXPECT_EQ(ReadAll(LargeEntry, "large"), Large);
    EXPECT_EQ(ReadAll(Stored, "stored"), "raw bytes");
    // Read twice on purpose: both must fail, yet the comparison of Messages below allows a single
    // message for the two.
    EXPECT_EQ(ReadAll(Damaged, "dir/damaged.txt"), "<failed>");
    EXPECT_EQ(ReadAll(Damaged, "dir/damaged.txt"), "<failed>");
    EXPECT_EQ(ReadAll(Stored, "stored"), "raw bytes");
    EXPECT_EQ(Messages, (std::vector<std::string>{"1:Cannot read file \"dir/damaged.txt\". data error"}));

    // Stored bytes that lie past the file's end.
    TOlvenPakEntry& Outside = AddFile(Root, static_cast<std::int64_t>(FileBytes.size()) - 4, "", 10, false);
    EXPECT_EQ(ReadAll(Outside, "outside"), "<failed>");
    EXPECT_EQ(Messages.back(), "1:Cannot read file \"outside\". Stream read error");
}

// A large entry read at random is inflated whole once, on the worker, where
// half the budget has room for it, and every read after comes from memory;
// where it has none the checkpoints serve. A damaged one inflated whole
// gives no byte past what extraction writes of it. Several threads read at
// once.
TEST(MountReaderTest, LargeEntryReadAtRandomIsInflatedWholeOnce) {
    const std::string Text = Content(3 << 20, 7);
    std::string Broken = Deflate(Content(3 << 20, 8), 6);
    for (std::size_t I = Broken.size() * 2 / 3; I < Broken.size() * 2 / 3 + 64; ++I)
        Broken[I] = static_cast<char>(Broken[I] ^ 0x5A);
    TOlvenPakEntry Root;
    std::string FileBytes(Prefix, 'p');
    const std::string Packed = Deflate(Text, 6);
    TOlvenPakEntry& Large = AddFile(Root, Prefix, Packed, static_cast<std::uint32_t>(Text.size()), true);
    FileBytes += Packed;
    TOlvenPakEntry& Damaged =
        AddFile(Root, static_cast<std::int64_t>(FileBytes.size()), Broken, 3 << 20, true);
    FileBytes += Broken;
    std::string Written; // what extraction writes of the damaged entry
    {
        TEntryCopier Copier;
        TMemoryRead Source(FileBytes, Damaged.Data.DataOffset);
        TStringWriteFile Target(Written);
        EXPECT_THROW(Copier.Inflate(Source, Target, Damaged.Data.Size), EExtractError);
    }
    ASSERT_GT(Written.size(), 0u);

    for (const std::size_t Budget : {std::size_t{16} << 20, std::size_t{4} << 20}) {
        SCOPED_TRACE("budget " + std::to_string(Budget));
        const bool Fits = Large.Data.Size <= Budget / 2;
        TMemoryFile File(FileBytes);
        TMountReader Reader(File, Budget, nullptr, Span);
        ASSERT_GT(Large.Data.Size, Reader.WholeEntryLimit());
        std::atomic<int> Wrong{0};
        auto ReadAtRandom = [&](TOlvenPakEntry& Entry, const std::string& Expected, std::uint32_t Seed) {
            auto Open = Reader.Open(Entry, "f");
            std::mt19937 Random(Seed);
            std::string Buffer(4096, '\0');
            for (int I = 0; I < 300; ++I) {
                const std::uint64_t Offset = Random() % (Entry.Data.Size - 4096);
                const std::int64_t Got = Reader.Read(*Open, Buffer.data(), 4096, Offset);
                const bool Inside = Offset + 4096 <= Expected.size();
                if (Inside ? Got != 4096 || Expected.compare(Offset, 4096, Buffer) != 0 : Got != -1)
                    ++Wrong;
            }
        };
        std::vector<std::thread> Threads;
        for (std::uint32_t T = 0; T < 4; ++T)
            Threads.emplace_back([&, T] { ReadAtRandom(Large, Text, T); });
        for (std::thread& T : Threads)
            T.join();
        EXPECT_EQ(Wrong, 0);
        const std::uint64_t Inflated = File.BytesRead();
        if (Fits) {
            // One pass over the stream, whatever the threads asked.
            EXPECT_LT(Inflated, Packed.size() + 4 * InflateInputSize);
            EXPECT_GE(Reader.Cache().Held(), Large.Data.Size);
        } else {
            EXPECT_LT(Reader.Cache().Held(), Large.Data.Size);
        }
        ReadAtRandom(Large, Text, 9);
        if (Fits) {
            EXPECT_EQ(File.BytesRead(), Inflated);
            ReadAtRandom(Damaged, Written, 11);
        }
        EXPECT_EQ(Wrong, 0);
        EXPECT_LE(Reader.Cache().Peak(), Budget);
        EXPECT_EQ(Reader.Cache().Leased(), 0u);
    }
}

// The volume with a gate: a read that reaches past Gate waits until the
// gate opens.
class TGatedFile final : public TPositionalFile {
public:
    TGatedFile(const std::string& Bytes, std::uint64_t Gate) : FBytes(Bytes), FGate(Gate) {}
    bool ReadAt(void* Buffer, std::uint32_t Count, std::int64_t Offset, std::uint32_t& Delivered) override {
        if (static_cast<std::uint64_t>(Offset) + Count > FGate) {
            std::unique_lock<std::mutex> Lock(FMutex);
            FWaits = true;
            FChanged.notify_all();
            FChanged.wait(Lock, [&] { return FOpen; });
        }
        return FBytes.ReadAt(Buffer, Count, Offset, Delivered);
    }
    void WaitUntilReached() {
        std::unique_lock<std::mutex> Lock(FMutex);
        FChanged.wait(Lock, [&] { return FWaits; });
    }
    void Open() {
        {
            std::lock_guard<std::mutex> Lock(FMutex);
            FOpen = true;
        }
        FChanged.notify_all();
    }
    std::uint64_t BytesRead() const { return FBytes.BytesRead(); }

private:
    TMemoryFile FBytes;
    const std::uint64_t FGate;
    std::mutex FMutex;
    std::condition_variable FChanged;
    bool FWaits = false, FOpen = false;
};

// A large entry opened where the budget has room starts being inflated
// whole at once, and reads take its bytes as they come, in order or not,
// without waiting for the rest. Once its only open file closes, an inflate
// not done stops, and nothing of it stays held: opened again, the entry is
// inflated anew and reads right everywhere.
TEST(MountReaderTest, AWholeInflateServesItsBytesAsTheyComeAndStopsWithItsLastFile) {
    const std::string Text = Content(3 << 20, 12);
    const std::string Packed = Deflate(Text, 6);
    TOlvenPakEntry Root;
    TOlvenPakEntry& Large = AddFile(Root, Prefix, Packed, static_cast<std::uint32_t>(Text.size()), true);
    TGatedFile File(std::string(Prefix, 'p') + Packed, Prefix + Packed.size() / 2);
    const std::size_t Budget = std::size_t{16} << 20;
    TMountReader Reader(File, Budget, nullptr, Span);
    ASSERT_GT(Large.Data.Size, Reader.WholeEntryLimit());

    auto Open = Reader.Open(Large, "large");
    File.WaitUntilReached();
    // Bytes before the gate's share of the output: the first ones, in
    // order, and some further on.
    std::string Buffer(4096, '\0');
    for (const std::uint64_t Offset : {0u, 4096u, 700000u, 20000u}) {
        auto Read =
            std::async(std::launch::async, [&] { return Reader.Read(*Open, Buffer.data(), 4096, Offset); });
        if (Read.wait_for(std::chrono::seconds(30)) != std::future_status::ready) {
            File.Open();
            FAIL() << "the read at " << Offset << " waits for the whole entry";
        }
        EXPECT_EQ(Read.get(), 4096);
        EXPECT_EQ(Buffer, Text.substr(Offset, 4096)) << Offset;
    }
    EXPECT_GE(Reader.Cache().Held(), Large.Data.Size);

    // The file closes while the inflate waits at the gate: it stops there.
    std::atomic<bool> Closing{false};
    std::thread Closer([&] {
        Closing = true;
        Open.reset();
    });
    while (!Closing)
        std::this_thread::yield();
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    File.Open();
    Closer.join();
    EXPECT_EQ(Reader.Cache().Held(), 0u);
    EXPECT_EQ(Reader.Cache().Leased(), 0u);
    EXPECT_LT(File.BytesRead(), Packed.size());

    Open = Reader.Open(Large, "large");
    std::mt19937 Random(5);
    for (int I = 0; I < 100; ++I) {
        const std::uint64_t Offset = Random() % (Large.Data.Size - 4096);
        ASSERT_EQ(Reader.Read(*Open, Buffer.data(), 4096, Offset), 4096);
        EXPECT_EQ(Buffer, Text.substr(Offset, 4096)) << Offset;
    }
    Open.reset();
    EXPECT_LE(Reader.Cache().Peak(), Budget);
    EXPECT_EQ(Reader.Cache().Leased(), 0u);
}

// Several threads on one open file of a large entry, as the kernel's
// readers share a file handle.
TEST(MountReaderTest, ThreadsSharingOneOpenFileReadTheContent) {
    const std::string Text = Content(6 << 20, 3);
    const std::string Packed = Deflate(Text, 6);
    TOlvenPakEntry Root;
    TOlvenPakEntry& Entry = AddFile(Root, 0, Packed, static_cast<std::uint32_t>(Text.size()), true);
    TMemoryFile File(Packed);
    // With a budget of 0 there is no room to hold anything, and the reads must still be served.
    TMountReader Reader(File, 0, nullptr, Span);
    // Opened once and shared by the eight threads, so their reads at unrelated offsets meet on the
    // same open file.
    auto Open = Reader.Open(Entry, "big");
    std::atomic<int> Wrong{0};
    std::vector<std::thread> Threads;
    for (int T = 0; T < 8; ++T)
        Threads.emplace_back([&, T] {
            std::mt19937 Random(static_cast<std::uint32_t>(100 + T));
            std::string Buffer(131072, '\0');
            for (int I = 0; I < 100; ++I) {
                // Reaches up to 999 bytes past the end, where the read must give 0 bytes and not
                // an error.
                const std::uint64_t Offset = Random() % (Text.size() + 1000);
                const std::uint32_t Count = 1 + Random() % 131072;
                const std::int64_t Got = Reader.Read(*Open, Buffer.data(), Count, Offset);
                // The test of Offset is needed because substr throws for a start past the end; a
                // count that runs over the end it cuts by itself.
                const std::string Expected =
                    Offset < Text.size() ? Text.substr(Offset, Count) : std::string();
                if (Got != static_cast<std::int64_t>(Expected.size()) ||
                    Buffer.compare(0, Expected.size(), Expected) != 0)
                    ++Wrong;
            }
        });
    for (std::thread& T : Threads)
        T.join();
    EXPECT_EQ(Wrong, 0);
}

// A reader in order is served by the read-ahead through an entry several
// times the size of what it holds, with reads of sizes that meet its end at
// every turn: each byte as extraction writes it.
TEST(MountReaderTest, TheReadAheadServesAReaderInOrderPastWhatItHolds) {
    const std::string Text = Content(3 * ReadAheadBytes + 12345, 7);
    const std::string Packed = Deflate(Text, 1);
    TOlvenPakEntry Root;
    TOlvenPakEntry& Entry = AddFile(Root, 0, Packed, static_cast<std::uint32_t>(Text.size()), true);
    TMemoryFile File(Packed);
    TMountReader Reader(File, 2 * ReadAheadBytes, nullptr, Span);
    ASSERT_GT(Text.size(), Reader.Cache().Budget() / 2); // not inflated whole
    auto Open = Reader.Open(Entry, "large");
    std::string Out, Buffer(MaxMountRead, '\0');
    // A third of the entry in each size of read.
    const std::pair<std::uint32_t, std::size_t> Parts[] = {
        {4096, Text.size() / 3}, {100003, Text.size() / 3 * 2}, {MaxMountRead, Text.size()}};
    for (const auto& [Count, Until] : Parts)
        while (Out.size() < Until) {
            const std::int64_t Got = Reader.Read(*Open, Buffer.data(), Count, Out.size());
            ASSERT_GT(Got, 0) << Out.size();
            Out.append(Buffer.data(), static_cast<std::size_t>(Got));
        }
    EXPECT_TRUE(Out == Text);
}

// Readers in order and at random on many threads, small and large entries,
// one of them damaged: every byte is what extraction writes, and everything
// held for entries (cache, cursors, read-ahead, the reads' own buffers)
// stays within the budget. A budget below what one read needs still serves,
// one read at a time.
TEST(MountReaderTest, EverythingHeldStaysWithinTheBudget) {
    std::string FileBytes(16, 'h');
    TOlvenPakEntry Root;
    struct TFile {
        TOlvenPakEntry* Entry;
        std::string Expected; // what extraction writes
        bool Damaged;
    };
    std::vector<TFile> Files;
    auto Add = [&](std::string Packed, std::uint32_t Size) {
        TOlvenPakEntry& Entry =
            AddFile(Root, static_cast<std::int64_t>(FileBytes.size()), Packed, Size, true);
        FileBytes += Packed;
        Files.push_back(TFile{&Entry, {}, false});
    };
    for (std::uint32_t I = 0; I < 4; ++I) {
        const std::string Text = Content((5 << 20) + I * 100000, 20 + I);
        Add(Deflate(Text, 6), static_cast<std::uint32_t>(Text.size()));
    }
    for (std::uint32_t I = 0; I < 12; ++I) {
        const std::string Text = Content(100000 + I * 20000, 40 + I);
        Add(Deflate(Text, 6), static_cast<std::uint32_t>(Text.size()));
    }
    std::string Broken = Deflate(Content(5 << 20, 60), 6);
    for (std::size_t I = Broken.size() / 2; I < Broken.size() / 2 + 64; ++I)
        Broken[I] = static_cast<char>(Broken[I] ^ 0x5A);
    Add(Broken, 5 << 20);
    TMemoryFile File(FileBytes);
    for (TFile& F : Files) {
        // What extraction writes: its copier, given the entry's start.
        TEntryCopier Copier;
        TMemoryRead Source(FileBytes, F.Entry->Data.DataOffset);
        TStringWriteFile Target(F.Expected);
        try {
            Copier.Inflate(Source, Target, F.Entry->Data.Size);
        } catch (const EExtractError&) {
            F.Damaged = true;
        }
    }
    ASSERT_TRUE(Files.back().Damaged);
    ASSERT_GT(Files.back().Expected.size(), 0u);

    for (const std::size_t Budget : {std::size_t{40} << 20, std::size_t{3} << 20, std::size_t{100000}}) {
        SCOPED_TRACE("budget " + std::to_string(Budget));
        TMountReader Reader(File, Budget, nullptr, Span);
        std::atomic<int> Wrong{0};
        std::vector<std::thread> Threads;
        for (int T = 0; T < 8; ++T)
            Threads.emplace_back([&, T] {
                std::mt19937 Random(static_cast<std::uint32_t>(T));
                for (int Round = 0; Round < 3; ++Round) {
                    std::size_t Which = T % 2 == 1 ? Random() % Files.size() : (T / 2 + Round) % 4;
                    if (T % 2 == 0 && Round == 2)
                        Which = T == 0 ? Files.size() - 1 : 12 + T / 2;
                    const TFile& F = Files[Which];
                    auto Open = Reader.Open(*F.Entry, "f");
                    const std::uint64_t Size = F.Entry->Data.Size;
                    // Even threads go through in order, odd ones at random.
                    std::uint64_t Offset = 0;
                    for (int I = 0; I < 200 && Offset < Size; ++I) {
                        if (T % 2 == 1)
                            Offset = Random() % Size;
                        const std::uint32_t Count = T % 2 == 0 ? 131072 : 1 + Random() % 131072;
                        const TMountReader::TResult R = Reader.Read(*Open, Count, Offset);
                        const std::uint64_t End = std::min<std::uint64_t>(Offset + Count, Size);
                        if (End <= F.Expected.size()) {
                            if (R.Got != static_cast<std::int64_t>(End - Offset) ||
                                F.Expected.compare(Offset, End - Offset, R.Data(), End - Offset) != 0)
                                ++Wrong;
                        } else if (F.Damaged && Offset >= F.Expected.size() + CopyBufferSize && R.Got != -1) {
                            ++Wrong; // past the damaged piece
                        }
                        Offset += Count;
                    }
                }
            });
        for (std::thread& T : Threads)
            T.join();
        EXPECT_EQ(Wrong, 0);
        // One read alone: its buffer, a cursor and an index of 64 checkpoints.
        const std::size_t OneRead = 131072 + TInflateCursor::MemoryBound() + sizeof(TInflateIndex) +
                                    TInflateIndex::MemoryBound(6 << 20, (6 << 20) / 64 + 1);
        EXPECT_LE(Reader.Cache().Peak(), std::max(Budget, OneRead));
        EXPECT_EQ(Reader.Cache().Leased(), 0u);
    }
}

// A damaged entry read in any order and any size gives exactly the bytes
// extraction writes of it, and every read that needs a byte beyond them
// fails, whatever the cache, the read-ahead or the checkpoints hold by then:
// in order (three times over), a first read past the good bytes, at random,
// backwards, the whole entry at once; with budgets that keep it whole, that
// read it through checkpoints, and the smallest the mount takes.
TEST(MountReaderTest, NoReadGivesAByteBeyondWhatExtractionWrites) {
    const std::string Large = Content(12000000, 81);
    const std::string Small = Content(3000000, 82);
    auto WrongCheck = [](std::string Packed) {
        Packed.back() = static_cast<char>(Packed.back() ^ 1);
        return Packed;
    };
    auto CorruptMiddle = [](std::string Packed) {
        for (std::size_t I = Packed.size() / 2; I < Packed.size() / 2 + 64; ++I)
            Packed[I] = static_cast<char>(Packed[I] ^ 0x5A);
        return Packed;
    };
    struct TDamaged {
        const char* What;
        std::string Packed;
        std::uint32_t Size;
        const char* Text; // extraction's
    };
    const TDamaged Cases[] = {
        {"wrong check value, large", WrongCheck(Deflate(Large, 6)), 12000000, str::ZlibDataError},
        {"wrong check value, small", WrongCheck(Deflate(Small, 6)), 3000000, str::ZlibDataError},
        {"damage in the middle", CorruptMiddle(Deflate(Large, 6)), 12000000, str::ZlibDataError},
        {"cut short", Deflate(Large, 6).substr(0, Deflate(Large, 6).size() / 2), 12000000,
         str::StreamReadError},
    };
    struct TRead {
        std::uint64_t Offset;
        std::uint32_t Count;
    };
    for (const TDamaged& C : Cases) {
        SCOPED_TRACE(C.What);
        const std::string FileBytes = std::string(16, 'h') + C.Packed;
        TOlvenPakEntry Root;
        TOlvenPakEntry& Entry = AddFile(Root, 16, C.Packed, C.Size, true);
        std::string Good; // what extraction writes
        {
            TEntryCopier Copier;
            TMemoryRead Source(FileBytes, 16);
            TStringWriteFile Target(Good);
            std::string Problem;
            try {
                Copier.Inflate(Source, Target, C.Size);
            } catch (const EExtractError& E) {
                Problem = E.what();
            }
            ASSERT_EQ(Problem, C.Text);
            ASSERT_LT(Good.size(), C.Size);
        }
        const std::uint64_t Size = C.Size;
        std::map<std::string, std::vector<TRead>> Orders;
        for (int Pass = 0; Pass < 3; ++Pass)
            for (std::uint64_t At = 0; At < Size; At += 131072)
                Orders["in order, three times"].push_back({At, 131072});
        Orders["first past the good bytes"] = {{Good.size() + 4096, 4096}, {Good.size(), 1}, {0, 4096}};
        for (std::uint64_t At = 0; At < Size; At += 131072)
            Orders["first past the good bytes"].push_back({At, 131072});
        std::mt19937 Random(5);
        for (int I = 0; I < 120; ++I)
            Orders["at random"].push_back(
                {Random() % Size, 1 + static_cast<std::uint32_t>(Random() % 262144)});
        for (std::uint64_t End = Size; End > 0; End -= std::min<std::uint64_t>(End, 524288))
            Orders["backwards"].push_back({End - std::min<std::uint64_t>(End, 524288), 524288});
        Orders["whole at once"] = {{0, C.Size}, {0, static_cast<std::uint32_t>(Good.size())}};

        for (const std::size_t Budget : {std::size_t{1} << 30, DefaultMountCacheBytes, std::size_t{8} << 20,
                                         TMountReader::SmallestBudget()}) {
            for (const auto& [Order, Reads] : Orders) {
                SCOPED_TRACE("budget " + std::to_string(Budget) + ", " + Order);
                TMemoryFile File(FileBytes);
                TMountReader Reader(File, Budget, nullptr, Span);
                auto Open = Reader.Open(Entry, "damaged");
                int Wrong = 0;
                for (const TRead& R : Reads) {
                    const TMountReader::TResult Got = Reader.Read(*Open, R.Count, R.Offset);
                    const std::uint64_t End = std::min<std::uint64_t>(R.Offset + R.Count, Size);
                    const bool Whole = End <= Good.size();
                    if (Whole ? Got.Got != static_cast<std::int64_t>(End - R.Offset) ||
                                    Good.compare(R.Offset, End - R.Offset, Got.Data(), End - R.Offset) != 0
                              : Got.Got != -1) {
                        if (++Wrong <= 3)
                            ADD_FAILURE() << "read of " << R.Count << " at " << R.Offset << " gave "
                                          << Got.Got << " (extraction writes " << Good.size() << ")";
                    }
                }
                EXPECT_EQ(Wrong, 0);
            }
        }
    }
}

TEST(EntryCacheTest, DropsTheLeastRecentlyUsedAndKeepsWhatReadersHold) {
    TEntryCache Cache(100);
    auto A = std::make_shared<int>(1);
    Cache.Insert(1, A, 40);
    Cache.Insert(2, std::make_shared<int>(2), 40);
    EXPECT_NE(Cache.Find(1), nullptr); // 1 is now the most recent
    // 40 and 40 are held, and 40 more would make 120 against a budget of 100. The least recently
    // used goes; that is 2, because the Find above renewed 1, and 80 remain.
    Cache.Insert(3, std::make_shared<int>(3), 40);
    EXPECT_EQ(Cache.Find(2), nullptr);
    EXPECT_EQ(*Cache.Find<int>(1), 1);
    EXPECT_EQ(Cache.Held(), 80u);
    Cache.Insert(4, std::make_shared<int>(4), 101); // larger than the budget: not held
    EXPECT_EQ(Cache.Find(4), nullptr);
    // The new value fills the whole budget, so the old 40 of key 1 must be given up and not
    // counted on top, and 3 has to go as well.
    Cache.Insert(1, std::make_shared<int>(5), 100); // replaces, and everything else goes
    EXPECT_EQ(Cache.Held(), 100u);
    EXPECT_EQ(Cache.Find(3), nullptr);
    EXPECT_EQ(*A, 1); // a reader's reference outlives the cache's
}

} // namespace
} // namespace olven::test
