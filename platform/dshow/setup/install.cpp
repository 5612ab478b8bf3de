// Installing the runtime: load it and call its registration entry.
#include <platform/dshow/runtime.h>

namespace {

// Registers or unregisters the runtime by loading its library, calling the named export with no
// arguments and unloading it again; a failed load or a missing export comes back as a Win32 error
// wrapped in an HRESULT.
const WCHAR kRuntimePath[] = SV_DSHOW_RUNTIME_PATH;

HRESULT CallEntry(const char* pEntry) {
    HMODULE hModule = LoadLibraryW(kRuntimePath);
    if (hModule == NULL) return HRESULT_FROM_WIN32(GetLastError());
    typedef HRESULT(STDAPICALLTYPE * Entry)();
    Entry pfn = (Entry)(void*)GetProcAddress(hModule, pEntry);
    HRESULT hr = pfn != NULL ? pfn() : HRESULT_FROM_WIN32(ERROR_PROC_NOT_FOUND);
    // The library is freed whatever the entry returned.
    FreeLibrary(hModule);
    return hr;
}

}  // namespace

HRESULT SvDShowInstallRuntime() { return CallEntry("DllRegisterServer"); }

HRESULT SvDShowUninstallRuntime() { return CallEntry("DllUnregisterServer"); }

const WCHAR* SvDShowRuntimePath() { return kRuntimePath; }
