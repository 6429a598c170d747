// Renders pages from records given as JSON, the way the export writes them: the page(s) with
// the page resources (css, images, js) beside them. For developers, to look at pages in a
// browser without a scan; not part of the product.
//
//   render_pages KIND RECORDS_JSON OUT_DIR
//
// KIND and the JSON object it reads (fields of the scan's records in lower_snake_case):
//   wechat    "friend": a friend row, "chats": its chats (oldest first); optional
//             "lost_chats": chats without a friend (one page per "page_number"), "friends":
//             further friend rows (chat-room senders); "head_dir": the downloaded avatars
//             (a program's "head" folder) and "owner_user_name": the owner's
//   sms       "messages": SMS rows, newest first; one page per "handle_id"
//   qq        "friend" (QQ friend) or "group" (QQ group, with "owner_uin"), and "rows": the
//             chat's messages (uin_text, sender_uin, time, type, flag, nick, remark, content)
//   contacts  "contacts": contact rows
//
// The resources come from "temp" of the working directory when that is a staged run folder,
// else from the source tree with plain placeholder images. Bad input: one line on stderr and
// exit status 1; bad arguments: the usage line and exit status 2.

#include "pages/ContactsPageWriter.h"
#include "pages/MqqPageWriter.h"
#include "pages/PageFiles.h"
#include "images/PlaceholderImages.h"
#include "pages/SmsPageWriter.h"
#include "pages/WchatPageWriter.h"
#include "../ToolArgs.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <cmath>
#include <iostream>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

const char* const USAGE = "usage: render_pages wechat|sms|qq|contacts RECORDS_JSON OUT_DIR";

int usage(const std::string& reason = std::string()) { return toolargs::refuse(USAGE, reason); }

struct BadInput : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Typed reads of one record's fields; a field that is absent keeps its default.
class Fields {
public:
    Fields(const QJsonObject& object, std::string where) : object(object), where(std::move(where)) {}

    std::string text(const char* name) const {
        const QJsonValue value = object.value(QLatin1String(name));
        if (value.isUndefined() || value.isNull()) return std::string();
        if (!value.isString()) fail(name, "text");
        return value.toString().toStdString();
    }
    long long integer(const char* name) const {
        const QJsonValue value = object.value(QLatin1String(name));
        if (value.isUndefined() || value.isNull()) return 0;
        const double number = value.toDouble();
        if (!value.isDouble() || std::floor(number) != number || std::fabs(number) > 9007199254740992.0)
            fail(name, "a whole number");
        return static_cast<long long>(number);
    }
    double real(const char* name) const {
        const QJsonValue value = object.value(QLatin1String(name));
        if (value.isUndefined() || value.isNull()) return 0;
        if (!value.isDouble()) fail(name, "a number");
        return value.toDouble();
    }
    bool flag(const char* name) const {
        const QJsonValue value = object.value(QLatin1String(name));
        if (value.isUndefined() || value.isNull()) return false;
        if (!value.isBool()) fail(name, "true or false");
        return value.toBool();
    }
    std::vector<std::string> texts(const char* name) const {
        std::vector<std::string> out;
        const QJsonValue value = object.value(QLatin1String(name));
        if (value.isUndefined() || value.isNull()) return out;
        if (!value.isArray()) fail(name, "a list of texts");
        for (const QJsonValue item : value.toArray()) {
            if (!item.isString()) fail(name, "a list of texts");
            out.push_back(item.toString().toStdString());
        }
        return out;
    }
    bool has(const char* name) const { return object.contains(QLatin1String(name)); }

private:
    [[noreturn]] void fail(const char* name, const char* expected) const {
        throw BadInput(where + "." + name + ": expected " + expected);
    }

    QJsonObject object;
    std::string where;
};

QJsonObject objectAt(const QJsonObject& root, const char* name, bool required) {
    const QJsonValue value = root.value(QLatin1String(name));
    if (value.isUndefined() && !required) return QJsonObject();
    if (!value.isObject()) throw BadInput(std::string(name) + ": expected an object");
    return value.toObject();
}

std::vector<Fields> listAt(const QJsonObject& root, const char* name, bool required) {
    std::vector<Fields> out;
    const QJsonValue value = root.value(QLatin1String(name));
    if (value.isUndefined() && !required) return out;
    if (!value.isArray()) throw BadInput(std::string(name) + ": expected a list");
    const QJsonArray array = value.toArray();
    for (int i = 0; i < array.size(); ++i) {
        const std::string where = std::string(name) + "[" + std::to_string(i) + "]";
        if (!array[i].isObject()) throw BadInput(where + ": expected an object");
        out.emplace_back(array[i].toObject(), where);
    }
    return out;
}

