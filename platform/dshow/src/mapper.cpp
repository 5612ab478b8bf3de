// The filter mapper: filters registered with their merit, pins and media
// types, kept in the registry so that every process finds them.
//
// A filter is the key HKEY_CLASSES_ROOT\CLSID\{category}\Instance\{instance}
// with the values "FriendlyName" and "CLSID" (text) and "FilterData"
// (binary, little-endian): DWORD version 2, DWORD merit, DWORD pin count;
// per pin DWORD flags (REG_PINFLAG_*), DWORD instances, DWORD type count,
// GUID pin category (GUID_NULL for none), then per type GUID major type and
// GUID subtype (GUID_NULL matches any).
#include "runtime.h"

#include <algorithm>
#include <string.h>
#include <vector>

namespace {

// DecodeFilterData rejects data carrying any other version, so a change of layout must change this
// number too.
constexpr DWORD kFilterDataVersion = 2;

struct PinData {
    DWORD dwFlags = 0;
    DWORD cInstances = 0;
    GUID category = GUID_NULL;
    // Flattened pairs: entry 2k is the major type and 2k+1 the subtype of the k-th registered
    // type.
    std::vector<GUID> types;  // major, minor, major, minor...
};

struct FilterData {
    DWORD dwMerit = 0;
    std::vector<PinData> pins;
};

void PutDword(std::vector<BYTE>& out, DWORD v) {
    // Byte order is fixed whatever the host: 2 is written as 02 00 00 00.
    for (int i = 0; i < 4; i++) out.push_back((BYTE)(v >> (8 * i)));
}

void PutGuid(std::vector<BYTE>& out, const GUID& g) {
    // The GUID's bytes are copied as they lie in memory, and GetGuid reads them back the same way.
    const BYTE* p = (const BYTE*)&g;
    out.insert(out.end(), p, p + sizeof(GUID));
}

bool GetDword(const BYTE*& p, const BYTE* end, DWORD* v) {
    // On too little input p is left where it was and false is returned; callers stop decoding
    // there.
    if (end - p < 4) return false;
    *v = (DWORD)p[0] | ((DWORD)p[1] << 8) | ((DWORD)p[2] << 16) | ((DWORD)p[3] << 24);
    p += 4;
    return true;
}

bool GetGuid(const BYTE*& p, const BYTE* end, GUID* g) {
    if (end - p < (ptrdiff_t)sizeof(GUID)) return false;
    memcpy(g, p, sizeof(GUID));
    p += sizeof(GUID);
    return true;
}

// A missing type pointer is stored as GUID_NULL, which GuidMatches treats as matching any type.
const GUID& OrNull(const CLSID* p) { return p != NULL ? *p : GUID_NULL; }

std::vector<BYTE> EncodeFilterData(const REGFILTER2& rf2) {
    std::vector<BYTE> out;
    PutDword(out, kFilterDataVersion);
    PutDword(out, rf2.dwMerit);
    // Version 1 pins carry booleans instead of flags, so they are folded into REG_PINFLAG_* bits,
    // with zero instances and no pin category.
    if (rf2.dwVersion == 1) {
        PutDword(out, rf2.cPins);
        for (ULONG i = 0; i < rf2.cPins; i++) {
            const REGFILTERPINS& pin = rf2.rgPins[i];
            DWORD flags = (pin.bRendered ? REG_PINFLAG_B_RENDERER : 0) | (pin.bOutput ? REG_PINFLAG_B_OUTPUT : 0) |
                          (pin.bZero ? REG_PINFLAG_B_ZERO : 0) | (pin.bMany ? REG_PINFLAG_B_MANY : 0);
            PutDword(out, flags);
            PutDword(out, 0);
            PutDword(out, pin.nMediaTypes);
            PutGuid(out, GUID_NULL);
            for (UINT t = 0; t < pin.nMediaTypes; t++) {
                PutGuid(out, OrNull(pin.lpMediaType[t].clsMajorType));
                PutGuid(out, OrNull(pin.lpMediaType[t].clsMinorType));
            }
        }
    } else {
        PutDword(out, rf2.cPins2);
        for (ULONG i = 0; i < rf2.cPins2; i++) {
            const REGFILTERPINS2& pin = rf2.rgPins2[i];
            PutDword(out, pin.dwFlags);
            PutDword(out, pin.cInstances);
            PutDword(out, pin.nMediaTypes);
            PutGuid(out, OrNull(pin.clsPinCategory));
            for (UINT t = 0; t < pin.nMediaTypes; t++) {
                PutGuid(out, OrNull(pin.lpMediaType[t].clsMajorType));
                PutGuid(out, OrNull(pin.lpMediaType[t].clsMinorType));
            }
        }
    }
    return out;
}

bool DecodeFilterData(const std::vector<BYTE>& data, FilterData* pData) {
    const BYTE* p = data.data();
    const BYTE* end = p + data.size();
    DWORD version = 0, cPins = 0;
    // Any short read or wrong version rejects the whole blob; the caller then skips that filter.
    if (!GetDword(p, end, &version) || version != kFilterDataVersion) return false;
    if (!GetDword(p, end, &pData->dwMerit) || !GetDword(p, end, &cPins)) return false;
    for (DWORD i = 0; i < cPins; i++) {
        PinData pin;
        DWORD nTypes = 0;
        if (!GetDword(p, end, &pin.dwFlags) || !GetDword(p, end, &pin.cInstances) || !GetDword(p, end, &nTypes) ||
            !GetGuid(p, end, &pin.category))
            return false;
        // Checked by division before resizing, so a corrupt count cannot trigger a huge allocation
        // or overflow 2 * nTypes; e.g. 64 bytes left allow at most 2 types of 32 bytes each.
        if ((size_t)(end - p) / (2 * sizeof(GUID)) < nTypes) return false;
        pin.types.resize(2 * (size_t)nTypes);
        // The GetGuid results need no check: the test above already proved the bytes are there.
        for (DWORD t = 0; t < 2 * nTypes; t++) GetGuid(p, end, &pin.types[t]);
        pData->pins.push_back(std::move(pin));
    }
    return true;
}

bool GuidMatches(const GUID& wanted, const GUID& registered) {
    // GUID_NULL on either side is a wildcard, so a registered pin with a null subtype accepts
    // every subtype of its major type.
    return IsEqualGUID(wanted, GUID_NULL) || IsEqualGUID(registered, GUID_NULL) || IsEqualGUID(wanted, registered);
}

// Whether a pin of the direction matches the types (pairs) and category.
bool HasMatchingPin(const FilterData& fd, bool bOutput, DWORD cTypes, const GUID* pTypes, const CLSID* pCategory,
                    bool bRender) {
    for (const PinData& pin : fd.pins) {
        // Pins of the other direction are skipped; with bRender only pins flagged as rendered
        // count.
        if (((pin.dwFlags & REG_PINFLAG_B_OUTPUT) != 0) != bOutput) continue;
        if (bRender && !(pin.dwFlags & REG_PINFLAG_B_RENDERER)) continue;
        // A requested category must equal the pin's exactly; a pin registered with GUID_NULL as
        // category does not match a requested one.
        if (pCategory != NULL && !IsEqualGUID(*pCategory, pin.category)) continue;
        // With no types asked for, any pin passing the tests above is enough.
        if (cTypes == 0) return true;
        for (DWORD t = 0; t < cTypes; t++) {
            // r + 1 keeps an odd trailing entry from being read as a pair.
            for (size_t r = 0; r + 1 < pin.types.size(); r += 2) {
                if (GuidMatches(pTypes[2 * t], pin.types[r]) && GuidMatches(pTypes[2 * t + 1], pin.types[r + 1]))
                    return true;
            }
        }
    }
    return false;
}

// Monikers over a snapshot of matching filters.
class CEnumMonikers : public CUnknown, public IEnumMoniker {
public:
    // Takes over one reference to each moniker; the destructor releases them.
    explicit CEnumMonikers(std::vector<IMoniker*> monikers)
        : CUnknown(NAME("Moniker enumerator"), NULL), m_monikers(std::move(monikers)), m_position(0) {}
    ~CEnumMonikers() override {
        for (IMoniker* pMoniker : m_monikers) pMoniker->Release();
    }

