// The WeChat accounts of a backup from their settings archives: which string of the archive
// becomes which field, the URL rule that ends an array, later arrays, and archives that are
// not readable (XML form, damaged, empty, missing, too large) skipped without hiding the
// accounts after them.

#include "sources/WchatAccountArchive.h"

#include "sources/BackupFileIndex.h"

#include "BackupFixture.h"
#include "FileBytes.h"
#include "MmSettingArchive.h"
#include "PlistBytes.h"
#include "TestKit.h"

#include <gtest/gtest.h>
#include <plist/plist.h>

#include <string>
#include <vector>

namespace {

const char* const WECHAT = "AppDomain-com.tencent.xin";

// One element of an array: a string, or (with `other`) a dictionary or a number between them.
struct Item {
    std::string text;
    enum Kind { String, Dict, Number } kind = String;
};

Item s(const std::string& text) { return Item{text, Item::String}; }
Item dict() { return Item{"", Item::Dict}; }
Item number() { return Item{"", Item::Number}; }

plist_t arrayOf(const std::vector<Item>& items) {
    plist_t array = plist_new_array();
    for (const Item& item : items) {
        switch (item.kind) {
        case Item::String: plist_array_append_item(array, plist_new_string(item.text.c_str())); break;
        case Item::Dict: {
            plist_t d = plist_new_dict();
            plist_dict_set_item(d, "$class", plist_new_uid(3));
            plist_array_append_item(array, d);
            break;
        }
        case Item::Number: plist_array_append_item(array, plist_new_uint(7)); break;
        }
    }
    return array;
}

// An archive whose top dictionary holds the arrays in order.
QByteArray archive(const std::vector<std::vector<Item>>& arrays) {
    plist_t root = plist_new_dict();
    plist_dict_set_item(root, "$archiver", plist_new_string("NSKeyedArchiver"));
    for (std::size_t i = 0; i < arrays.size(); ++i)
        plist_dict_set_item(root, i == 0 ? "$objects" : ("$more" + std::to_string(i)).c_str(), arrayOf(arrays[i]));
    plist_dict_set_item(root, "$version", plist_new_uint(100000));
    return QByteArray::fromStdString(testkit::binaryPlistBytes(root));
}

std::vector<Item> numbered(int count) {
    std::vector<Item> items;
    for (int i = 0; i < count; ++i) items.push_back(s("s" + std::to_string(i)));
    return items;
}

struct Fields {
    const char* userName;
    const char* nickName;
    const char* mobilePhone;
    const char* signature;
    const char* headImageUrl;
};

void expectFields(const WchatAccountInfo& account, const Fields& expected) {
    EXPECT_EQ(account.userName.toStdString(), expected.userName);
    EXPECT_EQ(account.nickName.toStdString(), expected.nickName);
    EXPECT_EQ(account.mobilePhone.toStdString(), expected.mobilePhone);
    EXPECT_EQ(account.signature.toStdString(), expected.signature);
    EXPECT_EQ(account.headImageUrl.toStdString(), expected.headImageUrl);
}

TEST(WchatAccountArchive, StringsBecomeFields) {
    const std::string url = "http://wx.qlogo.cn/mmhead/x/132";
    std::vector<Item> spaced = numbered(13);
    spaced.insert(spaced.begin() + 4, dict());    // between s3 and s4
    spaced.insert(spaced.begin() + 4, number());
    spaced.insert(spaced.begin() + 1, dict());
    std::vector<Item> urlAt3 = numbered(13);
    urlAt3[3] = s(url);
    std::vector<Item> urlAt4 = numbered(13);
    urlAt4[4] = s(url);
    std::vector<Item> urlAt12 = numbered(13);
    urlAt12[12] = s(url);
    urlAt12.push_back(s("http://later/132"));
    std::vector<Item> almostUrls = numbered(13);
    almostUrls[5] = s("https://x/1320");
    almostUrls[6] = s("ftp://x/132");
    almostUrls[7] = s("HTTP://x/132");

    struct Case {
        const char* what;
        std::vector<std::vector<Item>> arrays;
        Fields expected;
    };
    const std::vector<Case> cases = {
        {"other elements between the strings do not count", {spaced}, {"s1", "s2", "s4", "s11", ""}},
        {"fewer than twelve strings leave the signature empty", {numbered(11)}, {"s1", "s2", "s4", "", ""}},
        {"the URL at #3 ends the array", {urlAt3}, {"s1", "s2", "", "", url.c_str()}},
        {"the URL at #4 is the phone as well", {urlAt4}, {"s1", "s2", url.c_str(), "", url.c_str()}},
        {"the first URL only", {urlAt12}, {"s1", "s2", "s4", "s11", url.c_str()}},
        {"only http...132 is a URL", {almostUrls}, {"s1", "s2", "s4", "s11", ""}},
        {"a later array starts its own count and overwrites",
         {numbered(13), {s("t0"), s("t1"), s("t2")}},
         {"t1", "t2", "s4", "s11", ""}},
        {"no array", {}, {"", "", "", "", ""}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        WchatAccountInfo account;
        account.userName = "before";
        ASSERT_TRUE(WchatAccountArchive::parse(archive(c.arrays), account));
        expectFields(account, c.expected);
    }

    // The client's own archive, as the kit writes it.
    testkit::MmSettingAccount client;
    WchatAccountInfo account;
    ASSERT_TRUE(WchatAccountArchive::parse(QByteArray::fromStdString(testkit::makeMmSettingArchive(client)), account));
    expectFields(account, {client.userName.c_str(), client.nickName.c_str(), client.mobilePhone.c_str(),
                           client.signature.c_str(), client.headImageUrl.c_str()});
}

TEST(WchatAccountArchive, UnreadableArchivesAreRefused) {
    const QByteArray good = archive({numbered(13)});
    const QByteArray xml = QByteArray("<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>$objects</key>"
                                      "<array><string>$null</string><string>wxid_x</string></array></dict></plist>");
    const std::vector<std::pair<const char*, QByteArray>> cases = {
        {"XML form", xml},
        {"garbage after the magic", QByteArray("bplist00") + QByteArray(200, '\xEE')},
        {"cut short", good.left(good.size() / 2)},
        {"the magic only", QByteArray("bplist00")},
        {"empty", QByteArray()},
    };
    for (const auto& c : cases) {
        WchatAccountInfo account;
        QString why;
        EXPECT_FALSE(WchatAccountArchive::parse(c.second, account, &why)) << c.first;
        EXPECT_FALSE(why.isEmpty()) << c.first;
        EXPECT_TRUE(account.userName.isEmpty()) << c.first;
    }
}

// A backup whose first archives cannot be read: the accounts after them are all read.
TEST(WchatAccountArchive, ABadArchiveHidesNoLaterAccount) {
    testkit::TempDir dir;
    testkit::BackupFixture backup(dir.file("backup"));
    const auto key = [](char digit) { return "Documents/" + std::string(32, digit) + "/mmsetting.archive"; };
    backup.addFile(WECHAT, key('0'), "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict/></plist>");
    backup.addFile(WECHAT, key('1'), "bplist00 damaged damaged damaged");
    backup.addFile(WECHAT, key('2'), std::string());
    backup.addMissingFile(WECHAT, key('3'));
    backup.addFile(WECHAT, key('4'), "bplist00");  // made too large below
    testkit::MmSettingAccount first;
    first.userName = "wxid_first";
    backup.addFile(WECHAT, key('a'), testkit::makeMmSettingArchive(first));
    testkit::MmSettingAccount second;
    second.userName = "wxid_second";
    backup.addFile(WECHAT, key('b'), testkit::makeMmSettingArchive(second));
    backup.write();
    testkit::resizeFile(backup.storedPath(WECHAT, key('4')), WchatAccountArchive::MAX_ARCHIVE_BYTES + 1);

    const BackupSnapshot snapshot = BackupFileIndex::readBackup(dir.file("backup"));
    ASSERT_EQ(snapshot.sets.wchatSettingArchives.size(), 7u);
    std::vector<QString> skipped;
    const auto accounts = WchatAccountArchive::loadAccounts(snapshot.sets, &skipped);
    ASSERT_EQ(accounts.size(), 2u);
    EXPECT_EQ(accounts.begin()->first.toStdString(), key('a'));
    EXPECT_EQ(accounts.begin()->second.userName, "wxid_first");
    EXPECT_EQ(accounts.rbegin()->second.userName, "wxid_second");
    ASSERT_EQ(skipped.size(), 5u);
    EXPECT_TRUE(skipped[3].contains("cannot be opened")) << skipped[3].toStdString();
    EXPECT_TRUE(skipped[4].contains("too large")) << skipped[4].toStdString();
}

} // namespace
