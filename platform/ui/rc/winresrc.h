// <winresrc.h> as the resource compiler sees it: only the constants that
// resource scripts use, from the same headers the C++ code includes.
#pragma once
#include <winuser.h>
#include <wingdi.h>
