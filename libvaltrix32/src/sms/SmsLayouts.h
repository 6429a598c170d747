#pragma once

#include <vector>

#include <valtrix/carve/MendedSource.h>

namespace tarvo {
namespace sqlite {
namespace isms {

// The layouts of sms.db's tables the SMS recovery reads, by which their rows are found when
// the file's schema is lost (see MendedSource): the message table as iOS 9 and 10 write it
// (older rows have fewer of its columns, newer ones more, and every column the recovery
// reads is among them) and the handle table.
class SmsLayouts {
public:
    static const std::vector<KnownLayout>& known();

    SmsLayouts() = delete;
};

} // namespace isms
} // namespace sqlite
} // namespace tarvo
