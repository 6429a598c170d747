#include "WchatAccountFixture.h"

#include <openssl/evp.h>

#include <cstdio>
#include <stdexcept>

namespace testkit {

namespace {

bool isPlainName(const std::string& name)
{
    if (name.empty()) {
        return false;
    }
    for (unsigned char c : name) {
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_')) {
            return false;
        }
    }
    return true;
}

std::string quoted(const std::string& name)
{
    std::string text = "\"";
    for (char c : name) {
        if (c == '"') {
            text += '"';
        }
        text += c;
    }
    return text + "\"";
}

std::string sqlName(const std::string& name)
{
    return isPlainName(name) ? name : quoted(name);
}

} // namespace

const char* const WchatAccountFixture::FRIEND_DEFINITION =
    "CREATE TABLE Friend (TableVer INTEGER DEFAULT 1 , UsrName TEXT PRIMARY KEY , NickName TEXT , "
    "Uin INTEGER DEFAULT 0 , Email TEXT , Mobile TEXT , Sex INTEGER DEFAULT 0 , FullPY TEXT , "
    "ShortPY TEXT , Img TEXT , Type INTEGER DEFAULT 0 , LastChatTime INTEGER DEFAULT 0 , "
    "Draft TEXT DEFAULT '' )";

const char* const WchatAccountFixture::FRIEND_EXT_DEFINITION =
    "CREATE TABLE Friend_Ext (UsrName TEXT PRIMARY KEY , ConRemark TEXT , ConChatRoomMem TEXT , "
    "ConIntRes1 INTEGER DEFAULT 0 , ConIntRes2 INTEGER DEFAULT 0 , ConIntRes3 INTEGER DEFAULT 0 , "
    "ConStrRes1 TEXT , ConStrRes2 TEXT , ConStrRes3 TEXT )";

WchatContact::WchatContact(const std::string& name) : usrName(name) {}

std::string WchatContact::packExtras(const std::string& headImgUrl, const std::string& headImgHDUrl,
                                     const std::string& country, const std::string& province,
                                     const std::string& city, const std::string& sign)
{
    std::string text;
    const auto add = [&text](const char* tag, const std::string& value) {
        if (!value.empty()) {
            text += std::string("<") + tag + ">" + value + "</" + tag + ">";
        }
    };
    add("HeadImgUrl", headImgUrl);
    add("HeadImgHDUrl", headImgHDUrl);
    add("country", country);
    add("province", province);
    add("city", city);
    add("sign", sign);
    return text;
}

WchatMessage WchatMessage::text(long long createTime, const std::string& message, long long mesSvrId, int des)
{
    WchatMessage m;
    m.createTime = createTime;
    m.message = message;
    m.mesSvrId = mesSvrId;
    m.des = des;
    m.status = des == 1 ? 4 : 2;
    return m;
}

WchatAccountFixture::WchatAccountFixture(const std::string& path, unsigned pageSize)
    : WchatAccountFixture(path, [pageSize] {
          SqliteOptions options;
          options.pageSize = pageSize;
          options.secureDelete = false;
          return options;
      }())
{
}

WchatAccountFixture::WchatAccountFixture(const std::string& path, const SqliteOptions& options)
    : fixture(path, options)
{
    fixture.exec(FRIEND_DEFINITION);
    fixture.exec(FRIEND_EXT_DEFINITION);
}

std::string WchatAccountFixture::chatTableName(const std::string& usrName)
{
    // OpenSSL's MD5, not the library's: the fixture names tables as WeChat does on its own.
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_Digest(usrName.data(), usrName.size(), digest, &length, EVP_md5(), nullptr) != 1 || length != 16)
        throw std::runtime_error("MD5 of a user name failed");
    std::string name = "Chat_";
    char two[3];
    for (unsigned int i = 0; i < length; ++i) {
        const unsigned char byte = digest[i];
        std::snprintf(two, sizeof two, "%02x", byte);
        name += two;
    }
    return name;
}

std::string WchatAccountFixture::chatTableDefinition(const std::string& tableName)
{
    return "CREATE TABLE " + sqlName(tableName) +
           "(TableVer INTEGER DEFAULT 1, MesLocalID INTEGER PRIMARY KEY AUTOINCREMENT, "
           "MesSvrID INTEGER DEFAULT 0, CreateTime INTEGER DEFAULT 0, Message TEXT, "
           "Status INTEGER DEFAULT 0, ImgStatus INTEGER DEFAULT 0, Type INTEGER, Des INTEGER)";
}

