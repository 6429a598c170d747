// Draws the program's images from the manifest, so that no binary image is kept in the sources.
//   resgen MANIFEST RUN_FOLDER [CONFIGPLIST]
// Each manifest line names an image, its size and what it is for (app/core/images/ImageManifest.h);
// the images take their colours from CONFIGPLIST (the title bar's colour as the accent), or the
// shipped colours without one. Every image is also drawn at twice the size
// (ImageManifest::doublePath) for scaled-up screens. Only images that are missing or differ from
// what is drawn are written.
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>

#include <cstdio>

#include "../ToolArgs.h"
#include "services/ConfigPlist.h"
#include "images/ImageArt.h"
#include "images/ImageManifest.h"

namespace {

// JPEG keeps no transparency: such images are laid on white.
QImage forFormat(const QImage& image, const QString& path) {
    const QString suffix = QFileInfo(path).suffix().toLower();
    if (suffix != QLatin1String("jpg") && suffix != QLatin1String("jpeg")) return image;
    QImage flat(image.size(), QImage::Format_RGB32);
    flat.fill(Qt::white);
    QPainter painter(&flat);
    painter.drawImage(0, 0, image);
    return flat;
}

bool unchanged(const QString& target, const QImage& image) {
    QImage existing;
    return existing.load(target) && existing.convertToFormat(QImage::Format_ARGB32) == image.convertToFormat(QImage::Format_ARGB32);
}

} // namespace

int main(int argc, char** argv) {
    // The arguments are checked before the application, which needs a display.
    const char* const usage = "usage: resgen MANIFEST RUN_FOLDER [CONFIGPLIST]";
    if (argc != 3 && argc != 4) return toolargs::refuse(usage, "");
    if (!toolargs::existingFile(argv[1])) return toolargs::refuse(usage, std::string("no such file: ") + argv[1]);
    if (argc == 4 && !toolargs::existingFile(argv[3])) return toolargs::refuse(usage, std::string("no such file: ") + argv[3]);
    // RUN_FOLDER is made when missing; a file of that name is no folder.
    std::error_code ec;
    if (std::filesystem::exists(argv[2], ec) && !toolargs::existingFolder(argv[2]))
        return toolargs::refuse(usage, std::string("RUN_FOLDER is no folder: ") + argv[2]);
    QGuiApplication app(argc, argv);
    std::vector<ImageItem> items;
    QString error;
    if (!ImageManifest::read(QString::fromLocal8Bit(argv[1]), &items, &error)) {
        std::fprintf(stderr, "resgen: %s\n", qPrintable(error));
        return 1;
    }
    const ImagePalette palette = argc == 4 ? ImagePalette::from(ConfigPlist(QString::fromLocal8Bit(argv[3]))) : ImagePalette();
    const QDir root(QString::fromLocal8Bit(argv[2]));
    int written = 0, failures = 0;
    for (const ImageItem& item : items) {
        if (!ImageArt::check(item, &error)) {
            std::fprintf(stderr, "resgen: %s: %s\n", qPrintable(item.path), qPrintable(error));
            ++failures;
            continue;
        }
        const QString doubled = ImageManifest::doublePath(item);
        for (const qreal scale : {1.0, 2.0}) {
            if (scale > 1 && doubled.isEmpty()) continue;
            const QString target = root.filePath(scale > 1 ? doubled : item.path);
            const QImage image = forFormat(ImageArt::draw(item, palette, scale), target);
            if (unchanged(target, image)) continue;
            QDir().mkpath(QFileInfo(target).absolutePath());
            if (!image.save(target)) {
                std::fprintf(stderr, "resgen: cannot write %s\n", qPrintable(target));
                ++failures;
                continue;
            }
            ++written;
        }
    }
    std::printf("resgen: %d image(s) written\n", written);
    return failures == 0 ? 0 : 1;
}
