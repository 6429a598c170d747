#include "pages/WchatFragmentWriter.h"

#include "pages/LongText.h"
#include "pages/RecoveredXml.h"
#include "pages/SafeText.h"

#include <QLoggingCategory>

Q_LOGGING_CATEGORY(wchatPages, "tesvolo.pages.wechat")

struct WchatFragmentWriter::Message {
    uint8_t obtainWay;
    int32_t mesLocalId;
    const std::string& message;
    const std::string& taggedUserName;
    int32_t type;
    int32_t des;
};

namespace {

enum MessageType : int32_t {
    kText = 1,
    kPicture = 3,
    kVoice = 34,
    kCard = 42,
    kVideo = 43,
    kEmoji = 47,
    kLocation = 48,
    kApp = 49,
    kCall = 50,
    kShortVideo = 62,
    kSystem = 10000,
};

const char* triangle(int32_t des) {
    return des == 0 ? "<img class=\"icon-tir\" src=\"images/icon-tri1.png\" srcset=\"images/icon-tri1@2x.png 2x\">"
                    : "<img class=\"icon-tir\" src=\"images/icon-tri3.png\" srcset=\"images/icon-tri3@2x.png 2x\">";
}

// "<div class="chat-box"><p class="chat-cxt">" T "</p>" and the triangle; T already HTML.
void openTextBox(HtmlBuilder& out) { out.raw("<div class=\"chat-box\"><p class=\"chat-cxt\">"); }
void closeTextBox(HtmlBuilder& out, int32_t des) { out.raw("</p>").raw(triangle(des)); }

void rawTextBox(HtmlBuilder& out, const char* fixed, int32_t des) {
    openTextBox(out);
    out.raw(fixed);
    closeTextBox(out, des);
}

QString localId(uint8_t obtainWay, int32_t mesLocalId) {
    return obtainWay == 1 ? QString::number(mesLocalId) : QString();
}

// The media path relative to the app domain: account prefix, kind folder, digest, local id.
QString mediaPath(const WchatMediaContext& media, const char* folder, const QString& digest,
                  const QString& id, const char* extension) {
    return QLatin1String("Documents/") + media.accountFolder.left(42) + QLatin1String(folder) + digest
           + QLatin1Char('/') + id + QLatin1String(extension);
}

QString lookUp(const std::map<QString, QString>* map, const QString& key) {
    if (!map) return QString();
    const auto it = map->find(key);
    return it == map->end() ? QString() : it->second;
}

QString storedName(const WchatMediaContext& media, const QString& path) {
    const QString name = lookUp(media.storedNames, path);
    return SafeText::isStoredName(name) ? name : QString();
}

QString audioFileId(const WchatMediaContext& media, const QString& path) {
    const QString id = lookUp(media.audioFiles, path);
    return SafeText::isFileId(id) ? id : QString();
}

int textLimitOf(WchatPageTarget target) { return target == WchatPageTarget::InApp ? LongText::kInAppChars : 0; }

// A recovered text in a bubble: cut after `limit` characters (0: whole), the export named as
// the place of the whole text.
template <typename Text>
void writeText(HtmlBuilder& out, const Text& text, int limit) {
    LongText::write(out, text, limit, LongText::Note::SeeExport);
}

void writeVoiceIcon(HtmlBuilder& out, const char* id, int messageIndex, int32_t des) {
    out.raw("<img  onclick=\"playOrPaused('").raw(id);
    if (messageIndex >= 0) out.number(messageIndex);
    out.raw(des == 0 ? "',this);\" src=\"images/icon-voice.png\" srcset=\"images/icon-voice@2x.png 2x\">" : "',this);\" src=\"images/icon-voice_0.png\" srcset=\"images/icon-voice_0@2x.png 2x\">");
}

} // namespace

QString WchatFragmentWriter::messageContent(const std::string& message, const std::string& taggedUserName,
                                            int32_t type) {
    QString content = QString::fromUtf8(message.data(), static_cast<int>(message.size()));
    if (taggedUserName.empty()) return content;
    // Only a text that really carries the sender's "name:" in front loses it; a recovered
    // text without it keeps every character.
    const QString tagged = QString::fromUtf8(taggedUserName.data(), static_cast<int>(taggedUserName.size()));
    if (!content.startsWith(tagged + QLatin1Char(':'))) return content;
    const int cut = tagged.size() + (type == kText ? 1 : 2);
    if (content.size() >= cut) content.remove(0, cut);
    return content;
}

