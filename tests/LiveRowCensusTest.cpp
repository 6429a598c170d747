// The backup fuzzer's ground truth: what SQLite reads live of each kind of database, and how a
// scan's JSON is held against it. A wrong truth makes findings that are none, or hides real ones.
#include "AddressBookFixture.h"
#include "DamagedDbKit.h"
#include "FileBytes.h"
#include "LiveRowCensus.h"
#include "QqDbFixture.h"
#include "SqliteFixture.h"
#include "TestKit.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace {

const int MESSAGES = 300;

std::string text(int rowid) {
    return "message " + std::to_string(rowid) + " " + std::string(60, 'a' + rowid % 26);
}

// An sms.db-shaped file whose message table spans many leaves.
void writeMessages(const std::string& path) {
    testkit::SqliteOptions options;
    options.pageSize = 1024;
    testkit::SqliteFixture db(path, options);
    db.exec("CREATE TABLE message (ROWID INTEGER PRIMARY KEY AUTOINCREMENT, text TEXT, date INTEGER)");
    db.exec("BEGIN");
    for (int i = 1; i <= MESSAGES; ++i) db.insert("message", {"text", "date"}, {text(i), i});
    db.exec("COMMIT");
}

TEST(LiveRowCensus, RowsPastADamagedLeafCountWhereTheirRowidIsFound) {
    testkit::TempDir dir;
    const std::string intact = dir.file("sms.db"), damaged = dir.file("damaged.db");
    writeMessages(intact);
    const std::vector<unsigned> leaves = testkit::tableBtreePages(intact, "message").leaves;
    ASSERT_GE(leaves.size(), 10u);
    // A leaf in the middle loses its page type: a read through the table stops there.
    std::string bytes = testkit::readFile(intact);
    bytes[(leaves[leaves.size() / 2] - 1) * 1024] = 0x00;
    testkit::writeFile(damaged, bytes);

    testkit::TableRowids rowids;
    const testkit::LiveRows whole = testkit::readLiveRows(testkit::CensusKind::Sms, intact, "", dir.file("scratch"), {}, &rowids);
    EXPECT_EQ(whole.texts.size(), static_cast<std::size_t>(MESSAGES));
    EXPECT_EQ(rowids["message"].size(), static_cast<std::size_t>(MESSAGES));
    EXPECT_FALSE(std::filesystem::exists(dir.file("scratch")));

    const testkit::LiveRows through = testkit::readLiveRows(testkit::CensusKind::Sms, damaged, "", dir.file("scratch"));
    const testkit::LiveRows looked = testkit::readLiveRows(testkit::CensusKind::Sms, damaged, "", dir.file("scratch"), rowids);
    EXPECT_TRUE(through.opened);
    EXPECT_LT(through.texts.size(), looked.texts.size());
    EXPECT_LT(looked.texts.size(), static_cast<std::size_t>(MESSAGES));
    EXPECT_FALSE(through.texts.count(text(MESSAGES)));
    EXPECT_TRUE(looked.texts.count(text(MESSAGES)));
    for (const std::string& found : through.texts) EXPECT_TRUE(looked.texts.count(found)) << found;
}

TEST(LiveRowCensus, ReadsTheLogGivenBesideItsCopy) {
    testkit::TempDir dir;
    const std::string path = dir.file("sms.db");
    writeMessages(path);
    testkit::writeToLog(path, {"INSERT INTO message (text) VALUES ('only in the log')", "DELETE FROM message WHERE ROWID = 1"});
    const std::string log = testkit::readFile(path + "-wal");
    ASSERT_FALSE(log.empty());
    // The log under another name, as a backup stores it.
    std::filesystem::rename(path + "-wal", dir.file("stored-log"));
    const std::string before = testkit::readFile(path);

    const testkit::LiveRows withLog =
        testkit::readLiveRows(testkit::CensusKind::Sms, path, dir.file("stored-log"), dir.file("scratch"));
    EXPECT_TRUE(withLog.texts.count("only in the log"));
    EXPECT_FALSE(withLog.texts.count(text(1)));
    const testkit::LiveRows alone = testkit::readLiveRows(testkit::CensusKind::Sms, path, "", dir.file("scratch"));
    EXPECT_FALSE(alone.texts.count("only in the log"));
    EXPECT_TRUE(alone.texts.count(text(1)));
    EXPECT_EQ(testkit::readFile(path), before);
    EXPECT_EQ(testkit::readFile(dir.file("stored-log")), log);
    EXPECT_FALSE(testkit::pathPresent(path + "-wal"));
}

