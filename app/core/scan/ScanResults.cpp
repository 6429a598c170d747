#include "scan/ScanResults.h"

#include <valtrix/sms/SmsSeeker.h>
#include <valtrix/wechat/WchatChatToDbSeeker.h>

SmsScanResult::SmsScanResult() = default;
SmsScanResult::~SmsScanResult() = default;
SmsScanResult::SmsScanResult(SmsScanResult&&) noexcept = default;
SmsScanResult& SmsScanResult::operator=(SmsScanResult&&) noexcept = default;

WchatScanResult::WchatScanResult() = default;
WchatScanResult::~WchatScanResult() = default;
WchatScanResult::WchatScanResult(WchatScanResult&&) noexcept = default;
WchatScanResult& WchatScanResult::operator=(WchatScanResult&&) noexcept = default;
