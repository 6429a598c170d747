// Lists the connected devices and their properties through libimobiledevice.
// Exit code 0 on success, 1 when usbmuxd cannot be reached or a query fails.
#include <cstdio>
#include <iostream>

#include <valtrix/base/Incident.h>
#include <valtrix/device/ImsDevice.h>

#include "device/DeviceApi.h"
#include "device/ImsErrata.h"
#include "ToolArgs.h"

using tarvo::common::Incident;
using tarvo::ims::DeviceApi;
using tarvo::ims::ImsDevice;
using tarvo::ims::ImsErrata;

int main(int argc, char**) {
    if (argc != 1) return toolargs::refuse("usage: device_probe", "device_probe takes no arguments");
    // listDevices reports "usbmuxd not reachable" as an empty list; ask first to tell them apart.
    char** list = nullptr;
    int count = 0;
    idevice_error_t rc = DeviceApi::current().getDeviceList(&list, &count);
    if (list) DeviceApi::current().deviceListFree(list);
    if (rc != IDEVICE_E_SUCCESS) {
        std::cout << "device list: [" << rc << "] " << ImsErrata::translate(ImsErrata::IDEVICE, rc)
                  << " (is usbmuxd running?)" << std::endl;
        return 1;
    }

    Incident incident;
    auto udids = ImsDevice::listDevices(incident);
    if (!incident.succeeded()) {
        std::cout << "listDevices: " << incident.getMessage() << std::endl;
        return 1;
    }
    std::cout << udids.size() << " device(s)" << std::endl;
    int status = 0;
    for (const auto& udid : udids) {
        std::cout << "\n" << udid << std::endl;
        Incident infoIncident;
        auto info = ImsDevice::listDeviceInfo(udid, infoIncident);
        for (const auto& pair : info) std::cout << "  " << pair.first << ": " << pair.second << std::endl;
        if (!infoIncident.succeeded()) {
            std::cout << "  error: " << infoIncident.getMessage() << std::endl;
            status = 1;
        }
    }
    return status;
}
