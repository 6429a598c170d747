#include "pages/SmsPageWriter.h"

#include "pages/HtmlBuilder.h"
#include "pages/LongText.h"
#include "pages/PageHead.h"
#include "pages/PageLine.h"
#include "pages/SafeText.h"

#include <algorithm>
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

namespace {

const char* const PART_SCHEME = "smspage:";

// The line that places a part among the conversation's parts (part 0 the newest), with links
// "smspage:N" to its neighbours and to the conversation's ends.
void partLine(HtmlBuilder& out, std::size_t part, std::size_t parts, std::size_t messages) {
    const auto href = [part, parts](PageLine::Step step) {
        std::size_t to = 0;
        switch (step) {
        case PageLine::Step::Oldest: to = parts - 1; break;
        case PageLine::Step::Older: to = part + 1; break;
        case PageLine::Step::Newer: to = part - 1; break;
        case PageLine::Step::Newest: to = 0; break;
        }
        return QByteArray(PART_SCHEME) + QByteArray::number(static_cast<qulonglong>(to));
    };
    PageLine::write(out, PageLine::fromNewest(part, parts, messages), href, PageLine::Items::Sms);
}

// The page of messages[first, last) with the head of `target`; with `parts` above 1 the part
// line above and below them.
QByteArray render(const std::vector<SmsMessageRow>& messages, std::size_t first, std::size_t last,
                  SmsPageTarget target, std::size_t part, std::size_t parts) {
    HtmlBuilder out;
    out.reserve(1024 + static_cast<int>(last - first) * 200);
    out.raw(SmsPageWriter::smsPageHead(target));
    out.raw("<div class=\"sender-wrapper\"><p>From：<span class=\"sender\">").text(messages.front().id);
    out.raw("</span></p></div><div class=\"title\"><span>短信内容</span><div class=\"devider\"></div></div>");
    if (parts > 1) partLine(out, part, parts, messages.size());
    for (std::size_t i = first; i < last; ++i) {
        const SmsMessageRow& message = messages[i];
        const bool recovered = message.obtainWay == 2;
        out.raw(message.isFromMe ? "<ul class=\"msg-mine\">" : "<ul class=\"msg-sender\">");
        out.raw("<li><p class=\"time\">");
        // A date lost with a cut is unknown, and says so.
        if (message.date.empty())
            out.raw(QStringLiteral("时间未知"));
        else
            out.text(message.date);
        out.raw("</p>");
        out.raw(recovered ? "<p class=\"cxt delete\">" : "<p class=\"cxt\">");
        // The in-app page cuts a very long text (its layout would freeze the view); the exported
        // page keeps it whole.
        LongText::write(out, message.content, target == SmsPageTarget::InApp ? LongText::kInAppChars : 0,
                        LongText::Note::SeeExport);
        out.raw("</p></li><div class=\"clear\"></div> </ul>");
    }
    if (parts > 1) partLine(out, part, parts, messages.size());
    out.raw("</div></body></html>");
    return withCrLf(out.take());
}

} // namespace

QByteArray SmsPageWriter::renderPage(const std::vector<SmsMessageRow>& messages, SmsPageTarget target) {
    if (messages.empty()) return QByteArray();
    return render(messages, 0, messages.size(), target, 0, 1);
}

std::size_t SmsPageWriter::partCount(std::size_t messages) {
    return messages == 0 ? 0 : (messages + kPartMessages - 1) / kPartMessages;
}

QByteArray SmsPageWriter::renderInAppPart(const std::vector<SmsMessageRow>& messages, std::size_t part) {
    if (messages.empty()) return QByteArray();
    const std::size_t parts = partCount(messages.size());
    part = std::min(part, parts - 1);
    const std::size_t first = part * kPartMessages;
    const std::size_t last = std::min(messages.size(), first + kPartMessages);
    return render(messages, first, last, SmsPageTarget::InApp, part, parts);
}

bool SmsPageWriter::partOfLink(const QString& link, std::size_t& part) {
    if (!link.startsWith(QLatin1String(PART_SCHEME))) return false;
    bool ok = false;
    const qulonglong number = link.mid(static_cast<int>(std::strlen(PART_SCHEME))).toULongLong(&ok);
    if (!ok) return false;
    part = static_cast<std::size_t>(number);
    return true;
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
    return PageFiles::exportPage(dir, name + QLatin1String(".html"), renderPage(messages, SmsPageTarget::Export));
}
