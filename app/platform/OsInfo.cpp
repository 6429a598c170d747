#include "OsInfo.h"

#include <QSysInfo>

QString OsInfo::versionText() {
    return versionText(QSysInfo::prettyProductName(), QSysInfo::kernelVersion(), QSysInfo::currentCpuArchitecture());
}

QString OsInfo::versionText(const QString& product, const QString& kernel, const QString& architecture) {
    return QStringLiteral("OS: %1, kernel %2, %3\n").arg(product, kernel, architecture);
}

QString OsInfo::majorMinor() {
    return majorMinor(QSysInfo::kernelVersion());
}

QString OsInfo::majorMinor(const QString& kernel) {
    // Leading digits of the first two dot-separated parts.
    int parts[2] = {-1, -1};
    int part = 0;
    int i = 0;
    while (part < 2) {
        int value = -1;
        while (i < kernel.size() && kernel.at(i).isDigit() && value < 100000)
            value = (value < 0 ? 0 : value * 10) + kernel.at(i++).digitValue();
        if (value < 0) break;
        parts[part++] = value;
        if (i >= kernel.size() || kernel.at(i) != QLatin1Char('.')) break;
        ++i;
    }
    if (parts[0] < 0) return QStringLiteral("0.0");
    return QStringLiteral("%1.%2").arg(parts[0]).arg(parts[1] < 0 ? 0 : parts[1]);
}

bool OsInfo::is64Bit() {
    return is64Bit(QSysInfo::currentCpuArchitecture());
}

bool OsInfo::is64Bit(const QString& architecture) {
    // Qt's names: x86_64, arm64, ia64, mips64, power64, riscv64, sparcv9, s390x...
    return architecture.contains(QLatin1String("64")) || architecture == QLatin1String("s390x") ||
           architecture == QLatin1String("sparcv9");
}
