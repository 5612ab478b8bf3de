// Kernel Streaming media: the video-capture property sets (VideoProcAmp,
// CameraControl, VideoControl) with their ids, flags and request structures,
// and the video data ranges and formats. All of it is the class driver's
// own declarations (<platform/ks/vidcap.h>, <platform/ks/wire.h>).
#pragma once

#include <ks.h>
#include <platform/ks/vidcap.h>
