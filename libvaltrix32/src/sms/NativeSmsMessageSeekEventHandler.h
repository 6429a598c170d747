#pragma once

#include <memory>
#include <vector>

#include <valtrix/base/Logger.h>
#include <valtrix/carve/DeferredSeekEventHandler.h>
#include <valtrix/sms/LiveSmsMessage.h>
#include <valtrix/sms/SmsMessage.h>

#include "sms/CarvedMessageRules.h"

// Takes, for one carving thread, the carved messages whose key (date and date read) is not
// that of a live message, and writes them into the result database in batches: after a page
// once WRITE_BATCH messages are waiting, and the rest when flush() is called after the pass.
// A batch that cannot be written is logged (when a logger is given) and carving goes on.
// Its records may be found in an earlier pass, before the live keys are known: they are then
// noted with their key (deferredKey) and handed over later.
class NativeSmsMessageSeekEventHandler : public tarvo::sqlite::DeferredSeekEventHandler {
public:
    // `undeletedMessagesIndex` (the live messages' keys, sorted) is read, not copied: it must
    // outlive the handler.
    // `rules`, when given, judges every carved message that is not a live copy by its key; it
    // too is read, not copied, and may be filled after the handler is made, before its records
    // are handed over.
    NativeSmsMessageSeekEventHandler(void* targetDb, const std::vector<unsigned long long>& undeletedMessagesIndex,
                                     tarvo::common::Logger* logger,
                                     const tarvo::sqlite::isms::CarvedMessageRules* rules = nullptr);
    ~NativeSmsMessageSeekEventHandler() override;

    // Messages kept before a batch is written: a write has a cost of its own, whatever its size.
    static const std::size_t WRITE_BATCH = 256;

    void beforeSeekPage(unsigned int pageNumber) override;
    void afterSeekPage(unsigned int pageNumber) override;
    int seekedRecord(std::shared_ptr<tarvo::sqlite::Record>& record) override;
    // The record's key as seekedRecord first looks at it, and whether that key is a live one.
    unsigned long long deferredKey(const tarvo::sqlite::Record& record) override { return recordKey(record); }
    bool refusesKey(unsigned long long key) const override { return isLive(key); }
    // Writes the messages still waiting; call it once the carving pass has ended.
    void flush();

    // The carved messages the rules refused, by verdict (index CarvedMessageRules::Verdict).
    const std::vector<unsigned>& getRefused() const { return refused; }

    // The key that tells a message from the live ones: date in the high 32 bits, date read
    // in the low 32 bits, each as its 32-bit pattern; a field never set counts as 0.
    static unsigned long long messageKey(const tarvo::sqlite::isms::SmsMessage& message);
    static unsigned long long messageKey(const tarvo::sqlite::isms::LiveSmsMessage& message);

private:
    void* targetDb;
    // The key of a carved record, read from its date columns as translate() reads them.
    unsigned long long recordKey(const tarvo::sqlite::Record& record);
    // Where the date columns were found in the last record (-1: not yet).
    int dateColumn = -1;
    int dateReadColumn = -1;

    bool isLive(unsigned long long key) const;

    const std::vector<unsigned long long>& undeletedMessagesIndex;
    void write(unsigned int pageNumber);

    const tarvo::sqlite::isms::CarvedMessageRules* rules;
    std::vector<unsigned> refused;

    std::vector<std::shared_ptr<tarvo::sqlite::isms::SmsMessage>> pageBuffer;
    unsigned int lastPage = 0;
    tarvo::common::Logger* logger;
};
