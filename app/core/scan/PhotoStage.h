#pragma once
// The photo stage, the last of a backup scan: the QQ, WeChat and other pictures of the backup,
// each phase after a pause, kept when they are pictures of at least 90 by 90 pixels. A picture
// is judged by its header (format from the content, size as the header gives it), never
// decoded whole; a file too large to be a photo is not a picture.
//
// Other pictures under "Media/DCIM/100APPLE" (the camera roll, whose thumbnails come from the
// thumbnail cache) and other pictures whose stored file is missing are passed over uncounted.

#include "scan/ScanCodes.h"
#include "scan/ScanStage.h"

#include <QSize>
#include <QString>

#include <cstdint>

class PhotoStage : public ScanStage {
public:
    static constexpr int kMinSide = 90;
    // Larger files are not taken for pictures (real photos stay far below).
    static constexpr int64_t kMaxFileBytes = 256LL * 1024 * 1024;
    // Other pictures report progress after every this many counted files.
    static constexpr int kOtherProgressStep = 50;

    const char* name() const override { return "photos"; }
    void run(ScanContext& context) override;

    static const QString& status(PhotoCategory category);
    static IndicatorKind indicatorKind(PhotoCategory category);

    // The picture size of the file at `path` as its header tells it; invalid when the file is
    // missing, too large, or no picture Qt reads.
    static QSize pictureSize(const QString& path);
    // Whether the file is kept: a picture of at least 90 x 90.
    static bool keeps(const QString& path);
    // The extension kept for a picture: from the relative path's last "." to its end, dot
    // included; the whole path when it has no ".".
    static QString extensionOf(const QString& relativePath);

    // One phase over `set` (relative path -> stored name).
    static PhotoList scanPhase(ScanContext& context, PhotoCategory category, const BackupFileSet& set);
};
