// Extension objects: requests on the camera's own property sets, sent through
// the capture filter's IKsControl.
#include "ext_objects.h"

#include <cstddef>
#include <cstring>
#include <new>

namespace {

// Bytes of a description reply that GetRange reads: a stepped range ends at
// byte 72 (delta, reserved, minimum, maximum after the first list header), a
// default list at byte 60 (one LONG after the first list header).
const ULONG cbSteppedRangeReply =
    sizeof(KSPROPERTY_DESCRIPTION) + sizeof(KSPROPERTY_MEMBERSHEADER) + sizeof(KSPROPERTY_STEPPING_LONG);
// GetRange tests the default reply's length against this before it reads the default, because a
// header-only reply is accepted for that request.
const ULONG cbDefaultReply =
    sizeof(KSPROPERTY_DESCRIPTION) + sizeof(KSPROPERTY_MEMBERSHEADER) + sizeof(LONG);

// Every request struct begins with a KSPROPERTY, so filling only this header lets the same struct
// serve as both property and data buffer.
void InitProperty(KSPROPERTY* pProperty, const GUID& Set, ULONG Id, ULONG Flags)
{
    pProperty->Set = Set;
    pProperty->Id = Id;
    pProperty->Flags = Flags;
}

}  // namespace

// The four creators differ only in the class they instantiate; CreateExtensionObject does the
// owner lookup and allocation.
CUnknown* WINAPI CreateExtCameraControl(LPUNKNOWN pUnkOuter, HRESULT* phr)
{
    return CreateExtensionObject<CExtCameraControl>(pUnkOuter, phr);
}

CUnknown* WINAPI CreateExtCameraIO(LPUNKNOWN pUnkOuter, HRESULT* phr)
{
    return CreateExtensionObject<CExtCameraIO>(pUnkOuter, phr);
}

CUnknown* WINAPI CreateExtCameraInfo(LPUNKNOWN pUnkOuter, HRESULT* phr)
{
    return CreateExtensionObject<CExtCameraInfo>(pUnkOuter, phr);
}

CUnknown* WINAPI CreateExtPhisicalIO(LPUNKNOWN pUnkOuter, HRESULT* phr)
{
    return CreateExtensionObject<CExtPhisicalIO>(pUnkOuter, phr);
}

// ---------------------------------------------------------------------------
// CExtCameraControl

CExtCameraControl::CExtCameraControl(IKsControl* pKsControl)
    : CUnknown(SZ_EXT_CAMERA_CONTROL, pKsControl), ksControl(pKsControl)
{
}

// The cast selects the IExtCameraControl base, so the pointer handed out is that interface's. Any
// other id goes to CUnknown's handling.
STDMETHODIMP CExtCameraControl::NonDelegatingQueryInterface(REFIID riid, void** ppv)
{
    if (ppv == NULL) return E_POINTER;
    if (riid == IID_IExtCameraControl) return GetInterface((IExtCameraControl*)this, ppv);
    return CUnknown::NonDelegatingQueryInterface(riid, ppv);
}

