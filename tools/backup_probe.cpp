// Backs a connected device up through libimobiledevice and prints the progress.
// Usage: backup_probe UDID ROOT   (the backup goes to ROOT/UDID, the log to ROOT/UDID.log)
#include <csignal>
#include <cstdio>
#include <iostream>

#include <valtrix/base/CommonLogger.h>
#include "device/DeviceUdid.h"
#include <valtrix/base/Incident.h>
#include <valtrix/device/ImsDevice.h>
#include <valtrix/device/ImsDeviceBackuper.h>
#include "ToolArgs.h"

using tarvo::common::CommonLogger;
using tarvo::common::Incident;
using tarvo::ims::ImsDevice;
using tarvo::ims::ImsDeviceBackuper;

namespace {
ImsDeviceBackuper* running = nullptr;
void onInterrupt(int) {
    if (running) running->cancel();  // only sets an atomic flag
}
} // namespace

int main(int argc, char** argv) {
    const char* const usage = "usage: backup_probe UDID ROOT";
    if (argc != 3) return toolargs::refuse(usage, "");
    const std::string udid = argv[1];
    const std::string root = argv[2];
    // The udid names the backup folder and the log: the program's rule, hexadecimal digits and "-".
    if (!DeviceUdid::usableInPath(udid))
        return toolargs::refuse(usage, "UDID holds hexadecimal digits and '-' only: " + udid);
    if (!toolargs::existingFolder(root)) return toolargs::refuse(usage, "no such folder: " + root);
    ImsDevice::staticInitializer();
    ImsDevice::registerDeviceEventCallback(
        [](int event, const std::string& id, int, void*) {
            std::printf("event %d: %s\n", event, id.c_str());
        },
        nullptr);

    CommonLogger logger;
    logger.open(root + "/" + udid + ".log", CommonLogger::TRUNCATE, true);
    ImsDeviceBackuper backuper(udid, "backup", root);
    backuper.setLog(logger);
    backuper.registerProgressMessageCallback([](const std::string& text) { std::printf("%s\n", text.c_str()); });
    backuper.registerProgressOverallCallback([](double percent) { std::printf("overall %.1f%%\n", percent); });
    unsigned long long pieces = 0;
    backuper.registerProgressReceiveFilesCallback([&pieces](unsigned int received, unsigned int total) {
        if (++pieces % 256 == 0) std::printf("received %u of %u bytes\n", received, total);
    });
    backuper.registerCompletedCallback([] { std::printf("completed\n"); });

    running = &backuper;
    std::signal(SIGINT, onInterrupt);
    Incident incident;
    backuper.backup(incident);
    running = nullptr;

    if (!incident.succeeded()) {
        std::printf("backup failed%s: %s\n", backuper.isCancelled() ? " (cancelled)" : "", incident.getMessage().c_str());
        return 1;
    }
    std::printf("backup done: %s/%s\n", root.c_str(), udid.c_str());
    return 0;
}
