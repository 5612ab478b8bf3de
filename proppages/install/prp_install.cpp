// Registration of the plug-in's classes and extension sets.
#include "prp_install.h"

#include <objbase.h>

#include <cstring>

#include "../prp_guids.h"

namespace {

struct RegisteredClass {
    const GUID* Clsid;
    LPCWSTR Name;
    bool ExtensionSet;  // also aggregated by the proxy for this property set
};

const RegisteredClass Classes[] = {
    {&CLSID_CustomProcAmpPropPage, SZ_CUSTOM_PROCAMP_PROPPAGE, false},
    {&CLSID_CustomCameraControlPropPage, SZ_CUSTOM_CAMERACONTROL_PROPPAGE, false},
    {&CLSID_CustomStreamConfigPropPage, SZ_CUSTOM_STREAMCONFIG_PROPPAGE, false},
    {&PROPSETID_ExtCameraControl, SZ_EXT_CAMERA_CONTROL, true},
    {&PROPSETID_ExtCameraIO, SZ_EXT_CAMERA_IO, true},
    {&PROPSETID_ExtCameraInfo, SZ_EXT_CAMERA_INFO, true},
    {&PROPSETID_ExtPhisicalIO, SZ_EXT_PHISICAL_IO, true},
    {&PROPSETID_ZuExtKTZ2CameraControl, SZ_ZU_EXT_KTZ2_CAMERA_CONTROL, true},
};

// The camera's devices (colour and monochrome) and the value of their device
// key that lists the pages the proxy offers on their capture filters.
const LPCWSTR DeviceKeys[] = {
    TEXT("SYSTEM\\CurrentControlSet\\Enum\\USB\\VID_8020&PID_EF10"),
    TEXT("SYSTEM\\CurrentControlSet\\Enum\\USB\\VID_8020&PID_EF11"),
};
const WCHAR szDeviceParameters[] = TEXT("\\Device Parameters");
const WCHAR szPropertyPages[] = TEXT("PropertyPages");
const int cchPageList = 1024;  // room for a few dozen pages

const WCHAR szMediaInterfaces[] = TEXT("SYSTEM\\CurrentControlSet\\Control\\MediaInterfaces\\");
const WCHAR szClsid[] = TEXT("CLSID\\");

// Root and subkey of a class's key or its media-interface key:
// "<prefix>{guid}".
void KeyName(LPCWSTR pszPrefix, const GUID& guid, WCHAR* pszKey, int cchKey)
{
    lstrcpynW(pszKey, pszPrefix, cchKey);
    const int cchPrefix = lstrlenW(pszKey);
    StringFromGUID2(guid, pszKey + cchPrefix, cchKey - cchPrefix);
}

LONG SetString(HKEY hKey, LPCWSTR pszSubKey, LPCWSTR pszValueName, LPCWSTR pszValue)
{
    HKEY hSub = NULL;
    LONG status = RegCreateKeyExW(hKey, pszSubKey, 0, NULL, REG_OPTION_NON_VOLATILE, KEY_WRITE, NULL,
                                  &hSub, NULL);
    if (status != ERROR_SUCCESS) return status;
    status = RegSetValueExW(hSub, pszValueName, 0, REG_SZ, (const BYTE*)pszValue,
                            (DWORD)((lstrlenW(pszValue) + 1) * sizeof(WCHAR)));
    RegCloseKey(hSub);
    return status;
}

// Deletes the key and everything below it; *pfRemoved becomes TRUE when it
// was there.
LONG DeleteTree(HKEY hKey, LPCWSTR pszSubKey, BOOL* pfRemoved)
{
    LONG status = RegDeleteTreeW(hKey, pszSubKey);
    if (status == ERROR_SUCCESS) *pfRemoved = TRUE;
    if (status == ERROR_SUCCESS || status == ERROR_FILE_NOT_FOUND) return ERROR_SUCCESS;
    return status;
}

LONG InstallClass(const RegisteredClass& c, LPCWSTR pszModulePath)
{
    WCHAR szKey[128];
    KeyName(szClsid, *c.Clsid, szKey, ARRAYSIZE(szKey));
    LONG status = SetString(HKEY_CLASSES_ROOT, szKey, NULL, c.Name);
    if (status != ERROR_SUCCESS) return status;
    lstrcatW(szKey, TEXT("\\InprocServer32"));
    status = SetString(HKEY_CLASSES_ROOT, szKey, NULL, pszModulePath);
    if (status != ERROR_SUCCESS) return status;
    status = SetString(HKEY_CLASSES_ROOT, szKey, TEXT("ThreadingModel"), TEXT("Both"));
    if (status != ERROR_SUCCESS || !c.ExtensionSet) return status;
    KeyName(szMediaInterfaces, *c.Clsid, szKey, ARRAYSIZE(szKey));
    return SetString(HKEY_LOCAL_MACHINE, szKey, NULL, c.Name);
}

// Reads a device's page list (a multi-string) into pszList, which holds
// cchPageList characters and always ends in two zeros; an absent value is an
// empty list.
LONG ReadPageList(HKEY hKey, WCHAR* pszList)
{
    memset(pszList, 0, cchPageList * sizeof(WCHAR));
    DWORD type = 0;
    DWORD cb = (cchPageList - 2) * sizeof(WCHAR);
    LONG status = RegQueryValueExW(hKey, szPropertyPages, NULL, &type, (BYTE*)pszList, &cb);
    if (status == ERROR_FILE_NOT_FOUND) return ERROR_SUCCESS;
    if (status == ERROR_SUCCESS && type != REG_MULTI_SZ) memset(pszList, 0, cchPageList * sizeof(WCHAR));
    return status;
}

// Characters of the list up to and including its first terminator pair
// (an empty list: 0).
int PageListLength(const WCHAR* pszList)
{
    int cch = 0;
    while (pszList[cch] != 0) cch += lstrlenW(pszList + cch) + 1;
    return cch;
}

// Removes every entry equal to pszPage; TRUE when one was there.
BOOL RemovePage(WCHAR* pszList, LPCWSTR pszPage)
{
    BOOL removed = FALSE;
    WCHAR* pszEntry = pszList;
    while (*pszEntry != 0) {
        const int cchEntry = lstrlenW(pszEntry) + 1;
        if (lstrcmpiW(pszEntry, pszPage) == 0) {
            const int cchRest = PageListLength(pszEntry + cchEntry) + 1;
            memmove(pszEntry, pszEntry + cchEntry, cchRest * sizeof(WCHAR));
            removed = TRUE;
        } else {
            pszEntry += cchEntry;
        }
    }
    return removed;
}

LONG WritePageList(HKEY hKey, const WCHAR* pszList)
{
    const int cch = PageListLength(pszList);
    if (cch == 0) return RegDeleteValueW(hKey, szPropertyPages);
    return RegSetValueExW(hKey, szPropertyPages, 0, REG_MULTI_SZ, (const BYTE*)pszList,
                          (DWORD)((cch + 1) * sizeof(WCHAR)));
}

// Adds the picture-control page to the device's list, once.
LONG InstallPage(LPCWSTR pszDeviceKey)
{
    WCHAR szKey[160];
    lstrcpynW(szKey, pszDeviceKey, ARRAYSIZE(szKey));
    lstrcatW(szKey, szDeviceParameters);
    HKEY hKey = NULL;
    LONG status = RegCreateKeyExW(HKEY_LOCAL_MACHINE, szKey, 0, NULL, REG_OPTION_NON_VOLATILE,
                                  KEY_READ | KEY_WRITE, NULL, &hKey, NULL);
    if (status != ERROR_SUCCESS) return status;
    WCHAR szPage[40];
    StringFromGUID2(CLSID_CustomProcAmpPropPage, szPage, ARRAYSIZE(szPage));
    WCHAR* pszList = new WCHAR[cchPageList];
    status = ReadPageList(hKey, pszList);
    if (status == ERROR_SUCCESS) {
        RemovePage(pszList, szPage);
        const int cch = PageListLength(pszList);
        if (cch + lstrlenW(szPage) + 2 > cchPageList) {
            status = ERROR_INSUFFICIENT_BUFFER;
        } else {
            lstrcpyW(pszList + cch, szPage);
            pszList[cch + lstrlenW(szPage) + 1] = 0;
            status = WritePageList(hKey, pszList);
        }
    }
    delete[] pszList;
    RegCloseKey(hKey);
    return status;
}

// Deletes the key when it holds neither values nor subkeys.
LONG DeleteIfEmpty(HKEY hRoot, LPCWSTR pszKey, BOOL* pfRemoved)
{
    HKEY hKey = NULL;
    LONG status = RegOpenKeyExW(hRoot, pszKey, 0, KEY_READ, &hKey);
    if (status == ERROR_FILE_NOT_FOUND) return ERROR_SUCCESS;
    if (status != ERROR_SUCCESS) return status;
    WCHAR szName[256];
    DWORD cchName = ARRAYSIZE(szName);
    const BOOL hasValue = RegEnumValueW(hKey, 0, szName, &cchName, NULL, NULL, NULL, NULL) != ERROR_NO_MORE_ITEMS;
    cchName = ARRAYSIZE(szName);
    const BOOL hasKey = RegEnumKeyExW(hKey, 0, szName, &cchName, NULL, NULL, NULL, NULL) != ERROR_NO_MORE_ITEMS;
    RegCloseKey(hKey);
    if (hasValue || hasKey) return ERROR_SUCCESS;
    return DeleteTree(hRoot, pszKey, pfRemoved);
}

// Takes the picture-control page off the device's list, and the device keys
// that this leaves empty.
LONG UninstallPage(LPCWSTR pszDeviceKey, BOOL* pfRemoved)
{
    WCHAR szKey[160];
    lstrcpynW(szKey, pszDeviceKey, ARRAYSIZE(szKey));
    lstrcatW(szKey, szDeviceParameters);
    HKEY hKey = NULL;
    LONG status = RegOpenKeyExW(HKEY_LOCAL_MACHINE, szKey, 0, KEY_READ | KEY_WRITE, &hKey);
    // An uninstall that stopped between the two keys left the device key.
    if (status == ERROR_FILE_NOT_FOUND) return DeleteIfEmpty(HKEY_LOCAL_MACHINE, pszDeviceKey, pfRemoved);
    if (status != ERROR_SUCCESS) return status;
    WCHAR szPage[40];
    StringFromGUID2(CLSID_CustomProcAmpPropPage, szPage, ARRAYSIZE(szPage));
    WCHAR* pszList = new WCHAR[cchPageList];
    status = ReadPageList(hKey, pszList);
    if (status == ERROR_SUCCESS && RemovePage(pszList, szPage)) {
        *pfRemoved = TRUE;
        status = WritePageList(hKey, pszList);
    }
    delete[] pszList;
    RegCloseKey(hKey);
    if (status == ERROR_SUCCESS) status = DeleteIfEmpty(HKEY_LOCAL_MACHINE, szKey, pfRemoved);
    if (status == ERROR_SUCCESS) status = DeleteIfEmpty(HKEY_LOCAL_MACHINE, pszDeviceKey, pfRemoved);
    return status;
}

}  // namespace

