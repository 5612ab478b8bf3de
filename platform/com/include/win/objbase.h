// The COM runtime: per-thread initialisation, class objects from the
// registry (HKEY_CLASSES_ROOT\CLSID\{clsid}\InprocServer32), aggregation,
// class objects that the process registers itself, unloading unused modules,
// task memory, GUID text and the in-memory stream.
//
// In-process servers are shared libraries with the Windows exports
// (DllGetClassObject, DllCanUnloadNow, optionally DllMain); the default value
// of InprocServer32 is the module's path, either a drive path ("C:\...",
// mapped below the platform root) or an absolute Linux path ("/..."), which
// is what GetModuleFileNameW answers for a module built outside the root.
#pragma once

#include <objidl.h>

#ifndef CO_E_NOTINITIALIZED
#define CO_E_NOTINITIALIZED ((HRESULT)0x800401F0)
#endif
#ifndef CO_E_CLASSSTRING
#define CO_E_CLASSSTRING ((HRESULT)0x800401F3)
#endif
#ifndef CO_E_DLLNOTFOUND
#define CO_E_DLLNOTFOUND ((HRESULT)0x800401F8)
#endif
#ifndef CO_E_ERRORINDLL
#define CO_E_ERRORINDLL ((HRESULT)0x800401F9)
#endif
#ifndef CO_E_OBJNOTREG
#define CO_E_OBJNOTREG ((HRESULT)0x800401FB)
#endif
#ifndef RPC_E_CHANGED_MODE
#define RPC_E_CHANGED_MODE ((HRESULT)0x80010106)
#endif

// Module exports are the one thing an in-process server shows the loader:
// modules build with hidden visibility, and these declarations export the
// definitions that match them.
#define SV_MODULE_EXPORT __attribute__((visibility("default")))

typedef enum tagCOINIT {
    COINIT_MULTITHREADED = 0x0,
    COINIT_APARTMENTTHREADED = 0x2,
    COINIT_DISABLE_OLE1DDE = 0x4,
    COINIT_SPEED_OVER_MEMORY = 0x8,
} COINIT;

typedef enum tagREGCLS {
    REGCLS_SINGLEUSE = 0,
    REGCLS_MULTIPLEUSE = 1,
    REGCLS_MULTI_SEPARATE = 2,
    REGCLS_SUSPENDED = 4,
} REGCLS;

// Initialises COM on the calling thread. The first call on a thread answers
// S_OK, later ones S_FALSE (each needs its CoUninitialize); a call asking for
// another concurrency model than the thread's answers RPC_E_CHANGED_MODE and
// counts nothing. Apartment and multithreaded objects are called directly
// either way: there is no marshalling here.
STDAPI CoInitializeEx(LPVOID pvReserved, DWORD dwCoInit);
STDAPI CoInitialize(LPVOID pvReserved);  // COINIT_APARTMENTTHREADED
// Ends one CoInitialize(Ex) of the calling thread. When the last initialised
// thread of the process leaves, modules whose DllCanUnloadNow answers S_OK
// are unloaded, as CoFreeUnusedLibraries does.
STDAPI_(void) CoUninitialize(void);

// The class object of rclsid, asked for riid. Classes registered with
// CoRegisterClassObject come first; otherwise the class's in-process server
// is loaded (once per process, its own symbol scope, DllMain called with
// DLL_PROCESS_ATTACH) and asked through DllGetClassObject.
// E_POINTER for a null ppv; CO_E_NOTINITIALIZED on a thread without COM;
// REGDB_E_CLASSNOTREG when the class has no InprocServer32 (or dwClsContext
// has no in-process context); HRESULT_FROM_WIN32(ERROR_MOD_NOT_FOUND) or
// (ERROR_BAD_EXE_FORMAT) when the module cannot be loaded; CO_E_ERRORINDLL
// when it does not export DllGetClassObject; else what DllGetClassObject
// answers. pvReserved (server information) must be NULL. ThreadingModel is
// not consulted: every object is called directly on its caller's thread.
STDAPI CoGetClassObject(REFCLSID rclsid, DWORD dwClsContext, LPVOID pvReserved, REFIID riid, LPVOID* ppv);

