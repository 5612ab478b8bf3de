// The picture-control page.
#include "procamp_page.h"

#include <commctrl.h>
#include <olectl.h>

#include "ext_interfaces.h"
#include "prop_adapters.h"
#include "property_mediator.h"
#include "property_table.h"
#include "resource.h"

namespace {

// MakePresetPath writes the preset number as a single digit, so this count must stay at ten or
// fewer.
const int PresetCount = 6;
const COLORREF NoticeColor = RGB(0x60, 0x60, 0xFF);

// GetKeyState reports the key as of the message being handled, and the high bit of its result is
// set while the key is down.
BOOL CtrlKeyDown() { return (GetKeyState(VK_CONTROL) & 0x8000) != 0; }

}  // namespace

CCustomProcAmpPropPage::CCustomProcAmpPropPage(LPUNKNOWN pUnk)
    : CBasePropertyPage(TEXT("Sorvine Custom ProcAmp Property Page"), pUnk, IDD_FULL_PAGE, IDS_TITLE_FULL_PAGE),
      m_pObject(NULL),
      m_pMediator(NULL),
      m_bActivated(FALSE),
      m_ModelCode(0),
      m_pszModelName(ModelNameOf(0)),
      m_bFolderUsable(FALSE),
      m_DialogMode(0),
      m_bPristine(TRUE),
      m_hBitmap(NULL)
{
    m_szSettingsFolder[0] = 0;
    m_szFile[0] = 0;
    m_szPresetPath[0] = 0;
}

CCustomProcAmpPropPage::~CCustomProcAmpPropPage()
{
    // A frame that never gave the object back still must not leak it.
    DestroyMediator();
    // The mediator goes first, then the picture, then the object reference; OnDeactivate and
    // OnDisconnect may already have cleared any of them.
    if (m_hBitmap != NULL) DeleteObject(m_hBitmap);
    if (m_pObject != NULL) m_pObject->Release();
}

HRESULT CCustomProcAmpPropPage::OnConnect(IUnknown* pUnknown)
{
    if (pUnknown == NULL) return E_POINTER;
    // The new object is referenced before the old one is released, so reconnecting to the same
    // object never drops its count to zero in between.
    pUnknown->AddRef();
    if (m_pObject != NULL) m_pObject->Release();
    m_pObject = pUnknown;
    // Reset before the query, so an object without IExtCameraInfo leaves an empty caption and the
    // standard mode; the model code, folder and dialog ids keep their earlier values.
    m_pszModelName = TEXT("");
    m_DialogMode = PAGE_MODE_STANDARD;

    IExtCameraInfo* pInfo = NULL;
    if (FAILED(m_pObject->QueryInterface(IID_IExtCameraInfo, (void**)&pInfo))) return E_NOINTERFACE;

    ULONG vendorProduct = 0, revision = 0, modelCode = 0;
    // The reads stop at the first failure and only a full success takes the model code; ChoosePage
    // still receives whatever vendor and revision values were read, zero where no read ran.
    if (SUCCEEDED(pInfo->GetVendorProductId(&vendorProduct)) && SUCCEEDED(pInfo->GetRevision(&revision)) &&
        SUCCEEDED(pInfo->GetModelCode(&modelCode))) {
        m_ModelCode = modelCode;
    }
    m_pszModelName = ModelNameOf(m_ModelCode);
    m_bFolderUsable = PrepareSettingsFolder(m_pszModelName, m_szSettingsFolder, PAGE_PATH_CHARS);

    PageChoice choice = {m_DialogMode, m_DialogId, m_TitleId};
    ChoosePage(vendorProduct, revision, &choice);
    m_DialogMode = choice.DialogMode;
    m_DialogId = choice.DialogId;
    m_TitleId = choice.TitleId;

    pInfo->Release();
    return S_OK;
}

HRESULT CCustomProcAmpPropPage::OnDisconnect()
{
    // Leaving without Apply puts the camera back as it was last committed.
    if (!m_bPristine && m_pMediator != NULL) m_pMediator->Revert();
    if (m_pObject != NULL) {
        m_pObject->Release();
        m_pObject = NULL;
    }
    DestroyMediator();
    return S_OK;
}

