#include "contacts/AbMultiValue.h"

#include "contacts/AbRowTranslator.h"

namespace tarvo {
namespace sqlite {
namespace iab {

AbMultiValue::AbMultiValue(unsigned short obtainWay) : Entity(obtainWay) {}

void AbMultiValue::setUid(long long value) {
    this->uid = value;
    setValidFlag(UID_BIT);
}

void AbMultiValue::setRecordId(long long value) {
    this->recordId = value;
    setValidFlag(RECORD_ID_BIT);
}

void AbMultiValue::setProperty(int value) {
    this->property = value;
    setValidFlag(PROPERTY_BIT);
}

void AbMultiValue::setIdentifier(int value) {
    this->identifier = value;
    setValidFlag(IDENTIFIER_BIT);
}

void AbMultiValue::setLabel(int value) {
    this->label = value;
    setValidFlag(LABEL_BIT);
}

void AbMultiValue::setValue(const std::string& value) {
    this->value = value;
    setValidFlag(VALUE_BIT);
}

void AbMultiValue::setGuid(const std::string& value) {
    this->guid = value;
    setValidFlag(GUID_BIT);
}

void AbMultiValue::setPageNumber(unsigned int value) {
    this->pageNumber = value;
    setValidFlag(PAGE_NUMBER_BIT);
}

std::shared_ptr<AbMultiValue> AbMultiValue::translate(const tarvo::sqlite::Record& record) {
    using Rule = AbRowTranslator;
    auto row = std::make_shared<AbMultiValue>(2);
    Rule::integer(record, *row, "uid", UID_BIT, &AbMultiValue::setUid);
    if (auto value = Rule::integer(record, *row, "record_id", RECORD_ID_BIT, &AbMultiValue::setRecordId))
        row->setPageNumber(value->getPageNumber());
    Rule::integer(record, *row, "property", PROPERTY_BIT, &AbMultiValue::setProperty);
    Rule::integer(record, *row, "identifier", IDENTIFIER_BIT, &AbMultiValue::setIdentifier);
    Rule::integer(record, *row, "label", LABEL_BIT, &AbMultiValue::setLabel);
    Rule::text(record, *row, "value", VALUE_BIT, &AbMultiValue::setValue);
    Rule::text(record, *row, "guid", GUID_BIT, &AbMultiValue::setGuid);
    return row;
}

std::ostream& operator<<(std::ostream& out, const AbMultiValue& row) {
    auto shown = [&row](unsigned long long bit) { return row.isValid(bit) && !row.isNull(bit); };
    if (shown(AbMultiValue::UID_BIT)) out << "uid: " << row.getUid() << std::endl;
    if (shown(AbMultiValue::RECORD_ID_BIT)) out << "recordId: " << row.getRecordId() << std::endl;
    if (shown(AbMultiValue::PROPERTY_BIT)) out << "property: " << row.getProperty() << std::endl;
    if (shown(AbMultiValue::IDENTIFIER_BIT)) out << "identifier: " << row.getIdentifier() << std::endl;
    if (shown(AbMultiValue::LABEL_BIT)) out << "label: " << row.getLabel() << std::endl;
    if (shown(AbMultiValue::VALUE_BIT)) out << "value: " << row.getValue() << std::endl;
    if (shown(AbMultiValue::GUID_BIT)) out << "guid: " << row.getGuid() << std::endl;
    if (shown(AbMultiValue::PAGE_NUMBER_BIT)) out << "pageNumber: " << row.getPageNumber() << std::endl;
    return out;
}

} // namespace iab
} // namespace sqlite
} // namespace tarvo
