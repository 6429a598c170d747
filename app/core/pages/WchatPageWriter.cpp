#include "pages/WchatPageWriter.h"

#include "services/AvatarPaths.h"
#include "pages/PageHead.h"
#include "pages/PageLine.h"
#include "pages/SafeText.h"
#include "window/WchatViewRules.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>

#include <algorithm>
#include <cstdlib>
#include <unordered_map>

namespace {

// Written between an image's opening quote and its closing one, like an avatar's address; the
// twice-as-large face goes to screens that scale pages up.
const char kDefaultFace[] = "images/faces05.png\" srcset=\"images/faces05@2x.png 2x";
const char kSized[] = "\" width=\"40\" height=\"40\"></li>";
const char kUnsized[] = "\"></li>";

const char* blockOpening(int32_t des, uint8_t obtainWay) {
    const bool live = obtainWay == 1;
    if (des == 0) return live ? "<div class=\"chat rightside\">" : "<div class=\"chat rightside delete\">";
    if (des == 1) return live ? "<div class=\"chat leftside\">" : "<div class=\"chat leftside delete-left\">";
    return live ? "<div class=\"chat leftside\">" : "<div class=\"chat leftside delete\">";
}

// The faces of one page: the downloaded copies under the head folder, linked as files in-app
// and as "head/..." beside an exported page (their copies listed once); empty where there is
// none. Every face is looked up once a page.
class Avatars {
public:
    Avatars(const WchatPageContext& context, WchatPageTarget target, std::vector<MediaCopy>* copies)
        : context(context), target(target), copies(copies) {}

    // The owner's face, escaped.
    QString own() { return link(AvatarPaths::accountAvatar(context.headDir, context.ownUserName)); }
    // A friend's, chat room's or member's face, escaped.
    QString of(int rcFriendId) {
        const auto known = faces.find(rcFriendId);
        if (known != faces.end()) return known->second;
        const QString face =
            link(AvatarPaths::friendAvatar(context.headDir, context.media.accountFolder, rcFriendId));
        faces.emplace(rcFriendId, face);
        return face;
    }

private:
    QString link(const QString& file) {
        if (context.headDir.isEmpty() || file.isEmpty() || !QFileInfo(file).isFile()) return QString();
        if (target == WchatPageTarget::InApp) return SafeText::localFileUrl(file).toHtmlEscaped();
        // The names below the head folder are safe names (AvatarPaths): the same path beside the page.
        const QString relative = QLatin1String("head") + file.mid(context.headDir.size());
        if (copies) copies->push_back({file, relative});
        return relative.toHtmlEscaped();
    }

    const WchatPageContext& context;
    WchatPageTarget target;
    std::vector<MediaCopy>* copies;
    std::map<int, QString> faces;
};

// Chat-room senders by user name: the first friend row of that name in key order.
class MemberIndex {
public:
    explicit MemberIndex(const std::map<int, WchatFriendRow>* friends) : friends(friends) {}

