#include "SampleBackup.h"

#include "AddressBookFixture.h"
#include "BackupNames.h"
#include "FileBytes.h"
#include "IthmbFixture.h"
#include "MediaFixture.h"
#include "MmSettingArchive.h"
#include "QqDbFixture.h"
#include "SmsDbGenerator.h"
#include "VoiceFixture.h"
#include "WchatAccountFixture.h"

#include <sqlite3.h>

#include <cstdlib>
#include <filesystem>
#include <initializer_list>
#include <stdexcept>

#include <unistd.h>

namespace testkit {

namespace fs = std::filesystem;

namespace {

const char* const HOME = "HomeDomain";
const char* const CAMERA = "CameraRollDomain";
const char* const WECHAT = "AppDomain-com.tencent.xin";
const char* const QQ = "AppDomain-com.tencent.mqq";
const char* const NOTES = "AppDomain-com.example.notes";

// A private folder for making database files, removed afterwards. It lies in memory (/dev/shm)
// where there is one: the kit's SQLite writers sync every insert, which costs seconds on disk.
class Staging {
public:
    Staging() {
        std::error_code ec;
        fs::path base = "/dev/shm";
        if (!fs::is_directory(base, ec) || ::access(base.c_str(), W_OK) != 0) {
            base = fs::temp_directory_path(ec);
            if (ec) base = "/tmp";
        }
        std::string pattern = (base / "sample-backup-XXXXXX").string();
        std::vector<char> buffer(pattern.begin(), pattern.end());
        buffer.push_back('\0');
        if (!mkdtemp(buffer.data())) throw std::runtime_error("cannot make a staging folder under " + base.string());
        dir = buffer.data();
    }
    ~Staging() {
        std::error_code ignored;
        fs::remove_all(dir, ignored);
    }
    std::string file(const std::string& name) const { return dir + "/" + name; }

private:
    std::string dir;
};

class Builder {
public:
    Builder(SampleBackup& sample) : out(sample) {}

