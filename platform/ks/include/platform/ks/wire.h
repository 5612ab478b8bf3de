// Kernel Streaming wire structures: what crosses between a user-mode client
// and the class driver as bytes (property requests and replies, data ranges
// and formats, pin connection requests, stream headers), with the GUIDs and
// constants that go with them. Structures without pointers keep their exact
// Windows sizes and offsets; those with pointers follow this build's pointer
// size.
#pragma once

#include <platform/base.h>
#include <windef.h>

// RECT and SIZE, used inside the video structures, come from <windef.h>.
#ifndef SV_REFERENCE_TIME_DEFINED
#define SV_REFERENCE_TIME_DEFINED
// One second is 10,000,000 units. The guard lets another header that defines
// SV_REFERENCE_TIME_DEFINED supply this type first.
typedef LONGLONG REFERENCE_TIME;  // 100-ns units
#endif

#ifndef STATUS_DEVICE_BUSY
// Each status is defined only if no other header has defined it. Read as a signed NTSTATUS,
// 0x80000011 is negative, so a success test that checks for status >= 0 treats it as a failure.
#define STATUS_DEVICE_BUSY ((NTSTATUS)0x80000011)
#endif
#ifndef STATUS_INVALID_BUFFER_SIZE
#define STATUS_INVALID_BUFFER_SIZE ((NTSTATUS)0xC0000206)
#endif

// ---------------------------------------------------------------------------
// GUIDs.
SV_DEFINE_GUID(KSDATAFORMAT_TYPE_VIDEO, 0x73646976, 0x0000, 0x0010, 0x80, 0x00, 0x00, 0xAA, 0x00, 0x38,
               0x9B, 0x71);
// This name has exactly the same value as KSDATAFORMAT_TYPE_VIDEO, so a comparison against either
// name matches the same data ranges.
SV_DEFINE_GUID(MEDIATYPE_Video, 0x73646976, 0x0000, 0x0010, 0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B,
               0x71);
SV_DEFINE_GUID(KSDATAFORMAT_SPECIFIER_VIDEOINFO, 0x05589F80, 0xC356, 0x11CE, 0xBF, 0x01, 0x00, 0xAA,
               0x00, 0x55, 0x59, 0x5A);
// This has the same value as KSDATAFORMAT_SPECIFIER_VIDEOINFO, under the name user-mode code uses.
SV_DEFINE_GUID(FORMAT_VideoInfo, 0x05589F80, 0xC356, 0x11CE, 0xBF, 0x01, 0x00, 0xAA, 0x00, 0x55, 0x59,
               0x5A);
SV_DEFINE_GUID(KSDATAFORMAT_SPECIFIER_NONE, 0x0F6417D6, 0xC318, 0x11D0, 0xA4, 0x3F, 0x00, 0xA0, 0xC9,
               0x22, 0x31, 0x96);
// A null GUID in a caller's data range matches anything.
SV_DEFINE_GUID(KSDATAFORMAT_TYPE_WILDCARD, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0);
SV_DEFINE_GUID(KSDATAFORMAT_SUBTYPE_WILDCARD, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0);
SV_DEFINE_GUID(KSDATAFORMAT_SPECIFIER_WILDCARD, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0);

SV_DEFINE_GUID(KSNAME_Filter, 0x9B365890, 0x165F, 0x11D0, 0xA1, 0x95, 0x00, 0x20, 0xAF, 0xD1, 0x56, 0xE4);
SV_DEFINE_GUID(KSCATEGORY_VIDEO, 0x6994AD05, 0x93EF, 0x11D0, 0xA3, 0xCC, 0x00, 0xA0, 0xC9, 0x22, 0x31,
               0x96);
SV_DEFINE_GUID(KSCATEGORY_CAPTURE, 0x65E8773D, 0x8F56, 0x11D0, 0xA3, 0xB9, 0x00, 0xA0, 0xC9, 0x22, 0x31,
               0x96);
SV_DEFINE_GUID(PINNAME_VIDEO_CAPTURE, 0xFB6C4281, 0x0353, 0x11D1, 0x90, 0x5F, 0x00, 0x00, 0xC0, 0xCC, 0x16,
               0xBA);
