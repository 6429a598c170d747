#include "NativeSmsMessageRecordFilter.h"

#include "FieldValue.h"
#include "Record.h"

bool NativeSmsMessageRecordFilter::check(const std::shared_ptr<tarvo::sqlite::Record>& record) const {
    std::shared_ptr<tarvo::sqlite::FieldValue> handleId = record->getFieldValueByFieldName("handle_id");
    if (!handleId || !handleId->isInteger()) return false;
    std::shared_ptr<tarvo::sqlite::FieldValue> text = record->getFieldValueByFieldName("text");
    return text && text->isText() && !text->getTextValue().empty();
}