    void file(const char* domain, const std::string& path, const std::string& content,
              std::initializer_list<const char*> sets = {}) {
        out.entries.push_back(BackupEntry::make(BackupEntry::File, domain, path, content));
        expect(path, sets);
    }
    void dir(const char* domain, const std::string& path, std::initializer_list<const char*> sets = {}) {
        out.entries.push_back(BackupEntry::make(BackupEntry::Directory, domain, path));
        expect(path, sets);
    }
    void expect(const std::string& path, std::initializer_list<const char*> sets) {
        for (const char* set : sets) out.truth.sets[set].insert(path);
    }

private:
    SampleBackup& out;
};

// A contact with the number as typed and the full-text column's other spellings of it.
AbContact contact(const std::string& first, const std::string& last, const std::string& typed,
                  const std::string& spellings) {
    AbContact c;
    if (!first.empty()) c.first = first;
    if (!last.empty()) c.last = last;
    c.phone = typed + " " + spellings;
    c.phoneValues = {typed};
    return c;
}

// Commits each of `transactions` to the log of the database at `path` as a transaction of its
// own (WAL mode, no checkpoint), and returns the log's bytes: the file keeps what it held.
std::string logTransactions(const std::string& path, const std::vector<std::vector<std::string>>& transactions) {
    for (const std::vector<std::string>& statements : transactions) writeToLog(path, statements);
    return readFile(path + "-wal");
}

// Runs `sql` on the database file at `path`, its changes in the file when it closes.
void execFile(const std::string& path, const std::string& sql) {
    sqlite3* db = nullptr;
    char* error = nullptr;
    const bool opened = sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK;
    const bool ran = opened && sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error) == SQLITE_OK;
    const std::string reason = error ? error : db ? sqlite3_errmsg(db) : "out of memory";
    sqlite3_free(error);
    sqlite3_close(db);
    if (!ran) throw std::runtime_error("cannot change " + path + ": " + reason);
}

// `count` rows of 9,000-byte texts (two overflow pages and more at 4 KiB a page): `insert`, a
// statement whose parameter ?1 is the row's number and ?2 its text, run in `path`'s file.
// The long text of number `n`: 9,000 bytes, long enough for a chain of overflow pages.
std::string longText(unsigned n) {
    std::string text = "(long " + std::to_string(n) + ")";
    while (text.size() < 9000) text += " the " + std::to_string(text.size()) + "th byte of a long text";
    text.resize(9000);
    return text;
}

void addLongTexts(const std::string& path, unsigned count, const std::string& insert) {
    for (unsigned n = 1; n <= count; ++n) {
        const std::string text = longText(n);
        std::string sql = insert;
        for (std::size_t at = sql.find("?1"); at != std::string::npos; at = sql.find("?1"))
            sql.replace(at, 2, std::to_string(n));
        sql.replace(sql.find("?2"), 2, "'" + text + "'");
        execFile(path, sql);
    }
}

// From here on, what the open `db` commits stays in its log: WAL mode, no checkpoint, none on close.
void keepChangesInLog(SqliteFixture& db) {
    db.exec("PRAGMA journal_mode=WAL");
    db.exec("PRAGMA wal_autocheckpoint=0");
    if (sqlite3_db_config(db.handle(), SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr) != SQLITE_OK)
        throw std::runtime_error("cannot keep the log of " + db.path());
}

// The log of sms.db: messages added (each with its conversation), one text changed, one
// message deleted, more messages added.
std::vector<std::vector<std::string>> smsLogTransactions() {
    const auto added = [](const std::string& suffix, const std::string& text, const std::string& which) {
        return std::vector<std::string>{
            "INSERT INTO message (guid, text, handle_id, service, date, is_from_me) SELECT guid || '" + suffix +
                "', '" + text + " ' || ROWID, handle_id, service, date + 1, is_from_me FROM message WHERE " + which,
            "INSERT INTO chat_message_join (chat_id, message_id) SELECT j.chat_id, m.ROWID FROM message m "
            "JOIN message o ON m.guid = o.guid || '" + suffix + "' JOIN chat_message_join j ON j.message_id = o.ROWID"};
    };
    return {added("-log", "added in the log", "ROWID % 5 = 0"),
            {"UPDATE message SET text = 'changed in the log ' || ROWID WHERE ROWID % 7 = 0 AND text IS NOT NULL "
             "AND guid NOT LIKE '%-log'"},
            {"DELETE FROM message WHERE ROWID % 11 = 0 AND guid NOT LIKE '%-log'"},
            added("-later", "added later in the log", "ROWID % 6 = 1 AND guid NOT LIKE '%-log'")};
}

// The log of an account's MM.sqlite: in each chat, texts added, changed and deleted, more added.
std::vector<std::vector<std::string>> wchatLogTransactions(const std::string& mmPath) {
    std::vector<std::string> tables;
    for (const Row& row : queryFile(mmPath, "SELECT name FROM sqlite_master WHERE type = 'table' AND "
                                           "name LIKE 'Chat\\_%' ESCAPE '\\' ORDER BY name"))
        tables.push_back("\"" + row.at(0).bytes + "\"");
    std::vector<std::vector<std::string>> transactions(4);
    const auto added = [](const std::string& table, const std::string& text, long long svr, const std::string& which) {
        return "INSERT INTO " + table + " (MesSvrID, CreateTime, Message, Status, ImgStatus, Type, Des) SELECT "
               "MesSvrID + " + std::to_string(svr) + ", CreateTime + 1, '" + text + " ' || MesLocalID, Status, "
               "ImgStatus, Type, Des FROM " + table + " WHERE Type = 1 AND " + which;
    };
    for (const std::string& table : tables) {
        transactions[0].push_back(added(table, "added in the log", 1000000, "MesLocalID % 3 = 0"));
        transactions[1].push_back("UPDATE " + table + " SET Message = 'changed in the log ' || MesLocalID "
                                  "WHERE MesLocalID % 4 = 0 AND Type = 1 AND Message NOT LIKE 'added in the log%'");
        transactions[2].push_back("DELETE FROM " + table + " WHERE MesLocalID % 7 = 0 AND "
                                  "Message NOT LIKE 'added in the log%'");
        transactions[3].push_back(added(table, "added later in the log", 2000000,
                                        "MesLocalID % 5 = 1 AND Message NOT LIKE 'added in the log%'"));
    }
    return transactions;
}

// The log of QQ.db: messages added in a chat and a group, one changed, one deleted, a friend
// and more messages added.
std::vector<std::vector<std::string>> qqLogTransactions() {
    const std::string c2c = "\"tb_c2cMsg_123456789\"", troop = "\"tb_TroopMsg_612345678\"";
    return {{"INSERT INTO " + c2c + " (uin, time, type, flag, content) VALUES ('123456789', 1500000300.5, 0, 1, "
             "'added in the log: 七点见')",
             "INSERT INTO " + c2c + " (uin, time, type, flag, content) VALUES ('123456789', 1500000360.5, 0, 0, "
             "'added in the log: OK')",
             "INSERT INTO " + troop + " (SendUin, MsgTime, sMsgType, strMsg, nickName) VALUES (234567890, "
             "1500010200, 0, 'added in the log: see you all', 'Lily')"},
            {"UPDATE " + c2c + " SET content = 'changed in the log: 周末见' WHERE content = '周末一起吃饭吗？'"},
            {"DELETE FROM \"tb_c2cMsg_234567890\" WHERE content = 'Yes!'"},
            {"INSERT INTO tb_userSummary (uin, nick, remark, gender, age, mobileNum, contactName, signature, "
             "latestPicUrl1, groupId, faceId, lastUpdateTime) VALUES (567890123, '小红', '', 2, 0, '', '', '', '', 0, "
             "0, 0)",
             "CREATE TABLE \"tb_c2cMsg_567890123\" (msgId INTEGER PRIMARY KEY AUTOINCREMENT, uin TEXT, time REAL, "
             "type INTEGER, flag INTEGER, content TEXT, read INTEGER DEFAULT 1, msgSeq INTEGER DEFAULT 0, picUrl TEXT)",
             "INSERT INTO tb_c2cTables (uin, lastMsgTime) VALUES ('tb_c2cMsg_567890123', 0)",
             "INSERT INTO \"tb_c2cMsg_567890123\" (uin, time, type, flag, content) VALUES ('567890123', "
             "1500100000, 0, 1, 'added later in the log: 你好')"}};
}

std::string smallDatabase(const Staging& staging, const std::string& name, const std::string& ddl) {
    const std::string path = staging.file(name);
    {
        SqliteFixture db(path);
        db.exec(ddl);
    }
    return readFile(path);
}

void addSystemFiles(Builder& b, const Staging& staging, const SampleBackupOptions& options, SampleBackupTruth& truth) {
    b.dir(HOME, "Library/SMS");
    SmsDbOptions sms;
    sms.messages = options.smsMessages;
    sms.checkIntact = false;
    if (!options.withDeletions) {
        sms.oldestRangeFraction = 0;
        sms.deletePhoneConversation = false;
        sms.deleteEmailConversation = false;
        sms.singleDeleteEvery = 0;
        sms.deleteLongMessage = false;
    }
    makeSmsDb(staging.file("sms.db"), sms);
    addLongTexts(staging.file("sms.db"), options.longTexts,
                 "INSERT INTO message (guid, text, handle_id, service, date, is_from_me) SELECT guid || '-long?1', "
                 "?2, handle_id, service, date + ?1, is_from_me FROM message WHERE text IS NOT NULL ORDER BY ROWID "
                 "LIMIT 1; INSERT INTO chat_message_join (chat_id, message_id) SELECT j.chat_id, m.ROWID FROM "
                 "message m JOIN message o ON m.guid = o.guid || '-long?1' JOIN chat_message_join j ON "
                 "j.message_id = o.ROWID");
    const std::string smsLog =
        options.withLogs ? logTransactions(staging.file("sms.db"), smsLogTransactions()) : std::string();
    b.file(HOME, "Library/SMS/sms.db", readFile(staging.file("sms.db")), {"systemFiles"});
    truth.walModeDatabases.insert("Library/SMS/sms.db");
    if (options.withLogs) truth.loggedDatabases.insert("Library/SMS/sms.db");
    b.file(HOME, "Library/SMS/sms.db-wal", smsLog);
    b.file(HOME, "Library/SMS/sms.db-shm", std::string(32768, '\0'));

    b.dir(HOME, "Library/AddressBook");
    {
        AddressBookFixture book(staging.file("AddressBook.sqlitedb"));
        AbContact wei = contact("Wei", "Zhang", "138-0013-8000", "13800138000 +8613800138000 8613800138000");
        wei.organization = "Example Co.";
        wei.email = "wei.zhang@example.com";
        // A note long enough for a chain of overflow pages outside the log.
        if (options.longTexts > 0) wei.note = longText(1);
        book.add(wei);
        const long long liId = book.add(contact("娜", "李", "139 1234 5678", "13912345678"));
        AbContact office = contact("", "", "(020) 8888-6666", "02088886666");
        office.organization = "Pizza Place";
        book.add(office);
        AbContact gone = contact("Old", "Friend", "+1 415 555 0100", "14155550100");
        const long long goneId = book.add(gone);
        if (options.withDeletions) book.remove(goneId);
        if (options.withLogs) {
            // Three people added, one changed, one of the new ones deleted, two more added.
            keepChangesInLog(book.db());
            book.db().exec("BEGIN");
            AbContact chen = contact("Jing", "Chen", "+86 186 1234 5678", "18612345678 +8618612345678 8618612345678");
            chen.email = "jing.chen@example.cn";
            chen.emailValues = {"jing.chen@example.cn"};
            book.add(chen);
            book.add(contact("Maria", "Rossi", "+39 333 123 4567", "3331234567 +393331234567 393331234567"));
            const long long brief = book.add(contact("Brief", "Visit", "+44 20 7946 0018", "2079460018 +442079460018"));
            book.db().exec("COMMIT");
            book.db().exec("BEGIN");
            const AbContact changed = contact("娜", "李", "139 8765 4321", "13987654321");
            book.db().run("UPDATE ABMultiValue SET value = ? WHERE record_id = ? AND property = 3",
                          {changed.phoneValues.at(0), liId});
            book.update(liId, changed);
            book.db().exec("COMMIT");
            book.db().exec("BEGIN");
            book.remove(brief);
            book.db().exec("COMMIT");
            book.db().exec("BEGIN");
            book.add(contact("Sam", "Lee", "+1 212 555 0143", "2125550143 +12125550143 12125550143"));
            book.add(contact("Ana", "Silva", "+55 11 91234 5678", "11912345678 +5511912345678"));
            book.db().exec("COMMIT");
        }
        book.close();
    }
    b.file(HOME, "Library/AddressBook/AddressBook.sqlitedb", readFile(staging.file("AddressBook.sqlitedb")),
           {"systemFiles"});
    if (options.withLogs) {
        truth.walModeDatabases.insert("Library/AddressBook/AddressBook.sqlitedb");
        truth.loggedDatabases.insert("Library/AddressBook/AddressBook.sqlitedb");
        b.file(HOME, "Library/AddressBook/AddressBook.sqlitedb-wal",
               readFile(staging.file("AddressBook.sqlitedb-wal")));
        b.file(HOME, "Library/AddressBook/AddressBook.sqlitedb-shm", std::string(32768, '\0'));
    }
    b.file(HOME, "Library/AddressBook/AddressBookImages.sqlitedb",
           smallDatabase(staging, "AddressBookImages.sqlitedb",
                         "CREATE TABLE ABThumbnailImage (ROWID INTEGER PRIMARY KEY, record_id INTEGER, data BLOB)"));
    b.file(HOME, "Library/Preferences/com.apple.springboard.plist", "bplist00\x01\x02\x03");
    b.file("KeychainDomain", "keychain-backup.plist", "bplist00keychain");

    b.dir(CAMERA, "Media/PhotoData/Thumbnails");
    writeIthmbFile(staging.file("4031.ithmb"), ithmbLayout("4031"), 6, {2});
    b.file(CAMERA, "Media/PhotoData/Thumbnails/4031.ithmb", readFile(staging.file("4031.ithmb")), {"systemFiles"});
    writeIthmbFile(staging.file("3303.ithmb"), ithmbLayout("3303"), 4);
    b.file(CAMERA, "Media/PhotoData/Thumbnails/3303.ithmb", readFile(staging.file("3303.ithmb")), {"systemFiles"});
    b.file(CAMERA, "Media/PhotoData/Photos.sqlite",
           smallDatabase(staging, "Photos.sqlite", "CREATE TABLE ZGENERICASSET (Z_PK INTEGER PRIMARY KEY, ZFILENAME VARCHAR)"));
}

void addPhotos(Builder& b) {
    b.dir(CAMERA, "Media/DCIM");
    b.dir(CAMERA, "Media/DCIM/100APPLE");
    b.dir(CAMERA, "Media/DCIM/101APPLE");
    b.file(CAMERA, "Media/DCIM/100APPLE/IMG_0001.JPG", makeImage(160, 120, ImageFormat::Jpeg, 1), {"otherPhotos"});
    b.file(CAMERA, "Media/DCIM/101APPLE/IMG_0101.JPG", makeImage(640, 480, ImageFormat::Jpeg, 2), {"otherPhotos"});
    b.file(CAMERA, "Media/DCIM/101APPLE/IMG_0102.JPEG", makeImage(200, 150, ImageFormat::Jpeg, 3), {"otherPhotos"});
    b.file(CAMERA, "Media/DCIM/101APPLE/IMG_0103.PNG", makeImage(100, 100, ImageFormat::Png, 4), {"otherPhotos"});
    b.file(CAMERA, "Media/DCIM/101APPLE/IMG_0104.png", makeImage(60, 40, ImageFormat::Png, 5), {"otherPhotos"});
    b.file(CAMERA, "Media/DCIM/101APPLE/IMG_0105.MOV", makeVideoStandIn(5));
    b.file(NOTES, "Documents/sketch.png", makeImage(120, 120, ImageFormat::Png, 6), {"otherPhotos"});
    b.file(NOTES, "Documents/anim.gif", makeImage(96, 96, ImageFormat::Gif, 7), {"otherPhotos"});
    b.file(NOTES, "Library/Caches/thumb.jpeg", makeImage(89, 200, ImageFormat::Jpeg, 8), {"otherPhotos"});
    b.file(NOTES, "Documents/notes.sqlite",
           "SQLite format 3" + std::string(1, '\0') + std::string(84, '\0'));
}

// The local ids of the media messages added to the conversation with wxid_alice01.
struct ChatMedia {
    long long picture = 0;  // the friend's picture the sample account already has
    long long sentPicture = 0;
    long long silkVoice = 0;
    long long amrVoice = 0;
};

WchatMessage mediaMessage(long long createTime, long long svr, int type, int des, const std::string& message) {
    WchatMessage m;
    m.createTime = createTime;
    m.mesSvrId = svr;
    m.type = type;
    m.des = des;
    m.message = message;
    return m;
}

ChatMedia addChatMedia(WchatAccountFixture& mm) {
    ChatMedia ids;
    for (const WchatStoredConversation& conversation : mm.conversations()) {
        if (conversation.usrName != "wxid_alice01") continue;
        for (const WchatStoredMessage& message : conversation.messages)
            if (message.row.type == 3) ids.picture = message.mesLocalId;
    }
    const std::string voice = "<msg><voicemsg endflag=\"1\" length=\"%\" voicelength=\"%\" "
                              "fromusername=\"wxid_alice01\" /></msg>";
    const auto voiceXml = [&voice](int bytes, int milliseconds) {
        std::string xml = voice;
        xml.replace(xml.find('%'), 1, std::to_string(bytes));
        xml.replace(xml.find('%'), 1, std::to_string(milliseconds));
        return xml;
    };
    long long svr = 4100000000001LL;
    ids.sentPicture = mm.addMessage(
        "wxid_alice01", mediaMessage(1600000300, svr++, 3, 0,
                                     "<msg><img length=\"20480\" md5=\"0cc175b9c0f1b6a831c399e269772661\" "
                                     "fromusername=\"wxid_self\" tousername=\"wxid_alice01\" /></msg>"));
    ids.silkVoice = mm.addMessage("wxid_alice01", mediaMessage(1600000360, svr++, 34, 1, voiceXml(7600, 2000)));
    ids.amrVoice = mm.addMessage("wxid_alice01", mediaMessage(1600000420, svr++, 34, 0, voiceXml(8000, 5000)));
    return ids;
}

// The SILK voice: two seconds of speech encoded by silk-wasm when it is installed in `codecDir`,
// else fifty frames of no bytes, which the codec decodes as lost packets (a second of silence).
std::string silkVoice(const std::string& codecDir) {
    if (!codecDir.empty()) {
        std::string error;
        std::string silk = encodeWchatSilk(makeSpeechPcm(2000), 24000, codecDir, error);
        if (!silk.empty()) return silk;
    }
    return std::string("\x02#!SILK_V3", 10) + std::string(100, '\0');
}

void addWchatAccount(Builder& b, const Staging& staging, unsigned index, const SampleBackupOptions& options,
                     SampleBackupTruth& truth) {
    const std::string userName = "wxid_self0" + std::to_string(index + 1);
    const std::string folder = "Documents/" + md5Hex(userName);
    truth.wchatUserNames.push_back(userName);
    truth.wchatAccountKeys.push_back(folder + "/mmsetting.archive");

    b.dir(WECHAT, folder, {"wchatStoredNames"});
    b.dir(WECHAT, folder + "/DB", {"wchatStoredNames"});
    const std::string mmPath = staging.file("MM" + std::to_string(index) + ".sqlite");
    ChatMedia media;
    {
        WchatSampleOptions mmOptions;
        mmOptions.withDeletions = options.withDeletions;
        mmOptions.extraMessages = options.wchatExtraMessages;
        auto mm = buildSampleWchatAccount(mmPath, mmOptions);
        media = addChatMedia(*mm);
        if (index == 0) {
            mm->db().exec("PRAGMA journal_mode=WAL");
            truth.walModeDatabases.insert(folder + "/DB/MM.sqlite");
        }
        mm->close();
    }
    addLongTexts(mmPath, options.longTexts,
                 "INSERT INTO Chat_" + md5Hex("wxid_alice01") + " (MesSvrID, CreateTime, Message, Status, "
                 "ImgStatus, Type, Des) SELECT MesSvrID + 3000000 + ?1, CreateTime + ?1, ?2, Status, ImgStatus, "
                 "Type, Des FROM Chat_" + md5Hex("wxid_alice01") + " WHERE Type = 1 ORDER BY MesLocalID LIMIT 1");
    const std::string mmLog = options.withLogs ? logTransactions(mmPath, wchatLogTransactions(mmPath)) : std::string();
    if (options.withLogs) {
        truth.walModeDatabases.insert(folder + "/DB/MM.sqlite");
        truth.loggedDatabases.insert(folder + "/DB/MM.sqlite");
    }
    b.file(WECHAT, folder + "/DB/MM.sqlite", readFile(mmPath), {"wchatMessageDbs", "wchatStoredNames"});
    b.file(WECHAT, folder + "/DB/MM.sqlite-wal", mmLog, {"wchatStoredNames"});
    b.file(WECHAT, folder + "/DB/MM.sqlite-shm", std::string(32768, '\0'), {"wchatStoredNames"});

    MmSettingAccount account;
    account.userName = userName;
    account.nickName = index == 0 ? "张伟" : "Wei Work " + std::to_string(index);
    account.mobilePhone = "1380013800" + std::to_string(index);
    account.headImageUrl = "http://wx.qlogo.cn/mmhead/ver_1/" + userName + "/132";
    b.file(WECHAT, folder + "/mmsetting.archive", makeMmSettingArchive(account),
           {"wchatSettingArchives", "wchatStoredNames"});

    const std::string alice = md5Hex("wxid_alice01");
    const std::string room = md5Hex("12345678901@chatroom");
    b.dir(WECHAT, folder + "/Audio", {"wchatAudioFiles", "wchatStoredNames"});
    b.dir(WECHAT, folder + "/Audio/" + alice, {"wchatAudioFiles", "wchatStoredNames"});
    const std::string audio = folder + "/Audio/" + alice + "/";
    b.file(WECHAT, audio + std::to_string(media.silkVoice) + ".aud", silkVoice(options.silkCodecDir),
           {"wchatAudioFiles", "wchatStoredNames"});
    b.file(WECHAT, audio + std::to_string(media.amrVoice) + ".aud", makeAmrNbFrames(250, index),
           {"wchatAudioFiles", "wchatStoredNames"});
    b.dir(WECHAT, folder + "/Img", {"wchatStoredNames"});
    b.dir(WECHAT, folder + "/Img/" + alice, {"wchatStoredNames"});
    const std::string img = folder + "/Img/" + alice + "/";
    for (const auto& picture : {std::make_pair(media.picture, 0u), std::make_pair(media.sentPicture, 1u)}) {
        const std::string name = img + std::to_string(picture.first);
        const unsigned seed = index * 2 + picture.second;
        b.file(WECHAT, name + ".pic", makeImage(320, 240, ImageFormat::Jpeg, 100 + seed),
               {"wchatPhotos", "wchatStoredNames"});
        b.file(WECHAT, name + ".pic_thum", makeImage(120, 90, ImageFormat::Jpeg, 120 + seed),
               {"wchatPhotos", "wchatStoredNames"});
    }
    b.file(WECHAT, img + "99.pic_hd", makeImage(400, 300, ImageFormat::Jpeg, 40 + index),
           {"wchatPhotos", "wchatStoredNames"});
    b.dir(WECHAT, folder + "/Img/" + room, {"wchatStoredNames"});
    b.file(WECHAT, folder + "/Img/" + room + "/3.pic_thum", makeImage(80, 80, ImageFormat::Jpeg, 50 + index),
           {"wchatPhotos", "wchatStoredNames"});
    b.dir(WECHAT, folder + "/Video", {"wchatStoredNames"});
    b.dir(WECHAT, folder + "/Video/" + alice, {"wchatStoredNames"});
    b.file(WECHAT, folder + "/Video/" + alice + "/4.mp4", makeVideoStandIn(index), {"wchatStoredNames"});
    b.file(WECHAT, folder + "/Video/" + alice + "/4.video_thum", makeImage(160, 90, ImageFormat::Jpeg, 60 + index),
           {"wchatStoredNames"});
}

void addQqAccount(Builder& b, const Staging& staging, unsigned index, const SampleBackupOptions& options,
                  SampleBackupTruth& truth) {
    const long long uin = 10001234LL + 1111111LL * index;
    truth.qqUins.push_back(uin);
    const std::string number = std::to_string(uin);
    const std::string dbPath = staging.file("QQ" + number + ".db");
    {
        QqSampleOptions qqOptions;
        qqOptions.ownerUin = uin;
        qqOptions.withDeletions = options.withDeletions;
        qqOptions.extraMessages = options.qqMessages;
        buildSampleQqDb(dbPath, qqOptions)->close();
    }
    addLongTexts(dbPath, options.longTexts,
                 "INSERT INTO \"tb_c2cMsg_123456789\" (uin, time, type, flag, content) VALUES ('123456789', "
                 "1500000400 + ?1, 0, 1, ?2)");
    const std::string qqLog = options.withLogs ? logTransactions(dbPath, qqLogTransactions()) : std::string();
    b.dir(QQ, "Documents/contents/" + number);
    b.file(QQ, "Documents/contents/" + number + "/QQ.db", readFile(dbPath), {"mqqDatabases"});
    truth.walModeDatabases.insert("Documents/contents/" + number + "/QQ.db");
    if (options.withLogs) truth.loggedDatabases.insert("Documents/contents/" + number + "/QQ.db");
    b.file(QQ, "Documents/contents/" + number + "/QQ.db-wal", qqLog);
    b.file(QQ, "Documents/contents/" + number + "/QQ.db-shm", std::string(32768, '\0'));
    b.dir(QQ, "Documents/" + number + "/image_original");
    b.file(QQ, "Documents/" + number + "/image_original/a1.jpg", makeImage(300, 300, ImageFormat::Jpeg, 70 + index),
           {"mqqPhotos"});
    b.file(QQ, "Documents/" + number + "/image_original/face.gif", makeImage(64, 64, ImageFormat::Gif, 80 + index),
           {"mqqPhotos"});
    b.file(QQ, "Documents/" + number + "/image_thumbnail/a1.png", makeImage(100, 100, ImageFormat::Png, 90 + index),
           {"mqqPhotos"});
    if (index == 0) b.file(QQ, "Library/Preferences/com.tencent.mqq.plist", "bplist00mqq");
}

} // namespace

