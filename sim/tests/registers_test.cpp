/*
 * Tests RegisterFile. Each register of the separate sensor and bridge files must read back its
 * last write, and the sensor chip id must ignore writes. Writing 0x80 to the sensor mode register
 * must restore sensor power-on values while leaving the bridge alone, and streaming must follow
 * the bridge control value. The catalogue test checks that each entry is found by its own name and
 * that known models agree with the rules the Plug and Play probe applies in Identify.
 */
#include <sim/catalogue.h>
#include <sim/registers.h>

#include <gtest/gtest.h>

namespace sim {
namespace {

TEST(RegisterFile, ReadsReturnTheLastValueWritten) {
    RegisterFile regs(kChip1320);
    for (UCHAR reg : {0x00, 0x01, 0x02, 0x10, 0x13, 0x2A, 0xFF}) {
        regs.WriteSensor(reg, 0x5A);
        EXPECT_EQ(regs.Sensor(reg), 0x5A) << int(reg);
        regs.WriteBridge(reg, 0xA5);
        EXPECT_EQ(regs.Bridge(reg), 0xA5) << int(reg);
    }
    EXPECT_EQ(regs.Sensor(0x00), 0x5A);  // the bridge file is separate
}

TEST(RegisterFile, ChipIdIsReadOnly) {
    RegisterFile regs(kChip2015);
    EXPECT_EQ(regs.Sensor(kSensorChipIdHigh), 0x26);
    EXPECT_EQ(regs.Sensor(kSensorChipIdLow), 0x15);
    regs.WriteSensor(kSensorChipIdHigh, 0x00);
    regs.WriteSensor(kSensorChipIdLow, 0x00);
    EXPECT_EQ(regs.Sensor(kSensorChipIdHigh), 0x26);
    EXPECT_EQ(regs.Sensor(kSensorChipIdLow), 0x15);
}

TEST(RegisterFile, ResetBitRestoresSensorPowerOnValuesButNotTheBridge) {
    RegisterFile regs(kChip3020);
    regs.WriteSensor(kSensorExposure, 0x99);
    regs.WriteSensor(0x17, 0x10);
    regs.WriteSensor(kSensorMode, 0x20);
    regs.WriteBridge(kBridgeControl, 0x03);
    // Writing 0x80 to the mode register is the reset; the sensor writes before it are there to be
    // undone by it.
    regs.WriteSensor(kSensorMode, 0x80);
    EXPECT_EQ(regs.Sensor(kSensorExposure), regs.SensorPowerOnValue(kSensorExposure));
    EXPECT_EQ(regs.Sensor(0x17), 0x00);
    EXPECT_EQ(regs.Sensor(kSensorMode), 0x00);  // the reset bit clears itself
    EXPECT_EQ(regs.Sensor(kSensorChipIdHigh), 0x36);
    EXPECT_EQ(regs.Sensor(kSensorChipIdLow), 0x20);
    // The bridge write made before the reset must survive it.
    EXPECT_EQ(regs.Bridge(kBridgeControl), 0x03);
    EXPECT_TRUE(regs.Streaming());
    // The power-on gains are the ones the reset script and the driver assume.
    EXPECT_EQ(regs.Sensor(kSensorBlueGain), 0x90);
    EXPECT_EQ(regs.Sensor(kSensorRedGain), 0x86);
}

TEST(RegisterFile, StreamingFollowsBridgeBitOne) {
    RegisterFile regs(kChip1320);
    EXPECT_FALSE(regs.Streaming());
    regs.WriteBridge(kBridgeControl, 0x01);
    EXPECT_FALSE(regs.Streaming());
    regs.WriteBridge(kBridgeControl, 0x03);
    EXPECT_TRUE(regs.Streaming());
}

TEST(Catalogue, NamesEveryModelTableAndRefusedCameras) {
    int known = 0, refused = 0;
    for (const CameraEntry& entry : Catalogue()) {
        EXPECT_EQ(FindCamera(entry.name), &entry);
        (entry.modelCode != 0 ? known : refused)++;
        if (entry.modelCode != 0) {
            // The low byte of a model code must be the high byte of bcdDevice, the same way
            // Identify builds it.
            EXPECT_EQ(entry.modelCode & 0xFF, entry.bcdDevice >> 8u) << entry.name;
            EXPECT_EQ(entry.monochrome, entry.idProduct == kProductMonochrome) << entry.name;
        }
    }
    // Only lower bounds are checked, so extra entries still pass.
    EXPECT_GE(known, 14);
    EXPECT_GE(refused, 2);
    EXPECT_EQ(FindCamera("nonesuch"), nullptr);
    EXPECT_EQ(FamilyOfChip(kChip13301), SensorFamily::Mp13);
    EXPECT_EQ(FamilyOfChip(kChip2015), SensorFamily::Mp20);
    EXPECT_EQ(FamilyOfChip(kChip3020), SensorFamily::Mp30);
}

}  // namespace
}  // namespace sim
