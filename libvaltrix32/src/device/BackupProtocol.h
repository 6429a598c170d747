#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

#include <plist/plist.h>

#include <valtrix/base/Incident.h>

namespace tarvo {
namespace ims {

// What the device backup and its helpers share of the backup service's protocol: the items of
// the device's property-list messages, the status codes answered for local errors, and the
// owners of the handles they open.
namespace BackupProtocol {

const unsigned int TRANSFER_PIECE = 32768;
const long long APPLE_EPOCH = 978307200;  // 2001-01-01 00:00:00 UTC in Unix time

// Owns a property list node.
struct PlistFree {
    void operator()(void* node) const {
        if (node) plist_free(static_cast<plist_t>(node));
    }
};
using PlistPtr = std::unique_ptr<void, PlistFree>;

struct FileClose {
    void operator()(std::FILE* file) const {
        if (file) std::fclose(file);
    }
};

// English error text of the C library, independent of the process locale.
std::string errorText(int errorNumber);
// Writes a property list as XML; false when it cannot be written whole.
bool writePlistFile(plist_t plist, const std::string& path);

std::string stringItem(plist_t node);
bool isString(plist_t node);
plist_t arrayItem(plist_t message, uint32_t index);
bool arrayLongerThan(plist_t message, uint32_t count);

// Status code of the protocol for a C error number (-6 missing, -7 exists, -errno otherwise).
int errnoToErrorCode(int errorNumber);
// Status code and description of the protocol for a failed local file operation.
void statusFromIncident(const tarvo::common::Incident& incident, int& code, std::string& description);

} // namespace BackupProtocol
} // namespace ims
} // namespace tarvo
