#include "pages/MqqPageWriter.h"

#include "pages/LongText.h"
#include "pages/PageLine.h"
#include "pages/SafeText.h"
#include "pages/WchatPageWriter.h"

#include <cmath>

namespace {

enum class Naming { C2C, Troop };

void writeMessage(const MqqChatMessage& message, HtmlBuilder& out, Naming naming, MqqPageTarget target) {
    // Any flag but 0 is the other side's: every block opens and closes in step.
    const bool own = message.flag == 0;
    out.raw(own ? "<div class=\"chat rightside\">" : "<div class=\"chat leftside\">");
    out.raw("<p class=\"chat-date\">").raw(MqqPageWriter::dateText(message.time)).raw("</p>");
    out.raw("<ul class=\"chat-main\"><li class=\"chat-face\"><img src=\"images/faces05.png\" srcset=\"images/faces05@2x.png 2x\" width=\"40\" height=\"40\"></li>");
    out.raw("<li><p class=\"chat-name\">");
    if (naming == Naming::Troop) {
        out.text(message.nick);
    } else if (!own) {
        if (message.remark.empty())
            out.text(message.nick);
        else
            out.text(message.remark).raw("(").text(message.nick).raw(")");
    }
    out.raw("</p><div class=\"chat-box\"><p class=\"chat-cxt\">");
    LongText::write(out, message.content, target == MqqPageTarget::InApp ? LongText::kInAppChars : 0,
                    LongText::Note::FirstPartOnly);
    // The bubble's arrow points at its speaker, as on the WeChat pages.
    out.raw(own ? "</p><img class=\"icon-tir\" src=\"images/icon-tri1.png\" srcset=\"images/icon-tri1@2x.png 2x\"></div></li></ul></div>"
                : "</p><img class=\"icon-tir\" src=\"images/icon-tri3.png\" srcset=\"images/icon-tri3@2x.png 2x\"></div></li></ul></div>");
}

const char* const LINK_SCHEME = "qqpage:";

// The line that places a page among the chat's pages (the reader counts them from the newest),
// with links to its neighbours and ends.
void pageLine(HtmlBuilder& out, const MqqChatPage& page) {
    PageLine::write(out, PageLine::fromNewest(page.page, page.pages, page.total), PageLine::namedSteps(LINK_SCHEME),
                    PageLine::Items::Messages);
}

// The page of `messages`; with `place`, an in-app page of a chat's page: the page line above and
// below the messages when the chat has more than one page, and the end anchor.
QByteArray renderPage(const std::vector<MqqChatMessage>& messages, Naming naming, MqqPageTarget target,
                      const MqqChatPage* place = nullptr) {
    HtmlBuilder out;
    out.reserve(1024 + static_cast<int>(messages.size()) * 400);
    out.raw(WchatPageWriter::chatPageHead(false));
    const bool paged = place && place->pages > 1;
    if (paged) pageLine(out, *place);
    for (const MqqChatMessage& message : messages) writeMessage(message, out, naming, target);
    if (paged) pageLine(out, *place);
    if (place) out.raw("<a id=\"").raw(MqqPageWriter::kEndAnchor).raw("\"></a>");
    out.raw("</div></body></html>");
    return out.take();
}

} // namespace

QString MqqPageWriter::dateText(double time) {
    const double seconds = std::fabs(time);
    if (!(seconds < 9.0e15)) return QString();  // NaN, infinity, or beyond any calendar
    return SafeText::localDateText(static_cast<int64_t>(seconds));
}

void MqqPageWriter::writeC2CMessageHtml(const MqqChatMessage& message, HtmlBuilder& out, MqqPageTarget target) {
    writeMessage(message, out, Naming::C2C, target);
}

void MqqPageWriter::writeTroopMessageHtml(const MqqChatMessage& message, HtmlBuilder& out, MqqPageTarget target) {
    writeMessage(message, out, Naming::Troop, target);
}

QByteArray MqqPageWriter::renderC2CPage(const std::vector<MqqChatMessage>& messages, MqqPageTarget target) {
    return renderPage(messages, Naming::C2C, target);
}

QByteArray MqqPageWriter::renderTroopPage(const std::vector<MqqChatMessage>& messages, MqqPageTarget target) {
    return renderPage(messages, Naming::Troop, target);
}

QByteArray MqqPageWriter::renderC2CPage(const MqqChatPage& page) {
    return renderPage(page.messages, Naming::C2C, MqqPageTarget::InApp, &page);
}

QByteArray MqqPageWriter::renderTroopPage(const MqqChatPage& page) {
    return renderPage(page.messages, Naming::Troop, MqqPageTarget::InApp, &page);
}

bool MqqPageWriter::pageStepOfLink(const QString& link, PageLine::Step& step) {
    return PageLine::stepOfLink(link, LINK_SCHEME, step);
}
