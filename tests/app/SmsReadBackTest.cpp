// SMS read-back: the result database's view read newest first into conversations (by the
// message's own handle id, own ids from 800001 without one, carved early dates left out, no cap),
// correspondent names from the address book and the contacts, and the merge into the window's
// lists. The result databases are made with the library's own result-database code, so the
// view is the real one.

#include "scan/CorrespondentNames.h"
#include "scan/ScanMerge.h"
#include "pages/SmsPageWriter.h"
#include "scan/SmsReadBackReader.h"

#include "AddressBookFixture.h"
#include "SmsDbGenerator.h"
#include "SqliteFixture.h"
#include "TestKit.h"

#include <valtrix/base/Incident.h>
#include <valtrix/sms/SmsSeeker.h>
#include <valtrix/sms/SmsTargetDbDao.h>

#include <sqlite3.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <set>
#include <unordered_map>
#include <ctime>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace {

using testkit::Value;

// Seconds since 2001 of 2016-01-01 00:00:00 UTC.
const long long D2016 = 473299200;

const std::vector<ContactRecord> noContacts;

class SmsReadBack_ : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // The view writes local time: pin it.
        setenv("TZ", "UTC", 1);
        tzset();
    }
};

// An SMS result database with the library's tables and view.
class ResultDb {
public:
    explicit ResultDb(const std::string& path) : db(path) {
        tarvo::common::Incident incident;
        tarvo::sqlite::isms::SmsTargetDbDao::initialize(db.handle(), incident);
        tarvo::sqlite::isms::SmsTargetDbDao::postProcess(db.handle(), incident);
        tarvo::sqlite::isms::SmsTargetDbDao::releaseStatements(db.handle());
        EXPECT_TRUE(incident.succeeded()) << incident.getMessage();
    }
    void handle(Value handleId, const std::string& id) {
        db.insert("ISMS_Handle", {"validFlag", "obtainWay", "handleId", "id", "country", "service"},
                  {1, 1, std::move(handleId), id, "cn", "SMS"});
    }
    void message(Value handleId, Value date, int obtainWay, const std::string& content,
                 Value isFromMe = 0, Value dateRead = 0) {
        db.insert("ISMS_Message",
                  {"validFlag", "obtainWay", "handleId", "content", "service", "date", "dateRead", "isDeliverd",
                   "isFromMe", "isRead", "isSent"},
                  {1, obtainWay, std::move(handleId), content, "SMS", std::move(date), std::move(dateRead), 1,
                   std::move(isFromMe), 1, 0});
    }
    void* get() { return db.handle(); }
    testkit::SqliteFixture db;
};

std::vector<std::pair<int, std::string>> flatten(const SmsReadBack& readBack) {
    std::vector<std::pair<int, std::string>> out;
    for (int handle : readBack.handleIds) {
        for (const SmsMessageRow& row : readBack.conversations.at(handle)) out.emplace_back(handle, row.content);
    }
    return out;
}

TEST_F(SmsReadBack_, ConversationsNewestFirstWithOwnHandles) {
    testkit::TempDir dir;
    ResultDb result(dir.file("result.db"));
    result.handle(5, "13800000000");
    result.handle(7, "a@x.cn");
    result.handle("abc", "odd");                    // a handle id that is no integer
    result.message(5, D2016 + 100, 1, "newest");
    result.message(7, D2016 + 90, 2, "recovered", 1);
    result.message(nullptr, D2016 + 80, 2, "lost handle");
    result.message(5, D2016 + 70, 2, "older recovered", "yes", "x");  // text in number columns
    result.message(999, D2016 + 60, 1, "handle gone");   // no such handle: NULL in the view
    result.message("abc", D2016 + 50, 1, "odd handle");  // skipped
    result.message(5, 0, 2, "date zero");                // carved, reads 2001-01-01: skipped
    result.message(nullptr, 0, 2, "lost and date zero"); // skipped after taking its number
    result.message(7, nullptr, 1, "no date");            // kept, last

    CorrespondentNames names(nullptr, noContacts);
    const SmsReadBack readBack = SmsReadBackReader::load(result.get(), names);
    EXPECT_EQ(readBack.handleIds, (std::vector<int>{5, 7, 800001, 999}));
    EXPECT_EQ(flatten(readBack), (std::vector<std::pair<int, std::string>>{{5, "newest"},
                                                                          {5, "older recovered"},
                                                                          {7, "recovered"},
                                                                          {7, "no date"},
                                                                          {800001, "lost handle"},
                                                                          {999, "handle gone"}}));
    const SmsMessageRow& newest = readBack.conversations.at(5).front();
    EXPECT_EQ(newest.id, "13800000000");
    EXPECT_EQ(newest.country, "cn");
    EXPECT_EQ(newest.service, "SMS");
    EXPECT_EQ(newest.date, "2016-01-01 00:01:40");
    EXPECT_EQ(newest.obtainWay, 1);
    EXPECT_TRUE(newest.isRead);
    EXPECT_FALSE(newest.isSent);
    EXPECT_GT(newest.rcSmsId, 0);
    const SmsMessageRow& odd = readBack.conversations.at(5).back();
    EXPECT_FALSE(odd.isFromMe);
    EXPECT_EQ(odd.dateRead, 0);
    EXPECT_TRUE(readBack.conversations.at(7).front().isFromMe);
    EXPECT_EQ(readBack.conversations.at(7).back().date, "");
    EXPECT_EQ(readBack.conversations.at(800001).front().id, "");
    EXPECT_EQ(readBack.conversations.at(999).front().id, "");  // its handle row is gone
}

