// The registry functions over handles. A handle names a key by its path, so
// it stays meaningful while other processes rewrite the file.
#include "regstore.h"

#include <winreg.h>

#include <platform/text.h>

#include <cstring>
#include <mutex>
#include <unordered_set>

using namespace svcom;

namespace {

constexpr ULONG kHandleMagic = 0x4B676552;  // "RegK"
constexpr size_t kLongestKeyName = 255;
constexpr REGSAM kMaximumAllowed = 0x02000000;

struct KeyHandle {
    ULONG Magic = kHandleMagic;
    Hive Which = Hive::Machine;
    // Components are kept as the caller spelled them. Lookups are done by RegKey::Find and
    // FoldName.
    std::vector<std::u16string> Path;  // from the hive's root
    REGSAM Access = 0;
};

std::mutex g_handlesLock;
std::unordered_set<const KeyHandle*>& Handles() {
    // Only values in this set are treated as handles. A closed or foreign HKEY is refused by
    // Resolve and RegCloseKey without being dereferenced.
    static auto* handles = new std::unordered_set<const KeyHandle*>;
    return *handles;
}

// What a handle refers to, copied so that no lock is held while it is used.
struct KeyRef {
    Hive Which = Hive::Machine;
    std::vector<std::u16string> Path;
    REGSAM Access = 0;
    bool Predefined = false;
};

bool Resolve(HKEY hKey, KeyRef* ref) {
    // HKLM maps to the machine root, HKCU to the user root, and HKCR to SOFTWARE\Classes in the
    // machine hive. All three have full access.
    if (hKey == HKEY_LOCAL_MACHINE || hKey == HKEY_CURRENT_USER || hKey == HKEY_CLASSES_ROOT) {
        ref->Which = hKey == HKEY_CURRENT_USER ? Hive::User : Hive::Machine;
        ref->Path.clear();
        if (hKey == HKEY_CLASSES_ROOT) ref->Path = {u"SOFTWARE", u"Classes"};
        ref->Access = KEY_ALL_ACCESS;
        ref->Predefined = true;
        return true;
    }
    const auto* handle = reinterpret_cast<const KeyHandle*>(hKey);
    std::lock_guard<std::mutex> lock(g_handlesLock);
    if (!Handles().count(handle)) return false;
    ref->Which = handle->Which;
    ref->Path = handle->Path;
    ref->Access = handle->Access;
    ref->Predefined = false;
    return true;
}

// Names hold no control characters: the file keeps one key or value a line.
bool Printable(std::u16string_view name) {
    // Control characters below 0x20 and DEL are refused.
    for (char16_t c : name)
        if (c < 0x20 || c == 0x7F) return false;
    return true;
}

// Splits a subkey path onto ref's path. A trailing backslash is allowed; an
// empty component anywhere else is not.
LONG AppendPath(LPCWSTR subKey, std::vector<std::u16string>* path) {
    // A null subkey, an empty one or a lone backslash adds nothing. For example, "A\\B\\" adds A
    // and B, while "A\\\\B" and "\\A" give ERROR_BAD_PATHNAME. A component over 255 characters
    // gives ERROR_INVALID_PARAMETER. Components before an error may already be appended; callers
    // drop the path on error.
    if (!subKey) return ERROR_SUCCESS;
    std::u16string_view rest(subKey, SvWcsLen(subKey));
    if (!rest.empty() && rest.back() == u'\\') rest.remove_suffix(1);
    if (rest.empty()) return ERROR_SUCCESS;
    size_t start = 0;
    for (size_t i = 0; i <= rest.size(); ++i)
        if (i == rest.size() || rest[i] == u'\\') {
            if (i == start) return ERROR_BAD_PATHNAME;
            if (i - start > kLongestKeyName || !Printable(rest.substr(start, i - start)))
                return ERROR_INVALID_PARAMETER;
            path->emplace_back(rest.substr(start, i - start));
            start = i + 1;
        }
    return ERROR_SUCCESS;
}

RegKey* Walk(RegKey* key, const std::vector<std::u16string>& path, size_t count) {
    // Stops at the first missing component and answers null.
    for (size_t i = 0; key && i < count; ++i) key = key->Find(path[i]);
    return key;
}
const RegKey* Walk(const RegTree& tree, Hive hive, const std::vector<std::u16string>& path) {
    // The const_cast only reuses the walk; nothing is modified.
    return Walk(const_cast<RegKey*>(&tree.Root(hive)), path, path.size());
}
RegKey* Walk(RegTree& tree, Hive hive, const std::vector<std::u16string>& path) {
    return Walk(&tree.Root(hive), path, path.size());
}

// The classes view (HKLM\SOFTWARE\Classes and its parent) exists as soon as
// the machine hive does, whether or not the file holds it yet.
bool IsImplicit(const KeyRef& ref) {
    static const std::u16string kClasses[] = {u"SOFTWARE", u"CLASSES"};
    // The machine root, SOFTWARE and SOFTWARE\Classes are implicit. Names are compared after
    // FoldName against the upper-case forms, so the "Classes" that Resolve stores matches.
    if (ref.Which != Hive::Machine || ref.Path.size() > 2) return false;
    for (size_t i = 0; i < ref.Path.size(); ++i)
        if (FoldName(ref.Path[i]) != kClasses[i]) return false;
    return true;
}

std::string Label(Hive hive, const std::vector<std::u16string>& path) {
    std::string label = std::string("registry key ") + HiveName(hive);
    for (const auto& part : path) label += "\\" + SvUtf16ToUtf8(part);
    return label;
}

HKEY NewHandle(Hive hive, std::vector<std::u16string> path, REGSAM access) {
    auto* handle = new KeyHandle;
    handle->Which = hive;
    handle->Path = std::move(path);
    // If that bit is set the handle gets KEY_ALL_ACCESS; otherwise it gets exactly what was asked.
    handle->Access = (access & kMaximumAllowed) ? KEY_ALL_ACCESS : access;
    // Tracked with a label such as "registry key " + hive name + "\\SOFTWARE\\Classes", so
    // unclosed handles show in leak reports.
    Track(handle, Tracked::RegistryKey, 0, Label(hive, handle->Path));
    std::lock_guard<std::mutex> lock(g_handlesLock);
    Handles().insert(handle);
    return reinterpret_cast<HKEY>(handle);
}

// Every bit of right must be granted.
bool Allows(const KeyRef& ref, REGSAM right) { return (ref.Access & right) == right; }

// Copies a name into a caller buffer counted in characters with terminator.
LONG CopyName(const std::u16string& name, LPWSTR buffer, LPDWORD count) {
    if (!count) return ERROR_INVALID_PARAMETER;
    // *count is the capacity in characters including the terminator; on success it becomes the
    // length without it. For example, "Foo" needs at least 4, and *count 3 gives ERROR_MORE_DATA
    // with *count unchanged.
    if (!buffer || *count <= name.size()) return ERROR_MORE_DATA;
    std::memcpy(buffer, name.c_str(), (name.size() + 1) * sizeof(WCHAR));
    *count = (DWORD)name.size();
    return ERROR_SUCCESS;
}

// Copies value data as RegQueryValueExW does.
LONG CopyData(const RegValue& value, LPDWORD type, LPBYTE data, LPDWORD size) {
    // With size but no data, only the needed size is reported. For example, a 12-byte value with
    // *size 8 and a buffer gives ERROR_MORE_DATA and sets *size to 12.
    if (data && !size) return ERROR_INVALID_PARAMETER;
    if (type) *type = value.Type;
    if (!size) return ERROR_SUCCESS;
    const DWORD needed = (DWORD)value.Data.size();
    if (data && *size < needed) {
        *size = needed;
        return ERROR_MORE_DATA;
    }
    if (data && needed) std::memcpy(data, value.Data.data(), needed);
    *size = needed;
    return ERROR_SUCCESS;
}

std::u16string_view ValueName(LPCWSTR name) {
    // A null name becomes the empty name, the key's default value.
    return name ? std::u16string_view(name, SvWcsLen(name)) : std::u16string_view();
}

}  // namespace

