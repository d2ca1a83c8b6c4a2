// olven-pak-viewer: the desktop viewer and extractor of volumes.
//   olven-pak-viewer [--extract-all] [VOLUME [ROOT]]
//   olven-pak-viewer --help | --version
#include "Application.h"
#include "CommandLine.h"
#include "Format.h"
#include "LogDlg.h"
#include "MainForm.h"
#include "ProgramIcon.h"
#include "Strings.h"
#include "Version.h"

#include <QApplication>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Answers --help and --version on stdout before any window system is asked
// for, so that both work without a display.
int PrintInfo(olven::viewer::qt::TInfoRequest Request) {
    const std::string Text = olven::viewer::logic::InfoText(Request);
    errno = 0;
    if (std::fputs(Text.c_str(), stdout) < 0 || std::fflush(stdout) != 0) {
        const char* Reason = errno != 0 ? std::strerror(errno) : olven::str::CliShortWrite;
        std::fprintf(stderr, "%s\n", olven::Format(olven::str::ViewerOutputFailed, {Reason}).c_str());
        return 1;
    }
    return 0;
}

} // namespace

int main(int argc, char* argv[]) {
    {
        std::vector<std::string> Raw(argv + (argc > 0 ? 1 : 0), argv + argc);
        const olven::viewer::qt::TInfoRequest Request = olven::viewer::qt::InfoRequest(Raw);
        if (Request != olven::viewer::qt::TInfoRequest::None)
            return PrintInfo(Request);
    }

    olven::viewer::qt::TViewerApplication Application(argc, argv);
    QApplication::setApplicationName(QString::fromUtf8(olven::str::ViewerTitle));
    QApplication::setApplicationVersion(QString::fromUtf8(olven::ProgramVersion));
    // Lets the desktop match the window with its menu entry and icon.
    QGuiApplication::setDesktopFileName(QString::fromUtf8(olven::DesktopId));
    QApplication::setWindowIcon(olven::viewer::qt::ProgramIcon());

    std::vector<std::string> Arguments;
    for (int I = 1; I < argc; ++I)
        Arguments.emplace_back(argv[I]);

    olven::viewer::qt::TfrmMain Main(Arguments);
    olven::viewer::qt::frmMain = &Main;
    olven::viewer::qt::TdlgLog Log(&Main);
    olven::viewer::qt::dlgLog = &Log;

    Main.show();
    return Application.exec();
}
