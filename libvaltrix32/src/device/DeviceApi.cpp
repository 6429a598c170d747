#include "device/DeviceApi.h"

#include <atomic>

#include "device/NativeDeviceApi.h"

namespace tarvo {
namespace ims {

namespace {
std::atomic<DeviceApi*> installed{nullptr};
}

DeviceApi::~DeviceApi() = default;

DeviceApi& DeviceApi::current() {
    DeviceApi* api = installed.load();
    return api ? *api : NativeDeviceApi::instance();
}

void DeviceApi::install(DeviceApi* api) { installed.store(api); }

} // namespace ims
} // namespace tarvo
