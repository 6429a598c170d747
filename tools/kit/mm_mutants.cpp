// A mutation run of the WeChat recovery: makes damaged copies of the kit's sample MM.sqlite (the
// first account's message database mkbackup writes into its sample backup) and counts, copy by
// copy, the live messages the scan does not show, or shows only as deleted.
//
//   mm_mutants [--copies N] [--seed S] [--jobs J] [--threads T] [--timeout SECONDS] WORK
//
// Each copy gets one seeded random damage: the six of the mutation kit (MutantKit.h) aimed at
// the b-trees of the chat tables, Friend and Friend_Ext, or
//   6 schema text    one bit flipped in the CREATE TABLE text of a chat table, Friend or
//                    Friend_Ext (every copy of that text in the file)
//   7 record value   one byte of the values of a chat table's record flipped or set (a time, an
//                    id or a text of a live row changes)
//   8 trailing bytes 1 to 512 random bytes past the last page (testkit::withTrailingBytes)
//   9 table name     a letter of the tbl_name of a chat table, Friend or Friend_Ext changed in
//                    case (testkit::damageSchema's TableNameCase: SQLite reads every table)
// Then, for that copy:
//   - the ground truth is what SQLite reads of the chat tables by rowid: for every table SQLite
//     has of a chat table's name ("Chat_" and 32 more characters), every rowid "SELECT rowid"
//     lists (up to where it fails; once each), each row read alone by "SELECT * ... WHERE
//     rowid = ?": a
//     row it reads is a live message, known by its Message text, or, when it reads none (no
//     such column, NULL, an empty text), by its rowid; of a schema text SQLite refuses (every
//     page of the rows still there), what it reads of the intact sample;
//   - the scan runs in a child process of its own as the program's scan of a database file
//     does (WchatStage, T carving threads), and the child writes what the views show: every
//     chat of a listed friend's page (the rows the friend page shows) and of the groups of
//     chats of no known friend, once each, with its origin, local id and time, and the
//     failures the scan reported;
//   - a live message is shown when a live chat (obtain way 1) with its text, or without a text
//     with its rowid as local id, is shown (as often as the truth holds it); it
//     is shown only as deleted when only a recovered chat (obtain way 2) holds its text, and
//     missing otherwise (or when the account could not be read, exit 1). A loss is silent when
//     the scan reported no failure.
//   - a live text is also shown as deleted when recovered chats hold it more often than in the
//     intact sample's scan;
//   - the friends are what SQLite reads of Friend (each row by rowid, its UsrName a text): such
//     a friend is missing when the list lacks its user name, garbled when the list shows it
//     under another nick name;
//   - a live message of a chat table named after such a friend (Chat_ and the MD5 of its user
//     name, or of the name Friend's index of user names gives its row where the two disagree) is
//     off its friend when it is not shown live on that friend's page as often as SQLite reads it;
//   - a copy SQLite reads whole and sound (testkit::SoundCopy: its integrity check "ok", every
//     table read as from the intact sample) is called damaged when the scan reported a failure.
// A child that ends by a signal, with another exit code, or runs past the time limit is a
// crash or a hang. The copies with findings are kept under WORK/findings with what was done to
// them; the summary (also in WORK/summary.txt) gives the counts in all and by kind of damage.
// The same seed gives the same copies.

#include "FileBytes.h"
#include "FileDamageKit.h"
#include "MutantArgs.h"
#include "MutantKit.h"
#include "SampleBackup.h"
#include "SchemaDamageChoice.h"
#include "SoundCopy.h"
#include "WchatAccountFixture.h"

#include "pages/WchatPageWriter.h"
#include "scan/ScanReport.h"
#include "scan/ScanStage.h"
#include "scan/ScanStop.h"
#include "scan/WchatReadBack.h"
#include "scan/WchatStage.h"

#include <valtrix/wechat/WchatChatToDbSeeker.h>

#include <QString>
#include <QtGlobal>

#include <sqlite3.h>

#include <algorithm>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace fs = std::filesystem;

