#include <valtrix/contacts/AbLivePeople.h>

#include <algorithm>
#include <cctype>
#include <exception>
#include <map>
#include <memory>
#include <set>

#include <valtrix/base/Incident.h>
#include <valtrix/contacts/IosAddressBookSeeker.h>
#include <valtrix/format/Database.h>
#include <valtrix/format/FieldValue.h>
#include <valtrix/format/Record.h>
#include <valtrix/format/Table.h>
#include <valtrix/sql/ColValue.h>
#include <valtrix/sql/SqliteAssistant.h>
#include <valtrix/sql/StatementRow.h>

#include "carve/RecordInspector.h"
#include "carve/StoredTableDefinition.h"
#include "carve/TableBtreeRows.h"

namespace tarvo {
namespace sqlite {
namespace iab {

namespace {

using baseapi::SqliteAssistant;

// The person table as iOS 7 and 8 declare it; its first columns (the names, the company) keep
// their places in every version. Carved with when the file's own statement is lost.
const char* const PERSON_DDL =
    "CREATE TABLE ABPerson (ROWID INTEGER PRIMARY KEY AUTOINCREMENT, First TEXT, Last TEXT, "
    "Middle TEXT, FirstPhonetic TEXT, MiddlePhonetic TEXT, LastPhonetic TEXT, Organization TEXT, "
    "Department TEXT, Note TEXT, Kind INTEGER, Birthday TEXT, JobTitle TEXT, Nickname TEXT, "
    "Prefix TEXT, Suffix TEXT, FirstSort TEXT, LastSort TEXT, CreationDate INTEGER, "
    "ModificationDate INTEGER, CompositeNameFallback TEXT, ExternalIdentifier TEXT, "
    "ExternalModificationTag TEXT, ExternalUUID TEXT, StoreID INTEGER, DisplayName TEXT, "
    "ExternalRepresentation BLOB, FirstSortSection TEXT, LastSortSection TEXT, "
    "FirstSortLanguageIndex INTEGER DEFAULT 2147483647, LastSortLanguageIndex INTEGER DEFAULT "
    "2147483647, PersonLink INTEGER DEFAULT -1, ImageURI TEXT, IsPreferredName INTEGER DEFAULT 1)";
const char* const MULTI_VALUE_DDL =
    "CREATE TABLE ABMultiValue (UID INTEGER PRIMARY KEY, record_id INTEGER, property INTEGER, "
    "identifier INTEGER, label INTEGER, value TEXT, guid TEXT)";

std::string lowered(std::string text) {
    for (char& c : text)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return text;
}

// One value of a row, as either reader gives it.
struct Cell {
    bool text = false;
    bool integer = false;
    std::string textValue;
    long long integerValue = 0;
};

// A row: its rowid and its columns by their names in lower case.
struct Row {
    long long rowid = 0;
    std::map<std::string, Cell> cells;