// A live message is never left out for its date: before 2001, at 0, past 2069 (2^31 seconds
// and more) it shows its date, past what a date text can hold (the year 9999) an unknown one.
// Carved records dated 2001 or earlier are no messages of the phone.
TEST_F(SmsReadBack_, LiveMessagesKeepEveryDate) {
    testkit::TempDir dir;
    ResultDb result(dir.file("result.db"));
    result.handle(5, "13800000000");
    struct Row {
        Value date;
        int obtainWay;
        const char* content;
        const char* shown;  // nullptr: left out
    };
    const Row rows[] = {
        {D2016, 1, "2016", "2016-01-01 00:00:00"},
        {0, 1, "zero", "2001-01-01 00:00:00"},
        {-86400, 1, "negative", "2000-12-31 00:00:00"},
        {2147483648LL, 1, "2^31", "2069-01-19 03:14:08"},
        {3000000000LL, 1, "2096", "2096-01-25 05:20:00"},
        {1LL << 40, 1, "past 9999", ""},
        {nullptr, 1, "no date", ""},
        {0, 2, "carved zero", nullptr},
        {-86400, 2, "carved negative", nullptr},
        {3000000000LL, 2, "carved 2096", "2096-01-25 05:20:00"},
    };
    for (const Row& row : rows) result.message(5, row.date, row.obtainWay, row.content);

    CorrespondentNames names(nullptr, noContacts);
    const SmsReadBack readBack = SmsReadBackReader::load(result.get(), names);
    ASSERT_EQ(readBack.handleIds, (std::vector<int>{5}));
    std::map<std::string, std::string> shown;
    for (const SmsMessageRow& message : readBack.conversations.at(5)) shown[message.content] = message.date;
    for (const Row& row : rows) {
        const auto found = shown.find(row.content);
        if (!row.shown) {
            EXPECT_EQ(found, shown.end()) << row.content;
            continue;
        }
        ASSERT_NE(found, shown.end()) << row.content;
        EXPECT_EQ(found->second, row.shown) << row.content;
    }
}

// A NUL inside a text does not end it: the read-back holds the whole text, and the pages show
// the NUL as U+FFFD (a page would drop the character) with the text after it.
TEST_F(SmsReadBack_, TextsWithANulAreReadWhole) {
    testkit::TempDir dir;
    ResultDb result(dir.file("result.db"));
    result.handle(5, "13800000000");
    const std::string withNul("before\0after <b>", 16);
    result.message(5, D2016, 1, withNul);
    CorrespondentNames names(nullptr, noContacts);
    const SmsReadBack readBack = SmsReadBackReader::load(result.get(), names);
    ASSERT_EQ(readBack.conversations.at(5).size(), 1u);
    EXPECT_EQ(readBack.conversations.at(5).front().content, withNul);
    for (SmsPageTarget target : {SmsPageTarget::InApp, SmsPageTarget::Export}) {
        const QByteArray page = SmsPageWriter::renderPage(readBack.conversations.at(5), target);
        EXPECT_TRUE(page.contains("before&#xFFFD;after &lt;b&gt;")) << page.toStdString();
        EXPECT_FALSE(page.contains('\0'));
    }
}

