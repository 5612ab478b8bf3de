// Installing the proxy: load it and call its registration entry.
#include <platform/ksproxy/registration.h>

namespace {

const WCHAR kProxyPath[] = SV_KSPROXY_MODULE_PATH;

// Loads the proxy module and calls the named export with no arguments. A load failure comes back
// as the Win32 error in HRESULT form, and a missing export as ERROR_PROC_NOT_FOUND. Otherwise the
// entry's own result comes back. The module is freed only after the entry has returned.
HRESULT CallEntry(const char* entry) {
    HMODULE module = LoadLibraryW(kProxyPath);
    if (module == NULL) return HRESULT_FROM_WIN32(GetLastError());
    typedef HRESULT(STDAPICALLTYPE * Entry)();
    Entry call = (Entry)(void*)GetProcAddress(module, entry);
    const HRESULT hr = call != NULL ? call() : HRESULT_FROM_WIN32(ERROR_PROC_NOT_FOUND);
    FreeLibrary(module);
    return hr;
}

}  // namespace

HRESULT SvKsProxyInstall() { return CallEntry("DllRegisterServer"); }

HRESULT SvKsProxyUninstall() { return CallEntry("DllUnregisterServer"); }