TEST(LiveRowCensus, PeopleAreThoseTheContactListKeeps) {
    struct Person {
        const char* first;
        const char* last;
        const char* company;
        std::vector<std::string> phones, emails;
        bool removed;
        const char* shownAs;  // nullptr: the list does not keep them
        std::vector<std::string> keptPhones, keptEmails;
    };
    const std::vector<Person> book = {
        {"Wei", "Zhang", "", {"138-0013-8000", "+86 139 1234 5678"}, {}, false, "Wei Zhang",
         {"13800138000", "8613912345678"}, {}},
        {"Mail", "", "", {}, {"mail@example.com", "no address"}, false, "Mail", {}, {"mail@example.com"}},
        {"Bad", "", "", {}, {"no address"}, false, nullptr, {}, {}},
        {"", "", "Pizza Place", {"(020) 8888-6666"}, {}, false, "Pizza Place", {"02088886666"}, {}},
        {"", "", "", {"110"}, {}, false, nullptr, {}, {}},
        {"Agent007", "", "", {"007"}, {}, false, "Agent", {"007"}, {}},
        {"Gone", "", "", {"12345678"}, {}, true, nullptr, {}, {}},
    };
    testkit::TempDir dir;
    const std::string path = dir.file("AddressBook.sqlitedb");
    {
        testkit::AddressBookFixture fixture(path);
        for (const Person& p : book) {
            testkit::AbContact contact;
            if (*p.first) contact.first = p.first;
            if (*p.last) contact.last = p.last;
            if (*p.company) contact.organization = p.company;
            contact.phoneValues = p.phones;
            contact.emailValues = p.emails;
            const long long docid = fixture.add(contact);
            if (p.removed) fixture.remove(docid);
        }
    }
    const testkit::LiveRows rows = testkit::readLiveRows(testkit::CensusKind::AddressBook, path, "", dir.file("scratch"));
    std::map<std::string, const testkit::LivePerson*> byName;
    for (const testkit::LivePerson& person : rows.people) byName[person.shownName] = &person;
    std::size_t kept = 0;
    for (const Person& p : book) {
        if (!p.shownAs) continue;
        ++kept;
        ASSERT_TRUE(byName.count(p.shownAs)) << p.shownAs;
        const testkit::LivePerson& person = *byName[p.shownAs];
        EXPECT_EQ(person.phones, p.keptPhones) << p.shownAs;
        EXPECT_EQ(person.emails, p.keptEmails) << p.shownAs;
        EXPECT_EQ(person.last, p.last) << p.shownAs;
    }
    EXPECT_EQ(rows.people.size(), kept);
}

TEST(LiveRowCensus, QqFriendsGroupsAndChatTablesWithTheirRows) {
    testkit::TempDir dir;
    const std::string path = dir.file("QQ.db");
    {
        testkit::QqSampleOptions options;
        options.walMode = false;
        auto qq = testkit::buildSampleQqDb(path, options);
        // A name that is no chat table's, though it begins like one.
        qq->addC2cMessageTo(qq->addC2cTableNamed("tb_c2cMsg_98765x"),
                            testkit::QqC2cMessage::text(98765, 1500000000, "odd", 1));
        // The service's own numbers are no friend's or group's.
        qq->addFriend(testkit::QqFriend(10000));
        qq->addTroop(testkit::QqTroop::make(1, 0, "damaged"));
        qq->close();
    }
    const testkit::LiveRows rows = testkit::readLiveRows(testkit::CensusKind::Qq, path, "", dir.file("scratch"));
    EXPECT_EQ(rows.qqFriends, (std::set<long long>{123456789, 234567890}));
    EXPECT_EQ(rows.qqGroups, (std::set<long long>{612345678, 698765432}));
    // The system account's chat (10000) is no chat the list counts; a deleted message is no row.
    EXPECT_EQ(rows.qqChats, (std::map<long long, long long>{{123456789, 2}, {234567890, 2}, {456789012, 1}}));
    EXPECT_EQ(rows.qqGroupChats, (std::map<long long, long long>{{612345678, 3}, {655555555, 1}, {698765432, 1}}));
    // Each counted chat's newest message has a time (the c2c column and the groups' differ).
    for (const auto& chat : rows.qqChats) EXPECT_FALSE(rows.qqChatTimes.at(chat.first).empty()) << chat.first;
    for (const auto& chat : rows.qqGroupChats) EXPECT_FALSE(rows.qqGroupChatTimes.at(chat.first).empty()) << chat.first;
}

