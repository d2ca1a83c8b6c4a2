// The properties window of an entry or of the volume: one row per property,
// and rows whose value is computed on a worker thread (the volume file's
// SHA-256, an entry's integrity check on request). Not modal: several may be
// open, and each keeps only copies, never references into the entry tree.
#pragma once

#include "PropertiesText.h"

#include <QDialog>
#include <QFutureWatcher>
#include <QString>

#include <atomic>
#include <functional>
#include <memory>
#include <vector>

class QDialogButtonBox;
class QPushButton;
class QTreeWidget;
class QTreeWidgetItem;

namespace olven::viewer::qt {

// Work of a computed row: returns the value shown; may give up early,
// returning anything, once Stop is set.
using TPropertyWork = std::function<QString(const std::atomic<bool>& Stop)>;

class TdlgProperties : public QDialog {
    Q_OBJECT
public:
    // The window of what the logic says (PropertiesText.h); a row computed
    // on request gets a button that starts it, named after its caption
    // (btnCheck, btnSHA256). Ctrl+C copies the selected rows' values.
    explicit TdlgProperties(const logic::TPropertiesText& Text, QWidget* Parent = nullptr);
    // Stops the running work and waits for it.
    ~TdlgProperties() override;

    // The value shown in the row called Name (empty when there is none).
    QString Value(const QString& Name) const;
    // True while a computed row's work runs.
    bool Busy() const;

    QTreeWidget* lvwProperties;
    QDialogButtonBox* Buttons;

signals:
    void ValueComputed(const QString& Name);

protected:
    bool eventFilter(QObject* Watched, QEvent* Event) override;

private:
    struct TJob;
    // Adds a row computed by Work off the window's thread, showing Pending
    // until it is done: at once, or only when Button (when given) is clicked.
    void AddComputed(const QString& Name, const QString& Pending, TPropertyWork Work,
                     QPushButton* Button = nullptr);
    void Start(TJob& Job);
    QTreeWidgetItem* AddRow(const QString& Name, const QString& Value);
    void FitValue(const QTreeWidgetItem& Item);

    std::vector<std::unique_ptr<TJob>> FJobs;
};

// Qt's SHA-256, for the logic's hashes of an entry's bytes and of the
// volume file.
std::unique_ptr<logic::TSha256> NewSha256();

} // namespace olven::viewer::qt
