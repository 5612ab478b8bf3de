// Descriptor reads and configuration selection against a device whose
// descriptors the test writes: pipe classification, failing requests and
// every malformed descriptor the driver must refuse without reading past what
// it received.
#include <gtest/gtest.h>

#include <functional>

#include "ks/device.h"
#include "fake_usb_bus.h"
#include "usb/operation_table.h"

namespace {

using Interface = FakeUsbBus::Interface;

// Each test starts from SetUp's camera, may replace the descriptors in bus_, and then calls
// configure(), which reads them through the fake bus attached below.
class Configure : public testing::Test {
protected:
    void SetUp() override {
        bus_.deviceDescriptor = FakeUsbBus::cameraDeviceDescriptor();
        // The first argument is the declared interface count. Each interface gives its number, its
        // declared endpoint count and {address, type} pairs. Types 2 and 3 come out as bulk and
        // interrupt pipes in the first test.
        bus_.configuration = FakeUsbBus::makeConfiguration(1, {{0, 2, {{0x82, 2}, {0x83, 3}}}});
        // The device sends its requests to the next device object, so this routes every request of
        // configure to the fake bus.
        ks_.NextDeviceObject = bus_.device();
    }

    // Runs the configure operation on a fresh device object, hands the device
    // to `check`, destroys it and asserts that nothing of it is left.
    NTSTATUS configure(const std::function<void(UsbCameraDevice&)>& check = {}) {
        // The checkpoint is taken before the device allocation, so the device object itself counts
        // and must also be gone at the check below.
        SvPoolCheckpoint checkpoint;
        NTSTATUS status;
        {
            auto* device = (UsbCameraDevice*)ExAllocatePoolWithTag(NonPagedPool, sizeof(UsbCameraDevice),
                                                                   TagDriverObject);
            // When this first allocation is made to fail, the run ends here with the status that
            // the allocation test expects.
            if (!device) return STATUS_INSUFFICIENT_RESOURCES;
            // Zeroing gives every field a known null or zero start. The status of initialize is
            // ignored, and only the status of configure is returned.
            RtlZeroMemory(device, sizeof(*device));
            device->Operations = &UsbCameraDeviceOperationTable;
            (void)device->Operations->initialize(device, &ks_, nullptr, nullptr);
            status = device->Operations->configure(device, nullptr, nullptr);
            // check runs while the device still holds its configuration, before destroyDevice
            // frees it.
            if (check) check(*device);
            device->Operations->destroyDevice(device, 1);
        }
        EXPECT_EQ(checkpoint.LiveBlocksSince(), 0u) << checkpoint.LeakReport();
        return status;
    }

