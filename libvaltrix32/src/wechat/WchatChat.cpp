#include <valtrix/wechat/WchatChat.h>

#include <cstring>

namespace tarvo {
namespace sqlite {
namespace wchat {

namespace {

// The user-name patterns, as the client's texts are read:
//   tagged:  [\w|@|-]+                                   (the whole text before ":\n")
//   from:    fromusername\s*=\s*"([\w|@|-]+)".*          (from "fromusername" to the end)
//   to:      tousername\s*=\s*"([\w|@|-]+)".*
// in the ECMAScript grammar with the classic locale: \w is an ASCII letter, digit or "_",
// \s one of space, \t, \n, \v, \f, \r, and "." any byte but \n and \r. Message texts can be
// megabytes long, so these are matched by hand (std::regex recurses per character).

inline bool isNameByte(unsigned char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '|' ||
           c == '@' || c == '-';
}

inline bool isSpaceByte(unsigned char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// Whole-text match of [\w|@|-]+ on [begin, end).
bool matchName(const std::string& text, size_t begin, size_t end)
{
    if (begin >= end) {
        return false;
    }
    for (size_t i = begin; i < end; ++i) {
        if (!isNameByte(static_cast<unsigned char>(text[i]))) {
            return false;
        }
    }
    return true;
}

// Whole-range match of <attribute>\s*=\s*"([\w|@|-]+)".* on text[at, end), where the range
// starts with `attribute`; on a match the quoted name is stored in `name`.
bool matchAttribute(const std::string& text, size_t at, size_t attributeLength, std::string& name)
{
    const size_t end = text.size();
    size_t i = at + attributeLength;
    while (i < end && isSpaceByte(static_cast<unsigned char>(text[i]))) {
        ++i;
    }
    if (i >= end || text[i] != '=') {
        return false;
    }
    ++i;
    while (i < end && isSpaceByte(static_cast<unsigned char>(text[i]))) {
        ++i;
    }
    if (i >= end || text[i] != '"') {
        return false;
    }
    const size_t nameBegin = ++i;
    while (i < end && isNameByte(static_cast<unsigned char>(text[i]))) {
        ++i;
    }
    if (i == nameBegin || i >= end || text[i] != '"') {
        return false;
    }
    const size_t nameEnd = i++;
    // ".*" must cover the rest: no line break may follow.
    if (std::memchr(text.data() + i, '\n', end - i) != nullptr ||
        std::memchr(text.data() + i, '\r', end - i) != nullptr) {
        return false;
    }
    name.assign(text, nameBegin, nameEnd - nameBegin);
    return true;
}

void extractUsrNames(const std::string& text, WchatChat& chat)
{
    const size_t colon = text.find(":\n");
    if (colon != std::string::npos && matchName(text, 0, colon)) {
        chat.setTaggedUserName(text.substr(0, colon));
    }

    std::string name;
    static const std::string kFrom = "fromusername";
    const size_t from = text.find(kFrom);
    if (from != std::string::npos && matchAttribute(text, from, kFrom.size(), name)) {
        chat.setFromUserName(name);
    }

    static const std::string kTo = "tousername";
    const size_t to = text.find(kTo);
    if (to != std::string::npos && matchAttribute(text, to, kTo.size(), name)) {
        chat.setToUserName(name);
    }
}

} // namespace

WchatChat::WchatChat(unsigned short obtainWay) : Entity(obtainWay) {}

void WchatChat::setMessageAndOthers(const std::string& text)
{
    setMessage(text);
    extractUsrNames(text, *this);
}

void WchatChat::setTableVer(int value)
{
    tableVer = value;
    setValidFlag(TABLE_VER);
}

void WchatChat::setMesLocalId(long long value)
{
    mesLocalId = value;
    setValidFlag(MES_LOCAL_ID);
}

void WchatChat::setMesSvrId(long long value)
{
    mesSvrId = value;
    setValidFlag(MES_SVR_ID);
}

void WchatChat::setCreateTime(long long value)
{
    createTime = value;
    setValidFlag(CREATE_TIME);
}

void WchatChat::setMessage(const std::string& value)
{
    message = value;
    setValidFlag(MESSAGE);
}

void WchatChat::setStatus(int value)
{
    status = value;
    setValidFlag(STATUS);
}

void WchatChat::setImgStatus(int value)
{
    imgStatus = value;
    setValidFlag(IMG_STATUS);
}

void WchatChat::setType(int value)
{
    type = value;
    setValidFlag(TYPE);
}

void WchatChat::setDes(int value)
{
    des = value;
    setValidFlag(DES);
}

void WchatChat::setTaggedUserName(const std::string& value)
{
    taggedUserName = value;
    setValidFlag(TAGGED_USER_NAME);
}

void WchatChat::setFromUserName(const std::string& value)
{
    fromUserName = value;
    setValidFlag(FROM_USER_NAME);
}

void WchatChat::setToUserName(const std::string& value)
{
    toUserName = value;
    setValidFlag(TO_USER_NAME);
}

void WchatChat::setRcChatId(long long value)
{
    rcChatId = value;
    setValidFlag(RC_CHAT_ID);
}

void WchatChat::setPageNumber(unsigned int value)
{
    pageNumber = value;
    setValidFlag(PAGE_NUMBER);
}

void WchatChat::setPageOffset(unsigned int value)
{
    pageOffset = value;
    setValidFlag(PAGE_OFFSET);
}

} // namespace wchat
} // namespace sqlite
} // namespace tarvo
