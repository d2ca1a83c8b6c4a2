/*
 * Builds a two-column window of names and values and fills in the slower values from Qt's thread
 * pool. The constructor adds the ready rows first, then hands each computed one to AddComputed,
 * which keeps a TJob for it in FJobs and either starts it or ties it to its button. On the pool
 * thread a job uses only its own Work and Stop; its watcher reports back on the window's thread,
 * where the row is changed. The destructor waits for the jobs, because running work refers to
 * them.
 */
#include "PropertiesDlg.h"

#include "Strings.h"

#include <QClipboard>
#include <QCryptographicHash>
#include <QDialogButtonBox>
#include <QGuiApplication>
#include <QHeaderView>
#include <QKeyEvent>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QStyle>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <QtConcurrent/QtConcurrentRun>

namespace olven::viewer::qt {

// Held by pointer in FJobs, so its address stays the same while the vector grows: the connected
// lambdas and the running work keep references to it. Item and Button belong to the window's
// widgets, not to the job.
struct TdlgProperties::TJob {
    QString Name;
    TPropertyWork Work;
    QTreeWidgetItem* Item = nullptr;
    QPushButton* Button = nullptr;
    // Set on the window's thread and read by the work on a pool thread, hence atomic. It is never
    // set back to false.
    std::atomic<bool> Stop{false};
    QFutureWatcher<QString> Watcher;
};

TdlgProperties::TdlgProperties(const logic::TPropertiesText& Text, QWidget* Parent) : QDialog(Parent) {
    setObjectName(QStringLiteral("dlgProperties"));
    setWindowTitle(QString::fromStdString(Text.Caption));
    resize(480, 420);
    lvwProperties = new QTreeWidget(this);
    lvwProperties->setObjectName(QStringLiteral("lvwProperties"));
    lvwProperties->setColumnCount(2);
    lvwProperties->setHeaderHidden(true);
    lvwProperties->setRootIsDecorated(false);
    lvwProperties->setSelectionMode(QAbstractItemView::ExtendedSelection);
    lvwProperties->setWordWrap(false);
    lvwProperties->setTextElideMode(Qt::ElideNone);
    // Made before the first AddRow, because FitValue reads the margins of this layout.
    auto* Layout = new QVBoxLayout(this);
    for (const TProperty& Row : Text.Rows)
        AddRow(QString::fromStdString(Row.Name), QString::fromStdString(Row.Value));
    Buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
    Buttons->button(QDialogButtonBox::Close)->setText(QString::fromUtf8(str::ButtonClose));
    connect(Buttons, &QDialogButtonBox::rejected, this, &QDialog::close);
    lvwProperties->installEventFilter(this);
    Layout->addWidget(lvwProperties, 1);
    Layout->addWidget(Buttons);
    lvwProperties->resizeColumnToContents(0);
    for (const logic::TComputedProperty& Computed : Text.Computed) {
        QPushButton* Button = nullptr;
        if (Computed.OnRequest) {
            const QString Caption = QString::fromStdString(Computed.ButtonCaption);
            Button = new QPushButton(Caption, this);
            // Only letters and digits of the caption go into the object name: a caption "SHA-256"
            // gives btnSHA256.
            QString Name = QStringLiteral("btn");
            for (const QChar C : Caption)
                if (C.isLetterOrNumber())
                    Name += C;
            Button->setObjectName(Name);
        }
        // The lambda holds its own copy of Work, since Text is only borrowed and the button may be
        // clicked long after the constructor returns.
        AddComputed(
            QString::fromStdString(Computed.Name), QString::fromStdString(Computed.Pending),
            [Work = Computed.Work](const std::atomic<bool>& Stop) {
                return QString::fromStdString(Work(Stop));
            },
            Button);
    }
}

TdlgProperties::~TdlgProperties() {
    // Every job is told to stop before the first wait, so they wind down side by side and not one
    // after another.
    for (auto& Job : FJobs)
        Job->Stop = true;
    // Without this wait a pool thread could still be using a TJob when FJobs frees it.
    for (auto& Job : FJobs)
        Job->Watcher.waitForFinished();
}

QTreeWidgetItem* TdlgProperties::AddRow(const QString& Name, const QString& Value) {
    auto* Item = new QTreeWidgetItem(lvwProperties, {Name, Value});
    Item->setToolTip(1, Value);
    FitValue(*Item);
    return Item;
}

void TdlgProperties::FitValue(const QTreeWidgetItem& Item) {
    // A value is read whole, never cut (a hash is no use in part): the
    // window widens for it as far as the screen allows.
    const int Margins =
        4 * lvwProperties->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, lvwProperties) +
        lvwProperties->frameWidth() * 2 + 2 * layout()->contentsMargins().left() + 8;
    // Comes first, as Needed is built on the width of the name column.
    lvwProperties->resizeColumnToContents(0);
    // With a name column of 120 pixels, a value of 500, margins of 40 and a scroll bar of 15,
    // Needed is 675.
    const int Needed = lvwProperties->columnWidth(0) + fontMetrics().horizontalAdvance(Item.text(1)) +
                       Margins + lvwProperties->verticalScrollBar()->sizeHint().width();
    // With no screen to ask, Room is Needed itself, so it limits nothing.
    const int Room = screen() != nullptr ? screen()->availableGeometry().width() : Needed;
    const int Width = logic::PropertiesWindowWidth(width(), Needed, Room);
    if (Width != width())
        resize(Width, height());
}