HRESULT CExtCameraControl::ReadDescription(LONG Property, ULONG Flags, ULONG cbNeeded,
                                           BOOL bHeaderAlone, BYTE** ppDescription,
                                           ULONG* pcbDescription)
{
    *ppDescription = NULL;
    *pcbDescription = 0;

    // First the header alone, which tells the size of the whole description.
    KSPROPERTY property;
    // One property block serves both requests, so the size query and the full read ask for the
    // same property with the same support flags.
    InitProperty(&property, PROPSETID_ExtCameraControl, (ULONG)Property, Flags);
    KSPROPERTY_DESCRIPTION header = {};
    ULONG cbReturned = 0;
    HRESULT hr = ksControl->KsProperty(&property, sizeof(property), &header, sizeof(header),
                                       &cbReturned);
    if (FAILED(hr)) return hr;
    // A description too short to hold what is read from it is refused here,
    // before anything is read past its end.
    const ULONG cbDescription = header.DescriptionSize;
    // DescriptionSize is used only when the first reply reached past the end of that field. A
    // shorter reply fails here; the zeroed header means the value read above is 0 in that case.
    if (cbReturned < offsetof(KSPROPERTY_DESCRIPTION, DescriptionSize) + sizeof(ULONG))
        return E_FAIL;
    // The header alone is a description without member lists, which is how
    // the class driver answers for a property that has none of the kind
    // asked for.
    if (bHeaderAlone && cbDescription == sizeof(KSPROPERTY_DESCRIPTION))
        cbNeeded = sizeof(KSPROPERTY_DESCRIPTION);
    // Example: GetRange asks for a stepped range with cbNeeded 72, so a 60-byte description fails
    // here with E_FAIL, which GetRange reports as S_FALSE. With bHeaderAlone, a description
    // exactly the header's size lowers cbNeeded and passes.
    if (cbDescription < cbNeeded) return E_FAIL;

    // The buffer is as large as the driver declared. It is freed here on any failure and otherwise
    // handed to the caller, who frees it.
    BYTE* pDescription = (BYTE*)CoTaskMemAlloc(cbDescription);
    if (pDescription == NULL) return E_OUTOFMEMORY;
    cbReturned = 0;
    hr = ksControl->KsProperty(&property, sizeof(property), pDescription, cbDescription,
                               &cbReturned);
    // The second reply can be shorter than the first one declared. It is failed when it is under
    // cbNeeded, because callers read up to cbNeeded bytes without further checks.
    if (SUCCEEDED(hr) && cbReturned < cbNeeded) hr = E_FAIL;
    if (FAILED(hr)) {
        CoTaskMemFree(pDescription);
        return hr;
    }
    *ppDescription = pDescription;
    *pcbDescription = cbReturned < cbDescription ? cbReturned : cbDescription;
    // The length handed back is the smaller of the bytes returned and the buffer size, so it never
    // exceeds the allocation.
    return S_OK;
}

STDMETHODIMP CExtCameraControl::GetRange(LONG Property, LONG* pMin, LONG* pMax,
                                         LONG* pSteppingDelta, LONG* pDefault, LONG* pCapsFlags)
{
    // All five outputs are required, even though later steps may leave some of them untouched.
    if (pMin == NULL || pMax == NULL || pSteppingDelta == NULL || pDefault == NULL ||
        pCapsFlags == NULL)
        return E_POINTER;

    // The range: the first member list must be a stepped range.
    BYTE* pDescription = NULL;
    ULONG cbDescription = 0;
    // Any failure here, a too-short reply included, becomes S_FALSE with no output written.
    if (FAILED(ReadDescription(Property, KSPROPERTY_TYPE_BASICSUPPORT, cbSteppedRangeReply, FALSE,
                               &pDescription, &cbDescription)))
        return S_FALSE;
    const KSPROPERTY_MEMBERSHEADER* pMembers =
        (const KSPROPERTY_MEMBERSHEADER*)(pDescription + sizeof(KSPROPERTY_DESCRIPTION));
    // A first list that is not a stepped range is refused before anything is written, so all
    // outputs keep their values.
    if (pMembers->MembersFlags != KSPROPERTY_MEMBER_STEPPEDRANGES) {
        CoTaskMemFree(pDescription);
        return S_FALSE;
    }
    // The stepping record follows the members header directly. With the 72-byte minimum enforced,
    // the reads end inside the buffer.
    const KSPROPERTY_STEPPING_LONG* pStepping = (const KSPROPERTY_STEPPING_LONG*)(pMembers + 1);
    *pMin = pStepping->Bounds.SignedMinimum;
    *pMax = pStepping->Bounds.SignedMaximum;
    *pSteppingDelta = (LONG)pStepping->SteppingDelta;
    // The range outputs are already written here, so a failure in the later steps still leaves
    // them set.
    CoTaskMemFree(pDescription);

    // The default: a property without a default list (a description of the
    // header alone, or a first list that is not the default) keeps
    // *pDefault and goes on.
    if (FAILED(ReadDescription(Property, KSPROPERTY_TYPE_DEFAULTVALUES, cbDefaultReply, TRUE,
                               &pDescription, &cbDescription)))
        return S_FALSE;
    // For a header-only reply this points at the buffer's end. The length test in the condition
    // below comes first, so nothing is read there.
    pMembers = (const KSPROPERTY_MEMBERSHEADER*)(pDescription + sizeof(KSPROPERTY_DESCRIPTION));
    // Both conditions are needed: the list must hold values, and it must carry the default flag.
    if (cbDescription >= cbDefaultReply && pMembers->MembersFlags == KSPROPERTY_MEMBER_VALUES &&
        pMembers->Flags == KSPROPERTY_MEMBER_FLAG_DEFAULT)
        *pDefault = *(const LONG*)(pMembers + 1);
    CoTaskMemFree(pDescription);

    // The capabilities come with the current value.
    EXT_CAMERA_CONTROL_S request = {};
    InitProperty(&request.Property, PROPSETID_ExtCameraControl, (ULONG)Property,
                 KSPROPERTY_TYPE_GET);
    ULONG cbReturned = 0;
    // Only Capabilities is taken from this reply. On failure *pCapsFlags keeps its value while the
    // range and default stay written.
    if (FAILED(ksControl->KsProperty(&request.Property, sizeof(request), &request, sizeof(request),
                                     &cbReturned)))
        return S_FALSE;
    *pCapsFlags = (LONG)request.Capabilities;
    return S_OK;
}