// Creates an object through its class factory. With an outer unknown the
// object is aggregated and riid must be IID_IUnknown (CLASS_E_NOAGGREGATION
// otherwise). *ppv is NULL on failure. Codes as CoGetClassObject, then what
// IClassFactory::CreateInstance answers.
STDAPI CoCreateInstance(REFCLSID rclsid, LPUNKNOWN pUnkOuter, DWORD dwClsContext, REFIID riid, LPVOID* ppv);

// Makes a class object of this process known to CoGetClassObject (one
// reference is held until CoRevokeClassObject). *lpdwRegister receives the
// cookie. Every use counts as multiple use.
STDAPI CoRegisterClassObject(REFCLSID rclsid, LPUNKNOWN pUnk, DWORD dwClsContext, DWORD flags,
                             LPDWORD lpdwRegister);
// Releases a registration; CO_E_OBJNOTREG for an unknown cookie.
STDAPI CoRevokeClassObject(DWORD dwRegister);

// Unloads every module that COM loaded and whose DllCanUnloadNow answers
// S_OK (DLL_PROCESS_DETACH is called when its last load goes). Modules
// without DllCanUnloadNow stay.
STDAPI_(void) CoFreeUnusedLibraries(void);

// Task memory: accounted blocks (see <platform/com/testing.h>), aligned as
// malloc's. CoTaskMemAlloc answers NULL when memory is short. Realloc of NULL
// allocates; Realloc to 0 bytes frees and answers NULL; a failed Realloc
// leaves the block as it was. Free of NULL is ignored; freeing anything that
// is not a live task-memory block aborts the process.
STDAPI_(LPVOID) CoTaskMemAlloc(SIZE_T cb);
STDAPI_(LPVOID) CoTaskMemRealloc(LPVOID pv, SIZE_T cb);
STDAPI_(void) CoTaskMemFree(LPVOID pv);

// "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}": characters written including the
// terminator (39), or 0 when cchMax is too small.
STDAPI_(int) StringFromGUID2(REFGUID rguid, LPOLESTR lpsz, int cchMax);
// The braced form in new task memory; E_POINTER, E_OUTOFMEMORY.
STDAPI StringFromCLSID(REFCLSID rclsid, LPOLESTR* lplpsz);
STDAPI StringFromIID(REFIID rclsid, LPOLESTR* lplpsz);
// Parses the braced form; CO_E_CLASSSTRING for anything else.
STDAPI CLSIDFromString(LPCOLESTR lpsz, LPCLSID pclsid);
STDAPI IIDFromString(LPCOLESTR lpsz, LPIID lpiid);

// An in-memory stream (Read, Write, Seek, SetSize, Stat, CopyTo; Commit and
// Revert do nothing; region locks answer STG_E_INVALIDFUNCTION; Clone
// E_NOTIMPL). hGlobal must be NULL: the stream owns its memory and frees it
// with its last Release, whatever fDeleteOnRelease says. E_POINTER,
// E_INVALIDARG for a non-null hGlobal, E_OUTOFMEMORY.
STDAPI CreateStreamOnHGlobal(HGLOBAL hGlobal, BOOL fDeleteOnRelease, LPSTREAM* ppstm);

// What an in-process server exports (declared here so that the module's
// definitions are exported whatever its default visibility).
EXTERN_C SV_MODULE_EXPORT HRESULT STDAPICALLTYPE DllGetClassObject(REFCLSID rclsid, REFIID riid, LPVOID* ppv);
EXTERN_C SV_MODULE_EXPORT HRESULT STDAPICALLTYPE DllCanUnloadNow(void);

// Windows code that includes <objbase.h> expects the automation helpers too.
#include <oleauto.h>
