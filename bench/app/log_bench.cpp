// A database stored with a long write-ahead log, scanned end to end beside the same database
// checkpointed:
//   address book   an address book of about 4 MB whose contacts were edited one at a time until
//                  its "-wal" holds --frames frames (100 000 by default, about 412 MB), stored in
//                  a backup with its log, and in a second backup checkpointed (no log);
//   each backup    tesvolo_scan on it: time, peak resident and peak anonymous memory, the most
//                  the temporary folder held at once and the bytes the tool wrote in all.
//
//   log_bench [--frames N] [--contacts N] [--dir PATH] [--tool TESVOLO_SCAN] [--rounds N] [--keep 1]
//
// --tool measures another build of the scan tool on the same backups (the figures of an older
// build beside today's). Inputs are generated under PATH (default: the temporary folder) and
// removed at the end, unless --keep 1 leaves them (PATH/log_bench/with-log and .../checkpointed)
// for a profiler or a comparison of the scans' output.

#include "BenchChild.h"

#include "AddressBookFixture.h"
#include "BackupFixture.h"
#include "FileBytes.h"
#include "SqliteFixture.h"

#include <sqlite3.h>
#include <sys/stat.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;

const char* const HOME = "HomeDomain";
const char* const BOOK = "Library/AddressBook/AddressBook.sqlitedb";

std::uintmax_t fileSize(const std::string& path) {
    std::error_code ec;
    const std::uintmax_t size = fs::file_size(path, ec);
    return ec ? 0 : size;
}

// The address book and its log: `contacts` people (about 800 bytes of full text each), then
// edits of one person at a time, each its own transaction, until the log holds `frames` frames.
void buildAddressBook(const std::string& path, unsigned long long contacts, unsigned long long frames) {
    testkit::SqliteOptions options;
    options.pageSize = 4096;
    options.journalMode = "WAL";
    options.keepWal = true;
    testkit::AddressBookFixture book(path, options);
    book.db().exec("BEGIN");
    for (unsigned long long i = 0; i < contacts; ++i) {
        testkit::AbContact c;
        c.first = "First" + std::to_string(i);
        c.last = "Last" + std::to_string(i % 97);
        const std::string number = std::to_string(13800000000ULL + i);
        c.phone = number + " " + number + " +86" + number + " 86" + number;
        c.note = std::string(600, static_cast<char>('a' + i % 26));
        book.add(c);
    }
    book.db().exec("COMMIT");
    book.db().exec("PRAGMA wal_checkpoint(TRUNCATE)");
    book.db().exec("PRAGMA wal_autocheckpoint=0");
    const std::uintmax_t target = 32 + frames * (24 + 4096);
    for (unsigned long long edit = 0;; ++edit) {
        if (edit % 200 == 0 && fileSize(path + "-wal") >= target) break;
        testkit::AbContact c;
        const unsigned long long who = (edit * 7919) % contacts;
        c.first = "First" + std::to_string(who);
        c.last = "Edited" + std::to_string(edit);
        const std::string number = std::to_string(13900000000ULL + edit);
        c.phone = number + " " + number + " +86" + number + " 86" + number;
        c.note = "edit " + std::to_string(edit) + " " + std::string(500, static_cast<char>('a' + edit % 26));
        book.update(static_cast<long long>(who + 1), c);
    }
    book.close();
}

// The same database checkpointed into its main file, no log left.
void checkpointed(const std::string& from, const std::string& to) {
    fs::copy_file(from, to, fs::copy_options::overwrite_existing);
    fs::copy_file(from + "-wal", to + "-wal", fs::copy_options::overwrite_existing);
    sqlite3* db = nullptr;
    if (sqlite3_open(to.c_str(), &db) == SQLITE_OK) {
        sqlite3_exec(db, "PRAGMA wal_checkpoint(TRUNCATE); PRAGMA journal_mode=DELETE", nullptr, nullptr, nullptr);
    }
    sqlite3_close(db);
    std::error_code ec;
    fs::remove(to + "-wal", ec);
    fs::remove(to + "-shm", ec);
}

void buildBackup(const std::string& folder, const std::string& database, bool withLog) {
    testkit::BackupFixture backup(folder);
    if (withLog) {
        backup.addDatabaseFrom(HOME, BOOK, database);
    } else {
        backup.addFile(HOME, BOOK, testkit::readFile(database));
    }
    backup.write();
}

// Bytes under `folder` now.
std::uintmax_t folderBytes(const std::string& folder) {
    std::uintmax_t total = 0;
    std::error_code ec;
    for (fs::recursive_directory_iterator it(folder, fs::directory_options::skip_permission_denied, ec), end;
         !ec && it != end; it.increment(ec)) {
        std::error_code sizeError;
        if (it->is_regular_file(sizeError) && !it->is_symlink(sizeError)) total += it->file_size(sizeError);
    }
    return total;
}

long statusKib(pid_t pid, const char* field) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    const std::string key = std::string(field) + ":";
    while (std::getline(in, line))
        if (line.compare(0, key.size(), key) == 0) return std::atol(line.c_str() + key.size());
    return 0;
}

