#pragma once

#include <memory>
#include <ostream>
#include <string>

#include <valtrix/format/Entity.h>
#include <valtrix/format/Record.h>

namespace tarvo {
namespace sqlite {
namespace iab {

// A person row of the address book's ABPerson table, built from a carved record whose
// field names are the table's column names.
class AbPerson : public tarvo::sqlite::Entity {
public:
    static constexpr unsigned long long ROW_ID_BIT = 0x1;
    static constexpr unsigned long long FIRST_BIT = 0x2;
    static constexpr unsigned long long LAST_BIT = 0x4;
    static constexpr unsigned long long MIDDLE_BIT = 0x8;
    static constexpr unsigned long long ORGANIZATION_BIT = 0x10;
    static constexpr unsigned long long DEPARTMENT_BIT = 0x20;
    static constexpr unsigned long long NOTE_BIT = 0x40;
    static constexpr unsigned long long KIND_BIT = 0x80;
    static constexpr unsigned long long BIRTHDAY_BIT = 0x100;
    static constexpr unsigned long long JOB_TITLE_BIT = 0x200;
    static constexpr unsigned long long NICKNAME_BIT = 0x400;
    static constexpr unsigned long long PREFIX_BIT = 0x800;
    static constexpr unsigned long long SUFFIX_BIT = 0x1000;
    static constexpr unsigned long long CREATION_DATE_BIT = 0x2000;
    static constexpr unsigned long long MODIFICATION_DATE_BIT = 0x4000;
    static constexpr unsigned long long DISPLAY_NAME_BIT = 0x8000;
    static constexpr unsigned long long IMAGE_URI_BIT = 0x10000;
    static constexpr unsigned long long GUID_BIT = 0x20000;
    static constexpr unsigned long long ALTERNATE_BIRTHDAY_BIT = 0x40000;
    static constexpr unsigned long long PREVIOUS_FAMILY_NAME_BIT = 0x80000;
    static constexpr unsigned long long PAGE_NUMBER_BIT = 0x100000;

    explicit AbPerson(unsigned short obtainWay);

    void setRowId(long long value);
    long long getRowId() const { return rowId; }
    void setFirst(const std::string& value);
    std::string getFirst() const { return first; }
    void setLast(const std::string& value);
    std::string getLast() const { return last; }
    void setMiddle(const std::string& value);
    std::string getMiddle() const { return middle; }
    void setOrganization(const std::string& value);
    std::string getOrganization() const { return organization; }
    void setDepartment(const std::string& value);
    std::string getDepartment() const { return department; }
    void setNote(const std::string& value);
    std::string getNote() const { return note; }
    void setKind(int value);
    int getKind() const { return kind; }
    void setBirthday(const std::string& value);
    std::string getBirthday() const { return birthday; }
    void setJobTitle(const std::string& value);
    std::string getJobTitle() const { return jobTitle; }
    void setNickname(const std::string& value);
    std::string getNickname() const { return nickname; }
    void setPrefix(const std::string& value);
    std::string getPrefix() const { return prefix; }
    void setSuffix(const std::string& value);
    std::string getSuffix() const { return suffix; }
    void setCreationDate(int value);
    int getCreationDate() const { return creationDate; }
    void setModificationDate(int value);
    int getModificationDate() const { return modificationDate; }
    void setDisplayName(const std::string& value);
    std::string getDisplayName() const { return displayName; }
    void setImageURI(const std::string& value);
    std::string getImageURI() const { return imageURI; }
    void setGuid(const std::string& value);
    std::string getGuid() const { return guid; }
    void setAlternateBirthday(const std::string& value);
    std::string getAlternateBirthday() const { return alternateBirthday; }
    void setPreviousFamilyName(const std::string& value);
    std::string getPreviousFamilyName() const { return previousFamilyName; }
    void setPageNumber(unsigned int value);
    unsigned int getPageNumber() const { return pageNumber; }

    // A carved record as a new row (obtain way 2); the page number is that of the
    // "first" value, when it was stored.
    static std::shared_ptr<AbPerson> translate(const tarvo::sqlite::Record& record);

private:
    long long rowId = 0;
    std::string first;
    std::string last;
    std::string middle;
    std::string organization;
    std::string department;
    std::string note;
    int kind = 0;
    std::string birthday;
    std::string jobTitle;
    std::string nickname;
    std::string prefix;
    std::string suffix;
    int creationDate = 0;
    int modificationDate = 0;
    std::string displayName;
    std::string imageURI;
    std::string guid;
    std::string alternateBirthday;
    std::string previousFamilyName;
    unsigned int pageNumber = 0;
};

std::ostream& operator<<(std::ostream& out, const AbPerson& row);

} // namespace iab
} // namespace sqlite
} // namespace tarvo
