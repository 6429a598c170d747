#pragma once
// File work around the pages: writing a page, copying the media an exported page refers to,
// and copying the page resources (css, images, js) beside exported pages. Nothing here
// overwrites a copy that already exists.

#include <QByteArray>
#include <QString>

#include <vector>

// One file an exported page refers to: `source` is copied to `target`, a path relative to the
// page's folder ("files/" and a validated stored name).
struct MediaCopy {
    QString source;
    QString target;
};

// What an export of one page did.
struct PageExportResult {
    bool written = false;  // the page file was written whole
    QString path;          // the page file (also when it could not be written)
    int failedCopies = 0;  // media files that could not be copied beside it
};

class PageFiles {
public:
    // Removes a file of the same path (so a link placed there is replaced, not followed) and
    // writes `bytes`; false when the file cannot be written whole.
    static bool writePage(const QString& path, const QByteArray& bytes);

    // Copies each source to `dir` + "/" + its target, making the folders on the way; a target
    // that exists is left alone. Returns the number of copies that failed.
    static int copyMedia(const QString& dir, const std::vector<MediaCopy>& copies);

    // Copies the files (not sub-folders) of `from` into `to`, made when missing; existing files
    // are left alone. False when `from` does not exist or a copy fails.
    static bool copyFolderFlat(const QString& from, const QString& to);

    // The page resources: the folders "css", "images" and "js" of `tempDir` copied flat into
    // `targetDir`. False when one is missing or cannot be copied.
    static bool installPageResources(const QString& tempDir, const QString& targetDir);

    PageFiles() = delete;
};
