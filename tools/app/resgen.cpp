// Draws the program's images from the manifest, so that no binary image is kept in the sources.
//   resgen MANIFEST RUN_FOLDER
// Each manifest line: "<path relative to the run folder> <width> <height> <label...>"; "#" starts
// a comment line, blank lines are skipped. Every image gets its own tint (from its path) and its
// label, so a screenshot shows which image, and which state of a button, is drawn. Only images
// that are missing or differ from what the line asks for are written.
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QTextStream>

#include <cstdio>

#include "../ToolArgs.h"

namespace {

struct Entry {
    QString path;
    int width = 0;
    int height = 0;
    QString label;
};

bool parseLine(const QString& raw, Entry& entry, QString& error) {
    const QStringList parts = raw.simplified().split(QLatin1Char(' '));
    if (parts.size() < 3) {
        error = QStringLiteral("expected: path width height [label]");
        return false;
    }
    bool okW = false, okH = false;
    entry.path = parts[0];
    entry.width = parts[1].toInt(&okW);
    entry.height = parts[2].toInt(&okH);
    entry.label = parts.mid(3).join(QLatin1Char(' '));
    if (!okW || !okH || entry.width < 1 || entry.height < 1 || entry.width > 4096 || entry.height > 4096) {
        error = QStringLiteral("bad size");
        return false;
    }
    // Paths stay inside the run folder.
    if (entry.path.startsWith(QLatin1Char('/')) || entry.path.split(QLatin1Char('/')).contains(QStringLiteral(".."))) {
        error = QStringLiteral("path leaves the run folder");
        return false;
    }
    return true;
}

QColor tint(const QString& path) {
    // FNV-1a over the path: stable, and different for the states of one button.
    quint32 hash = 2166136261u;
    for (const char c : path.toUtf8()) {
        hash ^= static_cast<unsigned char>(c);
        hash *= 16777619u;
    }
    return QColor::fromHsv(static_cast<int>(hash % 360), 110 + static_cast<int>((hash >> 9) % 100),
                           150 + static_cast<int>((hash >> 17) % 90));
}

QImage draw(const Entry& entry) {
    QImage image(entry.width, entry.height, QImage::Format_ARGB32);
    const QColor fill = tint(entry.path);
    image.fill(fill);
    QPainter painter(&image);
    painter.setPen(fill.darker(160));
    painter.drawRect(0, 0, entry.width - 1, entry.height - 1);
    if (!entry.label.isEmpty()) {
        QFont font(QStringLiteral("DejaVu Sans"));
        font.setPixelSize(qBound(6, entry.height * 2 / 5, 28));
        painter.setFont(font);
        painter.setPen(fill.lightness() > 140 ? Qt::black : Qt::white);
        painter.drawText(QRect(1, 1, entry.width - 2, entry.height - 2), Qt::AlignCenter | Qt::TextWrapAnywhere,
                         entry.label);
    }
    return image;
}

} // namespace

int main(int argc, char** argv) {
    // The arguments are checked before the application, which needs a display.
    const char* const usage = "usage: resgen MANIFEST RUN_FOLDER";
    if (argc != 3) return toolargs::refuse(usage, "");
    if (!toolargs::existingFile(argv[1])) return toolargs::refuse(usage, std::string("no such file: ") + argv[1]);
    // RUN_FOLDER is made when missing; a file of that name is no folder.
    std::error_code ec;
    if (std::filesystem::exists(argv[2], ec) && !toolargs::existingFolder(argv[2]))
        return toolargs::refuse(usage, std::string("RUN_FOLDER is no folder: ") + argv[2]);
    QGuiApplication app(argc, argv);
    QFile manifest(QString::fromLocal8Bit(argv[1]));
    if (!manifest.open(QIODevice::ReadOnly | QIODevice::Text)) {
        std::fprintf(stderr, "resgen: cannot read %s\n", argv[1]);
        return 1;
    }
    const QDir root(QString::fromLocal8Bit(argv[2]));
    QTextStream in(&manifest);
    in.setCodec("UTF-8");
    int lineNumber = 0, written = 0, failures = 0;
    while (!in.atEnd()) {
        const QString line = in.readLine();
        ++lineNumber;
        const QString trimmed = line.trimmed();
        if (trimmed.isEmpty() || trimmed.startsWith(QLatin1Char('#'))) continue;
        Entry entry;
        QString error;
        if (!parseLine(trimmed, entry, error)) {
            std::fprintf(stderr, "%s:%d: %s\n", argv[1], lineNumber, qPrintable(error));
            ++failures;
            continue;
        }
        const QImage image = draw(entry);
        const QString target = root.filePath(entry.path);
        QImage existing;
        if (existing.load(target) && existing.convertToFormat(QImage::Format_ARGB32) == image) continue;
        QDir().mkpath(QFileInfo(target).absolutePath());
        if (!image.save(target, "PNG")) {
            std::fprintf(stderr, "resgen: cannot write %s\n", qPrintable(target));
            ++failures;
            continue;
        }
        ++written;
    }
    std::printf("resgen: %d image(s) written\n", written);
    return failures == 0 ? 0 : 1;
}
