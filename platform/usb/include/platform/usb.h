// USB driver interface: descriptors, URBs, configuration parsing and the
// select-configuration request, as a USB function driver sees them.
//
// A function driver sends a URB down its stack in an IRP_MJ_INTERNAL_DEVICE_
// CONTROL IRP with code IOCTL_INTERNAL_USB_SUBMIT_URB, the URB in the next
// stack location's Parameters.Others.Argument1. The bus (the simulated
// camera) fills in Status, the transferred length and, for select-
// configuration, the handles and pipe details, and completes the IRP.
#pragma once

#include <platform/base.h>
#include <platform/kernel.h>

// ---------------------------------------------------------------------------
// Descriptors: exact wire layouts, packed.
#define USB_DEVICE_DESCRIPTOR_TYPE 0x01
#define USB_CONFIGURATION_DESCRIPTOR_TYPE 0x02
#define USB_STRING_DESCRIPTOR_TYPE 0x03
#define USB_INTERFACE_DESCRIPTOR_TYPE 0x04
#define USB_ENDPOINT_DESCRIPTOR_TYPE 0x05

#define USB_ENDPOINT_TYPE_MASK 0x03
#define USB_ENDPOINT_TYPE_CONTROL 0x00
#define USB_ENDPOINT_TYPE_ISOCHRONOUS 0x01
#define USB_ENDPOINT_TYPE_BULK 0x02
#define USB_ENDPOINT_TYPE_INTERRUPT 0x03
#define USB_ENDPOINT_DIRECTION_MASK 0x80
#define USB_ENDPOINT_DIRECTION_IN(addr) ((addr) & USB_ENDPOINT_DIRECTION_MASK)
#define USB_ENDPOINT_DIRECTION_OUT(addr) (!((addr) & USB_ENDPOINT_DIRECTION_MASK))

#pragma pack(push, 1)
typedef struct _USB_COMMON_DESCRIPTOR {
    UCHAR bLength;
    UCHAR bDescriptorType;
} USB_COMMON_DESCRIPTOR, *PUSB_COMMON_DESCRIPTOR;

typedef struct _USB_DEVICE_DESCRIPTOR {
    UCHAR bLength;
    UCHAR bDescriptorType;
    USHORT bcdUSB;
    UCHAR bDeviceClass;
    UCHAR bDeviceSubClass;
    UCHAR bDeviceProtocol;
    UCHAR bMaxPacketSize0;
    USHORT idVendor;
    USHORT idProduct;
    USHORT bcdDevice;
    UCHAR iManufacturer;
    UCHAR iProduct;
    UCHAR iSerialNumber;
    UCHAR bNumConfigurations;
} USB_DEVICE_DESCRIPTOR, *PUSB_DEVICE_DESCRIPTOR;

typedef struct _USB_CONFIGURATION_DESCRIPTOR {
    UCHAR bLength;
    UCHAR bDescriptorType;
    USHORT wTotalLength;  // this descriptor and all that follow it
    UCHAR bNumInterfaces;
    UCHAR bConfigurationValue;
    UCHAR iConfiguration;
    UCHAR bmAttributes;
    UCHAR MaxPower;
} USB_CONFIGURATION_DESCRIPTOR, *PUSB_CONFIGURATION_DESCRIPTOR;

typedef struct _USB_INTERFACE_DESCRIPTOR {
    UCHAR bLength;
    UCHAR bDescriptorType;
    UCHAR bInterfaceNumber;
    UCHAR bAlternateSetting;
    UCHAR bNumEndpoints;
    UCHAR bInterfaceClass;
    UCHAR bInterfaceSubClass;
    UCHAR bInterfaceProtocol;
    UCHAR iInterface;
} USB_INTERFACE_DESCRIPTOR, *PUSB_INTERFACE_DESCRIPTOR;

typedef struct _USB_ENDPOINT_DESCRIPTOR {
    UCHAR bLength;
    UCHAR bDescriptorType;
    UCHAR bEndpointAddress;
    UCHAR bmAttributes;
    USHORT wMaxPacketSize;
    UCHAR bInterval;
} USB_ENDPOINT_DESCRIPTOR, *PUSB_ENDPOINT_DESCRIPTOR;
#pragma pack(pop)

