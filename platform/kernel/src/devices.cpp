// Driver objects, device objects and device stacks.
#include "internal.h"

#include <platform/text.h>

#include <string>

namespace {

// Guards the links of every device stack (AttachedDevice, AttachedTo) and
// each driver's device list.
std::mutex g_stackLock;

// Every MajorFunction slot of a new driver starts with this handler. It completes the IRP with
// STATUS_INVALID_DEVICE_REQUEST and zero Information, and returns the same status so the caller
// gets it without reading the IRP.
NTSTATUS InvalidDeviceRequest(PDEVICE_OBJECT, PIRP Irp) {
    Irp->IoStatus.Status = STATUS_INVALID_DEVICE_REQUEST;
    Irp->IoStatus.Information = 0;
    IoCompleteRequest(Irp, IO_NO_INCREMENT);
    return STATUS_INVALID_DEVICE_REQUEST;
}

// Driver object body: the object, its extension and the name's characters.
struct DriverBody {
    // Name and ServiceKey are heap strings whose characters back DriverName and ServiceKeyName, so
    // they must live as long as the body; DestroyDriver deletes them.
    DRIVER_OBJECT Object;
    DRIVER_EXTENSION Extension;
    std::u16string* Name;
    std::u16string* ServiceKey;
};

// This is the destroy callback handed to ObAllocate for driver objects; it frees only the two
// strings the UNICODE_STRINGs point into.
void DestroyDriver(void* body) {
    auto* d = static_cast<DriverBody*>(body);
    delete d->Name;
    delete d->ServiceKey;
}

struct DeviceBody {
    DEVICE_OBJECT Object;
    DEVOBJ_EXTENSION Extension;
    // Set only when IoCreateDevice is given a named buffer; DestroyDevice deletes it.
    std::u16string* Name;
    // the device extension follows, 16-byte aligned
};
// Rounds the body size up to a multiple of 16 so the extension is aligned; for example, a 200-byte
// body gives (200 + 15) & ~15 = 208.
constexpr SIZE_T kDeviceExtensionOffset = (sizeof(DeviceBody) + 15) & ~SIZE_T(15);

void DestroyDevice(void* body) { delete static_cast<DeviceBody*>(body)->Name; }

// Buffer points into text, so text must outlive s. Length counts bytes without the terminator, and
// MaximumLength adds one WCHAR for the terminator the u16string keeps after data().
void SetString(UNICODE_STRING* s, std::u16string* text) {
    s->Buffer = text->data();
    s->Length = USHORT(text->size() * sizeof(WCHAR));
    s->MaximumLength = USHORT(s->Length + sizeof(WCHAR));
}

}  // namespace

NTSTATUS SvIoCreateDriver(PCWSTR DriverName, PDRIVER_INITIALIZE InitializationFunction, PDRIVER_OBJECT* DriverObject) {
    auto* body = static_cast<DriverBody*>(
        svk::ObAllocate(sizeof(DriverBody), svk::DriverObjectType, SvFourCC("Driv"), true, DestroyDriver));
    if (!body) return STATUS_INSUFFICIENT_RESOURCES;
    // A null name becomes "\Driver\Unnamed". The service key uses the text after the last
    // backslash, so "\Driver\Foo" gives "...\Services\Foo"; a name with no backslash is used
    // whole.
    const std::u16string name = DriverName ? std::u16string(DriverName) : std::u16string(u"\\Driver\\Unnamed");
    const size_t slash = name.find_last_of(u'\\');
    const std::u16string service = slash == std::u16string::npos ? name : name.substr(slash + 1);
    body->Name = new std::u16string(name);
    body->ServiceKey = new std::u16string(u"\\Registry\\Machine\\System\\CurrentControlSet\\Services\\" + service);

    PDRIVER_OBJECT driver = &body->Object;
    driver->Type = 4;
    driver->Size = CSHORT(sizeof(DRIVER_OBJECT));
    driver->DriverExtension = &body->Extension;
    body->Extension.DriverObject = driver;
    SetString(&driver->DriverName, body->Name);
    SetString(&body->Extension.ServiceKeyName, body->ServiceKey);
    driver->DriverInit = InitializationFunction;
    // DriverEntry only overrides the functions it handles; every other request fails through
    // InvalidDeviceRequest.
    for (auto& slot : driver->MajorFunction) slot = InvalidDeviceRequest;

    if (InitializationFunction) {
        // DriverEntry gets its own copy of the path, as the registry would.
        UNICODE_STRING registryPath;
        // path goes out of scope when DriverEntry returns, so registryPath's buffer is valid only
        // during that call.
        std::u16string path = *body->ServiceKey;
        SetString(&registryPath, &path);
        const NTSTATUS status = InitializationFunction(driver, &registryPath);
        if (!NT_SUCCESS(status)) {
            // If DriverEntry fails, the new object is dereferenced and DriverObject is left
            // unwritten.
            ObDereferenceObject(body);
            return status;
        }
    }
    *DriverObject = driver;
    return STATUS_SUCCESS;
}

