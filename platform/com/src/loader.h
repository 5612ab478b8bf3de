// The module loader shared by LoadLibraryW and the COM runtime.
#pragma once

#include "internal.h"

#include <libloaderapi.h>

#include <string>

namespace svcom {

// Loads a module by path as LoadLibraryW does; on failure answers NULL and
// sets *error to the Win32 code.
HMODULE LoadModule(LPCWSTR path, LONG* error);

}  // namespace svcom
