#include "device/BackupInfoPlist.h"

#include "device/DeviceApi.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <vector>

#include <valtrix/device/ImsDeviceBackuper.h>

#include "base/Win32Facility.h"
#include "device/BackupProtocol.h"
#include "device/ImsErrata.h"

namespace tarvo {
namespace ims {

using namespace BackupProtocol;
using tarvo::common::Incident;
using tarvo::common::Win32Facility;

namespace {

const unsigned int MAX_EXTRA_FILE_SIZE = 64u * 1024u * 1024u;  // Info.plist extras above are skipped

std::string upperAscii(const std::string& text) {
    std::string result = text;
    for (char& c : result)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return result;
}

} // namespace

BackupInfoPlist::BackupInfoPlist(ImsDeviceBackuper& backuper) : backuper(backuper) {}

void BackupInfoPlist::createInfoPListFile(Incident& incident) {
    const std::string path = backuper.backupRoot + "/" + backuper.udid + "/Info.plist";
    Win32Facility::makePathNotExists(path, incident);
    if (!incident.succeeded()) return;
    PlistPtr info(retrieveInfoPlist(incident));
    if (!incident.succeeded() || !info) return;
    if (!writePlistFile(static_cast<plist_t>(info.get()), path))
        incident.set(-1, "write to Info.plist file fail", VALTRIX_PLACE);
    backuper.progressMessage("Create Info.plist file");
}

void* BackupInfoPlist::retrieveInfoPlist(Incident& incident) {
    DeviceApi& api = DeviceApi::current();
    plist_t values = nullptr;
    lockdownd_error_t rc = api.lockdowndGetValue(backuper.lockdownClient, nullptr, nullptr, &values);
    PlistPtr valuesOwner(values);
    if (rc != LOCKDOWN_E_SUCCESS || !values || plist_get_node_type(values) != PLIST_DICT) {
        incident.set(-1, ImsErrata::translate(ImsErrata::LOCKDOWND, rc != LOCKDOWN_E_SUCCESS ? rc : LOCKDOWN_E_DICT_ERROR),
                     VALTRIX_PLACE);
        return nullptr;
    }
    plist_t info = plist_new_dict();
    auto copyValue = [&](const char* target, const char* source) {
        plist_t node = plist_dict_get_item(values, source);
        if (node) plist_dict_set_item(info, target, plist_copy(node));
    };
    copyValue("Build Version", "BuildVersion");
    copyValue("Device Name", "DeviceName");
    copyValue("Display Name", "DeviceName");
    plist_dict_set_item(info, "GUID", plist_new_string("---"));
    copyValue("ICCID", "IntegratedCircuitCardIdentity");
    copyValue("IMEI", "InternationalMobileEquipmentIdentity");
    plist_dict_set_item(info, "Last Backup Date",
                        plist_new_date(static_cast<int32_t>(std::time(nullptr) - APPLE_EPOCH), 0));
    plist_t phone = plist_dict_get_item(values, "PhoneNumber");
    if (isString(phone)) plist_dict_set_item(info, "Phone Number", plist_copy(phone));
    copyValue("Product Type", "ProductType");
    copyValue("Product Version", "ProductVersion");
    copyValue("Serial Number", "SerialNumber");
    plist_dict_set_item(info, "Target Identifier", plist_new_string(backuper.udid.c_str()));
    plist_dict_set_item(info, "Target Type", plist_new_string("Device"));
    plist_dict_set_item(info, "Unique Identifier", plist_new_string(upperAscii(backuper.udid).c_str()));

    std::vector<char> shared(TRANSFER_PIECE);
    // Reads one device file whole; null when it is missing, empty, too large or unreadable.
    auto readDeviceFile = [&](const std::string& path) -> plist_t {
        Incident local;
        unsigned int size = retrieveFileSizeFromDevice(path, local);
        if (!local.succeeded() || size == 0) return nullptr;
        if (size > MAX_EXTRA_FILE_SIZE) {
            backuper.plainLine("--Skip [" + path + "]: size[" + std::to_string(size) + "] too large");
            return nullptr;
        }
        std::vector<char> own;
        char* buffer = shared.data();
        if (size > shared.size()) {
            own.resize(size);
            buffer = own.data();
        }
        unsigned int got = retrieveFileContentFromDevice(path, buffer, size, local);
        if (!local.succeeded()) return nullptr;
        return plist_new_data(buffer, got);
    };

    if (plist_t books = readDeviceFile("/Books/iBooksData2.plist")) plist_dict_set_item(info, "iBooks Data 2", books);

    static const char* const ITUNES_FILES[] = {
        "ApertureAlbumPrefs", "IC-Info.sidb",         "IC-Info.sidv", "PhotosFolderAlbums", "PhotosFolderName",
        "PhotosFolderPrefs",  "iPhotoAlbumPrefs", "iTunesApplicationIDs", "iTunesPrefs",    "iTunesPrefs.plist",
    };
    plist_t files = plist_new_dict();
    for (const char* name : ITUNES_FILES) {
        if (plist_t data = readDeviceFile(std::string("/iTunes_Control/iTunes/") + name))
            plist_dict_set_item(files, name, data);
    }
    incident.reset();
    plist_dict_set_item(info, "iTunes Files", files);

    plist_t settings = nullptr;
    api.lockdowndGetValue(backuper.lockdownClient, "com.apple.iTunes", nullptr, &settings);
    if (settings && plist_get_node_type(settings) == PLIST_DICT) {
        plist_dict_set_item(info, "iTunes Settings", settings);
    } else {
        if (settings) plist_free(settings);
        plist_dict_set_item(info, "iTunes Settings", plist_new_dict());
    }
    plist_dict_set_item(info, "iTunes Version", plist_new_string("10.0.1"));
    return info;
}

unsigned int BackupInfoPlist::retrieveFileSizeFromDevice(const std::string& path, Incident& incident) {
    if (!backuper.afcClient) {
        incident.set(-1, "AFC Client not created!", VALTRIX_PLACE);
        return 0;
    }
    DeviceApi& api = DeviceApi::current();
    char** info = nullptr;
    afc_error_t rc = api.afcGetFileInfo(backuper.afcClient, path.c_str(), &info);
    if (rc != AFC_E_SUCCESS) {
        if (info) api.afcDictionaryFree(info);
        incident.set(rc == AFC_E_OBJECT_NOT_FOUND ? -101 : -1, "[" + path + "]: " + ImsErrata::translate(ImsErrata::AFC, rc),
                     VALTRIX_PLACE);
        return 0;
    }
    if (!info) {
        incident.set(-1, "retrieve file info fail", VALTRIX_PLACE);
        return 0;
    }
    unsigned long long size = 0;
    for (char** p = info; p[0] && p[1]; p += 2) {
        if (std::strcmp(p[0], "st_size") == 0) {
            size = std::strtoull(p[1], nullptr, 10);
            break;
        }
    }
    api.afcDictionaryFree(info);
    incident.reset();
    // A size beyond 32 bits is reported as the largest one (and so skipped), never wrapped.
    return size > 0xFFFFFFFFULL ? 0xFFFFFFFFu : static_cast<unsigned int>(size);
}

unsigned int BackupInfoPlist::retrieveFileContentFromDevice(const std::string& path, char* buffer,
                                                            unsigned int length, Incident& incident) {
    if (!backuper.afcClient) {
        incident.set(-1, "AFC Client not created!", VALTRIX_PLACE);
        return 0;
    }
    DeviceApi& api = DeviceApi::current();
    uint64_t handle = 0;
    afc_error_t rc = api.afcFileOpen(backuper.afcClient, path.c_str(), AFC_FOPEN_RDONLY, &handle);
    if (rc != AFC_E_SUCCESS) {
        incident.set(rc == AFC_E_OBJECT_NOT_FOUND ? -101 : -1, "[" + path + "]: " + ImsErrata::translate(ImsErrata::AFC, rc),
                     VALTRIX_PLACE);
        return 0;
    }
    if (handle == 0) {
        incident.set(-1, "open file[" + path + "] info fail", VALTRIX_PLACE);
        return 0;
    }
    incident.reset();
    unsigned int total = 0;
    while (total < length) {
        uint32_t want = std::min<uint32_t>(65536, length - total);
        uint32_t got = 0;
        rc = api.afcFileRead(backuper.afcClient, handle, buffer + total, want, &got);
        if (rc != AFC_E_SUCCESS) {
            incident.set(-1, ImsErrata::translate(ImsErrata::AFC, rc), VALTRIX_PLACE);
            break;
        }
        if (got == 0) break;
        total += got;
    }
    api.afcFileClose(backuper.afcClient, handle);
    if (total < length && incident.succeeded())
        incident.set(-1, "read[" + path + "] content incomplete! fileSize[" + std::to_string(length) + "], actually read[" +
                             std::to_string(total) + "]",
                     VALTRIX_PLACE);
    return total;
}
} // namespace ims
} // namespace tarvo
