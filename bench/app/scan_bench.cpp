// The scan on growing inputs, each beside a peer doing the same reads:
//   end to end   tesvolo_scan on backups of 1k, 10k and 100k files (no pauses), time and peak
//                memory of the tool's process;
//   SMS read-back  10 000 messages of 2 000 correspondents named from address books of 1k, 10k
//                and 50k rows (and as many recovered contacts), beside the sqlite3 shell running
//                the view's query and the per-message name lookups the read-back stands for;
//   QQ stage     an account with 2 000 chat tables, beside the sqlite3 shell running the same
//                statements (and the row-order statements that read any row's time);
//   photos       5 000 pictures judged by their headers, beside ImageMagick's identify (with
//                and without -ping).
//
//   scan_bench [--files N,...] [--contacts N,...] [--qq-tables N] [--photos N] [--dir PATH]
//
// Inputs are generated under PATH (default: the temporary folder) and removed at the end.

#include "BenchChild.h"

#include "scan/CorrespondentNames.h"
#include "scan/PhotoStage.h"
#include "scan/QqStage.h"
#include "scan/SmsReadBackReader.h"
#include "sources/SqliteConnection.h"

#include "AddressBookFixture.h"
#include "BackupFixture.h"
#include "FileBytes.h"
#include "IthmbFixture.h"
#include "MediaFixture.h"
#include "QqDbFixture.h"
#include "SmsDbGenerator.h"
#include "SqliteFixture.h"

#include <valtrix/base/Incident.h>
#include <valtrix/sms/SmsTargetDbDao.h>
#include <valtrix/sql/SqliteAssistant.h>

#include <QString>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <random>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using bench::measure;
using bench::measureCommand;
using testkit::ImageFormat;
using testkit::makeImage;

// ---- End to end ----

// A backup of `files` entries: an SMS database, an address book, a thumbnail cache and a QQ
// account, then pictures of the three categories (a third too small to keep) and other files.
void buildBackup(const std::string& folder, unsigned long long files) {
    const std::string staging = folder + ".staging";
    fs::create_directories(staging);
    testkit::BackupFixture backup(folder);

    testkit::SmsDbOptions sms;
    sms.messages = 2000;
    sms.checkIntact = false;
    testkit::makeSmsDb(staging + "/sms.db", sms);
    backup.addFile("HomeDomain", "Library/SMS/sms.db", testkit::readFile(staging + "/sms.db"));
    {
        testkit::AddressBookFixture book(staging + "/ab");
        book.db().exec("BEGIN");
        for (int i = 0; i < 200; ++i) {
            testkit::AbContact c;
            c.first = "First" + std::to_string(i);
            c.last = "Last";
            const std::string number = std::to_string(13800000000LL + i);
            c.phone = number + " " + number + " +86" + number + " 86" + number;
            book.add(c);
        }
        book.db().exec("COMMIT");
    }
    backup.addFile("HomeDomain", "Library/AddressBook/AddressBook.sqlitedb", testkit::readFile(staging + "/ab"));
    testkit::writeIthmbFile(staging + "/4031.ithmb", testkit::ithmbLayout("4031"), 200);
    backup.addFile("CameraRollDomain", "Media/PhotoData/Thumbnails/4031.ithmb", testkit::readFile(staging + "/4031.ithmb"));
    {
        testkit::QqDbFixture qq(staging + "/QQ.db");
        qq.db().exec("BEGIN");
        for (long long uin = 20001; uin < 20101; ++uin) {
            qq.addFriend(testkit::QqFriend(uin));
            for (int m = 0; m < 20; ++m)
                qq.addC2cMessage(uin, testkit::QqC2cMessage::text(uin, 1500000000.0 + m, "hello", m % 2));
        }
        qq.db().exec("COMMIT");
        qq.close();
    }
    backup.addFile("AppDomain-com.tencent.mqq", "Documents/contents/10001234/QQ.db", testkit::readFile(staging + "/QQ.db"));
    fs::remove_all(staging);

    const std::string pictures[] = {makeImage(640, 480, ImageFormat::Jpeg, 1), makeImage(60, 60, ImageFormat::Jpeg, 2),
                                    makeImage(320, 240, ImageFormat::Png, 3)};
    const unsigned long long fixed = 4;
    for (unsigned long long i = fixed; i < files; ++i) {
        const std::string& picture = pictures[i % 3];
        const std::string n = std::to_string(i);
        switch (i % 10) {
        case 0: case 1: case 2:
            backup.addFile("CameraRollDomain", "Media/DCIM/1" + std::to_string(i % 50 + 1) + "APPLE/IMG_" + n + ".JPG", picture);
            break;
        case 3: case 4:
            backup.addFile("AppDomain-com.tencent.xin",
                           "Documents/0123456789abcdef0123456789abcdef/Img/" + std::to_string(i % 97) + "/" + n + ".pic", picture);
            break;
        case 5:
            backup.addFile("AppDomain-com.tencent.mqq", "Documents/10001234/image_original/" + n + ".jpg", picture);
            break;
        default:
            backup.addFile("AppDomain-com.example.app", "Library/Caches/" + n + ".dat", "data " + n);
            break;
        }
    }
    backup.write();
}

