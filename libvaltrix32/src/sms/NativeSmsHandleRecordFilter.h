#pragma once

#include <memory>
#include <string>
#include <vector>

#include <valtrix/carve/RecordFilter.h>

// Keeps the carved handle records that name a phone number for SMS or iMessage.
class NativeSmsHandleRecordFilter : public tarvo::sqlite::RecordFilter {
public:
    bool check(const std::shared_ptr<tarvo::sqlite::Record>& record) const override;
    // A whole service value of "SMS" or "iMessage" has serial type 19 or 29.
    bool wholeValueTypes(const std::string& columnName, std::vector<long long>& serialTypes) const override;

    // Whether the whole text is an optional "+" followed by one or more decimal digits.
    // A scanner rather than a regular expression: a carved id can be as long as a page.
    static bool isTelephoneNumber(const std::string& text);
};
