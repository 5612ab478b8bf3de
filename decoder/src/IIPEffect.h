// IIPEffect: the decoder filter's special-effect settings, an effect id and
// a start time and length in seconds. The filter keeps them and the effects
// page shows them; no frame is changed by them.
#pragma once

#include <windows.h>
#include <objbase.h>

#include "SorvineDecGuids.h"

// The slots follow IUnknown's three in this order; clients built elsewhere
// call them by position.
struct IIPEffect : public IUnknown {
    // The effect id (one of the page's radio-button ids, 1002-1011) and the
    // start and length in seconds. E_POINTER, with nothing written, when any
    // pointer is null. Atomic with respect to SetEffectSettings.
    virtual HRESULT STDMETHODCALLTYPE GetEffectSettings(int* effectNum, double* effectStart,
                                                        double* effectLength) = 0;
    // Stores the three values as given (no range test; the times are kept in
    // 100-nanosecond steps, truncated toward zero) and marks the settings
    // changed. S_OK.
    virtual HRESULT STDMETHODCALLTYPE SetEffectSettings(int effectNum, double effectStart, double effectLength) = 0;
};
