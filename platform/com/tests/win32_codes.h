// The Win32 codes the tests compare with: from <winerror.h> when the
// profile area provides it, else the documented values.
#pragma once

#if __has_include(<winerror.h>)
#include <winerror.h>
#else
#define ERROR_SUCCESS 0L
#define ERROR_FILE_NOT_FOUND 2L
#define ERROR_ACCESS_DENIED 5L
#define ERROR_INVALID_HANDLE 6L
#define ERROR_INVALID_PARAMETER 87L
#define ERROR_INSUFFICIENT_BUFFER 122L
#define ERROR_MOD_NOT_FOUND 126L
#define ERROR_PROC_NOT_FOUND 127L
#define ERROR_BAD_PATHNAME 161L
#define ERROR_BAD_EXE_FORMAT 193L
#define ERROR_MORE_DATA 234L
#define ERROR_NO_MORE_ITEMS 259L
#define ERROR_KEY_DELETED 1018L
#define HRESULT_FROM_WIN32(x) ((HRESULT)(((x) & 0x0000FFFF) | (7 << 16) | 0x80000000))
#endif