    FakeUsbBus bus_;
    KSDEVICE ks_ = {};
};

TEST_F(Configure, BulkInIsTheVideoPipeAndInterruptTheOtherPipe) {
    NTSTATUS status = configure([](UsbCameraDevice& d) {
        EXPECT_EQ(d.Configured, 1);
        ASSERT_EQ(d.PipeCount, 2u);
        ASSERT_NE(d.BulkInPipe, nullptr);
        EXPECT_EQ(d.BulkInPipe->EndpointAddress, 0x82);
        EXPECT_EQ(d.BulkInPipe->PipeType, UsbdPipeTypeBulk);
        EXPECT_EQ(d.BulkInPipe->MaximumTransferSize, 0xFFFFFFFFu);
        ASSERT_NE(d.OtherPipe, nullptr);
        EXPECT_EQ(d.OtherPipe->PipeType, UsbdPipeTypeInterrupt);
        EXPECT_EQ(d.BulkOutPipe, nullptr);
        // The video pipe points into the Pipes array, at its first entry for this layout.
        EXPECT_EQ(d.BulkInPipe, &d.Pipes[0]);
        ASSERT_NE(d.InterfaceInformation, nullptr);
        EXPECT_EQ(d.InterfaceInformation->NumberOfPipes, 2u);
        EXPECT_EQ(d.InterfaceInformation->Length, GET_USBD_INTERFACE_SIZE(2));
        // These values come from cameraDeviceDescriptor, not from the configuration.
        EXPECT_EQ(d.Operations->productId(&d), 0xEF10);
        EXPECT_EQ(d.Operations->deviceRevision(&d), 0x8000);
        EXPECT_EQ(d.Operations->vendorId(&d), 0x8020);
        EXPECT_EQ(d.Operations->deviceClass(&d), 0xFF);
        // The 9-byte configuration and interface descriptors plus two 7-byte endpoint descriptors
        // make 32 bytes.
        EXPECT_EQ(d.ConfigurationDescriptor->wTotalLength, 9 + 9 + 14);
    });
    EXPECT_EQ(status, STATUS_SUCCESS);
    EXPECT_EQ(bus_.requests, 4);  // device, configuration head, whole configuration, select
}

TEST_F(Configure, LaterPipeOfAClassReplacesTheEarlierOne) {
    // Endpoints 0x81 and 0x82 are bulk in, and 0x01 and 0x02 are bulk out. The later one of each
    // direction wins, and with no interrupt endpoint OtherPipe stays null.
    bus_.configuration =
        FakeUsbBus::makeConfiguration(1, {{0, 4, {{0x81, 2}, {0x01, 2}, {0x82, 2}, {0x02, 2}}}});
    EXPECT_EQ(configure([](UsbCameraDevice& d) {
                  EXPECT_EQ(d.BulkInPipe->EndpointAddress, 0x82);
                  EXPECT_EQ(d.BulkOutPipe->EndpointAddress, 0x02);
                  EXPECT_EQ(d.OtherPipe, nullptr);
              }),
              STATUS_SUCCESS);
}

TEST_F(Configure, OnlyTheFirstInterfaceIsKept) {
    // The interface numbered 1 comes first in the bytes, yet the kept one is number 0 with
    // endpoint 0x82. So the choice goes by interface number, not by position.
    bus_.configuration =
        FakeUsbBus::makeConfiguration(2, {{1, 1, {{0x84, 2}}}, {0, 1, {{0x82, 2}}}});
    EXPECT_EQ(configure([](UsbCameraDevice& d) {
                  ASSERT_EQ(d.PipeCount, 1u);
                  EXPECT_EQ(d.InterfaceInformation->InterfaceNumber, 0);
                  EXPECT_EQ(d.BulkInPipe->EndpointAddress, 0x82);
              }),
              STATUS_SUCCESS);
}

TEST_F(Configure, FailedRequestEndsWithItsStatus) {
    // Each of the four requests of a configure fails in turn. requests is reset so that every run
    // counts from zero for failRequest.
    for (int request = 0; request < 4; ++request) {
        bus_.requests = 0;
        bus_.failRequest = request;
        bus_.failStatus = STATUS_IO_TIMEOUT;
        EXPECT_EQ(configure([&](UsbCameraDevice& d) { EXPECT_EQ(d.Configured, 0); }), STATUS_IO_TIMEOUT)
            << request;
    }
}

TEST_F(Configure, MalformedDescriptorsAreRefused) {
    // Each case starts again from this copy of SetUp's configuration.
    const std::vector<UCHAR> good = bus_.configuration;
    struct Case {
        const char* what;
        std::function<void(FakeUsbBus&)> setup;
    };
    const Case cases[] = {
        {"short device descriptor", [](FakeUsbBus& b) { b.deviceDescriptor.resize(10); }},
        {"wTotalLength below 9", [](FakeUsbBus& b) { b.configuration[2] = 5; }},
        {"reply shorter than wTotalLength", [](FakeUsbBus& b) { b.configurationReplyLimit = 20; }},
        {"descriptor running past wTotalLength",
         [](FakeUsbBus& b) {
             // Byte 2 is the low byte of wTotalLength. Setting it to the size less 3 and cutting 3
             // bytes leaves the last endpoint descriptor declaring 7 bytes with only 4 inside the
             // total.
             b.configuration[2] = (UCHAR)(b.configuration.size() - 3);
             b.configuration.resize(b.configuration.size() - 3);
         }},
        {"interface with more endpoints than it holds",
         [](FakeUsbBus& b) { b.configuration = FakeUsbBus::makeConfiguration(1, {{0, 3, {{0x82, 2}}}}); }},
        {"endpoints beyond the end",
         [](FakeUsbBus& b) { b.configuration = FakeUsbBus::makeConfiguration(1, {{0, 255, {{0x82, 2}}}}); }},
        {"more interfaces declared than present (the walk ends at 255)",
         [](FakeUsbBus& b) { b.configuration = FakeUsbBus::makeConfiguration(2, {{0, 1, {{0x82, 2}}}}); }},
        {"no interface",
         [](FakeUsbBus& b) { b.configuration = FakeUsbBus::makeConfiguration(0, {}); }},
        {"zero-length descriptor",
         [](FakeUsbBus& b) {
             // Offset 18 is just past the 9-byte configuration and interface descriptors. The
             // inserted descriptor has bLength 0, and wTotalLength is set to the new 34 bytes so
             // that only the zero length is wrong.
             b.configuration.insert(b.configuration.begin() + 18, {0, 0x24});
             b.configuration[2] = (UCHAR)b.configuration.size();
         }},
        {"second reply announcing another length",
         [](FakeUsbBus& b) {
             // The second read of the configuration returns a copy whose wTotalLength is 8 more
             // than the first read announced.
             b.secondConfiguration = b.configuration;
             b.secondConfiguration[2] = (UCHAR)(b.configuration.size() + 8);
         }},
        {"short endpoint descriptor",
         [](FakeUsbBus& b) {
             // This shrinks the first endpoint descriptor to bLength 4 and removes its last 3
             // bytes. The total then still matches the bytes present.
             b.configuration[18] = 4;
             b.configuration.erase(b.configuration.begin() + 22, b.configuration.begin() + 25);
             b.configuration[2] = (UCHAR)b.configuration.size();
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Every field that any setup touches is reset, because each case changes bus_ in place. A
        // reply limit of 0xFFFFFFFF lets whole replies through.
        bus_.deviceDescriptor = FakeUsbBus::cameraDeviceDescriptor();
        bus_.configuration = good;
        bus_.secondConfiguration.clear();
        bus_.configurationReplyLimit = 0xFFFFFFFF;
        bus_.configurationReads = 0;
        c.setup(bus_);
        EXPECT_EQ(configure([](UsbCameraDevice& d) { EXPECT_EQ(d.Configured, 0); }),
                  STATUS_DEVICE_DATA_ERROR);
    }
}

TEST_F(Configure, EveryAllocationFailingInTurnLeavesNothing) {
    for (ULONG n = 0;; ++n) {
        // n allocations are skipped and the next one fails, so n walks through every allocation
        // configure makes.
        SvPoolInjectFailures({.Tag = 0, .SkipCount = n, .FailCount = 1});
        // The device object itself is the first allocation in configure().
        const NTSTATUS status = configure();
        const ULONG injected = SvPoolInjectedFailures();
        SvPoolClearFailures();
        // No injected failure means n has passed the last allocation, so configure succeeds. The
        // check on n then requires that more than five allocations came before.
        if (injected == 0) {
            EXPECT_EQ(status, STATUS_SUCCESS);
            EXPECT_GT(n, 5u);
            break;
        }
        EXPECT_EQ(status, STATUS_INSUFFICIENT_RESOURCES) << "allocation " << n;
        // This bounds the loop if failures keep being injected.
        ASSERT_LT(n, 100u);
    }
}

}  // namespace
