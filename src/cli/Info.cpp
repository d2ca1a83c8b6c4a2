#include "Commands.h"
#include "Format.h"
#include "Json.h"
#include "Strings.h"

#include <cstdint>
#include <type_traits>

namespace olven::cli {

namespace {

struct TCounts {
    std::int32_t Directories; // below the root
    std::int32_t Files;
    std::uint64_t Bytes;
};

// The entries below the root; a root that is not a directory (before any
// volume was read) holds none.
TCounts CountsOf(const TOlvenPakEntry& Root) {
    TCounts C{0, 0, 0};
    // Summing over the root's children, not calling the counters on the root, keeps the root
    // itself out of the directory total.
    for (std::int32_t I = 0; I < Root.Count(); ++I) {
        C.Directories += CountDirectories(*Root.Items(I));
        C.Files += CountFiles(*Root.Items(I));
        C.Bytes += CountBytes(*Root.Items(I));
    }
    return C;
}

// The header's fields in their stored order: JSON key, text line, value.
template <class TVisit> void ForEachHeaderField(const TOlvenPakHeader& H, TVisit&& Visit) {
    // Visit has to accept differing value types, which is why both callers pass a lambda with an
    // auto parameter. A field added here appears in both outputs.
    Visit("Version", str::CliInfoVersion, H.Version);
    Visit("Product", str::CliInfoProduct, H.Product);
    Visit("Revision", str::CliInfoRevision, H.Revision);
    Visit("Encryption", str::CliInfoEncryption, H.Encryption);
    Visit("Compression", str::CliInfoCompression, H.Compression);
    Visit("Reserved", str::CliInfoReserved, H.Reserved);
    Visit("DataOffset", str::CliInfoDataOffset, H.DataOffset);
    Visit("FoldersOffset", str::CliInfoFoldersOffset, H.FoldersOffset);
    Visit("VolumeOffset", str::CliInfoVolumeOffset, H.VolumeOffset);
}

void WriteText(const TOlvenPakVolume& Volume, const std::string& Path, const TMessageLog& Log, TOutput& Out) {
    const TCounts C = CountsOf(Volume.Root());
    Out.Line(Format(str::CliInfoVolume, {EscapeControls(Path)}));
    Out.Line(Format(str::CliInfoState, {Volume.IsOpen() ? str::CliInfoOpen : str::CliInfoClosed}));
    ForEachHeaderField(Volume.Header(),
                       [&](const char*, const char* Text, auto Value) { Out.Line(Format(Text, {Value})); });
    Out.Line(Format(str::StatusLine, {FormatNumber(std::int64_t{C.Directories}),
                                      FormatNumber(std::int64_t{C.Files}), FormatNumber(C.Bytes)}));
    Out.Line(Format(str::CliInfoMessages, {static_cast<std::uint32_t>(Log.Messages().size())}));
    for (const TMessageLog::TMessage& M : Log.Messages())
        Out.Line(TMessageLog::LineOf(M.Kind, M.Text));
}

void WriteJson(const TOlvenPakVolume& Volume, const TMessageLog& Log, TOutput& Out) {
    const TCounts C = CountsOf(Volume.Root());
    TJsonBuffer Buffer;
    TJsonWriter W(Buffer);
    W.StartObject();
    W.Key("open");
    W.Bool(Volume.IsOpen());
    W.Key("header");
    W.StartObject();
    ForEachHeaderField(Volume.Header(), [&](const char* Key, const char*, auto Value) {
        W.Key(Key);
        if constexpr (std::is_same_v<decltype(Value), std::int64_t>)
            W.Int64(Value);
        else
            W.Uint(Value);
    });
    W.EndObject();
    W.Key("Directories");
    W.Int(C.Directories);
    W.Key("Files");
    W.Int(C.Files);
    W.Key("Bytes");
    W.Uint64(C.Bytes);
    W.Key("messages");
    W.StartArray();
    for (const TMessageLog::TMessage& M : Log.Messages()) {
        W.StartObject();
        W.Key("kind");
        W.Int(M.Kind);
        W.Key("text");
        String(W, M.Text);
        W.EndObject();
    }
    W.EndArray();
    W.EndObject();
    Out.Line(JsonText(Buffer));
}

} // namespace

int RunInfo(TCommandContext& Context) {
    TOlvenPakVolume Volume;
    TMessageLog Log(Context.Err);
    Log.KeepMessages();
    const std::string& Path = Context.Args.Operands[0];
    LoadVolume(Volume, Path, Context.Args.CodePage, Log, Context.Err);
    if (Context.Args.Json)
        WriteJson(Volume, Log, Context.Out);
    else
        WriteText(Volume, Path, Log, Context.Out);
    return StatusOf(Log);
}

} // namespace olven::cli
