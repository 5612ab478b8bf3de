// Loading modules with dlopen in their own symbol scope, with DllMain calls
// as the Windows loader makes them. An HMODULE is the load address of the
// module's first segment, which is also where its ELF header sits.
#include "loader.h"

#include <platform/com/module.h>
#include <platform/path.h>
#include <platform/text.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <link.h>
#include <map>
#include <mutex>
#include <set>
#include <unistd.h>
#include <vector>

using namespace svcom;

namespace {

typedef BOOL(WINAPI* DllMainFunction)(HINSTANCE, DWORD, LPVOID);

// References counts LoadModule calls not yet matched by FreeLibrary; Dl is the dlopen handle that
// FreeLibrary closes on the last release.
struct LoadedModule {
    std::string Path;  // canonical
    void* Dl = nullptr;
    ULONG References = 0;
};

// Modules loaded here, by load address. Guarded by the loader lock.
std::recursive_mutex g_loaderLock;
std::map<uintptr_t, LoadedModule>& Modules() {
    // Allocated once and never freed, so the table stays usable from code that runs during process
    // exit.
    static auto* modules = new std::map<uintptr_t, LoadedModule>;
    return *modules;
}
// Every path this loader ever opened: the dynamic linker may keep a module
// mapped after its last FreeLibrary, and such a module is loaded again (with
// a new DLL_PROCESS_ATTACH), not mistaken for one the process linked.
std::set<std::string>& EverLoaded() {
    static auto* paths = new std::set<std::string>;
    return *paths;
}

// One object of the process as the dynamic linker lists it.
struct ObjectInfo {
    uintptr_t Base = 0;
    uintptr_t End = 0;
    std::string Path;  // "" for the main program
    bool Main = false;
};

// Lists every object the dynamic linker reports, with its span computed from its PT_LOAD segments.
std::vector<ObjectInfo> ListObjects() {
    std::vector<ObjectInfo> objects;
    dl_iterate_phdr(
        [](dl_phdr_info* info, size_t, void* data) {
            ObjectInfo object;
            uintptr_t low = UINTPTR_MAX, high = 0;
            for (int i = 0; i < info->dlpi_phnum; ++i) {
                const auto& ph = info->dlpi_phdr[i];
                if (ph.p_type != PT_LOAD) continue;
                // p_vaddr - p_offset is where file offset 0 lands, which is the ELF header. For
                // example, a segment with p_vaddr 0x1000 and p_offset 0x1000 gives low 0, so Base
                // is dlpi_addr itself.
                low = std::min<uintptr_t>(low, ph.p_vaddr - ph.p_offset);
                high = std::max<uintptr_t>(high, ph.p_vaddr + ph.p_memsz);
            }
            // An object with no PT_LOAD segment has no span and is left out of the list.
            if (high == 0) return 0;
            object.Base = info->dlpi_addr + low;
            object.End = info->dlpi_addr + high;
            auto* list = static_cast<std::vector<ObjectInfo>*>(data);
            object.Main = list->empty();  // the dynamic linker lists the main program first
            // The main program's entry keeps Path empty here. FindObject and GetModuleHandleW fill
            // it in from /proc/self/exe.
            if (info->dlpi_name && *info->dlpi_name) object.Path = info->dlpi_name;
            list->push_back(std::move(object));
            return 0;
        },
        &objects);
    return objects;
}

std::string MainProgramPath() {
    char buffer[PATH_MAX];
    // readlink does not terminate the buffer, so the string is built from exactly n bytes. A
    // failure yields an empty path.
    const ssize_t n = ::readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    return n > 0 ? std::string(buffer, size_t(n)) : std::string();
}

std::string Canonical(const std::string& path) {
    // Resolves symlinks and relative parts. A path that does not exist gives an empty string,
    // which LoadModule reports as ERROR_MOD_NOT_FOUND.
    char* real = ::realpath(path.c_str(), nullptr);
    if (!real) return {};
    std::string result(real);
    std::free(real);
    return result;
}

// Matches only an exact Base, so an address inside a module does not count; SvModuleFromAddress
// handles that case.
bool FindObject(uintptr_t base, ObjectInfo* found) {
    for (ObjectInfo& object : ListObjects())
        if (object.Base == base) {
            *found = std::move(object);
            if (found->Main) found->Path = MainProgramPath();
            return true;
        }
    return false;
}

uintptr_t BaseOf(void* dl) {
    link_map* map = nullptr;
    // Maps a dlopen handle to its base by matching the link map's name against the listed paths.
    // It answers 0 when nothing matches, and it never answers the main program.
    if (dlinfo(dl, RTLD_DI_LINKMAP, &map) != 0 || !map) return 0;
    for (const ObjectInfo& object : ListObjects())
        if (!object.Main && object.Path == (map->l_name ? map->l_name : "")) return object.Base;
    return 0;
}

// A symbol that the module at base defines itself.
void* OwnSymbol(uintptr_t base, const char* name) {
    // Prefers the handle this loader holds. Otherwise it takes a temporary handle: the main
    // program's, or with RTLD_NOLOAD one that only succeeds for an object already mapped. That
    // handle is closed again right after dlsym.
    void* dl = nullptr;
    bool close = false;
    {
        std::lock_guard<std::recursive_mutex> lock(g_loaderLock);
        auto it = Modules().find(base);
        if (it != Modules().end()) dl = it->second.Dl;
    }
    ObjectInfo object;
    if (!dl) {
        if (!FindObject(base, &object)) return nullptr;
        dl = object.Main ? dlopen(nullptr, RTLD_LAZY) : dlopen(object.Path.c_str(), RTLD_LAZY | RTLD_NOLOAD);
        if (!dl) return nullptr;
        close = true;
    }
    void* symbol = dlsym(dl, name);
    if (close) dlclose(dl);
    Dl_info info;
    // dlsym also searches what the module links against; only its own count.
    if (!symbol || !dladdr(symbol, &info) || reinterpret_cast<uintptr_t>(info.dli_fbase) != base) return nullptr;
    return symbol;
}

// Keeps the part after the last slash or backslash and upper-cases ASCII letters only. For
// example, "dir\\sub/foo.dll" becomes "FOO.DLL".
std::u16string FoldedFileName(std::u16string_view path) {
    const size_t slash = path.find_last_of(u"/\\");
    std::u16string name(slash == std::u16string_view::npos ? path : path.substr(slash + 1));
    for (char16_t& c : name)
        if (c >= u'a' && c <= u'z') c = char16_t(c - u'a' + u'A');
    return name;
}

}  // namespace