void WchatFragmentWriter::writeFriendMessageHtml(const WchatChatRow& row, HtmlBuilder& out,
                                                 const QString& friendDigest, int messageIndex) const {
    const Message message{row.obtainWay, row.mesLocalId, row.message, row.taggedUserName, row.type, row.des};
    write(message, Mode::InApp, textLimitOf(WchatPageTarget::InApp), &media, out, friendDigest, messageIndex, nullptr);
}

void WchatFragmentWriter::writeFriendMessageExportHtml(const WchatChatRow& row, HtmlBuilder& out,
                                                       const QString& friendDigest, int messageIndex,
                                                       std::vector<MediaCopy>* copies) const {
    const Message message{row.obtainWay, row.mesLocalId, row.message, row.taggedUserName, row.type, row.des};
    write(message, Mode::Export, textLimitOf(WchatPageTarget::Export), &media, out, friendDigest, messageIndex, copies);
}

void WchatFragmentWriter::writeLostChatMessageHtml(const WchatLostChatRow& row, HtmlBuilder& out,
                                                   WchatPageTarget target) {
    const Message message{row.obtainWay, row.mesLocalId, row.message, row.taggedUserName, row.type, row.des};
    write(message, Mode::Lost, textLimitOf(target), nullptr, out, QString(), -1, nullptr);
}

void WchatFragmentWriter::writeKnownLostChatMessageHtml(const WchatLostChatRow& row, HtmlBuilder& out,
                                                        WchatPageTarget target, const QString& friendDigest,
                                                        int messageIndex, std::vector<MediaCopy>* copies) const {
    const Message message{row.obtainWay, row.mesLocalId, row.message, row.taggedUserName, row.type, row.des};
    const Mode mode = target == WchatPageTarget::InApp ? Mode::InApp : Mode::Export;
    write(message, mode, textLimitOf(target), &media, out, friendDigest, messageIndex, copies);
}

void WchatFragmentWriter::write(const Message& message, Mode mode, int textLimit, const WchatMediaContext* media,
                                HtmlBuilder& out, const QString& friendDigest, int messageIndex,
                                std::vector<MediaCopy>* copies) {
    switch (message.type) {
    case kText:
        openTextBox(out);
        if (message.taggedUserName.empty())
            writeText(out, message.message, textLimit);
        else
            writeText(out, messageContent(message.message, message.taggedUserName, message.type), textLimit);
        closeTextBox(out, message.des);
        return;
    case kPicture:
        writePicture(message, mode, media, out, friendDigest, copies);
        return;
    case kVoice:
        writeVoice(message, mode, media, out, friendDigest, messageIndex, copies);
        return;
    case kCard:
        writeCard(message, textLimit, out);
        return;
    case kVideo:
    case kShortVideo:
        writeVideo(message, mode, media, out, friendDigest);
        return;
    case kEmoji:
        rawTextBox(out, "<自定义表情暂无法显示>", message.des);
        return;
    case kLocation:
        rawTextBox(out, "<位置暂无法解析>", message.des);
        return;
    case kApp:
        writeApp(message, mode, textLimit, out);
        return;
    case kCall:
        writeCall(message, out);
        return;
    case kSystem:
        openTextBox(out);
        writeText(out, SafeText::stripMarkup(messageContent(message.message, message.taggedUserName, message.type)),
                  textLimit);
        closeTextBox(out, message.des);
        return;
    default:
        rawTextBox(out, "<消息内容暂不可提取>", message.des);
        if (mode != Mode::Lost)
            qCDebug(wchatPages) << "message type not shown:" << QString::fromStdString(message.taggedUserName)
                                << message.des << message.type << QString::fromStdString(message.message).left(200);
        return;
    }
}

void WchatFragmentWriter::writePicture(const Message& message, Mode mode, const WchatMediaContext* media,
                                       HtmlBuilder& out, const QString& friendDigest,
                                       std::vector<MediaCopy>* copies) {
    if (mode == Mode::Lost) {
        out.raw("<div class=\"chat-box chat-pic\"><p></p>");
        return;
    }
    out.raw("<div class=\"chat-box chat-pic\"><p>");
    QString name;
    const QString id = localId(message.obtainWay, message.mesLocalId);
    if (!id.isEmpty()) {
        for (const char* extension : {".pic_hd", ".pic", ".pic_thum"}) {
            name = storedName(*media, mediaPath(*media, "/Img/", friendDigest, id, extension));
            if (!name.isEmpty()) break;
        }
    }
    if (name.isEmpty()) {
        out.raw("</p>");
        return;
    }
    if (mode == Mode::InApp) {
        out.raw("<img src = \"").text(SafeText::localFileUrl(media->backupDir + QLatin1Char('/') + name));
    } else {
        if (copies) copies->push_back({media->backupDir + QLatin1Char('/') + name, QLatin1String("files/") + name});
        out.raw("<img src = \"files/").raw(name);
    }
    out.raw("\" width = \"110\" height=\"110\"></p>");
}

