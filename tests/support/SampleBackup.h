#pragma once

// The content of a realistic iPhone backup for tests and for trying the program without a
// phone: every kind of file the scan recovers, with the paths the phone gives them, real
// contents made by the fixture kit (deleted records included), and distractors that must not
// be picked up (database side files, other thumbnail caches, other apps' databases); photo
// extensions in capitals (".PNG") are photos like the others.
//
//   HomeDomain        Library/SMS/sms.db (WAL mode, deleted messages) and its -wal/-shm,
//                     Library/AddressBook/AddressBook.sqlitedb (a deleted contact),
//                     AddressBookImages.sqlitedb, preferences
//   CameraRollDomain  Media/PhotoData/Thumbnails/4031.ithmb and 3303.ithmb, Photos.sqlite,
//                     Media/DCIM/100APPLE and 101APPLE pictures of several sizes
//   AppDomain-com.tencent.xin  per account Documents/<md5 of user name>/: DB/MM.sqlite (and
//                     side files), mmsetting.archive, Audio/<md5>/N.aud, Img/<md5>/N.pic,
//                     .pic_hd, .pic_thum, Video/<md5>/N.mp4 and .video_thum, directory rows;
//                     the pictures N.pic and .pic_thum and the voices N.aud (one SILK, one AMR)
//                     are those of the picture and voice messages of local id N
//   AppDomain-com.tencent.mqq  per account Documents/contents/<uin>/QQ.db (and side files),
//                     Documents/<uin>/image_original and image_thumbnail pictures
//   AppDomain-com.example.notes  pictures of another app
//
//     testkit::SampleBackup sample = testkit::makeSampleBackup(testkit::SampleBackupOptions());
//     testkit::BackupFixture backup(dir.file("b"));
//     backup.addEntries(sample.entries);
//     backup.write();

#include "BackupFixture.h"

#include <map>
#include <set>
#include <string>
#include <vector>

namespace testkit {

struct SampleBackupOptions {
    unsigned wchatAccounts = 2;  // up to 8
    unsigned wchatExtraMessages = 0;  // further texts with wxid_alice01 in every account (a long chat)
    unsigned qqAccounts = 1;     // up to 8
    unsigned smsMessages = 240;
    unsigned qqMessages = 0;     // further messages in each QQ account's first friend's chat
    bool withDeletions = true;
    // Every database (sms.db, the address book, each MM.sqlite and QQ.db) in WAL mode with
    // checkpoints off and four transactions committed to its log (rows added, one changed, one
    // deleted, more added), the log kept beside it as a phone leaves it: its "-wal" record holds
    // the frames, the file itself is as it was before them.
    bool withLogs = false;
    // Rows long enough for a chain of overflow pages (texts of 9,000 bytes, before any log):
    // this many in sms.db, in each account's chat with wxid_alice01 and in each QQ account's
    // first friend's chat; with any, the address book's first person has a note as long.
    unsigned longTexts = 0;
    // The silk-wasm package's folder: the SILK voice is speech encoded by it when it is
    // installed there, else frames the decoder takes as lost packets (a second of silence).
    std::string silkCodecDir;
};

// What the sample holds, written down by construction (not by classifying it).
struct SampleBackupTruth {
    // Set name (as the index names it: "systemFiles", "wchatPhotos" ...) -> relative paths.
    std::map<std::string, std::set<std::string>> sets;
    std::vector<std::string> wchatUserNames;      // one per account
    std::vector<std::string> wchatAccountKeys;    // Documents/<32 hex>/mmsetting.archive
    std::vector<long long> qqUins;
    std::set<std::string> walModeDatabases;       // relative paths of WAL-mode SQLite files
    std::set<std::string> loggedDatabases;        // ... of those whose "-wal" holds committed frames
};

struct SampleBackup {
    std::vector<BackupEntry> entries;
    SampleBackupTruth truth;
};

SampleBackup makeSampleBackup(const SampleBackupOptions& options);

// The sample written to `folder` with the given layout and manifest.
SampleBackupTruth buildSampleBackup(const std::string& folder, const SampleBackupOptions& options,
                                    BackupLayout layout = BackupLayout::TwoHex,
                                    ManifestChoice manifest = ManifestChoice::Db,
                                    const InfoPlistValues& info = InfoPlistValues());

// A database of the sample as a phone leaves it between checkpoints (see withLogs), made with
// the system files alone (no WeChat or QQ account): the bytes of the file at `relativePath`
// ("Library/SMS/sms.db") and of its "-wal". Throws std::runtime_error when the sample holds
// no such file.
struct LoggedDatabase {
    std::string file;
    std::string log;

    // Writes the pair: the file to `path`, its log to "<path>-wal".
    void writeTo(const std::string& path) const;
};
LoggedDatabase sampleLoggedDatabase(const std::string& relativePath);

// The names of the nine sets, in the index's order.
const std::vector<std::string>& backupSetNames();

} // namespace testkit
