// IUnknown and IClassFactory with the Windows slot order, and the macros
// that COM declarations and implementations are written with.
#pragma once

#include <winerror.h>
#include <wtypes.h>

#ifndef EXTERN_C
// C linkage keeps exported names such as DllGetClassObject unmangled, so the loader finds them by
// name.
#define EXTERN_C extern "C"
#endif

// `interface` is how Windows code spells an interface declaration.
#ifndef interface
#define interface struct
#endif

// For method declarations inside an interface. The IMP forms below are for definitions outside the
// class, where virtual is not allowed.
#define STDMETHOD(method) virtual HRESULT STDMETHODCALLTYPE method
#define STDMETHOD_(type, method) virtual type STDMETHODCALLTYPE method
#define STDMETHODV(method) virtual HRESULT STDMETHODVCALLTYPE method
#define STDMETHODV_(type, method) virtual type STDMETHODVCALLTYPE method
#define STDMETHODIMP HRESULT STDMETHODCALLTYPE
#define STDMETHODIMP_(type) type STDMETHODCALLTYPE
#define STDMETHODIMPV HRESULT STDMETHODVCALLTYPE
#define STDMETHODIMPV_(type) type STDMETHODVCALLTYPE
#define STDMETHODVCALLTYPE
// Free functions with C linkage and the API calling convention, answering HRESULT or the given
// type.
#define STDAPI EXTERN_C HRESULT STDAPICALLTYPE
#define STDAPI_(type) EXTERN_C type STDAPICALLTYPE
#define STDAPIV EXTERN_C HRESULT STDAPIVCALLTYPE
#define STDAPIV_(type) EXTERN_C type STDAPIVCALLTYPE
#define STDAPIVCALLTYPE
// With THIS_ empty and THIS as void, a C-style declaration such as STDMETHOD(Foo)(THIS_ int x)
// PURE; expands to a C++ pure virtual method.
#define PURE = 0
#define THIS_
#define THIS void
// The identifier argument is dropped. Interface IDs come only from the SV_DEFINE_GUID constants.
#define DECLARE_INTERFACE(iface) struct iface
#define DECLARE_INTERFACE_(iface, baseiface) struct iface : public baseiface
#define DECLARE_INTERFACE_IID_(iface, baseiface, iid) struct iface : public baseiface
#define DECLSPEC_UUID(x)
#define DECLSPEC_NOVTABLE
#define MIDL_INTERFACE(x) struct
#ifndef NOERROR
#define NOERROR S_OK
#endif

SV_DEFINE_GUID(IID_IUnknown, 0x00000000, 0x0000, 0x0000, 0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46);
SV_DEFINE_GUID(IID_IClassFactory, 0x00000001, 0x0000, 0x0000, 0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46);

// Every interface begins with these three slots in this order, which lets any interface pointer be
// used as an IUnknown.
struct IUnknown {
    virtual HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppvObject) = 0;
    virtual ULONG STDMETHODCALLTYPE AddRef() = 0;
    virtual ULONG STDMETHODCALLTYPE Release() = 0;
};
typedef IUnknown* LPUNKNOWN;

// CreateInstance with a non-null outer unknown builds an aggregated object.
struct IClassFactory : public IUnknown {
    virtual HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown* pUnkOuter, REFIID riid, void** ppvObject) = 0;
    virtual HRESULT STDMETHODCALLTYPE LockServer(BOOL fLock) = 0;
};
typedef IClassFactory* LPCLASSFACTORY;
