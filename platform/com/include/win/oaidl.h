// VARIANT and the property-bag interfaces. A VARIANT has the Windows layout:
// the type tag, three reserved words, then a 16-byte (on 64-bit) union.
#pragma once

#include <objidl.h>

SV_DEFINE_GUID(IID_IPropertyBag, 0x55272A00, 0x42CB, 0x11CE, 0x81, 0x35, 0x00, 0xAA, 0x00, 0x4B, 0xB8, 0x51);
SV_DEFINE_GUID(IID_IErrorLog, 0x3127CA40, 0x446E, 0x11CE, 0x81, 0x35, 0x00, 0xAA, 0x00, 0x4B, 0xB8, 0x51);

// Windows type tags. VT_ARRAY and VT_BYREF are flag bits that are ORed onto a base type, so
// VT_BYREF | VT_I4 is 0x4003; test the flags with & before comparing the base type.
enum VARENUM {
    VT_EMPTY = 0,
    VT_NULL = 1,
    VT_I2 = 2,
    VT_I4 = 3,
    VT_R4 = 4,
    VT_R8 = 5,
    VT_BSTR = 8,
    VT_DISPATCH = 9,
    VT_ERROR = 10,
    VT_BOOL = 11,
    VT_VARIANT = 12,
    VT_UNKNOWN = 13,
    VT_I1 = 16,
    VT_UI1 = 17,
    VT_UI2 = 18,
    VT_UI4 = 19,
    VT_I8 = 20,
    VT_UI8 = 21,
    VT_INT = 22,
    VT_UINT = 23,
    VT_ARRAY = 0x2000,
    VT_BYREF = 0x4000,
};

struct IDispatch;
struct IRecordInfo;

// vt says which union member is live. The tag and the three reserved words take 2 + 2 + 2 + 2 = 8
// bytes, so the union starts at offset 8.
typedef struct tagVARIANT {
    VARTYPE vt;
    WORD wReserved1;
    WORD wReserved2;
    WORD wReserved3;
    union {
        LONGLONG llVal;
        LONG lVal;
        BYTE bVal;
        SHORT iVal;
        FLOAT fltVal;
        DOUBLE dblVal;
        VARIANT_BOOL boolVal;
        SCODE scode;
        BSTR bstrVal;
        IUnknown* punkVal;
        IDispatch* pdispVal;
        CHAR cVal;
        USHORT uiVal;
        ULONG ulVal;
        ULONGLONG ullVal;
        INT intVal;
        UINT uintVal;
        PVOID byref;
        // Two pointers make this the widest member: 16 bytes on 64-bit, which gives the union its
        // size.
        struct {
            PVOID pvRecord;
            IRecordInfo* pRecInfo;
        } brecVal;
    };
} VARIANT, *LPVARIANT, VARIANTARG, *LPVARIANTARG;
// Only checked where pointers are 8 bytes: 8 for the header words plus 16 for the union gives 24.
// On other pointer sizes the condition is true without checking.
static_assert(sizeof(void*) != 8 || sizeof(VARIANT) == 24, "VARIANT keeps its 64-bit Windows size");

// Plain member access through a pointer: nothing checks vt, so the caller sets or tests V_VT
// itself before using a typed accessor.
#define V_VT(X) ((X)->vt)
#define V_I4(X) ((X)->lVal)
#define V_BSTR(X) ((X)->bstrVal)
#define V_UNKNOWN(X) ((X)->punkVal)
#define V_BOOL(X) ((X)->boolVal)

typedef struct tagEXCEPINFO {
    WORD wCode;
    WORD wReserved;
    BSTR bstrSource;
    BSTR bstrDescription;
    BSTR bstrHelpFile;
    DWORD dwHelpContext;
    PVOID pvReserved;
    HRESULT(STDAPICALLTYPE* pfnDeferredFillIn)(struct tagEXCEPINFO*);
    SCODE scode;
} EXCEPINFO, *LPEXCEPINFO;

// Passed to IPropertyBag::Read so that a bag can report a failure for one named property through
// an EXCEPINFO.
struct IErrorLog : public IUnknown {
    virtual HRESULT STDMETHODCALLTYPE AddError(LPCOLESTR pszPropName, EXCEPINFO* pExcepInfo) = 0;
};

// Read fills a VARIANT the caller initialised (VT_EMPTY asks for the stored
// type); the caller clears it with VariantClear.
struct IPropertyBag : public IUnknown {
    // pErrorLog may be NULL when the caller collects no errors.
    virtual HRESULT STDMETHODCALLTYPE Read(LPCOLESTR pszPropName, VARIANT* pVar, IErrorLog* pErrorLog) = 0;
    virtual HRESULT STDMETHODCALLTYPE Write(LPCOLESTR pszPropName, VARIANT* pVar) = 0;
};
typedef IPropertyBag* LPPROPERTYBAG;
