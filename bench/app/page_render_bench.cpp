// Page rendering against a plain string builder of the same bytes: a WeChat friend page of
// 2000 messages (the view's cap), an SMS conversation of 50 000 messages, a QQ chat of 10 000
// rows; and the QQ chat read of 10 000 rows against stepping the same statement with the
// SQLite C API. Prints the best of several runs of each.
//
//   page_render_bench [RUNS]

#include "scan/MqqChatReader.h"
#include "pages/MqqPageWriter.h"
#include "pages/SmsPageWriter.h"
#include <valtrix/sql/SqliteAssistant.h>
#include "SqliteFixture.h"
#include "TestKit.h"
#include "pages/WchatPageWriter.h"

#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <random>
#include <string>
#include <vector>

namespace {

double bestMs(int runs, const std::function<void()>& work) {
    double best = 1e300;
    for (int i = 0; i < runs; ++i) {
        const auto start = std::chrono::steady_clock::now();
        work();
        const std::chrono::duration<double, std::milli> spent = std::chrono::steady_clock::now() - start;
        best = std::min(best, spent.count());
    }
    return best;
}

const char* const kTexts[] = {
    "好的，明天见。",
    "Are we still on for dinner at 7? Bring the <b>book</b> & the charger.",
    "收到 &amp; 已转发给老王，他说\"没问题\"。",
    "ok",
    "这周末的活动改到周日下午两点，地点不变，记得带上身份证和报名表。",
    "https://example.com/path?a=1&b=2",
};

std::string message(std::mt19937& random) {
    std::string text = kTexts[random() % (sizeof kTexts / sizeof kTexts[0])];
    if (random() % 4 == 0) text += kTexts[random() % (sizeof kTexts / sizeof kTexts[0])];
    return text;
}

// The plain builder: precomputed pieces appended to a string, with a byte-wise escaper.
void escapeInto(std::string& out, const std::string& text) {
    for (char c : text) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        default: out += c;
        }
    }
}

std::string local(int64_t seconds) {
    const time_t t = static_cast<time_t>(seconds);
    struct tm parts {};
    localtime_r(&t, &parts);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &parts);
    return text;
}

std::string plainWchat(const std::vector<WchatChatRow>& chats, const std::string& head, const std::string& own,
                       const std::string& face, const std::string& nick) {
    std::string out;
    out.reserve(head.size() + chats.size() * 400);
    out += head;
    for (const WchatChatRow& row : chats) {
        const bool live = row.obtainWay == 1;
        if (row.des == 0) out += live ? "<div class=\"chat rightside\">" : "<div class=\"chat rightside delete\">";
        else if (row.des == 1) out += live ? "<div class=\"chat leftside\">" : "<div class=\"chat leftside delete-left\">";
        else out += live ? "<div class=\"chat leftside\">" : "<div class=\"chat leftside delete\">";
        out += "<p class=\"chat-date\">";
        out += local(row.createTime);
        out += "</p><ul class=\"chat-main\"><li class=\"chat-face\"><img src=\"";
        if (row.des == 0) out += own + "\" width=\"40\" height=\"40\"></li><li><p class=\"chat-name\"></p>";
        else if (row.des == 1) out += face + "\" width=\"40\" height=\"40\"></li><li><p class=\"chat-name\"></p>";
        else out += face + "\" width=\"40\" height=\"40\"></li><li><p class=\"chat-name\">" + nick + "</p>";
        out += "<div class=\"chat-box\"><p class=\"chat-cxt\">";
        escapeInto(out, row.message);
        out += row.des == 0 ? "</p><img class=\"icon-tir\" src=\"images/icon-tri1.png\">"
                            : "</p><img class=\"icon-tir\" src=\"images/icon-tri3.png\">";
        out += "</div></li></ul></div>";
    }
    out += "</div></body></html>";
    return out;
}

