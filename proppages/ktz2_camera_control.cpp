// The camera-control facade over the filter's other extension objects and
// the page layer's property items.
#include "ktz2_camera_control.h"

#include "ext_objects.h"
#include "property_item.h"
#include "property_table.h"
#include "settings_file.h"

namespace {

// Load or save of a whole settings file over every row of the full table,
// one item at a time, each made, used and deleted before the next row. The
// first failure ends the pass; a load keeps what it applied before it, a
// save leaves the file as it was (its keys go to a work file that takes
// the file's place once every key is in it).
HRESULT TransferSettings(IUnknown* pFilter, LPCWSTR pArgument, bool Load)
{
    if (pArgument == NULL) return E_POINTER;
    // The path follows one leading character that is not part of it.
    if (pArgument[0] == 0) return E_INVALIDARG;
    LPCWSTR filePath = pArgument + 1;

    SettingsFileSave save(filePath);
    if (!Load && !save.Begin()) return E_FAIL;
    bool wrote = false;
    PropertyItemFactory* pFactory = NULL;
    PropertyItem* pItem = NULL;
    try {
        pFactory = PropertyItemFactory::Create(pFilter);
        for (int row = 0; row < PropertyTableRowCount; row++) {
            const PropertyTableRow& entry = FullPropertyTable[row];
            pItem = pFactory->CreateItem(&entry.interfaceType, entry.name);
            if (Load) {
                pItem->LoadFrom(filePath);
                pItem->ApplyLoaded();
            } else {
                wrote = pItem->SaveTo(save.WorkPath()) || wrote;
            }
            delete pItem;
            pItem = NULL;
        }
    } catch (...) {
        // The message the page would show has no reader here.
        delete pItem;
        delete pFactory;
        return E_FAIL;
    }
    delete pFactory;
    // With no key written, a missing file stays missing.
    if (!Load && wrote && !save.Commit()) return E_FAIL;
    return S_OK;
}

}  // namespace

CUnknown* WINAPI CreateZuExtKTZ2CameraControl(LPUNKNOWN pUnkOuter, HRESULT* phr)
{
    return CreateExtensionObject<CZuExtKTZ2CameraControl>(pUnkOuter, phr);
}

CZuExtKTZ2CameraControl::CZuExtKTZ2CameraControl(IKsControl* pKsControl)
    : CUnknown(SZ_ZU_EXT_KTZ2_CAMERA_CONTROL, pKsControl), ksControl(pKsControl)
{
}

STDMETHODIMP CZuExtKTZ2CameraControl::NonDelegatingQueryInterface(REFIID riid, void** ppv)
{
    if (ppv == NULL) return E_POINTER;
    if (riid == IID_IZuExtKTZ2CameraControl) return GetInterface((IZuExtKTZ2CameraControl*)this, ppv);
    if (riid == IID_IZuExtKTZ2CameraInfo) return GetInterface((IZuExtKTZ2CameraInfo*)this, ppv);
    return CUnknown::NonDelegatingQueryInterface(riid, ppv);
}

HRESULT CZuExtKTZ2CameraControl::QueryCameraControl(IExtCameraControl** ppControl)
{
    *ppControl = NULL;
    return ksControl->QueryInterface(IID_IExtCameraControl, (void**)ppControl);
}

HRESULT CZuExtKTZ2CameraControl::QueryCameraInfo(IExtCameraInfo** ppInfo)
{
    *ppInfo = NULL;
    return ksControl->QueryInterface(IID_IExtCameraInfo, (void**)ppInfo);
}

// ---------------------------------------------------------------------------
// IZuExtKTZ2CameraControl

