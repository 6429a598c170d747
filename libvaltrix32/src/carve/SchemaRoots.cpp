#include <valtrix/carve/SchemaRoots.h>

#include <algorithm>
#include <utility>

#include <sqlite3.h>

namespace tarvo {
namespace sqlite {

namespace {

std::string lower(std::string text) {
    for (char& c : text)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return text;
}

} // namespace

SchemaRoots::SchemaRoots(void* db) {
    if (db == nullptr) return;
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(static_cast<sqlite3*>(db), "SELECT name, rootpage FROM sqlite_master WHERE type = 'table'",
                           -1, &statement, nullptr) != SQLITE_OK) {
        sqlite3_finalize(statement);
        return;
    }
    while (sqlite3_step(statement) == SQLITE_ROW) {
        if (sqlite3_column_type(statement, 0) != SQLITE_TEXT || sqlite3_column_type(statement, 1) != SQLITE_INTEGER)
            continue;
        const long long root = sqlite3_column_int64(statement, 1);
        if (root <= 0 || root > 0xFFFFFFFFLL) continue;
        const char* name = reinterpret_cast<const char*>(sqlite3_column_text(statement, 0));
        roots.emplace_back(lower(std::string(name, static_cast<std::size_t>(sqlite3_column_bytes(statement, 0)))),
                           static_cast<unsigned int>(root));
    }
    sqlite3_finalize(statement);
    sort();
}

SchemaRoots::SchemaRoots(std::vector<std::pair<std::string, unsigned int>> tables) : roots(std::move(tables)) {
    for (auto& table : roots) table.first = lower(std::move(table.first));
    sort();
}

void SchemaRoots::sort() {
    // The first of a name listed twice, as SQLite's own look-up would find it.
    std::stable_sort(roots.begin(), roots.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
}

unsigned int SchemaRoots::rootOf(const std::string& table) const {
    const std::string key = lower(table);
    const auto found = std::lower_bound(roots.begin(), roots.end(), key,
                                        [](const auto& entry, const std::string& name) { return entry.first < name; });
    return found != roots.end() && found->first == key ? found->second : 0;
}

} // namespace sqlite
} // namespace tarvo
