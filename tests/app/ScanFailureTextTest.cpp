// What a person reads about a scan's failures: one short Chinese sentence per kind (per database
// for the kinds about one), with the data, the file and the count, never the technical reason;
// and what the tool's JSON names each kind.
#include "scan/ScanFailure.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace {

std::string s(const QString& text) {
    return text.toStdString();
}

ScanFailure failure(ScanFailureKind kind, ScanCategory category, const char* file, std::size_t count = 1) {
    ScanFailure made;
    made.kind = kind;
    made.category = category;
    made.file = QString::fromUtf8(file);
    made.reason = QStringLiteral("Prepare statement[SELECT * FROM Friend]: no such table: Friend_Ext");
    made.count = count;
    return made;
}

std::vector<std::string> lines(const std::vector<ScanFailure>& failures) {
    std::vector<std::string> out;
    for (const QString& line : ScanFailure::plainLines(failures)) out.push_back(s(line));
    return out;
}

} // namespace

TEST(ScanFailureText, OneFailureIsOneSentenceNamingItsDataAndFile) {
    const struct {
        ScanFailure failure;
        const char* line;
    } cases[] = {
        {failure(ScanFailureKind::DatabaseUnreadable, ScanCategory::Wchat, "Documents/0a1b/DB/MM.sqlite"),
         "微信：数据库“Documents/0a1b/DB/MM.sqlite”已损坏或格式无法识别，其中的微信聊天记录没有恢复。"},
        {failure(ScanFailureKind::SettingsArchiveUnread, ScanCategory::Wchat, "Documents/0a1b/mmsetting.archive"),
         "微信：帐号设置文件“Documents/0a1b/mmsetting.archive”无法读取，该帐号的昵称和头像无法显示，聊天记录照常恢复。"},
        {failure(ScanFailureKind::StoredFileUnreadable, ScanCategory::Contacts, "Library/AddressBook/AddressBook.sqlitedb"),
         "联系人：备份中的文件“Library/AddressBook/AddressBook.sqlitedb”缺失或无法读取，其中的联系人没有恢复。"},
        {failure(ScanFailureKind::ManifestDamaged, ScanCategory::None, "Manifest.db"),
         "备份的文件清单“Manifest.db”已损坏，只读出了一部分：清单中缺失的文件没有扫描，各类结果可能不完整。"},
        {failure(ScanFailureKind::ThumbnailsNotKept, ScanCategory::Photos, "Media/PhotoData/Thumbnails/4031.ithmb", 1200),
         "图片：缩略图缓存“Media/PhotoData/Thumbnails/4031.ithmb”中有1200张缩略图超出了一次扫描可保留的数量，没有显示。"},
        {failure(ScanFailureKind::NamesUnread, ScanCategory::Sms, "Library/AddressBook/AddressBook.sqlitedb"),
         "短信：通讯录“Library/AddressBook/AddressBook.sqlitedb”无法读取，短信只显示对方的号码，不显示姓名。"},
        {failure(ScanFailureKind::StageBrokeOff, ScanCategory::None, ""), "扫描过程中有一步意外中断，部分结果可能缺失。"},
        // A failure nobody gave a kind: its data and file all the same.
        {failure(ScanFailureKind::General, ScanCategory::Mqq, "Documents/contents/10001/QQ.db"),
         "QQ：文件“Documents/contents/10001/QQ.db”未能完整读取，QQ聊天记录可能不完整。"},
        {failure(ScanFailureKind::General, ScanCategory::OtherPhotos, ""), "其他图片：部分图片未能读取，结果可能不完整。"},
        {failure(ScanFailureKind::General, ScanCategory::None, ""), "部分数据未能读取，结果可能不完整。"},
        // A value beyond the kinds known reads as one without a kind.
        {failure(static_cast<ScanFailureKind>(999), ScanCategory::Sms, "Library/SMS/sms.db"),
         "短信：文件“Library/SMS/sms.db”未能完整读取，短信可能不完整。"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(lines({c.failure}), std::vector<std::string>{c.line});
    }
}

TEST(ScanFailureText, FailuresOfOneKindAreOneLineWithTheirCount) {
    std::vector<ScanFailure> failures;
    failures.push_back(failure(ScanFailureKind::DatabaseReadInPart, ScanCategory::Sms, "Library/SMS/sms.db"));
    for (int i = 0; i < 150; ++i) {
        const std::string file = "Media/DCIM/100APPLE/IMG_" + std::to_string(1000 + i) + ".JPG";
        failures.push_back(failure(ScanFailureKind::StoredFileUnreadable, ScanCategory::OtherPhotos, file.c_str()));
        // Tables of two databases, each database its own line.
        if (i < 3) failures.push_back(failure(ScanFailureKind::TableSkipped, ScanCategory::Wchat, "Documents/aa/DB/MM.sqlite"));
        if (i < 2) failures.push_back(failure(ScanFailureKind::TableSkipped, ScanCategory::Wchat, "Documents/bb/DB/MM.sqlite"));
    }
    failures.push_back(failure(ScanFailureKind::DatabaseReadInPart, ScanCategory::Sms, "Library/SMS/sms.db"));
    failures.push_back(failure(ScanFailureKind::StoredFileUnreadable, ScanCategory::WchatPhotos, "Documents/aa/Img/1.pic"));
    EXPECT_EQ(lines(failures),
              (std::vector<std::string>{
                  "短信：数据库“Library/SMS/sms.db”有2处损坏，只读出了一部分，短信可能不完整。",
                  "其他图片：备份中有150个文件缺失或无法读取（如“Media/DCIM/100APPLE/IMG_1000.JPG”），其中的图片没有恢复。",
                  "微信：数据库“Documents/aa/DB/MM.sqlite”中有3个聊天表无法读取，这些聊天的记录没有恢复。",
                  "微信：数据库“Documents/bb/DB/MM.sqlite”中有2个聊天表无法读取，这些聊天的记录没有恢复。",
                  "微信图片：备份中的文件“Documents/aa/Img/1.pic”缺失或无法读取，其中的微信图片没有恢复。",
              }));
}

TEST(ScanFailureText, EveryKindHasItsOwnKeyAndASentenceWithoutTheTechnicalReason) {
    std::set<std::string> keys;
    for (int k = static_cast<int>(ScanFailureKind::General); k <= static_cast<int>(ScanFailureKind::VoiceConversion); ++k) {
        for (const char* file : {"Library/SMS/sms.db", "%1 <b>x</b>"}) {
            ScanFailure one = failure(static_cast<ScanFailureKind>(k), ScanCategory::Sms, file, 3);
            if (file[0] == 'L') {
                EXPECT_TRUE(keys.insert(one.kindKey()).second) << one.kindKey();
            }
            ScanFailure other = one;
            other.file = QStringLiteral("Library/SMS/other.db");
            for (const std::vector<ScanFailure>& group : {std::vector<ScanFailure>{one}, std::vector<ScanFailure>{one, other}}) {
                const QStringList shown = ScanFailure::plainLines(group);
                ASSERT_FALSE(shown.isEmpty()) << one.kindKey();
                for (const QString& line : shown) {
                    EXPECT_FALSE(line.contains(QStringLiteral("Friend_Ext"))) << s(line);
                    // A file's own "%1" is shown as it stands, never filled in.
                    EXPECT_FALSE(line.contains(QStringLiteral("%2")) || line.contains(QStringLiteral("%3")) ||
                                 line.contains(QStringLiteral("%4")))
                        << s(line);
                    EXPECT_TRUE(line.endsWith(QStringLiteral("。"))) << s(line);
                }
            }
        }
    }
    EXPECT_EQ(keys.size(), static_cast<std::size_t>(ScanFailureKind::VoiceConversion) + 1);
    EXPECT_EQ(std::string(failure(ScanFailureKind::StoredFileUnreadable, ScanCategory::Sms, "").kindKey()),
              "stored_file_unreadable");
}

// A database read only in part is told by why: no room for the copy with its log, a log that is
// no file of the backup, or damage.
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
    };
    for (const auto& c : cases) EXPECT_EQ(ScanFailure::partKindOf(QString::fromUtf8(c.reason)), c.kind) << c.reason;
}