    DECLARE_IUNKNOWN
    STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override {
        if (ppv == NULL) return E_POINTER;
        if (IsEqualIID(riid, IID_IEnumMoniker)) return GetInterface((IEnumMoniker*)this, ppv);
        return CUnknown::NonDelegatingQueryInterface(riid, ppv);
    }

    STDMETHODIMP Next(ULONG celt, IMoniker** rgelt, ULONG* pceltFetched) override {
        if (rgelt == NULL) return E_POINTER;
        // Without pceltFetched the caller could not learn how many arrived, so only a
        // single-element request is allowed.
        if (pceltFetched == NULL && celt > 1) return E_INVALIDARG;
        ULONG cFetched = 0;
        while (cFetched < celt && m_position < m_monikers.size()) {
            rgelt[cFetched] = m_monikers[m_position++];
            // Each moniker handed out gets its own reference for the caller to release; fewer than
            // celt returns S_FALSE.
            rgelt[cFetched++]->AddRef();
        }
        if (pceltFetched != NULL) *pceltFetched = cFetched;
        return cFetched == celt ? S_OK : S_FALSE;
    }
    STDMETHODIMP Skip(ULONG celt) override {
        // m_position never exceeds the size, so the subtraction cannot wrap; skipping past the end
        // parks at the end with S_FALSE.
        if (m_monikers.size() - m_position < celt) {
            m_position = m_monikers.size();
            return S_FALSE;
        }
        m_position += celt;
        return S_OK;
    }
    STDMETHODIMP Reset() override {
        m_position = 0;
        return S_OK;
    }
    STDMETHODIMP Clone(IEnumMoniker** ppenum) override {
        if (ppenum == NULL) return E_POINTER;
        // The clone gets its own reference to each moniker, because its destructor releases them
        // just as this one's does.
        for (IMoniker* pMoniker : m_monikers) pMoniker->AddRef();
        CEnumMonikers* pClone = new CEnumMonikers(m_monikers);
        pClone->m_position = m_position;
        // The clone starts at this enumerator's position, so both go on from the same point
        // independently.
        return pClone->NonDelegatingQueryInterface(IID_IEnumMoniker, (void**)ppenum);
    }

private:
    std::vector<IMoniker*> m_monikers;  // referenced
    size_t m_position;
};

class CFilterMapper2 : public CUnknown, public IFilterMapper2 {
public:
    explicit CFilterMapper2(LPUNKNOWN pUnk) : CUnknown(NAME("Filter mapper"), pUnk) {}

