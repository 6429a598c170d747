// A mutation run of the SMS recovery: makes damaged copies of the kit's sample sms.db (the one
// mkbackup writes into its sample backup) and counts, copy by copy, the live texts the
// recovery's result shows only as deleted.
//
//   sms_mutants [--copies N] [--seed S] [--jobs J] [--threads T] [--timeout SECONDS] WORK
//
// Each copy gets one seeded random damage: the six of the mutation kit (MutantKit.h) aimed at
// the message table's b-tree (bits flipped anywhere, a field of the file's header, a cell
// pointer or a serial type of a record, a byte of one of its b-tree page headers, the file cut
// short), or
//   6 schema text     one byte of the schema row of message, handle, chat or chat_message_join
//                     (testkit::damageSomeSchema): the first "(" of its CREATE text made "[",
//                     CREATE made CREATX, or a letter of its tbl_name changed in case
//   7 trailing bytes  1 to 512 random bytes past the last page (testkit::withTrailingBytes)
// Then, for that copy:
//   - the ground truth is what SQLite reads by rowid: every rowid "SELECT rowid FROM message"
//     lists (up to where it fails), and the text of each read alone by "SELECT text ... WHERE
//     rowid = ?"; a text SQLite reads this way is a live text. A schema text damage SQLite
//     refuses leaves every page of the rows: its truth is the intact sample's texts;
//   - the SMS recovery runs in a child process of its own (T carving threads), which writes
//     every message of the result database with its origin, and what it read only in part;
//   - a live text is shown only as deleted when the result holds it as a carved message
//     (obtain way 2) and no live message (obtain way 1) with that text; it is missing when the
//     result does not hold it at all (or the recovery failed, exit 1). A loss is silent when
//     the recovery succeeded and read nothing only in part (the scan reports either);
//   - a copy SQLite reads whole and sound (testkit::SoundCopy: its integrity check "ok", every
//     table read as from the intact sample: bytes past the last page, a schema byte SQLite does
//     not mind) is called damaged when the recovery failed or read something only in part.
// A child that ends by a signal, with another exit code, or runs past the time limit is a
// crash or a hang. The copies with findings are kept under WORK/findings with what was done to
// them; the summary (also in WORK/summary.txt) gives the counts in all and by kind of damage.
// The same seed gives the same copies. Exit 0 when no copy crashed, hung, lost a text silently,
// showed one only as deleted or was a sound file called damaged.

#include "FileBytes.h"
#include "FileDamageKit.h"
#include "MutantArgs.h"
#include "MutantKit.h"
#include "SampleBackup.h"
#include "SchemaDamageChoice.h"
#include "SoundCopy.h"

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

const int KINDS = testkit::FILE_MUTATIONS + 2;
const int SCHEMA_TEXT = testkit::FILE_MUTATIONS;
const int TRAILING_BYTES = testkit::FILE_MUTATIONS + 1;

const char* kindName(int kind) {
    if (kind == SCHEMA_TEXT) return "schema text";
    if (kind == TRAILING_BYTES) return "trailing bytes";
    return testkit::fileMutationName(kind);
}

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

// ---- the sample and its damage ----

struct Sample {
    std::string bytes;
    testkit::MutationPages pages;          // the message table's
    testkit::TableContents contents;       // every table as SQLite reads the intact file
    std::set<std::string> texts;           // its live texts
};

Sample makeSample(const std::string& work) {
    Sample sample;
    sample.bytes = testkit::sampleFile("Library/SMS/sms.db", "sms.db");
    const std::string intact = work + "/intact.db";
    testkit::writeFile(intact, sample.bytes);
    sample.pages = testkit::mutationPages(intact, {"message"});
    sample.contents = testkit::tableContents(intact, "", work + "/contents-intact");
    sample.texts = liveTexts(intact);
    if (sample.texts.empty()) throw std::runtime_error("the sample's sms.db holds no text");
    return sample;
}

std::string damage(const Sample& sample, std::mt19937_64& random, int kind, std::string& what) {
    if (kind < testkit::FILE_MUTATIONS) return testkit::mutateFile(sample.bytes, sample.pages, random, kind, what);
    // The tables the recovery joins.
    if (kind == SCHEMA_TEXT)
        return testkit::damageSomeSchema(sample.bytes, {"chat", "chat_message_join", "handle", "message"},
                                         testkit::schemaDamages(), random, what);
    return testkit::withTrailingBytes(sample.bytes, &random, what);
}

// ---- the recovery, in a child ----

// Runs the recovery of `file` and writes "<obtain way> <text in hex>" a message and "X <part in
// hex>" a part read only in part to `out`; gives exit status 0 when it succeeded, 1 when it
// failed.
int recover(const std::string& file, unsigned threads, const std::string& out) {
    tarvo::sqlite::isms::SmsSeeker seeker(file, "", nullptr);
    tarvo::common::Incident incident;
    seeker.seek(threads, incident);
    std::ofstream lines(out);
    for (const std::string& part : seeker.getPartialFailures()) lines << "X " << testkit::hexText(part.empty() ? std::string("?") : part) << "\n";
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
    unsigned long long liveTexts = 0, textsSilent = 0, copiesSilent = 0, sound = 0, soundCalledDamaged = 0;
};

