// Property requests from several threads at once while stream scripts run on
// the same device and a frame copier reads the PropertyBlock. Every script run
// shares the device's one data stack: if two ever overlapped, arguments and
// readings would cross between threads and the checks below would catch
// values that no thread asked for.
#include "property_rig.h"

#include <atomic>
#include <functional>
#include <latch>
#include <thread>
#include <utility>

#include "scripts/device_scripts.h"
#include "scripts/runner.h"
#include "usb/camera_device.h"

namespace {

constexpr int Rounds = 40;

// Each worker owns one property: it sets manual values, switches to
// automatic, and reads the value back through the get script, which must find
// exactly what it wrote.
void cycleReadableProperty(PropertyRig& rig, const GUID& set, ULONG id, LONG limit, std::atomic<int>& failures) {
    for (int round = 0; round < Rounds; ++round) {
        const LONG value = (round * 13 + 5) % (limit + 1);
        KSPROPERTY_VIDEOPROCAMP_S reply;
        if (rig.set(set, id, value, 2) != STATUS_SUCCESS) ++failures;
        if (rig.set(set, id, value, 1) != STATUS_SUCCESS) ++failures;
        if (rig.get(set, id, &reply) != STATUS_SUCCESS || reply.Value != value || reply.Flags != 1) ++failures;
    }
    // End in manual mode on odd ids, automatic on even ones, so the final
    // automatic-mode bits are not all alike.
    if (rig.set(set, id, 1, id & 1 ? 2 : 1) != STATUS_SUCCESS) ++failures;
}

// Sets a write-only property and checks the register right after: no other
// thread writes it.
void cycleRegister(PropertyRig& rig, ULONG id, UCHAR reg, std::atomic<int>& failures) {
    for (int round = 0; round < Rounds * 2; ++round) {
        const LONG value = (round * 37 + id) & 0xFF;
        if (rig.set(PROPSETID_ExtCameraControl, id, value, 2) != STATUS_SUCCESS) ++failures;
        if (rig.camera().SensorRegister(reg) != value) ++failures;
    }
}

TEST(PropertyHammer, ConcurrentRequestsAndStreamScriptsNeverMix) {
    PropertyRig rig("13200080");
    ASSERT_EQ(rig.started(), STATUS_SUCCESS);
    std::atomic<int> failures{0};
    std::atomic<bool> stop{false};
    // The workers start once the transport and the copier below have each
    // done a round, and those two go on until the workers are done: on a busy
    // machine either could otherwise first run after the workers had ended,
    // and nothing would overlap.
    std::latch bothSidesRunning(2);

    std::vector<std::thread> workers;
    auto startWorker = [&](std::function<void()> work) {
        workers.emplace_back([&bothSidesRunning, work = std::move(work)] {
            bothSidesRunning.wait();
            work();
        });
    };
    startWorker([&] {
        cycleReadableProperty(rig, PROPSETID_VIDCAP_CAMERACONTROL, KSPROPERTY_CAMERACONTROL_EXPOSURE, 255, failures);
    });
    startWorker([&] {
        cycleReadableProperty(rig, PROPSETID_VIDCAP_VIDEOPROCAMP, KSPROPERTY_VIDEOPROCAMP_GAIN, 47, failures);
    });
    startWorker([&] { cycleRegister(rig, AEW, 0x24, failures); });
    startWorker([&] { cycleRegister(rig, AEB, 0x25, failures); });
    startWorker([&] {
        // White balance flips its own bit of sensor 0x13 between the others'.
        for (int round = 0; round < Rounds; ++round)
            if (rig.set(PROPSETID_VIDCAP_VIDEOPROCAMP, KSPROPERTY_VIDEOPROCAMP_WHITEBALANCE, 0, round & 1 ? 1 : 2) !=
                STATUS_SUCCESS)
                ++failures;
    });
    startWorker([&] {
        // User registers and the flips: no camera traffic, plain stores.
        for (int round = 0; round < Rounds * 4; ++round) {
            EXT_CAMERAINFO_S info = {};
            info.a = round % 16;
            info.b = (ULONG)round;
            if (rig.send(&info, KSPROPERTY_TYPE_SET, PROPSETID_ExtCameraInfo, InfoUserRegister) != STATUS_SUCCESS)
                ++failures;
            info.b = 0;
            if (rig.send(&info, KSPROPERTY_TYPE_GET, PROPSETID_ExtCameraInfo, InfoUserRegister) != STATUS_SUCCESS ||
                info.b != (ULONG)round)
                ++failures;
            KSPROPERTY_VIDEOCONTROL_MODE_S mode = {};
            mode.Mode = round;
            if (rig.send(&mode, KSPROPERTY_TYPE_SET, PROPSETID_VIDCAP_VIDEOCONTROL, KSPROPERTY_VIDEOCONTROL_MODE) !=
                STATUS_SUCCESS)
                ++failures;
        }
    });

    // The transport's share: window and frame-timing scripts on the same
    // context, through the same serialised path it uses.
    std::thread transport([&] {
        UsbCameraDevice& usb = *rig.context().UsbDevice;
        const LONG size = 640 << 16 | 480;
        LONG timing[2] = {666666, size};
        bool counted = false;
        do {
            (void)runDeviceScriptLocked(usb.ScriptCtx, &usb.DeviceScripts[WindowScriptSlot], &size, 1, nullptr);
            (void)runDeviceScriptLocked(usb.ScriptCtx, &usb.DeviceScripts[FrameTimingScriptSlot], timing, 2, nullptr);
            timing[0] = timing[0] == 666666 ? 1333333 : 666666;
            if (!std::exchange(counted, true)) bothSidesRunning.count_down();
        } while (!stop.load());
    });
    // The transfer thread's share: copying the block into frames, unlocked.
    std::thread copier([&] {
        UCHAR frame[512];
        bool counted = false;
        do {
            copyPropertyBlock(frame, &rig.block());
            PropertyBlock copy;
            std::memcpy(&copy, frame, sizeof(copy));
            for (const PropertyEntry& e : copy.CameraControl)
                if (e.Flags > 2) ++failures;
            if (copy.VideoControlMode > 3) ++failures;
            if (!std::exchange(counted, true)) bothSidesRunning.count_down();
        } while (!stop.load());
    });

    for (std::thread& t : workers) t.join();
    stop = true;
    transport.join();
    copier.join();
    EXPECT_EQ(failures.load(), 0);

    // The automatic-mode bits of sensor 0x13 agree with the stored modes: no
    // read-modify-write of one request was lost to another's.
    const UCHAR modes = rig.camera().SensorRegister(0x13);
    const PropertyBlock& block = rig.block();
    EXPECT_EQ(modes & 1, block.CameraControl[KSPROPERTY_CAMERACONTROL_EXPOSURE].Flags == 1 ? 1 : 0);
    EXPECT_EQ((modes >> 1) & 1, block.ProcAmp[KSPROPERTY_VIDEOPROCAMP_WHITEBALANCE].Flags == 1 ? 1 : 0);
    EXPECT_EQ((modes >> 2) & 1, block.ProcAmp[KSPROPERTY_VIDEOPROCAMP_GAIN].Flags == 1 ? 1 : 0);
    ASSERT_TRUE(rig.camera().Window().has_value()) << "the window registers match no size";
    EXPECT_EQ(rig.camera().Window()->width, 640u);
}

}  // namespace
