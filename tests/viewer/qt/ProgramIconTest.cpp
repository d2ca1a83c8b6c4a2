// The icon built into the program: every size rendered from the drawing.
#include "ProgramIcon.h"

#include <QTest>

#include <algorithm>

class TProgramIconTest : public QObject {
    Q_OBJECT
private slots:
    void everySizeIsRendered();
};

void TProgramIconTest::everySizeIsRendered() {
    const QIcon Icon = olven::viewer::qt::ProgramIcon();
    QList<QSize> Sizes;
    for (const int Size : {16, 32, 48, 64, 128, 256})
        Sizes << QSize(Size, Size);
    // Drawn at each size, not scaled from a neighbour.
    QList<QSize> Available = Icon.availableSizes();
    std::sort(Available.begin(), Available.end(),
              [](const QSize& A, const QSize& B) { return A.width() < B.width(); });
    QCOMPARE(Available, Sizes);
    for (const QSize& Size : Sizes) {
        const QImage Image = Icon.pixmap(Size).toImage();
        QCOMPARE(Image.size(), Size);
        QVERIFY2(Image.hasAlphaChannel(), qPrintable(QString::number(Size.width())));
        // Drawn, not blank: the centre of the crate is opaque, a corner clear.
        QCOMPARE(qAlpha(Image.pixel(Size.width() / 2, Size.height() / 2)), 255);
        QCOMPARE(qAlpha(Image.pixel(0, 0)), 0);
    }
}

QTEST_MAIN(TProgramIconTest)
#include "ProgramIconTest.moc"
