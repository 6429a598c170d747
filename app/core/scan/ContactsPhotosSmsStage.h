#pragma once
// The first stage of a backup scan, three passes over the backup's system files in key order:
//
//   contacts    every "...AddressBook.sqlitedb": the address book carved, the contacts of the
//               scan made unique and sorted, announced after each address book;
//   thumbnails  every "...4031.ithmb"-like cache (its name's last ten characters begin with
//               "4031"): each frame decoded to an image in memory, announced per cache; at
//               most thumbnailLimit() frames a scan are kept (about 43 KB each), those beyond
//               are counted and reported, so a cache of any size costs bounded memory;
//   SMS         every "...sms.db": the SMS recovery into a result database in the scan's
//               private folder, told when the backup was made (its Info.plist's "Last Backup
//               Date", when it has one) and writing what it refuses to the console, read back
//               (names from the last address book and the contacts), announced with its seeker.
//
// A pass whose file the backup lacks does nothing and announces nothing; a file the manifest
// lists that cannot be read, or that the recovery refuses, is reported with ScanEvents::failed. Source files are only
// read, never changed; a database whose write-ahead log the backup holds is read with it (see
// StoredDatabase).

#include "scan/ScanStage.h"
#include "sources/StoredDatabase.h"

#include <QString>

#include <memory>
#include <vector>

class ContactsPhotosSmsStage : public ScanStage {
public:
    const char* name() const override { return "contacts, thumbnails and SMS"; }
    void run(ScanContext& context) override;

    static const QString& contactsStatus();
    static const QString& thumbnailsStatus();
    static const QString& smsStatus();

    // The most thumbnails a scan keeps in memory (the default: 5000 frames, about 216 MB).
    unsigned thumbnailLimit() const { return maxThumbnails; }
    void setThumbnailLimit(unsigned limit) { maxThumbnails = limit; }
    static constexpr unsigned DEFAULT_THUMBNAIL_LIMIT = 5000;

    // The file rules of the three passes, on a relative path.
    static bool isAddressBook(const QString& relativePath);
    static bool isThumbnailCache(const QString& relativePath);
    static bool isSmsDatabase(const QString& relativePath);
    // When the backup in `backupDir` was made (Unix seconds): its Info.plist's "Last Backup
    // Date"; 0 when the file or the date cannot be read.
    static long long backupTime(const QString& backupDir);

    // The contacts pass over one address book file outside a backup (a developer's tool reads a
    // damaged copy this way): its contacts and failures go to the context's events.
    void scanAddressBookFile(ScanContext& context, const QString& path) { scanContacts(context, path, path); }

private:
    // Each with the file's path in the backup (for its failures) and the path to read, empty
    // when the stored file could not be read (reported already).
    void scanContacts(ScanContext& context, const QString& relativePath, const QString& path);
    void scanThumbnails(ScanContext& context, const QString& relativePath, const QString& path);
    void scanSms(ScanContext& context, const QString& relativePath, const QString& path);
    // A database of the backup ready for reading (with its log); a problem goes to the console.
    static StoredDatabase prepare(ScanContext& context, ScanCategory category, const QString& relativePath,
                                  const QString& storedName);

    std::vector<ContactRecord> contacts;  // the scan's contacts so far
    std::unique_ptr<StoredDatabase> addressBook;  // the last address book read, for the SMS pass
    QString addressBookFile;                      // its path in the backup
    unsigned smsPasses = 0;
    long long backupMade = 0;  // see backupTime()
    unsigned maxThumbnails = DEFAULT_THUMBNAIL_LIMIT;
    unsigned keptThumbnails = 0;  // this scan's so far
};