// This has the same value as PINNAME_VIDEO_CAPTURE, so a pin's Name and Category can point at
// either one.
SV_DEFINE_GUID(PIN_CATEGORY_CAPTURE, 0xFB6C4281, 0x0353, 0x11D1, 0x90, 0x5F, 0x00, 0x00, 0xC0, 0xCC, 0x16,
               0xBA);
SV_DEFINE_GUID(KSMEMORY_TYPE_KERNEL_NONPAGED, 0x4A6D5FC4, 0x7895, 0x11D1, 0xB0, 0x69, 0x00, 0xA0, 0xC9,
               0x06, 0x28, 0x02);
SV_DEFINE_GUID(KSPROPTYPESETID_General, 0x97E99BA0, 0xBDEA, 0x11CF, 0xA5, 0xD6, 0x28, 0xDB, 0x04, 0xC1,
               0x00, 0x00);
SV_DEFINE_GUID(KSINTERFACESETID_Standard, 0x1A8766A0, 0x62CE, 0x11CF, 0xA5, 0xD6, 0x28, 0xDB, 0x04, 0xC1,
               0x00, 0x00);
SV_DEFINE_GUID(KSMEDIUMSETID_Standard, 0x4747B320, 0x62CE, 0x11CF, 0xA5, 0xD6, 0x28, 0xDB, 0x04, 0xC1,
               0x00, 0x00);

// Property sets the class driver answers itself.
SV_DEFINE_GUID(KSPROPSETID_Pin, 0x8C134960, 0x51AD, 0x11CF, 0x87, 0x8A, 0x94, 0xF8, 0x01, 0xC1, 0x00, 0x00);
SV_DEFINE_GUID(KSPROPSETID_Connection, 0x1D58C920, 0xAC9B, 0x11CF, 0xA5, 0xD6, 0x28, 0xDB, 0x04, 0xC1, 0x00,
               0x00);
SV_DEFINE_GUID(KSPROPSETID_Stream, 0x65AABA60, 0x98AE, 0x11CF, 0xA1, 0x0D, 0x00, 0x20, 0xAF, 0xD1, 0x56,
               0xE4);
// The filter's categories, as its factory declares them.
SV_DEFINE_GUID(KSPROPSETID_Topology, 0x720D4AC0, 0x7533, 0x11D0, 0xA5, 0xD6, 0x28, 0xDB, 0x04, 0xC1, 0x00,
               0x00);

// Camera property sets; each equals the id of the matching user-mode interface.
SV_DEFINE_GUID(PROPSETID_VIDCAP_VIDEOPROCAMP, 0xC6E13360, 0x30AC, 0x11D0, 0xA1, 0x8C, 0x00, 0xA0, 0xC9,
               0x11, 0x89, 0x56);
SV_DEFINE_GUID(PROPSETID_VIDCAP_CAMERACONTROL, 0xC6E13370, 0x30AC, 0x11D0, 0xA1, 0x8C, 0x00, 0xA0, 0xC9,
               0x11, 0x89, 0x56);
SV_DEFINE_GUID(PROPSETID_VIDCAP_VIDEOCONTROL, 0x6A2E0670, 0x28E4, 0x11D0, 0xA1, 0x8C, 0x00, 0xA0, 0xC9,
               0x11, 0x89, 0x56);

// ---------------------------------------------------------------------------
// Request codes. FILE_DEVICE_KS (0x2F), METHOD_NEITHER.
#define IOCTL_KS_PROPERTY ((ULONG)0x002F0003)
// Each code has FILE_DEVICE_KS in the high 16 bits and METHOD_NEITHER (3) in the low two bits,
// with the function number starting at bit 2. For example, 0x002F0007 is function 1.
#define IOCTL_KS_ENABLE_EVENT ((ULONG)0x002F0007)
#define IOCTL_KS_DISABLE_EVENT ((ULONG)0x002F000B)
#define IOCTL_KS_METHOD ((ULONG)0x002F000F)
// The stream codes also carry access bits 14 and 15. 0x8013 is function 4 with write access, and
// 0x4017 on the next line is function 5 with read access.
#define IOCTL_KS_WRITE_STREAM ((ULONG)0x002F8013)
#define IOCTL_KS_READ_STREAM ((ULONG)0x002F4017)
#define IOCTL_KS_RESET_STATE ((ULONG)0x002F001B)