std::string plainSms(const std::vector<SmsMessageRow>& rows, const std::string& head) {
    std::string out;
    out.reserve(head.size() + rows.size() * 250);
    out += head;
    out += "<div class=\"sender-wrapper\"><p>From：<span class=\"sender\">";
    escapeInto(out, rows.front().id);
    out += "</span></p></div><div class=\"title\"><span>短信内容</span><div class=\"devider\"></div></div>";
    for (const SmsMessageRow& row : rows) {
        out += row.isFromMe ? "<ul class=\"msg-mine\">" : "<ul class=\"msg-sender\">";
        out += "<li><p class=\"time\">";
        escapeInto(out, row.date);
        out += "</p>";
        out += row.obtainWay == 2 ? "<p class=\"cxt delete\">" : "<p class=\"cxt\">";
        escapeInto(out, row.content);
        out += "</p></li><div class=\"clear\"></div> </ul>";
    }
    out += "</div></body></html>";
    return out;
}

std::string plainQq(const std::vector<MqqChatMessage>& rows, const std::string& head) {
    std::string out;
    out.reserve(head.size() + rows.size() * 400);
    out += head;
    for (const MqqChatMessage& row : rows) {
        const bool own = row.flag == 0;
        out += own ? "<div class=\"chat rightside\">" : "<div class=\"chat leftside\">";
        out += "<p class=\"chat-date\">";
        out += local(static_cast<int64_t>(std::fabs(row.time)));
        out += "</p><ul class=\"chat-main\"><li class=\"chat-face\"><img src=\"images/faces05.png\" width=\"40\" "
               "height=\"40\"></li><li><p class=\"chat-name\">";
        if (!own) {
            escapeInto(out, row.remark);
            out += "(";
            escapeInto(out, row.nick);
            out += ")";
        }
        out += "</p><div class=\"chat-box\"><p class=\"chat-cxt\">";
        escapeInto(out, row.content);
        out += "</p><img class=\"icon-tir\" src=\"images/icon-tri1.png\"></div></li></ul></div>";
    }
    out += "</div></body></html>";
    return out;
}

void report(const char* what, size_t bytes, double writerMs, double plainMs) {
    std::printf("%-34s %9.2f MB  writer %8.2f ms (%7.1f MB/s)  plain %8.2f ms  ratio %.2f\n", what, bytes / 1e6, writerMs,
                bytes / 1e3 / writerMs, plainMs, writerMs / plainMs);
}

} // namespace