HRESULT CCustomProcAmpPropPage::OnActivate()
{
    // The page's dialog sits in the frame's page area, inside the sheet.
    HWND sheet = GetParent(GetParent(m_Dlg));
    // Preset buttons follow the folder's usability only in extended mode; other modes do not touch
    // them.
    if (m_DialogMode == PAGE_MODE_EXTENDED) {
        for (int id = IDC_PRESET_FIRST; id <= IDC_PRESET_LAST; ++id)
            EnableWindow(GetDlgItem(m_Dlg, id), m_bFolderUsable);
    }
    SetWindowText(sheet, m_pszModelName);

    PropertyMediatorFactory* pFactory = NULL;
    try {
        pFactory = PropertyMediatorFactory::Create(m_pObject, m_Dlg);
        // If Refresh throws, the mediator already made stays in m_pMediator until OnDeactivate,
        // OnDisconnect or the destructor deletes it, while m_bActivated stays FALSE.
        m_pMediator = pFactory->CreateMediator(m_DialogMode);
        m_pMediator->Refresh();
        delete pFactory;
        // Cleared after the delete so the handler below deletes nothing twice when a later step
        // throws.
        pFactory = NULL;

        if (m_DialogMode == PAGE_MODE_EXTENDED) {
            HWND hint = GetDlgItem(m_Dlg, IDC_CTRL_HINT);
            // The [CTRL]+ hint belongs to the AEW and AEB pair.
            if ((!m_pMediator->IsGroupActive(PropertyRowAEW) || !m_pMediator->IsGroupActive(PropertyRowAEB)) &&
                hint != NULL)
                EnableWindow(hint, FALSE);
            // The handle is kept so OnDeactivate or the destructor can delete it; when loading
            // fails, the picture control is left as it is.
            HBITMAP bitmap = LoadBitmap(g_hInst, MAKEINTRESOURCE(IDB_PAGE_PICTURE));
            if (bitmap != NULL) {
                m_hBitmap = bitmap;
                SendDlgItemMessage(m_Dlg, IDC_PICTURE, STM_SETIMAGE, IMAGE_BITMAP, (LPARAM)bitmap);
            }
            // Writes the camera's current state into each preset file that does not exist yet, so
            // a plain click on a new preset finds a file to load.
            CreateMissingPresets();
        }
    } catch (const EPropertyPage& e) {
        ShowError(e.GetText());
        delete pFactory;
        return E_FAIL;
    }
    m_bActivated = TRUE;
    return S_OK;
}

HRESULT CCustomProcAmpPropPage::OnDeactivate()
{
    DestroyMediator();
    if (m_hBitmap != NULL) {
        DeleteObject(m_hBitmap);
        m_hBitmap = NULL;
    }
    m_bActivated = FALSE;
    return S_OK;
}

HRESULT CCustomProcAmpPropPage::OnApplyChanges()
{
    // m_bPristine is not reset, so a later OnDisconnect still calls Revert, which brings back the
    // state committed here.
    if (m_pMediator != NULL) m_pMediator->Commit();
    return S_OK;
}

INT_PTR CCustomProcAmpPropPage::OnReceiveMessage(HWND hwnd, UINT uMsg, WPARAM wParam, LPARAM lParam)
{
    // A page whose object went first has no mediator left to route to.
    if (!m_bActivated || m_pMediator == NULL) return CBasePropertyPage::OnReceiveMessage(hwnd, uMsg, wParam, lParam);

    switch (uMsg) {
    case WM_COMMAND:
        return OnCommand(hwnd, uMsg, wParam, lParam);
    case WM_HSCROLL: {
        // Arrow-key and wheel steps wait: only page and thumb moves reach
        // the camera.
        const int code = LOWORD(wParam);
        const int id = GetDlgCtrlID((HWND)lParam);
        const int row = id - IDC_TRACKBAR_FIRST;
        // SB_PAGELEFT through SB_THUMBTRACK are codes 2 to 5. Example: the trackbar
        // IDC_TRACKBAR_FIRST plus 2 moves row 2, provided the table has more than two rows.
        if (code >= SB_PAGELEFT && code <= SB_THUMBTRACK && id >= IDC_TRACKBAR_FIRST &&
            id <= IDC_TRACKBAR_LAST && row < PropertyTableRowCount) {
            m_pMediator->OnSliderMoved(row);
            MarkChanged();
            return TRUE;
        }
        break;
    }
    case WM_CTLCOLORSTATIC: {
        HWND control = (HWND)lParam;
        HDC dc = (HDC)wParam;
        const int id = GetDlgCtrlID(control);
        if (id >= 300 && id <= 899) {
            // Every family of a row shares the row number in its last two digits.
            const int row = id % 100;
            // Example: control 412 is row 12; a row the table does not have falls through to the
            // base page.
            if (row >= PropertyTableRowCount) break;
            return (INT_PTR)m_pMediator->ColorFor(row, control, dc);
        }
        if (id == IDC_MAKER_NOTICE || id == IDC_PRODUCT_TITLE) {
            // The notice texts are drawn in NoticeColor over the button face; the brush from
            // GetSysColorBrush is system-owned and needs no deleting.
            SetBkMode(dc, TRANSPARENT);
            SetTextColor(dc, NoticeColor);
            return (INT_PTR)GetSysColorBrush(COLOR_BTNFACE);
        }
        break;
    }
    default:
        break;
    }
    return CBasePropertyPage::OnReceiveMessage(hwnd, uMsg, wParam, lParam);
}