// ---- SMS read-back ----

// A correspondent's number, and its address: odd ones with the country code, even ones without.
std::string local(int handle) { return "139" + std::to_string(10000000 + handle * 7919 % 90000000); }
std::string address(int handle) { return (handle % 2 ? "+86" : "") + local(handle); }

// A result database of `messages` messages over `handles` correspondents.
void buildResultDb(const std::string& path, int handles, int messages) {
    testkit::SqliteFixture db(path);
    tarvo::common::Incident incident;
    tarvo::sqlite::isms::SmsTargetDbDao::initialize(db.handle(), incident);
    tarvo::sqlite::isms::SmsTargetDbDao::postProcess(db.handle(), incident);
    tarvo::sqlite::isms::SmsTargetDbDao::releaseStatements(db.handle());
    db.exec("BEGIN");
    for (int h = 1; h <= handles; ++h)
        db.insert("ISMS_Handle", {"validFlag", "obtainWay", "handleId", "id", "service"}, {1, 1, h, address(h), "SMS"});
    for (int m = 0; m < messages; ++m)
        db.insert("ISMS_Message", {"validFlag", "obtainWay", "handleId", "content", "date", "isFromMe"},
                  {1, 1 + m % 2, 1 + m % handles, "message " + std::to_string(m), 473299200LL + m * 60, m % 2});
    db.exec("COMMIT");
}

// An address book of `rows` full-text rows: the first half of the correspondents among them,
// each in the four spellings iOS writes.
void buildAddressBook(const std::string& path, int rows, int handles) {
    testkit::SqliteFixture db(path);
    db.exec("CREATE TABLE ABPersonFullTextSearch_content (docid INTEGER PRIMARY KEY, c0First, c1Last, c15phone)");
    db.exec("BEGIN");
    std::mt19937 random(7);
    for (int i = 0; i < rows; ++i) {
        std::string number = i < handles / 2 ? local(i + 1) : std::to_string(13000000000LL + random() % 999999999);
        const std::string phone = number + " " + number + " +86" + number + " 86" + number;
        db.insert("ABPersonFullTextSearch_content", {"c0First", "c1Last", "c15phone"},
                  {"F" + std::to_string(i), "L", phone});
    }
    db.exec("COMMIT");
}

// As many recovered contacts; they end with the numbers of the correspondents (found for the
// addresses without a country code that the address book lacks).
std::vector<ContactRecord> contactsFor(int rows, int handles) {
    std::vector<ContactRecord> contacts;
    for (int i = 0; i < rows; ++i) {
        ContactRecord contact;
        contact.firstName = "C" + std::to_string(i);
        contact.phones = {i < handles ? "86" + local(handles - i) : std::to_string(15000000000LL + i)};
        contacts.push_back(std::move(contact));
    }
    return contacts;
}

// The view's query and one lookup per message (every message, as the read-back reads them),
// as statements for the sqlite3 shell.
void writeLookupScript(const std::string& path, const std::string& resultDb) {
    tarvo::common::Incident incident;
    SqliteConnection db(tarvo::sqlite::baseapi::SqliteAssistant::openDatabaseReadOnly(resultDb, incident));
    std::vector<std::string> ids =
        tarvo::sqlite::baseapi::SqliteAssistant::queryTextValuesFromSingleField(
            db.get(), 0,
            "select ISMS_ShortMessage.id from ISMS_ShortMessage order by ISMS_ShortMessage.date desc", incident);
    std::ofstream out(path);
    for (const std::string& id : ids) {
        out << "select c0First, c1Last from ABPersonFullTextSearch_content where c15phone like '" << id
            << " %' or c15phone like '% " << id << " %' or c15phone like '% " << id << "' limit 1;\n";
    }
}

