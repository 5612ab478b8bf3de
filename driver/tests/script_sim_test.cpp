// The camera protocol scripts end to end: executeHardwareWord -> IoCallDriver
// -> the simulated camera, whose bus thread completes every request. The
// assertions are on the camera's own request log and on what the simulated
// sensor makes of its registers (window, frame interval, streaming).
#include <gtest/gtest.h>

#include <sim/camera.h>
#include <sim/catalogue.h>
#include <sim/sensor_model.h>

#include <platform/ks.h>

#include <cstdio>
#include <memory>
#include <string>

#include "scripts/device_scripts.h"
#include "scripts/assembler.h"
#include "usb/camera_device.h"

namespace sim {
// Parameterised tests show the catalogue name.
void PrintTo(const CameraEntry& e, std::ostream* os) { *os << e.name; }
}  // namespace sim

namespace {

const UsbCameraDeviceOperations kHardwareWordOnly = [] {
    UsbCameraDeviceOperations ops{};
    ops.executeHardwareWord = executeHardwareWord;
    return ops;
}();

// A USB device object over a simulated camera, with just what scripts need.
class SimScriptDevice {
public:
    explicit SimScriptDevice(const sim::CameraEntry& entry) : camera_(sim::SimCamera::Create(entry)) {
        if (!camera_) throw std::runtime_error("simulated camera");
        ksDevice_.NextDeviceObject = camera_->DeviceObject();
        device_.Operations = &kHardwareWordOnly;
        device_.KsDevice = &ksDevice_;
        device_.ScriptCtx = &context_;
        initializeRequestTemplate(&device_);
        (void)bindScriptContext(&context_, &device_);
    }

    NTSTATUS run(const DeviceScript& script, std::initializer_list<LONG> args = {}) {
        resetScriptStack(&context_);
        for (LONG a : args) pushScriptArgument(&context_, a);
        return runDeviceScript(&context_, &script);
    }
    LONG pop() { return popScriptResult(&context_); }

