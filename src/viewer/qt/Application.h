// The viewer's application object.
#pragma once

#include <QApplication>
#include <QString>

#include <functional>
#include <string>

namespace olven::viewer::qt {

// An exception that leaves the handling of an event, one the window's own
// handlers do not catch (thrown while a view paints or asks its model, say),
// ends in an error box with its text ("out of memory." for std::bad_alloc)
// instead of ending the program; the event counts as not handled.
class TViewerApplication : public QApplication {
public:
    TViewerApplication(int& Argc, char** Argv);

    bool notify(QObject* Receiver, QEvent* Event) override;

    // Shows the error box (a critical message box by default; tests record
    // the text instead).
    std::function<void(const QString& Text)> ErrorBox;

private:
    void ShowError(const std::string& Text);
    bool FShowing = false;
};

} // namespace olven::viewer::qt
