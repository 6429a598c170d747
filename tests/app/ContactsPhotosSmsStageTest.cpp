// The first scan stage on backups made here: the thumbnails a scan keeps stay within the
// stage's limit whatever the caches hold (the frames beyond it counted and reported), an
// address book and an sms.db stored with their write-ahead logs are read as SQLite sees them,
// and the messages of an sms.db that lost its handle table are shown without their numbers.

#include "scan/ContactsPhotosSmsStage.h"
#include "scan/ScanReport.h"

#include "BackupScanRun.h"

#include "AddressBookFixture.h"
#include "BackupFixture.h"
#include <valtrix/thumbs/IthmbExtractor.h>
#include "IthmbFixture.h"
#include "SmsDbGenerator.h"
#include "TestKit.h"

#include <QDateTime>
#include <QImage>
#include <QJsonArray>
#include <QJsonObject>

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace {

const char* const CAMERA = "CameraRollDomain";

std::string cacheName(unsigned i) { return "Media/PhotoData/Thumbnails/F" + std::to_string(i) + "/4031.ithmb"; }

// The frame images of a cache file as the library decodes them, in file order.
std::vector<QImage> decodedFrames(const std::string& path) {
    tarvo::common::Incident incident;
    tarvo::ithmb::IthmbExtractor extractor;
    extractor.open(path, tarvo::ithmb::IthmbExtractor::ITHMBCODE_4031, incident);
    EXPECT_TRUE(incident.succeeded()) << incident.getMessage();
    std::vector<QImage> frames;
    std::vector<char> bmp(extractor.getBmpFileSize());
    for (unsigned i = 0; i < extractor.getBmpFileNum(); ++i) {
        extractor.extractBmpFileContent(i, bmp.data(), incident);
        frames.push_back(QImage::fromData(reinterpret_cast<const uchar*>(bmp.data()), static_cast<int>(bmp.size()), "BMP"));
    }
    return frames;
}

std::vector<std::string> consoleLines(const ScanReport& report, const std::string& start) {
    std::vector<std::string> lines;
    for (const std::string& line : report.trace())
        if (line.rfind("console " + start, 0) == 0) lines.push_back(line.substr(8));
    return lines;
}

void runStage(const std::string& backup, unsigned threads, unsigned limit, ScanReport& report) {
    BackupScanRun::run(backup, threads, report, [limit](ScanContext& context) {
        ContactsPhotosSmsStage stage;
        stage.setThumbnailLimit(limit);
        stage.run(context);
    });
}

} // namespace

// The caches are read in the order of their paths; the frames past the scan's limit are
// counted in a warning naming the cache, never decoded or kept.
TEST(ContactsPhotosSmsStage, ThumbnailsBeyondTheScansLimitAreCountedNotKept) {
    struct Case {
        unsigned limit;
        std::vector<unsigned> kept;          // per cache
        std::vector<std::string> warnings;
    };
    const std::vector<unsigned> frames = {4, 6};
    const Case cases[] = {
        {100, {4, 6}, {}},
        {10, {4, 6}, {}},
        {7, {4, 3}, {"Warning: " + cacheName(1) + " holds 6 thumbnails, 3 not kept (a scan keeps 7)"}},
        {4, {4, 0}, {"Warning: " + cacheName(1) + " holds 6 thumbnails, 6 not kept (a scan keeps 4)"}},
        {2, {2, 0},
         {"Warning: " + cacheName(0) + " holds 4 thumbnails, 2 not kept (a scan keeps 2)",
          "Warning: " + cacheName(1) + " holds 6 thumbnails, 6 not kept (a scan keeps 2)"}},
    };
    testkit::TempDir dir;
    testkit::BackupFixture backup(dir.file("backup"));
    std::vector<std::vector<QImage>> decoded;
    for (unsigned i = 0; i < frames.size(); ++i) {
        const std::string file = dir.file("cache" + std::to_string(i));
        testkit::writeIthmbFile(file, testkit::ithmbLayout("4031"), frames[i] + 1, {1});  // frame 1 empty
        backup.addFileFrom(CAMERA, cacheName(i), file);
        decoded.push_back(decodedFrames(file));
        ASSERT_EQ(decoded.back().size(), frames[i]);
    }
    backup.write();

    for (const Case& c : cases) {
        SCOPED_TRACE("limit " + std::to_string(c.limit));
        ScanReport report;
        runStage(dir.file("backup"), 1, c.limit, report);
        std::vector<QImage> expected;
        for (unsigned i = 0; i < frames.size(); ++i)
            expected.insert(expected.end(), decoded[i].begin(), decoded[i].begin() + c.kept[i]);
        ASSERT_EQ(report.session.ithmbPixmaps.size(), expected.size());
        for (std::size_t i = 0; i < expected.size(); ++i) EXPECT_TRUE(report.session.ithmbPixmaps[i] == expected[i]) << i;
        EXPECT_EQ(consoleLines(report, "Warning: "), c.warnings);
        EXPECT_TRUE(consoleLines(report, "Error").empty());
    }
}

