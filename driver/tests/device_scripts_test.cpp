// The camera protocol's bootstrap and device scripts, run on the interpreter
// against the recording camera: exact vendor-request traffic and results.
#include <gtest/gtest.h>

#include <span>
#include <string>

#include "scripts/device_scripts.h"
#include "scripts/model_definitions.h"
#include "recording_camera.h"

namespace {

// Identification sends these five requests whatever the chip id turns out to be. They are the
// bridge writes, the sensor write and the two sensor reads that ExactRequestTraffic lists in the
// start test.
const char* const kBootstrapTraffic = "B0F=01 B00=60 S12=80 S?0A S?0B";

// product and revision go in as the script's argument, and chip is served from sensor registers
// 0x0A and 0x0B. status and modelCode are the expected results.
struct IdentifyCase {
    USHORT product;
    USHORT chip;
    USHORT revision;
    NTSTATUS status;
    ULONG modelCode;
};

TEST(BootstrapIdentify, EveryRowOfTheTableAndTheRevisionByte) {
    // The revision's high byte becomes the code's low byte and its low byte is dropped. So 0x8012
    // gives 0x13201080, just as 0x8000 would.
    const IdentifyCase cases[] = {
        {0xEF10, 0x96B1, 0x0000, STATUS_SUCCESS, 0x13200000},
        {0xEF10, 0x96B1, 0x8000, STATUS_SUCCESS, 0x13200080},
        {0xEF10, 0x96B1, 0x0100, STATUS_SUCCESS, 0x13200001},
        {0xEF11, 0x96B1, 0x0000, STATUS_SUCCESS, 0x13201000},
        {0xEF11, 0x96B1, 0x8012, STATUS_SUCCESS, 0x13201080},
        {0xEF10, 0x96C1, 0x8500, STATUS_SUCCESS, 0x13300085},
        {0xEF10, 0x96C2, 0x0000, STATUS_SUCCESS, 0x13300100},
        {0xEF10, 0x9641, 0x8000, STATUS_SUCCESS, 0x20100080},
        {0xEF10, 0x2615, 0x0000, STATUS_SUCCESS, 0x20150100},
        {0xEF10, 0x3620, 0x8000, STATUS_SUCCESS, 0x30200180},
        {0xEF11, 0x96C1, 0x0000, STATUS_UNSUCCESSFUL, 0},  // monochrome only with 0x96B1
        {0xEF10, 0x1234, 0x0000, STATUS_UNSUCCESSFUL, 0},
        {0xEF12, 0x96B1, 0x0000, STATUS_UNSUCCESSFUL, 0},
    };
    for (const IdentifyCase& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.product << "/" << c.chip << "/" << c.revision);
        RecordingCamera cam;
        // The chip id's high byte answers the read of register 0x0A, and its low byte answers
        // register 0x0B.
        cam.sensor[0x0A] = (UCHAR)(c.chip >> 8);
        cam.sensor[0x0B] = (UCHAR)c.chip;
        // Earlier runs leave high bytes in the entries the reads reuse; the
        // script must mask them off.
        cam.context().DataStack[ScriptDataStackDepth - 3] = (LONG)0xFFFFFF00;
        cam.context().DataStack[ScriptDataStackDepth - 4] = (LONG)0xFFFFFF00;
        // The product goes in the high half and the revision in the low half: 0xEF10 and 0x8000
        // give 0xEF108000.
        const NTSTATUS status = cam.run(BootstrapIdentifyScript, {(LONG)((ULONG)c.product << 16 | c.revision)});
        EXPECT_EQ(status, c.status);
        // The traffic is the same for unknown chips, because the chip id is read before any lookup
        // can fail.
        EXPECT_EQ(cam.trace(), kBootstrapTraffic);
        if (NT_SUCCESS(c.status)) {
            // A successful run leaves exactly the model code on the stack.
            EXPECT_EQ((ULONG)cam.pop(), c.modelCode);
            EXPECT_TRUE(cam.stack().empty());
        }
    }
}

