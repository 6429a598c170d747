#include "carve/StoredTableDefinition.h"

#include <memory>
#include <vector>

#include <valtrix/base/Incident.h>
#include <valtrix/base/StringFacility.h>
#include <valtrix/format/Database.h>
#include <valtrix/format/FieldValue.h>
#include <valtrix/format/Record.h>
#include <valtrix/format/Table.h>

#include "carve/RecordInspector.h"
#include "carve/TableBtreeRows.h"
#include "format/TableBtree.h"

namespace tarvo {
namespace sqlite {

namespace {

const char* const SCHEMA_TABLE_DDL = "CREATE TABLE sqlite_master(type text, name text, tbl_name text, "
                                     "rootpage integer, sql text)";

bool equalsIgnoringAsciiCase(const std::string& a, const std::string& b) {
    return a.size() == b.size() && tarvo::common::StringFacility::startsWith(a, b, true);
}

std::string textOf(const Record& record, const char* column) {
    const std::shared_ptr<FieldValue> value = record.getFieldValueByFieldName(column);
    return value && value->isText() ? value->getTextValue() : std::string();
}

} // namespace

StoredTableDefinition StoredTableDefinition::find(Database& database, const std::string& tableName) {
    StoredTableDefinition definition;
    tarvo::common::Incident incident;
    const std::shared_ptr<char> image = database.getData(incident);
    if (!incident.succeeded() || !image) return definition;

    const schema::Table schemaTable = schema::Table::parse(SCHEMA_TABLE_DDL);
    const std::shared_ptr<RecordInspector> inspector = RecordInspector::deduce(database, schemaTable, true);

    // The leaves reached from page 1; those found before a damaged page still count.
    TableBtree tree(1);
    tree.setRootPage(1);
    tree.collect(database, incident);

    for (unsigned int pageNumber : tree.getLeafPageNumbers()) {
        bool found = false;
        TableBtreeRows::readLeaf(database, *inspector, pageNumber, [&](const Record& record) {
            if (textOf(record, "type") != "table" || !equalsIgnoringAsciiCase(textOf(record, "name"), tableName))
                return true;
            definition.sql = textOf(record, "sql");
            const std::shared_ptr<FieldValue> root = record.getFieldValueByFieldName("rootpage");
            if (root && root->isInteger() && root->getIntegerValue() > 0 &&
                root->getIntegerValue() <= static_cast<long long>(database.getPages()))
                definition.rootPage = static_cast<unsigned int>(root->getIntegerValue());
            return false;
        }, found);
        if (found) return definition;
    }
    return definition;
}

} // namespace sqlite
} // namespace tarvo
