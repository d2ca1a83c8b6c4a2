// Opening built volumes and capturing what the reader reports.
#pragma once

#include "OlvenPak.h"
#include "VolumeBuilder.h"

#include <memory>
#include <string>
#include <vector>

namespace olven::test {

// One line per message as the log shows it: "Error: ...", "Warning: ...".
inline std::string LogLine(int Kind, const std::string& Text) {
    switch (Kind) {
    case mkError:
        return "Error: " + Text;
    case mkWarning:
        return "Warning: " + Text;
    case mkHint:
        return "Hint: " + Text;
    default:
        return "Kind " + std::to_string(Kind) + ": " + Text;
    }
}

// The paths of every entry below the root, depth-first, a directory marked
// with a trailing "/"; nameless entries show as "<>".
inline std::vector<std::string> TreeOf(const TOlvenPakEntry& Root) {
    std::vector<std::string> Out;
    ForEachEntry(Root, [&](const TOlvenPakEntry& E, std::uint32_t Depth) {
        if (Depth == 0)
            return;
        std::string Line = std::string(2 * (Depth - 1), ' ') + (E.Data.Name.empty() ? "<>" : E.Data.Name);
        if (E.IsDirectory())
            Line += "/";
        Out.push_back(Line);
    });
    return Out;
}

// A volume with a message recorder, opened on bytes written to a temp dir.
class TOpenedVolume {
public:
    TOpenedVolume() {
        Volume.OnMessage = [this](int Kind, const std::string& Text) { Log.push_back(LogLine(Kind, Text)); };
    }
    explicit TOpenedVolume(TFileSystem& FileSystem) : Volume(FileSystem) {
        Volume.OnMessage = [this](int Kind, const std::string& Text) { Log.push_back(LogLine(Kind, Text)); };
    }

    // Writes the bytes and opens them; returns the messages of this open.
    const std::vector<std::string>& Open(const std::string& Bytes, const std::string& Name = "v.pak") {
        Log.clear();
        Volume.Open(Dir.Write(Name, Bytes));
        return Log;
    }
    const std::vector<std::string>& Open(const Vol& V, const std::string& Name = "v.pak") {
        return Open(V.Bytes(), Name);
    }

    TempDir Dir;
    TOlvenPakVolume Volume;
    std::vector<std::string> Log;
};

} // namespace olven::test
