// <ksmedia.h> for kernel-mode code on Linux: the video-capture property sets,
// data ranges and formats.
#pragma once

#include <ks.h>
#include <platform/ks/vidcap.h>
