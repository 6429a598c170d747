#pragma once

// Helpers around the device emulator: a small full backup as a device sends it (made with
// the fixture kit), a child-process runner with a time limit, and reading a backup tree.

#include <map>
#include <string>
#include <vector>

#include "DeviceEmulator.h"

namespace emulator {

// The folder of the emulator's socket for the whole test process, made on first use. The first
// call also points this process's libusbmuxd at "<folder>/usbmuxd" (USBMUXD_SOCKET_ADDRESS) and
// makes it poll for a vanished socket instead of watching /var/run: its event thread, once
// started, reconnects to the same address when the next test's emulator comes up there.
const std::string& processSocketFolder();

std::string sha1Hex(const std::string& bytes);
// A backup file's name: the SHA-1 of "<domain>-<relative path>".
std::string backupFileName(const std::string& domain, const std::string& relativePath);

// Every regular file below `root`: relative path -> content. Folders are not listed.
std::map<std::string, std::string> readTree(const std::string& root);
std::string readWholeFile(const std::string& path);

struct ProcessResult {
    int exitCode = -1;     // exit status, or -1 when killed / not started
    bool timedOut = false;
    std::string output;    // standard output and error together
};

// Runs `argv` (no shell) with `environment` added to this process's environment; kills it
// (by its own process id) after `timeoutMs`.
ProcessResult runProgram(const std::vector<std::string>& argv, const std::map<std::string, std::string>& environment,
                         int timeoutMs);

// The content of a small full backup and the conversation that sends it: an SMS database
// and an address book under their SHA-1 names in two-hex-digit folders, an empty file,
// Manifest.db (sent under a temporary name, then moved), Manifest.plist and Status.plist
// (sent twice; the second replaces the first), and a scratch file that is removed again.
class BackupContent {
public:
    // Builds the databases in `workDir` (which must exist).
    BackupContent(const std::string& workDir, const std::string& udid);

    // The device's side of a full backup, ending with a successful final status.
    std::vector<BackupStep> script() const;
    // What a finished backup folder (backupRoot/udid) holds, relative to it, without the
    // Info.plist the computer writes itself.
    const std::map<std::string, std::string>& expectedTree() const { return expected; }

    // Relative names (inside backupRoot/udid) and contents of the pieces.
    std::string smsPath;          // "3d/3d0d7e5f..."
    std::string addressBookPath;  // "31/31bb7ba8..."
    std::string emptyPath;
    std::string scratchPath;
    std::string sms;
    std::string addressBook;
    std::string manifestDb;
    std::string manifestPlist;
    std::string statusNew;
    std::string statusFinished;

private:
    std::string udid;
    std::map<std::string, std::string> expected;
};

} // namespace emulator
