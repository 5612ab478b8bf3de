// The system device enumerator, its monikers and their property bags.
#include "devenum.h"

#include "capture_filter.h"
#include "ks_object.h"

#include <platform/ksproxy/device_list.h>

#include <streams.h>

#include <vector>

namespace svproxy {
namespace {

#ifndef MK_S_REDUCED_TO_SELF
// MK_S_REDUCED_TO_SELF is defined here when the SDK headers lack it; Reduce returns it.
#define MK_S_REDUCED_TO_SELF ((HRESULT)0x000401E2)
#endif

// HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND): a bag value or device that is not there.
constexpr HRESULT kNotFound = (HRESULT)0x80070002;

// A null string reads as empty.
std::u16string Text(LPCOLESTR text) { return text ? std::u16string(text) : std::u16string(); }

// A new object's interface for the caller; the object goes when that fails.
HRESULT Hand(CUnknown* object, REFIID riid, void** ppv) {
    *ppv = nullptr;
    // A null object here means a failed nothrow new.
    if (!object) return E_OUTOFMEMORY;
    // CUnknown objects start with no references. The temporary reference means a failed
    // QueryInterface drops the count to zero and deletes the object, while a successful one leaves
    // only the caller's reference.
    object->NonDelegatingAddRef();
    const HRESULT hr = object->NonDelegatingQueryInterface(riid, ppv);
    object->NonDelegatingRelease();
    return hr;
}

// A read-only bag over a copy of one device record.
class DevicePropertyBag final : public CUnknown, public IPropertyBag {
public:
    explicit DevicePropertyBag(const DeviceRecord& device) : CUnknown(NAME("Device property bag"), NULL), device_(device) {}
    DECLARE_IUNKNOWN
    STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override {
        if (IsEqualIID(riid, IID_IPropertyBag)) return GetInterface(static_cast<IPropertyBag*>(this), ppv);
        return CUnknown::NonDelegatingQueryInterface(riid, ppv);
    }

    HRESULT STDMETHODCALLTYPE Read(LPCOLESTR pszPropName, VARIANT* pVar, IErrorLog*) override {
        if (!pszPropName || !pVar) return E_POINTER;
        const std::u16string name = Text(pszPropName);
        // Names match exactly and case-sensitively. Any other name gives kNotFound.
        const std::u16string* value = name == u"FriendlyName" ? &device_.friendlyName
                                      : name == u"DevicePath" ? &device_.devicePath
                                                              : nullptr;
        if (!value) return kNotFound;
        if (pVar->vt != VT_EMPTY && pVar->vt != VT_BSTR) return E_INVALIDARG;  // text is all this bag holds
        // The caller owns the new BSTR and frees it, for example with VariantClear.
        BSTR text = SysAllocString(value->c_str());
        if (!text) return E_OUTOFMEMORY;
        pVar->vt = VT_BSTR;
        pVar->bstrVal = text;
        return S_OK;
    }
    // Every write is refused.
    HRESULT STDMETHODCALLTYPE Write(LPCOLESTR, VARIANT*) override { return E_ACCESSDENIED; }

private:
    DeviceRecord device_;
};

class DeviceMoniker final : public CUnknown, public IMoniker {
public:
    // The moniker keeps the record as it was when enumerated.
    explicit DeviceMoniker(const DeviceRecord& device) : CUnknown(NAME("Device moniker"), NULL), device_(device) {}
    DECLARE_IUNKNOWN
    STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override {
        // IMoniker derives from IPersistStream, so one pointer serves all three interfaces.
        if (IsEqualIID(riid, IID_IPersist) || IsEqualIID(riid, IID_IPersistStream) || IsEqualIID(riid, IID_IMoniker))
            return GetInterface(static_cast<IMoniker*>(this), ppv);
        return CUnknown::NonDelegatingQueryInterface(riid, ppv);
    }

