#pragma once
// What the program writes about the operating system it runs on.

#include <QString>

class OsInfo {
public:
    // The version line for the debug log, e.g. "OS: Debian GNU/Linux 12 (bookworm), kernel
    // 6.1.0-18-amd64, x86_64\n".
    static QString versionText();
    static QString versionText(const QString& product, const QString& kernel, const QString& architecture);
};
