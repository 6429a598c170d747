#include "NativeSmsMessageSeekEventHandler.h"

#include "Incident.h"
#include "FieldValue.h"
#include "Record.h"
#include "SmsTargetDbDao.h"

using tarvo::sqlite::isms::SmsMessage;

NativeSmsMessageSeekEventHandler::NativeSmsMessageSeekEventHandler(
    void* targetDb, const std::set<unsigned long long>& undeletedMessagesIndex, tarvo::common::Logger* logger)
    : targetDb(targetDb), undeletedMessagesIndex(undeletedMessagesIndex), logger(logger) {}

NativeSmsMessageSeekEventHandler::~NativeSmsMessageSeekEventHandler() = default;

unsigned long long NativeSmsMessageSeekEventHandler::messageKey(const SmsMessage& message) {
    unsigned long long date = message.isValid(SmsMessage::FIELD_DATE) ? static_cast<unsigned int>(message.getDate()) : 0;
    unsigned long long dateRead =
        message.isValid(SmsMessage::FIELD_DATE_READ) ? static_cast<unsigned int>(message.getDateRead()) : 0;
    return (date << 32) | dateRead;
}

void NativeSmsMessageSeekEventHandler::beforeSeekPage(unsigned int) { pageBuffer.clear(); }

void NativeSmsMessageSeekEventHandler::afterSeekPage(unsigned int pageNumber) {
    if (pageBuffer.empty()) return;
    tarvo::common::Incident incident;
    tarvo::sqlite::isms::SmsTargetDbDao::insertSmsMessages(targetDb, pageBuffer, incident);
    if (!incident.succeeded() && logger) {
        logger->writeln("src/NativeSmsMessageSeekEventHandler", "afterSeekPage", __LINE__,
                        "carved messages of page " + std::to_string(pageNumber) +
                            " not written: " + incident.getMessage());
    }
    pageBuffer.clear();
}

unsigned long long NativeSmsMessageSeekEventHandler::recordKey(const tarvo::sqlite::Record& record) {
    auto seconds = [&record](const char* name) -> unsigned long long {
        std::shared_ptr<tarvo::sqlite::FieldValue> value = record.getFieldValueByFieldName(name);
        if (!value || !value->isInteger()) return 0;
        return static_cast<unsigned int>(static_cast<int>(SmsMessage::toAppleSeconds(value->getIntegerValue())));
    };
    return (seconds("date") << 32) | seconds("date_read");
}

int NativeSmsMessageSeekEventHandler::seekedRecord(std::shared_ptr<tarvo::sqlite::Record>& record) {
    // Most carved records are copies of live messages: those are known by their key before
    // the record is translated at all.
    if (undeletedMessagesIndex.count(recordKey(*record))) return 0;
    std::shared_ptr<SmsMessage> message = SmsMessage::translate(*record);
    if (undeletedMessagesIndex.count(messageKey(*message))) return 0;
    pageBuffer.push_back(message);
    return 1;
}
