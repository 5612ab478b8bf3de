// The capture filter: creation over a device, interfaces, extension
// objects, property pages and state changes (see capture_filter.h).
#include "camera_controls.h"
#include "filter_internal.h"
#include "status.h"

#include <platform/ksproxy/registration.h>

#include <ksmedia.h>

#include <cstring>

namespace svproxy {
namespace {

// {17CCA71B-ECD7-11D0-B908-00A0C9223196}: the proxy's own class id.
const CLSID CLSID_Proxy = {0x17CCA71B, 0xECD7, 0x11D0, {0xB9, 0x08, 0x00, 0xA0, 0xC9, 0x22, 0x31, 0x96}};

// The pin's name: its category's, as the user sees it in a graph.
const WCHAR* PinName(const GUID& category) {
    // Categories other than capture, preview and still all get the name Output, so two such pins
    // share that name.
    if (IsEqualGUID(category, PIN_CATEGORY_CAPTURE)) return TEXT("Capture");
    if (IsEqualGUID(category, PIN_CATEGORY_PREVIEW)) return TEXT("Preview");
    if (IsEqualGUID(category, PIN_CATEGORY_STILL)) return TEXT("Still");
    return TEXT("Output");
}

// StringFromGUID2 writes the braced form, so a set maps to the MediaInterfaces key followed by
// \{set}.
std::u16string KeyOfSet(const GUID& set) {
    WCHAR text[40] = {};
    (void)StringFromGUID2(set, text, 40);  // 40 characters always hold a GUID
    return std::u16string(SV_KSPROXY_MEDIA_INTERFACES) + u"\\" + text;
}

// Only existence counts. The key is opened for reading and closed at once, and any open failure,
// access denial included, reads as absent.
bool KeyExists(const std::u16string& path) {
    HKEY key = NULL;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
    RegCloseKey(key);
    return true;
}

}  // namespace

// ppv receives the riid interface of a new filter over the device's stack, or NULL on any failure.
HRESULT CreateCaptureFilter(const DeviceRecord& device, REFIID riid, void** ppv) {
    return CKsCaptureFilter::Create(device, riid, ppv);
}

// Both value interfaces are the same template, told apart only by the property set each one
// carries. m_lock is the base filter's lock and also guards the state changes below.
CKsCaptureFilter::CKsCaptureFilter(const DeviceRecord& device, std::unique_ptr<KsFilter> ks)
    : CBaseFilter(NAME("Kernel Streaming capture filter"), NULL, &m_lock, CLSID_Proxy),
      m_device(device),
      m_ks(std::move(ks)),
      m_procAmp(this, PROPSETID_VIDCAP_VIDEOPROCAMP),
      m_cameraControl(this, PROPSETID_VIDCAP_CAMERACONTROL) {}

HRESULT CKsCaptureFilter::Create(const DeviceRecord& device, REFIID riid, void** ppv) {
    if (!ppv) return E_POINTER;
    *ppv = NULL;
    std::unique_ptr<KsFilter> ks;
    // The KS filter is opened before any COM object exists, so a device that cannot be opened
    // costs no allocation; its status is mapped to an HRESULT.
    NTSTATUS status = KsFilter::Open(device.device, &ks);
    if (!NT_SUCCESS(status)) return HResultFromStatus(status);
    CKsCaptureFilter* filter = new (std::nothrow) CKsCaptureFilter(device, std::move(ks));
    if (!filter) return E_OUTOFMEMORY;
    // The creation reference keeps the filter alive while the extension
    // objects' creators take and drop references on it.
    filter->NonDelegatingAddRef();
    HRESULT hr = filter->Initialise();
    if (SUCCEEDED(hr)) hr = filter->NonDelegatingQueryInterface(riid, ppv);
    // Drops the creation reference. If Initialise or the interface query failed, nothing else
    // holds the filter and this release destroys it; otherwise the reference taken for ppv keeps
    // it alive.
    filter->NonDelegatingRelease();
    return hr;
}

HRESULT CKsCaptureFilter::Initialise() {
    std::vector<KsPinDescription> pins;
    NTSTATUS status = m_ks->Pins(&pins);
    if (!NT_SUCCESS(status)) return HResultFromStatus(status);
    for (const KsPinDescription& pin : pins) {
        if (pin.dataFlow != KSPIN_DATAFLOW_OUT) continue;  // capture devices only produce
        HRESULT hr = S_OK;
        // A failing pin constructor reports through hr. Creation then fails with that code, and
        // the pins already made are destroyed along with the filter.
        auto made = std::make_unique<CKsOutputPin>(this, &m_lock, &hr, PinName(pin.category), pin);
        if (FAILED(hr)) return hr;
        m_pins.push_back(std::move(made));
    }
    // Extension objects come after the pins, and they cannot make creation fail.
    CreateExtensionObjects();
    return S_OK;
}

void CKsCaptureFilter::CreateExtensionObjects() {
    std::vector<GUID> sets;
    // When the filter's property sets cannot be read, the filter simply has no extension objects.
    if (!NT_SUCCESS(m_ks->PropertySets(&sets))) return;
    for (const GUID& set : sets) {
        if (!KeyExists(KeyOfSet(set))) continue;
        // Passing GetOwner() as the outer unknown aggregates each object. The non-delegating
        // IUnknown it returns is kept, in creation order, for interface lookup.
        IUnknown* inner = NULL;
        // A class that cannot be made is left out; the filter works without it.
        if (SUCCEEDED(CoCreateInstance(set, GetOwner(), CLSCTX_INPROC_SERVER, IID_IUnknown, (void**)&inner)) && inner)
            m_inner.push_back(inner);
    }
}

CKsCaptureFilter::~CKsCaptureFilter() {
    // Inner objects go first, newest first: they may still reach the filter.
    for (auto it = m_inner.rbegin(); it != m_inner.rend(); ++it) (*it)->Release();
    m_inner.clear();
    // Pins stop streaming before they are destroyed, whether or not the graph stopped the filter
    // first.
    for (auto& pin : m_pins) pin->StopStreaming();
    m_pins.clear();
}

STDMETHODIMP CKsCaptureFilter::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
    if (!ppv) return E_POINTER;
    // The filter's own interfaces are checked first, so no extension object can replace
    // IKsControl, the camera interfaces or the property pages. The two value interfaces are member
    // objects, not bases of the filter.
    if (IsEqualIID(riid, IID_IKsControl)) return GetInterface(static_cast<IKsControl*>(this), ppv);
    if (IsEqualIID(riid, IID_IAMVideoProcAmp)) return GetInterface(&m_procAmp, ppv);
    if (IsEqualIID(riid, IID_IAMCameraControl)) return GetInterface(&m_cameraControl, ppv);
    if (IsEqualIID(riid, IID_IAMVideoControl)) return GetInterface(static_cast<IAMVideoControl*>(this), ppv);
    if (IsEqualIID(riid, IID_ISpecifyPropertyPages)) return GetInterface(static_cast<ISpecifyPropertyPages*>(this), ppv);
    HRESULT hr = CBaseFilter::NonDelegatingQueryInterface(riid, ppv);
    // Only E_NOINTERFACE from the base class falls through to the extension objects. They are
    // asked in creation order, and the first that answers supplies the interface.
    if (hr != E_NOINTERFACE) return hr;
    for (IUnknown* inner : m_inner)
        if (SUCCEEDED(inner->QueryInterface(riid, ppv))) return S_OK;
    *ppv = NULL;
    return E_NOINTERFACE;
}