STDMETHODIMP CExtCameraControl::Set(LONG Property, LONG lValue, LONG Flags)
{
    // The request is zeroed, so Capabilities and Reserved go out as 0. Unlike Get, any failure is
    // returned as is, not mapped to S_FALSE.
    EXT_CAMERA_CONTROL_S request = {};
    InitProperty(&request.Property, PROPSETID_ExtCameraControl, (ULONG)Property,
                 KSPROPERTY_TYPE_SET);
    request.Value = lValue;
    request.Flags = (ULONG)Flags;
    ULONG cbReturned = 0;
    return ksControl->KsProperty(&request.Property, sizeof(request), &request, sizeof(request),
                                 &cbReturned);
}

STDMETHODIMP CExtCameraControl::Get(LONG Property, LONG* lValue, LONG* Flags)
{
    if (lValue == NULL || Flags == NULL) return E_POINTER;
    EXT_CAMERA_CONTROL_S request = {};
    InitProperty(&request.Property, PROPSETID_ExtCameraControl, (ULONG)Property,
                 KSPROPERTY_TYPE_GET);
    ULONG cbReturned = 0;
    // Any failure, whatever its code, becomes S_FALSE with both outputs untouched.
    if (FAILED(ksControl->KsProperty(&request.Property, sizeof(request), &request, sizeof(request),
                                     &cbReturned)))
        return S_FALSE;
    *lValue = request.Value;
    *Flags = (LONG)request.Flags;
    return S_OK;
}

// ---------------------------------------------------------------------------
// CExtCameraInfo

CExtCameraInfo::CExtCameraInfo(IKsControl* pKsControl)
    : CUnknown(SZ_EXT_CAMERA_INFO, pKsControl), ksControl(pKsControl)
{
}

STDMETHODIMP CExtCameraInfo::NonDelegatingQueryInterface(REFIID riid, void** ppv)
{
    if (ppv == NULL) return E_POINTER;
    if (riid == IID_IExtCameraInfo) return GetInterface((IExtCameraInfo*)this, ppv);
    return CUnknown::NonDelegatingQueryInterface(riid, ppv);
}

// The request is zeroed, so Second goes out as 0. Only First is read back.
HRESULT CExtCameraInfo::GetFirstWord(ULONG Id, ULONG* pFirst)
{
    if (pFirst == NULL) return E_POINTER;
    EXT_CAMERA_INFO_S request = {};
    InitProperty(&request.Property, PROPSETID_ExtCameraInfo, Id, KSPROPERTY_TYPE_GET);
    ULONG cbReturned = 0;
    HRESULT hr = ksControl->KsProperty(&request.Property, sizeof(request), &request,
                                       sizeof(request), &cbReturned);
    // The reply is copied out only on success, so callers' variables survive a failed request.
    if (SUCCEEDED(hr)) *pFirst = request.First;
    return hr;
}

STDMETHODIMP CExtCameraInfo::GetVendorProductId(ULONG* pVendorProduct)
{
    return GetFirstWord(EXT_CAMERA_INFO_VENDOR_PRODUCT, pVendorProduct);
}

STDMETHODIMP CExtCameraInfo::GetRevision(ULONG* pRevision)
{
    return GetFirstWord(EXT_CAMERA_INFO_REVISION, pRevision);
}

STDMETHODIMP CExtCameraInfo::GetModelCode(ULONG* pModelCode)
{
    return GetFirstWord(EXT_CAMERA_INFO_MODEL_CODE, pModelCode);
}