INT_PTR CCustomProcAmpPropPage::OnCommand(HWND hwnd, UINT uMsg, WPARAM wParam, LPARAM lParam)
{
    const int id = LOWORD(wParam);
    // Option controls are looked up through the mediator first; a negative row means the id
    // belongs to no option.
    const int optionRow = m_pMediator->RowOfOption(id);
    if (optionRow >= 0) {
        m_pMediator->OnOptionClicked(optionRow);
        MarkChanged();
        return TRUE;
    }
    // Ids 2000 to 3999 are consumed here without any action, so they never reach the base page.
    if (id >= 2000 && id <= 3999) return TRUE;
    if (id >= IDC_AUTO_FIRST && id <= IDC_AUTO_LAST) {
        const int row = id - IDC_AUTO_FIRST;
        if (row >= PropertyTableRowCount) return TRUE;
        m_pMediator->OnAutoClicked(row);
        MarkChanged();
        return TRUE;
    }
    if (id >= IDC_PRESET_FIRST && id <= IDC_PRESET_LAST) {
        OnPresetClicked(id - IDC_PRESET_FIRST);
        return TRUE;
    }
    switch (id) {
    case IDC_WHITEBALANCE_LOCK:
    case IDC_WHITEBALANCE_RESET:
        m_pMediator->OnButtonClicked(id);
        return TRUE;
    case IDC_LOAD:
        // The page is marked changed only when a file was both chosen and loaded; saving never
        // marks it.
        if (ChooseSettingsFileToLoad(m_szFile, m_szSettingsFolder) && Load(m_szFile)) MarkChanged();
        return TRUE;
    case IDC_SAVE:
        if (ChooseSettingsFileToSave(m_szFile, m_szSettingsFolder)) Save(m_szFile);
        return TRUE;
    case IDC_DEFAULT:
        m_pMediator->ResetToDefaults();
        MarkChanged();
        return TRUE;
    default:
        return CBasePropertyPage::OnReceiveMessage(hwnd, uMsg, wParam, lParam);
    }
}

// Builds the folder's "Preset%d.zcf" for Preset (0 to 5) into pszPath;
// FALSE when it would not fit.
static BOOL MakePresetPath(LPCWSTR pszFolder, int Preset, LPWSTR pszPath)
{
    WCHAR name[] = TEXT("Preset0.zcf");
    // Index 6 is the digit after "Preset", so preset 3 gives "Preset3.zcf".
    name[6] = (WCHAR)(TEXT('0') + Preset);
    // The test leaves room for the terminator; the name is appended to the folder text as it
    // stands, with no separator added.
    if (lstrlenW(pszFolder) + lstrlenW(name) >= PAGE_PATH_CHARS) return FALSE;
    const int folderLength = lstrlenW(pszFolder);
    lstrcpynW(pszPath, pszFolder, PAGE_PATH_CHARS);
    lstrcpynW(pszPath + folderLength, name, PAGE_PATH_CHARS - folderLength);
    return TRUE;
}

void CCustomProcAmpPropPage::OnPresetClicked(int Preset)
{
    if (!m_bFolderUsable || !MakePresetPath(m_szSettingsFolder, Preset, m_szPresetPath)) return;
    // CTRL+click stores the camera's state; a plain click recalls it.
    if (CtrlKeyDown()) {
        Save(m_szPresetPath);
    } else if (Load(m_szPresetPath)) {
        MarkChanged();
    }
}

void CCustomProcAmpPropPage::CreateMissingPresets()
{
    for (int preset = 0; preset < PresetCount; ++preset) {
        if (!m_bFolderUsable || !MakePresetPath(m_szSettingsFolder, preset, m_szPresetPath)) continue;
        // A path whose attributes can be read is skipped; the file is written only when they
        // cannot be read.
        if (GetFileAttributesW(m_szPresetPath) != INVALID_FILE_ATTRIBUTES) continue;
        Save(m_szPresetPath);
    }
}

BOOL CCustomProcAmpPropPage::Load(LPCWSTR pszPath)
{
    try {
        m_pMediator->LoadFrom(pszPath);
        m_pMediator->ApplyLoaded();
    } catch (const EPropertyPage& e) {
        ShowError(e.GetText());
        return FALSE;
    }
    InvalidateRect(m_Dlg, NULL, FALSE);
    return TRUE;
}

BOOL CCustomProcAmpPropPage::Save(LPCWSTR pszPath)
{
    try {
        m_pMediator->SaveTo(pszPath);
    } catch (const EPropertyPage& e) {
        ShowError(e.GetText());
        return FALSE;
    }
    return TRUE;
}

void CCustomProcAmpPropPage::ShowError(LPCWSTR pszText)
{
    MessageBox(m_Dlg, pszText, TEXT("Error"), MB_OK);
}

void CCustomProcAmpPropPage::MarkChanged()
{
    m_bPristine = FALSE;
    // m_bDirty is the base page's flag; PROPPAGESTATUS_DIRTY tells the frame that the page has
    // changes to apply.
    m_bDirty = TRUE;
    if (m_pPageSite != NULL) m_pPageSite->OnStatusChange(PROPPAGESTATUS_DIRTY);
}

void CCustomProcAmpPropPage::DestroyMediator()
{
    delete m_pMediator;
    // Cleared so the repeated calls from OnDeactivate, OnDisconnect and the destructor delete the
    // mediator only once.
    m_pMediator = NULL;
}
