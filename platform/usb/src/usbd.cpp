// Configuration walk and the select-configuration request.
#include <platform/usb.h>

#include <cstring>

PUSB_COMMON_DESCRIPTOR USBD_ParseDescriptors(PVOID DescriptorBuffer, ULONG TotalLength, PVOID StartPosition,
                                             LONG DescriptorType) {
    // Worked example: a buffer of a 9-byte configuration, a 9-byte interface and a 7-byte endpoint
    // has TotalLength 25. Asking for type 4 from the start skips the configuration by its bLength
    // and returns the descriptor at offset 9.
    auto* begin = static_cast<PUCHAR>(DescriptorBuffer);
    auto* end = begin + TotalLength;
    auto* p = static_cast<PUCHAR>(StartPosition);
    // A start before the buffer gives NULL rather than a read outside the range.
    if (p < begin) return nullptr;
    // Two bytes must remain before bLength and bDescriptorType can be read.
    while (p + sizeof(USB_COMMON_DESCRIPTOR) <= end) {
        auto* common = reinterpret_cast<PUSB_COMMON_DESCRIPTOR>(p);
        if (common->bLength < sizeof(USB_COMMON_DESCRIPTOR) || common->bLength > end - p) return nullptr;
        if (DescriptorType == -1 || common->bDescriptorType == DescriptorType) return common;
        p += common->bLength;
    }
    return nullptr;
}

PUSB_INTERFACE_DESCRIPTOR USBD_ParseConfigurationDescriptorEx(PUSB_CONFIGURATION_DESCRIPTOR ConfigurationDescriptor,
                                                              PVOID StartPosition, LONG InterfaceNumber,
                                                              LONG AlternateSetting, LONG InterfaceClass,
                                                              LONG InterfaceSubClass, LONG InterfaceProtocol) {
    // Each round resumes the generic walk just past the last interface found, so all bounds checks
    // stay in USBD_ParseDescriptors and within wTotalLength.
    PUCHAR p = static_cast<PUCHAR>(StartPosition);
    for (;;) {
        auto* found = USBD_ParseDescriptors(ConfigurationDescriptor, ConfigurationDescriptor->wTotalLength, p,
                                            USB_INTERFACE_DESCRIPTOR_TYPE);
        if (!found) return nullptr;
        // A short interface descriptor cannot be read as one; the walk ends.
        if (found->bLength < sizeof(USB_INTERFACE_DESCRIPTOR)) return nullptr;
        auto* interface = reinterpret_cast<PUSB_INTERFACE_DESCRIPTOR>(found);
        if ((InterfaceNumber == -1 || interface->bInterfaceNumber == InterfaceNumber) &&
            (AlternateSetting == -1 || interface->bAlternateSetting == AlternateSetting) &&
            (InterfaceClass == -1 || interface->bInterfaceClass == InterfaceClass) &&
            (InterfaceSubClass == -1 || interface->bInterfaceSubClass == InterfaceSubClass) &&
            (InterfaceProtocol == -1 || interface->bInterfaceProtocol == InterfaceProtocol))
            return interface;
        // bLength is at least 9 here, so every round moves forward.
        p = reinterpret_cast<PUCHAR>(found) + found->bLength;
    }
}

PURB USBD_CreateConfigurationRequestEx(PUSB_CONFIGURATION_DESCRIPTOR ConfigurationDescriptor,
                                       PUSBD_INTERFACE_LIST_ENTRY InterfaceList) {
    // The URB's own embedded interface entry is subtracted here and each listed interface is added
    // back at its full size. On a 64-bit build, one interface with 2 endpoints gives 40 + (48 + 48
    // - 24) = 112. One interface with 0 endpoints gives 40 + 24 = 64, which the minimum below
    // raises to 88.
    SIZE_T size = sizeof(struct _URB_SELECT_CONFIGURATION) - sizeof(USBD_INTERFACE_INFORMATION);
    for (auto* entry = InterfaceList; entry->InterfaceDescriptor; ++entry)
        size += GET_USBD_INTERFACE_SIZE(entry->InterfaceDescriptor->bNumEndpoints);
    // A configuration without interfaces still gets a whole URB to fill in.
    if (size < sizeof(struct _URB_SELECT_CONFIGURATION)) size = sizeof(struct _URB_SELECT_CONFIGURATION);
    if (size > 0xFFFF) return nullptr;  // Hdr.Length is 16-bit

    auto* urb = static_cast<PURB>(ExAllocatePoolWithTag(NonPagedPool, size, SvFourCC("USBD")));
    if (!urb) return nullptr;
    // Zero-filling leaves every field the bus fills, and the reserved ones, at 0.
    std::memset(urb, 0, size);
    urb->UrbHeader.Length = USHORT(size);
    urb->UrbHeader.Function = URB_FUNCTION_SELECT_CONFIGURATION;
    urb->UrbSelectConfiguration.ConfigurationDescriptor = ConfigurationDescriptor;

    // Entries are written back to back, starting at the one embedded in the URB.
    auto* info = &urb->UrbSelectConfiguration.Interface;
    for (auto* entry = InterfaceList; entry->InterfaceDescriptor; ++entry) {
        const PUSB_INTERFACE_DESCRIPTOR descriptor = entry->InterfaceDescriptor;
        // This Length is also the step to the next entry.
        info->Length = GET_USBD_INTERFACE_SIZE(descriptor->bNumEndpoints);
        info->InterfaceNumber = descriptor->bInterfaceNumber;
        info->AlternateSetting = descriptor->bAlternateSetting;
        info->NumberOfPipes = descriptor->bNumEndpoints;
        // Pipes beyond the first fit because the size loop reserved room for every endpoint.
        for (ULONG i = 0; i < info->NumberOfPipes; ++i) {
            info->Pipes[i].MaximumTransferSize = USBD_DEFAULT_MAXIMUM_TRANSFER_SIZE;
            info->Pipes[i].PipeFlags = 0;
        }
        // This pointer lies inside the URB and is valid only until the caller frees the URB with
        // ExFreePool.
        entry->Interface = info;
        info = reinterpret_cast<PUSBD_INTERFACE_INFORMATION>(reinterpret_cast<PUCHAR>(info) + info->Length);
    }
    return urb;
}
