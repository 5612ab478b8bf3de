// What the test page module and the frame tests share: the page's class id
// and the small interface through which the page edits its object.
#pragma once

#include <windows.h>
#include <objbase.h>

// {5A1D0E10-6C2B-4F0E-9A51-2E7C0D4B1A01}
static const GUID CLSID_SvTestPage = {0x5a1d0e10, 0x6c2b, 0x4f0e, {0x9a, 0x51, 0x2e, 0x7c, 0x0d, 0x4b, 0x1a, 0x01}};
// A class id that nobody registers.
static const GUID CLSID_SvMissingPage = {0x5a1d0e10, 0x6c2b, 0x4f0e, {0x9a, 0x51, 0x2e, 0x7c, 0x0d, 0x4b, 0x1a, 0x02}};
// {5A1D0E10-6C2B-4F0E-9A51-2E7C0D4B1A03}
static const GUID IID_ITestLevel = {0x5a1d0e10, 0x6c2b, 0x4f0e, {0x9a, 0x51, 0x2e, 0x7c, 0x0d, 0x4b, 0x1a, 0x03}};

struct ITestLevel : public IUnknown {
    virtual HRESULT STDMETHODCALLTYPE GetLevel(LONG* pLevel) = 0;
    virtual HRESULT STDMETHODCALLTYPE SetLevel(LONG Level) = 0;
};

// The caption the page gives its property sheet.
#define TEST_PAGE_CAPTION TEXT("Level Page")
