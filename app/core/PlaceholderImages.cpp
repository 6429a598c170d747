#include "PlaceholderImages.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QTextStream>

namespace {

bool isSafeRelativePath(const QString& path) {
    if (path.isEmpty() || path.startsWith(QLatin1Char('/')) || path.contains(QLatin1Char('\\'))) return false;
    const QStringList parts = path.split(QLatin1Char('/'));
    for (const QString& part : parts)
        if (part.isEmpty() || part == QLatin1String(".") || part == QLatin1String("..")) return false;
    return true;
}

QImage placeholder(int width, int height, const QString& label) {
    const QByteArray hash = QCryptographicHash::hash(label.toUtf8(), QCryptographicHash::Md5);
    const QColor fill(96 + static_cast<uchar>(hash[0]) % 128, 96 + static_cast<uchar>(hash[1]) % 128,
                      96 + static_cast<uchar>(hash[2]) % 128);
    const QRgb edge = fill.darker(140).rgb();
    QImage image(width, height, QImage::Format_ARGB32);
    image.fill(fill);
    for (int x = 0; x < width; ++x) {
        image.setPixel(x, 0, edge);
        image.setPixel(x, height - 1, edge);
    }
    for (int y = 0; y < height; ++y) {
        image.setPixel(0, y, edge);
        image.setPixel(width - 1, y, edge);
    }
    return image;
}

} // namespace

int PlaceholderImages::draw(const QString& manifestPath, const QString& runDir, const QString& prefix, QString* error) {
    QFile manifest(manifestPath);
    if (!manifest.open(QIODevice::ReadOnly | QIODevice::Text)) {
        *error = QStringLiteral("cannot read ") + manifestPath;
        return -1;
    }
    QTextStream in(&manifest);
    in.setCodec("UTF-8");
    int drawn = 0;
    int lineNumber = 0;
    while (!in.atEnd()) {
        const QString line = in.readLine().trimmed();
        ++lineNumber;
        if (line.isEmpty() || line.startsWith(QLatin1Char('#'))) continue;
        const QStringList fields = line.split(QLatin1Char(' '), Qt::SkipEmptyParts);
        bool wideOk = false;
        bool highOk = false;
        const int width = fields.size() >= 3 ? fields[1].toInt(&wideOk) : 0;
        const int height = fields.size() >= 3 ? fields[2].toInt(&highOk) : 0;
        if (!wideOk || !highOk || width < 1 || height < 1 || width > 4096 || height > 4096
            || !isSafeRelativePath(fields[0])) {
            *error = manifestPath + QStringLiteral(":") + QString::number(lineNumber) + QStringLiteral(": bad line");
            return -1;
        }
        if (!fields[0].startsWith(prefix)) continue;
        const QString target = runDir + QLatin1Char('/') + fields[0];
        if (QFileInfo::exists(target)) continue;
        if (!QDir().mkpath(QFileInfo(target).absolutePath())
            || !placeholder(width, height, fields.mid(3).join(QLatin1Char(' '))).save(target, "PNG")) {
            *error = QStringLiteral("cannot write ") + target;
            return -1;
        }
        ++drawn;
    }
    return drawn;
}
