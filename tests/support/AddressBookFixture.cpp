#include "AddressBookFixture.h"

#include <cstdio>
#include <stdexcept>

namespace testkit {

namespace {

Value orNull(const std::optional<std::string>& text) { return text ? Value(*text) : Value(); }

// Property codes of the multi-value table on iOS.
constexpr int kPropertyPhone = 3;
constexpr int kPropertyEmail = 4;

} // namespace

const std::vector<std::string>& AddressBookFixture::fullTextColumns() {
    static const std::vector<std::string> columns = {
        "First",    "Last",         "Middle",  "FirstPhonetic", "MiddlePhonetic", "LastPhonetic",
        "Organization", "Department", "Note",  "Birthday",      "JobTitle",       "Nickname",
        "Prefix",   "Suffix",       "DisplayName", "Phone",     "Email",          "Address",
        "SocialProfile", "URL",     "RelatedNames", "IM",       "Date",
        "SupplementalCompositeNameTerms"};
    return columns;
}

AddressBookFixture::AddressBookFixture(const std::string& path, const SqliteOptions& options)
    : fixture(path, options) {
    // Nothing here needs to survive a crash; without syncs the fixture builds quickly.
    fixture.exec("PRAGMA synchronous=OFF");
    fixture.exec(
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
        "OrganizationPronunciation TEXT, PreviousFamilyName TEXT);"
        "CREATE TABLE ABMultiValue (UID INTEGER PRIMARY KEY, record_id INTEGER, property INTEGER, "
        "identifier INTEGER, label INTEGER, value TEXT, guid TEXT);"
        "CREATE TABLE ABMultiValueEntry (parent_id INTEGER, key INTEGER, value TEXT, "
        "UNIQUE(parent_id, key));"
        "CREATE INDEX ABMultiValueRecordIDIndex ON ABMultiValue(record_id);");
    std::string columns;
    for (const auto& name : fullTextColumns()) columns += (columns.empty() ? "" : ", ") + name;
    fixture.exec("CREATE VIRTUAL TABLE ABPersonFullTextSearch USING fts4(" + columns + ")");
}

std::string AddressBookFixture::nextGuid() {
    char text[33];
    std::snprintf(text, sizeof text, "%032llx", ++guids);
    return text;
}

long long AddressBookFixture::add(const AbContact& c) {
    const long long when = 600000000;
    fixture.run("INSERT INTO ABPerson (First, Last, Middle, Organization, Department, Note, Kind, "
                "Birthday, JobTitle, Nickname, Prefix, Suffix, CreationDate, ModificationDate, "
                "DisplayName, guid) VALUES (?, ?, ?, ?, ?, ?, 0, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
                {orNull(c.first), orNull(c.last), orNull(c.middle), orNull(c.organization),
                 orNull(c.department), orNull(c.note), orNull(c.birthday), orNull(c.jobTitle),
                 orNull(c.nickname), orNull(c.prefix), orNull(c.suffix), when, when,
                 orNull(c.displayName), nextGuid()});
    const long long docid = fixture.query("SELECT last_insert_rowid()").at(0).at(0).integer;

    int identifier = 0;
    auto addValue = [&](int property, const std::string& value) {
        fixture.run("INSERT INTO ABMultiValue (record_id, property, identifier, label, value, guid) "
                    "VALUES (?, ?, ?, 1, ?, ?)",
                    {docid, property, identifier++, value, nextGuid()});
    };
    for (const auto& v : c.phoneValues) addValue(kPropertyPhone, v);
    for (const auto& v : c.emailValues) addValue(kPropertyEmail, v);

    Row values = {docid,
                  orNull(c.first),        orNull(c.last),       orNull(c.middle),
                  nullptr,                nullptr,              nullptr,
                  orNull(c.organization), orNull(c.department), orNull(c.note),
                  orNull(c.birthday),     orNull(c.jobTitle),   orNull(c.nickname),
                  orNull(c.prefix),       orNull(c.suffix),     orNull(c.displayName),
                  orNull(c.phone),        orNull(c.email),      orNull(c.address),
                  nullptr,                orNull(c.url),        nullptr,
                  nullptr,                nullptr,              nullptr};
    std::string names = "docid", marks = "?";
    for (const auto& name : fullTextColumns()) {
        names += ", " + name;
        marks += ", ?";
    }
    fixture.run("INSERT INTO ABPersonFullTextSearch (" + names + ") VALUES (" + marks + ")", values);
    return docid;
}

void AddressBookFixture::remove(long long docid) { removeRange(docid, docid); }

void AddressBookFixture::removeRange(long long firstDocid, long long lastDocid) {
    fixture.exec("PRAGMA secure_delete=OFF");
    const Row range = {firstDocid, lastDocid};
    fixture.run("DELETE FROM ABPersonFullTextSearch WHERE docid BETWEEN ? AND ?", range);
    fixture.run("DELETE FROM ABMultiValueEntry WHERE parent_id IN "
                "(SELECT UID FROM ABMultiValue WHERE record_id BETWEEN ? AND ?)", range);
    fixture.run("DELETE FROM ABMultiValue WHERE record_id BETWEEN ? AND ?", range);
    fixture.run("DELETE FROM ABPerson WHERE ROWID BETWEEN ? AND ?", range);
}

std::vector<std::string> AddressBookFixture::contentColumns() {
    std::vector<std::string> names;
    for (const auto& row : fixture.query("SELECT name FROM pragma_table_info('ABPersonFullTextSearch_content') "
                                         "ORDER BY cid"))
        names.push_back(row.at(0).bytes);
    return names;
}

} // namespace testkit
