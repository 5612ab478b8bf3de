// CBaseObject counting and the aggregatable CUnknown.
#include <streams.h>

// Count of live CBaseObject instances in this module, shared by every derived object; atomic so
// constructors and destructors running on different threads keep it exact.
std::atomic<LONG> CBaseObject::m_cObjects{0};

CBaseObject::CBaseObject(LPCTSTR pName) {
    UNREFERENCED_PARAMETER(pName);
    // Each construction adds one and the destructor takes it back, so the count stays balanced
    // over an object's life; the name is not stored.
    m_cObjects.fetch_add(1);
}

CBaseObject::~CBaseObject() { m_cObjects.fetch_sub(1); }

// A snapshot only: other threads may create or destroy objects right after the load.
LONG CBaseObject::ObjectsActive() { return m_cObjects.load(); }

// With no outer unknown given, m_pUnknown points at the embedded m_inner, so delegating calls land
// on this object's own non-delegating methods; when aggregated they go to pUnk instead. The count
// starts at zero, so the first AddRef makes it one.
CUnknown::CUnknown(LPCTSTR pName, LPUNKNOWN pUnk)
    : CBaseObject(pName), m_cRef(0), m_inner(this), m_pUnknown(pUnk != NULL ? pUnk : &m_inner) {}

CUnknown::CUnknown(LPCTSTR pName, LPUNKNOWN pUnk, HRESULT* phr) : CUnknown(pName, pUnk) {
    // phr is neither read nor written, so the caller's value stays as it was.
    UNREFERENCED_PARAMETER(phr);
}

CUnknown::~CUnknown() = default;

STDMETHODIMP CUnknown::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
    if (ppv == NULL) return E_POINTER;
    // Only IID_IUnknown is answered here, and with m_inner rather than the outer unknown, as
    // aggregation needs; GetInterface adds the reference.
    if (IsEqualIID(riid, IID_IUnknown)) return GetInterface(&m_inner, ppv);
    *ppv = NULL;
    return E_NOINTERFACE;
}

// fetch_add returns the old count, so one is added to report the new one (0 becomes 1).
STDMETHODIMP_(ULONG) CUnknown::NonDelegatingAddRef() { return (ULONG)(m_cRef.fetch_add(1) + 1); }

STDMETHODIMP_(ULONG) CUnknown::NonDelegatingRelease() {
    // fetch_sub also returns the old count; a count of 1 becomes 0 here and triggers deletion.
    LONG lRef = m_cRef.fetch_sub(1) - 1;
    if (lRef == 0) {
        // A destructor that hands out and drops a reference must not delete
        // the object a second time.
        m_cRef.store(1);
        delete this;
        return 0;
    }
    // The new count is reported but never below 1 while the object lives, so a count of 3 reports
    // 2 and a count of 1 reports 1.
    return (ULONG)(lRef > 1 ? lRef : 1);
}

// Stores pUnk and adds a reference through pUnk itself, so pUnk must not be null; the caller owns
// that reference.
STDAPI GetInterface(LPUNKNOWN pUnk, void** ppv) {
    if (ppv == NULL) return E_POINTER;
    *ppv = pUnk;
    pUnk->AddRef();
    return NOERROR;
}
