// PLACEHOLDER until the transport lands (usb_transport.cpp replaces this
// file): streaming is refused, so a pin cannot leave STOP.
#include "usb_transport.h"

// Returns STATUS_NOT_IMPLEMENTED before allocating anything, so a later releaseStream has nothing
// to undo.
NTSTATUS prepareStream(UsbCameraDevice* Device, const FrameLayout* Layout, ULONG FrameInterval) {
    UNREFERENCED_PARAMETER(Device);
    UNREFERENCED_PARAMETER(Layout);
    UNREFERENCED_PARAMETER(FrameInterval);
    return STATUS_NOT_IMPLEMENTED;
}
// Also STATUS_NOT_IMPLEMENTED: no stream was ever prepared, so there is no thread or transfer
// context to free.
NTSTATUS releaseStream(UsbCameraDevice* Device) {
    UNREFERENCED_PARAMETER(Device);
    return STATUS_NOT_IMPLEMENTED;
}
NTSTATUS startStream(UsbCameraDevice* Device) {
    UNREFERENCED_PARAMETER(Device);
    return STATUS_NOT_IMPLEMENTED;
}
NTSTATUS stopStream(UsbCameraDevice* Device) {
    UNREFERENCED_PARAMETER(Device);
    return STATUS_NOT_IMPLEMENTED;
}
NTSTATUS describeFrame(UsbCameraDevice* Device, PVOID CloneStreamPointer) {
    UNREFERENCED_PARAMETER(Device);
    UNREFERENCED_PARAMETER(CloneStreamPointer);
    return STATUS_NOT_IMPLEMENTED;
}
// Returns 0 frame bytes, the value the operation gives when no frame node can be had, so the frame
// counts as not queued.
ULONG submitFrame(UsbCameraDevice* Device, FrameChunkList* Frame) {
    UNREFERENCED_PARAMETER(Device);
    UNREFERENCED_PARAMETER(Frame);
    return 0;
}
