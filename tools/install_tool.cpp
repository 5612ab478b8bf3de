// sorvine-install (see install_tool.h).
#include "install_tool.h"

#include <windows.h>
#include <objbase.h>
#include <uuids.h>

#include <platform/com/testing.h>
#include <platform/dshow/runtime.h>
#include <platform/ksproxy/registration.h>
#include <platform/text.h>
#include <prp_install.h>

#include "SorvineDecGuids.h"
#include "registry_check.h"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <fcntl.h>
#include <iterator>
#include <ostream>
#include <sys/file.h>
#include <thread>
#include <unistd.h>

namespace install {
namespace {

constexpr const char* Usage =
    "usage: sorvine-install [--uninstall]\n"
    "  registers the decoder (SorvineDec) and the plug-in (SorvinePrp), and the DirectShow runtime and\n"
    "  the Kernel Streaming proxy when this machine lacks them; --uninstall removes what it added\n"
    "  the simulated machine: the folder 'machine' beside the tools' bin folder, or SV_WINDOWS_ROOT when set\n";

// A class that a platform piece registers; a filter is also listed in the
// legacy filter category.
struct PieceClass {
    const CLSID* clsid;
    bool filter;
};

constexpr PieceClass RuntimeClasses[] = {
    {&CLSID_FilterGraph, false},   {&CLSID_FilterMapper2, false}, {&CLSID_MemoryAllocator, false},
    {&CLSID_SystemClock, false},   {&CLSID_SampleGrabber, true},  {&CLSID_NullRenderer, true},
};
constexpr PieceClass ProxyClasses[] = {{&CLSID_SystemDeviceEnum, false}};

// The platform pieces a fresh machine may lack, each noted under RecordKey
// by its value name before the installer writes anything of it.
struct PlatformPiece {
    const char* title;
    LPCWSTR recordValue;
    const PieceClass* classes;  // every one registered whole once the piece is there
    size_t classCount;
    HRESULT (*install)();
    HRESULT (*uninstall)();
};

const PlatformPiece Pieces[] = {
    {"the DirectShow runtime", TEXT("DirectShowRuntime"), RuntimeClasses, std::size(RuntimeClasses),
     SvDShowInstallRuntime, SvDShowUninstallRuntime},
    {"the Kernel Streaming proxy", TEXT("KsProxy"), ProxyClasses, std::size(ProxyClasses), SvKsProxyInstall,
     SvKsProxyUninstall},
};

// Longest wait for another installer of the same machine.
constexpr auto LockWait = std::chrono::seconds(60);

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

// True when the key holds a non-empty string value of that name (NULL: the
// default value).
bool HasString(HKEY root, LPCWSTR subKey, LPCWSTR name) {
    HKEY hKey = NULL;
    if (RegOpenKeyExW(root, subKey, 0, KEY_READ, &hKey) != ERROR_SUCCESS) return false;
    DWORD type = 0, bytes = 0;
    const bool found = RegQueryValueExW(hKey, name, NULL, &type, NULL, &bytes) == ERROR_SUCCESS &&
                       type == REG_SZ && bytes > sizeof(WCHAR);
    RegCloseKey(hKey);
    return found;
}

bool HasValue(HKEY root, LPCWSTR subKey, LPCWSTR name) {
    HKEY hKey = NULL;
    if (RegOpenKeyExW(root, subKey, 0, KEY_READ, &hKey) != ERROR_SUCCESS) return false;
    const bool found = RegQueryValueExW(hKey, name, NULL, NULL, NULL, NULL) == ERROR_SUCCESS;
    RegCloseKey(hKey);
    return found;
}

// Everything that registering one class writes: its name, its server and
// threading model, and for a filter its entry in the filter category.
bool ClassWhole(const PieceClass& piece) {
    WCHAR clsid[40];
    StringFromGUID2(*piece.clsid, clsid, 40);
    WCHAR key[160] = TEXT("CLSID\\");
    lstrcatW(key, clsid);
    if (!HasString(HKEY_CLASSES_ROOT, key, NULL)) return false;
    lstrcatW(key, TEXT("\\InprocServer32"));
    if (!HasString(HKEY_CLASSES_ROOT, key, NULL) || !HasString(HKEY_CLASSES_ROOT, key, TEXT("ThreadingModel")))
        return false;
    if (!piece.filter) return true;
    WCHAR category[40];
    StringFromGUID2(CLSID_LegacyAmFilterCategory, category, 40);
    lstrcpyW(key, TEXT("CLSID\\"));
    lstrcatW(key, category);
    lstrcatW(key, TEXT("\\Instance\\"));
    lstrcatW(key, clsid);
    return HasString(HKEY_CLASSES_ROOT, key, TEXT("FriendlyName")) && HasString(HKEY_CLASSES_ROOT, key, TEXT("CLSID")) &&
           HasValue(HKEY_CLASSES_ROOT, key, TEXT("FilterData"));
}

bool PieceWhole(const PlatformPiece& piece) {
    for (size_t i = 0; i < piece.classCount; ++i)
        if (!ClassWhole(piece.classes[i])) return false;
    return true;
}

bool KeyThere(HKEY root, LPCWSTR subKey) {
    HKEY hKey = NULL;
    if (RegOpenKeyExW(root, subKey, 0, KEY_READ, &hKey) != ERROR_SUCCESS) return false;
    RegCloseKey(hKey);
    return true;
}

// True when anything that registering the class writes is there: its key,
// or for a filter its entry in the filter category.
bool ClassThere(const PieceClass& piece) {
    WCHAR clsid[40], key[160] = TEXT("CLSID\\");
    StringFromGUID2(*piece.clsid, clsid, 40);
    lstrcatW(key, clsid);
    if (KeyThere(HKEY_CLASSES_ROOT, key)) return true;
    if (!piece.filter) return false;
    WCHAR category[40];
    StringFromGUID2(CLSID_LegacyAmFilterCategory, category, 40);
    lstrcpyW(key, TEXT("CLSID\\"));
    lstrcatW(key, category);
    lstrcatW(key, TEXT("\\Instance\\"));
    lstrcatW(key, clsid);
    return KeyThere(HKEY_CLASSES_ROOT, key);
}

bool PieceGone(const PlatformPiece& piece) {
    for (size_t i = 0; i < piece.classCount; ++i)
        if (ClassThere(piece.classes[i])) return false;
    return true;
}

// True when anything the decoder registers is there: its classes or its
// entry in the filter category.
bool DecoderRegistered() {
    return ClassThere({&CLSID_SorvineDec, true}) || ClassThere({&CLSID_SorvineDecProp, false});
}

// One installer at a time on a machine: what one adds or removes must not
// interleave with another's. The lock lives beside the registry it guards
// and is held for the whole run (the system drops it if the process dies).
class MachineLock {
public:
    ~MachineLock() {
        if (fd_ >= 0) ::close(fd_);
    }
    // False (with the message written) when the lock could not be had.
    bool Acquire(std::ostream& out, std::ostream& err) {
        // A root that does not exist yet is a new, empty machine: its folders
        // are made as the registry's first write makes them.
        (void)SvMakeRegistryFolder();  // open says what could not be made
        const std::string registry = SvRegistryFilePath();
        const std::string path = registry.substr(0, registry.rfind('/')) + "/installer.lock";
        fd_ = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
        if (fd_ < 0) {
            err << "sorvine-install: cannot open " << path << " to keep other installers out\n";
            return false;
        }
        const auto deadline = std::chrono::steady_clock::now() + LockWait;
        bool told = false;
        while (::flock(fd_, LOCK_EX | LOCK_NB) != 0) {
            if (errno != EWOULDBLOCK && errno != EINTR) {
                err << "sorvine-install: cannot lock " << path << "\n";
                return false;
            }
            if (std::chrono::steady_clock::now() >= deadline) {
                err << "sorvine-install: another sorvine-install has been running on this machine for "
                    << LockWait.count() << " s; try again when it has ended\n";
                return false;
            }
            if (!told) out << "waiting:    another sorvine-install is running on this machine\n";
            told = true;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return true;
    }

private:
    int fd_ = -1;
};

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
// nothing else of ours is left there. Already gone is fine.
LONG DropRecord() {
    LONG status = RegDeleteTreeW(HKEY_LOCAL_MACHINE, RecordKey);
    if (status != ERROR_SUCCESS && status != ERROR_FILE_NOT_FOUND) return status;
    status = KeyIsEmpty(TEXT("SOFTWARE\\Sorvine")) ? RegDeleteKeyW(HKEY_LOCAL_MACHINE, TEXT("SOFTWARE\\Sorvine"))
                                                   : ERROR_SUCCESS;
    return status == ERROR_FILE_NOT_FOUND ? ERROR_SUCCESS : status;
}

int Install(const Modules& modules, std::ostream& out, std::ostream& err) {
    for (const PlatformPiece& piece : Pieces) {
        // A piece found whole is left alone, and is ours only when noted;
        // anything less is completed, noted first so that --uninstall takes
        // away what a run that stopped half-way added.
        const bool recorded = Recorded(piece.recordValue);
        if (PieceWhole(piece)) {
            out << "present:    " << piece.title << "\n";
            continue;
        }
        if (!recorded) {
            const LONG status = Record(piece.recordValue);
            if (status != ERROR_SUCCESS) {
                err << "sorvine-install: could not note " << piece.title << " (" << hex(status) << ")\n";
                return 1;
            }
        }
        const HRESULT hr = piece.install();
        if (FAILED(hr)) {
            err << "sorvine-install: " << piece.title << " could not be registered (" << hex(hr) << ")\n";
            return 1;
        }
        if (!PieceWhole(piece)) {
            err << "sorvine-install: " << piece.title << " is still incomplete after registering it\n";
            return 1;
        }
        out << "registered: " << piece.title << " (" << text(RegisteredServer(*piece.classes[0].clsid).c_str())
            << ")\n";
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
    BOOL found = FALSE;
    const LONG status = SorvinePrpUninstall(&found);
    if (status == ERROR_SUCCESS) {
        out << (found ? "removed:    SorvinePrp\n" : "absent:     SorvinePrp\n");
    } else {
        err << "sorvine-install: SorvinePrp could not be removed (" << hex(status) << ")\n";
        code = 1;
    }
    // Unregistering the decoder's filter needs the runtime's mapper, which an
    // earlier uninstall may have taken away with the decoder.
    const HRESULT hr =
        DecoderRegistered() ? CallModuleEntry(modules.decoder.c_str(), "DllUnregisterServer") : S_FALSE;
    if (hr == S_FALSE) {
        out << "absent:     SorvineDec\n";
    } else if (SUCCEEDED(hr)) {
        out << "removed:    SorvineDec\n";
    } else {
        err << "sorvine-install: SorvineDec's DllUnregisterServer failed (" << hex(hr) << ")\n";
        code = 1;
    }
    // The proxy first: it stands on the runtime.
    for (size_t i = sizeof(Pieces) / sizeof(Pieces[0]); i-- > 0;) {
        const PlatformPiece& piece = Pieces[i];
        if (!Recorded(piece.recordValue)) continue;
        HRESULT removed = piece.uninstall();
        // Its unregistration needs the runtime's mapper, which an install or
        // uninstall that stopped half-way may have left out; the classes go
        // all the same, and a piece of which nothing is left is removed.
        if (FAILED(removed) && PieceGone(piece)) removed = S_OK;
        if (FAILED(removed)) {
            err << "sorvine-install: " << piece.title << " could not be removed (" << hex(removed) << ")\n";
            code = 1;
            continue;
        }
        out << "removed:    " << piece.title << "\n";
    }
    if (code != 0) return code;
    // The record is ours too: one left behind is a failure, which the next
    // uninstall mends.
    const LONG dropped = DropRecord();
    if (dropped != ERROR_SUCCESS) {
        err << "sorvine-install: the record of what it added could not be removed (" << hex(dropped) << ")\n";
        return 1;
    }
    return 0;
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
    MachineLock lock;
    if (!lock.Acquire(out, err)) return 1;
    if (!RegistryReadable("sorvine-install", err)) return 1;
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
