#include "device/BackupFileTransfer.h"

#include "device/DeviceApi.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <vector>

#include <sys/stat.h>

#include <valtrix/device/ImsDeviceBackuper.h>

#include "base/CommonFacility.h"
#include "base/Win32Facility.h"
#include "device/BackupProtocol.h"
#include "device/ImsErrata.h"

namespace tarvo {
namespace ims {

using namespace BackupProtocol;
using tarvo::common::CommonFacility;
using tarvo::common::Incident;
using tarvo::common::Win32Facility;

namespace {

// Codes of the blocks of a file stream.
const char CODE_SUCCESS = 0x00;
const char CODE_ERROR_LOCAL = 0x06;
const char CODE_ERROR_REMOTE = 0x0B;
const char CODE_FILE_DATA = 0x0C;

const unsigned int MAX_NAME_LENGTH = 1023;
const unsigned int MAX_DEVICE_TEXT = 1024;  // kept of a device's error text

} // namespace

BackupFileTransfer::BackupFileTransfer(ImsDeviceBackuper& backuper) : backuper(backuper) {}

bool BackupFileTransfer::sendAll(const char* data, uint32_t length, uint32_t& sent, mobilebackup2_error_t& rc) {
    sent = 0;
    rc = DeviceApi::current().mobilebackup2SendRaw(backuper.mobilebackup2Client, data, length, &sent);
    return rc == MOBILEBACKUP2_E_SUCCESS && sent == length;
}

void BackupFileTransfer::sendFilesToDeviceByMessage(void* messageNode) {
    plist_t message = static_cast<plist_t>(messageNode);
    if (!arrayLongerThan(message, 1) || backuper.backupRoot.empty()) return;
    plist_t paths = arrayItem(message, 1);
    plist_t errors = nullptr;
    Incident record;
    if (paths && plist_get_node_type(paths) == PLIST_ARRAY) {
        uint32_t count = plist_array_get_size(paths);
        for (uint32_t i = 0; i < count; ++i) {
            plist_t node = plist_array_get_item(paths, i);
            if (!isString(node)) continue;
            const std::string path = stringItem(node);
            sendFileToDevice(path.c_str(), reinterpret_cast<void**>(&errors), record);
            if (!record.succeeded()) break;
        }
    }
    const char end[4] = {0, 0, 0, 0};
    uint32_t sent = 0;
    mobilebackup2_error_t rc;
    if (!sendAll(end, 4, sent, rc))
        backuper.locatedLine(VALTRIX_PLACE,
                             "--ERROR: Send end of file list: " + ImsErrata::translate(ImsErrata::MOBILEBACKUP2, rc));
    if (errors) {
        PlistPtr owner(errors);
        backuper.sendStatus(-13, "Multi status", errors, VALTRIX_PLACE, "--ERROR: ", true);
    } else {
        PlistPtr empty(plist_new_dict());
        backuper.sendStatus(0, "", static_cast<plist_t>(empty.get()), VALTRIX_PLACE,
                            "--ERROR: ", true);
    }
}

void BackupFileTransfer::sendFileToDevice(const char* pathText, void** errors, Incident& incident) {
    const std::string path = pathText ? pathText : "";
    uint32_t sent = 0;
    mobilebackup2_error_t rc = MOBILEBACKUP2_E_SUCCESS;

    const uint32_t nameLength = CommonFacility::htobe32(static_cast<uint32_t>(path.size()));
    if (!sendAll(reinterpret_cast<const char*>(&nameLength), 4, sent, rc)) {
        incident.set(-1, ImsErrata::translate(ImsErrata::MOBILEBACKUP2, rc != MOBILEBACKUP2_E_SUCCESS ? rc : MOBILEBACKUP2_E_MUX_ERROR),
                     VALTRIX_PLACE);
        backuper.incidentLine("--Send file[" + path + "] length to device", incident);
        return;
    }
    if (!path.empty() && !sendAll(path.data(), static_cast<uint32_t>(path.size()), sent, rc)) {
        incident.set(-1, ImsErrata::translate(ImsErrata::MOBILEBACKUP2, rc != MOBILEBACKUP2_E_SUCCESS ? rc : MOBILEBACKUP2_E_MUX_ERROR),
                     VALTRIX_PLACE);
        backuper.incidentLine("--Send file[" + path + "] path to device", incident);
        return;
    }

    std::string local;
    if (!backuper.confinePath(path, local)) {
        backuper.locatedLine(VALTRIX_PLACE, "--ERROR: Refused path[" + path + "] outside the backup folder");
        postSendingFileToDevice(path.c_str(), EPERM, errors, incident);
        return;
    }
    struct stat status {};
    if (::stat(local.c_str(), &status) != 0) {
        postSendingFileToDevice(path.c_str(), errno, errors, incident);
        return;
    }
    if (!S_ISREG(status.st_mode)) {
        postSendingFileToDevice(path.c_str(), S_ISDIR(status.st_mode) ? EISDIR : EINVAL, errors, incident);
        return;
    }
    backuper.plainLine("--Sending " + path + ": " + std::to_string(static_cast<long long>(status.st_size)));
    if (status.st_size == 0) {
        postSendingFileToDevice(path.c_str(), 0, errors, incident);
        return;
    }
    std::unique_ptr<std::FILE, FileClose> file(std::fopen(local.c_str(), "rb"));
    if (!file) {
        int error = errno;
        backuper.locatedLine(VALTRIX_PLACE, "Error: open local file[" + path + "]: " + errorText(error));
        postSendingFileToDevice(path.c_str(), error, errors, incident);
        return;
    }
    incident.reset();
    std::vector<char> buffer(TRANSFER_PIECE);
    unsigned long long remaining = static_cast<unsigned long long>(status.st_size);
    while (remaining > 0) {
        const uint32_t piece = static_cast<uint32_t>(std::min<unsigned long long>(remaining, TRANSFER_PIECE));
        // The piece is read before its length is announced: a short read leaves the stream in step.
        size_t got = std::fread(buffer.data(), 1, piece, file.get());
        if (got != piece) {
            int error = std::ferror(file.get()) && errno != 0 ? errno : EIO;
            backuper.locatedLine(VALTRIX_PLACE,
                                 "Error: read file[" + path + "]: readLength[" + std::to_string(got) + "] != length[" +
                                     std::to_string(piece) + "]");
            postSendingFileToDevice(path.c_str(), error, errors, incident);
            return;
        }
        char header[5];
        const uint32_t length = CommonFacility::htobe32(piece + 1);
        std::memcpy(header, &length, 4);
        header[4] = CODE_FILE_DATA;
        if (!sendAll(header, 5, sent, rc)) {
            incident.set(-1, rc != MOBILEBACKUP2_E_SUCCESS ? ImsErrata::translate(ImsErrata::MOBILEBACKUP2, rc) : "Send file length fail",
                         VALTRIX_PLACE);
            backuper.incidentLine("--Send file[" + path + "] length", incident);
            return;
        }
        if (!sendAll(buffer.data(), piece, sent, rc)) {
            incident.set(-1, rc != MOBILEBACKUP2_E_SUCCESS ? ImsErrata::translate(ImsErrata::MOBILEBACKUP2, rc) : "Send file content fail",
                         VALTRIX_PLACE);
            backuper.incidentLine("--Send file[" + path + "] content", incident);
            return;
        }
        remaining -= piece;
    }
    file.reset();
    postSendingFileToDevice(path.c_str(), 0, errors, incident);
}

void BackupFileTransfer::postSendingFileToDevice(const char* path, int errorNumber, void** errors, Incident& incident) {
    uint32_t sent = 0;
    mobilebackup2_error_t rc = MOBILEBACKUP2_E_SUCCESS;
    if (errorNumber == 0) {
        char block[5];
        const uint32_t length = CommonFacility::htobe32(1);
        std::memcpy(block, &length, 4);
        block[4] = CODE_SUCCESS;
        if (!sendAll(block, 5, sent, rc)) {
            backuper.locatedLine(VALTRIX_PLACE,
                                 rc != MOBILEBACKUP2_E_SUCCESS
                                     ? "--ERROR: PostSendingFileToDevice send length & code: " +
                                           ImsErrata::translate(ImsErrata::MOBILEBACKUP2, rc)
                                     : "--ERROR: PostSendingFileToDevice send length & code: sentBytes[" +
                                           std::to_string(sent) + "] != 5");
        }
        incident.reset();
        return;
    }
    const std::string text = errorText(errorNumber);
    const int code = errnoToErrorCode(errorNumber);
    plist_t& dictionary = *reinterpret_cast<plist_t*>(errors);
    if (!dictionary) dictionary = plist_new_dict();
    plist_t entry = plist_new_dict();
    plist_dict_set_item(entry, "DLFileErrorString", plist_new_string(text.c_str()));
    plist_dict_set_item(entry, "DLFileErrorCode", plist_new_uint(static_cast<uint64_t>(static_cast<int64_t>(code))));
    plist_dict_set_item(dictionary, path, entry);

    const uint32_t n = static_cast<uint32_t>(std::min<size_t>(text.size(), 250));
    std::string block(5 + n, '\0');
    const uint32_t length = CommonFacility::htobe32(n + 1);
    std::memcpy(&block[0], &length, 4);
    block[4] = CODE_ERROR_LOCAL;
    std::memcpy(&block[5], text.data(), n);
    if (!sendAll(block.data(), static_cast<uint32_t>(block.size()), sent, rc)) {
        backuper.plainLine(rc != MOBILEBACKUP2_E_SUCCESS
                               ? "--ERROR: PostSendingFileToDevice send error message & code: " +
                                     ImsErrata::translate(ImsErrata::MOBILEBACKUP2, rc)
                               : "--ERROR: PostSendingFileToDevice send error message: sentBytes[" + std::to_string(sent) +
                                     "] != length[" + std::to_string(n + 5) + "]");
    }
    incident.set(-1, text, VALTRIX_PLACE);
}

void BackupFileTransfer::receiveDataLengthAndCodeFromDevice(int mode, unsigned int& length, char& code,
                                                            char& previousCode, Incident& incident) {
    if (mode != 1 && mode != 2) {
        incident.set(-1, "mode value[" + std::to_string(mode) + "] invalid", VALTRIX_PLACE);
        return;
    }
    DeviceApi& api = DeviceApi::current();
    uint32_t value = 0;
    uint32_t received = 0;
    mobilebackup2_error_t rc =
        api.mobilebackup2ReceiveRaw(backuper.mobilebackup2Client, reinterpret_cast<char*>(&value), 4, &received);
    if (rc != MOBILEBACKUP2_E_SUCCESS) {
        incident.set(-1, ImsErrata::translate(ImsErrata::MOBILEBACKUP2, rc), VALTRIX_PLACE);
        return;
    }
    if (received != 4) {
        incident.set(-1, "receive dataLength error, receivedBytes[" + std::to_string(received) + "] is not 4",
                     VALTRIX_PLACE);
        return;
    }
    length = CommonFacility::be32toh(value);
    // A length of 0 ends the list: no code follows it, whatever the block's place.
    if (length == 0) {
        incident.reset();
        return;
    }
    previousCode = code;
    code = 0;
    received = 0;
    rc = api.mobilebackup2ReceiveRaw(backuper.mobilebackup2Client, &code, 1, &received);
    if (rc != MOBILEBACKUP2_E_SUCCESS) {
        incident.set(-1, ImsErrata::translate(ImsErrata::MOBILEBACKUP2, rc), VALTRIX_PLACE);
        return;
    }
    if (received != 1) {
        incident.set(-1, "receive code error, receivedBytes[" + std::to_string(received) + "] is not 1", VALTRIX_PLACE);
        return;
    }
    incident.reset();
}

unsigned int BackupFileTransfer::receiveBlockDataFromDevice(unsigned int length, std::FILE* file, Incident& incident,
                                                            bool reportReceived) {
    if (length == 0) return 0;
    DeviceApi& api = DeviceApi::current();
    std::vector<char> buffer(TRANSFER_PIECE);
    unsigned int total = 0;
    while (total < length) {
        uint32_t want = std::min<uint32_t>(length - total, TRANSFER_PIECE);
        uint32_t received = 0;
        mobilebackup2_error_t rc =
            api.mobilebackup2ReceiveRaw(backuper.mobilebackup2Client, buffer.data(), want, &received);
        if (rc != MOBILEBACKUP2_E_SUCCESS) {
            incident.set(-1, ImsErrata::translate(ImsErrata::MOBILEBACKUP2, rc), VALTRIX_PLACE);
            break;
        }
        if (received == 0) {
            incident.set(-1, "receive data error, realReceivedBytes[0]", VALTRIX_PLACE);
            break;
        }
        if (file) std::fwrite(buffer.data(), 1, received, file);
        total += received;
        if (reportReceived) {
            uploadReceived += received;
            backuper.progressReceiveFilesCallback(static_cast<unsigned int>(uploadReceived),
                                                  static_cast<unsigned int>(uploadTotal));
        }
    }
    return total;
}

std::string BackupFileTransfer::readDeviceText(unsigned int length, Incident& incident) {
    // Keeps a bounded prefix of the text; the rest is read off the connection and dropped.
    DeviceApi& api = DeviceApi::current();
    const unsigned int kept = std::min(length, MAX_DEVICE_TEXT);
    std::string text(kept, '\0');
    uint32_t received = 0;
    if (kept > 0) {
        mobilebackup2_error_t rc = api.mobilebackup2ReceiveRaw(backuper.mobilebackup2Client, &text[0], kept, &received);
        if (rc != MOBILEBACKUP2_E_SUCCESS) {
            incident.set(-1, ImsErrata::translate(ImsErrata::MOBILEBACKUP2, rc), VALTRIX_PLACE);
            return std::string();
        }
        text.resize(received);
    }
    if (received == kept && length > kept) {
        receiveBlockDataFromDevice(length - kept, nullptr, incident);
    }
    return text;
}

int BackupFileTransfer::receiveFilesFromDeviceByMessage(void* messageNode) {
    plist_t message = static_cast<plist_t>(messageNode);
    if (!arrayLongerThan(message, 3) || backuper.backupRoot.empty()) return 0;
    plist_t totalNode = arrayItem(message, 3);
    uint64_t total = 0;
    if (totalNode && plist_get_node_type(totalNode) == PLIST_UINT) plist_get_uint_val(totalNode, &total);
    uploadTotal = total;
    uploadReceived = 0;

    int files = 0;
    Incident record;
    int answerCode = 0;
    std::string answerDescription;
    unsigned int length = 0;
    char code = 0;
    char previousCode = 0;

    while (!backuper.isCancelled()) {
        const std::string devicePath = receiveFilenameFromDevice(record);
        if (devicePath.empty()) break;
        const std::string name = receiveFilenameFromDevice(record);
        if (name.empty()) break;
        receiveDataLengthAndCodeFromDevice(1, length, code, previousCode, record);
        if (!record.succeeded() || length == 0) break;
        if (code != CODE_SUCCESS && code != CODE_ERROR_REMOTE && code != CODE_FILE_DATA)
            backuper.locatedLine(VALTRIX_PLACE,
                                 "--WARNING: Received a new code: " + std::to_string(static_cast<int>(code)));

        // Where the blocks go; with no file they are read and dropped, so the stream stays in step.
        std::unique_ptr<std::FILE, FileClose> file;
        std::string local;
        if (!backuper.confinePath(name, local)) {
            backuper.refusedPath(VALTRIX_PLACE, name, answerCode, answerDescription);
        } else {
            Incident made;
            Win32Facility::makePathNotExists(local, made);
            if (!made.succeeded()) {
                backuper.incidentLine("--ERROR: Make Path[" + name + "] Not Exists", made);
                statusFromIncident(made, answerCode, answerDescription);
            } else {
                file.reset(std::fopen(local.c_str(), "wb"));
                if (!file) {
                    int error = errno;
                    backuper.locatedLine(VALTRIX_PLACE,
                                         "--Error: opening [" + name + "] for writing, " + errorText(error));
                    answerCode = errnoToErrorCode(error);
                    answerDescription = errorText(error);
                }
            }
        }

        bool cutOff = false;
        unsigned int missing = 0;
        while (code == CODE_FILE_DATA && length != 0) {
            const unsigned int payload = length - 1;
            const unsigned int got = receiveBlockDataFromDevice(payload, file.get(), record, true);
            if (got < payload) {
                cutOff = true;
                missing = payload - got;
                break;
            }
            if (backuper.isCancelled()) break;
            receiveDataLengthAndCodeFromDevice(2, length, code, previousCode, record);
            if (!record.succeeded()) break;
        }
        const bool complete = !cutOff && record.succeeded() && length != 0 && code == CODE_SUCCESS;
        const bool wasOpen = file != nullptr;
        file.reset();
        if (wasOpen) ++files;

        if (cutOff || (backuper.isCancelled() && !complete && code == CODE_FILE_DATA)) {
            // The file ends inside its data: read off only what is left of a block that was
            // really cut off, and remove the incomplete file.
            if (missing > 0) {
                backuper.locatedLine(VALTRIX_PLACE,
                                     "--WARNING: Discarding current data hunk.: " + std::to_string(missing + 1));
                Incident drained;
                receiveBlockDataFromDevice(missing, nullptr, drained, true);
            }
            if (wasOpen) {
                Incident removedFile;
                Win32Facility::makePathNotExists(local, removedFile);
            }
            break;
        }
        if (!record.succeeded() || length == 0) break;

        if (code == CODE_SUCCESS) {
            if (length > 1) receiveBlockDataFromDevice(length - 1, nullptr, record);
        } else if (code == CODE_ERROR_REMOTE) {
            std::string text = readDeviceText(length - 1, record);
            if (record.succeeded() && previousCode != CODE_FILE_DATA)
                backuper.locatedLine(VALTRIX_PLACE, "--ERROR: Received an error message from device: " + text);
        } else if (code != CODE_FILE_DATA) {
            receiveBlockDataFromDevice(length - 1, nullptr, record);  // payload of an unknown block
        }
        if (!record.succeeded()) break;
    }
    if (!record.succeeded()) backuper.incidentLine("--ERROR: Receive files", record);

    PlistPtr empty(plist_new_dict());
    backuper.sendStatus(answerCode, answerDescription, static_cast<plist_t>(empty.get()), VALTRIX_PLACE,
                        "--ERROR: Could not send status response: ", true);
    uploadTotal = 0;
    uploadReceived = 0;
    return files;
}

std::string BackupFileTransfer::receiveFilenameFromDevice(Incident& incident) {
    DeviceApi& api = DeviceApi::current();
    uint32_t emptyReceives = 0;
    for (;;) {
        if (backuper.isCancelled()) {
            incident.set(-1, "cancelled", VALTRIX_PLACE);
            return std::string();
        }
        uint32_t value = 0;
        uint32_t received = 0;
        mobilebackup2_error_t rc =
            api.mobilebackup2ReceiveRaw(backuper.mobilebackup2Client, reinterpret_cast<char*>(&value), 4, &received);
        if (rc != MOBILEBACKUP2_E_SUCCESS) {
            incident.set(-1, ImsErrata::translate(ImsErrata::MOBILEBACKUP2, rc), VALTRIX_PLACE);
            return std::string();
        }
        if (received == 0) {
            // Nothing yet: wait, but not forever; the time-out ends the run like the message loop's.
            backuper.waitForDevice(emptyReceives);
            continue;
        }
        if (received != 4) {
            incident.set(-1, "receive filename error, receivedBytes[" + std::to_string(received) + "] is not 4",
                         VALTRIX_PLACE);
            return std::string();
        }
        const uint32_t length = CommonFacility::be32toh(value);
        if (length == 0) {
            incident.reset();
            return std::string();
        }
        if (length > MAX_NAME_LENGTH) {
            incident.set(-1, "filename too length[" + std::to_string(length) + "]", VALTRIX_PLACE);
            Incident drained;
            receiveBlockDataFromDevice(length, nullptr, drained);
            return std::string();
        }
        std::string name(length, '\0');
        received = 0;
        rc = api.mobilebackup2ReceiveRaw(backuper.mobilebackup2Client, &name[0], length, &received);
        if (rc != MOBILEBACKUP2_E_SUCCESS) {
            incident.set(-1, ImsErrata::translate(ImsErrata::MOBILEBACKUP2, rc), VALTRIX_PLACE);
            return std::string();
        }
        if (received != length) {
            incident.set(-1, "receive filename fail, filenameLength[" + std::to_string(length) + "], receivedBytes[" +
                                 std::to_string(received) + "]",
                         VALTRIX_PLACE);
            return std::string();
        }
        incident.reset();
        return name;
    }
}

} // namespace ims
} // namespace tarvo
