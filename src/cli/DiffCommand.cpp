// olvenpak diff [--json] [--content] [-j N] [--codepage CP] OLD NEW
//
// What changed from the volume OLD to NEW, in the order of NEW, then what
// only OLD holds. Text: one line per entry, as "diff -r" sums up folders
// ("Only in NEW: path", "Changed path: Size 5 -> 7, content"), damaged data
// on lines of its own. JSON Lines: one object per entry with the fields
// that differ and both values. Exit status, as diff and cmp give it: 0 when
// equal, 1 when different, 2 on trouble (a volume that could not be read,
// damaged data, a usage error).
#include "Cli.h"
#include "Commands.h"
#include "Format.h"
#include "Interrupt.h"
#include "Json.h"
#include "Messages.h"
#include "Strings.h"
#include "VolumeDiff.h"

namespace olven::cli {

namespace {

constexpr int TroubleStatus = 2;

const char* KindText(TEntryKind Kind) {
    return Kind == TEntryKind::Directory ? str::DiffKindDirectory
           : Kind == TEntryKind::Deleted ? str::DiffKindDeleted
                                         : str::DiffKindFile;
}

// These words go into the JSON output, so changing one changes what its readers have to match.
const char* KindJson(TEntryKind Kind) {
    return Kind == TEntryKind::Directory ? "directory" : Kind == TEntryKind::Deleted ? "deleted" : "file";
}

// A field's value as the list's table shows it.
std::string ValueText(TDiffField Field, const TOlvenPakEntry& Entry) {
    const TOlvenPakEntryData& D = Entry.Data;
    switch (Field) {
    case TDiffField::Kind:
        return KindText(KindOf(Entry));
    case TDiffField::Flags:
        return FormatFlags(D.Flags);
    case TDiffField::Size:
        // The size is widened explicitly to pick the 64-bit form of FormatNumber.
        return FormatNumber(std::uint64_t{D.Size});
    case TDiffField::PackedSize:
        return FormatNumber(std::uint64_t{D.PackedSize});
    case TDiffField::Compression:
        return std::to_string(D.Compression);
    case TDiffField::Encryption:
        return std::to_string(D.Encryption);
    case TDiffField::Attributes:
        return FormatFlags(D.Attributes);
    case TDiffField::CreationTime:
        return FormatFileTime(D.CreationTime);
    case TDiffField::LastAccessTime:
        return FormatFileTime(D.LastAccessTime);
    case TDiffField::LastWriteTime:
        return FormatFileTime(D.LastWriteTime);
    case TDiffField::Content:
        // Content has no value stored in the entry. Text() prints a fixed word for it and does not
        // ask here.
        break;
    }
    return {};
}

// Gives numbers raw where ValueText formats them, so flags and times stay exact for programs. Hash
// is read for Content only; for the other fields it need not hold anything.
void JsonValue(TJsonWriter& W, TDiffField Field, const TOlvenPakEntry& Entry, const TContentHash& Hash) {
    const TOlvenPakEntryData& D = Entry.Data;
    switch (Field) {
    case TDiffField::Kind:
        W.String(KindJson(KindOf(Entry)));
        return;
    case TDiffField::Flags:
        W.Uint(D.Flags);
        return;
    case TDiffField::Size:
        W.Uint(D.Size);
        return;
    case TDiffField::PackedSize:
        W.Uint(D.PackedSize);
        return;
    case TDiffField::Compression:
        W.Uint(D.Compression);
        return;
    case TDiffField::Encryption:
        W.Uint(D.Encryption);
        return;
    case TDiffField::Attributes:
        W.Uint(D.Attributes);
        return;
    case TDiffField::CreationTime:
        W.Uint64(D.CreationTime);
        return;
    case TDiffField::LastAccessTime:
        W.Uint64(D.LastAccessTime);
        return;
    case TDiffField::LastWriteTime:
        W.Uint64(D.LastWriteTime);
        return;
    case TDiffField::Content: {
        const std::string Hex = Hash.Hex();
        String(W, Hex);
        return;
    }
    }
}

// Turns each change into output lines and remembers what RunDiff needs for the exit status. One
// change can give up to three lines: damage on the old side, damage on the new side, then the
// difference itself. Damage and difference are tracked apart, since either can occur without the
// other.
class TDiffWriter {
public:
    TDiffWriter(TOutput& Out, bool Json, std::string OldName, std::string NewName)
        : FOut(Out), FJson(Json), FOldName(std::move(OldName)), FNewName(std::move(NewName)),
          FWriter(FBuffer) {}

    bool Different() const { return FDifferent; }
    bool Damaged() const { return FDamaged; }

