// Carves generated tables of mixed columns (see CarveCensus.h) and counts the junk records
// (values matching no row the table ever held) by the kind of page they came from, and the
// deleted rows that came back.
//
//   carve_census [--rows N] [--threads N] [--show K] [--dir DIR]
//
// --show K prints up to K junk records of each layout.

#include "CarveCensus.h"
#include "TestKit.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

int main(int argc, char** argv) {
    unsigned rows = 1200, threads = 1, show = 0;
    std::string dir;
    for (int i = 1; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--rows") && i + 1 < argc) rows = static_cast<unsigned>(std::atoi(argv[++i]));
        else if (!std::strcmp(argv[i], "--threads") && i + 1 < argc) threads = static_cast<unsigned>(std::atoi(argv[++i]));
        else if (!std::strcmp(argv[i], "--show") && i + 1 < argc) show = static_cast<unsigned>(std::atoi(argv[++i]));
        else if (!std::strcmp(argv[i], "--dir") && i + 1 < argc) dir = argv[++i];
        else {
            std::fprintf(stderr, "usage: carve_census [--rows N] [--threads N] [--show K] [--dir DIR]\n");
            return 2;
        }
    }
    struct Layout {
        unsigned pageSize, reserved;
        bool index, autoVacuum;
    };
    const Layout layouts[] = {{1024, 0, false, false}, {4096, 0, false, false}, {1024, 8, false, false},
                              {4096, 32, false, false}, {1024, 0, true, false},  {4096, 0, true, false},
                              {1024, 0, false, true},  {4096, 12, true, true}};
    testkit::TempDir temp;
    size_t records = 0, junk = 0, deleted = 0, found = 0;
    for (const Layout& layout : layouts) {
        testkit::MixedTableOptions options;
        options.pageSize = layout.pageSize;
        options.reservedBytes = layout.reserved;
        options.rowidAliasAndIndex = layout.index;
        options.autoVacuum = layout.autoVacuum;
        options.rows = rows;
        const std::string path = (dir.empty() ? temp.path() : dir) + "/census_" + std::to_string(layout.pageSize) + "_" +
                                 std::to_string(layout.reserved) + (layout.index ? "_index" : "") +
                                 (layout.autoVacuum ? "_ptrmap" : "") + ".db";
        const testkit::MixedTable table = testkit::makeMixedTable(path, options);
        const testkit::CarveResult result = testkit::carveFile(path, table.ddl, threads, true);
        if (!result.ok) {
            std::fprintf(stderr, "carve %s failed: %s\n", path.c_str(), result.message.c_str());
            return 1;
        }
        const testkit::Census census = testkit::takeCensus(path, table, result);
        std::printf("page %5u reserved %2u%s%s: %s\n", layout.pageSize, layout.reserved, layout.index ? " index" : "",
                    layout.autoVacuum ? " pointer-map" : "", census.summary().c_str());
        const std::vector<unsigned char> image = testkit::readBytes(path);
        for (unsigned k = 0; k < show && k < census.junkRecords.size(); ++k) {
            std::string text = census.junkRecords[k].toString();
            for (char& c : text)
                if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) >= 0x7F) c = '.';
            if (text.size() > 200) text = text.substr(0, 200) + "...";
            std::printf("    %-14s %s\n", testkit::pageKind(image, layout.pageSize, census.junkRecords[k].page).c_str(),
                        text.c_str());
            unsigned agreeing = 0;
            if (const testkit::Row* row = testkit::closestRow(census.junkRecords[k], table, agreeing)) {
                std::string near;
                for (const testkit::Value& value : *row) near += " " + value.toString().substr(0, 40);
                for (char& c : near)
                    if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) >= 0x7F) c = '.';
                std::printf("        closest row (%u columns agree):%s\n", agreeing, near.c_str());
            }
        }
        if (show) {
            std::printf("    deleted rows not back:");
            for (long long rowid : census.deletedMissing) std::printf(" %lld", rowid);
            std::printf("\n");
        }
        records += census.records;
        junk += census.junk;
        deleted += census.deleted;
        found += census.deletedFound;
    }
    std::printf("all: %zu junk of %zu records (%.2f%%); deleted rows back %zu of %zu\n", junk, records,
                records ? 100.0 * junk / records : 0.0, found, deleted);
    return 0;
}