static_assert(sizeof(USB_COMMON_DESCRIPTOR) == 2);
static_assert(sizeof(USB_DEVICE_DESCRIPTOR) == 18);
static_assert(sizeof(USB_CONFIGURATION_DESCRIPTOR) == 9);
static_assert(sizeof(USB_INTERFACE_DESCRIPTOR) == 9);
static_assert(sizeof(USB_ENDPOINT_DESCRIPTOR) == 7);
static_assert(offsetof(USB_DEVICE_DESCRIPTOR, idVendor) == 8);
static_assert(offsetof(USB_DEVICE_DESCRIPTOR, bcdDevice) == 12);
static_assert(offsetof(USB_CONFIGURATION_DESCRIPTOR, bNumInterfaces) == 4);
static_assert(offsetof(USB_ENDPOINT_DESCRIPTOR, wMaxPacketSize) == 4);

// ---------------------------------------------------------------------------
// Configuration walk. Both functions stay inside wTotalLength (never past
// the buffer the descriptor came in) and stop at a descriptor whose bLength
// is below 2 or runs past the end, so a malformed configuration ends the walk
// instead of looping or over-reading.

// The first descriptor of DescriptorType (-1: any) at or after StartPosition
// within [DescriptorBuffer, DescriptorBuffer + TotalLength); NULL if none.
PUSB_COMMON_DESCRIPTOR USBD_ParseDescriptors(PVOID DescriptorBuffer, ULONG TotalLength,
                                             PVOID StartPosition, LONG DescriptorType);
// The first interface descriptor at or after StartPosition that matches;
// each criterion may be -1 for any.
PUSB_INTERFACE_DESCRIPTOR USBD_ParseConfigurationDescriptorEx(
    PUSB_CONFIGURATION_DESCRIPTOR ConfigurationDescriptor, PVOID StartPosition, LONG InterfaceNumber,
    LONG AlternateSetting, LONG InterfaceClass, LONG InterfaceSubClass, LONG InterfaceProtocol);

// ---------------------------------------------------------------------------
// Pipes and interfaces as the select-configuration request returns them.
typedef PVOID USBD_PIPE_HANDLE;
typedef PVOID USBD_CONFIGURATION_HANDLE;
typedef PVOID USBD_INTERFACE_HANDLE;

typedef enum _USBD_PIPE_TYPE {
    UsbdPipeTypeControl = 0,
    UsbdPipeTypeIsochronous = 1,
    UsbdPipeTypeBulk = 2,
    UsbdPipeTypeInterrupt = 3,
} USBD_PIPE_TYPE;

// Maximum transfer size the request builder puts in every pipe.
#define USBD_DEFAULT_MAXIMUM_TRANSFER_SIZE 4096

typedef struct _USBD_PIPE_INFORMATION {
    USHORT MaximumPacketSize;  // filled by the bus
    UCHAR EndpointAddress;     // filled by the bus
    UCHAR Interval;            // filled by the bus
    USBD_PIPE_TYPE PipeType;   // filled by the bus
    USBD_PIPE_HANDLE PipeHandle;  // filled by the bus
    ULONG MaximumTransferSize;    // set by the caller
    ULONG PipeFlags;              // set by the caller
} USBD_PIPE_INFORMATION, *PUSBD_PIPE_INFORMATION;

typedef struct _USBD_INTERFACE_INFORMATION {
    USHORT Length;  // of this structure including every pipe entry
    UCHAR InterfaceNumber;
    UCHAR AlternateSetting;
    UCHAR Class;     // filled by the bus
    UCHAR SubClass;  // filled by the bus
    UCHAR Protocol;  // filled by the bus
    UCHAR Reserved;
    USBD_INTERFACE_HANDLE InterfaceHandle;  // filled by the bus
    ULONG NumberOfPipes;
    USBD_PIPE_INFORMATION Pipes[1];
} USBD_INTERFACE_INFORMATION, *PUSBD_INTERFACE_INFORMATION;

