#include "Record.h"

#include <sstream>

#include "StringFacility.h"

namespace tarvo {
namespace sqlite {

namespace {

std::string upperCased(std::string name) {
    tarvo::common::StringFacility::toupper(name);
    return name;
}

} // namespace

Record::Record() : pageNumber(0) {}

std::shared_ptr<FieldValue> Record::getFieldValueByFieldIndex(unsigned int fieldIndex) const {
    auto found = fieldValuesByIndex.find(fieldIndex);
    return found == fieldValuesByIndex.end() ? std::shared_ptr<FieldValue>() : found->second;
}

std::shared_ptr<FieldValue> Record::getFieldValueByFieldName(const std::string& fieldName) const {
    auto found = fieldValuesByName.find(upperCased(fieldName));
    return found == fieldValuesByName.end() ? std::shared_ptr<FieldValue>() : found->second;
}

void Record::add(const std::shared_ptr<FieldValue>& fieldValue) {
    if (!fieldValue) return;
    fieldValuesByIndex.emplace(fieldValue->getFieldIndex(), fieldValue);
    fieldValuesByName.emplace(upperCased(fieldValue->getFieldName()), fieldValue);
}

std::vector<unsigned int> Record::getAllFieldIndexes() const {
    std::vector<unsigned int> indexes;
    indexes.reserve(fieldValuesByIndex.size());
    for (const auto& entry : fieldValuesByIndex) indexes.push_back(entry.first);
    return indexes;
}

std::vector<std::string> Record::getAllFieldNames() const {
    std::vector<std::string> names;
    names.reserve(fieldValuesByIndex.size());
    for (const auto& entry : fieldValuesByIndex) names.push_back(entry.second->getFieldName());
    return names;
}

void Record::clear() {
    pageNumber = 0;
    recordSkippedHead.reset();
    fieldValuesByIndex.clear();
    fieldValuesByName.clear();
}

std::ostream& operator<<(std::ostream& out, const Record& record) {
    out << "Page Number: " << std::to_string(record.getPageNumber()) << "\n";
    for (unsigned int index : record.getAllFieldIndexes()) {
        std::shared_ptr<FieldValue> value = record.getFieldValueByFieldIndex(index);
        out << value->getFieldName() << ": ";
        if (value->isNull()) {
            out << "NULL";
        } else if (value->isInteger()) {
            out << std::to_string(value->getIntegerValue());
        } else if (value->isReal()) {
            // The stream's default double form, without the caller's locale.
            std::ostringstream real;
            real.imbue(std::locale::classic());
            real << value->getRealValue();
            out << real.str();
        } else if (value->isText()) {
            out << tarvo::common::StringFacility::washUtf8(value->getTextValue());
        } else if (value->isBlob()) {
            out << "NOT SUPPORTED!";
        } else {
            out << "UNKNOWN fieldType[" << std::to_string(value->getFieldType()) << "]!";
        }
        out << "\n";
    }
    return out;
}

} // namespace sqlite
} // namespace tarvo
