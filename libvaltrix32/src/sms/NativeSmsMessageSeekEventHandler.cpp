#include "sms/NativeSmsMessageSeekEventHandler.h"

#include <algorithm>

#include <valtrix/base/Incident.h>
#include <valtrix/format/FieldValue.h>
#include <valtrix/format/Record.h>
#include <valtrix/sms/SmsTargetDbDao.h>

using tarvo::sqlite::isms::SmsMessage;

NativeSmsMessageSeekEventHandler::NativeSmsMessageSeekEventHandler(
    void* targetDb, const std::vector<unsigned long long>& undeletedMessagesIndex, tarvo::common::Logger* logger,
    const tarvo::sqlite::isms::CarvedMessageRules* rules)
    : targetDb(targetDb),
      undeletedMessagesIndex(undeletedMessagesIndex),
      rules(rules),
      refused(tarvo::sqlite::isms::CarvedMessageRules::StaleCopy + 1, 0),
      logger(logger) {}

NativeSmsMessageSeekEventHandler::~NativeSmsMessageSeekEventHandler() = default;

namespace {

template <typename Message>
unsigned long long keyOf(const Message& message) {
    unsigned long long date = message.isValid(SmsMessage::FIELD_DATE) ? static_cast<unsigned int>(message.getDate()) : 0;
    unsigned long long dateRead =
        message.isValid(SmsMessage::FIELD_DATE_READ) ? static_cast<unsigned int>(message.getDateRead()) : 0;
    return (date << 32) | dateRead;
}

} // namespace

unsigned long long NativeSmsMessageSeekEventHandler::messageKey(const SmsMessage& message) { return keyOf(message); }

unsigned long long NativeSmsMessageSeekEventHandler::messageKey(const tarvo::sqlite::isms::LiveSmsMessage& message) {
    return keyOf(message);
}

void NativeSmsMessageSeekEventHandler::beforeSeekPage(unsigned int) {}

void NativeSmsMessageSeekEventHandler::afterSeekPage(unsigned int pageNumber) {
    lastPage = pageNumber;
    if (pageBuffer.size() >= WRITE_BATCH) write(pageNumber);
}

void NativeSmsMessageSeekEventHandler::flush() {
    if (!pageBuffer.empty()) write(lastPage);
}

void NativeSmsMessageSeekEventHandler::write(unsigned int pageNumber) {
    tarvo::common::Incident incident;
    tarvo::sqlite::isms::SmsTargetDbDao::insertSmsMessages(targetDb, pageBuffer, incident);
    if (!incident.succeeded() && logger) {
        logger->writeln(VALTRIX_PLACE,
                        "carved messages up to page " + std::to_string(pageNumber) +
                            " not written: " + incident.getMessage());
    }
    pageBuffer.clear();
}

bool NativeSmsMessageSeekEventHandler::isLive(unsigned long long key) const {
    return std::binary_search(undeletedMessagesIndex.begin(), undeletedMessagesIndex.end(), key);
}

unsigned long long NativeSmsMessageSeekEventHandler::recordKey(const tarvo::sqlite::Record& record) {
    static const tarvo::sqlite::Record::FieldName DATE("date"), DATE_READ("date_read");
    auto seconds = [&record](const tarvo::sqlite::Record::FieldName& name, int& column) -> unsigned long long {
        // Every record of a pass has the table's columns: the column found by name once is
        // looked at by its index after that, as long as it holds the value of that name.
        const tarvo::sqlite::FieldValue* value =
            column >= 0 ? record.findFieldValue(static_cast<unsigned int>(column)) : nullptr;
        if (!value || value->getFieldNameRef() != name.spelled()) {
            value = record.findFieldValue(name);
            if (value) column = static_cast<int>(value->getFieldIndex());
        }
        if (!value || !value->isInteger()) return 0;
        return static_cast<unsigned int>(static_cast<int>(SmsMessage::toAppleSeconds(value->getIntegerValue())));
    };
    return (seconds(DATE, dateColumn) << 32) | seconds(DATE_READ, dateReadColumn);
}

int NativeSmsMessageSeekEventHandler::seekedRecord(std::shared_ptr<tarvo::sqlite::Record>& record) {
    // Most carved records are copies of live messages: those are known by their key before
    // the record is translated at all.
    if (isLive(recordKey(*record))) return 0;
    std::shared_ptr<SmsMessage> message = SmsMessage::translate(*record);
    if (isLive(messageKey(*message))) return 0;
    if (rules) {
        static const tarvo::sqlite::Record::FieldName DATE("date");
        const tarvo::sqlite::FieldValue* date = record->findFieldValue(DATE);
        const bool hasDate = date && date->isInteger();
        const auto verdict = rules->judge(*message, hasDate, hasDate ? date->getIntegerValue() : 0);
        if (verdict != tarvo::sqlite::isms::CarvedMessageRules::Taken) {
            ++refused[verdict];
            return 0;
        }
    }
    pageBuffer.push_back(message);
    return 1;
}
