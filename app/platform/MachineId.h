#pragma once
// The opaque per-machine identifier sent with the statistics and update requests: the SHA-1 of
// the system's machine id with a product salt, as upper-case hex, so the raw id never leaves
// the machine. Stable across starts.

#include <QString>
#include <QStringList>

class MachineId {
public:
    // From /etc/machine-id, else /var/lib/dbus/machine-id, else the host name.
    static QString current();
    // From the first of the files that holds a non-empty first line, else from fallback.
    static QString fromFiles(const QStringList& files, const QString& fallback);
    static QString digest(const QByteArray& raw);
};
