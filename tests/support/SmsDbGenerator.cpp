/*
 * Builds an iOS-style sms.db from a seed and options, deletes some of its rows, and reports what
 * was written, what was deleted and which deleted rows can still be found in the file's bytes.
 * makeSmsDb drives it all: it creates the tables, inserts handles, chats and messages, and saves a
 * row's record bytes before each deletion. It then closes the database and searches the raw file
 * for those saved bytes. One random generator feeds all the content, so the order of the draws is
 * part of the result. The truth structure is filled along the way and can be printed as
 * tab-separated lines.
 */
#include "SmsDbGenerator.h"

#include "AttributedBodyFixture.h"

#include <sqlite3.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <stdexcept>

namespace testkit {

namespace {

// ---- The tables as iOS creates them ----

const char* const HANDLE_DDL =
    "CREATE TABLE handle (ROWID INTEGER PRIMARY KEY AUTOINCREMENT UNIQUE, id TEXT NOT NULL, "
    "country TEXT, service TEXT NOT NULL, uncanonicalized_id TEXT, UNIQUE (id, service) )";

// The message table of iOS 6 and 7; iOS 8 added the audio, group and expiry columns (9 and 10
// write that table), iOS 11 those of reactions, app messages and iCloud sync, iOS 13 a part count.
const char* const MESSAGE_DDL_IOS6 =
    "CREATE TABLE message (ROWID INTEGER PRIMARY KEY AUTOINCREMENT, guid TEXT UNIQUE NOT NULL, "
    "text TEXT, replace INTEGER DEFAULT 0, service_center TEXT, handle_id INTEGER DEFAULT 0, "
    "subject TEXT, country TEXT, attributedBody BLOB, version INTEGER DEFAULT 0, "
    "type INTEGER DEFAULT 0, service TEXT, account TEXT, account_guid TEXT, "
    "error INTEGER DEFAULT 0, date INTEGER, date_read INTEGER, date_delivered INTEGER, "
    "is_delivered INTEGER DEFAULT 0, is_finished INTEGER DEFAULT 0, is_emote INTEGER DEFAULT 0, "
    "is_from_me INTEGER DEFAULT 0, is_empty INTEGER DEFAULT 0, is_delayed INTEGER DEFAULT 0, "
    "is_auto_reply INTEGER DEFAULT 0, is_prepared INTEGER DEFAULT 0, is_read INTEGER DEFAULT 0, "
    "is_system_message INTEGER DEFAULT 0, is_sent INTEGER DEFAULT 0, "
    "has_dd_results INTEGER DEFAULT 0, is_service_message INTEGER DEFAULT 0, "
    "is_forward INTEGER DEFAULT 0, was_downgraded INTEGER DEFAULT 0, "
    "is_archive INTEGER DEFAULT 0, cache_has_attachments INTEGER DEFAULT 0, "
    "cache_roomnames TEXT, was_data_detected INTEGER DEFAULT 0, "
    "was_deduplicated INTEGER DEFAULT 0";
// This piece and the two after it begin with a comma, because they are glued to a CREATE TABLE
// text that has no closing parenthesis yet.
const char* const MESSAGE_COLUMNS_IOS8 =
    ", is_audio_message INTEGER DEFAULT 0, "
    "is_played INTEGER DEFAULT 0, date_played INTEGER, item_type INTEGER DEFAULT 0, "
    "other_handle INTEGER DEFAULT 0, group_title TEXT, group_action_type INTEGER DEFAULT 0, "
    "share_status INTEGER DEFAULT 0, share_direction INTEGER DEFAULT 0, "
    "is_expirable INTEGER DEFAULT 0, expire_state INTEGER DEFAULT 0, "
    "message_action_type INTEGER DEFAULT 0, message_source INTEGER DEFAULT 0";
const char* const MESSAGE_COLUMNS_IOS11 =
    ", associated_message_guid TEXT, "
    "associated_message_type INTEGER DEFAULT 0, balloon_bundle_id TEXT, payload_data BLOB, "
    "expressive_send_style_id TEXT, associated_message_range_location INTEGER DEFAULT 0, "
    "associated_message_range_length INTEGER DEFAULT 0, time_expressive_send_played INTEGER, "
    "message_summary_info BLOB, ck_sync_state INTEGER DEFAULT 0, ck_record_id TEXT DEFAULT NULL, "
    "ck_record_change_tag TEXT DEFAULT NULL, destination_caller_id TEXT DEFAULT NULL, "
    "sr_ck_sync_state INTEGER DEFAULT 0, sr_ck_record_id TEXT DEFAULT NULL, "
    "sr_ck_record_change_tag TEXT DEFAULT NULL, is_corrupt INTEGER DEFAULT 0, reply_to_guid TEXT DEFAULT NULL, "
    "sort_id INTEGER, is_spam INTEGER DEFAULT 0";
const char* const MESSAGE_COLUMNS_IOS13 = ", part_count INTEGER";

// Columns are added in steps, each layout keeping those of the older ones in the same order. A
// layout other than Ios6, Ios11 and Ios13 gets the base table plus the iOS 8 columns. The closing
// parenthesis comes last.
std::string messageDdl(SmsLayout layout) {
    std::string ddl = MESSAGE_DDL_IOS6;
    if (layout != SmsLayout::Ios6) ddl += MESSAGE_COLUMNS_IOS8;
    if (layout == SmsLayout::Ios11 || layout == SmsLayout::Ios13) ddl += MESSAGE_COLUMNS_IOS11;
    if (layout == SmsLayout::Ios13) ddl += MESSAGE_COLUMNS_IOS13;
    return ddl + ")";
}

// Several statements in one string, which sqlite3_exec runs one after another. They must run after
// the handle and message tables exist, because two of the indexes are on message.
const char* const OTHER_DDL =
    "CREATE TABLE _SqliteDatabaseProperties (key TEXT, value TEXT, UNIQUE(key));"
    "CREATE TABLE chat (ROWID INTEGER PRIMARY KEY AUTOINCREMENT, guid TEXT UNIQUE NOT NULL, "
    "style INTEGER, state INTEGER, account_id TEXT, properties BLOB, chat_identifier TEXT, "
    "service_name TEXT, room_name TEXT, account_login TEXT, is_archived INTEGER DEFAULT 0, "
    "last_addressed_handle TEXT, display_name TEXT, group_id TEXT, "
    "is_filtered INTEGER DEFAULT 0, successful_query INTEGER DEFAULT 1);"
    "CREATE TABLE attachment (ROWID INTEGER PRIMARY KEY AUTOINCREMENT, guid TEXT UNIQUE NOT NULL, "
    "created_date INTEGER DEFAULT 0, start_date INTEGER DEFAULT 0, filename TEXT, uti TEXT, "
    "mime_type TEXT, transfer_state INTEGER DEFAULT 0, is_outgoing INTEGER DEFAULT 0, "
    "user_info BLOB, transfer_name TEXT, total_bytes INTEGER DEFAULT 0);"
    "CREATE TABLE chat_handle_join (chat_id INTEGER REFERENCES chat (ROWID) ON DELETE CASCADE, "
    "handle_id INTEGER REFERENCES handle (ROWID) ON DELETE CASCADE, UNIQUE(chat_id, handle_id));"
    "CREATE TABLE chat_message_join (chat_id INTEGER REFERENCES chat (ROWID) ON DELETE CASCADE, "
    "message_id INTEGER REFERENCES message (ROWID) ON DELETE CASCADE, "
    "PRIMARY KEY (chat_id, message_id));"
    "CREATE TABLE message_attachment_join (message_id INTEGER REFERENCES message (ROWID) "
    "ON DELETE CASCADE, attachment_id INTEGER REFERENCES attachment (ROWID) ON DELETE CASCADE, "
    "UNIQUE(message_id, attachment_id));"
    "CREATE INDEX message_idx_handle ON message(handle_id, date);"
    "CREATE INDEX message_idx_is_read ON message(is_read, is_from_me, is_finished);"
    "CREATE INDEX chat_message_join_idx_message_id ON chat_message_join(message_id, chat_id);"
    "CREATE INDEX message_attachment_join_idx_message_id ON message_attachment_join(message_id);"
    "CREATE INDEX chat_idx_identifier ON chat(chat_identifier);"
    "INSERT INTO _SqliteDatabaseProperties (key, value) VALUES ('counter_in_all', '0');"
    "INSERT INTO _SqliteDatabaseProperties (key, value) VALUES ('_ClientVersion', '10013');";

const long long NANOS = 1000000000LL;

// ---- SQLite handles ----

struct DbCloser {
    // sqlite3_close refuses to close while prepared statements are still open. Statements declared
    // after the Db are destroyed before it, so the order also holds when an exception unwinds the
    // function.
    void operator()(sqlite3* db) const { sqlite3_close(db); }
};
struct StmtFinalizer {
    void operator()(sqlite3_stmt* stmt) const { sqlite3_finalize(stmt); }
};
using Db = std::unique_ptr<sqlite3, DbCloser>;
using Stmt = std::unique_ptr<sqlite3_stmt, StmtFinalizer>;

// Throws in all cases. The text comes from the connection's most recent error, so call it before
// another SQLite call on the same connection replaces that error.
void fail(sqlite3* db, const std::string& what) {
    throw std::runtime_error("sms.db generator: " + what + ": " + sqlite3_errmsg(db));
}

void exec(sqlite3* db, const std::string& sql) {
    char* error = nullptr;
    if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error) != SQLITE_OK) {
        // The message belongs to SQLite's allocator. It is copied first and freed before the
        // throw, as nothing would free it afterwards.
        std::string text = error ? error : "?";
        sqlite3_free(error);
        throw std::runtime_error("sms.db generator: " + sql.substr(0, 60) + ": " + text);
    }
}

