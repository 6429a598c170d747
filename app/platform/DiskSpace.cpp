/*
 * Reports a volume's free space in whole gibibytes, with a fixed fallback.
 */
#include "DiskSpace.h"

#include <QDebug>
#include <QStorageInfo>

quint64 DiskSpace::availableGigabytes(const QString& path) {
    const QStorageInfo volume(path);
    const qint64 available = volume.isValid() && volume.isReady() ? volume.bytesAvailable() : -1;
    if (available < 0) {
        qDebug() << "ERROR: the free space of" << path << "cannot be read.";
        return 10;
    }
    // Shifting by 30 divides by 2^30, rounding down: 5905580032 bytes (5.5 GiB) give 5.
    const quint64 gigabytes = static_cast<quint64>(available) >> 30;
    qDebug() << "free space:" << gigabytes << "GB";
    return gigabytes;
}
