/*
 * Builds the dialog that asks for a content search and reads the answer back from its widgets. The
 * constructor fills the controls from the last query, and Query returns their present state as a
 * new one, so it still works after the dialog has closed, as long as the object exists. One lambda
 * ties the Find button to the pattern's text.
 */
#include "ContentSearchDlg.h"

#include "Strings.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace olven::viewer::qt {

TdlgContentSearch::TdlgContentSearch(const logic::TContentQuery& Last, QWidget* Parent) : QDialog(Parent) {
    setObjectName(QStringLiteral("dlgContentSearch"));
    setWindowTitle(QString::fromUtf8(str::ContentSearchCaption));

    edtPattern = new QLineEdit(QString::fromStdString(Last.Pattern), this);
    edtPattern->setObjectName(QStringLiteral("edtPattern"));
    edtPattern->setMinimumWidth(320);
    // With the old pattern selected, typing replaces it at once.
    edtPattern->selectAll();
    auto* lblPattern = new QLabel(QString::fromUtf8(str::ContentSearchPattern), this);
    lblPattern->setBuddy(edtPattern);
    chkRegular = new QCheckBox(QString::fromUtf8(str::ContentSearchRegular), this);
    chkRegular->setObjectName(QStringLiteral("chkRegular"));
    chkRegular->setChecked(Last.Regular);
    chkIgnoreCase = new QCheckBox(QString::fromUtf8(str::ContentSearchIgnoreCase), this);
    chkIgnoreCase->setObjectName(QStringLiteral("chkIgnoreCase"));
    chkIgnoreCase->setChecked(Last.IgnoreCase);

    auto* Buttons = new QDialogButtonBox(this);
    btnFind = Buttons->addButton(QString::fromUtf8(str::ButtonFindInContents), QDialogButtonBox::AcceptRole);
    btnFind->setObjectName(QStringLiteral("btnFind"));
    btnFind->setDefault(true);
    btnCancel = Buttons->addButton(QString::fromUtf8(str::ButtonCancel), QDialogButtonBox::RejectRole);
    btnCancel->setObjectName(QStringLiteral("btnCancel"));
    connect(Buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(Buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    const auto EnableFind = [this] { btnFind->setEnabled(!edtPattern->text().isEmpty()); };
    connect(edtPattern, &QLineEdit::textChanged, this, EnableFind);
    // textChanged fires only on later edits, so the first state is set by hand: an empty last
    // pattern opens with Find disabled.
    EnableFind();

    auto* Fields = new QFormLayout;
    Fields->addRow(lblPattern, edtPattern);
    auto* Layout = new QVBoxLayout(this);
    Layout->addLayout(Fields);
    Layout->addWidget(chkRegular);
    Layout->addWidget(chkIgnoreCase);
    Layout->addWidget(Buttons);
    // Comes last, since the size hint depends on every widget in the layout.
    setFixedSize(sizeHint());
}

logic::TContentQuery TdlgContentSearch::Query() const {
    // Filled by position, so the order must follow the fields of TContentQuery.
    return {edtPattern->text().toStdString(), chkRegular->isChecked(), chkIgnoreCase->isChecked()};
}

} // namespace olven::viewer::qt
