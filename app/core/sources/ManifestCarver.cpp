#include "sources/ManifestCarver.h"

#include "sources/StoredFile.h"

#include <valtrix/base/Incident.h>
#include <valtrix/carve/RecordFilter.h>
#include <valtrix/carve/SeekEventHandler.h>
#include <valtrix/carve/SqliteDatabaseSeeker.h>
#include <valtrix/format/Database.h>
#include <valtrix/format/Record.h>
#include <valtrix/format/Table.h>

#include <algorithm>
#include <exception>
#include <memory>
#include <utility>

const char* const ManifestCarver::FILES_DEFINITION =
    "CREATE TABLE Files (fileID TEXT PRIMARY KEY, domain TEXT, relativePath TEXT, flags INTEGER, file BLOB)";

namespace {

using tarvo::sqlite::FieldValue;
using tarvo::sqlite::Record;

// The text of a record's column, or false when it holds no text.
bool textOf(const Record& record, const Record::FieldName& name, std::string& text) {
    const FieldValue* value = record.findFieldValue(name);
    if (value == nullptr || !value->isText()) return false;
    text = value->getTextValue();
    return true;
}

class FilesRecords : public tarvo::sqlite::RecordFilter {
public:
    bool check(const std::shared_ptr<Record>&) const override { return true; }
};

class Collector : public tarvo::sqlite::SeekEventHandler {
public:
    struct Found {
        unsigned page = 0;
        unsigned offset = 0;
        ManifestRecord record;
    };
    std::vector<Found> found;

    void beforeSeekPage(unsigned int) override {}
    void afterSeekPage(unsigned int) override {}
    int seekedRecord(std::shared_ptr<Record>& carved) override {
        Found entry;
        if (!textOf(*carved, fileID, entry.record.fileID) || !StoredFile::normalizeStoredName(entry.record.fileID) ||
            !textOf(*carved, domain, entry.record.domain) || !textOf(*carved, relativePath, entry.record.relativePath))
            return 0;
        const FieldValue* flags = carved->findFieldValue(this->flags);
        entry.record.listedAsFile = flags != nullptr && flags->isInteger() && flags->getIntegerValue() == 1;
        entry.page = carved->getPageNumber();
        const auto head = carved->getRecordSkippedHead();
        entry.offset = head ? head->getMinimalOffset() : 0;
        found.push_back(std::move(entry));
        return 1;
    }

private:
    const Record::FieldName fileID{"fileID"};
    const Record::FieldName domain{"domain"};
    const Record::FieldName relativePath{"relativePath"};
    const Record::FieldName flags{"flags"};
};

} // namespace

std::vector<ManifestRecord> ManifestCarver::carve(const std::string& path, const std::set<std::string>& known,
                                                  std::string& error) {
    std::vector<ManifestRecord> records;
    try {
        const tarvo::sqlite::schema::Table table = tarvo::sqlite::schema::Table::parse(FILES_DEFINITION);
        tarvo::sqlite::Database database;
        tarvo::common::Incident incident;
        database.open(path, incident);
        if (!incident.succeeded()) {
            error = incident.getMessage();
            return records;
        }
        FilesRecords filter;
        Collector collector;
        tarvo::sqlite::SqliteDatabaseSeeker seeker(database, table, &filter, true);
        seeker.seek(1, nullptr, &collector, incident);
        if (!incident.succeeded()) error = incident.getMessage();  // what was carved before stays
        std::stable_sort(collector.found.begin(), collector.found.end(),
                         [](const Collector::Found& a, const Collector::Found& b) {
                             return a.page != b.page ? a.page < b.page : a.offset < b.offset;
                         });
        std::set<std::string> kept = known;
        for (Collector::Found& entry : collector.found) {
            if (kept.insert(entry.record.fileID).second) records.push_back(std::move(entry.record));
        }
    } catch (const std::exception& e) {
        error = e.what();
    }
    return records;
}
