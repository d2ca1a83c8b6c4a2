// olven-pak-viewer.exe: the desktop viewer and extractor of volumes.
//   olven-pak-viewer [--extract-all] [VOLUME [ROOT]]
//   olven-pak-viewer --help | --version
#include "MainForm.h"
#include "Strings.h"
#include "WideText.h"

#include <shellapi.h>

#include <string>
#include <vector>

namespace {

// The arguments after the program name, split the system's way, in UTF-8.
std::vector<std::string> CommandLineArguments() {
    std::vector<std::string> Arguments;
    int Count = 0;
    wchar_t** Split = ::CommandLineToArgvW(::GetCommandLineW(), &Count);
    if (Split == nullptr)
        return Arguments;
    for (int I = 1; I < Count; ++I)
        Arguments.push_back(olven::viewer::win32::Utf8(Split[I]));
    ::LocalFree(Split);
    return Arguments;
}

// --help and --version answer on the standard output the program was given,
// or on the console it was started from; like "--extract-all" they count
// only as the first argument, exactly as written.
bool PrintInfo(const std::vector<std::string>& Arguments, int& Status) {
    const olven::viewer::logic::TInfoRequest Request = olven::viewer::logic::InfoRequest(Arguments);
    if (Request == olven::viewer::logic::TInfoRequest::None)
        return false;
    const std::string Text = olven::viewer::logic::InfoText(Request);
    HANDLE Output = ::GetStdHandle(STD_OUTPUT_HANDLE);
    if (Output == nullptr || Output == INVALID_HANDLE_VALUE) {
        if (::AttachConsole(ATTACH_PARENT_PROCESS))
            Output = ::GetStdHandle(STD_OUTPUT_HANDLE);
    }
    DWORD Written = 0;
    Status = Output != nullptr && Output != INVALID_HANDLE_VALUE &&
                     ::WriteFile(Output, Text.data(), static_cast<DWORD>(Text.size()), &Written, nullptr) &&
                     Written == Text.size()
                 ? 0
                 : 1;
    return true;
}

} // namespace

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int CmdShow) {
    const std::vector<std::string> Arguments = CommandLineArguments();
    int Status = 0;
    if (PrintInfo(Arguments, Status))
        return Status;
    try {
        return olven::viewer::win32::RunViewer(Arguments, CmdShow);
    } catch (...) {
        ::MessageBoxW(
            nullptr,
            olven::viewer::win32::Wide(olven::viewer::logic::LastResortErrorText(std::current_exception()))
                .c_str(),
            olven::viewer::win32::Wide(olven::str::ViewerTitle).c_str(), MB_OK | MB_ICONSTOP);
        return 1;
    }
}
