#pragma once
// The photo export: which photo goes to which name, and the copies themselves. Photo files of
// the backup (QQ, WeChat, other) are copied byte for byte; the camera-roll thumbnails, held as
// images, are written as PNG. A photo is written once however often it was ticked; a file of
// the same name already in the folder is never replaced: the new one gets a numbered name
// ("3 (1).jpg").

#include "scan/ScanRecords.h"

#include <QImage>
#include <QString>

#include <atomic>
#include <functional>
#include <vector>

class PhotoExport {
public:
    // One photo to write: its source file (empty for a thumbnail), its gallery index, and the
    // name it is meant to have in the category folder.
    struct Job {
        QString source;
        int index = 0;
        QString name;
    };

    struct Summary {
        int written = 0;
        int renamed = 0;   // written under a numbered name, the meant one being taken
        int failed = 0;    // could not be read or written
        bool stopped = false;
        bool ok() const { return failed == 0 && !stopped; }
    };

    // Every photo of a gallery: gallery index + extension, in the gallery's order, so that a
    // photo gets the number it has in "export selected" too.
    static std::vector<Job> allJobs(const std::vector<QString>& paths, const PhotoNameMap& extensions);
    // The ticked photos: gallery index + extension, in ticking order, each index once; indexes
    // beyond the list are passed over. When every photo of the gallery is ticked the jobs are
    // allJobs'.
    static std::vector<Job> tickedJobs(const std::vector<int>& ticked, const std::vector<QString>& paths,
                                       const PhotoNameMap& extensions);
    // Thumbnails: index + ".png"; all of `count`, or the ticked ones (each once, in range).
    static std::vector<Job> thumbnailJobs(int count, const std::vector<int>* ticked);

    // The extension written for a photo: its map entry when it is a plain extension, else none.
    static QString extensionOf(const PhotoNameMap& extensions, const QString& path);

    // Copies each job's source into `dir` (which exists); stops before the next job once `stop`
    // is set. `progress` (optional) hears the number of jobs done.
    static Summary copyPhotos(const QString& dir, const std::vector<Job>& jobs, const std::atomic<bool>& stop,
                              const std::function<void(int)>& progress = {});
    // Writes `imageOf(job.index)` as PNG into `dir` for each job; a null image counts as failed.
    static Summary saveThumbnails(const QString& dir, const std::vector<Job>& jobs,
                                  const std::function<QImage(int)>& imageOf);

    PhotoExport() = delete;
};