void WchatAccountFixture::addContact(const WchatContact& contact)
{
    fixture.run("INSERT INTO Friend (TableVer, UsrName, NickName, Uin, Email, Mobile, Sex, FullPY, ShortPY, "
                "Img, Type, LastChatTime, Draft) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
                {contact.tableVer, contact.usrName, contact.nickName, contact.uin, contact.email, contact.mobile,
                 contact.sex, contact.fullPy, contact.shortPy, contact.img, contact.type, contact.lastChatTime,
                 contact.draft});
    if (contact.hasExt) {
        fixture.run("INSERT INTO Friend_Ext (UsrName, ConRemark, ConChatRoomMem, ConIntRes1, ConStrRes2) "
                    "VALUES (?, ?, ?, ?, ?)",
                    {contact.usrName, contact.conRemark, contact.conChatRoomMem, contact.conIntRes1,
                     contact.conStrRes2});
    }
    storedContacts.push_back({contact, false});
}

void WchatAccountFixture::deleteContact(const std::string& usrName)
{
    fixture.deleteRows("Friend", "UsrName = ?", {usrName});
    fixture.deleteRows("Friend_Ext", "UsrName = ?", {usrName});
    for (auto& stored : storedContacts) {
        if (stored.row.usrName == Value(usrName)) {
            stored.deleted = true;
        }
    }
}

std::string WchatAccountFixture::addConversation(const std::string& usrName)
{
    for (auto& conversation : storedConversations) {
        if (conversation.usrName == usrName && !conversation.dropped) {
            return conversation.tableName;
        }
    }
    WchatStoredConversation conversation;
    conversation.usrName = usrName;
    conversation.tableName = chatTableName(usrName);
    fixture.exec(chatTableDefinition(conversation.tableName));
    storedConversations.push_back(conversation);
    return conversation.tableName;
}

std::string WchatAccountFixture::addChatTableNamed(const std::string& tableName)
{
    WchatStoredConversation conversation;
    conversation.usrName = tableName;
    conversation.tableName = tableName;
    fixture.exec(chatTableDefinition(tableName));
    storedConversations.push_back(conversation);
    return tableName;
}

WchatStoredConversation& WchatAccountFixture::findConversation(const std::string& usrName)
{
    for (auto& conversation : storedConversations) {
        if (conversation.usrName == usrName && !conversation.dropped) {
            return conversation;
        }
    }
    throw std::runtime_error("WchatAccountFixture: no conversation with " + usrName);
}

const WchatStoredConversation& WchatAccountFixture::conversation(const std::string& usrName) const
{
    for (auto& conversation : storedConversations) {
        if (conversation.usrName == usrName) {
            return conversation;
        }
    }
    throw std::runtime_error("WchatAccountFixture: no conversation with " + usrName);
}

long long WchatAccountFixture::addMessage(const std::string& usrName, const WchatMessage& message)
{
    bool known = false;
    for (auto& conversation : storedConversations) {
        known = known || (conversation.usrName == usrName && !conversation.dropped);
    }
    if (!known) {
        addConversation(usrName);
    }
    WchatStoredConversation& conversation = findConversation(usrName);
    fixture.run("INSERT INTO " + quoted(conversation.tableName) +
                    " (TableVer, MesSvrID, CreateTime, Message, Status, ImgStatus, Type, Des)"
                    " VALUES (?, ?, ?, ?, ?, ?, ?, ?)",
                {message.tableVer, message.mesSvrId, message.createTime, message.message, message.status,
                 message.imgStatus, message.type, message.des});
    const auto rows = fixture.query("SELECT max(MesLocalID) FROM " + quoted(conversation.tableName));
    WchatStoredMessage stored;
    stored.mesLocalId = rows.at(0).at(0).integer;
    stored.row = message;
    conversation.messages.push_back(stored);
    return stored.mesLocalId;
}

void WchatAccountFixture::deleteMessages(const std::string& usrName, const std::vector<long long>& mesLocalIds)
{
    WchatStoredConversation& conversation = findConversation(usrName);
    for (long long id : mesLocalIds) {
        fixture.deleteRows(conversation.tableName, "MesLocalID = ?", {id});
        for (auto& message : conversation.messages) {
            if (message.mesLocalId == id) {
                message.deleted = true;
            }
        }
    }
}

