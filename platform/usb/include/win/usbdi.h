// <usbdi.h> for kernel-mode code on Linux: descriptors, URBs and pipe
// information from the USB stand-in.
#pragma once

#include <platform/usb.h>
