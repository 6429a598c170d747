#include "device/BackupProtocol.h"

#include "device/DeviceApi.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "base/Win32Facility.h"

namespace tarvo {
namespace ims {
namespace BackupProtocol {

using tarvo::common::Incident;
using tarvo::common::Win32Facility;

namespace {

// Status code of the protocol for a Windows error (-6 missing, -7 exists, -errno otherwise).
int mapWin32ErrorToErrorCode(int win32Error, std::string& description) {
    int errorNumber = Win32Facility::mapWin32ErrorToErrno(win32Error, description);
    if (errorNumber == ENOENT) return -6;
    if (errorNumber == EEXIST) return -7;
    return -errorNumber;
}

} // namespace

std::string errorText(int errorNumber) {
    const char* text = strerrordesc_np(errorNumber);
    return text ? std::string(text) : "Unknown error " + std::to_string(errorNumber);
}

bool writePlistFile(plist_t plist, const std::string& path) {
    char* xml = nullptr;
    uint32_t length = 0;
    plist_to_xml(plist, &xml, &length);
    if (!xml) return false;
    std::unique_ptr<std::FILE, FileClose> file(std::fopen(path.c_str(), "wb"));
    bool ok = file && std::fwrite(xml, 1, length, file.get()) == length;
    std::free(xml);
    if (file && std::fclose(file.release()) != 0) ok = false;
    return ok;
}

std::string stringItem(plist_t node) {
    if (!node || plist_get_node_type(node) != PLIST_STRING) return std::string();
    char* value = nullptr;
    plist_get_string_val(node, &value);
    std::string text = value ? value : "";
    std::free(value);
    return text;
}

bool isString(plist_t node) { return node && plist_get_node_type(node) == PLIST_STRING; }

plist_t arrayItem(plist_t message, uint32_t index) {
    if (!message || plist_get_node_type(message) != PLIST_ARRAY) return nullptr;
    if (index >= plist_array_get_size(message)) return nullptr;
    return plist_array_get_item(message, index);
}

bool arrayLongerThan(plist_t message, uint32_t count) {
    return message && plist_get_node_type(message) == PLIST_ARRAY && plist_array_get_size(message) > count;
}

int errnoToErrorCode(int errorNumber) {
    if (errorNumber == ENOENT) return -6;
    if (errorNumber == EEXIST) return -7;
    return -errorNumber;
}

void statusFromIncident(const Incident& incident, int& code, std::string& description) {
    std::string win32 = incident.get(Win32Facility::WIN32_ERROR);
    if (win32.empty()) {
        code = -1;
        description.clear();
        return;
    }
    code = mapWin32ErrorToErrorCode(std::atoi(win32.c_str()), description);
}

} // namespace BackupProtocol
} // namespace ims
} // namespace tarvo