#define GET_USBD_INTERFACE_SIZE(numEndpoints)                               \
    ((USHORT)(sizeof(USBD_INTERFACE_INFORMATION) +                          \
              sizeof(USBD_PIPE_INFORMATION) * (numEndpoints) - sizeof(USBD_PIPE_INFORMATION)))

typedef struct _USBD_INTERFACE_LIST_ENTRY {
    PUSB_INTERFACE_DESCRIPTOR InterfaceDescriptor;  // NULL ends the list
    PUSBD_INTERFACE_INFORMATION Interface;          // set by the request builder
} USBD_INTERFACE_LIST_ENTRY, *PUSBD_INTERFACE_LIST_ENTRY;

// ---------------------------------------------------------------------------
// URBs.
typedef LONG USBD_STATUS;
#define USBD_SUCCESS(Status) ((USBD_STATUS)(Status) >= 0)
#define USBD_PENDING(Status) ((ULONG)(Status) >> 30 == 1)
#define USBD_ERROR(Status) ((USBD_STATUS)(Status) < 0)

#define USBD_STATUS_SUCCESS ((USBD_STATUS)0x00000000)
#define USBD_STATUS_PENDING ((USBD_STATUS)0x40000000)
#define USBD_STATUS_STALL_PID ((USBD_STATUS)0xC0000004)
#define USBD_STATUS_DEV_NOT_RESPONDING ((USBD_STATUS)0xC0000005)
#define USBD_STATUS_DATA_OVERRUN ((USBD_STATUS)0xC0000008)
#define USBD_STATUS_BUFFER_OVERRUN ((USBD_STATUS)0xC000000C)
#define USBD_STATUS_INVALID_URB_FUNCTION ((USBD_STATUS)0x80000200)
#define USBD_STATUS_INVALID_PARAMETER ((USBD_STATUS)0x80000300)
#define USBD_STATUS_INVALID_PIPE_HANDLE ((USBD_STATUS)0x80000600)
#define USBD_STATUS_ERROR_SHORT_TRANSFER ((USBD_STATUS)0x80000900)
#define USBD_STATUS_DEVICE_GONE ((USBD_STATUS)0xC0007000)
#define USBD_STATUS_CANCELED ((USBD_STATUS)0xC0010000)

#define URB_FUNCTION_SELECT_CONFIGURATION 0x0000
#define URB_FUNCTION_SELECT_INTERFACE 0x0001
#define URB_FUNCTION_ABORT_PIPE 0x0002
#define URB_FUNCTION_CONTROL_TRANSFER 0x0008
#define URB_FUNCTION_BULK_OR_INTERRUPT_TRANSFER 0x0009
#define URB_FUNCTION_GET_DESCRIPTOR_FROM_DEVICE 0x000B
#define URB_FUNCTION_VENDOR_DEVICE 0x0017
#define URB_FUNCTION_VENDOR_INTERFACE 0x0018
#define URB_FUNCTION_VENDOR_ENDPOINT 0x0019
#define URB_FUNCTION_CLASS_DEVICE 0x001A
#define URB_FUNCTION_CLASS_INTERFACE 0x001B
#define URB_FUNCTION_CLASS_ENDPOINT 0x001C
#define URB_FUNCTION_CLASS_OTHER 0x001F
#define URB_FUNCTION_VENDOR_OTHER 0x0020

#define USBD_TRANSFER_DIRECTION_OUT 0
#define USBD_TRANSFER_DIRECTION_IN 1
#define USBD_SHORT_TRANSFER_OK 2

#define USB_SUBMIT_URB 0
#define IOCTL_INTERNAL_USB_SUBMIT_URB CTL_CODE(FILE_DEVICE_USB, USB_SUBMIT_URB, METHOD_NEITHER, FILE_ANY_ACCESS)
static_assert(IOCTL_INTERNAL_USB_SUBMIT_URB == 0x220003);

struct _URB;

struct _URB_HEADER {
    USHORT Length;
    USHORT Function;
    USBD_STATUS Status;
    PVOID UsbdDeviceHandle;
    ULONG UsbdFlags;
};