const std::vector<std::string>& backupSetNames() {
    static const std::vector<std::string> names = {
        "mqqDatabases", "mqqPhotos", "wchatMessageDbs", "wchatSettingArchives", "wchatAudioFiles",
        "wchatPhotos", "wchatStoredNames", "otherPhotos", "systemFiles"};
    return names;
}

SampleBackup makeSampleBackup(const SampleBackupOptions& options) {
    if (options.wchatAccounts > 8 || options.qqAccounts > 8) throw std::runtime_error("at most 8 accounts of a kind");
    SampleBackup sample;
    for (const std::string& name : backupSetNames()) sample.truth.sets[name];
    Staging staging;
    Builder b(sample);
    addSystemFiles(b, staging, options, sample.truth);
    addPhotos(b);
    for (unsigned i = 0; i < options.wchatAccounts; ++i) addWchatAccount(b, staging, i, options, sample.truth);
    for (unsigned i = 0; i < options.qqAccounts; ++i) addQqAccount(b, staging, i, options, sample.truth);
    return sample;
}

void LoggedDatabase::writeTo(const std::string& path) const {
    writeFile(path, file);
    writeFile(path + "-wal", log);
}

LoggedDatabase sampleLoggedDatabase(const std::string& relativePath) {
    SampleBackupOptions options;
    options.wchatAccounts = 0;
    options.qqAccounts = 0;
    options.withLogs = true;
    const SampleBackup sample = makeSampleBackup(options);
    LoggedDatabase database;
    bool found = false;
    for (const BackupEntry& entry : sample.entries) {
        if (entry.kind != BackupEntry::File) continue;
        if (entry.relativePath == relativePath) {
            database.file = entry.content;
            found = true;
        } else if (entry.relativePath == relativePath + "-wal") {
            database.log = entry.content;
        }
    }
    if (!found) throw std::runtime_error("the sample holds no " + relativePath);
    return database;
}

SampleBackupTruth buildSampleBackup(const std::string& folder, const SampleBackupOptions& options,
                                    BackupLayout layout, ManifestChoice manifest, const InfoPlistValues& info) {
    SampleBackup sample = makeSampleBackup(options);
    BackupFixture backup(folder);
    backup.layout = layout;
    backup.manifest = manifest;
    backup.info = info;
    backup.addEntries(sample.entries);
    backup.write();
    return sample.truth;
}

} // namespace testkit
