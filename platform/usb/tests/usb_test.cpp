// Configuration walk, select-configuration request layout and URB builders.
#include <platform/usb.h>

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

// Configuration: one interface with a bulk IN endpoint 0x82 and an interrupt
// IN endpoint 0x81, then (optionally) a second interface with one bulk OUT.
std::vector<UCHAR> Configuration(bool secondInterface) {
    // Layout: a 9-byte configuration header, interface 0 with two 7-byte endpoints, then interface
    // 1 with one endpoint. Byte 4 is the interface count. Each wMaxPacketSize is little-endian:
    // 0x00,0x02 gives 512, 0x08,0x00 gives 8, and 0x40,0x00 gives 64. Bytes 2 and 3 (wTotalLength)
    // start at 0 and are patched below.
    std::vector<UCHAR> d = {
        9, USB_CONFIGURATION_DESCRIPTOR_TYPE, 0, 0, UCHAR(secondInterface ? 2 : 1), 1, 0, 0x80, 50,
        9, USB_INTERFACE_DESCRIPTOR_TYPE, 0, 0, 2, 0xFF, 0x01, 0x02, 0,
        7, USB_ENDPOINT_DESCRIPTOR_TYPE, 0x82, USB_ENDPOINT_TYPE_BULK, 0x00, 0x02, 0,
        7, USB_ENDPOINT_DESCRIPTOR_TYPE, 0x81, USB_ENDPOINT_TYPE_INTERRUPT, 0x08, 0x00, 4,
        9, USB_INTERFACE_DESCRIPTOR_TYPE, 1, 0, 1, 0xFF, 0, 0, 0,
        7, USB_ENDPOINT_DESCRIPTOR_TYPE, 0x03, USB_ENDPOINT_TYPE_BULK, 0x40, 0x00, 0,
    };
    // Dropping the trailing interface and its endpoint keeps 32 bytes, so the header's interface
    // count (1) still matches what remains.
    if (!secondInterface) d.resize(9 + 9 + 7 + 7);
    // wTotalLength is written little-endian from the final size: 48 (9+9+7+7+9+7) with the second
    // interface, 32 without; the high byte is 0 in both.
    d[2] = UCHAR(d.size());
    d[3] = UCHAR(d.size() >> 8);
    return d;
}

// The pointer aliases the vector's storage, so it is valid only while that vector is alive and not
// resized.
PUSB_CONFIGURATION_DESCRIPTOR AsConfiguration(std::vector<UCHAR>& d) {
    return reinterpret_cast<PUSB_CONFIGURATION_DESCRIPTOR>(d.data());
}

}  // namespace

// A -1 criterion matches anything, and the first match in descriptor order wins. That is why all
// -1 finds interface 0, and class 0xFF with subclass 0 skips interface 0 (subclass 1) and finds
// interface 1.
TEST(ConfigurationWalk, FindsInterfacesByCriteria) {
    auto bytes = Configuration(true);
    auto* config = AsConfiguration(bytes);
    struct Case {
        LONG number, alternate, cls, subClass, protocol;
        int expected;  // interface number found, or -1 for none
    };
    const Case cases[] = {
        {0, 0, -1, -1, -1, 0},   {1, 0, -1, -1, -1, 1},  {-1, -1, -1, -1, -1, 0},
        {-1, -1, 0xFF, 0, -1, 1}, {2, 0, -1, -1, -1, -1}, {0, 1, -1, -1, -1, -1},
        {0, 0, 0xFF, 0x01, 0x02, 0}, {0, 0, 0xFF, 0x01, 0x03, -1},
    };
    for (const Case& c : cases) {
        // Passing config as both the configuration and the start position makes the search begin
        // at the header.
        PUSB_INTERFACE_DESCRIPTOR found =
            USBD_ParseConfigurationDescriptorEx(config, config, c.number, c.alternate, c.cls, c.subClass, c.protocol);
        if (c.expected < 0) {
            EXPECT_EQ(found, nullptr) << c.number;
        } else {
            ASSERT_NE(found, nullptr) << c.number;
            EXPECT_EQ(found->bInterfaceNumber, c.expected);
        }
    }
    // Endpoints are found after their interface.
    auto* first = USBD_ParseConfigurationDescriptorEx(config, config, 0, 0, -1, -1, -1);
    // Starting at interface 0's descriptor, the next endpoint found is 0x82, whose bytes 0x00,0x02
    // read as 512.
    auto* endpoint = reinterpret_cast<PUSB_ENDPOINT_DESCRIPTOR>(
        USBD_ParseDescriptors(config, config->wTotalLength, first, USB_ENDPOINT_DESCRIPTOR_TYPE));
    ASSERT_NE(endpoint, nullptr);
    EXPECT_EQ(endpoint->bEndpointAddress, 0x82);
    EXPECT_EQ(endpoint->wMaxPacketSize, 512);
}

