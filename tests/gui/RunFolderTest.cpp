// The staged run folder: every image of the manifest drawn with its size and look, and the
// shipped configuration beside the program.
#include "GuiTestSupport.h"

#include <QApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QTest>
#include <QTextStream>

#include <map>

class RunFolderTest : public QObject {
    Q_OBJECT
private slots:
    void everyManifestImageIsDrawnAndDistinct() {
        QFile manifest(QStringLiteral(TESVOLO_SOURCE_DIR "/resources/images.txt"));
        QVERIFY(manifest.open(QIODevice::ReadOnly | QIODevice::Text));
        QTextStream in(&manifest);
        const QDir run(GuiTest::stagedRunFolder());
        std::map<QByteArray, QString> seen;
        int images = 0;
        while (!in.atEnd()) {
            const QString line = in.readLine().trimmed();
            if (line.isEmpty() || line.startsWith(QLatin1Char('#'))) continue;
            const QStringList parts = line.simplified().split(QLatin1Char(' '));
            QVERIFY2(parts.size() >= 3, qPrintable(line));
            QImage image;
            QVERIFY2(image.load(run.filePath(parts[0])), qPrintable(parts[0]));
            QCOMPARE(image.size(), QSize(parts[1].toInt(), parts[2].toInt()));
            // No two images look alike, the states of one button included.
            const QByteArray digest = QCryptographicHash::hash(
                QByteArray(reinterpret_cast<const char*>(image.constBits()), static_cast<int>(image.sizeInBytes())),
                QCryptographicHash::Sha1);
            QVERIFY2(!seen.count(digest), qPrintable(parts[0] + QStringLiteral(" looks like ") + seen[digest]));
            seen[digest] = parts[0];
            ++images;
        }
        QVERIFY(images > 0);
    }

    void configurationIsStaged() {
        QFile shipped(QStringLiteral(TESVOLO_SOURCE_DIR "/resources/configplist"));
        QFile staged(QDir(GuiTest::stagedRunFolder()).filePath(QStringLiteral("configplist")));
        QVERIFY(shipped.open(QIODevice::ReadOnly));
        QVERIFY(staged.open(QIODevice::ReadOnly));
        QCOMPARE(staged.readAll(), shipped.readAll());
    }
};

TESVOLO_GUI_TEST_MAIN(RunFolderTest)
#include "RunFolderTest.moc"
