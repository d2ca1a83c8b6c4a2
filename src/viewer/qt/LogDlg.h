// The log dialog: the messages of the last operation in a read-only text box.
// Created once, hidden between showings, so it keeps its place and size.
#pragma once

#include <QDialog>
#include <QPlainTextEdit>

namespace olven::viewer::qt {

class TdlgLog : public QDialog {
    Q_OBJECT
public:
    explicit TdlgLog(QWidget* Parent = nullptr);
    ~TdlgLog() override;

    QPlainTextEdit* redLog;

protected:
    // Centred over the main window at its first showing only; later showings
    // keep the place the user left it at.
    void showEvent(QShowEvent* Event) override;
};

// The program-wide log dialog (null until it is created).
extern TdlgLog* dlgLog;

} // namespace olven::viewer::qt
