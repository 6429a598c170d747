// A mutation fuzzer for the program's readers of a backup: writes the kit's sample backup, then,
// case by case, damages one of its files and runs the headless tools on the backup.
//
// Kinds of random damage (each case a seeded damage of one file):
//
//   sms        HomeDomain Library/SMS/sms.db          tesvolo_scan BACKUP
//   mm         a WeChat account's DB/MM.sqlite        tesvolo_scan BACKUP
//   abook      HomeDomain Library/AddressBook/AddressBook.sqlitedb
//                                                     tesvolo_scan BACKUP
//   qq         the QQ account's QQ.db                 tesvolo_scan BACKUP
//   archive    the WeChat account's mmsetting.archive tesvolo_scan BACKUP
//   manifest   Manifest.db                            tesvolo_scan BACKUP
//   info       Info.plist                             backup_index_dump --no-records BACKUP
//   smswal     sms.db's write-ahead log                tesvolo_scan BACKUP
//   mmwal      MM.sqlite's write-ahead log             tesvolo_scan BACKUP
//   abookwal   AddressBook.sqlitedb's write-ahead log  tesvolo_scan BACKUP
//   qqwal      QQ.db's write-ahead log                 tesvolo_scan BACKUP
//
// Kinds of damage to a whole database, DB one of sms, mm, abook, qq and manifest (LOGDB one of
// those the sample stores with a log: all four but manifest). The fixed ones make each damage one case per
// run (the seed makes its choices: which bytes of the magic, how far beyond, which reserved
// value, where inside the page to cut); the others make N seeded cases each:
//
//   header-DB    the magic, the 100-byte header zeroed, the page size 0, the read and write
//                versions 3, a page count beyond the file, the reserved bytes per page set to a
//                value the pages contradict, page 1 zeroed (testkit::FileDamage); fixed
//   cut-DB       the file cut inside the page at three quarters, and on the page boundary at
//                half; fixed
//   loghead-LOGDB  the log's 32-byte header overwritten with random bytes, its frames kept
//                (testkit::damageLogHeader); N cases
//   logcut-LOGDB   the main file cut beside its whole log: inside the page at three quarters, on
//                the page boundary at half, and on the boundary before each page of the schema
//                that the log does not hold (page 1 aside); fixed
//   schema-DB    one byte of one table's schema row (testkit::damageSchema): the first "(" of
//                its CREATE text made "[", CREATE made CREATX, or a letter of its tbl_name
//                changed in case; the damage and the table are the seed's choice; N cases
//   trailing-DB  1 to 512 random bytes past the last page (testkit::withTrailingBytes); N cases
//   logschema-LOGDB  one to three random bytes of one table's CREATE text changed, beside the
//                whole log: a schema the mend by known layouts often cannot parse; N cases
//   logname-LOGDB  one character of one table's name (its name, tbl_name and CREATE text)
//                made a byte no name holds (no hex digit, or no UTF-8), beside the whole log;
//                N cases
//   logoverflow-LOGDB  the first overflow page of a row whose chain has two pages or more made
//                to name itself, page 1 or the row's own leaf as its next
//                (testkit::damageOverflowChain), beside the whole log; N cases
//   page1cut-LOGDB  the main file cut inside page 1 (at 100, 2,048 and 4,095 bytes) beside its
//                whole log, which holds page 1; fixed
//   page1head-LOGDB  one field of page 1's header made random in the log's copies of page 1
//                (the magic, the text encoding 3 or 99, the page size; testkit::
//                damagePageOneHeader), the file's page 1 as it was; N cases
//   page1schema-LOGDB  a schema damage (byte flips, a name's character) made to the log's
//                copies of the schema row alone, the file's as it was; N cases
//   rename-LOGDB  a table a reader knows (sms.db's message, a WeChat Chat_ table, a QQ chat
//                table; not the address book's) renamed everywhere the schema names it, one
//                character made "z" or 0xFF (testkit::renameTableEverywhere, a commit added to
//                the log): SQLite reads the file whole; N cases
//   column-LOGDB  one letter of a column's name changed in such a table's CREATE text (ABPerson
//                or ABMultiValue in the address book; testkit::renameColumn); N cases
//   leafhead-LOGDB  (sms, mm, qq) the header of a leaf of such a table that an interior page lists set to 0xFF
//                (type, first freeblock, cell count, content start), its cells intact
//                (testkit::damageLeafHeader); N cases
//   firstchain-LOGDB  a row's first overflow pointer, in its cell, made to name its own leaf,
//                page 1, an interior page or the free list's trunk, in turn from a place the
//                seed gives, where the image has them (testkit::damageFirstOverflowPointer);
//                N cases
//
// Every damage lands where SQLite reads it: a page the log's committed frames hold is damaged
// there (checksums made good again), as well as or instead of the file's copy: header damages
// are made to the log's page 1 too, schema damages to each copy of the row's bytes in the log,
// and a random damage that lands on no byte SQLite reads is drawn again.
//
// Together with logcut's cuts before the schema's pages, these damage a database beside its
// log the ways a fallback reader meets: it must read the log's committed pages with the file's.
//
// A group's name ("header", "cut", "logschema" ...) names its kinds of each database. The
// sample is written with a log beside each of its databases but the manifest (four committed
// transactions: rows added, changed and deleted, more added, left unapplied), as a phone leaves
// them (testkit::SampleBackupOptions::withLogs). A header or cut damage of a database with such
// a log runs twice: with the log, and with the log emptied (a log that holds page 1 hides a
// damaged header from SQLite and from the program); every other damage of it keeps the log.
//
// A case is a crash when the tool ends by a signal or with an exit code other than 0 and 1 (the
// sanitizers are told to exit with 86), a hang when it runs past the time limit (it is killed),
// a change when any file of the backup differs after the run from what the case wrote (the
// backup is evidence), and a leftover when the tool leaves anything in its temporary folder.
// Then the scan's JSON is held against the live rows of every database (testkit::LiveRowCensus:
// SMS texts, WeChat chat texts, the people of the address book whom the contact list keeps,
// QQ friends, groups and chat tables with their rows, and the manifest's photo files):
//   - of an undamaged database, and of one whose damage leaves every page of its rows as it
//     was (header, loghead, schema, trailing, logschema, logname, page1head, page1schema, rename,
//     column, leafhead), the rows SQLite reads of the intact file (with
//     its log: every committed frame of a log whose header is damaged still holds);
//   - of a cut database (cut, logcut, page1cut), the rows whose every page survives
//     (testkit::SurvivingRows): the intact file's rows in the log's last committed image whose
//     b-tree pages from the root down to their leaf, and overflow pages, the cut file still
//     holds whole or the log's committed frames hold; the schema's pages are no part of that;
//   - of a database otherwise damaged (logoverflow among them), the rows SQLite reads of the
//     damaged copy, or, where its header is damaged or its length disagrees with it, of a copy
//     whose header is mended from the intact file's (testkit::mendHeader); each rowid of the intact file is looked up too,
//     so rows past a damaged page count (firstchain among them). A damaged log (smswal, mmwal) is read under the intact
//     log's 32-byte header: its frames carry their own salts and checksums, so a damaged header
//     loses none of them;
// A live row the JSON lacks is a silent loss when the scan exits 0, a reported loss when it
// reports a failure (exit 1); so is a row of the intact file lost with a cut (a cut that loses
// rows must be reported). A live row the JSON shows only as a deleted (recovered) record is
// "live shown only as deleted", whatever the exit code. For Manifest.db, a damage that changes
// the rows SQLite reads from Files (their fileID, domain and relative path; a read that fails
// counts) must end the scan with exit 1 (the file list is damaged): exit 0 then is a silent loss
// too. The damaged copy of a loghead, schema, trailing, logschema, logname or logoverflow case is
// also held against SQLite (testkit::SoundCopy): a copy SQLite reads whole and sound (its integrity check "ok", every
// table read as from the intact file: bytes past the last page, a tbl_name whose case changed) is
// a "sound file called damaged" when the scan exits 1 or lists a failure the intact sample's
// scan does not; any other copy is "damage unreported" when the scan exits 0 (a CREATE text
// SQLite refuses, a log header it ignores). So is a cut (cut, logcut) that takes away a page the
// log does not hold, whatever it held (rows, schema, a free page with deleted records). Before
// the cases, the intact sample is scanned once: it must show every live row, and the photos it
// lists decide which manifest rows the photo lists judge.
// Findings are kept under WORK/findings (the damaged file, the tool's output, and the rows
// lost), every case's damage and exit code in WORK/cases.txt. Whatever the kind but the random
// ones (whose damage may make a text's own bytes control characters), a live text of the scan
// (SMS, WeChat) holding a control character other than a tab or a line break, that the intact
// sample's scan does not show, is a finding: page bytes taken for a record's. The summary is
// printed per kind (also in WORK/summary.txt), with the cases whose copy damaged nothing:
// the committed image of the damaged file and log (as SQLite reads them) the intact one's,
// or, for a file of no database and the trailing kinds, the bytes the same. The exit code is 1
// when any kind had a crash, hang, change, leftover, silent loss, live row shown only as
// deleted, sound file called damaged, damage unreported, live text with control characters or
// case that damaged nothing.
//
//   backup_fuzz --scan build/tools/tesvolo_scan --dump build/tools/backup_index_dump
//               [--kinds LIST] [--cases N] [--seed S] [--jobs J] [--timeout SECONDS] WORK
//
// LIST is a comma-separated list of kinds (all of them by default); N is the number of cases of
// each random kind. WORK must not exist yet (or be empty). Each job works on a copy of the
// sample of its own, with a private TMPDIR; the same seed gives the same damages.