// A sparse cache of 2 GiB (an image every 64th frame): the frames within the default limit are
// kept, the others only counted.
TEST(ContactsPhotosSmsStage, AGigabyteCacheKeepsOnlyTheLimit) {
    testkit::TempDir dir;
    testkit::BackupFixture backup(dir.file("backup"));
    backup.addFile(CAMERA, cacheName(0), "placeholder");
    backup.write();
    const std::string stored = backup.storedPath(CAMERA, cacheName(0));
    const testkit::IthmbLayout& layout = testkit::ithmbLayout("4031");
    const unsigned long long frames = (2ull << 30) / testkit::ithmbFrameSize(layout);
    testkit::writeSparseIthmbFile(stored, layout, frames, 64);
    const unsigned images = static_cast<unsigned>((frames + 63) / 64);
    ASSERT_GT(images, 1000u);

    ScanReport report;
    runStage(dir.file("backup"), 1, 1000, report);
    ASSERT_EQ(report.session.ithmbPixmaps.size(), 1000u);
    EXPECT_FALSE(report.session.ithmbPixmaps.back().isNull());
    EXPECT_EQ(consoleLines(report, "Warning: "),
              std::vector<std::string>{"Warning: " + cacheName(0) + " holds " + std::to_string(images) +
                                       " thumbnails, " + std::to_string(images - 1000) +
                                       " not kept (a scan keeps 1000)"});
    EXPECT_EQ(ContactsPhotosSmsStage().thumbnailLimit(), ContactsPhotosSmsStage::DEFAULT_THUMBNAIL_LIMIT);
}

// The iOS 15/16 case: the address book and sms.db stored as one page each, all their rows in
// the logs the backup keeps beside them, people and messages deleted there. Every live person
// and message comes back live exactly once, every deleted person deleted (from the log's older
// frames: the pages as they are now keep nothing of most of them) with its names and numbers,
// deleted messages carved, with no error, for any thread count; the backup is untouched.
TEST(ContactsPhotosSmsStage, DatabasesStoredWithTheirLogsAreReadAsSqliteSeesThem) {
    testkit::TempDir dir;
    testkit::SqliteOptions options;
    options.pageSize = 1024;
    options.journalMode = "WAL";
    options.keepWal = true;
    struct Person {
        std::string first;
        std::vector<std::string> phones;
    };
    std::vector<Person> livePeople, deletedPeople;
    {
        testkit::AddressBookFixture book(dir.file("AddressBook.sqlitedb"), options);
        for (int i = 0; i < 40; ++i) {
            testkit::AbContact contact;
            contact.first = "First" + std::string(1, static_cast<char>('a' + i % 26)) + std::string(1, static_cast<char>('a' + i / 26));
            contact.last = "Last";
            const std::string n = std::to_string(10000000 + 7919 * i);
            contact.phone = "139-" + n.substr(0, 4) + "-" + n.substr(4) + " 139" + n + " +86139" + n + " 86139" + n;
            const long long docid = book.add(contact);
            if (i % 5 == 2) {
                book.remove(docid);
                // The number as the tidy rule gives it: the international form's national number,
                // which the spelling with the country code alone is too.
                deletedPeople.push_back({*contact.first, {"139" + n}});
            } else {
                // A live person's number once, however the search copy writes it.
                livePeople.push_back({*contact.first, {"139" + n}});
            }
        }
    }
    ASSERT_EQ(1024u, std::filesystem::file_size(dir.file("AddressBook.sqlitedb")));
    testkit::SmsDbOptions sms;
    sms.rowsInLog = true;
    sms.messages = 150;
    const testkit::SmsDbTruth truth = testkit::makeSmsDb(dir.file("sms.db"), sms);

    testkit::BackupFixture backup(dir.file("backup"));
    backup.info.lastBackupDate = std::string("2016-03-01T00:00:00Z");  // after the last message
    ASSERT_TRUE(backup.addDatabaseFrom("HomeDomain", "Library/AddressBook/AddressBook.sqlitedb",
                                       dir.file("AddressBook.sqlitedb")));
    ASSERT_TRUE(backup.addDatabaseFrom("HomeDomain", "Library/SMS/sms.db", dir.file("sms.db")));
    backup.write();
    const auto before = testkit::treeDigest(dir.file("backup"));

    for (unsigned threads : {1u, 3u, 7u}) {
        SCOPED_TRACE(std::to_string(threads) + " threads");
        ScanReport report;
        runStage(dir.file("backup"), threads, ContactsPhotosSmsStage::DEFAULT_THUMBNAIL_LIMIT, report);
        EXPECT_TRUE(consoleLines(report, "Error").empty()) << report.consoleOutput();
        EXPECT_TRUE(consoleLines(report, "Warning").empty()) << report.consoleOutput();
        // Every live person comes back live exactly once (no stale copy shown beside or
        // instead of it), every deleted one deleted exactly once, nobody else.
        auto people = [&](int status) {
            std::vector<std::pair<std::string, std::vector<std::string>>> found;
            for (const ContactRecord& contact : report.session.contacts) {
                EXPECT_EQ(contact.lastName, "Last");
                if (contact.deletedStatus == status) found.emplace_back(contact.firstName, contact.phones);
            }
            std::sort(found.begin(), found.end());
            return found;
        };
        auto expected = [](const std::vector<Person>& list) {
            std::vector<std::pair<std::string, std::vector<std::string>>> all;
            for (const Person& p : list) all.emplace_back(p.first, p.phones);
            std::sort(all.begin(), all.end());
            return all;
        };
        EXPECT_EQ(people(1), expected(livePeople));
        EXPECT_EQ(people(9), expected(deletedPeople));
        EXPECT_EQ(report.session.contacts.size(), livePeople.size() + deletedPeople.size());

        // Every message live once; every deleted message carved once, also those whose only
        // copies are in the log's older frames, and nothing else.
        std::multiset<std::string> liveTexts, carvedTexts, expectedLive, expectedCarved;
        for (const auto& conversation : report.session.smsConversations)
            for (const SmsMessageRow& row : conversation.second)
                (row.obtainWay == 1 ? liveTexts : carvedTexts).insert(row.content);
        for (const testkit::SmsDbMessage& m : truth.messages) (m.deleted ? expectedCarved : expectedLive).insert(m.text);
        EXPECT_EQ(liveTexts, expectedLive);
        EXPECT_EQ(carvedTexts, expectedCarved);
        EXPECT_EQ(testkit::treeDigest(dir.file("backup")), before);
    }
}