// Existence is checked under a read first, and the write runs only for a missing key. If another
// writer adds the key in between, FindOrCreate finds it, created stays false and the key opens as
// existing.
LSTATUS RegCreateKeyExW(HKEY hKey, LPCWSTR lpSubKey, DWORD, LPWSTR, DWORD, REGSAM samDesired,
                        const LPSECURITY_ATTRIBUTES, PHKEY phkResult, LPDWORD lpdwDisposition) {
    if (!phkResult) return ERROR_INVALID_PARAMETER;
    *phkResult = nullptr;
    KeyRef ref;
    if (!Resolve(hKey, &ref)) return ERROR_INVALID_HANDLE;
    std::vector<std::u16string> path = ref.Path;
    if (LONG status = AppendPath(lpSubKey, &path); status != ERROR_SUCCESS) return status;

    // Most creates find the key there already; only a new key takes the lock.
    bool exists = false;
    (void)ReadRegistry([&](const RegTree& tree) -> LONG {
        // The implicit classes view counts as existing when no subkey was given, for example HKCR
        // with an empty subkey.
        exists = Walk(tree, ref.Which, path) != nullptr || (IsImplicit(ref) && path.size() == ref.Path.size());
        return ERROR_SUCCESS;
    });
    bool created = false;
    if (!exists) {
        // KEY_CREATE_SUB_KEY is checked only when something must be created; opening an existing
        // key needs no right.
        if (!Allows(ref, KEY_CREATE_SUB_KEY)) return ERROR_ACCESS_DENIED;
        const LONG status = WriteRegistry([&](RegTree& tree, bool* changed) -> LONG {
            RegKey* key = &tree.Root(ref.Which);
            for (size_t i = 0; i < path.size(); ++i) {
                RegKey* next = key->Find(path[i]);
                if (!next) {
                    // A handle whose own key was deleted cannot grow children.
                    if (i < ref.Path.size() && !IsImplicit(ref)) return ERROR_KEY_DELETED;
                    next = key->FindOrCreate(path[i], &created);
                }
                key = next;
            }
            *changed = created;
            return ERROR_SUCCESS;
        });
        if (status != ERROR_SUCCESS) return status;
    }
    *phkResult = NewHandle(ref.Which, std::move(path), samDesired);
    if (lpdwDisposition) *lpdwDisposition = created ? REG_CREATED_NEW_KEY : REG_OPENED_EXISTING_KEY;
    return ERROR_SUCCESS;
}

