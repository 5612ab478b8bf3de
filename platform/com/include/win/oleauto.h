// BSTR allocation and VARIANT handling. Strings come from the runtime's
// accounted allocator, so leaks show in the leak report of
// <platform/com/testing.h>.
#pragma once

#include <oaidl.h>

// A new BSTR holding the characters of psz up to its terminator; NULL for a
// NULL psz or when memory is short.
STDAPI_(BSTR) SysAllocString(const OLECHAR* psz);
// A new BSTR of ui characters copied from strIn (zeros when strIn is NULL),
// terminated; NULL when memory is short.
STDAPI_(BSTR) SysAllocStringLen(const OLECHAR* strIn, UINT ui);
// Frees a BSTR of this runtime; NULL is ignored. Freeing anything else aborts.
STDAPI_(void) SysFreeString(BSTR bstrString);
// Characters (without terminator) of a BSTR; 0 for NULL.
STDAPI_(UINT) SysStringLen(BSTR pbstr);
// Bytes (without terminator) of a BSTR; 0 for NULL.
STDAPI_(UINT) SysStringByteLen(BSTR bstr);

// Sets vt to VT_EMPTY.
STDAPI_(void) VariantInit(VARIANTARG* pvarg);
// Frees what the VARIANT owns (the BSTR of VT_BSTR, the reference of
// VT_UNKNOWN / VT_DISPATCH) and sets VT_EMPTY. E_INVALIDARG for a null
// pointer; DISP_E_BADVARTYPE for a type it does not know.
STDAPI VariantClear(VARIANTARG* pvarg);
// Clears pvargDest, then copies pvargSrc into it (a new BSTR, an AddRef).
STDAPI VariantCopy(VARIANTARG* pvargDest, const VARIANTARG* pvargSrc);

#ifndef DISP_E_BADVARTYPE
#define DISP_E_BADVARTYPE ((HRESULT)0x80020008)
#endif
