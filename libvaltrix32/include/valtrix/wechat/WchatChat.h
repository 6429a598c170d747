#pragma once

#include <valtrix/ValtrixExport.h>

#include <string>

#include <valtrix/format/Entity.h>

namespace tarvo {
namespace sqlite {
namespace wchat {

// One WeChat message, read live from a chat table (obtain way 1) or carved (2). Besides the
// chat table's columns it carries the user names found in its text: the sender written in
// front of a chat-room message ("wxid_x:\n..."), and the fromusername / tousername
// attributes of XML messages.
class VALTRIX_EXPORT WchatChat : public tarvo::sqlite::Entity {
public:
    // Valid / null bits of the fields.
    static const unsigned long long TABLE_VER = 0x1;
    static const unsigned long long MES_LOCAL_ID = 0x2;
    static const unsigned long long MES_SVR_ID = 0x4;
    static const unsigned long long CREATE_TIME = 0x8;
    static const unsigned long long MESSAGE = 0x10;
    static const unsigned long long STATUS = 0x20;
    static const unsigned long long IMG_STATUS = 0x40;
    static const unsigned long long TYPE = 0x80;
    static const unsigned long long DES = 0x100;
    static const unsigned long long TAGGED_USER_NAME = 0x1000;
    static const unsigned long long FROM_USER_NAME = 0x2000;
    static const unsigned long long TO_USER_NAME = 0x4000;
    static const unsigned long long RC_CHAT_ID = 0x8000;
    static const unsigned long long PAGE_NUMBER = 0x10000;
    static const unsigned long long PAGE_OFFSET = 0x20000;

    explicit WchatChat(unsigned short obtainWay);

    // Stores the text and the tagged, from- and to-user names found in it. Texts of any
    // length are scanned in linear time without recursion.
    void setMessageAndOthers(const std::string& text);
    // Stores the text only.
    void setMessage(const std::string& value);

    void setTableVer(int value);
    void setMesLocalId(long long value);
    void setMesSvrId(long long value);
    void setCreateTime(long long value);
    void setStatus(int value);
    void setImgStatus(int value);
    void setType(int value);
    void setDes(int value);
    void setTaggedUserName(const std::string& value);
    void setFromUserName(const std::string& value);
    void setToUserName(const std::string& value);
    void setRcChatId(long long value);
    void setPageNumber(unsigned int value);
    void setPageOffset(unsigned int value);

    int getTableVer() const { return tableVer; }
    long long getMesLocalId() const { return mesLocalId; }
    long long getMesSvrId() const { return mesSvrId; }
    long long getCreateTime() const { return createTime; }
    const std::string& getMessage() const { return message; }
    int getStatus() const { return status; }
    int getImgStatus() const { return imgStatus; }
    int getType() const { return type; }
    int getDes() const { return des; }
    const std::string& getTaggedUserName() const { return taggedUserName; }
    const std::string& getFromUserName() const { return fromUserName; }
    const std::string& getToUserName() const { return toUserName; }
    long long getRcChatId() const { return rcChatId; }
    unsigned int getPageNumber() const { return pageNumber; }
    unsigned int getPageOffset() const { return pageOffset; }

private:
    int tableVer = 1;
    long long mesLocalId = 0;  // the rowid: a damaged one may take all 64 bits
    long long mesSvrId = 0;
    long long createTime = 0;  // seconds since 1970, as the row holds them
    std::string message;
    int status = 0;
    int imgStatus = 0;
    int type = 0;
    int des = 0;
    std::string taggedUserName;
    std::string fromUserName;
    std::string toUserName;
    long long rcChatId = 0;
    unsigned int pageNumber = 0;
    unsigned int pageOffset = 0;
};

} // namespace wchat
} // namespace sqlite
} // namespace tarvo
