// A mutation run of the QQ lists: makes damaged copies of the kit's sample QQ.db (the first QQ
// account mkbackup writes into its sample backup) and counts, copy by copy, the friends, groups
// and chat tables SQLite reads that the QQ stage's lists lack, or list with fewer rows.
//
//   qq_mutants [--copies N] [--seed S] [--jobs J] [--threads T] [--timeout SECONDS] WORK
//
// Each copy gets one seeded random damage: the six of the mutation kit (MutantKit.h) aimed at
// the b-trees of the chat tables and of tb_userSummary, tb_c2cTables and tb_troop, or
//   6 index page      one byte of a page of tb_c2cTables' index set (its b-tree header as
//                     often as the rest of the page)
//   7 freeblock loop  a freeblock of one of those tables' leaves naming itself as the next
//   8 schema text     one byte of the schema row of one of those tables
//                     (testkit::damageSomeSchema): the first "(" of its CREATE text made "[",
//                     CREATE made CREATX, or a letter of its tbl_name changed in case
//   9 trailing bytes  1 to 512 random bytes past the last page (testkit::withTrailingBytes)
// Then, for that copy:
//   - the ground truth is what SQLite reads (testkit::LiveRowCensus, kind Qq): the friends of
//     tb_userSummary, the groups of tb_troop and every chat table the schema lists with the
//     rows SQLite reads of it, each rowid of the intact sample looked up too; of a schema text
//     SQLite refuses (every page of the rows still there), the intact sample's;
//   - the QQ stage runs in a child process of its own over a backup folder holding the copy,
//     and the child writes the lists (number and count) and the failures it reported;
//   - a chat SQLite reads is missing when the lists lack it, short when they count fewer rows;
//     a loss is silent when the scan reported no failure;
//   - a copy SQLite reads whole and sound (testkit::SoundCopy: its integrity check "ok", every
//     table read as from the intact sample) is called damaged when the scan reported a failure.
// A child that ends by a signal, with another exit code, or runs past the time limit is a
// crash or a hang. The copies with findings are kept under WORK/findings with what was done to
// them; the summary (also in WORK/summary.txt) gives the counts in all and by kind of damage.
// The same seed gives the same copies. Exit 0 when no chat, friend or group was lost and no
// sound copy was called damaged.

#include "DamagedDbKit.h"
#include "FileBytes.h"
#include "FileDamageKit.h"
#include "LiveRowCensus.h"
#include "MutantArgs.h"
#include "MutantKit.h"
#include "SampleBackup.h"
#include "SchemaDamageChoice.h"
#include "SoundCopy.h"

#include "scan/QqStage.h"
#include "scan/ScanReport.h"
#include "scan/ScanStage.h"
#include "scan/ScanStop.h"

#include <QString>
#include <QtGlobal>

#include <sqlite3.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

const char* const USAGE =
    "usage: qq_mutants [--copies N] [--seed S] [--jobs J] [--threads T] [--timeout SECONDS] WORK";

const int KINDS = testkit::FILE_MUTATIONS + 4;
const int INDEX_PAGE = testkit::FILE_MUTATIONS;
const int FREEBLOCK_LOOP = testkit::FILE_MUTATIONS + 1;
const int SCHEMA_TEXT = testkit::FILE_MUTATIONS + 2;
const int TRAILING_BYTES = testkit::FILE_MUTATIONS + 3;
const char* const ACCOUNT = "Documents/contents/1/QQ.db";
const char* const STORED = "0123456789abcdef0123456789abcdef01234567";

const char* kindName(int kind) {
    if (kind == INDEX_PAGE) return "index page";
    if (kind == FREEBLOCK_LOOP) return "freeblock loop";
    if (kind == SCHEMA_TEXT) return "schema text";
    if (kind == TRAILING_BYTES) return "trailing bytes";
    return testkit::fileMutationName(kind);
}

// ---- the sample and its damage ----

