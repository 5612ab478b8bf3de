// What the picture-control page knows before it builds its dialog: the
// camera model's name, the per-model settings folder, which dialog suits the
// camera, and the file dialogs that pick a settings file.
#pragma once

#include <windows.h>

// Characters in the page's path buffers (settings folder, file dialogs,
// preset path), terminator included.
#define PAGE_PATH_CHARS 1024

// The name of a camera model, looked up with the low byte of the model code
// cleared so that the base and extended codes of one model give one name;
// "Unknown" for any other code. The text is constant and lives as long as
// the module.
LPCWSTR ModelNameOf(ULONG ModelCode);

// Builds the model's settings folder, the common application-data folder
// followed by "\Kelmont\KTZ2Setting\<model>\", into pszFolder (cchFolder
// characters) and creates it with every missing parent. TRUE when the folder can be used: created,
// already there, or a file of that name is there (the creation's codes 0,
// 183 and 80). FALSE when the common folder is unknown (pszFolder is then
// empty) or the path does not fit (pszFolder then holds the common folder
// only) or the creation fails.
BOOL PrepareSettingsFolder(LPCWSTR pszModelName, LPWSTR pszFolder, int cchFolder);

// The dialog mode: which mediator and property table drive the dialog.
#define PAGE_MODE_STANDARD 1  // standard mediator, light table
#define PAGE_MODE_EXTENDED 2  // extended mediator, full table

// The page's choice of dialog for a camera. The fields hold the page's
// defaults on entry; a camera of this family changes them.
struct PageChoice {
    int DialogMode;
    int DialogId;
    int TitleId;
};
// Our colour and monochrome cameras get the light dialog, or the full one
// with the extended mediator when the revision carries the extended-model
// bit 0x8000; any other device keeps the defaults.
void ChoosePage(ULONG VendorProductId, ULONG Revision, PageChoice* pChoice);

// The open and save dialogs on a settings file: pszFile (PAGE_PATH_CHARS
// characters) is emptied first and receives the chosen path; the dialogs
// open in pszFolder. TRUE when the user chose a file.
BOOL ChooseSettingsFileToLoad(LPWSTR pszFile, LPCWSTR pszFolder);
BOOL ChooseSettingsFileToSave(LPWSTR pszFile, LPCWSTR pszFolder);
