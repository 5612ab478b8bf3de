// The streaming interfaces: filters, pins, media types, samples, allocators,
// clocks, the filter graph, the filter mapper and the capture interfaces
// (stream configuration, video processing amplifier, camera control, video
// control, device enumeration, property sets). Methods are declared in their
// real order with their real signatures, so code written against this header
// builds against the system's own.
#pragma once

#include <windef.h>
#include <objbase.h>
#include <unknwn.h>
#include <objidl.h>

#include <platform/ks/wire.h>  // REFERENCE_TIME, KS_VIDEO_STREAM_CONFIG_CAPS

#include <vfwmsgs.h>

// Forward declarations let the interfaces below name each other before they are defined; IPin, for
// example, uses IEnumMediaTypes and IMediaFilter uses IReferenceClock.
struct IPin;
struct IBaseFilter;
struct IFilterGraph;
struct IEnumPins;
struct IEnumMediaTypes;
struct IEnumFilters;
struct IMediaSample;
struct IMemAllocator;
struct IReferenceClock;

// ---------------------------------------------------------------------------
// Types.

typedef struct _AMMediaType {
    // majortype and subtype name the kind of data; formattype says how the bytes at pbFormat are
    // laid out.
    GUID majortype;
    GUID subtype;
    // When bFixedSizeSamples is set, lSampleSize gives the size of every sample.
    BOOL bFixedSizeSamples;
    BOOL bTemporalCompression;
    ULONG lSampleSize;
    GUID formattype;
    IUnknown* pUnk;
    // pbFormat must point at exactly cbFormat bytes; freeing the type frees that block along with
    // it.
    ULONG cbFormat;
    BYTE* pbFormat;  // task memory, owned by the structure
} AM_MEDIA_TYPE;

// The numeric values are fixed and are passed as they are across module boundaries.
typedef enum _PinDirection { PINDIR_INPUT = 0, PINDIR_OUTPUT = 1 } PIN_DIRECTION;

// Names are held in fixed arrays of 128 WCHARs, terminator included, so longer names must be cut
// short when copied in.
#define MAX_PIN_NAME 128
#define MAX_FILTER_NAME 128

typedef struct _PinInfo {
    IBaseFilter* pFilter;  // referenced: the caller releases it
    PIN_DIRECTION dir;
    WCHAR achName[MAX_PIN_NAME];
} PIN_INFO;

typedef struct _FilterInfo {
    WCHAR achName[MAX_FILTER_NAME];
    IFilterGraph* pGraph;  // referenced when not null: the caller releases it
} FILTER_INFO;

typedef enum _FilterState { State_Stopped = 0, State_Paused = 1, State_Running = 2 } FILTER_STATE;

// The buffer count, the bytes in each buffer, the alignment of each buffer and the bytes reserved
// in front of each; for example, 4 buffers of 614400 bytes with an alignment of 1 and no prefix.
typedef struct _AllocatorProperties {
    LONG cBuffers;
    LONG cbBuffer;
    LONG cbAlign;
    LONG cbPrefix;
} ALLOCATOR_PROPERTIES;
// Four 4-byte LONGs, so the record keeps one layout wherever it is passed.
static_assert(sizeof(ALLOCATOR_PROPERTIES) == 16);

// Pointer-sized integers, so a handle fits unchanged in 64-bit builds.
typedef DWORD_PTR HSEMAPHORE;
typedef DWORD_PTR HEVENT;

// Sample property flags (AM_SAMPLE2_PROPERTIES::dwSampleFlags).
#define AM_SAMPLE_SPLICEPOINT        0x00000001
// The bits combine in dwSampleFlags; TIMEVALID and STOPVALID say whether tStart and tStop hold
// real values.
#define AM_SAMPLE_PREROLL            0x00000002
#define AM_SAMPLE_DATADISCONTINUITY  0x00000004
#define AM_SAMPLE_TYPECHANGED        0x00000008
#define AM_SAMPLE_TIMEVALID          0x00000010
#define AM_SAMPLE_TIMEDISCONTINUITY  0x00000040
#define AM_SAMPLE_FLUSH_ON_PAUSE     0x00000080
#define AM_SAMPLE_STOPVALID          0x00000100
#define AM_SAMPLE_ENDOFSTREAM        0x00000200

// The record that IMediaSample2::GetProperties and SetProperties move as raw bytes, with
// cbProperties saying how many bytes the caller's buffer holds.
typedef struct tagAM_SAMPLE2_PROPERTIES {
    DWORD cbData;
    DWORD dwTypeSpecificFlags;
    DWORD dwSampleFlags;
    LONG lActual;
    // Times are in 100-ns units and mean something only when the matching flag is set in
    // dwSampleFlags.
    REFERENCE_TIME tStart;
    REFERENCE_TIME tStop;
    DWORD dwStreamId;
    AM_MEDIA_TYPE* pMediaType;
    BYTE* pbBuffer;
    LONG cbBuffer;
} AM_SAMPLE2_PROPERTIES;

