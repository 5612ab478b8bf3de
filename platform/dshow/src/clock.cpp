// The system reference clock: a monotonic time in 100-ns units.
#include "runtime.h"

#include <chrono>

namespace {

// Provides a reference clock whose time comes from the standard monotonic steady clock, scaled to
// 100-nanosecond units; CreateSystemClock builds one, optionally aggregated by pUnk. Only time
// queries work: both advise calls check their cookie pointer and then report E_NOTIMPL, so no
// advise ever exists and Unadvise just answers S_FALSE.
class CSystemClock : public CUnknown, public IReferenceClock {
public:
    explicit CSystemClock(LPUNKNOWN pUnk) : CUnknown(NAME("System clock"), pUnk) {}

    DECLARE_IUNKNOWN
    STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override {
        if (ppv == NULL) return E_POINTER;
        if (IsEqualIID(riid, IID_IReferenceClock)) return GetInterface((IReferenceClock*)this, ppv);
        return CUnknown::NonDelegatingQueryInterface(riid, ppv);
    }

    STDMETHODIMP GetTime(REFERENCE_TIME* pTime) override {
        if (pTime == NULL) return E_POINTER;
        // Example: 1,234,567,891 ns since the steady clock's epoch gives 12,345,678; integer
        // division drops the remainder.
        auto now = std::chrono::steady_clock::now().time_since_epoch();
        *pTime = (REFERENCE_TIME)(std::chrono::duration_cast<std::chrono::nanoseconds>(now).count() / 100);
        return S_OK;
    }
    // Nothing in this system waits on clock advises.
    STDMETHODIMP AdviseTime(REFERENCE_TIME, REFERENCE_TIME, HEVENT, DWORD_PTR* pdwAdviseCookie) override {
        if (pdwAdviseCookie == NULL) return E_POINTER;
        return E_NOTIMPL;
    }
    STDMETHODIMP AdvisePeriodic(REFERENCE_TIME, REFERENCE_TIME, HSEMAPHORE, DWORD_PTR* pdwAdviseCookie) override {
        if (pdwAdviseCookie == NULL) return E_POINTER;
        return E_NOTIMPL;
    }
    STDMETHODIMP Unadvise(DWORD_PTR) override { return S_FALSE; }
};

}  // namespace

// phr is never written, so the caller sees whatever value it passed in.
CUnknown* WINAPI CreateSystemClock(LPUNKNOWN pUnk, HRESULT* phr) {
    UNREFERENCED_PARAMETER(phr);
    return new CSystemClock(pUnk);
}
