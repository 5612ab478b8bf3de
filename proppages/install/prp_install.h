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
// their objects into the capture filter of a device that declares the set.
// Uninstall removes exactly those keys (and nothing above them); keys that
// are already gone are no error. Both run on the caller's thread and return
// ERROR_SUCCESS or the first registry error; an Install that fails removes
// what it wrote.
#pragma once

#include <windows.h>

LONG SorvinePrpInstall(LPCWSTR pszModulePath);
LONG SorvinePrpUninstall();
