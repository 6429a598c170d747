#include "NativeSmsMessageRecordFilter.h"

#include "FieldValue.h"
#include "Record.h"
#include "SmsMessage.h"

#include <string>

bool NativeSmsMessageRecordFilter::check(const std::shared_ptr<tarvo::sqlite::Record>& record) const {
    std::shared_ptr<tarvo::sqlite::FieldValue> handleId = record->getFieldValueByFieldName("handle_id");
    if (!handleId || !handleId->isInteger()) return false;
    std::shared_ptr<tarvo::sqlite::FieldValue> text = record->getFieldValueByFieldName("text");
    if (text && text->isText() && !text->getTextValue().empty()) return true;
    // Since iOS 16 a message's text may be kept only in its attributedBody.
    std::string body;
    return (!text || text->isNull()) && tarvo::sqlite::isms::SmsMessage::bodyText(*record, body);
}
