// Installing the graph runtime on this machine, as a system installation
// would. The runtime is an in-process server (the module that this target
// builds) holding the filter graph manager (CLSID_FilterGraph), the filter
// mapper (CLSID_FilterMapper2), the memory allocator
// (CLSID_MemoryAllocator), the system clock (CLSID_SystemClock), the sample
// grabber (CLSID_SampleGrabber) and the null renderer (CLSID_NullRenderer).
// Installing registers those classes under HKEY_CLASSES_ROOT\CLSID with the
// module as their InprocServer32, and the sample grabber and null renderer
// as filters (merit MERIT_DO_NOT_USE); from then on CoCreateInstance makes
// them in any process that uses the same platform root. Stand-in only:
// tests and tools call it after choosing their platform root.
#pragma once

#include <windows.h>
#include <objbase.h>

// Registers the runtime (its DllRegisterServer). COM must be initialised
// on the calling thread. Idempotent.
HRESULT SvDShowInstallRuntime();
// Removes what SvDShowInstallRuntime wrote.
HRESULT SvDShowUninstallRuntime();
// The runtime module's path.
const WCHAR* SvDShowRuntimePath();
