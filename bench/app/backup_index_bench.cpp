// The backup index on large manifests: Manifest.db read whole (10k, 100k, 500k rows) beside the
// sqlite3 command reading the same three columns; Manifest.mbdb read with the SHA-1 of every
// record (10k, 100k, 1M records) beside cat and sha1sum of the file; and the classification of
// the same records (half of them WeChat files, one stat each). Time (the fastest of three rounds)
// and peak resident memory; each round runs in a child process of its own.
//
//   backup_index_bench [--db-rows N,N,...] [--mbdb-records N,N,...] [--dir PATH]
//
// The generated manifests go to PATH (default: the temporary folder) and are removed at the end.

#include "FileClassifier.h"
#include "ManifestDbReader.h"
#include "ManifestDbWriter.h"
#include "MbdbReader.h"
#include "MbdbWriter.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

extern char** environ;

namespace {

// Records stay here until the child exits: the program keeps them too, so freeing them is not
// part of the time.
std::vector<ManifestRecord> kept;

double nowMs() {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

long peakKib() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

const int ROUNDS = 3;  // each measurement is taken this often; the fastest round is shown

// Runs `work` in a child process ROUNDS times; prints the fastest time and the child's peak memory.
void measure(const std::string& name, const std::function<std::string()>& work) {
    double best = -1;
    long peak = 0;
    std::string detail;
    for (int round = 0; round < ROUNDS; ++round) {
        int channel[2];
        if (pipe(channel) != 0) return;
        std::cout.flush();
        pid_t pid = fork();
        if (pid == 0) {
            ::close(channel[0]);
            const double start = nowMs();
            const std::string text = work();
            const double elapsed = nowMs() - start;
            const std::string line = std::to_string(elapsed) + " " + std::to_string(peakKib()) + " " + text;
            ssize_t ignored = ::write(channel[1], line.data(), line.size());
            (void)ignored;
            std::_Exit(0);
        }
        ::close(channel[1]);
        std::string line;
        char buffer[512];
        for (ssize_t got; (got = ::read(channel[0], buffer, sizeof(buffer))) > 0;) line.append(buffer, got);
        ::close(channel[0]);
        int status = 0;
        waitpid(pid, &status, 0);
        std::istringstream in(line);
        double elapsed = 0;
        long kib = 0;
        in >> elapsed >> kib;
        std::getline(in, detail);
        if (best < 0 || elapsed < best) best = elapsed;
        peak = std::max(peak, kib);
    }
    std::printf("  %-44s %9.1f ms  peak %6ld MiB %s\n", name.c_str(), best, peak / 1024, detail.c_str());
    std::fflush(stdout);
}

// Runs a command (no shell) ROUNDS times with its output to /dev/null; prints the fastest time
// and its peak memory.
void measureCommand(const std::string& name, const std::vector<std::string>& args) {
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    double best = -1;
    long peak = 0;
    for (int round = 0; round < ROUNDS; ++round) {
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        const double start = nowMs();
        pid_t pid = 0;
        const int failed = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        if (failed != 0) {
            std::printf("  %-44s (cannot start %s)\n", name.c_str(), argv[0]);
            return;
        }
        int status = 0;
        rusage usage{};
        wait4(pid, &status, 0, &usage);
        const double elapsed = nowMs() - start;
        if (best < 0 || elapsed < best) best = elapsed;
        peak = std::max(peak, usage.ru_maxrss);
    }
    std::printf("  %-44s %9.1f ms  peak %6ld MiB\n", name.c_str(), best, peak / 1024);
    std::fflush(stdout);
}

std::string hex32(unsigned long long value) {
    char text[40];
    std::snprintf(text, sizeof(text), "%032llx", value * 2654435761ULL);
    return text;
}

// Half WeChat files under 20 accounts, the rest camera roll, other apps and system files.
void relativeFile(unsigned long long i, std::string& domain, std::string& path) {
    switch (i % 4) {
    case 0:
        domain = "AppDomain-com.tencent.xin";
        path = "Documents/" + hex32(i % 20) + "/Img/" + hex32(i / 64) + "/" + std::to_string(i) + ".pic_thum";
        break;
    case 1:
        domain = "AppDomain-com.tencent.xin";
        path = "Documents/" + hex32(i % 20) + "/Audio/" + hex32(i / 64) + "/" + std::to_string(i) + ".aud";
        break;
    case 2:
        domain = "CameraRollDomain";
        path = "Media/DCIM/1" + std::to_string(i % 100) + "APPLE/IMG_" + std::to_string(i) + ".JPG";
        break;
    default:
        domain = "AppDomain-com.example.app" + std::to_string(i % 50);
        path = "Library/Caches/com.example/fsCachedData/" + hex32(i) + ".dat";
        break;
    }
}

void writeManifestDb(const std::string& path, unsigned long long rows) {
    std::filesystem::remove(path);
    testkit::ManifestDbWriter db(path);
    db.begin();
    std::string domain, relative;
    for (unsigned long long i = 0; i < rows; ++i) {
        relativeFile(i, domain, relative);
        db.addFile(domain, relative, 1000 + i % 5000, true);
    }
    db.commit();
    db.close();
}

void writeMbdb(const std::string& path, unsigned long long records) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << testkit::mbdbHeader();
    std::string domain, relative;
    for (unsigned long long i = 0; i < records; ++i) {
        relativeFile(i, domain, relative);
        testkit::MbdbEntry entry;
        entry.domain = domain;
        entry.relativePath = relative;
        entry.dataHash = std::string(20, static_cast<char>(i & 0xFF));
        entry.size = 1000 + i % 5000;
        entry.inode = i;
        out << testkit::encodeMbdbEntry(entry);
    }
}

std::vector<unsigned long long> parseList(const std::string& text) {
    std::vector<unsigned long long> values;
    std::stringstream in(text);
    std::string item;
    while (std::getline(in, item, ',')) {
        char* end = nullptr;
        unsigned long long v = std::strtoull(item.c_str(), &end, 10);
        if (item.empty() || *end != '\0' || v == 0) return {};
        values.push_back(v);
    }
    return values;
}

int usage() {
    std::cerr << "usage: backup_index_bench [--db-rows N,N,...] [--mbdb-records N,N,...] [--dir PATH]\n";
    return 2;
}

} // namespace

