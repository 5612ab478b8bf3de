// <wdm.h> for kernel-mode code on Linux: the kernel services stand-in. Built
// with mingw-w64, its own <ddk/wdm.h> is found instead and this folder is not
// on the include path.
#pragma once

#include <platform/kernel.h>
