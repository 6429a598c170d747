#pragma once

#include <memory>

#include <valtrix/carve/RecordFilter.h>

// Keeps the carved message records that belong to a handle and carry a text: in their text
// column, or, where that is NULL, in their attributedBody.
class NativeSmsMessageRecordFilter : public tarvo::sqlite::RecordFilter {
public:
    bool check(const std::shared_ptr<tarvo::sqlite::Record>& record) const override;
};
