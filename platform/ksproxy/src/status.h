// How a driver's NTSTATUS reaches a COM caller of the proxy: as
// HRESULT_FROM_WIN32 of the Win32 error that matches the status, the way
// Windows turns a failed device request into an error code.
#pragma once

#include <platform/ks/wire.h>  // the class driver's statuses too

namespace svproxy {

// S_OK for success and informational statuses (STATUS_BUFFER_OVERFLOW is a
// warning and maps to ERROR_MORE_DATA); a status without its own entry
// maps to ERROR_GEN_FAILURE.
HRESULT HResultFromStatus(NTSTATUS status);

// The Win32 error of a status (0 for success), from the same table.
ULONG Win32ErrorFromStatus(NTSTATUS status);

}  // namespace svproxy