// Each request type is a separate bit ORed into KSPROPERTY::Flags. For example, a GET addressed
// through the topology flag is 0x10000001.
#define KSPROPERTY_TYPE_GET 0x00000001
#define KSPROPERTY_TYPE_SET 0x00000002
#define KSPROPERTY_TYPE_SETSUPPORT 0x00000100
#define KSPROPERTY_TYPE_BASICSUPPORT 0x00000200
#define KSPROPERTY_TYPE_RELATIONS 0x00000400
#define KSPROPERTY_TYPE_SERIALIZESET 0x00000800
#define KSPROPERTY_TYPE_UNSERIALIZESET 0x00001000
#define KSPROPERTY_TYPE_SERIALIZERAW 0x00002000
#define KSPROPERTY_TYPE_UNSERIALIZERAW 0x00004000
#define KSPROPERTY_TYPE_SERIALIZESIZE 0x00008000
#define KSPROPERTY_TYPE_DEFAULTVALUES 0x00010000
#define KSPROPERTY_TYPE_TOPOLOGY 0x10000000

// These are values for MembersFlags, not bit masks: VALUES (3) equals RANGES | STEPPEDRANGES, so
// it must be compared with ==.
#define KSPROPERTY_MEMBER_RANGES 0x00000001
#define KSPROPERTY_MEMBER_STEPPEDRANGES 0x00000002
#define KSPROPERTY_MEMBER_VALUES 0x00000003
// This has the same value as KSPROPERTY_MEMBER_RANGES. Only the field it is stored in, the members
// header's Flags rather than MembersFlags, tells the two apart.
#define KSPROPERTY_MEMBER_FLAG_DEFAULT 0x00000001

// Used as the Id of a PropTypeSet whose Set is KSPROPTYPESETID_General to mark a LONG value.
#define VT_I4 3

// KSPROPSETID_Pin
#define KSPROPERTY_PIN_CINSTANCES 0
#define KSPROPERTY_PIN_CTYPES 1
#define KSPROPERTY_PIN_DATAFLOW 2
#define KSPROPERTY_PIN_DATARANGES 3
#define KSPROPERTY_PIN_DATAINTERSECTION 4
#define KSPROPERTY_PIN_COMMUNICATION 7
#define KSPROPERTY_PIN_NECESSARYINSTANCES 9
#define KSPROPERTY_PIN_CATEGORY 11
#define KSPROPERTY_PIN_NAME 12
// KSPROPSETID_Connection
#define KSPROPERTY_CONNECTION_STATE 0
#define KSPROPERTY_CONNECTION_DATAFORMAT 2
#define KSPROPERTY_CONNECTION_ALLOCATORFRAMING_EX 6
// KSPROPSETID_Stream
#define KSPROPERTY_STREAM_MASTERCLOCK 3
// KSPROPSETID_Topology: a KSMULTIPLE_ITEM followed by the category GUIDs
#define KSPROPERTY_TOPOLOGY_CATEGORIES 0

// ---------------------------------------------------------------------------
// Property requests and their descriptions.
typedef struct KSIDENTIFIER {
    // The LONGLONG member forces 8-byte alignment. The GUID at 16 bytes plus two ULONGs gives 24
    // bytes, with Id at 16 and Flags at 20, as asserted below.
    union {
        struct {
            GUID Set;
            ULONG Id;
            ULONG Flags;
        };
        LONGLONG Alignment;
    };
} KSIDENTIFIER, *PKSIDENTIFIER;
typedef KSIDENTIFIER KSPROPERTY, *PKSPROPERTY, KSMETHOD, *PKSMETHOD, KSEVENT, *PKSEVENT;
typedef KSIDENTIFIER KSPIN_INTERFACE, *PKSPIN_INTERFACE, KSPIN_MEDIUM, *PKSPIN_MEDIUM;
static_assert(sizeof(KSPROPERTY) == 24 && alignof(KSPROPERTY) == 8);
static_assert(offsetof(KSPROPERTY, Id) == 16 && offsetof(KSPROPERTY, Flags) == 20);

