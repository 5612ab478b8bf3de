// The page check's capture filter.
#include "test_filter.h"

#include <ksmedia.h>

#include <string.h>

#include "prp_guids.h"

namespace page_check {

namespace {

// The standard camera property sets, as the driver declares them.
const GUID kVideoProcAmpSet = {0xC6E13360, 0x30AC, 0x11D0, {0xA1, 0x8C, 0x00, 0xA0, 0xC9, 0x11, 0x89, 0x56}};
const GUID kCameraControlSet = {0xC6E13370, 0x30AC, 0x11D0, {0xA1, 0x8C, 0x00, 0xA0, 0xC9, 0x11, 0x89, 0x56}};
// The set that GetCaps, SetMode and GetMode use.
const GUID kVideoControlSet = {0x6A2E0670, 0x28E4, 0x11D0, {0xA1, 0x8C, 0x00, 0xA0, 0xC9, 0x11, 0x89, 0x56}};

// The extension classes of the plug-in's class table, in its order.
const GUID* const kExtensionClasses[] = {
    &PROPSETID_ExtCameraControl, &PROPSETID_ExtCameraIO, &PROPSETID_ExtCameraInfo,
    &PROPSETID_ExtPhisicalIO,    &PROPSETID_ZuExtKTZ2CameraControl,
};

// The value request shared by VideoProcAmp and CameraControl: a property
// followed by value, flags, capabilities and a reserved word.
KSPROPERTY_VIDEOPROCAMP_S ValueRequest(const GUID& Set, LONG Property, ULONG Verb)
{
    // Zeroed, so value, flags, capabilities and the reserved word go out as 0 unless the caller
    // sets them; the verb goes in Property.Flags.
    KSPROPERTY_VIDEOPROCAMP_S request;
    memset(&request, 0, sizeof(request));
    request.Property.Set = Set;
    request.Property.Id = (ULONG)Property;
    request.Property.Flags = Verb;
    return request;
}

// The first member list of a description whose members are of Kind, with
// its header; NULL when there is none.
const BYTE* FindMembers(const std::vector<BYTE>& Description, ULONG Kind, KSPROPERTY_MEMBERSHEADER* Header)
{
    // Each member header is followed by MembersSize times MembersCount bytes, and every read is
    // checked against the vector's size, so a short reply gives NULL. The pointer returned points
    // into Description, and MembersFlags must equal Kind exactly.
    if (Description.size() < sizeof(KSPROPERTY_DESCRIPTION)) return NULL;
    KSPROPERTY_DESCRIPTION description;
    memcpy(&description, Description.data(), sizeof(description));
    size_t at = sizeof(description);
    for (ULONG i = 0; i < description.MembersListCount; ++i) {
        if (at + sizeof(KSPROPERTY_MEMBERSHEADER) > Description.size()) return NULL;
        memcpy(Header, Description.data() + at, sizeof(*Header));
        at += sizeof(*Header);
        // For a list of one KSPROPERTY_STEPPING_LONG this is that struct's size times 1, which at
        // then moves past.
        const size_t bytes = (size_t)Header->MembersSize * Header->MembersCount;
        if (at + bytes > Description.size()) return NULL;
        if (Header->MembersFlags == Kind) return Description.data() + at;
        at += bytes;
    }
    return NULL;
}

}  // namespace

// ---------------------------------------------------------------------------
// ValueRequests: what the proxy sends for the two value interfaces.

HRESULT ValueRequests::Send(PKSPROPERTY Property, ULONG PropertyLength, LPVOID Data, ULONG DataLength,
                            ULONG* Returned)
{
    // Value requests are tagged 'P' like KsProperty's, so the channel records both kinds alike.
    return m_pChannel->Send('P', Property, PropertyLength, Data, DataLength, Returned);
}

// A description (basic support or default values): its header first, for
// the size, then the whole of it.
HRESULT ValueRequests::Description(const GUID& Set, LONG Property, ULONG Verb, std::vector<BYTE>* Reply)
{
    KSPROPERTY_VIDEOPROCAMP_S request = ValueRequest(Set, Property, Verb);
    KSPROPERTY_DESCRIPTION header;
    memset(&header, 0, sizeof(header));
    ULONG returned = 0;
    // The first request has room for the header alone, only to learn DescriptionSize; a size below
    // the header's is refused with E_FAIL.
    HRESULT hr = Send(&request.Property, sizeof(request), &header, sizeof(header), &returned);
    if (FAILED(hr)) return hr;
    if (header.DescriptionSize < sizeof(header)) return E_FAIL;
    Reply->assign(header.DescriptionSize, 0);
    // The same property again, with room for the whole description; a shorter reply shrinks the
    // vector to what came back.
    hr = Send(&request.Property, sizeof(request), Reply->data(), (ULONG)Reply->size(), &returned);
    if (SUCCEEDED(hr) && returned < Reply->size()) Reply->resize(returned);
    return hr;
}

// Makes five requests in this order: two for basic support, two for default values and one get; a
// replay must see them in that order.
HRESULT ValueRequests::ValueRange(const GUID& Set, LONG Property, LONG* pMin, LONG* pMax, LONG* pStep,
                                  LONG* pDefault, LONG* pCaps)
{
    if (!pMin || !pMax || !pStep || !pDefault || !pCaps) return E_POINTER;
    std::vector<BYTE> basic, defaults;
    HRESULT hr = Description(Set, Property, KSPROPERTY_TYPE_BASICSUPPORT, &basic);
    if (FAILED(hr)) return hr;
    KSPROPERTY_MEMBERSHEADER members;
    // Only the first stepped-ranges list and its first range are read, for minimum, maximum and
    // step.
    const BYTE* range = FindMembers(basic, KSPROPERTY_MEMBER_STEPPEDRANGES, &members);
    if (range == NULL || members.MembersSize < sizeof(KSPROPERTY_STEPPING_LONG) || members.MembersCount == 0)
        return E_FAIL;
    KSPROPERTY_STEPPING_LONG stepping;
    memcpy(&stepping, range, sizeof(stepping));

    hr = Description(Set, Property, KSPROPERTY_TYPE_DEFAULTVALUES, &defaults);
    if (FAILED(hr)) return hr;
    // members is reused; the default is the first LONG of the first values list.
    const BYTE* value = FindMembers(defaults, KSPROPERTY_MEMBER_VALUES, &members);
    if (value == NULL || members.MembersSize < sizeof(LONG) || members.MembersCount == 0) return E_FAIL;
    LONG defaultValue;
    memcpy(&defaultValue, value, sizeof(defaultValue));

    KSPROPERTY_VIDEOPROCAMP_S request = ValueRequest(Set, Property, KSPROPERTY_TYPE_GET);
    // The get is made for its Capabilities: the buffer is both request and reply, so afterwards
    // request.Capabilities holds the driver's answer.
    hr = Send(&request.Property, sizeof(request), &request, sizeof(request), NULL);
    if (FAILED(hr)) return hr;
    *pMin = stepping.Bounds.SignedMinimum;
    *pMax = stepping.Bounds.SignedMaximum;
    *pStep = (LONG)stepping.SteppingDelta;
    *pDefault = defaultValue;
    *pCaps = (LONG)request.Capabilities;
    return S_OK;
}

HRESULT ValueRequests::ValueSet(const GUID& Set, LONG Property, LONG Value, LONG Flags)
{
    // request.Flags is the value's own flags word, apart from Property.Flags, which holds the set
    // verb.
    KSPROPERTY_VIDEOPROCAMP_S request = ValueRequest(Set, Property, KSPROPERTY_TYPE_SET);
    request.Value = Value;
    request.Flags = (ULONG)Flags;
    return Send(&request.Property, sizeof(request), &request, sizeof(request), NULL);
}

HRESULT ValueRequests::ValueGet(const GUID& Set, LONG Property, LONG* pValue, LONG* pFlags)
{
    if (!pValue || !pFlags) return E_POINTER;
    KSPROPERTY_VIDEOPROCAMP_S request = ValueRequest(Set, Property, KSPROPERTY_TYPE_GET);
    // Value and flags are read back from the same buffer the request went out in.
    HRESULT hr = Send(&request.Property, sizeof(request), &request, sizeof(request), NULL);
    if (FAILED(hr)) return hr;
    *pValue = request.Value;
    *pFlags = (LONG)request.Flags;
    return S_OK;
}

// Forwards to the shared value requests with the VideoProcAmp set; the CameraControl methods below
// do the same with their own set.
STDMETHODIMP ProcAmpSlots::GetRange(LONG Property, LONG* pMin, LONG* pMax, LONG* pSteppingDelta, LONG* pDefault,
                                    LONG* pCapsFlags)
{
    return Requests()->ValueRange(kVideoProcAmpSet, Property, pMin, pMax, pSteppingDelta, pDefault, pCapsFlags);
}

STDMETHODIMP ProcAmpSlots::Set(LONG Property, LONG lValue, LONG Flags)
{
    return Requests()->ValueSet(kVideoProcAmpSet, Property, lValue, Flags);
}

STDMETHODIMP ProcAmpSlots::Get(LONG Property, LONG* lValue, LONG* Flags)
{
    return Requests()->ValueGet(kVideoProcAmpSet, Property, lValue, Flags);
}

STDMETHODIMP CameraControlSlots::GetRange(LONG Property, LONG* pMin, LONG* pMax, LONG* pSteppingDelta,
                                          LONG* pDefault, LONG* pCapsFlags)
{
    return Requests()->ValueRange(kCameraControlSet, Property, pMin, pMax, pSteppingDelta, pDefault, pCapsFlags);
}

STDMETHODIMP CameraControlSlots::Set(LONG Property, LONG lValue, LONG Flags)
{
    return Requests()->ValueSet(kCameraControlSet, Property, lValue, Flags);
}

STDMETHODIMP CameraControlSlots::Get(LONG Property, LONG* lValue, LONG* Flags)
{
    return Requests()->ValueGet(kCameraControlSet, Property, lValue, Flags);
}

// ---------------------------------------------------------------------------
// CTestCaptureFilter

CTestCaptureFilter* CTestCaptureFilter::Create(KsChannel* Channel, HMODULE Plugin)
{
    // The new filter starts with one reference, the caller's.
    CTestCaptureFilter* filter = new CTestCaptureFilter(Channel);
    typedef HRESULT(STDAPICALLTYPE * GetClassObjectFn)(REFCLSID, REFIID, void**);
    // Without DllGetClassObject every class is skipped and the filter has no extensions.
    GetClassObjectFn getClassObject = (GetClassObjectFn)(void*)GetProcAddress(Plugin, "DllGetClassObject");
    // Each extension class is made as an inner object aggregated by the filter, in table order; a
    // class the module does not give, or that fails to be made, is skipped.
    for (const GUID* clsid : kExtensionClasses) {
        IClassFactory* factory = NULL;
        if (getClassObject == NULL || FAILED(getClassObject(*clsid, IID_IClassFactory, (void**)&factory))) continue;
        IUnknown* inner = NULL;
        if (SUCCEEDED(factory->CreateInstance(filter->Outer(), IID_IUnknown, (void**)&inner)) && inner != NULL)
            filter->m_pExtensions[filter->m_cExtensions++] = inner;
        factory->Release();
    }
    return filter;
}

CTestCaptureFilter::CTestCaptureFilter(KsChannel* Channel)
    : ValueRequests(Channel), m_cRef(1), m_pChannel(Channel), m_cExtensions(0)
{
    // Slots start NULL; only the first m_cExtensions are ever filled or read.
    for (IUnknown*& p : m_pExtensions) p = NULL;
}

CTestCaptureFilter::~CTestCaptureFilter()
{
    for (int i = 0; i < m_cExtensions; ++i) m_pExtensions[i]->Release();
}

STDMETHODIMP CTestCaptureFilter::QueryInterface(REFIID riid, void** ppv)
{
    if (ppv == NULL) return E_POINTER;
    *ppv = NULL;
    // The filter's own interfaces are answered first, each through its own base, with a reference
    // added.
    if (IsEqualGUID(riid, IID_IUnknown) || IsEqualGUID(riid, IID_IKsControl))
        *ppv = static_cast<IKsControl*>(this);
    else if (IsEqualGUID(riid, IID_IAMVideoProcAmp))
        *ppv = static_cast<IAMVideoProcAmp*>(this);
    else if (IsEqualGUID(riid, IID_IAMCameraControl))
        *ppv = static_cast<IAMCameraControl*>(this);
    else if (IsEqualGUID(riid, IID_IAMVideoControl))
        *ppv = static_cast<IAMVideoControl*>(this);
    if (*ppv != NULL) {
        AddRef();
        return S_OK;
    }
    // Anything else goes to the inner objects in table order; the first that answers wins, so a
    // later one with the same interface is never asked.
    for (int i = 0; i < m_cExtensions; ++i)
        if (SUCCEEDED(m_pExtensions[i]->QueryInterface(riid, ppv))) return S_OK;
    return E_NOINTERFACE;
}

STDMETHODIMP_(ULONG) CTestCaptureFilter::AddRef()
{
    return (ULONG)++m_cRef;
}

STDMETHODIMP_(ULONG) CTestCaptureFilter::Release()
{
    const LONG count = --m_cRef;
    if (count == 0) {
        // The inner objects may call back into the outer while they go.
        m_cRef = 1;
        delete this;
    }
    return (ULONG)count;
}

STDMETHODIMP CTestCaptureFilter::KsProperty(PKSPROPERTY Property, ULONG PropertyLength, LPVOID PropertyData,
                                            ULONG DataLength, ULONG* BytesReturned)
{
    // Requests shorter than a KSPROPERTY are refused before the channel, so they are neither
    // recorded nor replayed.
    if (Property == NULL || PropertyLength < sizeof(KSPROPERTY)) return E_INVALIDARG;
    return m_pChannel->Send('P', Property, PropertyLength, PropertyData, DataLength, BytesReturned);
}

STDMETHODIMP CTestCaptureFilter::KsMethod(PKSMETHOD Method, ULONG MethodLength, LPVOID MethodData,
                                          ULONG DataLength, ULONG* BytesReturned)
{
    if (Method == NULL || MethodLength < sizeof(KSMETHOD)) return E_INVALIDARG;
    // Methods are tagged 'M' and events 'E', so the channel keeps the three kinds apart.
    return m_pChannel->Send('M', Method, MethodLength, MethodData, DataLength, BytesReturned);
}

STDMETHODIMP CTestCaptureFilter::KsEvent(PKSEVENT Event, ULONG EventLength, LPVOID EventData, ULONG DataLength,
                                         ULONG* BytesReturned)
{
    if (Event == NULL || EventLength < sizeof(KSEVENT)) return E_INVALIDARG;
    return m_pChannel->Send('E', Event, EventLength, EventData, DataLength, BytesReturned);
}

STDMETHODIMP CTestCaptureFilter::GetCaps(IPin*, LONG* pCapsFlags)
{
    if (pCapsFlags == NULL) return E_POINTER;
    // The pin argument is ignored, so every pin gets the filter's answer.
    KSPROPERTY_VIDEOCONTROL_CAPS_S request;
    memset(&request, 0, sizeof(request));
    request.Property.Set = kVideoControlSet;
    request.Property.Id = KSPROPERTY_VIDEOCONTROL_CAPS;
    request.Property.Flags = KSPROPERTY_TYPE_GET;
    HRESULT hr = Send(&request.Property, sizeof(request), &request, sizeof(request), NULL);
    // *pCapsFlags is set only on success.
    if (SUCCEEDED(hr)) *pCapsFlags = (LONG)request.VideoControlCaps;
    return hr;
}

STDMETHODIMP CTestCaptureFilter::SetMode(IPin*, LONG Mode)
{
    KSPROPERTY_VIDEOCONTROL_MODE_S request;
    memset(&request, 0, sizeof(request));
    request.Property.Set = kVideoControlSet;
    request.Property.Id = KSPROPERTY_VIDEOCONTROL_MODE;
    request.Property.Flags = KSPROPERTY_TYPE_SET;
    request.Mode = Mode;
    // The buffer is both request and reply; whatever the driver writes back into it goes unread.
    return Send(&request.Property, sizeof(request), &request, sizeof(request), NULL);
}

STDMETHODIMP CTestCaptureFilter::GetMode(IPin*, LONG* Mode)
{
    if (Mode == NULL) return E_POINTER;
    KSPROPERTY_VIDEOCONTROL_MODE_S request;
    memset(&request, 0, sizeof(request));
    request.Property.Set = kVideoControlSet;
    request.Property.Id = KSPROPERTY_VIDEOCONTROL_MODE;
    request.Property.Flags = KSPROPERTY_TYPE_GET;
    HRESULT hr = Send(&request.Property, sizeof(request), &request, sizeof(request), NULL);
    // Mode is written only on success.
    if (SUCCEEDED(hr)) *Mode = request.Mode;
    return hr;
}

STDMETHODIMP CTestCaptureFilter::GetCurrentActualFrameRate(IPin*, LONGLONG*)
{
    // The frame-rate queries send nothing, so they never appear in a recording.
    return E_NOTIMPL;
}

STDMETHODIMP CTestCaptureFilter::GetMaxAvailableFrameRate(IPin*, LONG, SIZE, LONGLONG*)
{
    return E_NOTIMPL;
}

STDMETHODIMP CTestCaptureFilter::GetFrameRateList(IPin*, LONG, SIZE, LONG*, LONGLONG**)
{
    return E_NOTIMPL;
}

}  // namespace page_check
