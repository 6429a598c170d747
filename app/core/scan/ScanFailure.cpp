#include "scan/ScanFailure.h"

#include <QStringList>

#include <valtrix/base/Incident.h>

#include <QDir>
#include <QSet>

#include <algorithm>
#include <array>
#include <iterator>
#include <map>
#include <tuple>

namespace {

struct KindText {
    ScanFailureKind kind;
    const char* key;
    // The sentence for one source and for several. %1 the data ("短信", "微信聊天记录"), %2 whose
    // it is ("帐号“小明”的"; empty where it is nobody's in particular), %3 the sum of the
    // failures' counts, %4 how many files, %5 what holds the data ("短信数据库", "通讯录").
    const char* one;
    const char* many;
};

// Every kind, in the order of the enum.
const std::array<KindText, 28> kindTexts = {{
    {ScanFailureKind::General, "general", "%2%5未能完整读取，%1可能不完整。", "%2%4个%5未能完整读取，%1可能不完整。"},
    {ScanFailureKind::ManifestDamaged, "manifest_damaged",
     "备份的文件清单已损坏：清单中缺失或出错的文件可能没有扫描，各类结果可能不完整。",
     "备份的文件清单已损坏：清单中缺失或出错的文件可能没有扫描，各类结果可能不完整。"},
    {ScanFailureKind::ManifestMissing, "manifest_missing",
     "备份中缺少文件清单：只扫描了按固定位置找到的文件（短信、通讯录等），各类结果可能不完整。",
     "备份中缺少文件清单：只扫描了按固定位置找到的文件（短信、通讯录等），各类结果可能不完整。"},
    {ScanFailureKind::ManifestRowUnplaced, "manifest_row_unplaced",
     "备份的文件清单中有%3条记录对应不到备份中的文件，这些文件没有扫描。",
     "备份的文件清单中有%3条记录对应不到备份中的文件，这些文件没有扫描。"},
    {ScanFailureKind::StoredFileUnreadable, "stored_file_unreadable", "%2%5在备份中缺失或无法读取，其中的%1没有恢复。",
     "%2%4个%5在备份中缺失或无法读取，其中的%1没有恢复。"},
    {ScanFailureKind::DatabaseUnreadable, "database_unreadable", "%2%5已损坏或格式无法识别，其中的%1没有恢复。",
     "%2%4个%5已损坏或格式无法识别，其中的%1没有恢复。"},
    {ScanFailureKind::DatabaseReadInPart, "database_read_in_part", "%2%5有%3处损坏，只读出了一部分，%1可能不完整。",
     "%2%4个%5共有%3处损坏，只读出了一部分，%1可能不完整。"},
    {ScanFailureKind::TableSkipped, "table_skipped", "%2%5中有%3个聊天表无法读取，这些聊天表中的%1没有恢复。",
     "%2%4个%5中共有%3个聊天表无法读取，这些聊天表中的%1没有恢复。"},
    {ScanFailureKind::TableReadInPart, "table_read_in_part", "%2%5中有%3个表已损坏，只读出了一部分，%1可能不完整。",
     "%2%4个%5中共有%3个表已损坏，只读出了一部分，%1可能不完整。"},
    {ScanFailureKind::TablesUnlisted, "tables_unlisted", "%2%5中的聊天表无法列出，其中的%1没有恢复。",
     "%2%4个%5中的聊天表无法列出，其中的%1没有恢复。"},
    {ScanFailureKind::LogCopyNoSpace, "log_copy_no_space",
     "临时空间不足，%2%5的日志文件没有读取，最近的%1可能缺失。请清理磁盘空间后重新扫描。",
     "临时空间不足，%2%4个%5的日志文件没有读取，最近的%1可能缺失。请清理磁盘空间后重新扫描。"},
    {ScanFailureKind::LogNotAFile, "log_not_a_file", "%2%5的日志文件不是备份中的普通文件，已跳过，最近的%1可能缺失。",
     "%2%4个%5的日志文件不是备份中的普通文件，已跳过，最近的%1可能缺失。"},
    {ScanFailureKind::ReadOverBounds, "read_over_bounds",
     "%2%5已损坏（记录超出了文件的范围），越界的部分没有读取，%1可能不完整。",
     "%2%4个%5已损坏（记录超出了文件的范围），越界的部分没有读取，%1可能不完整。"},
    {ScanFailureKind::SettingsArchiveUnread, "settings_archive_unread",
     "%2设置文件无法读取，该帐号的昵称和头像无法显示，聊天记录照常恢复。",
     "%4个微信帐号的设置文件无法读取，这些帐号的昵称和头像无法显示，聊天记录照常恢复。"},
    {ScanFailureKind::ThumbnailsUnread, "thumbnails_unread", "%2%5已损坏，其中%3张缩略图无法读取。",
     "%2%4个%5已损坏，其中%3张缩略图无法读取。"},
    {ScanFailureKind::ThumbnailsNotKept, "thumbnails_not_kept",
     "%2%5中有%3张缩略图超出了一次扫描可保留的数量，没有显示。",
     "%2%4个%5中共有%3张缩略图超出了一次扫描可保留的数量，没有显示。"},
    {ScanFailureKind::NamesUnread, "names_unread", "通讯录无法读取，短信只显示对方的号码，不显示姓名。",
     "通讯录无法读取，短信只显示对方的号码，不显示姓名。"},
    {ScanFailureKind::StageBrokeOff, "stage_broke_off", "扫描过程中有一步意外中断，部分结果可能缺失。",
     "扫描过程中有一步意外中断，部分结果可能缺失。"},
    {ScanFailureKind::VoiceConversion, "voice_conversion", "微信语音的转换意外中断，部分语音消息无法播放。",
     "微信语音的转换意外中断，部分语音消息无法播放。"},
    {ScanFailureKind::DatabaseMended, "database_mended", "%2%5的文件头已损坏，已按其页面修复后读取，%1可能不完整。",
     "%2%4个%5的文件头已损坏，已按其页面修复后读取，%1可能不完整。"},
    {ScanFailureKind::DatabaseCutShort, "database_cut_short", "%2%5不完整（文件被截断），只读出了留下的部分，%1可能不完整。",
     "%2%4个%5不完整（文件被截断），只读出了留下的部分，%1可能不完整。"},
    {ScanFailureKind::CorrespondentsUnread, "correspondents_unread",
     "%2%5中对方的号码无法读取，%3条短信显示为“未知联系人”，内容和时间照常显示。",
     "%2%4个%5中对方的号码无法读取，共%3条短信显示为“未知联系人”，内容和时间照常显示。"},
    {ScanFailureKind::LogMended, "log_mended", "%2%5的日志文件头已损坏，已按日志中的记录修复后读取，%1可能不完整。",
     "%2%4个%5的日志文件头已损坏，已按日志中的记录修复后读取，%1可能不完整。"},
    {ScanFailureKind::LogUnread, "log_unread", "%2%5的日志文件已损坏，无法读取，最近的%1可能缺失。",
     "%2%4个%5的日志文件已损坏，无法读取，最近的%1可能缺失。"},
    {ScanFailureKind::SchemaMended, "schema_mended", "%2%5中有表的结构描述已损坏，已按已知的表结构修复后读取，%1可能不完整。",
     "%2%4个%5中有表的结构描述已损坏，已按已知的表结构修复后读取，%1可能不完整。"},
    {ScanFailureKind::RowsReadInPart, "rows_read_in_part",
     "%2%5中有%3条记录只剩下一部分（文件被截断或已损坏），缺失的内容显示为未知，%1可能不完整。",
     "%2%4个%5中共有%3条记录只剩下一部分（文件被截断或已损坏），缺失的内容显示为未知，%1可能不完整。"},
    {ScanFailureKind::VoicesGivenUp, "voices_given_up", "有%3条微信语音无法转换（转换程序没有响应），这些语音消息无法播放。",
     "有%3条微信语音无法转换（转换程序没有响应），这些语音消息无法播放。"},
}};

const KindText& textOf(ScanFailureKind kind) {
    const auto index = static_cast<std::size_t>(kind);
    return index < kindTexts.size() && kindTexts[index].kind == kind ? kindTexts[index] : kindTexts[0];
}

// The line's lead: the category as the panel names it.
QString categoryLead(ScanCategory category) {
    if (category == ScanCategory::None) return QString();
    const QString name = category == ScanCategory::OtherPhotos ? QStringLiteral("其他图片") : categoryPlainText(category);
    return name + QStringLiteral("：");
}

// The data a category's failure leaves incomplete, as the sentences name it.
QString dataNoun(ScanCategory category) {
    switch (category) {
    case ScanCategory::Contacts: return QStringLiteral("联系人");
    case ScanCategory::Sms: return QStringLiteral("短信");
    case ScanCategory::Wchat: return QStringLiteral("微信聊天记录");
    case ScanCategory::Mqq: return QStringLiteral("QQ聊天记录");
    case ScanCategory::Photos: return QStringLiteral("缩略图");
    case ScanCategory::MqqPhotos: return QStringLiteral("QQ图片");
    case ScanCategory::WchatPhotos: return QStringLiteral("微信图片");
    case ScanCategory::OtherPhotos: return QStringLiteral("图片");
    case ScanCategory::None: break;
    }
    return QStringLiteral("数据");
}

// What holds a category's data, as a person calls it in place of the file's path.
QString holderNoun(ScanCategory category) {
    switch (category) {
    case ScanCategory::Contacts: return QStringLiteral("通讯录");
    case ScanCategory::Sms: return QStringLiteral("短信数据库");
    case ScanCategory::Wchat: return QStringLiteral("微信数据库");
    case ScanCategory::Mqq: return QStringLiteral("QQ数据库");
    case ScanCategory::Photos: return QStringLiteral("缩略图缓存");
    case ScanCategory::MqqPhotos: return QStringLiteral("QQ图片文件");
    case ScanCategory::WchatPhotos: return QStringLiteral("微信图片文件");
    case ScanCategory::OtherPhotos: return QStringLiteral("图片文件");
    case ScanCategory::None: break;
    }
    return QStringLiteral("文件");
}

// The QQ number of an account's database ("Documents/contents/<number>/QQ.db"); empty for any
// other path.
QString qqNumberOf(const QString& file) {
    const QString lead = QStringLiteral("Documents/contents/");
    if (!file.startsWith(lead)) return QString();
    const int end = file.indexOf(QLatin1Char('/'), lead.size());
    const QString number = file.mid(lead.size(), end < 0 ? -1 : end - lead.size());
    if (number.isEmpty() || number.size() > 20) return QString();
    for (const QChar c : number)
        if (c < QLatin1Char('0') || c > QLatin1Char('9')) return QString();
    return number;
}

// A name read from the backup on one line: control characters and line breaks become blanks,
// and blanks are folded.
QString oneLine(const QString& name) {
    QString line = name;
    for (QChar& c : line)
        if (c.category() == QChar::Other_Control) c = QLatin1Char(' ');
    return line.simplified();
}

// "帐号“<name>”", a long name cut with "…".
QString quotedAccount(const QString& name) {
    const int longest = 24;
    QString shown = name;
    if (shown.size() > longest) {
        int cut = longest;
        if (shown.at(cut).isLowSurrogate()) --cut;  // never half a character
        shown = shown.left(cut) + QChar(0x2026);
    }
    return QStringLiteral("帐号“") + shown + QStringLiteral("”");
}

// Whose data a failure is about: the key its lines are grouped by and the words that name it
// ("帐号“小明”的"; empty where the data is nobody's in particular).
struct Owner {
    QString key;
    QString words;
};

Owner ownerOf(const ScanFailure& failure, const std::map<QString, WchatAccountInfo>& accounts) {
    if (!failure.account.isEmpty() || failure.kind == ScanFailureKind::SettingsArchiveUnread) {
        const QString name = ScanFailure::accountName(failure.account, accounts);
        if (!name.isEmpty()) return {failure.account, name + QStringLiteral("的")};
        // An account the list lacks (an archive that could not be read, with no messages):
        // several such archives are one line.
        const QString key = failure.kind == ScanFailureKind::SettingsArchiveUnread ? QString() : failure.account;
        return {key, QStringLiteral("一个微信帐号的")};
    }
    if (failure.category == ScanCategory::Mqq) {
        const QString number = qqNumberOf(failure.file);
        if (!number.isEmpty()) return {QStringLiteral("qq ") + number, QStringLiteral("帐号") + number + QStringLiteral("的")};
    }
    // A database file the person chose (not a backup's) is named by its path on disk.
    if (QDir::isAbsolutePath(failure.file)) return {QStringLiteral("chosen"), QStringLiteral("所选的")};
    return {};
}

struct Group {
    ScanFailureKind kind = ScanFailureKind::General;
    ScanCategory category = ScanCategory::None;
    QString owner;
    QSet<QString> files;
    std::size_t count = 0;
};

// The template with %1 to %5 replaced in one pass (a name's own "%1" stays as it is); a
// template need not use them all.
QString fill(const char* sentenceTemplate, const std::array<QString, 5>& values) {
    const QString text = QString::fromUtf8(sentenceTemplate);
    QString out;
    for (int i = 0; i < text.size(); ++i) {
        const int n = i + 1 < text.size() ? text[i + 1].digitValue() : -1;
        if (text[i] == QLatin1Char('%') && n >= 1 && n <= 5) {
            out += values[static_cast<std::size_t>(n - 1)];
            ++i;
        } else {
            out += text[i];
        }
    }
    return out;
}

QString sentence(const Group& group) {
    const KindText& text = textOf(group.kind);
    const int files = group.files.size();
    const char* body = files > 1 ? text.many : text.one;
    if (group.kind == ScanFailureKind::General && files == 0 && group.owner.isEmpty())
        body = "部分%1未能读取，结果可能不完整。";
    return categoryLead(group.category) +
           fill(body, {dataNoun(group.category), group.owner, QString::number(static_cast<qulonglong>(group.count)),
                       QString::number(files), holderNoun(group.category)});
}

// What is damaged in a manifest, in technical terms: the reader's error, then each kind of
// damage the reading and the stored names found, with the first few examples.
QString manifestDamage(const ManifestReadReport& manifest) {
    QStringList parts;
    if (!manifest.error.empty()) parts << QString::fromStdString(manifest.error);
    const auto listed = [&parts](std::size_t count, const char* what, const std::vector<std::string>& examples) {
        if (count == 0) return;
        QStringList named;
        for (const std::string& example : examples) named << QString::fromStdString(example);
        if (count > static_cast<std::size_t>(named.size())) named << QStringLiteral("...");
        parts << QStringLiteral("%1 %2 (%3)").arg(count).arg(QString::fromLatin1(what), named.join(QStringLiteral(", ")));
    };
    listed(manifest.damagedRows, "rows whose domain and path do not give their fileID", manifest.damagedRowExamples);
    if (manifest.skippedRows > 0)
        parts << QStringLiteral("%1 rows with neither a fileID nor a domain and path").arg(manifest.skippedRows);
    listed(manifest.foundByStoredName, "files the scan reads found by their stored name alone",
           manifest.foundByStoredNameExamples);
    listed(manifest.unlisted, "stored files of the backup folder that no row names", manifest.unlistedExamples);
    return parts.join(QStringLiteral("; "));
}

} // namespace

