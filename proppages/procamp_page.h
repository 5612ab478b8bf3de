// The picture-control page: identifies the camera, chooses the full or the
// light dialog, names the model in the sheet's caption, keeps the model's
// settings folder with six presets, and routes the dialog's control messages
// to the property mediator. Runs on the property frame's user-interface
// thread.
#pragma once

#include <windows.h>
#include <streams.h>

#include "page_settings.h"

class PropertyMediator;

class CCustomProcAmpPropPage : public CBasePropertyPage {
public:
    // Dialog 101 and title 1 until OnConnect knows the camera.
    explicit CCustomProcAmpPropPage(LPUNKNOWN pUnk);
    ~CCustomProcAmpPropPage() override;

    // Keeps the object (E_POINTER when null), reads the camera's identity
    // through IExtCameraInfo (E_NOINTERFACE without it; the object stays
    // kept), names the model, prepares the settings folder and chooses the
    // dialog. Failed reads are no error: the defaults stay.
    HRESULT OnConnect(IUnknown* pUnknown) override;
    // A page left with changes sends the last committed state back to the
    // camera (when it still has its mediator); then lets go of the object
    // and the mediator.
    HRESULT OnDisconnect() override;
    // Captions the sheet with the model name, builds the mediator for the
    // dialog mode and, on the extended page, shows the picture and writes
    // the presets that are missing. A layer error is shown in a message box
    // titled "Error" and gives E_FAIL; the page then stays inactive and
    // leaves every message to the base page.
    HRESULT OnActivate() override;
    // Destroys the mediator and the picture.
    HRESULT OnDeactivate() override;
    // Commits the page's state as the one to keep.
    HRESULT OnApplyChanges() override;
    // Routes commands, trackbar moves and static colours to the mediator
    // while active; everything else goes to the base page.
    INT_PTR OnReceiveMessage(HWND hwnd, UINT uMsg, WPARAM wParam, LPARAM lParam) override;

private:
    INT_PTR OnCommand(HWND hwnd, UINT uMsg, WPARAM wParam, LPARAM lParam);
    void OnPresetClicked(int Preset);
    // Two passes through the mediator; TRUE when the file was applied. A
    // layer error is shown and gives FALSE with the camera untouched.
    BOOL Load(LPCWSTR pszPath);
    // TRUE when every key was written; a layer error is shown and gives FALSE.
    BOOL Save(LPCWSTR pszPath);
    void CreateMissingPresets();
    void ShowError(LPCWSTR pszText);
    void MarkChanged();
    void DestroyMediator();

    IUnknown* m_pObject;             // the capture filter, referenced while connected
    PropertyMediator* m_pMediator;   // owned, from activation to deactivation
    BOOL m_bActivated;
    ULONG m_ModelCode;
    LPCWSTR m_pszModelName;          // constant text of the model table
    BOOL m_bFolderUsable;
    int m_DialogMode;
    WCHAR m_szSettingsFolder[PAGE_PATH_CHARS];
    WCHAR m_szFile[PAGE_PATH_CHARS];
    WCHAR m_szPresetPath[PAGE_PATH_CHARS];
    BOOL m_bPristine;                // falls at the first change, never rises
    HBITMAP m_hBitmap;               // the full page's picture while shown
};
