// Fuzz target: the mount's view and reader over arbitrary volumes. The view
// is walked through its own calls (every listing, lookup and path), and every
// file shown is read at its start, its middle and its end through a small
// cache, as a mount's readers would; nothing may crash, hang or leak, and a
// read never delivers more than the entry holds.
#include "MemoryFile.h"
#include "MountReader.h"
#include "MountTree.h"
#include "OlvenPak.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

using namespace olven;

namespace {

class TInputFile final : public TPositionalFile {
public:
    TInputFile(const std::uint8_t* Data, std::size_t Size) : FData(Data), FSize(Size) {}
    bool ReadAt(void* Buffer, std::uint32_t Count, std::int64_t Offset, std::uint32_t& Delivered) override {
        Delivered = 0;
        if (Offset < 0)
            return false;
        if (static_cast<std::uint64_t>(Offset) < FSize)
            Delivered = static_cast<std::uint32_t>(std::min<std::uint64_t>(Count, FSize - Offset));
        if (Delivered != 0)
            std::memcpy(Buffer, FData + Offset, Delivered);
        return true;
    }

private:
    const std::uint8_t* FData;
    std::size_t FSize;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* Data, std::size_t Size) {
    fuzz::TMemoryVolumeFileSystem FileSystem("volume.pak", Data, Size, NativeFileSystem());
    TOlvenPakVolume Volume(FileSystem);
    if (Size > 0 && (Data[Size - 1] & 1) != 0)
        Volume.CodePage.Select(932);
    Volume.Open("volume.pak");

    TMountTree Tree(Volume.Root(), Volume.CodePage, [](int, const std::string&) {});
    TInputFile File(Data, Size);
    TMountReader Reader(
        File, 1u << 20, [](int, const std::string&) {}, 32768);
    std::vector<char> Buffer(65536);
    std::vector<TMountTree::TNodeId> Work{TMountTree::RootId};
    std::size_t Files = 0;
    while (!Work.empty() && Files < 64) {
        const TMountTree::TNodeId Id = Work.back();
        Work.pop_back();
        Tree.ForEachChild(
            Id, 0, [&](std::size_t, const std::string& Name, TMountTree::TNodeId Child, bool Dir) {
                TMountTree::TNodeId Found = 0;
                if (!Tree.Lookup(Id, Name, Found) || Found != Child)
                    std::abort();
                (void)Tree.PathOf(Child);
                if (Dir) {
                    Work.push_back(Child);
                    return true;
                }
                TMountTree::TNode Node;
                if (!Tree.Node(Child, Node) || Node.Directory)
                    std::abort();
                const std::uint32_t Length = Node.Entry->Data.Size;
                auto Open = Reader.Open(*Node.Entry, Tree.PathOf(Child));
                for (std::uint64_t Offset :
                     {std::uint64_t{0}, std::uint64_t{Length / 2}, std::uint64_t{Length}}) {
                    const std::uint64_t At = Offset > 0 && Offset == Length ? Offset - 1 : Offset;
                    const std::int64_t Got =
                        Reader.Read(*Open, Buffer.data(), static_cast<std::uint32_t>(Buffer.size()), At);
                    if (Got > static_cast<std::int64_t>(Buffer.size()) || (Got > 0 && At + Got > Length))
                        std::abort();
                }
                return ++Files < 64;
            });
    }
    return 0;
}