LSTATUS RegOpenKeyExW(HKEY hKey, LPCWSTR lpSubKey, DWORD, REGSAM samDesired, PHKEY phkResult) {
    if (!phkResult) return ERROR_INVALID_PARAMETER;
    *phkResult = nullptr;
    KeyRef ref;
    if (!Resolve(hKey, &ref)) return ERROR_INVALID_HANDLE;
    // A predefined key with no subkey is answered as the same HKEY; RegCloseKey on it does
    // nothing.
    if (ref.Predefined && (!lpSubKey || !*lpSubKey)) {
        *phkResult = hKey;  // a predefined key opens as itself
        return ERROR_SUCCESS;
    }
    std::vector<std::u16string> path = ref.Path;
    if (LONG status = AppendPath(lpSubKey, &path); status != ERROR_SUCCESS) return status;
    const LONG status = ReadRegistry([&](const RegTree& tree) -> LONG {
        if (Walk(tree, ref.Which, path)) return ERROR_SUCCESS;
        // Separates a deleted handle key from a missing subkey.
        if (!Walk(tree, ref.Which, ref.Path) && !IsImplicit(ref)) return ERROR_KEY_DELETED;
        return ERROR_FILE_NOT_FOUND;
    });
    if (status != ERROR_SUCCESS) return status;
    *phkResult = NewHandle(ref.Which, std::move(path), samDesired);
    return ERROR_SUCCESS;
}

LSTATUS RegCloseKey(HKEY hKey) {
    if (hKey == HKEY_LOCAL_MACHINE || hKey == HKEY_CURRENT_USER || hKey == HKEY_CLASSES_ROOT) return ERROR_SUCCESS;
    auto* handle = reinterpret_cast<KeyHandle*>(hKey);
    {
        std::lock_guard<std::mutex> lock(g_handlesLock);
        // Removal from the set happens first, so a second close of the same handle gives
        // ERROR_INVALID_HANDLE before any delete.
        if (!Handles().erase(handle)) return ERROR_INVALID_HANDLE;
    }
    Untrack(handle, Tracked::RegistryKey);
    delete handle;
    return ERROR_SUCCESS;
}

LSTATUS RegSetValueExW(HKEY hKey, LPCWSTR lpValueName, DWORD, DWORD dwType, const BYTE* lpData, DWORD cbData) {
    KeyRef ref;
    if (!Resolve(hKey, &ref)) return ERROR_INVALID_HANDLE;
    if (!Allows(ref, KEY_SET_VALUE)) return ERROR_ACCESS_DENIED;
    // Null data is accepted only with a zero size; an empty value is allowed.
    if (!lpData && cbData) return ERROR_INVALID_PARAMETER;
    const std::u16string_view name = ValueName(lpValueName);
    if (!Printable(name)) return ERROR_INVALID_PARAMETER;
    return WriteRegistry([&](RegTree& tree, bool* changed) -> LONG {
        RegKey* key = Walk(tree, ref.Which, ref.Path);
        // Writing to an implicit key that the file lacks creates its path.
        if (!key && IsImplicit(ref)) {
            key = &tree.Root(ref.Which);
            for (const auto& part : ref.Path) key = key->FindOrCreate(part, nullptr);
        }
        if (!key) return ERROR_KEY_DELETED;
        // An existing value keeps its place and takes the new type and data. A new one is
        // appended, so enumeration follows insertion order.
        RegValue* value = key->FindValue(name);
        if (!value) {
            key->Values.push_back(RegValue{std::u16string(name), 0, {}});
            value = &key->Values.back();
        }
        value->Type = dwType;
        value->Data.assign(lpData, lpData + cbData);
        *changed = true;
        return ERROR_SUCCESS;
    });
}

