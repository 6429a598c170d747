#include "wechat/WchatColumnStandIns.h"

#include <set>

#include <valtrix/base/StringFacility.h>

#include "sql/TableColumns.h"

namespace tarvo {
namespace sqlite {
namespace wchat {

using tarvo::sqlite::baseapi::TableColumns;

const char* const WchatColumnStandIns::CHAT_ROWID_ALIAS = "MesLocalID";

const std::vector<const char*>& WchatColumnStandIns::chatColumns() {
    static const std::vector<const char*> columns = {
        "TableVer", "MesLocalID", "MesSvrID", "CreateTime", "Message", "Status", "ImgStatus", "Type", "Des"};
    return columns;
}

std::vector<WchatColumnStandIns::StandIn> WchatColumnStandIns::of(void* db, const std::string& table,
                                                                 const std::vector<const char*>& wanted,
                                                                 const char* rowidAlias, std::string& lacking) {
    std::vector<StandIn> standIns;
    const std::set<std::string> names = TableColumns::lowerNames(db, table);
    if (names.empty()) return standIns;
    for (const char* column : wanted) {
        std::string lower(column);
        tarvo::common::StringFacility::tolower(lower);
        if (names.count(lower)) continue;
        const bool rowid = rowidAlias != nullptr && std::string(rowidAlias) == column;
        standIns.push_back({rowid ? "rowid" : "NULL", column});
        lacking += (lacking.empty() ? "" : ", ") + table + "." + column;
    }
    return standIns;
}

std::vector<WchatColumnStandIns::StandIn> WchatColumnStandIns::ofChatTable(void* db, const std::string& table,
                                                                          std::string& lacking) {
    return of(db, table, chatColumns(), CHAT_ROWID_ALIAS, lacking);
}

std::string WchatColumnStandIns::selectList(const std::vector<StandIn>& standIns) {
    std::string list;
    for (const StandIn& standIn : standIns) list += ", " + standIn.expression + " AS " + standIn.column;
    return list;
}

std::string WchatColumnStandIns::damage(const std::string& table, const std::vector<StandIn>& standIns,
                                        const std::string& lacking) {
    bool asRowid = false;
    for (const StandIn& standIn : standIns) asRowid = asRowid || standIn.expression == "rowid";
    return "Table[" + table + "] damaged: no column " + lacking + " in its definition, read as " +
           (asRowid ? "NULL (a rowid alias as the rowid)" : "NULL");
}

} // namespace wchat
} // namespace sqlite
} // namespace tarvo
