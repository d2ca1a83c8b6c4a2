#include "PropertiesDlg.h"

#include <QCryptographicHash>
#include <QDialogButtonBox>
#include <QFile>
#include <QHeaderView>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QStyle>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <QtConcurrent/QtConcurrentRun>

namespace olven::viewer::qt {

struct TdlgProperties::TJob {
    QString Name;
    TPropertyWork Work;
    QTreeWidgetItem* Item = nullptr;
    QPushButton* Button = nullptr;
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
    auto* Layout = new QVBoxLayout(this);
    for (const TProperty& Row : Text.Rows)
        AddRow(QString::fromStdString(Row.Name), QString::fromStdString(Row.Value));
    Buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
    connect(Buttons, &QDialogButtonBox::rejected, this, &QDialog::close);
    Layout->addWidget(lvwProperties, 1);
    Layout->addWidget(Buttons);
    lvwProperties->resizeColumnToContents(0);
    for (const logic::TComputedProperty& Computed : Text.Computed) {
        QPushButton* Button = nullptr;
        if (Computed.OnRequest) {
            Button = new QPushButton(QString::fromStdString(Computed.ButtonCaption), this);
            Button->setObjectName(QStringLiteral("btnCheck"));
        }
        AddComputed(
            QString::fromStdString(Computed.Name), QString::fromStdString(Computed.Pending),
            [Work = Computed.Work](const std::atomic<bool>& Stop) {
                return QString::fromStdString(Work(Stop));
            },
            Button);
    }
}

TdlgProperties::~TdlgProperties() {
    for (auto& Job : FJobs)
        Job->Stop = true;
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
    lvwProperties->resizeColumnToContents(0);
    const int Needed = lvwProperties->columnWidth(0) + fontMetrics().horizontalAdvance(Item.text(1)) +
                       Margins + lvwProperties->verticalScrollBar()->sizeHint().width();
    int Room = Needed;
    if (const QScreen* Screen = screen())
        Room = std::min(Needed, Screen->availableGeometry().width());
    if (width() < Room)
        resize(Room, height());
}

void TdlgProperties::AddComputed(const QString& Name, const QString& Pending, TPropertyWork Work,
                                 QPushButton* Button) {
    auto Job = std::make_unique<TJob>();
    Job->Name = Name;
    Job->Work = std::move(Work);
    Job->Item = AddRow(Name, Pending);
    Job->Button = Button;
    TJob& J = *Job;
    FJobs.push_back(std::move(Job));
    lvwProperties->resizeColumnToContents(0);
    connect(&J.Watcher, &QFutureWatcher<QString>::finished, this, [this, &J] {
        const QString Value = J.Watcher.result();
        J.Item->setText(1, Value);
        J.Item->setToolTip(1, Value);
        FitValue(*J.Item);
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
    if (Job.Watcher.isRunning())
        return;
    if (Job.Button != nullptr)
        Job.Button->setEnabled(false);
    Job.Watcher.setFuture(QtConcurrent::run([&Job] { return Job.Work(Job.Stop); }));
}

QString TdlgProperties::Value(const QString& Name) const {
    for (int I = 0; I < lvwProperties->topLevelItemCount(); ++I)
        if (lvwProperties->topLevelItem(I)->text(0) == Name)
            return lvwProperties->topLevelItem(I)->text(1);
    return QString();
}

bool TdlgProperties::Busy() const {
    for (const auto& Job : FJobs)
        if (Job->Watcher.isRunning())
            return true;
    return false;
}

QString FileSha256(const QString& Path, const std::atomic<bool>& Stop) {
    QFile File(Path);
    if (!File.open(QIODevice::ReadOnly))
        return File.errorString();
    QCryptographicHash Hash(QCryptographicHash::Sha256);
    QByteArray Piece(1 << 20, Qt::Uninitialized);
    while (!Stop) {
        const qint64 Got = File.read(Piece.data(), Piece.size());
        if (Got < 0)
            return File.errorString();
        if (Got == 0)
            return QString::fromLatin1(Hash.result().toHex());
        Hash.addData(QByteArrayView(Piece.constData(), Got));
    }
    return QString();
}

} // namespace olven::viewer::qt