// IMemAllocator::GetBuffer flags.
#define AM_GBF_PREVFRAMESKIPPED 0x00000001
// GetBuffer flags; with AM_GBF_NOWAIT the allocator does not block when no buffer is free.
#define AM_GBF_NOTASYNCPOINT    0x00000002
#define AM_GBF_NOWAIT           0x00000004

// ---------------------------------------------------------------------------
// Filters and pins.

struct IPin : public IUnknown {
    // Called on the output pin, which in turn calls ReceiveConnection on pReceivePin; pmt may be
    // null or only partly specified, leaving the pins to agree on the rest.
    virtual HRESULT STDMETHODCALLTYPE Connect(IPin* pReceivePin, const AM_MEDIA_TYPE* pmt) = 0;
    virtual HRESULT STDMETHODCALLTYPE ReceiveConnection(IPin* pConnector, const AM_MEDIA_TYPE* pmt) = 0;
    virtual HRESULT STDMETHODCALLTYPE Disconnect() = 0;
    virtual HRESULT STDMETHODCALLTYPE ConnectedTo(IPin** pPin) = 0;
    // Fills a structure the caller provides; the format block placed in it belongs to the caller.
    virtual HRESULT STDMETHODCALLTYPE ConnectionMediaType(AM_MEDIA_TYPE* pmt) = 0;
    virtual HRESULT STDMETHODCALLTYPE QueryPinInfo(PIN_INFO* pInfo) = 0;
    virtual HRESULT STDMETHODCALLTYPE QueryDirection(PIN_DIRECTION* pPinDir) = 0;
    virtual HRESULT STDMETHODCALLTYPE QueryId(LPWSTR* Id) = 0;
    virtual HRESULT STDMETHODCALLTYPE QueryAccept(const AM_MEDIA_TYPE* pmt) = 0;
    virtual HRESULT STDMETHODCALLTYPE EnumMediaTypes(IEnumMediaTypes** ppEnum) = 0;
    // Reports which pins on the same filter this pin's data passes through.
    virtual HRESULT STDMETHODCALLTYPE QueryInternalConnections(IPin** apPin, ULONG* nPin) = 0;
    // These four calls travel downstream on input pins, in stream order with the samples.
    virtual HRESULT STDMETHODCALLTYPE EndOfStream() = 0;
    virtual HRESULT STDMETHODCALLTYPE BeginFlush() = 0;
    virtual HRESULT STDMETHODCALLTYPE EndFlush() = 0;
    virtual HRESULT STDMETHODCALLTYPE NewSegment(REFERENCE_TIME tStart, REFERENCE_TIME tStop, double dRate) = 0;
};

struct IEnumPins : public IUnknown {
    // Standard COM enumeration: up to cPins pins are returned, each with a reference the caller
    // releases, and S_FALSE means fewer were fetched than asked.
    virtual HRESULT STDMETHODCALLTYPE Next(ULONG cPins, IPin** ppPins, ULONG* pcFetched) = 0;
    virtual HRESULT STDMETHODCALLTYPE Skip(ULONG cPins) = 0;
    virtual HRESULT STDMETHODCALLTYPE Reset() = 0;
    virtual HRESULT STDMETHODCALLTYPE Clone(IEnumPins** ppEnum) = 0;
};

// Each type handed out is a task-memory block with its own task-memory
// format block; the caller frees both (DeleteMediaType).
struct IEnumMediaTypes : public IUnknown {
    // Follows the same rules as IEnumPins::Next, but hands out allocated types (see above) instead
    // of references.
    virtual HRESULT STDMETHODCALLTYPE Next(ULONG cMediaTypes, AM_MEDIA_TYPE** ppMediaTypes, ULONG* pcFetched) = 0;
    virtual HRESULT STDMETHODCALLTYPE Skip(ULONG cMediaTypes) = 0;
    virtual HRESULT STDMETHODCALLTYPE Reset() = 0;
    virtual HRESULT STDMETHODCALLTYPE Clone(IEnumMediaTypes** ppEnum) = 0;
};

struct IFilterGraph : public IUnknown {
    // The graph tells the filter its name and graph through IBaseFilter::JoinFilterGraph.
    virtual HRESULT STDMETHODCALLTYPE AddFilter(IBaseFilter* pFilter, LPCWSTR pName) = 0;
    virtual HRESULT STDMETHODCALLTYPE RemoveFilter(IBaseFilter* pFilter) = 0;
    virtual HRESULT STDMETHODCALLTYPE EnumFilters(IEnumFilters** ppEnum) = 0;
    virtual HRESULT STDMETHODCALLTYPE FindFilterByName(LPCWSTR pName, IBaseFilter** ppFilter) = 0;
    // Connects the two pins with no filters put between them; pmt may be null.
    virtual HRESULT STDMETHODCALLTYPE ConnectDirect(IPin* ppinOut, IPin* ppinIn, const AM_MEDIA_TYPE* pmt) = 0;
    virtual HRESULT STDMETHODCALLTYPE Reconnect(IPin* ppin) = 0;
    virtual HRESULT STDMETHODCALLTYPE Disconnect(IPin* ppin) = 0;
    virtual HRESULT STDMETHODCALLTYPE SetDefaultSyncSource() = 0;
};

