// Stand-in only: the capture devices of this process, as the system device
// enumerator sees them. On Windows a KS driver's filter factory registers
// device interfaces that the enumerator walks; here whoever starts a device
// stack (the simulated machine that plugs a camera) lists its functional
// device object once the device has started and takes it off the list
// before the device is removed.
//
// Thread-safety: every call may be made from any thread.
#pragma once

#include <platform/kernel.h>

#include <string>
#include <vector>

namespace svproxy {

struct DeviceRecord {
    PDEVICE_OBJECT device = nullptr;  // any device object of the started stack
    std::u16string devicePath;        // unique among listed devices
    std::u16string friendlyName;
    USHORT vendorId = 0;              // the USB hardware id, for the device's registry key
    USHORT productId = 0;
};

// Lists a started device. STATUS_OBJECT_NAME_COLLISION when the path is listed.
[[nodiscard]] NTSTATUS ListDevice(const DeviceRecord& record);
// Takes a device off the list; later binds to its monikers fail.
void UnlistDevice(const std::u16string& devicePath);
// The listed devices, in listing order.
std::vector<DeviceRecord> ListedDevices();
// The record of a path; false when it is not listed.
bool FindListedDevice(const std::u16string& devicePath, DeviceRecord* record);

// The device's registry key below HKEY_LOCAL_MACHINE, where its installation
// keeps per-device settings (property pages: see <platform/ksproxy/pages.h>):
// "SYSTEM\CurrentControlSet\Enum\USB\VID_vvvv&PID_pppp\Device Parameters".
std::u16string DeviceParametersKey(USHORT vendorId, USHORT productId);

}  // namespace svproxy