struct _URB_HCD_AREA {
    PVOID Reserved8[8];
};

struct _URB_SELECT_CONFIGURATION {
    struct _URB_HEADER Hdr;
    PUSB_CONFIGURATION_DESCRIPTOR ConfigurationDescriptor;  // NULL: unconfigure
    USBD_CONFIGURATION_HANDLE ConfigurationHandle;          // filled by the bus
    USBD_INTERFACE_INFORMATION Interface;  // the first of the interfaces, back to back
};

struct _URB_CONTROL_DESCRIPTOR_REQUEST {
    struct _URB_HEADER Hdr;
    PVOID Reserved;
    ULONG Reserved0;
    ULONG TransferBufferLength;  // in: asked; out: transferred
    PVOID TransferBuffer;
    PMDL TransferBufferMDL;
    struct _URB* UrbLink;
    struct _URB_HCD_AREA hca;
    USHORT Reserved1;
    UCHAR Index;
    UCHAR DescriptorType;
    USHORT LanguageId;
    USHORT Reserved2;
};

struct _URB_CONTROL_VENDOR_OR_CLASS_REQUEST {
    struct _URB_HEADER Hdr;
    PVOID Reserved;
    ULONG TransferFlags;
    ULONG TransferBufferLength;  // in: asked; out: transferred
    PVOID TransferBuffer;
    PMDL TransferBufferMDL;
    struct _URB* UrbLink;
    struct _URB_HCD_AREA hca;
    UCHAR RequestTypeReservedBits;
    UCHAR Request;
    USHORT Value;
    USHORT Index;
    USHORT Reserved1;
};

struct _URB_BULK_OR_INTERRUPT_TRANSFER {
    struct _URB_HEADER Hdr;
    USBD_PIPE_HANDLE PipeHandle;
    ULONG TransferFlags;
    ULONG TransferBufferLength;  // in: asked; out: transferred
    PVOID TransferBuffer;
    PMDL TransferBufferMDL;
    struct _URB* UrbLink;
    struct _URB_HCD_AREA hca;
};

typedef struct _URB {
    union {
        struct _URB_HEADER UrbHeader;
        struct _URB_SELECT_CONFIGURATION UrbSelectConfiguration;
        struct _URB_CONTROL_DESCRIPTOR_REQUEST UrbControlDescriptorRequest;
        struct _URB_CONTROL_VENDOR_OR_CLASS_REQUEST UrbControlVendorClassRequest;
        struct _URB_BULK_OR_INTERRUPT_TRANSFER UrbBulkOrInterruptTransfer;
    };
} URB, *PURB;

// These structures hold pointers, so their sizes follow the build: the first
// figure is the 32-bit size the driver's documents quote.
constexpr size_t SvPointerSized(size_t Size32, size_t Size64) {
    return sizeof(void*) == 4 ? Size32 : Size64;
}
static_assert(sizeof(struct _URB_HEADER) == SvPointerSized(16, 24));
static_assert(sizeof(USBD_PIPE_INFORMATION) == SvPointerSized(20, 24));
static_assert(sizeof(USBD_INTERFACE_INFORMATION) == SvPointerSized(36, 48));
static_assert(sizeof(struct _URB_CONTROL_DESCRIPTOR_REQUEST) == SvPointerSized(80, 136));
static_assert(sizeof(struct _URB_CONTROL_VENDOR_OR_CLASS_REQUEST) == SvPointerSized(80, 136));
static_assert(sizeof(struct _URB_BULK_OR_INTERRUPT_TRANSFER) == SvPointerSized(72, 128));
static_assert(sizeof(struct _URB_SELECT_CONFIGURATION) == SvPointerSized(60, 88));

// The URB of an IRP at the bus (its current stack location).
#define URB_FROM_IRP(Irp) ((PURB)(IoGetCurrentIrpStackLocation(Irp)->Parameters.Others.Argument1))

// ---------------------------------------------------------------------------
// Request builders.

