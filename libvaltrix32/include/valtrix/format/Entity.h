#pragma once

#include <valtrix/ValtrixExport.h>

#include <map>
#include <string>

namespace tarvo {
namespace sqlite {

// Base of every recovered row: which fields hold a value, which hold SQL NULL, where the row
// came from and whether it was found deleted. Derived row types give each field one bit.
// Not polymorphic: rows are never deleted through an Entity pointer.
class VALTRIX_EXPORT Entity {
public:
    // Origins of a row.
    static constexpr unsigned short OBTAIN_WAY_SQL = 1;        // read live through SQL
    static constexpr unsigned short OBTAIN_WAY_CARVED = 2;     // carved from a database image
    static constexpr unsigned short OBTAIN_WAY_SYNTHESISED = 101; // made up by the recovery logic

    // Deleted statuses.
    static constexpr unsigned short DELETED_STATUS_UNKNOWN = 0;
    static constexpr unsigned short DELETED_STATUS_NORMAL = 1;
    static constexpr unsigned short DELETED_STATUS_DELETED = 9;

    explicit Entity(unsigned short obtainWay);

    // Marks the fields of `bits` as holding SQL NULL (and so as holding a value).
    void setNullValue(unsigned long long bits);

    void setDeletedStatus(unsigned short status) { deletedStatus = status; }
    unsigned short getDeletedStatus() const { return deletedStatus; }
    unsigned short getObtainWay() const { return obtainWay; }
    unsigned long long getValidFlags() const { return validFlags; }

    // True when every bit of `bits` is set (so 0 gives true).
    bool isValid(unsigned long long bits) const { return (validFlags & bits) == bits; }
    bool isNull(unsigned long long bits) const { return (nullFlags & bits) == bits; }

    // Forgets the fields' state; the origin and the auxiliaries stay.
    void reset();

    // Keeps the first value given for a key.
    void addAuxiliary(const std::string& key, const std::string& value);
    std::string getAuxiliary(const std::string& key, bool& found) const;
    const std::map<std::string, std::string>& getAuxiliaries() const { return auxiliaries; }

protected:
    // For the setters of derived row types.
    void setValidFlag(unsigned long long bits) { validFlags |= bits; }
    // For a field whose NULL was replaced by a value found elsewhere in the row.
    void clearNullFlag(unsigned long long bits) { nullFlags &= ~bits; }

    std::map<std::string, std::string> auxiliaries;
    unsigned short obtainWay;
    unsigned long long validFlags = 0;
    unsigned long long nullFlags = 0;
    unsigned short deletedStatus = 0;
};

} // namespace sqlite
} // namespace tarvo
