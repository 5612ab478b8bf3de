// The tools' first look at the machine's registry: one that cannot be read
// whole (damaged, foreign or unreadable) is reported in one line before a
// tool relies on it or changes it. The registry itself refuses to write it
// back, so it stays as it is.
#pragma once

#include <windows.h>
#include <winreg.h>

#include <platform/com/testing.h>

#include <cstdio>
#include <ostream>

// True when the registry can be read; else writes "<tool>: ..." to err.
inline bool RegistryReadable(const char* tool, std::ostream& err) {
    WCHAR name[256];
    DWORD cch = 256;
    const LONG status = RegEnumKeyExW(HKEY_LOCAL_MACHINE, 0, name, &cch, NULL, NULL, NULL, NULL);
    if (status == ERROR_SUCCESS || status == ERROR_NO_MORE_ITEMS || status == ERROR_MORE_DATA) return true;
    const char* why = status == ERROR_ACCESS_DENIED      ? "it may not be read"
                      : status == ERROR_REGISTRY_CORRUPT ? "it is damaged or not in the registry's format"
                                                         : "it is no readable file";
    char code[16];
    std::snprintf(code, sizeof code, "0x%08X", (unsigned)status);
    err << tool << ": the registry " << SvRegistryFilePath() << " cannot be used: " << why << " (" << code
        << "); it was left unchanged\n";
    return false;
}