// A person still in the address book whose numbers and addresses were all taken away (their
// earlier search entry, with the e-mail, left in free space) is shown live, once, with that
// e-mail marked as earlier, never as a deleted person; a person deleted from the book is
// still shown deleted; the scan reports nothing wrong, and its JSON carries the earlier
// e-mail. For any thread count.
TEST(ContactsPhotosSmsStage, ADeletedCopyOfALivePersonIsShownWithThePersonLive) {
    testkit::TempDir dir;
    testkit::SqliteOptions options;
    options.pageSize = 1024;
    {
        testkit::AddressBookFixture book(dir.file("AddressBook.sqlitedb"), options);
        auto addFiller = [&book](int i) {
            testkit::AbContact filler;
            filler.first = "Filler" + std::to_string(i);
            filler.last = "Lee";
            const std::string n = std::to_string(1000000 + i);
            filler.phone = "139" + n + " +86139" + n + " 86139" + n + " 139-" + n;
            filler.phoneValues = {"+86 139" + n};
            filler.note = std::string(40, 'n');
            book.add(filler);
        };
        for (int i = 0; i < 6; ++i) addFiller(i);
        testkit::AbContact dully;
        dully.first = "Dully";
        dully.last = "Nal";
        dully.email = "dully.nal@example.com";
        dully.emailValues = {"dully.nal@example.com"};
        const long long dullyId = book.add(dully);
        testkit::AbContact gone;
        gone.first = "Gone";
        gone.last = "Away";
        gone.email = "gone.away@example.com";
        gone.emailValues = {"gone.away@example.com"};
        const long long goneId = book.add(gone);
        for (int i = 6; i < 12; ++i) addFiller(i);
        dully.email.reset();
        book.takeValues(dullyId, dully);
        book.remove(goneId);
    }
    testkit::BackupFixture backup(dir.file("backup"));
    backup.addFileFrom("HomeDomain", "Library/AddressBook/AddressBook.sqlitedb", dir.file("AddressBook.sqlitedb"));
    backup.write();

    for (unsigned threads : {1u, 3u, 7u}) {
        SCOPED_TRACE(std::to_string(threads) + " threads");
        ScanReport report;
        runStage(dir.file("backup"), threads, ContactsPhotosSmsStage::DEFAULT_THUMBNAIL_LIMIT, report);
        std::vector<std::string> named;  // name, status, address, earlier address
        for (const ContactRecord& contact : report.session.contacts)
            if (contact.lastName != "Lee")
                named.push_back(contact.firstName + " " + std::to_string(contact.deletedStatus) + " " + contact.email +
                                " | " + contact.earlierEmail);
        EXPECT_EQ(named, (std::vector<std::string>{"Dully 1  | dully.nal@example.com",
                                                    "Gone 9 gone.away@example.com | "}));
        EXPECT_EQ(report.session.contacts.size(), 14u);
        const QJsonObject json = report.toJson();
        EXPECT_TRUE(json["failures"].toArray().isEmpty()) << report.consoleOutput();
        bool earlierInJson = false;
        for (const QJsonValue& contact : json["contacts"].toArray())
            earlierInJson = earlierInJson || (contact.toObject()["first_name"].toString() == QStringLiteral("Dully") &&
                                              contact.toObject()["earlier_email"].toString() ==
                                                  QStringLiteral("dully.nal@example.com"));
        EXPECT_TRUE(earlierInJson);
    }
}

