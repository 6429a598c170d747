#pragma once

#include <valtrix/ValtrixExport.h>

#include <memory>
#include <ostream>
#include <string>

#include <valtrix/format/Entity.h>

namespace tarvo {
namespace sqlite {

class Record;

namespace isms {

// One row of sms.db's handle table, the other party of a conversation: read live through
// SQL (obtain way 1) or carved from the file's pages (obtain way 2).
class VALTRIX_EXPORT SmsHandle : public tarvo::sqlite::Entity {
public:
    static const unsigned long long FIELD_RC_HANDLE_ID = 1ULL << 0;
    static const unsigned long long FIELD_HANDLE_ID = 1ULL << 1;
    static const unsigned long long FIELD_ID = 1ULL << 2;
    static const unsigned long long FIELD_COUNTRY = 1ULL << 3;
    static const unsigned long long FIELD_SERVICE = 1ULL << 4;
    static const unsigned long long FIELD_UNCANONICALIZED_ID = 1ULL << 5;
    static const unsigned long long FIELD_PAGE_NUMBER = 1ULL << 16;
    static const unsigned long long FIELD_PAGE_OFFSET = 1ULL << 17;

    explicit SmsHandle(unsigned short obtainWay);

    // A handle of obtain way 2 from a carved record of the handle table.
    static std::shared_ptr<SmsHandle> translate(const tarvo::sqlite::Record& record);

    long long getRcHandleId() const { return rcHandleId; }
    void setRcHandleId(long long value) { rcHandleId = value; setValidFlag(FIELD_RC_HANDLE_ID); }
    long long getHandleId() const { return handleId; }
    void setHandleId(long long value) { handleId = value; setValidFlag(FIELD_HANDLE_ID); }
    const std::string& getId() const { return id; }
    void setId(const std::string& value) { id = value; setValidFlag(FIELD_ID); }
    const std::string& getCountry() const { return country; }
    void setCountry(const std::string& value) { country = value; setValidFlag(FIELD_COUNTRY); }
    const std::string& getService() const { return service; }
    void setService(const std::string& value) { service = value; setValidFlag(FIELD_SERVICE); }
    std::string getUncanonicalizedId() const { return uncanonicalizedId; }
    void setUncanonicalizedId(const std::string& value) {
        uncanonicalizedId = value;
        setValidFlag(FIELD_UNCANONICALIZED_ID);
    }
    unsigned int getPageNumber() const { return pageNumber; }
    void setPageNumber(unsigned int value) { pageNumber = value; setValidFlag(FIELD_PAGE_NUMBER); }
    unsigned int getPageOffset() const { return pageOffset; }
    void setPageOffset(unsigned int value) { pageOffset = value; setValidFlag(FIELD_PAGE_OFFSET); }

private:
    long long rcHandleId = 0;
    long long handleId = 0;
    std::string id;
    std::string country;
    std::string service;
    std::string uncanonicalizedId;
    unsigned int pageNumber = 0;
    unsigned int pageOffset = 0;
};

} // namespace isms
} // namespace sqlite
} // namespace tarvo

// Debugging dump: the page number when known, the deleted status, then one line per field
// that holds a value.
VALTRIX_EXPORT std::ostream& operator<<(std::ostream& out, const tarvo::sqlite::isms::SmsHandle& handle);
