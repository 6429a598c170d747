#include "SmsLikeLayouts.h"

namespace testkit {

const std::vector<tarvo::sqlite::KnownLayout>& smsLikeLayouts() {
    static const std::vector<tarvo::sqlite::KnownLayout> known{{"message", SMS_LIKE_MESSAGE_DDL, false},
                                                               {"handle", SMS_LIKE_HANDLE_DDL, false}};
    return known;
}

} // namespace testkit