struct Sample {
    std::string bytes;
    std::vector<std::string> tables;  // the lists' and the chats' tables
    testkit::MutationPages pages;
    std::vector<unsigned> indexPages;  // tb_c2cTables' index
    testkit::TableRowids intactRowids;
    testkit::TableContents contents;  // every table as SQLite reads the intact file
    testkit::LiveRows live;           // and its friends, groups and chats
};

// The pages of the b-tree of index `name`, from its root down (each once).
std::vector<unsigned> indexPages(const std::string& file, const std::string& name, unsigned pageSize) {
    const testkit::CheckedDb checked(file, 60);
    std::vector<unsigned> pages;
    sqlite3_stmt* statement = nullptr;
    if (!checked.get() ||
        sqlite3_prepare_v2(checked.get(), "SELECT rootpage FROM sqlite_master WHERE name = ?1", -1, &statement,
                           nullptr) != SQLITE_OK)
        throw std::runtime_error("cannot read the sample's schema");
    sqlite3_bind_text(statement, 1, name.c_str(), -1, SQLITE_TRANSIENT);
    if (sqlite3_step(statement) == SQLITE_ROW) pages.push_back(static_cast<unsigned>(sqlite3_column_int64(statement, 0)));
    sqlite3_finalize(statement);
    if (pages.empty()) throw std::runtime_error("the sample has no index " + name);
    const std::string bytes = testkit::readFile(file);
    const auto byte = [&bytes](std::size_t at) { return at < bytes.size() ? static_cast<unsigned char>(bytes[at]) : 0u; };
    for (std::size_t i = 0; i < pages.size() && pages.size() < 10000; ++i) {
        const std::size_t start = static_cast<std::size_t>(pages[i] - 1) * pageSize;
        if (byte(start) != 0x02) continue;  // an interior index page: its children
        const unsigned cells = (byte(start + 3) << 8) | byte(start + 4);
        for (unsigned c = 0; c <= cells; ++c) {
            std::size_t at = start + 8;
            if (c < cells) {
                const unsigned offset = (byte(start + 12 + 2 * c) << 8) | byte(start + 13 + 2 * c);
                at = start + offset;
            }
            const unsigned child = (byte(at) << 24) | (byte(at + 1) << 16) | (byte(at + 2) << 8) | byte(at + 3);
            if (child > 0 && std::find(pages.begin(), pages.end(), child) == pages.end()) pages.push_back(child);
        }
    }
    return pages;
}

Sample makeSample(const std::string& work) {
    Sample sample;
    sample.bytes = testkit::sampleFile("/QQ.db", "QQ.db");
    const std::string intact = work + "/intact.db";
    testkit::writeFile(intact, sample.bytes);
    {
        const testkit::CheckedDb checked(intact, 60);
        sqlite3_stmt* list = nullptr;
        if (!checked.get() ||
            sqlite3_prepare_v2(checked.get(),
                               "SELECT name FROM sqlite_master WHERE type = 'table' AND (name LIKE 'tb\\_c2cMsg\\_%' "
                               "ESCAPE '\\' OR name LIKE 'tb\\_TroopMsg\\_%' ESCAPE '\\' OR name IN ('tb_userSummary', "
                               "'tb_c2cTables', 'tb_troop')) ORDER BY name",
                               -1, &list, nullptr) != SQLITE_OK)
            throw std::runtime_error("cannot read the sample's schema");
        while (sqlite3_step(list) == SQLITE_ROW)
            sample.tables.push_back(reinterpret_cast<const char*>(sqlite3_column_text(list, 0)));
        sqlite3_finalize(list);
    }
    sample.pages = testkit::mutationPages(intact, sample.tables);
    sample.indexPages = indexPages(intact, "sqlite_autoindex_tb_c2cTables_1", sample.pages.pageSize);
    sample.live = testkit::readLiveRows(testkit::CensusKind::Qq, intact, "", work + "/census-intact", {},
                                        &sample.intactRowids);
    if (sample.live.qqChats.empty()) throw std::runtime_error("the sample's QQ.db holds no chat");
    sample.contents = testkit::tableContents(intact, "", work + "/contents-intact");
    return sample;
}

