// COM objects of a filter module: the object count that DllCanUnloadNow
// reads, the aggregatable CUnknown, and the class-factory template table that
// each module defines (g_Templates, g_cTemplates) with its registration data.
#pragma once

#include <windows.h>
#include <objbase.h>
#include <strmif.h>

#include <atomic>

#ifndef NAME
#define NAME(x) TEXT(x)
#endif

// Every object of the module counts itself while it lives.
class CBaseObject {
public:
    explicit CBaseObject(LPCTSTR pName);
    CBaseObject(const CBaseObject&) = delete;
    CBaseObject& operator=(const CBaseObject&) = delete;
    virtual ~CBaseObject();

    // Objects of this module alive now.
    static LONG ObjectsActive();

private:
    static std::atomic<LONG> m_cObjects;
};

// The IUnknown of an object itself, distinct from the one that its
// interfaces forward to when it is aggregated.
struct INonDelegatingUnknown {
    virtual HRESULT STDMETHODCALLTYPE NonDelegatingQueryInterface(REFIID riid, LPVOID* ppv) = 0;
    virtual ULONG STDMETHODCALLTYPE NonDelegatingAddRef() = 0;
    virtual ULONG STDMETHODCALLTYPE NonDelegatingRelease() = 0;
};
typedef INonDelegatingUnknown* PNDUNKNOWN;

// An object whose interfaces forward IUnknown to its owner: the outer object
// when aggregated, else its own non-delegating unknown. It starts with no
// reference; the last NonDelegatingRelease deletes it.
class CUnknown : public INonDelegatingUnknown, public CBaseObject {
public:
    CUnknown(LPCTSTR pName, LPUNKNOWN pUnk);
    CUnknown(LPCTSTR pName, LPUNKNOWN pUnk, HRESULT* phr);
    ~CUnknown() override;

    // The unknown that the object's interfaces forward to (not referenced).
    LPUNKNOWN GetOwner() const { return m_pUnknown; }
    // The object's own IUnknown, the one an outer object holds.
    LPUNKNOWN GetInnerUnknown() { return &m_inner; }

    // IID_IUnknown answers the object's own unknown; everything else
    // E_NOINTERFACE. E_POINTER for a null ppv.
    STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override;
    STDMETHODIMP_(ULONG) NonDelegatingAddRef() override;
    STDMETHODIMP_(ULONG) NonDelegatingRelease() override;

protected:
    std::atomic<LONG> m_cRef;

private:
    // An IUnknown that is the object's non-delegating one.
    struct CInner : public IUnknown {
        CUnknown* m_pObject;
        explicit CInner(CUnknown* pObject) : m_pObject(pObject) {}
        STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override {
            return m_pObject->NonDelegatingQueryInterface(riid, ppv);
        }
        STDMETHODIMP_(ULONG) AddRef() override { return m_pObject->NonDelegatingAddRef(); }
        STDMETHODIMP_(ULONG) Release() override { return m_pObject->NonDelegatingRelease(); }
    };
    CInner m_inner;
    const LPUNKNOWN m_pUnknown;
};

// Hands out an interface with a reference: *ppv = pUnk, AddRef. E_POINTER
// for a null ppv.
STDAPI GetInterface(LPUNKNOWN pUnk, void** ppv);

// The IUnknown methods of a class derived from CUnknown: forwarded to the
// owner.
#define DECLARE_IUNKNOWN                                                                    \
    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override {                         \
        return GetOwner()->QueryInterface(riid, ppv);                                       \
    }                                                                                       \
    STDMETHODIMP_(ULONG) AddRef() override { return GetOwner()->AddRef(); }                 \
    STDMETHODIMP_(ULONG) Release() override { return GetOwner()->Release(); }

// ---------------------------------------------------------------------------
// Registration data of a filter class.

typedef REGPINTYPES AMOVIESETUP_MEDIATYPE, *PAMOVIESETUP_MEDIATYPE, *LPAMOVIESETUP_MEDIATYPE;
typedef REGFILTERPINS AMOVIESETUP_PIN, *PAMOVIESETUP_PIN, *LPAMOVIESETUP_PIN;

typedef struct _AMOVIESETUP_FILTER {
    const CLSID* clsID;
    const WCHAR* strName;
    DWORD dwMerit;
    UINT nPins;
    const AMOVIESETUP_PIN* lpPin;
} AMOVIESETUP_FILTER, *PAMOVIESETUP_FILTER, *LPAMOVIESETUP_FILTER;

// ---------------------------------------------------------------------------
// The class-factory template table.

// Creates an object of the class (aggregated when pUnkOuter is not null);
// null and *phr set on failure.
typedef CUnknown*(CALLBACK* LPFNNewCOMObject)(LPUNKNOWN pUnkOuter, HRESULT* phr);
// Called for each class with TRUE when the module loads and FALSE when it
// unloads.
typedef void(CALLBACK* LPFNInitRoutine)(BOOL bLoading, const CLSID* rclsid);

class CFactoryTemplate {
public:
    const WCHAR* m_Name;
    const CLSID* m_ClsID;
    LPFNNewCOMObject m_lpfnNew;
    LPFNInitRoutine m_lpfnInit;
    const AMOVIESETUP_FILTER* m_pAMovieSetup_Filter;

    BOOL IsClassID(REFCLSID rclsid) const { return IsEqualCLSID(*m_ClsID, rclsid); }
    CUnknown* CreateInstance(LPUNKNOWN pUnk, HRESULT* phr) const { return m_lpfnNew(pUnk, phr); }
};

// Defined by each module.
extern CFactoryTemplate g_Templates[];
extern int g_cTemplates;

// The module's handle, set by DllEntryPoint.
extern HINSTANCE g_hInst;

// The module entry that DllMain forwards to: records the module handle and
// runs the templates' init routines on load and unload.
extern "C" BOOL WINAPI DllEntryPoint(HINSTANCE hInstance, ULONG ulReason, LPVOID pv);

// Registers (TRUE) or removes (FALSE) every class of g_Templates: the class
// key with InprocServer32 = this module's path and ThreadingModel "Both",
// and, for templates with filter setup data, the filter with its merit, pins
// and media types through the runtime's filter mapper (in the filter
// category). Removal removes the filters first, then the classes.
STDAPI AMovieDllRegisterServer2(BOOL bRegister);

// Registers (TRUE) or removes (FALSE) one filter through pIFM2.
STDAPI AMovieSetupRegisterFilter2(const AMOVIESETUP_FILTER* psetupdata, IFilterMapper2* pIFM2, BOOL bRegister);
