#include "images/PlaceholderImages.h"

#include "services/ConfigPlist.h"
#include "images/ImageArt.h"
#include "images/ImageManifest.h"

#include <QDir>
#include <QFileInfo>
#include <QImage>

int PlaceholderImages::draw(const QString& manifestPath, const QString& runDir, const QString& prefix, QString* error) {
    std::vector<ImageItem> items;
    if (!ImageManifest::read(manifestPath, &items, error)) return -1;
    const QString colours = QFileInfo(manifestPath).dir().filePath(QStringLiteral("configplist"));
    const ImagePalette palette = QFileInfo::exists(colours) ? ImagePalette::from(ConfigPlist(colours)) : ImagePalette();
    int drawn = 0;
    for (const ImageItem& item : items) {
        if (!item.path.startsWith(prefix)) continue;
        if (!ImageArt::check(item, error)) return -1;
        const QString target = runDir + QLatin1Char('/') + item.path;
        if (QFileInfo::exists(target)) continue;
        if (!QDir().mkpath(QFileInfo(target).absolutePath()) || !ImageArt::draw(item, palette).save(target)) {
            *error = QStringLiteral("cannot write ") + target;
            return -1;
        }
        ++drawn;
    }
    return drawn;
}