// Each row's Key holds the product in its high 16 bits and the chip id in its low 16. With a zero
// revision the script must return the row's base code, and every base code must have device
// scripts.
TEST(BootstrapIdentify, CoversExactlyTheRowsOfTheTable) {
    for (const ModelIdentification& row : ModelIdentificationTable) {
        RecordingCamera cam;
        cam.sensor[0x0A] = (UCHAR)(row.Key >> 8);
        cam.sensor[0x0B] = (UCHAR)row.Key;
        ASSERT_EQ(cam.run(BootstrapIdentifyScript, {(LONG)(row.Key & 0xFFFF0000u)}), STATUS_SUCCESS);
        EXPECT_EQ((ULONG)cam.pop(), row.BaseModelCode);
        EXPECT_NE(deviceScriptsForTable(row.BaseModelCode), nullptr);
    }
}

// The arguments are the family and the revision, and the trace stays empty because the check only
// inspects them. A high byte of 0x85 passes only for family 0x1330, while 0x84 and 0x80 pass for
// the others.
TEST(BootstrapCheck, A85xxRevisionIsValidOnlyForFamily1330) {
    struct {
        ULONG family;
        USHORT revision;
        NTSTATUS status;
    } const cases[] = {
        {0x1330, 0x8500, STATUS_SUCCESS},      {0x1330, 0x85FF, STATUS_SUCCESS},
        {0x2010, 0x8500, STATUS_UNSUCCESSFUL}, {0x1320, 0x8580, STATUS_UNSUCCESSFUL},
        {0x2010, 0x8400, STATUS_SUCCESS},      {0x1320, 0x0000, STATUS_SUCCESS},
        {0x3020, 0x8000, STATUS_SUCCESS},
    };
    for (const auto& c : cases) {
        RecordingCamera cam;
        EXPECT_EQ(cam.run(BootstrapCheckScript, {(LONG)c.family, c.revision}), c.status)
            << std::hex << c.family << " " << c.revision;
        EXPECT_EQ(cam.trace(), "");
    }
}

// ----- shared device scripts -------------------------------------------------------

TEST(DeviceScripts, EveryModelHasEightScriptsEndingInTheEndWord) {
    // There are fourteen models. For each one the lookup must return the same script array, and
    // every script must end with a zero word.
    ASSERT_EQ(std::size(ModelDeviceScriptTable), 14u);
    for (const ModelDeviceScripts& m : ModelDeviceScriptTable) {
        ASSERT_EQ(deviceScriptsForTable(m.TableCode), m.Scripts);
        for (ULONG s = 0; s < DeviceScriptCount; ++s) {
            ASSERT_GT(m.Scripts[s].WordCount, 0u);
            EXPECT_EQ(m.Scripts[s].Words[m.Scripts[s].WordCount - 1], 0u) << std::hex << m.TableCode << " " << s;
        }
    }
    // A code that is not in the table has no scripts.
    EXPECT_EQ(deviceScriptsForTable(0x13200090), nullptr);
}

// All models share these scripts, so the expected traffic is the same for all fourteen.
TEST(DeviceScripts, ResetStartStopAndTheBridgeScripts) {
    for (const ModelDeviceScripts& m : ModelDeviceScriptTable) {
        SCOPED_TRACE(testing::Message() << std::hex << m.TableCode);
        RecordingCamera cam;
        ASSERT_EQ(cam.run(m.Scripts[ResetScriptSlot]), STATUS_SUCCESS);
        EXPECT_EQ(cam.trace(), "B0F=01 B00=60 B02=01 S12=80");

        // clearLog empties only the trace, and register values written by earlier runs stay in the
        // camera.
        cam.clearLog();
        ASSERT_EQ(cam.run(m.Scripts[StartScriptSlot]), STATUS_SUCCESS);
        EXPECT_EQ(cam.trace(), "B?0F B0F=03");
        cam.clearLog();
        ASSERT_EQ(cam.run(m.Scripts[StopScriptSlot]), STATUS_SUCCESS);
        EXPECT_EQ(cam.trace(), "B?0F B0F=01");

        cam.clearLog();
        // Register 0x0F is read and then written. Argument 0 writes 00 and argument 5 writes 01.
        ASSERT_EQ(cam.run(m.Scripts[BridgeEnableBitScriptSlot], {0}), STATUS_SUCCESS);
        EXPECT_EQ(cam.trace(), "B?0F B0F=00");
        cam.clearLog();
        ASSERT_EQ(cam.run(m.Scripts[BridgeEnableBitScriptSlot], {5}), STATUS_SUCCESS);
        EXPECT_EQ(cam.trace(), "B?0F B0F=01");

        cam.clearLog();
        ASSERT_EQ(cam.run(m.Scripts[BridgeModeScriptSlot]), STATUS_SUCCESS);
        EXPECT_EQ(cam.trace(), "B02=01");
    }
}