namespace svcom {

// Tries the path as an absolute Linux path, then as a mapped Windows path, then as a bare name of
// a module already loaded. The winner is then canonicalized, matched against this loader's table,
// checked against linked libraries, and only then opened with a new DLL_PROCESS_ATTACH.
HMODULE LoadModule(LPCWSTR path, LONG* error) {
    // error must be non-null; it is written on every failure path.
    if (!path || !*path) {
        *error = ERROR_INVALID_PARAMETER;
        return nullptr;
    }
    const std::u16string_view wide(path, SvWcsLen(path));
    std::string linuxPath;
    if (wide.front() == u'/') {
        linuxPath = SvUtf16ToUtf8(wide);
    } else if (!SvMapWindowsPath(wide, &linuxPath)) {
        // A bare name finds a module that is already loaded, as on Windows.
        if (wide.find_first_of(u"/\\:") == std::u16string_view::npos) {
            if (HMODULE known = GetModuleHandleW(path)) {
                std::lock_guard<std::recursive_mutex> lock(g_loaderLock);
                auto it = Modules().find(reinterpret_cast<uintptr_t>(known));
                // Only modules in this loader's table gain a reference. A linked module found by
                // name is returned uncounted, and FreeLibrary treats it as permanent.
                if (it != Modules().end()) ++it->second.References;
                return known;
            }
        }
        *error = ERROR_MOD_NOT_FOUND;
        return nullptr;
    }
    const std::string real = Canonical(linuxPath);
    if (real.empty()) {
        *error = ERROR_MOD_NOT_FOUND;
        return nullptr;
    }

    // The lock is held through DllMain. It is recursive, so a DllMain that calls back into the
    // loader on the same thread does not deadlock.
    std::lock_guard<std::recursive_mutex> lock(g_loaderLock);
    // Entries are matched by canonical path, so two spellings of one file share an entry, a count
    // and a single DllMain call.
    for (auto& [base, module] : Modules())
        if (module.Path == real) {
            ++module.References;
            return reinterpret_cast<HMODULE>(base);
        }
    // A library the process was linked with is already attached: hand out
    // its address without a second DllMain.
    void* linked = EverLoaded().count(real) ? nullptr : dlopen(real.c_str(), RTLD_LAZY | RTLD_NOLOAD);
    if (linked) {
        const uintptr_t base = BaseOf(linked);
        dlclose(linked);
        if (base) return reinterpret_cast<HMODULE>(base);
    }
    // RTLD_NOW makes unresolved symbols fail here rather than at first call. RTLD_LOCAL keeps the
    // module's symbols out of the global scope that later loads search.
    void* dl = dlopen(real.c_str(), RTLD_NOW | RTLD_LOCAL);
    const uintptr_t base = dl ? BaseOf(dl) : 0;
    if (!base) {
        if (dl) dlclose(dl);
        *error = ERROR_BAD_EXE_FORMAT;
        return nullptr;
    }
    // The entry is recorded before DllMain runs. That way OwnSymbol uses this handle, and a nested
    // load of the same path only raises the count.
    Modules()[base] = LoadedModule{real, dl, 1};
    EverLoaded().insert(real);
    auto* hinst = reinterpret_cast<HINSTANCE>(base);
    if (auto entry = reinterpret_cast<DllMainFunction>(OwnSymbol(base, "DllMain"))) {
        // A FALSE from ATTACH undoes the load. The path stays in EverLoaded, so the next attempt
        // skips the RTLD_NOLOAD check and runs DllMain again.
        if (!entry(hinst, DLL_PROCESS_ATTACH, nullptr)) {
            Modules().erase(base);
            dlclose(dl);
            *error = ERROR_DLL_INIT_FAILED;
            return nullptr;
        }
    }
    return hinst;
}

}  // namespace svcom