    // IPersist / IPersistStream: the moniker is not persisted.
    HRESULT STDMETHODCALLTYPE GetClassID(CLSID*) override { return E_NOTIMPL; }
    // S_FALSE means the moniker is never dirty.
    HRESULT STDMETHODCALLTYPE IsDirty() override { return S_FALSE; }
    HRESULT STDMETHODCALLTYPE Load(IStream*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Save(IStream*, BOOL) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetSizeMax(ULARGE_INTEGER*) override { return E_NOTIMPL; }

    // The path is looked up again, so the filter is built from the current record. A device
    // unlisted since enumeration gives kNotFound.
    HRESULT STDMETHODCALLTYPE BindToObject(IBindCtx*, IMoniker*, REFIID riidResult, void** ppvResult) override {
        if (!ppvResult) return E_POINTER;
        *ppvResult = nullptr;
        DeviceRecord device;
        if (!FindListedDevice(device_.devicePath, &device)) return kNotFound;  // unplugged since
        return CreateCaptureFilter(device, riidResult, ppvResult);
    }
    // The bag is asked for riid. Anything other than its own interfaces gives E_NOINTERFACE, and
    // the bag is deleted.
    HRESULT STDMETHODCALLTYPE BindToStorage(IBindCtx*, IMoniker*, REFIID riid, void** ppvObj) override {
        if (!ppvObj) return E_POINTER;
        *ppvObj = nullptr;
        return Hand(new (std::nothrow) DevicePropertyBag(device_), riid, ppvObj);
    }
    // The moniker reduces to itself, with a new reference for the caller.
    HRESULT STDMETHODCALLTYPE Reduce(IBindCtx*, DWORD, IMoniker**, IMoniker** ppmkReduced) override {
        if (!ppmkReduced) return E_POINTER;
        *ppmkReduced = this;
        AddRef();
        return MK_S_REDUCED_TO_SELF;
    }
    HRESULT STDMETHODCALLTYPE ComposeWith(IMoniker*, BOOL, IMoniker**) override { return E_NOTIMPL; }
    // A null enumerator with S_OK means the moniker has no parts.
    HRESULT STDMETHODCALLTYPE Enum(BOOL, IEnumMoniker** ppenumMoniker) override {
        if (!ppenumMoniker) return E_POINTER;
        *ppenumMoniker = nullptr;
        return S_OK;
    }
    // Monikers are equal when their display names match. A failure to get either name counts as
    // unequal.
    HRESULT STDMETHODCALLTYPE IsEqual(IMoniker* pmkOtherMoniker) override {
        if (!pmkOtherMoniker) return E_INVALIDARG;
        LPOLESTR mine = nullptr, theirs = nullptr;
        HRESULT hr = GetDisplayName(nullptr, nullptr, &mine);
        if (SUCCEEDED(hr)) hr = pmkOtherMoniker->GetDisplayName(nullptr, nullptr, &theirs);
        const bool same = SUCCEEDED(hr) && Text(mine) == Text(theirs);
        CoTaskMemFree(mine);
        CoTaskMemFree(theirs);
        return same ? S_OK : S_FALSE;
    }
    HRESULT STDMETHODCALLTYPE Hash(DWORD* pdwHash) override {
        if (!pdwHash) return E_POINTER;
        DWORD hash = 0;
        // The hash is h = h * 31 + c over the device path, wrapping in a DWORD. Example: the path
        // "ab" gives 97 * 31 + 98 = 3105. Monikers that IsEqual calls equal share a path and so a
        // hash.
        for (char16_t c : device_.devicePath) hash = hash * 31 + c;
        *pdwHash = hash;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE IsRunning(IBindCtx*, IMoniker*, IMoniker*) override { return S_FALSE; }
    HRESULT STDMETHODCALLTYPE GetTimeOfLastChange(IBindCtx*, IMoniker*, FILETIME*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Inverse(IMoniker**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE CommonPrefixWith(IMoniker*, IMoniker**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE RelativePathTo(IMoniker*, IMoniker**) override { return E_NOTIMPL; }
    // "@device:pnp:" and the device path, in task memory.
    HRESULT STDMETHODCALLTYPE GetDisplayName(IBindCtx*, IMoniker*, LPOLESTR* ppszDisplayName) override {
        if (!ppszDisplayName) return E_POINTER;
        const std::u16string name = u"@device:pnp:" + device_.devicePath;
        // The size includes one extra OLECHAR for the terminator, which the copy below includes
        // too.
        auto* text = static_cast<LPOLESTR>(CoTaskMemAlloc((name.size() + 1) * sizeof(OLECHAR)));
        *ppszDisplayName = text;
        if (!text) return E_OUTOFMEMORY;
        std::char_traits<char16_t>::copy(text, name.c_str(), name.size() + 1);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE ParseDisplayName(IBindCtx*, IMoniker*, LPOLESTR, ULONG*, IMoniker**) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE IsSystemMoniker(DWORD* pdwMksys) override {
        if (!pdwMksys) return E_POINTER;
        *pdwMksys = 0;  // MKSYS_NONE
        return S_FALSE;
    }

private:
    DeviceRecord device_;
};

// Each enumerator holds its own copy of the records. position_ is the index of the next one to
// hand out and never passes the end.
class MonikerEnum final : public CUnknown, public IEnumMoniker {
public:
    MonikerEnum(std::vector<DeviceRecord> devices, ULONG position)
        : CUnknown(NAME("Device moniker enumerator"), NULL), devices_(std::move(devices)), position_(position) {}
    DECLARE_IUNKNOWN
    STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override {
        if (IsEqualIID(riid, IID_IEnumMoniker)) return GetInterface(static_cast<IEnumMoniker*>(this), ppv);
        return CUnknown::NonDelegatingQueryInterface(riid, ppv);
    }

    HRESULT STDMETHODCALLTYPE Next(ULONG celt, IMoniker** rgelt, ULONG* pceltFetched) override {
        // COM requires pceltFetched whenever more than one item is asked for.
        if (!rgelt || (celt > 1 && !pceltFetched)) return E_POINTER;
        ULONG fetched = 0;
        // Monikers are made on demand. A failed creation ends the loop early, and the call returns
        // S_FALSE with those already fetched.
        while (fetched < celt && position_ < devices_.size()) {
            IMoniker* moniker = nullptr;
            if (FAILED(Hand(new (std::nothrow) DeviceMoniker(devices_[position_]), IID_IMoniker, (void**)&moniker))) break;
            rgelt[fetched++] = moniker;
            ++position_;
        }
        if (pceltFetched) *pceltFetched = fetched;
        return fetched == celt ? S_OK : S_FALSE;
    }
    // Skip advances by at most what is left. Example: with 3 devices at position 1, Skip(5) moves
    // to 3 and returns S_FALSE.
    HRESULT STDMETHODCALLTYPE Skip(ULONG celt) override {
        const size_t left = devices_.size() - position_;
        position_ += (ULONG)(celt < left ? celt : left);
        return celt <= left ? S_OK : S_FALSE;
    }
    HRESULT STDMETHODCALLTYPE Reset() override {
        position_ = 0;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE Clone(IEnumMoniker** ppenum) override {
        if (!ppenum) return E_POINTER;
        // The clone copies the list and position, then advances independently.
        return Hand(new (std::nothrow) MonikerEnum(devices_, position_), IID_IEnumMoniker, (void**)ppenum);
    }

private:
    std::vector<DeviceRecord> devices_;
    ULONG position_;
};

class SystemDeviceEnum final : public CUnknown, public ICreateDevEnum {
public:
    // pUnk is passed to CUnknown as the outer unknown for aggregation.
    explicit SystemDeviceEnum(LPUNKNOWN pUnk) : CUnknown(NAME("System device enumerator"), pUnk) {}
    DECLARE_IUNKNOWN
    STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override {
        if (IsEqualIID(riid, IID_ICreateDevEnum)) return GetInterface(static_cast<ICreateDevEnum*>(this), ppv);
        return CUnknown::NonDelegatingQueryInterface(riid, ppv);
    }

    // S_FALSE with no enumerator when the category holds no device.
    HRESULT STDMETHODCALLTYPE CreateClassEnumerator(REFCLSID clsidDeviceClass, IEnumMoniker** ppEnumMoniker,
                                                    DWORD) override {
        if (!ppEnumMoniker) return E_POINTER;
        *ppEnumMoniker = nullptr;
        // Only the video input category is filled; any other category yields S_FALSE.
        std::vector<DeviceRecord> found;
        if (IsEqualGUID(clsidDeviceClass, CLSID_VideoInputDeviceCategory)) {
            // The list is a snapshot. Each device's KS filter is opened just to read its
            // categories and closed at the end of the iteration. Devices whose open or category
            // query fails are left out.
            for (const DeviceRecord& device : ListedDevices()) {
                std::unique_ptr<KsFilter> filter;
                std::vector<GUID> categories;
                if (NT_SUCCESS(KsFilter::Open(device.device, &filter)) && NT_SUCCESS(filter->Categories(&categories)) &&
                    IsVideoCapture(categories))
                    found.push_back(device);
            }
        }
        if (found.empty()) return S_FALSE;
        return Hand(new (std::nothrow) MonikerEnum(std::move(found), 0), IID_IEnumMoniker, (void**)ppEnumMoniker);
    }
};

}  // namespace

CUnknown* WINAPI CreateSystemDeviceEnum(LPUNKNOWN pUnk, HRESULT* phr) {
    CUnknown* devEnum = new (std::nothrow) SystemDeviceEnum(pUnk);
    // *phr is written only on failure.
    if (!devEnum && phr) *phr = E_OUTOFMEMORY;
    return devEnum;
}

}  // namespace svproxy