TEST(LiveRowCensus, AFileSqliteCannotOpenHasNoRows) {
    testkit::TempDir dir;
    testkit::writeFile(dir.file("junk.db"), std::string(8192, 'j'));
    for (const testkit::CensusKind kind : {testkit::CensusKind::Sms, testkit::CensusKind::Qq}) {
        const testkit::LiveRows rows = testkit::readLiveRows(kind, dir.file("junk.db"), "", dir.file("scratch"));
        EXPECT_FALSE(rows.opened);
        EXPECT_EQ(rows.size(), 0u);
    }
    EXPECT_FALSE(testkit::readLiveRows(testkit::CensusKind::Sms, dir.file("missing.db"), "", dir.file("scratch")).opened);
}

const char* const JSON = R"({
  "sms": [{"messages": [{"content": "live text", "obtain_way": 1}, {"content": "deleted text", "obtain_way": 2},
                        {"content": "both", "obtain_way": 2}, {"content": "both", "obtain_way": 1}]}],
  "wechat": [{"chats": [{"message": "chat live", "obtain_way": 1}, {"message": "chat carved", "obtain_way": 2}]}],
  "contacts": [
    {"first_name": "Wei", "last_name": "Zhang", "phones": ["13800138000", "8613800138000"], "email": "", "deleted_status": 1},
    {"first_name": "", "last_name": "", "phones": ["2088886666"], "email": "", "deleted_status": 1},
    {"first_name": "Old", "last_name": "Friend", "phones": ["14155550100"], "email": "", "deleted_status": 9},
    {"first_name": "Mail", "last_name": "", "phones": [], "email": "mail@example.com", "deleted_status": 1}],
  "qq": [{"friends": [{"uin": 123456789, "count": 2}, {"uin": 456789012, "count": 0}],
          "groups": [{"groupcode": 612345678, "count": 5}]}],
  "photos": {"other": ["/backup/ab/abcdef"], "qq": [], "wechat": []}
})";

testkit::LivePerson person(const std::string& first, const std::string& last, std::vector<std::string> phones,
                           std::vector<std::string> emails = {}) {
    testkit::LivePerson p;
    p.first = first;
    p.last = last;
    p.shownName = first + " " + last;
    p.phones = std::move(phones);
    p.emails = std::move(emails);
    return p;
}

struct JudgeCase {
    const char* name;
    std::function<void(testkit::LiveRows&)> truth;
    std::size_t missing, onlyDeleted;
};

TEST(LiveRowCensus, JudgesEachRowByWhatTheJsonShows) {
    using testkit::CensusKind;
    const auto texts = [](CensusKind kind, std::set<std::string> some) {
        return [kind, some](testkit::LiveRows& rows) {
            rows.kind = kind;
            rows.texts = some;
        };
    };
    const auto people = [](std::vector<testkit::LivePerson> some) {
        return [some](testkit::LiveRows& rows) {
            rows.kind = CensusKind::AddressBook;
            rows.people = some;
        };
    };
    const std::vector<JudgeCase> cases = {
        {"SMS texts live, deleted and both", texts(CensusKind::Sms, {"live text", "both"}), 0, 0},
        {"an SMS text shown only as deleted", texts(CensusKind::Sms, {"deleted text"}), 0, 1},
        {"an SMS text missing", texts(CensusKind::Sms, {"absent"}), 1, 0},
        {"a WeChat text is no SMS", texts(CensusKind::Sms, {"chat live"}), 1, 0},
        {"a WeChat text live", texts(CensusKind::Wechat, {"chat live"}), 0, 0},
        {"a WeChat text carved only", texts(CensusKind::Wechat, {"chat carved", "live text"}), 1, 1},
        {"a person with their number", people({person("Wei", "Zhang", {"13800138000"})}), 0, 0},
        {"a company's number without its trunk 0", people({person("", "", {"02088886666"})}), 0, 0},
        {"a person shown only as deleted", people({person("Old", "Friend", {"14155550100"})}), 0, 1},
        {"a person without one of their numbers", people({person("Wei", "Zhang", {"13800138000", "13999999999"})}), 1, 0},
        {"a person under other names", people({person("Wei", "Chang", {"13800138000"})}), 1, 0},
        {"a person of an e-mail only", people({person("Mail", "", {}, {"mail@example.com"})}), 0, 0},
        {"a person of an e-mail in other case", people({person("Mail", "", {}, {"Mail@Example.com"})}), 0, 0},
        {"a person of another e-mail", people({person("Mail", "", {}, {"other@example.com"})}), 1, 0},
        {"a person without one of their e-mails", people({person("Mail", "", {}, {"other@example.com", "mail@example.com"})}), 1, 0},
        {"a person without their e-mail", people({person("Wei", "Zhang", {"13800138000"}, {"wei@example.com"})}), 1, 0},
        {"QQ friends listed and not",
         [](testkit::LiveRows& rows) { rows.qqFriends = {123456789, 999999}; rows.qqGroups = {612345678}; }, 1, 0},
        {"QQ chats counted in full or more",
         [](testkit::LiveRows& rows) { rows.qqChats = {{123456789, 2}}; rows.qqGroupChats = {{612345678, 3}}; }, 0, 0},
        {"QQ chats counted short or not listed",
         [](testkit::LiveRows& rows) { rows.qqChats = {{123456789, 3}, {456789012, 1}, {777777, 1}}; }, 3, 0},
        {"a QQ chat is no group's", [](testkit::LiveRows& rows) { rows.qqGroupChats = {{123456789, 1}}; }, 1, 0},
        {"manifest rows judged by the photos",
         [](testkit::LiveRows& rows) { rows.files = {"abcdef", "fedcba", "unjudged"}; }, 1, 0},
    };
    const testkit::ShownRows shown = testkit::shownRows(JSON);
    ASSERT_TRUE(shown.parsed);
    for (const JudgeCase& c : cases) {
        testkit::LiveRows truth;
        c.truth(truth);
        const testkit::CensusVerdict verdict = testkit::judgeRows(truth, shown, {"abcdef", "fedcba"});
        EXPECT_EQ(verdict.missing.size(), c.missing) << c.name;
        EXPECT_EQ(verdict.onlyDeleted.size(), c.onlyDeleted) << c.name;
        EXPECT_EQ(verdict.live, truth.size() - (truth.files.count("unjudged") ? 1 : 0)) << c.name;
    }
    // Output that is no JSON shows nothing.
    const testkit::ShownRows none = testkit::shownRows("{\"sms\": [");
    EXPECT_FALSE(none.parsed);
    testkit::LiveRows truth;
    truth.texts = {"live text"};
    EXPECT_EQ(testkit::judgeRows(truth, none).missing.size(), 1u);
}

