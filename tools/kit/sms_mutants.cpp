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

#include "DamagedDbKit.h"
#include "format/PageBytes.h"
#include "FileBytes.h"
#include "SampleBackup.h"
#include "../ToolArgs.h"

#include <valtrix/base/Incident.h>
#include <valtrix/sms/SmsSeeker.h>
#include <valtrix/sql/ResultSet.h>
#include <valtrix/sql/SqliteAssistant.h>

#include <sqlite3.h>

#include <signal.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;

namespace {

const char* const USAGE =
    "usage: sms_mutants [--copies N] [--seed S] [--jobs J] [--threads T] [--timeout SECONDS] WORK";

const char* const KIND_NAMES[] = {"flipped bits", "header field", "cell pointer", "serial type", "page header",
                                  "cut short"};
const int KINDS = 6;

// ---- damages ----

using Bytes = std::string;

const unsigned char* at(const Bytes& bytes, std::size_t offset) {
    return reinterpret_cast<const unsigned char*>(bytes.data()) + offset;
}

const unsigned char INTERESTING[] = {0x00, 0x01, 0x02, 0x05, 0x0A, 0x0D, 0x20, 0x40, 0x7F, 0x80, 0xC8, 0xFF};

struct Sample {
    Bytes bytes;
    testkit::TableBtreePages message;  // the message table's pages in the intact file
};

std::string damage(const Sample& sample, std::mt19937_64& random, int kind, std::string& what) {
    Bytes bytes = sample.bytes;
    const auto pick = [&random](std::size_t n) { return n == 0 ? 0 : static_cast<std::size_t>(random() % n); };
    const unsigned pageSize = sample.message.pageSize;
    const std::vector<unsigned>& leaves = sample.message.leaves;
    auto pageStart = [pageSize](unsigned page) { return static_cast<std::size_t>(page - 1) * pageSize; };
    auto header = [&](unsigned page) { return pageStart(page) + (page == 1 ? 100 : 0); };
    // A cell of a leaf of the message table; false when the leaf picked has none.
    auto pickCell = [&](unsigned& leaf, unsigned& cell) {
        leaf = leaves[pick(leaves.size())];
        const unsigned cells = tarvo::sqlite::PageBytes::bigEndian16(at(bytes, header(leaf) + 3));
        cell = static_cast<unsigned>(pick(cells));
        return cells > 0;
    };
    std::ostringstream note;
    switch (kind) {
    case 0: {
        const std::size_t flips = 1 + pick(8);
        note << "flip " << flips << " bits:";
        for (std::size_t i = 0; i < flips; ++i) {
            const std::size_t at = pick(bytes.size());
            const unsigned bit = static_cast<unsigned>(pick(8));
            bytes[at] = static_cast<char>(bytes[at] ^ (1u << bit));
            note << " " << at << "." << bit;
        }
        break;
    }
    case 1: {
        // The fields from the page size to the end of the header's numbers; the reserved
        // bytes (offset 20) as often as all the others together.
        const std::size_t at = pick(2) ? 20 : 16 + pick(84);
        const unsigned char value = pick(3) ? INTERESTING[pick(sizeof INTERESTING)] : static_cast<unsigned char>(random());
        note << "header byte " << at << " set to " << static_cast<unsigned>(value);
        bytes[at] = static_cast<char>(value);
        break;
    }
    case 2: {
        unsigned leaf = 0, cell = 0;
        if (!pickCell(leaf, cell)) return damage(sample, random, 0, what);
        const std::size_t pointer = header(leaf) + 8 + 2 * cell;
        const unsigned old = tarvo::sqlite::PageBytes::bigEndian16(at(bytes, pointer));
        const unsigned value = pick(2) ? (old + static_cast<unsigned>(pick(16)) - 8) & 0xFFFF
                                       : static_cast<unsigned>(pick(pageSize + 64));
        note << "cell pointer " << cell << " of leaf " << leaf << ": " << old << " -> " << value;
        bytes[pointer] = static_cast<char>(value >> 8);
        bytes[pointer + 1] = static_cast<char>(value);
        break;
    }
    case 3: {
        unsigned leaf = 0, cell = 0;
        if (!pickCell(leaf, cell)) return damage(sample, random, 0, what);
        const unsigned start = tarvo::sqlite::PageBytes::bigEndian16(at(bytes, header(leaf) + 8 + 2 * cell));
        const unsigned char* page = at(bytes, pageStart(leaf));
        // Payload size, rowid, then the header's size: the serial types follow.
        unsigned long long value = 0, headerSize = 0;
        unsigned a = 0, b = 0, c = 0;
        if (!tarvo::sqlite::PageBytes::varint(page, start, pageSize, value, a) ||
            !tarvo::sqlite::PageBytes::varint(page, start + a, pageSize, value, b) ||
            !tarvo::sqlite::PageBytes::varint(page, start + a + b, pageSize, headerSize, c) || headerSize <= c ||
            start + a + b + headerSize > pageSize)
            return damage(sample, random, 0, what);
        const std::size_t type = pageStart(leaf) + start + a + b + c + pick(headerSize - c);
        const unsigned char set =
            pick(2) ? INTERESTING[pick(sizeof INTERESTING)] : static_cast<unsigned char>(random() & 0x7F);
        note << "serial type byte " << type - pageStart(leaf) - start << " of cell " << cell << " of leaf " << leaf
             << ": " << static_cast<unsigned>(static_cast<unsigned char>(bytes[type])) << " -> "
             << static_cast<unsigned>(set);
        bytes[type] = static_cast<char>(set);
        break;
    }
    case 4: {
        std::vector<unsigned> pages = leaves;
        pages.insert(pages.end(), sample.message.interiors.begin(), sample.message.interiors.end());
        const unsigned page = pages[pick(pages.size())];
        const std::size_t at = header(page) + pick(8);
        const unsigned char value = static_cast<unsigned char>(random());
        note << "page header byte " << at - header(page) << " of page " << page << " set to "
             << static_cast<unsigned>(value);
        bytes[at] = static_cast<char>(value);
        break;
    }
    default: {
        const std::size_t size = pick(2) ? pick(bytes.size() / pageSize) * pageSize : pick(bytes.size());
        note << "cut to " << size << " bytes";
        bytes.resize(size);
        break;
    }
    }
    what = note.str();
    return bytes;
}

// ---- the ground truth ----

int onCheckProgress(void* deadline) {
    return std::chrono::steady_clock::now() > *static_cast<std::chrono::steady_clock::time_point*>(deadline);
}

// The texts SQLite reads by rowid, non-empty ones.
std::set<std::string> liveTexts(const std::string& file) {
    std::set<std::string> texts;
    sqlite3* db = nullptr;
    const std::string uri = "file:" + fs::absolute(file).string() + "?mode=ro&immutable=1";
    if (sqlite3_open_v2(uri.c_str(), &db, SQLITE_OPEN_READONLY | SQLITE_OPEN_URI, nullptr) != SQLITE_OK) {
        sqlite3_close(db);
        return texts;
    }
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    sqlite3_progress_handler(db, 1000, onCheckProgress, &deadline);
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
    sqlite3_close(db);
    return texts;
}

// ---- the recovery, in a child ----

std::string hex(const std::string& text) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (unsigned char c : text) {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

std::string unhex(const std::string& text) {
    std::string out;
    for (std::size_t i = 0; i + 1 < text.size(); i += 2) out += static_cast<char>(std::stoi(text.substr(i, 2), nullptr, 16));
    return out;
}

// Runs the recovery of `file` and writes "<obtain way> <text in hex>" a message to `out`;
// exit status 0 when it succeeded, 1 when it failed.
[[noreturn]] void recover(const std::string& file, unsigned threads, const std::string& out) {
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
            if (way->isInteger() && text->isText()) lines << way->getIntegerValue() << " " << hex(text->getTextValue()) << "\n";
        }
    }
    lines.close();
    seeker.reset();
    std::_Exit(incident.succeeded() ? 0 : 1);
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

struct Settings {
    unsigned long long copies = 900, seed = 1, jobs = 3, threads = 3, timeout = 300;
    std::string work;
};

struct Running {
    unsigned long long number = 0;
    int kind = 0;
    std::string what, file, out;
    std::set<std::string> truth;
    std::chrono::steady_clock::time_point deadline;
};

int run(const Settings& settings) {
    fs::create_directories(settings.work + "/findings");
    Sample sample;
    {
        const testkit::SampleBackup backup = testkit::makeSampleBackup(testkit::SampleBackupOptions());
        for (const testkit::BackupEntry& entry : backup.entries)
            if (entry.relativePath == "Library/SMS/sms.db") sample.bytes = entry.content;
        if (sample.bytes.empty()) throw std::runtime_error("the sample has no sms.db");
        const std::string intact = settings.work + "/intact.db";
        testkit::writeFile(intact, sample.bytes);
        sample.message = testkit::tableBtreePages(intact, "message");
    }
    std::map<std::string, Counts> counts;
    std::map<pid_t, Running> children;
    unsigned long long next = 0;
    auto finish = [&](Running& job, int status, bool hang) {
        Counts& all = counts["all"];
        Counts& kind = counts[KIND_NAMES[job.kind]];
        std::string finding;
        unsigned long long onlyDeleted = 0, missing = 0;
        for (Counts* c : {&all, &kind}) ++c->copies;
        if (hang) {
            finding = "hang";
            for (Counts* c : {&all, &kind}) ++c->hangs;
        } else if (!WIFEXITED(status) || (WEXITSTATUS(status) != 0 && WEXITSTATUS(status) != 1)) {
            finding = WIFSIGNALED(status) ? "signal " + std::to_string(WTERMSIG(status))
                                          : "exit " + std::to_string(WEXITSTATUS(status));
            for (Counts* c : {&all, &kind}) ++c->crashes;
        } else {
            const bool succeeded = WEXITSTATUS(status) == 0;
            for (Counts* c : {&all, &kind}) ++(succeeded ? c->succeeded : c->failed);
            std::set<std::string> live, carved;
            std::ifstream in(job.out);
            std::string way, text;
            while (in >> way >> text) (way == "1" ? live : carved).insert(unhex(text));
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
            const std::string name = settings.work + "/findings/copy-" + std::to_string(job.number);
            fs::copy_file(job.file, name + ".db", fs::copy_options::overwrite_existing);
            std::ofstream note(name + ".txt");
            note << job.what << "\n" << (finding.empty() ? "" : finding + "\n") << missing << " live texts missing\n";
            if (!finding.empty()) std::cout << "copy " << job.number << " (" << job.what << "): " << finding << std::endl;
        }
        std::error_code ignored;
        fs::remove(job.file, ignored);
        fs::remove(job.out, ignored);
    };
    while (next < settings.copies || !children.empty()) {
        while (next < settings.copies && children.size() < settings.jobs) {
            Running job;
            job.number = next++;
            std::mt19937_64 random(settings.seed * 1000003ULL + job.number);
            job.kind = static_cast<int>(random() % KINDS);
            const std::string bytes = damage(sample, random, job.kind, job.what);
            job.file = settings.work + "/copy-" + std::to_string(job.number) + ".db";
            job.out = job.file + ".result";
            testkit::writeFile(job.file, bytes);
            job.truth = liveTexts(job.file);
            job.deadline = std::chrono::steady_clock::now() + std::chrono::seconds(settings.timeout);
            std::cout.flush();
            const pid_t child = fork();
            if (child < 0) throw std::runtime_error("cannot fork");
            if (child == 0) recover(job.file, static_cast<unsigned>(settings.threads), job.out);
            children[child] = job;
        }
        int status = 0;
        const pid_t done = waitpid(-1, &status, WNOHANG);
        if (done > 0 && children.count(done)) {
            finish(children[done], status, false);
            children.erase(done);
            continue;
        }
        const auto now = std::chrono::steady_clock::now();
        for (auto it = children.begin(); it != children.end();) {
            if (now > it->second.deadline) {
                kill(it->first, SIGKILL);
                waitpid(it->first, &status, 0);
                finish(it->second, status, true);
                it = children.erase(it);
            } else {
                ++it;
            }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    std::ostringstream summary;
    summary << line("all", counts["all"]);
    for (const char* kind : KIND_NAMES) summary << line(std::string("  ") + kind, counts[kind]);
    std::cout << summary.str();
    testkit::writeFile(settings.work + "/summary.txt", summary.str());
    const Counts& all = counts["all"];
    return all.crashes + all.hangs + all.textsOnlyDeleted == 0 ? 0 : 1;
}

} // namespace

int main(int argc, char** argv) {
    Settings settings;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const bool hasValue = i + 1 < argc;
        if (arg == "--copies" && hasValue) {
            if (!toolargs::number(argv[++i], 1, 1000000, settings.copies))
                return toolargs::refuse(USAGE, "--copies takes a whole number from 1 to 1000000");
        } else if (arg == "--seed" && hasValue) {
            if (!toolargs::number(argv[++i], 0, ~0ULL, settings.seed)) return toolargs::refuse(USAGE, "--seed takes a whole number");
        } else if (arg == "--jobs" && hasValue) {
            if (!toolargs::number(argv[++i], 1, 64, settings.jobs))
                return toolargs::refuse(USAGE, "--jobs takes a whole number from 1 to 64");
        } else if (arg == "--threads" && hasValue) {
            if (!toolargs::number(argv[++i], 1, 64, settings.threads))
                return toolargs::refuse(USAGE, "--threads takes a whole number from 1 to 64");
        } else if (arg == "--timeout" && hasValue) {
            if (!toolargs::number(argv[++i], 1, 86400, settings.timeout))
                return toolargs::refuse(USAGE, "--timeout takes a number of seconds from 1 to 86400");
        } else if (!arg.empty() && arg[0] != '-' && settings.work.empty()) {
            settings.work = arg;
        } else {
            return toolargs::refuse(USAGE, "unexpected argument: " + arg);
        }
    }
    if (settings.work.empty()) return toolargs::refuse(USAGE, "");
    std::error_code ec;
    if (fs::exists(settings.work, ec) && !fs::is_empty(settings.work, ec))
        return toolargs::refuse(USAGE, "WORK must be a new or empty folder");
    settings.work = fs::absolute(settings.work).string();
    try {
        return run(settings);
    } catch (const std::exception& e) {
        std::cerr << "sms_mutants: " << e.what() << "\n";
        return 2;
    }
}
