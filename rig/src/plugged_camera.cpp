// Cameras plugged into the simulated machine (see plugged_camera.h).
#include <rig/plugged_camera.h>

#include <atomic>
#include <cstdio>
#include <map>
#include <mutex>

namespace rig {

using svproxy::DeviceRecord;

namespace {

constexpr USHORT kVendorId = 0x8020;  // every camera of the family

// A device interface path of the Windows form, one per plugged camera.
std::u16string MakeDevicePath(USHORT productId) {
    static std::atomic<ULONG> instance{0};
    char text[128];
    std::snprintf(text, sizeof(text),
                  "\\\\?\\usb#vid_%04x&pid_%04x#%lu#{65e8773d-8f56-11d0-a3b9-00a0c9223196}\\global", kVendorId,
                  productId, (unsigned long)++instance);
    return std::u16string(text, text + std::char_traits<char>::length(text));
}

// One driver object per driver: the cameras plugged with it share it.
NTSTATUS SharedDriver(const PlugOptions& options, std::shared_ptr<PnpDriver>* driver) {
    static std::mutex lock;
    static std::map<std::string, std::weak_ptr<PnpDriver>> drivers;
    const std::string key = options.driverEntry
                                ? "entry:" + std::to_string(reinterpret_cast<ULONG_PTR>(options.driverEntry))
                                : options.driverModule;
    std::lock_guard<std::mutex> guard(lock);
    if ((*driver = drivers[key].lock())) return STATUS_SUCCESS;
    std::unique_ptr<PnpDriver> loaded;
    NTSTATUS status = options.driverEntry ? PnpDriver::FromEntry(options.driverEntry, u"SorvineCam", &loaded)
                                          : PnpDriver::Load(options.driverModule, &loaded);
    if (!NT_SUCCESS(status)) return status;
    *driver = std::shared_ptr<PnpDriver>(std::move(loaded));
    drivers[key] = *driver;
    return STATUS_SUCCESS;
}

}  // namespace

NTSTATUS PluggedCamera::Plug(const sim::CameraEntry& entry, const PlugOptions& options,
                             std::unique_ptr<PluggedCamera>* camera) {
    std::unique_ptr<PluggedCamera> made(new PluggedCamera());
    made->camera_ = sim::SimCamera::Create(entry, options.camera);
    if (!made->camera_) return STATUS_INSUFFICIENT_RESOURCES;
    NTSTATUS status = SharedDriver(options, &made->driver_);
    if (NT_SUCCESS(status)) status = made->driver_->AddDevice(made->camera_->DeviceObject(), &made->device_);
    if (NT_SUCCESS(status)) status = made->device_->Start();
    if (!NT_SUCCESS(status)) return status;  // the destructor takes down what was made

    DeviceRecord record;
    record.device = made->device_->FunctionalDeviceObject();
    record.devicePath = MakeDevicePath(entry.idProduct);
    record.friendlyName = options.friendlyName.empty() ? u"SorvineCam" : options.friendlyName;
    record.vendorId = kVendorId;
    record.productId = entry.idProduct;
    status = svproxy::ListDevice(record);
    if (!NT_SUCCESS(status)) return status;
    made->path_ = record.devicePath;
    *camera = std::move(made);
    return STATUS_SUCCESS;
}

PluggedCamera::~PluggedCamera() {
    if (!path_.empty()) svproxy::UnlistDevice(path_);
    // Windows does not let a driver refuse a remove; its answer changes nothing here.
    if (device_) (void)device_->Remove();
    device_.reset();
    driver_.reset();
    camera_.reset();
}

void PluggedCamera::Unplug() {
    camera_->Unplug();
    // Plug and Play learns of it and tells the driver; the device stays
    // listed, and its handles open, until the plugged camera goes.
    (void)device_->SurpriseRemove();  // the device counts as gone whatever the driver answers
}

}  // namespace rig
