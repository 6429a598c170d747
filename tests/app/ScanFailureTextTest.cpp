// What a person reads about a scan's failures: one short Chinese sentence per kind and owner,
// naming the data by its kind and whose it is (a WeChat account by its nickname, else its WeChat
// id, else its place in the account list; a QQ account by its number; the chosen database file),
// with the count, never the file's path nor the technical reason; and what the tool's JSON names
// each kind.
#include "scan/ScanFailure.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace {

const QString accountA = QStringLiteral("Documents/0123456789abcdef0123456789abcdef/mmsetting.archive");
const QString accountB = QStringLiteral("Documents/fedcba9876543210fedcba9876543210/mmsetting.archive");
const QString accountC = QStringLiteral("Documents/11111111111111111111111111111111/mmsetting.archive");
const QString accountD = QStringLiteral("Documents/22222222222222222222222222222222/mmsetting.archive");

// A list as the chooser shows it, in key order: A (nickname and id), C (its archive unread: named
// by its folder), D (an id, no nickname), B (neither).
std::map<QString, WchatAccountInfo> accountList() {
    std::map<QString, WchatAccountInfo> accounts;
    accounts[accountA].userName = QStringLiteral("wxid_ming");
    accounts[accountA].nickName = QStringLiteral("小明");
    accounts[accountC].nickName = QStringLiteral("11111111111111111111111111111111");
    accounts[accountD].userName = QStringLiteral("wxid_dong");
    accounts[accountB];
    return accounts;
}

std::string s(const QString& text) {
    return text.toStdString();
}

ScanFailure failure(ScanFailureKind kind, ScanCategory category, const char* file, std::size_t count = 1,
                    const QString& account = QString()) {
    ScanFailure made;
    made.kind = kind;
    made.category = category;
    made.file = QString::fromUtf8(file);
    made.reason = QStringLiteral("Prepare statement[SELECT * FROM Friend]: no such table: Friend_Ext");
    made.count = count;
    made.account = account;
    return made;
}

ScanFailure wchat(ScanFailureKind kind, const QString& account, std::size_t count = 1) {
    const QString database = account.left(42) + QStringLiteral("/DB/MM.sqlite");
    return failure(kind, ScanCategory::Wchat, database.toUtf8().constData(), count, account);
}

std::vector<std::string> lines(const std::vector<ScanFailure>& failures) {
    std::vector<std::string> out;
    for (const QString& line : ScanFailure::plainLines(failures, accountList())) out.push_back(s(line));
    return out;
}

} // namespace

