// The Plug and Play manager: loads a driver, builds a device stack over a
// lower (physical) device object and drives it through Add, Start, Stop and
// Remove, one operation at a time.
//
//   PnpDriver::Load(path)         dlopen the module, find `DriverEntry`
//   PnpDriver::FromEntry(fn)      the same for a DriverEntry linked in
//       -> DRIVER_OBJECT made, DriverEntry(DriverObject, RegistryPath)
//   driver->AddDevice(pdo)        DriverExtension->AddDevice(DriverObject, pdo);
//                                 the driver creates its FDO and attaches it
//   device->Start(raw, xlated)    IRP_MJ_PNP / IRP_MN_START_DEVICE
//   device->Stop()                IRP_MN_STOP_DEVICE
//   device->SurpriseRemove()      IRP_MN_SURPRISE_REMOVAL (the device was pulled out)
//   device->Remove()              IRP_MN_REMOVE_DEVICE
//   driver destroyed              DriverUnload, then dlclose
//
// PnP IRPs go to the top of the stack with IoStatus.Status =
// STATUS_NOT_SUPPORTED, as on Windows; the lower device completes them.
// Each call waits for its IRP to complete (on any thread) and returns the
// IRP's final status. The driver module exports
//     extern "C" NTSTATUS DriverEntry(PDRIVER_OBJECT, PUNICODE_STRING);
// Ownership: a PnpDriver owns its DRIVER_OBJECT and module; a PnpDevice
// belongs to its PnpDriver, which must outlive it. The lower device object is
// borrowed: its owner (the bus) keeps it alive until after Remove.
#pragma once

#include <platform/base.h>
#include <platform/kernel.h>

#include <memory>
#include <mutex>
#include <string>
#include <string_view>

class PnpDriver;

class PnpDevice {
public:
    enum class State { Added, Started, Stopped, SurpriseRemoved, Removed };

    ~PnpDevice();  // removes the device if the caller has not
    PnpDevice(const PnpDevice&) = delete;
    PnpDevice& operator=(const PnpDevice&) = delete;

    // IRP_MN_START_DEVICE with the given resource lists (may be NULL). From
    // Added or Stopped; anything else returns STATUS_INVALID_DEVICE_STATE
    // without sending an IRP. A failed start leaves the state unchanged.
    [[nodiscard]] NTSTATUS Start(PCM_RESOURCE_LIST AllocatedResources = nullptr,
                                 PCM_RESOURCE_LIST AllocatedResourcesTranslated = nullptr);
    // IRP_MN_STOP_DEVICE, from Started only.
    [[nodiscard]] NTSTATUS Stop();
    // IRP_MN_SURPRISE_REMOVAL: the device has gone without warning; its
    // drivers must let go of the hardware, and handles open on the device
    // stay until their owners close them. From Added, Started or Stopped;
    // anything else returns STATUS_INVALID_DEVICE_STATE without sending an
    // IRP. Afterwards only Remove is accepted. The device counts as surprise
    // removed whatever the drivers answer; the status is returned.
    NTSTATUS SurpriseRemove();
    // IRP_MN_REMOVE_DEVICE, from any state but Removed. The device counts as
    // removed whatever the driver answers (Windows does not let a driver
    // refuse a remove); the status is returned for the caller to check.
    NTSTATUS Remove();

    State CurrentState() const { return m_state; }
    PDEVICE_OBJECT PhysicalDeviceObject() const { return m_pdo; }
    // The device the driver attached on top of the physical device object
    // (its FDO), or NULL when AddDevice attached nothing.
    PDEVICE_OBJECT FunctionalDeviceObject() const { return m_fdo; }
    // The current top of the stack, where PnP IRPs go.
    PDEVICE_OBJECT TopOfStack() const;

private:
    friend class PnpDriver;
    PnpDevice(PnpDriver* driver, PDEVICE_OBJECT pdo, PDEVICE_OBJECT fdo);
    NTSTATUS SendPnpIrp(UCHAR minor, PCM_RESOURCE_LIST raw, PCM_RESOURCE_LIST translated);

    PnpDriver* m_driver;
    PDEVICE_OBJECT m_pdo;
    PDEVICE_OBJECT m_fdo;
    State m_state = State::Added;
};

class PnpDriver {
public:
    // Loads the shared library at ModulePath and runs its DriverEntry with a
    // driver object named "\Driver\<module base name>" and the registry path
    // "\Registry\Machine\System\CurrentControlSet\Services\<base name>".
    // Fails with STATUS_DLL_NOT_FOUND (dlopen failed),
    // STATUS_PROCEDURE_NOT_FOUND (no DriverEntry), STATUS_INSUFFICIENT_RESOURCES
    // or DriverEntry's own failure (the module is then unloaded).
    [[nodiscard]] static NTSTATUS Load(const std::string& ModulePath, std::unique_ptr<PnpDriver>* Driver);
    // The same with a DriverEntry linked into the caller; ServiceName names
    // the driver object and the registry path.
    [[nodiscard]] static NTSTATUS FromEntry(PDRIVER_INITIALIZE DriverEntry, std::u16string_view ServiceName,
                                            std::unique_ptr<PnpDriver>* Driver);

    // Calls DriverUnload (when set) and unloads the module. Every PnpDevice
    // of this driver must be gone.
    ~PnpDriver();
    PnpDriver(const PnpDriver&) = delete;
    PnpDriver& operator=(const PnpDriver&) = delete;

    // Calls the driver's AddDevice for PhysicalDeviceObject (STATUS_NOT_SUPPORTED
    // when the driver set none). On success *Device is the new stack.
    [[nodiscard]] NTSTATUS AddDevice(PDEVICE_OBJECT PhysicalDeviceObject, std::unique_ptr<PnpDevice>* Device);

    PDRIVER_OBJECT DriverObject() const { return m_driverObject; }
    const std::u16string& RegistryPath() const { return m_registryPath; }

private:
    friend class PnpDevice;
    PnpDriver() = default;
    static NTSTATUS Create(PDRIVER_INITIALIZE entry, std::u16string_view serviceName, void* module,
                           std::unique_ptr<PnpDriver>* driver);

    void* m_module = nullptr;  // dlopen handle, or NULL for FromEntry
    PDRIVER_OBJECT m_driverObject = nullptr;
    std::u16string m_registryPath;
    int m_devices = 0;
    // Serialises every PnP operation of this driver's devices: Add, Start,
    // Stop and Remove never overlap.
    std::mutex m_operationLock;
};