struct IEnumFilters : public IUnknown {
    virtual HRESULT STDMETHODCALLTYPE Next(ULONG cFilters, IBaseFilter** ppFilter, ULONG* pcFetched) = 0;
    virtual HRESULT STDMETHODCALLTYPE Skip(ULONG cFilters) = 0;
    virtual HRESULT STDMETHODCALLTYPE Reset() = 0;
    virtual HRESULT STDMETHODCALLTYPE Clone(IEnumFilters** ppEnum) = 0;
};

// Deriving from IPersist puts GetClassID right after the IUnknown methods, so Stop sits in the
// fifth slot.
struct IMediaFilter : public IPersist {
    virtual HRESULT STDMETHODCALLTYPE Stop() = 0;
    virtual HRESULT STDMETHODCALLTYPE Pause() = 0;
    // tStart is the reference-clock time that stands for stream time zero.
    virtual HRESULT STDMETHODCALLTYPE Run(REFERENCE_TIME tStart) = 0;
    // The timeout bounds how long to wait for a state change still in progress.
    virtual HRESULT STDMETHODCALLTYPE GetState(DWORD dwMilliSecsTimeout, FILTER_STATE* State) = 0;
    virtual HRESULT STDMETHODCALLTYPE SetSyncSource(IReferenceClock* pClock) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetSyncSource(IReferenceClock** pClock) = 0;
};

struct IBaseFilter : public IMediaFilter {
    virtual HRESULT STDMETHODCALLTYPE EnumPins(IEnumPins** ppEnum) = 0;
    virtual HRESULT STDMETHODCALLTYPE FindPin(LPCWSTR Id, IPin** ppPin) = 0;
    virtual HRESULT STDMETHODCALLTYPE QueryFilterInfo(FILTER_INFO* pInfo) = 0;
    // A null pGraph means the filter is leaving its graph.
    virtual HRESULT STDMETHODCALLTYPE JoinFilterGraph(IFilterGraph* pGraph, LPCWSTR pName) = 0;
    virtual HRESULT STDMETHODCALLTYPE QueryVendorInfo(LPWSTR* pVendorInfo) = 0;
};

// Times are 100-ns units. Advise handles are left to the clock's owner; the
// runtime's system clock answers GetTime only.
struct IReferenceClock : public IUnknown {
    virtual HRESULT STDMETHODCALLTYPE GetTime(REFERENCE_TIME* pTime) = 0;
    // The event is signalled when the clock reaches baseTime plus streamTime, and the cookie
    // cancels the request through Unadvise.
    virtual HRESULT STDMETHODCALLTYPE AdviseTime(REFERENCE_TIME baseTime, REFERENCE_TIME streamTime, HEVENT hEvent,
                                                 DWORD_PTR* pdwAdviseCookie) = 0;
    // The semaphore is released once every periodTime, starting from startTime.
    virtual HRESULT STDMETHODCALLTYPE AdvisePeriodic(REFERENCE_TIME startTime, REFERENCE_TIME periodTime,
                                                     HSEMAPHORE hSemaphore, DWORD_PTR* pdwAdviseCookie) = 0;
    virtual HRESULT STDMETHODCALLTYPE Unadvise(DWORD_PTR dwAdviseCookie) = 0;
};

// ---------------------------------------------------------------------------
// Samples and allocators.

