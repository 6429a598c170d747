#pragma once

#include <valtrix/ValtrixExport.h>

#include <string>

#include <valtrix/format/EntityFlags.h>
#include <valtrix/sms/SmsMessage.h>

namespace tarvo {
namespace sqlite {
namespace isms {

// A live message of sms.db as the recovery holds it between reading and writing it: only the
// columns the result database takes, with SmsMessage's field bits and accessors, so that it is
// read and written exactly as an SmsMessage of obtain way 1 would be. Small and held by value:
// a recovery holds every live message at once (144 bytes and its text each; no auxiliaries).
class VALTRIX_EXPORT LiveSmsMessage : public tarvo::sqlite::EntityFlags {
public:
    LiveSmsMessage() : EntityFlags(OBTAIN_WAY_SQL) {}

    long long getRowId() const { return rowId; }
    void setRowId(long long value) { rowId = value; setValidFlag(SmsMessage::FIELD_ROW_ID); }
    long long getHandleId() const { return handleId; }
    void setHandleId(long long value) { handleId = value; setValidFlag(SmsMessage::FIELD_HANDLE_ID); }
    const std::string& getText() const { return text; }
    void setText(std::string&& value) { text = std::move(value); setValidFlag(SmsMessage::FIELD_TEXT); }
    // The text read from the message's attributedBody where its text column is NULL.
    void setTextFromBody(std::string&& value) {
        text = std::move(value);
        setValidFlag(SmsMessage::FIELD_TEXT);
        clearNullFlag(SmsMessage::FIELD_TEXT);
    }
    // The message's guid, kept as its hash (guidHashOf): it tells a stale carved copy of this
    // message from a deleted one.
    unsigned long long getGuidHash() const { return guidHash; }
    void setGuidHash(unsigned long long value) { guidHash = value; setValidFlag(SmsMessage::FIELD_GUID); }
    const std::string& getService() const { return service; }
    void setService(std::string&& value) { service = std::move(value); setValidFlag(SmsMessage::FIELD_SERVICE); }
    long long getDate() const { return date; }
    void setDate(long long value) { date = value; setValidFlag(SmsMessage::FIELD_DATE); }
    long long getDateRead() const { return dateRead; }
    void setDateRead(long long value) { dateRead = value; setValidFlag(SmsMessage::FIELD_DATE_READ); }
    int getIsDelivered() const { return isDelivered; }
    void setIsDelivered(int value) { isDelivered = value; setValidFlag(SmsMessage::FIELD_IS_DELIVERED); }
    int getIsFromMe() const { return isFromMe; }
    void setIsFromMe(int value) { isFromMe = value; setValidFlag(SmsMessage::FIELD_IS_FROM_ME); }
    int getIsRead() const { return isRead; }
    void setIsRead(int value) { isRead = value; setValidFlag(SmsMessage::FIELD_IS_READ); }
    int getIsSent() const { return isSent; }
    void setIsSent(int value) { isSent = value; setValidFlag(SmsMessage::FIELD_IS_SENT); }
    // A live row has no place in the file.
    unsigned int getPageNumber() const { return 0; }
    unsigned int getPageOffset() const { return 0; }

private:
    long long rowId = 0;
    long long handleId = 0;
    unsigned long long guidHash = 0;
    long long date = 0;
    long long dateRead = 0;
    std::string text;
    std::string service;
    int isDelivered = 0;
    int isFromMe = 0;
    int isRead = 0;
    int isSent = 0;
};

} // namespace isms
} // namespace sqlite
} // namespace tarvo
