#include "scan/PhotoStage.h"

#include "scan/ScanEvents.h"
#include "scan/ScanStop.h"
#include "sources/StoredFile.h"

#include <QFileInfo>
#include <QImage>
#include <QImageReader>

namespace {

const char* const CAMERA_ROLL = "Media/DCIM/100APPLE";

ScanCategory categoryOf(PhotoCategory category) {
    switch (category) {
    case PhotoCategory::Qq: return ScanCategory::MqqPhotos;
    case PhotoCategory::Wchat: return ScanCategory::WchatPhotos;
    case PhotoCategory::Other: break;
    }
    return ScanCategory::OtherPhotos;
}

} // namespace

const QString& PhotoStage::status(PhotoCategory category) {
    static const QString qq = QStringLiteral("正在扫描QQ图片...");
    static const QString wchat = QStringLiteral("正在扫描微信图片...");
    static const QString other = QStringLiteral("正在扫描其他图片...");
    switch (category) {
    case PhotoCategory::Qq: return qq;
    case PhotoCategory::Wchat: return wchat;
    case PhotoCategory::Other: break;
    }
    return other;
}

IndicatorKind PhotoStage::indicatorKind(PhotoCategory category) {
    switch (category) {
    case PhotoCategory::Qq: return IndicatorKind::MqqPhotos;
    case PhotoCategory::Wchat: return IndicatorKind::WchatPhotos;
    case PhotoCategory::Other: break;
    }
    return IndicatorKind::OtherPhotos;
}

QSize PhotoStage::pictureSize(const QString& path) {
    if (path.isEmpty()) return QSize();
    const QFileInfo info(path);
    if (!info.isFile() || info.size() > kMaxFileBytes) return QSize();
    QImageReader reader(path);
    reader.setDecideFormatFromContent(true);
    if (!reader.canRead()) return QSize();
    const QSize size = reader.size();
    if (size.isValid()) return size;
    // A format whose header tells no size: read it (the file is bounded by the cap above).
    QImage image;
    return reader.read(&image) ? image.size() : QSize();
}

bool PhotoStage::keeps(const QString& path) {
    const QSize size = pictureSize(path);
    return size.isValid() && size.width() >= kMinSide && size.height() >= kMinSide;
}

QString PhotoStage::extensionOf(const QString& relativePath) {
    const int dot = relativePath.lastIndexOf(QLatin1Char('.'));
    return dot < 0 ? relativePath : relativePath.mid(dot);
}

PhotoList PhotoStage::scanPhase(ScanContext& context, PhotoCategory category, const BackupFileSet& set) {
    const IndicatorKind kind = indicatorKind(category);
    const bool other = category == PhotoCategory::Other;
    const std::size_t total = set.size();
    context.events.status(status(category));

    PhotoList photos;
    std::size_t position = 0;
    std::size_t counted = 0;
    for (const auto& entry : set) {
        if (context.stop.stopRequested()) break;
        ++position;
        if (other && entry.first.startsWith(QLatin1String(CAMERA_ROLL))) continue;
        const QString path = StoredFile::locate(context.files.backupDir, entry.second);
        if (path.isEmpty()) context.storedFileReadable(categoryOf(category), entry.first, entry.second);
        if (other && path.isEmpty()) continue;
        if (keeps(path)) {
            photos.paths.push_back(path);
            photos.extensions.emplace(path, extensionOf(entry.first));
        }
        if (!other) {
            context.events.progress(kind, 0, static_cast<int>(position * 100 / total), std::string(), std::string());
        } else if (++counted % kOtherProgressStep == 0) {
            context.events.progress(kind, 0, static_cast<int>(counted * 100 / total), std::string(), std::string());
        }
    }
    context.events.progress(kind, 0, 100, std::string(), std::string());
    return photos;
}

void PhotoStage::run(ScanContext& context) {
    const std::pair<PhotoCategory, const BackupFileSet*> phases[] = {
        {PhotoCategory::Qq, &context.files.mqqPhotos},
        {PhotoCategory::Wchat, &context.files.wchatPhotos},
        {PhotoCategory::Other, &context.files.otherPhotos},
    };
    for (const auto& phase : phases) {
        if (!context.stop.pause(context.timing.photoPhasePause)) return;
        PhotoList photos = scanPhase(context, phase.first, *phase.second);
        if (context.stop.stopRequested()) return;
        context.events.photosFound(phase.first, std::move(photos));
    }
    context.stop.pause(context.timing.photoPhasePause);
}