WchatFriendRow friendRow(const Fields& f) {
    WchatFriendRow row;
    row.rcFriendId = static_cast<int>(f.integer("rc_friend_id"));
    row.usrName = f.text("usr_name");
    row.nickName = f.text("nick_name");
    row.sex = static_cast<int>(f.integer("sex"));
    row.fullPY = f.text("full_py");
    row.lastChatTimeText = f.text("last_chat_text");
    row.conRemark = f.text("con_remark");
    row.country = f.text("country");
    row.province = f.text("province");
    row.city = f.text("city");
    row.sign = f.text("sign");
    row.headImgUrl = f.text("head_img_url");
    row.chatNum = static_cast<int>(f.integer("chat_num"));
    row.rcChatNum = static_cast<int>(f.integer("rc_chat_num"));
    return row;
}

WchatChatRow chatRow(const Fields& f) {
    WchatChatRow row;
    row.obtainWay = static_cast<uint8_t>(f.integer("obtain_way"));
    row.mesLocalId = static_cast<int32_t>(f.integer("mes_local_id"));
    row.createTime = f.integer("create_time");
    row.message = f.text("message");
    row.taggedUserName = f.text("tagged_user_name");
    row.type = static_cast<int32_t>(f.integer("type"));
    row.des = static_cast<int32_t>(f.integer("des"));
    return row;
}

WchatLostChatRow lostChatRow(const Fields& f) {
    WchatLostChatRow row;
    row.pageNumber = static_cast<int>(f.integer("page_number"));
    row.obtainWay = static_cast<uint8_t>(f.integer("obtain_way"));
    row.taggedUserName = f.text("tagged_user_name");
    row.fromUserName = f.text("from_user_name");
    row.mesLocalId = static_cast<int32_t>(f.integer("mes_local_id"));
    row.created = f.text("created");
    row.message = f.text("message");
    row.type = static_cast<int32_t>(f.integer("type"));
    row.des = static_cast<int32_t>(f.integer("des"));
    return row;
}

SmsMessageRow smsRow(const Fields& f) {
    SmsMessageRow row;
    row.handleId = static_cast<int32_t>(f.integer("handle_id"));
    row.id = f.text("id");
    row.country = f.text("country");
    row.rcSmsId = static_cast<int32_t>(f.integer("rc_sms_id"));
    row.obtainWay = static_cast<uint8_t>(f.integer("obtain_way"));
    row.content = f.text("content");
    row.service = f.text("service");
    row.date = f.text("date");
    row.contactName = f.text("contact_name");
    row.dateRead = static_cast<int32_t>(f.integer("date_read"));
    row.isFromMe = f.flag("is_from_me");
    row.isRead = f.flag("is_read");
    row.isSent = f.flag("is_sent");
    return row;
}

ContactRecord contactRow(const Fields& f) {
    ContactRecord row;
    row.firstName = f.text("first_name");
    row.lastName = f.text("last_name");
    row.organization = f.text("organization");
    row.jobTitle = f.text("job_title");
    row.note = f.text("note");
    row.phones = f.texts("phones");
    row.deletedStatus = static_cast<int16_t>(f.integer("deleted_status"));
    row.email = f.text("email");
    row.displayName = f.text("display_name");
    return row;
}

MqqChatMessage mqqRow(const Fields& f) {
    MqqChatMessage row;
    row.uinText = f.text("uin_text");
    row.senderUin = f.integer("sender_uin");
    row.time = f.real("time");
    row.type = static_cast<int>(f.integer("type"));
    row.flag = static_cast<int>(f.integer("flag"));
    row.nick = f.text("nick");
    row.remark = f.text("remark");
    row.content = f.text("content");
    return row;
}

void prepareOutput(const QString& out);

void check(const PageExportResult& result) {
    if (!result.written) throw BadInput("cannot write " + result.path.toStdString());
    std::cout << result.path.toStdString() << "\n";
}

void writeInto(const QString& path, const QByteArray& page) {
    check(PageExportResult{PageFiles::replacePage(path, page), path, 0});
}

void renderWechat(const QJsonObject& root, const QString& out) {
    const WchatFriendRow friendRowValue = friendRow(Fields(objectAt(root, "friend", true), "friend"));
    std::vector<WchatChatRow> chats;
    for (const Fields& f : listAt(root, "chats", true)) chats.push_back(chatRow(f));
    std::map<int, WchatFriendRow> friends;
    for (const Fields& f : listAt(root, "friends", false)) {
        const WchatFriendRow row = friendRow(f);
        friends.emplace(row.rcFriendId, row);
    }
    friends.emplace(friendRowValue.rcFriendId, friendRowValue);
    WchatPageContext context;
    context.friendsById = &friends;
    const Fields top(root, "root");
    context.headDir = QString::fromStdString(top.text("head_dir"));
    context.ownUserName = QString::fromStdString(top.text("owner_user_name"));
    std::map<int, std::vector<WchatLostChatRow>> groups;
    for (const Fields& f : listAt(root, "lost_chats", false)) {
        const WchatLostChatRow row = lostChatRow(f);
        groups[row.pageNumber].push_back(row);
    }
    prepareOutput(out);
    PageNameRegistry names;
    check(WchatPageWriter::exportFriendHtml(friendRowValue.rcFriendId, friendRowValue, chats, context, out, &names));
    for (const auto& group : groups)
        check(WchatPageWriter::exportUnknownFriendHtml(group.first, group.second, context, out, &names));
}

