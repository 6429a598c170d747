#pragma once

// A WeChat account's settings archive (Documents/<32 hex>/mmsetting.archive) as the iOS client
// writes it: a binary property list ("bplist00") made by NSKeyedArchiver, whose "$objects"
// array holds the account's values as strings between dictionaries:
//
//   string #0 "$null", #1 user name (wxid_...), #2 nick name, #3 alias, #4 mobile phone,
//   #5 e-mail, #6 province, #7 city, #8 country, #9 language, #10 QQ number text,
//   #11 signature, #12 the large head image URL (".../0"), #13 the head image URL (".../132")
//
// (the string count skips the dictionaries and numbers in between).
//
//     testkit::MmSettingAccount account;
//     account.userName = "wxid_self01";
//     std::string bytes = testkit::makeMmSettingArchive(account);

#include <string>
#include <vector>

namespace testkit {

struct MmSettingAccount {
    std::string userName = "wxid_self01";
    std::string nickName = "张伟";
    std::string alias = "zhangwei_88";
    std::string mobilePhone = "13800138000";
    std::string email = "zhangwei@example.com";
    std::string province = "Guangdong";
    std::string city = "Shenzhen";
    std::string country = "CN";
    std::string signature = "今天也要加油";
    std::string headImageUrl = "http://wx.qlogo.cn/mmhead/ver_1/self01/132";

    // The strings of "$objects" in order (#0 "$null" first).
    std::vector<std::string> objectStrings() const;
};

// The archive's bytes.
std::string makeMmSettingArchive(const MmSettingAccount& account);
// An archive whose "$objects" strings are exactly `strings` (in order, dictionaries between).
std::string makeMmSettingArchiveFromStrings(const std::vector<std::string>& strings);

} // namespace testkit
