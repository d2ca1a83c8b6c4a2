// What the reader allocates stays within a small multiple of the file's
// size, whatever counts the file claims. This binary replaces the global
// operator new to watch every allocation, so it runs on its own.
#include "Extract.h"
#include "List.h"
#include "MountReader.h"
#include "RandomInflate.h"
#include "ReaderHelpers.h"
#include "VolumeDiff.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <mutex>
#include <new>
#include <random>

namespace {

std::atomic<std::size_t> Live{0};
std::atomic<std::size_t> Peak{0};
std::atomic<std::size_t> Largest{0};
std::atomic<std::size_t> Total{0}; // every allocation's size, freed or not
constexpr std::size_t Header = 16; // keeps the default alignment
// While Limited, Left allocations succeed and every further one fails; with
// FailOnce only the first of them fails (and Limited ends there).
std::atomic<bool> Limited{false};
std::atomic<long> Left{0};
std::atomic<bool> FailOnce{false};

void* Allocate(std::size_t Size) {
    if (Limited.load() && Left.fetch_sub(1) <= 0) {
        if (FailOnce.load())
            Limited = false;
        return nullptr;
    }
    void* Block = std::malloc(Size + Header);
    if (Block == nullptr)
        return nullptr;
    *static_cast<std::size_t*>(Block) = Size;
    Total.fetch_add(Size);
    const std::size_t Now = Live.fetch_add(Size) + Size;
    for (std::size_t P = Peak.load(); Now > P && !Peak.compare_exchange_weak(P, Now);) {
    }
    for (std::size_t L = Largest.load(); Size > L && !Largest.compare_exchange_weak(L, Size);) {
    }
    return static_cast<char*>(Block) + Header;
}

void Release(void* Pointer) noexcept {
    if (Pointer == nullptr)
        return;
    char* Block = static_cast<char*>(Pointer) - Header;
    Live.fetch_sub(*reinterpret_cast<std::size_t*>(Block));
    std::free(Block);
}

} // namespace

void* operator new(std::size_t Size) {
    if (void* P = Allocate(Size))
        return P;
    throw std::bad_alloc();
}
void* operator new[](std::size_t Size) {
    return operator new(Size);
}
void* operator new(std::size_t Size, const std::nothrow_t&) noexcept {
    return Allocate(Size);
}
void* operator new[](std::size_t Size, const std::nothrow_t&) noexcept {
    return Allocate(Size);
}
void operator delete(void* P) noexcept {
    Release(P);
}
void operator delete[](void* P) noexcept {
    Release(P);
}
void operator delete(void* P, std::size_t) noexcept {
    Release(P);
}
void operator delete[](void* P, std::size_t) noexcept {
    Release(P);
}
void operator delete(void* P, const std::nothrow_t&) noexcept {
    Release(P);
}
void operator delete[](void* P, const std::nothrow_t&) noexcept {
    Release(P);
}

using namespace olven;
using namespace olven::test;

