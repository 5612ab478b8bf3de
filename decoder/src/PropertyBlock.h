// The 512-byte block that the camera driver writes at the head of every
// frame: the current value and mode of each camera control. The decoder only
// reads it, and only the entries that the frame pipelines apply.
#pragma once

#include <stddef.h>
#include <windows.h>

// One control: its value, then its mode flags.
typedef struct PropertyEntry {
    SHORT Value;
    USHORT Flags;
} PropertyEntry;

// Mode flags of an entry; the decoder applies a value only in manual mode.
#define PROPERTY_FLAG_AUTO 0x0001
#define PROPERTY_FLAG_MANUAL 0x0002

// VideoProcAmp property ids whose entries the pipelines read.
enum {
    ProcAmpBrightness = 0,
    ProcAmpContrast = 1,
    ProcAmpHue = 2,
    ProcAmpSaturation = 3,
    ProcAmpSharpness = 4,
    ProcAmpGamma = 5,
    ProcAmpColorEnable = 6
};

// Bits of VideoControlMode.
#define VIDEO_CONTROL_MIRROR 0x0001  // left-right
#define VIDEO_CONTROL_FLIP 0x0002    // top-bottom

typedef struct PropertyBlock {
    ULONG Reserved;                       // 0
    PropertyEntry VideoProcAmp[14];       // byte 4
    PropertyEntry CameraControl[20];      // byte 60
    PropertyEntry ExtCameraControl[5];    // byte 140
    ULONG VideoControlMode;               // byte 160
    ULONG Unused[87];                     // bytes 164-511, 0
} PropertyBlock;

static_assert(sizeof(PropertyEntry) == 4, "a property entry is one 32-bit word");
static_assert(sizeof(PropertyBlock) == 512, "the property block is 128 words");
static_assert(offsetof(PropertyBlock, VideoProcAmp) == 4, "VideoProcAmp entries start at byte 4");
static_assert(offsetof(PropertyBlock, CameraControl) == 60, "CameraControl entries start at byte 60");
static_assert(offsetof(PropertyBlock, ExtCameraControl) == 140, "extension entries start at byte 140");
static_assert(offsetof(PropertyBlock, VideoControlMode) == 160, "the mode word sits at byte 160");

#define PROPERTY_BLOCK_SIZE 512