// Compiles just the first statement of the text, unlike exec, which runs them all. The returned
// owner finalizes the statement.
Stmt prepare(sqlite3* db, const std::string& sql) {
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt, nullptr) != SQLITE_OK) fail(db, sql.substr(0, 60));
    return Stmt(stmt);
}

// A value to bind: NULL, integer, text or blob.
struct Bind {
    enum Kind { Null, Int, Text, Blob } kind = Null;
    long long number = 0;
    std::string bytes;
    Bind() = default;
    // The constructors are implicit so that a braced list can mix numbers, strings and NULLs. A
    // bool goes to the int version by promotion and is stored as 0 or 1.
    Bind(long long v) : kind(Int), number(v) {}
    Bind(int v) : kind(Int), number(v) {}
    Bind(const std::string& v) : kind(Text), bytes(v) {}
    Bind(const char* v) : kind(Text), bytes(v) {}
    // Needs a name of its own, because a plain std::string argument already means text.
    static Bind blob(const std::string& v) {
        Bind b;
        b.kind = Blob;
        b.bytes = v;
        return b;
    }
};

// Runs a prepared statement once with the values in order. The reset and the clearing make it
// reusable, and a parameter without a value is left NULL rather than keeping the one from the run
// before.
void run(sqlite3* db, sqlite3_stmt* stmt, const std::vector<Bind>& values) {
    sqlite3_reset(stmt);
    sqlite3_clear_bindings(stmt);
    for (size_t i = 0; i < values.size(); ++i) {
        const Bind& v = values[i];
        // SQLite numbers parameters from 1.
        int index = static_cast<int>(i + 1);
        int rc = SQLITE_OK;
        switch (v.kind) {
        case Bind::Null: rc = sqlite3_bind_null(stmt, index); break;
        case Bind::Int: rc = sqlite3_bind_int64(stmt, index, v.number); break;
        case Bind::Text:
            rc = sqlite3_bind_text(stmt, index, v.bytes.data(), static_cast<int>(v.bytes.size()),
                                   SQLITE_TRANSIENT);
            break;
        case Bind::Blob:
            rc = sqlite3_bind_blob(stmt, index, v.bytes.data(), static_cast<int>(v.bytes.size()),
                                   SQLITE_TRANSIENT);
            break;
        }
        if (rc != SQLITE_OK) fail(db, "bind");
    }
    int rc;
    // Result rows are stepped over and dropped; the loop is here to reach SQLITE_DONE, and
    // anything else at the end is an error.
    while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
    }
    if (rc != SQLITE_DONE) fail(db, "step");
}

// ---- Record bytes, to tell whether a deleted row is still whole in the file ----

void putVarint(std::string& out, unsigned long long v) {
    // SQLite's varint: groups of seven bits, highest group first, with the top bit set on all
    // bytes but the last. Values needing more than 56 bits take the nine-byte form, whose last
    // byte carries a full eight bits, so that one is split off first.
    if (v > 0x00ffffffffffffffULL) {
        unsigned char bytes[9];
        bytes[8] = static_cast<unsigned char>(v & 0xff);
        v >>= 8;
        for (int i = 7; i >= 0; --i) {
            bytes[i] = static_cast<unsigned char>((v & 0x7f) | 0x80);
            v >>= 7;
        }
        out.append(reinterpret_cast<char*>(bytes), 9);
        return;
    }
    unsigned char buf[10];
    int n = 0;
    // Groups come out lowest first and are written in reverse. For 300 the buffer gets 0xAC and
    // 0x82; clearing the top bit of buf[0] makes it 0x2C, and the output is 82 2C. Zero still
    // gives one byte, because the loop body runs before the test.
    do {
        buf[n++] = static_cast<unsigned char>((v & 0x7f) | 0x80);
        v >>= 7;
    } while (v != 0);
    buf[0] &= 0x7f;
    for (int i = n - 1; i >= 0; --i) out.push_back(static_cast<char>(buf[i]));
}

