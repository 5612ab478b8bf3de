// Device start end to end: the Plug and Play stand-in loads the driver for a
// simulated camera and starts it; a Kernel Streaming client opens the filter
// and reads its descriptors; removal leaves nothing in the pool.
#include <gtest/gtest.h>

#include <platform/ksclient.h>
#include <platform/pnp.h>
#include <sim/camera.h>

#include <algorithm>
#include <atomic>
#include <thread>
#include <cstring>
#include <set>
#include <memory>
#include <vector>

#include "ks/device.h"
#include "model/model_block.h"
#include "usb/camera_device.h"

namespace {

// One camera on the bus with the driver over it.
class Rig {
public:
    // The name must be in the simulator's catalogue, since FindCamera's result is dereferenced.
    explicit Rig(const char* camera, const sim::CameraOptions& options = {}) {
        camera_ = sim::SimCamera::Create(*sim::FindCamera(camera), options);
    }
    // Unplugging here removes the device even when an assertion ends a test early.
    ~Rig() { unplug(); }

    sim::SimCamera& camera() { return *camera_; }

    // DriverEntry (of the linked-in driver, or of the SorvineCam module) and AddDevice.
    NTSTATUS add(bool module = false) {
        // module chooses loading the built SorvineCam module over the DriverEntry linked into the
        // test. AddDevice runs only when loading succeeded.
        NTSTATUS status = module ? PnpDriver::Load(SORVINECAM_MODULE, &driver_)
                                 : PnpDriver::FromEntry(DriverEntry, u"SorvineCam", &driver_);
        return NT_SUCCESS(status) ? driver_->AddDevice(camera_->DeviceObject(), &device_) : status;
    }
    // add() and Start; returns the first failure.
    NTSTATUS plug(bool module = false) {
        const NTSTATUS status = add(module);
        return NT_SUCCESS(status) ? device_->Start() : status;
    }

    // Remove's status is ignored, and the device is released before the driver. Because device_ is
    // then null, a second call, as from the destructor, sends no second Remove.
    void unplug() {
        if (device_) (void)device_->Remove();
        device_.reset();
        driver_.reset();
    }

