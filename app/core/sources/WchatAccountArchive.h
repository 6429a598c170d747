#pragma once
// The WeChat accounts of a backup, read from their settings archives
// (Documents/<32 hex>/mmsetting.archive in the WeChat domain): a binary property list
// ("bplist00") made by the client, turned into its XML form with libplist and walked as a DOM.
// The account's values are the "string" children of an "array" right under the top element
// (the archive's "$objects"), counted from 0 with other elements in between not counted:
//
//   #1 userName   #2 nickName   #4 mobilePhone   #11 signature
//   the first string that begins "http" and ends "132": headImageUrl, after which the rest of
//   that array is skipped (the index tests come first, so a URL at #4 is the phone too)
//
// A later array starts its own count and may overwrite fields.
//
// An archive is outside input: one that is too large, cannot be read, is not a binary property
// list, is nested too deep for the readers (see PlistGuard), or does not parse is skipped and the
// next one read, so one bad archive never hides the accounts after it. Nor does it hide its
// account's messages: a message database in an account folder ("Documents/<32 hex digits>/...")
// that no readable archive names still makes an account, keyed by the archive's place in that
// folder and named by the folder (its nick name the 32 digits, the other fields empty).

#include "sources/BackupFileSets.h"
#include "scan/ScanRecords.h"

#include <QByteArray>
#include <QString>

#include <map>
#include <vector>

class WchatAccountArchive {
public:
    // Larger archives are not read (a real one is a few kilobytes).
    static constexpr qint64 MAX_ARCHIVE_BYTES = 8 * 1024 * 1024;

    // The account in one archive's bytes; false (with the reason in `why` when given) when the
    // bytes are no binary property list that converts and parses.
    static bool parse(const QByteArray& bytes, WchatAccountInfo& account, QString* why = nullptr);

    // Every readable archive of the sets, by its relative path (the account key), in key order,
    // and the accounts of message databases without one. The relative paths of the archives
    // skipped go to `skipped` when given, each with why.
    static std::map<QString, WchatAccountInfo> loadAccounts(const BackupFileSets& files,
                                                           std::vector<QString>* skipped = nullptr);

    // The key an account folder's archive has: "Documents/<32 hex digits>/mmsetting.archive".
    static const QString ARCHIVE_NAME;

    WchatAccountArchive() = delete;
};
