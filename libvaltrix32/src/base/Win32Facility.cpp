#include "base/Win32Facility.h"

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <map>
#include <system_error>
#include <vector>

#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace tarvo {
namespace common {

namespace {

// Windows error numbers this module produces.
enum : int {
    WIN_INVALID_FUNCTION = 1,
    WIN_FILE_NOT_FOUND = 2,
    WIN_PATH_NOT_FOUND = 3,
    WIN_TOO_MANY_OPEN_FILES = 4,
    WIN_ACCESS_DENIED = 5,
    WIN_NOT_ENOUGH_MEMORY = 8,
    WIN_NOT_SAME_DEVICE = 17,
    WIN_WRITE_PROTECT = 19,
    WIN_GEN_FAILURE = 31,
    WIN_SHARING_VIOLATION = 32,
    WIN_INVALID_PARAMETER = 87,
    WIN_DISK_FULL = 112,
    WIN_DIR_NOT_EMPTY = 145,
    WIN_BUSY = 170,
    WIN_ALREADY_EXISTS = 183,
    WIN_FILENAME_EXCED_RANGE = 206,
    WIN_FILE_TOO_LARGE = 223,
    WIN_IO_DEVICE = 1117,
    WIN_CANT_RESOLVE_FILENAME = 1921,
};

// The system texts of those numbers, with the line break the system keeps on them.
const std::map<int, std::string>& windowsErrorTexts() {
    static const std::map<int, std::string> texts = {
        {WIN_INVALID_FUNCTION, "Incorrect function.\r\n"},
        {WIN_FILE_NOT_FOUND, "The system cannot find the file specified.\r\n"},
        {WIN_PATH_NOT_FOUND, "The system cannot find the path specified.\r\n"},
        {WIN_TOO_MANY_OPEN_FILES, "The system cannot open the file.\r\n"},
        {WIN_ACCESS_DENIED, "Access is denied.\r\n"},
        {WIN_NOT_ENOUGH_MEMORY, "Not enough memory resources are available to process this command.\r\n"},
        {WIN_NOT_SAME_DEVICE, "The system cannot move the file to a different disk drive.\r\n"},
        {WIN_WRITE_PROTECT, "The media is write protected.\r\n"},
        {WIN_GEN_FAILURE, "A device attached to the system is not functioning.\r\n"},
        {WIN_SHARING_VIOLATION,
         "The process cannot access the file because it is being used by another process.\r\n"},
        {WIN_INVALID_PARAMETER, "The parameter is incorrect.\r\n"},
        {WIN_DISK_FULL, "There is not enough space on the disk.\r\n"},
        {WIN_DIR_NOT_EMPTY, "The directory is not empty.\r\n"},
        {WIN_BUSY, "The requested resource is in use.\r\n"},
        {WIN_ALREADY_EXISTS, "Cannot create a file when that file already exists.\r\n"},
        {WIN_FILENAME_EXCED_RANGE, "The filename or extension is too long.\r\n"},
        {WIN_FILE_TOO_LARGE, "The file size exceeds the limit allowed and cannot be saved.\r\n"},
        {WIN_IO_DEVICE, "The request could not be performed because of an I/O device error.\r\n"},
        {WIN_CANT_RESOLVE_FILENAME, "The name of the file cannot be resolved by the system.\r\n"},
    };
    return texts;
}

// Result codes of the shell's file operation and their texts.
const std::map<int, std::string>& shellErrorTexts() {
    static const std::map<int, std::string> texts = {
        {0x71, "The source and destination files are the same file"},
        {0x72, "Multiple file paths were specified in the source buffer, but only one destination file path"},
        {0x73, "Rename operation was specified but the destination path is a different directory. Use the move operation instead"},
        {0x74, "The source is a root directory, which cannot be moved or renamed"},
        {0x75, "The operation was canceled by the user, or silently canceled if the appropriate flags were supplied to SHFileOperation"},
        {0x76, "The destination is a subtree of the source"},
        {0x78, "Security settings denied access to the source"},
        {0x79, "The source or destination path exceeded or would exceed MAX_PATH"},
        {0x7A, "The operation involved multiple destination paths, which can fail in the case of a move operation"},
        {0x7C, "The path in the source or destination or both was invalid"},
        {0x7D, "The source and destination have the same parent folder"},
        {0x7E, "The destination path is an existing file"},
        {0x80, "The destination path is an existing folder"},
        {0x81, "The name of the file exceeds MAX_PATH"},
        {0x82, "The destination is a read-only CD-ROM, possibly unformatted"},
        {0x83, "The destination is a read-only DVD, possibly unformatted"},
        {0x84, "The destination is a writable CD-ROM, possibly unformatted"},
        {0x85, "The file involved in the operation is too large for the destination media or file system"},
        {0x86, "The source is a read-only CD-ROM, possibly unformatted"},
        {0x87, "The source is a read-only DVD, possibly unformatted"},
        {0x88, "The source is a writable CD-ROM, possibly unformatted"},
        {0xB7, "MAX_PATH was exceeded during the operation"},
        {0x402, "An unknown error occurred. This is typically due to an invalid path in the source or destination. This error does not occur on Windows Vista and later"},
        {0x10000, "An unspecified error occurred on the destination"},
        {0x10074, "Destination is a root directory and cannot be renamed"},
    };
    return texts;
}

// Shell operation result for a failed tree operation.
int shellErrorFromErrno(int errnoValue) {
    switch (errnoValue) {
    case EACCES:
    case EPERM: return 0x78;
    case ENAMETOOLONG: return 0x79;
    case ENOENT:
    case ENOTDIR:
    case EINVAL: return 0x7C;
    case EEXIST:
    case EISDIR: return 0x7E;
    case EFBIG:
    case ENOSPC: return 0x85;
    case EROFS: return 0x10000;
    default: return 0x402;
    }
}

void setWindowsError(Incident& incident, int error, const char* file, const char* function, unsigned line,
                     bool withExtras = true) {
    incident.set(-1, Win32Facility::formatErrorMessage(error), file, function, line);
    if (withExtras) incident.set(Win32Facility::WIN32_ERROR, static_cast<long long>(error));
}

void setShellError(Incident& incident, int result, const char* file, const char* function, unsigned line) {
    incident.set(-1, Win32Facility::shellOperationErrorText(result), file, function, line);
}

bool endsWithSeparator(const std::string& path) { return !path.empty() && path.back() == '/'; }

bool readCurrentDirectory(std::string& directory, int& error) {
    std::vector<char> buffer(256);
    for (;;) {
        if (::getcwd(buffer.data(), buffer.size()) != nullptr) {
            directory = buffer.data();
            return true;
        }
        if (errno != ERANGE || buffer.size() > (1u << 20)) {
            error = Win32Facility::win32ErrorFromErrno(errno);
            return false;
        }
        buffer.resize(buffer.size() * 2);
    }
}

} // namespace

std::string Win32Facility::WIN32_ERROR = "Win32Error";

int Win32Facility::win32ErrorFromErrno(int errnoValue) {
    switch (errnoValue) {
    case 0: return 0;
    case ENOENT: return WIN_FILE_NOT_FOUND;
    case ENOTDIR: return WIN_PATH_NOT_FOUND;
    case EACCES:
    case EPERM:
    case EISDIR: return WIN_ACCESS_DENIED;
    case EEXIST: return WIN_ALREADY_EXISTS;
    case ENOTEMPTY: return WIN_DIR_NOT_EMPTY;
    case EXDEV: return WIN_NOT_SAME_DEVICE;
    case EROFS: return WIN_WRITE_PROTECT;
    case ENOSPC:
    case EDQUOT: return WIN_DISK_FULL;
    case ENAMETOOLONG: return WIN_FILENAME_EXCED_RANGE;
    case EINVAL: return WIN_INVALID_PARAMETER;
    case ENOMEM: return WIN_NOT_ENOUGH_MEMORY;
    case EMFILE:
    case ENFILE: return WIN_TOO_MANY_OPEN_FILES;
    case EBUSY: return WIN_BUSY;
    case ETXTBSY: return WIN_SHARING_VIOLATION;
    case EFBIG: return WIN_FILE_TOO_LARGE;
    case EIO: return WIN_IO_DEVICE;
    case ELOOP: return WIN_CANT_RESOLVE_FILENAME;
    case ENOSYS:
    case EOPNOTSUPP: return WIN_INVALID_FUNCTION;
    default: return WIN_GEN_FAILURE;
    }
}

std::string Win32Facility::shellOperationErrorText(int code) {
    const auto& texts = shellErrorTexts();
    auto it = texts.find(code);
    return it == texts.end() ? std::string("unknown error") : it->second;
}

std::string Win32Facility::formatErrorMessage(long long code) {
    unsigned long low = static_cast<unsigned long>(static_cast<unsigned long long>(code) & 0xFFFFFFFFULL);
    const auto& texts = windowsErrorTexts();
    auto it = texts.find(static_cast<int>(low));
    char head[64];
    std::snprintf(head, sizeof head, "ERROR WINDOWS CODE[%lu]: ", low);
    return std::string(head) + (it == texts.end() ? std::string("unknown") : it->second);
}

int Win32Facility::mapWin32ErrorToErrno(int win32Error, std::string& message) {
    message = formatErrorMessage(win32Error);
    if (win32Error == WIN_FILE_NOT_FOUND) return ENOENT;
    if (win32Error == WIN_ALREADY_EXISTS) return EEXIST;
    return EFAULT;
}

bool Win32Facility::exists(const std::string& path, short typeMask, short& kind) {
    struct stat status {};
    kind = 0;
    if (path.empty()) return false;
    if (::stat(path.c_str(), &status) != 0) {
        // A link whose target is gone still occupies the name: it counts as a file.
        if (::lstat(path.c_str(), &status) != 0) return false;
        kind = 1;
    } else {
        kind = S_ISDIR(status.st_mode) ? 2 : 1;
    }
    return (typeMask & kind) != 0;
}

void Win32Facility::createDirectory(const std::string& path, Incident& incident) {
    if (::mkdir(path.c_str(), 0777) != 0) {
        setWindowsError(incident, win32ErrorFromErrno(errno), VALTRIX_PLACE);
        return;
    }
    incident.reset();
}

void Win32Facility::movePath(const std::string& from, const std::string& to, Incident& incident) {
    struct stat status {};
    if (::lstat(from.c_str(), &status) != 0) {
        setWindowsError(incident, win32ErrorFromErrno(errno), VALTRIX_PLACE);
        return;
    }
    // A move never replaces an existing destination.
    if (::lstat(to.c_str(), &status) == 0) {
        setWindowsError(incident, WIN_ALREADY_EXISTS, VALTRIX_PLACE);
        return;
    }
    if (::rename(from.c_str(), to.c_str()) != 0) {
        setWindowsError(incident, win32ErrorFromErrno(errno), VALTRIX_PLACE);
        return;
    }
    incident.reset();
}

void Win32Facility::removeDirectory(const std::string& path, Incident& incident) {
    if (::rmdir(path.c_str()) != 0) {
        setWindowsError(incident, win32ErrorFromErrno(errno), VALTRIX_PLACE);
        return;
    }
    incident.reset();
}

void Win32Facility::deleteFile(const std::string& path, Incident& incident) {
    if (::unlink(path.c_str()) != 0) {
        setWindowsError(incident, win32ErrorFromErrno(errno), VALTRIX_PLACE);
        return;
    }
    incident.reset();
}

unsigned long long Win32Facility::getFreeSpaceInDirectory(const std::string& path, Incident& incident) {
    struct statvfs info {};
    if (::statvfs(path.c_str(), &info) != 0) {
        setWindowsError(incident, win32ErrorFromErrno(errno), VALTRIX_PLACE);
        return 0;
    }
    incident.reset();
    return static_cast<unsigned long long>(info.f_bavail) * static_cast<unsigned long long>(info.f_frsize);
}

unsigned long long Win32Facility::getFileSize(const std::string& path, Incident& incident) {
    struct stat status {};
    if (::stat(path.c_str(), &status) != 0) {
        setWindowsError(incident, win32ErrorFromErrno(errno), VALTRIX_PLACE, false);
        return 0;
    }
    if (S_ISDIR(status.st_mode)) {  // a directory cannot be opened as a file
        setWindowsError(incident, WIN_ACCESS_DENIED, VALTRIX_PLACE, false);
        return 0;
    }
    incident.reset();
    return static_cast<unsigned long long>(status.st_size);
}

std::string Win32Facility::getCurrentDirectory(Incident& incident) {
    std::string directory;
    int error = 0;
    if (!readCurrentDirectory(directory, error)) {
        setWindowsError(incident, error, VALTRIX_PLACE, false);
        return std::string();
    }
    incident.reset();
    return directory;
}

void Win32Facility::removePathRecursively(const std::string& path, Incident& incident) {
    short kind = 0;
    if (path.empty() || !exists(path, 3, kind)) {
        setShellError(incident, shellErrorFromErrno(ENOENT), VALTRIX_PLACE);
        return;
    }
    std::error_code error;
    fs::remove_all(fs::path(path), error);  // removes links themselves, never their targets
    if (error) {
        setShellError(incident, shellErrorFromErrno(error.value()), VALTRIX_PLACE);
        return;
    }
    incident.reset();
}

void Win32Facility::makePathNotExists(const std::string& path, Incident& incident) {
    incident.reset();
    short kind = 0;
    if (exists(path, 3, kind)) removePathRecursively(path, incident);
}

void Win32Facility::createDirectoryRecursively(const std::string& path, Incident& incident) {
    incident.reset();
    if (path.empty()) {
        incident.set(-1, "directory is empty", VALTRIX_PLACE);
        return;
    }
    std::string current = path;
    if (endsWithSeparator(current)) current.pop_back();

    std::vector<std::string> missing;
    while (!current.empty()) {
        short kind = 0;
        if (exists(current, 3, kind)) {
            if (kind == 1) {
                incident.set(-1, "[" + current + "] is file", VALTRIX_PLACE);
                return;
            }
            break;
        }
        missing.push_back(current);
        std::string::size_type separator = current.rfind('/');
        if (separator == std::string::npos || separator == 0) break;
        current = current.substr(0, separator);
    }
    for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
        createDirectory(*it, incident);
        if (!incident.succeeded()) return;
    }
}