    // The camera's log of vendor requests as "S12=80" / "S?0A" / "B0F=01".
    std::string trace() const { return sim::VendorTraffic(camera_->Log().Entries()); }
    void clearLog() { camera_->Log().Clear(); }
    sim::SimCamera& camera() { return *camera_; }

private:
    std::unique_ptr<sim::SimCamera> camera_;
    KSDEVICE ksDevice_{};
    UsbCameraDevice device_{};
    ScriptContext context_{};
};

ULONG sizeKey(ULONG w, ULONG h) { return w << 16 | h; }

// Identification and the revision check as device start runs them; 0 when the
// camera is refused (no row, the revision check, or no model table).
ULONG identify(SimScriptDevice& dev) {
    const sim::CameraEntry& e = dev.camera().Entry();
    if (!NT_SUCCESS(dev.run(BootstrapIdentifyScript, {(LONG)((ULONG)e.idProduct << 16 | e.bcdDevice)}))) return 0;
    const ULONG code = (ULONG)dev.pop();
    if (!NT_SUCCESS(dev.run(BootstrapCheckScript, {(LONG)(code >> 16), e.bcdDevice}))) return 0;
    return deviceScriptsForTable(code & ~0xFu) != nullptr ? code : 0;
}

TEST(ScriptsOnSimulatedCamera, IdentifyEveryCatalogueCamera) {
    bool rowSeen[ModelIdentificationCount] = {};
    for (const sim::CameraEntry& e : sim::Catalogue()) {
        SCOPED_TRACE(std::string(e.name));
        SimScriptDevice dev(e);
        EXPECT_EQ(identify(dev), e.modelCode);
        EXPECT_EQ(dev.trace(), "B0F=01 B00=60 S12=80 S?0A S?0B");
        for (ULONG k = 0; k < ModelIdentificationCount; ++k)
            rowSeen[k] |= ModelIdentificationTable[k].Key == ((ULONG)e.idProduct << 16 | e.chipId);
    }
    for (ULONG k = 0; k < ModelIdentificationCount; ++k) EXPECT_TRUE(rowSeen[k]) << k;
}

// Every known camera: start's scripts, each window the sensor knows, timing.
class KnownCamera : public ::testing::TestWithParam<sim::CameraEntry> {};

TEST_P(KnownCamera, StartScriptsThenEveryWindowAndStreaming) {
    SimScriptDevice dev(GetParam());
    const ULONG code = identify(dev);
    ASSERT_NE(code, 0u);
    const DeviceScript* scripts = deviceScriptsForTable(code & ~0xFu);
    ASSERT_EQ(dev.run(scripts[ResetScriptSlot]), STATUS_SUCCESS);
    ASSERT_EQ(dev.run(scripts[SensorInitScriptSlot]), STATUS_SUCCESS);
    EXPECT_EQ(dev.camera().SensorRegister(0x01), GetParam().monochrome ? 0x82 : 0x90);
    EXPECT_EQ(dev.camera().SensorRegister(0x25), 0x90);

    const sim::SensorFamily family = sim::FamilyOfChip(GetParam().chipId);
    for (const sim::WindowSetting& w : sim::Windows(family)) {
        ASSERT_EQ(dev.run(scripts[WindowScriptSlot], {(LONG)sizeKey(w.size.width, w.size.height)}), STATUS_SUCCESS);
        EXPECT_EQ(dev.camera().Window(), w.size) << w.size.width << "x" << w.size.height;
    }
    dev.clearLog();
    const auto before = dev.camera().Window();
    ASSERT_EQ(dev.run(scripts[WindowScriptSlot], {(LONG)sizeKey(1600, 1024)}), STATUS_SUCCESS);
    EXPECT_EQ(dev.trace(), "");
    EXPECT_EQ(dev.camera().Window(), before);

    EXPECT_FALSE(dev.camera().Streaming());
    ASSERT_EQ(dev.run(scripts[StartScriptSlot]), STATUS_SUCCESS);
    EXPECT_TRUE(dev.camera().Streaming());
    ASSERT_EQ(dev.run(scripts[StopScriptSlot]), STATUS_SUCCESS);
    EXPECT_FALSE(dev.camera().Streaming());
}

// The sensor's interval is the one asked for to within 1% (the timing count's
// step is far finer), except below the fastest interval the sensor can do or
// above the last band, where it gives that one; and asking slower inside the
// bands never makes it faster.
class CameraOfEachFamily : public ::testing::TestWithParam<sim::CameraEntry> {};

TEST_P(CameraOfEachFamily, FrameTimingGivesTheAskedInterval) {
    SimScriptDevice dev(GetParam());
    const ULONG code = identify(dev);
    ASSERT_NE(code, 0u);
    const DeviceScript* scripts = deviceScriptsForTable(code & ~0xFu);
    ASSERT_EQ(dev.run(scripts[SensorInitScriptSlot]), STATUS_SUCCESS);
    const sim::SensorFamily family = sim::FamilyOfChip(GetParam().chipId);
    for (const sim::WindowSetting& w : sim::Windows(family)) {
        SCOPED_TRACE(testing::Message() << w.size.width << "x" << w.size.height);
        const LONG size = (LONG)sizeKey(w.size.width, w.size.height);
        ASSERT_EQ(dev.run(scripts[WindowScriptSlot], {size}), STATUS_SUCCESS);
        auto intervalFor = [&](LONG iv) {
            EXPECT_EQ(dev.run(scripts[FrameTimingScriptSlot], {iv, size}), STATUS_SUCCESS);
            return dev.camera().FrameInterval();
        };
        const LONGLONG fastest = intervalFor(1);
        const LONGLONG slowest = intervalFor(0x7FFFFFFF);
        LONGLONG previous = fastest;
        // 200 down to 0.5 frames per second, 20% apart.
        for (LONG iv = 50000; iv < 20000000; iv += iv / 5) {
            const LONGLONG got = intervalFor(iv);
            if (got > iv) {
                EXPECT_EQ(got, fastest) << iv;
            } else if (got < iv - iv / 100) {
                EXPECT_EQ(got, slowest) << iv;
            }
            // Above its fourth band the 1.3 MP family writes a fixed count
            // (332 or 665) below the fourth band's top count (400 or 760), so
            // only the counted bands must never get faster.
            if (got != slowest) {
                EXPECT_GE(got, previous) << iv;
            }
            previous = got;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Catalogue, KnownCamera,
                         ::testing::ValuesIn([] {
                             std::vector<sim::CameraEntry> known;
                             for (const sim::CameraEntry& e : sim::Catalogue())
                                 if (e.modelCode != 0) known.push_back(e);
                             return known;
                         }()),
                         [](const auto& info) { return std::string(info.param.name); });

// The frame-timing script is one per sensor family.
INSTANTIATE_TEST_SUITE_P(Catalogue, CameraOfEachFamily,
                         ::testing::Values(*sim::FindCamera("13300180"), *sim::FindCamera("20150180"),
                                           *sim::FindCamera("30200180")),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ScriptsOnSimulatedCamera, FrameTimingWorkedCases) {
    SimScriptDevice dev(*sim::FindCamera("13200000"));
    const DeviceScript& timing = DeviceScripts13200000[FrameTimingScriptSlot];
    const LONG size = (LONG)sizeKey(1280, 1024);
    ASSERT_EQ(dev.run(DeviceScripts13200000[WindowScriptSlot], {size}), STATUS_SUCCESS);

    ASSERT_EQ(dev.run(timing, {1000000, size}), STATUS_SUCCESS);
    EXPECT_EQ(dev.camera().SensorRegister(0x11), 0x80);
    EXPECT_EQ(dev.camera().SensorRegister(0x2B), 0x7B);  // e = 379
    EXPECT_EQ(dev.camera().SensorRegister(0x2A) & 0xE0, 0xA0);
    const UCHAR countHigh = dev.camera().SensorRegister(0x2A);

    dev.clearLog();
    ASSERT_EQ(dev.run(timing, {666666, size}), STATUS_SUCCESS);
    EXPECT_EQ(dev.trace(), "S11=80 S?2A S2A=" + [&] {
        char b[4];
        std::snprintf(b, sizeof b, "%02X", countHigh & 0x7F);
        return std::string(b);
    }());
    EXPECT_EQ(dev.camera().SensorRegister(0x2B), 0x7B);  // left alone

    ASSERT_EQ(dev.run(timing, {6000000, size}), STATUS_SUCCESS);
    EXPECT_EQ(dev.camera().SensorRegister(0x11), 0x83);
    EXPECT_EQ(dev.camera().SensorRegister(0x2B), 0x99);  // e = 665 = 0x299
    EXPECT_EQ(dev.camera().SensorRegister(0x2A) & 0xE0, 0xC0);
}

TEST(ScriptsOnSimulatedCamera, PropertyScriptsReachTheSensor) {
    SimScriptDevice dev(*sim::FindCamera("30200180"));
    ASSERT_EQ(dev.run(GainSetScript, {40}), STATUS_SUCCESS);
    EXPECT_EQ(dev.camera().SensorRegister(0x00), 0x38);
    ASSERT_EQ(dev.run(GainGetScript), STATUS_SUCCESS);
    EXPECT_EQ(dev.pop(), 40);
    for (LONG v : {0, 0x1F, 0x25, 0x3A, 0x4F}) {
        ASSERT_EQ(dev.run(Gain79SetScript, {v}), STATUS_SUCCESS);
        ASSERT_EQ(dev.run(Gain79GetScript), STATUS_SUCCESS);
        EXPECT_EQ(dev.pop(), v);
    }
    ASSERT_EQ(dev.run(ExposureSetScript, {100}), STATUS_SUCCESS);
    ASSERT_EQ(dev.run(ExposureGetScript), STATUS_SUCCESS);
    EXPECT_EQ(dev.pop(), 100);
    ASSERT_EQ(dev.run(WhiteBalanceAutoScript, {1}), STATUS_SUCCESS);
    EXPECT_EQ(dev.camera().BridgeRegister(0xEF), 1);
    EXPECT_NE(dev.camera().SensorRegister(0x13) & 0x02, 0);
    ASSERT_EQ(dev.run(WhiteBalanceAutoScript, {0}), STATUS_SUCCESS);
    EXPECT_EQ(dev.camera().SensorRegister(0x13) & 0x02, 0);
}

}  // namespace
