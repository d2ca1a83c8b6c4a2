/*
 * Builds rows of test volumes whose entry names are awkward on Windows, each with the tree,
 * warnings, error and status expected, and supplies the tools to check a result on disk. NameRows
 * probes the scratch folder for short aliases and fills the rows; a row's Prepare can set up the
 * root beforehand. Afterwards TreeBelow reads a root back in the same key format as a row's Tree,
 * and ErrorText puts the real root into the expected message. Folder keys end in a backslash,
 * links end in "@", and both have an empty value. A forwarding file system over the native one
 * also notes the paths that go through its target folders.
 */
#include "NameTable.h"

#include "CodePage.h"
#include "Format.h"
#include "Strings.h"
#include "WinApi.h"

#include <winioctl.h>

#include <cstring>
#include <utility>

namespace olven::wintest {

using test::Dir;
using test::File;
using test::Vol;

namespace {

// Path as the system takes it past any length.
std::wstring Long(const std::string& Path) {
    // The prefix needs an absolute path, because the system stops resolving relative parts once it
    // is there. It also stops trimming trailing dots and spaces and mapping device names, so the
    // helpers below reach exactly the name they were given.
    const std::wstring Full = Utf16(NativeFileSystem().FullPath(Path));
    // A network path trades its two leading backslashes for the UNC form: \\server\share\x becomes
    // \\?\UNC\server\share\x, while C:\x becomes \\?\C:\x.
    return Full.rfind(L"\\\\", 0) == 0 ? L"\\\\?\\UNC\\" + Full.substr(2) : L"\\\\?\\" + Full;
}

std::string Warning(const char* Text, const std::string& Name) {
    return Format(Text, {Name});
}

// The system's short alias of a long name, looked up on a file or folder of
// that name in a fresh folder below Scratch; empty when the file system
// gives none.
std::string ShortAlias(const std::string& Scratch, const std::string& Name, bool Folder) {
    const std::string Place = Scratch + "\\alias-" + std::to_string(::GetTickCount64());
    ::CreateDirectoryW(Long(Place).c_str(), nullptr);
    const std::wstring Path = Long(Place + "\\" + Name);
    // The entry must exist before its alias can be asked for. The file's handle is a temporary,
    // closed at the end of the statement, so it does not hinder the removal below.
    if (Folder)
        ::CreateDirectoryW(Path.c_str(), nullptr);
    else
        THandle(::CreateFileW(Path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr));
    wchar_t Short[MAX_PATH + 1] = {};
    const DWORD Length = ::GetShortPathNameW(Path.c_str(), Short, MAX_PATH);
    // Removed before the result is looked at, so the folder goes on every path out.
    RemoveTree(Place);
    // Zero means the call failed; a value above the size given is the room it would have needed,
    // with no usable text in the buffer.
    if (Length == 0 || Length > MAX_PATH)
        return {};
    std::wstring Alias(Short, Length);
    Alias = Alias.substr(Alias.find_last_of(L'\\') + 1);
    const std::string Text = Utf8(Alias);
    // Without an alias the system hands back the long name itself, which counts as none.
    return Text == Name ? std::string() : Text;
}

// A junction at Link to Target, as mklink /J makes one; the system's text
// when it cannot be made.
std::string MakeJunction(const std::string& Link, const std::string& Target) {
    // The junction is set on a new empty folder, so a Link that already exists is reported as an
    // error and left alone.
    if (!::CreateDirectoryW(Long(Link).c_str(), nullptr))
        return NativeFileSystem().ErrorText(::GetLastError());
    // Backup semantics are needed to open a folder at all, and the reparse flag opens the folder
    // itself instead of following a link.
    THandle Handle(::CreateFileW(Long(Link).c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                 FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    const std::wstring Substitute = L"\\??\\" + Utf16(NativeFileSystem().FullPath(Target));
    const std::wstring Print = Utf16(NativeFileSystem().FullPath(Target));
    // Follows the layout the system expects for a mount point: 8 bytes of header, 8 bytes of
    // offsets and lengths, then both names in one buffer.
    struct {
        ULONG Tag;
        USHORT DataLength, Reserved;
        USHORT SubstituteOffset, SubstituteLength, PrintOffset, PrintLength;
        WCHAR Buffer[1024];
    } Data = {};
    Data.Tag = IO_REPARSE_TAG_MOUNT_POINT;
    // Offsets and lengths count bytes and leave out the terminating zeros, which come from the
    // zeroed struct. For the target C:\t the substitute name has 8 characters or 16 bytes, so the
    // print name starts at 18 and takes 8 bytes.
    Data.SubstituteLength = static_cast<USHORT>(Substitute.size() * 2);
    Data.PrintOffset = static_cast<USHORT>(Data.SubstituteLength + 2);
    Data.PrintLength = static_cast<USHORT>(Print.size() * 2);
    std::memcpy(Data.Buffer, Substitute.data(), Data.SubstituteLength);
    std::memcpy(reinterpret_cast<char*>(Data.Buffer) + Data.PrintOffset, Print.data(), Data.PrintLength);
    // Counts what follows the header: the 8 bytes of offsets and lengths, both names and their
    // terminators. For C:\t that is 8 + 18 + 8 + 2 = 36, and the call below passes 44 with the
    // header.
    Data.DataLength = static_cast<USHORT>(8 + Data.PrintOffset + Data.PrintLength + 2);
    DWORD Returned = 0;
    if (!Handle.Valid() || !::DeviceIoControl(Handle.Get(), FSCTL_SET_REPARSE_POINT, &Data,
                                              Data.DataLength + 8u, nullptr, 0, &Returned, nullptr)) {
        // The error text is taken first, since closing and removing may replace the last error.
        const std::string Why = NativeFileSystem().ErrorText(::GetLastError());
        // The handle was opened without sharing, so the folder cannot be removed until it is
        // closed.
        Handle.Close();
        ::RemoveDirectoryW(Long(Link).c_str());
        return Why;
    }
    return {};
}

// A file at the end of directories whose full path below a root of
// RootLength characters has exactly Total characters.
TNameRow LongPath(std::size_t Total, std::size_t RootLength) {
    TNameRow Row;
    Row.Label = "long path of " + std::to_string(Total) + " characters";
    std::vector<std::string> Names;
    // RootLength counts no trailing separator; each level adds its own. It must stay at least five
    // below Total, or no room is left for a separator and ".txt".
    std::size_t Length = RootLength;
    std::string Relative;
    // Adds folders of 100 characters until at most 162 remain, which keeps the file name well
    // within the limit for one component. Each folder added leaves at least 62. With a root of 50
    // and a total of 300, one folder brings the length to 151 and leaves 149.
    while (Total - Length > 1 + 100 + 1 + 60) {
        Names.push_back(std::string(100, static_cast<char>('a' + Names.size() % 26)));
        Length += 1 + 100;
        Relative += Names.back() + "\\";
        Row.Tree[Relative] = "";
    }
    // One character goes to the separator before the file name. In the example above the name gets
    // 148, made of 144 letters and ".txt", and 151 + 1 + 148 is 300 again.
    const std::size_t Last = Total - Length - 1;
    const std::string FileName = std::string(Last - 4, 'f') + ".txt";
    Row.Tree[Relative + FileName] = "deep";
    test::Entry Deepest = File(FileName, "deep");
    // Wraps from the innermost folder outwards, so the first name ends up at the top as in
    // Relative.
    for (auto It = Names.rbegin(); It != Names.rend(); ++It)
        Deepest = Dir(*It, {Deepest});
    Row.Volume = Vol().Add(Deepest).Add(File("top.txt", "top"));
    Row.Tree["top.txt"] = "top";
    return Row;
}

} // namespace

std::vector<TNameRow> NameRows(const std::string& Scratch, std::size_t RootLength) {
    std::vector<TNameRow> Rows;
    auto Device = [](const std::string& Name) { return Warning(str::EntryNameDevice, Name); };
    auto Dotted = [](const std::string& Name) { return Warning(str::EntryNameTrailingDot, Name); };

    // Entries Windows takes for devices (stored name, and as listed), each
    // skipped with its warning, beside one ordinary file that is written.
    using TNames = std::vector<std::pair<std::string, std::string>>;
    // Stored holds the raw bytes in code page 1252 and Shown the same name in UTF-8, as warnings
    // and tree have it. The expected tree has only the kept file, which is added last and so shows
    // that the skipped names do not end the run.
    auto Devices = [&](const char* Label, const TNames& Names,
                       const std::pair<std::string, std::string>& Kept) {
        TNameRow R;
        R.Label = Label;
        R.CodePage = 1252;
        for (const auto& [Stored, Shown] : Names) {
            // One of them a directory, with what it holds.
            R.Volume.Add(Shown == "PRN" ? Dir(Stored, {File("inside.txt", "p")}) : File(Stored, Stored));
            R.Warnings.push_back(Device(Shown));
        }
        R.Volume.Add(File(Kept.first, "kept"));
        R.Tree = {{Kept.second, "kept"}};
        R.Status = 1;
        Rows.push_back(std::move(R));
    };
    // A device name counts in either letter case and with an extension. "aux." here and "nul "
    // below also end in a character Windows trims, yet the device warning is the one expected.
    Devices("serial port devices",
            {{"AUX", "AUX"}, {"COM1", "COM1"}, {"com1.log", "com1.log"}, {"aux.", "aux."}},
            {"good.txt", "good.txt"});
    Devices("the null device", {{"NUL", "NUL"}, {"nul.txt", "nul.txt"}, {"nul ", "nul "}}, {"a", "a"});
    Devices("the console and printers",
            {{"CON", "CON"},
             {"CON.txt", "CON.txt"},
             {"CONIN$", "CONIN$"},
             {"CONOUT$", "CONOUT$"},
             {"PRN", "PRN"},
             {"LPT1", "LPT1"}},
            {"b", "b"});
    // Byte B9 in code page 1252 is U+00B9, C2 B9 in UTF-8. Windows takes the superscripts one to
    // three as port digits.
    Devices("superscript digits",
            {{"COM\xB9", "COM\xC2\xB9"},
             {"LPT\xB9", "LPT\xC2\xB9"},
             {"com\xB2.txt", "com\xC2\xB2.txt"},
             {"LPT\xB3", "LPT\xC2\xB3"}},
            {"COM\xBC", "COM\xC2\xBC"}); // one quarter: a name like any other
    {
        TNameRow R;
        R.Label = "trailing dots and spaces";
        // Windows trims trailing dots and spaces, so "a." would land on "a". The contents differ
        // within each pair, so an overwritten or merged entry would show in the tree.
        R.Volume = Vol()
                       .Add(File("a", "a"))
                       .Add(File("a.", "a dot"))
                       .Add(File("b", "b"))
                       .Add(File("b ", "b space"))
                       .Add(Dir("dir", {File("x", "x")}))
                       .Add(Dir("dir.", {File("x", "dir dot")}));
        R.Warnings = {Dotted("a."), Dotted("b "), Dotted("dir.")};
        R.Tree = {{"a", "a"}, {"b", "b"}, {"dir\\", ""}, {"dir\\x", "x"}};
        R.Status = 1;
        Rows.push_back(std::move(R));
    }
    {
        TNameRow R;
        R.Label = "letter case beyond A to Z";
        R.CodePage = 1252;
        // C9 and E9 are the capital and small form of one accented letter, so the two names differ
        // only in case and mean one file to Windows. Comparing only A to Z without case would miss
        // it.
        R.Volume = Vol().Add(File("\xC9t\xE9.txt", "first")).Add(File("\xE9t\xE9.txt", "second"));
        // "<root>" stands for the full root path, which is not known here; ErrorText fills it in.
        R.Error = Format(str::ExtractNamesCollide,
                         {"\xC3\x89t\xC3\xA9.txt", "\xC3\xA9t\xC3\xA9.txt", "<root>\\\xC3\xA9t\xC3\xA9.txt"});
        R.ErrorEntry = "\xC3\xA9t\xC3\xA9.txt";
        R.Tree = {{"\xC3\x89t\xC3\xA9.txt", "first"}};
        R.Status = 1;
        Rows.push_back(std::move(R));
    }
    for (const bool Folder : {true, false}) {
        TNameRow R;
        const std::string Name = Folder ? "longdirectoryname" : "longfilename.txt";
        // Asked of the file system instead of assumed, since aliases can be turned off. The probe
        // folder holds nothing else, so the alias should match the one the name gets as the first
        // such entry in a root on the same volume.
        const std::string Alias = ShortAlias(Scratch, Name, Folder);
        R.Label = Folder ? "a folder's short alias" : "a file's short alias";
        // A row with a Skip reason is still filled in, but from an empty alias, so its other
        // fields are not to be relied on.
        if (Alias.empty())
            R.Skip = "this file system gives " + Name + " no short alias";
        if (Folder)
            R.Volume =
                Vol().Add(Dir(Name, {File("a.txt", "first")})).Add(Dir(Alias, {File("a.txt", "second")}));
        else
            R.Volume = Vol().Add(File(Name, "first")).Add(File(Alias, "second"));
        // The long name comes first in the volume and gets the alias on disk, so the second entry
        // would open the first one's file or folder. It has to be refused, leaving "first" in
        // place.
        R.Error = Format(str::ExtractNamesCollide, {Name, Alias, "<root>\\" + Alias});
        R.ErrorEntry = Alias;
        R.Tree = Folder ? std::map<std::string, std::string>{{Name + "\\", ""}, {Name + "\\a.txt", "first"}}
                        : std::map<std::string, std::string>{{Name, "first"}};
        R.Status = 1;
        Rows.push_back(std::move(R));
    }
    // All three lie beyond the classic limit of 260 characters.
    for (const std::size_t Total : {300, 330, 1000})
        Rows.push_back(LongPath(Total, RootLength));
    {
        TNameRow R;
        R.Label = "Greek names through code page 1253";
        R.CodePage = 1253;
        R.Volume =
            Vol().Add(Dir("\xC5\xEB\xEB\xE7\xED\xE9\xEA\xDC", {File("\xC1\xE8\xDE\xED\xE1.txt", "el")}));
        // The same names in UTF-8: the single byte C5 becomes U+0395, which is CE 95.
        R.Tree = {{"\xCE\x95\xCE\xBB\xCE\xBB\xCE\xB7\xCE\xBD\xCE\xB9\xCE\xBA\xCE\xAC\\", ""},
                  {"\xCE\x95\xCE\xBB\xCE\xBB\xCE\xB7\xCE\xBD\xCE\xB9\xCE\xBA\xCE\xAC\\\xCE\x91\xCE\xB8\xCE"
                   "\xAE\xCE\xBD\xCE"
                   "\xB1.txt",
                   "el"}};
        Rows.push_back(std::move(R));
    }
    {
        TNameRow R;
        R.Label = "Japanese names through code page 932";
        R.CodePage = 932;
        // The second byte of U+8868 is "\", which is no separator here.
        R.Volume = Vol().Add(
            Dir("\x93\xFA\x96\x7B", {File("\x8E\x91\x97\xBF.txt", "ja"), File("\x95\x5C.txt", "hyou")}));
        // Splitting the stored bytes at 5C would cut the second file name in two; decoded first,
        // 95 5C is the one character E8 A1 A8.
        R.Tree = {{"\xE6\x97\xA5\xE6\x9C\xAC\\", ""},
                  {"\xE6\x97\xA5\xE6\x9C\xAC\\\xE8\xB3\x87\xE6\x96\x99.txt", "ja"},
                  {"\xE6\x97\xA5\xE6\x9C\xAC\\\xE8\xA1\xA8.txt", "hyou"}};
        Rows.push_back(std::move(R));
    }
    {
        TNameRow R;
        R.Label = "Cyrillic names through code page 1251";
        R.CodePage = 1251;
        R.Volume = Vol().Add(
            Dir("\xC4\xEE\xEA\xF3\xEC\xE5\xED\xF2\xFB", {File("\xCF\xF0\xE8\xE2\xE5\xF2.txt", "ru")}));
        // One code page byte becomes two in UTF-8, led by D0 or D1: C4 is U+0414, D0 94, and F3 is
        // U+0443, D1 83.
        R.Tree = {{"\xD0\x94\xD0\xBE\xD0\xBA\xD1\x83\xD0\xBC\xD0\xB5\xD0\xBD\xD1\x82\xD1\x8B\\", ""},
                  {"\xD0\x94\xD0\xBE\xD0\xBA\xD1\x83\xD0\xBC\xD0\xB5\xD0\xBD\xD1\x82\xD1\x8B\\\xD0\x9F\xD1"
                   "\x80\xD0\xB8\xD0"
                   "\xB2\xD0\xB5\xD1\x82.txt",
                   "ru"}};
        Rows.push_back(std::move(R));
    }
    {
        TNameRow R;
        R.Label = "a volume and a root in a folder beyond the ANSI code page";
        R.Folder = "\xE6\xB5\x8B\xE8\xAF\x95"; // U+6D4B U+8BD5
        // Entry names are plain ASCII, so only the surrounding folder's characters matter in this
        // row.
        R.Volume = Vol().Add(Dir("data", {File("a.txt", "a")}));
        R.Tree = {{"data\\", ""}, {"data\\a.txt", "a"}};
        Rows.push_back(std::move(R));
    }
    {
        TNameRow R;
        R.Label = "a junction below the root";
        // Runs before the volume is extracted and returns an empty text on success, otherwise the
        // reason the row cannot run. The "-outside" folder lies beside the root, so removing the
        // root does not remove it.
        R.Prepare = [](const std::string& Root) {
            ::CreateDirectoryW(Long(Root).c_str(), nullptr);
            ::CreateDirectoryW(Long(Root + "-outside").c_str(), nullptr);
            const std::string Why = MakeJunction(Root + "\\d", Root + "-outside");
            return Why.empty() ? Why : "no junction can be made here: " + Why;
        };
        R.Volume = Vol().Add(Dir("d", {File("evil.txt", "evil")})).Add(File("z.txt", "z"));
        R.Error = Format(str::ExtractThroughLink, {"<root>\\d"});
        R.ErrorEntry = "d\\evil.txt";
        // The link must still be there as a link. z.txt is absent because the error on the entry
        // before it ends the run.
        R.Tree = {{"d@", ""}};
        R.Status = 1;
        Rows.push_back(std::move(R));
    }
    return Rows;
}

std::string ErrorText(const TNameRow& Row, const std::string& Root) {
    std::string Text = Row.Error;
    const std::string Full = NativeFileSystem().FullPath(Root);
    // The search goes on behind the inserted path, so inserted text is never searched again. With
    // the root C:\t, "<root>\d" becomes C:\t\d; the 6 below is the length of "<root>".
    for (std::size_t At = Text.find("<root>"); At != std::string::npos;
         At = Text.find("<root>", At + Full.size()))
        Text.replace(At, 6, Full);
    return Text;
}

std::map<std::string, std::string> TreeBelow(const std::string& Root) {
    std::map<std::string, std::string> Tree;
    // Folders still to list, relative to Root: empty for the root itself, otherwise ending in a
    // backslash, so the star can follow directly. The visiting order does not matter, since the
    // map sorts its keys.
    std::vector<std::string> Work{""};
    while (!Work.empty()) {
        const std::string Relative = Work.back();
        Work.pop_back();
        WIN32_FIND_DATAW Data;
        HANDLE Find = ::FindFirstFileW((Long(Root + "\\" + Relative) + L"*").c_str(), &Data);
        // A missing root thus gives an empty tree, and a folder that cannot be listed appears
        // without its contents.
        if (Find == INVALID_HANDLE_VALUE)
            continue;
        do {
            const std::wstring Name = Data.cFileName;
            if (Name == L"." || Name == L"..")
                continue;
            const std::string Path = Relative + Utf8(Name);
            // Tested before the folder bit, because a junction carries both and would otherwise be
            // walked into, listing what lies outside the root.
            if ((Data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
                Tree[Path + "@"] = "";
            } else if ((Data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
                Tree[Path + "\\"] = "";
                Work.push_back(Path + "\\");
            } else {
                // Only reading is shared, so a file that something still holds open for writing
                // cannot be opened and shows as unreadable.
                THandle File(::CreateFileW(Long(Root + "\\" + Path).c_str(), GENERIC_READ, FILE_SHARE_READ,
                                           nullptr, OPEN_EXISTING, 0, nullptr));
                std::string Bytes(Data.nFileSizeLow, '\0');
                DWORD Got = 0;
                // An empty file needs no read. A failure becomes a marker text, so it shows up as
                // a difference in the comparison.
                if (!File.Valid() ||
                    (!Bytes.empty() &&
                     !::ReadFile(File.Get(), Bytes.data(), static_cast<DWORD>(Bytes.size()), &Got, nullptr)))
                    Bytes = "<unreadable>";
                Tree[Path] = Bytes;
            }
        } while (::FindNextFileW(Find, &Data));
        ::FindClose(Find);
    }
    return Tree;
}

void RemoveTree(const std::string& Path) {
    // Each folder is noted before anything inside it. For t holding a and b the list is t, b, a,
    // and the removal at the end runs a, b, t.
    std::vector<std::wstring> Folders;
    // Only the start goes through Long; children are appended to the prefixed form, so names such
    // as "nul " or "a." are reached as they stand.
    std::vector<std::wstring> Work{Long(Path)};
    while (!Work.empty()) {
        const std::wstring Folder = Work.back();
        Work.pop_back();
        const DWORD Attributes = ::GetFileAttributesW(Folder.c_str());
        // A path that does not exist is no error, so callers may clear a place that was never
        // made.
        if (Attributes == INVALID_FILE_ATTRIBUTES)
            continue;
        ::SetFileAttributesW(Folder.c_str(), FILE_ATTRIBUTE_NORMAL);
        // Attributes were read before being reset above; the reset is needed because a read-only
        // entry refuses deletion.
        if ((Attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
            ::DeleteFileW(Folder.c_str());
            continue;
        }
        Folders.push_back(Folder);
        if ((Attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0)
            continue; // the link goes, what it leads to stays
        WIN32_FIND_DATAW Data;
        HANDLE Find = ::FindFirstFileW((Folder + L"\\*").c_str(), &Data);
        if (Find == INVALID_HANDLE_VALUE)
            continue;
        do {
            const std::wstring Name = Data.cFileName;
            if (Name != L"." && Name != L"..")
                Work.push_back(Folder + L"\\" + Name);
        } while (::FindNextFileW(Find, &Data));
        ::FindClose(Find);
    }
    // Folders go only when empty, hence the reverse order. The search handles are closed by now,
    // as an open one would keep its folder in place. Failures are not reported.
    for (auto It = Folders.rbegin(); It != Folders.rend(); ++It)
        ::RemoveDirectoryW(It->c_str());
}

namespace {

// Notes the path of each call overridden here before handing it on, so attempts that fail are in
// the list too. Arguments and results pass through unchanged.
class TRecordingFolder final : public TForwardingTargetFolder {
public:
    TRecordingFolder(std::vector<std::string>& Paths, std::unique_ptr<TTargetFolder> Next)
        : TForwardingTargetFolder(std::move(Next)), FPaths(Paths) {}

    std::unique_ptr<TTargetFile> CreateFile(const TTargetPath& Path, TTargetStatus& Status) override {
        FPaths.emplace_back(Path.Text);
        return Next().CreateFile(Path, Status);
    }
    std::unique_ptr<TTargetFile> CreateNewFile(const TTargetPath& Path, TTargetStatus& Status,
                                               std::vector<std::string>* Made) override {
        // Only the path asked for is noted, not what the next folder may add to Made.
        FPaths.emplace_back(Path.Text);
        return Next().CreateNewFile(Path, Status, Made);
    }
    void FinishDirectory(const TTargetPath& Path, std::uint32_t Attributes, std::uint64_t CreationTime,
                         std::uint64_t LastAccessTime, std::uint64_t LastWriteTime,
                         TTargetStatus& Status) override {
        FPaths.emplace_back(Path.Text);
        Next().FinishDirectory(Path, Attributes, CreationTime, LastAccessTime, LastWriteTime, Status);
    }
    bool DeleteFile(const TTargetPath& Path, TTargetStatus& Status) override {
        FPaths.emplace_back(Path.Text);
        return Next().DeleteFile(Path, Status);
    }
    TFileIdentity IdentityAt(const TTargetPath& Path) override {
        FPaths.emplace_back(Path.Text);
        return Next().IdentityAt(Path);
    }
    bool RemoveCreatedFile(const std::string& Path, const TFileIdentity& Identity) override {
        FPaths.push_back(Path);
        return Next().RemoveCreatedFile(Path, Identity);
    }
    bool RemoveEmptyDirectory(const std::string& Path) override {
        FPaths.push_back(Path);
        return Next().RemoveEmptyDirectory(Path);
    }

private:
    // Belongs to the file system that opened this folder, so that object must outlive the folder.
    std::vector<std::string>& FPaths;
};

} // namespace

TRecordingFileSystem::TRecordingFileSystem() : TForwardingFileSystem(NativeFileSystem()) {}

std::unique_ptr<TTargetFolder> TRecordingFileSystem::OpenTarget(const std::string& RootPath,
                                                                const std::string& VolumePath,
                                                                TTargetStatus& Status) {
    // Calls go to the real disk. If opening fails the result is null, with Status as the native
    // call left it. Folders opened through one object share its Paths list, which is not cleared
    // between them.
    auto Folder = Next().OpenTarget(RootPath, VolumePath, Status);
    return Folder ? std::make_unique<TRecordingFolder>(Paths, std::move(Folder)) : nullptr;
}

} // namespace olven::wintest
