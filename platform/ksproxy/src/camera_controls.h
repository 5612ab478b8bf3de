// What the capture filter's camera interfaces send to the KS filter: the
// value properties of VideoProcAmp and CameraControl (range from the
// basic-support and default-value descriptions plus the capabilities of a
// GET; get; set with the Auto (1) and Manual (2) flags), and the
// VideoControl properties. Each answers S_OK or the driver's status mapped
// by the status table; outputs are written only when the whole call
// succeeds. Run on the caller's thread.
#pragma once

#include "ks_object.h"

namespace svproxy {

// KsProperty of IKsControl: the request as the caller built it.
HRESULT SendProperty(const KsFilter& filter, PKSPROPERTY property, ULONG propertyLength, LPVOID data,
                     ULONG dataLength, ULONG* bytesReturned);

// Value properties (Set is PROPSETID_VIDCAP_VIDEOPROCAMP or _CAMERACONTROL).
HRESULT GetValueRange(const KsFilter& filter, const GUID& set, LONG property, LONG* minimum, LONG* maximum,
                      LONG* step, LONG* defaultValue, LONG* capabilities);
HRESULT GetValue(const KsFilter& filter, const GUID& set, LONG property, LONG* value, LONG* flags);
HRESULT SetValue(const KsFilter& filter, const GUID& set, LONG property, LONG value, LONG flags);

// VideoControl on stream (KS pin) StreamIndex.
HRESULT GetVideoControlCaps(const KsFilter& filter, ULONG streamIndex, LONG* caps);
HRESULT SetVideoControlMode(const KsFilter& filter, ULONG streamIndex, LONG mode);
HRESULT GetVideoControlMode(const KsFilter& filter, ULONG streamIndex, LONG* mode);
// The actual and the highest available frame intervals (100 ns) of a range.
HRESULT GetFrameRates(const KsFilter& filter, ULONG streamIndex, ULONG rangeIndex, SIZE dimensions,
                      LONGLONG* actual, LONGLONG* maximum);
// The frame intervals (100 ns) the range offers, in the driver's order.
HRESULT GetFrameRateList(const KsFilter& filter, ULONG streamIndex, ULONG rangeIndex, SIZE dimensions,
                         std::vector<LONGLONG>* intervals);

}  // namespace svproxy
