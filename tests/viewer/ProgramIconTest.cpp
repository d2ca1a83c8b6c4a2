// The icon built into the program: every size rendered from the drawing.
#include "ProgramIcon.h"

#include <QTest>

class TProgramIconTest : public QObject {
    Q_OBJECT
private slots:
    void everySizeIsRendered();
};

void TProgramIconTest::everySizeIsRendered() {
    const QIcon Icon = olven::viewer::ProgramIcon();
    for (const int Size : {16, 32, 48, 64, 128, 256}) {
        const QImage Image = Icon.pixmap(QSize(Size, Size)).toImage();
        QCOMPARE(Image.size(), QSize(Size, Size));
        QVERIFY2(Image.hasAlphaChannel(), qPrintable(QString::number(Size)));
        // Drawn, not blank: the centre of the crate is opaque, a corner clear.
        QCOMPARE(qAlpha(Image.pixel(Size / 2, Size / 2)), 255);
        QCOMPARE(qAlpha(Image.pixel(0, 0)), 0);
    }
}

QTEST_MAIN(TProgramIconTest)
#include "ProgramIconTest.moc"