STDMETHODIMP CExtCameraInfo::GetSerialNumber(BSTR* pSerialNumber)
{
    if (pSerialNumber == NULL) return E_POINTER;
    EXT_CAMERA_SERIAL_S request = {};
    InitProperty(&request.Property, PROPSETID_ExtCameraInfo, EXT_CAMERA_INFO_SERIAL_NUMBER,
                 KSPROPERTY_TYPE_GET);
    ULONG cbReturned = 0;
    HRESULT hr = ksControl->KsProperty(&request.Property, sizeof(request), &request,
                                       sizeof(request), &cbReturned);
    if (FAILED(hr)) return hr;
    // The driver ends the text in the last unit; end it here too, so that a
    // reply without its terminator never runs past the buffer.
    WCHAR szSerialNumber[ARRAYSIZE(request.SerialNumber)];
    // The reply's sixteen units are copied and the last is forced to 0, so the string passed to
    // SysAllocString has at most 15 characters.
    memcpy(szSerialNumber, request.SerialNumber, sizeof(szSerialNumber));
    szSerialNumber[ARRAYSIZE(szSerialNumber) - 1] = 0;
    *pSerialNumber = SysAllocString(szSerialNumber);
    // *pSerialNumber is then null, as SysAllocString returned.
    if (*pSerialNumber == NULL) return E_OUTOFMEMORY;
    // This returns the request's own success code, which need not be S_OK.
    return hr;
}

// The register index goes in First and the caller's *pValue in Second, for reads as well as
// writes.
STDMETHODIMP CExtCameraInfo::AccessUserRegister(ULONG Index, ULONG bWrite, ULONG* pValue)
{
    if (pValue == NULL) return E_POINTER;
    EXT_CAMERA_INFO_S request = {};
    InitProperty(&request.Property, PROPSETID_ExtCameraInfo, EXT_CAMERA_INFO_USER_REGISTER,
                 bWrite ? KSPROPERTY_TYPE_SET : KSPROPERTY_TYPE_GET);
    request.First = Index;
    request.Second = *pValue;
    ULONG cbReturned = 0;
    HRESULT hr = ksControl->KsProperty(&request.Property, sizeof(request), &request,
                                       sizeof(request), &cbReturned);
    // On success the reply's Second overwrites *pValue. On failure *pValue keeps the value that
    // was sent.
    if (SUCCEEDED(hr)) *pValue = request.Second;
    return hr;
}

// ---------------------------------------------------------------------------
// The inert objects

CExtCameraIO::CExtCameraIO(IKsControl* pKsControl)
    : CUnknown(SZ_EXT_CAMERA_IO, pKsControl), ksControl(pKsControl)
{
}

// Same pattern as the other objects: its own interface id, else CUnknown's handling.
STDMETHODIMP CExtCameraIO::NonDelegatingQueryInterface(REFIID riid, void** ppv)
{
    if (ppv == NULL) return E_POINTER;
    if (riid == IID_IExtCameraIO) return GetInterface((IExtCameraIO*)this, ppv);
    return CUnknown::NonDelegatingQueryInterface(riid, ppv);
}

// The arguments are ignored and nothing is sent.
STDMETHODIMP CExtCameraIO::Reserved1(LONG, LONG, LONG, LONG) { return S_OK; }
STDMETHODIMP CExtCameraIO::Reserved2(LONG, LONG, LONG, LONG) { return S_OK; }

CExtPhisicalIO::CExtPhisicalIO(IKsControl* pKsControl)
    : CUnknown(SZ_EXT_PHISICAL_IO, pKsControl), ksControl(pKsControl)
{
}

// Same pattern as the other objects: its own interface id, else CUnknown's handling.
STDMETHODIMP CExtPhisicalIO::NonDelegatingQueryInterface(REFIID riid, void** ppv)
{
    if (ppv == NULL) return E_POINTER;
    if (riid == IID_IExtPhisicalIO) return GetInterface((IExtPhisicalIO*)this, ppv);
    return CUnknown::NonDelegatingQueryInterface(riid, ppv);
}

// The arguments are ignored and nothing is sent.
STDMETHODIMP CExtPhisicalIO::Reserved1(LONG, LONG, LONG, LONG) { return S_OK; }
STDMETHODIMP CExtPhisicalIO::Reserved2(LONG, LONG, LONG, LONG) { return S_OK; }
STDMETHODIMP CExtPhisicalIO::Reserved3(LONG, LONG, LONG, LONG) { return S_OK; }
STDMETHODIMP CExtPhisicalIO::Reserved4(LONG, LONG) { return S_OK; }