    const WchatFriendRow* find(const std::string& usrName) {
        if (!friends) return nullptr;
        if (!built) {
            byName.reserve(friends->size());
            for (const auto& entry : *friends) byName.emplace(entry.second.usrName, &entry.second);
            built = true;
        }
        const auto it = byName.find(usrName);
        return it == byName.end() ? nullptr : it->second;
    }

private:
    const std::map<int, WchatFriendRow>* friends;
    std::unordered_map<std::string, const WchatFriendRow*> byName;
    bool built = false;
};

struct PageShape {
    bool unknownFriend;
    QString ownAvatar;          // escaped
    QString friendAvatar;       // escaped, friend pages only
    const std::string* friendNick = nullptr;
    Avatars* avatars = nullptr;
};

// Everything of a block between "<li class=\"chat-face\"><img src=\"" and the fragment.
void writeAvatarAndName(HtmlBuilder& out, const PageShape& shape, MemberIndex& members, int32_t des,
                        const std::string& taggedUserName, const std::string* fromUserName) {
    if (des == 0) {
        out.raw(shape.ownAvatar).raw(kSized).raw("<li><p class=\"chat-name\"></p>");
        return;
    }
    if (taggedUserName.empty()) {
        if (shape.unknownFriend) {
            out.raw(kDefaultFace).raw(kSized).raw("<li><p class=\"chat-name\">").text(*fromUserName).raw("</p>");
        } else if (des == 1) {
            out.raw(shape.friendAvatar).raw(kSized).raw("<li><p class=\"chat-name\"></p>");
        } else {
            out.raw(shape.friendAvatar).raw(kSized).raw("<li><p class=\"chat-name\">").text(*shape.friendNick).raw("</p>");
        }
        return;
    }
    if (const WchatFriendRow* member = members.find(taggedUserName)) {
        const QString avatar = shape.avatars->of(member->rcFriendId);
        if (avatar.isEmpty())
            out.raw(kDefaultFace).raw(kUnsized);
        else
            out.raw(avatar).raw(kSized);
        out.raw("<li><li><p class=\"chat-name\">").text(member->conRemark.empty() ? member->nickName : member->conRemark);
        out.raw("</p>");
        return;
    }
    out.raw(kDefaultFace).raw(kUnsized);
    if (shape.unknownFriend) out.raw("<li>");
    out.raw("<li><p class=\"chat-name\">").text(taggedUserName).raw("</p>");
}

// Whether a recovered chat's date text is shown: not empty and its year after 2009.
bool isShownDate(const QString& date) { return !date.isEmpty() && SafeText::leadingNumber(date.left(4)) > 2009; }

const char kPageScheme[] = "wchatpage:";

// The line that places an in-app page among its conversation's pages, with links to the others.
void placeLine(HtmlBuilder& out, const WchatPagePlace* place) {
    if (!place) return;
    PageLine::write(out,
                    PageLine::fromOldest(place->index, place->pages, static_cast<uint64_t>(std::max<int64_t>(place->total, 0))),
                    PageLine::namedSteps(kPageScheme), PageLine::Items::Messages);
}

PageShape shapeOf(Avatars& avatars, bool unknownFriend) {
    PageShape shape{unknownFriend, avatars.own(), QString(), nullptr, &avatars};
    if (shape.ownAvatar.isEmpty()) shape.ownAvatar = QLatin1String(kDefaultFace);
    return shape;
}

} // namespace

QByteArray WchatPageWriter::chatPageHead(bool compact) {
    // The compact form of the unknown-friend pages keeps the blanks only in front of these.
    static const std::array<bool, PageHead::kElements> spacedInCompact = {
        false, false, false, true, false, true, false, true, false, true, true, false, false};
    static const QByteArray spaced = PageHead::build("css/style.css", 12);
    static const QByteArray tight = PageHead::build("css/style.css", 12, &spacedInCompact);
    return compact ? tight : spaced;
}

QByteArray WchatPageWriter::playerScript() {
    return QByteArrayLiteral(
        "<script type=\"text/javascript\">\r\n"
        "    function playOrPaused(id,obj){\r\n"
        "        var audio = document.getElementById(id);\r\n"
        "        if(!audio){\r\n"
        "            return;\r\n"
        "        }\r\n"
        "        if(audio.paused){\r\n"
        "            audio.play();\r\n"
        "            obj.innerHTML = \"暂停\";\r\n"
        "            return;\r\n"
        "        }\r\n"
        "        audio.pause();\r\n"
        "        obj.innerHTML = \"播放\";\r\n"
        "    }\r\n"
        "</script>");
}

QString WchatPageWriter::friendDigest(const std::string& usrName) {
    const QByteArray bytes(usrName.data(), static_cast<int>(usrName.size()));
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Md5).toHex());
}

QString WchatPageWriter::friendChatDate(const WchatChatRow& row) {
    if (!row.timeKnown) return QStringLiteral("时间未知");
    const QString date = SafeText::localDateText(row.createTime);
    return date.isEmpty() ? QString::number(row.createTime) : date;
}

