// Registration of the plug-in as the camera's installation makes it: the
// plug-in registers nothing itself. Called by the installer tool.
//
// Install writes, for a module at pszModulePath (a path as COM's loader
// takes it):
//   HKCR\CLSID\{class}                  (default) = the class's object name
//   HKCR\CLSID\{class}\InprocServer32   (default) = pszModulePath,
//                                       ThreadingModel = "Both"
// for the eight classes of the module's class table, and
//   HKLM\SYSTEM\CurrentControlSet\Control\MediaInterfaces\{set}
//                                       (default) = the object's name
// for the five extension sets, so that the Kernel Streaming proxy aggregates
// their objects into the capture filter of a device that declares the set,
// and adds the picture-control page to the page list of the camera's devices
// (colour and monochrome), which the proxy offers on their capture filters:
//   HKLM\SYSTEM\CurrentControlSet\Enum\USB\VID_8020&PID_EF1x\Device Parameters
//                                       PropertyPages (multi-string) += {page}
// Uninstall removes exactly that: the class and set keys (and nothing above
// them), the page from the lists, and device keys left empty by that; what is
// already gone is no error, and *pfRemoved (when not NULL) tells whether
// anything was there to remove. Both run on the caller's thread and return
// ERROR_SUCCESS or the first registry error; an Install that fails removes
// what it wrote.
#pragma once

#include <windows.h>

LONG SorvinePrpInstall(LPCWSTR pszModulePath);
LONG SorvinePrpUninstall(BOOL* pfRemoved = NULL);
