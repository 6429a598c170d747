#include <valtrix/contacts/AbLivePeople.h>

#include <algorithm>
#include <cstdlib>
#include <exception>
#include <functional>
#include <memory>
#include <string_view>

#include <valtrix/base/Incident.h>
#include <valtrix/base/StringFacility.h>
#include <valtrix/carve/CutRows.h>
#include <valtrix/carve/MadeUpBytes.h>
#include <valtrix/contacts/IosAddressBookSeeker.h>
#include <valtrix/format/Database.h>
#include <valtrix/format/Table.h>
#include <valtrix/sql/ColValue.h>
#include <valtrix/sql/SqliteAssistant.h>
#include <valtrix/sql/StatementRow.h>

#include <sqlite3.h>

#include "carve/StoredTableDefinition.h"
#include "carve/TableBtreeRows.h"
#include "carve/TableCellRecord.h"
#include "sql/RowidLookup.h"

namespace tarvo {
namespace sqlite {
namespace iab {

namespace {

using baseapi::SqliteAssistant;

// The person table as iOS 17 declares it. iOS 6 to 8 have its first 34 columns, 9 and 10 the
// first 44, 11 and 12 the first 46, 13 the first 47: each version added its columns at the
// end, and a row written before keeps its fewer values. The names and the company keep their
// places in every version. Carved with when the file's own statement is lost.
const char* const PERSON_DDL =
    "CREATE TABLE ABPerson (ROWID INTEGER PRIMARY KEY AUTOINCREMENT, First TEXT, Last TEXT, "
    "Middle TEXT, FirstPhonetic TEXT, MiddlePhonetic TEXT, LastPhonetic TEXT, Organization TEXT, "
    "Department TEXT, Note TEXT, Kind INTEGER, Birthday TEXT, JobTitle TEXT, Nickname TEXT, "
    "Prefix TEXT, Suffix TEXT, FirstSort TEXT, LastSort TEXT, CreationDate INTEGER, "
    "ModificationDate INTEGER, CompositeNameFallback TEXT, ExternalIdentifier TEXT, "
    "ExternalModificationTag TEXT, ExternalUUID TEXT, StoreID INTEGER, DisplayName TEXT, "
    "ExternalRepresentation BLOB, FirstSortSection TEXT, LastSortSection TEXT, "
    "FirstSortLanguageIndex INTEGER DEFAULT 2147483647, LastSortLanguageIndex INTEGER DEFAULT "
    "2147483647, PersonLink INTEGER DEFAULT -1, ImageURI TEXT, IsPreferredName INTEGER DEFAULT 1, "
    "guid TEXT, PhonemeData TEXT, AlternateBirthday TEXT, MapsData TEXT, FirstPronunciation TEXT, "
    "MiddlePronunciation TEXT, LastPronunciation TEXT, OrganizationPhonetic TEXT, "
    "OrganizationPronunciation TEXT, PreviousFamilyName TEXT, PreferredLikenessSource TEXT, "
    "PreferredPersonaIdentifier TEXT, PreferredChannel TEXT, DowntimeWhitelist TEXT, ImageType TEXT, "
    "ImageHash BLOB, MemojiMetadata BLOB, Wallpaper BLOB, DisplayFlags INTEGER, "
    "WatchWallpaperImageData BLOB, WallpaperMetadata BLOB, ImageBackgroundColorsData BLOB, "
    "SensitiveContentConfiguration BLOB, WallpaperURI TEXT, ImageSyncFailedTime TEXT, "
    "WallpaperSyncFailedTime TEXT)";
const char* const MULTI_VALUE_DDL =
    "CREATE TABLE ABMultiValue (UID INTEGER PRIMARY KEY, record_id INTEGER, property INTEGER, "
    "identifier INTEGER, label INTEGER, value TEXT, guid TEXT)";
// The full-text content table of iOS 6: that of iOS 7 to 14 (the fixed definition) without
// its last column.
const char* const FULL_TEXT_IOS6_DDL =
    "CREATE TABLE ABPersonFullTextSearch_content (docid INTEGER PRIMARY KEY, c0First TEXT, c1Last TEXT, "
    "c2Middle TEXT, c3FirstPhonetic TEXT, c4MiddlePhonetic TEXT, c5LastPhonetic TEXT, c6Organization TEXT, "
    "c7Department TEXT, c8Note TEXT, c9Birthday TEXT, c10JobTitle TEXT, c11Nickname TEXT, c12Prefix TEXT, "
    "c13Suffix TEXT, c14DisplayName TEXT, c15Phone TEXT, c16Email TEXT, c17Address TEXT, c18SocialProfile TEXT, "
    "c19URL TEXT, c20RelatedNames TEXT, c21IM TEXT, c22Date TEXT)";
// The full-text content table from iOS 15 on: "OrganizationPhonetic" after "Organization",
// every later column one place further on.
const char* const FULL_TEXT_IOS15_DDL =
    "CREATE TABLE ABPersonFullTextSearch_content (docid INTEGER PRIMARY KEY, c0First TEXT, c1Last TEXT, "
    "c2Middle TEXT, c3FirstPhonetic TEXT, c4MiddlePhonetic TEXT, c5LastPhonetic TEXT, c6Organization TEXT, "
    "c7OrganizationPhonetic TEXT, c8Department TEXT, c9Note TEXT, c10Birthday TEXT, c11JobTitle TEXT, "
    "c12Nickname TEXT, c13Prefix TEXT, c14Suffix TEXT, c15DisplayName TEXT, c16Phone TEXT, c17Email TEXT, "
    "c18Address TEXT, c19SocialProfile TEXT, c20URL TEXT, c21RelatedNames TEXT, c22IM TEXT, c23Date TEXT, "
    "c24SupplementalCompositeNameTerms TEXT)";

// The columns read, by name, and their places in what either reader hands over.
const std::vector<std::string> PERSON_COLUMNS{"First", "Last", "Organization", "JobTitle", "DisplayName"};
enum PersonColumn { FIRST, LAST, ORGANIZATION, JOB_TITLE, DISPLAY_NAME };
const std::vector<std::string> VALUE_COLUMNS{"record_id", "property", "value"};
enum ValueColumn { RECORD_ID, PROPERTY, VALUE };

// One value as either reader gives it: a text that decodes, an integer, or neither (NULL,
// another kind, or bytes that are not all there or do not decode).
struct Cell {
    enum class Kind { None, Integer, Text };
    Kind kind = Kind::None;
    long long integer = 0;
    std::string text;
    // Of a copy padded with zeros past a cut: a text that runs into the zeros is kept with them,
    // for AbCutPeople to keep what survives.
    bool keepCut = false;

