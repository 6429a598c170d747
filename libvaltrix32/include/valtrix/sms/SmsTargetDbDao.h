#pragma once

#include <valtrix/ValtrixExport.h>

#include <deque>
#include <memory>
#include <vector>

#include <valtrix/base/Incident.h>
#include <valtrix/sms/LiveSmsMessage.h>
#include <valtrix/sms/SmsHandle.h>
#include <valtrix/sms/SmsMessage.h>

namespace tarvo {
namespace sqlite {
namespace isms {

// Creates, fills and finishes the SMS result database: the tables ISMS_Handle and
// ISMS_Message, their indexes, the per-handle counts, the removal of duplicate messages and
// the view ISMS_ShortMessage that the program reads. Every function holds one process-wide
// mutex from start to end, so batches from several carving threads never interleave.
// The INSERT statements are prepared once per connection and kept between calls; call
// releaseStatements before closing a connection they were prepared on.
class VALTRIX_EXPORT SmsTargetDbDao {
public:
    static void initialize(void* db, tarvo::common::Incident& incident);
    // Inserts in one transaction, in order, and gives each handle written its rcHandleId.
    static void insertSmsHandles(void* db, std::vector<std::shared_ptr<SmsHandle>>& handles,
                                 tarvo::common::Incident& incident);
    // Inserts in one transaction, in order, and gives each message written its rcSmsId.
    static void insertSmsMessages(void* db, std::vector<std::shared_ptr<SmsMessage>>& messages,
                                  tarvo::common::Incident& incident);
    // Inserts live messages in one transaction, in order, as insertSmsMessages would write
    // them as SmsMessages.
    static void insertLiveSmsMessages(void* db, std::deque<LiveSmsMessage>& messages,
                                      tarvo::common::Incident& incident);
    // Inserts one message outside a transaction; returns its rcSmsId, 0 on failure.
    static long long insertSmsMessage(void* db, const SmsMessage& message, tarvo::common::Incident& incident);
    // Indexes, per-handle counts, the removal of repeated messages and the view. Given
    // `liveDates` (liveDatesOf the live messages written), a carved message of a date no live
    // message has is known to have no live twin without looking for one.
    static void postProcess(void* db, tarvo::common::Incident& incident,
                            const std::vector<long long>* liveDates = nullptr);
    // The dates the live messages are written with, sorted and each once, for postProcess.
    static std::vector<long long> liveDatesOf(const std::deque<LiveSmsMessage>& messages);
    // Finalizes the cached statements prepared on `db`, so the connection can really close.
    static void releaseStatements(void* db);

    SmsTargetDbDao() = delete;
};

} // namespace isms
} // namespace sqlite
} // namespace tarvo