#include "BackupFixture.h"
#include "BackupNames.h"
#include "FileBytes.h"
#include "FileDamageKit.h"
#include "FuzzKinds.h"
#include "LiveRowCensus.h"
#include "SampleBackup.h"
#include "SoundCopy.h"
#include "SqliteFixture.h"
#include "SurvivingRows.h"

#include <valtrix/sql/SqliteAssistant.h>

#include <sqlite3.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstdint>
#include <cstring>
#include <exception>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <map>
#include <mutex>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;

using tarvo::sqlite::baseapi::SqliteAssistant;

namespace {

using namespace fuzzkinds;

const int SANITIZER_EXIT = 86;

const char* const USAGE =
    "usage: backup_fuzz --scan TESVOLO_SCAN --dump BACKUP_INDEX_DUMP [--kinds LIST] [--cases N] [--seed S] [--jobs J] "
    "[--timeout SECONDS] WORK\n"
    "  LIST: kinds separated by commas, every kind by default: sms, mm, abook, qq, archive, manifest, info, smswal,\n"
    "  mmwal, abookwal, qqwal (N cases each); header-DB and cut-DB with DB one of sms, mm, abook, qq, manifest (each\n"
    "  damage once), schema-DB and trailing-DB (N cases each); with LOGDB one of sms, mm, abook, qq: logcut-LOGDB\n"
    "  and page1cut-LOGDB (each cut once), loghead-, logschema-, logname-, logoverflow-, page1head-, page1schema-,\n"
    "  rename-, column-, leafhead- and firstchain-LOGDB (N cases each); a group's name (header, cut, ...) stands\n"
    "  for its kinds of every DB";

int usage(const std::string& why = std::string()) {
    if (!why.empty()) std::cerr << "backup_fuzz: " << why << "\n";
    std::cerr << USAGE << "\n";
    return 2;
}

bool parseNumber(const std::string& text, unsigned long long max, unsigned long long& value) {
    char* end = nullptr;
    const unsigned long long parsed = std::strtoull(text.c_str(), &end, 10);
    if (text.empty() || text[0] == '-' || *end != '\0' || parsed > max) return false;
    value = parsed;
    return true;
}

struct Outcome {
    unsigned long long cases = 0, exit0 = 0, exit1 = 0, crashes = 0, hangs = 0, changes = 0, leftovers = 0,
                       silentLosses = 0, reportedLosses = 0, onlyDeleted = 0, soundCalledDamaged = 0,
                       unreported = 0, controlTexts = 0, nothing = 0;
};

// The texts `shown` lists as live that hold a control character other than a tab or a line
// break: page bytes a reader took for a record's (a text never holds them; the intact sample's
// own, if any, are left aside by the caller).
std::set<std::string> controlTexts(const testkit::ShownRows& shown) {
    std::set<std::string> texts;
    for (const auto* list : {&shown.smsTexts, &shown.wechatTexts})
        for (const auto& [text, live] : *list)
            if (live && std::any_of(text.begin(), text.end(), [](char c) {
                    const unsigned char byte = static_cast<unsigned char>(c);
                    return (byte < 0x20 && byte != '\t' && byte != '\n') || byte == 0x7F;
                }))
                texts.insert(text);
    return texts;
}

// `text` with its control characters written as \xNN, for a line of the findings.
std::string visible(const std::string& text) {
    std::string out;
    for (char c : text.substr(0, 160)) {
        const unsigned char byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7F) {
            static const char HEX[] = "0123456789abcdef";
            out += "\\x";
            out += HEX[byte >> 4];
            out += HEX[byte & 15];
        } else {
            out += c;
        }
    }
    return out;
}

