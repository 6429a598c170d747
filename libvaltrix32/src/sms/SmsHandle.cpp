#include <valtrix/sms/SmsHandle.h>

#include <valtrix/format/FieldValue.h>
#include <valtrix/format/Record.h>
#include <valtrix/format/RecordSkippedHead.h>

namespace tarvo {
namespace sqlite {
namespace isms {

SmsHandle::SmsHandle(unsigned short obtainWay) : Entity(obtainWay) {}

std::shared_ptr<SmsHandle> SmsHandle::translate(const Record& record) {
    std::shared_ptr<SmsHandle> handle = std::make_shared<SmsHandle>(2);
    handle->setPageNumber(record.getPageNumber());
    std::shared_ptr<RecordSkippedHead> head = record.getRecordSkippedHead();
    if (head) {
        if (head->isValid(1)) handle->setPageOffset(head->getRecordSizeOffset());
        if (head->isValid(2)) handle->setHandleId(head->getRowId());
    }
    struct Column {
        const char* name;
        unsigned long long bit;
        void (SmsHandle::*set)(const std::string&);
    };
    static const Column COLUMNS[] = {
        {"id", FIELD_ID, &SmsHandle::setId},
        {"country", FIELD_COUNTRY, &SmsHandle::setCountry},
        {"service", FIELD_SERVICE, &SmsHandle::setService},
        {"uncanonicalized_id", FIELD_UNCANONICALIZED_ID, &SmsHandle::setUncanonicalizedId},
    };
    for (const Column& column : COLUMNS) {
        std::shared_ptr<FieldValue> value = record.getFieldValueByFieldName(column.name);
        if (!value) {
            handle->setNullValue(column.bit);
        } else if (value->isText()) {
            ((*handle).*(column.set))(value->getTextValue());
        }
    }
    return handle;
}

} // namespace isms
} // namespace sqlite
} // namespace tarvo

std::ostream& operator<<(std::ostream& out, const tarvo::sqlite::isms::SmsHandle& handle) {
    using tarvo::sqlite::isms::SmsHandle;
    auto shown = [&handle](unsigned long long bit) { return handle.isValid(bit) && !handle.isNull(bit); };
    if (shown(SmsHandle::FIELD_PAGE_NUMBER)) out << "PageNumber: " << handle.getPageNumber() << "\n";
    out << "Status: ";
    switch (handle.getDeletedStatus()) {
    case 0: out << "Unknown"; break;
    case 1: out << "Normal"; break;
    case 9: out << "Deleted"; break;
    default: break;
    }
    out << "\n";
    if (shown(SmsHandle::FIELD_PAGE_OFFSET)) out << "PageOffset: " << handle.getPageOffset() << "\n";
    if (shown(SmsHandle::FIELD_HANDLE_ID)) out << "HandleId: " << handle.getHandleId() << "\n";
    if (shown(SmsHandle::FIELD_ID)) out << "Id: " << handle.getId() << "\n";
    if (shown(SmsHandle::FIELD_COUNTRY)) out << "Country: " << handle.getCountry() << "\n";
    if (shown(SmsHandle::FIELD_UNCANONICALIZED_ID))
        out << "UncanonicalizedId: " << handle.getUncanonicalizedId() << "\n";
    if (shown(SmsHandle::FIELD_SERVICE)) out << "Service: " << handle.getService() << "\n";
    return out;
}
