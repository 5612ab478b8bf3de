// The camera protocol's bootstrap and device scripts, run on the interpreter
// against the recording camera: exact vendor-request traffic and results.
#include <gtest/gtest.h>

#include <string>

#include "scripts/device_scripts.h"
#include "recording_camera.h"

namespace {

const char* const kBootstrapTraffic = "B0F=01 B00=60 S12=80 S?0A S?0B";

struct IdentifyCase {
    USHORT product;
    USHORT chip;
    USHORT revision;
    NTSTATUS status;
    ULONG modelCode;
};

TEST(BootstrapIdentify, EveryRowOfTheTableAndTheRevisionByte) {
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
        cam.sensor[0x0A] = (UCHAR)(c.chip >> 8);
        cam.sensor[0x0B] = (UCHAR)c.chip;
        // Earlier runs leave high bytes in the entries the reads reuse; the
        // script must mask them off.
        cam.context().DataStack[ScriptDataStackDepth - 3] = (LONG)0xFFFFFF00;
        cam.context().DataStack[ScriptDataStackDepth - 4] = (LONG)0xFFFFFF00;
        const NTSTATUS status = cam.run(BootstrapIdentifyScript, {(LONG)((ULONG)c.product << 16 | c.revision)});
        EXPECT_EQ(status, c.status);
        EXPECT_EQ(cam.trace(), kBootstrapTraffic);
        if (NT_SUCCESS(c.status)) {
            EXPECT_EQ((ULONG)cam.pop(), c.modelCode);
            EXPECT_TRUE(cam.stack().empty());
        }
    }
}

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
    ASSERT_EQ(std::size(ModelDeviceScriptTable), 14u);
    for (const ModelDeviceScripts& m : ModelDeviceScriptTable) {
        ASSERT_EQ(deviceScriptsForTable(m.TableCode), m.Scripts);
        for (ULONG s = 0; s < DeviceScriptCount; ++s) {
            ASSERT_GT(m.Scripts[s].WordCount, 0u);
            EXPECT_EQ(m.Scripts[s].Words[m.Scripts[s].WordCount - 1], 0u) << std::hex << m.TableCode << " " << s;
        }
    }
    EXPECT_EQ(deviceScriptsForTable(0x13200090), nullptr);
}

