#include "services/ServiceSettings.h"

#include "services/InstallSettings.h"
#include "services/ServiceAddresses.h"

ServiceSettings ServiceSettings::builtIn() {
    ServiceSettings settings;
    settings.serviceBase = QString::fromUtf8(ServiceAddresses::serviceBase());
    settings.downloadBase = QString::fromUtf8(ServiceAddresses::downloadBase());
    settings.driverInstaller = QString::fromUtf8(InstallSettings::driverInstaller());
    settings.signature.trustedPem = QByteArray(InstallSettings::trustedSigners()).trimmed();
    settings.signature.signerHash = QString::fromUtf8(InstallSettings::signerHash());
    return settings;
}
