// The address book of a heavy user, scanned end to end: backups that hold only an address book
// of N live people (names, a company or job title for some, one or two phone numbers and for
// some an e-mail address in ABMultiValue, every spelling of them in the full-text table), and
// a tenth as many people deleted, scanned by tesvolo_scan and, with --base, by another build of
// it on the same backups, the runs of the two alternated. For each book: the median time and
// the highest peak resident memory of each build, and the new build's over the base's.
//
//   people_bench [--people 2036,45003] [--rounds N] [--threads N] [--tool TESVOLO_SCAN]
//                [--base TESVOLO_SCAN] [--dir PATH] [--keep 1] [--log 1]
//
// With --log 1 the book is kept in WAL mode and closed without a checkpoint: its last pages
// (the deletions among them) stay in its write-ahead log, stored beside it in the backup.
//
// Inputs are generated under PATH (default: the temporary folder) and removed at the end, unless
// --keep 1 leaves them (PATH/people_bench/book-N) for a profiler.

#include "BenchChild.h"

#include "AddressBookFixture.h"
#include "BackupFixture.h"
#include "FileBytes.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

const char* const HOME = "HomeDomain";
const char* const BOOK = "Library/AddressBook/AddressBook.sqlitedb";

// `live` people, then a tenth as many deleted again, in one transaction each.
void buildAddressBook(const std::string& path, unsigned long long live, bool logged) {
    const char* const givens[] = {"Wei", "Na", "Jun", "Emma", "Lucas", "\xE4\xBC\x9F", "\xE5\xA8\x9C", "\xE5\x86\x9B"};
    const char* const families[] = {"Zhang", "Li", "Wang", "Smith", "\xE5\xBC\xA0", "\xE6\x9D\x8E", "\xE7\x8E\x8B"};
    testkit::SqliteOptions options;
    options.pageSize = 4096;
    if (logged) {
        options.journalMode = "WAL";
        options.keepWal = true;
    }
    testkit::AddressBookFixture book(path, options);
    const unsigned long long deleted = live / 10;
    book.db().exec("BEGIN");
    for (unsigned long long i = 0; i < live + deleted; ++i) {
        testkit::AbContact c;
        c.first = std::string(givens[i % 8]) + (i % 5 == 0 ? std::to_string(i % 100) : "");
        c.last = families[(i / 8) % 7];
        if (i % 3 == 0) c.organization = "Company " + std::to_string(i % 997);
        if (i % 5 == 0) c.jobTitle = "Engineer";
        if (i % 10 == 0) c.note = std::string(60 + i % 200, 'n');
        std::string spellings;
        for (unsigned long long k = 0; k < (i % 4 == 0 ? 2u : 1u); ++k) {
            const std::string n = std::to_string(13000000000ULL + (i * 7919ULL + k * 104729ULL) % 1000000000ULL);
            const std::string typed = n.substr(0, 3) + " " + n.substr(3, 4) + " " + n.substr(7);
            c.phoneValues.push_back(typed);
            spellings += (spellings.empty() ? "" : " ") + typed + " " + n + " +86" + n + " 86" + n;
        }
        c.phone = spellings;
        if (i % 5 < 2) {
            c.email = "person" + std::to_string(i) + "@example.com";
            c.emailValues = {*c.email};
        }
        book.add(c);
    }
    book.db().exec("COMMIT");
    book.db().exec("BEGIN");
    for (unsigned long long docid = live + 1; docid <= live + deleted; ++docid) book.remove(static_cast<long long>(docid));
    book.db().exec("COMMIT");
    book.close();
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n == 0 ? 0 : n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

struct Figures {
    std::vector<double> ms;
    long peakKib = 0;
    int status = 0;
};

void print(const char* name, const Figures& f) {
    std::printf("    %-6s median %9.1f ms (of %zu)  peak %6.1f MiB  exit %d\n", name, median(f.ms), f.ms.size(),
                f.peakKib / 1024.0, f.status);
}

} // namespace

int main(int argc, char** argv) {
    std::vector<unsigned long long> counts = {2036, 45003};
    int rounds = 5;
    unsigned threads = 2;
    bool keep = false, logged = false;
    std::string root = (fs::temp_directory_path() / "people_bench").string();
    std::string tool = TESVOLO_SCAN_TOOL, base;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string option = argv[i], value = argv[i + 1];
        if (option == "--people") counts = bench::parseList(value);
        else if (option == "--rounds") rounds = std::max(1, std::stoi(value));
        else if (option == "--threads") threads = static_cast<unsigned>(std::max(1, std::stoi(value)));
        else if (option == "--tool") tool = value;
        else if (option == "--base") base = value;
        else if (option == "--dir") root = value + "/people_bench";
        else if (option == "--keep") keep = value != "0";
        else if (option == "--log") logged = value != "0";
        else counts.clear();
    }
    if (counts.empty() || argc % 2 == 0) {
        std::cerr << "usage: people_bench [--people N,...] [--rounds N] [--threads N] [--tool TESVOLO_SCAN]"
                     " [--base TESVOLO_SCAN] [--dir PATH] [--keep 1] [--log 1]\n";
        return 2;
    }
    fs::remove_all(root);
    fs::create_directories(root);
    std::printf("tesvolo_scan, %u threads, %d rounds%s\n", threads, rounds, base.empty() ? "" : ", alternated with the base");
    for (unsigned long long people : counts) {
        const std::string book = root + "/AddressBook-" + std::to_string(people) + ".sqlitedb";
        const std::string backup = root + "/book-" + std::to_string(people);
        bench::inChild([&] {
            buildAddressBook(book, people, logged);
            testkit::BackupFixture fixture(backup);
            if (logged) fixture.addDatabaseFrom(HOME, BOOK, book);
            else fixture.addFile(HOME, BOOK, testkit::readFile(book));
            fixture.write();
        });
        std::error_code noLog;
        const auto logBytes = fs::file_size(book + "-wal", noLog);
        if (noLog) std::printf("  %llu live people, %.1f MiB\n", people, fs::file_size(book) / 1048576.0);
        else
            std::printf("  %llu live people, %.1f MiB, its log %.1f MiB\n", people, fs::file_size(book) / 1048576.0,
                        logBytes / 1048576.0);
        Figures mine, theirs;
        for (int round = 0; round < rounds; ++round) {
            // Alternated, each build first every other round.
            for (int turn = 0; turn < 2; ++turn) {
                const bool baseTurn = (turn == 0) == (round % 2 == 0);
                if (baseTurn && base.empty()) continue;
                Figures& f = baseTurn ? theirs : mine;
                const bench::CommandRun run =
                    bench::runCommand({baseTurn ? base : tool, backup, "--threads", std::to_string(threads)});
                if (run.ms < 0) {
                    std::cerr << "cannot start " << (baseTurn ? base : tool) << "\n";
                    return 1;
                }
                f.ms.push_back(run.ms);
                f.peakKib = std::max(f.peakKib, run.peakKib);
                f.status = run.status;
            }
        }
        print("new", mine);
        if (!base.empty()) {
            print("base", theirs);
            std::printf("    new / base: time %.2fx, peak %.2fx\n", median(mine.ms) / median(theirs.ms),
                        static_cast<double>(mine.peakKib) / static_cast<double>(theirs.peakKib));
        }
        std::fflush(stdout);
    }
    if (!keep) fs::remove_all(root);
    return 0;
}