TEST(DeviceScripts, ResetStartStopAndTheBridgeScripts) {
    for (const ModelDeviceScripts& m : ModelDeviceScriptTable) {
        SCOPED_TRACE(testing::Message() << std::hex << m.TableCode);
        RecordingCamera cam;
        ASSERT_EQ(cam.run(m.Scripts[ResetScriptSlot]), STATUS_SUCCESS);
        EXPECT_EQ(cam.trace(), "B0F=01 B00=60 B02=01 S12=80");

        cam.clearLog();
        ASSERT_EQ(cam.run(m.Scripts[StartScriptSlot]), STATUS_SUCCESS);
        EXPECT_EQ(cam.trace(), "B?0F B0F=03");
        cam.clearLog();
        ASSERT_EQ(cam.run(m.Scripts[StopScriptSlot]), STATUS_SUCCESS);
        EXPECT_EQ(cam.trace(), "B?0F B0F=01");

        cam.clearLog();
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
    cam.bridge[0x0F] = 0xF5;
    ASSERT_EQ(cam.run(DeviceScripts13200000[StartScriptSlot]), STATUS_SUCCESS);
    EXPECT_EQ(cam.bridge[0x0F], 0xF7);
    ASSERT_EQ(cam.run(DeviceScripts13200000[StopScriptSlot]), STATUS_SUCCESS);
    EXPECT_EQ(cam.bridge[0x0F], 0xF5);
}

// ----- sensor initialisation ---------------------------------------------------------

std::vector<RegisterWrite> replaced(std::vector<RegisterWrite> list, std::initializer_list<RegisterWrite> changes) {
    for (const RegisterWrite& c : changes)
        for (RegisterWrite& w : list)
            if (w.Register == c.Register) w.Value = c.Value;
    return list;
}

TEST(DeviceScripts, SensorInitialisationListPerModel) {
    const std::vector<RegisterWrite> m13200000 = {
        {0x12, 0x80}, {0x12, 0x80}, {0x11, 0x80}, {0x0C, 0x28}, {0x13, 0x07}, {0x14, 0xDE}, {0x26, 0x94},
        {0x33, 0x20}, {0x35, 0x90}, {0x36, 0x17}, {0x37, 0x04}, {0x24, 0xB0}, {0x25, 0x90}, {0x01, 0x90},
        {0x02, 0x86}};
    const auto m13200080 = replaced(m13200000, {{0x14, 0xD8}});
    const auto mono = replaced(m13200080, {{0x13, 0x05}, {0x01, 0x82}, {0x02, 0x82}});
    const std::vector<RegisterWrite> m13300000 = {{0x12, 0x80}, {0x12, 0x80}, {0x11, 0x80}, {0x13, 0x07},
                                                  {0x24, 0xB0}, {0x25, 0x90}, {0x01, 0x90}, {0x02, 0x86}};
    const std::vector<RegisterWrite> m13300100 = {{0x11, 0x80}, {0x12, 0x80}, {0x12, 0x80}, {0x13, 0x07},
                                                  {0x24, 0xB0}, {0x25, 0x90}, {0x01, 0x90}, {0x02, 0x86}};
    const std::vector<RegisterWrite> m20100000 = {
        {0x12, 0x80}, {0x12, 0x80}, {0x11, 0x80}, {0x13, 0x07}, {0x09, 0x01}, {0x0D, 0x00}, {0x12, 0x20},
        {0x33, 0x0C}, {0x35, 0x90}, {0x36, 0x37}, {0x24, 0xB0}, {0x25, 0x90}, {0x01, 0x90}, {0x02, 0x86}};
    const auto m20150180 = replaced(m20100000, {{0x13, 0x0F}});
    const std::vector<RegisterWrite> m20150100 = {
        {0x12, 0x80}, {0x12, 0x80}, {0x11, 0x80}, {0x13, 0x0F}, {0x09, 0x01}, {0x0D, 0x00}, {0x11, 0x80},
        {0x12, 0x20}, {0x33, 0x0C}, {0x35, 0x90}, {0x36, 0x37}, {0x24, 0xB0}, {0x25, 0x90}, {0x01, 0x90},
        {0x02, 0x86}};
    const std::vector<RegisterWrite> m30200100 = {
        {0x12, 0x80}, {0x12, 0x80}, {0x11, 0x80}, {0x13, 0x07}, {0x09, 0x08}, {0x0C, 0x08}, {0x0D, 0xA1},
        {0x0E, 0x70}, {0x0F, 0x42}, {0x14, 0xC6}, {0x15, 0x02}, {0x33, 0x09}, {0x34, 0x50}, {0x36, 0x00},
        {0x37, 0x04}, {0x38, 0x52}, {0x3A, 0x00}, {0x3C, 0x1F}, {0x44, 0x00}, {0x40, 0x00}, {0x41, 0x00},
        {0x42, 0x00}, {0x43, 0x00}, {0x45, 0x80}, {0x48, 0xC0}, {0x49, 0x19}, {0x4B, 0x80}, {0x4D, 0xC4},
        {0x35, 0x4C}, {0x3D, 0x00}, {0x3E, 0x00}, {0x3B, 0x18}, {0x33, 0x19}, {0x34, 0x5A}, {0x3B, 0x00},
        {0x33, 0x09}, {0x34, 0x50}, {0x24, 0xB0}, {0x25, 0x90}, {0x01, 0x90}, {0x02, 0x86}};

    const struct {
        ULONG table;
        const std::vector<RegisterWrite>& writes;
    } expected[] = {
        {0x13200000, m13200000}, {0x13200080, m13200080}, {0x13201000, mono},      {0x13201080, mono},
        {0x13300000, m13300000}, {0x13300080, m13300000}, {0x13300180, m13300000}, {0x13300100, m13300100},
        {0x20100000, m20100000}, {0x20100080, m20100000}, {0x20150180, m20150180}, {0x20150100, m20150100},
        {0x30200100, m30200100}, {0x30200180, m30200100},
    };
    for (const auto& e : expected) {
        RecordingCamera cam;
        ASSERT_EQ(cam.run(deviceScriptsForTable(e.table)[SensorInitScriptSlot]), STATUS_SUCCESS);
        EXPECT_EQ(cam.trace(), sensorWriteTrace(e.writes)) << std::hex << e.table;
    }
}

// ----- window --------------------------------------------------------------------------

struct WindowExpectation {
    ULONG width, height;
    std::vector<RegisterWrite> writes;
};

void expectWindows(ULONG table, const std::vector<WindowExpectation>& sizes) {
    SCOPED_TRACE(testing::Message() << std::hex << table);
    const DeviceScript& window = deviceScriptsForTable(table)[WindowScriptSlot];
    for (const WindowExpectation& s : sizes) {
        RecordingCamera cam;
        ASSERT_EQ(cam.run(window, {(LONG)(s.width << 16 | s.height)}), STATUS_SUCCESS);
        EXPECT_EQ(cam.trace(), sensorWriteTrace(s.writes)) << std::dec << s.width << "x" << s.height;
    }
    // Sizes that are not listed, including another family's, write nothing.
    for (ULONG size : {(320u << 16) | 240u, (1600u << 16) | 1201u, (2048u << 16) | 1536u, (1600u << 16) | 1200u,
                       (1280u << 16) | 1024u, 0u}) {
        bool listed = false;
        for (const WindowExpectation& s : sizes) listed |= (s.width << 16 | s.height) == size;
        if (listed) continue;
        RecordingCamera cam;
        ASSERT_EQ(cam.run(window, {(LONG)size}), STATUS_SUCCESS);
        EXPECT_EQ(cam.trace(), "") << std::hex << size;
    }
}

TEST(DeviceScripts, WindowWritesPerFamilyAndSize) {
    const std::vector<WindowExpectation> family13 = {
        {1280, 1024, {{0x12, 0x20}, {0x17, 0x1D}, {0x18, 0xBD}, {0x19, 0x01}, {0x1A, 0x81}, {0x32, 0x0A}}},
        {1280, 960, {{0x12, 0x20}, {0x17, 0x1D}, {0x18, 0xBD}, {0x19, 0x02}, {0x1A, 0x7A}, {0x32, 0x0A}}},
        {1024, 768, {{0x12, 0x20}, {0x17, 0x2D}, {0x18, 0xAD}, {0x19, 0x0E}, {0x1A, 0x6E}, {0x32, 0x0A}}},
        {800, 600, {{0x12, 0x20}, {0x17, 0x3B}, {0x18, 0x9F}, {0x19, 0x18}, {0x1A, 0x63}, {0x32, 0x3A}}},
        {640, 480, {{0x12, 0x60}, {0x17, 0x13}, {0x18, 0x63}, {0x19, 0x02}, {0x1A, 0x7A}, {0x32, 0x0F}}},
    };
    const std::vector<WindowExpectation> family20 = {
        {1600, 1200, {{0x12, 0x20}, {0x17, 0x2A}, {0x18, 0xF2}, {0x19, 0x01}, {0x1A, 0x97}}},
        {1280, 1024, {{0x12, 0x20}, {0x17, 0x3E}, {0x18, 0xDE}, {0x19, 0x0C}, {0x1A, 0x8C}}},
        {1280, 960, {{0x12, 0x20}, {0x17, 0x3E}, {0x18, 0xDE}, {0x19, 0x10}, {0x1A, 0x88}}},
        {1024, 768, {{0x12, 0x20}, {0x17, 0x4E}, {0x18, 0xCE}, {0x19, 0x1C}, {0x1A, 0x7C}}},
        {800, 600, {{0x12, 0x60}, {0x17, 0x15}, {0x18, 0x79}, {0x19, 0x01}, {0x1A, 0x97}}},
        {640, 480, {{0x12, 0x60}, {0x17, 0x1F}, {0x18, 0x6F}, {0x19, 0x10}, {0x1A, 0x88}}},
    };
    auto w30 = [](ULONG w, ULONG h, UCHAR r12, UCHAR r17, UCHAR r18, UCHAR r19, UCHAR r1a, UCHAR r32, UCHAR r03) {
        return WindowExpectation{w, h, {{0x12, r12}, {0x17, r17}, {0x18, r18}, {0x19, r19}, {0x1A, r1a}, {0x32, r32}, {0x03, r03}}};
    };
    const std::vector<WindowExpectation> family30 = {
        w30(2048, 1536, 0x00, 0x10, 0x90, 0x01, 0xC1, 0x36, 0x40), w30(1920, 1200, 0x00, 0x14, 0x8C, 0x16, 0xAC, 0x36, 0x40),
        w30(1600, 1200, 0x00, 0x1E, 0x82, 0x16, 0xAC, 0x36, 0x40), w30(1280, 1024, 0x00, 0x28, 0x78, 0x21, 0xA1, 0x36, 0x40),
        w30(1280, 960, 0x00, 0x28, 0x78, 0x25, 0x9D, 0x36, 0x40),  w30(1024, 768, 0x40, 0x1F, 0x5F, 0x00, 0x60, 0x12, 0x4A),
        w30(1024, 510, 0x20, 0x1F, 0x5F, 0x00, 0x40, 0x12, 0x4A),  w30(1024, 190, 0x10, 0x1F, 0x5F, 0x00, 0x18, 0x12, 0x41),
        w30(800, 600, 0x40, 0x26, 0x58, 0x0A, 0x55, 0x12, 0x4A),   w30(640, 480, 0x40, 0x36, 0x5E, 0x20, 0x5C, 0x12, 0x45),
    };
    for (const ModelDeviceScripts& m : ModelDeviceScriptTable) {
        const ULONG family = m.TableCode >> 28;
        expectWindows(m.TableCode, family == 1 ? family13 : family == 2 ? family20 : family30);
    }
}

}  // namespace