struct IMediaSample : public IUnknown {
    // GetPointer gives the buffer, GetSize its capacity, and GetActualDataLength the bytes filled
    // so far, which must not exceed the capacity.
    virtual HRESULT STDMETHODCALLTYPE GetPointer(BYTE** ppBuffer) = 0;
    virtual LONG STDMETHODCALLTYPE GetSize() = 0;
    virtual HRESULT STDMETHODCALLTYPE GetTime(REFERENCE_TIME* pTimeStart, REFERENCE_TIME* pTimeEnd) = 0;
    // Times are in 100-ns stream time; a null pointer clears the time.
    virtual HRESULT STDMETHODCALLTYPE SetTime(REFERENCE_TIME* pTimeStart, REFERENCE_TIME* pTimeEnd) = 0;
    virtual HRESULT STDMETHODCALLTYPE IsSyncPoint() = 0;
    virtual HRESULT STDMETHODCALLTYPE SetSyncPoint(BOOL bIsSyncPoint) = 0;
    virtual HRESULT STDMETHODCALLTYPE IsPreroll() = 0;
    virtual HRESULT STDMETHODCALLTYPE SetPreroll(BOOL bIsPreroll) = 0;
    virtual LONG STDMETHODCALLTYPE GetActualDataLength() = 0;
    virtual HRESULT STDMETHODCALLTYPE SetActualDataLength(LONG length) = 0;
    // A type handed out is the caller's to free (DeleteMediaType); S_FALSE
    // and a null type when the sample carries none.
    virtual HRESULT STDMETHODCALLTYPE GetMediaType(AM_MEDIA_TYPE** ppMediaType) = 0;
    virtual HRESULT STDMETHODCALLTYPE SetMediaType(AM_MEDIA_TYPE* pMediaType) = 0;
    virtual HRESULT STDMETHODCALLTYPE IsDiscontinuity() = 0;
    virtual HRESULT STDMETHODCALLTYPE SetDiscontinuity(BOOL bDiscontinuity) = 0;
    // Media times are separate from the stream times of GetTime and SetTime.
    virtual HRESULT STDMETHODCALLTYPE GetMediaTime(LONGLONG* pTimeStart, LONGLONG* pTimeEnd) = 0;
    virtual HRESULT STDMETHODCALLTYPE SetMediaTime(LONGLONG* pTimeStart, LONGLONG* pTimeEnd) = 0;
};

struct IMediaSample2 : public IMediaSample {
    virtual HRESULT STDMETHODCALLTYPE GetProperties(DWORD cbProperties, BYTE* pbProperties) = 0;
    virtual HRESULT STDMETHODCALLTYPE SetProperties(DWORD cbProperties, const BYTE* pbProperties) = 0;
};

struct IMemAllocator : public IUnknown {
    // pActual receives what the allocator actually granted, which may differ from pRequest, so
    // callers must read it back.
    virtual HRESULT STDMETHODCALLTYPE SetProperties(ALLOCATOR_PROPERTIES* pRequest, ALLOCATOR_PROPERTIES* pActual) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetProperties(ALLOCATOR_PROPERTIES* pProps) = 0;
    // GetBuffer works only between Commit and Decommit.
    virtual HRESULT STDMETHODCALLTYPE Commit() = 0;
    virtual HRESULT STDMETHODCALLTYPE Decommit() = 0;
    // Blocks until a buffer is free unless dwFlags holds AM_GBF_NOWAIT; the time pointers may be
    // null.
    virtual HRESULT STDMETHODCALLTYPE GetBuffer(IMediaSample** ppBuffer, REFERENCE_TIME* pStartTime,
                                                REFERENCE_TIME* pEndTime, DWORD dwFlags) = 0;
    virtual HRESULT STDMETHODCALLTYPE ReleaseBuffer(IMediaSample* pBuffer) = 0;
};

// An upstream pin asks GetAllocator, settles on an allocator, tells this pin through
// NotifyAllocator, and then passes each filled sample to Receive.
struct IMemInputPin : public IUnknown {
    virtual HRESULT STDMETHODCALLTYPE GetAllocator(IMemAllocator** ppAllocator) = 0;
    virtual HRESULT STDMETHODCALLTYPE NotifyAllocator(IMemAllocator* pAllocator, BOOL bReadOnly) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetAllocatorRequirements(ALLOCATOR_PROPERTIES* pProps) = 0;
    virtual HRESULT STDMETHODCALLTYPE Receive(IMediaSample* pSample) = 0;
    // nSamplesProcessed reports how many of the nSamples were taken before any failure.
    virtual HRESULT STDMETHODCALLTYPE ReceiveMultiple(IMediaSample** pSamples, LONG nSamples,
                                                      LONG* nSamplesProcessed) = 0;
    // S_OK when Receive may block the calling thread.
    virtual HRESULT STDMETHODCALLTYPE ReceiveCanBlock() = 0;
};

// ---------------------------------------------------------------------------
// The filter graph manager.

struct IGraphBuilder : public IFilterGraph {
    // Unlike ConnectDirect, Connect may add intermediate filters to make the connection work.
    virtual HRESULT STDMETHODCALLTYPE Connect(IPin* ppinOut, IPin* ppinIn) = 0;
    virtual HRESULT STDMETHODCALLTYPE Render(IPin* ppinOut) = 0;
    virtual HRESULT STDMETHODCALLTYPE RenderFile(LPCWSTR lpcwstrFile, LPCWSTR lpcwstrPlayList) = 0;
    virtual HRESULT STDMETHODCALLTYPE AddSourceFilter(LPCWSTR lpcwstrFileName, LPCWSTR lpcwstrFilterName,
                                                      IBaseFilter** ppFilter) = 0;
    virtual HRESULT STDMETHODCALLTYPE SetLogFile(DWORD_PTR hFile) = 0;
    virtual HRESULT STDMETHODCALLTYPE Abort() = 0;
    virtual HRESULT STDMETHODCALLTYPE ShouldOperationContinue() = 0;
};

