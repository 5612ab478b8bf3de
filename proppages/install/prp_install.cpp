// Registration of the plug-in's classes and extension sets.
#include "prp_install.h"

#include <objbase.h>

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

LONG DeleteTree(HKEY hKey, LPCWSTR pszSubKey)
{
    LONG status = RegDeleteTreeW(hKey, pszSubKey);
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
    return ERROR_SUCCESS;
}

LONG SorvinePrpUninstall()
{
    LONG result = ERROR_SUCCESS;
    for (const RegisteredClass& c : Classes) {
        WCHAR szKey[128];
        KeyName(szClsid, *c.Clsid, szKey, ARRAYSIZE(szKey));
        LONG status = DeleteTree(HKEY_CLASSES_ROOT, szKey);
        if (result == ERROR_SUCCESS) result = status;
        if (!c.ExtensionSet) continue;
        KeyName(szMediaInterfaces, *c.Clsid, szKey, ARRAYSIZE(szKey));
        status = DeleteTree(HKEY_LOCAL_MACHINE, szKey);
        if (result == ERROR_SUCCESS) result = status;
    }
    return result;
}