void WchatFragmentWriter::writeVoice(const Message& message, Mode mode, const WchatMediaContext* media,
                                     HtmlBuilder& out, const QString& friendDigest, int messageIndex,
                                     std::vector<MediaCopy>* copies) {
    out.raw("<div class=\"chat-box voice-box\">").raw(triangle(message.des));
    QString length;
    if (!RecoveredXml::voiceLength(messageContent(message.message, message.taggedUserName, message.type), &length)) {
        out.raw("<span class=\"voice-time\">未知长度</span>");
    } else {
        const int milliseconds = length.toInt();  // 0 when it is not a number
        out.raw("<span class=\"voice-time\">").number(milliseconds / 1000 + 1).raw("'</span>");
    }
    out.raw("<p class=\"chat-voice\">");

    QString fileId;
    if (mode != Mode::Lost) {
        const QString id = localId(message.obtainWay, message.mesLocalId);
        if (!id.isEmpty()) fileId = audioFileId(*media, mediaPath(*media, "/Audio/", friendDigest, id, ".aud"));
    }
    switch (mode) {
    case Mode::InApp:
        out.raw("<a href=\"");
        if (fileId.isEmpty())
            out.raw("#\"");
        else
            out.text(SafeText::localFileUrl(media->audioDir + QLatin1Char('/') + fileId + QLatin1String(".mp3"))).raw("\"");
        out.raw(">");
        writeVoiceIcon(out, "audio", messageIndex, message.des);
        out.raw("</a>");
        break;
    case Mode::Export:
        writeVoiceIcon(out, "audio", messageIndex, message.des);
        out.raw("<audio src=\"");
        if (fileId.isEmpty()) {
            out.raw("#\"");
        } else {
            const QString mp3 = fileId + QLatin1String(".mp3");
            if (copies) copies->push_back({media->audioDir + QLatin1Char('/') + mp3, QLatin1String("files/") + mp3});
            out.raw("files/").raw(mp3).raw("\"");
        }
        out.raw("id=\"audio").number(messageIndex).raw("\"></audio>");
        break;
    case Mode::Lost:
        writeVoiceIcon(out, "firefox", -1, message.des);
        out.raw("<audio src=\"#\"id=\"audio\"></audio>");
        break;
    }
    out.raw("</p>");
}

void WchatFragmentWriter::writeVideo(const Message& message, Mode mode, const WchatMediaContext* media,
                                     HtmlBuilder& out, const QString& friendDigest) {
    if (mode == Mode::Lost) {
        out.raw("<div class=\"chat-box vedio-box\"><img src = \"images/videob.png\" srcset=\"images/videob@2x.png 2x\">");
        return;
    }
    QString name;
    const QString id = localId(message.obtainWay, message.mesLocalId);
    if (!id.isEmpty()) {
        for (const char* extension : {".mp4", ".video_thum"}) {
            name = storedName(*media, mediaPath(*media, "/Video/", friendDigest, id, extension));
            if (!name.isEmpty()) break;
        }
    }
    out.raw("<div class=\"chat-box vedio-box\">");
    if (name.isEmpty()) {
        out.raw("<img src=\"images/videob.png\" srcset=\"images/videob@2x.png 2x\" width = \"110\" height=\"110\">");
        return;
    }
    // Videos stay in the backup, also from exported pages.
    out.raw("<a href =\"").text(SafeText::localFileUrl(media->backupDir + QLatin1Char('/') + name)).raw("\">");
    out.raw("<img src=\"images/video.png\" srcset=\"images/video@2x.png 2x\" width = \"110\" height=\"110\"></a>");
}

