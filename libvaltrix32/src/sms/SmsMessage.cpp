#include <valtrix/sms/SmsMessage.h>

#include <valtrix/base/StringFacility.h>
#include <valtrix/format/FieldValue.h>
#include <valtrix/format/Record.h>
#include <valtrix/format/RecordSkippedHead.h>

#include "sms/AttributedBody.h"

namespace tarvo {
namespace sqlite {
namespace isms {

namespace {

const long long NANOSECONDS_THRESHOLD = 100000000000LL;  // 10^11
const long long NANOSECONDS_PER_SECOND = 1000000000LL;

// The message columns translate reads, hashed once.
const Record::FieldName COLUMN_GUID("guid");
const Record::FieldName COLUMN_TEXT("text");
const Record::FieldName COLUMN_REPLACE("replace");
const Record::FieldName COLUMN_HANDLE_ID("handle_id");
const Record::FieldName COLUMN_SUBJECT("subject");
const Record::FieldName COLUMN_COUNTRY("country");
const Record::FieldName COLUMN_VERSION("version");
const Record::FieldName COLUMN_TYPE("type");
const Record::FieldName COLUMN_SERVICE("service");
const Record::FieldName COLUMN_ACCOUNT("account");
const Record::FieldName COLUMN_ACCOUNT_GUID("account_guid");
const Record::FieldName COLUMN_ERROR("error");
const Record::FieldName COLUMN_DATE("date");
const Record::FieldName COLUMN_DATE_READ("date_read");
const Record::FieldName COLUMN_DATE_DELIVERED("date_delivered");
const Record::FieldName COLUMN_IS_DELIVERED("is_delivered");
const Record::FieldName COLUMN_IS_FINISHED("is_finished");
const Record::FieldName COLUMN_IS_EMOTE("is_emote");
const Record::FieldName COLUMN_IS_FROM_ME("is_from_me");
const Record::FieldName COLUMN_IS_EMPTY("is_empty");
const Record::FieldName COLUMN_IS_DELAYED("is_delayed");
const Record::FieldName COLUMN_IS_AUTO_REPLY("is_auto_reply");
const Record::FieldName COLUMN_IS_PREPARED("is_prepared");
const Record::FieldName COLUMN_IS_READ("is_read");
const Record::FieldName COLUMN_IS_SYSTEM_MESSAGE("is_system_message");
const Record::FieldName COLUMN_IS_SENT("is_sent");
const Record::FieldName COLUMN_HAS_DD_RESULTS("has_dd_results");
const Record::FieldName COLUMN_IS_SERVICE_MESSAGE("is_service_message");
const Record::FieldName COLUMN_IS_FORWARD("is_forward");
const Record::FieldName COLUMN_WAS_DOWNGRADED("was_downgraded");
const Record::FieldName COLUMN_CACHE_HAS_ATTACHMENTS("cache_has_attachments");
const Record::FieldName COLUMN_ATTRIBUTED_BODY("attributedBody");

// Looks a column up by name: a missing column marks the field NULL (the record was written
// before the column existed); a value of the wrong storage class or NULL leaves it unset.
const FieldValue* column(const Record& record, const Record::FieldName& name, SmsMessage& message,
                         unsigned long long bit) {
    const FieldValue* value = record.findFieldValue(name);
    if (!value) message.setNullValue(bit);
    return value;
}

bool textOf(const Record& record, const Record::FieldName& name, SmsMessage& message, unsigned long long bit,
            std::string& out) {
    const FieldValue* value = column(record, name, message, bit);
    if (!value || !value->isText()) return false;
    out = tarvo::common::StringFacility::washUtf8(value->getTextValue());
    return true;
}

bool integerOf(const Record& record, const Record::FieldName& name, SmsMessage& message, unsigned long long bit,
               long long& out) {
    const FieldValue* value = column(record, name, message, bit);
    if (!value || !value->isInteger()) return false;
    out = value->getIntegerValue();
    return true;
}

} // namespace

SmsMessage::SmsMessage(unsigned short obtainWay) : Entity(obtainWay) {}

unsigned long long SmsMessage::guidHashOf(const char* guid, std::size_t bytes) {
    unsigned long long hash = 14695981039346656037ULL;
    for (std::size_t i = 0; i < bytes; ++i) {
        hash ^= static_cast<unsigned char>(guid[i]);
        hash *= 1099511628211ULL;
    }
    return hash;
}

bool SmsMessage::bodyText(const Record& record, std::string& text) {
    const FieldValue* body = record.findFieldValue(COLUMN_ATTRIBUTED_BODY);
    if (!body || !body->isBlob()) return false;
    const std::pair<std::shared_ptr<char>, unsigned int> bytes = body->getBlobValue();
    if (!AttributedBody::plainText(bytes.first.get(), bytes.second, text)) return false;
    text = tarvo::common::StringFacility::washUtf8(std::move(text));
    return !text.empty();
}

long long SmsMessage::toAppleSeconds(long long value) {
    return value > NANOSECONDS_THRESHOLD ? value / NANOSECONDS_PER_SECOND : value;
}

std::shared_ptr<SmsMessage> SmsMessage::translate(const Record& record) {
    std::shared_ptr<SmsMessage> message = std::make_shared<SmsMessage>(2);
    message->setPageNumber(record.getPageNumber());
    std::shared_ptr<RecordSkippedHead> head = record.getRecordSkippedHead();
    if (head) {
        if (head->isValid(2)) message->setRowId(head->getRowId());
        if (head->isValid(1)) message->setPageOffset(head->getRecordSizeOffset());
    }
    std::string text;
    long long number = 0;
    if (textOf(record, COLUMN_GUID, *message, FIELD_GUID, text)) message->setGuid(text);
    if (textOf(record, COLUMN_TEXT, *message, FIELD_TEXT, text)) message->setText(text);
    if (message->getText().empty() && bodyText(record, text)) message->setTextFromBody(std::move(text));
    if (integerOf(record, COLUMN_REPLACE, *message, FIELD_REPLACE, number)) message->setReplace(static_cast<int>(number));
    if (integerOf(record, COLUMN_HANDLE_ID, *message, FIELD_HANDLE_ID, number)) message->setHandleId(number);
    if (textOf(record, COLUMN_SUBJECT, *message, FIELD_SUBJECT, text)) message->setSubject(text);
    if (textOf(record, COLUMN_COUNTRY, *message, FIELD_COUNTRY, text)) message->setCountry(text);
    if (integerOf(record, COLUMN_VERSION, *message, FIELD_VERSION, number)) message->setVersion(static_cast<int>(number));
    if (integerOf(record, COLUMN_TYPE, *message, FIELD_TYPE, number)) message->setType(static_cast<int>(number));
    if (textOf(record, COLUMN_SERVICE, *message, FIELD_SERVICE, text)) message->setService(text);
    if (textOf(record, COLUMN_ACCOUNT, *message, FIELD_ACCOUNT, text)) message->setAccount(text);
    if (textOf(record, COLUMN_ACCOUNT_GUID, *message, FIELD_ACCOUNT_GUID, text)) message->setAccountGuid(text);
    if (integerOf(record, COLUMN_ERROR, *message, FIELD_ERROR, number)) message->setError(static_cast<int>(number));
    if (integerOf(record, COLUMN_DATE, *message, FIELD_DATE, number))
        message->setDate(toAppleSeconds(number));
    if (integerOf(record, COLUMN_DATE_READ, *message, FIELD_DATE_READ, number))
        message->setDateRead(toAppleSeconds(number));
    if (integerOf(record, COLUMN_DATE_DELIVERED, *message, FIELD_DATE_DELIVERED, number)) message->setDateDelivered(static_cast<int>(number));
    if (integerOf(record, COLUMN_IS_DELIVERED, *message, FIELD_IS_DELIVERED, number)) message->setIsDelivered(static_cast<int>(number));
    if (integerOf(record, COLUMN_IS_FINISHED, *message, FIELD_IS_FINISHED, number)) message->setIsFinished(static_cast<int>(number));
    if (integerOf(record, COLUMN_IS_EMOTE, *message, FIELD_IS_EMOTE, number)) message->setIsEmote(static_cast<int>(number));
    if (integerOf(record, COLUMN_IS_FROM_ME, *message, FIELD_IS_FROM_ME, number)) message->setIsFromMe(static_cast<int>(number));
    if (integerOf(record, COLUMN_IS_EMPTY, *message, FIELD_IS_EMPTY, number)) message->setIsEmpty(static_cast<int>(number));
    if (integerOf(record, COLUMN_IS_DELAYED, *message, FIELD_IS_DELAYED, number)) message->setIsDelayed(static_cast<int>(number));
    if (integerOf(record, COLUMN_IS_AUTO_REPLY, *message, FIELD_IS_AUTO_REPLY, number)) message->setIsAutoReply(static_cast<int>(number));
    if (integerOf(record, COLUMN_IS_PREPARED, *message, FIELD_IS_PREPARED, number)) message->setIsPrepared(static_cast<int>(number));
    if (integerOf(record, COLUMN_IS_READ, *message, FIELD_IS_READ, number)) message->setIsRead(static_cast<int>(number));
    if (integerOf(record, COLUMN_IS_SYSTEM_MESSAGE, *message, FIELD_IS_SYSTEM_MESSAGE, number)) message->setIsSystemMessage(static_cast<int>(number));
    if (integerOf(record, COLUMN_IS_SENT, *message, FIELD_IS_SENT, number)) message->setIsSent(static_cast<int>(number));
    if (integerOf(record, COLUMN_HAS_DD_RESULTS, *message, FIELD_HAS_DD_RESULTS, number)) message->setHasDdResults(static_cast<int>(number));
    if (integerOf(record, COLUMN_IS_SERVICE_MESSAGE, *message, FIELD_IS_SERVICE_MESSAGE, number)) message->setIsServiceMessage(static_cast<int>(number));
    if (integerOf(record, COLUMN_IS_FORWARD, *message, FIELD_IS_FORWARD, number)) message->setIsForward(static_cast<int>(number));
    if (integerOf(record, COLUMN_WAS_DOWNGRADED, *message, FIELD_WAS_DOWNGRADED, number)) message->setWasDowngraded(static_cast<int>(number));
    if (integerOf(record, COLUMN_CACHE_HAS_ATTACHMENTS, *message, FIELD_CACHE_HAS_ATTACHMENTS, number)) message->setCacheHasAttachments(static_cast<int>(number));
    return message;
}

} // namespace isms
} // namespace sqlite
} // namespace tarvo