namespace {

const char* const USAGE =
    "usage: mm_mutants [--copies N] [--seed S] [--jobs J] [--threads T] [--timeout SECONDS] WORK";

const int KINDS = testkit::FILE_MUTATIONS + 4;
const int SCHEMA_TEXT = testkit::FILE_MUTATIONS;
const int RECORD_VALUE = testkit::FILE_MUTATIONS + 1;
const int TRAILING_BYTES = testkit::FILE_MUTATIONS + 2;
const int TABLE_NAME = testkit::FILE_MUTATIONS + 3;

const char* kindName(int kind) {
    if (kind == SCHEMA_TEXT) return "schema text";
    if (kind == RECORD_VALUE) return "record value";
    if (kind == TRAILING_BYTES) return "trailing bytes";
    if (kind == TABLE_NAME) return "table name";
    return testkit::fileMutationName(kind);
}

bool isChatTableName(const std::string& name) {
    return name.size() == 37 && (name.compare(0, 5, "Chat_") == 0 || name.compare(0, 5, "chat_") == 0 ||
                                 name.compare(0, 5, "CHAT_") == 0);
}

std::string quoted(const std::string& name) {
    std::string out = "\"";
    for (char c : name) out += c == '"' ? std::string("\"\"") : std::string(1, c);
    return out + "\"";
}

std::string lower(std::string text) {
    for (char& c : text)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return text;
}

// ---- the sample and its damage ----

struct Sample {
    std::string bytes;
    testkit::MutationPages chats;              // the chat tables' pages
    testkit::MutationPages damaged;            // the pages damage aims at: the chat tables', Friend's, Friend_Ext's
    std::vector<std::string> definitions;      // CREATE TABLE texts of the chat tables, Friend, Friend_Ext
    std::vector<std::string> tables;           // the chat tables, Friend, Friend_Ext
    testkit::TableContents contents;           // every table as SQLite reads the intact file
};

Sample makeSample(const std::string& work) {
    Sample sample;
    sample.bytes = testkit::sampleFile("/DB/MM.sqlite", "MM.sqlite");
    const std::string intact = work + "/intact.sqlite";
    testkit::writeFile(intact, sample.bytes);
    std::vector<std::string> tables;
    const testkit::CheckedDb checked(intact, 60);
    sqlite3_stmt* list = nullptr;
    if (!checked.get() ||
        sqlite3_prepare_v2(checked.get(),
                           "SELECT name, sql FROM sqlite_master WHERE type = 'table' AND (name LIKE 'Chat\\_%' "
                           "ESCAPE '\\' OR name IN ('Friend', 'Friend_Ext')) ORDER BY name",
                           -1, &list, nullptr) != SQLITE_OK)
        throw std::runtime_error("cannot read the sample's schema");
    while (sqlite3_step(list) == SQLITE_ROW) {
        const std::string name = reinterpret_cast<const char*>(sqlite3_column_text(list, 0));
        if (isChatTableName(name)) tables.push_back(name);
        if (sqlite3_column_type(list, 1) == SQLITE_TEXT)
            sample.definitions.push_back(reinterpret_cast<const char*>(sqlite3_column_text(list, 1)));
    }
    sqlite3_finalize(list);
    if (tables.empty()) throw std::runtime_error("the sample has no chat table");
    sample.chats = testkit::mutationPages(intact, tables);
    tables.push_back("Friend");
    tables.push_back("Friend_Ext");
    sample.damaged = testkit::mutationPages(intact, tables);
    sample.tables = tables;
    sample.contents = testkit::tableContents(intact, "", work + "/contents-intact");
    return sample;
}

std::string damage(const Sample& sample, std::mt19937_64& random, int kind, std::string& what) {
    if (kind < testkit::FILE_MUTATIONS) return testkit::mutateFile(sample.bytes, sample.damaged, random, kind, what);
    if (kind == SCHEMA_TEXT) return testkit::flipDefinitionBit(sample.bytes, sample.definitions, random, what);
    if (kind == TRAILING_BYTES) return testkit::withTrailingBytes(sample.bytes, &random, what);
    if (kind == TABLE_NAME)
        return testkit::damageSomeSchema(sample.bytes, sample.tables, {testkit::SchemaDamage::TableNameCase}, random,
                                         what);
    const std::string bytes = testkit::damageRecordValue(sample.bytes, sample.chats, random, what);
    return bytes.empty() ? damage(sample, random, 0, what) : bytes;
}

// ---- the ground truth ----

struct Truth {
    std::map<std::string, unsigned> texts;                 // Message texts SQLite reads, how often
    std::map<long long, unsigned> untexted;                // rowids of the others
    unsigned long long messages = 0;
    std::map<std::string, std::string> friends;            // user name -> nick name, as SQLite reads Friend
    // user name the index of Friend gives a row that reads another -> the row's user name
    std::map<std::string, std::string> indexNames;
    // (lowercase chat table name, Message text) -> how often SQLite reads it there
    std::map<std::pair<std::string, std::string>, unsigned> tableTexts;
};

// "chat_" and the lowercase hex MD5 of a user name: the table of its conversation.
std::string chatTableOf(const std::string& userName) {
    return lower(testkit::WchatAccountFixture::chatTableName(userName));
}

// Every friend SQLite reads of Friend, each row read alone by its rowid.
void liveFriends(sqlite3* db, Truth& truth) {
    std::set<long long> rowids;
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(db, "SELECT rowid FROM Friend", -1, &statement, nullptr) == SQLITE_OK)
        while (sqlite3_step(statement) == SQLITE_ROW && rowids.size() < 10000000)
            rowids.insert(sqlite3_column_int64(statement, 0));
    sqlite3_finalize(statement);
    statement = nullptr;
    if (sqlite3_prepare_v2(db, "SELECT UsrName, NickName FROM Friend WHERE rowid = ?1", -1, &statement, nullptr) !=
        SQLITE_OK)
        return;
    std::map<long long, std::string> rowNames;
    for (long long rowid : rowids) {
        sqlite3_reset(statement);
        sqlite3_bind_int64(statement, 1, rowid);
        if (sqlite3_step(statement) != SQLITE_ROW || sqlite3_column_type(statement, 0) != SQLITE_TEXT) continue;
        const std::string name(reinterpret_cast<const char*>(sqlite3_column_text(statement, 0)),
                               static_cast<std::size_t>(sqlite3_column_bytes(statement, 0)));
        std::string nick;
        if (sqlite3_column_type(statement, 1) == SQLITE_TEXT)
            nick.assign(reinterpret_cast<const char*>(sqlite3_column_text(statement, 1)),
                        static_cast<std::size_t>(sqlite3_column_bytes(statement, 1)));
        if (!name.empty()) truth.friends[name] = nick;
        rowNames[rowid] = name;
    }
    sqlite3_finalize(statement);
    // The client's unique index on UsrName, read alone: a name it gives a row that reads another
    // names that row's friend's chat table too.
    statement = nullptr;
    if (sqlite3_prepare_v2(db, "SELECT UsrName, rowid FROM Friend INDEXED BY sqlite_autoindex_Friend_1", -1,
                           &statement, nullptr) == SQLITE_OK)
        while (sqlite3_step(statement) == SQLITE_ROW) {
            if (sqlite3_column_type(statement, 0) != SQLITE_TEXT) continue;
            const std::string name(reinterpret_cast<const char*>(sqlite3_column_text(statement, 0)),
                                   static_cast<std::size_t>(sqlite3_column_bytes(statement, 0)));
            const auto row = rowNames.find(sqlite3_column_int64(statement, 1));
            if (row != rowNames.end() && !row->second.empty() && row->second != name &&
                truth.friends.count(name) == 0)
                truth.indexNames[name] = row->second;
        }
    sqlite3_finalize(statement);
}