struct IFilterGraph2 : public IGraphBuilder {
    virtual HRESULT STDMETHODCALLTYPE AddSourceFilterForMoniker(IMoniker* pMoniker, IBindCtx* pCtx,
                                                                LPCWSTR lpcwstrFilterName,
                                                                IBaseFilter** ppFilter) = 0;
    virtual HRESULT STDMETHODCALLTYPE ReconnectEx(IPin* ppin, const AM_MEDIA_TYPE* pmt) = 0;
    // dwFlags takes AM_RENDEREX_RENDERTOEXISTINGRENDERERS, which limits rendering to renderers
    // already in the graph.
    virtual HRESULT STDMETHODCALLTYPE RenderEx(IPin* pPinOut, DWORD dwFlags, DWORD* pvContext) = 0;
};

#define AM_RENDEREX_RENDERTOEXISTINGRENDERERS 0x01

// Filters tell the graph about events (EC_*) through the graph's sink.
struct IMediaEventSink : public IUnknown {
    // EventCode is an EC_ value; what the two parameters mean depends on it.
    virtual HRESULT STDMETHODCALLTYPE Notify(LONG EventCode, LONG_PTR EventParam1, LONG_PTR EventParam2) = 0;
};

// A filter that renders a stream without an output pin of its own says so.
struct IAMFilterMiscFlags : public IUnknown {
    // Returns a combination of the AM_FILTER_MISC_FLAGS bits below.
    virtual ULONG STDMETHODCALLTYPE GetMiscFlags() = 0;
};
#define AM_FILTER_MISC_FLAGS_IS_RENDERER 0x00000001
#define AM_FILTER_MISC_FLAGS_IS_SOURCE   0x00000002

struct IAMovieSetup : public IUnknown {
    virtual HRESULT STDMETHODCALLTYPE Register() = 0;
    virtual HRESULT STDMETHODCALLTYPE Unregister() = 0;
};

// ---------------------------------------------------------------------------
// The filter mapper: filters registered with their merit, pins and types.

#define MERIT_PREFERRED     0x800000
#define MERIT_NORMAL        0x600000
#define MERIT_UNLIKELY      0x400000
#define MERIT_DO_NOT_USE    0x200000
#define MERIT_SW_COMPRESSOR 0x100000
// The hardware compressor merit is 0x50 above the software one, so it is listed ahead of it.
#define MERIT_HW_COMPRESSOR 0x100050

// The pointers are only borrowed: the GUIDs they point at must outlive every use of the record.
typedef struct {
    const CLSID* clsMajorType;
    const CLSID* clsMinorType;
} REGPINTYPES;

// The version 1 pin description, with one BOOL for each property that REGFILTERPINS2 packs into
// dwFlags.
typedef struct {
    LPWSTR strName;
    BOOL bRendered;
    BOOL bOutput;
    BOOL bZero;
    BOOL bMany;
    const CLSID* clsConnectsToFilter;
    const WCHAR* strConnectsToPin;
    UINT nMediaTypes;
    const REGPINTYPES* lpMediaType;
} REGFILTERPINS;

typedef struct {
    CLSID clsMedium;
    DWORD dw1;
    DWORD dw2;
} REGPINMEDIUM;

// Bits of REGFILTERPINS2::dwFlags: zero instances allowed, rendered, many instances allowed,
// output pin.
#define REG_PINFLAG_B_ZERO     0x1
#define REG_PINFLAG_B_RENDERER 0x2
#define REG_PINFLAG_B_MANY     0x4
#define REG_PINFLAG_B_OUTPUT   0x8

typedef struct {
    DWORD dwFlags;
    // The number of instances of the pin.
    UINT cInstances;
    UINT nMediaTypes;
    const REGPINTYPES* lpMediaType;
    // lpMedium must point at nMediums records; the same holds for lpMediaType and nMediaTypes.
    UINT nMediums;
    const REGPINMEDIUM* lpMedium;
    const CLSID* clsPinCategory;
} REGFILTERPINS2;

// dwVersion 1 uses rgPins (REGFILTERPINS), 2 uses rgPins2 (REGFILTERPINS2).
typedef struct {
    // dwVersion decides which half of the union is valid: version 1 reads cPins and rgPins,
    // version 2 reads cPins2 and rgPins2.
    DWORD dwVersion;
    DWORD dwMerit;
    // The two structs overlap, so cPins and cPins2 share storage; writing one version's fields
    // overwrites the other's.
    union {
        struct {
            ULONG cPins;
            const REGFILTERPINS* rgPins;
        };
        struct {
            ULONG cPins2;
            const REGFILTERPINS2* rgPins2;
        };
    };
} REGFILTER2;

