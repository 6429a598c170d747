// A mutation run of the contact recovery: makes damaged copies of the kit's sample address book
// (the AddressBook.sqlitedb mkbackup writes into its sample backup) and counts, copy by copy,
// the people SQLite reads in ABPerson whom the contact list keeps that the list lacks or shows
// only as deleted.
//
//   ab_mutants [--copies N] [--seed S] [--jobs J] [--threads T] [--timeout SECONDS] WORK
//
// Each copy gets one seeded random damage: the six of the mutation kit (MutantKit.h) aimed at
// the b-trees of the full-text content table, ABPerson and ABMultiValue (the header's
// reserved-bytes field among the header damages, a cell pointer, a serial type, a page header
// byte, a cut), or
//   6 schema text    one bit flipped in the full-text content table's CREATE TABLE text
//   7 record value   one byte of the values of a full-text record flipped or set
//   8 trailing bytes 1 to 512 random bytes past the last page (testkit::withTrailingBytes)
//   9 table name     a letter of the tbl_name of the full-text content table, ABPerson or
//                    ABMultiValue changed in case (testkit::damageSchema's TableNameCase:
//                    SQLite reads every table)
// Then, for that copy:
//   - the ground truth is what SQLite reads of the copy (testkit::LiveRowCensus): the people of
//     ABPerson with a name and a number or a well-formed e-mail of ABMultiValue, every rowid of
//     the intact file looked up too; of a schema text SQLite refuses (every page of the rows
//     still there), the intact sample's people;
//   - the contacts pass runs in a child process of its own as the program runs it on an address
//     book (T carving threads), and the child writes the list as the scan's JSON holds it, and
//     the failures it reported;
//   - a person is missing when no contact holds their names and numbers, shown only as deleted
//     when only deleted ones do; a loss is silent when the pass reported no failure;
//   - a copy SQLite reads whole and sound (testkit::SoundCopy: its integrity check "ok", every
//     table read as from the intact sample) is called damaged when the pass reported a failure.
// A child that ends by a signal, with another exit code, or runs past the time limit is a
// crash or a hang. The copies with findings are kept under WORK/findings with what was done to
// them; the summary (also in WORK/summary.txt) gives the counts in all and by kind of damage.
// The same seed gives the same copies.

#include "FileBytes.h"
#include "FileDamageKit.h"
#include "LiveRowCensus.h"
#include "MutantArgs.h"
#include "MutantKit.h"
#include "SampleBackup.h"
#include "SchemaDamageChoice.h"
#include "SoundCopy.h"

#include "scan/ContactsPhotosSmsStage.h"
#include "scan/ScanReport.h"
#include "scan/ScanStage.h"
#include "scan/ScanStop.h"

#include <QString>
#include <QtGlobal>

#include <sqlite3.h>

#include <exception>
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
    "usage: ab_mutants [--copies N] [--seed S] [--jobs J] [--threads T] [--timeout SECONDS] WORK";
const char* const FULL_TEXT = "ABPersonFullTextSearch_content";

const int KINDS = testkit::FILE_MUTATIONS + 4;
const int SCHEMA_TEXT = testkit::FILE_MUTATIONS;
const int RECORD_VALUE = testkit::FILE_MUTATIONS + 1;
const int TRAILING_BYTES = testkit::FILE_MUTATIONS + 2;
const int TABLE_NAME = testkit::FILE_MUTATIONS + 3;

std::string kindName(int kind) {
    if (kind == SCHEMA_TEXT) return "schema text";
    if (kind == RECORD_VALUE) return "record value";
    if (kind == TRAILING_BYTES) return "trailing bytes";
    if (kind == TABLE_NAME) return "table name";
    return testkit::fileMutationName(kind);
}

struct Sample {
    std::string bytes;
    testkit::MutationPages tables;    // the three tables' pages
    testkit::MutationPages fullText;  // the full-text table's
    std::vector<std::string> definitions;  // the full-text table's CREATE text
    testkit::TableRowids rowids;      // what SQLite reads of the intact file
    testkit::TableContents contents;  // and every table
    testkit::LiveRows live;           // and its people
};

