// A mutation run of the SMS recovery: makes damaged copies of the kit's sample sms.db (the one
// mkbackup writes into its sample backup) and counts, copy by copy, the live texts the
// recovery's result shows only as deleted.
//
//   sms_mutants [--copies N] [--seed S] [--jobs J] [--threads T] [--timeout SECONDS] WORK
//
// Each copy gets one seeded random damage: bits flipped anywhere, a field of the file's
// header, a cell pointer or a serial type of a record of the message table, a byte of one of
// its b-tree page headers, or the file cut short. Then, for that copy:
//   - the ground truth is what SQLite reads by rowid: every rowid "SELECT rowid FROM message"
//     lists (up to where it fails), and the text of each read alone by "SELECT text ... WHERE
//     rowid = ?"; a text SQLite reads this way is a live text;
//   - the SMS recovery runs in a child process of its own (T carving threads), which writes
//     every message of the result database with its origin;
//   - a live text is shown only as deleted when the result holds it as a carved message
//     (obtain way 2) and no live message (obtain way 1) with that text; it is missing when the
//     result does not hold it at all (or the recovery failed, exit 1).
// A child that ends by a signal, with another exit code, or runs past the time limit is a
// crash or a hang. The copies with findings are kept under WORK/findings with what was done to
// them; the summary (also in WORK/summary.txt) gives the counts in all and by kind of damage.
// The same seed gives the same copies.

#include "FileBytes.h"
#include "MutantArgs.h"
#include "MutantKit.h"
#include "SampleBackup.h"

#include <valtrix/base/Incident.h>
#include <valtrix/sms/SmsSeeker.h>
#include <valtrix/sql/ResultSet.h>
#include <valtrix/sql/SqliteAssistant.h>

#include <sqlite3.h>

#include <chrono>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

const char* const USAGE =
    "usage: sms_mutants [--copies N] [--seed S] [--jobs J] [--threads T] [--timeout SECONDS] WORK";

// ---- the ground truth ----

// The texts SQLite reads by rowid, non-empty ones.
std::set<std::string> liveTexts(const std::string& file) {
    std::set<std::string> texts;
    const testkit::CheckedDb checked(file, 60);
    sqlite3* db = checked.get();
    if (db == nullptr) return texts;
    std::vector<long long> rowids;
    sqlite3_stmt* list = nullptr;
    if (sqlite3_prepare_v2(db, "SELECT rowid FROM message", -1, &list, nullptr) == SQLITE_OK) {
        while (sqlite3_step(list) == SQLITE_ROW && rowids.size() < 10000000) rowids.push_back(sqlite3_column_int64(list, 0));
    }
    sqlite3_finalize(list);
    sqlite3_stmt* one = nullptr;
    if (sqlite3_prepare_v2(db, "SELECT text FROM message WHERE rowid = ?1", -1, &one, nullptr) == SQLITE_OK) {
        for (long long rowid : rowids) {
            sqlite3_reset(one);
            sqlite3_bind_int64(one, 1, rowid);
            if (sqlite3_step(one) != SQLITE_ROW || sqlite3_column_type(one, 0) != SQLITE_TEXT) continue;
            const unsigned char* text = sqlite3_column_text(one, 0);
            const int length = sqlite3_column_bytes(one, 0);
            if (text && length > 0) texts.insert(std::string(reinterpret_cast<const char*>(text), static_cast<std::size_t>(length)));
        }
    }
    sqlite3_finalize(one);
    return texts;
}

// ---- the recovery, in a child ----

// Runs the recovery of `file` and writes "<obtain way> <text in hex>" a message to `out`;
// gives exit status 0 when it succeeded, 1 when it failed.
int recover(const std::string& file, unsigned threads, const std::string& out) {
    tarvo::sqlite::isms::SmsSeeker seeker(file, "", nullptr);
    tarvo::common::Incident incident;
    seeker.seek(threads, incident);
    std::ofstream lines(out);
    if (incident.succeeded()) {
        tarvo::sqlite::baseapi::ResultSet rows;
        tarvo::common::Incident read;
        tarvo::sqlite::baseapi::SqliteAssistant::query(
            seeker.getTargetDb(), 0, "SELECT obtainWay, content FROM ISMS_Message WHERE content IS NOT NULL", rows, read);
        for (unsigned i = 0; i < rows.getRowsNum(); ++i) {
            const auto way = rows.getValue(i, 0u);
            const auto text = rows.getValue(i, 1u);
            if (way->isInteger() && text->isText()) lines << way->getIntegerValue() << " " << testkit::hexText(text->getTextValue()) << "\n";
        }
    }
    lines.close();
    seeker.reset();
    return incident.succeeded() ? 0 : 1;
}

// ---- the run ----

struct Counts {
    unsigned long long copies = 0, succeeded = 0, failed = 0, crashes = 0, hangs = 0;
    unsigned long long copiesOnlyDeleted = 0, textsOnlyDeleted = 0, copiesMissing = 0, textsMissing = 0;
    unsigned long long liveTexts = 0;
};