TEST(DeviceScripts, StartAndStopToggleOnlyTheStreamingBit) {
    RecordingCamera cam;
    // 0xF5 has the 0x02 bit clear. Start sets it, giving 0xF7, and stop clears it again, while
    // every other bit survives both.
    cam.bridge[0x0F] = 0xF5;
    ASSERT_EQ(cam.run(DeviceScripts13200000[StartScriptSlot]), STATUS_SUCCESS);
    EXPECT_EQ(cam.bridge[0x0F], 0xF7);
    ASSERT_EQ(cam.run(DeviceScripts13200000[StopScriptSlot]), STATUS_SUCCESS);
    EXPECT_EQ(cam.bridge[0x0F], 0xF5);
}

// ----- sensor initialisation and window ----------------------------------------------
// What each model's scripts write comes from its definition, the same data the
// scripts are assembled from: these tests check the assembled words against it.

TEST(DeviceScripts, SensorInitialisationListPerModel) {
    for (const ModelDeviceScripts& m : ModelDeviceScriptTable) {
        RecordingCamera cam;
        ASSERT_EQ(cam.run(m.Scripts[SensorInitScriptSlot]), STATUS_SUCCESS);
        EXPECT_EQ(cam.trace(), sensorWriteTrace(camera_protocol::definitionOf(m.TableCode).SensorInit))
            << std::hex << m.TableCode;
    }
}

TEST(DeviceScripts, WindowWritesPerFamilyAndSize) {
    for (const ModelDeviceScripts& m : ModelDeviceScriptTable) {
        SCOPED_TRACE(testing::Message() << std::hex << m.TableCode);
        // Each window case pairs a packed size with the sensor writes that size must produce. The
        // assert rules out a model with no cases, which would make the loop check nothing.
        const std::span<const camera_protocol::WindowCase> sizes = camera_protocol::definitionOf(m.TableCode).Windows;
        ASSERT_FALSE(sizes.empty());
        for (const camera_protocol::WindowCase& s : sizes) {
            RecordingCamera cam;
            // Sizes pack the width in the high half and the height in the low half: 320 by 240 is
            // 0x014000F0.
            ASSERT_EQ(cam.run(m.Scripts[WindowScriptSlot], {(LONG)s.Size}), STATUS_SUCCESS);
            EXPECT_EQ(cam.trace(), sensorWriteTrace(std::span<const RegisterWrite>(s.Writes, s.Count)))
                << std::hex << s.Size;
        }
        // Sizes that are not listed, including another family's, write nothing.
        for (ULONG size : {(320u << 16) | 240u, (1600u << 16) | 1201u, (2048u << 16) | 1536u, (1600u << 16) | 1200u,
                           (1280u << 16) | 1024u, 0u}) {
            bool listed = false;
            for (const camera_protocol::WindowCase& s : sizes) listed |= s.Size == size;
            if (listed) continue;
            RecordingCamera cam;
            ASSERT_EQ(cam.run(m.Scripts[WindowScriptSlot], {(LONG)size}), STATUS_SUCCESS);
            EXPECT_EQ(cam.trace(), "") << std::hex << size;
        }
    }
}

}  // namespace
