#include "AddressBookFixture.h"

#include <cstdio>
#include <map>
#include <stdexcept>

namespace testkit {

namespace {

Value orNull(const std::optional<std::string>& text) { return text ? Value(*text) : Value(); }

// Property codes of the multi-value table on iOS.
constexpr int kPropertyPhone = 3;
constexpr int kPropertyEmail = 4;

} // namespace

const std::vector<std::string>& AddressBookFixture::fullTextColumns(AbLayout layout) {
    static const std::vector<std::string> ios7 = {
        "First",    "Last",         "Middle",  "FirstPhonetic", "MiddlePhonetic", "LastPhonetic",
        "Organization", "Department", "Note",  "Birthday",      "JobTitle",       "Nickname",
        "Prefix",   "Suffix",       "DisplayName", "Phone",     "Email",          "Address",
        "SocialProfile", "URL",     "RelatedNames", "IM",       "Date",
        "SupplementalCompositeNameTerms"};
    static const std::vector<std::string> ios6(ios7.begin(), ios7.end() - 1);
    static const std::vector<std::string> ios15 = [] {
        std::vector<std::string> columns = ios7;
        columns.insert(columns.begin() + 7, "OrganizationPhonetic");
        return columns;
    }();
    switch (layout) {
    case AbLayout::Ios6: return ios6;
    case AbLayout::Ios15: return ios15;
    case AbLayout::Ios7: break;
    }
    return ios7;
}

std::vector<std::string> AddressBookFixture::personColumns(AbPersonLayout layout) {
    static const std::vector<std::string> ios17 = {
        "ROWID INTEGER PRIMARY KEY AUTOINCREMENT", "First TEXT", "Last TEXT", "Middle TEXT", "FirstPhonetic TEXT",
        "MiddlePhonetic TEXT", "LastPhonetic TEXT", "Organization TEXT", "Department TEXT", "Note TEXT",
        "Kind INTEGER", "Birthday TEXT", "JobTitle TEXT", "Nickname TEXT", "Prefix TEXT", "Suffix TEXT",
        "FirstSort TEXT", "LastSort TEXT", "CreationDate INTEGER", "ModificationDate INTEGER",
        "CompositeNameFallback TEXT", "ExternalIdentifier TEXT", "ExternalModificationTag TEXT",
        "ExternalUUID TEXT", "StoreID INTEGER", "DisplayName TEXT", "ExternalRepresentation BLOB",
        "FirstSortSection TEXT", "LastSortSection TEXT", "FirstSortLanguageIndex INTEGER DEFAULT 2147483647",
        "LastSortLanguageIndex INTEGER DEFAULT 2147483647", "PersonLink INTEGER DEFAULT -1", "ImageURI TEXT",
        "IsPreferredName INTEGER DEFAULT 1",
        // iOS 9
        "guid TEXT", "PhonemeData TEXT", "AlternateBirthday TEXT", "MapsData TEXT", "FirstPronunciation TEXT",
        "MiddlePronunciation TEXT", "LastPronunciation TEXT", "OrganizationPhonetic TEXT",
        "OrganizationPronunciation TEXT", "PreviousFamilyName TEXT",
        // iOS 11 to 17
        "PreferredLikenessSource TEXT", "PreferredPersonaIdentifier TEXT", "PreferredChannel TEXT",
        "DowntimeWhitelist TEXT", "ImageType TEXT", "ImageHash BLOB", "MemojiMetadata BLOB", "Wallpaper BLOB",
        "DisplayFlags INTEGER", "WatchWallpaperImageData BLOB", "WallpaperMetadata BLOB",
        "ImageBackgroundColorsData BLOB", "SensitiveContentConfiguration BLOB", "WallpaperURI TEXT",
        "ImageSyncFailedTime TEXT", "WallpaperSyncFailedTime TEXT"};
    switch (layout) {
    case AbPersonLayout::Ios6: return std::vector<std::string>(ios17.begin(), ios17.begin() + 34);
    case AbPersonLayout::Ios9: return std::vector<std::string>(ios17.begin(), ios17.begin() + 44);
    case AbPersonLayout::Ios17: break;
    }
    return ios17;
}

AddressBookFixture::AddressBookFixture(const std::string& path, const SqliteOptions& options, AbLayout layout,
                                       AbPersonLayout personLayout)
    : fixture(path, options), layout(layout), personLayout(personLayout) {
    // Nothing here needs to survive a crash; without syncs the fixture builds quickly.
    fixture.exec("PRAGMA synchronous=OFF");
    std::string person;
    for (const std::string& column : personColumns(personLayout)) person += (person.empty() ? "" : ", ") + column;
    fixture.exec(
        "CREATE TABLE ABPerson (" + person + ");"
        "CREATE TABLE ABMultiValue (UID INTEGER PRIMARY KEY, record_id INTEGER, property INTEGER, "
        "identifier INTEGER, label INTEGER, value TEXT, guid TEXT);"
        "CREATE TABLE ABMultiValueEntry (parent_id INTEGER, key INTEGER, value TEXT, "
        "UNIQUE(parent_id, key));"
        "CREATE INDEX ABMultiValueRecordIDIndex ON ABMultiValue(record_id);");
    std::string columns;
    for (const auto& name : fullTextColumns(layout)) columns += (columns.empty() ? "" : ", ") + name;
    fixture.exec("CREATE VIRTUAL TABLE ABPersonFullTextSearch USING fts4(" + columns + ")");
}

std::string AddressBookFixture::nextGuid() {
    char text[33];
    std::snprintf(text, sizeof text, "%032llx", ++guids);
    return text;
}

long long AddressBookFixture::add(const AbContact& c) {
    const long long when = 600000000;
    Row person = {orNull(c.first), orNull(c.last), orNull(c.middle), orNull(c.organization),
                  orNull(c.department), orNull(c.note), orNull(c.birthday), orNull(c.jobTitle),
                  orNull(c.nickname), orNull(c.prefix), orNull(c.suffix), when, when,
                  orNull(c.displayName)};
    // The guid came with iOS 9.
    const bool guid = personLayout != AbPersonLayout::Ios6;
    if (guid) person.push_back(nextGuid());
    fixture.run(std::string("INSERT INTO ABPerson (First, Last, Middle, Organization, Department, Note, Kind, "
                            "Birthday, JobTitle, Nickname, Prefix, Suffix, CreationDate, ModificationDate, "
                            "DisplayName") +
                    (guid ? ", guid) VALUES (?, ?, ?, ?, ?, ?, 0, ?, ?, ?, ?, ?, ?, ?, ?, ?)"
                          : ") VALUES (?, ?, ?, ?, ?, ?, 0, ?, ?, ?, ?, ?, ?, ?, ?)"),
                person);
    const long long docid = fixture.query("SELECT last_insert_rowid()").at(0).at(0).integer;

    int identifier = 0;
    auto addValue = [&](int property, const std::string& value) {
        fixture.run("INSERT INTO ABMultiValue (record_id, property, identifier, label, value, guid) "
                    "VALUES (?, ?, ?, 1, ?, ?)",
                    {docid, property, identifier++, value, nextGuid()});
    };
    for (const auto& v : c.phoneValues) addValue(kPropertyPhone, v);
    for (const auto& v : c.emailValues) addValue(kPropertyEmail, v);

    Row values = {docid};
    std::string names = "docid", marks = "?";
    for (Value& value : fullTextValues(c)) values.push_back(std::move(value));
    for (const auto& name : fullTextColumns(layout)) {
        names += ", " + name;
        marks += ", ?";
    }
    fixture.run("INSERT INTO ABPersonFullTextSearch (" + names + ") VALUES (" + marks + ")", values);
    return docid;
}

Row AddressBookFixture::fullTextValues(const AbContact& c) const {
    // The columns not named here hold NULL.
    const std::map<std::string, Value> byName = {
        {"First", orNull(c.first)},           {"Last", orNull(c.last)},
        {"Middle", orNull(c.middle)},         {"Organization", orNull(c.organization)},
        {"Department", orNull(c.department)}, {"Note", orNull(c.note)},
        {"Birthday", orNull(c.birthday)},     {"JobTitle", orNull(c.jobTitle)},
        {"Nickname", orNull(c.nickname)},     {"Prefix", orNull(c.prefix)},
        {"Suffix", orNull(c.suffix)},         {"DisplayName", orNull(c.displayName)},
        {"Phone", orNull(c.phone)},           {"Email", orNull(c.email)},
        {"Address", orNull(c.address)},       {"URL", orNull(c.url)}};
    Row values;
    for (const auto& name : fullTextColumns(layout)) {
        const auto value = byName.find(name);
        values.push_back(value == byName.end() ? Value() : value->second);
    }
    return values;
}

void AddressBookFixture::update(long long docid, const AbContact& contact) {
    fixture.exec("PRAGMA secure_delete=OFF");
    Row values = fullTextValues(contact);
    std::string assignments;
    for (const auto& name : fullTextColumns(layout)) assignments += (assignments.empty() ? "" : ", ") + name + " = ?";
    values.push_back(docid);
    fixture.run("UPDATE ABPersonFullTextSearch SET " + assignments + " WHERE docid = ?", values);
}

void AddressBookFixture::takeValues(long long docid, const AbContact& contact) {
    fixture.exec("PRAGMA secure_delete=OFF");
    const Row person = {docid};
    fixture.run("DELETE FROM ABMultiValueEntry WHERE parent_id IN (SELECT UID FROM ABMultiValue WHERE record_id = ?)",
                person);
    fixture.run("DELETE FROM ABMultiValue WHERE record_id = ?", person);
    update(docid, contact);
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

std::string abSearchSpellings(const std::vector<AbIntlNumber>& numbers) {
    std::string field;
    for (const AbIntlNumber& n : numbers) {
        if (!field.empty()) field += ' ';
        field += n.typed + " +" + n.code + n.national + " " + n.code + n.national + " " + n.national;
    }
    return field;
}

namespace {

AbIntlPerson intlPerson(std::optional<std::string> first, std::optional<std::string> last,
                        std::vector<AbIntlNumber> numbers, std::vector<std::string> emails = {}) {
    AbIntlPerson p;
    p.contact.first = std::move(first);
    p.contact.last = std::move(last);
    for (const AbIntlNumber& n : numbers) p.contact.phoneValues.push_back(n.typed);
    if (!numbers.empty()) p.contact.phone = abSearchSpellings(numbers);
    std::string field;
    for (const std::string& e : emails) field += (field.empty() ? "" : " ") + e;
    if (!field.empty()) p.contact.email = field;
    p.contact.emailValues = std::move(emails);
    p.numbers = std::move(numbers);
    return p;
}

// The 30 more people: each country in turn, each way of writing in turn.
AbIntlPerson intlFiller(int i) {
    // The national numbers' lengths: 10 digits in North America, 11 of a Chinese mobile, 9 in
    // Madagascar.
    const struct {
        const char* code;
        const char* start;
        std::size_t length;
        const char* trunk;
    } countries[] = {{"1", "919555", 10, "1 "}, {"86", "139", 11, "0"}, {"261", "33", 9, "0"}};
    const auto& country = countries[i % 3];
    std::string national = country.start;
    const std::string serial = std::to_string(10000000 + 7919 * i);
    national += serial.substr(serial.size() - (country.length - national.size()));
    std::string typed;
    switch (i % 4) {
    case 0: typed = std::string("+") + country.code + " " + national; break;
    case 1: typed = std::string("00") + country.code + " " + national; break;
    case 2: typed = std::string("011 ") + country.code + " " + national; break;
    default: typed = country.trunk + national; break;
    }
    const char* lasts[] = {"Carter", "Zhang", "Rakoto"};
    std::string first = "Given";
    first += static_cast<char>('a' + i % 26);
    first += static_cast<char>('a' + i / 26);
    return intlPerson(first, std::string(lasts[i % 3]), {{typed, country.code, national}});
}

} // namespace

std::vector<AbIntlPerson> writeInternationalBook(const std::string& path) {
    std::vector<AbIntlPerson> people;
    people.push_back(intlPerson("Liz", "Carter", {{"+1 (919) 208-4530", "1", "9192084530"}}));
    AbIntlPerson apple = intlPerson(std::nullopt, std::nullopt, {{"1-800-MY-APPLE", "1", "8006927753"}});
    apple.contact.organization = "Apple Inc.";
    people.push_back(apple);
    people.push_back(intlPerson("Wei", "Zhang",
                                {{"0086 138 0013 8000", "86", "13800138000"}, {"+86 10 8888 6666", "86", "1088886666"}}));
    people.push_back(intlPerson("Hery", "Rakoto", {{"033 71 934 75", "261", "337193475"}}));
    people.push_back(intlPerson("Mamela", "Rasoa",
                                {{"011 261 33 732 1235", "261", "337321235"}, {"+261 33 466 4012", "261", "334664012"}}));
    people.push_back(intlPerson("Andonya", "Inar", {}, {"andonyainar@yahoo.fr", "quium@facebook.com"}));
    people.push_back(intlPerson("Noro", "Rabe", {}, {"noro@example.mg", "noro.rabe@example"}));
    AbIntlPerson rivo = intlPerson("Rivo", "Andria", {{"00261 34 12 345 67", "261", "341234567"}});
    rivo.deleted = true;
    people.push_back(rivo);
    AbIntlPerson lova = intlPerson("Lova", "Mail", {}, {"lova@example.mg", "lova.r@example.fr"});
    lova.deleted = true;
    people.push_back(lova);
    for (int i = 0; i < 30; ++i) {
        people.push_back(intlFiller(i));
        people.back().deleted = i % 5 == 4;
    }

    SqliteOptions options;
    options.pageSize = 1024;
    AddressBookFixture book(path, options, AbLayout::Ios6, AbPersonLayout::Ios6);
    for (AbIntlPerson& p : people) p.docid = book.add(p.contact);
    for (const AbIntlPerson& p : people)
        if (p.deleted) book.remove(p.docid);
    book.close();
    return people;
}

} // namespace testkit