std::string ScanFailure::text() const {
    std::string line;
    const auto add = [&line](const std::string& part) {
        if (part.empty()) return;
        if (!line.empty()) line += ": ";
        line += part;
    };
    if (category != ScanCategory::None) add(categoryKey(category));
    add(file.toUtf8().toStdString());
    add(reason.toUtf8().toStdString());
    return line;
}

const char* ScanFailure::kindKey() const {
    return textOf(kind).key;
}

QStringList ScanFailure::plainLines(const std::vector<ScanFailure>& failures,
                                    const std::map<QString, WchatAccountInfo>& accounts) {
    std::vector<Group> groups;
    std::map<std::tuple<int, int, QString>, std::size_t> groupOf;
    for (const ScanFailure& failure : failures) {
        const Owner owner = ownerOf(failure, accounts);
        const auto key = std::make_tuple(static_cast<int>(failure.kind), static_cast<int>(failure.category), owner.key);
        auto found = groupOf.find(key);
        if (found == groupOf.end()) {
            found = groupOf.emplace(key, groups.size()).first;
            groups.emplace_back();
            groups.back().kind = failure.kind;
            groups.back().category = failure.category;
            groups.back().owner = owner.words;
        }
        Group& group = groups[found->second];
        if (!failure.file.isEmpty()) group.files.insert(failure.file);
        group.count += failure.count;
    }
    QStringList lines;
    for (const Group& group : groups) lines << sentence(group);
    return lines;
}