size_t varintLength(unsigned long long v) {
    std::string s;
    putVarint(s, v);
    return s.size();
}

// The record SQLite wrote for the current row of `stmt` (a SELECT * of a table whose first
// column is its rowid alias).
std::string recordOf(sqlite3_stmt* stmt) {
    // A record is a header of serial types, one varint for each column, followed by the column
    // values in the same order. Both parts grow side by side here and are joined at the end. The
    // result must match SQLite's own encoding byte for byte, or the later search in the file finds
    // nothing.
    std::string types;
    std::string body;
    int columns = sqlite3_column_count(stmt);
    for (int i = 0; i < columns; ++i) {
        if (i == 0) {  // rowid alias: stored as NULL
            putVarint(types, 0);
            continue;
        }
        switch (sqlite3_column_type(stmt, i)) {
        case SQLITE_NULL: putVarint(types, 0); break;
        case SQLITE_INTEGER: {
            long long v = sqlite3_column_int64(stmt, i);
            // 0 and 1 have serial types of their own, 8 and 9, and put no bytes in the body.
            if (v == 0 || v == 1) {
                putVarint(types, v == 0 ? 8 : 9);
                break;
            }
            int type;
            int width;
            // SQLite picks the narrowest width that holds the value: 300 becomes type 2 with the
            // bytes 01 2C. There is no width of 5 or 7, so type 5 means six bytes and type 6 means
            // eight.
            if (v >= -128 && v <= 127) { type = 1; width = 1; }
            else if (v >= -32768 && v <= 32767) { type = 2; width = 2; }
            else if (v >= -8388608 && v <= 8388607) { type = 3; width = 3; }
            else if (v >= -2147483648LL && v <= 2147483647LL) { type = 4; width = 4; }
            else if (v >= -140737488355328LL && v <= 140737488355327LL) { type = 5; width = 6; }
            else { type = 6; width = 8; }
            putVarint(types, static_cast<unsigned long long>(type));
            // The cast keeps the two's complement bits, so negative numbers shift out correctly,
            // high byte first.
            unsigned long long u = static_cast<unsigned long long>(v);
            for (int b = width - 1; b >= 0; --b) body.push_back(static_cast<char>((u >> (8 * b)) & 0xff));
            break;
        }
        case SQLITE_TEXT: {
            const char* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt, i));
            int n = sqlite3_column_bytes(stmt, i);
            // Odd types from 13 up are text and even types from 12 up are blobs, with the length
            // folded in: the two bytes of "Ok" give 13 + 4 = 17, a blob of 10 bytes gives 32.
            putVarint(types, 13 + 2ULL * static_cast<unsigned long long>(n));
            body.append(text, static_cast<size_t>(n));
            break;
        }
        case SQLITE_BLOB: {
            const char* blob = static_cast<const char*>(sqlite3_column_blob(stmt, i));
            int n = sqlite3_column_bytes(stmt, i);
            putVarint(types, 12 + 2ULL * static_cast<unsigned long long>(n));
            // For an empty blob SQLite returns a null pointer, so nothing is appended.
            if (n > 0) body.append(blob, static_cast<size_t>(n));
            break;
        }
        default: throw std::runtime_error("sms.db generator: REAL value unexpected");
        }
    }
    // The header size counts its own varint.
    size_t headerSize = types.size() + 1;
    // The size field counts itself. With 126 bytes of types the total is 127 and fits one byte.
    // With 127 it would be 128, which needs two bytes, so the size becomes 129.
    if (varintLength(headerSize) != 1) headerSize = types.size() + varintLength(types.size() + 2);
    std::string record;
    putVarint(record, headerSize);
    return record + types + body;
}

// The rowid is kept beside the record because the record holds just a NULL in its place.
struct SavedRow {
    long long rowId = 0;
    std::string record;
};

// Call this before deleting, as it reads the rows through SQL. A rowid that is not in the table is
// skipped, so the result can be shorter than the list. The table name is pasted into the text
// because a name cannot be a bound parameter. The statement is finalized on return and leaves no
// read open.
std::vector<SavedRow> saveRows(sqlite3* db, const std::string& table, const std::vector<long long>& rowIds) {
    std::vector<SavedRow> saved;
    Stmt select = prepare(db, "SELECT * FROM " + table + " WHERE ROWID = ?");
    for (long long rowId : rowIds) {
        sqlite3_reset(select.get());
        sqlite3_bind_int64(select.get(), 1, rowId);
        if (sqlite3_step(select.get()) == SQLITE_ROW) saved.push_back({rowId, recordOf(select.get())});
    }
    return saved;
}

std::vector<unsigned char> readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("sms.db generator: cannot read " + path);
    return std::vector<unsigned char>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool contains(const std::vector<unsigned char>& file, const std::string& bytes) {
    // An empty pattern counts as found, so a record part of no bytes does not make a row look
    // damaged.
    if (bytes.empty()) return true;
    auto searcher = std::boyer_moore_horspool_searcher(bytes.begin(), bytes.end());
    auto it = std::search(reinterpret_cast<const char*>(file.data()),
                          reinterpret_cast<const char*>(file.data()) + file.size(), searcher);
    return it != reinterpret_cast<const char*>(file.data()) + file.size();
}

// A message record counts as whole when everything from its second serial type on (the
// bytes a carver reads forward) is in the file: the local part on its page and every
// overflow page's content.
bool messageIntact(const std::vector<unsigned char>& file, const std::string& record, unsigned usable) {
    // Repeats SQLite's rule for how much of a table row stays on its leaf page and how much goes
    // to overflow pages, then looks for each piece separately, since the pages of a chain need not
    // lie next to each other.
    size_t payload = record.size();
    size_t maxLocal = usable - 35;
    // For 4096-byte pages maxLocal is 4061 and minLocal is 512 - 23 = 489.
    size_t minLocal = (usable - 12) * 32 / 255 - 23;
    size_t local = payload;
    if (payload > maxLocal) {
        // The local part is chosen so that the last overflow page comes out full where possible. A
        // payload of 6000 gives 489 + 5511 % 4092 = 1908 local bytes and exactly 4092 on one
        // overflow page. A payload of 8181 gives 4089, which is over 4061, so 489 stay local and
        // two overflow pages are used.
        local = minLocal + (payload - minLocal) % (usable - 4);
        if (local > maxLocal) local = minLocal;
    }
    unsigned long long headerSize = 0;
    size_t skip = 0;
    // Steps over the varint with the header size; a byte without the top bit ends it.
    while (skip < record.size()) {
        unsigned char b = static_cast<unsigned char>(record[skip++]);
        headerSize = (headerSize << 7) | (b & 0x7f);
        if (!(b & 0x80)) break;
    }
    skip += 1;  // the rowid alias's serial type
    // The front of the record is left out because SQLite writes a four-byte link and size over the
    // start of a cell it frees, which can reach into the record's first bytes.
    if (!contains(file, record.substr(skip, local - skip))) return false;
    // Each overflow page begins with a four-byte number of the next page, so it holds usable - 4
    // bytes of content. The last piece can be shorter.
    for (size_t at = local; at < payload; at += usable - 4) {
        if (!contains(file, record.substr(at, std::min<size_t>(usable - 4, payload - at)))) return false;
    }
    return true;
}

