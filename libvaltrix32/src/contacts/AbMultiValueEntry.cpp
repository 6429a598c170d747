#include "contacts/AbMultiValueEntry.h"

#include "contacts/AbRowTranslator.h"

namespace tarvo {
namespace sqlite {
namespace iab {

AbMultiValueEntry::AbMultiValueEntry(unsigned short obtainWay) : Entity(obtainWay) {}

void AbMultiValueEntry::setParentId(long long value) {
    this->parentId = value;
    setValidFlag(PARENT_ID_BIT);
}

void AbMultiValueEntry::setKey(int value) {
    this->key = value;
    setValidFlag(KEY_BIT);
}

void AbMultiValueEntry::setValue(const std::string& value) {
    this->value = value;
    setValidFlag(VALUE_BIT);
}

void AbMultiValueEntry::setPageNumber(unsigned int value) {
    this->pageNumber = value;
    setValidFlag(PAGE_NUMBER_BIT);
}

std::shared_ptr<AbMultiValueEntry> AbMultiValueEntry::translate(const tarvo::sqlite::Record& record) {
    using Rule = AbRowTranslator;
    auto row = std::make_shared<AbMultiValueEntry>(2);
    if (auto value = Rule::integer(record, *row, "parent_id", PARENT_ID_BIT, &AbMultiValueEntry::setParentId))
        row->setPageNumber(value->getPageNumber());
    Rule::integer(record, *row, "key", KEY_BIT, &AbMultiValueEntry::setKey);
    Rule::text(record, *row, "value", VALUE_BIT, &AbMultiValueEntry::setValue);
    return row;
}

std::ostream& operator<<(std::ostream& out, const AbMultiValueEntry& row) {
    auto shown = [&row](unsigned long long bit) { return row.isValid(bit) && !row.isNull(bit); };
    if (shown(AbMultiValueEntry::PARENT_ID_BIT)) out << "parentId: " << row.getParentId() << std::endl;
    if (shown(AbMultiValueEntry::KEY_BIT)) out << "key: " << row.getKey() << std::endl;
    if (shown(AbMultiValueEntry::VALUE_BIT)) out << "value: " << row.getValue() << std::endl;
    if (shown(AbMultiValueEntry::PAGE_NUMBER_BIT)) out << "pageNumber: " << row.getPageNumber() << std::endl;
    return out;
}

} // namespace iab
} // namespace sqlite
} // namespace tarvo
