#include "scan/ScanCategories.h"

namespace {

QString counted(const char* stem, std::size_t count) {
    return QString::fromUtf8(stem) + QStringLiteral("（") + QString::number(static_cast<qulonglong>(count)) +
           QStringLiteral("）");
}

} // namespace

QString categoryPlainText(ScanCategory category) {
    switch (category) {
    case ScanCategory::Contacts: return QStringLiteral("联系人");
    case ScanCategory::Sms: return QStringLiteral("短信");
    case ScanCategory::Wchat: return QStringLiteral("微信");
    case ScanCategory::Mqq: return QStringLiteral("QQ");
    case ScanCategory::Photos: return QStringLiteral("图片");
    case ScanCategory::MqqPhotos: return QStringLiteral("QQ 图片");
    case ScanCategory::WchatPhotos: return QStringLiteral("微信图片");
    case ScanCategory::OtherPhotos: return QStringLiteral("其他");
    case ScanCategory::None: break;
    }
    return QString();
}

QString categoryCountText(ScanCategory category, std::size_t count) {
    switch (category) {
    case ScanCategory::Contacts: return counted("联系人", count);
    case ScanCategory::Sms: return counted("短信", count);
    case ScanCategory::Wchat: return counted("微信", count);
    case ScanCategory::Mqq: return counted("QQ", count);
    case ScanCategory::Photos: return counted("图片", count);
    case ScanCategory::MqqPhotos: return count > 9999 ? QStringLiteral("QQ 图片（9999）") : counted("QQ 图片", count);
    case ScanCategory::WchatPhotos: return count > 9999 ? QStringLiteral("微信图片（9999）") : counted("微信图片", count);
    case ScanCategory::OtherPhotos: return count > 9999 ? QStringLiteral("其他图片（ 9999）") : counted("其他图片", count);
    case ScanCategory::None: break;
    }
    return QString();
}

const char* categoryKey(ScanCategory category) {
    switch (category) {
    case ScanCategory::Contacts: return "contacts";
    case ScanCategory::Sms: return "sms";
    case ScanCategory::Wchat: return "wechat";
    case ScanCategory::Mqq: return "qq";
    case ScanCategory::Photos: return "photos";
    case ScanCategory::MqqPhotos: return "qq_photos";
    case ScanCategory::WchatPhotos: return "wechat_photos";
    case ScanCategory::OtherPhotos: return "other_photos";
    case ScanCategory::None: break;
    }
    return "scan";
}
