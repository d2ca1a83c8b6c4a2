/*
 * Builds the input of an extraction test and inspects its result. Load writes a volume to the
 * temporary folder, opens it and hands the same path to the extractor; Extract then runs on an
 * entry of that tree and turns an extraction error into text. The callbacks set in the constructor
 * collect messages and progress across runs, and the free functions look at the disk independently
 * of the extractor.
 */
#include "ExtractFixture.h"

#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <unistd.h>

namespace olven::test {

namespace fs = std::filesystem;

std::set<std::string> TreeOf(const std::string& Root) {
    std::set<std::string> Tree;
    std::error_code Ec;
    // A missing Root gives an empty set, and an error during the walk ends it with the paths
    // gathered so far.
    for (auto It = fs::recursive_directory_iterator(Root, Ec);
         !Ec && It != fs::recursive_directory_iterator(); It.increment(Ec)) {
        std::string Relative = fs::relative(It->path(), Root).string();
        if (It->is_directory())
            Relative += "/";
        Tree.insert(Relative);
    }
    return Tree;
}

TStat StatOf(const std::string& Path) {
    TStat S;
    struct stat St;
    if (::stat(Path.c_str(), &St) != 0)
        return S;
    S.Exists = true;
    S.Mode = St.st_mode;
    S.MtimeNs = static_cast<std::int64_t>(St.st_mtim.tv_sec) * 1000000000 + St.st_mtim.tv_nsec;
    S.AtimeNs = static_cast<std::int64_t>(St.st_atim.tv_sec) * 1000000000 + St.st_atim.tv_nsec;
    S.Size = St.st_size;
    return S;
}

// The count includes "." and ".." and the descriptor opendir itself holds, so only the difference
// between two calls means something.
int OpenDescriptors() {
    int Count = 0;
    if (DIR* D = ::opendir("/proc/self/fd")) {
        while (::readdir(D) != nullptr)
            ++Count;
        ::closedir(D);
    }
    return Count;
}

// Counts 100 ns steps from 1601: 1500000000 s and 100 ns become 15000000000000001 steps, plus the
// offset 131444736000000001.
std::uint64_t FileTimeOf(std::int64_t UnixNs) {
    return static_cast<std::uint64_t>(UnixNs / 100 + 116444736000000000LL);
}

std::string ReadDeep(const std::string& Root, const std::vector<std::string>& Names, TStat* Stat) {
    int Dir = ::open(Root.c_str(), O_RDONLY | O_DIRECTORY);
    // Holds one directory open at a time; a failed openat leaves Dir negative, which ends the
    // loop. Names must not be empty.
    for (std::size_t I = 0; Dir >= 0 && I + 1 < Names.size(); ++I) {
        const int Next = ::openat(Dir, Names[I].c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW);
        ::close(Dir);
        Dir = Next;
    }
    if (Dir < 0)
        return "<no directory>";
    const int Fd = ::openat(Dir, Names.back().c_str(), O_RDONLY | O_NOFOLLOW);
    ::close(Dir);
    if (Fd < 0)
        return "<no file>";
    // At most the first 4096 bytes are returned.
    std::string Bytes(4096, '\0');
    const ssize_t Got = ::read(Fd, Bytes.data(), Bytes.size());
    struct stat St;
    if (Stat != nullptr && ::fstat(Fd, &St) == 0)
        Stat->MtimeNs = static_cast<std::int64_t>(St.st_mtim.tv_sec) * 1000000000 + St.st_mtim.tv_nsec;
    ::close(Fd);
    Bytes.resize(Got > 0 ? static_cast<std::size_t>(Got) : 0);
    return Bytes;
}

const TOlvenPakEntry* EntryAt(const TOlvenPakEntry& Root, const std::string& Path) {
    const TOlvenPakEntry* Found = nullptr;
    ForEachEntry(Root, [&](const TOlvenPakEntry& Entry, std::uint32_t) {
        // Paths can repeat in a volume; the first entry visited wins.
        if (Found == nullptr && &Entry != &Root && Entry.GetPath() == Path)
            Found = &Entry;
    });
    return Found;
}

ExtractTest::ExtractTest() {
    Volume.OnMessage = [this](int Kind, const std::string& Text) {
        ReaderMessages.push_back(std::to_string(Kind) + ":" + Text);
    };
    Extractor.RootPath = Out();
    Extractor.OnMessage = [this](int Kind, const std::string& Text) {
        Messages.push_back(std::to_string(Kind) + ":" + Text);
    };
    Extractor.OnProgress = [this](const TOlvenPakEntry& Entry) {
        ProgressEntries.push_back(Entry.GetPath());
    };
}

void ExtractTest::Load(const Vol& V) {
    VolumePath = Temp.Write("v.pak", V.Bytes());
    Volume.Open(VolumePath);
    Extractor.VolumeFileName = VolumePath;
}

// Other exception types pass through to the test.
std::string ExtractTest::Extract(const TOlvenPakEntry* Entry) {
    try {
        Extractor.ExtractEntry(Entry != nullptr ? *Entry : Volume.Root());
    } catch (const EExtractError& E) {
        return E.what();
    }
    return {};
}

} // namespace olven::test
