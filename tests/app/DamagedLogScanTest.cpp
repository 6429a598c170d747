// The scan of a backup whose databases are stored with their logs, as a phone keeps them, when
// a log's header was written over or a database file was cut short beside its whole log: the
// SMS, the address book and the QQ account each show live every row live in the log's last
// committed image of its table, none only as deleted, and the damage is a failure of the scan
// in the window's words too.

#include "scan/ContactsPhotosSmsStage.h"
#include "scan/QqStage.h"
#include "scan/ScanReport.h"

#include "BackupScanRun.h"

#include "AddressBookFixture.h"
#include "BackupFixture.h"
#include "FileBytes.h"
#include "LiveRowCensus.h"
#include "LogFrameEdit.h"
#include "LoggedTables.h"
#include "QqDbFixture.h"
#include "SmsDbGenerator.h"
#include "TestKit.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <random>
#include <string>
#include <vector>

namespace {

struct Source {
    const char* name;
    testkit::CensusKind kind;
    ScanCategory category;
    const char* domain;
    const char* relativePath;
    // The table the schema is spread on, and how far (see spreadSchema). A QQ account's chat
    // tables whose schema rows are cut away are found by their rows' shape, and listed under
    // no friend or group: its schema is left where the client writes it.
    const char* table;
    unsigned spread;
    std::function<void(const std::string& path)> make;
    std::function<void(ScanContext&)> stage;
};

const std::vector<Source>& sources() {
    static const std::vector<Source> all = {
        {"sms.db", testkit::CensusKind::Sms, ScanCategory::Sms, "HomeDomain", "Library/SMS/sms.db", "message", 40,
         [](const std::string& path) {
             testkit::SmsDbOptions options;
             options.messages = 200;
             options.checkIntact = false;
             testkit::makeSmsDb(path, options);
         },
         [](ScanContext& context) { ContactsPhotosSmsStage().run(context); }},
        {"AddressBook.sqlitedb", testkit::CensusKind::AddressBook, ScanCategory::Contacts, "HomeDomain",
         "Library/AddressBook/AddressBook.sqlitedb", "ABPerson", 40,
         [](const std::string& path) {
             testkit::AddressBookFixture book(path);
             for (int i = 0; i < 40; ++i) {
                 testkit::AbContact person;
                 person.first = "Given" + std::string(1, static_cast<char>('a' + i % 26)) + std::to_string(i / 26);
                 person.last = "Family";
                 const std::string number = std::to_string(13900000000LL + 7919 * i);
                 person.phone = number;
                 person.phoneValues = {number};
                 book.add(person);
             }
         },
         [](ScanContext& context) { ContactsPhotosSmsStage().run(context); }},
        {"QQ.db", testkit::CensusKind::Qq, ScanCategory::Mqq, "AppDomain-com.tencent.mqq",
         "Documents/contents/10001234/QQ.db", "tb_userSummary", 0,
         [](const std::string& path) {
             testkit::QqSampleOptions options;
             options.extraMessages = 300;
             testkit::buildSampleQqDb(path, options)->close();
         },
         [](ScanContext& context) { QqStage().run(context); }},
    };
    return all;
}

struct Damage {
    std::string name;
    std::function<void(std::string& file, std::string& log)> apply;
    ScanFailureKind kind;
    const char* sentence;  // in the window's line
};

void setHeaderField(std::string& bytes, std::size_t at, std::size_t width, unsigned long value) {
    for (std::size_t i = 0; i < width; ++i) bytes[at + width - 1 - i] = static_cast<char>((value >> (8 * i)) & 0xFF);
}

// Damages of page 1, in the file or in the log's copy of it that SQLite reads with the file:
// the file cut inside page 1, its header made random (the magic, the page size, a text
// encoding that says UTF-16), the log's page 1 saying UTF-16.
std::vector<Damage> pageOneDamages() {
    std::vector<Damage> all;
    for (const std::size_t cut : {100u, 2048u, 4095u})
        all.push_back({"cut at " + std::to_string(cut) + " bytes", [cut](std::string& file, std::string&) { file.resize(cut); },
                       ScanFailureKind::DatabaseCutShort, "不完整（文件被截断）"});
    const char* const mended = "的文件头已损坏，已按其页面修复后读取";
    all.push_back({"magic random",
                   [](std::string& file, std::string&) {
                       for (std::size_t i = 0; i < 16; ++i) file[i] = static_cast<char>((i * 97 + 31) & 0xFF);
                   },
                   ScanFailureKind::DatabaseMended, mended});
    all.push_back({"page size random", [](std::string& file, std::string&) { setHeaderField(file, 16, 2, 0x5E21); },
                   ScanFailureKind::DatabaseMended, mended});
    for (const unsigned long encoding : {3ul, 99ul}) {
        all.push_back({"text encoding " + std::to_string(encoding),
                       [encoding](std::string& file, std::string&) { setHeaderField(file, 56, 4, encoding); },
                       ScanFailureKind::DatabaseMended, mended});
        all.push_back({"the log's text encoding " + std::to_string(encoding),
                       [encoding](std::string&, std::string& log) {
                           if (!testkit::logHoldsPage(log, 1)) return;  // nothing to damage
                           std::string header = testkit::committedImage(std::string(), log).substr(0, 100);
                           setHeaderField(header, 56, 4, encoding);
                           log = testkit::withLogHeader(log, header);
                       },
                       ScanFailureKind::DatabaseMended, mended});
    }
    return all;
}

std::vector<Damage> damages() {
    std::vector<Damage> all = {{"the log's header written over",
                                [](std::string&, std::string& log) { log.replace(0, 32, 32, '\x5c'); },
                                ScanFailureKind::LogMended, "的日志文件头已损坏，已按日志中的记录修复后读取"}};
    for (const unsigned part : {4u, 2u})
        all.push_back({"cut to 1/" + std::to_string(part) + " of its pages",
                       [part](std::string& file, std::string&) { file.resize(file.size() / 4096 / part * 4096); },
                       ScanFailureKind::DatabaseCutShort, "不完整（文件被截断）"});
    return all;
}

} // namespace

