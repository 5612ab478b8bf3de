// Kernel Streaming as user-mode code sees it: identifiers, property requests
// and their descriptions, data ranges and formats, states, stream headers.
// The structures are the class driver's own wire structures
// (<platform/ks/wire.h>), so what a client builds here is what the driver
// reads.
#pragma once

#include <windef.h>
// The automation types first: the wire header's VT_I4 then names the same value.
#if __has_include(<oaidl.h>)
#include <oaidl.h>
#endif
#include <platform/ks/wire.h>

// Method and event request flags, for KSMETHOD and KSEVENT requests.
#define KSMETHOD_TYPE_NONE 0x00000000
#define KSMETHOD_TYPE_READ 0x00000001
#define KSMETHOD_TYPE_WRITE 0x00000002
#define KSMETHOD_TYPE_SEND 0x00000001
#define KSMETHOD_TYPE_SETSUPPORT 0x00000100
#define KSMETHOD_TYPE_BASICSUPPORT 0x00000200
#define KSEVENT_TYPE_ENABLE 0x00000001
#define KSEVENT_TYPE_ONESHOT 0x00000002
#define KSEVENT_TYPE_SETSUPPORT 0x00000100
#define KSEVENT_TYPE_BASICSUPPORT 0x00000200
