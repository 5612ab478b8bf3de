// Pool tags as they read in pool dumps: the first character is the lowest
// byte, so PoolTag("KCNw") shows as "KCNw".
#pragma once

#include <ntddk.h>

constexpr ULONG PoolTag(const char (&Tag)[5]) {
    return (ULONG)(UCHAR)Tag[0] | ((ULONG)(UCHAR)Tag[1] << 8) | ((ULONG)(UCHAR)Tag[2] << 16) |
           ((ULONG)(UCHAR)Tag[3] << 24);
}
