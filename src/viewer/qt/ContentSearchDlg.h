// Find in Contents' dialog: the pattern, whether it is a regular expression
// and whether letter case counts.
#pragma once

#include "ContentSearch.h"

#include <QCheckBox>
#include <QDialog>
#include <QLineEdit>
#include <QPushButton>

namespace olven::viewer::qt {

class TdlgContentSearch : public QDialog {
    Q_OBJECT
public:
    // Filled in with Last; Find is enabled while the pattern is not empty.
    explicit TdlgContentSearch(const logic::TContentQuery& Last, QWidget* Parent = nullptr);

    logic::TContentQuery Query() const;

    QLineEdit* edtPattern;
    QCheckBox* chkRegular;
    QCheckBox* chkIgnoreCase;
    QPushButton* btnFind;
    QPushButton* btnCancel;
};

} // namespace olven::viewer::qt
