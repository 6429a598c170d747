#include "sms/NativeSmsHandleRecordFilter.h"

#include <valtrix/format/FieldValue.h>
#include <valtrix/format/Record.h>

bool NativeSmsHandleRecordFilter::isTelephoneNumber(const std::string& text) {
    size_t at = !text.empty() && text[0] == '+' ? 1 : 0;
    if (at == text.size()) return false;
    for (; at < text.size(); ++at) {
        if (text[at] < '0' || text[at] > '9') return false;
    }
    return true;
}

bool NativeSmsHandleRecordFilter::wholeValueTypes(const std::string& columnName,
                                                  std::vector<long long>& serialTypes) const {
    // Record::getFieldValueByFieldName, which check uses, ignores ASCII case.
    std::string name = columnName;
    for (char& c : name)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (name != "service") return false;
    serialTypes = {13 + 2 * 3, 13 + 2 * 8};  // a text of n bytes has serial type 13 + 2n
    return true;
}

bool NativeSmsHandleRecordFilter::check(const std::shared_ptr<tarvo::sqlite::Record>& record) const {
    std::shared_ptr<tarvo::sqlite::FieldValue> service = record->getFieldValueByFieldName("service");
    if (!service || !service->isText()) return false;
    std::string serviceText = service->getTextValue();
    if (serviceText != "SMS" && serviceText != "iMessage") return false;
    std::shared_ptr<tarvo::sqlite::FieldValue> id = record->getFieldValueByFieldName("id");
    return id && id->isText() && isTelephoneNumber(id->getTextValue());
}