HMODULE LoadLibraryW(LPCWSTR lpLibFileName) {
    LONG error = ERROR_SUCCESS;
    HMODULE module = LoadModule(lpLibFileName, &error);
    if (!module) SetLastError((DWORD)error);
    return module;
}

// An address that is not in the table but is a listed object, such as a linked library or the main
// program, succeeds with nothing done. An unknown address fails.
BOOL FreeLibrary(HMODULE hLibModule) {
    const auto base = reinterpret_cast<uintptr_t>(hLibModule);
    std::lock_guard<std::recursive_mutex> lock(g_loaderLock);
    auto it = Modules().find(base);
    if (it == Modules().end()) {
        ObjectInfo object;
        if (base && FindObject(base, &object)) return TRUE;  // linked in: stays for the process's life
        SetLastError(ERROR_MOD_NOT_FOUND);
        return FALSE;
    }
    // On the last release, DETACH runs while the entry is still in the table, so OwnSymbol can
    // still find DllMain through the held handle.
    if (--it->second.References > 0) return TRUE;
    if (auto entry = reinterpret_cast<DllMainFunction>(OwnSymbol(base, "DllMain")))
        (void)entry(hLibModule, DLL_PROCESS_DETACH, nullptr);  // the answer to DETACH means nothing
    // Dl is read before erase because the iterator is invalid afterwards.
    void* dl = it->second.Dl;
    Modules().erase(it);
    dlclose(dl);
    return TRUE;
}

