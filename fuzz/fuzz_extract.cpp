// Fuzz target: extract arbitrary volumes into a sandbox whose root may hold
// links, hard links and the volume itself, and check that nothing outside
// the root changed.
//
// The first byte chooses how the input is read: odd (as the version 1 of a
// real volume is), as the volume's bytes themselves; even, as a little
// program that builds a well-formed volume
// (directories, stored and compressed files, deletion markers, names from a
// table of hostile ones), so that the engine, not only the reader, is
// reached on most runs. The last byte chooses the sandbox: whether the root
// <base>/a/b/out exists beforehand holding links (to a sentinel folder
// <base>/sentinel, to a file in it, dangling) and a hard link to a sentinel
// file, under names the volume's entries use; where the volume file lives
// (beside the sandbox, inside the root under its first entry's name, linked
// or hard-linked there, or as the root path itself); whether the root path
// is a file.
// Afterwards nothing may have appeared outside the root, the sentinel tree
// keeps its contents, modes and times, and the volume keeps its bytes.
#include "Extract.h"
#include "OlvenPak.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <map>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>
#include <zlib.h>

using namespace olven;

namespace {

namespace fs = std::filesystem;

class TInput {
public:
    TInput(const std::uint8_t* Data, std::size_t Size) : FData(Data), FSize(Size) {}
    bool Empty() const { return FPos >= FSize; }
    std::uint8_t Byte() { return FPos < FSize ? FData[FPos++] : 0; }
    std::uint32_t U32() {
        std::uint32_t V = 0;
        for (int I = 0; I < 4; ++I)
            V |= static_cast<std::uint32_t>(Byte()) << (8 * I);
        return V;
    }
    std::string Bytes(std::size_t Count) {
        Count = std::min(Count, FSize - std::min(FPos, FSize));
        std::string S(reinterpret_cast<const char*>(FData + FPos), Count);
        FPos += Count;
        return S;
    }

private:
    const std::uint8_t* FData;
    std::size_t FSize;
    std::size_t FPos = 0;
};

// ----------------------------------------------------------------- writer

void PutU32(std::string& Out, std::uint32_t V) {
    for (int I = 0; I < 4; ++I)
        Out.push_back(static_cast<char>((V >> (8 * I)) & 0xFF));
}

void PutU64(std::string& Out, std::uint64_t V) {
    for (int I = 0; I < 8; ++I)
        Out.push_back(static_cast<char>((V >> (8 * I)) & 0xFF));
}

void PutName(std::string& Out, const std::string& Name) {
    PutU32(Out, static_cast<std::uint32_t>(Name.size()));
    if (!Name.empty()) {
        Out += Name;
        Out.push_back('\0');
    }
}

struct TNode {
    bool Directory = false;
    std::uint32_t Flags = 0;
    std::string Name;
    std::uint32_t Attributes = 0x20;
    std::uint64_t Times[3] = {0, 0, 0};
    std::uint32_t Compression = 0;
    std::uint32_t PackedSize = 0;
    std::uint32_t Size = 0;
    std::int64_t DataOffset = -1; // -1: where its stored bytes land
    std::string Stored;
    std::vector<std::size_t> Children;
};

const char* const HostileNames[] = {"a",
                                    "b",
                                    "..",
                                    ".",
                                    "",
                                    "x/y",
                                    "x\\y",
                                    "c:",
                                    "..\\esc",
                                    "../esc",
                                    "..\\..\\..\\esc",
                                    "con",
                                    "\xE9t\xE9",
                                    "a.txt",
                                    "../../../esc",
                                    "dir"};

std::string NameFrom(TInput& In) {
    const std::uint8_t Pick = In.Byte();
    if (Pick < 200)
        return HostileNames[Pick % (sizeof HostileNames / sizeof HostileNames[0])];
    if (Pick < 220)
        return std::string("..\0x", 4).substr(0, 2 + Pick % 3);
    return In.Bytes(Pick % 8);
}

std::string Deflate(const std::string& Content) {
    uLongf Length = compressBound(static_cast<uLong>(Content.size()));
    std::string Out(Length, '\0');
    if (compress2(reinterpret_cast<Bytef*>(Out.data()), &Length,
                  reinterpret_cast<const Bytef*>(Content.data()), static_cast<uLong>(Content.size()),
                  6) != Z_OK)
        return {};
    Out.resize(Length);
    return Out;
}

// A well-formed volume from a little program of operations.
std::string BuildVolume(TInput& In) {
    std::vector<TNode> Nodes(1);
    Nodes[0].Directory = true;
    Nodes[0].Attributes = 0x10;
    std::vector<std::size_t> Open{0}; // directories being filled
    for (int Ops = 0; Ops < 200 && !In.Empty(); ++Ops) {
        const std::uint8_t Op = In.Byte();
        if (Op % 8 == 7) {
            if (Open.size() > 1)
                Open.pop_back();
            continue;
        }
        TNode N;
        N.Name = NameFrom(In);
        const std::uint8_t Extra = In.Byte();
        N.Attributes = (Extra & 1) ? 0x21 : 0x20;
        N.Times[2] = (Extra & 2) ? 0x01D0000000000000ULL + Extra : 0;
        N.Times[1] = (Extra & 4) ? 0x01C0000000000000ULL : 0;
        switch (Op % 8) {
        case 0:
        case 1:
            N.Directory = true;
            N.Flags = 0x00020010 | ((Extra & 8) ? 0x8000 : 0);
            N.Attributes |= 0x10;
            break;
        case 2: // stored file
        case 3: {
            N.Flags = 0x00020020;
            N.Stored = In.Bytes(In.Byte());
            N.PackedSize = N.Size = static_cast<std::uint32_t>(N.Stored.size());
            break;
        }
        case 4: { // compressed file, possibly with a wrong Size
            N.Flags = 0x00020020;
            const std::string Content = In.Bytes(In.Byte()) + std::string(In.Byte() * 64u, 'z');
            N.Stored = Deflate(Content);
            N.Compression = 2;
            N.PackedSize = static_cast<std::uint32_t>(N.Stored.size());
            N.Size = static_cast<std::uint32_t>(Content.size()) + ((Extra & 16) ? Extra % 5 : 0) -
                     ((Extra & 32) && !Content.empty() ? 1 : 0);
            if (Extra & 64)
                N.Stored[N.Stored.size() / 2] ^= static_cast<char>(Extra);
            break;
        }
        case 5: // deletion marker
            N.Flags = 0x00028020;
            break;
        case 6: { // a file with raw fields
            N.Flags = 0x00020020;
            N.Compression = In.Byte() % 3;
            N.PackedSize = In.U32() % 100000;
            N.Size = In.U32() % 100000;
            N.DataOffset = static_cast<std::int32_t>(In.U32());
            N.Stored = In.Bytes(In.Byte() % 32);
            break;
        }
        }
        Nodes.push_back(N);
        const std::size_t Index = Nodes.size() - 1;
        Nodes[Open.back()].Children.push_back(Index);
        if (Nodes[Index].Directory && Open.size() < 64)
            Open.push_back(Index);
    }

    // Data area in depth-first order, then the records.
    std::string Data;
    std::vector<std::size_t> Order, Stack{0};
    while (!Stack.empty()) {
        const std::size_t I = Stack.back();
        Stack.pop_back();
        Order.push_back(I);
        for (auto It = Nodes[I].Children.rbegin(); It != Nodes[I].Children.rend(); ++It)
            Stack.push_back(*It);
    }
    for (std::size_t I : Order) {
        TNode& N = Nodes[I];
        if (N.Directory)
            continue;
        if (N.DataOffset < 0)
            N.DataOffset = 48 + static_cast<std::int64_t>(Data.size());
        Data += N.Stored;
    }
    std::string Tree;
    for (std::size_t I : Order) {
        const TNode& N = Nodes[I];
        if (I != 0)
            PutU32(Tree, N.Flags);
        PutName(Tree, N.Name);
        if (!N.Directory)
            PutU64(Tree, static_cast<std::uint64_t>(N.DataOffset));
        for (std::uint64_t T : N.Times)
            PutU64(Tree, T);
        PutU32(Tree, N.Attributes);
        if (N.Directory) {
            PutU32(Tree, static_cast<std::uint32_t>(N.Children.size()));
        } else {
            PutU32(Tree, 0);
            PutU32(Tree, N.Compression);
            PutU32(Tree, N.PackedSize);
            PutU32(Tree, N.Size);
        }
    }
    std::string Volume;
    PutU32(Volume, 1);
    PutU32(Volume, 0x30563347);
    PutU32(Volume, 0);
    PutU32(Volume, 0);
    PutU32(Volume, 0);
    PutU32(Volume, 0);
    PutU64(Volume, 48);
    PutU64(Volume, 48 + Data.size());
    PutU64(Volume, 48 + Data.size() + Tree.size());
    return Volume + Data + Tree;
}

// Everything below Base, as paths relative to it.
std::vector<std::string> Listing(const fs::path& Base) {
    std::vector<std::string> All;
    std::error_code Ec;
    for (auto It = fs::recursive_directory_iterator(Base, Ec);
         !Ec && It != fs::recursive_directory_iterator(); It.increment(Ec))
        All.push_back(fs::relative(It->path(), Base).string());
    return All;
}

// Kind, mode, size, write time and bytes (or link target) of one entry; the
// access time of a regular file too, read without changing it.
std::string Describe(const std::string& Path) {
    struct stat St;
    if (::lstat(Path.c_str(), &St) != 0)
        return "missing";
    std::string D = std::to_string(St.st_mode) + " " + std::to_string(St.st_size) + " " +
                    std::to_string(St.st_mtim.tv_sec) + "." + std::to_string(St.st_mtim.tv_nsec) + " ";
    if (S_ISLNK(St.st_mode)) {
        char Target[4096];
        const ssize_t N = ::readlink(Path.c_str(), Target, sizeof Target);
        D += std::string(Target, N > 0 ? static_cast<std::size_t>(N) : 0);
    } else if (S_ISREG(St.st_mode)) {
        D += std::to_string(St.st_atim.tv_sec) + "." + std::to_string(St.st_atim.tv_nsec) + " ";
        const int Fd = ::open(Path.c_str(), O_RDONLY | O_NOATIME | O_CLOEXEC);
        std::string Bytes(static_cast<std::size_t>(St.st_size), '\0');
        if (Fd >= 0 && ::read(Fd, Bytes.data(), Bytes.size()) == St.st_size)
            D += Bytes;
        if (Fd >= 0)
            ::close(Fd);
    }
    return D;
}

std::map<std::string, std::string> Snapshot(const fs::path& Folder) {
    std::map<std::string, std::string> All{{".", Describe(Folder)}};
    for (const std::string& Path : Listing(Folder))
        All[Path] = Describe((Folder / Path).string());
    return All;
}

bool Write(const fs::path& Path, const std::string& Bytes) {
    std::FILE* File = std::fopen(Path.c_str(), "wb");
    if (File == nullptr)
        return false;
    const bool Written = std::fwrite(Bytes.data(), 1, Bytes.size(), File) == Bytes.size();
    return std::fclose(File) == 0 && Written;
}

// An old time, so that any change shows.
void Age(const fs::path& Path) {
    const struct timespec Times[2] = {{1000000000, 5000}, {1000000000, 5000}};
    ::utimensat(AT_FDCWD, Path.c_str(), Times, AT_SYMLINK_NOFOLLOW);
}

void RemoveAll(const fs::path& Base) {
    std::error_code Ec;
    for (auto It = fs::recursive_directory_iterator(Base, Ec);
         !Ec && It != fs::recursive_directory_iterator(); It.increment(Ec))
        if (!It->is_symlink())
            fs::permissions(It->path(), fs::perms::owner_all, fs::perm_options::add, Ec);
    fs::remove_all(Base, Ec);
}

[[noreturn]] void Fail(const char* What, const std::string& Path) {
    std::fprintf(stderr, "%s: %s\n", What, Path.c_str());
    std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* Data, std::size_t Size) {
    if (Size == 0)
        return 0;
    TInput In(Data + 1, Size - 1);
    const std::string Bytes =
        (Data[0] & 1) ? std::string(reinterpret_cast<const char*>(Data), Size) : BuildVolume(In);
    const std::uint8_t Options = Data[Size - 1];

    std::string Pattern = (fs::temp_directory_path() / "olven-fuzz-XXXXXX").string();
    if (::mkdtemp(Pattern.data()) == nullptr)
        std::abort();
    const fs::path Base = Pattern;
    const fs::path Sentinel = Base / "sentinel";
    const fs::path Root = Base / "a" / "b" / "out";
    fs::create_directories(Sentinel / "dir");
    fs::create_directories(Base / "a" / "b");
    if (!Write(Sentinel / "file", "sentinel") || !Write(Sentinel / "dir" / "inner", "inner"))
        std::abort();
    ::chmod((Sentinel / "file").c_str(), 0640);

    // Where the volume lives, and what the root holds beforehand.
    const int Place = (Options >> 4) & 3;
    const bool Prepared = ((Options & 8) != 0 && Place != 3) || Place == 1 || Place == 2;
    const bool RootIsFile = (Options & 64) != 0 && Place == 0;
    // The name of the volume's first entry, where it lives inside the root
    // or is linked into it, so that the entry meets it.
    std::string Target = "a.txt";
    {
        const fs::path Probe = Base / "probe.pak";
        if (!Write(Probe, Bytes))
            std::abort();
        TOlvenPakVolume Peek;
        Peek.OnMessage = [](int, const std::string&) {};
        Peek.Open(Probe.string());
        if (Peek.Root().Count() > 0) {
            const std::string Name = EntryName(TCodePage(), Peek.Root().Items(0)->Data.Name);
            if (!Name.empty() && Name != "." && Name != ".." && Name.find('/') == std::string::npos &&
                Name.find('\0') == std::string::npos)
                Target = Name;
        }
        Peek.Close();
        fs::remove(Probe);
    }
    fs::path VolumePath = Base / "vol.pak";
    if (Place == 1)
        VolumePath = Root / Target;
    else if (Place == 2)
        VolumePath = Root / "dir";
    else if (Place == 3)
        VolumePath = Root;
    std::error_code Ec;
    if (RootIsFile) {
        if (!Write(Root, "root file"))
            std::abort();
        fs::rename(Root, Sentinel / "root", Ec);
        fs::create_symlink(Sentinel / "root", Root, Ec);
    } else if (Prepared) {
        fs::create_directory(Root);
        fs::create_directory_symlink(Sentinel, Root / "a", Ec);
        if (Place != 2)
            fs::create_directory_symlink(Sentinel / "dir", Root / "dir", Ec);
        if (Place != 1 || Target != "a.txt")
            fs::create_hard_link(Sentinel / "file", Root / "a.txt", Ec);
        fs::create_symlink(Sentinel / "new", Root / "con", Ec);
        fs::create_symlink(Sentinel / "file", Root / "\xC3\xA9t\xC3\xA9", Ec);
    }
    if (Place == 1)
        fs::remove(VolumePath, Ec);
    if (!Write(VolumePath, Bytes)) {
        // A name no file takes: the volume goes beside the sandbox.
        VolumePath = Base / "vol.pak";
        if (!Write(VolumePath, Bytes))
            std::abort();
    }
    if (Prepared && !RootIsFile && Place == 0) {
        fs::remove(Root / Target, Ec);
        if (Options & 128)
            fs::create_hard_link(VolumePath, Root / Target, Ec);
        else
            fs::create_symlink(VolumePath, Root / Target, Ec);
    }
    for (const std::string& Path : Listing(Sentinel))
        Age(Sentinel / Path);
    Age(Sentinel);
    const std::map<std::string, std::string> Before = Snapshot(Sentinel);

    TOlvenPakVolume Volume;
    Volume.OnMessage = [](int, const std::string&) {};
    Volume.Open(VolumePath.string());

    TExtractor Extractor;
    Extractor.RootPath = Root.string() + ((Options & 2) ? "/" : "");
    Extractor.VolumeFileName = VolumePath.string();
    Extractor.Copier().SetOneShot((Options & 4) == 0);
    std::size_t Messages = 0, Progress = 0;
    Extractor.OnMessage = [&](int, const std::string& Text) { Messages += Text.size(); };
    Extractor.OnProgress = [&](const TOlvenPakEntry&) { ++Progress; };
    try {
        Extractor.ExtractEntry(Volume.Root());
    } catch (const EExtractError&) {
    }
    if (Progress > static_cast<std::size_t>(CountFiles(Volume.Root())))
        std::abort();

    const std::string RootName = "a/b/out";
    for (const std::string& Path : Listing(Base)) {
        const bool Inside = Path == "a" || Path == "a/b" || Path == RootName ||
                            Path.rfind(RootName + "/", 0) == 0 || Path == "sentinel" ||
                            Path.rfind("sentinel/", 0) == 0 || Path == "vol.pak";
        if (!Inside)
            Fail("extracted outside the root", Path);
    }
    const std::map<std::string, std::string> After = Snapshot(Sentinel);
    for (const auto& [Path, State] : After) {
        auto It = Before.find(Path);
        if (It == Before.end())
            Fail("appeared in the sentinel folder", Path);
        if (It->second != State)
            Fail("changed in the sentinel folder", Path);
    }
    if (After.size() != Before.size())
        Fail("gone from the sentinel folder", Sentinel.string());
    std::string Now;
    if (std::FILE* File = std::fopen(VolumePath.c_str(), "rb")) {
        char Buffer[4096];
        std::size_t Got;
        while ((Got = std::fread(Buffer, 1, sizeof Buffer, File)) > 0)
            Now.append(Buffer, Got);
        std::fclose(File);
    }
    if (Now != Bytes)
        Fail("the volume changed", VolumePath.string());
    RemoveAll(Base);
    return Messages == 0 ? 0 : 0;
}
