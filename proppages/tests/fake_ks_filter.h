// A stand-in capture filter for the extension objects' tests: an outer
// unknown that answers IKsControl (or not), counts its references and records
// every property request as the driver would see it. Replies come from a
// handler that each test sets.
#pragma once

#include <windows.h>
#include <objbase.h>
#include <ks.h>
#include <ksproxy.h>

#include <cstring>
#include <functional>
#include <vector>

struct KsRequestRecord {
    GUID Set;
    ULONG Id;
    ULONG Flags;
    ULONG PropertyLength;
    ULONG DataLength;
    bool PropertyIsData;          // one buffer passed as both
    std::vector<BYTE> DataSent;   // the data buffer as it arrived
};

class FakeKsFilter : public IKsControl {
public:
    using Handler = std::function<HRESULT(const KSPROPERTY& property, BYTE* data, ULONG dataLength,
                                          ULONG* bytesReturned)>;

    bool AnswersKsControl = true;
    HRESULT NoKsControlResult = E_NOINTERFACE;
    Handler OnProperty;  // unset: every request fails with E_FAIL
    IKsControl* Forward = NULL;  // set: requests go on to this filter unchanged (not referenced)
    std::vector<KsRequestRecord> Requests;
    LONG Refs = 1;  // the test's own reference
    int KsControlQueries = 0;

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override
    {
        if (ppv == NULL) return E_POINTER;
        *ppv = NULL;
        if (riid == IID_IKsControl) {
            ++KsControlQueries;
            if (!AnswersKsControl) return NoKsControlResult;
        } else if (!(riid == IID_IUnknown)) {
            return E_NOINTERFACE;
        }
        *ppv = static_cast<IKsControl*>(this);
        AddRef();
        return S_OK;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return (ULONG)++Refs; }
    ULONG STDMETHODCALLTYPE Release() override { return (ULONG)--Refs; }

    HRESULT STDMETHODCALLTYPE KsProperty(PKSPROPERTY Property, ULONG PropertyLength, LPVOID PropertyData,
                                         ULONG DataLength, ULONG* BytesReturned) override
    {
        KsRequestRecord r;
        r.Set = Property->Set;
        r.Id = Property->Id;
        r.Flags = Property->Flags;
        r.PropertyLength = PropertyLength;
        r.DataLength = DataLength;
        r.PropertyIsData = (void*)Property == PropertyData;
        r.DataSent.assign((BYTE*)PropertyData, (BYTE*)PropertyData + DataLength);
        Requests.push_back(r);
        if (Forward != NULL)
            return Forward->KsProperty(Property, PropertyLength, PropertyData, DataLength, BytesReturned);
        *BytesReturned = 0;
        if (!OnProperty) return E_FAIL;
        return OnProperty(*Property, (BYTE*)PropertyData, DataLength, BytesReturned);
    }
    HRESULT STDMETHODCALLTYPE KsMethod(PKSMETHOD, ULONG, LPVOID, ULONG, ULONG*) override
    {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE KsEvent(PKSEVENT, ULONG, LPVOID, ULONG, ULONG*) override
    {
        return E_NOTIMPL;
    }
};

// Little-endian words into and out of reply buffers.
inline void PutLong(BYTE* p, ULONG offset, LONG v) { std::memcpy(p + offset, &v, 4); }
inline LONG GetLong(const BYTE* p, ULONG offset)
{
    LONG v;
    std::memcpy(&v, p + offset, 4);
    return v;
}