    DECLARE_IUNKNOWN
    STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override {
        if (ppv == NULL) return E_POINTER;
        if (IsEqualIID(riid, IID_IFilterMapper2)) return GetInterface((IFilterMapper2*)this, ppv);
        return CUnknown::NonDelegatingQueryInterface(riid, ppv);
    }

    // A category is itself a key under the categories category, named by its GUID, with
    // FriendlyName, CLSID and a DWORD Merit value.
    STDMETHODIMP CreateCategory(REFCLSID clsidCategory, DWORD dwCategoryMerit, LPCWSTR Description) override {
        if (Description == NULL) return E_POINTER;
        WCHAR achCategory[40];
        StringFromGUID2(clsidCategory, achCategory, 40);
        WCHAR achKey[160];
        FilterInstanceKey(CLSID_ActiveMovieCategories, achCategory, achKey, 160);
        HKEY hKey = NULL;
        LONG lr = RegCreateKeyExW(HKEY_CLASSES_ROOT, achKey, 0, NULL, 0, KEY_WRITE, NULL, &hKey, NULL);
        if (lr != ERROR_SUCCESS) return HRESULT_FROM_WIN32(lr);
        lr = SetString(hKey, TEXT("FriendlyName"), Description);
        // Each write runs only if the previous one succeeded; the key is closed either way and the
        // first error is returned.
        if (lr == ERROR_SUCCESS) lr = SetString(hKey, TEXT("CLSID"), achCategory);
        if (lr == ERROR_SUCCESS)
            lr = RegSetValueExW(hKey, TEXT("Merit"), 0, REG_DWORD, (const BYTE*)&dwCategoryMerit, sizeof(DWORD));
        RegCloseKey(hKey);
        return lr == ERROR_SUCCESS ? S_OK : HRESULT_FROM_WIN32(lr);
    }

    STDMETHODIMP UnregisterFilter(const CLSID* pclsidCategory, LPCOLESTR szInstance, REFCLSID Filter) override {
        WCHAR achInstance[40];
        // With no instance name, the filter's CLSID string is used, the same default
        // RegisterFilter uses, so the two find the same key.
        if (szInstance == NULL) {
            StringFromGUID2(Filter, achInstance, 40);
            szInstance = achInstance;
        }
        WCHAR achKey[MAX_PATH + 80];
        FilterInstanceKey(pclsidCategory != NULL ? *pclsidCategory : CLSID_LegacyAmFilterCategory, szInstance,
                          achKey, MAX_PATH + 80);
        // RegDeleteTreeW removes the instance key together with its subkeys and values; a missing
        // key comes back as its Win32 error.
        LONG lr = RegDeleteTreeW(HKEY_CLASSES_ROOT, achKey);
        return lr == ERROR_SUCCESS ? S_OK : HRESULT_FROM_WIN32(lr);
    }

