// The viewer's application object turns an exception that leaves an event's
// handling into an error box and goes on. Runs in its own program, since the
// application object is made by main.
#include "Application.h"

#include <QEvent>
#include <QStringList>
#include <QTest>

#include <new>
#include <stdexcept>

using namespace olven::viewer;
using namespace olven::viewer::qt;

namespace {

constexpr int ThrowBadAlloc = QEvent::User;
constexpr int ThrowText = QEvent::User + 1;
constexpr int ThrowOther = QEvent::User + 2;
constexpr int Plain = QEvent::User + 3;

QEvent::Type Of(int Type) {
    return static_cast<QEvent::Type>(Type);
}

// Throws from its event handler, as a model or a paint event might.
class TThrower : public QObject {
public:
    int Handled = 0;
    bool event(QEvent* Event) override {
        switch (static_cast<int>(Event->type())) {
        case ThrowBadAlloc:
            throw std::bad_alloc();
        case ThrowText:
            throw std::runtime_error("name \x1b[2J\nError: forged");
        case ThrowOther:
            throw 42;
        default:
            ++Handled;
            return QObject::event(Event);
        }
    }
};

} // namespace

class TApplicationTest : public QObject {
    Q_OBJECT
private slots:
    void exceptionsBecomeErrorBoxes();
};

void TApplicationTest::exceptionsBecomeErrorBoxes() {
    auto* App = static_cast<TViewerApplication*>(QCoreApplication::instance());
    QStringList Boxes;
    App->ErrorBox = [&](const QString& Text) {
        Boxes << Text;
        // An exception while the box is up gets no box of its own.
        TThrower Inner;
        QEvent Again(Of(ThrowBadAlloc));
        QCoreApplication::sendEvent(&Inner, &Again);
    };
    TThrower Target;
    for (int Type : {ThrowBadAlloc, ThrowText, ThrowOther}) {
        QEvent Event(Of(Type));
        QVERIFY(!QCoreApplication::sendEvent(&Target, &Event));
    }
    // A posted one, delivered by the event loop, which goes on afterwards.
    QCoreApplication::postEvent(&Target, new QEvent(Of(ThrowBadAlloc)));
    QCoreApplication::postEvent(&Target, new QEvent(Of(Plain)));
    QCoreApplication::sendPostedEvents(&Target);
    QCOMPARE(Boxes, (QStringList{"out of memory.",
                                 QString::fromUtf8("name \xE2\x90\x9B[2J\xE2\x90\x8A"
                                                   "Error: forged."),
                                 "Unknown error.", "out of memory."}));
    QCOMPARE(Target.Handled, 1);
}

int main(int argc, char** argv) {
    TViewerApplication App(argc, argv);
    TApplicationTest Test;
    return QTest::qExec(&Test, argc, argv);
}

#include "ApplicationTest.moc"
