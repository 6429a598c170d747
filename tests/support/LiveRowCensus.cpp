#include "LiveRowCensus.h"

#include "CutRowKit.h"
#include "ScratchCopy.h"

#include <valtrix/contacts/IosAddressBookSeeker.h>
#include <valtrix/sql/SqliteAssistant.h>

#include <QByteArray>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QString>
#include <QStringList>

#include <sqlite3.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cmath>
#include <ctime>
#include <filesystem>
#include <memory>

namespace fs = std::filesystem;

using tarvo::sqlite::baseapi::SqliteAssistant;

namespace testkit {

namespace {

using Statement = ScratchStatement;
using ScratchDb = ScratchCopy;

struct Cell {
    int type = SQLITE_NULL;
    long long integer = 0;
    double real = 0;
    std::string text;
};
// Column name in lower case -> value.
using RowValues = std::map<std::string, Cell>;

std::string lower(std::string text) {
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

RowValues rowValues(sqlite3_stmt* statement) {
    RowValues row;
    for (int i = 1; i < sqlite3_column_count(statement); ++i) {
        Cell cell;
        cell.type = sqlite3_column_type(statement, i);
        if (cell.type == SQLITE_INTEGER) cell.integer = sqlite3_column_int64(statement, i);
        if (cell.type == SQLITE_FLOAT) cell.real = sqlite3_column_double(statement, i);
        if (cell.type == SQLITE_TEXT) {
            const unsigned char* text = sqlite3_column_text(statement, i);
            if (text)
                cell.text.assign(reinterpret_cast<const char*>(text),
                                 static_cast<std::size_t>(sqlite3_column_bytes(statement, i)));
        }
        const char* name = sqlite3_column_name(statement, i);
        row.emplace(lower(name ? name : ""), std::move(cell));
    }
    return row;
}

// Every row of `table` SQLite reads: the table read through up to where it fails, then each
// rowid of `lookups` not met on the way, looked up alone. The rowids go to `read`.
std::map<long long, RowValues> readTable(const ScratchDb& db, const std::string& table,
                                         const TableRowids& lookups, TableRowids* read) {
    std::map<long long, RowValues> rows;
    if (Statement all = db.prepare("SELECT rowid, * FROM " + SqliteAssistant::quoteIdentifier(table))) {
        while (sqlite3_step(all.get()) == SQLITE_ROW) rows.emplace(sqlite3_column_int64(all.get(), 0), rowValues(all.get()));
    }
    const auto wanted = lookups.find(table);
    if (wanted != lookups.end()) {
        if (Statement one = db.prepare("SELECT rowid, * FROM " + SqliteAssistant::quoteIdentifier(table) + " WHERE rowid = ?1")) {
            for (long long rowid : wanted->second) {
                if (rows.count(rowid)) continue;
                sqlite3_reset(one.get());
                sqlite3_bind_int64(one.get(), 1, rowid);
                if (sqlite3_step(one.get()) == SQLITE_ROW) rows.emplace(rowid, rowValues(one.get()));
            }
        }
    }
    if (read) {
        auto& ids = (*read)[table];
        for (const auto& row : rows) ids.insert(row.first);
    }
    return rows;
}

// The tables the schema lists (as far as SQLite reads it); `opened` says whether it could.
std::vector<std::string> tableNames(const ScratchDb& db, bool& opened) {
    std::vector<std::string> names;
    opened = false;
    if (Statement list = db.prepare("SELECT name FROM sqlite_master WHERE type = 'table'")) {
        opened = true;
        while (sqlite3_step(list.get()) == SQLITE_ROW) {
            const unsigned char* name = sqlite3_column_text(list.get(), 0);
            if (name) names.emplace_back(reinterpret_cast<const char*>(name));
        }
    }
    return names;
}

const Cell* cell(const RowValues& row, const char* column) {
    const auto found = row.find(column);
    return found == row.end() ? nullptr : &found->second;
}

std::string textOf(const RowValues& row, const char* column) {
    const Cell* value = cell(row, column);
    return value && value->type == SQLITE_TEXT ? value->text : std::string();
}

bool integerOf(const RowValues& row, const char* column, long long& value) {
    const Cell* found = cell(row, column);
    if (!found || found->type != SQLITE_INTEGER) return false;
    value = found->integer;
    return true;
}

// As the JSON carries a text: bytes that are no UTF-8 become U+FFFD.
std::string asJsonText(const std::string& text) {
    return QString::fromUtf8(text.data(), static_cast<int>(text.size())).toStdString();
}

std::string withoutDigits(const std::string& text) {
    std::string out;
    for (char c : text)
        if (c < '0' || c > '9') out += c;
    return out;
}

std::string digitsOnly(const std::string& text) {
    std::string out;
    for (char c : text)
        if (c >= '0' && c <= '9') out += c;
    return out;
}

// QQ numbers up to this one are the service's own accounts, no friend's or group's.
const long long QQ_SERVICE = 10000;

// The number of a chat table's name, "tb_c2cMsg_123456789" -> 123456789, when the name is the
// prefix and decimal digits and the number is one the QQ list counts (above 10000).
bool chatNumber(const std::string& name, const std::string& prefix, long long& number) {
    if (name.size() <= prefix.size() || name.size() > prefix.size() + 18 || name.compare(0, prefix.size(), prefix) != 0)
        return false;
    const std::string digits = name.substr(prefix.size());
    if (digits.find_first_not_of("0123456789") != std::string::npos) return false;
    number = std::stoll(digits);
    return number > QQ_SERVICE;
}

// A message's text as the scan may rightly show it: as far as the file holds it where it ends
// in NULs (a copy cut short is padded with zeros, which SQLite reads as NULs after the bytes
// that survive; the scan shows those, in whole characters), else as the file holds it (a byte
// of the text itself made NUL is shown as it is). The first form goes to `texts`, the others
// to `textForms`.
void addText(const std::string& text, LiveRows& rows) {
    const std::size_t nul = text.find('\0');
    if (nul == std::string::npos) {
        if (!text.empty()) rows.texts.insert(asJsonText(text));
        return;
    }
    const std::size_t end = text.find_last_not_of('\0') == std::string::npos ? 0 : text.find_last_not_of('\0') + 1;
    const std::string kept = wholeCharacters(text, end);
    const bool padded = end <= nul;  // nothing but NULs from the first one on
    std::vector<std::string> forms;
    if (padded) {
        forms.push_back(wholeCharacters(text, nul));
        // One NUL at the end may be the text's own last byte.
        if (text.size() - nul == 1) forms.push_back(text);
    } else {
        forms.push_back(text);
        if (kept != text) forms.push_back(kept);
    }
    if (forms.front().empty()) {
        if (forms.size() == 1) return;
        forms.erase(forms.begin());
    }
    const std::string first = asJsonText(forms.front());
    rows.texts.insert(first);
    for (std::size_t i = 1; i < forms.size(); ++i) rows.textForms[first].insert(asJsonText(forms[i]));
}

void readSms(const ScratchDb& db, const TableRowids& intact, TableRowids* read, LiveRows& rows) {
    for (const auto& row : readTable(db, "message", intact, read)) addText(textOf(row.second, "text"), rows);
}

void readWechat(const ScratchDb& db, const std::vector<std::string>& tables, const TableRowids& intact,
                TableRowids* read, LiveRows& rows) {
    for (const std::string& table : tables) {
        // As SQLite's LIKE 'Chat\_%' takes them: the prefix in either case.
        if (table.size() <= 5 || lower(table.substr(0, 5)) != "chat_") continue;
        for (const auto& row : readTable(db, table, intact, read)) addText(textOf(row.second, "message"), rows);
    }
}

void readAddressBook(const ScratchDb& db, const TableRowids& intact, TableRowids* read, LiveRows& rows) {
    const int PHONE = 3, EMAIL = 4;  // ABMultiValue.property
    std::map<long long, std::vector<std::string>> phones, emails;
    for (const auto& row : readTable(db, "ABMultiValue", intact, read)) {
        long long person = 0, property = 0;
        if (!integerOf(row.second, "record_id", person) || !integerOf(row.second, "property", property)) continue;
        const std::string value = textOf(row.second, "value");
        if (property == PHONE && !digitsOnly(value).empty()) phones[person].push_back(digitsOnly(value));
        if (property == EMAIL && tarvo::sqlite::iab::IosAddressBookSeeker::isEmailWellFormed(value))
            emails[person].push_back(value);
    }
    for (const auto& row : readTable(db, "ABPerson", intact, read)) {
        LivePerson person;
        person.rowid = row.first;
        person.first = withoutDigits(textOf(row.second, "first"));
        person.last = withoutDigits(textOf(row.second, "last"));
        const std::string display = withoutDigits(textOf(row.second, "displayname"));
        const std::string company = textOf(row.second, "organization");
        person.shownName = person.first + (person.first.empty() || person.last.empty() ? "" : " ") + person.last;
        if (person.shownName.empty()) person.shownName = display.empty() ? company : display;
        person.phones = phones[row.first];
        person.emails = emails[row.first];
        const bool named = !person.first.empty() || !person.last.empty() || !display.empty() || !company.empty();
        if (named && (!person.phones.empty() || !person.emails.empty())) rows.people.push_back(std::move(person));
    }
}

// `seconds` since 1970 as a QQ list shows a chat's newest message: its sign dropped, the
// fraction cut, "%Y-%m-%d %H:%M:%S" in the machine's time zone; empty where it cannot be.
std::string localTimeText(double seconds) {
    const double magnitude = std::trunc(std::fabs(seconds));
    if (!std::isfinite(magnitude) || magnitude >= 9.2e18) return std::string();
    const time_t t = static_cast<time_t>(magnitude);
    struct tm parts {};
    if (!localtime_r(&t, &parts)) return std::string();
    char text[64];
    const std::size_t n = std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &parts);
    return std::string(text, n);
}

void readQq(const ScratchDb& db, const std::vector<std::string>& tables, const TableRowids& intact,
            TableRowids* read, LiveRows& rows) {
    long long number = 0;
    for (const auto& row : readTable(db, "tb_userSummary", intact, read))
        if (integerOf(row.second, "uin", number) && number > QQ_SERVICE) rows.qqFriends.insert(number);
    for (const auto& row : readTable(db, "tb_troop", intact, read))
        if (integerOf(row.second, "groupcode", number) && number > QQ_SERVICE) rows.qqGroups.insert(number);
    for (const std::string& table : tables) {
        std::map<long long, long long>* chats = nullptr;
        if (chatNumber(table, "tb_c2cMsg_", number)) chats = &rows.qqChats;
        else if (chatNumber(table, "tb_TroopMsg_", number)) chats = &rows.qqGroupChats;
        if (!chats) continue;
        const bool group = chats == &rows.qqGroupChats;
        const auto messages = readTable(db, table, intact, read);
        const long long count = static_cast<long long>(messages.size());
        if (count == 0 || count < (*chats)[number]) continue;
        (*chats)[number] = count;
        // The newest message's time, as the list shows it (the largest value read, its sign dropped).
        const char* column = group ? "msgtime" : "time";
        bool any = false;
        double newest = 0;
        for (const auto& message : messages) {
            const Cell* time = cell(message.second, column);
            if (!time || (time->type != SQLITE_INTEGER && time->type != SQLITE_FLOAT)) continue;
            const double seconds = time->type == SQLITE_INTEGER ? static_cast<double>(time->integer) : time->real;
            if (!any || seconds > newest) newest = seconds;
            any = true;
        }
        (group ? rows.qqGroupChatTimes : rows.qqChatTimes)[number] = any ? localTimeText(newest) : std::string();
    }
}

void readManifest(const ScratchDb& db, const TableRowids& intact, TableRowids* read, LiveRows& rows) {
    for (const auto& row : readTable(db, "Files", intact, read)) {
        const std::string id = textOf(row.second, "fileid");
        if (!id.empty()) rows.files.insert(id);
    }
}

// A text for a finding line, at most about 50 characters.
std::string shortText(const std::string& text) {
    const QString whole = QString::fromStdString(text);
    return "\"" + (whole.size() > 50 ? whole.left(50) + QStringLiteral("...") : whole).toStdString() + "\"";
}

// Whether `listed` (blank-separated addresses) holds `held`, letters compared without case.
bool listsEmail(const std::string& listed, const std::string& held) {
    const QStringList addresses = QString::fromStdString(listed).split(QLatin1Char(' '), Qt::SkipEmptyParts);
    return addresses.contains(QString::fromStdString(held), Qt::CaseInsensitive);
}

// The contact shows the person's names and every number and address ABMultiValue holds.
bool holdsPerson(const ShownRows::Contact& contact, const LivePerson& person) {
    if (contact.first != person.first || contact.last != person.last) return false;
    for (const std::string& held : person.emails)
        if (!listsEmail(contact.email, held)) return false;
    for (const std::string& held : person.phones) {
        const bool listed = std::any_of(contact.phones.begin(), contact.phones.end(),
                                        [&held](const std::string& phone) { return samePhone(phone, held); });
        if (!listed) return false;
    }
    return true;
}

// Each chat table must be listed under its number with at least its rows; one whose name was
// damaged may instead be one chat under an unknown owner (`unknown`, each taken once) of at least
// its rows and the same newest time, found only where a failure (`byShape`) says so.
void judgeChats(const std::map<long long, long long>& chats, const std::map<long long, std::string>& times,
                const std::map<long long, long long>& listed, const std::vector<ShownRows::UnknownChat>& unknown,
                bool byShape, const char* prefix, const char* owner, CensusVerdict& verdict) {
    std::vector<bool> taken(unknown.size(), false);
    for (const auto& [number, count] : chats) {
        ++verdict.live;
        const auto found = listed.find(number);
        if (found != listed.end() && found->second >= count) continue;
        const auto time = times.find(number);
        const std::string newest = time == times.end() ? std::string() : time->second;
        std::size_t match = unknown.size();
        for (std::size_t i = 0; i < unknown.size() && match == unknown.size(); ++i)
            if (!taken[i] && unknown[i].count >= count && unknown[i].lastTime == newest) match = i;
        if (match < unknown.size() && byShape) {
            taken[match] = true;
            continue;
        }
        const std::string name = "QQ chat " + std::string(prefix) + std::to_string(number) + ": " +
                                 std::to_string(count) + " rows";
        if (match < unknown.size())
            verdict.missing.push_back(name + ", listed under " + owner + " but no failure says so");
        else if (found == listed.end()) verdict.missing.push_back(name + ", not listed");
        else verdict.missing.push_back(name + ", listed with " + std::to_string(found->second));
    }
}

void judgeNumbers(const std::set<long long>& numbers, const std::map<long long, long long>& listed, const char* what,
                  CensusVerdict& verdict) {
    for (long long number : numbers) {
        ++verdict.live;
        if (!listed.count(number)) verdict.missing.push_back(std::string(what) + " " + std::to_string(number));
    }
}

} // namespace

std::string censusKindName(CensusKind kind) {
    switch (kind) {
    case CensusKind::Sms: return "sms.db";
    case CensusKind::Wechat: return "MM.sqlite";
    case CensusKind::AddressBook: return "AddressBook";
    case CensusKind::Qq: return "QQ.db";
    case CensusKind::Manifest: return "Manifest.db";
    }
    return "?";
}

std::size_t LiveRows::size() const {
    return texts.size() + people.size() + qqFriends.size() + qqGroups.size() + qqChats.size() + qqGroupChats.size() +
           files.size();
}

LiveRows readLiveRows(CensusKind kind, const std::string& database, const std::string& log, const std::string& scratch,
                      const TableRowids& intact, TableRowids* read, unsigned seconds) {
    LiveRows rows;
    rows.kind = kind;
    const ScratchDb db(database, log, scratch, seconds);
    const std::vector<std::string> tables = tableNames(db, rows.opened);
    if (!rows.opened) return rows;
    switch (kind) {
    case CensusKind::Sms: readSms(db, intact, read, rows); break;
    case CensusKind::Wechat: readWechat(db, tables, intact, read, rows); break;
    case CensusKind::AddressBook: readAddressBook(db, intact, read, rows); break;
    case CensusKind::Qq: readQq(db, tables, intact, read, rows); break;
    case CensusKind::Manifest: readManifest(db, intact, read, rows); break;
    }
    return rows;
}

ShownRows shownRows(const std::string& json) {
    ShownRows shown;
    const QJsonDocument document = QJsonDocument::fromJson(QByteArray::fromStdString(json));
    shown.parsed = document.isObject();
    const QJsonObject root = document.object();
    const auto note = [](std::map<std::string, bool>& texts, const QJsonObject& item, const char* key) {
        bool& live = texts[item.value(key).toString().toStdString()];
        live = live || item.value("obtain_way").toInt() == 1;
    };
    for (const QJsonValue& conversation : root.value("sms").toArray())
        for (const QJsonValue& message : conversation.toObject().value("messages").toArray())
            note(shown.smsTexts, message.toObject(), "content");
    for (const QJsonValue& account : root.value("wechat").toArray())
        for (const QJsonValue& chat : account.toObject().value("chats").toArray())
            note(shown.wechatTexts, chat.toObject(), "message");
    for (const QJsonValue& value : root.value("contacts").toArray()) {
        const QJsonObject object = value.toObject();
        ShownRows::Contact contact;
        contact.first = object.value("first_name").toString().toStdString();
        contact.last = object.value("last_name").toString().toStdString();
        contact.email = object.value("email").toString().toStdString();
        for (const QJsonValue& phone : object.value("phones").toArray()) contact.phones.push_back(phone.toString().toStdString());
        contact.live = object.value("deleted_status").toInt() == 1;
        shown.contacts.push_back(std::move(contact));
    }
    const auto list = [](std::map<long long, long long>& numbers, const QJsonArray& entries, const char* key) {
        for (const QJsonValue& value : entries) {
            const QJsonObject entry = value.toObject();
            if (!entry.value(key).isDouble()) continue;
            const long long number = static_cast<long long>(entry.value(key).toDouble());
            const long long count = entry.value("count").toInt();
            const auto [at, added] = numbers.emplace(number, count);
            if (!added) at->second = std::max(at->second, count);
        }
    };
    // A chat read by its rows' shape is keyed below 1.
    const auto unknown = [](std::vector<ShownRows::UnknownChat>& chats, const QJsonArray& entries, const char* key) {
        for (const QJsonValue& value : entries) {
            const QJsonObject entry = value.toObject();
            if (!entry.value(key).isDouble() || entry.value(key).toDouble() >= 1) continue;
            chats.push_back({entry.value("count").toInt(), entry.value("last_time").toString().toStdString()});
        }
    };
    for (const QJsonValue& account : root.value("qq").toArray()) {
        list(shown.qqFriends, account.toObject().value("friends").toArray(), "uin");
        list(shown.qqGroups, account.toObject().value("groups").toArray(), "groupcode");
        unknown(shown.qqUnknownFriends, account.toObject().value("friends").toArray(), "uin");
        unknown(shown.qqUnknownGroups, account.toObject().value("groups").toArray(), "groupcode");
    }
    for (const QJsonValue& failure : root.value("failures").toArray()) {
        const QString reason = failure.toObject().value("reason").toString();
        shown.qqFriendByShape = shown.qqFriendByShape || reason.contains(QStringLiteral("unknown friend"));
        shown.qqGroupByShape = shown.qqGroupByShape || reason.contains(QStringLiteral("unknown group"));
    }
    const QJsonObject photos = root.value("photos").toObject();
    for (const char* category : {"qq", "wechat", "other"}) {
        for (const QJsonValue& path : photos.value(category).toArray()) {
            const std::string text = path.toString().toStdString();
            shown.photoIds.insert(text.substr(text.rfind('/') + 1));
        }
    }
    return shown;
}

CensusVerdict judgeRows(const LiveRows& truth, const ShownRows& shown, const std::set<std::string>& judgedFiles) {
    CensusVerdict verdict;
    const bool sms = truth.kind == CensusKind::Sms;
    for (const std::string& text : truth.texts) {
        ++verdict.live;
        const auto& texts = sms ? shown.smsTexts : shown.wechatTexts;
        // Shown live in any of its forms, else shown at all.
        bool any = false, live = false;
        const auto look = [&](const std::string& form) {
            const auto found = texts.find(form);
            if (found == texts.end()) return;
            any = true;
            live = live || found->second;
        };
        look(text);
        const auto forms = truth.textForms.find(text);
        if (forms != truth.textForms.end())
            for (const std::string& form : forms->second) look(form);
        const std::string name = (sms ? "SMS text " : "WeChat text ") + shortText(text);
        if (!any) verdict.missing.push_back(name);
        else if (!live) verdict.onlyDeleted.push_back(name);
    }
    for (const LivePerson& person : truth.people) {
        ++verdict.live;
        bool any = false, live = false;
        for (const ShownRows::Contact& contact : shown.contacts) {
            if (!holdsPerson(contact, person)) continue;
            any = true;
            live = live || contact.live;
        }
        const std::string name = "person " + shortText(person.shownName) + " (ABPerson " + std::to_string(person.rowid) + ")";
        if (!any) verdict.missing.push_back(name + ", or without a number of theirs");
        else if (!live) verdict.onlyDeleted.push_back(name);
    }
    judgeNumbers(truth.qqFriends, shown.qqFriends, "QQ friend", verdict);
    judgeNumbers(truth.qqGroups, shown.qqGroups, "QQ group", verdict);
    judgeChats(truth.qqChats, truth.qqChatTimes, shown.qqFriends, shown.qqUnknownFriends, shown.qqFriendByShape,
               "tb_c2cMsg_", "an unknown friend", verdict);
    judgeChats(truth.qqGroupChats, truth.qqGroupChatTimes, shown.qqGroups, shown.qqUnknownGroups, shown.qqGroupByShape,
               "tb_TroopMsg_", "an unknown group", verdict);
    for (const std::string& id : truth.files) {
        if (!judgedFiles.count(id)) continue;
        ++verdict.live;
        if (!shown.photoIds.count(id)) verdict.missing.push_back("photo file " + id);
    }
    return verdict;
}

bool samePhone(const std::string& shown, const std::string& held) {
    // A shown number keeps the mark of its extension or is a service code: its digits count.
    const std::string listed = digitsOnly(shown);
    if (listed.empty() || held.empty()) return false;
    if (listed == held) return true;
    const std::string& shorter = listed.size() < held.size() ? listed : held;
    const std::string& longer = listed.size() < held.size() ? held : listed;
    return shorter.size() >= 6 && longer.compare(longer.size() - shorter.size(), shorter.size(), shorter) == 0;
}

} // namespace testkit
