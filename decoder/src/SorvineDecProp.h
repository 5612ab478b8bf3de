// CSorvineDecProp, the effects page: dialog 101 with the effect's radio
// buttons and the start and length in seconds, editing a filter through its
// IIPEffect. Runs on the property frame's user-interface thread.
//
// The module's "Special Effects" class object makes no page (see
// CreateSorvineDecProp), so a property frame that asks the filter for its
// pages shows none of its own; the page is there for a host that creates it
// itself.
#pragma once

#include <streams.h>

#include "IIPEffect.h"

class CSorvineDecProp : public CBasePropertyPage {
public:
    // A page with no object: effect 1010, 0 seconds each, not initialised.
    CSorvineDecProp(LPUNKNOWN pUnk, HRESULT* phr);
    ~CSorvineDecProp() override;

    // Takes the object's IIPEffect and reads its settings. E_POINTER for
    // null, E_NOINTERFACE when the object has no IIPEffect, E_FAIL when it
    // hands out a null one.
    HRESULT OnConnect(IUnknown* pUnknown) override;
    // Lets go of the IIPEffect. S_OK.
    HRESULT OnDisconnect() override;
    // Fills the edits ("%f" seconds) and checks the effect's radio button;
    // from then on a command marks the page dirty. S_OK.
    HRESULT OnActivate() override;
    // Keeps what the controls show for the next activation. S_OK.
    HRESULT OnDeactivate() override;
    // Reads the controls and writes the settings through IIPEffect;
    // E_POINTER when no object is connected.
    HRESULT OnApplyChanges() override;
    // WM_COMMAND answers 1, and once the page is filled marks it dirty and
    // tells the page site; every other message goes to the base page.
    INT_PTR OnReceiveMessage(HWND hwnd, UINT uMsg, WPARAM wParam, LPARAM lParam) override;

private:
    // The controls into the members: both times (kept in 100-nanosecond
    // steps) only when neither is negative, else both stay; the effect id is
    // the first checked radio button, and stays when none is checked.
    void GetControlValues();

    BOOL m_bInitialized;     // the dialog is filled
    IIPEffect* m_pIPEffect;  // referenced while connected
    int m_effectId;
    double m_start;          // seconds
    double m_length;         // seconds
};

// The creator of the "Special Effects" template. It creates no page: *phr
// becomes E_OUTOFMEMORY and the result is null.
CUnknown* WINAPI CreateSorvineDecProp(LPUNKNOWN pUnk, HRESULT* phr);
