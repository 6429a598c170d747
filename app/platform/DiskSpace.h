#pragma once
// Free space of the volume that holds a folder, as the device backup asks for it before it
// starts: whole gibibytes (2^30 bytes, the rest dropped) that this user may still write, which
// on ext4 excludes the blocks reserved for root.

#include <QString>

class DiskSpace {
public:
    // The gibibytes available to the user on the volume of path; 10 when that cannot be found
    // out (the backup then takes the space as enough).
    static quint64 availableGigabytes(const QString& path);
};
