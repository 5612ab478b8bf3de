// The simulated machine's cameras: a catalogue camera plugged onto this
// process's simulated USB bus, the camera driver started over it by the
// Plug and Play stand-in, and the device listed for the system device
// enumerator (<platform/ksproxy/device_list.h>) until the plugged camera
// goes. The tools, the tests and the Windows check's recorder build their
// machine with it.
//
//   std::unique_ptr<rig::PluggedCamera> camera;
//   rig::PluggedCamera::Plug(*sim::FindCamera("13200080"), {.driverModule = path}, &camera);
//   ... CoCreateInstance(CLSID_SystemDeviceEnum ...) finds it ...
//   camera.reset();   // unlisted, removed, driver unloaded, camera gone
//
// Ownership: a PluggedCamera owns its simulated camera and its device stack;
// cameras of one driver share its driver object, as on Windows (the module's
// DriverEntry runs once while any of them is plugged). Filters the proxy
// built over the device may outlive it: the class driver detaches their
// handles when the device is removed.
#pragma once

#include <platform/ksproxy/device_list.h>
#include <platform/pnp.h>
#include <sim/camera.h>

#include <memory>
#include <string>

namespace rig {

struct PlugOptions {
    // The driver: a module to load (the deliverable SorvineCam) or an entry
    // point linked into the caller.
    std::string driverModule;
    PDRIVER_INITIALIZE driverEntry = nullptr;
    sim::CameraOptions camera;
    // The name the enumerator's property bag shows; empty: "SorvineCam".
    std::u16string friendlyName;
};

class PluggedCamera {
public:
    // Makes the camera, loads the driver, adds and starts the device and lists
    // it. The driver's or the Plug and Play manager's failure status, else 0.
    [[nodiscard]] static NTSTATUS Plug(const sim::CameraEntry& entry, const PlugOptions& options,
                                       std::unique_ptr<PluggedCamera>* camera);
    // Unlists and removes the device, unloads the driver, then the camera.
    ~PluggedCamera();
    PluggedCamera(const PluggedCamera&) = delete;
    PluggedCamera& operator=(const PluggedCamera&) = delete;

    sim::SimCamera& Camera() { return *camera_; }
    PnpDevice& Device() { return *device_; }
    const std::u16string& DevicePath() const { return path_; }

    // The camera is pulled out: every transfer fails from now on. The device
    // stays listed until the plugged camera goes.
    void Unplug();

private:
    PluggedCamera() = default;
    std::unique_ptr<sim::SimCamera> camera_;
    std::shared_ptr<PnpDriver> driver_;
    std::unique_ptr<PnpDevice> device_;
    std::u16string path_;
};

}  // namespace rig