Truth liveMessages(const std::string& file) {
    Truth truth;
    const testkit::CheckedDb checked(file, 60);
    sqlite3* db = checked.get();
    if (db == nullptr) return truth;
    std::vector<std::string> tables;
    sqlite3_stmt* list = nullptr;
    if (sqlite3_prepare_v2(db, "SELECT name FROM pragma_table_list WHERE type = 'table' AND schema = 'main'", -1, &list,
                           nullptr) == SQLITE_OK) {
        while (sqlite3_step(list) == SQLITE_ROW)
            if (sqlite3_column_type(list, 0) == SQLITE_TEXT) {
                const std::string name = reinterpret_cast<const char*>(sqlite3_column_text(list, 0));
                if (isChatTableName(name)) tables.push_back(name);
            }
    }
    sqlite3_finalize(list);
    for (const std::string& table : tables) {
        std::set<long long> rowids;  // a rowid listed twice reads as one row
        sqlite3_stmt* statement = nullptr;
        if (sqlite3_prepare_v2(db, ("SELECT rowid FROM " + quoted(table)).c_str(), -1, &statement, nullptr) == SQLITE_OK)
            while (sqlite3_step(statement) == SQLITE_ROW && rowids.size() < 10000000)
                rowids.insert(sqlite3_column_int64(statement, 0));
        sqlite3_finalize(statement);
        statement = nullptr;
        if (sqlite3_prepare_v2(db, ("SELECT * FROM " + quoted(table) + " WHERE rowid = ?1").c_str(), -1, &statement,
                               nullptr) != SQLITE_OK)
            continue;
        int message = -1;
        for (int i = 0; i < sqlite3_column_count(statement) && message < 0; ++i)
            if (lower(sqlite3_column_name(statement, i)) == "message") message = i;
        for (long long rowid : rowids) {
            sqlite3_reset(statement);
            sqlite3_bind_int64(statement, 1, rowid);
            if (sqlite3_step(statement) != SQLITE_ROW) continue;
            ++truth.messages;
            if (message >= 0 && sqlite3_column_type(statement, message) == SQLITE_TEXT &&
                sqlite3_column_bytes(statement, message) > 0) {
                const char* text = reinterpret_cast<const char*>(sqlite3_column_text(statement, message));
                const std::string whole(text, static_cast<std::size_t>(sqlite3_column_bytes(statement, message)));
                ++truth.texts[whole];
                ++truth.tableTexts[{lower(table), whole}];
            } else {
                ++truth.untexted[rowid];
            }
        }
        sqlite3_finalize(statement);
    }
    liveFriends(db, truth);
    return truth;
}

