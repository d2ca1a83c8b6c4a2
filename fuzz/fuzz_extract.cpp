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
#include "DiskState.h"
#include "Extract.h"
#include "OlvenPak.h"
#include "VolumeBuilder.h"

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

// A well-formed volume from a little program of operations, laid out by
// the test volume builder: each file's stored bytes in depth-first order,
// then the records.
std::string BuildVolume(TInput& In) {
    std::vector<test::Entry> Entries{test::Dir("")};
    std::vector<std::vector<std::size_t>> Children(1);
    std::vector<std::size_t> Open{0}; // directories being filled
    for (int Ops = 0; Ops < 200 && !In.Empty(); ++Ops) {
        const std::uint8_t Op = In.Byte();
        if (Op % 8 == 7) {
            if (Open.size() > 1)
                Open.pop_back();
            continue;
        }
        const std::string Name = NameFrom(In);
        const std::uint8_t Extra = In.Byte();
        const std::uint32_t Attributes = (Extra & 1) ? 0x21 : 0x20;
        const std::uint64_t LastWrite = (Extra & 2) ? 0x01D0000000000000ULL + Extra : 0;
        const std::uint64_t LastAccess = (Extra & 4) ? 0x01C0000000000000ULL : 0;
        test::Entry E = test::File(Name);
        switch (Op % 8) {
        case 0:
        case 1:
            E = test::Dir(Name).Attributes(Attributes | 0x10);
            if (Extra & 8)
                E.Deleted();
            break;
        case 2: // stored file
        case 3:
            E = test::File(Name, In.Bytes(In.Byte())).Attributes(Attributes);
            break;
        case 4: { // compressed file, possibly with a wrong Size
            const std::string Content = In.Bytes(In.Byte()) + std::string(In.Byte() * 64u, 'z');
            std::string Stored = test::Deflate(Content, 6);
            if (Extra & 64)
                Stored[Stored.size() / 2] ^= static_cast<char>(Extra);
            E = test::File(Name, Content)
                    .Attributes(Attributes)
                    .Compression(2)
                    .Stored(Stored)
                    .Size(static_cast<std::uint32_t>(Content.size()) + ((Extra & 16) ? Extra % 5 : 0) -
                          ((Extra & 32) && !Content.empty() ? 1 : 0));
            break;
        }
        case 5: // deletion marker
            E = test::File(Name).Attributes(Attributes).Deleted();
            break;
        case 6: { // a file with raw fields; a negative offset stands for where its bytes land
            E.Attributes(Attributes).Compression(In.Byte() % 3);
            E.PackedSize(In.U32() % 100000);
            E.Size(In.U32() % 100000);
            const std::int32_t DataOffset = static_cast<std::int32_t>(In.U32());
            if (DataOffset >= 0)
                E.DataOffset(DataOffset);
            E.Stored(In.Bytes(In.Byte() % 32));
            break;
        }
        }
        E.Times(0, LastAccess, LastWrite);
        const bool Directory = E.IsDirectory();
        Entries.push_back(std::move(E));
        Children.emplace_back();
        const std::size_t Index = Entries.size() - 1;
        Children[Open.back()].push_back(Index);
        if (Directory && Open.size() < 64)
            Open.push_back(Index);
    }
    // A child comes after its parent, so from the last entry back every
    // child is complete when it joins its parent.
    for (std::size_t I = Entries.size(); I-- > 1;)
        for (std::size_t Child : Children[I])
            Entries[I].Add(std::move(Entries[Child]));
    test::Vol Volume;
    for (std::size_t Child : Children[0])
        Volume.Add(std::move(Entries[Child]));
    return Volume.Bytes();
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

std::map<std::string, std::string> Snapshot(const fs::path& Folder) {
    std::map<std::string, std::string> All{{".", test::DescribeOnDisk(Folder)}};
    for (const std::string& Path : Listing(Folder))
        All[Path] = test::DescribeOnDisk((Folder / Path).string());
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
    Extractor.Copier().SetStrict((Options & 4) == 0);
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
