// olven-pak-viewer: the desktop viewer and extractor of volumes.
//   olven-pak-viewer [--extract-all] [VOLUME [ROOT]]
#include "LogDlg.h"
#include "MainForm.h"
#include "Strings.h"

#include <QApplication>

#include <string>
#include <vector>

// Builds the application object before any window, hands the main window the arguments without the
// program name, and sets both global pointers before the window is shown; the event loop's result
// becomes the exit status.
int main(int argc, char* argv[]) {
    QApplication Application(argc, argv);
    QApplication::setApplicationName(QString::fromUtf8(olven::str::ViewerTitle));

    std::vector<std::string> Arguments;
    for (int I = 1; I < argc; ++I)
        Arguments.emplace_back(argv[I]);

    olven::viewer::TfrmMain Main(Arguments);
    olven::viewer::frmMain = &Main;
    olven::viewer::TdlgLog Log(&Main);
    olven::viewer::dlgLog = &Log;

    Main.show();
    return Application.exec();
}
