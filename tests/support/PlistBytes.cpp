#include "PlistBytes.h"

namespace testkit {

std::string binaryPlistBytes(plist_t root) {
    char* bytes = nullptr;
    uint32_t length = 0;
    plist_to_bin(root, &bytes, &length);
    std::string out(bytes ? bytes : "", bytes ? length : 0);
    plist_to_bin_free(bytes);
    plist_free(root);
    return out;
}

} // namespace testkit
