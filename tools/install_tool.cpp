// sorvine-install (see install_tool.h).
#include "install_tool.h"

#include <windows.h>
#include <objbase.h>
#include <uuids.h>

#include <platform/dshow/runtime.h>
#include <platform/ksproxy/registration.h>
#include <platform/text.h>
#include <prp_install.h>

#include "SorvineDecGuids.h"

#include <cstdio>
#include <ostream>

namespace install {
namespace {

constexpr const char* Usage =
    "usage: sorvine-install [--uninstall]\n"
    "  registers the decoder (SorvineDec) and the plug-in (SorvinePrp), and the DirectShow runtime and\n"
    "  the Kernel Streaming proxy when this machine lacks them; --uninstall removes what it added\n";

// The platform pieces a fresh machine may lack, each noted under RecordKey
// by its value name once the installer has added it.
struct PlatformPiece {
    const char* title;
    LPCWSTR recordValue;
    const CLSID* clsid;  // registered once the piece is there
    HRESULT (*install)();
    HRESULT (*uninstall)();
};

const PlatformPiece Pieces[] = {
    {"the DirectShow runtime", TEXT("DirectShowRuntime"), &CLSID_FilterGraph, SvDShowInstallRuntime,
     SvDShowUninstallRuntime},
    {"the Kernel Streaming proxy", TEXT("KsProxy"), &CLSID_SystemDeviceEnum, SvKsProxyInstall, SvKsProxyUninstall},
};

std::string hex(LONG status) {
    char text[16];
    std::snprintf(text, sizeof(text), "0x%08X", (unsigned)status);
    return text;
}

std::string text(LPCWSTR wide) { return SvUtf16ToUtf8(wide); }

std::string guidText(REFGUID guid) {
    WCHAR buffer[40];
    return StringFromGUID2(guid, buffer, 40) > 0 ? text(buffer) : std::string("?");
}

// The module path registered for a class, or empty.
std::u16string RegisteredServer(REFCLSID clsid) {
    WCHAR key[80] = TEXT("CLSID\\");
    StringFromGUID2(clsid, key + 6, 40);
    lstrcatW(key, TEXT("\\InprocServer32"));
    HKEY hKey = NULL;
    if (RegOpenKeyExW(HKEY_CLASSES_ROOT, key, 0, KEY_READ, &hKey) != ERROR_SUCCESS) return {};
    WCHAR path[1024];
    DWORD type = 0, bytes = sizeof(path) - sizeof(WCHAR);
    std::u16string result;
    if (RegQueryValueExW(hKey, NULL, NULL, &type, (BYTE*)path, &bytes) == ERROR_SUCCESS && type == REG_SZ) {
        path[bytes / sizeof(WCHAR)] = 0;
        result = path;
    }
    RegCloseKey(hKey);
    return result;
}

HRESULT CallModuleEntry(LPCWSTR path, const char* entry) {
    HMODULE hModule = LoadLibraryW(path);
    if (hModule == NULL) return HRESULT_FROM_WIN32(GetLastError());
    typedef HRESULT(STDAPICALLTYPE * Entry)();
    Entry call = (Entry)(void*)GetProcAddress(hModule, entry);
    const HRESULT hr = call != NULL ? call() : HRESULT_FROM_WIN32(ERROR_PROC_NOT_FOUND);
    FreeLibrary(hModule);
    return hr;
}

bool Recorded(LPCWSTR value) {
    HKEY hKey = NULL;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, RecordKey, 0, KEY_READ, &hKey) != ERROR_SUCCESS) return false;
    DWORD type = 0, data = 0, bytes = sizeof(data);
    const bool found = RegQueryValueExW(hKey, value, NULL, &type, (BYTE*)&data, &bytes) == ERROR_SUCCESS &&
                       type == REG_DWORD && data == 1;
    RegCloseKey(hKey);
    return found;
}

LONG Record(LPCWSTR value) {
    HKEY hKey = NULL;
    LONG status = RegCreateKeyExW(HKEY_LOCAL_MACHINE, RecordKey, 0, NULL, REG_OPTION_NON_VOLATILE, KEY_WRITE, NULL,
                                  &hKey, NULL);
    if (status != ERROR_SUCCESS) return status;
    const DWORD one = 1;
    status = RegSetValueExW(hKey, value, 0, REG_DWORD, (const BYTE*)&one, sizeof(one));
    RegCloseKey(hKey);
    return status;
}

// True when the key exists and holds neither subkeys nor values.
bool KeyIsEmpty(LPCWSTR subKey) {
    HKEY hKey = NULL;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, subKey, 0, KEY_READ, &hKey) != ERROR_SUCCESS) return false;
    WCHAR name[256];
    DWORD cch = 256;
    bool empty = RegEnumKeyExW(hKey, 0, name, &cch, NULL, NULL, NULL, NULL) == ERROR_NO_MORE_ITEMS;
    cch = 256;
    empty = empty && RegEnumValueW(hKey, 0, name, &cch, NULL, NULL, NULL, NULL) == ERROR_NO_MORE_ITEMS;
    RegCloseKey(hKey);
    return empty;
}

