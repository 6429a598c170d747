#pragma once
// The page of one SMS conversation, in-app ("temp/sms.html") and exported: the sender line,
// then the messages newest first, recovered ones marked "delete". Written with CR LF line
// ends, as the pages have always been. The in-app page cuts a text longer than
// LongText::kInAppChars with a note pointing to the export (see LongText); an exported page
// holds every text whole.

#include "pages/PageFiles.h"
#include "pages/PageNameRegistry.h"
#include "scan/ScanRecords.h"

#include <QByteArray>
#include <QString>

#include <vector>

enum class SmsPageTarget { InApp, Export };

class SmsPageWriter {
public:
    // Thirteen elements separated by 16 blanks in-app, 12 on an exported page.
    static QByteArray smsPageHead(SmsPageTarget target);
    // The page of a conversation's messages (newest first, as the read-back holds them);
    // empty when there is none. An exported page holds every message.
    static QByteArray renderPage(const std::vector<SmsMessageRow>& messages, SmsPageTarget target);

    // The in-app page shows a long conversation a part at a time, so that the view opens it at
    // once whatever its length: part `part` (from 0) holds its messages from
    // part x kPartMessages on, at most kPartMessages of them (part 0 the newest). A
    // conversation of more than one part gets the page line (PageLine) above and below its
    // messages, with links "smspage:N" to the older and the newer part and to both ends. A
    // part past the last gives the last.
    static constexpr std::size_t kPartMessages = 1000;
    static std::size_t partCount(std::size_t messages);
    static QByteArray renderInAppPart(const std::vector<SmsMessageRow>& messages, std::size_t part);
    // The part a link of an in-app page names; false for any other link.
    static bool partOfLink(const QString& link, std::size_t& part);
    // The exported page's name without ".html": the contact's name, else the address, else
    // "未知联系人" and the handle id, cleaned for a file name.
    static QString pageName(const std::vector<SmsMessageRow>& messages, int32_t handleId);
    // Writes the exported page into `dir`; nothing when the conversation has no message.
    static PageExportResult exportTextmsg(int32_t handleId, const std::vector<SmsMessageRow>& messages,
                                          const QString& dir, PageNameRegistry* names = nullptr);

    SmsPageWriter() = delete;
};