TEST(ScanFailureText, OneFailureIsOneSentenceNamingItsDataAndWhoseItIs) {
    const struct {
        ScanFailure failure;
        const char* line;
    } cases[] = {
        // WeChat: the account by its nickname, else its WeChat id, else its place in the list.
        {wchat(ScanFailureKind::TableReadInPart, accountA),
         "微信：帐号“小明”的微信数据库中有1个表已损坏，只读出了一部分，微信聊天记录可能不完整。"},
        {wchat(ScanFailureKind::DatabaseUnreadable, accountD),
         "微信：帐号“wxid_dong”的微信数据库已损坏或格式无法识别，其中的微信聊天记录没有恢复。"},
        {wchat(ScanFailureKind::TableSkipped, accountB, 3),
         "微信：第4个微信帐号的微信数据库中有3个聊天表无法读取，这些聊天表中的微信聊天记录没有恢复。"},
        {failure(ScanFailureKind::SettingsArchiveUnread, ScanCategory::Wchat, "Documents/1111/mmsetting.archive", 1,
                 accountC),
         "微信：第2个微信帐号的设置文件无法读取，该帐号的昵称和头像无法显示，聊天记录照常恢复。"},
        // An archive of an account the list lacks (no messages either).
        {failure(ScanFailureKind::SettingsArchiveUnread, ScanCategory::Wchat, "Documents/9999/mmsetting.archive", 1,
                 QStringLiteral("Documents/9999/mmsetting.archive")),
         "微信：一个微信帐号的设置文件无法读取，该帐号的昵称和头像无法显示，聊天记录照常恢复。"},
        // A chosen database file is no account's: named as the file the person chose.
        {failure(ScanFailureKind::DatabaseUnreadable, ScanCategory::Wchat, "/home/user/下载/MM.sqlite"),
         "微信：所选的微信数据库已损坏或格式无法识别，其中的微信聊天记录没有恢复。"},
        {failure(ScanFailureKind::TableReadInPart, ScanCategory::Wchat, "/home/user/MM.sqlite", 2),
         "微信：所选的微信数据库中有2个表已损坏，只读出了一部分，微信聊天记录可能不完整。"},
        // QQ: the account by its number.
        {failure(ScanFailureKind::TablesUnlisted, ScanCategory::Mqq, "Documents/contents/10001234/QQ.db"),
         "QQ：帐号10001234的QQ数据库中的聊天表无法列出，其中的QQ聊天记录没有恢复。"},
        {failure(ScanFailureKind::General, ScanCategory::Mqq, "Documents/contents/10001/QQ.db"),
         "QQ：帐号10001的QQ数据库未能完整读取，QQ聊天记录可能不完整。"},
        // The other kinds of data by their kind.
        {failure(ScanFailureKind::StoredFileUnreadable, ScanCategory::Contacts, "Library/AddressBook/AddressBook.sqlitedb"),
         "联系人：通讯录在备份中缺失或无法读取，其中的联系人没有恢复。"},
        {failure(ScanFailureKind::DatabaseReadInPart, ScanCategory::Sms, "Library/SMS/sms.db", 2),
         "短信：短信数据库有2处损坏，只读出了一部分，短信可能不完整。"},
        {failure(ScanFailureKind::LogCopyNoSpace, ScanCategory::Sms, "Library/SMS/sms.db"),
         "短信：临时空间不足，短信数据库的日志文件没有读取，最近的短信可能缺失。请清理磁盘空间后重新扫描。"},
        {failure(ScanFailureKind::NamesUnread, ScanCategory::Sms, "Library/AddressBook/AddressBook.sqlitedb"),
         "短信：通讯录无法读取，短信只显示对方的号码，不显示姓名。"},
        {failure(ScanFailureKind::CorrespondentsUnread, ScanCategory::Sms, "Library/SMS/sms.db", 42),
         "短信：短信数据库中对方的号码无法读取，42条短信显示为“未知联系人”，内容和时间照常显示。"},
        {failure(ScanFailureKind::ManifestDamaged, ScanCategory::None, "Manifest.db"),
         "备份的文件清单已损坏：清单中缺失或出错的文件可能没有扫描，各类结果可能不完整。"},
        {failure(ScanFailureKind::ManifestMissing, ScanCategory::None, ""),
         "备份中缺少文件清单：只扫描了按固定位置找到的文件（短信、通讯录等），各类结果可能不完整。"},
        {failure(ScanFailureKind::ThumbnailsNotKept, ScanCategory::Photos, "Media/PhotoData/Thumbnails/4031.ithmb", 1200),
         "图片：缩略图缓存中有1200张缩略图超出了一次扫描可保留的数量，没有显示。"},
        {failure(ScanFailureKind::StageBrokeOff, ScanCategory::None, ""), "扫描过程中有一步意外中断，部分结果可能缺失。"},
        {failure(ScanFailureKind::General, ScanCategory::OtherPhotos, ""), "其他图片：部分图片未能读取，结果可能不完整。"},
        {failure(ScanFailureKind::General, ScanCategory::None, ""), "部分数据未能读取，结果可能不完整。"},
        // A value beyond the kinds known reads as one without a kind.
        {failure(static_cast<ScanFailureKind>(999), ScanCategory::Sms, "Library/SMS/sms.db"),
         "短信：短信数据库未能完整读取，短信可能不完整。"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(lines({c.failure}), std::vector<std::string>{c.line});
    }
}

// An account's name is recovered text: one line, not too long, and a nickname that is only the
// account folder's digits is none.
TEST(ScanFailureText, AnAccountIsNamedOnOneShortLine) {
    const struct {
        const char* nickName;
        const char* userName;
        const char* name;
    } cases[] = {
        {"小明", "wxid_ming", "帐号“小明”"},
        {"  小\n明\r\t ", "", "帐号“小 明”"},
        {"\x01\x02", "wxid_ming", "帐号“wxid_ming”"},
        {"", "", "第1个微信帐号"},
        {"0123456789abcdef0123456789abcdef", "", "第1个微信帐号"},
        {"0123456789abcdef0123456789abcdef", "wxid_x", "帐号“wxid_x”"},
        {"一二三四五六七八九十一二三四五六七八九十一二三四五六七八", "", "帐号“一二三四五六七八九十一二三四五六七八九十一二三四…”"},
        {"%1%2%5", "", "帐号“%1%2%5”"},
    };
    for (const auto& c : cases) {
        std::map<QString, WchatAccountInfo> accounts;
        accounts[accountA].nickName = QString::fromUtf8(c.nickName);
        accounts[accountA].userName = QString::fromUtf8(c.userName);
        EXPECT_EQ(s(ScanFailure::accountName(accountA, accounts)), c.name) << c.nickName;
        // In a sentence, a name's own "%1" stays as it is.
        const QStringList shown = ScanFailure::plainLines({wchat(ScanFailureKind::TableSkipped, accountA)}, accounts);
        ASSERT_EQ(shown.size(), 1);
        EXPECT_TRUE(shown[0].contains(ScanFailure::accountName(accountA, accounts))) << s(shown[0]);
    }
    EXPECT_TRUE(ScanFailure::accountName(QStringLiteral("Documents/none/mmsetting.archive"), accountList()).isEmpty());
}

TEST(ScanFailureText, FailuresOfOneKindAndOwnerAreOneLineWithTheirCount) {
    std::vector<ScanFailure> failures;
    failures.push_back(failure(ScanFailureKind::DatabaseReadInPart, ScanCategory::Sms, "Library/SMS/sms.db"));
    for (int i = 0; i < 150; ++i) {
        const std::string file = "Media/DCIM/100APPLE/IMG_" + std::to_string(1000 + i) + ".JPG";
        failures.push_back(failure(ScanFailureKind::StoredFileUnreadable, ScanCategory::OtherPhotos, file.c_str()));
        // Tables of two accounts, each account its own line.
        if (i < 3) failures.push_back(wchat(ScanFailureKind::TableSkipped, accountA));
        if (i < 2) failures.push_back(wchat(ScanFailureKind::TableSkipped, accountD));
    }
    failures.push_back(failure(ScanFailureKind::DatabaseReadInPart, ScanCategory::Sms, "Library/SMS/sms.db"));
    failures.push_back(failure(ScanFailureKind::StoredFileUnreadable, ScanCategory::WchatPhotos, "Documents/aa/Img/1.pic"));
    // An account's second database: its failures join the account's line.
    failures.push_back(failure(ScanFailureKind::TableSkipped, ScanCategory::Wchat,
                               "Documents/0123456789abcdef0123456789abcdef/DB/old/MM.sqlite", 4, accountA));
    // Archives of accounts the list lacks are one line.
    for (const char* archive : {"Documents/77/mmsetting.archive", "Documents/88/mmsetting.archive"})
        failures.push_back(failure(ScanFailureKind::SettingsArchiveUnread, ScanCategory::Wchat, archive, 1,
                                   QString::fromLatin1(archive)));
    EXPECT_EQ(lines(failures),
              (std::vector<std::string>{
                  "短信：短信数据库有2处损坏，只读出了一部分，短信可能不完整。",
                  "其他图片：150个图片文件在备份中缺失或无法读取，其中的图片没有恢复。",
                  "微信：帐号“小明”的2个微信数据库中共有7个聊天表无法读取，这些聊天表中的微信聊天记录没有恢复。",
                  "微信：帐号“wxid_dong”的微信数据库中有2个聊天表无法读取，这些聊天表中的微信聊天记录没有恢复。",
                  "微信图片：微信图片文件在备份中缺失或无法读取，其中的微信图片没有恢复。",
                  "微信：2个微信帐号的设置文件无法读取，这些帐号的昵称和头像无法显示，聊天记录照常恢复。",
              }));
}

// Every kind, for one source and for several, of every category and owner: a sentence that names
// the data's kind (or says it is the manifest, a step of the scan, the voices) and never a
// path, the technical reason or a placeholder left unfilled.
TEST(ScanFailureText, EveryKindHasItsOwnKeyAndASentenceWithoutPathOrTechnicalReason) {
    const struct {
        ScanCategory category;
        const char* file;
        const char* other;
        QString account;
        const char* named;  // what the line names: the data's kind and its owner
    } sources[] = {
        {ScanCategory::Sms, "Library/SMS/sms.db", "Library/SMS/other/sms.db", QString(), "短信"},
        {ScanCategory::Contacts, "Library/AddressBook/AddressBook.sqlitedb", "Library/AddressBook/x.sqlitedb",
         QString(), "通讯录"},
        {ScanCategory::Wchat, "Documents/0123456789abcdef0123456789abcdef/DB/MM.sqlite",
         "Documents/0123456789abcdef0123456789abcdef/DB/old/MM.sqlite", accountA, "帐号“小明”"},
        {ScanCategory::Wchat, "/home/user/MM.sqlite", "/home/user/MM.sqlite", QString(), "所选的微信数据库"},
        {ScanCategory::Mqq, "Documents/contents/10001/QQ.db", "Documents/contents/10001/QQ-old.db", QString(),
         "帐号10001"},
        {ScanCategory::Photos, "Media/PhotoData/Thumbnails/4031.ithmb", "Media/PhotoData/Thumbnails/x/4031.ithmb",
         QString(), "缩略图"},
        {ScanCategory::WchatPhotos, "Documents/aa/Img/1.pic", "Documents/aa/Img/2.pic", QString(), "微信图片"},
        {ScanCategory::None, "Manifest.db", "Manifest.mbdb", QString(), ""},
    };
    std::set<std::string> keys;
    for (int k = static_cast<int>(ScanFailureKind::General); k <= static_cast<int>(ScanFailureKind::VoicesGivenUp); ++k) {
        const auto kind = static_cast<ScanFailureKind>(k);
        keys.insert(failure(kind, ScanCategory::Sms, "").kindKey());
        for (const auto& source : sources) {
            ScanFailure one = failure(kind, source.category, source.file, 3, source.account);
            ScanFailure other = one;
            other.file = QString::fromUtf8(source.other);
            for (const std::vector<ScanFailure>& group : {std::vector<ScanFailure>{one}, std::vector<ScanFailure>{one, other}}) {
                const QStringList shown = ScanFailure::plainLines(group, accountList());
                ASSERT_EQ(shown.size(), 1) << one.kindKey();
                const QString& line = shown[0];
                EXPECT_FALSE(line.contains(QStringLiteral("Friend_Ext"))) << s(line);
                EXPECT_FALSE(line.contains(QStringLiteral("Documents/")) || line.contains(QStringLiteral("/home/")) ||
                             line.contains(QStringLiteral(".db")) || line.contains(QStringLiteral("Manifest")))
                    << s(line);
                EXPECT_FALSE(line.contains(QLatin1Char('%'))) << s(line);
                EXPECT_TRUE(line.endsWith(QStringLiteral("。"))) << s(line);
                // The kinds that are about data name it and its owner (the manifest's, the
                // steps' and the address book's own sentences aside).
                const bool aboutData = kind != ScanFailureKind::ManifestDamaged && kind != ScanFailureKind::ManifestMissing &&
                                       kind != ScanFailureKind::ManifestRowUnplaced &&
                                       kind != ScanFailureKind::StageBrokeOff && kind != ScanFailureKind::VoiceConversion &&
                                       kind != ScanFailureKind::VoicesGivenUp &&
                                       kind != ScanFailureKind::NamesUnread && kind != ScanFailureKind::SettingsArchiveUnread;
                if (aboutData) {
                    EXPECT_TRUE(line.contains(QString::fromUtf8(source.named))) << one.kindKey() << ": " << s(line);
                }
            }
        }
    }
    EXPECT_EQ(keys.size(), static_cast<std::size_t>(ScanFailureKind::VoicesGivenUp) + 1);
    EXPECT_EQ(std::string(failure(ScanFailureKind::StoredFileUnreadable, ScanCategory::Sms, "").kindKey()),
              "stored_file_unreadable");
}

// A database read only in part is told by why: no room for the copy with its log, a log that is
// no file of the backup, damage to the file or to its log.
TEST(ScanFailureText, ADatabaseReadInPartIsToldByWhy) {
    const struct {
        const char* reason;
        ScanFailureKind kind;
    } cases[] = {
        {"read in part: Apply log of database[/t/sms.db]: cannot write the copy (disk full?)",
         ScanFailureKind::LogCopyNoSpace},
        {"read in part: Apply log of database[/t/sms.db]: cannot copy the database: No space left on device",
         ScanFailureKind::LogCopyNoSpace},
        {"its log was not read: cannot make a private folder under /tmp/x: No space left on device",
         ScanFailureKind::LogCopyNoSpace},
        {"its log (Library/SMS/sms.db-wal) was not read: a pipe (FIFO), not a file", ScanFailureKind::LogNotAFile},
        {"its log was not read: the database is a link leading out of the backup folder",
         ScanFailureKind::LogNotAFile},
        {"read in part: message table read in part: Table[message] damaged", ScanFailureKind::DatabaseReadInPart},
        // The SMS recovery's words, whatever the reason it quotes.
        {"read in part: correspondents not read (handle table not read: Prepare statement[SELECT rowId FROM "
         "Handle]: no such table: Handle): 2 live messages shown without their correspondent's number",
         ScanFailureKind::CorrespondentsUnread},
        {"read in part: correspondents not read (handle table not read: cannot copy the database: cut short): 0 live "
         "messages shown without their correspondent's number",
         ScanFailureKind::CorrespondentsUnread},
        {"read in part: the log beside sms.db was damaged; its committed changes read from its frames",
         ScanFailureKind::LogMended},
        {"the log beside MM.sqlite was damaged; none of its frames could be read", ScanFailureKind::LogUnread},
        {"cut short: 22 of 44 pages, 20 more read from the log beside the file; the log beside sms.db was damaged; "
         "its committed changes read from its frames",
         ScanFailureKind::DatabaseCutShort},
        {"not mended: cannot write the log beside the copy: No space left on device", ScanFailureKind::LogCopyNoSpace},
        // What a mended source says of its file, the gravest first.
        {"cut short: 6 of 13 pages; header damaged (magic): mended from the pages", ScanFailureKind::DatabaseCutShort},
        {"header damaged (magic): mended from the pages; the description of table chat was damaged: left out",
         ScanFailureKind::DatabaseMended},
        {"the description of table message was damaged: read by the layout the reader knows",
         ScanFailureKind::SchemaMended},
    };
    for (const auto& c : cases) EXPECT_EQ(ScanFailure::partKindOf(QString::fromUtf8(c.reason)), c.kind) << c.reason;
}

// A skipped settings archive is a failure of the account its key names, with the technical
// reason kept for the log and the tool.
TEST(ScanFailureText, ASkippedArchiveIsItsAccountsFailure) {
    const std::vector<ScanFailure> failures =
        ScanFailure::beforeScan(ManifestReadReport(), {accountC + QStringLiteral(": not a binary property list")});
    ASSERT_EQ(failures.size(), 1u);
    EXPECT_EQ(failures[0].kind, ScanFailureKind::SettingsArchiveUnread);
    EXPECT_EQ(failures[0].account, accountC);
    EXPECT_EQ(failures[0].file, accountC);
    EXPECT_EQ(s(failures[0].reason), "settings archive skipped: not a binary property list");
    EXPECT_EQ(s(ScanFailure::plainLines(failures, accountList()).join(QString())),
              "微信：第2个微信帐号的设置文件无法读取，该帐号的昵称和头像无法显示，聊天记录照常恢复。");
}
