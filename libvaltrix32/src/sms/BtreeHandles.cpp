#include "sms/BtreeHandles.h"

#include <algorithm>

#include <valtrix/format/Record.h>

#include "sms/SmsSourceDbDao.h"
#include "sms/SmsTranslator.h"
#include "sql/RowidLookup.h"

namespace tarvo {
namespace sqlite {
namespace isms {

std::shared_ptr<SmsHandle> BtreeHandles::storable(const SmsHandle& read) {
    auto live = std::make_shared<SmsHandle>(EntityFlags::OBTAIN_WAY_SQL);
    live->setHandleId(read.getHandleId());
    const bool hasId = read.isValid(SmsHandle::FIELD_ID) && !read.isNull(SmsHandle::FIELD_ID);
    live->setId(hasId ? read.getId() : std::string());
    auto copy = [&read, &live](unsigned long long bit, auto set) {
        if (!read.isValid(bit)) return;
        if (read.isNull(bit)) live->setNullValue(bit);
        else set();
    };
    copy(SmsHandle::FIELD_COUNTRY, [&] { live->setCountry(read.getCountry()); });
    copy(SmsHandle::FIELD_SERVICE, [&] { live->setService(read.getService()); });
    copy(SmsHandle::FIELD_UNCANONICALIZED_ID, [&] { live->setUncanonicalizedId(read.getUncanonicalizedId()); });
    return live;
}

ListedTableRows::Counts BtreeHandles::readInto(void* db, Database* image,
                                               std::vector<std::shared_ptr<SmsHandle>>& handles,
                                               tarvo::common::Incident& incident) {
    std::vector<long long> known;
    known.reserve(handles.size());
    for (const std::shared_ptr<SmsHandle>& handle : handles) known.push_back(handle->getHandleId());
    std::sort(known.begin(), known.end());
    std::vector<int> handleColumns;  // where the translation finds the row's columns
    // The columns the read in rowid order takes, those the definition lacks as NULL.
    return ListedTableRows::read(
        db, "handle", SmsSourceDbDao::handleColumnList(db), image, known,
        [&](const baseapi::StatementRow* row, const Record* own) {
            if (own) {
                const std::shared_ptr<SmsHandle> carved = SmsHandle::translate(*own);
                if (!carved->isValid(SmsHandle::FIELD_HANDLE_ID)) return false;
                handles.push_back(storable(*carved));
                return true;
            }
            // A value of the wrong storage class leaves its field unset.
            tarvo::common::Incident translated;
            const std::shared_ptr<SmsHandle> read =
                SmsTranslator::translateRowToSmsHandle(*row, handleColumns, translated, true);
            if (!read || !read->isValid(SmsHandle::FIELD_HANDLE_ID)) return false;
            handles.push_back(storable(*read));
            return true;
        },
        incident);
}

} // namespace isms
} // namespace sqlite
} // namespace tarvo
