// <ntddk.h> for kernel-mode code on Linux: the same kernel services as
// <wdm.h>; the stand-in has no services that only <ntddk.h> declares.
#pragma once

#include <wdm.h>
