#pragma once
// One part of a scan that failed or was read only in part. Every stage reports each one through
// ScanEvents::failed: the headless tool lists it in its "failures" (and exits 1), the window
// marks the category incomplete and lists it in the notice that ends the scan.

#include "BackupSnapshot.h"
#include "ScanCategories.h"

#include <QString>

#include <string>
#include <vector>

namespace tarvo {
namespace common {
class Incident;
}
} // namespace tarvo

struct ScanFailure {
    // The kind of data left incomplete; None where the failure is not one category's (the
    // manifest, a stage that broke off, the work after the scan).
    ScanCategory category = ScanCategory::None;
    // The file, by its path in the backup as the manifest lists it (a chosen database file: its
    // path on disk); empty when the failure is not one file's.
    QString file;
    // Why, in plain words.
    QString reason;

    // "<category key>: <file>: <reason>", the parts that are empty left out (the log's and the
    // trace's line).
    std::string text() const;
    // The notice's line: the category's name, the file and the reason ("短信 — Library/SMS/sms.db:
    // no such table: handle").
    QString plainText() const;

    // The reason a failed library call gives: the incident's message, or all its fields when
    // the message is empty.
    static QString reasonOf(const tarvo::common::Incident& incident);

    // What reading the backup found before the stages start: a damaged or cut manifest (none
    // when it was read whole), the files it lists that the backup folder lacks (or rows naming
    // none), as one entry with their count, and the settings archives WchatAccountArchive skipped ("<key>: <why>").
    static std::vector<ScanFailure> beforeScan(const ManifestReadReport& manifest,
                                               const std::vector<QString>& skippedArchives);
};