    PnpDevice& device() { return *device_; }
    // This is valid only between add() and unplug(). It goes through the functional device object,
    // and context() casts that device's Context.
    PKSDEVICE ksDevice() { return KsGetDeviceForDeviceObject(device_->FunctionalDeviceObject()); }
    CameraDeviceContext& context() { return *static_cast<CameraDeviceContext*>(ksDevice()->Context); }

private:
    std::unique_ptr<sim::SimCamera> camera_;
    std::unique_ptr<PnpDriver> driver_;
    std::unique_ptr<PnpDevice> device_;
};

// Copies the block's serial up to its terminating null.
std::u16string serialOf(const ModelBlock& b) { return std::u16string(b.SerialNumber); }

// Every value property of the filter answers basic support with the range and
// default of its value description in the block.
void expectValueDescriptionsReadable(HANDLE filter, const ModelBlock& block) {
    // Each pair is a value property set and the block's item list for it, and the items are
    // queried one by one.
    const std::pair<const GUID*, const PropertyItemList*> sets[] = {
        {&PROPSETID_VIDCAP_VIDEOPROCAMP, block.ProcAmpItems},
        {&PROPSETID_VIDCAP_CAMERACONTROL, block.CameraControlItems},
        {&PROPSETID_ExtCameraControl, block.ExtCameraControlItems}};
    for (auto [set, items] : sets) {
        for (ULONG i = 0; i < items->Count; ++i) {
            const KSPROPERTY_ITEM& item = items->Items[i];
            // The request is 40 bytes, with the KSPROPERTY at its start and zeros after it.
            UCHAR request[40] = {};
            KSPROPERTY p = {};
            p.Set = *set;
            p.Id = item.PropertyId;
            p.Flags = KSPROPERTY_TYPE_BASICSUPPORT;
            std::memcpy(request, &p, sizeof(p));
            // The reply holds a 40-byte KSPROPERTY_DESCRIPTION, then a 16-byte members header,
            // then the 16-byte stepping range at offset 56. A second members header follows at 72
            // and the 4-byte default at 88, 92 bytes in all.
            UCHAR reply[40 + 16 + 16 + 16 + 4] = {};
            ULONG returned = 0;
            ASSERT_EQ(KsPropertyRequest(filter, request, sizeof(request), reply, sizeof(reply), &returned),
                      STATUS_SUCCESS);
            ASSERT_EQ(returned, sizeof(reply));
            // The item's first members list holds the range and its second holds the default.
            const auto& range = *static_cast<const KSPROPERTY_STEPPING_LONG*>(item.Values->MembersList[0].Members);
            EXPECT_EQ(std::memcmp(reply + 56, &range, sizeof(range)), 0) << item.PropertyId;
            EXPECT_EQ(std::memcmp(reply + 88, item.Values->MembersList[1].Members, 4), 0) << item.PropertyId;
        }
    }
}

// The SorvineCam module, loaded by the Plug and Play stand-in for every camera.
TEST(DeviceStart, EveryCatalogueCamera) {
    // Every catalogue camera gets its own rig and is plugged through the module.
    for (const sim::CameraEntry& entry : sim::Catalogue()) {
        SCOPED_TRACE(std::string(entry.name));
        Rig rig(std::string(entry.name).c_str());
        // The checkpoint is taken after the rig and camera exist and checked after unplug. Only
        // what load, start and the filter left behind counts.
        SvPoolCheckpoint checkpoint;
        const NTSTATUS status = rig.plug(true);
        // A zero model code marks the catalogue entries the driver must refuse.
        if (entry.modelCode == 0) {
            // No identification row or a refused revision: the script's status;
            // a code without a table: no block.
            EXPECT_EQ(status, entry.name == std::string_view("no-table") ? STATUS_INSUFFICIENT_RESOURCES
                                                                        : STATUS_UNSUCCESSFUL);
            EXPECT_EQ(rig.context().Model, nullptr);
        } else {
            ASSERT_EQ(status, STATUS_SUCCESS);
            const ModelBlock& block = *rig.context().Model;
            EXPECT_EQ(block.ModelCode, entry.modelCode);
            EXPECT_EQ(block.VendorId, 0x8020u);
            EXPECT_EQ(block.ProductId, entry.idProduct);
            EXPECT_EQ(block.Revision, entry.bcdDevice);
            EXPECT_EQ(serialOf(block), u"000000000000000");
            // Each started device holds exactly one model block.
            EXPECT_EQ(SvPoolLiveBlocks(ModelBlockTag), 1u);
            UsbCameraDevice& usb = *rig.context().UsbDevice;
            EXPECT_EQ(usb.ThreadMode, 1);
            EXPECT_EQ(usb.FlagByte, 1);
            // The USB device uses the block's script arrays directly. Its device scripts come from
            // the block, and its first and fourth script tables are the proc-amp and extended
            // camera control scripts.
            EXPECT_EQ(usb.DeviceScripts, block.DeviceScripts->Scripts);
            EXPECT_EQ(usb.ScriptTables[0], block.ProcAmpScripts);
            EXPECT_EQ(usb.ScriptTables[3], block.ExtCameraControlScripts);
            EXPECT_EQ(usb.BulkInPipe->EndpointAddress, 0x82);
            // The filter factory exists: a client can open a filter.
            HANDLE filter = nullptr;
            // A filter can be opened only because start created the filter factory.
            ASSERT_EQ(KsOpenFilter(rig.device().FunctionalDeviceObject(), nullptr, &filter), STATUS_SUCCESS);
            expectValueDescriptionsReadable(filter, block);
            EXPECT_EQ(KsCloseObject(filter), STATUS_SUCCESS);
        }
        rig.unplug();
        EXPECT_EQ(checkpoint.LiveBlocksSince(), 0u) << checkpoint.LeakReport();
    }
}

TEST(DeviceStart, LowRevisionBitsSelectTheBaseTable) {
    // This camera keeps its own model code 0x13200001, but the data ranges come from the base
    // table.
    Rig rig("13200001");
    ASSERT_EQ(rig.plug(), STATUS_SUCCESS);
    EXPECT_EQ(rig.context().Model->ModelCode, 0x13200001u);
    EXPECT_EQ(rig.context().Model->DataRanges->Count, 2u);  // the base table's two sizes
}

// {request type, bRequest, wValue, wIndex}
struct Vendor {
    UCHAR type, request;
    USHORT value, index;
    // Defaulted equality lets the vectors be compared whole, and the stream operator prints
    // mismatches in hex.
    bool operator==(const Vendor&) const = default;
};
std::ostream& operator<<(std::ostream& os, const Vendor& v) {
    return os << std::hex << "{" << (int)v.type << "," << (int)v.request << "," << v.value << "," << v.index << "}";
}

TEST(DeviceStart, ExactRequestTraffic) {
    Rig rig("13200080");
    ASSERT_EQ(rig.plug(), STATUS_SUCCESS);
    const std::vector<sim::LoggedRequest> log = rig.camera().Log().Entries();
    ASSERT_GE(log.size(), 4u);
    // The first three requests read the device descriptor at 18 bytes, then the 9-byte head of the
    // configuration, then the whole configuration. The fourth selects it.
    EXPECT_EQ(log[0].kind, sim::RequestKind::GetDescriptor);
    EXPECT_EQ(log[0].request, 1);
    EXPECT_EQ(log[0].asked, 18u);
    EXPECT_EQ(log[1].kind, sim::RequestKind::GetDescriptor);
    EXPECT_EQ(log[1].request, 2);
    EXPECT_EQ(log[1].asked, 9u);
    EXPECT_EQ(log[2].kind, sim::RequestKind::GetDescriptor);
    // The full read asks for more than the head and receives all of it.
    EXPECT_EQ(log[2].asked, log[2].delivered);
    EXPECT_GT(log[2].asked, 9u);
    EXPECT_EQ(log[3].kind, sim::RequestKind::SelectConfiguration);

    // 0x40 is a host-to-device vendor request and 0xC0 a device-to-host one. value carries the
    // byte written and index the register.
    auto bridgeWrite = [](UCHAR reg, UCHAR value) { return Vendor{0x40, 0x0A, value, reg}; };
    auto sensorWrite = [](UCHAR reg, UCHAR value) { return Vendor{0x40, 0x02, value, reg}; };
    auto sensorRead = [](UCHAR reg) { return Vendor{0xC0, 0x03, 0, reg}; };
    std::vector<Vendor> expected = {
        // Identification: reset, chip id.
        bridgeWrite(0x0F, 0x01), bridgeWrite(0x00, 0x60), sensorWrite(0x12, 0x80), sensorRead(0x0A),
        sensorRead(0x0B),
        // The revision check sends nothing. Device script 0, reset:
        bridgeWrite(0x0F, 0x01), bridgeWrite(0x00, 0x60), bridgeWrite(0x02, 0x01), sensorWrite(0x12, 0x80)};
    // Device script 2: the 0x13200080 sensor list.
    const std::pair<UCHAR, UCHAR> init[] = {{0x12, 0x80}, {0x12, 0x80}, {0x11, 0x80}, {0x0C, 0x28}, {0x13, 0x07},
                                            {0x14, 0xD8}, {0x26, 0x94}, {0x33, 0x20}, {0x35, 0x90}, {0x36, 0x17},
                                            {0x37, 0x04}, {0x24, 0xB0}, {0x25, 0x90}, {0x01, 0x90}, {0x02, 0x86}};
    for (auto [reg, value] : init) expected.push_back(sensorWrite(reg, value));

    std::vector<Vendor> vendor;
    // Everything after the four configuration requests must be a vendor request. Reads ask for one
    // byte and writes for none.
    for (size_t i = 4; i < log.size(); ++i) {
        ASSERT_EQ(log[i].kind, sim::RequestKind::Vendor) << i;
        vendor.push_back({log[i].requestType, log[i].request, log[i].value, log[i].index});
        EXPECT_EQ(log[i].asked, log[i].IsIn() ? 1u : 0u);
    }
    EXPECT_EQ(vendor, expected);
    // A value from the list reached the simulated sensor register.
    EXPECT_EQ(rig.camera().SensorRegister(0x14), 0xD8);
}

TEST(DeviceStart, SecondStartOnAStartedDeviceDoesNothing) {
    Rig rig("20100000");
    ASSERT_EQ(rig.plug(), STATUS_SUCCESS);
    PKSDEVICE ks = rig.ksDevice();
    const size_t requests = rig.camera().Log().Entries().size();
    ModelBlock* block = rig.context().Model;
    // Calling the dispatch Start directly on a started device must send no request and keep the
    // same model block.
    EXPECT_EQ(DeviceDispatch.Start(ks, nullptr, nullptr, nullptr), STATUS_SUCCESS);
    EXPECT_EQ(rig.camera().Log().Entries().size(), requests);
    EXPECT_EQ(rig.context().Model, block);
    // Stop frees nothing of the device's own; a later Start builds again.
    ASSERT_EQ(rig.device().Stop(), STATUS_SUCCESS);
    EXPECT_EQ(SvPoolLiveBlocks(ModelBlockTag), 1u);
    ASSERT_EQ(rig.device().Start(), STATUS_SUCCESS);
    EXPECT_NE(rig.context().Model, nullptr);
}

TEST(DeviceStart, ConfigurationWithInterruptEndpoint) {
    sim::CameraOptions options;
    // The extra interrupt and bulk-out endpoints give three pipes. The bulk-out pipe's address has
    // the 0x80 direction bit clear.
    options.configuration.interrupt = true;
    options.configuration.bulkOut = true;
    Rig rig("13300000", options);
    ASSERT_EQ(rig.plug(), STATUS_SUCCESS);
    UsbCameraDevice& usb = *rig.context().UsbDevice;
    EXPECT_EQ(usb.PipeCount, 3u);
    EXPECT_EQ(usb.BulkInPipe->EndpointAddress, 0x82);
    EXPECT_EQ(usb.OtherPipe->PipeType, UsbdPipeTypeInterrupt);
    EXPECT_EQ(usb.BulkOutPipe->PipeType, UsbdPipeTypeBulk);
    EXPECT_EQ(usb.BulkOutPipe->EndpointAddress & 0x80, 0);
}

TEST(DeviceStart, ConfigurationDeclaringMissingInterfacesFails) {
    sim::CameraOptions options;
    options.configuration.malformed = true;
    Rig rig("13200000", options);
    SvPoolCheckpoint checkpoint;
    // Start fails before any configuration is selected, and unplugging afterwards frees everything
    // start allocated.
    EXPECT_EQ(rig.plug(), STATUS_DEVICE_DATA_ERROR);
    for (const sim::LoggedRequest& r : rig.camera().Log().Entries())
        EXPECT_NE(r.kind, sim::RequestKind::SelectConfiguration);
    rig.unplug();
    EXPECT_EQ(checkpoint.LiveBlocksSince(), 0u) << checkpoint.LeakReport();
}

TEST(DeviceStart, FailedVendorRequestsDoNotFailStart) {
    Rig rig("13200000");
    sim::ControlFault stall;
    stall.kind = sim::ControlFaultKind::Stall;
    stall.after = 9;  // identification passes; the reset and the sensor list stall
    stall.count = 0;
    rig.camera().AddFault(stall);
    // Nine matches the log in ExactRequestTraffic, where four configuration requests and five
    // identification requests come before the reset script.
    EXPECT_EQ(rig.plug(), STATUS_SUCCESS);
}

// Every allocation of start, failing in turn: start fails (no memory, or a
// request that could not be sent) or absorbs the failure inside a script, and
// removal leaves nothing behind.
TEST(DeviceStart, EveryAllocationFailingInTurn) {
    // add() runs before the injection, so only Start's allocations fail. Each round adds the
    // device again after the previous unplug.
    Rig rig("13200080");
    ULONG failedStarts = 0;
    for (ULONG n = 0;; ++n) {
        // This bounds the loop if failures keep being injected.
        ASSERT_LT(n, 500u);
        SvPoolCheckpoint checkpoint;
        ASSERT_EQ(rig.add(), STATUS_SUCCESS);
        SvPoolInjectFailures({.Tag = 0, .SkipCount = n, .FailCount = 1});
        const NTSTATUS status = rig.device().Start();
        const ULONG injected = SvPoolInjectedFailures();
        SvPoolClearFailures();
        rig.unplug();
        // Whatever failed, unplugging must leave nothing from that round.
        EXPECT_EQ(checkpoint.LiveBlocksSince(), 0u) << "allocation " << n << "\n" << checkpoint.LeakReport();
        if (injected == 0) {
            EXPECT_EQ(status, STATUS_SUCCESS);
            break;
        }
        if (!NT_SUCCESS(status)) {
            ++failedStarts;
            // A failed chip-id read leaves identification without a row.
            EXPECT_TRUE(status == STATUS_INSUFFICIENT_RESOURCES || status == STATUS_UNSUCCESSFUL)
                << "allocation " << n << ": " << std::hex << status;
        }
    }
    // At least eleven injected failures must have made start fail rather than being absorbed
    // inside a script.
    EXPECT_GT(failedStarts, 10u);
}

TEST(DeviceStart, FailingDescriptorRequestEndsStartWithItsStatus) {
    Rig rig("13200000");
    ASSERT_EQ(rig.add(), STATUS_SUCCESS);
    rig.camera().Unplug();  // every request fails from now on
    const NTSTATUS status = rig.device().Start();
    // The failed descriptor request's status ends start unchanged, and no model block is built.
    EXPECT_EQ(status, STATUS_DEVICE_NOT_CONNECTED);
    EXPECT_EQ(rig.context().Model, nullptr);
}

// A client opens the filter and reads what the model block describes.
class FilterOf30200180 : public testing::Test {
protected:
    // Every test of this fixture runs against a started 30200180 camera with one open filter,
    // which TearDown closes.
    void SetUp() override {
        ASSERT_EQ(rig_.plug(), STATUS_SUCCESS);
        ASSERT_EQ(KsOpenFilter(rig_.device().FunctionalDeviceObject(), nullptr, &filter_), STATUS_SUCCESS);
    }
    void TearDown() override {
        if (filter_) (void)KsCloseObject(filter_);
    }