namespace {

// `file` and `log` written as `source`'s database and its log into a backup, scanned on each of
// `threadCounts`: every row live in `truth` is shown live, none only as deleted, and the backup is
// only read. `check` then looks at each scan's report.
void expectScannedLive(const testkit::TempDir& dir, const Source& source, const std::string& file,
                       const std::string& log, const testkit::LiveRows& truth,
                       const std::vector<unsigned>& threadCounts, const std::function<void(const ScanReport&)>& check) {
    const std::string damaged = dir.file("damaged/" + std::string(source.name));
    std::filesystem::create_directories(dir.file("damaged"));
    testkit::writeFile(damaged, file);
    testkit::writeFile(damaged + "-wal", log);
    for (const unsigned threads : threadCounts) {
        SCOPED_TRACE(std::to_string(threads) + " threads");
        const std::string folder = dir.file("backup-" + std::to_string(threads));
        std::filesystem::remove_all(folder);
        testkit::BackupFixture backup(folder);
        ASSERT_TRUE(backup.addDatabaseFrom(source.domain, source.relativePath, damaged));
        backup.write();
        ScanReport report;
        BackupScanRun::run(folder, threads, report, source.stage);
        const testkit::CensusVerdict verdict =
            testkit::judgeRows(truth, testkit::shownRows(ScanReport::jsonText(report.toJson()).toStdString()));
        for (const std::string& line : verdict.missing) ADD_FAILURE() << "missing: " << line;
        for (const std::string& line : verdict.onlyDeleted) ADD_FAILURE() << "only deleted: " << line;
        check(report);
        // The backup is evidence: only read.
        EXPECT_EQ(testkit::readFile(backup.storedPath(source.domain, source.relativePath)), file);
        EXPECT_EQ(testkit::readFile(backup.storedPath(source.domain, std::string(source.relativePath) + "-wal")), log);
    }
}

// The scan of each source made by `make`, beside its log, with each of `damages` made: every row
// SQLite reads live of the intact pair is shown live, none only as deleted, the damage is a
// failure of its kind in the window's words, and the backup is only read. With `threaded`, on
// 1, 3 and 7 threads (else the log's header damage alone).
void expectLiveRowsAndTheDamageTold(const std::vector<Damage>& damages, bool threaded) {
    for (const Source& source : sources()) {
        SCOPED_TRACE(source.name);
        testkit::TempDir dir;
        const std::string intact = dir.file(source.name);
        source.make(intact);
        if (source.spread > 0) testkit::spreadSchema(intact, source.table, source.spread);
        testkit::rewriteTablesInLog(intact);
        const testkit::LiveRows truth = testkit::readLiveRows(source.kind, intact, intact + "-wal", dir.file("census"));
        ASSERT_GE(truth.size(), 10u);
        for (const Damage& damage : damages) {
            SCOPED_TRACE(damage.name);
            std::string file = testkit::readFile(intact), log = testkit::readFile(intact + "-wal");
            damage.apply(file, log);
            if (file == testkit::readFile(intact) && log == testkit::readFile(intact + "-wal")) continue;
            const std::vector<unsigned> threadCounts =
                threaded || damage.kind == ScanFailureKind::LogMended ? std::vector<unsigned>{1, 3, 7}
                                                                      : std::vector<unsigned>{1};
            const auto damageTold = [&](const ScanReport& report) {
                bool told = false;
                for (const ScanFailure& failure : report.session.failures)
                    told = told || (failure.kind == damage.kind && failure.category == source.category &&
                                    failure.file == QString::fromLatin1(source.relativePath));
                EXPECT_TRUE(told) << report.consoleOutput();
                const QString lines = ScanFailure::plainLines(report.session.failures, {}).join(QLatin1Char('\n'));
                EXPECT_TRUE(lines.contains(QString::fromUtf8(damage.sentence))) << lines.toStdString();
            };
            ASSERT_NO_FATAL_FAILURE(expectScannedLive(dir, source, file, log, truth, threadCounts, damageTold));
        }
    }
}

} // namespace