// ---- the scan, in a child ----

// Scans `file` as the program scans a chosen database file and writes to `out` a line
// "C <obtain way> <text in hex, "-" when empty> <local id> <time> <friend's user name in hex,
// "-" for none>" a chat shown, "F <user name in hex> <nick name in hex, "-" when empty>" a
// friend listed and "X <failure in hex>" a failure reported; exit status 0 when the account
// was read, else 1.
int recover(const std::string& file, unsigned threads, const std::string& scratch, const std::string& out) {
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});
    ScanReport report;
    ScanStop stop;
    BackupFileSets none;
    ScanContext context(none, report, stop);
    context.timing = ScanTiming::immediate();
    context.threads = threads;
    context.scratchDir = QString::fromStdString(scratch);
    const QString path = QString::fromStdString(file);
    WchatStage::scanDatabaseFile(context, path, 0);
    std::ofstream lines(out);
    for (const ScanFailure& failure : report.session.failures)
        lines << "X " << testkit::hexText(failure.text()) << "\n";
    const auto seeker = report.session.wchatSeekers.find(path);
    if (seeker == report.session.wchatSeekers.end() || !seeker->second) return 1;
    void* db = seeker->second->getTargetDb();
    struct Shown {
        int way;
        std::string text;
        long long localId, time;
        std::string owner;
    };
    const auto hexOrDash = [](const std::string& text) { return text.empty() ? std::string("-") : testkit::hexText(text); };
    std::map<long long, Shown> shown;  // by rcChatId: a chat of a chat room is on one page
    for (const WchatFriendRow& row : report.session.wchatFriendsByAccount[path]) {
        lines << "F " << hexOrDash(row.usrName) << " " << hexOrDash(row.nickName) << "\n";
        for (const WchatChatRow& chat : WchatReadBack::friendChats(db, row.rcFriendId))
            if (WchatPageWriter::showsOnFriendPage(chat))
                shown[chat.rcChatId] = {chat.obtainWay, chat.message, chat.mesLocalId, chat.createTime, row.usrName};
    }
    for (const auto& group : report.session.lostChatGroupsByAccount[path])
        for (const WchatLostChatRow& chat : group.second)
            shown[chat.rcChatId] = {chat.obtainWay, chat.message, chat.mesLocalId, chat.createTime, std::string()};
    for (const auto& chat : shown)
        lines << "C " << chat.second.way << " " << hexOrDash(chat.second.text) << " " << chat.second.localId << " "
              << chat.second.time << " " << hexOrDash(chat.second.owner) << "\n";
    return 0;
}

// What a child wrote.
struct Result {
    std::map<std::string, unsigned> live, carved;  // texts of chats shown live, shown recovered
    std::map<long long, unsigned> liveIds;         // local ids of live chats without a text
    std::vector<std::string> failures;
    std::map<std::string, std::string> friends;    // user name -> nick name, as listed
    // (friend's user name, text) -> how often shown live on that friend's page
    std::map<std::pair<std::string, std::string>, unsigned> liveUnder;
};