// ---- QQ ----

void buildQqDb(const std::string& path, int tables, int rowsPerTable) {
    testkit::QqDbFixture qq(path);
    qq.db().exec("BEGIN");
    for (int t = 0; t < tables; ++t) {
        const long long uin = 100000 + t;
        qq.addFriend(testkit::QqFriend(uin));
        for (int m = 0; m < rowsPerTable; ++m)
            qq.addC2cMessage(uin, testkit::QqC2cMessage::text(uin, 1500000000.0 + (m * 7919) % rowsPerTable, "hi", m % 2));
    }
    for (int g = 0; g < 50; ++g) {
        const long long code = 600000000 + g;
        qq.addTroop(testkit::QqTroop::make(g, code, "group"));
        for (int m = 0; m < 100; ++m)
            qq.addTroopMessage(code, testkit::QqTroopMessage::text(1, 1500000000 + m, "x", "n"));
    }
    qq.db().exec("COMMIT");
    qq.close();
}

void writeQqScript(const std::string& path, int tables, bool rowOrder) {
    std::ofstream out(path);
    out << "select  uin, nick, remark, gender, mobileNum, contactName, latestPicUrl1 from tb_userSummary;\n"
           "select uin from tb_c2cTables;\nselect  groupid, groupcode, GroupName from tb_troop;\n"
           "SELECT tbl_name FROM SQLITE_MASTER where type='table' and [name] like 'tb_TroopMsg_%';\n";
    for (int t = 0; t < tables; ++t) {
        const std::string name = "\"tb_c2cMsg_" + std::to_string(100000 + t) + "\"";
        out << (rowOrder ? "select count(*), time from " + name + " order by time desc limit 1;\n"
                         : QqStage::c2cCountStatement(100000 + t) + ";\n");
    }
    for (int g = 0; g < 50; ++g) out << QqStage::troopCountStatement(600000000 + g) << ";\n";
}

int usage() {
    std::cerr << "usage: scan_bench [--files N,...] [--contacts N,...] [--qq-tables N] [--photos N] [--dir PATH]\n";
    return 2;
}

} // namespace