    // A description request on a value property: {status, reply bytes}.
    std::pair<NTSTATUS, std::vector<UCHAR>> describe(const GUID& set, ULONG id, ULONG verb) {
        UCHAR request[40] = {};  // the 40-byte request the value sets declare
        KSPROPERTY p = {};
        p.Set = set;
        p.Id = id;
        p.Flags = verb;
        std::memcpy(request, &p, sizeof(p));
        KSPROPERTY_DESCRIPTION header = {};
        ULONG returned = 0;
        // The first request, with room for the header only, learns DescriptionSize. The second
        // fetches that many bytes, and the reply is cut to what was returned.
        NTSTATUS status = KsPropertyRequest(filter_, request, sizeof(request), &header, sizeof(header), &returned);
        if (!NT_SUCCESS(status)) return {status, {}};
        std::vector<UCHAR> reply(header.DescriptionSize);
        status = KsPropertyRequest(filter_, request, sizeof(request), reply.data(), (ULONG)reply.size(), &returned);
        reply.resize(returned);
        return {status, reply};
    }

    Rig rig_{"30200180"};
    HANDLE filter_ = nullptr;
};

TEST_F(FilterOf30200180, PropertySetsInOrder) {
    ULONG count = 0;
    // A null buffer asks only for the count, and both success and buffer overflow are accepted for
    // that query.
    const NTSTATUS query = KsEnumeratePropertySets(filter_, nullptr, 0, &count);
    ASSERT_TRUE(NT_SUCCESS(query) || query == STATUS_BUFFER_OVERFLOW);
    std::vector<GUID> sets(count);
    ASSERT_EQ(KsEnumeratePropertySets(filter_, sets.data(), count, &count), STATUS_SUCCESS);
    const GUID expected[] = {PROPSETID_VIDCAP_VIDEOPROCAMP, PROPSETID_VIDCAP_CAMERACONTROL,
                             PROPSETID_VIDCAP_VIDEOCONTROL, PROPSETID_ExtCameraControl,
                             PROPSETID_ExtCameraIO,         PROPSETID_ExtCameraInfo,
                             PROPSETID_ExtPhisicalIO,       PROPSETID_ZuExtKTZ2CameraControl};
    ASSERT_GE(sets.size(), 8u);
    // The class driver's own sets come first; ours follow in block order.
    EXPECT_TRUE(std::equal(std::end(expected) - 8, std::end(expected), sets.end() - 8));
}

TEST_F(FilterOf30200180, ValueDescriptionsAnswerBasicSupportAndDefaults) {
    // Gain: stepped range 0..79 by 1 at bytes 56..71, default 16.
    auto [status, reply] = describe(PROPSETID_VIDCAP_VIDEOPROCAMP, 9, KSPROPERTY_TYPE_BASICSUPPORT);
    ASSERT_EQ(status, STATUS_SUCCESS);
    ASSERT_EQ(reply.size(), 40u + 16 + 16 + 16 + 4);
    KSPROPERTY_DESCRIPTION header;
    std::memcpy(&header, reply.data(), sizeof(header));
    EXPECT_EQ(header.PropTypeSet.Set, KSPROPTYPESETID_General);
    EXPECT_EQ(header.PropTypeSet.Id, (ULONG)VT_I4);
    EXPECT_EQ(header.MembersListCount, 2u);
    KSPROPERTY_STEPPING_LONG range;
    std::memcpy(&range, reply.data() + 56, sizeof(range));
    EXPECT_EQ(range.SteppingDelta, 1u);
    EXPECT_EQ(range.Bounds.SignedMinimum, 0);
    EXPECT_EQ(range.Bounds.SignedMaximum, 79);
    LONG def = 0;
    // 72 + 16 puts the default at byte 88, past the second members header.
    std::memcpy(&def, reply.data() + 72 + 16, sizeof(def));
    EXPECT_EQ(def, 16);

    // Default values: only the default list, the value at byte 56.
    auto [dStatus, dReply] = describe(PROPSETID_ExtCameraControl, 1, KSPROPERTY_TYPE_DEFAULTVALUES);
    ASSERT_EQ(dStatus, STATUS_SUCCESS);
    // The default-values reply is the description header, one members header and one LONG: 60
    // bytes.
    ASSERT_EQ(dReply.size(), 40u + 16 + 4);
    std::memcpy(&def, dReply.data() + 56, sizeof(def));
    EXPECT_EQ(def, 144);  // BlueGain

    // Hue: -180..180 by 10.
    auto [hStatus, hReply] = describe(PROPSETID_VIDCAP_VIDEOPROCAMP, 2, KSPROPERTY_TYPE_BASICSUPPORT);
    ASSERT_EQ(hStatus, STATUS_SUCCESS);
    std::memcpy(&range, hReply.data() + 56, sizeof(range));
    EXPECT_EQ(range.SteppingDelta, 10u);
    EXPECT_EQ(range.Bounds.SignedMinimum, -180);

    // Ids the model does not list are unknown to the filter.
    EXPECT_FALSE(NT_SUCCESS(describe(PROPSETID_VIDCAP_VIDEOPROCAMP, 5, KSPROPERTY_TYPE_BASICSUPPORT).first));
}

TEST_F(FilterOf30200180, PinDataRangesAndPrivateDescriptorCopies) {
    // Two KsEdit copies per open filter: its descriptor and its pin array.
    EXPECT_EQ(SvPoolLiveBlocks(TagKsEdit), 2u);
    KSP_PIN request = {};
    request.Property.Set = KSPROPSETID_Pin;
    request.Property.Id = KSPROPERTY_PIN_DATARANGES;
    request.Property.Flags = KSPROPERTY_TYPE_GET;
    request.PinId = 0;
    ULONG size = 0;
    // A zero-length reply buffer gets STATUS_BUFFER_OVERFLOW, with the needed size in size.
    ASSERT_EQ(KsPropertyRequest(filter_, &request, sizeof(request), nullptr, 0, &size), STATUS_BUFFER_OVERFLOW);
    std::vector<UCHAR> reply(size);
    ASSERT_EQ(KsPropertyRequest(filter_, &request, sizeof(request), reply.data(), size, &size), STATUS_SUCCESS);
    KSMULTIPLE_ITEM items;
    std::memcpy(&items, reply.data(), sizeof(items));
    ASSERT_EQ(items.Count, 10u);
    // KSMULTIPLE_ITEM's Size covers its own 8 bytes plus ten 296-byte ranges, which is 2968.
    ASSERT_EQ(items.Size, 8u + 10 * 296);
    const ModelBlock& block = *rig_.context().Model;
    for (ULONG i = 0; i < items.Count; ++i)
        EXPECT_EQ(std::memcmp(reply.data() + 8 + 296 * i, block.DataRanges->Ranges[i], 296), 0) << i;
    HANDLE second = nullptr;
    ASSERT_EQ(KsOpenFilter(rig_.device().FunctionalDeviceObject(), nullptr, &second), STATUS_SUCCESS);
    // A second filter makes its own two copies, and they are freed when it closes.
    EXPECT_EQ(SvPoolLiveBlocks(TagKsEdit), 4u);
    EXPECT_EQ(KsCloseObject(second), STATUS_SUCCESS);
    EXPECT_EQ(SvPoolLiveBlocks(TagKsEdit), 2u);
}

TEST(DriverModule, LoadsStartsAndUnloadsWithoutLeaving) {
    // The camera is created before the checkpoint, so only the driver's blocks count.
    auto camera = sim::SimCamera::Create(*sim::FindCamera("13300180"));
    SvPoolCheckpoint checkpoint;
    {
        std::unique_ptr<PnpDriver> driver;
        ASSERT_EQ(PnpDriver::Load(SORVINECAM_MODULE, &driver), STATUS_SUCCESS);
        // DriverEntry kept a copy of the registry path (paged pool, "RegB").
        EXPECT_EQ(SvPoolLiveBlocks(TagRegistryPath), 1u);
        std::unique_ptr<PnpDevice> device;
        ASSERT_EQ(driver->AddDevice(camera->DeviceObject(), &device), STATUS_SUCCESS);
        ASSERT_EQ(device->Start(), STATUS_SUCCESS);
        HANDLE filter = nullptr;
        ASSERT_EQ(KsOpenFilter(device->FunctionalDeviceObject(), nullptr, &filter), STATUS_SUCCESS);
        EXPECT_EQ(KsCloseObject(filter), STATUS_SUCCESS);
        EXPECT_EQ(device->Remove(), STATUS_SUCCESS);
        // Only the driver's own objects stay until it unloads: its driver object and the path copy.
        EXPECT_EQ(checkpoint.LiveBlocksSince(), 2u) << checkpoint.LeakReport();
        EXPECT_EQ(checkpoint.LiveBlocksSince(TagRegistryPath), 1u);
    }
    // Leaving the scope destroys the device and then the driver, which unloads it and frees the
    // last two blocks.
    EXPECT_EQ(checkpoint.LiveBlocksSince(), 0u) << checkpoint.LeakReport();
}

// A pin stand-in that counts the frames the device forwards to it.
struct CountingPin {
    // Operations is the first member, which the casts to FrameSink* in the test rely on.
    const FrameSinkOperations* Operations = &kOperations;
    std::atomic<ULONG> frames{0}, bytes{0}, failed{0};
    // Counts one finished frame and adds its n bytes, then returns TRUE.
    static BOOLEAN frameDone(PVOID sink, ULONG n) {
        auto* pin = static_cast<CountingPin*>(sink);
        ++pin->frames;
        pin->bytes += n;
        return TRUE;
    }
    static BOOLEAN frameFailed(PVOID sink, NTSTATUS) {
        ++static_cast<CountingPin*>(sink)->failed;
        return TRUE;
    }
    static constexpr FrameSinkOperations kOperations = {.FrameDone = frameDone, .FrameFailed = frameFailed};
};

TEST(DeviceContext, OnePinHoldsTheClaimAndReceivesTheFrames) {
    Rig rig("13200000");
    ASSERT_EQ(rig.plug(), STATUS_SUCCESS);
    CameraDeviceContext& context = rig.context();
    CountingPin first, second;
    // The context itself is used as a frame sink. Frames reach it and it forwards them to the pin
    // that holds the claim.
    auto* sink = reinterpret_cast<FrameSink*>(&context);

    EXPECT_TRUE(sink->Operations->FrameDone(&context, 100));  // nobody claimed: dropped
    // The first claim gets the USB device, and a second claim while the first is held gets null.
    EXPECT_EQ(claimDevice(&context, reinterpret_cast<FrameSink*>(&first)), context.UsbDevice);
    EXPECT_EQ(claimDevice(&context, reinterpret_cast<FrameSink*>(&second)), nullptr);
    EXPECT_TRUE(sink->Operations->FrameDone(&context, 307712));
    EXPECT_TRUE(sink->Operations->FrameFailed(&context, STATUS_DEVICE_NOT_CONNECTED));
    EXPECT_EQ(first.frames, 1u);
    EXPECT_EQ(first.failed, 1u);
    EXPECT_EQ(first.bytes, 307712u);
    // The second pin never held the claim, so it received nothing.
    EXPECT_EQ(second.frames + second.failed, 0u);
    releaseDevice(&context);
    EXPECT_EQ(context.ClaimedPin, nullptr);
    EXPECT_EQ(claimDevice(&context, reinterpret_cast<FrameSink*>(&second)), context.UsbDevice);
    releaseDevice(&context);

    // Racing claims: exactly one pin wins each round.
    for (int round = 0; round < 20; ++round) {
        std::atomic<int> winners{0};
        std::vector<std::thread> threads;
        // The pins are sized before the threads start, so each thread's reference stays valid.
        // Joining every thread before the round ends keeps the pins alive until all claims are
        // done.
        std::vector<CountingPin> pins(4);
        for (CountingPin& pin : pins)
            threads.emplace_back([&] {
                if (claimDevice(&context, reinterpret_cast<FrameSink*>(&pin))) ++winners;
            });
        for (std::thread& t : threads) t.join();
        EXPECT_EQ(winners.load(), 1);
        // Releasing after each round lets the next round's pins compete.
        releaseDevice(&context);
    }
}

}  // namespace
