#include "carve/StoredSchema.h"

#include <algorithm>
#include <memory>

#include <valtrix/carve/RecordFilter.h>
#include <valtrix/carve/SeekEventHandler.h>
#include <valtrix/carve/SqliteDatabaseSeeker.h>
#include <valtrix/format/FieldValue.h>
#include <valtrix/format/Record.h>
#include <valtrix/format/Table.h>

namespace tarvo {
namespace sqlite {

namespace {

const char* const SCHEMA_DDL = "CREATE TABLE sqlite_master(type text, name text, tbl_name text, rootpage integer, "
                               "sql text)";

std::string asciiLower(std::string text) {
    for (char& c : text)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return text;
}

std::string textOf(const Record& record, const char* field) {
    const std::shared_ptr<FieldValue> value = record.getFieldValueByFieldName(field);
    return value && !value->isNull() && value->isText() && !value->isPartial() ? value->getTextValue() : std::string();
}

// Keeps the records of one table's definition.
class DefinitionFilter : public RecordFilter {
public:
    explicit DefinitionFilter(std::string table) : table(std::move(table)) {}
    bool check(const std::shared_ptr<Record>& record) const override {
        return record && textOf(*record, "type") == "table" && asciiLower(textOf(*record, "name")) == table &&
               !textOf(*record, "sql").empty();
    }

private:
    std::string table;
};

class DefinitionCollector : public SeekEventHandler {
public:
    void beforeSeekPage(unsigned int) override {}
    void afterSeekPage(unsigned int) override {}
    int seekedRecord(std::shared_ptr<Record>& record) override {
        found.emplace_back(record->getPageNumber(), textOf(*record, "sql"));
        return 1;
    }
    std::vector<std::pair<unsigned int, std::string>> found;  // (page, text) in page order
};

} // namespace

std::vector<std::string> StoredSchema::tableDefinitions(Database& database, const std::string& table,
                                                        tarvo::common::Incident& incident) {
    incident.reset();
    const schema::Table schemaTable = schema::Table::parse(SCHEMA_DDL);
    DefinitionFilter filter(asciiLower(table));
    DefinitionCollector collector;
    SqliteDatabaseSeeker seeker(database, schemaTable, &filter, true);
    seeker.seek(1, nullptr, &collector, incident);
    std::stable_sort(collector.found.begin(), collector.found.end(),
                     [](const std::pair<unsigned int, std::string>& a, const std::pair<unsigned int, std::string>& b) {
                         return (a.first == 1) > (b.first == 1);
                     });
    std::vector<std::string> texts;
    for (const auto& entry : collector.found)
        if (std::find(texts.begin(), texts.end(), entry.second) == texts.end()) texts.push_back(entry.second);
    return texts;
}

} // namespace sqlite
} // namespace tarvo
