// The run folder's pictures are drawn from their @2x files wherever the interface is scaled, at
// the same size in the interface's pixels as at 96 dpi.
// gui-test-dpi: 144 192
#include "GuiTestSupport.h"

#include "Picture.h"

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QTemporaryDir>
#include <QTest>

class PictureTest : public QObject {
    Q_OBJECT

private slots:
    void theFileFollowsTheRatio_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<qreal>("ratio");
        QTest::addColumn<QString>("read");
        QTest::newRow("96 dpi") << "a.png" << 1.0 << "a.png";
        QTest::newRow("144 dpi") << "a.png" << 1.5 << "a@2x.png";
        QTest::newRow("192 dpi") << "a.png" << 2.0 << "a@2x.png";
        QTest::newRow("no dense file") << "b.png" << 2.0 << "b.png";
        QTest::newRow("already dense") << "a@2x.png" << 2.0 << "a@2x.png";
        QTest::newRow("no suffix") << "c" << 2.0 << "c";
        QTest::newRow("dotted folder") << "d.e/f.png" << 2.0 << "d.e/f@2x.png";
    }

    void theFileFollowsTheRatio() {
        QFETCH(QString, name);
        QFETCH(qreal, ratio);
        QFETCH(QString, read);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        QVERIFY(QDir(dir.path()).mkpath(QStringLiteral("d.e")));
        for (const char* file : {"a.png", "a@2x.png", "b.png", "c", "c@2x", "d.e/f.png", "d.e/f@2x.png"}) {
            QFile touched(dir.filePath(QString::fromLatin1(file)));
            QVERIFY(touched.open(QIODevice::WriteOnly));
        }
        QCOMPARE(Picture::fileFor(dir.filePath(name), ratio), dir.filePath(read));
    }

    void picturesKeepTheirSizeAndGainDetail() {
        const qreal ratio = qApp->devicePixelRatio();
        for (const char* name : {"res/backupphone.png", "res/inter1.png", "res/lianxiren.png", "res/jiaza1.png"}) {
            const QString path = QString::fromLatin1(name);
            const QSize plain = QImage(path).size();
            QVERIFY2(!plain.isEmpty(), name);
            const QPixmap pixmap = Picture::pixmap(path);
            const QImage image = Picture::image(path);
            QCOMPARE(Picture::size(pixmap), plain);
            QCOMPARE(Picture::size(image), plain);
            // Scaled, the pixels are those of the @2x file: twice as many each way.
            const qreal density = ratio > 1.0 ? 2.0 : 1.0;
            QCOMPARE(pixmap.devicePixelRatio(), density);
            QCOMPARE(pixmap.size(), plain * density);
            QCOMPARE(image.size(), plain * density);
        }
        QVERIFY(Picture::pixmap(QStringLiteral("res/no-such-picture.png")).isNull());
    }
};

TESVOLO_GUI_TEST_MAIN(PictureTest)
#include "PictureTest.moc"
