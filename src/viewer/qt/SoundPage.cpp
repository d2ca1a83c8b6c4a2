/*
 * Shows a line about a sound and a button that plays or stops it through Qt Multimedia. Show only
 * stores the bytes and the name; the player, its output and the buffer are made on the first click
 * and kept for later sounds. The player reads from the buffer, so it is detached before the
 * buffer's content changes. Clicks, the player's reports and errors all pass through SetPlaying,
 * which keeps the flag, the caption and the signal in step.
 */
#include "SoundPage.h"

#include "Format.h"
#include "Strings.h"

#include <QAudioOutput>
#include <QBuffer>
#include <QHBoxLayout>
#include <QLabel>
#include <QMediaPlayer>
#include <QPushButton>
#include <QUrl>
#include <QVBoxLayout>

namespace olven::viewer::qt {

TSoundPage::TSoundPage(QWidget* Parent) : QWidget(Parent) {
    FLine = new QLabel(this);
    FLine->setObjectName(QStringLiteral("lblSound"));
    FLine->setWordWrap(true);
    FButton = new QPushButton(QString::fromUtf8(str::PreviewSoundPlay), this);
    FButton->setObjectName(QStringLiteral("btnPlaySound"));
    FProblem = new QLabel(this);
    FProblem->setObjectName(QStringLiteral("lblSoundProblem"));
    FProblem->setWordWrap(true);
    FProblem->hide();
    auto* Row = new QHBoxLayout;
    Row->addWidget(FButton);
    Row->addStretch(1);
    auto* Layout = new QVBoxLayout(this);
    Layout->addWidget(FLine);
    Layout->addLayout(Row);
    Layout->addWidget(FProblem);
    Layout->addStretch(1);
    connect(FButton, &QPushButton::clicked, this, [this] { PlayClick(); });
}

TSoundPage::~TSoundPage() {
    // The player reads from the buffer: it goes first.
    delete FPlayer;
}

void TSoundPage::Show(const QString& Line, QByteArray Bytes, const QString& Name) {
    Clear();
    FLine->setText(Line);
    FBytes = std::move(Bytes);
    FName = Name;
}

// Keeps the bytes, so the sound can be played again once the page is back in sight.
void TSoundPage::hideEvent(QHideEvent* Event) {
    Stop();
    QWidget::hideEvent(Event);
}

void TSoundPage::Clear() {
    Stop();
    // The buffer is made together with the player, so this one test covers both.
    if (FPlayer != nullptr) {
        FPlayer->setSourceDevice(nullptr);
        FBuffer->close();
        FBuffer->setData(QByteArray());
    }
    FBytes.clear();
    FFailure.clear();
    FProblem->hide();
}

void TSoundPage::PlayClick() {
    if (FPlaying) {
        Stop();
        return;
    }
    if (FPlayer == nullptr) {
        FPlayer = new QMediaPlayer(this);
        FOutput = new QAudioOutput(FPlayer);
        FPlayer->setAudioOutput(FOutput);
        FBuffer = new QBuffer(this);
        connect(
            FPlayer, &QMediaPlayer::playbackStateChanged, this,
            [this](QMediaPlayer::PlaybackState State) { SetPlaying(State == QMediaPlayer::PlayingState); });
        connect(
            FPlayer, &QMediaPlayer::errorOccurred, this, [this](QMediaPlayer::Error, const QString& Reason) {
                FFailure = QString::fromStdString(Format(str::PreviewSoundFailed, {Reason.toStdString()}));
                FProblem->setText(FFailure);
                FProblem->show();
                SetPlaying(false);
            });
    }
    FFailure.clear();
    FProblem->hide();
    FPlayer->setSourceDevice(nullptr);
    // A QBuffer refuses new data while it is open.
    FBuffer->close();
    FBuffer->setData(FBytes);
    FBuffer->open(QIODevice::ReadOnly);
    // The name's extension helps the player tell the container.
    FPlayer->setSourceDevice(FBuffer, QUrl::fromLocalFile(FName));
    // Changes the caption at once, without waiting for the player's report; an error sets it back.
    SetPlaying(true);
    FPlayer->play();
}

void TSoundPage::Stop() {
    if (FPlayer != nullptr)
        FPlayer->stop();
    SetPlaying(false);
}

void TSoundPage::SetPlaying(bool Playing) {
    // Stop and the player's own state change can both report the same end; the second is dropped
    // here, so PlayingChanged is emitted only on a real change.
    if (Playing == FPlaying)
        return;
    FPlaying = Playing;
    FButton->setText(QString::fromUtf8(Playing ? str::PreviewSoundStop : str::PreviewSoundPlay));
    emit PlayingChanged(Playing);
}

} // namespace olven::viewer::qt
