#include "CarveCollector.h"

#include <valtrix/base/Incident.h>
#include <valtrix/carve/SqliteDatabaseSeeker.h>
#include <valtrix/format/Database.h>
#include <valtrix/format/Table.h>

#include <algorithm>
#include <sstream>
#include <tuple>

namespace testkit {

Value toValue(const tarvo::sqlite::FieldValue& value) {
    if (value.isNull()) return Value();
    if (value.isInteger()) return Value(value.getIntegerValue());
    if (value.isReal()) return Value(value.getRealValue());
    if (value.isText()) return Value(value.getTextValue());
    if (value.isBlob()) {
        auto blob = value.getBlobValue();
        return Value::blob(std::string(blob.first.get(), blob.second));
    }
    return Value();
}

CarvedRecord toCarved(const tarvo::sqlite::Record& record) {
    CarvedRecord carved;
    carved.page = record.getPageNumber();
    if (auto head = record.getRecordSkippedHead()) {
        carved.offset = head->getMinimalOffset();
        carved.rowidValid = head->isValid(2);
        carved.rowid = carved.rowidValid ? head->getRowId() : 0;
        carved.payloadValid = head->isValid(1);
        carved.payloadSize = carved.payloadValid ? head->getRecordSize() : 0;
    }
    for (unsigned index : record.getAllFieldIndexes()) {
        auto value = record.getFieldValueByFieldIndex(index);
        carved.values[index] = toValue(*value);
        carved.partial[index] = value->isPartial();
    }
    return carved;
}

bool CarvedRecord::matches(const Row& row, const std::vector<unsigned>& columns) const {
    for (unsigned column : columns) {
        auto found = values.find(column);
        if (found == values.end() || column >= row.size()) return false;
        const Value& expected = row[column];
        const Value& actual = found->second;
        if (expected.kind == Value::Real && actual.kind == Value::Real) {
            if (expected.real != actual.real) return false;
        } else if (expected != actual) {
            return false;
        }
    }
    return true;
}

std::string CarvedRecord::toString() const {
    std::ostringstream out;
    out << "page " << page << " offset " << offset << " rowid " << (rowidValid ? std::to_string(rowid) : "?")
        << " [";
    for (const auto& entry : values) out << " " << entry.first << "=" << entry.second.toString();
    out << " ]";
    return out.str();
}

CarveResult carveFile(const std::string& path, const std::string& ddl, unsigned threads, bool followOverflow) {
    CarveResult result;
    tarvo::sqlite::schema::Table table = tarvo::sqlite::schema::Table::parse(ddl);
    tarvo::sqlite::Database database;
    tarvo::common::Incident incident;
    database.open(path, incident);
    if (!incident.succeeded()) {
        result.code = incident.getCode();
        result.message = incident.getMessage();
        return result;
    }
    KeepAllFilter filter;
    const unsigned slots = threads == 0 ? 1 : threads;
    std::vector<CollectingHandler> handlers(slots);
    std::vector<tarvo::sqlite::SeekEventHandler*> pointers;
    for (auto& handler : handlers) pointers.push_back(&handler);
    tarvo::sqlite::SqliteDatabaseSeeker seeker(database, table, &filter, followOverflow);
    result.count = seeker.seek(threads, nullptr, pointers.data(), incident);
    result.ok = incident.succeeded();
    result.code = incident.getCode();
    result.message = incident.getMessage();
    for (auto& handler : handlers)
        for (auto& record : handler.records) result.records.push_back(std::move(record));
    std::stable_sort(result.records.begin(), result.records.end(), [](const CarvedRecord& a, const CarvedRecord& b) {
        return std::tie(a.page, a.offset) < std::tie(b.page, b.offset);
    });
    return result;
}

} // namespace testkit