FARPROC GetProcAddress(HMODULE hModule, LPCSTR lpProcName) {
    if (reinterpret_cast<uintptr_t>(lpProcName) < 0x10000) {  // ordinals are not supported
        SetLastError(ERROR_PROC_NOT_FOUND);
        return nullptr;
    }
    // Only symbols the module defines itself are returned. A null module reports
    // ERROR_MOD_NOT_FOUND instead of ERROR_PROC_NOT_FOUND.
    void* symbol = hModule ? OwnSymbol(reinterpret_cast<uintptr_t>(hModule), lpProcName) : nullptr;
    if (!symbol) SetLastError(hModule ? ERROR_PROC_NOT_FOUND : ERROR_MOD_NOT_FOUND);
    return reinterpret_cast<FARPROC>(symbol);
}

DWORD GetModuleFileNameW(HMODULE hModule, LPWSTR lpFilename, DWORD nSize) {
    std::string path;
    if (!hModule) path = MainProgramPath();
    else path = SvModulePath(hModule);
    if (path.empty()) {
        SetLastError(ERROR_MOD_NOT_FOUND);
        return 0;
    }
    const std::u16string wide = SvUtf8ToUtf16(path);
    if (!lpFilename || nSize == 0) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    // On truncation, nSize - 1 characters and a terminator are written and nSize is returned. For
    // example, a 10-character path with nSize 10 copies 9 characters and answers 10. On success
    // the answer excludes the terminator.
    if (wide.size() >= nSize) {
        std::memcpy(lpFilename, wide.data(), (nSize - 1) * sizeof(WCHAR));
        lpFilename[nSize - 1] = 0;
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return nSize;
    }
    std::memcpy(lpFilename, wide.c_str(), (wide.size() + 1) * sizeof(WCHAR));
    return (DWORD)wide.size();
}

HMODULE GetModuleHandleW(LPCWSTR lpModuleName) {
    const std::vector<ObjectInfo> objects = ListObjects();
    // With no name, answers the first listed object, which ListObjects marks as the main program.
    if (!lpModuleName) return objects.empty() ? nullptr : reinterpret_cast<HMODULE>(objects.front().Base);
    const std::u16string wanted = FoldedFileName(std::u16string_view(lpModuleName, SvWcsLen(lpModuleName)));
    // Only folded file names are compared, so directories are ignored and the first match in
    // linker order wins.
    for (const ObjectInfo& object : objects) {
        const std::string path = object.Main ? MainProgramPath() : object.Path;
        if (!path.empty() && FoldedFileName(SvUtf8ToUtf16(path)) == wanted)
            return reinterpret_cast<HMODULE>(object.Base);
    }
    SetLastError(ERROR_MOD_NOT_FOUND);
    return nullptr;
}

// Nothing is done: this loader never makes per-thread DllMain calls.
BOOL DisableThreadLibraryCalls(HMODULE) { return TRUE; }

// ---------------------------------------------------------------------------
// Stand-in helpers.
void* SvModuleSymbol(HMODULE Module, const char* Name) {
    if (!Module || !Name) return nullptr;
    return OwnSymbol(reinterpret_cast<uintptr_t>(Module), Name);
}

HMODULE SvModuleFromAddress(const void* Address) {
    const auto at = reinterpret_cast<uintptr_t>(Address);
    for (const ObjectInfo& object : ListObjects())
        if (at >= object.Base && at < object.End) return reinterpret_cast<HMODULE>(object.Base);
    return nullptr;
}

std::string SvModulePath(HMODULE Module) {
    ObjectInfo object;
    if (!Module || !FindObject(reinterpret_cast<uintptr_t>(Module), &object)) return {};
    // The main program's path comes from /proc/self/exe and is used as is; other paths are
    // canonicalized, and a vanished file gives an empty string.
    return object.Main ? object.Path : Canonical(object.Path);
}

SIZE_T SvComLoadedModules() {
    std::lock_guard<std::recursive_mutex> lock(g_loaderLock);
    // Counts only modules this loader opened; linked libraries are not included.
    return Modules().size();
}
