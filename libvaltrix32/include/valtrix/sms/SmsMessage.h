#pragma once

#include <valtrix/ValtrixExport.h>

#include <memory>
#include <ostream>
#include <string>
#include <utility>

#include <valtrix/format/Entity.h>

namespace tarvo {
namespace sqlite {

class Record;

namespace isms {

// One row of sms.db's message table: read live through SQL (obtain way 1) or carved from the
// file's pages (obtain way 2). Each field has one bit in the valid and null flag words.
class VALTRIX_EXPORT SmsMessage : public tarvo::sqlite::Entity {
public:
    static const unsigned long long FIELD_ROW_ID = 1ULL << 0;
    static const unsigned long long FIELD_GUID = 1ULL << 1;
    static const unsigned long long FIELD_TEXT = 1ULL << 2;
    static const unsigned long long FIELD_REPLACE = 1ULL << 3;
    static const unsigned long long FIELD_SERVICE_CENTER = 1ULL << 4;
    static const unsigned long long FIELD_HANDLE_ID = 1ULL << 5;
    static const unsigned long long FIELD_SUBJECT = 1ULL << 6;
    static const unsigned long long FIELD_COUNTRY = 1ULL << 7;
    static const unsigned long long FIELD_ATTRIBUTED_BODY = 1ULL << 8;
    static const unsigned long long FIELD_VERSION = 1ULL << 9;
    static const unsigned long long FIELD_TYPE = 1ULL << 10;
    static const unsigned long long FIELD_SERVICE = 1ULL << 11;
    static const unsigned long long FIELD_ACCOUNT = 1ULL << 12;
    static const unsigned long long FIELD_ACCOUNT_GUID = 1ULL << 13;
    static const unsigned long long FIELD_ERROR = 1ULL << 14;
    static const unsigned long long FIELD_DATE = 1ULL << 15;
    static const unsigned long long FIELD_DATE_READ = 1ULL << 16;
    static const unsigned long long FIELD_DATE_DELIVERED = 1ULL << 17;
    static const unsigned long long FIELD_IS_DELIVERED = 1ULL << 18;
    static const unsigned long long FIELD_IS_FINISHED = 1ULL << 19;
    static const unsigned long long FIELD_IS_EMOTE = 1ULL << 20;
    static const unsigned long long FIELD_IS_FROM_ME = 1ULL << 21;
    static const unsigned long long FIELD_IS_EMPTY = 1ULL << 22;
    static const unsigned long long FIELD_IS_DELAYED = 1ULL << 23;
    static const unsigned long long FIELD_IS_AUTO_REPLY = 1ULL << 24;
    static const unsigned long long FIELD_IS_PREPARED = 1ULL << 25;
    static const unsigned long long FIELD_IS_READ = 1ULL << 26;
    static const unsigned long long FIELD_IS_SYSTEM_MESSAGE = 1ULL << 27;
    static const unsigned long long FIELD_IS_SENT = 1ULL << 28;
    static const unsigned long long FIELD_HAS_DD_RESULTS = 1ULL << 29;
    static const unsigned long long FIELD_IS_SERVICE_MESSAGE = 1ULL << 30;
    static const unsigned long long FIELD_IS_FORWARD = 1ULL << 31;
    static const unsigned long long FIELD_WAS_DOWNGRADED = 1ULL << 32;
    static const unsigned long long FIELD_IS_ARCHIVE = 1ULL << 33;
    static const unsigned long long FIELD_CACHE_HAS_ATTACHMENTS = 1ULL << 34;
    static const unsigned long long FIELD_CACHE_ROOMNAMES = 1ULL << 35;
    static const unsigned long long FIELD_WAS_DATA_DETECTED = 1ULL << 36;
    static const unsigned long long FIELD_WAS_DEDUPLICATED = 1ULL << 37;
    static const unsigned long long FIELD_IS_AUDIO_MESSAGE = 1ULL << 38;
    static const unsigned long long FIELD_IS_PLAYED = 1ULL << 39;
    static const unsigned long long FIELD_DATE_PLAYED = 1ULL << 40;
    static const unsigned long long FIELD_ITEM_TYPE = 1ULL << 41;
    static const unsigned long long FIELD_OTHER_HANDLE = 1ULL << 42;
    static const unsigned long long FIELD_GROUP_TITLE = 1ULL << 43;
    static const unsigned long long FIELD_GROUP_ACTION_TYPE = 1ULL << 44;
    static const unsigned long long FIELD_SHARE_STATUS = 1ULL << 45;
    static const unsigned long long FIELD_SHARE_DIRECTION = 1ULL << 46;
    static const unsigned long long FIELD_IS_EXPIRABLE = 1ULL << 47;
    static const unsigned long long FIELD_EXPIRE_STATE = 1ULL << 48;
    static const unsigned long long FIELD_MESSAGE_ACTION_TYPE = 1ULL << 49;
    static const unsigned long long FIELD_MESSAGE_SOURCE = 1ULL << 50;
    static const unsigned long long FIELD_PAGE_NUMBER = 1ULL << 52;
    static const unsigned long long FIELD_PAGE_OFFSET = 1ULL << 53;

