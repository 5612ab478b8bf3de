// Stand-in-only helpers for tests of the profile area. Deliverable code never
// includes this header.
#pragma once

#include <windef.h>

// The Windows path of the per-user profile that GetProfileString* reads:
// "C:\Users\User\win.ini" below the platform root. Tests put keys there with
// WritePrivateProfileStringW; its folder is there on every machine, as the
// Windows folder is.
LPCWSTR SvUserProfileFile();
