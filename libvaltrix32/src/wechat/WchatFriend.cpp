#include <valtrix/wechat/WchatFriend.h>

#include "wechat/Md5.h"

#include <algorithm>

namespace tarvo {
namespace sqlite {
namespace wchat {

WchatFriend::WchatFriend(unsigned short obtainWay) : Entity(obtainWay) {}

std::string WchatFriend::hashUsrName(const std::string& name)
{
    md5_state_s state;
    md5_init(&state);
    const unsigned char* bytes = reinterpret_cast<const unsigned char*>(name.data());
    for (size_t done = 0; done < name.size();) {
        const size_t piece = std::min<size_t>(name.size() - done, 1u << 30);
        md5_append(&state, bytes + done, static_cast<int>(piece));
        done += piece;
    }
    unsigned char digest[16];
    md5_finish(&state, digest);

    static const char kHex[] = "0123456789abcdef";
    std::string hex;
    hex.reserve(32);
    for (unsigned char byte : digest) {
        hex += kHex[byte >> 4];
        hex += kHex[byte & 0x0f];
    }
    return hex;
}

void WchatFriend::setUsrName(const std::string& value)
{
    usrName = value;
    setValidFlag(USR_NAME);
    setHashedUsrName(hashUsrName(value));
}

void WchatFriend::setHashedUsrName(const std::string& value)
{
    hashedUsrName = value;
    setValidFlag(HASHED_USR_NAME);
}

void WchatFriend::addMember(const std::string& member)
{
    members.insert(member);
}

void WchatFriend::setTableVer(int value)
{
    tableVer = value;
    setValidFlag(TABLE_VER);
}

void WchatFriend::setNickName(const std::string& value)
{
    nickName = value;
    setValidFlag(NICK_NAME);
}

void WchatFriend::setUin(long long value)
{
    uin = value;
    setValidFlag(UIN);
}

void WchatFriend::setEmail(const std::string& value)
{
    email = value;
    setValidFlag(EMAIL);
}

void WchatFriend::setMobilePhone(const std::string& value)
{
    mobilePhone = value;
    setValidFlag(MOBILE_PHONE);
}

void WchatFriend::setSex(int value)
{
    sex = value;
    setValidFlag(SEX);
}

void WchatFriend::setFullPy(const std::string& value)
{
    fullPy = value;
    setValidFlag(FULL_PY);
}

void WchatFriend::setShortPy(const std::string& value)
{
    shortPy = value;
    setValidFlag(SHORT_PY);
}

void WchatFriend::setImg(const std::string& value)
{
    img = value;
    setValidFlag(IMG);
}

void WchatFriend::setType(int value)
{
    type = value;
    setValidFlag(TYPE);
}

void WchatFriend::setLastChatTime(int value)
{
    lastChatTime = value;
    setValidFlag(LAST_CHAT_TIME);
}

void WchatFriend::setDraft(const std::string& value)
{
    draft = value;
    setValidFlag(DRAFT);
}

void WchatFriend::setConRemark(const std::string& value)
{
    conRemark = value;
    setValidFlag(CON_REMARK);
}

void WchatFriend::setHeadImgUrl(const std::string& value)
{
    headImgUrl = value;
    setValidFlag(HEAD_IMG_URL);
}

void WchatFriend::setHeadImgHDUrl(const std::string& value)
{
    headImgHDUrl = value;
    setValidFlag(HEAD_IMG_HD_URL);
}

void WchatFriend::setCountry(const std::string& value)
{
    country = value;
    setValidFlag(COUNTRY);
}

void WchatFriend::setProvince(const std::string& value)
{
    province = value;
    setValidFlag(PROVINCE);
}

void WchatFriend::setCity(const std::string& value)
{
    city = value;
    setValidFlag(CITY);
}

void WchatFriend::setSign(const std::string& value)
{
    sign = value;
    setValidFlag(SIGN);
}

void WchatFriend::setPageNumber(unsigned int value)
{
    pageNumber = value;
    setValidFlag(PAGE_NUMBER);
}

void WchatFriend::setWcFriend(bool value)
{
    wcFriend = value;
    setValidFlag(WC_FRIEND);
}

void WchatFriend::setDeduceFriendType(const std::string& value)
{
    deduceFriendType = value;
    setValidFlag(DEDUCE_FRIEND_TYPE);
}

void WchatFriend::setRcFriendId(long long value)
{
    rcFriendId = value;
    setValidFlag(RC_FRIEND_ID);
}

void WchatFriend::setChatNum(int value)
{
    chatNum = value;
    setValidFlag(CHAT_NUM);
}

void WchatFriend::setUsrNamePy(const std::string& value)
{
    usrNamePy = value;
    setValidFlag(USR_NAME_PY);
}

void WchatFriend::setNickNamePy(const std::string& value)
{
    nickNamePy = value;
    setValidFlag(NICK_NAME_PY);
}

} // namespace wchat
} // namespace sqlite
} // namespace tarvo
