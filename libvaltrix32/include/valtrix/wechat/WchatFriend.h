#pragma once

#include <valtrix/ValtrixExport.h>

#include <set>
#include <string>

#include <valtrix/format/Entity.h>

namespace tarvo {
namespace sqlite {
namespace wchat {

// One contact of a WeChat account: a friend, a chat room ("...@chatroom") or a public account
// ("gh_..."), read live (obtain way 1), carved (2) or made up for a chat table that matches no
// contact (101). Its messages live in the chat table "Chat_" + hashed user name.
class VALTRIX_EXPORT WchatFriend : public tarvo::sqlite::Entity {
public:
    // Valid / null bits of the fields.
    static const unsigned long long TABLE_VER = 0x1;
    static const unsigned long long USR_NAME = 0x2;
    static const unsigned long long HASHED_USR_NAME = 0x4;
    static const unsigned long long NICK_NAME = 0x8;
    static const unsigned long long UIN = 0x10;
    static const unsigned long long EMAIL = 0x20;
    static const unsigned long long MOBILE_PHONE = 0x40;
    static const unsigned long long SEX = 0x80;
    static const unsigned long long FULL_PY = 0x100;
    static const unsigned long long SHORT_PY = 0x200;
    static const unsigned long long IMG = 0x400;
    static const unsigned long long TYPE = 0x800;
    static const unsigned long long LAST_CHAT_TIME = 0x1000;
    static const unsigned long long DRAFT = 0x2000;
    static const unsigned long long CON_REMARK = 0x4000;
    static const unsigned long long HEAD_IMG_URL = 0x8000;
    static const unsigned long long HEAD_IMG_HD_URL = 0x10000;
    static const unsigned long long COUNTRY = 0x20000;
    static const unsigned long long PROVINCE = 0x40000;
    static const unsigned long long CITY = 0x80000;
    static const unsigned long long SIGN = 0x100000;
    static const unsigned long long PAGE_NUMBER = 0x200000;
    static const unsigned long long WC_FRIEND = 0x400000;
    static const unsigned long long DEDUCE_FRIEND_TYPE = 0x800000;
    static const unsigned long long RC_FRIEND_ID = 0x1000000;
    static const unsigned long long CHAT_NUM = 0x2000000;
    static const unsigned long long USR_NAME_PY = 0x4000000;
    static const unsigned long long NICK_NAME_PY = 0x8000000;

    explicit WchatFriend(unsigned short obtainWay);

    // Also stores the lowercase hex MD5 of the name as the hashed user name.
    void setUsrName(const std::string& usrName);
    // A hashed user name without a user name (placeholder contacts).
    void setHashedUsrName(const std::string& hashedUsrName);
    // Lowercase hex MD5 of the bytes of `usrName`, as chat tables are named after it.
    static std::string hashUsrName(const std::string& usrName);

    void setTableVer(int value);
    void setNickName(const std::string& value);
    // 64-bit: WeChat's numeric ids run past 2^31 (stored 32-bit they turned negative).
    void setUin(long long value);
    void setEmail(const std::string& value);
    void setMobilePhone(const std::string& value);
    void setSex(int value);
    void setFullPy(const std::string& value);
    void setShortPy(const std::string& value);
    void setImg(const std::string& value);
    void setType(int value);
    void setLastChatTime(int value);
    void setDraft(const std::string& value);
    void setConRemark(const std::string& value);
    void setHeadImgUrl(const std::string& value);
    void setHeadImgHDUrl(const std::string& value);
    void setCountry(const std::string& value);
    void setProvince(const std::string& value);
    void setCity(const std::string& value);
    void setSign(const std::string& value);
    void setPageNumber(unsigned int value);
    void setWcFriend(bool value);
    void setDeduceFriendType(const std::string& value);
    void setRcFriendId(long long value);
    void setChatNum(int value);
    void setUsrNamePy(const std::string& value);
    void setNickNamePy(const std::string& value);
    // Chat-room members; repeated names are kept once. Sets no bit.
    void addMember(const std::string& usrName);

    int getTableVer() const { return tableVer; }
    std::string getUsrName() const { return usrName; }
    std::string getHashedUsrName() const { return hashedUsrName; }
    std::string getNickName() const { return nickName; }
    long long getUin() const { return uin; }
    std::string getEmail() const { return email; }
    std::string getMobilePhone() const { return mobilePhone; }
    int getSex() const { return sex; }
    std::string getFullPy() const { return fullPy; }
    std::string getShortPy() const { return shortPy; }
    std::string getImg() const { return img; }
    int getType() const { return type; }
    int getLastChatTime() const { return lastChatTime; }
    std::string getDraft() const { return draft; }
    std::string getConRemark() const { return conRemark; }
    std::string getHeadImgUrl() const { return headImgUrl; }
    std::string getHeadImgHDUrl() const { return headImgHDUrl; }
    std::string getCountry() const { return country; }
    std::string getProvince() const { return province; }
    std::string getCity() const { return city; }
    std::string getSign() const { return sign; }
    unsigned int getPageNumber() const { return pageNumber; }
    bool getWcFriend() const { return wcFriend; }
    std::string getDeduceFriendType() const { return deduceFriendType; }
    long long getRcFriendId() const { return rcFriendId; }
    int getChatNum() const { return chatNum; }
    std::string getUsrNamePy() const { return usrNamePy; }
    std::string getNickNamePy() const { return nickNamePy; }
    const std::set<std::string>& getMembersRef() const { return members; }
    std::set<std::string> getMembers() const { return members; }

private:
    int tableVer = 1;
    std::string usrName;
    std::string hashedUsrName;
    std::string nickName;
    long long uin = 0;
    std::string email;
    std::string mobilePhone;
    int sex = 0;
    std::string fullPy;
    std::string shortPy;
    std::string img;
    int type = 0;
    int lastChatTime = 0;
    std::string draft;
    std::string conRemark;
    std::string headImgUrl;
    std::string headImgHDUrl;
    std::string country;
    std::string province;
    std::string city;
    std::string sign;
    unsigned int pageNumber = 0;
    bool wcFriend = false;
    std::string deduceFriendType;
    long long rcFriendId = 0;
    int chatNum = 0;
    std::string usrNamePy;
    std::string nickNamePy;
    std::set<std::string> members;
};

} // namespace wchat
} // namespace sqlite
} // namespace tarvo