    void setNone() {
        kind = Kind::None;
        text.clear();
    }
    void setText(const char* bytes, std::size_t size) {
        if (!decodes(bytes, size) && !(keepCut && cutShort(bytes, size))) return setNone();
        kind = Kind::Text;
        text.assign(bytes, size);
    }
    void setInteger(long long value) {
        setNone();
        kind = Kind::Integer;
        integer = value;
    }
    // The text, moved out; empty unless the value is one.
    std::string takeText() { return kind == Kind::Text ? std::move(text) : std::string(); }

    // A text that decodes up to a run of NUL characters ending it, its last character perhaps
    // cut: a value the end of a cut file ran through.
    static bool cutShort(const char* text, std::size_t size) {
        const std::string_view value(text, size);
        const std::size_t nul = value.find('\0');
        if (nul == std::string_view::npos || value.find_first_not_of('\0', nul) != std::string_view::npos) return false;
        std::string surviving(value);
        CutRows::keepSurviving(surviving, nul);
        return decodes(surviving.data(), surviving.size());
    }

    // UTF-8 whole (no overlong form, surrogate or code point past U+10FFFF), without NUL
    // characters: a value read from the wrong place seldom is.
    static bool decodes(const char* text, std::size_t size) {
        const unsigned char* bytes = reinterpret_cast<const unsigned char*>(text);
        for (std::size_t i = 0; i < size;) {
            const unsigned char lead = bytes[i];
            if (lead < 0x80) {
                if (lead == 0) return false;
                ++i;
                continue;
            }
            const std::size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 0;
            if (length == 0 || lead > 0xF4 || i + length > size) return false;
            unsigned int point = lead & (0x7F >> length);
            for (std::size_t k = 1; k < length; ++k) {
                if ((bytes[i + k] & 0xC0) != 0x80) return false;
                point = (point << 6) | (bytes[i + k] & 0x3F);
            }
            static const unsigned int lowest[] = {0, 0, 0x80, 0x800, 0x10000};
            if (point < lowest[length] || point > 0x10FFFF || (point >= 0xD800 && point <= 0xDFFF)) return false;
            i += length;
        }
        return true;
    }
};

// A row of one table: its rowid and the values of the columns asked for, in their order.
using TakeRow = std::function<void(long long rowid, std::vector<Cell>& cells)>;

bool sameName(const std::string& a, const std::string& b) {
    return a.size() == b.size() && tarvo::common::StringFacility::startsWith(a, b, true);
}

// Reads `columns` of every row of `table` through SQLite, in rowid order, and hands each to
// `take` (a column the table lacks reads as NULL), after telling `reserve` how many there are.
// False when the read did not reach the table's end (the table cannot be read, or SQLite
// stopped part-way); `why` then says why.
bool readBySqlite(void* db, const std::string& table, const std::vector<std::string>& columns, const TakeRow& take,
                  const std::function<void(std::size_t rows)>& reserve, bool keepCut, std::string& why) {
    if (!db) {
        why = "the file does not open";
        return false;
    }
    // A view of the name could recurse without end; no type at all, SQLite says why below.
    const std::string type = SqliteAssistant::schemaType(db, table);
    if (!type.empty() && type != "table") {
        why = "it is a " + type + ", not a table";
        return false;
    }
    tarvo::common::Incident incident;
    const std::string from = SqliteAssistant::quoteIdentifier(table);
    const std::vector<baseapi::RowidLookup::Column> present = baseapi::RowidLookup::everyColumnOf(db, from, incident);
    if (!incident.succeeded()) {
        why = incident.getMessage();
        return false;
    }
    std::string sql = "SELECT _rowid_";
    for (const std::string& column : columns) {
        const auto at = std::find_if(present.begin(), present.end(), [&column](const baseapi::RowidLookup::Column& c) {
            return sameName(c.name, column);
        });
        sql += ", " + (at != present.end() ? at->expression : std::string("NULL"));
    }
    sql += " FROM " + from;
    // Room for the rows at once: SQLite counts them from the b-tree's pages alone.
    if (reserve) {
        tarvo::common::Incident counted;
        const std::vector<std::string> count =
            SqliteAssistant::queryTextValuesFromSingleField(db, 1, "SELECT count(*) FROM " + from, counted);
        if (counted.succeeded() && count.size() == 1) reserve(std::strtoull(count[0].c_str(), nullptr, 10));
    }
    std::vector<Cell> cells(columns.size());
    for (Cell& cell : cells) cell.keepCut = keepCut;
    const bool prepared = SqliteAssistant::queryEach(db, 0, sql, [&](const baseapi::StatementRow& row) {
        for (std::size_t i = 0; i < cells.size(); ++i) {
            const int column = static_cast<int>(i) + 1;
            const unsigned char kind = row.storeClass(column);
            if (kind == ColValue::STORE_INTEGER) {
                cells[i].setInteger(row.integer(column));
            } else if (kind == ColValue::STORE_TEXT) {
                std::size_t bytes = 0;
                const char* text = row.text(column, bytes);
                cells[i].setText(text ? text : "", text ? bytes : 0);
            } else {
                cells[i].setNone();
            }
        }
        take(row.integer(0), cells);
        return true;
    }, incident);
    if (prepared && incident.succeeded()) return true;
    why = incident.getMessage();
    return false;
}

// Hands `take` every row of `table` its b-tree pages list whose rowid `known` (ascending)
// lacks, read with the library's own page reader, each record by its own header. The columns
// are placed by the file's own statement, else by `fixedDdl`. False when the table's pages
// could not be walked whole or a row could not be read; `why` then says why. `unknownValues`
// counts the rows taken with a value whose bytes are not all there.
bool readFromPages(Database& image, const std::string& table, const char* fixedDdl,
                   const std::vector<std::string>& columns, const std::vector<long long>& known, const TakeRow& take,
                   unsigned int& unknownValues, std::string& why) {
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
    // The record's place of each column; one past every record for a column the table lacks.
    const unsigned int absent = definition.getFieldNum();
    std::vector<unsigned int> places;
    for (const std::string& column : columns) {
        unsigned int place = absent;
        for (unsigned int i = 0; i < definition.getFieldNum(); ++i)
            if (sameName(definition.getFieldByFieldIndex(i).getFieldName(), column)) {
                place = i;
                break;
            }
        places.push_back(place == absent ? 0xFFFFFFFFu : place);
    }
    // A sound table's cells read each of its overflow pages once.
    unsigned long long budget = static_cast<unsigned long long>(image.getPages()) * image.getPageSize();
    std::string damage;
    unsigned int leftOut = 0;
    std::vector<TableCellRecord::Value> values;
    std::vector<Cell> cells(columns.size());
    bool taken = false;
    long long lastTaken = 0;
    // Each cell its leaves list, by the rowid its head carries; of a rowid several cells claim,
    // the first that reads.
    for (const TableBtreeRows::ListedCell& listed : TableBtreeRows::listedCells(image, stored.getRootPage(), damage)) {
        if ((taken && listed.rowid == lastTaken) || std::binary_search(known.begin(), known.end(), listed.rowid))
            continue;
        long long rowid = 0;
        if (!TableCellRecord::read(image, listed.page, listed.offset, places, rowid, values, budget)) {
            ++leftOut;
            continue;
        }
        bool whole = true;
        for (std::size_t i = 0; i < values.size(); ++i) {
            const TableCellRecord::Value& value = values[i];
            switch (value.kind) {
            case TableCellRecord::Value::Kind::Integer: cells[i].setInteger(value.integer); break;
            case TableCellRecord::Value::Kind::Text: cells[i].setText(value.bytes.data(), value.bytes.size()); break;
            case TableCellRecord::Value::Kind::Unknown: whole = false; [[fallthrough]];
            default: cells[i].setNone(); break;
            }
        }
        if (!whole) ++unknownValues;
        take(listed.rowid, cells);
        taken = true;
        lastTaken = listed.rowid;
    }
    if (!damage.empty() || leftOut > 0) {
        why = damage.empty() ? std::to_string(leftOut) + " of its rows cannot be read" : damage;
        return false;
    }
    return true;
}

// One table's read: through SQLite, then what SQLite did not reach from the table's pages.
struct TableRead {
    bool bySqlite = false;  // SQLite read it whole
    bool whole = false;     // read to its end, by either reader
    std::string why;        // what SQLite, then the pages, could not read
    unsigned int fromPages = 0;
    unsigned int unknownValues = 0;

