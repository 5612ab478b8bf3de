// The registry's contents and their file: the key tree, its text form (the
// registry export format) and the locked read-modify-write cycle that keeps
// concurrent processes from losing each other's changes.
#pragma once

#include "internal.h"

#include <winreg.h>

#include <platform/com/testing.h>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace svcom {

// Names compare case-insensitively: keys are stored under their folded name
// (ASCII and Latin-1 letters upper-cased), which also gives RegEnumKeyExW
// its alphabetical order.
std::u16string FoldName(std::u16string_view name);

struct RegValue {
    std::u16string Name;  // as created; empty for the default value
    DWORD Type = 0;
    std::vector<BYTE> Data;
};

struct RegKey {
    std::u16string Name;  // as created
    std::map<std::u16string, std::unique_ptr<RegKey>> Subkeys;  // by folded name
    std::vector<RegValue> Values;  // in creation order

    RegKey* Find(std::u16string_view name) const;
    RegKey* FindOrCreate(std::u16string_view name, bool* created);
    RegValue* FindValue(std::u16string_view name);
};

enum class Hive { Machine, User };

struct RegTree {
    RegKey Machine;
    RegKey User;
    RegKey& Root(Hive hive) { return hive == Hive::Machine ? Machine : User; }
    const RegKey& Root(Hive hive) const { return hive == Hive::Machine ? Machine : User; }
};

const char* HiveName(Hive hive);  // "HKEY_LOCAL_MACHINE", "HKEY_CURRENT_USER"

// Text form. Parsing answers false at the first line that does not parse
// (the tree then holds what came before it).
bool ParseRegistryText(std::string_view text, RegTree* tree);
std::string FormatRegistryText(const RegTree& tree);

// "<root>/registry/registry.reg" for the platform root in force.
std::string RegistryFilePath();
// Its folder, "<root>/registry".
std::string RegistryFolder();
// Makes that folder, the root and its parents included, as the first write
// does: a root that does not exist yet is a new, empty machine. False when a
// folder on the way cannot be made.
bool MakeRegistryFolder();

// Runs Reader on the current contents (re-read when the file changed).
// Thread-safe; Reader must not call back into the registry. A file that
// cannot be read whole is no registry: ERROR_ACCESS_DENIED when it may not
// be read, ERROR_REGISTRY_CORRUPT when it does not parse to its end (another
// encoding included), ERROR_BADDB when it is no regular file or reading it
// failed; Reader is not called.
LONG ReadRegistry(const std::function<LONG(const RegTree&)>& Reader);

// Runs Writer on the latest contents under the file lock; when it answers
// ERROR_SUCCESS and sets *changed, the new contents are written aside and
// renamed over the file. ERROR_CANTWRITE when the file cannot be written.
// A file that cannot be read whole answers as ReadRegistry does, and stays
// exactly as it is.
LONG WriteRegistry(const std::function<LONG(RegTree&, bool* changed)>& Writer);

// The write fault plan behind SvRegistryInjectFault.
void SetRegistryFault(SvRegistryFault fault, ULONG write);
ULONG RegistryWritesSeen();

}  // namespace svcom
