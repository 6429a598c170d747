#include "SmsPageWriter.h"

#include "HtmlBuilder.h"
#include "PageHead.h"
#include "SafeText.h"

#include <cstring>

namespace {

// Every line feed as CR LF, as a text-mode write on Windows turns it out.
QByteArray withCrLf(QByteArray page) {
    if (!std::memchr(page.constData(), '\n', static_cast<size_t>(page.size()))) return page;
    QByteArray out;
    out.reserve(page.size() + page.size() / 16);
    const char* p = page.constData();
    const char* end = p + page.size();
    while (p != end) {
        const char* lf = static_cast<const char*>(std::memchr(p, '\n', static_cast<size_t>(end - p)));
        if (!lf) {
            out.append(p, static_cast<int>(end - p));
            break;
        }
        out.append(p, static_cast<int>(lf - p)).append("\r\n");
        p = lf + 1;
    }
    return out;
}

} // namespace

QByteArray SmsPageWriter::smsPageHead(SmsPageTarget target) {
    static const QByteArray inApp = PageHead::build("css/stylesms.css", 16);
    static const QByteArray exported = PageHead::build("css/stylesms.css", 12);
    return target == SmsPageTarget::InApp ? inApp : exported;
}

QByteArray SmsPageWriter::renderPage(const std::vector<SmsMessageRow>& messages, SmsPageTarget target) {
    if (messages.empty()) return QByteArray();
    HtmlBuilder out;
    out.reserve(1024 + static_cast<int>(messages.size()) * 200);
    out.raw(smsPageHead(target));
    out.raw("<div class=\"sender-wrapper\"><p>From：<span class=\"sender\">").text(messages.front().id);
    out.raw("</span></p></div><div class=\"title\"><span>短信内容</span><div class=\"devider\"></div></div>");
    for (const SmsMessageRow& message : messages) {
        const bool recovered = message.obtainWay == 2;
        out.raw(message.isFromMe ? "<ul class=\"msg-mine\">" : "<ul class=\"msg-sender\">");
        out.raw("<li><p class=\"time\">").text(message.date).raw("</p>");
        out.raw(recovered ? "<p class=\"cxt delete\">" : "<p class=\"cxt\">").text(message.content);
        out.raw("</p></li><div class=\"clear\"></div> </ul>");
    }
    out.raw("</div></body></html>");
    return withCrLf(out.take());
}

QString SmsPageWriter::pageName(const std::vector<SmsMessageRow>& messages, int32_t handleId) {
    const QString unknown = QStringLiteral("未知联系人") + QString::number(handleId);
    QString preferred = unknown;
    if (!messages.empty()) {
        if (!messages.front().contactName.empty())
            preferred = QString::fromStdString(messages.front().contactName);
        else if (!messages.front().id.empty())
            preferred = QString::fromStdString(messages.front().id);
    }
    return SafeText::firstFileName({preferred, unknown});
}

PageExportResult SmsPageWriter::exportTextmsg(int32_t handleId, const std::vector<SmsMessageRow>& messages,
                                              const QString& dir, PageNameRegistry* names) {
    PageExportResult result;
    if (messages.empty()) return result;
    QString name = pageName(messages, handleId);
    if (names) name = names->claim(name, QString::number(handleId));
    result.path = dir + QLatin1Char('/') + name + QLatin1String(".html");
    result.written = PageFiles::writePage(result.path, renderPage(messages, SmsPageTarget::Export));
    return result;
}
