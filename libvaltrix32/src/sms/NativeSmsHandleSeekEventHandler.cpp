#include "sms/NativeSmsHandleSeekEventHandler.h"

#include <valtrix/format/Record.h>

using tarvo::sqlite::isms::SmsHandle;

NativeSmsHandleSeekEventHandler::NativeSmsHandleSeekEventHandler(const std::set<long long>& undeletedHandlesIndex)
    : undeletedHandlesIndex(undeletedHandlesIndex) {}

NativeSmsHandleSeekEventHandler::~NativeSmsHandleSeekEventHandler() = default;

void NativeSmsHandleSeekEventHandler::beforeSeekPage(unsigned int) {}

void NativeSmsHandleSeekEventHandler::afterSeekPage(unsigned int) {}

int NativeSmsHandleSeekEventHandler::seekedRecord(std::shared_ptr<tarvo::sqlite::Record>& record) {
    std::shared_ptr<SmsHandle> handle = SmsHandle::translate(*record);
    if (!handle->isValid(SmsHandle::FIELD_HANDLE_ID) || undeletedHandlesIndex.count(handle->getHandleId())) return 0;
    handles.push_back(handle);
    return 1;
}
