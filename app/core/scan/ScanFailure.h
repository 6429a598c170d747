#pragma once
// One part of a scan that failed or was read only in part. Every stage reports each one through
// ScanEvents::failed: the headless tool lists it in its "failures" (and exits 1), the window
// marks the category incomplete and lists it in the notice that ends the scan.
//
// A failure carries two texts. Its reason is the technical one (the library's message, the SQL,
// the errno text): it goes to the log and to the tool's JSON as it stands, with the file's path.
// What a person reads in the window is a short Chinese sentence chosen by the failure's kind,
// naming the data by its kind and whose it is (a WeChat account by its nickname, else its WeChat
// id, else its place in the account list; a QQ account by its number), never a path, and what it
// means for the results; failures of one kind and owner are one line with their count.

#include "sources/BackupSnapshot.h"
#include "scan/ScanCategories.h"
#include "scan/ScanRecords.h"

#include <QString>
#include <QStringList>

#include <cstddef>
#include <map>
#include <string>
#include <vector>

namespace tarvo {
namespace common {
class Incident;
}
} // namespace tarvo

// What went wrong, as far as a person needs to know. A failure without a kind (General) still
// gets a sentence naming its data and file.
enum class ScanFailureKind {
    General,
    // The backup's manifest is damaged (read only in part, rows that disagree with their stored
    // names or with the table's indexes, stored files it does not name): files it no longer lists
    // may not be found.
    ManifestDamaged,
    // The backup folder holds no manifest at all: only the files found by their stored names
    // were scanned.
    ManifestMissing,
    // Manifest rows that name no file the scan can place; `count` rows.
    ManifestRowUnplaced,
    // A file the manifest lists is missing from the backup folder or cannot be read.
    StoredFileUnreadable,
    // A database (or cache) the recovery could not open or read at all.
    DatabaseUnreadable,
    // A database read, but some of its parts given up; one failure per part.
    DatabaseReadInPart,
    // A chat table of a database skipped; one failure per table.
    TableSkipped,
    // A table read only in part because its pages are damaged; one failure per table.
    TableReadInPart,
    // The chat tables of a database could not be listed.
    TablesUnlisted,
    // A database's write-ahead log not copied for lack of scratch space.
    LogCopyNoSpace,
    // A database's write-ahead log that is no regular file of the backup (a folder, a pipe, a
    // link leading out of the backup): left aside.
    LogNotAFile,
    // A property list or a database record that claims more bytes than it holds.
    ReadOverBounds,
    // A WeChat account's settings archive that could not be read.
    SettingsArchiveUnread,
    // Thumbnails of the cache that could not be decoded; `count` frames.
    ThumbnailsUnread,
    // Thumbnails beyond the number a scan keeps; `count` frames.
    ThumbnailsNotKept,
    // The address book could not name the SMS correspondents.
    NamesUnread,
    // A step of the scan broke off (`file` empty, the reason names the step).
    StageBrokeOff,
    // The conversion of WeChat voice messages broke off.
    VoiceConversion,
    // A database whose header or first page is damaged, read through a copy mended from its
    // pages (see MendedSource); one failure per file.
    DatabaseMended,
    // A database cut short: the rows of its surviving pages read; one failure per file.
    DatabaseCutShort,
    // The SMS correspondents' numbers could not be read (the handle table lost or refused):
    // `count` live messages shown with their texts and dates under an unknown correspondent.
    CorrespondentsUnread,
    // A database's write-ahead log whose header was damaged: its committed changes read
    // through a header mended from its frames; one failure per file.
    LogMended,
    // A database's write-ahead log damaged past reading (no frame it holds can be read): the
    // database read without it; one failure per file.
    LogUnread,
    // A database whose description of a table SQLite refuses (and with it the whole file), read
    // through a copy whose description is mended from the layout the reader knows, or without
    // the table; one failure per file.
    SchemaMended,
    // Rows of a database cut short that survive only in part: what survives of each is shown,
    // the fields lost with the cut as unknown; `count` rows.
    RowsReadInPart,
    // WeChat voice messages whose conversion was given up: a helper ran past its bound on a
    // second, patient try as well (it hangs); `count` voices left without sound.
    VoicesGivenUp,
};

struct ScanFailure {
    // The kind of data left incomplete; None where the failure is not one category's (the
    // manifest, a stage that broke off, the work after the scan).
    ScanCategory category = ScanCategory::None;
    // The file, by its path in the backup as the manifest lists it (a chosen database file: its
    // path on disk); empty when the failure is not one file's.
    QString file;
    // Why, in technical terms (the log's and the tool's text).
    QString reason;
    // What the person is told (see ScanFailureKind).
    ScanFailureKind kind = ScanFailureKind::General;
    // How many things the failure stands for (rows, frames); 1 for one file or one table.
    std::size_t count = 1;
    // The WeChat account the failure belongs to, by its key in the backup's account list
    // ("Documents/<32 hex>/mmsetting.archive"); empty for every other failure (a chosen database
    // file's too: it belongs to no account of a backup). Braced, so that the stages' aggregate
    // initialisations may leave it out.
    QString account{};

    // "<category key>: <file>: <reason>", the parts that are empty left out (the log's and the
    // trace's line).
    std::string text() const;
    // The kind's name in the tool's JSON ("stored_file_unreadable").
    const char* kindKey() const;

    // The lines a person reads for `failures`, in the order their first member was reported:
    // one per kind, category and owner (a WeChat account named from `accounts`, the backup's
    // account list; a QQ account; the chosen database file), each a short Chinese sentence
    // naming the data by its kind and its owner, how many (files, tables, frames) where there
    // are several, and what it means for the results.
    static QStringList plainLines(const std::vector<ScanFailure>& failures,
                                  const std::map<QString, WchatAccountInfo>& accounts);

    // A WeChat account as a person knows it: "帐号“<nickname>”", else "帐号“<WeChat id>”", else
    // "第N个微信帐号" (N its place in `accounts`, in key order, as the account chooser lists it);
    // empty for a key the list lacks. A nickname that is only the account folder's digits (the
    // name of an account whose archive could not be read) is no nickname.
    static QString accountName(const QString& key, const std::map<QString, WchatAccountInfo>& accounts);

    // The reason a failed library call gives: the incident's message, or all its fields when
    // the message is empty.
    static QString reasonOf(const tarvo::common::Incident& incident);

    // The kind of a database read only in part, by the reason our own log handling gives: a
    // log whose copy could not be written (no room in the temporary folder), a log that is no
    // regular file of the backup, a file mended or cut short, a log mended from its frames or
    // left unread (see MendedSource::damage); SMS messages shown without their correspondents
    // (the SMS recovery's reason); otherwise a database read in part.
    static ScanFailureKind partKindOf(const QString& reason);
    // A part of a database a recovery read only in part, in the library's words (`reason`): of
    // the kind partKindOf gives, for as many rows as the reason counts where it counts rows
    // read in part (see CutRows::describe), else 1.
    static ScanFailure ofPart(ScanCategory category, const QString& file, const QString& reason,
                              const QString& account = QString());

    // What reading the backup found before the stages start: a damaged manifest, whatever the
    // damage (see ManifestReadReport::manifestDamaged; none when it was read whole and sound), as
    // one entry whose reason says what was found; the files it lists that the backup folder
    // lacks (or rows naming none), as one entry with their count; and the settings archives
    // WchatAccountArchive skipped ("<key>: <why>"), each a failure of the account the archive's
    // key names.
    static std::vector<ScanFailure> beforeScan(const ManifestReadReport& manifest,
                                               const std::vector<QString>& skippedArchives);
};
