// Fuzz target: Open an arbitrary volume, then walk, count, format and free
// its tree the way the list command and the views do.
#include "CodePage.h"
#include "Format.h"
#include "MemoryFile.h"
#include "OlvenPak.h"

#include <cstddef>
#include <cstdint>

using namespace olven;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* Data, std::size_t Size) {
    fuzz::TMemoryVolumeFileSystem FileSystem("fuzz.pak", Data, Size, NativeFileSystem());
    TOlvenPakVolume Volume(FileSystem);
    std::size_t Messages = 0;
    Volume.OnMessage = [&](int, const std::string& Text) { Messages += Text.size(); };
    Volume.Open("fuzz.pak");
    std::size_t Seen = 0;
    ForEachEntry(Volume.Root(), [&](const TOlvenPakEntry& Entry, std::uint32_t) {
        Seen += Entry.GetPath().size();
        Seen += Volume.CodePage.Decode(Entry.Data.Name).size();
        Seen += FormatFlags(Entry.Data.Flags).size() + FormatFileTime(Entry.Data.LastWriteTime).size();
        if (Entry.IsDirectory())
            Seen += FormatNumber(static_cast<std::uint64_t>(CountFiles(Entry))).size();
    });
    Seen += static_cast<std::size_t>(CountDirectories(Volume.Root())) + CountBytes(Volume.Root());
    Volume.Close();
    return Seen == 0 && Messages == 0 ? 0 : 0;
}
