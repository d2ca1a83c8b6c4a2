// olven-wincheck: the Windows side of the command-line round trip.
//
//   olven-wincheck make OUT.pak
//       writes the round-trip volume: stored and compressed files, an empty
//       file, read-only, hidden and system attributes, a name in the ANSI
//       code page, an empty and a hidden directory, a deletion marker that
//       removes a file extracted before it and one without a file.
//   olven-wincheck make-links OUT.pak
//       writes a volume with the directory "d" holding "evil.txt" and the
//       file "f.txt", for a root where the host put links by those names.
//   olven-wincheck check VOLUME ROOT
//       reads VOLUME and checks, through GetFileAttributesA and GetFileTime,
//       what an extraction of it left below ROOT: every directory and file
//       with its size, its stored attributes and its stored times, every
//       deleted file gone. Prints one line per difference; exit status 1
//       when there is one.
//   olven-wincheck open-with COMMAND VOLUME CAPTION
//       starts COMMAND, a command line registered to open files of a type,
//       with %1 standing for VOLUME's full path, as the shell starts it; waits
//       until the program's window is captioned CAPTION (at most 45 s),
//       closes the window and expects the program to end with status 0.
//       Prints the captions it saw when it does not come to that.
//   olven-wincheck run-verb COMMAND VOLUME
//       starts COMMAND, a verb's command line registered for a type, with %1
//       standing for VOLUME's full path, and expects it to end by itself
//       with status 0 (at most 120 s).
//
// Inside Wine only what Wine keeps is compared: read-only, hidden and system
// on files, hidden and system on directories, the last-write and last-access
// times (Wine keeps no creation time of its own).
#include "Extract.h"
#include "OlvenPak.h"
#include "VolumeBuilder.h"
#include "WinTestSupport.h"

#include <windows.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

using namespace olven;
using namespace olven::test;

