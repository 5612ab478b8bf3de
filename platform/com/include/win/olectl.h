// Property-page status flags and the self-registration codes.
#pragma once

#include <ocidl.h>
#include <objbase.h>

// IPropertyPageSite::OnStatusChange flags.
#define PROPPAGESTATUS_DIRTY 0x01
#define PROPPAGESTATUS_VALIDATE 0x02
#define PROPPAGESTATUS_CLEAN 0x04

// What DllRegisterServer / DllUnregisterServer answer when they fail.
#ifndef SELFREG_E_TYPELIB
#define SELFREG_E_TYPELIB ((HRESULT)0x80040200)
#endif
#ifndef SELFREG_E_CLASS
#define SELFREG_E_CLASS ((HRESULT)0x80040201)
#endif

// Self-registration exports of an in-process server.
EXTERN_C SV_MODULE_EXPORT HRESULT STDAPICALLTYPE DllRegisterServer(void);
EXTERN_C SV_MODULE_EXPORT HRESULT STDAPICALLTYPE DllUnregisterServer(void);
