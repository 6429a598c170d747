#include "ScanResults.h"

#include "SmsSeeker.h"

SmsScanResult::SmsScanResult() = default;
SmsScanResult::~SmsScanResult() = default;
SmsScanResult::SmsScanResult(SmsScanResult&&) noexcept = default;
SmsScanResult& SmsScanResult::operator=(SmsScanResult&&) noexcept = default;
