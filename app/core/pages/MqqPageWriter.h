#pragma once
// The QQ chat page ("temp/mqq.html"): the shared chat page head, one block per message, the
// account's own messages on the right.

#include "pages/HtmlBuilder.h"
#include "pages/PageLine.h"
#include "scan/MqqChatReader.h"

#include <QByteArray>
#include <QString>

#include <vector>

// The page a chat is written for: the in-app page cuts a very long message (LongText; the
// program has no QQ export, so its note says only the first part is shown), a page written
// whole (the developers' page tool) keeps every text.
enum class MqqPageTarget { InApp, Whole };

class MqqPageWriter {
public:
    // A one-to-one message: the other side's name is "remark(nick)", or the nick alone.
    static void writeC2CMessageHtml(const MqqChatMessage& message, HtmlBuilder& out, MqqPageTarget target);
    // A group message: the name is the sender's nick on both sides.
    static void writeTroopMessageHtml(const MqqChatMessage& message, HtmlBuilder& out, MqqPageTarget target);

    static QByteArray renderC2CPage(const std::vector<MqqChatMessage>& messages, MqqPageTarget target);
    static QByteArray renderTroopPage(const std::vector<MqqChatMessage>& messages, MqqPageTarget target);

    // The in-app page of one page of a chat (MqqChatReader): its messages oldest first, and
    // an anchor kEndAnchor after them, so that the view can open the page at its newest
    // message. A chat of more than one page gets the page line (PageLine) above and below its
    // messages, with links "qqpage:oldest", "qqpage:older", "qqpage:newer" and "qqpage:newest"
    // to the pages beside it and at its ends.
    static QByteArray renderC2CPage(const MqqChatPage& page);
    static QByteArray renderTroopPage(const MqqChatPage& page);
    static constexpr const char* kEndAnchor = "pageend";
    // The page a link of an in-app page asks for; false for any other link.
    static bool pageStepOfLink(const QString& link, PageLine::Step& step);

    // The message time made non-negative, in whole seconds, in local time "%Y-%m-%d %H:%M:%S"
    // (empty when it is no time at all).
    static QString dateText(double time);

    MqqPageWriter() = delete;
};
