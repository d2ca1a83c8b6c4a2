// Fuzz target: Open an arbitrary volume, then walk, count, format and free
// its tree the way the list command and the views do. What a name shows on a
// terminal holds no control character, and messages stay one line each.
#include "CodePage.h"
#include "EntryPath.h"
#include "Format.h"
#include "MemoryFile.h"
#include "OlvenPak.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

using namespace olven;

namespace {

// A control character in terminal text would be a fault of EscapeControls.
void CheckTerminalText(const std::string& Text) {
    for (std::size_t I = 0; I < Text.size(); ++I) {
        const auto C = static_cast<unsigned char>(Text[I]);
        const bool C1 = C == 0xC2 && I + 1 < Text.size() && static_cast<unsigned char>(Text[I + 1]) <= 0x9F;
        if (C < 0x20 || C == 0x7F || C1)
            std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* Data, std::size_t Size) {
    fuzz::TMemoryVolumeFileSystem FileSystem("fuzz.pak", Data, Size, NativeFileSystem());
    TOlvenPakVolume Volume(FileSystem);
    std::size_t Messages = 0;
    Volume.OnMessage = [&](int, const std::string& Text) {
        CheckTerminalText(EscapeControls(Text));
        Messages += Text.size();
    };
    Volume.Open("fuzz.pak");
    std::size_t Seen = 0;
    ForEachEntry(Volume.Root(), [&](const TOlvenPakEntry& Entry, std::uint32_t) {
        Seen += Entry.GetPath().size();
        const std::string Shown = EscapeControls(EntryName(Volume.CodePage, Entry.Data.Name));
        CheckTerminalText(Shown);
        Seen += Shown.size() + Volume.CodePage.Decode(Entry.Data.Name).size() +
                DecodedPath(Entry, Volume.CodePage).size();
        Seen += FormatFlags(Entry.Data.Flags).size() + FormatFileTime(Entry.Data.LastWriteTime).size();
        if (Entry.IsDirectory())
            Seen += FormatNumber(static_cast<std::uint64_t>(CountFiles(Entry))).size();
    });
    Seen += static_cast<std::size_t>(CountDirectories(Volume.Root())) + CountBytes(Volume.Root());
    Volume.Close();
    return Seen == 0 && Messages == 0 ? 0 : 0;
}
