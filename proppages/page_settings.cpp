// The picture-control page's model names, settings folder, page choice and
// file dialogs.
#include "page_settings.h"

#include <commdlg.h>
#include <shlobj.h>
#include <string.h>

namespace {

struct ModelName {
    ULONG Code;
    LPCWSTR Name;
};

// Each code has its low byte zero, so it can match the masked code that ModelNameOf compares.
const ModelName ModelNameTable[] = {
    {0x13200000, TEXT("KTZM-A01")}, {0x13201000, TEXT("KTZM-A02")}, {0x13300000, TEXT("KTZM-A03")},
    {0x13300100, TEXT("KTZM-A04")}, {0x20100000, TEXT("KTZM-A05")}, {0x20150100, TEXT("KTZM-A06")},
    {0x30100000, TEXT("KTZM-A07")}, {0x30200100, TEXT("KTZM-A08")}, {0x50100000, TEXT("KTZM-A09")},
};
static_assert(sizeof(ModelNameTable) / sizeof(ModelNameTable[0]) == 9, "nine models");

// Whole vendor-product ids that ChoosePage compares against; ExtendedModelBit is tested in the
// revision, not the model code.
const ULONG ColourCamera = 0x8020EF10;
const ULONG MonochromeCamera = 0x8020EF11;
const ULONG ExtendedModelBit = 0x8000;

// Appends pszTail when it fits in cch characters; FALSE leaves pszPath as it was.
BOOL AppendPath(LPWSTR pszPath, int cch, LPCWSTR pszTail)
{
    const int used = lstrlenW(pszPath);
    // The check leaves one slot for the terminator: with cch 10, 6 characters used and a
    // 4-character tail, 10 >= 10 refuses the append.
    if (used + lstrlenW(pszTail) >= cch) return FALSE;
    lstrcatW(pszPath, pszTail);
    return TRUE;
}

// Two pairs of (shown text, pattern), ended by an empty text.
const WCHAR SettingsFilter[] = TEXT("KTZ Setting file(*.zcf)\0*.zcf\0all file(*.*)\0*.*\0");

// Zeroing leaves every unset field null. nMaxFile ties pszFile's size to PAGE_PATH_CHARS. Filter
// index 1 opens on the *.zcf pair, and lpstrDefExt adds "zcf" to a name typed without an
// extension.
void FillFileDialog(OPENFILENAMEW* pOfn, LPWSTR pszFile, LPCWSTR pszFolder, LPCWSTR pszTitle, DWORD Flags)
{
    memset(pOfn, 0, sizeof(*pOfn));
    pOfn->lStructSize = sizeof(*pOfn);
    pOfn->hwndOwner = NULL;
    pOfn->lpstrFilter = SettingsFilter;
    pOfn->nFilterIndex = 1;
    pszFile[0] = 0;
    pOfn->lpstrFile = pszFile;
    pOfn->nMaxFile = PAGE_PATH_CHARS;
    pOfn->lpstrInitialDir = pszFolder;
    pOfn->lpstrTitle = pszTitle;
    pOfn->Flags = Flags;
    pOfn->lpstrDefExt = TEXT("zcf");
}

}  // namespace

LPCWSTR ModelNameOf(ULONG ModelCode)
{
    // For example, 0x13300180 masks to 0x13300100, which gives "KTZM-A04".
    const ULONG model = ModelCode & 0xFFFFFF00;
    for (const ModelName& entry : ModelNameTable) {
        if (entry.Code == model) return entry.Name;
    }
    return TEXT("Unknown");
}

BOOL PrepareSettingsFolder(LPCWSTR pszModelName, LPWSTR pszFolder, int cchFolder)
{
    // With no room even for a terminator, the buffer is not touched.
    if (cchFolder <= 0) return FALSE;
    pszFolder[0] = 0;
    WCHAR common[MAX_PATH];
    if (FAILED(SHGetFolderPathW(NULL, CSIDL_COMMON_APPDATA | CSIDL_FLAG_CREATE, NULL, SHGFP_TYPE_CURRENT, common)))
        return FALSE;
    lstrcpynW(pszFolder, common, cchFolder);
    // lstrcpynW cuts a common path that does not fit, so the full length is compared to refuse the
    // cut copy.
    if (lstrlenW(common) >= cchFolder) return FALSE;
    // A folder that would not fit is never made: a cut path would name
    // another folder.
    const int commonLength = lstrlenW(pszFolder);
    if (!AppendPath(pszFolder, cchFolder, TEXT("\\Kelmont\\KTZ2Setting\\")) ||
        !AppendPath(pszFolder, cchFolder, pszModelName) || !AppendPath(pszFolder, cchFolder, TEXT("\\"))) {
        // Trims back to the common folder, dropping whatever part of the tail was appended.
        pszFolder[commonLength] = 0;
        return FALSE;
    }
    const int result = SHCreateDirectoryExW(NULL, pszFolder, NULL);
    // A folder that is already there counts as usable, so repeated calls succeed.
    return result == ERROR_SUCCESS || result == ERROR_FILE_EXISTS || result == ERROR_ALREADY_EXISTS;
}

void ChoosePage(ULONG VendorProductId, ULONG Revision, PageChoice* pChoice)
{
    // Any other device leaves all three fields at the caller's defaults.
    if (VendorProductId != ColourCamera && VendorProductId != MonochromeCamera) return;
    pChoice->DialogMode = PAGE_MODE_STANDARD;
    pChoice->DialogId = 102;
    pChoice->TitleId = 2;
    // The extended bit overrides the standard choice. For example, revision 0x8001 gives mode 2,
    // dialog 101 and title 1.
    if (Revision & ExtendedModelBit) {
        pChoice->DialogMode = PAGE_MODE_EXTENDED;
        pChoice->DialogId = 101;
        pChoice->TitleId = 1;
    }
}

BOOL ChooseSettingsFileToLoad(LPWSTR pszFile, LPCWSTR pszFolder)
{
    OPENFILENAMEW ofn;
    FillFileDialog(&ofn, pszFile, pszFolder, TEXT("Load the KTZ Seeting File"),
                   OFN_FILEMUSTEXIST | OFN_HIDEREADONLY);
    return GetOpenFileNameW(&ofn);
}

BOOL ChooseSettingsFileToSave(LPWSTR pszFile, LPCWSTR pszFolder)
{
    OPENFILENAMEW ofn;
    FillFileDialog(&ofn, pszFile, pszFolder, TEXT("Save the KTZ Setting File"),
                   OFN_PATHMUSTEXIST | OFN_OVERWRITEPROMPT | OFN_HIDEREADONLY | OFN_NOTESTFILECREATE);
    return GetSaveFileNameW(&ofn);
}