// The stored file of `relativePath` in a sample written with the two-digit layout.
std::string storedPath(const std::string& domain, const std::string& relativePath) {
    const std::string name = testkit::storedNameOf(domain, relativePath);
    return name.substr(0, 2) + "/" + name;
}

// ---- running a tool ----

// The environment of a tool's run: this process's, with the sanitizers' exit code, TMPDIR and
// the offscreen platform set.
std::vector<std::string> toolEnvironment(const std::string& tmpDir) {
    const auto value = [](const char* name) { return std::string(std::getenv(name) ? std::getenv(name) : ""); };
    const std::map<std::string, std::string> set = {
        {"ASAN_OPTIONS", value("ASAN_OPTIONS") + ":abort_on_error=0:exitcode=" + std::to_string(SANITIZER_EXIT)},
        {"UBSAN_OPTIONS", value("UBSAN_OPTIONS") + ":halt_on_error=1:exitcode=" + std::to_string(SANITIZER_EXIT)},
        {"TMPDIR", tmpDir},
        {"QT_QPA_PLATFORM", "offscreen"},
    };
    std::vector<std::string> entries;
    for (char** entry = environ; *entry; ++entry) {
        const std::string text(*entry);
        if (!set.count(text.substr(0, text.find('=')))) entries.push_back(text);
    }
    for (const auto& [name, text] : set) entries.push_back(name + "=" + text);
    return entries;
}

