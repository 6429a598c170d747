#pragma once

#include "sources/BackupInfo.h"

#include <QByteArray>
#include <QString>

// Reads the three values the backup list shows from a backup's Info.plist: "Device Name",
// "Last Backup Date" and "Serial Number".
//
// The file is an XML property list; some tools write it in binary form ("bplist00"), which is
// turned into XML first (a date then reads as "2021-12-03T19:33:13Z"). Only the direct children
// of the top-level elements count: an element whose text is one of the key names takes the text
// of the element right after it (empty when that node is no element, as with a comment), and a
// later occurrence of a key wins. Keys inside nested dictionaries or arrays are not seen.
//
// A file larger than MAX_BYTES or nested deeper than the readers can follow is refused before
// any of them sees it (see PlistGuard).
class InfoPlistReader {
public:
    // Real ones carry the metadata and icons of every installed app: several MiB are common.
    static constexpr long long MAX_BYTES = 32 * 1024 * 1024;

    // Fills the three value fields of `info` (folder untouched). False, with the reason in `why`
    // when given, when the file cannot be read, is refused or is not a well-formed property
    // list; `info` is then unchanged.
    static bool read(const QString& path, BackupInfo& info, QString* why = nullptr);
    // The same for the file's content.
    static bool parse(const QByteArray& content, BackupInfo& info, QString* why = nullptr);

    // The XML form of a binary property list; empty when it is not one, is damaged or is refused
    // by PlistGuard (the reason then in `why` when given).
    static QByteArray binaryToXml(const QByteArray& content, QString* why = nullptr);

    InfoPlistReader() = delete;
};