int main(int argc, char** argv) {
    std::vector<unsigned long long> files = {1000, 10000, 100000};
    std::vector<unsigned long long> contactCounts = {1000, 10000, 50000};
    unsigned long long qqTables = 2000;
    unsigned long long photos = 5000;
    std::string dir = fs::temp_directory_path().string();
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--dir" && i + 1 < argc) {
            dir = argv[++i];
            continue;
        }
        const std::vector<unsigned long long> list = i + 1 < argc ? bench::parseList(argv[i + 1]) : std::vector<unsigned long long>();
        if (list.empty()) return usage();
        ++i;
        if (arg == "--files") files = list;
        else if (arg == "--contacts") contactCounts = list;
        else if (arg == "--qq-tables") qqTables = list.front();
        else if (arg == "--photos") photos = list.front();
        else return usage();
    }
    if (!fs::is_directory(dir)) return usage();
    const std::string root = dir + "/scan_bench";
    fs::remove_all(root);
    fs::create_directories(root);

    measure("baseline (empty child)", [] { return std::string(); });
    std::printf("End to end (tesvolo_scan --threads 3, no pauses)\n");
    for (unsigned long long n : files) {
        const std::string folder = root + "/backup-" + std::to_string(n);
        const double start = bench::nowMs();
        bench::inChild([&] { buildBackup(folder, n); });
        std::printf("backup of %llu files (built in %.1f s)\n", n, (bench::nowMs() - start) / 1000);
        measureCommand("tesvolo_scan", {TESVOLO_SCAN_TOOL, folder, "--threads", "3"}, n >= 100000 ? 1 : 3);
        fs::remove_all(folder);
    }

    std::printf("SMS read-back: 10000 messages, 2000 correspondents\n");
    const std::string resultDb = root + "/result.db";
    const std::string lookups = root + "/lookups.sql";
    bench::inChild([&] {
        buildResultDb(resultDb, 2000, 10000);
        writeLookupScript(lookups, resultDb);
    });
    measureCommand("sqlite3: the view's query", {"sqlite3", resultDb, SmsReadBackReader::statement()});
    for (unsigned long long rows : contactCounts) {
        const std::string book = root + "/book.db";
        fs::remove(book);
        bench::inChild([&] { buildAddressBook(book, static_cast<int>(rows), 2000); });
        const std::vector<ContactRecord> contacts = contactsFor(static_cast<int>(rows), 2000);
        std::printf("address book of %llu rows, %zu contacts\n", rows, contacts.size());
        measure("read-back with names", [&] {
            tarvo::common::Incident incident;
            SqliteConnection result(tarvo::sqlite::baseapi::SqliteAssistant::openDatabaseReadOnly(resultDb, incident));
            SqliteConnection bookDb(tarvo::sqlite::baseapi::SqliteAssistant::openDatabaseReadOnly(book, incident));
            CorrespondentNames names(bookDb.get(), contacts);
            const SmsReadBack readBack = SmsReadBackReader::load(result.get(), names);
            std::size_t named = 0, messages = 0;
            for (const auto& c : readBack.conversations) {
                messages += c.second.size();
                if (!c.second.front().contactName.empty()) ++named;
            }
            return std::to_string(messages) + " messages, " + std::to_string(named) + " of " +
                   std::to_string(readBack.conversations.size()) + " correspondents named";
        });
        measureCommand("sqlite3: 10000 name lookups", {"sqlite3", book}, rows >= 10000 ? 1 : 3, lookups);
    }

    std::printf("QQ stage: %llu chat tables of 50 rows, 50 groups of 100\n", qqTables);
    const std::string qqDb = root + "/QQ.db";
    bench::inChild([&] { buildQqDb(qqDb, static_cast<int>(qqTables), 50); });
    measure("QQ stage (one account)", [&] {
        tarvo::common::Incident incident;
        SqliteConnection db(tarvo::sqlite::baseapi::SqliteAssistant::openDatabaseReadOnly(qqDb, incident));
        QqScanResult result;
        QqStage::readAccount(db.get(), "Documents/contents/1/QQ.db", result);
        return std::to_string(result.friends.begin()->second.size()) + " friends, " +
               std::to_string(result.troops.begin()->second.size()) + " groups";
    });
    writeQqScript(root + "/qq.sql", static_cast<int>(qqTables), false);
    measureCommand("sqlite3: the same statements", {"sqlite3", qqDb}, 3, root + "/qq.sql");
    writeQqScript(root + "/qq-order.sql", static_cast<int>(qqTables), true);
    measureCommand("sqlite3: count with ORDER BY time", {"sqlite3", qqDb}, 3, root + "/qq-order.sql");

    std::printf("Photo stage: %llu pictures (90%% 800x600 JPEG, 5%% 4000x3000 JPEG, 5%% 64x64 PNG)\n", photos);
    const std::string pictureDir = root + "/pictures";
    fs::create_directories(pictureDir);
    bench::inChild([&] {
        const std::string medium[] = {makeImage(800, 600, ImageFormat::Jpeg, 1), makeImage(800, 600, ImageFormat::Jpeg, 2)};
        const std::string large = makeImage(4000, 3000, ImageFormat::Jpeg, 3);
        const std::string small = makeImage(64, 64, ImageFormat::Png, 4);
        for (unsigned long long i = 0; i < photos; ++i) {
            const std::string& bytes = i % 20 == 0 ? large : (i % 20 == 1 ? small : medium[i % 2]);
            testkit::writeFile(pictureDir + "/" + std::to_string(i), bytes);
        }
    });
    std::vector<std::string> paths;
    for (unsigned long long i = 0; i < photos; ++i) paths.push_back(pictureDir + "/" + std::to_string(i));
    measure("header check of every picture", [&] {
        std::size_t kept = 0;
        for (const std::string& path : paths) kept += PhotoStage::keeps(QString::fromStdString(path)) ? 1 : 0;
        return std::to_string(kept) + " kept";
    });
    std::vector<std::string> identify = {"identify", "-format", "%w %h\\n"};
    identify.insert(identify.end(), paths.begin(), paths.end());
    measureCommand("identify", identify, 1);
    identify.insert(identify.begin() + 1, "-ping");
    measureCommand("identify -ping", identify, 1);

    fs::remove_all(root);
    return 0;
}
