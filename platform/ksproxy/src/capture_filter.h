// The capture filter that the proxy builds over a device's KS filter: one
// output pin per KS pin (named after its category), IKsControl and the
// standard camera interfaces (IAMVideoProcAmp, IAMCameraControl,
// IAMVideoControl) over the filter's property sets, the extension objects
// registered for the sets the filter answers, aggregated into it, and
// ISpecifyPropertyPages with the pages registered for the device.
//
// QueryInterface answers the filter's own interfaces first, then asks the
// extension objects in creation order. State changes go to the KS pins one
// step at a time (see ks_stream.h); Stop returns once every buffer is back.
#pragma once

#include <platform/ksproxy/device_list.h>

#include <streams.h>

namespace svproxy {

// The filter over a listed device, asked for riid. Failures: the device's
// filter cannot be opened (its status mapped), E_OUTOFMEMORY, E_NOINTERFACE.
HRESULT CreateCaptureFilter(const DeviceRecord& device, REFIID riid, void** ppv);

}  // namespace svproxy