namespace {

struct TAllocationCase {
    const char* Name;
    std::function<std::string()> Bytes;
};

void PrintTo(const TAllocationCase& Case, std::ostream* Out) {
    *Out << Case.Name;
}

const TAllocationCase AllocationCases[] = {
    {"HugeNameCount", [] { return Vol().Add(File("f")).Add(File("abc").NameCount(0xFFFFFFF0)).Bytes(); }},
    {"HugeRootNameCount",
     [] {
         Vol V;
         V.Root().NameCount(0xFFFFFFFF);
         return V.Bytes();
     }},
    {"NameCountJustBeyondTheFile",
     [] {
         Vol V;
         V.Add(File("abc").Tag("f"));
         const auto Left = static_cast<std::uint32_t>(V.NaturalSize() - V.NameOffset("f") - 4);
         V.Root() = Dir("").Add(File("abc").NameCount(Left + 1));
         return V.Bytes();
     }},
    {"HugeChildCounts",
     [] {
         Vol V;
         V.Add(Dir("d", {Dir("e").ChildCount(0xFFFFFFFF)}).ChildCount(0xFFFFFFFF));
         V.Root().ChildCount(0xFFFFFFFF);
         return V.Bytes();
     }},
    {"HugeSizes",
     [] { return Vol().Add(File("f").Size(0xFFFFFFFF).PackedSize(0xFFFFFFFF).Compression(2)).Bytes(); }},
    {"DeepNesting", [] { return NestedVolume(100000); }},
    {"DeepNestingCutShort",
     [] {
         std::string B = NestedVolume(100000);
         B.resize(B.size() - 1);
         return B;
     }},
    {"ManyFiles",
     [] {
         Vol V;
         for (int I = 0; I < 20000; ++I)
             V.Add(File(""));
         return V.Bytes();
     }},
    {"ManyShortNames",
     [] {
         Vol V;
         for (int I = 0; I < 20000; ++I)
             V.Add(Dir("n"));
         return V.Bytes();
     }},
};

class ReaderAllocation : public ::testing::TestWithParam<TAllocationCase> {};

TEST_P(ReaderAllocation, StaysWithinASmallMultipleOfTheFileSize) {
    TempDir Dir;
    const std::string Bytes = GetParam().Bytes();
    const std::string Path = Dir.Write("v.pak", Bytes);
    const std::size_t FileSize = Bytes.size();
    {
        TOlvenPakVolume Volume;
        std::size_t Messages = 0;
        Volume.OnMessage = [&](int, const std::string&) { ++Messages; };
        const std::size_t Base = Live.load();
        Peak = Base;
        Largest = 0;
        ASSERT_NO_THROW(Volume.Open(Path));
        const std::size_t Used = Peak.load() - Base;
        // An entry in memory costs at most about six times its smallest
        // record (40 bytes for a nameless directory); the rest is the read
        // buffer, which never exceeds the file by much.
        EXPECT_LE(Used, 8 * FileSize + 64 * 1024) << "file of " << FileSize << " bytes";
        EXPECT_LE(Largest.load(), FileSize + 64 * 1024);
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, ReaderAllocation, ::testing::ValuesIn(AllocationCases),
                         [](const ::testing::TestParamInfo<TAllocationCase>& Info) {
                             return Info.param.Name;
                         });

// Listing keeps one path buffer for the directories being walked: a deep
// chain costs memory in proportion to its names, not to their square.
TEST(ListAllocation, DeepChainStaysLinearInItsNames) {
    TempDir Dir;
    constexpr std::uint32_t Depth = 4000;
    const std::string Name = "abcdefgh";
    TOlvenPakVolume Volume;
    Volume.Open(Dir.Write("deep.pak", NestedVolume(Depth, Name)));
    ASSERT_TRUE(Volume.IsOpen());
    std::FILE* Null = std::fopen("/dev/null", "w");
    ASSERT_NE(Null, nullptr);
    for (bool Json : {true, false}) {
        std::size_t Used = 0;
        {
            cli::TOutput Out(Null);
            const std::size_t Base = Live.load();
            Peak = Base;
            if (Json)
                cli::WriteJsonLines(Volume.Root(), Volume.CodePage, Out);
            else
                cli::WriteTable(Volume.Root(), Volume.CodePage, Out);
            Used = Peak.load() - Base;
        }
        // The longest path is 36,000 bytes; one copy per level would be 72 MB.
        EXPECT_LE(Used, 4u << 20) << (Json ? "json" : "table");
    }
    std::fclose(Null);
}

// Comparing two volumes and extracting one hold and build no path whole for
// each entry: a deep chain costs memory, and copying, in proportion to its
// names, not to their square.
TEST(DepthAllocation, DiffAndExtractOfADeepChainStayLinearInItsNames) {
    TempDir Dir;
    constexpr std::uint32_t Depth = 4000;
    const std::string Name = "abcdefgh";
    const std::string Path = Dir.Write("deep.pak", NestedVolume(Depth, Name));
    TOlvenPakVolume Old, New;
    Old.Open(Path);
    New.Open(Dir.Write("deep2.pak", NestedVolume(Depth, Name)));
    ASSERT_TRUE(Old.IsOpen() && New.IsOpen());
    // The longest path is 36,000 bytes; one copy per entry would be 72 MB.
    {
        const std::size_t Base = Live.load();
        Peak = Base;
        const std::size_t Before = Total.load();
        int Changes = 0;
        DiffVolumes(Old.Root(), Path, New.Root(), Path, TDiffOptions{},
                    [&](const TEntryChange&) { ++Changes; });
        EXPECT_EQ(Changes, 0);
        EXPECT_LE(Peak.load() - Base, 2u << 20);
        EXPECT_LE(Total.load() - Before, 4u << 20);
    }
#ifndef _WIN32 // a path that long cannot be written on Windows
    {
        TExtractor Extractor;
        Extractor.RootPath = Dir / "out";
        Extractor.VolumeFileName = Path;
        Extractor.Threads = 1;
        const std::size_t Before = Total.load();
        Extractor.ExtractEntry(Old.Root());
        EXPECT_LE(Total.load() - Before, 4u << 20);
    }
    // A file at the bottom, made with every folder above it, in order and
    // ahead by the workers (whose threads and buffers take a few MB more).
    TOlvenPakVolume WithFile;
    WithFile.Open(Dir.Write("file.pak", NestedVolume(Depth, Name, "f")));
    ASSERT_TRUE(WithFile.IsOpen());
    for (const unsigned Threads : {1u, 4u}) {
        SCOPED_TRACE(Threads);
        TExtractor Extractor;
        Extractor.RootPath = Dir / ("file" + std::to_string(Threads));
        Extractor.VolumeFileName = Dir / "file.pak";
        Extractor.Threads = Threads;
        const std::size_t Before = Total.load();
        Extractor.ExtractEntry(WithFile.Root());
        EXPECT_LE(Total.load() - Before, 8u << 20);
    }
#endif
}

// Memory that runs out while a volume is read ends Open with std::bad_alloc,
// and the tree read so far is freed on the way out without allocating (a
// destructor that allocated would end the program there). Leaks would show
// under the sanitizer build.
TEST(ReaderOutOfMemory, OpenThrowsAndTheTreeIsFreedWithoutAllocating) {
    Vol Wide;
    for (int I = 0; I < 300; ++I)
        Wide.Add(Dir("d", {File("a", "x"), Dir("e", {File("b")}), File("c")}));
    TempDir Dir;
    for (const std::string& Path :
         {Dir.Write("deep.pak", NestedVolume(20000)), Dir.Write("wide.pak", Wide.Bytes())}) {
        SCOPED_TRACE(Path);
        for (long Budget : {0L, 10L, 300L, 1000L, 100000000L}) {
            TOlvenPakVolume Volume;
            Volume.OnMessage = [](int, const std::string&) {};
            bool Threw = false;
            Left = Budget;
            Limited = true;
            try {
                Volume.Open(Path);
            } catch (const std::bad_alloc&) {
                Threw = true;
            }
            Left = 0;
            Volume.Close();
            Limited = false;
            EXPECT_EQ(Threw, Budget < 100000000L) << Budget;
        }
    }
}

// ------------------------------------------------ the mount's random reads

// A stream in memory, with text that inflates into many blocks.
struct TPackedText final : public TPositionalFile {
    explicit TPackedText(std::size_t Size) {
        std::mt19937 Random(7);
        while (Text.size() < Size)
            Text += std::to_string(Random() % 100000) + (Random() % 5 == 0 ? "\n" : " ");
        Text.resize(Size);
        Packed = Deflate(Text, 6);
    }
    bool ReadAt(void* Buffer, std::uint32_t Count, std::int64_t Offset, std::uint32_t& Delivered) override {
        const std::size_t At = std::min(Packed.size(), static_cast<std::size_t>(Offset));
        Delivered = static_cast<std::uint32_t>(std::min<std::size_t>(Count, Packed.size() - At));
        std::memcpy(Buffer, Packed.data() + At, Delivered);
        return true;
    }
    std::string Text;
    std::string Packed;
};

// An allocation that fails under a read at a random offset, whichever it is
// (zlib's own state and window included), is std::bad_alloc, the mount's
// out of memory: never a damaged entry with zlib's "insufficient memory".
// With memory again, the same cursor reads right.
TEST(MountOutOfMemory, ARandomReadThrowsBadAllocWhereverMemoryRunsOut) {
    TPackedText S(1 << 20);
    auto Index = std::make_shared<TInflateIndex>(0, static_cast<std::uint32_t>(S.Text.size()));
    TInflateCursor Cursor(S, Index);
    std::string Buffer(4096, '\0');
    FailOnce = true;
    for (long Budget = 0; Budget < 6; ++Budget) {
        for (std::uint32_t Offset : {0u, 700000u}) {
            bool Threw = false;
            Left = Budget;
            Limited = true;
            try {
                Cursor.Read(Buffer.data(), 4096, Offset);
            } catch (const std::bad_alloc&) {
                Threw = true;
            } catch (const std::exception& E) {
                Threw = true;
                ADD_FAILURE() << Budget << " at " << Offset << ": " << E.what();
            }
            Limited = false;
            if (!Threw) {
                EXPECT_TRUE(Buffer == S.Text.substr(Offset, 4096)) << Budget << " at " << Offset;
            }
        }
    }
    Cursor.Read(Buffer.data(), 4096, 900000);
    EXPECT_TRUE(Buffer == S.Text.substr(900000, 4096));

    // Through the mount's reader: the bytes or std::bad_alloc, no message;
    // with a cache that has room to inflate the entry whole (on a thread of
    // its own, from its opening on) and with one that reads it through
    // cursors.
    TOlvenPakEntry Entry;
    Entry.Data.Compression = PakCompressionZlib;
    Entry.Data.Size = static_cast<std::uint32_t>(S.Text.size());
    Entry.Data.PackedSize = static_cast<std::uint32_t>(S.Packed.size());
    std::vector<std::string> Messages;
    std::mutex MessagesMutex;
    int Failures = 0;
    for (const std::size_t Cache : {std::size_t{4} << 20, std::size_t{1536} << 10})
        for (long Budget = 0; Budget < 40; ++Budget) {
            TMountReader Reader(S, Cache, [&](int, const std::string& Text) {
                std::lock_guard<std::mutex> Lock(MessagesMutex);
                Messages.push_back(Text);
            });
            std::int64_t Got = 0;
            bool Threw = false;
            Left = Budget;
            Limited = true;
            try {
                auto File = Reader.Open(Entry, "big.txt");
                Got = Reader.Read(*File, Buffer.data(), 4096, 500000);
            } catch (const std::bad_alloc&) {
                Threw = true;
                ++Failures;
            }
            Limited = false;
            if (!Threw) {
                EXPECT_EQ(Got, 4096) << Cache << ", " << Budget;
                EXPECT_TRUE(Buffer == S.Text.substr(500000, 4096)) << Cache << ", " << Budget;
            }
        }
    FailOnce = false;
    EXPECT_EQ(Messages, std::vector<std::string>{});
    EXPECT_GT(Failures, 0);
}

} // namespace