struct IFilterMapper2 : public IUnknown {
    // The merit and description belong to the category as a whole.
    virtual HRESULT STDMETHODCALLTYPE CreateCategory(REFCLSID clsidCategory, DWORD dwCategoryMerit,
                                                     LPCWSTR Description) = 0;
    virtual HRESULT STDMETHODCALLTYPE UnregisterFilter(const CLSID* pclsidCategory, LPCOLESTR szInstance,
                                                       REFCLSID Filter) = 0;
    // ppMoniker may receive the moniker of the new registration; pclsidCategory and szInstance
    // choose where it is recorded.
    virtual HRESULT STDMETHODCALLTYPE RegisterFilter(REFCLSID clsidFilter, LPCWSTR Name, IMoniker** ppMoniker,
                                                     const CLSID* pclsidCategory, LPCOLESTR szInstance,
                                                     const REGFILTER2* prf2) = 0;
    // Monikers of the matching filters, highest merit first; each binds to
    // the filter (BindToObject) and to a property bag with "FriendlyName"
    // and "CLSID" (BindToStorage).
    virtual HRESULT STDMETHODCALLTYPE EnumMatchingFilters(IEnumMoniker** ppEnum, DWORD dwFlags, BOOL bExactMatch,
                                                          DWORD dwMerit, BOOL bInputNeeded, DWORD cInputTypes,
                                                          const GUID* pInputTypes, const REGPINMEDIUM* pMedIn,
                                                          const CLSID* pPinCategoryIn, BOOL bRender,
                                                          BOOL bOutputNeeded, DWORD cOutputTypes,
                                                          const GUID* pOutputTypes, const REGPINMEDIUM* pMedOut,
                                                          const CLSID* pPinCategoryOut) = 0;
};

// ---------------------------------------------------------------------------
// Device enumeration and the capture interfaces.

struct ICreateDevEnum : public IUnknown {
    // S_FALSE and a null enumerator when the category holds nothing.
    virtual HRESULT STDMETHODCALLTYPE CreateClassEnumerator(REFCLSID clsidDeviceClass, IEnumMoniker** ppEnumMoniker,
                                                            DWORD dwFlags) = 0;
};
// Flags for CreateClassEnumerator's dwFlags.
#define CDEF_CLASS_DEFAULT      0x0001
#define CDEF_BYPASS_CLASS_MANAGER 0x0002
#define CDEF_DEVMON_FILTER      0x0010

// The capability record is the Kernel Streaming layout itself, so GetStreamCaps can hand out
// driver data unchanged.
typedef KS_VIDEO_STREAM_CONFIG_CAPS VIDEO_STREAM_CONFIG_CAPS;

struct IAMStreamConfig : public IUnknown {
    virtual HRESULT STDMETHODCALLTYPE SetFormat(AM_MEDIA_TYPE* pmt) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetFormat(AM_MEDIA_TYPE** ppmt) = 0;
    // piCount is the number of capability indexes, and piSize is the size of the record that
    // GetStreamCaps writes to pSCC.
    virtual HRESULT STDMETHODCALLTYPE GetNumberOfCapabilities(int* piCount, int* piSize) = 0;
    // iIndex runs from 0 to piCount minus 1; the caller frees the type handed out and provides
    // pSCC with at least piSize bytes.
    virtual HRESULT STDMETHODCALLTYPE GetStreamCaps(int iIndex, AM_MEDIA_TYPE** ppmt, BYTE* pSCC) = 0;
};

typedef enum tagVideoProcAmpProperty {
    // The property numbers are passed as the LONG Property argument of the methods below.
    VideoProcAmp_Brightness = 0,
    VideoProcAmp_Contrast = 1,
    VideoProcAmp_Hue = 2,
    VideoProcAmp_Saturation = 3,
    VideoProcAmp_Sharpness = 4,
    VideoProcAmp_Gamma = 5,
    VideoProcAmp_ColorEnable = 6,
    VideoProcAmp_WhiteBalance = 7,
    VideoProcAmp_BacklightCompensation = 8,
    VideoProcAmp_Gain = 9
} VideoProcAmpProperty;

typedef enum tagVideoProcAmpFlags {
    // Auto and manual are separate bits, so GetRange's pCapsFlags can report both.
    VideoProcAmp_Flags_Auto = 0x0001,
    VideoProcAmp_Flags_Manual = 0x0002
} VideoProcAmpFlags;

struct IAMVideoProcAmp : public IUnknown {
    // Set takes values from pMin to pMax in steps of pSteppingDelta.
    virtual HRESULT STDMETHODCALLTYPE GetRange(LONG Property, LONG* pMin, LONG* pMax, LONG* pSteppingDelta,
                                               LONG* pDefault, LONG* pCapsFlags) = 0;
    // Flags picks automatic or manual control; lValue is used for manual control.
    virtual HRESULT STDMETHODCALLTYPE Set(LONG Property, LONG lValue, LONG Flags) = 0;
    virtual HRESULT STDMETHODCALLTYPE Get(LONG Property, LONG* lValue, LONG* Flags) = 0;
};

