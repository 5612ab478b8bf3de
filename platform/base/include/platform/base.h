// Windows base types, status codes and GUIDs for code that is written as it
// would be on Windows. This is the one header deliverables include for the
// base area; it pulls in no Linux or POSIX header.
#pragma once

#include <cstddef>
#include <cstdint>

// ---------------------------------------------------------------------------
// Integer types with their Windows widths. LONG and ULONG are 32-bit on
// Windows whatever the data model, so they are never C `long` here.
typedef void VOID;
typedef void* PVOID;
typedef const void* PCVOID;
typedef int8_t CHAR;
typedef uint8_t UCHAR;
typedef uint8_t BYTE;
typedef int16_t SHORT;
typedef uint16_t USHORT;
typedef uint16_t WORD;
typedef int32_t INT;
typedef uint32_t UINT;
typedef int32_t LONG;
typedef uint32_t ULONG;
typedef uint32_t DWORD;
typedef int64_t LONGLONG;
typedef uint64_t ULONGLONG;
typedef uint64_t DWORDLONG;
typedef uintptr_t ULONG_PTR;
typedef intptr_t LONG_PTR;
typedef size_t SIZE_T;
typedef uint8_t BOOLEAN;   // one byte, TRUE/FALSE
typedef int32_t BOOL;      // four bytes
typedef char16_t WCHAR;    // UTF-16 code unit
typedef WCHAR* PWSTR;
typedef const WCHAR* PCWSTR;
typedef char* PSTR;
typedef char* PCHAR;
typedef const char* PCSTR;
typedef void* HANDLE;
typedef HANDLE* PHANDLE;
typedef UCHAR* PUCHAR;
typedef USHORT* PUSHORT;
typedef ULONG* PULONG;
typedef LONG* PLONG;
typedef BOOLEAN* PBOOLEAN;

#ifndef TRUE
#define TRUE 1
#endif
#ifndef FALSE
#define FALSE 0
#endif

static_assert(sizeof(LONG) == 4 && sizeof(ULONG) == 4 && sizeof(DWORD) == 4);
static_assert(sizeof(BOOLEAN) == 1 && sizeof(BOOL) == 4 && sizeof(WCHAR) == 2);

typedef union _LARGE_INTEGER {
    struct {
        ULONG LowPart;
        LONG HighPart;
    } u;
    LONGLONG QuadPart;
} LARGE_INTEGER, *PLARGE_INTEGER;
static_assert(sizeof(LARGE_INTEGER) == 8);

typedef struct _UNICODE_STRING {
    USHORT Length;         // bytes, without terminator
    USHORT MaximumLength;  // bytes
    PWSTR Buffer;
} UNICODE_STRING, *PUNICODE_STRING;
typedef const UNICODE_STRING* PCUNICODE_STRING;

// ---------------------------------------------------------------------------
// NTSTATUS: negative values are errors, 0x40000000..0x7FFFFFFF informational,
// 0x80000000.. warnings (negative too, so NT_SUCCESS is false for them).
typedef LONG NTSTATUS;
#define NT_SUCCESS(Status) (((NTSTATUS)(Status)) >= 0)

#define STATUS_SUCCESS                   ((NTSTATUS)0x00000000)
#define STATUS_WAIT_0                    ((NTSTATUS)0x00000000)
#define STATUS_ABANDONED                 ((NTSTATUS)0x00000080)
#define STATUS_TIMEOUT                   ((NTSTATUS)0x00000102)
#define STATUS_PENDING                   ((NTSTATUS)0x00000103)
#define STATUS_MORE_PROCESSING_REQUIRED  ((NTSTATUS)0xC0000016)
#define STATUS_BUFFER_OVERFLOW           ((NTSTATUS)0x80000005)
#define STATUS_NO_MORE_ENTRIES           ((NTSTATUS)0x8000001A)
#define STATUS_UNSUCCESSFUL              ((NTSTATUS)0xC0000001)
#define STATUS_NOT_IMPLEMENTED           ((NTSTATUS)0xC0000002)
#define STATUS_INVALID_HANDLE            ((NTSTATUS)0xC0000008)
#define STATUS_INVALID_PARAMETER         ((NTSTATUS)0xC000000D)
#define STATUS_NO_SUCH_DEVICE            ((NTSTATUS)0xC000000E)
#define STATUS_INVALID_DEVICE_REQUEST    ((NTSTATUS)0xC0000010)
#define STATUS_INSUFFICIENT_RESOURCES    ((NTSTATUS)0xC000009A)
#define STATUS_BUFFER_TOO_SMALL          ((NTSTATUS)0xC0000023)
#define STATUS_OBJECT_TYPE_MISMATCH      ((NTSTATUS)0xC0000024)
#define STATUS_SHARING_VIOLATION         ((NTSTATUS)0xC0000043)
#define STATUS_SEMAPHORE_LIMIT_EXCEEDED  ((NTSTATUS)0xC0000047)
#define STATUS_ACCESS_DENIED             ((NTSTATUS)0xC0000022)
#define STATUS_OBJECT_NAME_NOT_FOUND     ((NTSTATUS)0xC0000034)
#define STATUS_OBJECT_NAME_COLLISION     ((NTSTATUS)0xC0000035)
#define STATUS_DELETE_PENDING            ((NTSTATUS)0xC0000056)
#define STATUS_NO_MEMORY                 ((NTSTATUS)0xC0000017)
#define STATUS_INVALID_IMAGE_FORMAT      ((NTSTATUS)0xC000007B)
#define STATUS_PROCEDURE_NOT_FOUND       ((NTSTATUS)0xC000007A)
#define STATUS_DLL_NOT_FOUND             ((NTSTATUS)0xC0000135)
#define STATUS_DEVICE_REMOVED            ((NTSTATUS)0xC00002B6)
#define STATUS_CANCELLED                 ((NTSTATUS)0xC0000120)
#define STATUS_NOT_SUPPORTED             ((NTSTATUS)0xC00000BB)
#define STATUS_IO_TIMEOUT                ((NTSTATUS)0xC00000B5)
#define STATUS_INVALID_DEVICE_STATE      ((NTSTATUS)0xC0000184)
#define STATUS_DEVICE_NOT_CONNECTED      ((NTSTATUS)0xC000009D)
#define STATUS_DEVICE_NOT_READY          ((NTSTATUS)0xC00000A3)
#define STATUS_DEVICE_DATA_ERROR         ((NTSTATUS)0xC000009C)
#define STATUS_NO_MATCH                  ((NTSTATUS)0xC0000272)
#define STATUS_NOT_FOUND                 ((NTSTATUS)0xC0000225)
#define STATUS_PROPSET_NOT_FOUND         ((NTSTATUS)0xC0000230)

