#include "QqDbFixture.h"

#include <algorithm>

namespace testkit {

namespace {

std::string quoted(const std::string& name) {
    std::string out = "\"";
    for (char c : name) {
        if (c == '"') out += '"';
        out += c;
    }
    return out + "\"";
}

} // namespace

QqC2cMessage QqC2cMessage::text(long long friendUin, double time, const std::string& content, int flag) {
    QqC2cMessage m;
    m.uin = std::to_string(friendUin);
    m.time = time;
    m.type = 0;
    m.flag = flag;
    m.content = content;
    return m;
}

QqTroop QqTroop::make(long long groupid, long long groupcode, const std::string& name) {
    QqTroop t;
    t.groupid = groupid;
    t.groupcode = groupcode;
    t.GroupName = name;
    return t;
}

QqTroopMessage QqTroopMessage::text(long long sender, long long time, const std::string& content,
                                    const std::string& nickName) {
    QqTroopMessage m;
    m.SendUin = sender;
    m.MsgTime = time;
    m.sMsgType = 0;
    m.strMsg = content;
    m.nickName = nickName;
    return m;
}

QqDbFixture::QqDbFixture(const std::string& path, const SqliteOptions& options)
    : fixture(path, options) {
    fixture.exec("PRAGMA synchronous=OFF");  // a fixture needs no durability
    fixture.exec(
        "CREATE TABLE tb_userSummary (uin INTEGER PRIMARY KEY, nick TEXT, remark TEXT, gender INTEGER, "
        "age INTEGER, mobileNum TEXT, contactName TEXT, signature TEXT, latestPicUrl1 TEXT, "
        "latestPicUrl2 TEXT, groupId INTEGER, faceId INTEGER, lastUpdateTime INTEGER);"
        "CREATE TABLE tb_c2cTables (uin TEXT PRIMARY KEY, lastMsgTime REAL);"
        "CREATE TABLE tb_troop (groupid INTEGER, groupcode INTEGER PRIMARY KEY, GroupName TEXT, "
        "GroupMemNum INTEGER, GroupOwner INTEGER, GroupFlag INTEGER, GroupFaceId INTEGER);"
        "CREATE TABLE tb_recentC2C (uin TEXT PRIMARY KEY, time REAL, unread INTEGER);");
}

std::string QqDbFixture::c2cTableName(long long uin) { return "tb_c2cMsg_" + std::to_string(uin); }

std::string QqDbFixture::troopTableName(long long groupcode) { return "tb_TroopMsg_" + std::to_string(groupcode); }

void QqDbFixture::addFriend(const QqFriend& row) {
    fixture.run("INSERT INTO tb_userSummary (uin, nick, remark, gender, age, mobileNum, contactName, signature, "
                "latestPicUrl1, groupId, faceId, lastUpdateTime) VALUES (?, ?, ?, ?, 0, ?, ?, '', ?, 0, 0, 0)",
                {row.uin, row.nick, row.remark, row.gender, row.mobileNum, row.contactName, row.latestPicUrl1});
}

bool QqDbFixture::createOnce(std::vector<std::string>& made, const std::string& name, const char* columns) {
    if (std::find(made.begin(), made.end(), name) != made.end()) return false;
    fixture.exec("CREATE TABLE " + quoted(name) + " (" + columns + ")");
    made.push_back(name);
    return true;
}

std::string QqDbFixture::addC2cTableNamed(const std::string& name, bool listed) {
    const bool made = createOnce(c2cTables, name,
                                 "msgId INTEGER PRIMARY KEY AUTOINCREMENT, uin TEXT, time REAL, type INTEGER, "
                                 "flag INTEGER, content TEXT, read INTEGER DEFAULT 1, msgSeq INTEGER DEFAULT 0, "
                                 "picUrl TEXT");
    if (made && listed) fixture.run("INSERT INTO tb_c2cTables (uin, lastMsgTime) VALUES (?, 0)", {name});
    return name;
}

std::string QqDbFixture::addC2cTable(long long uin) { return addC2cTableNamed(c2cTableName(uin)); }

long long QqDbFixture::addC2cMessageTo(const std::string& tableName, const QqC2cMessage& m) {
    addC2cTableNamed(tableName);
    return fixture.insert(tableName, {"uin", "time", "type", "flag", "content"},
                          {m.uin, m.time, m.type, m.flag, m.content});
}

long long QqDbFixture::addC2cMessage(long long uin, const QqC2cMessage& m) {
    return addC2cMessageTo(c2cTableName(uin), m);
}

void QqDbFixture::addTroop(const QqTroop& row) {
    fixture.run("INSERT INTO tb_troop (groupid, groupcode, GroupName, GroupMemNum, GroupOwner, GroupFlag, "
                "GroupFaceId) VALUES (?, ?, ?, 0, 0, 0, 0)",
                {row.groupid, row.groupcode, row.GroupName});
}

std::string QqDbFixture::addTroopTableNamed(const std::string& name) {
    createOnce(troopTables, name,
               "MsgId INTEGER PRIMARY KEY AUTOINCREMENT, SendUin INTEGER, MsgTime INTEGER, sMsgType INTEGER, "
               "strMsg TEXT, nickName TEXT, MsgSeq INTEGER DEFAULT 0, Read INTEGER DEFAULT 1");
    return name;
}

std::string QqDbFixture::addTroopTable(long long groupcode) { return addTroopTableNamed(troopTableName(groupcode)); }

long long QqDbFixture::addTroopMessageTo(const std::string& tableName, const QqTroopMessage& m) {
    addTroopTableNamed(tableName);
    return fixture.insert(tableName, {"SendUin", "MsgTime", "sMsgType", "strMsg", "nickName"},
                          {m.SendUin, m.MsgTime, m.sMsgType, m.strMsg, m.nickName});
}

long long QqDbFixture::addTroopMessage(long long groupcode, const QqTroopMessage& m) {
    return addTroopMessageTo(troopTableName(groupcode), m);
}

std::unique_ptr<QqDbFixture> buildSampleQqDb(const std::string& path, const QqSampleOptions& options,
                                             QqSampleTruth* truth) {
    SqliteOptions sqlite;
    if (options.walMode) sqlite.journalMode = "WAL";
    auto qq = std::make_unique<QqDbFixture>(path, sqlite);
    QqSampleTruth t;
    t.ownerUin = options.ownerUin;
    const long long owner = options.ownerUin;

    QqFriend ming(123456789);
    ming.nick = "小明";
    ming.remark = "明哥";
    ming.gender = 1;
    ming.mobileNum = "13912345678";
    ming.contactName = "王明";
    ming.latestPicUrl1 = "http://q.qlogo.cn/g?b=qq&nk=123456789&s=100";
    qq->addFriend(ming);
    QqFriend lily(234567890);
    lily.nick = "Lily";
    lily.gender = 2;
    qq->addFriend(lily);
    QqFriend old(345678901);  // removed below when deletions are on
    old.nick = "老同学";
    qq->addFriend(old);
    t.friends = {123456789, 234567890, 345678901};

    const double base = 1500000000.0;
    qq->addC2cMessage(123456789, QqC2cMessage::text(123456789, base + 0.25, "周末一起吃饭吗？", 1));
    qq->addC2cMessage(123456789, QqC2cMessage::text(123456789, base + 60.5, "好啊，去哪里？", 0));
    qq->addC2cMessage(123456789, QqC2cMessage::text(123456789, base + 120.75, "老地方 <b>7点</b> & 不见不散", 1));
    if (options.extraMessages) qq->db().exec("BEGIN");
    for (unsigned i = 0; i < options.extraMessages; ++i) {
        qq->addC2cMessage(123456789, QqC2cMessage::text(123456789, base + 200 + i, "message " + std::to_string(i),
                                                        static_cast<int>(i % 2)));
    }
    if (options.extraMessages) qq->db().exec("COMMIT");
    qq->addC2cMessage(234567890, QqC2cMessage::text(234567890, base + 3600, "Hi, are you there?", 1));
    qq->addC2cMessage(234567890, QqC2cMessage::text(234567890, base + 3700, "Yes!", 0));
    // A chat whose partner has no summary row (not a friend any more).
    qq->addC2cMessage(456789012, QqC2cMessage::text(456789012, base + 7200, "加个好友吧", 1));
    // The system account: numbers up to 10000 are service accounts.
    qq->addC2cMessage(10000, QqC2cMessage::text(10000, base + 10, "QQ安全中心：登录提醒", 1));
    t.c2cChats = {123456789, 234567890, 456789012, 10000};

    qq->addTroop(QqTroop::make(5001, 612345678, "大学同学群"));
    qq->addTroop(QqTroop::make(5002, 698765432, "Hiking Club"));
    t.troops = {612345678, 698765432};
    qq->addTroopMessage(612345678, QqTroopMessage::text(123456789, 1500010000, "大家好！", "小明"));
    qq->addTroopMessage(612345678, QqTroopMessage::text(owner, 1500010060, "好久不见", "我"));
    qq->addTroopMessage(612345678, QqTroopMessage::text(234567890, 1500010120, "Long time no see", "Lily"));
    qq->addTroopMessage(698765432, QqTroopMessage::text(234567890, 1500020000, "Saturday 8am at the gate", "Lily"));
    // A group left since: its messages stay, its tb_troop row is gone.
    qq->addTroopMessage(655555555, QqTroopMessage::text(345678901, 1400000000, "群已解散", "老同学"));
    t.troopChats = {612345678, 698765432, 655555555};

    if (options.withDeletions) {
        qq->db().deleteRows(QqDbFixture::c2cTableName(123456789), "content = ?", {"好啊，去哪里？"});
        qq->db().deleteRows("tb_userSummary", "uin = ?", {345678901LL});
        t.friends.pop_back();
    }
    if (truth) *truth = t;
    return qq;
}

} // namespace testkit