std::string damage(const Sample& sample, const std::string& work, std::mt19937_64& random, int kind, std::string& what) {
    if (kind < testkit::FILE_MUTATIONS) return testkit::mutateFile(sample.bytes, sample.pages, random, kind, what);
    if (kind == SCHEMA_TEXT)
        return testkit::damageSomeSchema(sample.bytes, sample.tables, testkit::schemaDamages(), random, what);
    if (kind == TRAILING_BYTES) return testkit::withTrailingBytes(sample.bytes, &random, what);
    const auto pick = [&random](std::size_t n) { return n == 0 ? 0 : static_cast<std::size_t>(random() % n); };
    std::ostringstream note;
    if (kind == INDEX_PAGE) {
        std::string bytes = sample.bytes;
        const unsigned page = sample.indexPages[pick(sample.indexPages.size())];
        const unsigned pageSize = sample.pages.pageSize;
        const std::size_t offset = pick(2) ? pick(12) : pick(pageSize);
        const std::size_t at = static_cast<std::size_t>(page - 1) * pageSize + offset;
        const unsigned char old = static_cast<unsigned char>(bytes[at]);
        const unsigned char set = pick(2) ? static_cast<unsigned char>(old ^ (1u << pick(8))) : static_cast<unsigned char>(random());
        bytes[at] = static_cast<char>(set);
        note << "index page " << page << " byte " << offset << ": " << static_cast<unsigned>(old) << " -> "
             << static_cast<unsigned>(set);
        what = note.str();
        return bytes;
    }
    // A freeblock loop on a leaf of one of the tables.
    const std::string& table = sample.tables[pick(sample.tables.size())];
    const std::string file = work + "/freeblock-" + std::to_string(random()) + ".db";
    testkit::writeFile(file, sample.bytes);
    try {
        what = testkit::makeDamagedCopy(file, file, table, testkit::DbDamage::FreeblockLoop).what;
    } catch (const std::exception& e) {
        fs::remove(file);
        return damage(sample, work, random, 0, what);
    }
    std::string bytes = testkit::readFile(file);
    fs::remove(file);
    what = table + ": " + what;
    return bytes;
}

// ---- the scan, in a child ----

// Runs the QQ stage over `backup` (the copy stored under STORED) and writes to `out` a line
// "F <number> <count>" per friend, "G <number> <count>" per group and "X <failure in hex>" per
// failure reported.
int recover(const std::string& backup, const std::string& scratch, const std::string& out) {
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});
    ScanReport report;
    ScanStop stop;
    BackupFileSets sets;
    sets.backupDir = QString::fromStdString(backup);
    sets.mqqDatabases[QString::fromLatin1(ACCOUNT)] = QString::fromLatin1(STORED);
    {
        ScanContext context(sets, report, stop);
        context.timing = ScanTiming::immediate();
        context.scratchDir = QString::fromStdString(scratch);
        QqStage().run(context);
    }
    std::ofstream lines(out);
    for (const ScanFailure& failure : report.session.failures)
        lines << "X " << testkit::hexText(failure.reason.toStdString()) << "\n";
    const QString key = QString::fromLatin1(ACCOUNT);
    if (report.session.mqqFriends.count(key))
        for (const auto& entry : report.session.mqqFriends.at(key)) lines << "F " << entry.first << " " << entry.second.count << "\n";
    if (report.session.mqqTroops.count(key))
        for (const auto& entry : report.session.mqqTroops.at(key)) lines << "G " << entry.first << " " << entry.second.count << "\n";
    return 0;
}

// `text` read whole as a decimal number (a sign allowed).
bool wholeNumber(const std::string& text, long long& value) {
    char* end = nullptr;
    errno = 0;
    value = std::strtoll(text.c_str(), &end, 10);
    return !text.empty() && errno == 0 && *end == '\0';
}

struct Result {
    testkit::ShownRows shown;
    std::vector<std::string> failures;
};

