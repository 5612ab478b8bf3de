// Per-model data tables: everything that differs between camera models is data
// compiled into the driver. One ModelTable per model; device start selects it by
// ModelCode and builds the ModelBlock from it (model_block.h).
//
// Every list is {count, pointer to the array}. Pointers have this build's width;
// the entries otherwise keep the order and widths of the camera's table format.
#pragma once

#include <ntddk.h>

#include "scripts/device_scripts.h"

// The camera GUID family {CCA6A8xx-4FCB-4780-8668-936BAB92C0AF}: set GUID,
// extension-object class id and interface id are the same value.
inline constexpr GUID PROPSETID_ExtCameraControl = {0xCCA6A830, 0x4FCB, 0x4780, {0x86, 0x68, 0x93, 0x6B, 0xAB, 0x92, 0xC0, 0xAF}};
inline constexpr GUID PROPSETID_ExtCameraIO = {0xCCA6A831, 0x4FCB, 0x4780, {0x86, 0x68, 0x93, 0x6B, 0xAB, 0x92, 0xC0, 0xAF}};
inline constexpr GUID PROPSETID_ExtCameraInfo = {0xCCA6A832, 0x4FCB, 0x4780, {0x86, 0x68, 0x93, 0x6B, 0xAB, 0x92, 0xC0, 0xAF}};
inline constexpr GUID PROPSETID_ExtPhisicalIO = {0xCCA6A833, 0x4FCB, 0x4780, {0x86, 0x68, 0x93, 0x6B, 0xAB, 0x92, 0xC0, 0xAF}};
inline constexpr GUID PROPSETID_ZuExtKTZ2CameraControl = {0xCCA6A837, 0x4FCB, 0x4780, {0x86, 0x68, 0x93, 0x6B, 0xAB, 0x92, 0xC0, 0xAF}};

// Bayer subtypes {FOURCC-991C-44FE-8173-1746992115D1}; the driver offers two.
inline constexpr GUID MEDIASUBTYPE_B1BG = {0x47423142, 0x991C, 0x44FE, {0x81, 0x73, 0x17, 0x46, 0x99, 0x21, 0x15, 0xD1}};
inline constexpr GUID MEDIASUBTYPE_B1BW = {0x57423142, 0x991C, 0x44FE, {0x81, 0x73, 0x17, 0x46, 0x99, 0x21, 0x15, 0xD1}};

// Bit 7 of ModelCode, from the high byte of bcdDevice: the extended tables.
constexpr ULONG ExtendedModelBit = 0x80;

// --- Table entries ----------------------------------------------------------

// Transport record. Only flags bit 1 (transfer-thread mode) acts; bit 0 is
// stored in the USB device; the endpoint and the frame options are carried
// for the table layout and read by nothing (the video pipe comes from the
// configuration, the frame options from the capture pin).
struct ModelTransportRecord {
    UCHAR EndpointAddress;  // 0x82
    UCHAR Reserved;
    ULONG Flags;            // 3
    ULONG FrameOptions;     // 0x110: time and duration valid, as timed frames carry
};
static_assert(sizeof(ModelTransportRecord) == 12);

// {capture pin flags, allocator requirements}; the second is carried for the
// table layout and read by nothing (the framing sets its own).
struct ModelPinFlags {
    ULONG PinFlags;     // 0x10000, KSPIN_FLAG_PROCESS_IN_RUN_STATE_ONLY
    ULONG AllocatorRequirements;  // 0x80000002: preferences only, system memory
};
static_assert(sizeof(ModelPinFlags) == 8);

// One picture size and how its frame is read from the bulk pipe.
struct FrameLayoutEntry {
    USHORT Width;
    USHORT Height;
    ULONG ChunkBytes;
    USHORT ChunkCount;
    USHORT TransfersInFlight;
    USHORT AllocatorFrames;
    USHORT Reserved;
};
static_assert(sizeof(FrameLayoutEntry) == 16);

constexpr ULONG MaxFormatRates = 16;

// One offered format: 41 words. Rates are in 1/100 frames per second.
struct FormatEntry {
    GUID Subtype;
    ULONG Width;
    LONG Height;  // signed as in the video info header; |Height| rows
    ULONG BitCount;
    ULONG FourCC;
    ULONG MinRate;
    ULONG MaxRate;
    ULONG MinCroppingSize[2];
    ULONG MaxCroppingSize[2];
    ULONG CropGranularity[2];
    ULONG CropAlign[2];
    ULONG MinOutputSize[2];
    ULONG MaxOutputSize[2];
    ULONG OutputGranularity[2];
    ULONG RateCount;  // 0 = no list: the range answers the frame-rate query
    ULONG Rates[MaxFormatRates];
};
static_assert(sizeof(FormatEntry) == 41 * 4);

// A script field of a property entry: a script of WordCount words, or, with
// WordCount 0, a plain value: 0 = the operation is not supported, -1 = it is
// supported without a script.
struct ScriptField {
    LONG WordCount;
    union {
        const ULONG* Words;
        LONG_PTR PlainValue;
    };
};

constexpr LONG_PTR ScriptFieldUnsupported = 0;
constexpr LONG_PTR ScriptFieldNoScript = -1;

// Picture-control entry of VideoProcAmp, CameraControl and the camera-control
// extension set.
struct PropertyEntryDesc {
    LONG PropertyId;
    LONG Minimum;
    LONG Maximum;
    LONG Step;
    LONG Default;
    ScriptField Get;
    ScriptField Set;
    ScriptField AutoMode;
};

// Entry of VideoControl, the camera I/O and the physical I/O sets.
struct PropertyEntryShort {
    LONG PropertyId;
    ScriptField Get;
    ScriptField Set;
};

// The model's eight device scripts (DeviceScriptSlot order).
struct DeviceScriptList {
    ULONG Count;                   // DeviceScriptCount
    const DeviceScript* Scripts;   // Count {word count, words} pairs
};

template <typename T>
struct ModelList {
    ULONG Count;
    const T* Items;
};

// The twelve words of a model table, in the table's order.
struct ModelTable {
    ULONG Signature;  // 0x1000; not read
    const ModelTransportRecord* Transport;
    const ModelPinFlags* PinFlags;
    const ModelList<FrameLayoutEntry>* FrameLayouts;
    const ModelList<FormatEntry>* Formats;
    const DeviceScriptList* DeviceScripts;
    const ModelList<PropertyEntryDesc>* VideoProcAmp;
    const ModelList<PropertyEntryDesc>* CameraControl;
    const ModelList<PropertyEntryShort>* VideoControl;
    const ModelList<PropertyEntryDesc>* ExtCameraControl;
    const ModelList<PropertyEntryShort>* ExtCameraIO;
    const ModelList<PropertyEntryShort>* ExtPhisicalIO;
};

// The table of ModelCode with its low four bits cleared, or null.
const ModelTable* findModelTable(ULONG modelCode);

// Every model code that has a table, for enumeration by tests and tools.
struct ModelTableIndexEntry {
    ULONG ModelCode;
    const ModelTable* Table;
};
extern const ModelTableIndexEntry ModelTableIndex[14];
