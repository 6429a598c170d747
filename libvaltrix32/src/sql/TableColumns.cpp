#include "sql/TableColumns.h"

#include <valtrix/base/Incident.h>
#include <valtrix/sql/SqliteAssistant.h>
#include <valtrix/sql/StatementRow.h>

namespace tarvo {
namespace sqlite {
namespace baseapi {

std::set<std::string> TableColumns::lowerNames(void* db, const std::string& table) {
    const std::vector<std::string> names = lowerNamesInOrder(db, table);
    return std::set<std::string>(names.begin(), names.end());
}

std::vector<std::string> TableColumns::lowerNamesInOrder(void* db, const std::string& table) {
    std::string literal;
    for (const char c : table) literal += c == '\'' ? std::string("''") : std::string(1, c);
    std::vector<std::string> names;
    tarvo::common::Incident quiet;
    SqliteAssistant::queryEach(db, 0, "SELECT lower(name) FROM pragma_table_info('" + literal + "');",
                               [&names](const StatementRow& row) {
                                   std::size_t bytes = 0;
                                   const char* name = row.text(0, bytes);
                                   names.push_back(name ? std::string(name, bytes) : std::string());
                                   return true;
                               },
                               quiet);
    return names;
}

} // namespace baseapi
} // namespace sqlite
} // namespace tarvo