bool WchatPageWriter::showsOnFriendPage(const WchatChatRow& row) {
    return row.obtainWay == 1 || (row.timeKnown && isShownDate(SafeText::localDateText(row.createTime)));
}

QByteArray WchatPageWriter::renderFriendPage(const WchatFriendRow& friendRow, const std::vector<WchatChatRow>& chats,
                                             const WchatPageContext& context, WchatPageTarget target,
                                             std::vector<MediaCopy>* copies, const WchatPagePlace* place) {
    const bool inApp = target == WchatPageTarget::InApp;
    if (!inApp) place = nullptr;
    Avatars avatars(context, target, copies);
    PageShape shape = shapeOf(avatars, false);
    shape.friendAvatar = avatars.of(friendRow.rcFriendId);
    if (shape.friendAvatar.isEmpty()) shape.friendAvatar = QLatin1String(kDefaultFace);
    shape.friendNick = &friendRow.nickName;
    MemberIndex members(context.friendsById);
    const WchatFragmentWriter fragments(context.media);
    const QString digest = friendDigest(friendRow.usrName);

    HtmlBuilder out;
    out.reserve(1024 + static_cast<int>(chats.size()) * 400);
    out.raw(chatPageHead(false));
    placeLine(out, place);
    for (size_t index = 0; index < chats.size(); ++index) {
        const WchatChatRow& row = chats[index];
        if (!showsOnFriendPage(row)) continue;  // the index still counts the row
        const QString date = friendChatDate(row);
        out.raw(blockOpening(row.des, row.obtainWay)).raw("<p class=\"chat-date\">").raw(date).raw("</p>");
        out.raw("<ul class=\"chat-main\"><li class=\"chat-face\"><img src=\"");
        writeAvatarAndName(out, shape, members, row.des, row.taggedUserName, nullptr);
        if (inApp)
            fragments.writeFriendMessageHtml(row, out, digest, static_cast<int>(index));
        else
            fragments.writeFriendMessageExportHtml(row, out, digest, static_cast<int>(index), copies);
        out.raw("</div></li></ul></div>");
    }
    placeLine(out, place);
    out.raw("</div>");
    if (!inApp) out.raw(playerScript());
    out.raw("</body></html>");
    return out.take();
}

QByteArray WchatPageWriter::renderUnknownFriendPage(const std::vector<WchatLostChatRow>& rows,
                                                    const WchatPageContext& context, WchatPageTarget target,
                                                    std::vector<MediaCopy>* copies, const WchatPagePlace* place,
                                                    const std::string& friendUser) {
    if (target != WchatPageTarget::InApp) place = nullptr;
    Avatars avatars(context, target, copies);
    const PageShape shape = shapeOf(avatars, true);
    MemberIndex members(context.friendsById);
    const std::string user = friendUser.empty() ? WchatViewRules::unknownFriendMediaUser(rows) : friendUser;
    const QString digest = user.empty() ? QString() : friendDigest(user);
    const WchatFragmentWriter fragments(context.media);
    HtmlBuilder out;
    out.reserve(1024 + static_cast<int>(rows.size()) * 400);
    out.raw(chatPageHead(true));
    placeLine(out, place);
    for (size_t index = 0; index < rows.size(); ++index) {
        const WchatLostChatRow& row = rows[index];
        out.raw(blockOpening(row.des, row.obtainWay)).raw("<p class=\"chat-date\">");
        // A time lost with a cut is unknown, and says so.
        if (row.created.empty())
            out.raw(QStringLiteral("时间未知"));
        else
            out.text(row.created);
        out.raw("</p>");
        out.raw("<ul class=\"chat chat-main\"><li class=\"chat-face\"><img src=\"");
        writeAvatarAndName(out, shape, members, row.des, row.taggedUserName, &row.fromUserName);
        if (digest.isEmpty())
            WchatFragmentWriter::writeLostChatMessageHtml(row, out, target);
        else
            fragments.writeKnownLostChatMessageHtml(row, out, target, digest, static_cast<int>(index), copies);
        out.raw("</div></li></ul></div>");
    }
    placeLine(out, place);
    out.raw("</div>").raw(playerScript()).raw("</body></html>");
    return out.take();
}