// The SMS recovery is told when the backup was made (its Info.plist's "Last Backup Date"): a
// carved message dated more than a day later is refused, and what it refuses is counted on the
// console. Without the date the stored file's time stands for it (today, after every message).
TEST(ContactsPhotosSmsStage, CarvedMessagesAreJudgedByTheBackupsDate) {
    testkit::TempDir dir;
    testkit::SmsDbOptions options;
    options.messages = 300;
    const testkit::SmsDbTruth truth = testkit::makeSmsDb(dir.file("sms.db"), options);
    long long last = 0;
    for (const testkit::SmsDbMessage& m : truth.messages) last = std::max(last, m.dateSeconds);
    const long long appleEpoch = 978307200;
    ASSERT_GT(last - options.firstDate, 4 * 86400) << "the messages span several days";

    struct Case {
        const char* name;
        std::optional<std::string> date;
        bool refusesByDate;
    };
    // Two days after the first message, and a year after the last one.
    const std::string early = QDateTime::fromSecsSinceEpoch(appleEpoch + options.firstDate + 2 * 86400, Qt::UTC)
                                  .toString(Qt::ISODate).toStdString();
    const std::string late = QDateTime::fromSecsSinceEpoch(appleEpoch + last + 365 * 86400, Qt::UTC)
                                 .toString(Qt::ISODate).toStdString();
    const Case cases[] = {
        {"made after the messages", late, false},
        {"made during the messages", early, true},
        {"no date", std::nullopt, false},
    };
    std::map<std::string, std::size_t> carved;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testkit::TempDir backupDir;
        testkit::BackupFixture backup(backupDir.file("backup"));
        backup.info.lastBackupDate = c.date;
        backup.addFileFrom("HomeDomain", "Library/SMS/sms.db", dir.file("sms.db"));
        backup.write();
        ScanReport report;
        runStage(backupDir.file("backup"), 3, ContactsPhotosSmsStage::DEFAULT_THUMBNAIL_LIMIT, report);

        // The recovery's own count, as its logger writes it.
        const std::vector<std::string> counts = consoleLines(report, "carved messages refused: ");
        ASSERT_EQ(counts.size(), 1u) << report.consoleOutput();
        const long long byDate = std::stoll(counts[0].substr(std::string("carved messages refused: ").size()));
        EXPECT_EQ(byDate > 0, c.refusesByDate) << counts[0];

        std::size_t& found = carved[c.name];
        for (const auto& conversation : report.session.smsConversations)
            for (const SmsMessageRow& row : conversation.second) {
                if (row.obtainWay == 1) continue;
                ++found;
                if (c.date) {
                    const QDateTime date = QDateTime::fromString(QString::fromStdString(row.date), "yyyy-MM-dd HH:mm:ss");
                    EXPECT_LE(date.toSecsSinceEpoch(),
                              QDateTime::fromString(QString::fromStdString(*c.date), Qt::ISODate).toSecsSinceEpoch() +
                                  2 * 86400)
                        << row.content;
                }
            }
    }
    EXPECT_GT(carved["made after the messages"], carved["made during the messages"]);
    EXPECT_EQ(carved["made after the messages"], carved["no date"]);
}

