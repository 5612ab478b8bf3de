// The effects page.
#include "SorvineDecProp.h"

#include <stdio.h>
#include <stdlib.h>

#include "SorvineDec.h"
#include "SorvineDecRes.h"

namespace {

// Room for a time as "%f" writes it.
const int kTimeChars = 60;
// The most of an edit's text that is read.
const int kEditChars = 256;

void SetTimeText(HWND hwnd, int id, double seconds) {
    char text[kTimeChars];
    snprintf(text, sizeof(text), "%f", seconds);
    WCHAR wide[kTimeChars];
    if (MultiByteToWideChar(CP_ACP, 0, text, -1, wide, kTimeChars) == 0) wide[0] = 0;
    SetDlgItemTextW(hwnd, id, wide);
}

// The edit's text as a number, as the C runtime reads it in the ANSI code
// page: text that is not a number reads as 0.
double GetTimeText(HWND hwnd, int id) {
    WCHAR wide[kEditChars];
    if (GetDlgItemTextW(hwnd, id, wide, kEditChars) == 0) wide[0] = 0;
    // An ANSI character takes at most four bytes.
    char text[kEditChars * 4];
    if (WideCharToMultiByte(CP_ACP, 0, wide, -1, text, sizeof(text), NULL, NULL) == 0) text[0] = 0;
    return atof(text);
}

}  // namespace

CSorvineDecProp::CSorvineDecProp(LPUNKNOWN pUnk, HRESULT* phr)
    : CBasePropertyPage(NAME("Special Effects Property Page"), pUnk, IDD_EFFECTS, IDS_EFFECTS_TITLE),
      m_bInitialized(FALSE),
      m_pIPEffect(NULL),
      m_effectId(EFFECT_ID_DEFAULT),
      m_start(0.0),
      m_length(0.0) {
    UNREFERENCED_PARAMETER(phr);
}

CSorvineDecProp::~CSorvineDecProp() { ASSERT(m_pIPEffect == NULL); }

HRESULT CSorvineDecProp::OnConnect(IUnknown* pUnknown) {
    if (pUnknown == NULL) return E_POINTER;
    ASSERT(m_pIPEffect == NULL);
    HRESULT hr = pUnknown->QueryInterface(IID_IIPEffect, (void**)&m_pIPEffect);
    if (FAILED(hr)) {
        m_pIPEffect = NULL;
        return E_NOINTERFACE;
    }
    if (m_pIPEffect == NULL) return E_FAIL;
    m_pIPEffect->GetEffectSettings(&m_effectId, &m_start, &m_length);
    m_bInitialized = FALSE;
    return S_OK;
}

HRESULT CSorvineDecProp::OnDisconnect() {
    if (m_pIPEffect != NULL) {
        m_pIPEffect->Release();
        m_pIPEffect = NULL;
    }
    return S_OK;
}

HRESULT CSorvineDecProp::OnActivate() {
    // Filled before the page counts commands: the edits' own change
    // notifications must not mark it dirty.
    SetTimeText(m_Dlg, IDC_EFFECT_LENGTH, m_length);
    SetTimeText(m_Dlg, IDC_EFFECT_START, m_start);
    CheckRadioButton(m_Dlg, IDC_EFFECT_FIRST, IDC_EFFECT_LAST, m_effectId);
    m_bInitialized = TRUE;
    return S_OK;
}

HRESULT CSorvineDecProp::OnDeactivate() {
    ASSERT(m_pIPEffect != NULL);
    m_bInitialized = FALSE;
    GetControlValues();
    return S_OK;
}

HRESULT CSorvineDecProp::OnApplyChanges() {
    GetControlValues();
    if (m_pIPEffect == NULL) return E_POINTER;
    m_pIPEffect->SetEffectSettings(m_effectId, m_start, m_length);
    return S_OK;
}

INT_PTR CSorvineDecProp::OnReceiveMessage(HWND hwnd, UINT uMsg, WPARAM wParam, LPARAM lParam) {
    if (uMsg == WM_COMMAND) {
        if (m_bInitialized) {
            m_bDirty = TRUE;
            if (m_pPageSite != NULL) m_pPageSite->OnStatusChange(PROPPAGESTATUS_DIRTY);
        }
        return 1;
    }
    return CBasePropertyPage::OnReceiveMessage(hwnd, uMsg, wParam, lParam);
}

void CSorvineDecProp::GetControlValues() {
    // Without its dialog (a page applied after it was deactivated) the page
    // keeps what it read at deactivation: absent controls are no zeros.
    if (m_Dlg == NULL) return;
    // Through the unit conversion and back, so the page holds what the
    // filter will keep.
    const double length = EffectUnitsToSeconds(EffectSecondsToUnits(GetTimeText(m_Dlg, IDC_EFFECT_LENGTH)));
    const double start = EffectUnitsToSeconds(EffectSecondsToUnits(GetTimeText(m_Dlg, IDC_EFFECT_START)));
    if (length >= 0.0 && start >= 0.0) {
        m_length = length;
        m_start = start;
    }
    for (int id = IDC_EFFECT_FIRST; id <= IDC_EFFECT_LAST; ++id) {
        if (IsDlgButtonChecked(m_Dlg, id) == BST_CHECKED) {
            m_effectId = id;
            break;
        }
    }
}

CUnknown* WINAPI CreateSorvineDecProp(LPUNKNOWN pUnk, HRESULT* phr) {
    UNREFERENCED_PARAMETER(pUnk);
    ASSERT(phr != NULL);
    if (phr != NULL) *phr = E_OUTOFMEMORY;
    return NULL;
}