// A chat table whose name was damaged is read by its rows' shape and listed under an unknown
// friend or group (a number below 1): it is found there when one such chat holds all its rows
// with the same newest message, and a failure says a table was read that way; else it is lost.
TEST(LiveRowCensus, ChatsWhoseNamesWereDamagedAreFoundUnderAnUnknownOwner) {
    const std::string groupFailure =
        R"({"kind": "schema_mended", "reason": "the description of table tb_TroopMsg_61\\xff345678 was damaged: )"
        R"(its rows read from its pages, under an unknown group"})";
    const std::string friendFailure =
        R"({"kind": "schema_mended", "reason": "the description of table tb_c2cMsg_1234z6789 was damaged: its rows )"
        R"(read from its pages, under the friend every message of it names, else an unknown friend"})";
    struct Case {
        std::string name, friends, groups, failures;
        std::size_t missing;
        bool secondTable = false;  // a second group's table of the same rows and newest time
    };
    const char* const knownGroup = R"({"groupcode": 612345678, "count": 0, "last_time": ""})";
    const std::vector<Case> cases = {
        {"every message under an unknown group, the failure says so", "[]",
         R"([{"groupcode": -15, "count": 4, "last_time": "T4"}, )" + std::string(knownGroup) + "]", groupFailure, 0},
        {"one message missing", "[]", R"([{"groupcode": -15, "count": 3, "last_time": "T4"}])", groupFailure, 1},
        {"another chat's newest message", "[]", R"([{"groupcode": -15, "count": 4, "last_time": "T9"}])", groupFailure, 1},
        {"no failure says so", "[]", R"([{"groupcode": -15, "count": 4, "last_time": "T4"}])", "", 1},
        {"only a friend's table was read by shape", "[]", R"([{"groupcode": -15, "count": 4, "last_time": "T4"}])",
         friendFailure, 1},
        {"under an unknown friend: a group's chat is no friend's", R"([{"uin": -15, "count": 4, "last_time": "T4"}])",
         "[]", friendFailure, 1},
        {"one unknown chat stands for one table only", "[]",
         R"([{"groupcode": -15, "count": 4, "last_time": "T4"}, {"groupcode": 698765432, "count": 0}])", groupFailure, 1,
         true},
    };
    for (const Case& c : cases) {
        const std::string json = R"({"qq": [{"friends": )" + c.friends + R"(, "groups": )" + c.groups +
                                 R"(}], "failures": [)" + c.failures + "]}";
        const testkit::ShownRows shown = testkit::shownRows(json);
        ASSERT_TRUE(shown.parsed) << c.name;
        testkit::LiveRows truth;
        truth.kind = testkit::CensusKind::Qq;
        truth.qqGroupChats = {{612345678, 4}};
        truth.qqGroupChatTimes = {{612345678, "T4"}};
        if (c.secondTable) {
            truth.qqGroupChats[698765432] = 4;
            truth.qqGroupChatTimes[698765432] = "T4";
        }
        const testkit::CensusVerdict verdict = testkit::judgeRows(truth, shown);
        EXPECT_EQ(verdict.missing.size(), c.missing) << c.name;
    }
    // Likewise a one-to-one chat under an unknown friend.
    for (const bool failure : {true, false}) {
        const testkit::ShownRows shown = testkit::shownRows(
            std::string(R"({"qq": [{"friends": [{"uin": -7, "count": 2, "last_time": "T2"}], "groups": []}], "failures": [)") +
            (failure ? friendFailure : "") + "]}");
        testkit::LiveRows truth;
        truth.kind = testkit::CensusKind::Qq;
        truth.qqChats = {{123456789, 2}};
        truth.qqChatTimes = {{123456789, "T2"}};
        const testkit::CensusVerdict verdict = testkit::judgeRows(truth, shown);
        EXPECT_EQ(verdict.missing.size(), failure ? 0u : 1u) << failure;
        if (!failure && !verdict.missing.empty()) {
            EXPECT_NE(verdict.missing.front().find("no failure says so"), std::string::npos) << verdict.missing.front();
        }
    }
}