int CKsCaptureFilter::GetPinCount() { return (int)m_pins.size(); }

// An index outside 0 to count-1 gives NULL.
CBasePin* CKsCaptureFilter::GetPin(int n) { return n >= 0 && n < (int)m_pins.size() ? m_pins[n].get() : NULL; }

STDMETHODIMP CKsCaptureFilter::Pause() {
    CAutoLock lock(&m_lock);
    // The state must be read before CBaseFilter::Pause changes it. From Stopped the pins start
    // streaming on the graph clock; from Running they only pause.
    const FILTER_STATE from = m_State;
    HRESULT hr = CBaseFilter::Pause();  // commits the allocators
    if (FAILED(hr)) return hr;
    for (auto& pin : m_pins) {
        // Unconnected pins have nothing to stream and are skipped here and in Run.
        if (!pin->IsConnected()) continue;
        hr = from == State_Stopped ? pin->StartStreaming(m_pClock) : pin->PauseStreaming();
        if (FAILED(hr)) {
            // Every pin is stopped, including those not yet reached, before the base filter
            // returns to stopped.
            for (auto& other : m_pins) other->StopStreaming();
            (void)CBaseFilter::Stop();  // back to stopped; the start's failure is the answer
            return hr;
        }
    }
    return S_OK;
}