std::string line(const std::string& name, const Counts& c) {
    std::ostringstream out;
    out << name << ": copies " << c.copies << ", recovered " << c.succeeded << ", failed " << c.failed << ", crashes "
        << c.crashes << ", hangs " << c.hangs << "; live texts " << c.liveTexts << ", shown only as deleted "
        << c.textsOnlyDeleted << " (in " << c.copiesOnlyDeleted << " copies), missing " << c.textsMissing << " (in "
        << c.copiesMissing << " copies)\n";
    return out.str();
}

struct Job {
    int kind = 0;
    std::string what, file, out;
    std::set<std::string> truth;
};

int run(const toolargs::MutantArgs& settings) {
    fs::create_directories(settings.work + "/findings");
    std::string sample;
    testkit::MutationPages pages;
    {
        sample = testkit::sampleFile("Library/SMS/sms.db", "sms.db");
        const std::string intact = settings.work + "/intact.db";
        testkit::writeFile(intact, sample);
        pages = testkit::mutationPages(intact, {"message"});
    }
    std::map<std::string, Counts> counts;
    std::map<unsigned long long, Job> jobs;
    auto prepare = [&](unsigned long long number) {
        Job& job = jobs[number];
        std::mt19937_64 random(settings.seed * 1000003ULL + number);
        job.kind = static_cast<int>(random() % testkit::FILE_MUTATIONS);
        const std::string bytes = testkit::mutateFile(sample, pages, random, job.kind, job.what);
        job.file = settings.work + "/copy-" + std::to_string(number) + ".db";
        job.out = job.file + ".result";
        testkit::writeFile(job.file, bytes);
        job.truth = liveTexts(job.file);
    };
    auto child = [&](unsigned long long number) {
        return recover(jobs[number].file, static_cast<unsigned>(settings.threads), jobs[number].out);
    };
    auto finish = [&](unsigned long long number, const testkit::MutantEnd& end) {
        Job& job = jobs[number];
        Counts& all = counts["all"];
        Counts& kind = counts[testkit::fileMutationName(job.kind)];
        std::string finding = end.finding();
        unsigned long long onlyDeleted = 0, missing = 0;
        for (Counts* c : {&all, &kind}) ++c->copies;
        if (end.hung) {
            for (Counts* c : {&all, &kind}) ++c->hangs;
        } else if (end.crashed()) {
            for (Counts* c : {&all, &kind}) ++c->crashes;
        } else {
            for (Counts* c : {&all, &kind}) ++(end.recovered() ? c->succeeded : c->failed);
            std::set<std::string> live, carved;
            std::ifstream in(job.out);
            std::string way, text;
            while (in >> way >> text) (way == "1" ? live : carved).insert(testkit::unhexText(text));
            std::string example;
            for (const std::string& t : job.truth) {
                if (live.count(t)) continue;
                if (carved.count(t)) {
                    ++onlyDeleted;
                    if (example.empty()) example = t.substr(0, 40);
                } else {
                    ++missing;
                }
            }
            for (Counts* c : {&all, &kind}) {
                c->liveTexts += job.truth.size();
                c->textsOnlyDeleted += onlyDeleted;
                c->copiesOnlyDeleted += onlyDeleted > 0;
                c->textsMissing += missing;
                c->copiesMissing += missing > 0;
            }
            if (onlyDeleted > 0)
                finding = std::to_string(onlyDeleted) + " live texts shown only as deleted, e.g. \"" + example + "\"";
        }
        if (!finding.empty() || missing > 0) {
            const std::string name = settings.work + "/findings/copy-" + std::to_string(number);
            fs::copy_file(job.file, name + ".db", fs::copy_options::overwrite_existing);
            std::ofstream note(name + ".txt");
            note << job.what << "\n" << (finding.empty() ? "" : finding + "\n") << missing << " live texts missing\n";
            if (!finding.empty()) std::cout << "copy " << number << " (" << job.what << "): " << finding << std::endl;
        }
        std::error_code ignored;
        fs::remove(job.file, ignored);
        fs::remove(job.out, ignored);
        jobs.erase(number);
    };
    testkit::MutantRunSettings run;
    run.copies = settings.copies;
    run.jobs = settings.jobs;
    run.timeoutSeconds = settings.timeout;
    testkit::runMutants(run, prepare, child, finish);
    std::ostringstream summary;
    summary << line("all", counts["all"]);
    for (int kind = 0; kind < testkit::FILE_MUTATIONS; ++kind)
        summary << line(std::string("  ") + testkit::fileMutationName(kind), counts[testkit::fileMutationName(kind)]);
    std::cout << summary.str();
    testkit::writeFile(settings.work + "/summary.txt", summary.str());
    const Counts& all = counts["all"];
    return all.crashes + all.hangs + all.textsOnlyDeleted == 0 ? 0 : 1;
}

} // namespace

int main(int argc, char** argv) { return toolargs::mutantMain(argc, argv, USAGE, "sms_mutants", run); }
