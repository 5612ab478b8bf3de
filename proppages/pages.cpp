// The property pages of the class table.
#include "pages.h"

CUnknown* WINAPI CreateCustomProcAmpPropPage(LPUNKNOWN, HRESULT* phr)
{
    // The picture-control page is not in this build yet.
    *phr = E_NOTIMPL;
    return NULL;
}

CUnknown* WINAPI CreateCustomCameraControlPropPage(LPUNKNOWN, HRESULT* phr)
{
    *phr = E_FAIL;
    return NULL;
}

CUnknown* WINAPI CreateCustomStreamConfigPropPage(LPUNKNOWN, HRESULT* phr)
{
    // The stream-configuration page is not in this build yet.
    *phr = E_NOTIMPL;
    return NULL;
}
