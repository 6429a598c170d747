#include "FakeViewHost.h"

#include <valtrix/base/Incident.h>
#include <valtrix/sql/SqliteAssistant.h>

#include <algorithm>
#include <stdexcept>

using tarvo::sqlite::baseapi::SqliteAssistant;

void RecordingPrompts::notice(QWidget* parent, int tipType, const QString& message) {
    notices.push_back({parent, tipType, message});
}

QString RecordingPrompts::chooseFolder(QWidget* parent, const QString& caption, const QString& startDir) {
    folderQuestions.push_back({parent, caption, startDir});
    return folderAnswer;
}

FakeViewHost::FakeViewHost() {
    resize(900, 530);
}

FakeViewHost::~FakeViewHost() {
    // The pages go first: they may still hold the host's lists.
    for (QObject* child : children()) delete child;
}

void FakeViewHost::addConversation(int handleId, std::vector<SmsMessageRow> messages) {
    if (std::find(smsHandleIds.begin(), smsHandleIds.end(), handleId) == smsHandleIds.end())
        smsHandleIds.push_back(handleId);
    smsHandleCounts[handleId] = static_cast<int>(std::count_if(
        messages.begin(), messages.end(), [](const SmsMessageRow& row) { return row.obtainWay != 1; }));
    smsConversations[handleId] = std::move(messages);
}

QString FakeViewHost::qqKey(const QString& number) {
    return QStringLiteral("Documents/contents/") + number + QStringLiteral("/QQ.db");
}

QString FakeViewHost::addQqAccount(const QString& number, const std::string& databasePath) {
    tarvo::common::Incident incident;
    void* db = SqliteAssistant::openDatabaseReadOnly(databasePath, incident);
    if (!db) throw std::runtime_error("cannot open " + databasePath + ": " + incident.getMessage());
    const QString key = qqKey(number);
    mqqAccounts[key] = SqliteConnection(db);
    return key;
}

SmsMessageRow smsRow(int handleId, const std::string& address, const std::string& contactName, const std::string& date,
                     const std::string& content, int obtainWay, bool fromMe) {
    SmsMessageRow row;
    row.handleId = handleId;
    row.id = address;
    row.contactName = contactName;
    row.date = date;
    row.content = content;
    row.obtainWay = static_cast<uint8_t>(obtainWay);
    row.isFromMe = fromMe;
    return row;
}

ContactRecord contactRow(const std::string& last, const std::string& first, const std::string& display,
                         std::vector<std::string> phones, const std::string& email, int16_t status) {
    ContactRecord record;
    record.lastName = last;
    record.firstName = first;
    record.displayName = display;
    record.phones = std::move(phones);
    record.email = email;
    record.deletedStatus = status;
    return record;
}