void renderSms(const QJsonObject& root, const QString& out) {
    std::vector<int32_t> order;
    std::map<int32_t, std::vector<SmsMessageRow>> conversations;
    for (const Fields& f : listAt(root, "messages", true)) {
        const SmsMessageRow row = smsRow(f);
        if (!conversations.count(row.handleId)) order.push_back(row.handleId);
        conversations[row.handleId].push_back(row);
    }
    prepareOutput(out);
    PageNameRegistry names;
    for (int32_t handleId : order) check(SmsPageWriter::exportTextmsg(handleId, conversations[handleId], out, &names));
}

void renderQq(const QJsonObject& root, const QString& out) {
    std::vector<MqqChatMessage> rows;
    for (const Fields& f : listAt(root, "rows", true)) rows.push_back(mqqRow(f));
    const QString page = out + QStringLiteral("/mqq.html");
    if (root.contains(QStringLiteral("friend"))) {
        const Fields friendFields(objectAt(root, "friend", true), "friend");
        for (MqqChatMessage& row : rows) {  // as the read fills them
            row.nick = friendFields.text("nick");
            row.remark = friendFields.text("remark");
        }
        prepareOutput(out);
        writeInto(page, MqqPageWriter::renderC2CPage(rows, MqqPageTarget::Whole));
        return;
    }
    objectAt(root, "group", true);
    const Fields rootFields(root, "root");
    if (rootFields.has("owner_uin")) {
        const double owner = static_cast<double>(rootFields.integer("owner_uin"));
        for (MqqChatMessage& row : rows) row.flag = static_cast<double>(row.senderUin) == owner ? 0 : 1;
    }
    prepareOutput(out);
    writeInto(page, MqqPageWriter::renderTroopPage(rows, MqqPageTarget::Whole));
}

void renderContacts(const QJsonObject& root, const QString& out) {
    std::vector<ContactRecord> contacts;
    for (const Fields& f : listAt(root, "contacts", true)) contacts.push_back(contactRow(f));
    prepareOutput(out);
    check(ContactsPageWriter::exportContacts(contacts, out));
}

// The page resources beside the pages: the run folder's when the tool runs in one, else the
// source tree's with placeholder images.
void prepareOutput(const QString& out) {
    if (!QDir().mkpath(out)) throw BadInput("cannot make " + out.toStdString());
    const QString runTemp = QDir::current().absoluteFilePath(QStringLiteral("temp"));
    if (QDir(runTemp + QStringLiteral("/css")).exists()) {
        if (!PageFiles::installPageResources(runTemp, out)) throw BadInput("cannot copy the page resources of " + runTemp.toStdString());
        return;
    }
    QTemporaryDir staged;
    const QString source = QStringLiteral(TESVOLO_SOURCE_DIR);
    QString error;
    if (!staged.isValid()
        || !PageFiles::copyFolderFlat(source + QStringLiteral("/resources/temp/css"), staged.path() + QStringLiteral("/temp/css"))
        || !PageFiles::copyFolderFlat(source + QStringLiteral("/resources/temp/js"), staged.path() + QStringLiteral("/temp/js"))
        || PlaceholderImages::draw(source + QStringLiteral("/resources/images.txt"), staged.path(),
                                   QStringLiteral("temp/images/"), &error) < 0
        || !PageFiles::installPageResources(staged.path() + QStringLiteral("/temp"), out))
        throw BadInput("cannot stage the page resources" + (error.isEmpty() ? std::string() : ": " + error.toStdString()));
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    if (argc != 4) return usage();
    const std::string kind = argv[1];
    if (kind != "wechat" && kind != "sms" && kind != "qq" && kind != "contacts") return usage("unknown KIND: " + kind);
    if (!toolargs::existingFile(argv[2])) return usage(std::string("no such file: ") + argv[2]);
    // OUT_DIR is made when missing; a file of that name is no folder.
    std::error_code ec;
    if (std::filesystem::exists(argv[3], ec) && !toolargs::existingFolder(argv[3]))
        return usage(std::string("OUT_DIR is no folder: ") + argv[3]);
    const QString input = QString::fromLocal8Bit(argv[2]);
    const QString out = QDir(QString::fromLocal8Bit(argv[3])).absolutePath();
    try {
        QFile file(input);
        if (!file.open(QIODevice::ReadOnly)) throw BadInput("cannot read " + input.toStdString());
        QJsonParseError parseError;
        const QJsonDocument document = QJsonDocument::fromJson(file.readAll(), &parseError);
        if (parseError.error != QJsonParseError::NoError)
            throw BadInput("not JSON at byte " + std::to_string(parseError.offset) + ": " + parseError.errorString().toStdString());
        if (!document.isObject()) throw BadInput("expected a JSON object");
        const QJsonObject root = document.object();
        if (kind == "wechat") renderWechat(root, out);
        else if (kind == "sms") renderSms(root, out);
        else if (kind == "qq") renderQq(root, out);
        else renderContacts(root, out);
    } catch (const BadInput& error) {
        std::cerr << "render_pages: " << error.what() << "\n";
        return 1;
    }
    return 0;
}