LONG SorvinePrpInstall(LPCWSTR pszModulePath)
{
    if (pszModulePath == NULL || *pszModulePath == 0) return ERROR_INVALID_PARAMETER;
    for (const RegisteredClass& c : Classes) {
        const LONG status = InstallClass(c, pszModulePath);
        if (status != ERROR_SUCCESS) {
            (void)SorvinePrpUninstall();  // best effort: the first error is the one reported
            return status;
        }
    }
    for (LPCWSTR pszDeviceKey : DeviceKeys) {
        const LONG status = InstallPage(pszDeviceKey);
        if (status != ERROR_SUCCESS) {
            (void)SorvinePrpUninstall();
            return status;
        }
    }
    return ERROR_SUCCESS;
}

LONG SorvinePrpUninstall(BOOL* pfRemoved)
{
    BOOL fRemoved = FALSE;
    LONG result = ERROR_SUCCESS;
    for (const RegisteredClass& c : Classes) {
        WCHAR szKey[128];
        KeyName(szClsid, *c.Clsid, szKey, ARRAYSIZE(szKey));
        LONG status = DeleteTree(HKEY_CLASSES_ROOT, szKey, &fRemoved);
        if (result == ERROR_SUCCESS) result = status;
        if (!c.ExtensionSet) continue;
        KeyName(szMediaInterfaces, *c.Clsid, szKey, ARRAYSIZE(szKey));
        status = DeleteTree(HKEY_LOCAL_MACHINE, szKey, &fRemoved);
        if (result == ERROR_SUCCESS) result = status;
    }
    for (LPCWSTR pszDeviceKey : DeviceKeys) {
        const LONG status = UninstallPage(pszDeviceKey, &fRemoved);
        if (result == ERROR_SUCCESS) result = status;
    }
    if (pfRemoved != NULL) *pfRemoved = fRemoved;
    return result;
}