long long ioField(pid_t pid, const char* field) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/io");
    std::string line;
    const std::string key = std::string(field) + ":";
    while (std::getline(in, line))
        if (line.compare(0, key.size(), key) == 0) return std::atoll(line.c_str() + key.size());
    return -1;
}

struct Figures {
    double ms = 0;
    long peakKib = 0;
    long anonKib = 0;
    std::uintmax_t tempBytes = 0;
    long long written = 0;
    int status = 0;
};

// One run of the scan tool with TMPDIR set to `temp`, watched every few milliseconds.
Figures scanOnce(const std::string& tool, const std::string& backup, const std::string& temp) {
    Figures figures;
    fs::create_directories(temp);
    std::vector<std::string> args = {tool, backup, "--threads", "4"};
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<std::string> environment;
    for (char** e = environ; *e; ++e)
        if (std::string(*e).rfind("TMPDIR=", 0) != 0) environment.push_back(*e);
    environment.push_back("TMPDIR=" + temp);
    std::vector<char*> envp;
    for (std::string& e : environment) envp.push_back(e.data());
    envp.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    const double start = bench::nowMs();
    pid_t pid = 0;
    const int failed = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (failed != 0) {
        figures.status = -1;
        return figures;
    }
    for (;;) {
        siginfo_t info{};
        if (waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == pid) break;
        figures.anonKib = std::max(figures.anonKib, statusKib(pid, "RssAnon"));
        figures.tempBytes = std::max(figures.tempBytes, folderBytes(temp));
        const long long written = ioField(pid, "wchar");
        if (written >= 0) figures.written = written;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    const long long written = ioField(pid, "wchar");
    if (written >= 0) figures.written = written;
    int status = 0;
    rusage usage{};
    wait4(pid, &status, 0, &usage);
    figures.ms = bench::nowMs() - start;
    figures.peakKib = usage.ru_maxrss;
    figures.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return figures;
}

double scan(const std::string& name, const std::string& tool, const std::string& backup, const std::string& temp,
            int rounds) {
    Figures best;
    best.ms = -1;
    long peak = 0, anon = 0;
    std::uintmax_t tempBytes = 0;
    for (int round = 0; round < rounds; ++round) {
        const Figures f = scanOnce(tool, backup, temp);
        if (best.ms < 0 || f.ms < best.ms) best = f;
        peak = std::max(peak, f.peakKib);
        anon = std::max(anon, f.anonKib);
        tempBytes = std::max(tempBytes, f.tempBytes);
    }
    std::printf("  %-34s %9.1f ms  peak %5ld MiB  anon %5ld MiB  temp %7.1f MiB  written %7.1f MiB  exit %d\n",
                name.c_str(), best.ms, peak / 1024, anon / 1024, tempBytes / 1048576.0, best.written / 1048576.0,
                best.status);
    std::fflush(stdout);
    return best.ms;
}

} // namespace

int main(int argc, char** argv) {
    unsigned long long frames = 100000, contacts = 4000;
    int rounds = 3;
    bool keep = false;
    std::string root = (fs::temp_directory_path() / "log_bench").string();
    std::string tool = TESVOLO_SCAN_TOOL;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string option = argv[i], value = argv[i + 1];
        if (option == "--frames") frames = std::stoull(value);
        else if (option == "--contacts") contacts = std::stoull(value);
        else if (option == "--dir") root = value + "/log_bench";
        else if (option == "--tool") tool = value;
        else if (option == "--rounds") rounds = std::stoi(value);
        else if (option == "--keep") keep = value != "0";
        else {
            std::cerr << "usage: log_bench [--frames N] [--contacts N] [--dir PATH] [--tool TESVOLO_SCAN] [--rounds N]"
                         " [--keep 1]\n";
            return 2;
        }
    }
    fs::remove_all(root);
    fs::create_directories(root + "/staging");
    const std::string database = root + "/staging/AddressBook.sqlitedb";
    const double built = bench::nowMs();
    bench::inChild([&] {
        buildAddressBook(database, contacts, frames);
        checkpointed(database, root + "/staging/checkpointed.sqlitedb");
        buildBackup(root + "/with-log", database, true);
        buildBackup(root + "/checkpointed", root + "/staging/checkpointed.sqlitedb", false);
    });
    const std::uintmax_t logBytes = fileSize(database + "-wal");
    std::printf("address book: %.1f MiB, log %.1f MiB (%llu frames), checkpointed %.1f MiB; built in %.1f s\n",
                fileSize(database) / 1048576.0, logBytes / 1048576.0,
                static_cast<unsigned long long>(logBytes > 32 ? (logBytes - 32) / (24 + 4096) : 0),
                fileSize(root + "/staging/checkpointed.sqlitedb") / 1048576.0, (bench::nowMs() - built) / 1000);
    std::printf("tesvolo_scan (%s), 4 threads, fastest of %d:\n", tool.c_str(), rounds);
    const double checkpointedMs = scan("checkpointed", tool, root + "/checkpointed", root + "/temp", rounds);
    const double loggedMs = scan("with its log", tool, root + "/with-log", root + "/temp", rounds);
    if (checkpointedMs > 0) std::printf("  with its log / checkpointed: %.2fx\n", loggedMs / checkpointedMs);
    if (!keep) fs::remove_all(root);
    return 0;
}
