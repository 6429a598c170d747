#pragma once

#include <string>

#include <valtrix/base/Incident.h>

namespace tarvo {
namespace common {

// File-system helpers of the device backup. They keep the results, record texts and
// Windows error numbers of the original Windows file API: POSIX errno values are
// translated into the Windows error numbers that the messages and the "Win32Error"
// extra carry, so that the backup answers the device with the same codes.
class Win32Facility {
public:
    Win32Facility() = delete;

    // Extras key under which a failed operation stores its Windows error number.
    static std::string WIN32_ERROR;

    // typeMask and kind: 1 file, 2 directory (kind 0 when the path is missing).
    static bool exists(const std::string& path, short typeMask, short& kind);
    static void createDirectory(const std::string& path, Incident& incident);
    static void movePath(const std::string& from, const std::string& to, Incident& incident);
    static void removeDirectory(const std::string& path, Incident& incident);
    static void deleteFile(const std::string& path, Incident& incident);
    static unsigned long long getFreeSpaceInDirectory(const std::string& path, Incident& incident);
    static unsigned long long getFileSize(const std::string& path, Incident& incident);
    static std::string getCurrentDirectory(Incident& incident);

    // Permanent deletes of whole trees: callers pass only paths they have confined.
    static void removePathRecursively(const std::string& path, Incident& incident);
    static void makePathNotExists(const std::string& path, Incident& incident);

    static void createDirectoryRecursively(const std::string& path, Incident& incident);
    static void copyPathRecursively(const std::string& from, const std::string& to, Incident& incident);
    static std::string composeFullPath(unsigned int levelsUp, const std::string& tailPath, Incident& incident);

    static std::string formatErrorMessage(long long code);
    static int mapWin32ErrorToErrno(int win32Error, std::string& message);

    // Windows error number for a POSIX errno value (ENOENT 2, EACCES 5, EEXIST 183, ...).
    static int win32ErrorFromErrno(int errnoValue);
    // Text of a result code of the shell's file operation ("unknown error" when not listed).
    static std::string shellOperationErrorText(int code);
};

} // namespace common
} // namespace tarvo
