#pragma once
// File work around the pages: writing a page, copying the media an exported page refers to,
// and copying the page resources (css, images, js) beside exported pages. Nothing here
// overwrites or truncates a file of an export that already exists: a page is written whole into
// a temporary file beside it first and only then takes its name.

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
    QString path;          // the page file (the name meant when it could not be written)
    int failedCopies = 0;  // media files that could not be copied beside it
};

class PageFiles {
public:
    // An exported page: `bytes` written into a temporary file in `dir`, which then takes the name
    // `name`, or the first free "stem (1).ext", "stem (2).ext" ... when a file (or a link) holds
    // it, never replacing one. Returns the page's path; empty when it could not be written whole
    // (nothing is left behind then).
    static QString writeNewPage(const QString& dir, const QString& name, const QByteArray& bytes);
    // writeNewPage as an export's result: the path taken, or the one meant when it failed.
    static PageExportResult exportPage(const QString& dir, const QString& name, const QByteArray& bytes);
    // The program's own page of a view (in its working directory): written beside `path` and
    // renamed over the earlier one, so that a link placed there is replaced, never followed.
    static bool replacePage(const QString& path, const QByteArray& bytes);

    // `name`, or the first of "stem (1).ext", "stem (2).ext" ... that no file or link in `dir`
    // holds; the extension is what follows the last dot (none when the name has no dot, or only
    // one at its start).
    static QString freeName(const QString& dir, const QString& name);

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
