#include "SchemaDamageChoice.h"

#include "MutantKit.h"

#include <sqlite3.h>

#include <stdexcept>

namespace testkit {

std::string damageSomeSchema(const std::string& intact, const std::vector<std::string>& tables,
                             const std::vector<SchemaDamage>& damages, std::mt19937_64& random, std::string& what) {
    if (tables.empty() || damages.empty()) throw std::runtime_error("no table or no damage to choose from");
    const SchemaDamage damage = damages[random() % damages.size()];
    const std::size_t first = random() % tables.size();
    for (std::size_t i = 0; i < tables.size(); ++i) {
        try {
            const std::string bytes = damageSchema(intact, tables[(first + i) % tables.size()], damage, random, what);
            what = schemaDamageName(damage) + ": " + what;
            return bytes;
        } catch (const std::runtime_error&) {
        }
    }
    throw std::runtime_error("no table takes the damage " + schemaDamageName(damage));
}

bool schemaReadable(const std::string& file) {
    const CheckedDb checked(file, 60);
    sqlite3_stmt* statement = nullptr;
    const bool read = checked.get() && sqlite3_prepare_v2(checked.get(), "SELECT count(*) FROM sqlite_master", -1,
                                                          &statement, nullptr) == SQLITE_OK;
    sqlite3_finalize(statement);
    return read;
}

} // namespace testkit
