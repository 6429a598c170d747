#pragma once

#include <memory>
#include <vector>

#include <valtrix/base/Incident.h>
#include <valtrix/sms/LiveSmsMessage.h>
#include <valtrix/sms/SmsHandle.h>
#include <valtrix/sms/SmsMessage.h>
#include <valtrix/sql/ResultSet.h>
#include <valtrix/sql/StatementRow.h>

namespace tarvo {
namespace sqlite {
namespace isms {

// Turns the live rows that SQL read from sms.db into row objects of obtain way 1. The first
// value of a wrong storage class stops the translation: the rows before it are returned and
// the Incident names the column. A result without one of the columns read makes the result
// set throw CommonException.
class SmsTranslator {
public:
    static std::vector<std::shared_ptr<SmsMessage>> translateResultSetToSmsMessages(
        const tarvo::sqlite::baseapi::ResultSet& resultSet, tarvo::common::Incident& incident);
    static std::vector<std::shared_ptr<SmsHandle>> translateResultSetToSmsHandles(
        const tarvo::sqlite::baseapi::ResultSet& resultSet, tarvo::common::Incident& incident);

    // The same for one row read in place: the message, or null with the Incident set. A row
    // may carry two more columns, "guid" and "attributedBody": the guid is kept (a live
    // message keeps its hash), and a message whose text is NULL takes the text its
    // attributedBody holds (AttributedBody), as iOS 16 and later store many texts.
    // `columns` caches where the row's columns are: empty on the first row of a statement,
    // filled then and reused for its later rows. A row without one of the columns read
    // throws CommonException.
    static std::shared_ptr<SmsMessage> translateRowToSmsMessage(const tarvo::sqlite::baseapi::StatementRow& row,
                                                                std::vector<int>& columns,
                                                                tarvo::common::Incident& incident);

    // One handle read in place, as translateResultSetToSmsHandles reads it from a copy; with
    // `unsetWrongKinds` a value of the wrong storage class leaves its field unset (as a carved
    // record's is) and the handle is kept.
    static std::shared_ptr<SmsHandle> translateRowToSmsHandle(const tarvo::sqlite::baseapi::StatementRow& row,
                                                              std::vector<int>& columns,
                                                              tarvo::common::Incident& incident,
                                                              bool unsetWrongKinds = false);

    // The same into a live message held by value: false with the Incident set when a value has
    // the wrong storage class, or, with `unsetWrongKinds`, that value's field left unset (as
    // a carved record's is) and the message kept.
    static bool translateRowToLiveSmsMessage(const tarvo::sqlite::baseapi::StatementRow& row, std::vector<int>& columns,
                                             LiveSmsMessage& message, tarvo::common::Incident& incident,
                                             bool unsetWrongKinds = false);

    SmsTranslator() = delete;
};

} // namespace isms
} // namespace sqlite
} // namespace tarvo