STDMETHODIMP CKsCaptureFilter::Run(REFERENCE_TIME tStart) {
    CAutoLock lock(&m_lock);
    HRESULT hr = CBaseFilter::Run(tStart);  // pauses first when stopped
    if (FAILED(hr)) return hr;
    for (auto& pin : m_pins) {
        if (!pin->IsConnected()) continue;
        // Each connected pin runs with the same start time, and the first failure is returned at
        // once.
        hr = pin->RunStreaming(tStart);
        if (FAILED(hr)) return hr;
    }
    return S_OK;
}

STDMETHODIMP CKsCaptureFilter::Stop() {
    CAutoLock lock(&m_lock);
    // Pins stop streaming under the filter lock before the base class stops the filter.
    for (auto& pin : m_pins) pin->StopStreaming();
    return CBaseFilter::Stop();
}

// --- IKsControl -------------------------------------------------------------------------

STDMETHODIMP CKsCaptureFilter::KsProperty(PKSPROPERTY Property, ULONG PropertyLength, LPVOID PropertyData,
                                          ULONG DataLength, ULONG* BytesReturned) {
    // The caller's request passes through unchanged; SendProperty checks the buffers and maps the
    // driver's status.
    return SendProperty(*m_ks, Property, PropertyLength, PropertyData, DataLength, BytesReturned);
}

// The filter has no method or event sets: a well-formed request names a set
// the filter lacks.
STDMETHODIMP CKsCaptureFilter::KsMethod(PKSMETHOD Method, ULONG MethodLength, LPVOID, ULONG, ULONG* BytesReturned) {
    // *BytesReturned is zeroed first, so every answer, failure included, reports no bytes.
    if (BytesReturned) *BytesReturned = 0;
    if (!Method) return E_POINTER;
    // A null or short request is refused before the set is considered, so a malformed request and
    // an unknown set give different codes.
    if (MethodLength < sizeof(KSMETHOD)) return HResultFromStatus(STATUS_BUFFER_TOO_SMALL);
    return HResultFromStatus(STATUS_PROPSET_NOT_FOUND);
}

STDMETHODIMP CKsCaptureFilter::KsEvent(PKSEVENT Event, ULONG EventLength, LPVOID, ULONG, ULONG* BytesReturned) {
    if (BytesReturned) *BytesReturned = 0;
    if (!Event) return HResultFromStatus(STATUS_NOT_FOUND);  // disabling: no event is enabled
    // As in KsMethod: a short request is refused, and a well-formed one names a set the filter
    // does not have.
    if (EventLength < sizeof(KSEVENT)) return HResultFromStatus(STATUS_BUFFER_TOO_SMALL);
    return HResultFromStatus(STATUS_PROPSET_NOT_FOUND);
}

// --- IAMVideoProcAmp, IAMCameraControl ----------------------------------------------------

