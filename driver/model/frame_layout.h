// The transfer geometry of one picture size, as the model block holds it and
// as the USB device keeps the current one while streaming.
#pragma once

#include <ntddk.h>

struct FrameLayout {
    USHORT Width;
    USHORT Height;
    ULONG FrameBytes;        // width x height + 512
    ULONG ChunkBytes;        // bytes per bulk read
    ULONG LastChunkBytes;    // width x height - chunk bytes x (chunk count - 1)
    ULONG HeaderBytes;       // 512: the property block ahead of the samples
    USHORT ChunkCount;
    USHORT TransfersInFlight;
    USHORT AllocatorFrames;
};
