// The preview's page for a sound: the line the logic makes of its header and
// a Play / Stop button, through Qt Multimedia. The player is made on the
// first Play, so a window that never plays a sound never starts one.
#pragma once

#include <QByteArray>
#include <QString>
#include <QWidget>

class QAudioOutput;
class QBuffer;
class QLabel;
class QMediaPlayer;
class QPushButton;

namespace olven::viewer::qt {

class TSoundPage : public QWidget {
    Q_OBJECT
public:
    explicit TSoundPage(QWidget* Parent = nullptr);
    ~TSoundPage() override;

    // The sound shown from now on, stopped; Bytes are what the player gets,
    // Name a file name whose extension tells the player their kind.
    void Show(const QString& Line, QByteArray Bytes, const QString& Name);
    // Stops playing and lets go of the sound.
    void Clear();
    bool Playing() const { return FPlaying; }
    QPushButton* PlayButton() const { return FButton; }
    QLabel* Line() const { return FLine; }
    // Why the last Play failed; empty when it did not.
    QString Failure() const { return FFailure; }

signals:
    // Playing started or ended (by Stop, at the end, or by a failure).
    void PlayingChanged(bool Playing);

protected:
    // A sound stops when its page goes out of sight (the pane hidden, another
    // page shown).
    void hideEvent(QHideEvent* Event) override;

private:
    void PlayClick();
    void Stop();
    void SetPlaying(bool Playing);

    QLabel* FLine;
    QPushButton* FButton;
    QLabel* FProblem;
    QByteArray FBytes;
    QString FName;
    QString FFailure;
    bool FPlaying = false;
    QMediaPlayer* FPlayer = nullptr;
    QAudioOutput* FOutput = nullptr;
    QBuffer* FBuffer = nullptr;
};

} // namespace olven::viewer::qt
