#include "device/BackupFolderInstructions.h"

#include "device/DeviceApi.h"

#include <cerrno>
#include <cstdlib>
#include <string>

#include <dirent.h>
#include <sys/stat.h>

#include <valtrix/device/ImsDeviceBackuper.h>

#include "base/Win32Facility.h"
#include "device/BackupProtocol.h"
#include "device/ImsErrata.h"

namespace tarvo {
namespace ims {

using namespace BackupProtocol;
using tarvo::common::Incident;
using tarvo::common::Win32Facility;

BackupFolderInstructions::BackupFolderInstructions(ImsDeviceBackuper& backuper) : backuper(backuper) {}

void BackupFolderInstructions::sendDirectoryContentToDeviceByMessage(void* messageNode, Incident& incident) {
    plist_t message = static_cast<plist_t>(messageNode);
    if (!arrayLongerThan(message, 1) || backuper.backupRoot.empty()) return;
    plist_t pathNode = arrayItem(message, 1);
    if (!isString(pathNode)) {
        incident.set(-1, "ERROR: Malformed DLContentsOfDirectory message", VALTRIX_PLACE);
        backuper.incidentLine("--ERROR: DLContentsOfDirectory", incident);
        return;
    }
    const std::string path = stringItem(pathNode);
    backuper.plainLine("--Send [" + path + "] content.");
    std::string folder;
    if (!backuper.confinePath(path, folder)) {
        int code = 0;
        std::string description;
        backuper.refusedPath(VALTRIX_PLACE, path, code, description);
        PlistPtr empty(plist_new_dict());
        backuper.sendStatus(code, description, static_cast<plist_t>(empty.get()), VALTRIX_PLACE,
                            "--ERROR: send status response: ", true);
        return;
    }
    PlistPtr listing(plist_new_dict());
    DIR* directory = opendir(folder.c_str());
    if (!directory) {
        backuper.locatedLine(VALTRIX_PLACE, "--ERROR: Open[" + folder + "]: " + errorText(errno));
    } else {
        while (struct dirent* entry = readdir(directory)) {
            const std::string entryName = entry->d_name;
            if (entryName == "." || entryName == "..") continue;
            struct stat status {};
            if (lstat((folder + "/" + entryName).c_str(), &status) != 0) continue;  // vanished meanwhile
            const char* type = S_ISDIR(status.st_mode)   ? "DLFileTypeDirectory"
                               : S_ISREG(status.st_mode) ? "DLFileTypeRegular"
                                                         : "DLFileTypeUnknown";
            plist_t item = plist_new_dict();
            plist_dict_set_item(item, "DLFileType", plist_new_string(type));
            plist_dict_set_item(item, "DLFileSize", plist_new_uint(static_cast<uint64_t>(status.st_size)));
            plist_dict_set_item(item, "DLFileModificationDate",
                                plist_new_date(static_cast<int32_t>(status.st_mtime - APPLE_EPOCH), 0));
            plist_dict_set_item(static_cast<plist_t>(listing.get()), entryName.c_str(), item);
        }
        closedir(directory);
    }
    mobilebackup2_error_t rc = DeviceApi::current().mobilebackup2SendStatusResponse(
        backuper.mobilebackup2Client, 0, nullptr, static_cast<plist_t>(listing.get()));
    if (rc != MOBILEBACKUP2_E_SUCCESS) {
        incident.set(-1, ImsErrata::translate(ImsErrata::MOBILEBACKUP2, rc), VALTRIX_PLACE);
        backuper.incidentLine("--ERROR: send status response", incident);
        return;
    }
    incident.reset();
}

void BackupFolderInstructions::makeDirectoryByMessage(void* messageNode) {
    plist_t message = static_cast<plist_t>(messageNode);
    if (!arrayLongerThan(message, 1) || backuper.backupRoot.empty()) return;
    plist_t pathNode = arrayItem(message, 1);
    if (!isString(pathNode)) {
        backuper.locatedLine(VALTRIX_PLACE, "--ERROR: Malformed DLContentsOfDirectory message");
        return;
    }
    const std::string path = stringItem(pathNode);
    int code = 0;
    std::string description;
    std::string local;
    if (!backuper.confinePath(path, local)) {
        backuper.refusedPath(VALTRIX_PLACE, path, code, description);
    } else {
        Incident record;
        Win32Facility::createDirectoryRecursively(local, record);
        if (!record.succeeded()) {
            backuper.incidentLine("--Error: ", record);
            statusFromIncident(record, code, description);
        }
    }
    backuper.sendStatus(code, description, nullptr, VALTRIX_PLACE,
                        "--ERROR: Could not send status response, error: ", true);
}

void BackupFolderInstructions::moveFilesByMessage(void* messageNode) {
    plist_t message = static_cast<plist_t>(messageNode);
    plist_t moves = arrayItem(message, 1);
    int code = 0;
    std::string description;
    if (!moves || plist_get_node_type(moves) != PLIST_DICT) {
        description = "Could not create dict iterator";
        code = -1;
        backuper.locatedLine(VALTRIX_PLACE, "--ERROR: Could not create dict iterator!");
    } else {
        backuper.plainLine("--Moving " + std::to_string(plist_dict_get_size(moves)) + " files");
        plist_dict_iter iterator = nullptr;
        plist_dict_new_iter(moves, &iterator);
        for (;;) {
            char* key = nullptr;
            plist_t value = nullptr;
            plist_dict_next_item(moves, iterator, &key, &value);
            if (!key) break;
            std::string from = key;
            std::free(key);
            if (!isString(value)) continue;
            std::string to = stringItem(value);
            std::string localFrom, localTo;
            if (!backuper.confinePath(from, localFrom)) {
                backuper.refusedPath(VALTRIX_PLACE, from, code, description);
                break;
            }
            if (!backuper.confinePath(to, localTo)) {
                backuper.refusedPath(VALTRIX_PLACE, to, code, description);
                break;
            }
            if (localFrom == localTo) continue;  // emptying the destination would delete the source
            Incident record;
            Win32Facility::makePathNotExists(localTo, record);
            if (record.succeeded()) Win32Facility::movePath(localFrom, localTo, record);
            if (!record.succeeded()) {
                backuper.locatedLine(VALTRIX_PLACE, "--ERROR: " + record.getMessage());
                statusFromIncident(record, code, description);
                break;
            }
        }
        std::free(iterator);
    }
    PlistPtr empty(plist_new_dict());
    backuper.sendStatus(code, description, static_cast<plist_t>(empty.get()), VALTRIX_PLACE, "--ERROR: ", true);
}

void BackupFolderInstructions::removeFilesByMessage(void* messageNode) {
    plist_t message = static_cast<plist_t>(messageNode);
    plist_t paths = arrayItem(message, 1);
    int code = 0;
    std::string description;
    if (paths && plist_get_node_type(paths) == PLIST_ARRAY) {
        uint32_t count = plist_array_get_size(paths);
        backuper.plainLine("--Removing " + std::to_string(count) + " files");
        for (uint32_t i = 0; i < count; ++i) {
            plist_t node = plist_array_get_item(paths, i);
            if (!isString(node)) continue;
            const std::string path = stringItem(node);
            std::string local;
            if (!backuper.confinePath(path, local)) {
                backuper.refusedPath(VALTRIX_PLACE, path, code, description);
                continue;
            }
            Incident record;
            Win32Facility::makePathNotExists(local, record);
            if (record.succeeded()) continue;
            statusFromIncident(record, code, description);
            std::string::size_type slash = path.find('/');
            bool manifest = slash != std::string::npos && path.substr(slash + 1) == "Manifest.mbdx";
            if (!manifest) backuper.incidentLine("--ERROR: Make path not exists[" + local + "]", record);
        }
    }
    PlistPtr empty(plist_new_dict());
    backuper.sendStatus(code, description, static_cast<plist_t>(empty.get()), VALTRIX_PLACE,
                        "--ERROR: Could not send status response: ", true);
}

void BackupFolderInstructions::copyPathByMessage(void* messageNode) {
    plist_t message = static_cast<plist_t>(messageNode);
    plist_t source = arrayItem(message, 1);
    plist_t destination = arrayItem(message, 2);
    int code = 0;
    std::string description;
    if (isString(source) && isString(destination)) {
        const std::string from = stringItem(source);
        const std::string to = stringItem(destination);
        std::string localFrom, localTo;
        if (!backuper.confinePath(from, localFrom)) {
            backuper.refusedPath(VALTRIX_PLACE, from, code, description);
        } else if (!backuper.confinePath(to, localTo)) {
            backuper.refusedPath(VALTRIX_PLACE, to, code, description);
        } else {
            backuper.plainLine("--Copying '" + localFrom + "' to '" + localTo + "'.");
            Incident record;
            Win32Facility::copyPathRecursively(localFrom, localTo, record);
            if (!record.succeeded()) {
                backuper.incidentLine("--Error copy", record);
                statusFromIncident(record, code, description);
            }
        }
    }
    PlistPtr empty(plist_new_dict());
    backuper.sendStatus(code, description, static_cast<plist_t>(empty.get()), VALTRIX_PLACE,
                        "--Error: Could not send status response, error: ", true);
}

} // namespace ims
} // namespace tarvo