void Win32Facility::copyPathRecursively(const std::string& from, const std::string& to, Incident& incident) {
    if (from.empty() || to.empty()) {
        incident.set(-1, "srcPath or dstPath is empty", VALTRIX_PLACE);
        return;
    }
    if (from.size() > 249 || to.size() > 249) {
        incident.set(-1, "srcPath or dstPath is too long", VALTRIX_PLACE);
        return;
    }
    short kind = 0;
    if (!exists(from, 3, kind)) {
        incident.set(-1, "srcPath not exist", VALTRIX_PLACE);
        incident.set(WIN32_ERROR, static_cast<long long>(WIN_FILE_NOT_FOUND));
        return;
    }
    const auto options = fs::copy_options::recursive | fs::copy_options::overwrite_existing |
                         fs::copy_options::copy_symlinks;
    std::error_code error;
    if (kind == 2) {
        createDirectoryRecursively(to, incident);
        if (!incident.succeeded()) return;
        fs::copy(fs::path(from), fs::path(to), options, error);
    } else {
        fs::path target(to);
        if (endsWithSeparator(to)) {
            createDirectoryRecursively(to, incident);
            if (!incident.succeeded()) return;
            target = fs::path(to) / fs::path(from).filename();
        }
        short targetKind = 0;
        if (exists(target.string(), 2, targetKind)) {
            setShellError(incident, 0x80, VALTRIX_PLACE);
            return;
        }
        fs::copy(fs::path(from), target, options, error);
    }
    if (error) {
        setShellError(incident, shellErrorFromErrno(error.value()), VALTRIX_PLACE);
        return;
    }
    incident.reset();
}

std::string Win32Facility::composeFullPath(unsigned int levelsUp, const std::string& tailPath, Incident& incident) {
    std::string directory;
    int error = 0;
    if (!readCurrentDirectory(directory, error)) {
        setWindowsError(incident, error, VALTRIX_PLACE, false);
        return std::string();
    }
    if (levelsUp == 0) {
        incident.reset();
        return directory + "/" + tailPath;
    }
    unsigned int seen = 0;
    for (std::string::size_type i = directory.size(); i > 0; --i) {
        if (directory[i - 1] != '/') continue;
        if (++seen == levelsUp) {
            incident.reset();
            return directory.substr(0, i - 1) + "/" + tailPath;
        }
    }
    incident.set(-1, "CurrentPath[" + directory + "] cannot back to [" + std::to_string(levelsUp - seen) + "]!",
                 VALTRIX_PLACE);
    return std::string();
}

} // namespace common
} // namespace tarvo