typedef struct KSP_PIN {
    KSPROPERTY Property;
    ULONG PinId;
    // Reserved and Flags are one 4-byte slot, so the request is the 24-byte property plus PinId
    // plus this slot, 32 bytes in all.
    union {
        ULONG Reserved;
        ULONG Flags;
    };
} KSP_PIN, *PKSP_PIN;
static_assert(sizeof(KSP_PIN) == 32);

typedef struct KSMULTIPLE_ITEM {
    // A header followed by two category GUIDs has Size 8 + 2 * 16 = 40 and Count 2.
    ULONG Size;  // bytes, this header included
    ULONG Count;
} KSMULTIPLE_ITEM, *PKSMULTIPLE_ITEM;
static_assert(sizeof(KSMULTIPLE_ITEM) == 8);

typedef struct KSPROPERTY_DESCRIPTION {
    ULONG AccessFlags;
    // A description with one members list holding a single stepping range counts 40 + 16 + 16 = 72
    // bytes: this header, a 16-byte members header and 16 bytes of members.
    ULONG DescriptionSize;  // the whole description: this header and every member list
    KSIDENTIFIER PropTypeSet;
    ULONG MembersListCount;
    ULONG Reserved;
} KSPROPERTY_DESCRIPTION, *PKSPROPERTY_DESCRIPTION;
static_assert(sizeof(KSPROPERTY_DESCRIPTION) == 40);
static_assert(offsetof(KSPROPERTY_DESCRIPTION, PropTypeSet) == 8);
static_assert(offsetof(KSPROPERTY_DESCRIPTION, MembersListCount) == 32);

typedef struct KSPROPERTY_MEMBERSHEADER {
    ULONG MembersFlags;
    ULONG MembersSize;
    ULONG MembersCount;
    ULONG Flags;
} KSPROPERTY_MEMBERSHEADER, *PKSPROPERTY_MEMBERSHEADER;
static_assert(sizeof(KSPROPERTY_MEMBERSHEADER) == 16);

typedef struct KSPROPERTY_BOUNDS_LONG {
    // Both views share the same 8 bytes. Which pair to read depends on whether the property's
    // value is signed.
    union {
        struct {
            LONG SignedMinimum;
            LONG SignedMaximum;
        };
        struct {
            ULONG UnsignedMinimum;
            ULONG UnsignedMaximum;
        };
    };
} KSPROPERTY_BOUNDS_LONG, *PKSPROPERTY_BOUNDS_LONG;

typedef struct KSPROPERTY_STEPPING_LONG {
    ULONG SteppingDelta;
    ULONG Reserved;
    KSPROPERTY_BOUNDS_LONG Bounds;
} KSPROPERTY_STEPPING_LONG, *PKSPROPERTY_STEPPING_LONG;
static_assert(sizeof(KSPROPERTY_STEPPING_LONG) == 16);

// ---------------------------------------------------------------------------
// Data ranges and formats. A data range and a data format share one header.
typedef struct KSDATAFORMAT {
    // As in KSIDENTIFIER, the LONGLONG fixes 8-byte alignment. Four ULONGs and three GUIDs give 16
    // + 48 = 64 bytes.
    union {
        struct {
            ULONG FormatSize;  // bytes, this header included
            ULONG Flags;
            ULONG SampleSize;
            ULONG Reserved;
            GUID MajorFormat;
            GUID SubFormat;
            GUID Specifier;
        };
        LONGLONG Alignment;
    };
} KSDATAFORMAT, *PKSDATAFORMAT, KSDATARANGE, *PKSDATARANGE;
static_assert(sizeof(KSDATAFORMAT) == 64 && alignof(KSDATAFORMAT) == 8);

typedef struct KSATTRIBUTE_LIST KSATTRIBUTE_LIST, *PKSATTRIBUTE_LIST;  // not used: no attributes

