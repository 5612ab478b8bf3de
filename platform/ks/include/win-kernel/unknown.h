// <unknown.h> for kernel-mode code on Linux: the kernel's IUnknown, which a
// minidriver includes before <ks.h> for the class driver's interfaces (the
// reference clock). The stand-in's interfaces declare their IUnknown methods
// themselves, so there is nothing to add.
#pragma once

#include <wdm.h>
