#include "List.h"

#include "Commands.h"
#include "Format.h"
#include "Json.h"
#include "Strings.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

namespace olven::cli {

namespace {

// Characters of a UTF-8 text, for the column widths.
std::size_t DisplayWidth(std::string_view Text) {
    std::size_t Width = 0;
    // Bytes of the form 10xxxxxx continue a character and are skipped. For the two bytes C3 A9, C3
    // masks to C0 and counts, A9 masks to 80 and does not, so the width is 1.
    for (unsigned char C : Text)
        if ((C & 0xC0) != 0x80)
            ++Width;
    return Width;
}

void Pad(std::string& Line, std::size_t Width, std::size_t Target) {
    if (Width < Target)
        Line.append(Target - Width, ' ');
}

std::string HexBytes(std::string_view Bytes) {
    static constexpr char Digits[] = "0123456789abcdef";
    std::string Hex;
    Hex.reserve(Bytes.size() * 2);
    // Reading each byte as unsigned keeps the shift result within 0 to 15; a negative char would
    // index outside Digits. Byte E9 becomes "e9".
    for (unsigned char C : Bytes) {
        Hex += Digits[C >> 4];
        Hex += Digits[C & 0xF];
    }
    return Hex;
}

// A deleted entry gets blank time cells in the table, whatever times it stores; the JSON output
// still writes its raw values.
std::string TimeText(const TOlvenPakEntry& Entry, TFileTime Time) {
    return Entry.IsDeleted() ? std::string() : FormatFileTime(Time);
}

} // namespace

void WriteJsonLines(const TOlvenPakEntry& Root, const TCodePage& CodePage, TOutput& Out,
                    const TEntrySelection* Selection) {
    TJsonBuffer Buffer;
    TJsonWriter Writer(Buffer);
    constexpr std::size_t Chunk = 64 * 1024;
    ForEachDecodedPath(
        Root, CodePage,
        [&](const TOlvenPakEntry& Entry, std::uint32_t Depth, std::string_view Path, std::string_view Name) {
            if (Selection != nullptr && !Selection->Chosen(Entry))
                return;
            const TOlvenPakEntryData& D = Entry.Data;
            Writer.Reset(Buffer);
            Writer.StartObject();
            Key(Writer, "path");
            String(Writer, Path);
            Key(Writer, "depth");
            Writer.Uint(Depth);
            Key(Writer, "Name");
            String(Writer, Name);
            bool Exact = true;
            EntryName(CodePage, D.Name, &Exact);
            if (!Exact) {
                Key(Writer, "nameBytes");
                String(Writer, HexBytes(D.Name));
            }
            Key(Writer, "Flags");
            Writer.Uint(D.Flags);
            Key(Writer, "DataOffset");
            Writer.Int64(D.DataOffset);
            Key(Writer, "CreationTime");
            Writer.Uint64(D.CreationTime);
            Key(Writer, "LastAccessTime");
            Writer.Uint64(D.LastAccessTime);
            Key(Writer, "LastWriteTime");
            Writer.Uint64(D.LastWriteTime);
            Key(Writer, "Attributes");
            Writer.Uint(D.Attributes);
            Key(Writer, "Encryption");
            Writer.Uint(D.Encryption);
            Key(Writer, "Compression");
            Writer.Uint(D.Compression);
            Key(Writer, "PackedSize");
            Writer.Uint(D.PackedSize);
            Key(Writer, "Size");
            Writer.Uint(D.Size);
            Key(Writer, "ChildCount");
            Writer.Uint(D.ChildCount);
            Key(Writer, "Count");
            Writer.Uint(static_cast<unsigned>(Entry.Count()));
            Writer.EndObject();
            Buffer.Put('\n');
            if (Buffer.GetSize() >= Chunk) {
                Out.Write(JsonText(Buffer));
                Buffer.Clear();
            }
        });
    Out.Write(JsonText(Buffer));
}

void WriteTable(const TOlvenPakEntry& Root, const TCodePage& CodePage, TOutput& Out,
                const TEntrySelection* Selection) {
    // First walk: the entries in listing order, each with its parent's row,
    // so that the files below every directory are counted in one backward
    // pass instead of one walk per directory.
    struct TRow {
        // Points into the volume's tree, so the tree must stay unchanged while Rows is in use.
        const TOlvenPakEntry* Entry;
        std::uint32_t Parent;
        std::uint32_t Files; // files below a directory; 1 for a file
    };
    std::vector<TRow> Rows;
    std::vector<std::uint32_t> RowAt; // row of the entry last met at each depth
    ForEachEntry(Root, [&](const TOlvenPakEntry& Entry, std::uint32_t Depth) {
        if (RowAt.size() <= Depth)
            RowAt.resize(Depth + 1);
        // A parent is visited before its children, so the slot one level up holds the current
        // entry's parent. Deeper slots may be left from an earlier branch, but they are
        // overwritten before being read.
        RowAt[Depth] = static_cast<std::uint32_t>(Rows.size());
        Rows.push_back({&Entry, Depth == 0 ? 0 : RowAt[Depth - 1], Entry.IsDirectory() ? 0u : 1u});
    });
    RowAt = {};
    // Children come after their parent, so going backward each row is complete before it is added
    // upward. With root, directory, file, file as rows 0 to 3, rows 3 and 2 bring row 1 to 2,
    // which then brings row 0 to 2. Row 0 is left out because it is its own parent and would be
    // added to itself. Files outside a selection are counted too.
    for (std::size_t I = Rows.size(); I-- > 1;)
        Rows[Rows[I].Parent].Files += Rows[I].Files;

    auto SizeText = [&](const TRow& Row) {
        if (Row.Entry->IsDirectory())
            return Format(str::SizeFiles, {FormatNumber(std::uint64_t{Row.Files})});
        return Format(str::SizeBytes, {FormatNumber(std::uint64_t{Row.Entry->Data.Size})});
    };

    // The cells of every entry below the root, in listing order.
    auto ForEachLine = [&](auto&& Visit) {
        std::size_t Index = 0;
        ForEachDecodedPath(
            Root, CodePage,
            [&](const TOlvenPakEntry& Entry, std::uint32_t Depth, std::string_view Path, std::string_view) {
                // Index must advance for skipped entries as well, or every later entry would be
                // paired with the wrong row.
                const TRow& Row = Rows[Index++];
                if (Depth == 0 || (Selection != nullptr && !Selection->Chosen(Entry)))
                    return;
                const TOlvenPakEntryData& D = Entry.Data;
                // The path is escaped before it reaches Visit, so the measured width is that of
                // the text printed.
                Visit(Path.empty() ? std::string(str::NodeUnnamed) : EscapeControls(Path), SizeText(Row),
                      FormatFlags(D.Flags), FormatFlags(D.Attributes), TimeText(Entry, D.CreationTime),
                      TimeText(Entry, D.LastWriteTime), TimeText(Entry, D.LastAccessTime));
            });
    };

    // Second walk: the widths of the columns that vary.
    std::size_t PathWidth = DisplayWidth(str::CliColumnPath);
    // Widths start from the headings, so a column is never narrower than its title even if no
    // entry is listed.
    std::size_t SizeWidth = DisplayWidth(str::CliColumnSize);
    std::size_t FlagsWidth = DisplayWidth(str::CliColumnFlags);
    std::size_t AttributesWidth = DisplayWidth(str::CliColumnAttributes);
    // The three time columns share one width, taken from the widest heading or value among them.
    std::size_t TimeWidth =
        std::max({DisplayWidth(str::CliColumnCreated), DisplayWidth(str::CliColumnModified),
                  DisplayWidth(str::CliColumnAccessed)});
    ForEachLine([&](std::string_view Path, std::string_view Size, std::string_view Flags,
                    std::string_view Attributes, std::string_view Created, std::string_view Modified,
                    std::string_view Accessed) {
        PathWidth = std::max(PathWidth, DisplayWidth(Path));
        SizeWidth = std::max(SizeWidth, DisplayWidth(Size));
        FlagsWidth = std::max(FlagsWidth, DisplayWidth(Flags));
        AttributesWidth = std::max(AttributesWidth, DisplayWidth(Attributes));
        for (std::string_view Time : {Created, Modified, Accessed})
            TimeWidth = std::max(TimeWidth, DisplayWidth(Time));
    });

    std::string Line;
    auto Cell = [&](std::string_view Text, std::size_t Width, bool Right, bool Last) {
        const std::size_t W = DisplayWidth(Text);
        // Right-aligned cells are padded before the text, the others after it: "12" in a column 5
        // wide gets three leading spaces. Two spaces separate the columns, and the last cell gets
        // neither padding nor separator.
        if (Right)
            Pad(Line, W, Width);
        Line += Text;
        if (!Last) {
            if (!Right)
                Pad(Line, W, Width);
            Line += "  ";
        }
    };
    auto Emit = [&](std::string_view Path, std::string_view Size, std::string_view Flags,
                    std::string_view Attributes, std::string_view Created, std::string_view Modified,
                    std::string_view Accessed) {
        Line.clear();
        Cell(Path, PathWidth, false, false);
        Cell(Size, SizeWidth, true, false);
        Cell(Flags, FlagsWidth, false, false);
        Cell(Attributes, AttributesWidth, false, false);
        Cell(Created, TimeWidth, false, false);
        Cell(Modified, TimeWidth, false, false);
        Cell(Accessed, TimeWidth, false, true);
        // Blank time cells at the end of a row leave padding and separators behind, which are
        // trimmed here.
        while (!Line.empty() && Line.back() == ' ')
            Line.pop_back();
        Out.Line(Line);
    };

    // The headings go through the same function as the rows, so they line up with them.
    Emit(str::CliColumnPath, str::CliColumnSize, str::CliColumnFlags, str::CliColumnAttributes,
         str::CliColumnCreated, str::CliColumnModified, str::CliColumnAccessed);
    ForEachLine(Emit);
}

int RunList(TCommandContext& Context) {
    TOlvenPakVolume Volume;
    TMessageLog Log(Context.Err);
    LoadVolume(Volume, Context.Args.Operands[0], Context.Args.CodePage, Log, Context.Err);
    TCodePage CodePage;
    CodePage.Select(Context.Args.CodePage);
    const std::optional<TEntrySelection> Selection = SelectEntries(Context.Args, Volume, Log);
    const TEntrySelection* Chosen = Selection ? &*Selection : nullptr;
    if (Context.Args.Json)
        WriteJsonLines(Volume.Root(), CodePage, Context.Out, Chosen);
    else
        WriteTable(Volume.Root(), CodePage, Context.Out, Chosen);
    return StatusOf(Log);
}

} // namespace olven::cli
