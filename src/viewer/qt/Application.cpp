#include "Application.h"

#include "Strings.h"
#include "ViewerSession.h"

#include <QMessageBox>

#include <exception>

namespace olven::viewer::qt {

TViewerApplication::TViewerApplication(int& Argc, char** Argv) : QApplication(Argc, Argv) {
    ErrorBox = [](const QString& Text) {
        QMessageBox::critical(activeWindow(), QString::fromUtf8(str::ViewerTitle), Text);
    };
}

bool TViewerApplication::notify(QObject* Receiver, QEvent* Event) {
    try {
        return QApplication::notify(Receiver, Event);
    } catch (...) {
        ShowError(logic::LastResortErrorText(std::current_exception()));
    }
    return false;
}

void TViewerApplication::ShowError(const std::string& Text) {
    const QString Shown = QString::fromStdString(Text);
    // The box runs an event loop of its own; what fails while it is up (its
    // own painting, say) goes to stderr instead of a box on top of it.
    if (FShowing) {
        qWarning("%s", qPrintable(Shown));
        return;
    }
    FShowing = true;
    try {
        ErrorBox(Shown);
    } catch (...) {
        qWarning("%s", qPrintable(Shown));
    }
    FShowing = false;
}

} // namespace olven::viewer::qt
