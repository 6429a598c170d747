#pragma once
// What the program writes about the operating system it runs on.

#include <QString>

class OsInfo {
public:
    // The version line for the debug log, e.g. "OS: Debian GNU/Linux 12 (bookworm), kernel
    // 6.1.0-18-amd64, x86_64\n".
    static QString versionText();
    static QString versionText(const QString& product, const QString& kernel, const QString& architecture);

    // The system's version as "<major>.<minor>" for the driver package address: the kernel's
    // (e.g. "6.1" for 6.1.0-18-amd64); "0.0" when it cannot be read.
    static QString majorMinor();
    static QString majorMinor(const QString& kernel);
    // Whether the system (not this program) runs on a 64-bit processor, e.g. x86_64 or arm64.
    static bool is64Bit();
    static bool is64Bit(const QString& architecture);
};
