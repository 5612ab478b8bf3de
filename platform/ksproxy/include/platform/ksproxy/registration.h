// What an installation writes for the Kernel Streaming proxy, and how the
// proxy itself is installed on this machine.
//
// Extension objects. For each property set that a device's KS filter
// answers, the proxy looks for the key
//     HKEY_LOCAL_MACHINE\SYSTEM\CurrentControlSet\Control\MediaInterfaces\{set}
// and, when it exists, creates the class whose CLSID is the set's GUID,
// aggregated into the capture filter (the class must be registered under
// HKEY_CLASSES_ROOT\CLSID as an in-process server that supports
// aggregation). The key's values are not read.
//
// Property pages. ISpecifyPropertyPages::GetPages on a device's capture
// filter lists the pages named by the REG_MULTI_SZ value "PropertyPages" of
//     HKEY_LOCAL_MACHINE\SYSTEM\CurrentControlSet\Enum\USB\VID_vvvv&PID_pppp\Device Parameters
// (the USB vendor and product ids in four upper-case hex digits), one
// braced CLSID string per entry, in that order; entries that do not parse
// are skipped. No value: no pages.
#pragma once

#include <windows.h>
#include <objbase.h>

// The key below HKEY_LOCAL_MACHINE that registers an extension set.
#define SV_KSPROXY_MEDIA_INTERFACES TEXT("SYSTEM\\CurrentControlSet\\Control\\MediaInterfaces")
// The value of the device key that lists its property pages.
#define SV_KSPROXY_PAGES_VALUE TEXT("PropertyPages")

// Stand-in only: registers the proxy (the system device enumerator,
// CLSID_SystemDeviceEnum) as a system installation does, so that
// CoCreateInstance makes it in any process using this platform root. COM
// must be initialised on the calling thread. Idempotent.
HRESULT SvKsProxyInstall();
HRESULT SvKsProxyUninstall();
