#pragma once

#include <valtrix/ValtrixExport.h>

namespace tarvo {
namespace sqlite {

// What every recovered row knows of itself: which fields hold a value, which hold SQL NULL,
// where the row came from and whether it was found deleted. Derived row types give each field
// one bit. A row type held by the million (a live message) takes only this; Entity adds the
// auxiliary values. Not polymorphic: rows are never deleted through a base pointer.
class VALTRIX_EXPORT EntityFlags {
public:
    // Origins of a row.
    static constexpr unsigned short OBTAIN_WAY_SQL = 1;        // read live through SQL
    static constexpr unsigned short OBTAIN_WAY_CARVED = 2;     // carved from a database image
    static constexpr unsigned short OBTAIN_WAY_SYNTHESISED = 101; // made up by the recovery logic

    // Deleted statuses.
    static constexpr unsigned short DELETED_STATUS_UNKNOWN = 0;
    static constexpr unsigned short DELETED_STATUS_NORMAL = 1;
    static constexpr unsigned short DELETED_STATUS_DELETED = 9;

    explicit EntityFlags(unsigned short obtainWay) : obtainWay(obtainWay) {}

    // Marks the fields of `bits` as holding SQL NULL (and so as holding a value).
    void setNullValue(unsigned long long bits) {
        validFlags |= bits;
        nullFlags |= bits;
    }

    void setDeletedStatus(unsigned short status) { deletedStatus = status; }
    unsigned short getDeletedStatus() const { return deletedStatus; }
    unsigned short getObtainWay() const { return obtainWay; }
    unsigned long long getValidFlags() const { return validFlags; }

    // True when every bit of `bits` is set (so 0 gives true).
    bool isValid(unsigned long long bits) const { return (validFlags & bits) == bits; }
    bool isNull(unsigned long long bits) const { return (nullFlags & bits) == bits; }
    // Whether the field of `bit` holds a value that is not NULL.
    bool holdsValue(unsigned long long bit) const { return isValid(bit) && !isNull(bit); }

    // Forgets the fields' state; the origin stays.
    void reset() {
        validFlags = 0;
        nullFlags = 0;
        deletedStatus = 0;
    }

protected:
    // For the setters of derived row types.
    void setValidFlag(unsigned long long bits) { validFlags |= bits; }
    // For a field whose NULL was replaced by a value found elsewhere in the row.
    void clearNullFlag(unsigned long long bits) { nullFlags &= ~bits; }

    unsigned long long validFlags = 0;
    unsigned long long nullFlags = 0;
    unsigned short obtainWay;
    unsigned short deletedStatus = 0;
};

} // namespace sqlite
} // namespace tarvo