typedef struct KS_BITMAPINFOHEADER {
    DWORD biSize;
    LONG biWidth;
    LONG biHeight;  // positive: bottom-up rows as Windows counts them; the sign is carried
    WORD biPlanes;
    WORD biBitCount;
    DWORD biCompression;
    DWORD biSizeImage;
    LONG biXPelsPerMeter;
    LONG biYPelsPerMeter;
    DWORD biClrUsed;
    DWORD biClrImportant;
} KS_BITMAPINFOHEADER, *PKS_BITMAPINFOHEADER;
static_assert(sizeof(KS_BITMAPINFOHEADER) == 40);

typedef struct KS_VIDEOINFOHEADER {
    RECT rcSource;
    RECT rcTarget;
    DWORD dwBitRate;
    DWORD dwBitErrorRate;
    // The value is in 100-ns units, so 333333 is a frame roughly every 1/30 s. RECT is 16 bytes,
    // so the two rectangles plus two DWORDs put this field at 40.
    REFERENCE_TIME AvgTimePerFrame;
    KS_BITMAPINFOHEADER bmiHeader;
} KS_VIDEOINFOHEADER, *PKS_VIDEOINFOHEADER;
static_assert(sizeof(KS_VIDEOINFOHEADER) == 88);
static_assert(offsetof(KS_VIDEOINFOHEADER, AvgTimePerFrame) == 40);
static_assert(offsetof(KS_VIDEOINFOHEADER, bmiHeader) == 48);

typedef struct KS_VIDEO_STREAM_CONFIG_CAPS {
    GUID guid;
    ULONG VideoStandard;
    SIZE InputSize;
    SIZE MinCroppingSize;
    SIZE MaxCroppingSize;
    INT CropGranularityX;
    INT CropGranularityY;
    INT CropAlignX;
    INT CropAlignY;
    SIZE MinOutputSize;
    SIZE MaxOutputSize;
    INT OutputGranularityX;
    INT OutputGranularityY;
    INT StretchTapsX;
    INT StretchTapsY;
    INT ShrinkTapsX;
    INT ShrinkTapsY;
    // The fields before this one end at byte 100. Four bytes of padding bring this LONGLONG to
    // 104, and the remaining fields then fill the structure to 128.
    LONGLONG MinFrameInterval;  // 100-ns units
    LONGLONG MaxFrameInterval;
    LONG MinBitsPerSecond;
    LONG MaxBitsPerSecond;
} KS_VIDEO_STREAM_CONFIG_CAPS, *PKS_VIDEO_STREAM_CONFIG_CAPS;
static_assert(sizeof(KS_VIDEO_STREAM_CONFIG_CAPS) == 128);
static_assert(offsetof(KS_VIDEO_STREAM_CONFIG_CAPS, MinFrameInterval) == 104);

typedef struct KS_DATARANGE_VIDEO {
    KSDATARANGE DataRange;
    BOOL bFixedSizeSamples;
    BOOL bTemporalCompression;
    DWORD StreamDescriptionFlags;
    DWORD MemoryAllocationFlags;
    KS_VIDEO_STREAM_CONFIG_CAPS ConfigCaps;
    // The offsets add up as 64 for the header, then four 4-byte fields reaching 80, then 128 bytes
    // of caps reaching 208. With biSize 40, this tail is 48 + 40 = 88 bytes, for a total of 296.
    KS_VIDEOINFOHEADER VideoInfoHeader;  // variable: 48 + bmiHeader.biSize bytes
} KS_DATARANGE_VIDEO, *PKS_DATARANGE_VIDEO;
static_assert(sizeof(KS_DATARANGE_VIDEO) == 296);
static_assert(offsetof(KS_DATARANGE_VIDEO, ConfigCaps) == 80);
static_assert(offsetof(KS_DATARANGE_VIDEO, VideoInfoHeader) == 208);

