#pragma once

#include <memory>
#include <ostream>
#include <string>

#include <valtrix/format/Entity.h>
#include <valtrix/format/Record.h>

namespace tarvo {
namespace sqlite {
namespace iab {

// A multi-value row of the address book (a phone number, an e-mail address, ...) belonging to a person, built from a carved record whose
// field names are the table's column names.
class AbMultiValue : public tarvo::sqlite::Entity {
public:
    static constexpr unsigned long long UID_BIT = 0x1;
    static constexpr unsigned long long RECORD_ID_BIT = 0x2;
    static constexpr unsigned long long PROPERTY_BIT = 0x4;
    static constexpr unsigned long long IDENTIFIER_BIT = 0x8;
    static constexpr unsigned long long LABEL_BIT = 0x10;
    static constexpr unsigned long long VALUE_BIT = 0x20;
    static constexpr unsigned long long GUID_BIT = 0x20000;
    static constexpr unsigned long long PAGE_NUMBER_BIT = 0x100000;

    explicit AbMultiValue(unsigned short obtainWay);

    void setUid(long long value);
    long long getUid() const { return uid; }
    void setRecordId(long long value);
    long long getRecordId() const { return recordId; }
    void setProperty(int value);
    int getProperty() const { return property; }
    void setIdentifier(int value);
    int getIdentifier() const { return identifier; }
    void setLabel(int value);
    int getLabel() const { return label; }
    void setValue(const std::string& value);
    std::string getValue() const { return value; }
    void setGuid(const std::string& value);
    std::string getGuid() const { return guid; }
    void setPageNumber(unsigned int value);
    unsigned int getPageNumber() const { return pageNumber; }

    // A carved record as a new row (obtain way 2); the page number is that of the
    // "record_id" value, when it was stored.
    static std::shared_ptr<AbMultiValue> translate(const tarvo::sqlite::Record& record);

private:
    long long uid = 0;
    long long recordId = 0;
    int property = 0;
    int identifier = 0;
    int label = 0;
    std::string value;
    std::string guid;
    unsigned int pageNumber = 0;
};

std::ostream& operator<<(std::ostream& out, const AbMultiValue& row);

} // namespace iab
} // namespace sqlite
} // namespace tarvo