    STDMETHODIMP RegisterFilter(REFCLSID clsidFilter, LPCWSTR Name, IMoniker** ppMoniker,
                                const CLSID* pclsidCategory, LPCOLESTR szInstance,
                                const REGFILTER2* prf2) override {
        if (Name == NULL || prf2 == NULL) return E_POINTER;
        // Only the two REGFILTER2 layouts EncodeFilterData knows are accepted.
        if (prf2->dwVersion != 1 && prf2->dwVersion != 2) return E_INVALIDARG;
        if (ppMoniker != NULL) *ppMoniker = NULL;

        WCHAR achClsid[40];
        StringFromGUID2(clsidFilter, achClsid, 40);
        if (szInstance == NULL) szInstance = achClsid;
        const CLSID& category = pclsidCategory != NULL ? *pclsidCategory : CLSID_LegacyAmFilterCategory;
        WCHAR achKey[MAX_PATH + 80];
        FilterInstanceKey(category, szInstance, achKey, MAX_PATH + 80);

        // The blob is built before the key is created, so an encoding step never leaves a
        // half-written key behind.
        std::vector<BYTE> data = EncodeFilterData(*prf2);
        HKEY hKey = NULL;
        LONG lr = RegCreateKeyExW(HKEY_CLASSES_ROOT, achKey, 0, NULL, 0, KEY_WRITE, NULL, &hKey, NULL);
        if (lr != ERROR_SUCCESS) return HRESULT_FROM_WIN32(lr);
        lr = SetString(hKey, TEXT("FriendlyName"), Name);
        if (lr == ERROR_SUCCESS) lr = SetString(hKey, TEXT("CLSID"), achClsid);
        if (lr == ERROR_SUCCESS)
            lr = RegSetValueExW(hKey, TEXT("FilterData"), 0, REG_BINARY, data.data(), (DWORD)data.size());
        RegCloseKey(hKey);
        if (lr != ERROR_SUCCESS) return HRESULT_FROM_WIN32(lr);
        // The moniker is created only after every value is written and the key closed, naming the
        // same category and instance.
        if (ppMoniker != NULL) return CreateFilterMoniker(category, szInstance, ppMoniker);
        return S_OK;
    }