// An sms.db whose handle table is lost: every live message is shown, with its text and date,
// in the conversation of its own handle id under an unknown correspondent (no number, no
// name), and the loss is one failure counting those messages, in words a person knows. A
// handle table renamed is read as the handle table by its columns: nothing is shown without a
// number, and the renaming is the one failure.
TEST(ContactsPhotosSmsStage, MessagesWhoseHandleTableIsLostAreShownUnderAnUnknownCorrespondent) {
    testkit::TempDir dir;
    testkit::SmsDbOptions options;
    options.messages = 150;
    // Phone numbers only: carving gives those back (never an e-mail address).
    options.emailHandles = 0;
    const testkit::SmsDbTruth truth = testkit::makeSmsDb(dir.file("intact.db"), options);
    std::map<int, std::multiset<std::string>> expected;  // live texts by handle id
    std::size_t withCorrespondent = 0;
    for (const testkit::SmsDbMessage& m : truth.messages) {
        if (m.deleted) continue;
        expected[static_cast<int>(m.handleId)].insert(m.text);
        withCorrespondent += m.handleId != 0;
    }
    ASSERT_GT(expected.size(), 3u);

    struct Case {
        const char* name;
        const char* sql;
        ScanFailureKind kind;
        bool numbersKept;
        const char* told;  // what the one failure says
    };
    const Case cases[] = {
        {"dropped, its pages vacuumed away", "DROP TABLE handle; VACUUM", ScanFailureKind::CorrespondentsUnread, false,
         "correspondents not read"},
        // A table of the handle's columns under another name is the handle table.
        {"renamed away", "ALTER TABLE handle RENAME TO handle_gone", ScanFailureKind::SchemaMended, true,
         "the description of table handle_gone was damaged: its rows read from its pages as table handle"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testkit::TempDir here;
        const std::string file = here.file("sms.db");
        std::filesystem::copy_file(dir.file("intact.db"), file);
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(file.c_str(), &db), SQLITE_OK);
        ASSERT_EQ(sqlite3_exec(db, (std::string("PRAGMA secure_delete = OFF; ") + c.sql).c_str(), nullptr, nullptr,
                               nullptr),
                  SQLITE_OK);
        sqlite3_close(db);
        testkit::BackupFixture backup(here.file("backup"));
        backup.addFileFrom("HomeDomain", "Library/SMS/sms.db", file);
        backup.write();

        ScanReport report;
        runStage(here.file("backup"), 3, ContactsPhotosSmsStage::DEFAULT_THUMBNAIL_LIMIT, report);
        std::map<int, std::multiset<std::string>> shown;
        for (const auto& [handleId, rows] : report.session.smsConversations)
            for (const SmsMessageRow& row : rows) {
                if (row.obtainWay != 1) continue;
                shown[handleId].insert(row.content);
                EXPECT_EQ(row.handleId, handleId);
                if (handleId == 0) continue;
                const testkit::SmsDbHandle* handle = truth.handle(handleId);
                ASSERT_NE(handle, nullptr);
                EXPECT_EQ(row.id.str(), c.numbersKept ? handle->id : std::string()) << row.content;
                EXPECT_TRUE(c.numbersKept || row.contactName.empty());
            }
        EXPECT_EQ(shown, expected);

        const auto lost = std::find_if(report.session.failures.begin(), report.session.failures.end(),
                                       [&c](const ScanFailure& f) { return f.reason.contains(QString::fromUtf8(c.told)); });
        ASSERT_NE(lost, report.session.failures.end()) << report.consoleOutput();
        EXPECT_EQ(report.session.failures.size(), 1u) << report.consoleOutput();
        EXPECT_EQ(lost->kind, c.kind);
        EXPECT_EQ(lost->category, ScanCategory::Sms);
        EXPECT_EQ(lost->file, QStringLiteral("Library/SMS/sms.db"));
        const QStringList lines = ScanFailure::plainLines(report.session.failures, {});
        ASSERT_EQ(lines.size(), 1);
        if (c.kind == ScanFailureKind::CorrespondentsUnread) {
            EXPECT_EQ(lost->count, withCorrespondent);
            EXPECT_EQ(lines[0].toStdString(), "短信：短信数据库中对方的号码无法读取，" + std::to_string(withCorrespondent) +
                                                  "条短信显示为“未知联系人”，内容和时间照常显示。");
        } else {
            EXPECT_EQ(lost->count, 1u);
        }
        const QJsonArray failures = report.toJson().value(QStringLiteral("failures")).toArray();
        ASSERT_EQ(failures.size(), 1);
        EXPECT_EQ(failures[0].toObject().value(QStringLiteral("kind")).toString(), QString::fromLatin1(lost->kindKey()));
    }
}
