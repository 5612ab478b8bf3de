// Every catalogue camera plugged into the Plug and Play stand-in under a small
// probe driver that, like the camera driver, reads the descriptors, selects
// the configuration and identifies the model from the product id and the
// sensor's chip id; then a frame read through the top of the stack.
#include <sim/camera.h>
#include <sim/scene.h>

#include <platform/pnp.h>

#include "usb_client.h"

#include <gtest/gtest.h>

namespace sim {
namespace {

// Per-device state of the probe driver, kept in the extension that ProbeAddDevice sizes for it:
// lower is filled at attach, and modelCode and videoPipe are filled at start.
struct ProbeExtension {
    PDEVICE_OBJECT lower;
    ULONG modelCode;
    USBD_PIPE_HANDLE videoPipe;
};

// Recovers the extension from a device object created by ProbeAddDevice; the driver routines and
// the tests both use it on the functional device.
ProbeExtension* Ext(PDEVICE_OBJECT device) { return static_cast<ProbeExtension*>(device->DeviceExtension); }

// The identification the driver's bootstrap scripts perform, with their table.
NTSTATUS Identify(test::UsbClient& usb, ULONG* modelCode) {
    USB_DEVICE_DESCRIPTOR dd{};
    // The device descriptor is read before any register traffic because its product id and
    // bcdDevice feed both lookups below.
    NTSTATUS status = usb.GetDescriptor(USB_DEVICE_DESCRIPTOR_TYPE, 0, &dd, sizeof dd);
    if (!NT_SUCCESS(status)) return status;
    // The two bridge writes and the sensor write run before the chip id is read, in this order;
    // the first failing request ends identification with its status.
    if (!NT_SUCCESS(status = usb.WriteBridge(0x0F, 0x01))) return status;
    if (!NT_SUCCESS(status = usb.WriteBridge(0x00, 0x60))) return status;
    if (!NT_SUCCESS(status = usb.WriteSensor(0x12, 0x80))) return status;
    UCHAR high = 0, low = 0;
    if (!NT_SUCCESS(status = usb.ReadSensor(0x0A, &high))) return status;
    if (!NT_SUCCESS(status = usb.ReadSensor(0x0B, &low))) return status;
    // The key puts the product id in the upper 16 bits and the two chip id bytes below it, high
    // byte first, so one compare checks all three.
    const ULONG key = (ULONG(dd.idProduct) << 16) | (ULONG(high) << 8) | low;
    static const std::pair<ULONG, ULONG> table[] = {
        {0xEF1096B1, 0x13200000}, {0xEF1196B1, 0x13201000}, {0xEF1096C1, 0x13300000}, {0xEF1096C2, 0x13300100},
        {0xEF109641, 0x20100000}, {0xEF102615, 0x20150100}, {0xEF103620, 0x30200100},
    };
    ULONG base = 0;
    // The loop does not stop at a match, so if keys were duplicated the last one would win; no
    // match leaves base at zero and refuses the camera.
    for (const auto& [k, code] : table)
        if (k == key) base = code;
    if (!base) return STATUS_UNSUCCESSFUL;
    // The high byte of bcdDevice becomes the low byte of the model code; for example, a bcdDevice
    // of 0x8000 ORs 0x80 into the base code.
    const ULONG code = base | (dd.bcdDevice >> 8);
    // A release whose high byte is 0x85 is accepted only when the upper 16 bits of the code are
    // 0x1330.
    if ((dd.bcdDevice & 0xFF00) == 0x8500 && (code >> 16) != 0x1330) return STATUS_UNSUCCESSFUL;
    static const ULONG tables[] = {0x13200000, 0x13200080, 0x13201000, 0x13201080, 0x13300000,
                                   0x13300080, 0x13300100, 0x13300180, 0x20100000, 0x20100080,
                                   0x20150100, 0x20150180, 0x30200100, 0x30200180};
    bool found = false;
    // The low four bits are masked before comparing, so a code ending in 0x85 is checked against
    // the entry ending in 0x80; a code with no entry is refused with a different status from an
    // unknown key.
    for (ULONG t : tables) found = found || t == (code & ~0xFu);
    if (!found) return STATUS_INSUFFICIENT_RESOURCES;
    *modelCode = code;
    return STATUS_SUCCESS;
}

// Wakes ProbePnp and stops further completion of the start IRP, so ProbePnp can do its own work on
// the IRP and then complete it itself.
NTSTATUS SignalDone(PDEVICE_OBJECT, PIRP, PVOID context) {
    KeSetEvent(static_cast<PKEVENT>(context), IO_NO_INCREMENT, FALSE);
    return STATUS_MORE_PROCESSING_REQUIRED;
}

NTSTATUS ProbePnp(PDEVICE_OBJECT device, PIRP irp) {
    ProbeExtension* ext = Ext(device);
    const UCHAR minor = IoGetCurrentIrpStackLocation(irp)->MinorFunction;
    // Every request other than start goes straight down; remove also detaches and deletes the
    // device, but only after the lower driver has seen it.
    if (minor != IRP_MN_START_DEVICE) {
        if (minor == IRP_MN_REMOVE_DEVICE) {
            IoSkipCurrentIrpStackLocation(irp);
            // The status is kept before IoDeleteDevice because the extension and its lower pointer
            // are gone afterwards.
            const NTSTATUS status = IoCallDriver(ext->lower, irp);
            IoDetachDevice(ext->lower);
            IoDeleteDevice(device);
            return status;
        }
        IoSkipCurrentIrpStackLocation(irp);
        return IoCallDriver(ext->lower, irp);
    }
    // The bus starts first, then the function.
    KEVENT done;
    KeInitializeEvent(&done, NotificationEvent, FALSE);
    IoCopyCurrentIrpStackLocationToNext(irp);
    IoSetCompletionRoutine(irp, SignalDone, &done, TRUE, TRUE, TRUE);
    NTSTATUS status = IoCallDriver(ext->lower, irp);
    // The event is waited for only when the lower driver pends; otherwise the completion routine
    // has already run and IoStatus holds the result.
    if (status == STATUS_PENDING) (void)KeWaitForSingleObject(&done, Executive, KernelMode, FALSE, nullptr);
    status = irp->IoStatus.Status;
    if (NT_SUCCESS(status)) {
        // Configuration and identification talk to the lower device directly, so these requests do
        // not pass through ProbePassDown.
        test::UsbClient usb(ext->lower);
        status = usb.Configure();
        if (NT_SUCCESS(status)) status = Identify(usb, &ext->modelCode);
        // The video pipe is stored whenever the bus started, even if Identify failed; it stays
        // null if Configure failed.
        ext->videoPipe = usb.VideoPipe();
    }
    // The start fails with the first failing status of the bus, the configuration or the
    // identification, which the catalogue test expects for refused cameras.
    irp->IoStatus.Status = status;
    IoCompleteRequest(irp, IO_NO_INCREMENT);
    return status;
}

NTSTATUS ProbePassDown(PDEVICE_OBJECT device, PIRP irp) {
    IoSkipCurrentIrpStackLocation(irp);
    return IoCallDriver(Ext(device)->lower, irp);
}

NTSTATUS ProbeAddDevice(PDRIVER_OBJECT driver, PDEVICE_OBJECT pdo) {
    PDEVICE_OBJECT fdo = nullptr;
    const NTSTATUS status = IoCreateDevice(driver, sizeof(ProbeExtension), nullptr, FILE_DEVICE_KS, 0, FALSE, &fdo);
    if (!NT_SUCCESS(status)) return status;
    Ext(fdo)->lower = IoAttachDeviceToDeviceStack(fdo, pdo);
    // Clearing the initializing flag lets requests reach the new device once AddDevice returns.
    fdo->Flags &= ~DO_DEVICE_INITIALIZING;
    return STATUS_SUCCESS;
}

NTSTATUS ProbeEntry(PDRIVER_OBJECT driver, PUNICODE_STRING) {
    driver->DriverExtension->AddDevice = ProbeAddDevice;
    driver->MajorFunction[IRP_MJ_PNP] = ProbePnp;
    // Internal device controls are forwarded so that URBs sent at the functional device, as the
    // frame test sends them, reach the bus below.
    driver->MajorFunction[IRP_MJ_INTERNAL_DEVICE_CONTROL] = ProbePassDown;
    return STATUS_SUCCESS;
}

TEST(PlugAndPlay, EveryCatalogueCameraIdentifiesAsItsModelOrIsRefused) {
    std::unique_ptr<PnpDriver> driver;
    ASSERT_EQ(PnpDriver::FromEntry(ProbeEntry, u"SimProbe", &driver), STATUS_SUCCESS);
    for (const CameraEntry& entry : Catalogue()) {
        SCOPED_TRACE(std::string(entry.name));
        auto camera = SimCamera::Create(entry);
        ASSERT_NE(camera, nullptr);
        std::unique_ptr<PnpDevice> device;
        ASSERT_EQ(driver->AddDevice(camera->DeviceObject(), &device), STATUS_SUCCESS);
        const NTSTATUS status = device->Start();
        // A catalogue entry with a zero model code is one that identification must refuse.
        if (entry.modelCode) {
            ASSERT_EQ(status, STATUS_SUCCESS);
            EXPECT_EQ(Ext(device->FunctionalDeviceObject())->modelCode, entry.modelCode);
        } else {
            EXPECT_FALSE(NT_SUCCESS(status));
        }
        (void)device->Remove();
        device.reset();
    }
}

TEST(PlugAndPlay, FramesReachTheTopOfTheStack) {
    std::unique_ptr<PnpDriver> driver;
    ASSERT_EQ(PnpDriver::FromEntry(ProbeEntry, u"SimProbe", &driver), STATUS_SUCCESS);
    auto camera = SimCamera::Create(*FindCamera("13201080"));
    std::unique_ptr<PnpDevice> device;
    ASSERT_EQ(driver->AddDevice(camera->DeviceObject(), &device), STATUS_SUCCESS);
    ASSERT_EQ(device->Start(), STATUS_SUCCESS);
    PDEVICE_OBJECT top = device->FunctionalDeviceObject();
    test::UsbClient usb(top);
    // These are the same writes as the Mp13 800 x 600 entry of the window scripts in the window
    // timing test.
    for (auto [reg, value] : {std::pair{0x12, 0x20}, {0x17, 0x3B}, {0x18, 0x9F}, {0x19, 0x18}, {0x1A, 0x63}, {0x32, 0x3A}})
        ASSERT_EQ(usb.WriteSensor(static_cast<UCHAR>(reg), static_cast<UCHAR>(value)), STATUS_SUCCESS);
    ASSERT_EQ(usb.WriteBridge(0x0F, 0x03), STATUS_SUCCESS);
    {
        // The reader lives in its own block so that its IRPs are freed before the device is
        // removed.
        test::BulkReader reader(top, Ext(top)->videoPipe);
        // Each read asks for 512 bytes more than one 800 x 600 frame of 480000 bytes, so a read
        // that returns exactly 480000 ended short at the frame's end.
        reader.Submit(480512);
        reader.Submit(480512);
        ASSERT_TRUE(reader.WaitAll());
        for (size_t i = 0; i < 2; ++i) {
            ASSERT_EQ(reader[i].got, 480000u);
            // The last argument tells VerifyFrame to check the frame as monochrome.
            EXPECT_TRUE(VerifyFrame(reader[i].buffer.data(), {800, 600}, true));
        }
    }
    (void)device->Remove();
}

}  // namespace
}  // namespace sim