Sample makeSample(const std::string& work) {
    Sample sample;
    sample.bytes = testkit::sampleFile("Library/AddressBook/AddressBook.sqlitedb", "address book");
    const std::string intact = work + "/intact.sqlitedb";
    testkit::writeFile(intact, sample.bytes);
    sample.tables = testkit::mutationPages(intact, {FULL_TEXT, "ABPerson", "ABMultiValue"});
    sample.fullText = testkit::mutationPages(intact, {FULL_TEXT});
    {
        const testkit::CheckedDb db(intact, 60);
        sqlite3_stmt* statement = nullptr;
        if (db.get() && sqlite3_prepare_v2(db.get(), "SELECT sql FROM sqlite_master WHERE name = ?1", -1, &statement,
                                           nullptr) == SQLITE_OK) {
            sqlite3_bind_text(statement, 1, FULL_TEXT, -1, SQLITE_STATIC);
            if (sqlite3_step(statement) == SQLITE_ROW && sqlite3_column_type(statement, 0) == SQLITE_TEXT)
                sample.definitions.push_back(reinterpret_cast<const char*>(sqlite3_column_text(statement, 0)));
        }
        sqlite3_finalize(statement);
    }
    if (sample.definitions.empty()) throw std::runtime_error("the sample's address book has no full-text table");
    sample.live = testkit::readLiveRows(testkit::CensusKind::AddressBook, intact, "", work + "/census-intact", {},
                                        &sample.rowids);
    if (sample.live.people.empty()) throw std::runtime_error("the sample's address book shows nobody");
    sample.contents = testkit::tableContents(intact, "", work + "/contents-intact");
    return sample;
}

std::string damage(const Sample& sample, std::mt19937_64& random, int kind, std::string& what) {
    if (kind < testkit::FILE_MUTATIONS) return testkit::mutateFile(sample.bytes, sample.tables, random, kind, what);
    if (kind == SCHEMA_TEXT) return testkit::flipDefinitionBit(sample.bytes, sample.definitions, random, what);
    if (kind == TRAILING_BYTES) return testkit::withTrailingBytes(sample.bytes, &random, what);
    if (kind == TABLE_NAME)
        return testkit::damageSomeSchema(sample.bytes, {FULL_TEXT, "ABPerson", "ABMultiValue"},
                                         {testkit::SchemaDamage::TableNameCase}, random, what);
    const std::string bytes = testkit::damageRecordValue(sample.bytes, sample.fullText, random, what);
    return bytes.empty() ? damage(sample, random, 0, what) : bytes;
}

// ---- the contacts pass, in a child ----

// Runs the contacts pass on `file` and writes the scan's JSON to `out`; exit status 1 when it
// reported a failure, else 0.
int recover(const std::string& file, unsigned threads, const std::string& scratch, const std::string& out) {
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});
    fs::create_directories(scratch);
    ScanReport report;
    ScanStop stop;
    BackupFileSets none;
    ScanContext context(none, report, stop);
    context.timing = ScanTiming::immediate();
    context.threads = threads;
    context.scratchDir = QString::fromStdString(scratch);
    ContactsPhotosSmsStage().scanAddressBookFile(context, QString::fromStdString(file));
    testkit::writeFile(out, ScanReport::jsonText(report.toJson()).toStdString());
    return report.session.failures.empty() ? 0 : 1;
}

// ---- the run ----

struct Counts {
    unsigned long long copies = 0, succeeded = 0, failed = 0, crashes = 0, hangs = 0;
    unsigned long long people = 0, missing = 0, silentMissing = 0, onlyDeleted = 0;
    unsigned long long copiesMissing = 0, copiesSilent = 0, copiesOnlyDeleted = 0;
    unsigned long long sound = 0, soundCalledDamaged = 0;
};

std::string line(const std::string& name, const Counts& c) {
    std::ostringstream out;
    out << name << ": copies " << c.copies << ", exit 0 " << c.succeeded << ", exit 1 " << c.failed << ", crashes "
        << c.crashes << ", hangs " << c.hangs << "; people SQLite reads " << c.people << ", missing " << c.missing
        << " (in " << c.copiesMissing << " copies; silent " << c.silentMissing << " in " << c.copiesSilent
        << "), shown only as deleted " << c.onlyDeleted << " (in " << c.copiesOnlyDeleted << " copies); sound copies "
        << c.sound << ", called damaged " << c.soundCalledDamaged << "\n";
    return out.str();
}

struct Job {
    int kind = 0;
    std::string what, file, out, scratch;
    testkit::LiveRows truth;
    bool sound = false;  // SQLite reads the copy whole and sound
};

