/*
 * Picks a link's address and hands it to the desktop.
 */
#include "DesktopLinks.h"

#include "services/ConfigPlist.h"
#include "services/ServiceAddresses.h"

#include <QDesktopServices>
#include <QUrl>

namespace DesktopLinks {

QString address(const ConfigPlist& store, const QString& key, const char* builtInPath) {
    // A missing key and an empty value both select the built-in page.
    const QString configured = store.textOr(key, QString());
    return configured.isEmpty() ? ServiceAddresses::link(builtInPath) : configured;
}

void open(const QString& address) {
    if (address.isEmpty()) return;
    // Tolerant parsing corrects small slips such as spaces.
    QDesktopServices::openUrl(QUrl(address, QUrl::TolerantMode));
}

} // namespace DesktopLinks
