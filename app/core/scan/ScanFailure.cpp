#include "scan/ScanFailure.h"

#include <QStringList>

#include <valtrix/base/Incident.h>

#include <QSet>

#include <array>
#include <map>
#include <tuple>

namespace {

struct KindText {
    ScanFailureKind kind;
    const char* key;
    // Lines are grouped per file rather than per category: the kind is about one database.
    bool perFile;
    // The sentence for one file and for several. %1 the data ("短信", "微信聊天记录"), %2 the
    // file (for several: one of them), %3 the sum of the failures' counts, %4 how many files.
    const char* one;
    const char* many;
};

// Every kind, in the order of the enum.
const std::array<KindText, 19> kindTexts = {{
    {ScanFailureKind::General, "general", false, "文件“%2”未能完整读取，%1可能不完整。",
     "%4个文件未能完整读取（如“%2”），%1可能不完整。"},
    {ScanFailureKind::ManifestDamaged, "manifest_damaged", false,
     "备份的文件清单“%2”已损坏，只读出了一部分：清单中缺失的文件没有扫描，各类结果可能不完整。",
     "备份的文件清单已损坏，只读出了一部分：清单中缺失的文件没有扫描，各类结果可能不完整。"},
    {ScanFailureKind::ManifestRowUnplaced, "manifest_row_unplaced", false,
     "备份的文件清单中有%3条记录对应不到备份中的文件，这些文件没有扫描。",
     "备份的文件清单中有%3条记录对应不到备份中的文件，这些文件没有扫描。"},
    {ScanFailureKind::StoredFileUnreadable, "stored_file_unreadable", false,
     "备份中的文件“%2”缺失或无法读取，其中的%1没有恢复。",
     "备份中有%4个文件缺失或无法读取（如“%2”），其中的%1没有恢复。"},
    {ScanFailureKind::DatabaseUnreadable, "database_unreadable", false,
     "数据库“%2”已损坏或格式无法识别，其中的%1没有恢复。",
     "%4个数据库已损坏或格式无法识别（如“%2”），其中的%1没有恢复。"},
    {ScanFailureKind::DatabaseReadInPart, "database_read_in_part", true,
     "数据库“%2”有%3处损坏，只读出了一部分，%1可能不完整。", nullptr},
    {ScanFailureKind::TableSkipped, "table_skipped", true,
     "数据库“%2”中有%3个聊天表无法读取，这些聊天的记录没有恢复。", nullptr},
    {ScanFailureKind::TableReadInPart, "table_read_in_part", true,
     "数据库“%2”中有%3个表已损坏，只读出了一部分，%1可能不完整。", nullptr},
    {ScanFailureKind::TablesUnlisted, "tables_unlisted", false,
     "数据库“%2”中的聊天表无法列出，该帐号的%1没有恢复。",
     "%4个数据库中的聊天表无法列出（如“%2”），这些帐号的%1没有恢复。"},
    {ScanFailureKind::LogCopyNoSpace, "log_copy_no_space", false,
     "临时空间不足，数据库“%2”的日志文件没有读取，最近的%1可能缺失。请清理磁盘空间后重新扫描。",
     "临时空间不足，%4个数据库的日志文件没有读取（如“%2”），最近的%1可能缺失。请清理磁盘空间后重新扫描。"},
    {ScanFailureKind::LogNotAFile, "log_not_a_file", false,
     "数据库“%2”的日志文件不是备份中的普通文件，已跳过，最近的%1可能缺失。",
     "%4个数据库的日志文件不是备份中的普通文件，已跳过（如“%2”），最近的%1可能缺失。"},
    {ScanFailureKind::ReadOverBounds, "read_over_bounds", false,
     "文件“%2”已损坏（记录超出了文件的范围），越界的部分没有读取，%1可能不完整。",
     "%4个文件已损坏（记录超出了文件的范围，如“%2”），越界的部分没有读取，%1可能不完整。"},
    {ScanFailureKind::SettingsArchiveUnread, "settings_archive_unread", false,
     "帐号设置文件“%2”无法读取，该帐号的昵称和头像无法显示，聊天记录照常恢复。",
     "%4个帐号的设置文件无法读取（如“%2”），这些帐号的昵称和头像无法显示，聊天记录照常恢复。"},
    {ScanFailureKind::ThumbnailsUnread, "thumbnails_unread", true,
     "缩略图缓存“%2”已损坏，其中%3张缩略图无法读取。", nullptr},
    {ScanFailureKind::ThumbnailsNotKept, "thumbnails_not_kept", true,
     "缩略图缓存“%2”中有%3张缩略图超出了一次扫描可保留的数量，没有显示。", nullptr},
    {ScanFailureKind::NamesUnread, "names_unread", false,
     "通讯录“%2”无法读取，短信只显示对方的号码，不显示姓名。",
     "通讯录无法读取（如“%2”），短信只显示对方的号码，不显示姓名。"},
    {ScanFailureKind::StageBrokeOff, "stage_broke_off", false,
     "扫描过程中有一步意外中断，部分结果可能缺失。", "扫描过程中有一步意外中断，部分结果可能缺失。"},
    {ScanFailureKind::VoiceConversion, "voice_conversion", false,
     "微信语音的转换意外中断，部分语音消息无法播放。", "微信语音的转换意外中断，部分语音消息无法播放。"},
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

struct Group {
    ScanFailureKind kind = ScanFailureKind::General;
    ScanCategory category = ScanCategory::None;
    QString firstFile;
    QSet<QString> files;
    std::size_t count = 0;
};

// The template with %1 to %4 replaced in one pass (a file's own "%1" stays as it is); a
// template need not use them all.
QString fill(const char* sentenceTemplate, const std::array<QString, 4>& values) {
    const QString text = QString::fromUtf8(sentenceTemplate);
    QString out;
    for (int i = 0; i < text.size(); ++i) {
        const int n = i + 1 < text.size() ? text[i + 1].digitValue() : -1;
        if (text[i] == QLatin1Char('%') && n >= 1 && n <= 4) {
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
    const char* body = files > 1 && text.many ? text.many : text.one;
    if (group.kind == ScanFailureKind::General && files == 0) body = "部分%1未能读取，结果可能不完整。";
    return categoryLead(group.category) +
           fill(body, {dataNoun(group.category), group.firstFile, QString::number(static_cast<qulonglong>(group.count)),
                       QString::number(files)});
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

QStringList ScanFailure::plainLines(const std::vector<ScanFailure>& failures) {
    std::vector<Group> groups;
    std::map<std::tuple<int, int, QString>, std::size_t> groupOf;
    for (const ScanFailure& failure : failures) {
        const QString fileKey = textOf(failure.kind).perFile ? failure.file : QString();
        const auto key = std::make_tuple(static_cast<int>(failure.kind), static_cast<int>(failure.category), fileKey);
        auto found = groupOf.find(key);
        if (found == groupOf.end()) {
            found = groupOf.emplace(key, groups.size()).first;
            groups.emplace_back();
            groups.back().kind = failure.kind;
            groups.back().category = failure.category;
        }
        Group& group = groups[found->second];
        if (!failure.file.isEmpty()) {
            if (group.files.isEmpty()) group.firstFile = failure.file;
            group.files.insert(failure.file);
        }
        group.count += failure.count;
    }
    QStringList lines;
    for (const Group& group : groups) lines << sentence(group);
    return lines;
}

std::vector<ScanFailure> ScanFailure::beforeScan(const ManifestReadReport& manifest,
                                                 const std::vector<QString>& skippedArchives) {
    std::vector<ScanFailure> failures;
    const QString manifestFile = QString::fromLatin1(manifestKindName(manifest.kind));
    if (manifest.damaged || manifest.truncated)
        failures.push_back({ScanCategory::None, manifestFile, QString::fromStdString(manifest.error),
                            ScanFailureKind::ManifestDamaged});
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
        failures.push_back({ScanCategory::Wchat, colon < 0 ? skipped : skipped.left(colon),
                            colon < 0 ? QStringLiteral("settings archive skipped")
                                      : QStringLiteral("settings archive skipped: ") + skipped.mid(colon + 2),
                            ScanFailureKind::SettingsArchiveUnread});
    }
    return failures;
}

ScanFailureKind ScanFailure::partKindOf(const QString& reason) {
    static const char* const noRoom[] = {"cannot write the copy", "cannot copy the database", "cannot cut the copy",
                                         "cannot make a private folder", "No space left"};
    for (const char* text : noRoom)
        if (reason.contains(QLatin1String(text))) return ScanFailureKind::LogCopyNoSpace;
    static const char* const notAFile[] = {"the log is not a file", "link leading out of the backup folder",
                                           "its log (", "cannot open the log"};
    for (const char* text : notAFile)
        if (reason.contains(QLatin1String(text))) return ScanFailureKind::LogNotAFile;
    return ScanFailureKind::DatabaseReadInPart;
}

QString ScanFailure::reasonOf(const tarvo::common::Incident& incident) {
    const std::string message = incident.getMessage();
    return QString::fromStdString(message.empty() ? incident.toString("; ") : message);
}