// Deleted conversations whose handle rows are gone: one conversation per handle id, newest
// message first, with an empty address unless a carved handle row names it.
TEST_F(SmsReadBack_, DeletedConversationsStayTogether) {
    testkit::TempDir dir;
    ResultDb result(dir.file("result.db"));
    result.handle(1, "10086");
    result.db.insert("ISMS_Handle", {"validFlag", "obtainWay", "handleId", "id", "service"},
                     {1, 2, 41, "13900000041", "SMS"});  // a carved handle row
    const struct {
        int handle;
        long long date;
        int obtainWay;
        const char* content;
    } rows[] = {
        {40, D2016 + 30, 2, "40 b"}, {41, D2016 + 50, 2, "41 b"}, {40, D2016 + 10, 2, "40 a"},
        {1, D2016 + 60, 1, "live"},  {40, D2016 + 70, 2, "40 c"}, {41, D2016 + 20, 2, "41 a"},
        {42, D2016 + 40, 2, "42 a"},
    };
    for (const auto& row : rows) result.message(row.handle, row.date, row.obtainWay, row.content);
    CorrespondentNames names(nullptr, noContacts);
    const SmsReadBack readBack = SmsReadBackReader::load(result.get(), names);
    EXPECT_EQ(readBack.handleIds, (std::vector<int>{40, 1, 41, 42}));
    EXPECT_EQ(flatten(readBack), (std::vector<std::pair<int, std::string>>{{40, "40 c"},
                                                                          {40, "40 b"},
                                                                          {40, "40 a"},
                                                                          {1, "live"},
                                                                          {41, "41 b"},
                                                                          {41, "41 a"},
                                                                          {42, "42 a"}}));
    EXPECT_EQ(readBack.conversations.at(40).front().id, "");
    EXPECT_EQ(readBack.conversations.at(41).front().id, "13900000041");
    EXPECT_EQ(readBack.conversations.at(42).front().id, "");
}

TEST_F(SmsReadBack_, DeletedConversationsOfAnIphoneDatabaseStayTogether) {
    // The generated sms.db deletes a phone and an e-mail conversation with their handle rows
    // (an e-mail handle is never carved back): each comes back as one conversation under its
    // own handle id, its messages newest first, and no message gets a conversation of its own.
    testkit::TempDir dir;
    testkit::SmsDbOptions options;
    options.seed = 65;
    const testkit::SmsDbTruth truth = testkit::makeSmsDb(dir.file("sms.db"), options);
    tarvo::sqlite::isms::SmsSeeker seeker(dir.file("sms.db"), "", nullptr);
    tarvo::common::Incident incident;
    seeker.seek(2, incident);
    ASSERT_TRUE(incident.succeeded()) << incident.getMessage();
    CorrespondentNames names(nullptr, noContacts);
    const SmsReadBack readBack = SmsReadBackReader::load(seeker.getTargetDb(), names);

    unsigned deletedHandles = 0;
    for (const testkit::SmsDbHandle& h : truth.handles) {
        if (!h.deleted) continue;
        ++deletedHandles;
        std::multiset<std::string> expected;
        for (const testkit::SmsDbMessage& m : truth.messages)
            if (m.handleId == h.rowId && m.deleted && m.intact && m.hasText) expected.insert(m.text);
        ASSERT_GT(expected.size(), 1u) << h.id;
        const auto found = readBack.conversations.find(static_cast<int>(h.rowId));
        ASSERT_NE(found, readBack.conversations.end()) << h.id;
        std::multiset<std::string> shown;
        for (const SmsMessageRow& row : found->second) {
            shown.insert(row.content);
            EXPECT_EQ(row.obtainWay, 2);
            EXPECT_EQ(row.id, h.email || !h.intact ? std::string() : h.id);
        }
        for (const std::string& text : expected) EXPECT_EQ(shown.count(text), expected.count(text)) << text;
        for (std::size_t i = 1; i < found->second.size(); ++i)
            EXPECT_GE(found->second[i - 1].date, found->second[i].date);
    }
    EXPECT_EQ(deletedHandles, 2u);
    for (int handle : readBack.handleIds) EXPECT_LT(handle, SmsReadBackReader::kFirstOwnHandle);
}