typedef enum tagCameraControlProperty {
    // The property numbers are passed as the LONG Property argument of IAMCameraControl.
    CameraControl_Pan = 0,
    CameraControl_Tilt = 1,
    CameraControl_Roll = 2,
    CameraControl_Zoom = 3,
    CameraControl_Exposure = 4,
    CameraControl_Iris = 5,
    CameraControl_Focus = 6
} CameraControlProperty;

typedef enum tagCameraControlFlags {
    CameraControl_Flags_Auto = 0x0001,
    CameraControl_Flags_Manual = 0x0002
} CameraControlFlags;

struct IAMCameraControl : public IUnknown {
    virtual HRESULT STDMETHODCALLTYPE GetRange(LONG Property, LONG* pMin, LONG* pMax, LONG* pSteppingDelta,
                                               LONG* pDefault, LONG* pCapsFlags) = 0;
    virtual HRESULT STDMETHODCALLTYPE Set(LONG Property, LONG lValue, LONG Flags) = 0;
    virtual HRESULT STDMETHODCALLTYPE Get(LONG Property, LONG* lValue, LONG* Flags) = 0;
};

typedef enum tagVideoControlFlags {
    // Single bits, so a mode can combine several of them.
    VideoControlFlag_FlipHorizontal = 0x0001,
    VideoControlFlag_FlipVertical = 0x0002,
    VideoControlFlag_ExternalTriggerEnable = 0x0004,
    VideoControlFlag_Trigger = 0x0008
} VideoControlFlags;

struct IAMVideoControl : public IUnknown {
    // Reports which VideoControlFlags bits the pin supports; SetMode takes a combination of those
    // bits.
    virtual HRESULT STDMETHODCALLTYPE GetCaps(IPin* pPin, LONG* pCapsFlags) = 0;
    virtual HRESULT STDMETHODCALLTYPE SetMode(IPin* pPin, LONG Mode) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetMode(IPin* pPin, LONG* Mode) = 0;
    // Frame rates are given as the time per frame in 100-ns units.
    virtual HRESULT STDMETHODCALLTYPE GetCurrentActualFrameRate(IPin* pPin, LONGLONG* ActualFrameRate) = 0;
    // iIndex is a stream capability index and Dimensions a frame size within it.
    virtual HRESULT STDMETHODCALLTYPE GetMaxAvailableFrameRate(IPin* pPin, LONG iIndex, SIZE Dimensions,
                                                               LONGLONG* MaxAvailableFrameRate) = 0;
    // *FrameRates is task memory that the caller frees.
    virtual HRESULT STDMETHODCALLTYPE GetFrameRateList(IPin* pPin, LONG iIndex, SIZE Dimensions, LONG* ListSize,
                                                       LONGLONG** FrameRates) = 0;
};

struct IKsPropertySet : public IUnknown {
    // Instance data, if any, goes in pInstanceData; pcbReturned receives the bytes actually
    // written to pPropData.
    virtual HRESULT STDMETHODCALLTYPE Set(REFGUID guidPropSet, DWORD dwPropID, LPVOID pInstanceData,
                                          DWORD cbInstanceData, LPVOID pPropData, DWORD cbPropData) = 0;
    virtual HRESULT STDMETHODCALLTYPE Get(REFGUID guidPropSet, DWORD dwPropID, LPVOID pInstanceData,
                                          DWORD cbInstanceData, LPVOID pPropData, DWORD cbPropData,
                                          DWORD* pcbReturned) = 0;
    // pTypeSupport receives KSPROPERTY_SUPPORT_GET and/or KSPROPERTY_SUPPORT_SET.
    virtual HRESULT STDMETHODCALLTYPE QuerySupported(REFGUID guidPropSet, DWORD dwPropID, DWORD* pTypeSupport) = 0;
};
#define KSPROPERTY_SUPPORT_GET 1
#define KSPROPERTY_SUPPORT_SET 2

