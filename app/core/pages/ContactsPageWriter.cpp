#include "pages/ContactsPageWriter.h"

#include "scan/ContactRules.h"
#include "pages/HtmlBuilder.h"

QString ContactsPageWriter::nameText(const ContactRecord& contact) {
    QString name = QString::fromStdString(ContactRules::shownName(contact));
    if (!contact.displayName.empty())
        name += QStringLiteral("（") + QString::fromStdString(contact.displayName) + QStringLiteral("）");
    return name;
}

QByteArray ContactsPageWriter::pageHead() {
    QByteArray head("<!DOCTYPE html><html lang=\"en\"><head><meta charset=\"utf-8\">"
                    "<meta http-equiv=\"X-UA-Compatible\" content=\"IE=edge\">");
    head.append(24, ' ');
    head.append("<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\"><title>联系人</title>"
                "</head><body>");
    return head;
}

QByteArray ContactsPageWriter::renderPage(const std::vector<ContactRecord>& contacts) {
    HtmlBuilder out;
    out.reserve(512 + static_cast<int>(contacts.size()) * 120);
    out.raw(pageHead()).raw("<table border=\"1\"><tr><td>姓名</td><td>电话号码</td><td>邮箱</td></tr>");
    for (const ContactRecord& contact : contacts) {
        // The page links no style sheet, so the mark carries its colour itself.
        out.raw(contact.deletedStatus == 1 ? "<tr><td>" : "<tr class=\"delete\" style=\"color: rgb(220, 0, 0)\"><td>");
        out.text(nameText(contact)).raw("</td><td>");
        for (const std::string& phone : contact.phones) out.text(phone).raw(" ");
        out.raw("</td><td>").text(contact.email).raw("</td></tr>");
    }
    out.raw("</table></body></html>");
    return out.take();
}

PageExportResult ContactsPageWriter::exportContacts(const std::vector<ContactRecord>& contacts, const QString& dir) {
    return PageFiles::exportPage(dir, QStringLiteral("联系人.html"), renderPage(contacts));
}
