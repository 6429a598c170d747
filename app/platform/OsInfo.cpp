#include "OsInfo.h"

#include <QSysInfo>

QString OsInfo::versionText() {
    return versionText(QSysInfo::prettyProductName(), QSysInfo::kernelVersion(), QSysInfo::currentCpuArchitecture());
}

QString OsInfo::versionText(const QString& product, const QString& kernel, const QString& architecture) {
    return QStringLiteral("OS: %1, kernel %2, %3\n").arg(product, kernel, architecture);
}