template <typename Interface>
STDMETHODIMP CKsCaptureFilter::ValueInterface<Interface>::GetRange(LONG Property, LONG* pMin, LONG* pMax,
                                                                   LONG* pSteppingDelta, LONG* pDefault,
                                                                   LONG* pCapsFlags) {
    // Both camera interfaces forward here with their own set, so the same code reads VideoProcAmp
    // and CameraControl properties.
    return GetValueRange(m_pFilter->Ks(), m_set, Property, pMin, pMax, pSteppingDelta, pDefault, pCapsFlags);
}

template <typename Interface>
STDMETHODIMP CKsCaptureFilter::ValueInterface<Interface>::Set(LONG Property, LONG lValue, LONG Flags) {
    return SetValue(m_pFilter->Ks(), m_set, Property, lValue, Flags);
}

template <typename Interface>
STDMETHODIMP CKsCaptureFilter::ValueInterface<Interface>::Get(LONG Property, LONG* lValue, LONG* Flags) {
    return GetValue(m_pFilter->Ks(), m_set, Property, lValue, Flags);
}

// --- IAMVideoControl --------------------------------------------------------------------

CKsOutputPin* CKsCaptureFilter::PinOf(IPin* pPin, ULONG* streamIndex) {
    // Matches by IPin identity. The stream index is the KS pin id, which can differ from the pin's
    // position because input pins get no output pin. An unknown pin or NULL gives NULL and leaves
    // *streamIndex untouched.
    for (auto& pin : m_pins)
        if (static_cast<IPin*>(pin.get()) == pPin) {
            *streamIndex = pin->KsPinId();
            return pin.get();
        }
    return NULL;
}

STDMETHODIMP CKsCaptureFilter::GetCaps(IPin* pPin, LONG* pCapsFlags) {
    ULONG stream = 0;
    // An unknown pin is refused with E_INVALIDARG before any request reaches the driver.
    if (!PinOf(pPin, &stream)) return E_INVALIDARG;
    return GetVideoControlCaps(*m_ks, stream, pCapsFlags);
}

STDMETHODIMP CKsCaptureFilter::SetMode(IPin* pPin, LONG Mode) {
    ULONG stream = 0;
    if (!PinOf(pPin, &stream)) return E_INVALIDARG;
    return SetVideoControlMode(*m_ks, stream, Mode);
}

STDMETHODIMP CKsCaptureFilter::GetMode(IPin* pPin, LONG* Mode) {
    ULONG stream = 0;
    if (!PinOf(pPin, &stream)) return E_INVALIDARG;
    return GetVideoControlMode(*m_ks, stream, Mode);
}

STDMETHODIMP CKsCaptureFilter::GetCurrentActualFrameRate(IPin* pPin, LONGLONG* ActualFrameRate) {
    if (!ActualFrameRate) return E_POINTER;
    ULONG stream = 0;
    CKsOutputPin* pin = PinOf(pPin, &stream);
    if (!pin) return E_INVALIDARG;
    // The rate of the format the pin streams: only a connected pin has one.
    const int range = pin->ConnectedRange();
    if (range < 0) return VFW_E_NOT_CONNECTED;
    AM_MEDIA_TYPE mt = {};
    HRESULT hr = pin->ConnectionMediaType(&mt);
    if (FAILED(hr)) return hr;
    const auto* vih = reinterpret_cast<const VIDEOINFOHEADER*>(mt.pbFormat);
    // The dimensions are copied out of the connection's VIDEOINFOHEADER before FreeMediaType
    // releases the format block.
    const SIZE dimensions = {vih->bmiHeader.biWidth, vih->bmiHeader.biHeight};
    FreeMediaType(mt);
    // The connected range index and its dimensions select the rate; the null maximum asks only for
    // the actual rate.
    return GetFrameRates(*m_ks, stream, (ULONG)range, dimensions, ActualFrameRate, NULL);
}

