// The listed capture devices (see device_list.h).
#include <platform/ksproxy/device_list.h>

#include <cstdio>
#include <mutex>

namespace svproxy {
namespace {

// g_lock guards every access to the device list.
std::mutex g_lock;
// The list is a function-local static, built on first use.
std::vector<DeviceRecord>& Devices() {
    static std::vector<DeviceRecord> devices;
    return devices;
}

}  // namespace

NTSTATUS ListDevice(const DeviceRecord& record) {
    // A record without a device or path is rejected. A duplicate path gives
    // STATUS_OBJECT_NAME_COLLISION, and records keep their listing order.
    if (!record.device || record.devicePath.empty()) return STATUS_INVALID_PARAMETER;
    std::lock_guard<std::mutex> guard(g_lock);
    for (const DeviceRecord& listed : Devices())
        if (listed.devicePath == record.devicePath) return STATUS_OBJECT_NAME_COLLISION;
    Devices().push_back(record);
    return STATUS_SUCCESS;
}

void UnlistDevice(const std::u16string& devicePath) {
    std::lock_guard<std::mutex> guard(g_lock);
    auto& devices = Devices();
    // Only the first record with the path is removed; an unknown path changes nothing.
    for (auto it = devices.begin(); it != devices.end(); ++it)
        if (it->devicePath == devicePath) {
            devices.erase(it);
            return;
        }
}

std::vector<DeviceRecord> ListedDevices() {
    std::lock_guard<std::mutex> guard(g_lock);
    // A copy is returned so callers iterate without the lock.
    return Devices();
}

// *record is written only when the path is found.
bool FindListedDevice(const std::u16string& devicePath, DeviceRecord* record) {
    std::lock_guard<std::mutex> guard(g_lock);
    for (const DeviceRecord& listed : Devices())
        if (listed.devicePath == devicePath) {
            *record = listed;
            return true;
        }
    return false;
}

std::u16string DeviceParametersKey(USHORT vendorId, USHORT productId) {
    char text[96];
    // IDs print as four uppercase hex digits. Example: 0x1234 and 0xABC give
    // "...\USB\VID_1234&PID_0ABC\Device Parameters".
    std::snprintf(text, sizeof(text), "SYSTEM\\CurrentControlSet\\Enum\\USB\\VID_%04X&PID_%04X\\Device Parameters",
                  vendorId, productId);
    // Each ASCII byte widens one to one into a char16_t.
    return std::u16string(text, text + std::char_traits<char>::length(text));
}

}  // namespace svproxy