void WchatFragmentWriter::writeCard(const Message& message, int textLimit, HtmlBuilder& out) {
    RecoveredXml::Card card;
    if (!RecoveredXml::card(messageContent(message.message, message.taggedUserName, message.type), &card)) {
        rawTextBox(out, "<名片内容无法解析>", message.des);
        return;
    }
    const bool sent = message.des == 0;
    out.raw("<div class=\"chat-box chat-card-box\">");
    out.raw(sent ? "<img class=\"icon-tir\" src=\"images/icon-tri4.png\" srcset=\"images/icon-tri4@2x.png 2x\">"
                 : "<img class=\"icon-tir\" src=\"images/icon-tri3.png\" srcset=\"images/icon-tri3@2x.png 2x\">");
    // The card's face is a remote address: a page loads nothing remote, so the default face.
    out.raw("<p class=\"chat-card\">个人名片</p><ul><li><p><img src=\"images/faces05.png\" srcset=\"images/faces05@2x.png 2x");
    out.raw("\"width=\"50\" height=\"50\"></p></li><li class=\"chat-card-info\"><p><span>");
    writeText(out, card.username, textLimit);
    out.raw("</span><p class=\"nicheng\">");
    writeText(out, card.nickname, textLimit);
    out.raw("<p>");
    out.raw(sent ? "</p></li></ul><img class=\"icon-tir\" src=\"images/icon-tri1.png\" srcset=\"images/icon-tri1@2x.png 2x\">"
                 : "</p></li></ul><img class=\"icon-tir\" src=\"images/icon-tri3.png\" srcset=\"images/icon-tri3@2x.png 2x\">");
}

void WchatFragmentWriter::writeApp(const Message& message, Mode mode, int textLimit, HtmlBuilder& out) {
    RecoveredXml::AppMessage app;
    if (!RecoveredXml::appMessage(messageContent(message.message, message.taggedUserName, message.type), &app)) {
        rawTextBox(out, mode == Mode::Lost ? "<分享链接内容无法解析>" : "<链接内容无法解析>", message.des);
        return;
    }
    if (app.type == QLatin1String("2001")) {
        const QString colon = QStringLiteral("：");
        const int at = app.des.indexOf(colon);
        const QString wish = at >= 0 ? app.des.mid(at + colon.size()) : app.des.mid(1);
        out.raw("<div class=\"chat-box chat-hb\"><img class=\"hb-pic01\" src=\"images/hb01.png\" srcset=\"images/hb01@2x.png 2x\"><p>");
        writeText(out, wish, textLimit);
        out.raw("</p><p>领取红包</p><div>微信红包");
        out.raw(message.des == 0
                    ? "<img class=\"hb-icon\" src=\"images/hb02.png\" srcset=\"images/hb02@2x.png 2x\"></div><img class=\"icon-tir\" src=\"images/icon-tri5.png\" srcset=\"images/icon-tri5@2x.png 2x\">"
                    : "<img class=\"hb-icon\" src=\"images/hb02.png\" srcset=\"images/hb02@2x.png 2x\"></div><img class=\"icon-tir\" src=\"images/icon-tri6.png\" srcset=\"images/icon-tri6@2x.png 2x\">");
        return;
    }
    const QString url = SafeText::httpUrl(app.url);
    out.raw("<div class=\"chat-box chat-link\">").raw(triangle(message.des)).raw("<p><a href=\"");
    if (url.isEmpty())
        out.raw("#");
    else
        out.text(url);
    out.raw("\"><img class=\"icon_link\" src=\"images/icon-00.png\" srcset=\"images/icon-00@2x.png 2x\">");
    if (app.type == QLatin1String("5")) {
        out.raw("分享链接：");
        writeText(out, app.title, textLimit);
    } else {
        // A card of another kind (a weather card, a public account's welcome) has its title,
        // and its description when it has one.
        writeText(out, app.title, textLimit);
        if (!app.title.isEmpty() && !app.des.isEmpty()) out.raw("<br>");
        writeText(out, app.des, textLimit);
    }
    out.raw("</a></p>");
}

void WchatFragmentWriter::writeCall(const Message& message, HtmlBuilder& out) {
    const QString wrapped = QLatin1String("<tarvo>") + messageContent(message.message, message.taggedUserName, message.type)
                            + QLatin1String("</tarvo>");
    QString duration;
    QString shown;
    if (RecoveredXml::callDuration(wrapped.toLatin1(), &duration))
        shown = duration + QStringLiteral(" 秒");
    else
        shown = QStringLiteral(" 时间未知");
    out.raw("<div class=\"chat-box chat-vedio\"><p><img src=\"images/icon-vedio.png\" srcset=\"images/icon-vedio@2x.png 2x\">").text(shown);
    out.raw(message.des == 0 ? "</p><img class=\"icon-tir\" src=\"images/icon-tri1.png\" srcset=\"images/icon-tri1@2x.png 2x\">"
                             : "</p><img class=\"icon-tir\" src=\"images/icon-tri3.png\" srcset=\"images/icon-tri3@2x.png 2x\">");
}