int run(const toolargs::MutantArgs& settings) {
    fs::create_directories(settings.work + "/findings");
    const Sample sample = makeSample(settings.work);
    std::map<std::string, Counts> counts;
    std::map<unsigned long long, Job> jobs;
    auto prepare = [&](unsigned long long number) {
        Job& job = jobs[number];
        std::mt19937_64 random(settings.seed * 1000003ULL + number);
        job.kind = static_cast<int>(random() % KINDS);
        const std::string bytes = damage(sample, random, job.kind, job.what);
        job.file = settings.work + "/copy-" + std::to_string(number) + ".sqlitedb";
        job.out = job.file + ".json";
        job.scratch = settings.work + "/scratch-" + std::to_string(number);
        testkit::writeFile(job.file, bytes);
        job.truth = testkit::readLiveRows(testkit::CensusKind::AddressBook, job.file, "",
                                          settings.work + "/census-" + std::to_string(number), sample.rowids);
        if (job.kind == SCHEMA_TEXT && !job.truth.opened) job.truth = sample.live;
        // A copy cut short lost pages, free ones with deleted records: never a sound one.
        job.sound = bytes.size() >= sample.bytes.size() &&
                    testkit::soundCopy(job.file, "", sample.contents, settings.work + "/sound-" + std::to_string(number));
    };
    auto child = [&](unsigned long long number) {
        const Job& job = jobs[number];
        return recover(job.file, static_cast<unsigned>(settings.threads), job.scratch, job.out);
    };
    auto finish = [&](unsigned long long number, const testkit::MutantEnd& end) {
        Job& job = jobs[number];
        Counts& all = counts["all"];
        Counts& kind = counts[kindName(job.kind)];
        std::string finding = end.finding();
        testkit::CensusVerdict verdict;
        for (Counts* c : {&all, &kind}) {
            ++c->copies;
            c->sound += job.sound;
        }
        if (end.hung) {
            for (Counts* c : {&all, &kind}) ++c->hangs;
        } else if (end.crashed()) {
            for (Counts* c : {&all, &kind}) ++c->crashes;
        } else {
            const bool silent = end.recovered();
            for (Counts* c : {&all, &kind}) ++(silent ? c->succeeded : c->failed);
            std::string json;
            if (fs::exists(job.out)) json = testkit::readFile(job.out);
            verdict = testkit::judgeRows(job.truth, testkit::shownRows(json));
            const unsigned long long missing = verdict.missing.size(), onlyDeleted = verdict.onlyDeleted.size();
            for (Counts* c : {&all, &kind}) {
                c->people += job.truth.people.size();
                c->missing += missing;
                c->copiesMissing += missing > 0;
                c->silentMissing += silent ? missing : 0;
                c->copiesSilent += silent && missing > 0;
                c->onlyDeleted += onlyDeleted;
                c->copiesOnlyDeleted += onlyDeleted > 0;
            }
            if (missing + onlyDeleted > 0)
                finding = std::to_string(missing) + " people missing" + (silent ? " (exit 0)" : " (exit 1)") + ", " +
                          std::to_string(onlyDeleted) + " shown only as deleted";
            if (job.sound && end.failed()) {
                for (Counts* c : {&all, &kind}) ++c->soundCalledDamaged;
                const std::vector<testkit::ListedFailure> failures = testkit::listedFailures(json);
                finding += (finding.empty() ? "" : "; ") + std::string("a copy SQLite reads whole and sound called damaged") +
                           (failures.empty() ? std::string() : ": " + failures.front().reason);
            }
        }
        if (!finding.empty()) {
            const std::string name = settings.work + "/findings/copy-" + std::to_string(number);
            fs::copy_file(job.file, name + ".sqlitedb", fs::copy_options::overwrite_existing);
            std::ofstream note(name + ".txt");
            note << kindName(job.kind) << ": " << job.what << "\n" << finding << "\n";
            for (const std::string& person : verdict.missing) note << "missing: " << person << "\n";
            for (const std::string& person : verdict.onlyDeleted) note << "only deleted: " << person << "\n";
            if (fs::exists(job.out)) fs::copy_file(job.out, name + ".json", fs::copy_options::overwrite_existing);
            std::cout << "copy " << number << " (" << kindName(job.kind) << ": " << job.what << "): " << finding
                      << std::endl;
        }
        std::error_code ignored;
        fs::remove(job.file, ignored);
        fs::remove(job.out, ignored);
        fs::remove_all(job.scratch, ignored);
        jobs.erase(number);
    };
    testkit::MutantRunSettings run;
    run.copies = settings.copies;
    run.jobs = settings.jobs;
    run.timeoutSeconds = settings.timeout;
    testkit::runMutants(run, prepare, child, finish);
    std::ostringstream summary;
    summary << "seed " << settings.seed << ", threads " << settings.threads << "\n" << line("all", counts["all"]);
    for (int kind = 0; kind < KINDS; ++kind) summary << line("  " + kindName(kind), counts[kindName(kind)]);
    std::cout << summary.str();
    testkit::writeFile(settings.work + "/summary.txt", summary.str());
    const Counts& all = counts["all"];
    return all.crashes + all.hangs + all.missing + all.onlyDeleted + all.soundCalledDamaged == 0 ? 0 : 1;
}

} // namespace

int main(int argc, char** argv) { return toolargs::mutantMain(argc, argv, USAGE, "ab_mutants", run); }
