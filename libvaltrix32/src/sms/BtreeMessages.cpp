#include "sms/BtreeMessages.h"

#include <algorithm>
#include <memory>
#include <vector>

#include <valtrix/format/FieldValue.h>
#include <valtrix/format/Record.h>
#include <valtrix/sms/SmsMessage.h>

#include "sms/SmsSourceDbDao.h"
#include "sms/SmsTranslator.h"

namespace tarvo {
namespace sqlite {
namespace isms {

namespace {

const Record::FieldName COLUMN_GUID("guid");
const Record::FieldName COLUMN_TEXT("text");

// The record's text as stored, where the column holds one.
bool storedText(const Record& record, const Record::FieldName& name, std::string& text) {
    const FieldValue* value = record.findFieldValue(name);
    if (!value || !value->isText()) return false;
    text = value->getTextValue();
    return true;
}

} // namespace

LiveSmsMessage BtreeMessages::liveOf(const Record& record) {
    const std::shared_ptr<SmsMessage> carved = SmsMessage::translate(record);
    const SmsMessage& m = *carved;
    LiveSmsMessage live;
    auto copy = [&m, &live](unsigned long long bit, auto set) {
        if (!m.isValid(bit)) return;
        if (m.isNull(bit)) live.setNullValue(bit);
        else set();
    };
    copy(SmsMessage::FIELD_ROW_ID, [&] { live.setRowId(m.getRowId()); });
    copy(SmsMessage::FIELD_HANDLE_ID, [&] { live.setHandleId(m.getHandleId()); });
    copy(SmsMessage::FIELD_SERVICE, [&] { live.setService(std::string(m.getService())); });
    copy(SmsMessage::FIELD_DATE, [&] { live.setDate(m.getDate()); });
    copy(SmsMessage::FIELD_DATE_READ, [&] { live.setDateRead(m.getDateRead()); });
    copy(SmsMessage::FIELD_IS_DELIVERED, [&] { live.setIsDelivered(m.getIsDelivered()); });
    copy(SmsMessage::FIELD_IS_FROM_ME, [&] { live.setIsFromMe(m.getIsFromMe()); });
    copy(SmsMessage::FIELD_IS_READ, [&] { live.setIsRead(m.getIsRead()); });
    copy(SmsMessage::FIELD_IS_SENT, [&] { live.setIsSent(m.getIsSent()); });
    std::string text;
    if (storedText(record, COLUMN_GUID, text)) live.setGuidHash(SmsMessage::guidHashOf(text.data(), text.size()));
    if (storedText(record, COLUMN_TEXT, text)) {
        live.setText(std::move(text));
    } else if (m.isValid(SmsMessage::FIELD_TEXT) && !m.getText().empty()) {
        // No text column value: the text the attributedBody holds, as translate read it.
        live.setTextFromBody(std::string(m.getText()));
    } else if (m.isValid(SmsMessage::FIELD_TEXT) && m.isNull(SmsMessage::FIELD_TEXT)) {
        live.setNullValue(SmsMessage::FIELD_TEXT);
    }
    return live;
}

ListedTableRows::Counts BtreeMessages::readInto(void* db, Database* image, std::deque<LiveSmsMessage>& messages,
                                                tarvo::common::Incident& incident) {
    // The rows read before, by rowid: their places in `messages`.
    std::vector<std::pair<long long, std::size_t>> byRowid;
    byRowid.reserve(messages.size());
    for (std::size_t i = 0; i < messages.size(); ++i)
        if (messages[i].isValid(SmsMessage::FIELD_ROW_ID)) byRowid.emplace_back(messages[i].getRowId(), i);
    std::sort(byRowid.begin(), byRowid.end());
    std::vector<long long> known;
    known.reserve(byRowid.size());
    for (const auto& entry : byRowid) known.push_back(entry.first);

    // A rowid read before that several cells claim comes again as SQLite's lookup finds it:
    // a copy of a row read before is dropped, another row under that rowid is a row of its own.
    auto readBefore = [&](const LiveSmsMessage& message) {
        if (!message.isValid(SmsMessage::FIELD_ROW_ID)) return false;
        auto at = std::lower_bound(byRowid.begin(), byRowid.end(), std::make_pair(message.getRowId(), std::size_t(0)));
        for (; at != byRowid.end() && at->first == message.getRowId(); ++at) {
            const LiveSmsMessage& before = messages[at->second];
            if (before.getGuidHash() == message.getGuidHash() && before.getText() == message.getText() &&
                before.getDate() == message.getDate())
                return true;
        }
        return false;
    };

    std::vector<int> columns;  // where the translation finds the row's columns
    return ListedTableRows::read(
        db, "message", SmsSourceDbDao::messageColumnList(db), image, known,
        [&](const tarvo::sqlite::baseapi::StatementRow* row, const Record* own) {
            if (own) {
                messages.push_back(liveOf(*own));
                return true;
            }
            // A live row whatever its values: one of the wrong storage class leaves its field unset.
            tarvo::common::Incident translated;
            messages.emplace_back();
            const bool taken =
                SmsTranslator::translateRowToLiveSmsMessage(*row, columns, messages.back(), translated, true);
            if (taken && readBefore(messages.back())) {
                messages.pop_back();
                return false;
            }
            return taken;
        },
        incident, true);
}

} // namespace isms
} // namespace sqlite
} // namespace tarvo
