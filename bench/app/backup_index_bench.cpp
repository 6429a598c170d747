// The backup index on large manifests: Manifest.db read whole (10k, 100k, 500k rows) beside the
// sqlite3 command reading the same three columns, then the whole backup read as a scan reads it
// (manifest, stored names checked against the folder, classification) with an empty stored file
// for every file row, in two-digit folders; Manifest.mbdb read with the SHA-1 of every
// record (10k, 100k, 1M records) beside cat and sha1sum of the file; and the classification of
// the same records (half of them WeChat files, one stat each). Time (the fastest of three rounds)
// and peak resident memory; each round runs in a child process of its own.
//
//   backup_index_bench [--db-rows N,N,...] [--mbdb-records N,N,...] [--dir PATH]
//
// The generated manifests go to PATH (default: the temporary folder) and are removed at the end.

#include "BenchChild.h"
#include "sources/BackupFileIndex.h"
#include "sources/FileClassifier.h"
#include "sources/ManifestDbReader.h"
#include "BackupNames.h"
#include "ManifestDbWriter.h"
#include "sources/MbdbReader.h"
#include "MbdbWriter.h"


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

namespace {

// Records stay here until the child exits: the program keeps them too, so freeing them is not
// part of the time.
std::vector<ManifestRecord> kept;

using bench::measure;
using bench::measureCommand;
using bench::nowMs;
using bench::parseList;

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

// An empty stored file for every row of the manifest, in its two-digit folder, as a backup keeps
// them.
void writeStoredFiles(const std::string& folder, unsigned long long rows) {
    std::string domain, relative;
    for (unsigned long long i = 0; i < rows; ++i) {
        relativeFile(i, domain, relative);
        const std::string name = testkit::storedNameOf(domain, relative);
        const std::string sub = folder + "/" + name.substr(0, 2);
        std::filesystem::create_directories(sub);
        std::ofstream(sub + "/" + name, std::ios::binary);
    }
}

void removeStoredFolders(const std::string& folder) {
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        if (entry.is_directory() && entry.path().filename().string().size() == 2) std::filesystem::remove_all(entry.path());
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
        writeStoredFiles(backup, rows);
        measure("readBackup (manifest, stored names, sets)", [&] {
            static BackupSnapshot snapshot;
            snapshot = BackupFileIndex::readBackup(backup);
            return std::to_string(snapshot.records.size()) + " records" +
                   (snapshot.report.error.empty() ? "" : " " + snapshot.report.error);
        });
        removeStoredFolders(backup);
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