namespace {

// Two stamps with odd 100 ns units and one of them before 1970.
constexpr std::uint64_t Early = 0x0190000000000007ULL;
constexpr std::uint64_t Released = 0x01CA046A6F4DA3D2ULL;
constexpr std::uint64_t Patched = 0x01CA8A98E9A4A001ULL;

Vol RoundTripVolume() {
    Vol V;
    V.Root().Times(Released, Patched, Patched);
    V.Add(Dir("docs",
              {File("readme.txt", "Read me first.\r\n").Times(Released, Patched, Released),
               File("locked.txt", "read-only\n").Attributes(0x21).Times(Released, Released, Patched),
               File("secret.sys", "hidden and system\n").Attributes(0x27).Times(Early, Early, Early),
               File("caf\xE9 cr\xE8me.txt", "a name in Windows-1252\n").Times(Patched, Patched, Released),
               File("unindexed.dat", "not content-indexed\n").Attributes(0x2020)})
              .Times(Released, Patched, Released));
    V.Add(Dir("packed",
              {File("big.txt", std::string(200000, 'z') + "end").Compressed().Times(Early, Released, Patched),
               File("empty.bin", "").Attributes(0x01).Times(Released, Released, Released)})
              .Attributes(0x12)
              .Times(Patched, Released, Early));
    V.Add(Dir("gone", {File("old.txt", "about to go\n").Attributes(0x23).Times(Released, Released, Released),
                       File("old.txt").Deleted(), File("never.txt").Deleted()})
              .Times(Released, Released, Released));
    V.Add(Dir("empty").Times(Patched, Patched, Patched));
    return V;
}

int Problems = 0;

void Problem(const std::string& Path, const char* What, std::uint64_t Want, std::uint64_t Got) {
    std::printf("%s: %s: expected %016llX, found %016llX\n", Path.c_str(), What,
                static_cast<unsigned long long>(Want), static_cast<unsigned long long>(Got));
    ++Problems;
}

// What the extraction should have left at one target path.
struct TExpected {
    const TOlvenPakEntry* Entry = nullptr; // null: no file
    bool Directory = false;
};

void CheckTimes(const std::string& Path, const TOlvenPakEntryData& D, bool Wine) {
    const wintest::TTimes T = wintest::TimesOf(Path);
    if (!T.Valid) {
        Problem(Path, "times unreadable", 0, 0);
        return;
    }
    if (D.LastWriteTime != 0 && T.LastWrite != D.LastWriteTime)
        Problem(Path, "last-write time", D.LastWriteTime, T.LastWrite);
    if (D.LastAccessTime != 0 && T.LastAccess != D.LastAccessTime)
        Problem(Path, "last-access time", D.LastAccessTime, T.LastAccess);
    if (!Wine && D.CreationTime != 0 && T.Creation != D.CreationTime)
        Problem(Path, "creation time", D.CreationTime, T.Creation);
}

int Check(const std::string& VolumePath, const std::string& Root) {
    TOlvenPakVolume Volume;
    int Errors = 0;
    Volume.OnMessage = [&](int Kind, const std::string& Text) {
        if (Kind == mkError) {
            std::printf("%s: %s\n", VolumePath.c_str(), Text.c_str());
            ++Errors;
        }
    };
    Volume.Open(VolumePath);
    if (Errors != 0 || !Volume.IsOpen())
        return 1;

    // Extract All has nothing to do for a root without children.
    if (Volume.Root().Count() == 0) {
        std::printf("olven-wincheck: nothing to extract\n");
        return 0;
    }

    // The final state of every target, in the order the extraction works.
    TExtractor Paths;
    Paths.RootPath = Root;
    std::map<std::string, TExpected> Targets;
    ForEachEntry(Volume.Root(), [&](const TOlvenPakEntry& Entry, std::uint32_t) {
        std::string Path;
        if (!Paths.TargetPath(Entry, Path) || Path.empty())
            return;
        TExpected& Target = Targets[Path];
        if (Entry.IsDirectory())
            Target = {&Entry, true};
        else if (Entry.IsDeleted())
            Target = {};
        else
            Target = {&Entry, false};
    });

    const bool Wine = wintest::RunningUnderWine();
    const std::uint32_t FileBits = 0x7;
    const std::uint32_t DirectoryBits = Wine ? 0x6 : 0x7;
    int Checked = 0;
    for (const auto& [Path, Target] : Targets) {
        ++Checked;
        WIN32_FILE_ATTRIBUTE_DATA Info;
        const bool Exists =
            ::GetFileAttributesExW(Utf16(Path).c_str(), GetFileExInfoStandard, &Info) != FALSE;
        if (Target.Entry == nullptr) {
            if (Exists && (Info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0)
                Problem(Path, "deleted file still there", 0, 1);
            continue;
        }
        const TOlvenPakEntryData& D = Target.Entry->Data;
        if (!Exists) {
            Problem(Path, "missing", 1, 0);
            continue;
        }
        const std::uint32_t Got = Info.dwFileAttributes;
        if (Target.Directory != ((Got & FILE_ATTRIBUTE_DIRECTORY) != 0)) {
            Problem(Path, "directory attribute", Target.Directory ? 0x10 : 0, Got & FILE_ATTRIBUTE_DIRECTORY);
            continue;
        }
        const std::uint32_t Bits = Target.Directory ? DirectoryBits : FileBits;
        if ((Got & Bits) != (D.Attributes & Bits))
            Problem(Path, "attributes", D.Attributes & Bits, Got & Bits);
        if (!Target.Directory) {
            const std::uint64_t Size =
                (static_cast<std::uint64_t>(Info.nFileSizeHigh) << 32) | Info.nFileSizeLow;
            if (Size != D.Size)
                Problem(Path, "size", D.Size, Size);
        }
        CheckTimes(Path, D, Wine);
    }
    std::printf("olven-wincheck: %d targets checked, %d differences\n", Checked, Problems);
    return Problems == 0 ? 0 : 1;
}

// The visible top-level windows of one process with their captions.
std::vector<std::pair<HWND, std::string>> ProcessWindows(DWORD ProcessId) {
    struct TSearch {
        DWORD ProcessId;
        std::vector<std::pair<HWND, std::string>> Found;
    } Search{ProcessId, {}};
    ::EnumWindows(
        [](HWND Window, LPARAM Data) -> BOOL {
            auto& S = *reinterpret_cast<TSearch*>(Data);
            DWORD Owner = 0;
            ::GetWindowThreadProcessId(Window, &Owner);
            if (Owner == S.ProcessId && ::IsWindowVisible(Window)) {
                char Text[512] = {};
                ::GetWindowTextA(Window, Text, sizeof Text);
                S.Found.emplace_back(Window, Text);
            }
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&Search));
    return Search.Found;
}

HWND WindowCaptioned(DWORD ProcessId, const std::string& Caption) {
    for (const auto& [Window, Text] : ProcessWindows(ProcessId))
        if (Text == Caption)
            return Window;
    return nullptr;
}

// Starts Command with its %1 standing for Volume's full path, as the shell
// starts a registered command; false when it cannot.
bool StartRegistered(std::string& Command, const std::string& Volume, PROCESS_INFORMATION& Process) {
    char Full[MAX_PATH] = {};
    if (::GetFullPathNameA(Volume.c_str(), MAX_PATH, Full, nullptr) == 0) {
        std::fprintf(stderr, "olven-wincheck: no full path for %s\n", Volume.c_str());
        return false;
    }
    const std::size_t Placeholder = Command.find("%1");
    if (Placeholder == std::string::npos) {
        std::fprintf(stderr, "olven-wincheck: the command %s has no %%1\n", Command.c_str());
        return false;
    }
    Command.replace(Placeholder, 2, Full);
    STARTUPINFOA Startup{};
    Startup.cb = sizeof Startup;
    if (!::CreateProcessA(nullptr, Command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &Startup,
                          &Process)) {
        std::fprintf(stderr, "olven-wincheck: cannot start %s (error %lu)\n", Command.c_str(),
                     ::GetLastError());
        return false;
    }
    ::CloseHandle(Process.hThread);
    return true;
}

// 0 when Process, started as Command, ends within Milliseconds with status
// 0; otherwise 1, having said Late (it is then ended) or its status.
int EndStatus(const std::string& Command, HANDLE Process, DWORD Milliseconds, const char* Late) {
    DWORD Exit = 1;
    if (::WaitForSingleObject(Process, Milliseconds) != WAIT_OBJECT_0) {
        std::fprintf(stderr, "olven-wincheck: %s %s\n", Command.c_str(), Late);
        ::TerminateProcess(Process, 1);
        return 1;
    }
    if (!::GetExitCodeProcess(Process, &Exit) || Exit != 0) {
        std::fprintf(stderr, "olven-wincheck: %s ended with %lu\n", Command.c_str(), Exit);
        return 1;
    }
    return 0;
}

int RunVerb(std::string Command, const std::string& Volume) {
    PROCESS_INFORMATION Process{};
    if (!StartRegistered(Command, Volume, Process))
        return 1;
    const int Status = EndStatus(Command, Process.hProcess, 120000, "did not end by itself");
    ::CloseHandle(Process.hProcess);
    return Status;
}

int OpenWith(std::string Command, const std::string& Volume, const std::string& Caption) {
    PROCESS_INFORMATION Process{};
    if (!StartRegistered(Command, Volume, Process))
        return 1;
    // The window shows first and is captioned after its deferred load; the
    // wait ends at that caption or when the program ends on its own.
    HWND Window = nullptr;
    for (int Tries = 0; Tries < 450 && Window == nullptr; ++Tries) {
        if (::WaitForSingleObject(Process.hProcess, 100) == WAIT_OBJECT_0)
            break;
        Window = WindowCaptioned(Process.dwProcessId, Caption);
    }
    int Status = 0;
    if (Window == nullptr) {
        std::fprintf(stderr,
                     "olven-wincheck: %s showed no window captioned \"%s\"; its windows:", Command.c_str(),
                     Caption.c_str());
        for (const auto& Seen : ProcessWindows(Process.dwProcessId))
            std::fprintf(stderr, " \"%s\"", Seen.second.c_str());
        std::fputc('\n', stderr);
        ::TerminateProcess(Process.hProcess, 1);
        Status = 1;
    } else {
        ::PostMessageA(Window, WM_CLOSE, 0, 0);
        Status = EndStatus(Command, Process.hProcess, 30000, "did not end after its window was closed");
    }
    ::CloseHandle(Process.hProcess);
    return Status;
}

} // namespace

int main(int Argc, char** Argv) {
    const std::string Command = Argc > 1 ? Argv[1] : "";
    if (Argc == 3 && Command == "make-links") {
        Vol().Add(File("f.txt", "new")).Add(Dir("d", {File("evil.txt", "evil")})).WriteTo(Argv[2]);
        return 0;
    }
    if (Argc == 3 && Command == "make") {
        RoundTripVolume().WriteTo(Argv[2]);
        return 0;
    }
    if (Argc == 4 && Command == "check")
        return Check(Argv[2], Argv[3]);
    if (Argc == 5 && Command == "open-with")
        return OpenWith(Argv[2], Argv[3], Argv[4]);
    if (Argc == 4 && Command == "run-verb")
        return RunVerb(Argv[2], Argv[3]);
    std::fputs("usage: olven-wincheck make OUT.pak | olven-wincheck make-links OUT.pak | olven-wincheck "
               "check VOLUME ROOT\n"
               "       olven-wincheck open-with COMMAND VOLUME CAPTION\n"
               "       olven-wincheck run-verb COMMAND VOLUME\n",
               stderr);
    return 2;
}
