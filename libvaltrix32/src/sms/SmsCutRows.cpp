#include "sms/SmsCutRows.h"

#include <valtrix/carve/CutRows.h>
#include <valtrix/sms/SmsMessage.h>

namespace tarvo {
namespace sqlite {
namespace isms {

namespace {

using Field = CutRows::Field;

} // namespace

std::string SmsCutRows::keepWhatSurvives(void* db, Database* image, const MadeUpBytes& madeUp,
                                         std::deque<LiveSmsMessage>& messages) {
    if (image == nullptr) return std::string();
    const CutRows cut = CutRows::read(db, *image, madeUp, "message");
    if (cut.empty()) return std::string();
    // The fields a cut leaves whole or unknown: numbers, and a service that is no service cut short.
    static const struct {
        const char* column;
        unsigned long long bit;
    } WHOLE_OR_UNKNOWN[] = {{"handle_id", SmsMessage::FIELD_HANDLE_ID}, {"service", SmsMessage::FIELD_SERVICE},
                   {"date", SmsMessage::FIELD_DATE},           {"date_read", SmsMessage::FIELD_DATE_READ},
                   {"is_delivered", SmsMessage::FIELD_IS_DELIVERED}, {"is_from_me", SmsMessage::FIELD_IS_FROM_ME},
                   {"is_read", SmsMessage::FIELD_IS_READ},      {"is_sent", SmsMessage::FIELD_IS_SENT}};
    std::size_t inPart = 0, astray = 0, invented = 0;
    std::deque<LiveSmsMessage> kept;
    for (LiveSmsMessage& message : messages) {
        const long long rowid = message.getRowId();
        // A cell of which only its place is left: no message.
        const bool readsNothing = !message.holdsValue(SmsMessage::FIELD_GUID) &&
                                  !message.holdsValue(SmsMessage::FIELD_TEXT) &&
                                  !message.holdsValue(SmsMessage::FIELD_DATE);
        if (cut.leftOut(rowid, readsNothing)) {
            ++invented;
            continue;
        }
        const CutRows::Row* row = cut.find(rowid);
        if (row != nullptr) {
            ++(row->astray ? astray : inPart);
            for (const auto& field : WHOLE_OR_UNKNOWN)
                if (cut.field(*row, field.column) != Field::Whole) message.setNullValue(field.bit);
            const Field text = cut.field(*row, "text");
            if (text == Field::Lost) {
                message.setNullValue(SmsMessage::FIELD_TEXT);
            } else if (text == Field::Cut) {
                std::string surviving = message.getText();
                CutRows::keepSurviving(surviving, cut.kept(*row, "text"));
                // Not one whole character left: the text is unknown, not empty.
                if (surviving.empty())
                    message.setNullValue(SmsMessage::FIELD_TEXT);
                else
                    message.setText(std::move(surviving));
            } else if (cut.field(*row, "attributedBody") != Field::Whole &&
                       message.holdsValue(SmsMessage::FIELD_TEXT)) {
                // A text read from an attributedBody cut short: what its bytes gave up to the cut.
                std::string fromBody = message.getText();
                const std::size_t nul = fromBody.find('\0');
                if (nul == 0) {
                    message.setNullValue(SmsMessage::FIELD_TEXT);
                } else if (nul != std::string::npos) {
                    fromBody.resize(nul);
                    message.setTextFromBody(std::move(fromBody));
                }
            }
        }
        kept.push_back(std::move(message));
    }
    messages.swap(kept);
    return CutRows::describe(inPart, invented, "messages", astray);
}

std::string SmsCutRows::keepWhatSurvives(void* db, Database* image, const MadeUpBytes& madeUp,
                                         std::vector<std::shared_ptr<SmsHandle>>& handles) {
    if (image == nullptr) return std::string();
    const CutRows cut = CutRows::read(db, *image, madeUp, "handle");
    if (cut.empty()) return std::string();
    std::size_t inPart = 0, astray = 0, invented = 0;
    std::vector<std::shared_ptr<SmsHandle>> kept;
    kept.reserve(handles.size());
    for (std::shared_ptr<SmsHandle>& handle : handles) {
        if (cut.leftOut(handle->getHandleId(),
                        !handle->holdsValue(SmsHandle::FIELD_ID) && !handle->holdsValue(SmsHandle::FIELD_SERVICE))) {
            ++invented;
            continue;
        }
        if (const CutRows::Row* row = cut.find(handle->getHandleId())) {
            ++(row->astray ? astray : inPart);
            const std::pair<const char*, unsigned long long> texts[] = {
                {"id", SmsHandle::FIELD_ID},
                {"country", SmsHandle::FIELD_COUNTRY},
                {"service", SmsHandle::FIELD_SERVICE},
                {"uncanonicalized_id", SmsHandle::FIELD_UNCANONICALIZED_ID}};
            for (const auto& text : texts) {
                const Field state = cut.field(*row, text.first);
                std::string surviving = handle->getId();
                if (state == Field::Cut && text.second == SmsHandle::FIELD_ID)
                    CutRows::keepSurviving(surviving, cut.kept(*row, text.first));
                // A country or service cut short is none: only the address keeps what survives.
                if (state == Field::Lost || (state == Field::Cut && surviving.empty()) ||
                    (state == Field::Cut && text.second != SmsHandle::FIELD_ID))
                    handle->setNullValue(text.second);
                else if (state == Field::Cut)
                    handle->setId(surviving);
            }
        }
        kept.push_back(std::move(handle));
    }
    handles.swap(kept);
    return CutRows::describe(inPart, invented, "handles", astray);
}

} // namespace isms
} // namespace sqlite
} // namespace tarvo