    std::string textOf(const char* column) const {
        const auto at = cells.find(column);
        return at != cells.end() && at->second.text ? at->second.textValue : std::string();
    }
    bool integerOf(const char* column, long long& value) const {
        const auto at = cells.find(column);
        if (at == cells.end() || !at->second.integer) return false;
        value = at->second.integerValue;
        return true;
    }
};

using Rows = std::map<long long, Row>;  // by rowid

// Reads every row of `table` through SQLite into `rows`. False when the read did not reach the
// table's end (the table cannot be read, or SQLite stopped part-way); `why` then says why.
bool readBySqlite(void* db, const std::string& table, Rows& rows, std::string& why) {
    if (!db) {
        why = "the file does not open";
        return false;
    }
    if (SqliteAssistant::schemaType(db, table) != "table") {
        why = "no such table";
        return false;
    }
    tarvo::common::Incident incident;
    const std::string sql = "SELECT _rowid_ AS tesvolo_rowid, * FROM " + SqliteAssistant::quoteIdentifier(table);
    const bool prepared = SqliteAssistant::queryEach(db, 0, sql, [&](const baseapi::StatementRow& statement) {
        Row row;
        for (int i = 0; i < statement.columnCount(); ++i) {
            const std::string name = lowered(statement.columnName(i));
            Cell cell;
            const unsigned char kind = statement.storeClass(i);
            if (kind == ColValue::STORE_INTEGER) {
                cell.integer = true;
                cell.integerValue = statement.integer(i);
            } else if (kind == ColValue::STORE_TEXT) {
                std::size_t bytes = 0;
                const char* text = statement.text(i, bytes);
                cell.text = true;
                if (text) cell.textValue.assign(text, bytes);
            }
            if (i == 0) row.rowid = cell.integerValue;
            else row.cells.emplace(name, std::move(cell));
        }
        rows[row.rowid] = std::move(row);
        return true;
    }, incident);
    if (prepared && incident.succeeded()) return true;
    why = incident.getMessage();
    return false;
}

// Adds to `rows` every row of `table` its b-tree pages list whose rowid `rows` lacks, read with
// the library's own page reader. False when the table's pages could not be walked whole; `why`
// then says why.
bool readFromPages(Database& image, const std::string& table, const char* fixedDdl, Rows& rows, std::string& why) {
    const StoredTableDefinition stored = StoredTableDefinition::find(image, table);
    if (!stored.isFound() || stored.getRootPage() == 0) {
        why = "its place in the file is lost";
        return false;
    }
    schema::Table definition;
    bool parsed = false;
    for (const std::string& ddl : {stored.getSql(), std::string(fixedDdl)}) {
        try {
            definition = schema::Table::parse(ddl);
            parsed = definition.check();
        } catch (const std::exception&) {
            parsed = false;
        }
        if (parsed) break;
    }
    if (!parsed) {
        why = "its definition cannot be read";
        return false;
    }
    const std::shared_ptr<RecordInspector> inspector = RecordInspector::deduce(image, definition, true);
    std::string damage;
    unsigned int leftOut = 0;
    // Each cell its leaf lists, by the rowid its head carries.
    for (const TableBtreeRows::ListedCell& listed : TableBtreeRows::listedCells(image, stored.getRootPage(), damage)) {
        if (rows.count(listed.rowid)) continue;
        const std::shared_ptr<Record> record = TableBtreeRows::readCell(image, *inspector, listed.page, listed.offset);
        if (!record) {
            ++leftOut;
            continue;
        }
        Row row;
        row.rowid = listed.rowid;
        for (unsigned int i = 0; i < definition.getFieldNum(); ++i) {
            const std::shared_ptr<FieldValue> value = record->getFieldValueByFieldIndex(i);
            if (!value) continue;
            Cell cell;
            if (value->isInteger()) {
                cell.integer = true;
                cell.integerValue = value->getIntegerValue();
            } else if (value->isText()) {
                cell.text = true;
                cell.textValue = value->getTextValue();
            }
            row.cells.emplace(lowered(definition.getFieldByFieldIndex(i).getFieldName()), std::move(cell));
        }
        rows.emplace(row.rowid, std::move(row));
    }
    if (!damage.empty() || leftOut > 0) {
        why = damage.empty() ? std::to_string(leftOut) + " of its rows cannot be rebuilt" : damage;
        return false;
    }
    return true;
}

} // namespace

const std::vector<KnownLayout>& AbLivePeople::knownLayouts() {
    static const std::vector<KnownLayout> layouts{
        {"ABPersonFullTextSearch_content", IosAddressBookSeeker::abPFTSCTableDdl(), false},
        {"ABPerson", PERSON_DDL, false},
        {"ABMultiValue", MULTI_VALUE_DDL, false},
    };
    return layouts;
}

void AbLivePeople::read(const std::string& path) {
    found.clear();
    personsRead = false;
    trouble.clear();

    Rows persons, values;
    std::string personWhy, valueWhy;
    {
        tarvo::common::Incident incident;
        void* db = SqliteAssistant::openDatabaseReadOnly(path, incident, true);
        const bool personsWhole = readBySqlite(db, "ABPerson", persons, personWhy);
        const bool valuesWhole = readBySqlite(db, "ABMultiValue", values, valueWhy);
        SqliteAssistant::closeDatabase(db);
        personsRead = personsWhole;
        bool valuesRead = valuesWhole;
        if (!personsWhole || !valuesWhole) {
            // What SQLite could not read is taken from the tables' own pages.
            Database image;
            tarvo::common::Incident opened;
            image.open(path, opened);
            if (opened.succeeded()) image.getData(opened);
            if (opened.succeeded()) {
                std::string why;
                if (!personsWhole) personsRead = readFromPages(image, "ABPerson", PERSON_DDL, persons, why);
                if (!personsRead) personWhy += "; from its pages: " + why;
                if (!valuesWhole) valuesRead = readFromPages(image, "ABMultiValue", MULTI_VALUE_DDL, values, why);
                if (!valuesRead) valueWhy += "; from its pages: " + why;
            } else {
                if (!personsWhole) personWhy += "; its pages cannot be read: " + opened.getMessage();
                if (!valuesWhole) valueWhy += "; its pages cannot be read: " + opened.getMessage();
            }
        }
        if (!personsRead) trouble = "the people table could not be read whole (" + personWhy + ")";
        if (!valuesRead) {
            if (!trouble.empty()) trouble += "; ";
            trouble += "the phone numbers and e-mail addresses could not be read whole (" + valueWhy + ")";
        }
    }

    std::map<long long, AbLivePerson*> byRowid;
    found.reserve(persons.size());
    for (const auto& entry : persons) {
        const Row& row = entry.second;
        AbLivePerson person;
        person.rowid = row.rowid;
        person.first = row.textOf("first");
        person.last = row.textOf("last");
        person.organization = row.textOf("organization");
        person.jobTitle = row.textOf("jobtitle");
        person.displayName = row.textOf("displayname");
        found.push_back(std::move(person));
    }
    for (AbLivePerson& person : found) byRowid[person.rowid] = &person;
    for (const auto& entry : values) {
        const Row& row = entry.second;
        long long owner = 0, property = 0;
        if (!row.integerOf("record_id", owner) || !row.integerOf("property", property)) continue;
        const auto person = byRowid.find(owner);
        if (person == byRowid.end()) continue;
        const std::string value = row.textOf("value");
        if (value.empty()) continue;
        if (property == PHONE_PROPERTY) person->second->phones.push_back(value);
        else if (property == EMAIL_PROPERTY) person->second->emails.push_back(value);
    }
}

} // namespace iab
} // namespace sqlite
} // namespace tarvo