// A handle counts as whole when its cell, from the rowid on, is in the file.
bool handleIntact(const std::vector<unsigned char>& file, const SavedRow& row) {
    // A table cell is the payload length, the rowid and the record. Putting the rowid in front
    // ties the match to this handle, as the record itself does not hold the number.
    std::string cell;
    putVarint(cell, static_cast<unsigned long long>(row.rowId));
    return contains(file, cell + row.record);
}

// ---- Content ----

const std::vector<std::string> ENGLISH = {
    "Are you coming tonight?", "On my way, 10 minutes.", "Call me when you land.",
    "Don't forget the meeting at 3pm.", "Thanks! See you tomorrow.", "Happy birthday!!",
    "Can you send me the address?", "Running late, sorry.", "Ok", "Sounds good to me.",
    "The package was delivered to the front desk.", "Where did you park?",
    "I left the keys under the mat.", "Dinner is ready, come down.", "Let me check and get back to you.",
    "Flight UA 857 is delayed by 45 minutes.", "Your verification code is 482913. It expires in 5 minutes.",
    "Can we move the call to Friday?", "Love you, good night.", "Did you get my email about the contract?",
    "Bring an umbrella, it's pouring here.", "Lol that's hilarious", "Picking up milk on the way home.",
};

// The entries are picked by index, so adding, removing or moving one changes the texts that a
// given seed produces.
const std::vector<std::string> CHINESE = {
    "你好，今天晚上一起吃饭吗？", "我到了，在门口等你。", "明天上午十点开会，别迟到。",
    "收到，谢谢！", "路上堵车，可能晚十分钟。", "生日快乐！", "验证码：358201，五分钟内有效，请勿泄露。",
    "周末去爬山吧，天气预报说是晴天。", "好的，没问题。", "妈妈说晚上回家吃饭。",
    "【中国移动】尊敬的客户，您本月的话费账单已生成，请登录网上营业厅查询。",
    "快递放在楼下的快递柜了，取件码 6621。", "我在开会，稍后回电。", "下班了吗？一起走。",
    "这个周五的火车票已经订好了，G102 次，上午八点出发。", "晚安，早点休息。",
    "文件我已经发到你的邮箱了，请查收。", "孩子今天发烧了，我请假在家。", "哈哈哈，太好笑了",
};

// One entry can be many code points: the family is three people with two U+200D joiners between
// them, 18 bytes of UTF-8. The bytes are written as escapes so that no editor normalizes or drops
// the invisible ones.
const std::vector<std::string> EMOJI = {
    "\xF0\x9F\x91\x8D",                                                    // thumbs up
    "\xF0\x9F\x98\x82\xF0\x9F\x98\x82",                                    // tears of joy, twice
    "\xF0\x9F\x91\x8D\xF0\x9F\x8F\xBD",                                    // thumbs up, medium skin tone
    "\xE2\x9D\xA4\xEF\xB8\x8F",                                            // red heart with VS16
    "\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA7", // family
    "\xF0\x9F\x8F\xB3\xEF\xB8\x8F\xE2\x80\x8D\xF0\x9F\x8C\x88",             // rainbow flag
    "\xF0\x9F\x87\xA8\xF0\x9F\x87\xB3",                                    // flag CN
    "\xF0\x9F\x8F\xB4\xF3\xA0\x81\xA7\xF3\xA0\x81\xA2\xF3\xA0\x81\xA5\xF3\xA0\x81\xAE"
    "\xF3\xA0\x81\xA7\xF3\xA0\x81\xBF",                                    // flag of England
    "1\xEF\xB8\x8F\xE2\x83\xA3",                                          // keycap one
    "\xF0\x9F\xAB\xA0",                                                    // melting face (Unicode 14)
    "\xF0\xA0\x80\x8B",                                                    // CJK extension B
    "\xF0\x9F\x8E\x89\xF0\x9F\x8E\x82",                                    // party popper, cake
};

// The pool must not be empty, since size() - 1 would wrap around. The standard leaves the
// algorithm of the distributions open, so one seed gives the same picks with one standard library
// but maybe not with another.
std::string pick(std::mt19937& rng, const std::vector<std::string>& pool) {
    return pool[std::uniform_int_distribution<size_t>(0, pool.size() - 1)(rng)];
}

std::string shortText(std::mt19937& rng, bool chinese) {
    const std::vector<std::string>& pool = chinese ? CHINESE : ENGLISH;
    int parts = std::uniform_int_distribution<int>(1, 3)(rng);
    std::string text = pick(rng, pool);
    for (int i = 1; i < parts; ++i) {
        bool newline = std::uniform_int_distribution<int>(0, 9)(rng) == 0;
        // One joint in ten is a line break. Otherwise English phrases get a space between them and
        // Chinese ones nothing.
        text += newline ? "\n" : (chinese ? "" : " ");
        text += pick(rng, pool);
    }
    return text;
}

std::string longText(std::mt19937& rng, unsigned serial, unsigned bytes) {
    // The serial number at the front keeps two long texts apart even if the same phrases are
    // drawn.
    std::string text = "(" + std::to_string(serial) + ") ";
    size_t target = bytes ? bytes : std::uniform_int_distribution<size_t>(4500, 9000)(rng);
    // The length is in bytes, not characters, and is a minimum: a round adds a whole phrase from
    // each pool, so the text usually ends somewhat past the target. A bytes value of 0 means a
    // random target from 4500 to 9000.
    while (text.size() < target) {
        text += pick(rng, CHINESE);
        text += pick(rng, ENGLISH);
        text += std::uniform_int_distribution<int>(0, 4)(rng) == 0 ? "\n" : " ";
    }
    return text;
}

std::string uuid(std::mt19937& rng) {
    static const char* const HEX = "0123456789ABCDEF";
    std::string out;
    std::uniform_int_distribution<int> digit(0, 15);
    for (int i = 0; i < 32; ++i) {
        // The hyphens go before digits 8, 12, 16 and 20, which gives the 8-4-4-4-12 form of 36
        // characters. All digits are random, with no version or variant bits set.
        if (i == 8 || i == 12 || i == 16 || i == 20) out.push_back('-');
        out.push_back(HEX[digit(rng)]);
    }
    return out;
}