STDMETHODIMP CKsCaptureFilter::GetMaxAvailableFrameRate(IPin* pPin, LONG iIndex, SIZE Dimensions,
                                                        LONGLONG* MaxAvailableFrameRate) {
    if (!MaxAvailableFrameRate) return E_POINTER;
    ULONG stream = 0;
    if (!PinOf(pPin, &stream)) return E_INVALIDARG;
    // iIndex becomes the range index as an unsigned value; the null actual output asks only for
    // the maximum.
    return GetFrameRates(*m_ks, stream, (ULONG)iIndex, Dimensions, NULL, MaxAvailableFrameRate);
}

STDMETHODIMP CKsCaptureFilter::GetFrameRateList(IPin* pPin, LONG iIndex, SIZE Dimensions, LONG* ListSize,
                                                LONGLONG** FrameRates) {
    // ListSize is required. FrameRates may be NULL to ask only for the count, and then nothing is
    // allocated.
    if (!ListSize) return E_POINTER;
    ULONG stream = 0;
    if (!PinOf(pPin, &stream)) return E_INVALIDARG;
    std::vector<LONGLONG> intervals;
    HRESULT hr = svproxy::GetFrameRateList(*m_ks, stream, (ULONG)iIndex, Dimensions, &intervals);
    if (FAILED(hr)) return hr;
    if (FrameRates) {
        // Task memory: the caller frees it.
        *FrameRates = static_cast<LONGLONG*>(CoTaskMemAlloc(intervals.size() * sizeof(LONGLONG) + 1));
        if (!*FrameRates) return E_OUTOFMEMORY;
        if (!intervals.empty()) std::memcpy(*FrameRates, intervals.data(), intervals.size() * sizeof(LONGLONG));
    }
    *ListSize = (LONG)intervals.size();
    return S_OK;
}

// --- ISpecifyPropertyPages ----------------------------------------------------------------

STDMETHODIMP CKsCaptureFilter::GetPages(CAUUID* pPages) {
    if (!pPages) return E_POINTER;
    // The outputs are cleared first, so every return, failure included, leaves an empty list with
    // no allocation.
    pPages->cElems = 0;
    pPages->pElems = NULL;
    std::vector<GUID> pages;
    HKEY key = NULL;
    const std::u16string path = DeviceParametersKey(m_device.vendorId, m_device.productId);
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_READ, &key) == ERROR_SUCCESS) {
        DWORD type = 0, bytes = 0;
        // The first query learns only the type and the size; a value of another type or of zero
        // bytes means no pages.
        if (RegQueryValueExW(key, SV_KSPROXY_PAGES_VALUE, NULL, &type, NULL, &bytes) == ERROR_SUCCESS &&
            type == REG_MULTI_SZ && bytes) {
            // Two extra zero characters guarantee the final double terminator even if the stored
            // value lacks it. For example, 40 bytes give 20 characters plus 2.
            std::vector<WCHAR> text(bytes / sizeof(WCHAR) + 2, 0);
            if (RegQueryValueExW(key, SV_KSPROXY_PAGES_VALUE, NULL, &type, reinterpret_cast<BYTE*>(text.data()),
                                 &bytes) == ERROR_SUCCESS) {
                // Walks the NUL-separated entries until an empty one. Each entry is parsed as a
                // braced CLSID, unparsable entries are skipped, and the registry order is kept.
                for (const WCHAR* entry = text.data(); *entry; entry += std::char_traits<WCHAR>::length(entry) + 1) {
                    CLSID page;
                    if (SUCCEEDED(CLSIDFromString(entry, &page))) pages.push_back(page);
                }
            }
        }
        RegCloseKey(key);
    }
    // With no pages, the answer is S_OK with zero elements and no task memory.
    if (pages.empty()) return S_OK;
    // The caller frees this task memory. cElems is set only after the copy, so running out of
    // memory leaves the list empty.
    pPages->pElems = static_cast<GUID*>(CoTaskMemAlloc(pages.size() * sizeof(GUID)));
    if (!pPages->pElems) return E_OUTOFMEMORY;
    std::memcpy(pPages->pElems, pages.data(), pages.size() * sizeof(GUID));
    pPages->cElems = (ULONG)pages.size();
    return S_OK;
}

}  // namespace svproxy