// Runs `argv` with the environment's sanitizer exit code and TMPDIR set, its standard output
// into `log` and its errors into `errors`; returns the wait status, or -1 when it ran past
// `timeout` (it is then killed). The jobs run on threads of their own, so everything the child
// needs is made before the fork: between fork and exec it may only make async-signal-safe calls
// (an allocation there can wait for ever on a lock another thread held at the fork).
int runTool(const std::vector<std::string>& argv, const std::string& tmpDir, const std::string& log,
            const std::string& errors, std::chrono::seconds timeout) {
    std::vector<std::string> environment = toolEnvironment(tmpDir);
    std::vector<char*> envp;
    for (std::string& entry : environment) envp.push_back(entry.data());
    envp.push_back(nullptr);
    std::vector<std::string> arguments = argv;
    std::vector<char*> args;
    for (std::string& arg : arguments) args.push_back(arg.data());
    args.push_back(nullptr);
    const pid_t child = fork();
    if (child < 0) return -2;
    if (child == 0) {
        setpgid(0, 0);
        const int out = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        const int err = ::open(errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        if (out < 0 || err < 0 || ::dup2(out, 1) < 0 || ::dup2(err, 2) < 0) _exit(127);
        execve(args[0], args.data(), envp.data());
        _exit(127);
    }
    setpgid(child, child);
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    int status = 0;
    for (;;) {
        const pid_t done = waitpid(child, &status, WNOHANG);
        if (done == child) return status;
        if (done < 0) return -2;
        if (std::chrono::steady_clock::now() > deadline) {
            kill(-child, SIGKILL);
            waitpid(child, &status, 0);
            return -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

// ---- the checks ----

// Runs one statement of a check with a bound on its time (a damaged file may make it long).
int onCheckProgress(void* deadline) {
    return std::chrono::steady_clock::now() > *static_cast<std::chrono::steady_clock::time_point*>(deadline);
}

// The rows of Files as SQLite reads them from a copy of `manifest` made in `scratch`, each as
// its fileID, domain and relative path; a read that fails adds a row saying so.
std::multiset<std::string> manifestRows(const std::string& manifest, const std::string& scratch) {
    std::multiset<std::string> rows;
    std::error_code ec;
    fs::remove_all(scratch, ec);
    fs::create_directories(scratch);
    const std::string copy = scratch + "/manifest.db";
    fs::copy_file(manifest, copy, ec);
    sqlite3* db = nullptr;
    sqlite3_stmt* statement = nullptr;
    int rc = SQLITE_ERROR;
    if (!ec && sqlite3_open_v2(copy.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK) {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        sqlite3_progress_handler(db, 1000, onCheckProgress, &deadline);
        if (sqlite3_prepare_v2(db, "SELECT quote(fileID), quote(domain), quote(relativePath) FROM Files", -1, &statement,
                               nullptr) == SQLITE_OK) {
            while ((rc = sqlite3_step(statement)) == SQLITE_ROW) {
                std::string row;
                for (int i = 0; i < 3; ++i) {
                    const unsigned char* text = sqlite3_column_text(statement, i);
                    row += std::string(text ? reinterpret_cast<const char*>(text) : "") + "|";
                }
                rows.insert(row);
            }
        }
    }
    if (rc != SQLITE_DONE) rows.insert(std::string("<read failed: ") + (db ? sqlite3_errmsg(db) : "no copy") + ">");
    sqlite3_finalize(statement);
    sqlite3_close(db);
    fs::remove_all(scratch, ec);
    return rows;
}

// One database of the sample whose live rows are checked: where it is stored, and what SQLite
// reads of the intact file.
struct Database {
    std::string name;  // as the kinds name it
    testkit::CensusKind kind = testkit::CensusKind::Sms;
    std::string file, log;  // relative to the backup folder; no log: ""
    std::string intactBytes;
    // Its log has frames: each fixed damage runs with the log and with the log emptied (a log
    // that holds page 1 hides a damaged header from SQLite).
    bool logged = false;
    struct Reading {
        testkit::LiveRows rows;
        testkit::TableRowids rowids;  // looked up in damaged copies
    };
    Reading withLog, alone;  // SQLite's reading of the intact file with its log, and without
    testkit::TableContents contents;  // every table as SQLite reads the intact file with its log
};

// One case: a kind and its number (a random kind's case, or a fixed damage's place in its
// list), with the database's log emptied or not.
struct Case {
    std::size_t kind = 0;
    unsigned long long number = 0;
    bool withoutLog = false;
};

struct Settings {
    std::string scan, dump, work;
    std::vector<std::string> kinds;
    unsigned long long cases = 1000, seed = 1, jobs = 3, timeout = 180;
};

// The live rows a case's scan is held against, and what it lost of them.
struct CaseRows {
    std::size_t live = 0;
    std::vector<std::string> missing, onlyDeleted;
    std::vector<std::string> cutLost;  // rows of the intact file lost with a cut, not shown
    bool cutLosesPages = false;        // the cut takes pages the log does not hold
    std::map<std::string, std::size_t> missingBy, onlyDeletedBy;  // database -> rows

    // "sms.db 3, QQ.db 1"
    static std::string counts(const std::map<std::string, std::size_t>& by) {
        std::string text;
        for (const auto& [database, rows] : by) text += (text.empty() ? "" : ", ") + database + " " + std::to_string(rows);
        return text;
    }
};

class Fuzzer {
public:
    explicit Fuzzer(const Settings& settings) : settings(settings) {}

    int run() {
        const std::string pristine = settings.work + "/pristine";
        testkit::SampleBackupOptions options;
        options.wchatAccounts = 1;
        options.qqAccounts = 1;
        options.smsMessages = 120;
        // Every database with a log of committed changes SQLite has not copied into it (rows
        // added, changed and deleted), as a phone leaves them.
        options.withLogs = true;
        // Rows of overflow chains for the logoverflow and firstchain kinds to lead astray.
        options.longTexts = 2;
        // Chats over several leaves below an interior page, for the leafhead kinds.
        options.qqMessages = 200;
        options.wchatExtraMessages = 150;
        const testkit::SampleBackupTruth truth = testkit::buildSampleBackup(pristine, options);
        const std::string account = truth.wchatAccountKeys.at(0);
        const std::string folder = account.substr(0, account.rfind('/'));
        const std::string qq = "Documents/contents/" + std::to_string(truth.qqUins.at(0)) + "/QQ.db";
        const std::map<std::string, std::pair<std::string, std::string>> stored = {
            {"sms", {"HomeDomain", "Library/SMS/sms.db"}},
            {"mm", {"AppDomain-com.tencent.xin", folder + "/DB/MM.sqlite"}},
            {"abook", {"HomeDomain", "Library/AddressBook/AddressBook.sqlitedb"}},
            {"qq", {"AppDomain-com.tencent.mqq", qq}}};
        for (const auto& [name, kind] : DATABASES) {
            Database database;
            database.name = name;
            database.kind = kind;
            if (name == "manifest") {
                database.file = "Manifest.db";
            } else {
                const auto& [domain, path] = stored.at(name);
                database.file = storedPath(domain, path);
                database.log = storedPath(domain, path + "-wal");
                if (!fs::is_regular_file(pristine + "/" + database.log)) database.log.clear();
            }
            databases.push_back(std::move(database));
        }
        pristineManifest = manifestRows(pristine + "/Manifest.db", settings.work + "/manifest-scratch");
        for (Database& database : databases) {
            const std::string file = pristine + "/" + database.file, scratch = settings.work + "/census-scratch";
            database.intactBytes = testkit::readFile(file);
            database.logged = !database.log.empty() && fs::file_size(pristine + "/" + database.log) > 32;
            auto& [rows, rowids] = database.withLog;
            rows = testkit::readLiveRows(database.kind, file, database.logged ? pristine + "/" + database.log : "",
                                         scratch, {}, &rowids);
            if (rows.size() == 0) throw std::runtime_error("SQLite reads no live row of the sample's " + database.file);
            database.contents =
                testkit::tableContents(file, database.logged ? pristine + "/" + database.log : "", scratch);
            database.alone = database.withLog;
            if (database.logged)
                database.alone.rows = testkit::readLiveRows(database.kind, file, "", scratch, {}, &database.alone.rowids);
        }
        for (const std::string& name : settings.kinds)
            kinds.push_back(makeKind(name, account, pristine));
        plan();
        baseline(pristine);

        fs::create_directories(settings.work + "/findings");
        std::vector<std::thread> jobs;
        for (unsigned long long job = 0; job < settings.jobs; ++job) {
            jobs.emplace_back([this, job, pristine] {
                // A case the fuzzer itself cannot make or judge ends the run, with its reason.
                try {
                    work(job, pristine);
                } catch (...) {
                    std::lock_guard<std::mutex> lock(mutex);
                    if (!broken) broken = std::current_exception();
                    nextCase = cases.size();
                }
            });
        }
        for (std::thread& job : jobs) job.join();
        if (broken) std::rethrow_exception(broken);

        std::cout << summary();
        int failed = 0;
        for (const Kind& kind : kinds) {
            const Outcome& o = outcomes[kind.name];
            const unsigned long long faults = o.crashes + o.hangs + o.changes + o.leftovers + o.silentLosses +
                                              o.onlyDeleted + o.soundCalledDamaged + o.unreported + o.controlTexts +
                                              o.nothing;
            failed += faults > 0 ? 1 : 0;
        }
        return failed == 0 ? 0 : 1;
    }

private:
    const Database& database(const std::string& name) const {
        for (const Database& database : databases)
            if (database.name == name) return database;
        throw std::runtime_error("no database " + name);
    }

    Kind makeKind(const std::string& name, const std::string& account, const std::string& pristine) const {
        Kind kind;
        kind.name = name;
        const std::size_t dash = name.find('-');
        if (dash != std::string::npos) {
            for (const Group& group : GROUPS)
                if (name.compare(0, dash, group.name) == 0) kind.mode = group.mode;
            kind.database = name.substr(dash + 1);
            const Database& stored = database(kind.database);
            for (const Group& group : GROUPS)
                if (group.mode == kind.mode && group.logged && !stored.logged)
                    throw std::runtime_error("the sample stores " + stored.file + " without a log, for " + name);
            kind.file = kind.mode == Mode::LogHeader ? stored.log : stored.file;
            if (kind.mode == Mode::Schema || kind.mode == Mode::LogSchema || kind.mode == Mode::LogName ||
                kind.mode == Mode::PageOneSchema)
                kind.tables = schemaTables(pristine + "/" + stored.file);
            if (kind.mode == Mode::Rename || kind.mode == Mode::Column || kind.mode == Mode::LeafHeader) {
                kind.renamed = readerTables(kind.database, schemaTables(pristine + "/" + stored.file));
                if (kind.renamed.empty()) throw std::runtime_error("no table a reader knows in " + stored.file);
            }
            if (kind.mode == Mode::LogCut)
                kind.schemaCuts = schemaCuts(stored.intactBytes, testkit::readFile(pristine + "/" + stored.log));
        } else if (name == "archive") {
            kind.file = storedPath("AppDomain-com.tencent.xin", account);
        } else if (name == "info") {
            kind.file = "Info.plist";
            kind.dump = true;
        } else if (name.size() > 3 && name.compare(name.size() - 3, 3, "wal") == 0) {
            kind.database = name.substr(0, name.size() - 3);
            kind.file = database(kind.database).log;
            kind.log = true;
        } else {
            kind.database = name;
            kind.file = database(name).file;
            kind.sqlite = true;
        }
        if (kind.file.empty() || !fs::is_regular_file(pristine + "/" + kind.file))
            throw std::runtime_error("the sample has no " + kind.file + " for " + name);
        if (!kind.database.empty()) {
            const Database& stored = database(kind.database);
            kind.intactFile = stored.intactBytes;
            if (stored.logged) kind.intactLog = testkit::readFile(pristine + "/" + stored.log);
        }
        return kind;
    }

    // The cases in the order they run: the first case of every kind, then the second ..., so
    // that a run cut short has tried every kind.
    void plan() {
        std::vector<std::vector<Case>> byKind(kinds.size());
        std::size_t most = 0;
        for (std::size_t k = 0; k < kinds.size(); ++k) {
            const Kind& kind = kinds[k];
            if (seededCases(kind.mode)) {
                for (unsigned long long number = 0; number < settings.cases; ++number) byKind[k].push_back({k, number});
            } else {
                // A header or cut damage runs with the log and with the log emptied too.
                const bool twice =
                    kind.mode != Mode::LogCut && kind.mode != Mode::PageOneCut && database(kind.database).logged;
                const std::size_t count = kind.mode == Mode::PageOneCut
                                              ? PAGE_ONE_CUTS.size()
                                              : fixedDamages(kind.mode).size() + kind.schemaCuts.size();
                for (unsigned long long number = 0; number < count; ++number) {
                    byKind[k].push_back({k, number, false});
                    if (twice) byKind[k].push_back({k, number, true});
                }
            }
            most = std::max(most, byKind[k].size());
        }
        for (std::size_t i = 0; i < most; ++i)
            for (const std::vector<Case>& some : byKind)
                if (i < some.size()) cases.push_back(some[i]);
    }

    // The figures so far, one line per kind (also kept in WORK/summary.txt after every case, so
    // a run cut short still has them).
    std::string summary() {
        std::ostringstream out;
        for (const Kind& kind : kinds) {
            const Outcome& o = outcomes[kind.name];
            out << kind.name << ": cases " << o.cases << ", exit 0: " << o.exit0 << ", exit 1: " << o.exit1
                << ", crashes " << o.crashes << ", hangs " << o.hangs << ", backups changed " << o.changes
                << ", leftovers " << o.leftovers << ", silent losses " << o.silentLosses << ", losses reported "
                << o.reportedLosses << ", live shown only as deleted " << o.onlyDeleted
                << ", live texts with control characters " << o.controlTexts;
            // Only the kinds whose copies are held against SQLite's reading, or cut, have these.
            if (judgesSoundness(kind.mode)) out << ", sound files called damaged " << o.soundCalledDamaged;
            if (judgesSoundness(kind.mode) || cuts(kind.mode)) out << ", damage unreported " << o.unreported;
            out << ", damaged nothing " << o.nothing << "\n";
        }
        return out.str();
    }

    // Whether the case's copy in `backup` damaged nothing SQLite reads of its file (see
    // fuzzkinds::damagesNothing): its database's committed image, with the log as the case
    // keeps it, is the intact one's; a file of no database is compared byte for byte.
    bool damagedNothing(const Kind& kind, const Case& one, const std::string& pristine, const std::string& backup) const {
        if (kind.database.empty() || kind.dump)
            return damagesNothing(kind.mode, false, testkit::readFile(pristine + "/" + kind.file), std::string(),
                                  testkit::readFile(backup + "/" + kind.file), std::string());
        const Database& stored = database(kind.database);
        const bool log = stored.logged && !one.withoutLog;
        return damagesNothing(kind.mode, true, stored.intactBytes, log ? testkit::readFile(pristine + "/" + stored.log) : "",
                              testkit::readFile(backup + "/" + stored.file),
                              log ? testkit::readFile(backup + "/" + stored.log) : "");
    }

    // The live rows of every database that `shown` lacks or shows only as deleted; those of
    // the database `kind` damaged are read from the case's `backup` (see the head comment).
    CaseRows checkRows(const Kind& kind, const Case& one, const std::string& backup, const std::string& slot,
                       const testkit::ShownRows& shown) {
        CaseRows rows;
        for (const Database& database : databases) {
            const bool touched = kind.database == database.name;
            const Database::Reading& intact = touched && one.withoutLog ? database.alone : database.withLog;
            const bool log = database.logged && !one.withoutLog;
            const bool cut = touched && cuts(kind.mode);
            testkit::LiveRows read;
            const bool damaged = touched && !keepsEveryRowPage(kind.mode);
            if (cut) {
                // The intact pair's rows whose pages survive in the cut file or the log.
                const std::string sample = settings.work + "/pristine";
                const std::string file = sample + "/" + database.file, logFile = log ? sample + "/" + database.log : "";
                const testkit::CutSurvivors survivors =
                    testkit::cutSurvivors(file, logFile, fs::file_size(backup + "/" + database.file));
                rows.cutLosesPages = !survivors.lostPages.empty();
                read = testkit::survivingLiveRows(database.kind, file, logFile, survivors, slot + "/survivors");
            } else if (damaged) {
                std::string source = backup + "/" + database.file;
                bool mended = false;
                const std::string bytes = testkit::mendHeader(testkit::readFile(source), database.intactBytes, &mended);
                if (mended) {
                    source = slot + "/mended.db";
                    testkit::writeFile(source, bytes);
                }
                std::string logSource = log ? backup + "/" + database.log : "";
                if (log && kind.log) {
                    // A log whose header is damaged still holds every committed frame: SQLite
                    // would read them under the intact log's header, and so must the scan.
                    const std::string pristineLog = testkit::readFile(settings.work + "/pristine/" + database.log);
                    std::string damagedLog = testkit::readFile(logSource);
                    if (pristineLog.size() >= 32 && damagedLog.size() >= 32 &&
                        damagedLog.compare(0, 32, pristineLog, 0, 32) != 0) {
                        damagedLog.replace(0, 32, pristineLog, 0, 32);
                        logSource = slot + "/mended-wal";
                        testkit::writeFile(logSource, damagedLog);
                    }
                }
                read = testkit::readLiveRows(database.kind, source, logSource, slot + "/census", intact.rowids);
            }
            const testkit::CensusVerdict verdict = testkit::judgeRows(damaged ? read : intact.rows, shown, judgedFiles);
            const std::string name = testkit::censusKindName(database.kind);
            if (cut) {
                // A row lost with the cut that the scan does not show is a loss too: reported
                // only when the scan says the file is damaged.
                const testkit::CensusVerdict whole = testkit::judgeRows(intact.rows, shown, judgedFiles);
                for (const std::string& row : whole.missing)
                    if (std::find(verdict.missing.begin(), verdict.missing.end(), row) == verdict.missing.end())
                        rows.cutLost.push_back(row + " (lost with the cut)");
            }
            rows.live += verdict.live;
            rows.missing.insert(rows.missing.end(), verdict.missing.begin(), verdict.missing.end());
            rows.onlyDeleted.insert(rows.onlyDeleted.end(), verdict.onlyDeleted.begin(), verdict.onlyDeleted.end());
            if (!verdict.missing.empty()) rows.missingBy[name] = verdict.missing.size();
            if (!verdict.onlyDeleted.empty()) rows.onlyDeletedBy[name] = verdict.onlyDeleted.size();
        }
        return rows;
    }

    // Scans the intact sample once: the photos it lists decide which manifest rows are judged
    // by the photo lists, and it must show every live row (else every case would report them).
    void baseline(const std::string& pristine) {
        const std::string tmp = settings.work + "/baseline-tmp", log = settings.work + "/baseline.json",
                          errors = settings.work + "/baseline.errors";
        fs::create_directories(tmp);
        const auto before = testkit::treeDigest(pristine);
        const int status =
            runTool({settings.scan, "--threads", "2", pristine}, tmp, log, errors, std::chrono::seconds(settings.timeout));
        if (testkit::treeDigest(pristine) != before) throw std::runtime_error("the scan changed the intact sample");
        std::error_code ec;
        fs::remove_all(tmp, ec);
        if (status < 0 || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
            std::cout << "baseline: the scan of the intact sample did not exit 0 (see " << errors << ")" << std::endl;
        intactScan.exitCode = status >= 0 && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        intactScan.failures = testkit::listedFailures(testkit::readFile(log));
        const testkit::ShownRows shown = testkit::shownRows(testkit::readFile(log));
        judgedFiles = shown.photoIds;
        intactControlTexts = controlTexts(shown);
        const CaseRows rows = checkRows(Kind(), Case(), pristine, settings.work, shown);
        if (!rows.missing.empty())
            std::cout << "baseline: the intact sample's scan lacks " << rows.missing.size() << " live rows ("
                      << CaseRows::counts(rows.missingBy) << "), e.g. " << rows.missing.front() << std::endl;
        if (!rows.onlyDeleted.empty())
            std::cout << "baseline: the intact sample's scan shows " << rows.onlyDeleted.size()
                      << " live rows only as deleted (" << CaseRows::counts(rows.onlyDeletedBy) << "), e.g. "
                      << rows.onlyDeleted.front() << std::endl;
    }

    void work(unsigned long long job, const std::string& pristine) {
        const std::string slot = settings.work + "/job-" + std::to_string(job);
        const std::string backup = slot + "/backup", tmp = slot + "/tmp", log = slot + "/output.json",
                          errors = slot + "/errors.txt", scratch = slot + "/check";
        fs::create_directories(tmp);
        fs::copy(pristine, backup, fs::copy_options::recursive);
        for (;;) {
            const unsigned long long next = nextCase.fetch_add(1);
            if (next >= cases.size()) return;
            const Case& one = cases[next];
            const Kind& kind = kinds[one.kind];
            std::string label = seededCases(kind.mode) ? std::to_string(one.number) : fixedLabel(kind, one.number);
            const std::string original = testkit::readFile(pristine + "/" + kind.file);
            // A damage the sample offers nothing for leaves the file as it was: the case then
            // damaged nothing, which the summary counts.
            CaseCopy copy;
            try {
                copy = damagedCopy(kind, settings.seed, one.number, original, one.withoutLog);
            } catch (const std::runtime_error& e) {
                copy = CaseCopy();
                copy.file = original;
                copy.what = std::string("no damage made: ") + e.what();
            }
            std::string what = copy.what;
            testkit::writeFile(backup + "/" + kind.file, copy.file);
            // The database's log, where the damage reached it too.
            const std::string carriedLog =
                copy.logChanged && !kind.log ? database(kind.database).log : std::string();
            if (!carriedLog.empty()) testkit::writeFile(backup + "/" + carriedLog, copy.log);
            const std::string emptied = one.withoutLog ? database(kind.database).log : std::string();
            if (!emptied.empty()) {
                testkit::writeFile(backup + "/" + emptied, std::string());
                label += "-without-log";
                what += ", its log emptied";
            }
            const auto before = testkit::treeDigest(backup);
            const bool nothing = damagedNothing(kind, one, pristine, backup);

            std::vector<std::string> argv;
            if (kind.dump) argv = {settings.dump, "--no-records", backup};
            else argv = {settings.scan, "--threads", "2", backup};
            const int status = runTool(argv, tmp, log, errors, std::chrono::seconds(settings.timeout));
            const bool changed = testkit::treeDigest(backup) != before;
            std::error_code ec;
            const bool leftover = !fs::is_empty(tmp, ec);
            const bool ran = status >= 0 && WIFEXITED(status) && (WEXITSTATUS(status) == 0 || WEXITSTATUS(status) == 1);
            const int exit = ran ? WEXITSTATUS(status) : -1;
            const testkit::ShownRows shown =
                ran && !kind.dump ? testkit::shownRows(testkit::readFile(log)) : testkit::ShownRows();
            const CaseRows rows = ran && !kind.dump ? checkRows(kind, one, backup, slot, shown) : CaseRows();
            // A random damage may make a text's own bytes control characters, which SQLite then
            // reads too: those kinds are judged by the rows alone.
            std::vector<std::string> controlled;
            if (kind.mode != Mode::Random)
                for (const std::string& text : controlTexts(shown))
                    if (!intactControlTexts.count(text)) controlled.push_back(text);
            // The scan must say that the file list is damaged when the rows SQLite reads changed.
            const bool manifestChanged =
                ran && kind.file == "Manifest.db" && manifestRows(backup + "/Manifest.db", scratch) != pristineManifest;
            const bool lost = !rows.missing.empty() || !rows.cutLost.empty();
            const bool silentLoss = (lost || manifestChanged) && exit == 0;
            // A copy SQLite reads whole and sound must not be called damaged; any other must be
            // reported.
            bool sound = false;
            std::string unsound;
            const bool judged = ran && !kind.dump && judgesSoundness(kind.mode);
            if (judged) {
                const Database& stored = database(kind.database);
                const bool withLog = stored.logged && !one.withoutLog;
                sound = testkit::soundCopy(backup + "/" + stored.file, withLog ? backup + "/" + stored.log : "",
                                           stored.contents, slot + "/sound", &unsound);
            }
            const std::vector<testkit::ListedFailure> failures = judged ? testkit::listedFailures(testkit::readFile(log))
                                                                        : std::vector<testkit::ListedFailure>();
            const bool calledDamaged = judged && sound && testkit::calledDamaged(exit, failures, intactScan);
            const bool unreported = ((judged && !sound) || rows.cutLosesPages) && exit == 0;

            std::string finding;
            if (status == -1) finding = "hang";
            else if (status < -1) finding = "could not run";
            else if (WIFSIGNALED(status)) finding = "signal " + std::to_string(WTERMSIG(status));
            else if (!ran) finding = "exit " + std::to_string(WEXITSTATUS(status));
            const auto add = [&finding](const std::string& what) { finding += (finding.empty() ? "" : ", ") + what; };
            if (changed) add("backup changed");
            if (leftover) add("left files in its temporary folder");
            if (!rows.missing.empty())
                add("exit " + std::to_string(exit) + " without " + std::to_string(rows.missing.size()) + " of " +
                    std::to_string(rows.live) + " live rows (" + CaseRows::counts(rows.missingBy) + "), e.g. " +
                    rows.missing.front());
            if (!rows.onlyDeleted.empty())
                add(std::to_string(rows.onlyDeleted.size()) + " live rows shown only as deleted (" +
                    CaseRows::counts(rows.onlyDeletedBy) + "), e.g. " + rows.onlyDeleted.front());
            if (!rows.cutLost.empty())
                add("exit " + std::to_string(exit) + " without " + std::to_string(rows.cutLost.size()) +
                    " rows lost with the cut, e.g. " + rows.cutLost.front());
            if (manifestChanged && exit == 0) add("exit 0 though the rows of Files changed");
            if (!controlled.empty())
                add(std::to_string(controlled.size()) + " live texts with control characters, e.g. \"" +
                    visible(controlled.front()) + "\"");
            if (calledDamaged)
                add("a file SQLite reads whole and sound called damaged (exit " + std::to_string(exit) +
                    (failures.empty() ? std::string() : ": " + failures.front().reason) + ")");
            if (nothing) add("the damage changed nothing SQLite reads");
            if (unreported)
                add("exit 0 though " + (rows.cutLosesPages ? "the cut takes pages the log does not hold"
                                                           : "the damage shows (" + unsound + ")"));
            {
                std::lock_guard<std::mutex> lock(mutex);
                Outcome& o = outcomes[kind.name];
                ++o.cases;
                if (status == -1) ++o.hangs;
                else if (!ran) ++o.crashes;
                else if (exit == 0) ++o.exit0;
                else ++o.exit1;
                if (changed) ++o.changes;
                if (leftover) ++o.leftovers;
                if (silentLoss) ++o.silentLosses;
                else if (lost) ++o.reportedLosses;
                if (!rows.onlyDeleted.empty()) ++o.onlyDeleted;
                if (calledDamaged) ++o.soundCalledDamaged;
                if (unreported) ++o.unreported;
                if (!controlled.empty()) ++o.controlTexts;
                if (nothing) ++o.nothing;
                if (!finding.empty()) {
                    const std::string name = settings.work + "/findings/" + kind.name + "-" + label;
                    testkit::writeFile(name + ".input", testkit::readFile(backup + "/" + kind.file));
                    if (!carriedLog.empty()) testkit::writeFile(name + ".input-wal", copy.log);
                    fs::copy_file(log, name + ".output", fs::copy_options::overwrite_existing);
                    fs::copy_file(errors, name + ".errors", fs::copy_options::overwrite_existing);
                    std::string lines = what + "\n";
                    for (const std::string& row : rows.missing) lines += "missing: " + row + "\n";
                    for (const std::string& row : rows.onlyDeleted) lines += "only as deleted: " + row + "\n";
                    for (const std::string& row : rows.cutLost) lines += "missing: " + row + "\n";
                    for (const std::string& text : controlled) lines += "control characters: " + visible(text) + "\n";
                    testkit::writeFile(name + ".rows", lines);
                    std::cout << kind.name << " case " << label << " (" << what << "): " << finding << std::endl;
                }
                std::ofstream(settings.work + "/cases.txt", std::ios::app)
                    << kind.name << " case " << label << ": " << what << ": "
                    << (ran ? "exit " + std::to_string(exit) : finding) << "\n";
                testkit::writeFile(settings.work + "/summary.txt", summary());
            }
            // The next case starts from the pristine sample again.
            std::error_code ignored;
            fs::remove_all(tmp, ignored);
            fs::create_directories(tmp);
            if (changed) {
                fs::remove_all(backup, ignored);
                fs::copy(pristine, backup, fs::copy_options::recursive);
            } else {
                testkit::writeFile(backup + "/" + kind.file, original);
                if (!carriedLog.empty())
                    testkit::writeFile(backup + "/" + carriedLog, testkit::readFile(pristine + "/" + carriedLog));
                if (!emptied.empty()) testkit::writeFile(backup + "/" + emptied, testkit::readFile(pristine + "/" + emptied));
            }
        }
    }

    Settings settings;
    std::vector<Database> databases;
    std::vector<Kind> kinds;
    std::vector<Case> cases;
    std::set<std::string> judgedFiles;            // the photos the intact sample's scan lists
    testkit::IntactScan intactScan;               // what the intact sample's scan said
    std::set<std::string> intactControlTexts;     // live texts of the intact scan with control characters
    std::multiset<std::string> pristineManifest;  // the sample's rows of Files
    std::atomic<unsigned long long> nextCase{0};
    std::exception_ptr broken;  // what ended a job
    std::mutex mutex;
    std::map<std::string, Outcome> outcomes;
};

} // namespace

int main(int argc, char** argv) {
    Settings settings;
    std::string kinds;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const bool hasValue = i + 1 < argc;
        if (arg == "--scan" && hasValue) {
            settings.scan = argv[++i];
        } else if (arg == "--dump" && hasValue) {
            settings.dump = argv[++i];
        } else if (arg == "--kinds" && hasValue) {
            kinds = argv[++i];
        } else if (arg == "--cases" && hasValue) {
            if (!parseNumber(argv[++i], 10000000, settings.cases)) return usage("--cases takes a number");
        } else if (arg == "--seed" && hasValue) {
            if (!parseNumber(argv[++i], ~0ULL, settings.seed)) return usage("--seed takes a number");
        } else if (arg == "--jobs" && hasValue) {
            if (!parseNumber(argv[++i], 64, settings.jobs) || settings.jobs == 0)
                return usage("--jobs takes a number from 1 to 64");
        } else if (arg == "--timeout" && hasValue) {
            if (!parseNumber(argv[++i], 86400, settings.timeout) || settings.timeout == 0)
                return usage("--timeout takes a number of seconds");
        } else if (!arg.empty() && arg[0] != '-' && settings.work.empty()) {
            settings.work = arg;
        } else {
            return usage("unexpected argument: " + arg);
        }
    }
    if (settings.scan.empty() || settings.dump.empty() || settings.work.empty()) return usage();
    for (std::string* tool : {&settings.scan, &settings.dump}) {
        if (access(tool->c_str(), X_OK) != 0) return usage("not a program: " + *tool);
        *tool = fs::absolute(*tool).string();
    }
    std::error_code ec;
    if (fs::exists(settings.work, ec) && !fs::is_empty(settings.work, ec)) return usage("WORK is not empty");
    settings.work = fs::absolute(settings.work).string();

    // Every kind by default; a group's name stands for its kinds of every database.
    if (kinds.empty()) {
        for (const std::string& name : RANDOM_KINDS) kinds += name + ",";
        for (const Group& group : GROUPS) kinds += std::string(group.name) + ",";
        kinds.pop_back();
    }
    std::stringstream list(kinds);
    for (std::string name; std::getline(list, name, ',');) {
        const auto group = std::find_if(GROUPS.begin(), GROUPS.end(), [&name](const Group& g) { return name == g.name; });
        if (group != GROUPS.end()) {
            for (const std::string& kind : groupKinds(*group)) settings.kinds.push_back(kind);
        } else if (knownKind(name)) {
            settings.kinds.push_back(name);
        } else {
            return usage("unknown kind: " + name);
        }
    }
    if (settings.kinds.empty()) return usage("no kinds");
    try {
        return Fuzzer(settings).run();
    } catch (const std::exception& e) {
        std::cerr << "backup_fuzz: " << e.what() << "\n";
        return 2;
    }
}
