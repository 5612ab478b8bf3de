// The structures that cross from the driver to user mode, as bytes: property
// requests and their values, data ranges and formats, video info headers,
// the property block and the camera-information replies. A process of
// either width reads them, so their sizes and field offsets are Windows'
// own, checked here with numbers rather than with the compiler's view: the
// Linux build (over the stand-ins) and the 32-bit x86 Windows build (over
// mingw-w64's headers) compile this file and must agree with them.
#include <ntddk.h>
#include <windef.h>

#include "ddk_gaps.h"

#include <unknown.h>
#include <ks.h>
#include <ksmedia.h>

#include "properties/property_block.h"
#include "properties/property_requests.h"

#define SV_LAYOUT(type, size) static_assert(sizeof(type) == (size), #type " has the wrong size")
#define SV_FIELD(type, field, offset) \
    static_assert(offsetof(type, field) == (offset), #type "." #field " is at the wrong offset")

// ----- property requests -----------------------------------------------------
SV_LAYOUT(KSPROPERTY, 24);
static_assert(alignof(KSPROPERTY) == 8);
SV_FIELD(KSPROPERTY, Set, 0);
SV_FIELD(KSPROPERTY, Id, 16);
SV_FIELD(KSPROPERTY, Flags, 20);

SV_LAYOUT(KSPROPERTY_VIDEOPROCAMP_S, 40);
SV_FIELD(KSPROPERTY_VIDEOPROCAMP_S, Value, 24);
SV_FIELD(KSPROPERTY_VIDEOPROCAMP_S, Flags, 28);
SV_FIELD(KSPROPERTY_VIDEOPROCAMP_S, Capabilities, 32);
SV_LAYOUT(KSPROPERTY_CAMERACONTROL_S, 40);
SV_FIELD(KSPROPERTY_CAMERACONTROL_S, Value, 24);
SV_FIELD(KSPROPERTY_CAMERACONTROL_S, Flags, 28);
SV_FIELD(KSPROPERTY_CAMERACONTROL_S, Capabilities, 32);
SV_LAYOUT(EXT_CAMERACONTROL_S, 40);

SV_LAYOUT(KSPROPERTY_VIDEOCONTROL_CAPS_S, 32);
SV_FIELD(KSPROPERTY_VIDEOCONTROL_CAPS_S, StreamIndex, 24);
SV_FIELD(KSPROPERTY_VIDEOCONTROL_CAPS_S, VideoControlCaps, 28);
SV_LAYOUT(KSPROPERTY_VIDEOCONTROL_MODE_S, 32);
SV_FIELD(KSPROPERTY_VIDEOCONTROL_MODE_S, StreamIndex, 24);
SV_FIELD(KSPROPERTY_VIDEOCONTROL_MODE_S, Mode, 28);
SV_LAYOUT(KSPROPERTY_VIDEOCONTROL_ACTUAL_FRAME_RATE_S, 56);
SV_FIELD(KSPROPERTY_VIDEOCONTROL_ACTUAL_FRAME_RATE_S, StreamIndex, 24);
SV_FIELD(KSPROPERTY_VIDEOCONTROL_ACTUAL_FRAME_RATE_S, RangeIndex, 28);
SV_FIELD(KSPROPERTY_VIDEOCONTROL_ACTUAL_FRAME_RATE_S, Dimensions, 32);
SV_FIELD(KSPROPERTY_VIDEOCONTROL_ACTUAL_FRAME_RATE_S, CurrentActualFrameRate, 40);
SV_FIELD(KSPROPERTY_VIDEOCONTROL_ACTUAL_FRAME_RATE_S, CurrentMaxAvailableFrameRate, 48);
SV_LAYOUT(KSPROPERTY_VIDEOCONTROL_FRAME_RATES_S, 40);
SV_FIELD(KSPROPERTY_VIDEOCONTROL_FRAME_RATES_S, StreamIndex, 24);
SV_FIELD(KSPROPERTY_VIDEOCONTROL_FRAME_RATES_S, RangeIndex, 28);
SV_FIELD(KSPROPERTY_VIDEOCONTROL_FRAME_RATES_S, Dimensions, 32);

// ----- property descriptions (basic-support replies) -------------------------
SV_LAYOUT(KSPROPERTY_DESCRIPTION, 40);
SV_FIELD(KSPROPERTY_DESCRIPTION, DescriptionSize, 4);
SV_FIELD(KSPROPERTY_DESCRIPTION, PropTypeSet, 8);
SV_FIELD(KSPROPERTY_DESCRIPTION, MembersListCount, 32);
SV_LAYOUT(KSPROPERTY_MEMBERSHEADER, 16);
SV_FIELD(KSPROPERTY_MEMBERSHEADER, MembersSize, 4);
SV_FIELD(KSPROPERTY_MEMBERSHEADER, MembersCount, 8);
SV_FIELD(KSPROPERTY_MEMBERSHEADER, Flags, 12);
SV_LAYOUT(KSPROPERTY_STEPPING_LONG, 16);
SV_FIELD(KSPROPERTY_STEPPING_LONG, Bounds, 8);
SV_LAYOUT(KSMULTIPLE_ITEM, 8);

// ----- camera information ----------------------------------------------------
SV_LAYOUT(EXT_CAMERAINFO_S, 32);
SV_FIELD(EXT_CAMERAINFO_S, a, 24);
SV_FIELD(EXT_CAMERAINFO_S, b, 28);
SV_LAYOUT(EXT_CAMERAINFO_SERIAL_S, 56);
SV_FIELD(EXT_CAMERAINFO_SERIAL_S, SerialNumber, 24);
static_assert(sizeof(WCHAR) == 2);

// ----- data ranges, formats and video info headers ---------------------------
SV_LAYOUT(KSDATAFORMAT, 64);
SV_FIELD(KSDATAFORMAT, FormatSize, 0);
SV_FIELD(KSDATAFORMAT, Flags, 4);
SV_FIELD(KSDATAFORMAT, SampleSize, 8);
SV_FIELD(KSDATAFORMAT, MajorFormat, 16);
SV_FIELD(KSDATAFORMAT, SubFormat, 32);
SV_FIELD(KSDATAFORMAT, Specifier, 48);
SV_LAYOUT(KS_BITMAPINFOHEADER, 40);
SV_FIELD(KS_BITMAPINFOHEADER, biWidth, 4);
SV_FIELD(KS_BITMAPINFOHEADER, biHeight, 8);
SV_FIELD(KS_BITMAPINFOHEADER, biBitCount, 14);
SV_FIELD(KS_BITMAPINFOHEADER, biCompression, 16);
SV_FIELD(KS_BITMAPINFOHEADER, biSizeImage, 20);
SV_LAYOUT(KS_VIDEOINFOHEADER, 88);
SV_FIELD(KS_VIDEOINFOHEADER, rcTarget, 16);
SV_FIELD(KS_VIDEOINFOHEADER, dwBitRate, 32);
SV_FIELD(KS_VIDEOINFOHEADER, AvgTimePerFrame, 40);
SV_FIELD(KS_VIDEOINFOHEADER, bmiHeader, 48);
SV_LAYOUT(KS_VIDEO_STREAM_CONFIG_CAPS, 128);
SV_FIELD(KS_VIDEO_STREAM_CONFIG_CAPS, VideoStandard, 16);
SV_FIELD(KS_VIDEO_STREAM_CONFIG_CAPS, InputSize, 20);
SV_FIELD(KS_VIDEO_STREAM_CONFIG_CAPS, MinOutputSize, 60);
SV_FIELD(KS_VIDEO_STREAM_CONFIG_CAPS, MaxOutputSize, 68);
SV_FIELD(KS_VIDEO_STREAM_CONFIG_CAPS, MinFrameInterval, 104);
SV_FIELD(KS_VIDEO_STREAM_CONFIG_CAPS, MaxFrameInterval, 112);
SV_FIELD(KS_VIDEO_STREAM_CONFIG_CAPS, MinBitsPerSecond, 120);
SV_FIELD(KS_VIDEO_STREAM_CONFIG_CAPS, MaxBitsPerSecond, 124);
SV_LAYOUT(KS_DATARANGE_VIDEO, 296);
SV_FIELD(KS_DATARANGE_VIDEO, bFixedSizeSamples, 64);
SV_FIELD(KS_DATARANGE_VIDEO, StreamDescriptionFlags, 72);
SV_FIELD(KS_DATARANGE_VIDEO, MemoryAllocationFlags, 76);
SV_FIELD(KS_DATARANGE_VIDEO, ConfigCaps, 80);
SV_FIELD(KS_DATARANGE_VIDEO, VideoInfoHeader, 208);
SV_LAYOUT(KS_DATAFORMAT_VIDEOINFOHEADER, 152);
SV_FIELD(KS_DATAFORMAT_VIDEOINFOHEADER, VideoInfoHeader, 64);

// ----- allocator framing -------------------------------------------------------
SV_LAYOUT(KS_FRAMING_ITEM, 88);
SV_LAYOUT(KSALLOCATOR_FRAMING_EX, 112);
SV_FIELD(KSALLOCATOR_FRAMING_EX, FramingItem, 24);

// ----- the property block at the head of every frame --------------------------
SV_LAYOUT(PropertyEntry, 4);
SV_FIELD(PropertyEntry, Flags, 2);
SV_LAYOUT(PropertyBlock, 512);
SV_FIELD(PropertyBlock, ProcAmp, 4);
SV_FIELD(PropertyBlock, CameraControl, 60);
SV_FIELD(PropertyBlock, ExtCameraControl, 140);
SV_FIELD(PropertyBlock, VideoControlMode, 160);

#undef SV_FIELD
#undef SV_LAYOUT