LSTATUS RegQueryValueExW(HKEY hKey, LPCWSTR lpValueName, LPDWORD, LPDWORD lpType, LPBYTE lpData,
                         LPDWORD lpcbData) {
    KeyRef ref;
    if (!Resolve(hKey, &ref)) return ERROR_INVALID_HANDLE;
    if (!Allows(ref, KEY_QUERY_VALUE)) return ERROR_ACCESS_DENIED;
    const std::u16string_view name = ValueName(lpValueName);
    return ReadRegistry([&](const RegTree& tree) -> LONG {
        auto* key = const_cast<RegKey*>(Walk(tree, ref.Which, ref.Path));
        // A missing implicit key simply has no values.
        if (!key) return IsImplicit(ref) ? ERROR_FILE_NOT_FOUND : ERROR_KEY_DELETED;
        const RegValue* value = key->FindValue(name);
        if (!value) return ERROR_FILE_NOT_FOUND;
        return CopyData(*value, lpType, lpData, lpcbData);
    });
}

LSTATUS RegEnumKeyExW(HKEY hKey, DWORD dwIndex, LPWSTR lpName, LPDWORD lpcchName, LPDWORD, LPWSTR lpClass,
                      LPDWORD lpcchClass, PFILETIME lpftLastWriteTime) {
    KeyRef ref;
    if (!Resolve(hKey, &ref)) return ERROR_INVALID_HANDLE;
    if (!Allows(ref, KEY_ENUMERATE_SUB_KEYS)) return ERROR_ACCESS_DENIED;
    return ReadRegistry([&](const RegTree& tree) -> LONG {
        const RegKey* key = Walk(tree, ref.Which, ref.Path);
        if (!key) return IsImplicit(ref) ? ERROR_NO_MORE_ITEMS : ERROR_KEY_DELETED;
        // Indexes Subkeys in its own iteration order, walking from the start on each call.
        if (dwIndex >= key->Subkeys.size()) return ERROR_NO_MORE_ITEMS;
        auto it = key->Subkeys.begin();
        std::advance(it, dwIndex);
        const LONG status = CopyName(it->second->Name, lpName, lpcchName);
        if (status != ERROR_SUCCESS) return status;
        // The class is cleared only when the buffer has room for the terminator. The class and
        // last write time are always reported as empty and zero.
        if (lpClass && lpcchClass && *lpcchClass) *lpClass = 0;
        if (lpcchClass) *lpcchClass = 0;
        if (lpftLastWriteTime) *lpftLastWriteTime = FILETIME{0, 0};
        return ERROR_SUCCESS;
    });
}

LSTATUS RegEnumValueW(HKEY hKey, DWORD dwIndex, LPWSTR lpValueName, LPDWORD lpcchValueName, LPDWORD,
                      LPDWORD lpType, LPBYTE lpData, LPDWORD lpcbData) {
    KeyRef ref;
    if (!Resolve(hKey, &ref)) return ERROR_INVALID_HANDLE;
    if (!Allows(ref, KEY_QUERY_VALUE)) return ERROR_ACCESS_DENIED;
    return ReadRegistry([&](const RegTree& tree) -> LONG {
        const RegKey* key = Walk(tree, ref.Which, ref.Path);
        if (!key) return IsImplicit(ref) ? ERROR_NO_MORE_ITEMS : ERROR_KEY_DELETED;
        if (dwIndex >= key->Values.size()) return ERROR_NO_MORE_ITEMS;
        // Indexes Values in insertion order; deleting a value shifts the later indices down.
        const RegValue& value = key->Values[dwIndex];
        const LONG status = CopyName(value.Name, lpValueName, lpcchValueName);
        if (status != ERROR_SUCCESS) return status;
        return CopyData(value, lpType, lpData, lpcbData);
    });
}

