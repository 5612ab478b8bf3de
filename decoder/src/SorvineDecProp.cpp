#include "SorvineDecProp.h"

#include "SorvineDec.h"

CUnknown* WINAPI CreateSorvineDecProp(LPUNKNOWN pUnk, HRESULT* phr) {
    UNREFERENCED_PARAMETER(pUnk);
    ASSERT(phr != NULL);
    if (phr != NULL) *phr = E_OUTOFMEMORY;
    return NULL;
}
