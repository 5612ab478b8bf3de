// The effects page's class object ("Special Effects").
#pragma once

#include <streams.h>

// The creator of the "Special Effects" template. It creates no page: *phr
// becomes E_OUTOFMEMORY and the result is null, so a property frame that
// asks the filter for its pages shows none of its own.
CUnknown* WINAPI CreateSorvineDecProp(LPUNKNOWN pUnk, HRESULT* phr);