    void Write(const TEntryChange& C) {
        Damage(C.Path, false, C.OldProblem, C.OldReason);
        Damage(C.Path, true, C.NewProblem, C.NewReason);
        // A Changed record without fields was passed on only for its damage, if any, which is
        // already written. It must not count as a difference.
        if (C.What == TEntryChange::TWhat::Changed && C.Fields.empty())
            return;
        FDifferent = true;
        if (!FJson) {
            Text(C);
            return;
        }
        Start();
        Key(FWriter, "path");
        String(FWriter, C.Path);
        Key(FWriter, "change");
        if (C.What != TEntryChange::TWhat::Changed) {
            const bool Added = C.What == TEntryChange::TWhat::Added;
            FWriter.String(Added ? "added" : "removed");
            Key(FWriter, "kind");
            // Only the side that holds the entry may be read: New for an added one, Old for a
            // removed one.
            FWriter.String(KindJson(KindOf(Added ? *C.New : *C.Old)));
        } else {
            FWriter.String("changed");
            // Each differing field becomes an object of its own under the field's name: a size
            // that went from 5 to 7 holds "old" 5 and "new" 7. The hashes are passed along for
            // every field but matter for Content alone.
            for (TDiffField Field : C.Fields) {
                Key(FWriter, DiffFieldName(Field));
                FWriter.StartObject();
                Key(FWriter, "old");
                JsonValue(FWriter, Field, *C.Old, C.OldHash);
                Key(FWriter, "new");
                JsonValue(FWriter, Field, *C.New, C.NewHash);
                FWriter.EndObject();
            }
        }
        End();
    }

private:
    void Text(const TEntryChange& C) {
        const std::string Path = EscapeControls(C.Path);
        if (C.What == TEntryChange::TWhat::Added) {
            FOut.Line(Format(str::DiffOnlyIn, {EscapeControls(FNewName), Path}));
            return;
        }
        if (C.What == TEntryChange::TWhat::Removed) {
            FOut.Line(Format(str::DiffOnlyIn, {EscapeControls(FOldName), Path}));
            return;
        }
        std::string Fields;
        for (TDiffField Field : C.Fields) {
            if (!Fields.empty())
                Fields += str::DiffFieldSeparator;
            // Content is named without values, unlike a size, which shows its old and new number.
            if (Field == TDiffField::Content)
                Fields += str::DiffContent;
            else
                Fields +=
                    Format(str::DiffField, {Field == TDiffField::Kind ? str::DiffKind : DiffFieldName(Field),
                                            ValueText(Field, *C.Old), ValueText(Field, *C.New)});
        }
        // Path was escaped at the top, so only the joined fields are escaped here; doing the whole
        // line would treat Path twice.
        FOut.Line(Format(str::DiffChanged, {Path, EscapeControls(Fields)}));
    }

    void Damage(const std::string& Path, bool New, const std::string& Problem, const std::string& Reason) {
        // Write calls this for both sides of every change, so an empty problem is the usual case
        // and leaves FDamaged alone.
        if (Problem.empty())
            return;
        FDamaged = true;
        const std::string& Volume = New ? FNewName : FOldName;
        if (!FJson) {
            // The names, the path and the problem are all still raw here, so the finished line is
            // escaped as a whole.
            FOut.Line(EscapeControls(Reason.empty()
                                         ? Format(str::DiffDamaged, {Volume, Path, Problem})
                                         : Format(str::DiffDamagedReason, {Volume, Path, Problem, Reason})));
            return;
        }
        Start();
        Key(FWriter, "path");
        String(FWriter, Path);
        Key(FWriter, "change");
        FWriter.String("damaged");
        Key(FWriter, "side");
        FWriter.String(New ? "new" : "old");
        Key(FWriter, "problem");
        String(FWriter, Problem);
        // The key is left out when there is no reason, so readers of the JSON must treat it as
        // optional.
        if (!Reason.empty()) {
            Key(FWriter, "reason");
            String(FWriter, Reason);
        }
        End();
    }

    // Opens the object of one line; each call needs a matching End(). Buffer and writer are
    // reused, so the buffer is emptied first, or the previous object would be printed again, and
    // the writer is reset to begin a new document.
    void Start() {
        FBuffer.Clear();
        FWriter.Reset(FBuffer);
        FWriter.StartObject();
    }
    void End() {
        FWriter.EndObject();
        FOut.Line(JsonText(FBuffer));
    }

    TOutput& FOut;
    bool FJson;
    std::string FOldName, FNewName;
    // Must stay declared before FWriter: members are initialised in declaration order, and the
    // constructor hands this buffer to the writer.
    TJsonBuffer FBuffer;
    TJsonWriter FWriter;
    bool FDifferent = false;
    bool FDamaged = false;
};

} // namespace

int RunDiff(TCommandContext& Context) {
    const TArguments& Args = Context.Args;
    const std::string& OldName = Args.Operands[0];
    const std::string& NewName = Args.Operands[1];
    // One log serves both volumes, so the HasErrors() test below catches an error from either.
    TMessageLog Log(Context.Err);
    TOlvenPakVolume Old, New;
    LoadVolume(Old, OldName, Args.CodePage, Log, Context.Err);
    LoadVolume(New, NewName, Args.CodePage, Log, Context.Err);
    // A tree read only in part would show changes that are none.
    if (!Old.IsOpen() || !New.IsOpen() || Log.HasErrors())
        return TroubleStatus;

    TDiffOptions Options;
    // The comparison gets the same code page that both volumes were opened with, so paths are
    // decoded alike on both sides.
    Options.CodePage.Select(Args.CodePage);
    Options.Content = Args.Content;
    Options.Threads = Args.Threads;
    Options.Stop = &InterruptRequested();
    TDiffWriter Writer(Context.Out, Args.Json, OldName, NewName);
    TInterruptGuard Interrupts;
    try {
        // Changes are written as the comparison finds them, so an interrupt leaves the lines
        // already written. Its status is then returned whatever the writer had seen.
        if (const std::optional<int> Stopped = RunInterruptible(Context.Err, [&] {
                DiffVolumes(Old.Root(), OldName, New.Root(), NewName, Options,
                            [&](const TEntryChange& Change) { Writer.Write(Change); });
            }))
            return *Stopped;
    } catch (const EExtractError& E) {
        // RunInterruptible catches only EStopped, so this error arrives here. It ends the whole
        // comparison, unlike damage to a single entry, which comes as a problem within a change
        // and lets the rest go on.
        Log.Add(mkError, ErrorBoxText(E.what()));
        return TroubleStatus;
    }
    // Damage outranks difference: when both were seen the status is 2, because the comparison
    // could not be completed for every entry.
    return Writer.Damaged() ? TroubleStatus : Writer.Different() ? 1 : 0;
}

} // namespace olven::cli