int main(int argc, char** argv) {
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 7;
    std::mt19937 random(25);

    // WeChat: 2000 text messages of a one-to-one chat, both sides, some recovered.
    WchatFriendRow friendRow;
    friendRow.usrName = "wxid_bench";
    friendRow.nickName = "李雷";
    friendRow.headImgUrl = "http://wx.qlogo.cn/mmhead/abc/132";
    std::vector<WchatChatRow> chats;
    for (int i = 0; i < 2000; ++i) {
        WchatChatRow row;
        row.obtainWay = random() % 5 == 0 ? 2 : 1;
        row.mesLocalId = i + 1;
        row.createTime = 1400000000 + 37LL * i;
        row.message = message(random);
        row.type = 1;
        row.des = static_cast<int32_t>(random() % 3);
        chats.push_back(row);
    }
    WchatPageContext context;
    // No avatar downloaded: the default faces.
    QByteArray page;
    const double wchatMs = bestMs(runs, [&] {
        page = WchatPageWriter::renderFriendPage(friendRow, chats, context, WchatPageTarget::InApp);
    });
    std::string plain;
    const double wchatPlainMs = bestMs(runs, [&] {
        plain = plainWchat(chats, WchatPageWriter::chatPageHead(false).toStdString(), "images/faces05.png",
                           "images/faces05.png", "李雷");
    });
    if (plain != page.toStdString()) std::printf("WeChat: the plain builder's bytes differ!\n");
    report("WeChat friend page, 2000 messages", page.size(), wchatMs, wchatPlainMs);

    // SMS: one conversation of 50 000 messages.
    std::vector<SmsMessageRow> sms;
    for (int i = 0; i < 50000; ++i) {
        SmsMessageRow row;
        row.handleId = 1;
        row.id = "+8613800138000";
        row.obtainWay = random() % 5 == 0 ? 2 : 1;
        row.content = message(random);
        row.date = "2017-07-14 10:40:00";
        row.isFromMe = random() % 2 == 0;
        sms.push_back(row);
    }
    const double smsMs = bestMs(runs, [&] { page = SmsPageWriter::renderPage(sms, SmsPageTarget::Export); });
    const double smsPlainMs = bestMs(runs, [&] { plain = plainSms(sms, SmsPageWriter::smsPageHead(SmsPageTarget::Export).toStdString()); });
    if (plain != page.toStdString()) std::printf("SMS: the plain builder's bytes differ!\n");
    report("SMS page, 50000 messages", page.size(), smsMs, smsPlainMs);

    // QQ: 10 000 rows in a real QQ.db table, read and rendered.
    testkit::TempDir dir;
    {
        testkit::SqliteFixture db(dir.file("QQ.db"));
        db.exec("CREATE TABLE tb_c2cMsg_10001 (uin TEXT, time REAL, type INTEGER, flag INTEGER, content TEXT)");
        db.exec("BEGIN");
        for (int i = 0; i < 10000; ++i)
            db.insert("tb_c2cMsg_10001", {"uin", "time", "type", "flag", "content"},
                      {"10001", 1400000000.0 + 41 * i, 0, static_cast<int>(random() % 2), message(random)});
        db.exec("COMMIT");
    }
    tarvo::common::Incident incident;
    void* qq = tarvo::sqlite::baseapi::SqliteAssistant::openDatabaseReadOnly(dir.file("QQ.db"), incident);
    MqqfriendDetail qqFriend;
    qqFriend.uin = 10001;
    qqFriend.nick = "小明";
    qqFriend.remark = "同桌";
    std::vector<MqqChatMessage> rows;
    // Every page of the chat, oldest first.
    const double readMs = bestMs(runs, [&] {
        rows.clear();
        MqqChatReader chat = MqqChatReader::c2c(qq, 10001, qqFriend);
        for (std::size_t k = 0; k < chat.pages(); ++k) {
            const MqqChatPage page = k == 0 ? chat.oldest() : chat.newer();
            rows.insert(rows.end(), page.messages.begin(), page.messages.end());
        }
    });
    const double rawReadMs = bestMs(runs, [&] {
        sqlite3_stmt* statement = nullptr;
        sqlite3_prepare_v2(static_cast<sqlite3*>(qq), MqqChatReader::c2cStatement(10001).c_str(), -1, &statement, nullptr);
        size_t bytes = 0;
        while (sqlite3_step(statement) == SQLITE_ROW) bytes += static_cast<size_t>(sqlite3_column_bytes(statement, 4));
        sqlite3_finalize(statement);
        if (bytes == 0) std::printf("no rows\n");
    });
    std::printf("%-34s %9zu rows writer %8.2f ms  SQLite stepping %8.2f ms  ratio %.2f\n", "QQ chat read, 10000 rows",
                rows.size(), readMs, rawReadMs, readMs / rawReadMs);
    const double qqMs = bestMs(runs, [&] { page = MqqPageWriter::renderC2CPage(rows, MqqPageTarget::InApp); });
    const double qqPlainMs = bestMs(runs, [&] { plain = plainQq(rows, WchatPageWriter::chatPageHead(false).toStdString()); });
    if (plain != page.toStdString()) std::printf("QQ: the plain builder's bytes differ!\n");
    report("QQ chat page, 10000 rows", page.size(), qqMs, qqPlainMs);
    tarvo::sqlite::baseapi::SqliteAssistant::closeDatabase(qq);
    return 0;
}