TEST(DamagedLogScan, LiveRowsOfTheLogStayLiveAndTheDamageIsTold) { expectLiveRowsAndTheDamageTold(damages(), false); }

// Page 1 and the header come from the log's last committed copy: a file cut inside page 1, a
// header made random or saying UTF-16 in the file or the log, and every row live in the intact
// pair is still live, on 1, 3 and 7 threads.
TEST(DamagedLogScan, PageOneOfTheCommittedImageIsReadAndMended) { expectLiveRowsAndTheDamageTold(pageOneDamages(), true); }

// QQ.db keeps its whole schema on page 1, which its log holds: a chat table's row damaged in the
// log's copy (a byte of its CREATE text) gets the mend the file's page 1 would, and every
// friend, group and chat SQLite reads of the intact pair is listed.
TEST(DamagedLogScan, SchemaDamageInTheLogsPageOneIsMended) {
    const Source& source = sources().back();
    testkit::TempDir dir;
    const std::string intact = dir.file(source.name);
    source.make(intact);
    testkit::rewriteTablesInLog(intact);
    const testkit::LiveRows truth = testkit::readLiveRows(source.kind, intact, intact + "-wal", dir.file("census"));
    ASSERT_FALSE(truth.qqChats.empty());
    const std::string table = "tb_c2cMsg_" + std::to_string(truth.qqChats.begin()->first);
    for (const testkit::SchemaDamage kind : {testkit::SchemaDamage::CreateParen, testkit::SchemaDamage::CreateKeyword}) {
        std::mt19937_64 random(29);
        std::string what;
        const std::string file = testkit::readFile(intact);
        const std::string log = testkit::damageLogSchema(file, testkit::readFile(intact + "-wal"), table, kind, random, what);
        SCOPED_TRACE(what);
        ASSERT_NO_FATAL_FAILURE(expectScannedLive(dir, source, file, log, truth, {1, 3, 7}, [&](const ScanReport& report) {
            bool told = false;
            for (const ScanFailure& failure : report.session.failures)
                told = told || (failure.kind == ScanFailureKind::SchemaMended && failure.category == source.category);
            EXPECT_TRUE(told) << report.consoleOutput();
        }));
    }
}

// A log none of whose frames can be read (written over whole) is left unread: the stored rows
// are read, and the log's loss is a failure of the scan, never a silent one.
TEST(DamagedLogScan, ALogLeftUnreadIsTold) {
    const Source& source = sources().front();
    testkit::TempDir dir;
    const std::string file = dir.file(source.name);
    source.make(file);
    testkit::rewriteTablesInLog(file);
    std::string log = testkit::readFile(file + "-wal");
    for (std::size_t i = 0; i < log.size(); ++i) log[i] = static_cast<char>((i * 131 + 17) % 251);
    testkit::writeFile(file + "-wal", log);
    testkit::BackupFixture backup(dir.file("backup"));
    ASSERT_TRUE(backup.addDatabaseFrom(source.domain, source.relativePath, file));
    backup.write();
    ScanReport report;
    BackupScanRun::run(dir.file("backup"), 3, report, source.stage);
    bool told = false;
    for (const ScanFailure& failure : report.session.failures)
        told = told || (failure.kind == ScanFailureKind::LogUnread && failure.category == source.category &&
                        failure.reason.contains(QStringLiteral("none of its frames could be read")));
    EXPECT_TRUE(told) << report.consoleOutput();
    EXPECT_TRUE(ScanFailure::plainLines(report.session.failures, {})
                    .join(QLatin1Char('\n'))
                    .contains(QStringLiteral("短信数据库的日志文件已损坏，无法读取")));
    // The rows the file holds are still read.
    std::size_t messages = 0;
    for (const auto& conversation : report.session.smsConversations) messages += conversation.second.size();
    EXPECT_GT(messages, 100u);
}