TEST(ConfigurationWalk, MalformedDescriptorsEndTheWalk) {
    {
        auto bytes = Configuration(true);
        // Interface 1 lies beyond the broken descriptor, so a null result shows the walk stopped
        // at the zero length instead of stepping past it.
        bytes[9 + 9] = 0;  // first endpoint has bLength 0: a naive walk loops forever
        auto* config = AsConfiguration(bytes);
        EXPECT_EQ(USBD_ParseConfigurationDescriptorEx(config, config, 1, -1, -1, -1, -1), nullptr);
    }
    {
        auto bytes = Configuration(false);
        // Offset 25 is the last endpoint of the 32-byte configuration; its claimed end, 25+200,
        // lies past wTotalLength, so a search starting there must find nothing.
        bytes[9 + 9 + 7] = 200;  // last endpoint claims to run past wTotalLength
        auto* config = AsConfiguration(bytes);
        EXPECT_EQ(USBD_ParseDescriptors(config, config->wTotalLength, bytes.data() + 9 + 9 + 7, -1), nullptr);
    }
    {
        auto bytes = Configuration(true);
        // With wTotalLength at 25, interface 1 (offset 32) lies outside the declared length,
        // although the vector still holds all 48 bytes; the walk must follow the header.
        bytes[2] = 9 + 9 + 7;  // wTotalLength cut before the second interface
        bytes[3] = 0;
        auto* config = AsConfiguration(bytes);
        EXPECT_EQ(USBD_ParseConfigurationDescriptorEx(config, config, 1, -1, -1, -1, -1), nullptr);
    }
}

TEST(SelectConfiguration, RequestHasRoomForEveryPipeAndPointsTheListIntoIt) {
    auto bytes = Configuration(true);
    auto* config = AsConfiguration(bytes);
    // The list ends at the entry with a null descriptor. The Interface fields go in null and are
    // set by the create call to point into the URB.
    USBD_INTERFACE_LIST_ENTRY list[3] = {
        {USBD_ParseConfigurationDescriptorEx(config, config, 0, 0, -1, -1, -1), nullptr},
        {USBD_ParseConfigurationDescriptorEx(config, config, 1, 0, -1, -1, -1), nullptr},
        {nullptr, nullptr},
    };
    SvPoolCheckpoint checkpoint;
    PURB urb = USBD_CreateConfigurationRequestEx(config, list);
    ASSERT_NE(urb, nullptr);

    // The URB struct embeds one USBD_INTERFACE_INFORMATION. That entry is subtracted and replaced
    // by one sized entry per interface, with pipe counts 2 and 1 taken from each interface's
    // endpoint count.
    const SIZE_T expected = sizeof(_URB_SELECT_CONFIGURATION) - sizeof(USBD_INTERFACE_INFORMATION) +
                            GET_USBD_INTERFACE_SIZE(2) + GET_USBD_INTERFACE_SIZE(1);
    EXPECT_EQ(urb->UrbHeader.Length, expected);
    // The URB must be the only live "USBD" allocation since the checkpoint, and its allocation
    // must be exactly as large as its header length.
    EXPECT_EQ(SvPoolLiveBytes(SvFourCC("USBD")), expected);
    EXPECT_EQ(urb->UrbHeader.Function, URB_FUNCTION_SELECT_CONFIGURATION);
    EXPECT_EQ(urb->UrbSelectConfiguration.ConfigurationDescriptor, config);
    EXPECT_EQ(urb->UrbSelectConfiguration.ConfigurationHandle, nullptr);

    PUSBD_INTERFACE_INFORMATION first = &urb->UrbSelectConfiguration.Interface;
    EXPECT_EQ(list[0].Interface, first);
    // Two pipes need only one extra USBD_PIPE_INFORMATION, because the interface struct already
    // embeds one pipe entry.
    EXPECT_EQ(first->Length, sizeof(USBD_INTERFACE_INFORMATION) + sizeof(USBD_PIPE_INFORMATION));
    EXPECT_EQ(first->InterfaceNumber, 0);
    EXPECT_EQ(first->AlternateSetting, 0);
    EXPECT_EQ(first->NumberOfPipes, 2u);
    for (ULONG i = 0; i < 2; ++i) {
        EXPECT_EQ(first->Pipes[i].MaximumTransferSize, ULONG(USBD_DEFAULT_MAXIMUM_TRANSFER_SIZE));
        EXPECT_EQ(first->Pipes[i].PipeFlags, 0u);
        EXPECT_EQ(first->Pipes[i].PipeHandle, nullptr) << "the bus fills it";
    }
    // Entries are packed back to back, so the second starts first->Length bytes after the first.
    auto* second = reinterpret_cast<PUSBD_INTERFACE_INFORMATION>(reinterpret_cast<PUCHAR>(first) + first->Length);
    EXPECT_EQ(list[1].Interface, second);
    EXPECT_EQ(second->InterfaceNumber, 1);
    EXPECT_EQ(second->NumberOfPipes, 1u);
    EXPECT_EQ(reinterpret_cast<PUCHAR>(second) + second->Length, reinterpret_cast<PUCHAR>(urb) + expected)
        << "the last entry ends the URB";
    // The terminating entry stays null because it has no descriptor to match.
    EXPECT_EQ(list[2].Interface, nullptr);

    ExFreePool(urb);
    EXPECT_EQ(checkpoint.LeakReport(), "");

    // With an allocation failure planned for the "USBD" tag, creation must report it as a null
    // URB.
    SvPoolFailureScope plan({SvFourCC("USBD"), 0, 1});
    EXPECT_EQ(USBD_CreateConfigurationRequestEx(config, list), nullptr);
}

