#include "pages/ContactsPageWriter.h"

#include "scan/ContactRules.h"
#include "pages/HtmlBuilder.h"

#include <QStringList>

QString ContactsPageWriter::nameText(const ContactRecord& contact) {
    QString name = QString::fromStdString(ContactRules::shownName(contact));
    if (!contact.displayName.empty())
        name += QStringLiteral("（") + QString::fromStdString(contact.displayName) + QStringLiteral("）");
    return name;
}

QString ContactsPageWriter::markedEarlier(const QString& value) {
    return value + QStringLiteral("（已删除）");
}

QString ContactsPageWriter::detailName(const ContactRecord& contact) {
    QString name = nameText(contact);
    if (contact.earlierNames.empty()) return name;
    QStringList earlier;
    for (const std::string& other : contact.earlierNames) earlier << QString::fromStdString(other);
    return name + QStringLiteral(" 曾用名：") + markedEarlier(earlier.join(QStringLiteral("、")));
}

QString ContactsPageWriter::phonesText(const ContactRecord& contact) {
    QString text;
    for (const std::string& phone : contact.phones) text += QString::fromStdString(phone) + QLatin1Char(' ');
    for (const std::string& phone : contact.earlierPhones)
        text += markedEarlier(QString::fromStdString(phone)) + QLatin1Char(' ');
    return text;
}

QString ContactsPageWriter::emailText(const ContactRecord& contact) {
    QStringList addresses;
    if (!contact.email.empty()) addresses << QString::fromStdString(contact.email);
    for (const QString& address : QString::fromStdString(contact.earlierEmail).split(QLatin1Char(' '), Qt::SkipEmptyParts))
        addresses << markedEarlier(address);
    return addresses.join(QLatin1Char(' '));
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
        // What a live person's earlier versions add is marked deleted in red, as a deleted
        // contact is.
        const char* const earlier = "<span class=\"delete\" style=\"color: rgb(220, 0, 0)\">";
        out.text(nameText(contact));
        if (!contact.earlierNames.empty()) {
            QStringList names;
            for (const std::string& name : contact.earlierNames) names << QString::fromStdString(name);
            out.raw(" ").raw(earlier).text(QStringLiteral("曾用名：") + markedEarlier(names.join(QStringLiteral("、"))))
                .raw("</span>");
        }
        out.raw("</td><td>");
        for (const std::string& phone : contact.phones) out.text(phone).raw(" ");
        for (const std::string& phone : contact.earlierPhones)
            out.raw(earlier).text(markedEarlier(QString::fromStdString(phone))).raw("</span> ");
        out.raw("</td><td>").text(contact.email);
        bool first = contact.email.empty();
        for (const QString& address :
             QString::fromStdString(contact.earlierEmail).split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
            out.raw(first ? "" : " ").raw(earlier).text(markedEarlier(address)).raw("</span>");
            first = false;
        }
        out.raw("</td></tr>");
    }
    out.raw("</table></body></html>");
    return out.take();
}

PageExportResult ContactsPageWriter::exportContacts(const std::vector<ContactRecord>& contacts, const QString& dir) {
    return PageFiles::exportPage(dir, QStringLiteral("联系人.html"), renderPage(contacts));
}
