// The streaming operations of the USB device object (table slots 21-27): the
// bulk-read transport that moves frames from the video pipe into capture
// buffers. Contracts are those of the operation table (usb_device.h).
#pragma once

#include "usb_device.h"

NTSTATUS prepareStream(UsbCameraDevice* Device, const FrameLayout* Layout, ULONG FrameInterval);
NTSTATUS releaseStream(UsbCameraDevice* Device);
NTSTATUS startStream(UsbCameraDevice* Device);
NTSTATUS stopStream(UsbCameraDevice* Device);
NTSTATUS describeFrame(UsbCameraDevice* Device, PVOID CloneStreamPointer);
ULONG submitFrame(UsbCameraDevice* Device, FrameChunkList* Frame);

// Bytes of one entry of the frame-node lookaside list: a list link and the
// frame's chunk list.
constexpr SIZE_T FrameNodeBytes = sizeof(LIST_ENTRY) + sizeof(PVOID);
