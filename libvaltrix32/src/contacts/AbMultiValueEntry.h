#pragma once

#include <memory>
#include <ostream>
#include <string>

#include <valtrix/format/Entity.h>
#include <valtrix/format/Record.h>

namespace tarvo {
namespace sqlite {
namespace iab {

// A key and value under a multi-value row of the address book, built from a carved record whose
// field names are the table's column names.
class AbMultiValueEntry : public tarvo::sqlite::Entity {
public:
    static constexpr unsigned long long PARENT_ID_BIT = 0x1;
    static constexpr unsigned long long KEY_BIT = 0x2;
    static constexpr unsigned long long VALUE_BIT = 0x20;
    static constexpr unsigned long long PAGE_NUMBER_BIT = 0x100000;

    explicit AbMultiValueEntry(unsigned short obtainWay);

    void setParentId(long long value);
    long long getParentId() const { return parentId; }
    void setKey(int value);
    int getKey() const { return key; }
    void setValue(const std::string& value);
    std::string getValue() const { return value; }
    void setPageNumber(unsigned int value);
    unsigned int getPageNumber() const { return pageNumber; }

    // A carved record as a new row (obtain way 2); the page number is that of the
    // "parent_id" value, when it was stored.
    static std::shared_ptr<AbMultiValueEntry> translate(const tarvo::sqlite::Record& record);

private:
    long long parentId = 0;
    int key = 0;
    std::string value;
    unsigned int pageNumber = 0;
};

std::ostream& operator<<(std::ostream& out, const AbMultiValueEntry& row);

} // namespace iab
} // namespace sqlite
} // namespace tarvo
