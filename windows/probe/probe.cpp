// A trivial in-process server: registration writes its class key and
// unregistration removes it, so a run can tell that Wine starts, loads our
// modules and runs their entry points before anything bigger is tried.
#include <windows.h>

namespace {

HMODULE g_module;
const wchar_t kClassKey[] = L"CLSID\\{5C3A9E61-2B7D-4F0E-9A41-7D2E60B1C4A9}";

}  // namespace

extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID) {
    if (reason == DLL_PROCESS_ATTACH) g_module = instance;
    return TRUE;
}

extern "C" HRESULT STDAPICALLTYPE DllRegisterServer() {
    wchar_t path[MAX_PATH];
    if (GetModuleFileNameW(g_module, path, MAX_PATH) == 0) return E_FAIL;
    HKEY key;
    wchar_t serverKey[128];
    lstrcpyW(serverKey, kClassKey);
    lstrcatW(serverKey, L"\\InprocServer32");
    if (RegCreateKeyExW(HKEY_CLASSES_ROOT, serverKey, 0, nullptr, 0, KEY_WRITE, nullptr, &key, nullptr) != ERROR_SUCCESS)
        return E_FAIL;
    const LONG rc = RegSetValueExW(key, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(path),
                                   static_cast<DWORD>((lstrlenW(path) + 1) * sizeof(wchar_t)));
    RegCloseKey(key);
    return rc == ERROR_SUCCESS ? S_OK : E_FAIL;
}

extern "C" HRESULT STDAPICALLTYPE DllUnregisterServer() {
    const LONG rc = RegDeleteTreeW(HKEY_CLASSES_ROOT, kClassKey);
    return rc == ERROR_SUCCESS || rc == ERROR_FILE_NOT_FOUND ? S_OK : E_FAIL;
}