Result readResult(const std::string& out) {
    Result result;
    result.shown.parsed = true;
    std::ifstream in(out);
    std::string line;
    while (std::getline(in, line)) {
        const std::vector<std::string> fields = testkit::lineFields(line);
        const std::string& tag = fields[0];
        if (tag == "X") {
            if (fields.size() == 2) result.failures.push_back(testkit::unhexText(fields[1]));
            continue;
        }
        long long number = 0, count = 0;
        if (fields.size() != 3 || !wholeNumber(fields[1], number) || !wholeNumber(fields[2], count)) continue;
        if (tag == "F") result.shown.qqFriends[number] = count;
        if (tag == "G") result.shown.qqGroups[number] = count;
    }
    return result;
}

// ---- the run ----

struct Counts {
    unsigned long long copies = 0, failed = 0, crashes = 0, hangs = 0;
    unsigned long long chats = 0, chatsLost = 0, copiesChatsLost = 0, others = 0, othersLost = 0;
    unsigned long long silent = 0, copiesSilent = 0, sound = 0, soundCalledDamaged = 0;
};

std::string line(const std::string& name, const Counts& c) {
    std::ostringstream out;
    out << name << ": copies " << c.copies << ", with a failure reported " << c.failed << ", crashes " << c.crashes
        << ", hangs " << c.hangs << "; chats SQLite reads " << c.chats << ", missing or counted short " << c.chatsLost
        << " (in " << c.copiesChatsLost << " copies); friends and groups " << c.others << ", missing " << c.othersLost
        << "; lost without a failure reported " << c.silent << " (in " << c.copiesSilent << " copies); sound copies "
        << c.sound << ", called damaged " << c.soundCalledDamaged << "\n";
    return out.str();
}

struct Job {
    int kind = 0;
    std::string what, folder, out;
    testkit::LiveRows truth;
    bool sound = false;  // SQLite reads the copy whole and sound
};