LSTATUS RegDeleteValueW(HKEY hKey, LPCWSTR lpValueName) {
    KeyRef ref;
    if (!Resolve(hKey, &ref)) return ERROR_INVALID_HANDLE;
    if (!Allows(ref, KEY_SET_VALUE)) return ERROR_ACCESS_DENIED;
    // Names are matched after folding, so deletion ignores case.
    const std::u16string folded = FoldName(ValueName(lpValueName));
    return WriteRegistry([&](RegTree& tree, bool* changed) -> LONG {
        RegKey* key = Walk(tree, ref.Which, ref.Path);
        if (!key) return IsImplicit(ref) ? ERROR_FILE_NOT_FOUND : ERROR_KEY_DELETED;
        for (auto it = key->Values.begin(); it != key->Values.end(); ++it)
            if (FoldName(it->Name) == folded) {
                key->Values.erase(it);
                *changed = true;
                return ERROR_SUCCESS;
            }
        return ERROR_FILE_NOT_FOUND;
    });
}

namespace {

// Deletes the key at ref's path + subKey: the whole tree, or only an empty
// leaf. With an empty subKey and wholeTree, the key's contents go and the
// key stays.
LONG DeleteKey(HKEY hKey, LPCWSTR subKey, bool wholeTree) {
    KeyRef ref;
    if (!Resolve(hKey, &ref)) return ERROR_INVALID_HANDLE;
    std::vector<std::u16string> path = ref.Path;
    if (LONG status = AppendPath(subKey, &path); status != ERROR_SUCCESS) return status;
    // A whole-tree delete with no subkey empties the handle's key and keeps it.
    const bool contentsOnly = wholeTree && path.size() == ref.Path.size();
    // When the handle is a machine key at least two deep, paths of up to two components are
    // refused; otherwise only the hive root is refused. This also guarantees path is not empty
    // below.
    if (!contentsOnly && path.size() <= (ref.Which == Hive::Machine && ref.Path.size() >= 2 ? 2u : 0u))
        return ERROR_ACCESS_DENIED;  // the hive roots and the classes root stay
    return WriteRegistry([&](RegTree& tree, bool* changed) -> LONG {
        if (contentsOnly) {
            RegKey* key = Walk(tree, ref.Which, path);
            // An implicit key that the file lacks has no contents, so emptying it succeeds.
            if (!key) return IsImplicit(ref) ? ERROR_SUCCESS : ERROR_KEY_DELETED;
            *changed = !key->Subkeys.empty() || !key->Values.empty();
            key->Subkeys.clear();
            key->Values.clear();
            return ERROR_SUCCESS;
        }
        RegKey* parent = Walk(&tree.Root(ref.Which), path, path.size() - 1);
        RegKey* key = parent ? parent->Find(path.back()) : nullptr;
        // ERROR_FILE_NOT_FOUND if the handle's own key still exists or is implicit; otherwise the
        // handle's key was deleted.
        if (!key) return Walk(tree, ref.Which, ref.Path) || IsImplicit(ref) ? ERROR_FILE_NOT_FOUND : ERROR_KEY_DELETED;
        // The single-key delete refuses a key with subkeys, but values do not stop it.
        if (!wholeTree && !key->Subkeys.empty()) return ERROR_ACCESS_DENIED;
        // Subkeys is keyed by folded name, so the erase ignores case.
        parent->Subkeys.erase(FoldName(path.back()));
        *changed = true;
        return ERROR_SUCCESS;
    });
}

}  // namespace

LSTATUS RegDeleteKeyW(HKEY hKey, LPCWSTR lpSubKey) {
    // With a null subkey DeleteKey would target the handle's own key, so a null is refused here.
    if (!lpSubKey) return ERROR_INVALID_PARAMETER;
    return DeleteKey(hKey, lpSubKey, false);
}

// A null or empty subkey empties the handle's key and keeps it.
LSTATUS RegDeleteTreeW(HKEY hKey, LPCWSTR lpSubKey) { return DeleteKey(hKey, lpSubKey, true); }

std::string SvRegistryFilePath() { return RegistryFilePath(); }
bool SvMakeRegistryFolder() { return MakeRegistryFolder(); }

void SvRegistryInjectFault(SvRegistryFault Fault, ULONG Write) { SetRegistryFault(Fault, Write); }
// Clearing is setting SvRegistryFault::None with a write count of 0.
void SvRegistryClearFault() { SetRegistryFault(SvRegistryFault::None, 0); }
ULONG SvRegistryWritesSeen() { return RegistryWritesSeen(); }
