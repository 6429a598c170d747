#include "device/DeviceBackupRun.h"

#include "device/DeviceUdid.h"

#include <valtrix/base/CommonLogger.h>
#include <valtrix/base/Incident.h>
#include <valtrix/device/ImsDeviceBackuper.h>

#include <QDebug>

DeviceBackupRun::DeviceBackupRun() = default;
DeviceBackupRun::~DeviceBackupRun() = default;

std::string DeviceBackupRun::folderPath(const std::string& backupRoot, const std::string& udid) {
    return backupRoot + "/" + udid;
}

std::string DeviceBackupRun::logPath(const std::string& backupRoot, const std::string& udid) {
    return backupRoot + "/" + udid + ".log";
}

DeviceBackupRun::Outcome DeviceBackupRun::run(const std::string& udid, const std::string& backupRoot,
                                              const Callbacks& callbacks) {
    if (!DeviceUdid::usableInPath(udid)) {
        qWarning() << "device backup: the device's udid cannot name a folder";
        return Outcome::Failed;
    }
    // Destroyed in reverse order: the shared pointer is cleared first, then the backuper goes,
    // then the log it wrote to.
    tarvo::common::CommonLogger logger;
    auto owned = std::make_unique<tarvo::ims::ImsDeviceBackuper>(udid, "backup", backupRoot);
    tarvo::ims::ImsDeviceBackuper& device = *owned;
    struct Registration {
        DeviceBackupRun& run;
        ~Registration() {
            std::lock_guard<std::mutex> lock(run.mutex);
            run.backuper = nullptr;
        }
    } registration{*this};
    {
        std::lock_guard<std::mutex> lock(mutex);
        backuper = &device;
        if (stopped) device.cancel();
    }

    device.registerProgressMessageCallback([](const std::string&) {});
    device.registerCompletedCallback([] {});
    device.registerProgressOverallCallback([&callbacks](double percent) {
        if (callbacks.overall) callbacks.overall(percent);
    });
    device.registerProgressReceiveFilesCallback([&callbacks](unsigned int, unsigned int) {
        if (callbacks.receivedData) callbacks.receivedData();
    });
    if (prepare) prepare(device);
    logger.open(logPath(backupRoot, udid), tarvo::common::CommonLogger::TRUNCATE, true);
    device.setLog(logger);

    tarvo::common::Incident incident;
    device.backup(incident);
    if (device.isCancelled()) return Outcome::Cancelled;
    return incident.succeeded() ? Outcome::Finished : Outcome::Failed;
}

bool DeviceBackupRun::cancelStalled() {
    std::lock_guard<std::mutex> lock(mutex);
    if (!backuper) return false;
    backuper->cancel();
    backuper->removedCallback();
    return true;
}

void DeviceBackupRun::stop() {
    std::lock_guard<std::mutex> lock(mutex);
    stopped = true;
    if (backuper) backuper->cancel();
}

bool DeviceBackupRun::active() const {
    std::lock_guard<std::mutex> lock(mutex);
    return backuper != nullptr;
}