typedef struct KS_DATAFORMAT_VIDEOINFOHEADER {
    KSDATAFORMAT DataFormat;
    // With biSize 40, the format is the 64-byte header plus 88 bytes, so FormatSize is 152.
    KS_VIDEOINFOHEADER VideoInfoHeader;  // variable: 48 + bmiHeader.biSize bytes
} KS_DATAFORMAT_VIDEOINFOHEADER, *PKS_DATAFORMAT_VIDEOINFOHEADER;
static_assert(sizeof(KS_DATAFORMAT_VIDEOINFOHEADER) == 152);

// ---------------------------------------------------------------------------
// Allocator framing.
#define KSALLOCATOR_REQUIREMENTF_INPLACE_MODIFIER 0x00000001
#define KSALLOCATOR_REQUIREMENTF_SYSTEM_MEMORY 0x00000002
#define KSALLOCATOR_REQUIREMENTF_FRAME_INTEGRITY 0x00000004
#define KSALLOCATOR_REQUIREMENTF_MUST_ALLOCATE 0x00000008
#define KSALLOCATOR_REQUIREMENTF_PREFERENCES_ONLY 0x80000000

typedef struct KS_FRAMING_RANGE {
    ULONG MinFrameSize;
    ULONG MaxFrameSize;
    ULONG Stepping;
} KS_FRAMING_RANGE, *PKS_FRAMING_RANGE;

typedef struct KS_FRAMING_RANGE_WEIGHTED {
    KS_FRAMING_RANGE Range;
    ULONG InPlaceWeight;
    ULONG NotInPlaceWeight;
} KS_FRAMING_RANGE_WEIGHTED, *PKS_FRAMING_RANGE_WEIGHTED;

typedef struct KS_COMPRESSION {
    ULONG RatioNumerator;
    ULONG RatioDenominator;
    ULONG RatioConstantMargin;
} KS_COMPRESSION, *PKS_COMPRESSION;

typedef struct KS_FRAMING_ITEM {
    GUID MemoryType;
    GUID BusType;
    ULONG MemoryFlags;
    ULONG BusFlags;
    ULONG Flags;
    ULONG Frames;
    // FileAlignment and FramePitch share 4 bytes. The GUIDs, four ULONGs, this slot and the weight
    // give 56 bytes, and the two ranges of 12 and 20 bytes bring the item to 88.
    union {
        ULONG FileAlignment;
        LONG FramePitch;
    };
    ULONG MemoryTypeWeight;
    KS_FRAMING_RANGE PhysicalRange;
    KS_FRAMING_RANGE_WEIGHTED FramingRange;
} KS_FRAMING_ITEM, *PKS_FRAMING_ITEM;
static_assert(sizeof(KS_FRAMING_ITEM) == 88);

typedef struct KSALLOCATOR_FRAMING_EX {
    ULONG CountItems;
    ULONG PinFlags;
    KS_COMPRESSION OutputCompression;
    ULONG PinWeight;
    // The header takes 24 bytes before the item array. A block with CountItems items takes 24 + 88
    // * CountItems bytes, which is 112 for one item.
    KS_FRAMING_ITEM FramingItem[1];
} KSALLOCATOR_FRAMING_EX, *PKSALLOCATOR_FRAMING_EX;
static_assert(sizeof(KSALLOCATOR_FRAMING_EX) == 112);
static_assert(offsetof(KSALLOCATOR_FRAMING_EX, FramingItem) == 24);

// ---------------------------------------------------------------------------
// Pins: connection requests, instances, states.
typedef enum KSPIN_DATAFLOW : ULONG {
    KSPIN_DATAFLOW_IN = 1,
    KSPIN_DATAFLOW_OUT = 2,
} KSPIN_DATAFLOW, *PKSPIN_DATAFLOW;

typedef enum KSPIN_COMMUNICATION : ULONG {
    KSPIN_COMMUNICATION_NONE = 0,
    KSPIN_COMMUNICATION_SINK = 1,
    KSPIN_COMMUNICATION_SOURCE = 2,
    KSPIN_COMMUNICATION_BOTH = 3,
    KSPIN_COMMUNICATION_BRIDGE = 4,
} KSPIN_COMMUNICATION, *PKSPIN_COMMUNICATION;