QString ScanFailure::accountName(const QString& key, const std::map<QString, WchatAccountInfo>& accounts) {
    const auto found = accounts.find(key);
    if (found == accounts.end()) return QString();
    const WchatAccountInfo& account = found->second;
    // An account without a readable archive is named by its folder's digits: no name of the person's.
    const QString folder = key.startsWith(QLatin1String("Documents/")) ? key.mid(10, 32) : QString();
    const QString nickName = oneLine(account.nickName);
    if (!nickName.isEmpty() && nickName != folder) return quotedAccount(nickName);
    const QString userName = oneLine(account.userName);
    if (!userName.isEmpty()) return quotedAccount(userName);
    const auto place = std::distance(accounts.begin(), found) + 1;
    return QStringLiteral("第%1个微信帐号").arg(static_cast<qlonglong>(place));
}

std::vector<ScanFailure> ScanFailure::beforeScan(const ManifestReadReport& manifest,
                                                 const std::vector<QString>& skippedArchives) {
    std::vector<ScanFailure> failures;
    const QString manifestFile = QString::fromLatin1(manifestKindName(manifest.kind));
    if (manifest.missing)
        failures.push_back({ScanCategory::None, QString(), manifestDamage(manifest), ScanFailureKind::ManifestMissing});
    else if (manifest.manifestDamaged())
        failures.push_back({ScanCategory::None, manifestFile, manifestDamage(manifest), ScanFailureKind::ManifestDamaged});
    if (manifest.filesLost()) {
        QStringList parts;
        if (manifest.unplaced > 0) {
            QStringList named;
            for (const std::string& example : manifest.unplacedExamples) named << QString::fromStdString(example);
            parts << QStringLiteral("%1 files it lists are missing from the backup folder (%2%3)")
                         .arg(manifest.unplaced)
                         .arg(named.join(QStringLiteral(", ")))
                         .arg(manifest.unplaced > static_cast<std::size_t>(named.size()) ? QStringLiteral(", ...")
                                                                                          : QString());
        }
        if (manifest.skippedRows > 0)
            parts << QStringLiteral("%1 rows name no stored file (no fileID, domain or path to find it by)")
                         .arg(manifest.skippedRows);
        failures.push_back({ScanCategory::None, manifestFile, parts.join(QStringLiteral("; ")),
                            ScanFailureKind::ManifestRowUnplaced,
                            static_cast<std::size_t>(manifest.unplaced + manifest.skippedRows)});
    }
    for (const QString& skipped : skippedArchives) {
        const int colon = skipped.indexOf(QLatin1String(": "));
        // An archive's path in the backup is its account's key.
        const QString archive = colon < 0 ? skipped : skipped.left(colon);
        failures.push_back({ScanCategory::Wchat, archive,
                            colon < 0 ? QStringLiteral("settings archive skipped")
                                      : QStringLiteral("settings archive skipped: ") + skipped.mid(colon + 2),
                            ScanFailureKind::SettingsArchiveUnread, 1, archive});
    }
    return failures;
}

