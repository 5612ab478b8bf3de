// Tells whether the probe module's class is registered: `registered` or
// `gone` as the first argument says what the caller expects; the exit code is
// 0 when the registry agrees.
#include <windows.h>

#include <stdio.h>
#include <string.h>

int main(int argc, char** argv) {
    if (argc != 2) {
        fprintf(stderr, "usage: sv-probe-check registered|gone\n");
        return 2;
    }
    const bool wantRegistered = strcmp(argv[1], "registered") == 0;
    HKEY key;
    const LONG rc = RegOpenKeyExW(HKEY_CLASSES_ROOT,
                                  L"CLSID\\{5C3A9E61-2B7D-4F0E-9A41-7D2E60B1C4A9}\\InprocServer32", 0,
                                  KEY_READ, &key);
    const bool registered = rc == ERROR_SUCCESS;
    if (registered) {
        wchar_t path[MAX_PATH] = {};
        DWORD bytes = sizeof(path) - sizeof(wchar_t);
        RegQueryValueExW(key, nullptr, nullptr, nullptr, reinterpret_cast<BYTE*>(path), &bytes);
        RegCloseKey(key);
        printf("probe registered as %ls\n", path);
    } else {
        printf("probe not registered\n");
    }
    return registered == wantRegistered ? 0 : 1;
}
