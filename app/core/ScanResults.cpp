#include "ScanResults.h"

#include "SmsSeeker.h"
#include "WchatChatToDbSeeker.h"

SmsScanResult::SmsScanResult() = default;
SmsScanResult::~SmsScanResult() = default;
SmsScanResult::SmsScanResult(SmsScanResult&&) noexcept = default;
SmsScanResult& SmsScanResult::operator=(SmsScanResult&&) noexcept = default;

WchatScanResult::WchatScanResult() = default;
WchatScanResult::~WchatScanResult() = default;
WchatScanResult::WchatScanResult(WchatScanResult&&) noexcept = default;
WchatScanResult& WchatScanResult::operator=(WchatScanResult&&) noexcept = default;