TEST_F(SmsReadBack_, EveryMessageIsRead) {
    testkit::TempDir dir;
    ResultDb result(dir.file("result.db"));
    result.handle(1, "10086");
    result.handle(2, "10010");
    result.db.exec("BEGIN");
    // More than the ten thousand an earlier read-back stopped at, carved ones among them.
    for (int i = 0; i < 12001; ++i) result.message(1 + i % 2, D2016 + i, i % 5 ? 1 : 2, "m" + std::to_string(i));
    result.db.exec("COMMIT");
    CorrespondentNames names(nullptr, noContacts);
    const SmsReadBack readBack = SmsReadBackReader::load(result.get(), names);
    EXPECT_EQ(readBack.handleIds, (std::vector<int>{1, 2}));
    const auto& rows = readBack.conversations.at(1);
    ASSERT_EQ(rows.size(), 6001u);
    EXPECT_EQ(rows.front().content, "m12000");
    EXPECT_EQ(rows.back().content, "m0");
    EXPECT_EQ(readBack.conversations.at(2).size(), 6000u);
}

TEST_F(SmsReadBack_, NothingToReadGivesNothing) {
    testkit::TempDir dir;
    testkit::SqliteFixture empty(dir.file("empty.db"));
    CorrespondentNames names(nullptr, noContacts);
    EXPECT_TRUE(SmsReadBackReader::load(empty.handle(), names).handleIds.empty());
    EXPECT_TRUE(SmsReadBackReader::load(nullptr, names).conversations.empty());
}

ContactRecord contact(const std::string& last, const std::string& first, const std::string& display,
                      const std::vector<std::string>& phones) {
    ContactRecord c;
    c.lastName = last;
    c.firstName = first;
    c.displayName = display;
    c.phones = phones;
    return c;
}

// In every layout of the address book: its phone column is found by name.
TEST_F(SmsReadBack_, CorrespondentNames) {
    for (testkit::AbLayout layout : {testkit::AbLayout::Ios6, testkit::AbLayout::Ios7, testkit::AbLayout::Ios15}) {
        SCOPED_TRACE(static_cast<int>(layout));
        testkit::TempDir dir;
        testkit::AddressBookFixture book(dir.file("AddressBook.sqlitedb"), testkit::SqliteOptions(), layout);
        auto add = [&book](const char* first, const char* last, const char* phone) {
            testkit::AbContact c;
            if (first) c.first = first;
            if (last) c.last = last;
            c.phone = phone;
            book.add(c);
        };
        add("Wei", "Zhang", "13800000000 8613800000000");
        add("Second", "Row", "13800000000 555");  // the first row of a number wins
        add("Mid", "Dle", "111 13900000000 222");
        add("Only", "Number", "1234567890");      // a field of one word matches nothing
        add("Mail", "Box", "axb@x.cn 0");
        add(nullptr, nullptr, "77777 1");          // a row without names still decides
        const std::vector<ContactRecord> contacts = {
            contact("Li", "Na", "Boss", {"8613912345678"}),
            contact("Wang", "", "", {"12345678901", "555"}),
            contact("Late", "Comer", "", {"13912345678", "777770"}),
        };
        CorrespondentNames names(book.db().handle(), contacts);
        const std::vector<std::pair<std::string, std::string>> cases = {
            {"13800000000", "ZhangWei"},       // first word
            {"8613800000000", "ZhangWei"},     // last word
            {"13900000000", "DleMid"},         // middle word
            {"555", "RowSecond"},              // the address book before the contacts
            {"1380000000", ""},                // not a word of any field, no contact's number
            {"1234567890", "Wang"},            // the whole field is no match; a contact's number begins with it
            {"13912345678", "LiNa(Boss)"},     // ends the first contact's number
            {"+8613912345678", ""},            // no digits-only number holds a "+"
            {"a_b@x.cn", ""},                  // "_" is no wildcard
            {"AXB@X.CN", "BoxMail"},           // letters match without regard to case
            {"77777", ""},                    // a row without names, not the contact after it
            {"", ""},
        };
        for (const auto& c : cases) EXPECT_EQ(names.nameOf(c.first), c.second) << c.first;
    }
}

