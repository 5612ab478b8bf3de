// The PropertyBlock: the current value and mode of every camera control, kept
// in the ModelBlock and copied into the first 512 bytes of every frame, where
// the decoder reads it.
#pragma once

#include <platform/base.h>

// Flags of a PropertyEntry (the KS VideoProcAmp/CameraControl flag values).
constexpr USHORT PropertyFlagAuto = 1;
constexpr USHORT PropertyFlagManual = 2;

struct PropertyEntry {
    SHORT Value;
    USHORT Flags;
};
static_assert(sizeof(PropertyEntry) == 4);

constexpr ULONG ProcAmpPropertyCount = 14;
constexpr ULONG CameraControlPropertyCount = 20;
constexpr ULONG ExtCameraControlPropertyCount = 5;

struct PropertyBlock {
    ULONG Reserved0;
    PropertyEntry ProcAmp[ProcAmpPropertyCount];                    // byte 4 + 4n
    PropertyEntry CameraControl[CameraControlPropertyCount];        // byte 60 + 4n
    PropertyEntry ExtCameraControl[ExtCameraControlPropertyCount];  // byte 140 + 4n
    ULONG VideoControlMode;  // bit 0 mirror left-right, bit 1 flip top-bottom
    ULONG Reserved[87];
};
static_assert(sizeof(PropertyBlock) == 512);
static_assert(offsetof(PropertyBlock, ProcAmp) == 4);
static_assert(offsetof(PropertyBlock, CameraControl) == 60);
static_assert(offsetof(PropertyBlock, ExtCameraControl) == 140);
static_assert(offsetof(PropertyBlock, VideoControlMode) == 160);

constexpr ULONG UserRegisterCount = 16;