void TdlgProperties::AddComputed(const QString& Name, const QString& Pending, TPropertyWork Work,
                                 QPushButton* Button) {
    auto Job = std::make_unique<TJob>();
    Job->Name = Name;
    Job->Work = std::move(Work);
    Job->Item = AddRow(Name, Pending);
    Job->Button = Button;
    // Stays valid after the move below, which hands over the pointer and leaves the job where it
    // is.
    TJob& J = *Job;
    FJobs.push_back(std::move(Job));
    lvwProperties->resizeColumnToContents(0);
    // Connected before Start can run, so that even work that ends at once has its result shown.
    connect(&J.Watcher, &QFutureWatcher<QString>::finished, this, [this, &J] {
        const QString Value = J.Watcher.result();
        J.Item->setText(1, Value);
        J.Item->setToolTip(1, Value);
        FitValue(*J.Item);
        // The work may be asked for again; the row keeps its last value until the new one arrives.
        if (J.Button != nullptr)
            J.Button->setEnabled(true);
        emit ValueComputed(J.Name);
    });
    if (Button == nullptr) {
        Start(J);
        return;
    }
    Buttons->addButton(Button, QDialogButtonBox::ActionRole);
    connect(Button, &QPushButton::clicked, this, [this, &J] { Start(J); });
}

void TdlgProperties::Start(TJob& Job) {
    // Giving the watcher a second future would make it let go of the first, and the destructor
    // would then no longer wait for that one.
    if (Job.Watcher.isRunning())
        return;
    if (Job.Button != nullptr)
        Job.Button->setEnabled(false);
    Job.Watcher.setFuture(QtConcurrent::run([&Job] { return Job.Work(Job.Stop); }));
}

// Goes by the first row of that name; a computed row gives its pending text until its work is
// done.
QString TdlgProperties::Value(const QString& Name) const {
    for (int I = 0; I < lvwProperties->topLevelItemCount(); ++I)
        if (lvwProperties->topLevelItem(I)->text(0) == Name)
            return lvwProperties->topLevelItem(I)->text(1);
    return QString();
}

// May turn false a moment before the row shows its value, as the watcher's finished signal arrives
// through the event loop.
bool TdlgProperties::Busy() const {
    for (const auto& Job : FJobs)
        if (Job->Watcher.isRunning())
            return true;
    return false;
}

bool TdlgProperties::eventFilter(QObject* Watched, QEvent* Event) {
    // Ctrl+C copies what the rows say, not the names the view would copy.
    if (Watched == lvwProperties && Event->type() == QEvent::KeyPress &&
        static_cast<QKeyEvent*>(Event)->matches(QKeySequence::Copy)) {
        // Rows are walked from top to bottom, so the selected indices are in display order,
        // whatever order they were clicked in.
        TProperties Rows;
        std::vector<int> Selected;
        for (int I = 0; I < lvwProperties->topLevelItemCount(); ++I) {
            const QTreeWidgetItem& Item = *lvwProperties->topLevelItem(I);
            Rows.push_back({Item.text(0).toStdString(), Item.text(1).toStdString()});
            if (Item.isSelected())
                Selected.push_back(I);
        }
        QGuiApplication::clipboard()->setText(
            QString::fromStdString(logic::CopiedPropertyValues(Rows, std::move(Selected))));
        // Ends the key press here; passed on, the view would overwrite the clipboard with its own
        // copy.
        return true;
    }
    return QDialog::eventFilter(Watched, Event);
}

std::unique_ptr<logic::TSha256> NewSha256() {
    class TQtSha256 final : public logic::TSha256 {
    public:
        // Bytes may come in pieces: "ab" followed by "c" hashes the same as "abc".
        void Add(const unsigned char* Bytes, std::size_t Size) override {
            FHash.addData(QByteArrayView(reinterpret_cast<const char*>(Bytes), static_cast<qsizetype>(Size)));
        }
        // Gives 64 lower-case hex digits, two for each of the 32 bytes of the hash.
        std::string Hex() override { return FHash.result().toHex().toStdString(); }

    private:
        QCryptographicHash FHash{QCryptographicHash::Sha256};
    };
    return std::make_unique<TQtSha256>();
}

} // namespace olven::viewer::qt