// The statements the lookup stands for, one per address, for the cross-check below.
std::string referenceName(sqlite3* db, const std::vector<ContactRecord>& contacts, const std::string& id) {
    if (id.empty()) return std::string();
    std::string escaped;
    for (char c : id) {
        if (c == '\\' || c == '%' || c == '_') escaped += '\\';
        escaped += c;
    }
    sqlite3_stmt* statement = nullptr;
    sqlite3_prepare_v2(db,
                       "SELECT c0First, c1Last FROM ABPersonFullTextSearch_content WHERE c15phone LIKE ?1 ESCAPE "
                       "'\\' OR c15phone LIKE ?2 ESCAPE '\\' OR c15phone LIKE ?3 ESCAPE '\\' LIMIT 1",
                       -1, &statement, nullptr);
    const std::string patterns[] = {escaped + " %", "% " + escaped + " %", "% " + escaped};
    for (int i = 0; i < 3; ++i) sqlite3_bind_text(statement, i + 1, patterns[i].c_str(), -1, SQLITE_TRANSIENT);
    std::string name;
    bool found = false;
    if (sqlite3_step(statement) == SQLITE_ROW) {
        found = true;
        for (int column : {1, 0}) {
            if (sqlite3_column_type(statement, column) == SQLITE_TEXT)
                name += reinterpret_cast<const char*>(sqlite3_column_text(statement, column));
        }
    }
    sqlite3_finalize(statement);
    if (found) return name;
    for (const ContactRecord& c : contacts) {
        for (const std::string& phone : c.phones) {
            if (phone.size() >= id.size() &&
                (phone.compare(0, id.size(), id) == 0 || phone.compare(phone.size() - id.size(), id.size(), id) == 0)) {
                return c.lastName + c.firstName + (c.displayName.empty() ? "" : "(" + c.displayName + ")");
            }
        }
    }
    return std::string();
}

TEST_F(SmsReadBack_, LookupAgreesWithTheStatementsItStandsFor) {
    testkit::TempDir dir;
    testkit::SqliteFixture book(dir.file("book.db"));
    book.exec("CREATE TABLE ABPersonFullTextSearch_content (docid INTEGER PRIMARY KEY, c0First, c1Last, c15phone)");
    std::mt19937 random(21);
    const std::string alphabet = "1123aA_% ";
    auto word = [&](std::size_t max) {
        std::string w;
        const std::size_t length = random() % (max + 1);
        for (std::size_t i = 0; i < length; ++i) w += alphabet[random() % alphabet.size()];
        return w;
    };
    book.exec("BEGIN");
    for (int i = 0; i < 300; ++i) {
        Value phone = word(9);
        if (i % 17 == 0) phone = nullptr;
        if (i % 23 == 0) phone = 12345;
        book.insert("ABPersonFullTextSearch_content", {"c0First", "c1Last", "c15phone"},
                    {i % 5 ? Value("F" + std::to_string(i)) : Value(), "L" + std::to_string(i % 7), phone});
    }
    book.exec("COMMIT");
    std::vector<ContactRecord> contacts;
    for (int i = 0; i < 200; ++i) {
        std::vector<std::string> phones;
        for (std::size_t p = random() % 3; p > 0; --p) {
            std::string digits;
            for (std::size_t d = random() % 7; d > 0; --d) digits += static_cast<char>('1' + random() % 3);
            phones.push_back(digits);
        }
        contacts.push_back(contact("C" + std::to_string(i), "x", i % 3 ? "" : "d", phones));
    }
    CorrespondentNames names(book.handle(), contacts);
    for (int i = 0; i < 600; ++i) {
        std::string id = word(4);
        id.erase(std::remove(id.begin(), id.end(), ' '), id.end());
        ASSERT_EQ(names.nameOf(id), referenceName(book.handle(), contacts, id)) << "[" << id << "]";
    }
}

TEST(ScanMerge, SmsReadBacksAppendAndRecount) {
    auto row = [](int handle, int obtainWay, const char* content) {
        SmsMessageRow r;
        r.handleId = handle;
        r.obtainWay = static_cast<uint8_t>(obtainWay);
        r.content = content;
        return r;
    };
    std::vector<int> ids;
    std::unordered_map<int, std::vector<SmsMessageRow>> conversations;
    std::map<int, int> counts;
    SmsReadBack first;
    first.handleIds = {3, 1};
    first.conversations[3] = {row(3, 1, "a"), row(3, 2, "b")};
    first.conversations[1] = {row(1, 1, "c")};
    ScanMerge::sms(first, ids, conversations, counts);
    EXPECT_EQ(ids, (std::vector<int>{3, 1}));
    EXPECT_EQ(counts, (std::map<int, int>{{1, 0}, {3, 1}}));

    SmsReadBack second;
    second.handleIds = {1};
    second.conversations[1] = {row(1, 2, "d"), row(1, 0, "e")};
    ScanMerge::sms(second, ids, conversations, counts);
    EXPECT_EQ(ids, (std::vector<int>{1}));
    ASSERT_EQ(conversations.at(1).size(), 3u);
    EXPECT_EQ(conversations.at(1).back().content, "e");
    EXPECT_EQ(counts, (std::map<int, int>{{1, 2}, {3, 1}}));
}

} // namespace