    // "" when SQLite read it whole; else what happened, naming the table as `name`.
    std::string describe(const std::string& name) const {
        if (bySqlite) return std::string();
        if (!whole) return name + " could not be read whole (" + why + ")";
        std::string text = name + " was read from its pages, " + std::to_string(fromPages) +
                           (fromPages == 1 ? " row" : " rows") + ", as SQLite could not read it (" + why + ")";
        if (unknownValues > 0)
            text += "; " + std::to_string(unknownValues) + (unknownValues == 1 ? " row" : " rows") +
                    " read in part (bytes not all there)";
        return text;
    }
};

} // namespace

const std::vector<KnownLayout>& AbLivePeople::knownLayouts() {
    static const std::vector<KnownLayout> layouts{
        {"ABPersonFullTextSearch_content", FULL_TEXT_IOS6_DDL, false},
        {"ABPersonFullTextSearch_content", IosAddressBookSeeker::abPFTSCTableDdl(), false},
        {"ABPersonFullTextSearch_content", FULL_TEXT_IOS15_DDL, false},
        {"ABPerson", PERSON_DDL, false},
        {"ABMultiValue", MULTI_VALUE_DDL, false},
    };
    return layouts;
}

void AbLivePeople::read(const std::string& path, bool cutCopy) {
    found.clear();
    astray.clear();
    personsRead = false;
    personsBySqlite = false;
    trouble.clear();

    tarvo::common::Incident incident;
    void* db = SqliteAssistant::openDatabaseReadOnly(path, incident, true);
    // What SQLite cannot read of a table is taken from the table's own pages, those of the file
    // SQLite reads: with a log beside, its copy with the log applied, where the log's last
    // committed image of a page is the page (the file alone would give the rows before the log).
    const char* sqliteFile = db ? sqlite3_db_filename(static_cast<sqlite3*>(db), "main") : nullptr;
    const std::string imagePath = sqliteFile && *sqliteFile ? std::string(sqliteFile) : path;
    Database image;
    tarvo::common::Incident opened;
    bool imageOpened = false;
    auto openImage = [&]() {
        if (!imageOpened) {
            image.open(imagePath, opened);
            if (opened.succeeded()) image.getData(opened);
            imageOpened = true;
        }
        return opened.succeeded();
    };
    // A row SQLite reads whose overflow chain leads astray (see CutRows) keeps what its own
    // pages hold: a name cut there in whole characters, a later one unknown, a number or
    // address cut short none.
    const MadeUpBytes nothingMadeUp;
    auto astrayRows = [&](const char* table) {
        return db != nullptr && openImage() ? CutRows::read(db, image, nothingMadeUp, table) : CutRows();
    };
    auto fromPages = [&](TableRead& read, const char* table, const char* ddl, const std::vector<std::string>& columns,
                         std::vector<long long> known, const TakeRow& take) {
        openImage();
        if (!opened.succeeded()) {
            read.why += "; its pages cannot be read: " + opened.getMessage();
            return;
        }
        std::sort(known.begin(), known.end());
        const TakeRow counted = [&read, &take](long long rowid, std::vector<Cell>& cells) {
            ++read.fromPages;
            take(rowid, cells);
        };
        std::string why;
        read.whole = readFromPages(image, table, ddl, columns, known, counted, read.unknownValues, why);
        if (!read.whole) read.why += "; from its pages: " + why;
    };

    TableRead persons, values;
    const TakeRow takePerson = [this](long long rowid, std::vector<Cell>& cells) {
        AbLivePerson person;
        person.rowid = rowid;
        person.first = cells[FIRST].takeText();
        person.last = cells[LAST].takeText();
        person.organization = cells[ORGANIZATION].takeText();
        person.jobTitle = cells[JOB_TITLE].takeText();
        person.displayName = cells[DISPLAY_NAME].takeText();
        found.push_back(std::move(person));
    };
    persons.bySqlite = readBySqlite(db, "ABPerson", PERSON_COLUMNS, takePerson,
                                    [this](std::size_t rows) { found.reserve(rows); }, cutCopy, persons.why);
    persons.whole = persons.bySqlite;
    if (!persons.bySqlite) {
        std::vector<long long> known;
        known.reserve(found.size());
        for (const AbLivePerson& person : found) known.push_back(person.rowid);
        fromPages(persons, "ABPerson", PERSON_DDL, PERSON_COLUMNS, std::move(known), takePerson);
    }
    auto byRowid = [](const AbLivePerson& a, const AbLivePerson& b) { return a.rowid < b.rowid; };
    if (!std::is_sorted(found.begin(), found.end(), byRowid)) std::stable_sort(found.begin(), found.end(), byRowid);
    std::vector<long long> astrayPersons;  // of a row of theirs led astray, each once or more
    {
        const CutRows cut = astrayRows("ABPerson");
        for (AbLivePerson& person : found) {
            const CutRows::Row* row = cut.find(person.rowid);
            if (row == nullptr || !row->astray) continue;
            astrayPersons.push_back(person.rowid);
            const std::pair<const char*, std::string*> names[] = {{"First", &person.first},
                                                                  {"Last", &person.last},
                                                                  {"Organization", &person.organization},
                                                                  {"JobTitle", &person.jobTitle},
                                                                  {"DisplayName", &person.displayName}};
            for (const auto& name : names) {
                const CutRows::Field field = cut.field(*row, name.first);
                if (field == CutRows::Field::Lost) name.second->clear();
                else if (field == CutRows::Field::Cut) CutRows::keepSurviving(*name.second, cut.kept(*row, name.first));
            }
        }
    }
    const CutRows valuesCut = astrayRows("ABMultiValue");

    // Each number goes to its person as it is read: in the order of the rows, those SQLite
    // read before those it could not.
    std::vector<long long> valueRowids;  // every row of ABMultiValue read, whatever its property
    const TakeRow takeValue = [this, &valueRowids, &valuesCut, &astrayPersons](long long rowid,
                                                                              std::vector<Cell>& cells) {
        valueRowids.push_back(rowid);
        // A value whose row is led astray counts for its person where its owner is whole, and
        // is kept only where its owner, property and value all are.
        const CutRows::Row* led = valuesCut.find(rowid);
        if (led != nullptr && led->astray) {
            auto whole = [&](const char* column) { return valuesCut.field(*led, column) == CutRows::Field::Whole; };
            if (cells[RECORD_ID].kind == Cell::Kind::Integer && whole("record_id"))
                astrayPersons.push_back(cells[RECORD_ID].integer);
            if (!whole("record_id") || !whole("property") || !whole("value")) return;
        }
        const Cell& property = cells[PROPERTY];
        if (cells[RECORD_ID].kind != Cell::Kind::Integer || property.kind != Cell::Kind::Integer ||
            (property.integer != PHONE_PROPERTY && property.integer != EMAIL_PROPERTY) ||
            cells[VALUE].kind != Cell::Kind::Text || cells[VALUE].text.empty())
            return;
        const long long owner = cells[RECORD_ID].integer;
        const auto person = std::lower_bound(found.begin(), found.end(), owner,
                                             [](const AbLivePerson& p, long long key) { return p.rowid < key; });
        if (person == found.end() || person->rowid != owner) return;
        (property.integer == PHONE_PROPERTY ? person->phones : person->emails).push_back(cells[VALUE].takeText());
    };
    values.bySqlite = readBySqlite(db, "ABMultiValue", VALUE_COLUMNS, takeValue,
                                   [&valueRowids](std::size_t rows) { valueRowids.reserve(rows); }, cutCopy,
                                   values.why);
    values.whole = values.bySqlite;
    // The copy SQLite reads goes with the connection: its pages are read, and let go, first.
    if (!values.bySqlite) fromPages(values, "ABMultiValue", MULTI_VALUE_DDL, VALUE_COLUMNS, valueRowids, takeValue);
    image.close();
    image.releaseImage();
    SqliteAssistant::closeDatabase(db);

    personsRead = persons.whole;
    personsBySqlite = persons.bySqlite;
    std::sort(astrayPersons.begin(), astrayPersons.end());
    const auto personsAstray = std::unique(astrayPersons.begin(), astrayPersons.end()) - astrayPersons.begin();
    astray = CutRows::describe(0, 0, "persons", static_cast<std::size_t>(personsAstray));
    for (const std::string& part : {persons.describe("the people table"),
                                    values.describe("the table of phone numbers and e-mail addresses")})
        if (!part.empty()) trouble += (trouble.empty() ? "" : "; ") + part;
}

} // namespace iab
} // namespace sqlite
} // namespace tarvo
