// The table of names and paths Windows treats in its own way (NameTable.h),
// each row's volume extracted twice: by the engine in-process, recording
// every path that reaches the file layer, and by olvenpak.exe. Both must
// leave the same files below the root and nothing outside it, report the
// same, and end with the row's status.
//
// No real device can be written: the in-process run shows first that no
// device name reaches the file layer at all (an assertion, which ends the
// row), and only then does olvenpak.exe, the same code, run.
#include "EntryPath.h"
#include "Extract.h"
#include "Format.h"
#include "Messages.h"
#include "NameTable.h"
#include "OlvenPak.h"
#include "CodePage.h"
#include "RunTool.h"
#include "Strings.h"
#include "WinTestSupport.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace olven {
namespace {

using namespace wintest;

// The names of a relative path that Windows would take for something else.
std::vector<std::string> WindowsMeaningful(const std::string& Path) {
    std::vector<std::string> Found;
    std::size_t Start = 0;
    for (std::size_t I = 0; I <= Path.size(); ++I) {
        if (I < Path.size() && Path[I] != '\\')
            continue;
        const std::string Name = Path.substr(Start, I - Start);
        if (WindowsNameKind(Name) != TWindowsName::Plain)
            Found.push_back(Name);
        Start = I + 1;
    }
    return Found;
}

// What the test's folder holds beside the root and what lies below it.
std::map<std::string, std::string> Beside(const std::string& Folder, const std::string& RootName) {
    std::map<std::string, std::string> Tree = TreeBelow(Folder);
    for (auto It = Tree.begin(); It != Tree.end();)
        It = It->first.rfind(RootName + "\\", 0) == 0 && It->first.size() > RootName.size() + 1
                 ? Tree.erase(It)
                 : std::next(It);
    return Tree;
}

TEST(Win32NameTable, EachRowLandsAsWindowsNamesIt) {
    test::TempDir Temp;
    const std::size_t RootLength = Utf16(NativeFileSystem().FullPath(Join(Temp.Path(), "out"))).size();
    for (const TNameRow& Row : NameRows(Temp.Path(), RootLength)) {
        SCOPED_TRACE(Row.Label);
        if (!Row.Skip.empty()) {
            std::printf("row skipped: %s: %s\n", Row.Label.c_str(), Row.Skip.c_str());
            continue;
        }
        const std::string Folder = Row.Folder.empty() ? Temp.Path() : Join(Temp.Path(), Row.Folder);
        ::CreateDirectoryW(Utf16(Folder).c_str(), nullptr);
        const std::string VolumePath = Join(Folder, "v.pak");
        Row.Volume.WriteTo(VolumePath);
        const std::string Root = Join(Folder, "out");
        std::map<std::string, std::string> Around = Beside(Folder, "out");
        Around["out\\"] = "";

        bool Skipped = false;
        for (const bool Program : {false, true}) {
            SCOPED_TRACE(Program ? "olvenpak.exe" : "in-process");
            RemoveTree(Root);
            RemoveTree(Root + "-outside");
            if (Row.Prepare) {
                const std::string Why = Row.Prepare(Root);
                if (!Why.empty()) {
                    std::printf("row skipped: %s: %s\n", Row.Label.c_str(), Why.c_str());
                    Skipped = true;
                    break;
                }
            }
            const std::string Error = ErrorText(Row, Root);
            if (!Program) {
                TOlvenPakVolume Volume;
                if (Row.CodePage != 0) {
                    ASSERT_TRUE(Volume.CodePage.Select(Row.CodePage));
                }
                Volume.Open(VolumePath);
                ASSERT_TRUE(Volume.IsOpen());
                TRecordingFileSystem Recorder;
                TExtractor Engine(Recorder);
                Engine.RootPath = Root;
                Engine.VolumeFileName = VolumePath;
                Engine.CodePage = Volume.CodePage;
                std::vector<std::string> Warnings;
                Engine.OnMessage = [&](int Kind, const std::string& Text) {
                    EXPECT_EQ(Kind, mkWarning);
                    Warnings.push_back(Text);
                };
                std::string Got, Entry;
                try {
                    Engine.ExtractEntry(Volume.Root());
                } catch (const EExtractError& E) {
                    Got = E.what();
                    Entry = E.EntryPath;
                }
                for (const std::string& Path : Recorder.Paths)
                    ASSERT_EQ(WindowsMeaningful(Path), std::vector<std::string>{})
                        << "reached the system: " << Path;
                EXPECT_EQ(Warnings, Row.Warnings);
                EXPECT_EQ(Got, Error);
                EXPECT_EQ(Entry, Row.ErrorEntry);
                EXPECT_EQ(Engine.Refused() > 0 || !Got.empty() ? 1 : 0, Row.Status);
            } else {
                std::vector<std::string> Args{"extract", "--quiet"};
                if (Row.CodePage != 0)
                    Args.insert(Args.end(), {"--codepage", std::to_string(Row.CodePage)});
                Args.insert(Args.end(), {VolumePath, Root});
                const test::TToolRun Run = test::RunTool(Args);
                std::string Expected;
                for (const std::string& Warning : Row.Warnings)
                    Expected += MessageLine(mkWarning, Warning) + "\n";
                if (!Error.empty())
                    Expected += MessageLine(mkError, ErrorBoxText(Error)) + "\n" +
                                Format(str::StreamErrorEntry, {Row.ErrorEntry}) + "\n";
                EXPECT_EQ(Run.Err, Expected);
                EXPECT_EQ(Run.Out, "");
                EXPECT_EQ(Run.Status, Row.Status);
            }
            EXPECT_EQ(TreeBelow(Root), Row.Tree);
            // Nothing beside the root, and nothing through a link out of it.
            std::map<std::string, std::string> Now = Beside(Folder, "out");
            Now.erase("out-outside\\");
            EXPECT_EQ(Now, Around);
            EXPECT_EQ(TreeBelow(Root + "-outside"), (std::map<std::string, std::string>{}));
        }
        RemoveTree(Root);
        RemoveTree(Root + "-outside");
        if (Skipped)
            continue;
    }
}

} // namespace
} // namespace olven
