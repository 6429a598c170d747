#pragma once
// Installation of Apple's mobile device support when the device service is missing: download
// the two support packages, unpack them, install what verifies, then wait until the service
// exists. Runs on a worker; it reaches its owner only through the callbacks, which the window
// turns into queued signals.
//
// Files: each package is saved into "<working dir>/driver" under the last part of its address
// and unpacked there by 7z; the installer package is expected beside it under the archive's
// name with ".msi" for ".zip". A package is handed to the installer program only when its
// signature verifies; with no installer program configured nothing is installed and the
// worker only waits for the service.

#include "AppleServiceControl.h"
#include "CodeSignature.h"

#include <QString>

#include <atomic>
#include <functional>
#include <vector>

class DriverInstaller {
public:
    struct Settings {
        QString workingDir;
        QString archiver;         // absolute path of 7z; empty: packages are not unpacked
        QString installer;        // absolute path of the package installer; empty: none
        int downloadTimeoutMs = 60000;        // longest stall of a download
        qint64 maxPackageBytes = 2LL << 30;   // longest package accepted
        int unpackTimeoutMs = 10 * 60 * 1000;
        int installTimeoutMs = 30 * 60 * 1000;
        int pollIntervalMs = 1000;             // the wait for the service asks this often
    };

    struct Events {
        std::function<void(qint64 received, qint64 total)> progress;
        std::function<void()> installStarted;  // downloads and unpacking are done
        std::function<void()> installFinished; // the service exists
        std::function<void()> installError;    // a download failed
    };

    // The two package addresses: downloadBase, "/software/Tesvolo/itunes/", the system's
    // "<major>.<minor>", "/64" or "/32", then the package name. None without a base.
    static std::vector<QString> packageUrls(const QString& downloadBase, const QString& systemVersion, bool is64);
    // The name a package is saved under: what follows the address's last "/".
    static QString packageFileName(const QString& url);
    // The installer package unpacked from the archive: ".zip" at the end becomes ".msi".
    static QString installerPackageName(const QString& archiveName);

    DriverInstaller(Settings settings, const CodeSignature& signature, const AppleServiceControl& service)
        : settings(std::move(settings)), signature(signature), service(service) {}

    // The whole run: download, unpack, install, wait. Returns when the service exists, after a
    // download failure, when the service manager cannot be asked, or once stop is set.
    void run(const std::vector<QString>& urls, const Events& events, const std::atomic<bool>& stop) const;

private:
    bool download(const std::vector<QString>& urls, const Events& events, const std::atomic<bool>& stop) const;
    void unpack(const std::vector<QString>& urls, const std::atomic<bool>& stop) const;
    void install(const std::vector<QString>& urls, const std::atomic<bool>& stop) const;
    void waitForService(const Events& events, const std::atomic<bool>& stop) const;
    QString driverDir() const;

    Settings settings;
    const CodeSignature& signature;
    const AppleServiceControl& service;
};