void WchatAccountFixture::dropConversation(const std::string& usrName)
{
    WchatStoredConversation& conversation = findConversation(usrName);
    fixture.exec("DROP TABLE " + quoted(conversation.tableName));
    conversation.dropped = true;
    for (auto& message : conversation.messages) {
        message.deleted = true;
    }
}

std::vector<WchatContact> WchatAccountFixture::liveContacts() const
{
    std::vector<WchatContact> live;
    for (const auto& stored : storedContacts) {
        if (!stored.deleted) {
            live.push_back(stored.row);
        }
    }
    return live;
}

std::vector<const WchatStoredConversation*> WchatAccountFixture::liveConversations() const
{
    std::vector<const WchatStoredConversation*> live;
    for (const auto& conversation : storedConversations) {
        if (!conversation.dropped) {
            live.push_back(&conversation);
        }
    }
    return live;
}

std::unique_ptr<WchatAccountFixture> buildSampleWchatAccount(const std::string& path,
                                                             const WchatSampleOptions& options)
{
    auto mm = std::make_unique<WchatAccountFixture>(path, options.pageSize);
    WchatAccountFixture& a = *mm;

    // One-to-one friends.
    WchatContact alice("wxid_alice01");
    alice.nickName = "Alice 王";
    alice.uin = 1234567;
    alice.email = "alice@example.com";
    alice.mobile = "13800138000";
    alice.sex = 2;
    alice.fullPy = "alicewang";
    alice.shortPy = "aw";
    alice.img = "alice.jpg";
    alice.type = 3;
    alice.lastChatTime = 1600000300;
    alice.draft = "明天见";
    alice.conIntRes1 = 1;
    alice.conRemark = "阿丽";
    alice.conStrRes2 = WchatContact::packExtras("http://wx.qlogo.cn/mmhead/alice/132", "http://wx.qlogo.cn/mmhead/alice/0",
                                               "CN", "Guangdong", "Shenzhen", "生活就是这样");
    a.addContact(alice);

    WchatContact bob("wxid_bob_2");  // no Friend_Ext row
    bob.nickName = "Bob";
    bob.sex = 1;
    bob.fullPy = "bob";
    bob.type = 3;
    bob.hasExt = false;
    a.addContact(bob);

    WchatContact carol("wxid_carol");  // ShortPY stored as a blob, as some clients do
    carol.nickName = "卡罗尔";
    carol.sex = 2;
    carol.fullPy = "kaluoer";
    carol.shortPy = Value::blob(std::string("\x6b\x6c\x65\x00\x01", 5));
    carol.type = 3;
    carol.conRemark = "Carol";
    carol.conStrRes2 = WchatContact::packExtras("", "", "CN", "Beijing", "", "");
    a.addContact(carol);

    WchatContact room("12345678901@chatroom");
    room.nickName = "周末爬山群";
    room.type = 2;
    room.conChatRoomMem = "wxid_alice01;wxid_bob_2;wxid_carol;wxid_self";
    room.conIntRes1 = 0;
    a.addContact(room);

    WchatContact team("gh_3dfda90e39d6");
    team.nickName = "微信团队";
    team.type = 24;
    team.conStrRes2 = WchatContact::packExtras("http://wx.qlogo.cn/mmhead/gh/132", "", "", "", "", "微信团队官方帐号");
    a.addContact(team);

    WchatContact dave("wxid_dave_77");  // deleted below
    dave.nickName = "Dave 李";
    dave.fullPy = "daveli";
    dave.type = 3;
    dave.conRemark = "老李";
    a.addContact(dave);

    // Conversations.
    long long svr = 4000000000123LL;  // server ids above 2^31, as the client has them
    a.addMessage("wxid_alice01", WchatMessage::text(1600000000, "你好，周末有空吗？", svr++, 1));
    a.addMessage("wxid_alice01", WchatMessage::text(1600000060, "有空，去爬山吧", svr++, 0));
    {
        WchatMessage link;
        link.createTime = 1600000120;
        link.mesSvrId = svr++;
        link.type = 49;
        link.message = "<msg><appmsg appid=\"\" sdkver=\"0\"><title>路线图</title><type>5</type>"
                       "<url>https://example.com/route</url></appmsg>"
                       "<fromusername>wxid_alice01</fromusername></msg>";
        a.addMessage("wxid_alice01", link);
    }
    {
        WchatMessage pic;
        pic.createTime = 1600000180;
        pic.mesSvrId = svr++;
        pic.type = 3;
        pic.des = 1;
        pic.message = "<msg><img length=\"10240\" md5=\"d41d8cd98f00b204e9800998ecf8427e\" "
                      "fromusername=\"wxid_alice01\" tousername=\"wxid_self\" /></msg>";
        a.addMessage("wxid_alice01", pic);
    }
    a.addMessage("wxid_alice01", WchatMessage::text(1600000240, "照片收到了", 0, 0));  // no server id
    for (unsigned i = 0; i < options.extraMessages; ++i) {
        a.addMessage("wxid_alice01",
                     WchatMessage::text(1600001000 + i, "第" + std::to_string(i) + "条消息 message " + std::to_string(i),
                                        5000000000LL + i, static_cast<int>(i % 2)));
    }

    a.addMessage("wxid_bob_2", WchatMessage::text(1600100000, "Hi Bob", svr++, 0));
    a.addMessage("wxid_bob_2", WchatMessage::text(1600100060, "Hey, long time no see", svr++, 1));
    const long long bobSecret = a.addMessage("wxid_bob_2", WchatMessage::text(1600100120, "删掉的消息：密码是1234", svr++, 1));
    a.addMessage("wxid_bob_2", WchatMessage::text(1600100180, "OK", svr++, 0));

    a.addMessage("wxid_carol", WchatMessage::text(1600200000, "Carol here", svr++, 1));

    const std::string roomName = "12345678901@chatroom";
    a.addMessage(roomName, WchatMessage::text(1600300000, "wxid_alice01:\n大家好", svr++, 1));
    a.addMessage(roomName, WchatMessage::text(1600300060, "wxid_carol:\n周六几点出发？", svr++, 1));
    a.addMessage(roomName, WchatMessage::text(1600300120, "早上八点", svr++, 0));  // sent by the owner
    {
        WchatMessage sys;
        sys.createTime = 1600300180;
        sys.mesSvrId = svr++;
        sys.type = 10000;
        sys.message = "\"Bob\"邀请\"卡罗尔\"加入了群聊";
        a.addMessage(roomName, sys);
    }
    {
        WchatMessage shared;
        shared.createTime = 1600300240;
        shared.mesSvrId = svr++;
        shared.type = 49;
        shared.message = "wxid_bob_2:\n<msg><appmsg><title>天气预报</title></appmsg>"
                         "<fromusername>wxid_bob_2</fromusername></msg>";
        a.addMessage(roomName, shared);
    }
    const long long roomDeleted = a.addMessage(roomName, WchatMessage::text(1600300300, "wxid_bob_2:\n我撤回了一条消息", svr++, 1));

    const std::string gh = "gh_3dfda90e39d6";
    {
        WchatMessage news;
        news.createTime = 1600400000;
        news.mesSvrId = svr++;
        news.type = 49;
        news.message = "<msg><appmsg appid=\"\" sdkver=\"0\"><title>欢迎使用微信</title></appmsg>"
                       "<appinfo><version>1</version></appinfo>\n"
                       "<sysmsg fromusername=\"gh_3dfda90e39d6\" tousername=\"wxid_self\" type=\"1\"/></msg>";
        a.addMessage(gh, news);
    }

    // A conversation whose contact row no longer exists.
    a.addMessage("wxid_gone_99", WchatMessage::text(1600500000, "你还记得我吗", svr++, 1));
    a.addMessage("wxid_gone_99", WchatMessage::text(1600500060, "记得", svr++, 0));

    // Dave's conversation, to be dropped with his contact.
    a.addMessage("wxid_dave_77", WchatMessage::text(1600600000, "老李，借的钱什么时候还", svr++, 0));
    a.addMessage("wxid_dave_77", WchatMessage::text(1600600060, "下个月一定", svr++, 1));

    if (options.withDeletions) {
        a.deleteMessages("wxid_bob_2", {bobSecret});
        a.deleteMessages(roomName, {roomDeleted});
        a.deleteContact("wxid_dave_77");
        a.dropConversation("wxid_dave_77");
    }
    return mm;
}

} // namespace testkit