int run(const toolargs::MutantArgs& settings) {
    fs::create_directories(settings.work + "/findings");
    fs::create_directories(settings.work + "/scratch");
    const Sample sample = makeSample(settings.work);
    std::map<unsigned long long, Job> jobs;
    bool baseline = true;
    std::map<std::string, Counts> counts;
    testkit::MutantRunSettings runSettings;
    runSettings.jobs = settings.jobs;
    runSettings.timeoutSeconds = settings.timeout;

    auto prepare = [&](unsigned long long number) {
        Job& job = jobs[number];
        std::string bytes = sample.bytes;
        job.what = "intact";
        if (!baseline) {
            std::mt19937_64 random(settings.seed * 1000003ULL + number);
            job.kind = static_cast<int>(random() % KINDS);
            bytes = damage(sample, settings.work, random, job.kind, job.what);
        }
        job.folder = settings.work + "/copy-" + std::to_string(number) + (baseline ? "-intact" : "");
        fs::create_directories(job.folder + "/backup");
        fs::create_directories(job.folder + "/scratch");
        job.out = job.folder + "/result";
        const std::string file = job.folder + "/backup/" + STORED;
        testkit::writeFile(file, bytes);
        job.truth = testkit::readLiveRows(testkit::CensusKind::Qq, file, "", job.folder + "/census", sample.intactRowids);
        if (job.kind == SCHEMA_TEXT && !job.truth.opened) job.truth = sample.live;
        // A copy cut short lost pages, free ones with deleted records: never a sound one.
        job.sound =
            bytes.size() >= sample.bytes.size() && testkit::soundCopy(file, "", sample.contents, job.folder + "/sound");
    };
    auto child = [&](unsigned long long number) {
        return recover(jobs[number].folder + "/backup", jobs[number].folder + "/scratch", jobs[number].out);
    };
    auto finish = [&](unsigned long long number, const testkit::MutantEnd& end) {
        Job& job = jobs[number];
        const Result result = end.crashed() ? Result() : readResult(job.out);
        const testkit::CensusVerdict verdict = testkit::judgeRows(job.truth, result.shown);
        unsigned long long chatsLost = 0, othersLost = 0;
        for (const std::string& missing : verdict.missing) (missing.rfind("QQ chat", 0) == 0 ? chatsLost : othersLost) += 1;
        const unsigned long long chats = job.truth.qqChats.size() + job.truth.qqGroupChats.size();
        const unsigned long long others = job.truth.qqFriends.size() + job.truth.qqGroups.size();
        if (baseline) {
            std::cout << "intact sample: " << chats << " chats, " << others << " friends and groups, "
                      << chatsLost + othersLost << " not listed whole, exit " << (end.recovered() ? "0" : end.finding())
                      << std::endl;
            if (!end.recovered() || chatsLost + othersLost > 0 || !result.failures.empty())
                throw std::runtime_error("the intact sample is not listed whole");
        } else {
            const bool silent = chatsLost + othersLost > 0 && result.failures.empty() && !end.crashed();
            const bool calledDamaged = job.sound && !result.failures.empty();
            for (Counts* c : {&counts["all"], &counts[kindName(job.kind)]}) {
                ++c->copies;
                c->hangs += end.hung;
                c->crashes += end.crashed() && !end.hung;
                c->failed += !result.failures.empty();
                c->chats += chats;
                c->chatsLost += chatsLost;
                c->copiesChatsLost += chatsLost > 0;
                c->others += others;
                c->othersLost += othersLost;
                c->silent += silent ? chatsLost + othersLost : 0;
                c->copiesSilent += silent;
                c->sound += job.sound;
                c->soundCalledDamaged += calledDamaged;
            }
            std::string finding = end.finding();
            if (chatsLost + othersLost > 0) {
                finding += (finding.empty() ? "" : "; ") + std::to_string(chatsLost) + " chats and " +
                           std::to_string(othersLost) + " friends or groups lost" + (silent ? " without a failure" : "") +
                           ", e.g. " + verdict.missing.front();
            }
            if (calledDamaged)
                finding += (finding.empty() ? "" : "; ") +
                           std::string("a copy SQLite reads whole and sound called damaged: ") + result.failures.front();
            if (!finding.empty()) {
                const std::string name = settings.work + "/findings/copy-" + std::to_string(number);
                fs::copy_file(job.folder + "/backup/" + STORED, name + ".db", fs::copy_options::overwrite_existing);
                std::ofstream note(name + ".txt");
                note << kindName(job.kind) << ": " << job.what << "\n" << finding << "\n";
                for (const std::string& missing : verdict.missing) note << "lost: " << missing << "\n";
                for (const std::string& failure : result.failures) note << "failure: " << failure << "\n";
                std::cout << "copy " << number << " (" << kindName(job.kind) << ": " << job.what << "): " << finding
                          << std::endl;
            }
        }
        std::error_code ignored;
        fs::remove_all(job.folder, ignored);
        jobs.erase(number);
    };

    runSettings.copies = 1;
    testkit::runMutants(runSettings, prepare, child, finish);
    baseline = false;
    runSettings.copies = settings.copies;
    testkit::runMutants(runSettings, prepare, child, finish);

    std::ostringstream summary;
    summary << "seed " << settings.seed << "\n" << line("all", counts["all"]);
    for (int kind = 0; kind < KINDS; ++kind) summary << line(std::string("  ") + kindName(kind), counts[kindName(kind)]);
    std::cout << summary.str();
    testkit::writeFile(settings.work + "/summary.txt", summary.str());
    const Counts& all = counts["all"];
    return all.crashes + all.hangs + all.chatsLost + all.othersLost + all.soundCalledDamaged == 0 ? 0 : 1;
}

} // namespace

int main(int argc, char** argv) {
    toolargs::MutantArgs settings;
    const int refused = toolargs::mutantArgs(argc, argv, USAGE, settings);
    if (refused >= 0) return refused;
    try {
        return run(settings);
    } catch (const std::exception& e) {
        std::cerr << "qq_mutants: " << e.what() << "\n";
        return 2;
    }
}
