// The operation table of the USB device object and the part of device start
// that talks to the USB stack.
#pragma once

#include "usb/camera_device.h"

// The thirty operations, in table order. Device start points a new, zeroed
// UsbCameraDevice at this table before calling its initialize operation.
extern const UsbCameraDeviceOperations UsbCameraDeviceOperationTable;

// Operation 10: reads the device and configuration descriptors, selects the
// configuration with the first interface's pipes classified (bulk IN = the
// video pipe, bulk OUT, other), and sets Configured. Returns the status of a
// failed request, STATUS_INSUFFICIENT_RESOURCES, or STATUS_DEVICE_DATA_ERROR
// for descriptors that do not hold what they declare (including a
// configuration whose interfaces cannot all be found below number 256).
// The IRP and resources are not used. PASSIVE_LEVEL.
NTSTATUS configureUsbDevice(UsbCameraDevice* Device, PIRP Irp, PCM_RESOURCE_LIST Resources);
