#pragma once
// The page of one SMS conversation, in-app ("temp/sms.html") and exported: the sender line,
// then the messages newest first, recovered ones marked "delete". Written with CR LF line
// ends, as the pages have always been.

#include "PageFiles.h"
#include "PageNameRegistry.h"
#include "ScanRecords.h"

#include <QByteArray>
#include <QString>

#include <vector>

enum class SmsPageTarget { InApp, Export };

class SmsPageWriter {
public:
    // Thirteen elements separated by 16 blanks in-app, 12 on an exported page.
    static QByteArray smsPageHead(SmsPageTarget target);
    // The page of a conversation's messages (newest first, as the read-back holds them);
    // empty when there is none.
    static QByteArray renderPage(const std::vector<SmsMessageRow>& messages, SmsPageTarget target);
    // The exported page's name without ".html": the contact's name, else the address, else
    // "未知联系人" and the handle id, cleaned for a file name.
    static QString pageName(const std::vector<SmsMessageRow>& messages, int32_t handleId);
    // Writes the exported page into `dir`; nothing when the conversation has no message.
    static PageExportResult exportTextmsg(int32_t handleId, const std::vector<SmsMessageRow>& messages,
                                          const QString& dir, PageNameRegistry* names = nullptr);

    SmsPageWriter() = delete;
};
