// Stand-in-only helpers for tests of the profile area. Deliverable code never
// includes this header.
#pragma once

#include <windef.h>

// The Windows path of the per-user profile that GetProfileString* reads:
// "C:\Users\User\win.ini" below the platform root. Tests put keys there with
// WritePrivateProfileStringW; its folder is there on every machine, as the
// Windows folder is.
LPCWSTR SvUserProfileFile();

// A full disk: from the Nth file write after this call on, every write
// fails with ERROR_DISK_FULL and leaves its file as it was. A profile write
// that changes a file and a file copy count one write each. N = 1 fails the
// next write; 0 or less empties the disk again.
void SvProfileFailWritesFrom(int N);