// ---------------------------------------------------------------------------
// HRESULT: negative values are failures; S_FALSE (1) is a success.
typedef LONG HRESULT;
#define SUCCEEDED(hr) (((HRESULT)(hr)) >= 0)
#define FAILED(hr) (((HRESULT)(hr)) < 0)

#define S_OK                     ((HRESULT)0x00000000)
#define S_FALSE                  ((HRESULT)0x00000001)
#define E_NOTIMPL                ((HRESULT)0x80004001)
#define E_NOINTERFACE            ((HRESULT)0x80004002)
#define E_POINTER                ((HRESULT)0x80004003)
#define E_ABORT                  ((HRESULT)0x80004004)
#define E_FAIL                   ((HRESULT)0x80004005)
#define E_UNEXPECTED             ((HRESULT)0x8000FFFF)
#define E_ACCESSDENIED           ((HRESULT)0x80070005)
#define E_OUTOFMEMORY            ((HRESULT)0x8007000E)
#define E_INVALIDARG             ((HRESULT)0x80070057)
#define CLASS_E_NOAGGREGATION    ((HRESULT)0x80040110)
#define CLASS_E_CLASSNOTAVAILABLE ((HRESULT)0x80040111)
#define REGDB_E_CLASSNOTREG      ((HRESULT)0x80040154)
#define VFW_E_NEED_OWNER         ((HRESULT)0x80040202)
#define VFW_E_TYPE_NOT_ACCEPTED  ((HRESULT)0x8004022A)
#define VFW_S_NO_MORE_ITEMS      ((HRESULT)0x00040103)

// ---------------------------------------------------------------------------
// GUID with the Windows layout (16 bytes). Text form helpers live in guid.h.
typedef struct _GUID {
    uint32_t Data1;
    uint16_t Data2;
    uint16_t Data3;
    uint8_t Data4[8];
} GUID;
static_assert(sizeof(GUID) == 16);
typedef GUID IID;
typedef GUID CLSID;
typedef const GUID& REFGUID;
typedef const IID& REFIID;
typedef const CLSID& REFCLSID;
typedef GUID* LPGUID;

inline bool IsEqualGUID(const GUID& a, const GUID& b) {
    if (a.Data1 != b.Data1 || a.Data2 != b.Data2 || a.Data3 != b.Data3) return false;
    for (int i = 0; i < 8; ++i)
        if (a.Data4[i] != b.Data4[i]) return false;
    return true;
}
inline bool operator==(const GUID& a, const GUID& b) { return IsEqualGUID(a, b); }
#define IsEqualIID(a, b) IsEqualGUID(a, b)
#define IsEqualCLSID(a, b) IsEqualGUID(a, b)

// Each deliverable defines its GUIDs once, as inline constants in one header,
// with this macro: DEFINE_GUIDSTRUCT-style constants without link-time tricks.
#define SV_DEFINE_GUID(name, l, w1, w2, b1, b2, b3, b4, b5, b6, b7, b8) \
    inline constexpr GUID name = {l, w1, w2, {b1, b2, b3, b4, b5, b6, b7, b8}}

SV_DEFINE_GUID(GUID_NULL, 0x00000000, 0x0000, 0x0000, 0, 0, 0, 0, 0, 0, 0, 0);

// Four-character pool tags and FOURCCs as they read in memory dumps: the first
// character is the lowest byte.
constexpr ULONG SvFourCC(const char (&s)[5]) {
    return (ULONG)(UCHAR)s[0] | ((ULONG)(UCHAR)s[1] << 8) | ((ULONG)(UCHAR)s[2] << 16) |
           ((ULONG)(UCHAR)s[3] << 24);
}

#define UNREFERENCED_PARAMETER(P) ((void)(P))
#define FIELD_OFFSET(type, field) ((LONG)offsetof(type, field))
#define CONTAINING_RECORD(address, type, field) \
    ((type*)((PUCHAR)(address) - (ULONG_PTR)offsetof(type, field)))
#define ARRAYSIZE(a) (sizeof(a) / sizeof((a)[0]))
