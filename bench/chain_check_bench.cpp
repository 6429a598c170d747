// The overflow-chain check of every row of the tables of a database that the readers lay out
// (CutRows on a sound file: every payload that overflows followed and judged), timed alone:
// each table's rows walked `rounds` times, the median and the least per round printed, with
// the peak resident memory. Compare builds on the same file, alternated.
//
//   chain_check_bench FILE [--rounds N] [--prefix P] [--roots-once]
//
// Every table whose name starts with P (default: every table) is checked, its root page and
// columns as the schema gives them, asked of SQLite for each table: a database of thousands of
// tables (an MM.sqlite) spends its time on that look-up, which the WeChat reader does not make
// (its run lists the chat tables' roots once). With --roots-once the roots and columns are read
// once, before the rounds, and each round times the walk and the chains alone.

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
#include <utility>
#include <vector>

namespace {

// The root page and the columns, in order, of table `table` as `db`'s schema gives them.
std::pair<unsigned int, std::vector<std::string>> rootAndColumns(sqlite3* db, const std::string& table) {
    std::pair<unsigned int, std::vector<std::string>> result{0, {}};
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(db, "SELECT rootpage FROM sqlite_master WHERE type = 'table' AND name = ?1", -1, &statement,
                           nullptr) == SQLITE_OK) {
        sqlite3_bind_text(statement, 1, table.c_str(), -1, SQLITE_TRANSIENT);
        if (sqlite3_step(statement) == SQLITE_ROW)
            result.first = static_cast<unsigned int>(sqlite3_column_int64(statement, 0));
    }
    sqlite3_finalize(statement);
    statement = nullptr;
    if (sqlite3_prepare_v2(db, "SELECT name FROM pragma_table_info(?1)", -1, &statement, nullptr) == SQLITE_OK) {
        sqlite3_bind_text(statement, 1, table.c_str(), -1, SQLITE_TRANSIENT);
        while (sqlite3_step(statement) == SQLITE_ROW)
            result.second.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(statement, 0)));
    }
    sqlite3_finalize(statement);
    return result;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: chain_check_bench FILE [--rounds N] [--prefix P]\n");
        return 2;
    }
    const std::string file = argv[1];
    int rounds = 5;
    std::string prefix;
    bool rootsOnce = false;
    for (int i = 2; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--roots-once") rootsOnce = true;
        else if (arg == "--rounds" && i + 1 < argc) rounds = std::max(1, std::atoi(argv[++i]));
        else if (arg == "--prefix" && i + 1 < argc) prefix = argv[++i];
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
    std::vector<std::pair<unsigned int, std::vector<std::string>>> roots;
    if (rootsOnce)
        for (const std::string& table : tables) roots.push_back(rootAndColumns(db, table));
    std::vector<double> ms;
    std::size_t cut = 0;
    for (int round = 0; round < rounds; ++round) {
        const auto start = std::chrono::steady_clock::now();
        cut = 0;
        if (rootsOnce) {
            for (const auto& root : roots)
                cut += tarvo::sqlite::CutRows::read(image, nothing, root.first, root.second).cutRows().size();
        } else {
            for (const std::string& table : tables)
                cut += tarvo::sqlite::CutRows::read(db, image, nothing, table).cutRows().size();
        }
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