int main(int argc, char** argv) {
    std::vector<unsigned long long> dbRows = {10000, 100000, 500000};
    std::vector<unsigned long long> mbdbRecords = {10000, 100000, 1000000};
    std::string dir = std::filesystem::temp_directory_path().string();
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--db-rows" && i + 1 < argc) {
            dbRows = parseList(argv[++i]);
            if (dbRows.empty()) return usage();
        } else if (arg == "--mbdb-records" && i + 1 < argc) {
            mbdbRecords = parseList(argv[++i]);
            if (mbdbRecords.empty()) return usage();
        } else if (arg == "--dir" && i + 1 < argc) {
            dir = argv[++i];
        } else {
            return usage();
        }
    }
    if (!std::filesystem::is_directory(dir)) return usage();
    const std::string backup = dir + "/backup_index_bench";
    std::filesystem::create_directories(backup);
    measure("baseline (empty child)", [] { return std::string(); });

    for (unsigned long long rows : dbRows) {
        const std::string path = backup + "/Manifest.db";
        writeManifestDb(path, rows);
        std::printf("Manifest.db, %llu rows, %.1f MB\n", rows, std::filesystem::file_size(path) / 1e6);
        measureCommand("sqlite3 select fileID,domain,relativePath",
                       {"sqlite3", path, "select fileID,domain,relativePath from Files"});
        measure("readManifestDb", [&] {
            ManifestReadReport report;
            kept = ManifestDbReader::read(path, &report);
            return std::to_string(kept.size()) + " records" + (report.error.empty() ? "" : " " + report.error);
        });
        std::filesystem::remove(path);
    }

    for (unsigned long long records : mbdbRecords) {
        const std::string path = backup + "/Manifest.mbdb";
        writeMbdb(path, records);
        std::printf("Manifest.mbdb, %llu records, %.1f MB\n", records, std::filesystem::file_size(path) / 1e6);
        measureCommand("cat", {"cat", path});
        measureCommand("sha1sum", {"sha1sum", path});
        measure("readManifestMbdb", [&] {
            kept = MbdbReader::read(path);
            return std::to_string(kept.size()) + " records";
        });
        measure("readManifestMbdb + classify", [&] {
            kept = MbdbReader::read(path);
            const double start = nowMs();
            static BackupFileSets sets;
            sets = FileClassifier::classify(QString::fromStdString(backup), kept);
            char text[160];
            std::snprintf(text, sizeof(text), "classify %.1f ms: %zu WeChat photos, %zu voice, %zu other photos",
                          nowMs() - start, sets.wchatPhotos.size(), sets.wchatAudioFiles.size(),
                          sets.otherPhotos.size());
            return std::string(text);
        });
        std::filesystem::remove(path);
    }
    std::filesystem::remove_all(backup);
    return 0;
}
