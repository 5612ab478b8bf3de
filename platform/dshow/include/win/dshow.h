// Everything an application or a filter module needs from the streaming
// runtime: the interfaces, the ids, the video formats, the control and event
// interfaces, the event and status codes.
#pragma once

#include <windows.h>
#include <objbase.h>
#include <strmif.h>
#include <uuids.h>
#include <amvideo.h>
#include <control.h>
#include <evcode.h>
#include <vfwmsgs.h>