STDMETHODIMP CZuExtKTZ2CameraControl::GetRange(LONG Property, LONG* pMin, LONG* pMax,
                                               LONG* pSteppingDelta, LONG* pDefault,
                                               LONG* pCapsFlags)
{
    IExtCameraControl* pControl = NULL;
    HRESULT hr = QueryCameraControl(&pControl);
    if (FAILED(hr)) return hr;
    hr = pControl->GetRange(Property, pMin, pMax, pSteppingDelta, pDefault, pCapsFlags);
    pControl->Release();
    return hr;
}

STDMETHODIMP CZuExtKTZ2CameraControl::Set(LONG Property, LONG lValue, LONG Flags)
{
    IExtCameraControl* pControl = NULL;
    HRESULT hr = QueryCameraControl(&pControl);
    if (FAILED(hr)) return hr;
    hr = pControl->Set(Property, lValue, Flags);
    pControl->Release();
    return hr;
}

STDMETHODIMP CZuExtKTZ2CameraControl::Get(LONG Property, LONG* lValue, LONG* Flags)
{
    IExtCameraControl* pControl = NULL;
    HRESULT hr = QueryCameraControl(&pControl);
    if (FAILED(hr)) return hr;
    hr = pControl->Get(Property, lValue, Flags);
    pControl->Release();
    return hr;
}

STDMETHODIMP CZuExtKTZ2CameraControl::LoadSettingsFile(LPCWSTR pArgument)
{
    return TransferSettings(ksControl, pArgument, true);
}

STDMETHODIMP CZuExtKTZ2CameraControl::SaveSettingsFile(LPCWSTR pArgument)
{
    return TransferSettings(ksControl, pArgument, false);
}

STDMETHODIMP CZuExtKTZ2CameraControl::Reserved(LONG)
{
    return S_OK;
}

STDMETHODIMP CZuExtKTZ2CameraControl::QueryInnerInterface(REFIID riid, void** ppv)
{
    return NonDelegatingQueryInterface(riid, ppv);
}

// ---------------------------------------------------------------------------
// IZuExtKTZ2CameraInfo

STDMETHODIMP CZuExtKTZ2CameraControl::GetVendorProductId(ULONG* pVendorProduct)
{
    IExtCameraInfo* pInfo = NULL;
    HRESULT hr = QueryCameraInfo(&pInfo);
    if (FAILED(hr)) return hr;
    hr = pInfo->GetVendorProductId(pVendorProduct);
    pInfo->Release();
    return hr;
}

STDMETHODIMP CZuExtKTZ2CameraControl::GetBaseModelCode(ULONG* pBaseModelCode)
{
    if (pBaseModelCode == NULL) return E_POINTER;
    IExtCameraInfo* pInfo = NULL;
    HRESULT hr = QueryCameraInfo(&pInfo);
    if (FAILED(hr)) return hr;
    ULONG modelCode = 0;
    hr = pInfo->GetModelCode(&modelCode);
    pInfo->Release();
    // The low byte tells the variants of one model apart.
    if (SUCCEEDED(hr)) *pBaseModelCode = modelCode & 0xFFFFFF00;
    return hr;
}

STDMETHODIMP CZuExtKTZ2CameraControl::GetRevision(ULONG* pRevision)
{
    IExtCameraInfo* pInfo = NULL;
    HRESULT hr = QueryCameraInfo(&pInfo);
    if (FAILED(hr)) return hr;
    hr = pInfo->GetRevision(pRevision);
    pInfo->Release();
    return hr;
}

STDMETHODIMP CZuExtKTZ2CameraControl::SetUserRegister(ULONG Index, ULONG Value)
{
    // The stored value that comes back in the copy is not asked for.
    return TransferUserRegister(Index, &Value);
}

STDMETHODIMP CZuExtKTZ2CameraControl::TransferUserRegister(ULONG Index, ULONG* pValue)
{
    IExtCameraInfo* pInfo = NULL;
    HRESULT hr = QueryCameraInfo(&pInfo);
    if (FAILED(hr)) return hr;
    hr = pInfo->AccessUserRegister(Index, 1, pValue);
    pInfo->Release();
    return hr;
}