// ---------------------------------------------------------------------------
// Interface ids.
SV_DEFINE_GUID(IID_IPin, 0x56a86891, 0x0ad4, 0x11ce, 0xb0, 0x3a, 0x00, 0x20, 0xaf, 0x0b, 0xa7, 0x70);
// QueryInterface identifies each interface by these values, so each must equal the system's for
// the interface it names.
SV_DEFINE_GUID(IID_IEnumPins, 0x56a86892, 0x0ad4, 0x11ce, 0xb0, 0x3a, 0x00, 0x20, 0xaf, 0x0b, 0xa7, 0x70);
SV_DEFINE_GUID(IID_IEnumFilters, 0x56a86893, 0x0ad4, 0x11ce, 0xb0, 0x3a, 0x00, 0x20, 0xaf, 0x0b, 0xa7, 0x70);
SV_DEFINE_GUID(IID_IBaseFilter, 0x56a86895, 0x0ad4, 0x11ce, 0xb0, 0x3a, 0x00, 0x20, 0xaf, 0x0b, 0xa7, 0x70);
SV_DEFINE_GUID(IID_IReferenceClock, 0x56a86897, 0x0ad4, 0x11ce, 0xb0, 0x3a, 0x00, 0x20, 0xaf, 0x0b, 0xa7, 0x70);
SV_DEFINE_GUID(IID_IMediaFilter, 0x56a86899, 0x0ad4, 0x11ce, 0xb0, 0x3a, 0x00, 0x20, 0xaf, 0x0b, 0xa7, 0x70);
SV_DEFINE_GUID(IID_IMediaSample, 0x56a8689a, 0x0ad4, 0x11ce, 0xb0, 0x3a, 0x00, 0x20, 0xaf, 0x0b, 0xa7, 0x70);
SV_DEFINE_GUID(IID_IMemAllocator, 0x56a8689c, 0x0ad4, 0x11ce, 0xb0, 0x3a, 0x00, 0x20, 0xaf, 0x0b, 0xa7, 0x70);
SV_DEFINE_GUID(IID_IMemInputPin, 0x56a8689d, 0x0ad4, 0x11ce, 0xb0, 0x3a, 0x00, 0x20, 0xaf, 0x0b, 0xa7, 0x70);
SV_DEFINE_GUID(IID_IFilterGraph, 0x56a8689f, 0x0ad4, 0x11ce, 0xb0, 0x3a, 0x00, 0x20, 0xaf, 0x0b, 0xa7, 0x70);
SV_DEFINE_GUID(IID_IMediaEventSink, 0x56a868a2, 0x0ad4, 0x11ce, 0xb0, 0x3a, 0x00, 0x20, 0xaf, 0x0b, 0xa7, 0x70);
SV_DEFINE_GUID(IID_IGraphBuilder, 0x56a868a9, 0x0ad4, 0x11ce, 0xb0, 0x3a, 0x00, 0x20, 0xaf, 0x0b, 0xa7, 0x70);
// The media type enumerator, sample extension, graph extension and mapper carry ids from other
// families, not the shared suffix of the ids above.
SV_DEFINE_GUID(IID_IEnumMediaTypes, 0x89c31040, 0x846b, 0x11ce, 0x97, 0xd3, 0x00, 0xaa, 0x00, 0x55, 0x59, 0x5a);
SV_DEFINE_GUID(IID_IMediaSample2, 0x36b73884, 0xc2c8, 0x11cf, 0x8b, 0x46, 0x00, 0x80, 0x5f, 0x6c, 0xef, 0x60);
SV_DEFINE_GUID(IID_IFilterGraph2, 0x36b73882, 0xc2c8, 0x11cf, 0x8b, 0x46, 0x00, 0x80, 0x5f, 0x6c, 0xef, 0x60);
SV_DEFINE_GUID(IID_IFilterMapper2, 0xb79bb0b0, 0x33c1, 0x11d1, 0xab, 0xe1, 0x00, 0xa0, 0xc9, 0x05, 0xf3, 0x75);
SV_DEFINE_GUID(IID_IAMFilterMiscFlags, 0x2dd74950, 0xa890, 0x11d1, 0xab, 0xe8, 0x00, 0xa0, 0xc9, 0x05, 0xf3, 0x75);
SV_DEFINE_GUID(IID_IAMovieSetup, 0xa3d8cec0, 0x7e5a, 0x11cf, 0xbb, 0xc5, 0x00, 0x80, 0x5f, 0x6c, 0xef, 0x20);
SV_DEFINE_GUID(IID_ICreateDevEnum, 0x29840822, 0x5b84, 0x11d0, 0xbd, 0x3b, 0x00, 0xa0, 0xc9, 0x11, 0xce, 0x86);
SV_DEFINE_GUID(IID_IAMStreamConfig, 0xc6e13340, 0x30ac, 0x11d0, 0xa1, 0x8c, 0x00, 0xa0, 0xc9, 0x11, 0x89, 0x56);
SV_DEFINE_GUID(IID_IAMVideoProcAmp, 0xc6e13360, 0x30ac, 0x11d0, 0xa1, 0x8c, 0x00, 0xa0, 0xc9, 0x11, 0x89, 0x56);
SV_DEFINE_GUID(IID_IAMCameraControl, 0xc6e13370, 0x30ac, 0x11d0, 0xa1, 0x8c, 0x00, 0xa0, 0xc9, 0x11, 0x89, 0x56);
SV_DEFINE_GUID(IID_IAMVideoControl, 0x6a2e0670, 0x28e4, 0x11d0, 0xa1, 0x8c, 0x00, 0xa0, 0xc9, 0x11, 0x89, 0x56);
SV_DEFINE_GUID(IID_IKsPropertySet, 0x31efac30, 0x515c, 0x11d0, 0xa9, 0xaa, 0x00, 0xaa, 0x00, 0x61, 0xbe, 0x93);
