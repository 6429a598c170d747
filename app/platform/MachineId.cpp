#include "MachineId.h"

#include <QCryptographicHash>
#include <QFile>
#include <QSysInfo>

QString MachineId::current() {
    return fromFiles({QStringLiteral("/etc/machine-id"), QStringLiteral("/var/lib/dbus/machine-id")},
                     QSysInfo::machineHostName());
}

QString MachineId::fromFiles(const QStringList& files, const QString& fallback) {
    for (const QString& path : files) {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly)) continue;
        const QByteArray line = file.readLine(256).trimmed();
        if (!line.isEmpty()) return digest(line);
    }
    return digest(fallback.toUtf8());
}

QString MachineId::digest(const QByteArray& raw) {
    QCryptographicHash hash(QCryptographicHash::Sha1);
    hash.addData("Tesvolo machine:");
    hash.addData(raw);
    return QString::fromLatin1(hash.result().toHex()).toUpper();
}