Result readResult(const std::string& out) {
    Result result;
    std::ifstream in(out);
    std::string line;
    while (std::getline(in, line)) {
        const std::vector<std::string> fields = testkit::lineFields(line);
        const std::string& tag = fields[0];
        const auto unhex = [](const std::string& hex) { return hex == "-" ? std::string() : testkit::unhexText(hex); };
        if (tag == "F") {
            if (fields.size() == 3) result.friends[unhex(fields[1])] = unhex(fields[2]);
            continue;
        }
        if (tag == "X") {
            if (fields.size() == 2) result.failures.push_back(testkit::unhexText(fields[1]));
            continue;
        }
        if (tag != "C" || fields.size() != 6) continue;
        const std::string &way = fields[1], &text = fields[2], &localId = fields[3], &owner = fields[5];
        const std::string message = unhex(text);
        if (way == "1") {
            if (!message.empty() && owner != "-") ++result.liveUnder[{unhex(owner), message}];
            if (!message.empty())
                ++result.live[message];
            else
                ++result.liveIds[std::stoll(localId)];
        } else if (!message.empty()) {
            ++result.carved[message];
        }
    }
    return result;
}

// ---- the run ----

struct Counts {
    unsigned long long copies = 0, recovered = 0, failed = 0, crashes = 0, hangs = 0;
    unsigned long long messages = 0, onlyDeleted = 0, copiesOnlyDeleted = 0, missing = 0, copiesMissing = 0;
    unsigned long long silent = 0, copiesSilent = 0, alsoDeleted = 0, copiesAlsoDeleted = 0;
    unsigned long long friends = 0, friendsMissing = 0, friendsGarbled = 0, copiesFriends = 0, friendsSilent = 0;
    unsigned long long ownChats = 0, offFriend = 0, copiesOffFriend = 0, offFriendSilent = 0;
    unsigned long long sound = 0, soundCalledDamaged = 0;
};

std::string line(const std::string& name, const Counts& c) {
    std::ostringstream out;
    out << name << ": copies " << c.copies << ", recovered " << c.recovered << ", failed " << c.failed << ", crashes "
        << c.crashes << ", hangs " << c.hangs << "; live messages " << c.messages << ", shown only as deleted "
        << c.onlyDeleted << " (in " << c.copiesOnlyDeleted << " copies), missing " << c.missing << " (in "
        << c.copiesMissing << " copies), lost without a failure reported " << c.silent << " (in " << c.copiesSilent
        << " copies); live texts also shown as deleted " << c.alsoDeleted << " (in " << c.copiesAlsoDeleted
        << " copies); friends " << c.friends << ", missing " << c.friendsMissing << ", garbled " << c.friendsGarbled
        << " (in " << c.copiesFriends << " copies, " << c.friendsSilent << " without a failure); chats of a known friend "
        << c.ownChats << ", off their friend " << c.offFriend << " (in " << c.copiesOffFriend << " copies, "
        << c.offFriendSilent << " without a failure); sound copies " << c.sound << ", called damaged "
        << c.soundCalledDamaged << "\n";
    return out.str();
}

struct Job {
    int kind = 0;
    std::string what, file, out;
    Truth truth;
    bool sound = false;  // SQLite reads the copy whole and sound
};