typedef enum KSSTATE : ULONG {
    // The states' values rise in the order STOP, ACQUIRE, PAUSE, RUN.
    KSSTATE_STOP = 0,
    KSSTATE_ACQUIRE = 1,
    KSSTATE_PAUSE = 2,
    KSSTATE_RUN = 3,
} KSSTATE, *PKSSTATE;
static_assert(sizeof(KSSTATE) == 4);

typedef struct KSPRIORITY {
    ULONG PriorityClass;
    ULONG PrioritySubClass;
} KSPRIORITY, *PKSPRIORITY;
#define KSPRIORITY_NORMAL 0x40000000

#define KSINTERFACE_STANDARD_STREAMING 0
#define KSMEDIUM_TYPE_ANYINSTANCE 0

// The pin-creation request: a connection followed by the data format.
typedef struct KSPIN_CONNECT {
    KSPIN_INTERFACE Interface;
    KSPIN_MEDIUM Medium;
    ULONG PinId;
    // HANDLE follows the build's pointer size, so this structure has no size assertion. It is 72
    // bytes with 8-byte pointers and 64 with 4-byte ones, and the data format starts at
    // sizeof(KSPIN_CONNECT).
    HANDLE PinToHandle;  // null: the pin connects to user mode
    KSPRIORITY Priority;
} KSPIN_CONNECT, *PKSPIN_CONNECT;

typedef struct KSPIN_CINSTANCES {
    ULONG PossibleCount;
    ULONG CurrentCount;
} KSPIN_CINSTANCES, *PKSPIN_CINSTANCES;
static_assert(sizeof(KSPIN_CINSTANCES) == 8);

// ---------------------------------------------------------------------------
// Stream headers: one per frame of a read or write request.
typedef struct KSTIME {
    LONGLONG Time;
    ULONG Numerator;
    ULONG Denominator;
} KSTIME, *PKSTIME;
static_assert(sizeof(KSTIME) == 16);

// Each option is a separate bit ORed into KSSTREAM_HEADER::OptionsFlags. The value 0x20 is not
// defined here.
#define KSSTREAM_HEADER_OPTIONSF_SPLICEPOINT 0x00000001
#define KSSTREAM_HEADER_OPTIONSF_PREROLL 0x00000002
#define KSSTREAM_HEADER_OPTIONSF_DATADISCONTINUITY 0x00000004
#define KSSTREAM_HEADER_OPTIONSF_TYPECHANGED 0x00000008
#define KSSTREAM_HEADER_OPTIONSF_TIMEVALID 0x00000010
#define KSSTREAM_HEADER_OPTIONSF_TIMEDISCONTINUITY 0x00000040
#define KSSTREAM_HEADER_OPTIONSF_FLUSHONPAUSE 0x00000080
#define KSSTREAM_HEADER_OPTIONSF_DURATIONVALID 0x00000100
#define KSSTREAM_HEADER_OPTIONSF_ENDOFSTREAM 0x00000200

// Only the fields before Data are asserted, because Data's size follows the build. With 8-byte
// pointers OptionsFlags sits at 48 and the header is 56 bytes. With 4-byte pointers it sits at 44
// and the header is 48 bytes.
typedef struct KSSTREAM_HEADER {
    ULONG Size;  // bytes of this header, at least sizeof(KSSTREAM_HEADER)
    ULONG TypeSpecificFlags;
    KSTIME PresentationTime;
    LONGLONG Duration;
    ULONG FrameExtent;  // bytes of the buffer at Data
    ULONG DataUsed;
    PVOID Data;
    ULONG OptionsFlags;
#if UINTPTR_MAX > 0xFFFFFFFFu
    // On 64-bit builds, this field names the 4 bytes after OptionsFlags that would otherwise be
    // padding before the 8-byte boundary.
    ULONG Reserved;
#endif
} KSSTREAM_HEADER, *PKSSTREAM_HEADER;
static_assert(offsetof(KSSTREAM_HEADER, PresentationTime) == 8);
static_assert(offsetof(KSSTREAM_HEADER, Duration) == 24);
static_assert(offsetof(KSSTREAM_HEADER, FrameExtent) == 32);
