#pragma once
// The contacts page "联系人.html": one table row per contact, contacts not live (deleted, or
// of unknown status) marked "delete" and shown in red.

#include "pages/PageFiles.h"
#include "scan/ScanRecords.h"

#include <QByteArray>
#include <QString>

#include <vector>

class ContactsPageWriter {
public:
    // Family name, given name, and the display name in full-width parentheses when there is one.
    static QString nameText(const ContactRecord& contact);
    // A value of a live person's earlier (deleted) version followed by the mark that says so.
    static QString markedEarlier(const QString& value);
    // The detail texts of a contact: the name with the earlier names, and every number and
    // address, those of the earlier versions marked; each number followed by a blank.
    static QString detailName(const ContactRecord& contact);
    static QString phonesText(const ContactRecord& contact);
    static QString emailText(const ContactRecord& contact);
    static QByteArray pageHead();
    // The page of `contacts` in the given order.
    static QByteArray renderPage(const std::vector<ContactRecord>& contacts);
    // Writes `dir` + "/联系人.html", replacing an earlier one.
    static PageExportResult exportContacts(const std::vector<ContactRecord>& contacts, const QString& dir);

    ContactsPageWriter() = delete;
};