    // Looks through the filter category (CLSID_LegacyAmFilterCategory).
    STDMETHODIMP EnumMatchingFilters(IEnumMoniker** ppEnum, DWORD dwFlags, BOOL bExactMatch, DWORD dwMerit,
                                     BOOL bInputNeeded, DWORD cInputTypes, const GUID* pInputTypes,
                                     const REGPINMEDIUM* pMedIn, const CLSID* pPinCategoryIn, BOOL bRender,
                                     BOOL bOutputNeeded, DWORD cOutputTypes, const GUID* pOutputTypes,
                                     const REGPINMEDIUM* pMedOut, const CLSID* pPinCategoryOut) override {
        UNREFERENCED_PARAMETER(dwFlags);
        UNREFERENCED_PARAMETER(bExactMatch);
        UNREFERENCED_PARAMETER(pMedIn);
        UNREFERENCED_PARAMETER(pMedOut);
        if (ppEnum == NULL) return E_POINTER;
        *ppEnum = NULL;
        // A non-zero type count needs its array of major/subtype pairs.
        if ((cInputTypes != 0 && pInputTypes == NULL) || (cOutputTypes != 0 && pOutputTypes == NULL))
            return E_POINTER;

        struct Match {
            DWORD dwMerit;
            IMoniker* pMoniker;
        };
        std::vector<Match> matches;
        WCHAR achKey[160];
        FilterInstanceKey(CLSID_LegacyAmFilterCategory, NULL, achKey, 160);
        HKEY hInstances = NULL;
        if (RegOpenKeyExW(HKEY_CLASSES_ROOT, achKey, 0, KEY_READ, &hInstances) == ERROR_SUCCESS) {
            for (DWORD i = 0;; i++) {
                WCHAR achName[MAX_PATH];
                DWORD cchName = MAX_PATH;
                // Subkeys are read by index until enumeration fails, which ends the loop at the
                // last key or on any error.
                if (RegEnumKeyExW(hInstances, i, achName, &cchName, NULL, NULL, NULL, NULL) != ERROR_SUCCESS)
                    break;
                FilterData fd;
                // Entries without readable FilterData are skipped, not reported.
                if (!ReadFilterData(hInstances, achName, &fd)) continue;
                if (fd.dwMerit < dwMerit) continue;
                // The input side is checked only when some input criterion is given; bRender alone
                // demands an input pin flagged as rendered.
                bool bInput = cInputTypes != 0 || bInputNeeded || pPinCategoryIn != NULL || bRender;
                if (bInput &&
                    !HasMatchingPin(fd, false, cInputTypes, pInputTypes, pPinCategoryIn, bRender != FALSE))
                    continue;
                bool bOutput = cOutputTypes != 0 || bOutputNeeded || pPinCategoryOut != NULL;
                if (bOutput && !HasMatchingPin(fd, true, cOutputTypes, pOutputTypes, pPinCategoryOut, false))
                    continue;
                IMoniker* pMoniker = NULL;
                // A filter whose moniker cannot be created is left out of the results.
                if (SUCCEEDED(CreateFilterMoniker(CLSID_LegacyAmFilterCategory, achName, &pMoniker)))
                    matches.push_back({fd.dwMerit, pMoniker});
            }
            RegCloseKey(hInstances);
        }
        // Highest merit first; stable sorting keeps registry order among equal merits, so the
        // result is repeatable.
        std::stable_sort(matches.begin(), matches.end(),
                         [](const Match& a, const Match& b) { return a.dwMerit > b.dwMerit; });
        std::vector<IMoniker*> monikers;
        for (const Match& m : matches) monikers.push_back(m.pMoniker);
        // If the category key could not be opened, the enumerator is simply empty.
        CEnumMonikers* pEnum = new CEnumMonikers(std::move(monikers));
        return pEnum->NonDelegatingQueryInterface(IID_IEnumMoniker, (void**)ppEnum);
    }

private:
    static LONG SetString(HKEY hKey, LPCWSTR pName, LPCWSTR pValue) {
        // The byte count includes the terminator: "abc" is written as (3 + 1) * 2 = 8 bytes.
        return RegSetValueExW(hKey, pName, 0, REG_SZ, (const BYTE*)pValue,
                              (DWORD)((lstrlenW(pValue) + 1) * sizeof(WCHAR)));
    }

    static bool ReadFilterData(HKEY hInstances, LPCWSTR pName, FilterData* pData) {
        HKEY hKey = NULL;
        if (RegOpenKeyExW(hInstances, pName, 0, KEY_READ, &hKey) != ERROR_SUCCESS) return false;
        DWORD dwType = 0, cb = 0;
        bool ok = false;
        // The first query only learns the size; a value that is not REG_BINARY is rejected.
        if (RegQueryValueExW(hKey, TEXT("FilterData"), NULL, &dwType, NULL, &cb) == ERROR_SUCCESS &&
            dwType == REG_BINARY) {
            std::vector<BYTE> data(cb);
            if (RegQueryValueExW(hKey, TEXT("FilterData"), NULL, &dwType, data.data(), &cb) == ERROR_SUCCESS) {
                // The second query may report fewer bytes, so the buffer is trimmed before
                // decoding.
                data.resize(cb);
                ok = DecodeFilterData(data, pData);
            }
        }
        RegCloseKey(hKey);
        return ok;
    }
};

}  // namespace

// Builds CLSID\{category}\Instance, then \instance when one is given; each piece is cut off by
// lstrcpynW at cchKey, so the result is always terminated.
void FilterInstanceKey(REFCLSID category, LPCWSTR szInstance, WCHAR* pKey, int cchKey) {
    WCHAR achCategory[40];
    StringFromGUID2(category, achCategory, 40);
    lstrcpynW(pKey, TEXT("CLSID\\"), cchKey);
    int cch = lstrlenW(pKey);
    lstrcpynW(pKey + cch, achCategory, cchKey - cch);
    cch = lstrlenW(pKey);
    lstrcpynW(pKey + cch, TEXT("\\Instance"), cchKey - cch);
    if (szInstance != NULL) {
        cch = lstrlenW(pKey);
        lstrcpynW(pKey + cch, TEXT("\\"), cchKey - cch);
        cch = lstrlenW(pKey);
        lstrcpynW(pKey + cch, szInstance, cchKey - cch);
    }
}

// phr is left untouched; the mapper is created with the given outer unknown.
CUnknown* WINAPI CreateFilterMapper2(LPUNKNOWN pUnk, HRESULT* phr) {
    UNREFERENCED_PARAMETER(phr);
    return new CFilterMapper2(pUnk);
}
