// The PropertyBlock: the current value and mode of every camera control, kept
// in the ModelBlock and copied into the first 512 bytes of every frame, where
// the decoder reads it.
#pragma once

#include <ntddk.h>

#include "ddk_gaps.h"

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

// The block is written by the property handlers (under the device's script
// lock) while the transfer thread copies it into frames without any lock:
// every field is stored whole, so a frame may carry old and new values of
// different entries but never a torn one.
inline SHORT readPropertyValue(const PropertyEntry& Entry) { return ReadNoFence16(&Entry.Value); }
inline USHORT readPropertyFlags(const PropertyEntry& Entry) { return ReadUShortNoFence(&Entry.Flags); }
inline VOID writePropertyValue(PropertyEntry& Entry, SHORT Value) { WriteNoFence16(&Entry.Value, Value); }
inline VOID writePropertyFlags(PropertyEntry& Entry, USHORT Flags) { WriteUShortNoFence(&Entry.Flags, Flags); }
inline ULONG readVideoControlMode(const PropertyBlock& Block) {
    return ReadULongNoFence(&Block.VideoControlMode);
}
inline VOID writeVideoControlMode(PropertyBlock& Block, ULONG Mode) {
    WriteULongNoFence(&Block.VideoControlMode, Mode);
}

// Copies the 512 bytes of the block into a frame's header (any alignment),
// reading each 16-bit half with a single load. Any thread, any time.
inline VOID copyPropertyBlock(PVOID Destination, const PropertyBlock* Block) {
    const auto* source = reinterpret_cast<const USHORT*>(Block);
    auto* out = static_cast<PUCHAR>(Destination);
    for (SIZE_T i = 0; i < sizeof(PropertyBlock) / sizeof(USHORT); ++i) {
        const USHORT half = ReadUShortNoFence(&source[i]);
        RtlCopyMemory(out + i * sizeof(USHORT), &half, sizeof(USHORT));
    }
}
