#pragma once

#include <string>

// One backup folder and the three values of its Info.plist that the backup list shows.
// All texts are UTF-8; a key the Info.plist lacks leaves its field empty.
struct BackupInfo {
    std::string folder;          // the folder's path as the listing (or the folder dialog) gave it
    std::string deviceName;      // "Device Name"
    std::string lastBackupDate;  // "Last Backup Date", as text exactly as the file holds it
    std::string serialNumber;    // "Serial Number"
};