    explicit SmsMessage(unsigned short obtainWay);

    // A message of obtain way 2 from a carved record of the message table.
    static std::shared_ptr<SmsMessage> translate(const tarvo::sqlite::Record& record);

    // Newer iOS versions keep message times in nanoseconds since 2001: a value larger than
    // any plausible count of seconds is taken as nanoseconds and brought back to seconds.
    static long long toAppleSeconds(long long value);
    // The 64-bit FNV-1a hash of a guid, by which a live message's guid is kept.
    static unsigned long long guidHashOf(const char* guid, std::size_t bytes);
    // The text of a carved record's attributedBody (AttributedBody), cleaned like a carved
    // text; false when the record has no such blob or it holds no text.
    static bool bodyText(const tarvo::sqlite::Record& record, std::string& text);

    long long getRcSmsId() const { return rcSmsId; }
    // Sets no valid bit: the id belongs to the result database, not to sms.db.
    void setRcSmsId(long long value) { rcSmsId = value; }
    long long getRowId() const { return rowId; }
    void setRowId(long long value) { rowId = value; setValidFlag(FIELD_ROW_ID); }
    std::string getGuid() const { return guid; }
    void setGuid(const std::string& value) { guid = value; setValidFlag(FIELD_GUID); }
    const std::string& getText() const { return text; }
    void setText(const std::string& value) { text = value; setValidFlag(FIELD_TEXT); }
    void setText(std::string&& value) { text = std::move(value); setValidFlag(FIELD_TEXT); }
    // The text read from the message's attributedBody where its text is NULL or missing.
    void setTextFromBody(std::string&& value) {
        text = std::move(value);
        setValidFlag(FIELD_TEXT);
        clearNullFlag(FIELD_TEXT);
    }
    int getReplace() const { return replace; }
    void setReplace(int value) { replace = value; setValidFlag(FIELD_REPLACE); }
    std::string getServiceCenter() const { return serviceCenter; }
    void setServiceCenter(const std::string& value) { serviceCenter = value; setValidFlag(FIELD_SERVICE_CENTER); }
    long long getHandleId() const { return handleId; }
    void setHandleId(long long value) { handleId = value; setValidFlag(FIELD_HANDLE_ID); }
    std::string getSubject() const { return subject; }
    void setSubject(const std::string& value) { subject = value; setValidFlag(FIELD_SUBJECT); }
    std::string getCountry() const { return country; }
    void setCountry(const std::string& value) { country = value; setValidFlag(FIELD_COUNTRY); }
    std::shared_ptr<char> getAttributedBody() const { return attributedBody; }
    void setAttributedBody(std::shared_ptr<char> value) { attributedBody = value; setValidFlag(FIELD_ATTRIBUTED_BODY); }
    int getVersion() const { return version; }
    void setVersion(int value) { version = value; setValidFlag(FIELD_VERSION); }
    int getType() const { return type; }
    void setType(int value) { type = value; setValidFlag(FIELD_TYPE); }
    const std::string& getService() const { return service; }
    void setService(const std::string& value) { service = value; setValidFlag(FIELD_SERVICE); }
    void setService(std::string&& value) { service = std::move(value); setValidFlag(FIELD_SERVICE); }
    std::string getAccount() const { return account; }
    void setAccount(const std::string& value) { account = value; setValidFlag(FIELD_ACCOUNT); }
    std::string getAccountGuid() const { return accountGuid; }
    void setAccountGuid(const std::string& value) { accountGuid = value; setValidFlag(FIELD_ACCOUNT_GUID); }
    int getError() const { return error; }
    void setError(int value) { error = value; setValidFlag(FIELD_ERROR); }
    // Seconds since 2001, whole: a date before 2001 or past 2069 keeps its value.
    long long getDate() const { return date; }
    void setDate(long long value) { date = value; setValidFlag(FIELD_DATE); }
    long long getDateRead() const { return dateRead; }
    void setDateRead(long long value) { dateRead = value; setValidFlag(FIELD_DATE_READ); }
    int getDateDelivered() const { return dateDelivered; }
    void setDateDelivered(int value) { dateDelivered = value; setValidFlag(FIELD_DATE_DELIVERED); }
    int getIsDelivered() const { return isDelivered; }
    void setIsDelivered(int value) { isDelivered = value; setValidFlag(FIELD_IS_DELIVERED); }
    int getIsFinished() const { return isFinished; }
    void setIsFinished(int value) { isFinished = value; setValidFlag(FIELD_IS_FINISHED); }
    int getIsEmote() const { return isEmote; }
    void setIsEmote(int value) { isEmote = value; setValidFlag(FIELD_IS_EMOTE); }
    int getIsFromMe() const { return isFromMe; }
    void setIsFromMe(int value) { isFromMe = value; setValidFlag(FIELD_IS_FROM_ME); }
    int getIsEmpty() const { return isEmpty; }
    void setIsEmpty(int value) { isEmpty = value; setValidFlag(FIELD_IS_EMPTY); }
    int getIsDelayed() const { return isDelayed; }
    void setIsDelayed(int value) { isDelayed = value; setValidFlag(FIELD_IS_DELAYED); }
    int getIsAutoReply() const { return isAutoReply; }
    void setIsAutoReply(int value) { isAutoReply = value; setValidFlag(FIELD_IS_AUTO_REPLY); }
    int getIsPrepared() const { return isPrepared; }
    void setIsPrepared(int value) { isPrepared = value; setValidFlag(FIELD_IS_PREPARED); }
    int getIsRead() const { return isRead; }
    void setIsRead(int value) { isRead = value; setValidFlag(FIELD_IS_READ); }
    int getIsSystemMessage() const { return isSystemMessage; }
    void setIsSystemMessage(int value) { isSystemMessage = value; setValidFlag(FIELD_IS_SYSTEM_MESSAGE); }
    int getIsSent() const { return isSent; }
    void setIsSent(int value) { isSent = value; setValidFlag(FIELD_IS_SENT); }
    int getHasDdResults() const { return hasDdResults; }
    void setHasDdResults(int value) { hasDdResults = value; setValidFlag(FIELD_HAS_DD_RESULTS); }
    int getIsServiceMessage() const { return isServiceMessage; }
    void setIsServiceMessage(int value) { isServiceMessage = value; setValidFlag(FIELD_IS_SERVICE_MESSAGE); }
    int getIsForward() const { return isForward; }
    void setIsForward(int value) { isForward = value; setValidFlag(FIELD_IS_FORWARD); }
    int getWasDowngraded() const { return wasDowngraded; }
    void setWasDowngraded(int value) { wasDowngraded = value; setValidFlag(FIELD_WAS_DOWNGRADED); }
    int getIsArchive() const { return isArchive; }
    void setIsArchive(int value) { isArchive = value; setValidFlag(FIELD_IS_ARCHIVE); }
    int getCacheHasAttachments() const { return cacheHasAttachments; }
    void setCacheHasAttachments(int value) { cacheHasAttachments = value; setValidFlag(FIELD_CACHE_HAS_ATTACHMENTS); }
    std::string getCacheRoomnames() const { return cacheRoomnames; }
    void setCacheRoomnames(const std::string& value) { cacheRoomnames = value; setValidFlag(FIELD_CACHE_ROOMNAMES); }
    int getWasDataDetected() const { return wasDataDetected; }
    void setWasDataDetected(int value) { wasDataDetected = value; setValidFlag(FIELD_WAS_DATA_DETECTED); }
    int getWasDeduplicated() const { return wasDeduplicated; }
    void setWasDeduplicated(int value) { wasDeduplicated = value; setValidFlag(FIELD_WAS_DEDUPLICATED); }
    int getIsAudioMessage() const { return isAudioMessage; }
    void setIsAudioMessage(int value) { isAudioMessage = value; setValidFlag(FIELD_IS_AUDIO_MESSAGE); }
    int getIsPlayed() const { return isPlayed; }
    void setIsPlayed(int value) { isPlayed = value; setValidFlag(FIELD_IS_PLAYED); }
    int getDatePlayed() const { return datePlayed; }
    void setDatePlayed(int value) { datePlayed = value; setValidFlag(FIELD_DATE_PLAYED); }
    int getItemType() const { return itemType; }
    void setItemType(int value) { itemType = value; setValidFlag(FIELD_ITEM_TYPE); }
    int getOtherHandle() const { return otherHandle; }
    void setOtherHandle(int value) { otherHandle = value; setValidFlag(FIELD_OTHER_HANDLE); }
    std::string getGroupTitle() const { return groupTitle; }
    void setGroupTitle(const std::string& value) { groupTitle = value; setValidFlag(FIELD_GROUP_TITLE); }
    int getGroupActionType() const { return groupActionType; }
    void setGroupActionType(int value) { groupActionType = value; setValidFlag(FIELD_GROUP_ACTION_TYPE); }
    int getShareStatus() const { return shareStatus; }
    void setShareStatus(int value) { shareStatus = value; setValidFlag(FIELD_SHARE_STATUS); }
    int getShareDirection() const { return shareDirection; }
    void setShareDirection(int value) { shareDirection = value; setValidFlag(FIELD_SHARE_DIRECTION); }
    int getIsExpirable() const { return isExpirable; }
    void setIsExpirable(int value) { isExpirable = value; setValidFlag(FIELD_IS_EXPIRABLE); }
    int getExpireState() const { return expireState; }
    void setExpireState(int value) { expireState = value; setValidFlag(FIELD_EXPIRE_STATE); }
    int getMessageActionType() const { return messageActionType; }
    void setMessageActionType(int value) { messageActionType = value; setValidFlag(FIELD_MESSAGE_ACTION_TYPE); }
    int getMessageSource() const { return messageSource; }
    void setMessageSource(int value) { messageSource = value; setValidFlag(FIELD_MESSAGE_SOURCE); }
    unsigned int getPageNumber() const { return pageNumber; }
    void setPageNumber(unsigned int value) { pageNumber = value; setValidFlag(FIELD_PAGE_NUMBER); }
    unsigned int getPageOffset() const { return pageOffset; }
    void setPageOffset(unsigned int value) { pageOffset = value; setValidFlag(FIELD_PAGE_OFFSET); }

private:
    long long rcSmsId = 0;
    long long rowId = 0;
    std::string guid;
    std::string text;
    int replace = 0;
    std::string serviceCenter;
    long long handleId = 0;
    std::string subject;
    std::string country;
    std::shared_ptr<char> attributedBody;
    int version = 0;
    int type = 0;
    std::string service;
    std::string account;
    std::string accountGuid;
    int error = 0;
    long long date = 0;
    long long dateRead = 0;
    int dateDelivered = 0;
    int isDelivered = 0;
    int isFinished = 0;
    int isEmote = 0;
    int isFromMe = 0;
    int isEmpty = 0;
    int isDelayed = 0;
    int isAutoReply = 0;
    int isPrepared = 0;
    int isRead = 0;
    int isSystemMessage = 0;
    int isSent = 0;
    int hasDdResults = 0;
    int isServiceMessage = 0;
    int isForward = 0;
    int wasDowngraded = 0;
    int isArchive = 0;
    int cacheHasAttachments = 0;
    std::string cacheRoomnames;
    int wasDataDetected = 0;
    int wasDeduplicated = 0;
    int isAudioMessage = 0;
    int isPlayed = 0;
    int datePlayed = 0;
    int itemType = 0;
    int otherHandle = 0;
    std::string groupTitle;
    int groupActionType = 0;
    int shareStatus = 0;
    int shareDirection = 0;
    int isExpirable = 0;
    int expireState = 0;
    int messageActionType = 0;
    int messageSource = 0;
    unsigned int pageNumber = 0;
    unsigned int pageOffset = 0;
};

} // namespace isms
} // namespace sqlite
} // namespace tarvo

// Debugging dump: the page number when known, the deleted status, then one line per field
// that holds a value.
VALTRIX_EXPORT std::ostream& operator<<(std::ostream& out, const tarvo::sqlite::isms::SmsMessage& message);