// A text holding a NUL, as SQLite reads it from a damaged file, is judged against what the scan
// may rightly show: a byte of the text itself made NUL is shown as the file holds it (no loss),
// a text whose end is NULs (a copy cut short, read past its end) as far as its bytes survive.
TEST(LiveRowCensus, TextsHoldingANulAreJudgedAsTheFileHoldsThem) {
    using namespace std::string_literals;
    struct NulCase {
        const char* name;
        std::string stored;  // the text SQLite reads
        std::string shown;   // the one text the scan shows live
        std::size_t missing;
    };
    const std::vector<NulCase> cases = {
        {"a byte inside made NUL, shown as held", "abc\0def"s, "abc\0def"s, 0},
        {"a byte inside made NUL, shown cut at it", "abc\0def"s, "abc", 1},
        {"a NUL inside and NULs at the end, shown without them", "abc\0de\0\0\0"s, "abc\0de"s, 0},
        {"NULs past a cut, shown as far as the bytes survive", "abcdef\0\0\0\0"s, "abcdef", 0},
        {"NULs past a cut, shown with them", "abcdef\0\0\0\0"s, "abcdef\0\0\0\0"s, 1},
        {"one NUL at the end, shown as held", "abcdef\0"s, "abcdef\0"s, 0},
        {"one NUL at the end, shown without it", "abcdef\0"s, "abcdef", 0},
        {"nothing but NULs: no text", "\0\0\0"s, "", 0},
    };
    for (const NulCase& c : cases) {
        testkit::TempDir dir;
        const std::string path = dir.file("sms.db");
        {
            testkit::SqliteFixture db(path);
            db.exec("CREATE TABLE message (ROWID INTEGER PRIMARY KEY AUTOINCREMENT, text TEXT)");
            db.insert("message", {"text"}, {c.stored});
        }
        const testkit::LiveRows truth = testkit::readLiveRows(testkit::CensusKind::Sms, path, "", dir.file("scratch"));
        testkit::ShownRows shown;
        shown.smsTexts[c.shown] = true;
        const testkit::CensusVerdict verdict = testkit::judgeRows(truth, shown);
        EXPECT_EQ(verdict.missing.size(), c.missing) << c.name;
        EXPECT_EQ(verdict.live, c.stored.find_first_not_of('\0') == std::string::npos ? 0u : 1u) << c.name;
    }
}

TEST(LiveRowCensus, PhonesMatchWithoutACountryCodeOrTrunkZero) {
    struct Pair {
        const char* listed;
        const char* held;
        bool same;
    };
    const Pair pairs[] = {
        {"13800138000", "13800138000", true},  {"2088886666", "02088886666", true},
        {"13800138000", "8613800138000", true}, {"8613800138000", "13800138000", true},
        {"12345", "012345", false},             {"13800138001", "13800138000", false},
        {"", "", false},                        {"555", "555", true},
        // An extension behind its mark, a service code as written.
        {"6502530000;123", "16502530000123", true}, {"*21#", "21", true},
        {"6502530000;123", "16502530000", false},
    };
    for (const Pair& p : pairs) EXPECT_EQ(testkit::samePhone(p.listed, p.held), p.same) << p.listed << " " << p.held;
}

} // namespace
