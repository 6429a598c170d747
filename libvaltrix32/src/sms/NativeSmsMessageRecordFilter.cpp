#include "sms/NativeSmsMessageRecordFilter.h"

#include <valtrix/format/FieldValue.h>
#include <valtrix/format/Record.h>
#include <valtrix/sms/SmsMessage.h>

#include <string>

bool NativeSmsMessageRecordFilter::check(const std::shared_ptr<tarvo::sqlite::Record>& record) const {
    std::shared_ptr<tarvo::sqlite::FieldValue> handleId = record->getFieldValueByFieldName("handle_id");
    if (!handleId || !handleId->isInteger()) return false;
    std::shared_ptr<tarvo::sqlite::FieldValue> text = record->getFieldValueByFieldName("text");
    if (text && text->isText() && !text->getTextValue().empty()) return true;
    // Since iOS 16 a message's text may be kept only in its attributedBody. Looked at only for a
    // record that has a message's guid (a text; most byte runs that pass for records have none).
    if (text && !text->isNull()) return false;
    static const tarvo::sqlite::Record::FieldName GUID("guid");
    const tarvo::sqlite::FieldValue* guid = record->findFieldValue(GUID);
    if (!guid || !guid->isText()) return false;
    std::string body;
    return tarvo::sqlite::isms::SmsMessage::bodyText(*record, body);
}
