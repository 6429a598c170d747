#pragma once

#include <memory>
#include <set>
#include <vector>

#include "Logger.h"
#include "SeekEventHandler.h"
#include "SmsMessage.h"

// Takes, for one carving thread, the carved messages whose key (date and date read) is not
// that of a live message, and writes each page's messages into the result database in one
// batch after the page. A batch that cannot be written is logged (when a logger is given)
// and carving goes on.
class NativeSmsMessageSeekEventHandler : public tarvo::sqlite::SeekEventHandler {
public:
    // `undeletedMessagesIndex` is read, not copied: it must outlive the handler.
    NativeSmsMessageSeekEventHandler(void* targetDb, const std::set<unsigned long long>& undeletedMessagesIndex,
                                     tarvo::common::Logger* logger);
    ~NativeSmsMessageSeekEventHandler() override;

    void beforeSeekPage(unsigned int pageNumber) override;
    void afterSeekPage(unsigned int pageNumber) override;
    int seekedRecord(std::shared_ptr<tarvo::sqlite::Record>& record) override;

    // The key that tells a message from the live ones: date in the high 32 bits, date read
    // in the low 32 bits, each as its 32-bit pattern; a field never set counts as 0.
    static unsigned long long messageKey(const tarvo::sqlite::isms::SmsMessage& message);

private:
    void* targetDb;
    // The key of a carved record, read from its date columns as translate() reads them.
    static unsigned long long recordKey(const tarvo::sqlite::Record& record);

    const std::set<unsigned long long>& undeletedMessagesIndex;
    std::vector<std::shared_ptr<tarvo::sqlite::isms::SmsMessage>> pageBuffer;
    tarvo::common::Logger* logger;
};