TEST(UrbBuilders, FillTheRequestForms) {
    URB urb;
    // The 0xCC fill makes any field that the builder leaves unwritten visible, such as UrbLink or
    // the MDL pointer checked below.
    std::memset(&urb, 0xCC, sizeof(urb));
    UCHAR buffer[18];
    UsbBuildGetDescriptorRequest(&urb, sizeof(_URB_CONTROL_DESCRIPTOR_REQUEST), USB_DEVICE_DESCRIPTOR_TYPE, 0, 0,
                                 buffer, nullptr, sizeof(buffer), nullptr);
    EXPECT_EQ(urb.UrbHeader.Function, URB_FUNCTION_GET_DESCRIPTOR_FROM_DEVICE);
    // Checking both the named constant and its number pins the header's value of
    // URB_FUNCTION_GET_DESCRIPTOR_FROM_DEVICE.
    EXPECT_EQ(urb.UrbHeader.Function, 0x000B);
    EXPECT_EQ(urb.UrbHeader.Length, sizeof(_URB_CONTROL_DESCRIPTOR_REQUEST));
    EXPECT_EQ(urb.UrbControlDescriptorRequest.DescriptorType, 1);
    EXPECT_EQ(urb.UrbControlDescriptorRequest.TransferBuffer, buffer);
    EXPECT_EQ(urb.UrbControlDescriptorRequest.TransferBufferLength, 18u);
    EXPECT_EQ(urb.UrbControlDescriptorRequest.TransferBufferMDL, nullptr);
    EXPECT_EQ(urb.UrbControlDescriptorRequest.UrbLink, nullptr);

    std::memset(&urb, 0xCC, sizeof(urb));
    UsbBuildVendorRequest(&urb, URB_FUNCTION_VENDOR_DEVICE, sizeof(_URB_CONTROL_VENDOR_OR_CLASS_REQUEST),
                          USBD_TRANSFER_DIRECTION_IN | USBD_SHORT_TRANSFER_OK, 0, 0x0B, 0x0F, 0x1234, buffer, nullptr,
                          1, nullptr);
    // The vendor builder stores the function passed to it, so this pins the value of
    // URB_FUNCTION_VENDOR_DEVICE.
    EXPECT_EQ(urb.UrbHeader.Function, 0x17);
    // The flags pass through unchanged: USBD_TRANSFER_DIRECTION_IN | USBD_SHORT_TRANSFER_OK is 3.
    EXPECT_EQ(urb.UrbControlVendorClassRequest.TransferFlags, 3u);
    EXPECT_EQ(urb.UrbControlVendorClassRequest.Request, 0x0B);
    EXPECT_EQ(urb.UrbControlVendorClassRequest.Value, 0x0F);
    EXPECT_EQ(urb.UrbControlVendorClassRequest.Index, 0x1234);
    // The reserved bits were passed as 0 and must replace the 0xCC fill.
    EXPECT_EQ(urb.UrbControlVendorClassRequest.RequestTypeReservedBits, 0);

    std::memset(&urb, 0xCC, sizeof(urb));
    // Only the address of pipe is used, as an opaque pipe handle; its value is never read.
    int pipe;
    UsbBuildInterruptOrBulkTransferRequest(&urb, sizeof(_URB_BULK_OR_INTERRUPT_TRANSFER), &pipe, buffer, nullptr,
                                           sizeof(buffer), USBD_TRANSFER_DIRECTION_IN | USBD_SHORT_TRANSFER_OK,
                                           nullptr);
    // The bulk builder chooses its function itself, since none is passed to it.
    EXPECT_EQ(urb.UrbHeader.Function, 0x09);
    EXPECT_EQ(urb.UrbBulkOrInterruptTransfer.PipeHandle, &pipe);
    EXPECT_EQ(urb.UrbBulkOrInterruptTransfer.TransferFlags, 3u);
    EXPECT_EQ(urb.UrbBulkOrInterruptTransfer.UrbLink, nullptr);
}

// Pins numeric values of the header, so any change to them shows up here.
TEST(UsbConstants, HaveTheirDocumentedValues) {
    EXPECT_EQ(IOCTL_INTERNAL_USB_SUBMIT_URB, 0x220003u);
    EXPECT_EQ(IRP_MJ_INTERNAL_DEVICE_CONTROL, 0x0F);
    EXPECT_EQ(UsbdPipeTypeControl, 0);
    EXPECT_EQ(UsbdPipeTypeIsochronous, 1);
    EXPECT_EQ(UsbdPipeTypeBulk, 2);
    EXPECT_EQ(UsbdPipeTypeInterrupt, 3);
    EXPECT_TRUE(USBD_ERROR(USBD_STATUS_STALL_PID));
    EXPECT_TRUE(USBD_PENDING(USBD_STATUS_PENDING));
    EXPECT_TRUE(USBD_SUCCESS(USBD_STATUS_SUCCESS));
}
