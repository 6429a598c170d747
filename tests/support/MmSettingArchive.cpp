#include "MmSettingArchive.h"

#include "PlistBytes.h"

#include <plist/plist.h>

namespace testkit {

std::vector<std::string> MmSettingAccount::objectStrings() const {
    std::string largeHead = headImageUrl;
    if (largeHead.size() >= 3 && largeHead.compare(largeHead.size() - 3, 3, "132") == 0) {
        largeHead.replace(largeHead.size() - 3, 3, "0");
    }
    return {"$null", userName, nickName, alias, mobilePhone, email, province, city, country,
            "zh_CN", "1234567890", signature, largeHead, headImageUrl};
}

std::string makeMmSettingArchiveFromStrings(const std::vector<std::string>& strings) {
    // Object indexes: "$null" at 0, the root object at 1, then the strings with one number
    // after the fourth, then the class description.
    std::vector<uint64_t> stringIndex(strings.size(), 0);
    uint64_t next = 0;
    for (std::size_t i = 0; i < strings.size(); ++i) {
        stringIndex[i] = next++;
        if (i == 0) ++next;      // the root object
        else if (i == 4) ++next; // a number
    }
    const uint64_t classIndex = next;

    plist_t root = plist_new_dict();
    plist_dict_set_item(root, "$archiver", plist_new_string("NSKeyedArchiver"));
    plist_t objects = plist_new_array();
    for (std::size_t i = 0; i < strings.size(); ++i) {
        plist_array_append_item(objects, plist_new_string(strings[i].c_str()));
        if (i == 0) {
            plist_t object = plist_new_dict();
            plist_dict_set_item(object, "$class", plist_new_uid(classIndex));
            plist_dict_set_item(object, "m_uiUin", plist_new_uint(1234567890));
            for (std::size_t k = 1; k < strings.size(); ++k) {
                plist_dict_set_item(object, ("m_field" + std::to_string(k)).c_str(), plist_new_uid(stringIndex[k]));
            }
            plist_array_append_item(objects, object);
        } else if (i == 4) {
            plist_array_append_item(objects, plist_new_uint(1));  // m_uiSex
        }
    }
    plist_t klass = plist_new_dict();
    plist_dict_set_item(klass, "$classname", plist_new_string("MMSettingExt"));
    plist_t classes = plist_new_array();
    plist_array_append_item(classes, plist_new_string("MMSettingExt"));
    plist_array_append_item(classes, plist_new_string("NSObject"));
    plist_dict_set_item(klass, "$classes", classes);
    plist_array_append_item(objects, klass);
    plist_dict_set_item(root, "$objects", objects);
    plist_t top = plist_new_dict();
    plist_dict_set_item(top, "root", plist_new_uid(1));
    plist_dict_set_item(root, "$top", top);
    plist_dict_set_item(root, "$version", plist_new_uint(100000));

    return binaryPlistBytes(root);
}

std::string makeMmSettingArchive(const MmSettingAccount& account) {
    return makeMmSettingArchiveFromStrings(account.objectStrings());
}

} // namespace testkit