int run(const toolargs::MutantArgs& settings) {
    fs::create_directories(settings.work + "/findings");
    fs::create_directories(settings.work + "/scratch");
    const Sample sample = makeSample(settings.work);
    const std::string scratch = settings.work + "/scratch";
    std::map<unsigned long long, Job> jobs;
    std::map<std::string, unsigned> intactCarved;
    Truth intactTruth;  // what SQLite reads of the intact sample
    bool baseline = true;  // the first run is the intact sample's
    std::map<std::string, Counts> counts;
    testkit::MutantRunSettings runSettings;
    runSettings.jobs = settings.jobs;
    runSettings.timeoutSeconds = settings.timeout;

    auto prepare = [&](unsigned long long number) {
        Job& job = jobs[number];
        std::string bytes = sample.bytes;
        job.what = "intact";
        if (!baseline) {
            std::mt19937_64 random(settings.seed * 1000003ULL + number);
            job.kind = static_cast<int>(random() % KINDS);
            bytes = damage(sample, random, job.kind, job.what);
        }
        job.file = settings.work + "/copy-" + std::to_string(number) + (baseline ? "-intact" : "") + ".sqlite";
        job.out = job.file + ".result";
        testkit::writeFile(job.file, bytes);
        job.truth = liveMessages(job.file);
        if (baseline) intactTruth = job.truth;
        // A schema text SQLite refuses leaves every page of the rows.
        if (job.kind == SCHEMA_TEXT && !baseline && !testkit::schemaReadable(job.file)) job.truth = intactTruth;
        // A copy cut short lost pages, free ones with deleted records: never a sound one.
        job.sound = !baseline && bytes.size() >= sample.bytes.size() &&
                    testkit::soundCopy(job.file, "", sample.contents, settings.work + "/sound-" + std::to_string(number));
    };
    auto child = [&](unsigned long long number) {
        return recover(jobs[number].file, static_cast<unsigned>(settings.threads), scratch, jobs[number].out);
    };
    auto finish = [&](unsigned long long number, const testkit::MutantEnd& end) {
        Job& job = jobs[number];
        const Result result = end.crashed() ? Result() : readResult(job.out);
        unsigned long long onlyDeleted = 0, missing = 0, alsoDeleted = 0;
        std::string example;
        for (const auto& text : job.truth.texts) {
            const auto live = result.live.find(text.first);
            const unsigned shownLive = live == result.live.end() ? 0 : live->second;
            const auto carved = result.carved.find(text.first);
            const unsigned shownCarved = carved == result.carved.end() ? 0 : carved->second;
            if (text.second > shownLive) {
                (shownCarved > 0 ? onlyDeleted : missing) += text.second - shownLive;
                if (example.empty()) example = text.first.substr(0, 40);
            }
            const auto before = intactCarved.find(text.first);
            if (shownCarved > (before == intactCarved.end() ? 0 : before->second)) ++alsoDeleted;
        }
        for (const auto& row : job.truth.untexted) {
            const auto found = result.liveIds.find(row.first);
            const unsigned shownLive = found == result.liveIds.end() ? 0 : found->second;
            if (row.second > shownLive) {
                missing += row.second - shownLive;
                if (example.empty())
                    example = "rowid " + std::to_string(row.first) + ", no text";
            }
        }
        // The friends SQLite reads, and the live chats of their own tables.
        unsigned long long friendsMissing = 0, friendsGarbled = 0, ownChats = 0, offFriend = 0;
        std::map<std::string, std::string> friendOfTable;
        for (const auto& f : job.truth.friends) {
            const auto listed = result.friends.find(f.first);
            if (listed == result.friends.end()) {
                ++friendsMissing;
                if (example.empty()) example = "friend " + f.first + " missing";
            } else if (listed->second != f.second) {
                ++friendsGarbled;
                if (example.empty()) example = "friend " + f.first + " shown as " + listed->second;
            }
            friendOfTable[chatTableOf(f.first)] = f.first;
        }
        for (const auto& name : job.truth.indexNames) friendOfTable.emplace(chatTableOf(name.first), name.second);
        for (const auto& text : job.truth.tableTexts) {
            const auto owner = friendOfTable.find(text.first.first);
            if (owner == friendOfTable.end()) continue;
            ownChats += text.second;
            const auto under = result.liveUnder.find({owner->second, text.first.second});
            const unsigned shownUnder = under == result.liveUnder.end() ? 0 : under->second;
            if (text.second > shownUnder) {
                offFriend += text.second - shownUnder;
                if (example.empty()) example = "off friend " + owner->second + ": " + text.first.second.substr(0, 40);
            }
        }
        if (baseline) {
            intactCarved = result.carved;
            if (friendsMissing + friendsGarbled + offFriend > 0)
                throw std::runtime_error("the intact sample's friends or chats are not shown whole");
            std::cout << "intact sample: " << job.truth.messages << " live messages, " << onlyDeleted + missing
                      << " not shown live, exit " << (end.recovered() ? "0" : end.finding()) << std::endl;
            if (!end.recovered() || onlyDeleted + missing > 0) throw std::runtime_error("the intact sample is not shown whole");
        } else {
            Counts& all = counts["all"];
            Counts& kind = counts[kindName(job.kind)];
            const bool silent = (onlyDeleted + missing > 0) && result.failures.empty() && !end.crashed();
            const bool quiet = result.failures.empty() && !end.crashed();
            const bool calledDamaged = job.sound && (!result.failures.empty() || end.failed());
            for (Counts* c : {&all, &kind}) {
                ++c->copies;
                c->hangs += end.hung;
                c->crashes += end.crashed() && !end.hung;
                c->recovered += end.recovered();
                c->failed += end.failed();
                c->messages += job.truth.messages;
                c->onlyDeleted += onlyDeleted;
                c->copiesOnlyDeleted += onlyDeleted > 0;
                c->missing += missing;
                c->copiesMissing += missing > 0;
                c->silent += silent ? onlyDeleted + missing : 0;
                c->copiesSilent += silent;
                c->alsoDeleted += alsoDeleted;
                c->copiesAlsoDeleted += alsoDeleted > 0;
                c->friends += job.truth.friends.size();
                c->friendsMissing += friendsMissing;
                c->friendsGarbled += friendsGarbled;
                c->copiesFriends += friendsMissing + friendsGarbled > 0;
                c->friendsSilent += quiet ? friendsMissing + friendsGarbled : 0;
                c->ownChats += ownChats;
                c->offFriend += offFriend;
                c->copiesOffFriend += offFriend > 0;
                c->offFriendSilent += quiet ? offFriend : 0;
                c->sound += job.sound;
                c->soundCalledDamaged += calledDamaged;
            }
            std::string finding = end.finding();
            if (onlyDeleted + missing > 0)
                finding += (finding.empty() ? "" : "; ") + std::to_string(onlyDeleted) + " live shown only as deleted, " +
                           std::to_string(missing) + " missing" + (silent ? " without a failure" : "") + ", e.g. \"" +
                           example + "\"";
            if (alsoDeleted > 0)
                finding += (finding.empty() ? "" : "; ") + std::to_string(alsoDeleted) + " live texts also shown as deleted";
            if (friendsMissing + friendsGarbled > 0)
                finding += (finding.empty() ? "" : "; ") + std::to_string(friendsMissing) + " friends missing, " +
                           std::to_string(friendsGarbled) + " garbled" + (quiet ? " without a failure" : "");
            if (offFriend > 0)
                finding += (finding.empty() ? "" : "; ") + std::to_string(offFriend) + " chats off their friend" +
                           (quiet ? " without a failure" : "") + (onlyDeleted + missing > 0 ? "" : ", e.g. \"" + example + "\"");
            if (calledDamaged)
                finding += (finding.empty() ? "" : "; ") + std::string("a copy SQLite reads whole and sound called damaged") +
                           (result.failures.empty() ? std::string(" (the account was not read)")
                                                    : ": " + result.failures.front());
            if (!finding.empty()) {
                const std::string name = settings.work + "/findings/copy-" + std::to_string(number);
                fs::copy_file(job.file, name + ".sqlite", fs::copy_options::overwrite_existing);
                std::ofstream note(name + ".txt");
                note << kindName(job.kind) << ": " << job.what << "\n" << finding << "\n";
                for (const std::string& failure : result.failures) note << "failure: " << failure << "\n";
                std::cout << "copy " << number << " (" << kindName(job.kind) << ": " << job.what << "): " << finding
                          << std::endl;
            }
        }
        std::error_code ignored;
        fs::remove(job.file, ignored);
        fs::remove(job.out, ignored);
        jobs.erase(number);
    };

    runSettings.copies = 1;
    testkit::runMutants(runSettings, prepare, child, finish);
    baseline = false;
    runSettings.copies = settings.copies;
    testkit::runMutants(runSettings, prepare, child, finish);

    std::ostringstream summary;
    summary << "seed " << settings.seed << ", threads " << settings.threads << "\n" << line("all", counts["all"]);
    for (int kind = 0; kind < KINDS; ++kind) summary << line(std::string("  ") + kindName(kind), counts[kindName(kind)]);
    std::cout << summary.str();
    testkit::writeFile(settings.work + "/summary.txt", summary.str());
    const Counts& all = counts["all"];
    return all.crashes + all.hangs + all.onlyDeleted + all.missing + all.friendsMissing + all.friendsGarbled +
                       all.offFriend + all.soundCalledDamaged ==
                   0
               ? 0
               : 1;
}

} // namespace

int main(int argc, char** argv) { return toolargs::mutantMain(argc, argv, USAGE, "mm_mutants", run); }
