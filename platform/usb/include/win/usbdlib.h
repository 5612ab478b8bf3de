// <usbdlib.h> for kernel-mode code on Linux: the configuration-request and
// descriptor-parsing routines, which the USB stand-in declares beside the
// URBs.
#pragma once

#include <usbdi.h>