// The record goes with the last piece it names; so does its parent when
// nothing else of ours is left there.
void DropRecord() {
    (void)RegDeleteTreeW(HKEY_LOCAL_MACHINE, RecordKey);  // already gone is fine
    if (KeyIsEmpty(TEXT("SOFTWARE\\Sorvine"))) (void)RegDeleteKeyW(HKEY_LOCAL_MACHINE, TEXT("SOFTWARE\\Sorvine"));
}

int Install(const Modules& modules, std::ostream& out, std::ostream& err) {
    for (const PlatformPiece& piece : Pieces) {
        if (!RegisteredServer(*piece.clsid).empty()) {
            out << "present:    " << piece.title << "\n";
            continue;
        }
        const HRESULT hr = piece.install();
        if (FAILED(hr)) {
            err << "sorvine-install: " << piece.title << " could not be registered (" << hex(hr) << ")\n";
            return 1;
        }
        const LONG status = Record(piece.recordValue);
        if (status != ERROR_SUCCESS) {
            err << "sorvine-install: could not note " << piece.title << " (" << hex(status) << ")\n";
            return 1;
        }
        out << "registered: " << piece.title << " (" << text(RegisteredServer(*piece.clsid).c_str()) << ")\n";
    }

    HRESULT hr = CallModuleEntry(modules.decoder.c_str(), "DllRegisterServer");
    if (FAILED(hr)) {
        err << "sorvine-install: SorvineDec's DllRegisterServer failed (" << hex(hr) << ") for "
            << text(modules.decoder.c_str()) << "\n";
        return 1;
    }
    out << "registered: SorvineDec, the decoder filter " << guidText(CLSID_SorvineDec) << " and its effects page "
        << guidText(CLSID_SorvineDecProp) << " (" << text(modules.decoder.c_str()) << ")\n";

    const LONG status = SorvinePrpInstall(modules.plugin.c_str());
    if (status != ERROR_SUCCESS) {
        err << "sorvine-install: SorvinePrp could not be registered (" << hex(status) << ") for "
            << text(modules.plugin.c_str()) << "\n";
        return 1;
    }
    out << "registered: SorvinePrp, the camera's property pages and extension objects ("
        << text(modules.plugin.c_str()) << ")\n";
    return 0;
}

// Removes everything it can and reports each failure.
int Uninstall(const Modules& modules, std::ostream& out, std::ostream& err) {
    int code = 0;
    const LONG status = SorvinePrpUninstall();
    if (status == ERROR_SUCCESS) {
        out << "removed:    SorvinePrp\n";
    } else {
        err << "sorvine-install: SorvinePrp could not be removed (" << hex(status) << ")\n";
        code = 1;
    }
    const HRESULT hr = CallModuleEntry(modules.decoder.c_str(), "DllUnregisterServer");
    if (SUCCEEDED(hr)) {
        out << "removed:    SorvineDec\n";
    } else {
        err << "sorvine-install: SorvineDec's DllUnregisterServer failed (" << hex(hr) << ")\n";
        code = 1;
    }
    // The proxy first: it stands on the runtime.
    for (size_t i = sizeof(Pieces) / sizeof(Pieces[0]); i-- > 0;) {
        const PlatformPiece& piece = Pieces[i];
        if (!Recorded(piece.recordValue)) continue;
        const HRESULT removed = piece.uninstall();
        if (FAILED(removed)) {
            err << "sorvine-install: " << piece.title << " could not be removed (" << hex(removed) << ")\n";
            code = 1;
            continue;
        }
        out << "removed:    " << piece.title << "\n";
    }
    if (code == 0) DropRecord();
    return code;
}

}  // namespace

int RunInstallTool(const std::vector<std::string>& args, const Modules& modules, std::ostream& out,
                   std::ostream& err) {
    bool uninstall = false;
    for (const std::string& arg : args) {
        if (arg == "--uninstall") {
            uninstall = true;
        } else if (arg == "--help" || arg == "-h") {
            out << Usage;
            return 0;
        } else {
            err << "sorvine-install: unknown option '" << arg << "'\n" << Usage;
            return 2;
        }
    }
    const HRESULT hr = CoInitializeEx(NULL, COINIT_MULTITHREADED);
    if (FAILED(hr)) {
        err << "sorvine-install: COM did not start (" << hex(hr) << ")\n";
        return 1;
    }
    const int code = uninstall ? Uninstall(modules, out, err) : Install(modules, out, err);
    CoUninitialize();
    return code;
}

}  // namespace install
