// The overflow-chain check of every row of the tables of a database that the readers lay out
// (CutRows on a sound file: every payload that overflows followed and judged), timed alone:
// each table's rows walked `rounds` times, the median and the least per round printed, with
// the peak resident memory. Compare builds on the same file, alternated.
//
//   chain_check_bench FILE [--rounds N] [--prefix P]
//
// Every table whose name starts with P (default: every table) is checked, its root page and
// columns as the schema gives them, asked of SQLite for each table: a database of thousands of
// tables (an MM.sqlite) spends its time on that look-up, which the WeChat reader does not make
// (its run lists the chat tables' roots once).

#include <valtrix/base/Incident.h>
#include <valtrix/carve/CutRows.h>
#include <valtrix/carve/MadeUpBytes.h>
#include <valtrix/format/Database.h>

#include <sqlite3.h>
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: chain_check_bench FILE [--rounds N] [--prefix P]\n");
        return 2;
    }
    const std::string file = argv[1];
    int rounds = 5;
    std::string prefix;
    for (int i = 2; i + 1 < argc; i += 2) {
        const std::string arg = argv[i];
        if (arg == "--rounds") rounds = std::max(1, std::atoi(argv[i + 1]));
        else if (arg == "--prefix") prefix = argv[i + 1];
    }
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(("file:" + file + "?immutable=1").c_str(), &db, SQLITE_OPEN_READONLY | SQLITE_OPEN_URI,
                        nullptr) != SQLITE_OK) {
        std::fprintf(stderr, "cannot open %s\n", file.c_str());
        return 1;
    }
    std::vector<std::string> tables;
    sqlite3_stmt* statement = nullptr;
    sqlite3_prepare_v2(db, "SELECT name FROM sqlite_master WHERE type = 'table'", -1, &statement, nullptr);
    while (sqlite3_step(statement) == SQLITE_ROW) {
        const std::string name = reinterpret_cast<const char*>(sqlite3_column_text(statement, 0));
        if (name.compare(0, prefix.size(), prefix) == 0) tables.push_back(name);
    }
    sqlite3_finalize(statement);
    tarvo::sqlite::Database image;
    tarvo::common::Incident incident;
    image.open(file, incident);
    if (incident.succeeded()) image.getData(incident);
    if (!incident.succeeded()) {
        std::fprintf(stderr, "%s\n", incident.getMessage().c_str());
        return 1;
    }
    const tarvo::sqlite::MadeUpBytes nothing;
    std::vector<double> ms;
    std::size_t cut = 0;
    for (int round = 0; round < rounds; ++round) {
        const auto start = std::chrono::steady_clock::now();
        cut = 0;
        for (const std::string& table : tables) cut += tarvo::sqlite::CutRows::read(db, image, nothing, table).cutRows().size();
        ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    }
    std::sort(ms.begin(), ms.end());
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    std::printf("%zu tables, %zu rows read in part; per round: median %.1f ms, least %.1f ms; peak %ld KiB\n",
                tables.size(), cut, ms[ms.size() / 2], ms.front(), usage.ru_maxrss);
    sqlite3_close(db);
    return 0;
}