// Builds the select-configuration URB for ConfigurationDescriptor with one
// interface entry per list entry (the list ends with a NULL descriptor),
// each with room for all of its interface's endpoints: Length,
// InterfaceNumber, AlternateSetting and NumberOfPipes set, every pipe's
// MaximumTransferSize = USBD_DEFAULT_MAXIMUM_TRANSFER_SIZE and PipeFlags 0,
// the rest zero. Each list entry's Interface points at its entry inside the
// URB. The URB comes from non-paged pool, tag "USBD", zero-filled; the
// caller frees it with ExFreePool. NULL when the pool refuses.
PURB USBD_CreateConfigurationRequestEx(PUSB_CONFIGURATION_DESCRIPTOR ConfigurationDescriptor,
                                       PUSBD_INTERFACE_LIST_ENTRY InterfaceList);

inline void UsbBuildGetDescriptorRequest(PURB Urb, USHORT Length, UCHAR DescriptorType,
                                         UCHAR Index, USHORT LanguageId, PVOID TransferBuffer,
                                         PMDL TransferBufferMDL, ULONG TransferBufferLength,
                                         PURB Link) {
    Urb->UrbHeader.Function = URB_FUNCTION_GET_DESCRIPTOR_FROM_DEVICE;
    Urb->UrbHeader.Length = Length;
    Urb->UrbControlDescriptorRequest.TransferBufferLength = TransferBufferLength;
    Urb->UrbControlDescriptorRequest.TransferBufferMDL = TransferBufferMDL;
    Urb->UrbControlDescriptorRequest.TransferBuffer = TransferBuffer;
    Urb->UrbControlDescriptorRequest.DescriptorType = DescriptorType;
    Urb->UrbControlDescriptorRequest.Index = Index;
    Urb->UrbControlDescriptorRequest.LanguageId = LanguageId;
    Urb->UrbControlDescriptorRequest.UrbLink = Link;
}

// Cmd is the URB function (URB_FUNCTION_VENDOR_DEVICE and friends).
inline void UsbBuildVendorRequest(PURB Urb, USHORT Cmd, USHORT Length, ULONG TransferFlags,
                                  UCHAR ReservedBits, UCHAR Request, USHORT Value, USHORT Index,
                                  PVOID TransferBuffer, PMDL TransferBufferMDL,
                                  ULONG TransferBufferLength, PURB Link) {
    Urb->UrbHeader.Function = Cmd;
    Urb->UrbHeader.Length = Length;
    Urb->UrbControlVendorClassRequest.TransferBufferLength = TransferBufferLength;
    Urb->UrbControlVendorClassRequest.TransferBufferMDL = TransferBufferMDL;
    Urb->UrbControlVendorClassRequest.TransferBuffer = TransferBuffer;
    Urb->UrbControlVendorClassRequest.RequestTypeReservedBits = ReservedBits;
    Urb->UrbControlVendorClassRequest.Request = Request;
    Urb->UrbControlVendorClassRequest.Value = Value;
    Urb->UrbControlVendorClassRequest.Index = Index;
    Urb->UrbControlVendorClassRequest.TransferFlags = TransferFlags;
    Urb->UrbControlVendorClassRequest.UrbLink = Link;
}

inline void UsbBuildInterruptOrBulkTransferRequest(PURB Urb, USHORT Length, USBD_PIPE_HANDLE PipeHandle,
                                                   PVOID TransferBuffer, PMDL TransferBufferMDL,
                                                   ULONG TransferBufferLength, ULONG TransferFlags,
                                                   PURB Link) {
    Urb->UrbHeader.Function = URB_FUNCTION_BULK_OR_INTERRUPT_TRANSFER;
    Urb->UrbHeader.Length = Length;
    Urb->UrbBulkOrInterruptTransfer.PipeHandle = PipeHandle;
    Urb->UrbBulkOrInterruptTransfer.TransferBufferLength = TransferBufferLength;
    Urb->UrbBulkOrInterruptTransfer.TransferBufferMDL = TransferBufferMDL;
    Urb->UrbBulkOrInterruptTransfer.TransferBuffer = TransferBuffer;
    Urb->UrbBulkOrInterruptTransfer.TransferFlags = TransferFlags;
    Urb->UrbBulkOrInterruptTransfer.UrbLink = Link;
}