ScanFailureKind ScanFailure::partKindOf(const QString& reason) {
    // What the SMS recovery says of messages it read without their handles (its own words
    // may quote any reason).
    if (reason.contains(QLatin1String("shown without their correspondent's number")))
        return ScanFailureKind::CorrespondentsUnread;
    static const char* const noRoom[] = {"cannot write the copy", "cannot copy the database", "cannot cut the copy",
                                         "cannot make a private folder", "No space left"};
    for (const char* text : noRoom)
        if (reason.contains(QLatin1String(text))) return ScanFailureKind::LogCopyNoSpace;
    static const char* const notAFile[] = {"the log is not a file", "link leading out of the backup folder",
                                           "its log (", "cannot open the log"};
    for (const char* text : notAFile)
        if (reason.contains(QLatin1String(text))) return ScanFailureKind::LogNotAFile;
    // Rows a cut, or an overflow chain that leads astray, left in part (see CutRows::describe).
    if (reason.contains(QLatin1String(" read in part: their bytes past the end of the file")) ||
        reason.contains(QLatin1String(" read in part: their overflow pages lead astray")) ||
        reason.contains(QLatin1String("' table left out: nothing but a place in the table survives")))
        return ScanFailureKind::RowsReadInPart;
    // What a mended source says of its file (see MendedSource::damage).
    if (reason.contains(QLatin1String("cut short"))) return ScanFailureKind::DatabaseCutShort;
    if (reason.contains(QLatin1String("header damaged")) || reason.contains(QLatin1String("page 1 lost")))
        return ScanFailureKind::DatabaseMended;
    if (reason.contains(QLatin1String("the description of "))) return ScanFailureKind::SchemaMended;
    if (reason.contains(QLatin1String("the log beside")))
        return reason.contains(QLatin1String("none of its frames could be read")) ? ScanFailureKind::LogUnread
                                                                                   : ScanFailureKind::LogMended;
    return ScanFailureKind::DatabaseReadInPart;
}

ScanFailure ScanFailure::ofPart(ScanCategory category, const QString& file, const QString& reason,
                                const QString& account) {
    ScanFailure failure{category, file, reason, partKindOf(reason), 1, account};
    if (failure.kind != ScanFailureKind::RowsReadInPart) return failure;
    // "[read in part: ]N <rows> read in part: ...; K cells of the <rows> table left out: ...":
    // the rows each part begins with.
    const QString lead = QStringLiteral("read in part: ");
    const QString counted = reason.startsWith(lead) ? reason.mid(lead.size()) : reason;
    std::size_t rows = 0;
    for (const QString& part : counted.split(QStringLiteral("; "))) {
        std::size_t count = 0;
        for (int at = 0; at < part.size() && part.at(at).isDigit() && count < 1000000000; ++at)
            count = count * 10 + static_cast<std::size_t>(part.at(at).digitValue());
        rows += count;
    }
    failure.count = std::max<std::size_t>(rows, 1);
    return failure;
}

QString ScanFailure::reasonOf(const tarvo::common::Incident& incident) {
    const std::string message = incident.getMessage();
    return QString::fromStdString(message.empty() ? incident.toString("; ") : message);
}
