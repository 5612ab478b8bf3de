// The Kernel Streaming class driver (AVStream) stand-in: the one header a
// minidriver includes for the KS area.
//
//   ks/wire.h      structures that cross as bytes, GUIDs, request codes
//   ks/avstream.h  descriptors, KS objects and the calls a minidriver makes
//   ks/vidcap.h    the video-capture property sets' ids and requests
//
// User-mode clients include <platform/ksclient.h>.
#pragma once

#include <platform/kernel.h>
#include <platform/ks/wire.h>
#include <platform/ks/avstream.h>
#include <platform/ks/vidcap.h>
