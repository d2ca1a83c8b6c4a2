#include "LogDlg.h"

#include "Strings.h"

#include <QVBoxLayout>

namespace olven::viewer::qt {

TdlgLog* dlgLog = nullptr;

TdlgLog::TdlgLog(QWidget* Parent) : QDialog(Parent) {
    setObjectName(QStringLiteral("dlgLog"));
    setWindowTitle(QString::fromUtf8(str::CaptionLog));
    // Client 384 x 208; the minimum of 320 x 240 is the outer size, frame
    // included (4 pixels each side and a 26-pixel caption at 96 dots per inch).
    resize(384, 208);
    setMinimumSize(320 - 8, 240 - 34);
    setSizeGripEnabled(false);

    redLog = new QPlainTextEdit(this);
    redLog->setObjectName(QStringLiteral("redLog"));
    redLog->setReadOnly(true);
    redLog->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    redLog->setLineWrapMode(QPlainTextEdit::NoWrap);
    redLog->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    redLog->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    redLog->setBackgroundRole(QPalette::Button);
    QPalette Palette = redLog->palette();
    Palette.setColor(QPalette::Base, palette().color(QPalette::Button));
    redLog->setPalette(Palette);

    auto* Layout = new QVBoxLayout(this);
    Layout->setContentsMargins(8, 8, 7, 7);
    Layout->addWidget(redLog);
    setFocusProxy(redLog);
}

void TdlgLog::showEvent(QShowEvent* Event) {
    QDialog::showEvent(Event);
    // A dialog that counts as placed is not centred again.
    setAttribute(Qt::WA_Moved, true);
}

TdlgLog::~TdlgLog() {
    if (dlgLog == this)
        dlgLog = nullptr;
}

} // namespace olven::viewer::qt
