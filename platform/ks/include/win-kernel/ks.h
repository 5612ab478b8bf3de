// <ks.h> for kernel-mode code on Linux: the Kernel Streaming class driver
// stand-in as a minidriver sees it. Only kernel-mode targets have this folder
// on their path; user-mode code finds the client's <ks.h> of the proxy
// stand-in. Built with mingw-w64, its own <ks.h> serves both.
#pragma once

#include <wdm.h>
#include <platform/ks/wire.h>
#include <platform/ks/avstream.h>