void SvIoDeleteDriver(PDRIVER_OBJECT DriverObject) {
    if (!DriverObject) return;
    // All of the driver's devices must be deleted with IoDeleteDevice first, or the process ends
    // with a bug check.
    if (DriverObject->DeviceObject) SvBugCheck("driver object deleted while it still has devices");
    ObDereferenceObject(DriverObject);
}

NTSTATUS IoCreateDevice(PDRIVER_OBJECT DriverObject, ULONG DeviceExtensionSize, PUNICODE_STRING DeviceName,
                        DEVICE_TYPE DeviceType, ULONG DeviceCharacteristics, BOOLEAN Exclusive,
                        PDEVICE_OBJECT* DeviceObject) {
    // One allocation holds the padded body followed by DeviceExtensionSize bytes. A size of zero
    // leaves DeviceExtension null.
    auto* body = static_cast<DeviceBody*>(svk::ObAllocate(kDeviceExtensionOffset + DeviceExtensionSize,
                                                          svk::DeviceObjectType, SvFourCC("Devi"), true, DestroyDevice));
    if (!body) return STATUS_INSUFFICIENT_RESOURCES;
    PDEVICE_OBJECT device = &body->Object;
    device->Type = 3;
    device->Size = USHORT(sizeof(DEVICE_OBJECT) + DeviceExtensionSize);
    device->DriverObject = DriverObject;
    device->Flags = DO_DEVICE_INITIALIZING | (Exclusive ? DO_EXCLUSIVE : 0);
    device->Characteristics = DeviceCharacteristics;
    device->DeviceType = DeviceType;
    // A lone device needs one stack location; IoAttachDeviceToDeviceStack raises this for devices
    // placed above others.
    device->StackSize = 1;
    device->DeviceExtension = DeviceExtensionSize ? reinterpret_cast<PUCHAR>(body) + kDeviceExtensionOffset : nullptr;
    device->DeviceObjectExtension = &body->Extension;
    body->Extension.DeviceObject = device;
    if (DeviceName && DeviceName->Buffer)
        body->Name = new std::u16string(SvUnicodeStringView(*DeviceName));

    std::lock_guard<std::mutex> lock(g_stackLock);
    // Pushes onto the front, so the driver's list runs from newest to oldest.
    device->NextDevice = DriverObject->DeviceObject;
    DriverObject->DeviceObject = device;
    *DeviceObject = device;
    return STATUS_SUCCESS;
}

void IoDeleteDevice(PDEVICE_OBJECT DeviceObject) {
    {
        std::lock_guard<std::mutex> lock(g_stackLock);
        // Walks a pointer to each link so the device can be unlinked in place, even at the head.
        // If the device is not found, the list is unchanged. The dereference comes after the lock
        // is released.
        for (PDEVICE_OBJECT* link = &DeviceObject->DriverObject->DeviceObject; *link; link = &(*link)->NextDevice)
            if (*link == DeviceObject) {
                *link = DeviceObject->NextDevice;
                break;
            }
        DeviceObject->NextDevice = nullptr;
    }
    ObDereferenceObject(DeviceObject);
}

// Attaches to the current top of TargetDevice's stack, not necessarily to TargetDevice. With A
// under B, attaching C to A puts C above B, returns B, and gives C a StackSize of B's plus one.
PDEVICE_OBJECT IoAttachDeviceToDeviceStack(PDEVICE_OBJECT SourceDevice, PDEVICE_OBJECT TargetDevice) {
    std::lock_guard<std::mutex> lock(g_stackLock);
    PDEVICE_OBJECT top = TargetDevice;
    while (top->AttachedDevice) top = top->AttachedDevice;
    top->AttachedDevice = SourceDevice;
    SourceDevice->DeviceObjectExtension->AttachedTo = top;
    SourceDevice->StackSize = CCHAR(top->StackSize + 1);
    SourceDevice->AlignmentRequirement = top->AlignmentRequirement;
    return top;
}

void IoDetachDevice(PDEVICE_OBJECT TargetDevice) {
    std::lock_guard<std::mutex> lock(g_stackLock);
    // TargetDevice is the lower device; only its link to the device directly above is cleared. If
    // nothing is attached, nothing changes.
    if (PDEVICE_OBJECT above = TargetDevice->AttachedDevice) {
        above->DeviceObjectExtension->AttachedTo = nullptr;
        TargetDevice->AttachedDevice = nullptr;
    }
}

// Returns the top of the stack without taking a reference.
PDEVICE_OBJECT IoGetAttachedDevice(PDEVICE_OBJECT DeviceObject) {
    std::lock_guard<std::mutex> lock(g_stackLock);
    while (DeviceObject->AttachedDevice) DeviceObject = DeviceObject->AttachedDevice;
    return DeviceObject;
}

PDEVICE_OBJECT IoGetAttachedDeviceReference(PDEVICE_OBJECT DeviceObject) {
    std::lock_guard<std::mutex> lock(g_stackLock);
    while (DeviceObject->AttachedDevice) DeviceObject = DeviceObject->AttachedDevice;
    // The reference is taken under the same lock as the walk; the caller must release it with
    // ObDereferenceObject.
    ObReferenceObject(DeviceObject);
    return DeviceObject;
}