bool WchatPageWriter::pageStepOfLink(const QString& link, WchatPageStep& step) {
    PageLine::Step named = PageLine::Step::Newest;
    if (!PageLine::stepOfLink(link, kPageScheme, named)) return false;
    switch (named) {
    case PageLine::Step::Oldest: step = WchatPageStep::Oldest; break;
    case PageLine::Step::Older: step = WchatPageStep::Older; break;
    case PageLine::Step::Newer: step = WchatPageStep::Newer; break;
    case PageLine::Step::Newest: step = WchatPageStep::Newest; break;
    }
    return true;
}

QString WchatPageWriter::friendPageName(const WchatFriendRow& friendRow, int rcFriendId) {
    return SafeText::firstFileName({QString::fromStdString(friendRow.nickName), QString::fromStdString(friendRow.usrName),
                                    QString::number(rcFriendId)});
}

QString WchatPageWriter::accountFolderName(const WchatAccountInfo& account, const QString& fallback) {
    // Room for both parts and the joint within one name.
    const QString nick = SafeText::fileNamePart(account.nickName, SafeText::kMaxNameBytes / 2);
    const QString user = SafeText::fileNamePart(account.userName, SafeText::kMaxNameBytes / 2 - 1);
    if (!nick.isEmpty() && !user.isEmpty()) return nick + QLatin1Char('_') + user;
    const QString name = SafeText::firstFileName({nick, user, fallback});
    return name.isEmpty() ? QStringLiteral("微信帐号") : name;
}

QString WchatPageWriter::unknownFriendPageName(int groupKey) { return WchatViewRules::unknownFriendTitle(groupKey); }

namespace {

PageExportResult writeExported(const QString& dir, const QString& name, const QByteArray& page,
                               const std::vector<MediaCopy>& copies) {
    PageExportResult result;
    result.path = dir + QLatin1Char('/') + name + QLatin1String(".html");
    if (!QDir().mkpath(dir + QLatin1String("/files"))) return result;
    result = PageFiles::exportPage(dir, name + QLatin1String(".html"), page);
    if (result.written) result.failedCopies = PageFiles::copyMedia(dir, copies);
    return result;
}

} // namespace

PageExportResult WchatPageWriter::exportFriendHtml(int rcFriendId, const WchatFriendRow& friendRow,
                                                   const std::vector<WchatChatRow>& chats,
                                                   const WchatPageContext& context, const QString& dir,
                                                   PageNameRegistry* names) {
    QString name = friendPageName(friendRow, rcFriendId);
    if (names) name = names->claim(name, QString::number(rcFriendId));
    std::vector<MediaCopy> copies;
    const QByteArray page = renderFriendPage(friendRow, chats, context, WchatPageTarget::Export, &copies);
    return writeExported(dir, name, page, copies);
}

PageExportResult WchatPageWriter::exportUnknownFriendHtml(int groupKey, const std::vector<WchatLostChatRow>& rows,
                                                          const WchatPageContext& context, const QString& dir,
                                                          PageNameRegistry* names) {
    QString name = unknownFriendPageName(groupKey);
    // Groups without a page share their name; the second and later get their place among them
    // (the key without its sign) as the suffix, never a negative number.
    if (names) name = names->claim(name, QString::number(std::abs(static_cast<qint64>(groupKey))));
    std::vector<MediaCopy> copies;
    const QByteArray page = renderUnknownFriendPage(rows, context, WchatPageTarget::Export, &copies, nullptr,
                                                    WchatViewRules::unknownFriendMediaUser(rows));
    return writeExported(dir, name, page, copies);
}