std::string line(const std::string& name, const Counts& c) {
    std::ostringstream out;
    out << name << ": copies " << c.copies << ", recovered " << c.succeeded << ", failed " << c.failed << ", crashes "
        << c.crashes << ", hangs " << c.hangs << "; live texts " << c.liveTexts << ", shown only as deleted "
        << c.textsOnlyDeleted << " (in " << c.copiesOnlyDeleted << " copies), missing " << c.textsMissing << " (in "
        << c.copiesMissing << " copies), lost without a failure reported " << c.textsSilent << " (in " << c.copiesSilent
        << " copies); sound copies " << c.sound << ", called damaged " << c.soundCalledDamaged << "\n";
    return out.str();
}

struct Job {
    int kind = 0;
    std::string what, file, out;
    std::set<std::string> truth;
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
        job.file = settings.work + "/copy-" + std::to_string(number) + ".db";
        job.out = job.file + ".result";
        testkit::writeFile(job.file, bytes);
        job.truth = liveTexts(job.file);
        if (job.kind == SCHEMA_TEXT && !testkit::schemaReadable(job.file)) job.truth = sample.texts;
        // A copy cut short lost pages, free ones with deleted records: never a sound one.
        job.sound = bytes.size() >= sample.bytes.size() &&
                    testkit::soundCopy(job.file, "", sample.contents, settings.work + "/sound-" + std::to_string(number));
    };
    auto child = [&](unsigned long long number) {
        return recover(jobs[number].file, static_cast<unsigned>(settings.threads), jobs[number].out);
    };
    auto finish = [&](unsigned long long number, const testkit::MutantEnd& end) {
        Job& job = jobs[number];
        Counts& all = counts["all"];
        Counts& kind = counts[kindName(job.kind)];
        std::string finding = end.finding();
        unsigned long long onlyDeleted = 0, missing = 0;
        bool silent = false, calledDamaged = false;
        for (Counts* c : {&all, &kind}) {
            ++c->copies;
            c->sound += job.sound;
        }
        if (end.hung) {
            for (Counts* c : {&all, &kind}) ++c->hangs;
        } else if (end.crashed()) {
            for (Counts* c : {&all, &kind}) ++c->crashes;
        } else {
            for (Counts* c : {&all, &kind}) ++(end.recovered() ? c->succeeded : c->failed);
            std::set<std::string> live, carved;
            std::vector<std::string> partial;
            std::ifstream in(job.out);
            for (std::string line; std::getline(in, line);) {
                const std::vector<std::string> fields = testkit::lineFields(line);
                if (fields.size() != 2) continue;
                const std::string& way = fields[0];
                const std::string text = testkit::unhexText(fields[1]);
                if (way == "X") partial.push_back(text);
                else (way == "1" ? live : carved).insert(text);
            }
            const bool reported = end.failed() || !partial.empty();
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
            silent = !reported && onlyDeleted + missing > 0;
            calledDamaged = job.sound && reported;
            for (Counts* c : {&all, &kind}) {
                c->textsSilent += silent ? onlyDeleted + missing : 0;
                c->copiesSilent += silent;
                c->soundCalledDamaged += calledDamaged;
            }
            if (onlyDeleted > 0)
                finding = std::to_string(onlyDeleted) + " live texts shown only as deleted, e.g. \"" + example + "\"";
            if (silent)
                finding += (finding.empty() ? "" : "; ") + std::to_string(onlyDeleted + missing) +
                           " live texts lost without a failure reported";
            if (calledDamaged)
                finding += (finding.empty() ? "" : "; ") +
                           std::string("a copy SQLite reads whole and sound called damaged") +
                           (partial.empty() ? std::string(" (the recovery failed)") : ": read in part: " + partial.front());
        }
        if (!finding.empty() || missing > 0) {
            const std::string name = settings.work + "/findings/copy-" + std::to_string(number);
            fs::copy_file(job.file, name + ".db", fs::copy_options::overwrite_existing);
            std::ofstream note(name + ".txt");
            note << kindName(job.kind) << ": " << job.what << "\n"
                 << (finding.empty() ? "" : finding + "\n") << missing << " live texts missing\n";
            if (!finding.empty())
                std::cout << "copy " << number << " (" << kindName(job.kind) << ": " << job.what << "): " << finding
                          << std::endl;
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
    summary << "seed " << settings.seed << ", threads " << settings.threads << "\n" << line("all", counts["all"]);
    for (int kind = 0; kind < KINDS; ++kind) summary << line(std::string("  ") + kindName(kind), counts[kindName(kind)]);
    std::cout << summary.str();
    testkit::writeFile(settings.work + "/summary.txt", summary.str());
    const Counts& all = counts["all"];
    return all.crashes + all.hangs + all.textsOnlyDeleted + all.textsSilent + all.soundCalledDamaged == 0 ? 0 : 1;
}

} // namespace

int main(int argc, char** argv) { return toolargs::mutantMain(argc, argv, USAGE, "sms_mutants", run); }
