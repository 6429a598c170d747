#pragma once
// The kinds of recovered data that the category panel lists, with the texts of their items.

#include <QString>

#include <array>
#include <cstddef>

enum class ScanCategory {
    None = 0,
    Contacts = 1,
    Sms = 2,
    Wchat = 3,
    Mqq = 4,
    Photos = 5, // the camera-roll thumbnails
    MqqPhotos = 6,
    WchatPhotos = 7,
    OtherPhotos = 8,
};

// The item's text without a count ("联系人", "短信", "微信", "QQ", "图片", "QQ 图片", "微信图片", "其他").
QString categoryPlainText(ScanCategory category);

// The item's text once the category's data has arrived, with its count: "联系人（12）"; the
// three photo categories show at most 9999 ("其他图片（ 9999）" keeps its blank).
QString categoryCountText(ScanCategory category, std::size_t count);

// The category's name in the headless tool's lists: "contacts", "sms", "wechat", "qq", "photos",
// "qq_photos", "wechat_photos", "other_photos"; "scan" for None.
const char* categoryKey(ScanCategory category);

// The order in which the result page picks the category it opens with when no view is shown.
constexpr std::array<ScanCategory, 7> resultPageOrder = {
    ScanCategory::Contacts,  ScanCategory::Wchat,       ScanCategory::Sms,         ScanCategory::Photos,
    ScanCategory::MqqPhotos, ScanCategory::WchatPhotos, ScanCategory::OtherPhotos,
};