namespace {
const char* statusText(unsigned short status) {
    switch (status) {
    case 0: return "Unknown";
    case 1: return "Normal";
    case 9: return "Deleted";
    default: return "";
    }
}
} // namespace

std::ostream& operator<<(std::ostream& out, const tarvo::sqlite::isms::SmsMessage& message) {
    using tarvo::sqlite::isms::SmsMessage;
    auto shown = [&message](unsigned long long bit) { return message.isValid(bit) && !message.isNull(bit); };
    if (shown(SmsMessage::FIELD_PAGE_NUMBER)) out << "PageNumber: " << message.getPageNumber() << "\n";
    out << "Status: " << statusText(message.getDeletedStatus()) << "\n";
    if (shown(SmsMessage::FIELD_ROW_ID)) out << "RowId: " << message.getRowId() << "\n";
    if (shown(SmsMessage::FIELD_GUID)) out << "Guid: " << message.getGuid() << "\n";
    if (shown(SmsMessage::FIELD_TEXT)) out << "Text: " << message.getText() << "\n";
    if (shown(SmsMessage::FIELD_REPLACE)) out << "Replace: " << message.getReplace() << "\n";
    if (shown(SmsMessage::FIELD_SERVICE_CENTER)) out << "ServiceCenter: " << message.getServiceCenter() << "\n";
    if (shown(SmsMessage::FIELD_HANDLE_ID)) out << "HandleId: " << message.getHandleId() << "\n";
    if (shown(SmsMessage::FIELD_SUBJECT)) out << "Subject: " << message.getSubject() << "\n";
    if (shown(SmsMessage::FIELD_COUNTRY)) out << "Country: " << message.getCountry() << "\n";
    if (shown(SmsMessage::FIELD_VERSION)) out << "Version: " << message.getVersion() << "\n";
    if (shown(SmsMessage::FIELD_TYPE)) out << "Type: " << message.getType() << "\n";
    if (shown(SmsMessage::FIELD_SERVICE)) out << "Service: " << message.getService() << "\n";
    if (shown(SmsMessage::FIELD_ACCOUNT)) out << "Account: " << message.getAccount() << "\n";
    if (shown(SmsMessage::FIELD_ACCOUNT_GUID)) out << "AccountGuid: " << message.getAccountGuid() << "\n";
    if (shown(SmsMessage::FIELD_ERROR)) out << "Error: " << message.getError() << "\n";
    if (shown(SmsMessage::FIELD_DATE)) out << "Date: " << message.getDate() << "\n";
    if (shown(SmsMessage::FIELD_DATE_READ)) out << "DateRead: " << message.getDateRead() << "\n";
    if (shown(SmsMessage::FIELD_DATE_DELIVERED)) out << "DateDelivered: " << message.getDateDelivered() << "\n";
    if (shown(SmsMessage::FIELD_IS_DELIVERED)) out << "IsDelivered: " << message.getIsDelivered() << "\n";
    if (shown(SmsMessage::FIELD_IS_FINISHED)) out << "IsFinished: " << message.getIsFinished() << "\n";
    if (shown(SmsMessage::FIELD_IS_EMOTE)) out << "IsEmote: " << message.getIsEmote() << "\n";
    if (shown(SmsMessage::FIELD_IS_FROM_ME)) out << "IsFromMe: " << message.getIsFromMe() << "\n";
    if (shown(SmsMessage::FIELD_IS_EMPTY)) out << "IsEmpty: " << message.getIsEmpty() << "\n";
    if (shown(SmsMessage::FIELD_IS_DELAYED)) out << "IsDelayed: " << message.getIsDelayed() << "\n";
    if (shown(SmsMessage::FIELD_IS_AUTO_REPLY)) out << "IsAutoReply: " << message.getIsAutoReply() << "\n";
    if (shown(SmsMessage::FIELD_IS_PREPARED)) out << "IsPrepared: " << message.getIsPrepared() << "\n";
    if (shown(SmsMessage::FIELD_IS_READ)) out << "IsRead: " << message.getIsRead() << "\n";
    if (shown(SmsMessage::FIELD_IS_SYSTEM_MESSAGE)) out << "IsSystemMessage: " << message.getIsSystemMessage() << "\n";
    if (shown(SmsMessage::FIELD_IS_SENT)) out << "IsSent: " << message.getIsSent() << "\n";
    if (shown(SmsMessage::FIELD_HAS_DD_RESULTS)) out << "HasDdResults: " << message.getHasDdResults() << "\n";
    if (shown(SmsMessage::FIELD_IS_SERVICE_MESSAGE)) out << "IsServiceMessage: " << message.getIsServiceMessage() << "\n";
    if (shown(SmsMessage::FIELD_IS_FORWARD)) out << "IsForward: " << message.getIsForward() << "\n";
    if (shown(SmsMessage::FIELD_WAS_DOWNGRADED)) out << "WasDowngraded: " << message.getWasDowngraded() << "\n";
    if (shown(SmsMessage::FIELD_IS_ARCHIVE)) out << "IsArchive: " << message.getIsArchive() << "\n";
    if (shown(SmsMessage::FIELD_CACHE_HAS_ATTACHMENTS)) out << "CacheHasAttachments: " << message.getCacheHasAttachments() << "\n";
    if (shown(SmsMessage::FIELD_CACHE_ROOMNAMES)) out << "CacheRoomnames: " << message.getCacheRoomnames() << "\n";
    if (shown(SmsMessage::FIELD_WAS_DATA_DETECTED)) out << "WasDataDetected: " << message.getWasDataDetected() << "\n";
    if (shown(SmsMessage::FIELD_WAS_DEDUPLICATED)) out << "WasDeduplicated: " << message.getWasDeduplicated() << "\n";
    if (shown(SmsMessage::FIELD_IS_AUDIO_MESSAGE)) out << "IsAudioMessage: " << message.getIsAudioMessage() << "\n";
    if (shown(SmsMessage::FIELD_IS_PLAYED)) out << "IsPlayed: " << message.getIsPlayed() << "\n";
    if (shown(SmsMessage::FIELD_DATE_PLAYED)) out << "DatePlayed: " << message.getDatePlayed() << "\n";
    if (shown(SmsMessage::FIELD_ITEM_TYPE)) out << "ItemType: " << message.getItemType() << "\n";
    if (shown(SmsMessage::FIELD_OTHER_HANDLE)) out << "OtherHandle: " << message.getOtherHandle() << "\n";
    if (shown(SmsMessage::FIELD_GROUP_TITLE)) out << "GroupTitle: " << message.getGroupTitle() << "\n";
    if (shown(SmsMessage::FIELD_GROUP_ACTION_TYPE)) out << "GroupActionType: " << message.getGroupActionType() << "\n";
    if (shown(SmsMessage::FIELD_SHARE_STATUS)) out << "ShareStatus: " << message.getShareStatus() << "\n";
    if (shown(SmsMessage::FIELD_SHARE_DIRECTION)) out << "ShareDirection: " << message.getShareDirection() << "\n";
    if (shown(SmsMessage::FIELD_IS_EXPIRABLE)) out << "IsExpirable: " << message.getIsExpirable() << "\n";
    if (shown(SmsMessage::FIELD_EXPIRE_STATE)) out << "ExpireState: " << message.getExpireState() << "\n";
    if (shown(SmsMessage::FIELD_MESSAGE_ACTION_TYPE)) out << "MessageActionType: " << message.getMessageActionType() << "\n";
    if (shown(SmsMessage::FIELD_MESSAGE_SOURCE)) out << "MessageSource: " << message.getMessageSource() << "\n";
    return out;
}