// handle is a position in the truth's handle list, not a rowid. weight is the conversation's
// relative share of the messages.
struct Conversation {
    size_t handle;
    long long chatId;
    unsigned weight;
};

} // namespace

// The pointer goes into the handles vector, so it is good until that vector changes. An unknown
// rowid gives null.
const SmsDbHandle* SmsDbTruth::handle(long long rowId) const {
    for (const SmsDbHandle& h : handles)
        if (h.rowId == rowId) return &h;
    return nullptr;
}

unsigned SmsDbTruth::deletedMessages() const {
    return static_cast<unsigned>(std::count_if(messages.begin(), messages.end(),
                                               [](const SmsDbMessage& m) { return m.deleted; }));
}

// makeSmsDb sets the flag for deleted rows alone, and just when checkIntact is on, so live
// messages are not part of this count.
unsigned SmsDbTruth::intactMessages() const {
    return static_cast<unsigned>(std::count_if(messages.begin(), messages.end(),
                                               [](const SmsDbMessage& m) { return m.intact; }));
}

namespace {

// The bytes of the database at `path` with its log applied, from a checkpointed copy.
std::vector<unsigned char> logAppliedBytes(const std::string& path) {
    // Works on a copy because a checkpoint changes the files, and the database at path has to keep
    // its log. The main file and the log are copied as a pair, so no connection may be writing to
    // them meanwhile.
    const std::string copy = path + ".applied";
    std::remove((copy + "-wal").c_str());
    for (const char* suffix : {"", "-wal"}) {
        std::ifstream in(path + suffix, std::ios::binary);
        std::ofstream out(copy + suffix, std::ios::binary | std::ios::trunc);
        out << in.rdbuf();
    }
    sqlite3* raw = nullptr;
    if (sqlite3_open_v2(copy.c_str(), &raw, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
        // sqlite3_open_v2 can hand back a connection even when it fails. The guard closes it while
        // fail's exception leaves the function, after the error text has been read.
        Db guard(raw);
        fail(raw, "open " + copy);
    }
    {
        // The connection lives in a block of its own so that it is closed before the copy is read
        // and removed.
        Db db(raw);
        // Moves the pages in the log into the main file, so the bytes read next are the database
        // as a reader of both files would see it.
        exec(db.get(), "PRAGMA wal_checkpoint(TRUNCATE)");
    }
    std::vector<unsigned char> bytes = readFile(copy);
    for (const char* suffix : {"", "-wal", "-shm"}) std::remove((copy + suffix).c_str());
    return bytes;
}

} // namespace

SmsDbTruth makeSmsDb(const std::string& path, const SmsDbOptions& options) {
    // A log or journal left from an earlier run could be applied to the new database, so the side
    // files go too.
    for (const char* suffix : {"", "-wal", "-shm", "-journal"}) std::remove((path + suffix).c_str());

    sqlite3* raw = nullptr;
    if (sqlite3_open_v2(path.c_str(), &raw, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) != SQLITE_OK) {
        Db guard(raw);
        fail(raw, "open " + path);
    }
    Db db(raw);
    // The page size has to be set before the first table is written and before WAL mode is
    // switched on, because it cannot be changed in that mode.
    exec(db.get(), "PRAGMA page_size = " + std::to_string(options.pageSize));
    exec(db.get(), "PRAGMA auto_vacuum = NONE");
    // Deleted content stays in the file instead of being overwritten with zeros. The intact flags
    // worked out at the end rest on this setting.
    exec(db.get(), "PRAGMA secure_delete = OFF");
    exec(db.get(), "PRAGMA journal_mode = WAL");
    exec(db.get(), "PRAGMA synchronous = OFF");
    if (options.rowsInLog) {
        // Both settings are needed to keep the rows in the log: the first stops the checkpoint
        // SQLite makes by itself once the log has grown, the second the one made when the last
        // connection closes.
        exec(db.get(), "PRAGMA wal_autocheckpoint = 0");
        if (sqlite3_db_config(db.get(), SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr) != SQLITE_OK)
            fail(db.get(), "no checkpoint on close");
    }
    exec(db.get(), HANDLE_DDL);
    exec(db.get(), messageDdl(options.layout));
    exec(db.get(), OTHER_DDL);

    // The single source of randomness. A draw added, removed or moved anywhere below shifts all
    // the content after it, for the same seed.
    std::mt19937 rng(options.seed);
    SmsDbTruth truth;
    truth.pageSize = options.pageSize;

    // Handles and their chats.
    exec(db.get(), "BEGIN");
    Stmt insertHandle = prepare(db.get(),
        "INSERT INTO handle (ROWID, id, country, service, uncanonicalized_id) VALUES (?, ?, ?, ?, ?)");
    Stmt insertChat = prepare(db.get(),
        "INSERT INTO chat (ROWID, guid, style, state, account_id, properties, chat_identifier, "
        "service_name, room_name, account_login, is_archived, last_addressed_handle, display_name, "
        "group_id, is_filtered, successful_query) VALUES (?, ?, 45, 3, ?, NULL, ?, ?, NULL, ?, 0, ?, '', ?, 0, 1)");
    Stmt insertChatHandle = prepare(db.get(), "INSERT INTO chat_handle_join (chat_id, handle_id) VALUES (?, ?)");
    const std::string owner = "+8613900001234";
    // Drawn once and shared by all iMessage rows as their account_guid.
    const std::string accountGuid = uuid(rng);
    std::vector<Conversation> conversations;
    unsigned handleCount = options.phoneHandles + options.emailHandles;
    for (unsigned i = 0; i < handleCount; ++i) {
        SmsDbHandle h;
        h.rowId = options.firstHandleRowId + i;
        // Phone handles come first and e-mail handles after them, so with 5 and 2 the indexes 5
        // and 6 are e-mails.
        h.email = i >= options.phoneHandles;
        if (h.email) {
            static const char* const NAMES[] = {"lina.wang", "j.smith", "chen_hao88", "mike.t", "zhangwei"};
            static const char* const DOMAINS[] = {"icloud.com", "qq.com", "gmail.com", "163.com"};
            h.id = std::string(NAMES[i % 5]) + std::to_string(i) + "@" + DOMAINS[i % 4];
            h.country = "cn";
            h.service = "iMessage";
        } else if (i == 3) {
            // Appears from four phone handles up. The id is also compared by value further down:
            // its messages are all incoming and its conversation is not deleted.
            h.id = "10086";  // the carrier's short code
            h.country = "cn";
            h.service = "SMS";
            h.uncanonicalizedId = "10086";
        } else if (i % 5 == 4) {
            // Takes indexes 4, 9, 14 and so on. An even index gets SMS and an odd one iMessage.
            std::uniform_int_distribution<int> digits(1000000, 9999999);
            h.id = "+1415" + std::to_string(digits(rng));
            h.country = "us";
            h.service = i % 2 ? "iMessage" : "SMS";
        } else {
            // Eight random digits after a three-digit prefix make an eleven-digit local number.
            // Odd indexes also keep that number without the country code; for the others
            // uncanonicalizedId stays empty and is stored as NULL.
            std::uniform_int_distribution<long long> digits(10000000LL, 99999999LL);
            std::string local = std::string(i % 2 ? "138" : "186") + std::to_string(digits(rng));
            h.id = "+86" + local;
            h.country = "cn";
            h.service = i % 3 == 0 ? "iMessage" : "SMS";
            if (i % 2) h.uncanonicalizedId = local;
        }
        run(db.get(), insertHandle.get(),
            {h.rowId, h.id, h.country, h.service, h.uncanonicalizedId.empty() ? Bind() : Bind(h.uncanonicalizedId)});
        // Chats are numbered from 1 whatever the first handle rowid is, so the two numbers
        // generally differ and only the join table links them.
        long long chatId = 1 + i;
        std::string chatGuid = h.service + ";-;" + h.id;
        std::string login = h.service == "SMS" ? "P:" + owner : "E:owner@icloud.com";
        // The items of a braced list are evaluated from left to right, so the uuid draws have a
        // fixed order. The first one is made for iMessage handles alone.
        run(db.get(), insertChat.get(),
            {chatId, chatGuid, h.service == "SMS" ? "p:0" : uuid(rng), h.id, h.service, login, h.id, uuid(rng)});
        run(db.get(), insertChatHandle.get(), {chatId, h.rowId});
        // The index is taken before the handle is pushed on the next line, so it is the place the
        // handle is about to get. The weights run 1, 3, 5, 2, 4 and then repeat.
        conversations.push_back({truth.handles.size(), chatId, 1u + (i * 7) % 5});
        truth.handles.push_back(h);
    }
    exec(db.get(), "COMMIT");

    // Messages.
    std::vector<unsigned> weights;
    for (const Conversation& c : conversations) weights.push_back(c.weight);
    // Picks a conversation's position with a chance in proportion to its weight. At least one
    // handle is needed when messages are asked for.
    std::discrete_distribution<size_t> whichConversation(weights.begin(), weights.end());
    // iOS 6 and 7 have no item type: a message without text is told by its empty flag alone.
    const bool itemTypes = options.layout != SmsLayout::Ios6;
    // The statement has 18 parameters, or 19 with item types. The optional column text, the
    // optional placeholder and the extra value added in the loop depend on the same flag and must
    // stay in step.
    Stmt insertMessage = prepare(db.get(),
        std::string("INSERT INTO message (ROWID, guid, text, replace, service_center, handle_id, subject, country, "
                    "attributedBody, version, type, service, account, account_guid, error, date, date_read, "
                    "date_delivered, is_delivered, is_finished, is_from_me, is_read, is_sent, has_dd_results, "
                    "cache_has_attachments") +
            (itemTypes ? ", item_type, group_action_type" : "") +
            ") VALUES (?, ?, ?, 0, NULL, ?, NULL, ?, ?, 10, 0, ?, ?, ?, 0, ?, ?, ?, ?, 1, ?, ?, ?, ?, ?" +
            (itemTypes ? ", ?, 0)" : ")"));
    Stmt insertChatMessage = prepare(db.get(), "INSERT INTO chat_message_join (chat_id, message_id) VALUES (?, ?)");
    Stmt insertAttachment = prepare(db.get(),
        "INSERT INTO attachment (guid, created_date, start_date, filename, uti, mime_type, transfer_state, "
        "is_outgoing, user_info, transfer_name, total_bytes) VALUES (?, ?, ?, ?, 'public.jpeg', "
        "'image/jpeg', 5, ?, NULL, ?, ?)");
    Stmt insertMessageAttachment = prepare(db.get(),
        "INSERT INTO message_attachment_join (message_id, attachment_id) VALUES (?, ?)");

    // Room for every message between the first date and now: a read or a delivery comes up
    // to 900 s after its message.
    const long long EARLIEST = 189302400;  // 2007-01-01
    const long long lastMessage = options.nowDate - 900;
    const long long count = std::max<long long>(1, options.messages);
    // The start is pulled back far enough to leave at least one second for each message, but not
    // before EARLIEST, which wins when the two conflict.
    long long seconds = std::min(options.firstDate, lastMessage - count);
    seconds = std::max(seconds, EARLIEST);
    // Spreads the messages over the time left, with at most two hours between two of them. 1000
    // messages in 3,600,000 seconds give gaps of up to 3600, so even the largest gaps in a row do
    // not pass lastMessage. With no time left the gap is 0.
    const long long maxGap = std::max<long long>(0, std::min<long long>(7200, (lastMessage - seconds) / count));
    // The lower bound gives way when there is little room, since a distribution's minimum must not
    // exceed its maximum: a maxGap of 3 makes all gaps 3.
    std::uniform_int_distribution<long long> gap(std::min<long long>(5, maxGap), maxGap);
    std::uniform_int_distribution<long long> subSecond(0, NANOS - 1);
    // Zero stays zero, as it stands for a date that is not set. The added fraction is less than a
    // second, so dividing by NANOS gives back the original seconds.
    auto stored = [&](long long s) { return options.nanosecondDates && s != 0 ? s * NANOS + subSecond(rng) : s; };
    std::vector<long long> rowOfConversation;
    exec(db.get(), "BEGIN");
    for (unsigned i = 0; i < options.messages; ++i) {
        const Conversation& conv = conversations[whichConversation(rng)];
        const SmsDbHandle& h = truth.handles[conv.handle];
        SmsDbMessage m;
        m.rowId = options.firstMessageRowId + i;
        m.guid = uuid(rng);
        m.handleId = h.rowId;
        m.service = h.service;
        // Dates do not fall as rowids rise, but two messages can share a second when the gap is 0.
        seconds += gap(rng);
        m.dateSeconds = seconds;
        // About four in ten are outgoing. The short code's messages skip the draw as well, because
        // && stops at the first false operand.
        m.isFromMe = h.id != "10086" && std::uniform_int_distribution<int>(0, 9)(rng) < 4;
        // The range has 41 values, so about one message in 41 has an attachment.
        bool attachment = std::uniform_int_distribution<int>(0, 40)(rng) == 0;
        bool chinese = h.country == "cn" && std::uniform_int_distribution<int>(0, 9)(rng) < 7;
        // The order of the branches settles clashes: no text beats long text, and long text beats
        // the attachment placeholder. With 10 the rows without text are i = 9, 19, 29; with 50 the
        // long ones are i = 25, 75, 125. An attachment drawn for such a message is still written
        // below.
        if (options.nullTextEvery && i % options.nullTextEvery == options.nullTextEvery - 1) {
            m.hasText = false;
        } else if (options.longMessageEvery && i % options.longMessageEvery == options.longMessageEvery / 2) {
            m.text = longText(rng, i, options.longTextBytes);
        } else if (attachment) {
            m.text = "\xEF\xBF\xBC";  // the attachment's placeholder character
        } else {
            m.text = shortText(rng, chinese);
            if (options.emojiEvery && i % options.emojiEvery == 0) {
                const std::string emoji = pick(rng, EMOJI);
                m.text = std::uniform_int_distribution<int>(0, 2)(rng) == 0 ? emoji + " " + m.text : m.text + " " + emoji;
            }
        }
        // The text column will be NULL while attributedBody carries the text. m.text keeps it, so
        // the truth still tells what a reader should recover.
        m.bodyOnly = m.hasText && options.bodyOnlyTextEvery && i % options.bodyOnlyTextEvery == 0;
        if (m.isFromMe) {
            m.isSent = 1;
            m.isDelivered = 1;
            // Held in seconds here and turned into the stored form by the stored() call below.
            m.dateDelivered = seconds + std::uniform_int_distribution<long long>(1, 20)(rng);
        } else {
            m.isDelivered = 1;
            m.isRead = std::uniform_int_distribution<int>(0, 9)(rng) < 9;
            if (m.isRead) m.dateReadSeconds = seconds + std::uniform_int_distribution<long long>(1, 900)(rng);
        }
        m.date = stored(m.dateSeconds);
        m.dateRead = stored(m.dateReadSeconds);
        m.dateDelivered = stored(m.dateDelivered);
        std::string account = h.service == "SMS" ? "p:" + owner : "e:owner@icloud.com";
        // attributedBody is written for all messages with text. The digit test fills
        // has_dd_results, and the three dates are already in stored form.
        std::vector<Bind> values{m.rowId, m.guid, m.hasText && !m.bodyOnly ? Bind(m.text) : Bind(), m.handleId,
                                 h.country, m.hasText ? Bind::blob(attributedBodyOf(m.text)) : Bind(), m.service,
                                 account, h.service == "SMS" ? Bind() : Bind(accountGuid), m.date, m.dateRead,
                                 m.dateDelivered, m.isDelivered, m.isFromMe, m.isRead, m.isSent,
                                 m.hasText && m.text.find_first_of("0123456789") != std::string::npos ? 1 : 0,
                                 attachment ? 1 : 0};
        // A message without text gets item type 1, next to the fixed group_action_type of 0.
        if (itemTypes) values.emplace_back(m.hasText ? 0 : 1);
        run(db.get(), insertMessage.get(), values);
        run(db.get(), insertChatMessage.get(), {conv.chatId, m.rowId});
        if (attachment) {
            // With i = 123 the name is IMG_4123.JPG, and its characters 4 and 5 give the folder
            // 41.
            std::string name = "IMG_" + std::to_string(4000 + i) + ".JPG";
            run(db.get(), insertAttachment.get(),
                {uuid(rng), seconds, seconds, "~/Library/SMS/Attachments/" + name.substr(4, 2) + "/" + name,
                 m.isFromMe, name, std::uniform_int_distribution<long long>(40000, 3000000)(rng)});
            // The attachment's rowid is the last one inserted on this connection, so no other
            // insert may come between the two statements.
            run(db.get(), insertMessageAttachment.get(), {m.rowId, sqlite3_last_insert_rowid(db.get())});
        }
        truth.messages.push_back(m);
    }
    exec(db.get(), "COMMIT");

    // ---- Deletions, the way the phone makes them ----
    std::map<long long, size_t> messageIndex;
    // Maps a rowid to its position in truth.messages. From here on that vector must not grow,
    // shrink or be reordered.
    for (size_t i = 0; i < truth.messages.size(); ++i) messageIndex[truth.messages[i].rowId] = i;
    std::vector<SavedRow> deletedMessageRows;
    std::vector<SavedRow> deletedHandleRows;
    Stmt deleteMessage = prepare(db.get(), "DELETE FROM message WHERE ROWID = ?");
    Stmt deleteChatMessage = prepare(db.get(), "DELETE FROM chat_message_join WHERE message_id = ?");
    Stmt deleteMessageAttachment = prepare(db.get(), "DELETE FROM message_attachment_join WHERE message_id = ?");
    // Rows already deleted are left out, so overlapping deletion options do not save or delete a
    // message twice. The records are saved before the transaction starts, as they cannot be read
    // through SQL afterwards. One call is one transaction.
    auto removeMessages = [&](const std::vector<long long>& rowIds) {
        std::vector<long long> fresh;
        for (long long id : rowIds)
            if (!truth.messages[messageIndex.at(id)].deleted) fresh.push_back(id);
        if (fresh.empty()) return;
        std::vector<SavedRow> saved = saveRows(db.get(), "message", fresh);
        deletedMessageRows.insert(deletedMessageRows.end(), saved.begin(), saved.end());
        exec(db.get(), "BEGIN");
        for (long long id : fresh) {
            run(db.get(), deleteChatMessage.get(), {id});
            run(db.get(), deleteMessageAttachment.get(), {id});
            run(db.get(), deleteMessage.get(), {id});
            truth.messages[messageIndex.at(id)].deleted = true;
        }
        exec(db.get(), "COMMIT");
    };

    // The fraction is cut down to whole messages: 0.25 of 1001 gives 250. It must stay between 0
    // and 1, as a larger one would index past the end.
    size_t rangeCount = static_cast<size_t>(options.oldestRangeFraction * truth.messages.size());
    if (rangeCount > 0) {
        std::vector<long long> ids;
        for (size_t i = 0; i < rangeCount; ++i) ids.push_back(truth.messages[i].rowId);
        // One statement for the whole range, as the expiry does it.
        std::vector<SavedRow> saved = saveRows(db.get(), "message", ids);
        deletedMessageRows.insert(deletedMessageRows.end(), saved.begin(), saved.end());
        // Message rowids were handed out without gaps, so BETWEEN covers exactly the ids saved
        // above.
        std::string low = std::to_string(ids.front());
        std::string high = std::to_string(ids.back());
        exec(db.get(), "BEGIN;"
                       "DELETE FROM chat_message_join WHERE message_id BETWEEN " + low + " AND " + high + ";"
                       "DELETE FROM message_attachment_join WHERE message_id BETWEEN " + low + " AND " + high + ";"
                       "DELETE FROM message WHERE ROWID BETWEEN " + low + " AND " + high + ";"
                       "COMMIT");
        for (long long id : ids) truth.messages[messageIndex.at(id)].deleted = true;
    }
    // Deletes the first conversation of the wanted kind that is still live and then returns. The
    // messages go first in a transaction of their own, then the chat, its join row and the handle
    // in a second one. If nothing matches, nothing happens.
    auto removeConversation = [&](bool email) {
        for (size_t c = 0; c < conversations.size(); ++c) {
            SmsDbHandle& h = truth.handles[conversations[c].handle];
            if (h.email != email || h.id == "10086" || h.deleted) continue;
            if (!email && c == 0) continue;  // keep the first contact's conversation live
            std::vector<long long> ids;
            for (const SmsDbMessage& m : truth.messages)
                if (m.handleId == h.rowId) ids.push_back(m.rowId);
            removeMessages(ids);
            // The handle's record must be saved before the DELETE below, as with the messages.
            std::vector<SavedRow> saved = saveRows(db.get(), "handle", {h.rowId});
            deletedHandleRows.insert(deletedHandleRows.end(), saved.begin(), saved.end());
            std::string chat = std::to_string(conversations[c].chatId);
            exec(db.get(), "BEGIN;"
                           "DELETE FROM chat_handle_join WHERE chat_id = " + chat + ";"
                           "DELETE FROM chat WHERE ROWID = " + chat + ";"
                           "DELETE FROM handle WHERE ROWID = " + std::to_string(h.rowId) + ";"
                           "COMMIT");
            h.deleted = true;
            return;
        }
    };
    if (options.deletePhoneConversation) removeConversation(false);
    if (options.deleteEmailConversation) removeConversation(true);
    if (options.singleDeleteEvery) {
        unsigned n = 0;
        // Counts live messages alone: with 10, the 10th, 20th and 30th that earlier deletions left
        // are removed. Removing inside the loop is fine for the iteration, because it changes
        // flags and not the vector. Each removal is its own transaction.
        for (const SmsDbMessage& m : truth.messages) {
            if (m.deleted) continue;
            if (++n % options.singleDeleteEvery == 0) removeMessages({m.rowId});
        }
    }

    if (options.deleteLongMessage) {
        // The long message whose part on the leaf page is smallest, so that removing it does
        // not leave its page empty enough to be rebuilt.
        long long chosen = 0;
        size_t smallest = 0;
        std::vector<long long> candidates;
        for (const SmsDbMessage& m : truth.messages)
            if (!m.deleted && m.hasText && m.text.size() > 4000) candidates.push_back(m.rowId);
        // The records are read here just for their sizes; removeMessages saves the chosen one
        // again.
        for (const SavedRow& row : saveRows(db.get(), "message", candidates)) {
            size_t payload = row.record.size();
            // The same split as in messageIntact, with the numbers for 4096-byte pages: a record
            // of 6000 bytes keeps 1908 on the leaf page.
            size_t local = 489 + (payload - 489) % 4092;
            if (local > 4061) local = 489;
            if (chosen == 0 || local < smallest) {
                chosen = row.rowId;
                smallest = local;
            }
        }
        // Zero means that no live message was long enough.
        if (chosen) removeMessages({chosen});
    }

    // Brings all changes into the main file and empties the log, so that the file alone is the
    // whole database.
    if (!options.rowsInLog) exec(db.get(), "PRAGMA wal_checkpoint(TRUNCATE)");
    {
        // Asked through the connection, so pages that are still in the log are counted too.
        Stmt count = prepare(db.get(), "PRAGMA page_count");
        if (sqlite3_step(count.get()) == SQLITE_ROW) truth.pages = static_cast<unsigned>(sqlite3_column_int64(count.get(), 0));
    }
    // All statements have to be finalized before the close, which otherwise fails with SQLITE_BUSY
    // and ends in the exception below.
    insertHandle.reset();
    insertChat.reset();
    insertChatHandle.reset();
    insertMessage.reset();
    insertChatMessage.reset();
    insertAttachment.reset();
    insertMessageAttachment.reset();
    deleteMessage.reset();
    deleteChatMessage.reset();
    deleteMessageAttachment.reset();
    // release() gives up ownership first, so the deleter does not close the connection a second
    // time.
    if (sqlite3_close(db.release()) != SQLITE_OK) throw std::runtime_error("sms.db generator: close failed");

    // An estimate: the text counts twice, for the text column and attributedBody, plus 200 bytes
    // for the rest. With 4096-byte pages the limit is 4061, so it turns true from 1931 bytes of
    // text. Deleted rows get the exact answer from their record below.
    for (SmsDbMessage& m : truth.messages) m.overflow = m.hasText && m.text.size() * 2 + 200 > options.pageSize - 35;
    if (options.checkIntact) {
        // Read after the close, so the bytes are the final ones. When the rows are in the log, the
        // search runs on a copy with the log applied.
        std::vector<unsigned char> file = options.rowsInLog ? logAppliedBytes(path) : readFile(path);
        for (const SavedRow& row : deletedMessageRows) {
            SmsDbMessage& m = truth.messages[messageIndex.at(row.rowId)];
            m.overflow = row.record.size() > options.pageSize - 35;
            // The page size serves as the usable size, which holds as long as no bytes are
            // reserved at the end of each page.
            m.intact = messageIntact(file, row.record, options.pageSize);
        }
        for (const SavedRow& row : deletedHandleRows) {
            for (SmsDbHandle& h : truth.handles)
                if (h.rowId == row.rowId) h.intact = handleIntact(file, row);
        }
    }
    return truth;
}

namespace {
// Keeps one message on one line and its text in one field. The backslash is escaped as well, so a
// real line break and a typed backslash followed by n stay distinguishable.
std::string escaped(const std::string& text) {
    std::string out;
    for (char c : text) {
        if (c == '\n') out += "\\n";
        else if (c == '\t') out += "\\t";
        else if (c == '\\') out += "\\\\";
        else out.push_back(c);
    }
    return out;
}
} // namespace

// Writes handles first, then messages, one line each with the kind in front. Dates are in their
// stored form, so seconds or nanoseconds depending on the options. The text comes last, and <NULL>
// marks a message that has none.
void writeSmsDbTruth(const SmsDbTruth& truth, std::ostream& out) {
    for (const SmsDbHandle& h : truth.handles) {
        out << "handle\t" << h.rowId << '\t' << h.id << '\t' << h.service << '\t' << h.deleted << '\t'
            << h.intact << '\n';
    }
    for (const SmsDbMessage& m : truth.messages) {
        out << "message\t" << m.rowId << '\t' << m.handleId << '\t' << m.date << '\t' << m.dateRead << '\t'
            << m.deleted << '\t' << m.intact << '\t' << m.overflow << '\t'
            << (m.hasText ? escaped(m.text) : std::string("<NULL>")) << '\n';
    }
}

} // namespace testkit
