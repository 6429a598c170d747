#pragma once

#include <memory>
#include <set>
#include <vector>

#include <valtrix/carve/SeekEventHandler.h>
#include <valtrix/sms/SmsHandle.h>

// Collects, for one carving thread, the carved handles whose handle id is not a live one,
// in the order found. One deleted handle found twice is listed twice; the merge makes it unique.
class NativeSmsHandleSeekEventHandler : public tarvo::sqlite::SeekEventHandler {
public:
    explicit NativeSmsHandleSeekEventHandler(const std::set<long long>& undeletedHandlesIndex);
    ~NativeSmsHandleSeekEventHandler() override;

    void beforeSeekPage(unsigned int pageNumber) override;
    void afterSeekPage(unsigned int pageNumber) override;
    int seekedRecord(std::shared_ptr<tarvo::sqlite::Record>& record) override;

    const std::vector<std::shared_ptr<tarvo::sqlite::isms::SmsHandle>>& getHandles() const { return handles; }

private:
    std::set<long long> undeletedHandlesIndex;
    std::vector<std::shared_ptr<tarvo::sqlite::isms::SmsHandle>> handles;
};
