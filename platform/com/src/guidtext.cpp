// GUID text for registration code: the braced form in caller buffers and in
// task memory.
#include "internal.h"

#include <platform/guid.h>
#include <platform/text.h>

#include <cstring>

// Writes the braced text and its terminator into lpsz and answers the count written, terminator
// included. It answers 0 without touching the buffer when lpsz is null or cchMax leaves no room
// for SV_GUID_STRING_LENGTH characters plus the terminator.
int StringFromGUID2(REFGUID rguid, LPOLESTR lpsz, int cchMax) {
    if (!lpsz || cchMax < (int)SV_GUID_STRING_LENGTH + 1) return 0;
    const std::u16string text = SvGuidToWideString(rguid);
    std::memcpy(lpsz, text.c_str(), (text.size() + 1) * sizeof(OLECHAR));
    return (int)text.size() + 1;
}

HRESULT StringFromCLSID(REFCLSID rclsid, LPOLESTR* lplpsz) {
    if (!lplpsz) return E_POINTER;
    *lplpsz = nullptr;
    // The block holds exactly the text and its terminator, which is the smallest size
    // StringFromGUID2 accepts. The caller releases it with CoTaskMemFree.
    auto* text = static_cast<LPOLESTR>(CoTaskMemAlloc((SV_GUID_STRING_LENGTH + 1) * sizeof(OLECHAR)));
    if (!text) return E_OUTOFMEMORY;
    StringFromGUID2(rclsid, text, (int)SV_GUID_STRING_LENGTH + 1);
    *lplpsz = text;
    return S_OK;
}

HRESULT StringFromIID(REFIID rclsid, LPOLESTR* lplpsz) { return StringFromCLSID(rclsid, lplpsz); }

HRESULT CLSIDFromString(LPCOLESTR lpsz, LPCLSID pclsid) {
    if (!pclsid) return E_INVALIDARG;
    // A null output pointer is judged first, so it wins over a null string. Every parse failure
    // reports CO_E_CLASSSTRING.
    if (!lpsz) return CO_E_CLASSSTRING;
    return SvGuidFromString(std::u16string_view(lpsz, SvWcsLen(lpsz)), pclsid) ? S_OK : CO_E_CLASSSTRING;
}

HRESULT IIDFromString(LPCOLESTR lpsz, LPIID lpiid) {
    if (!lpiid) return E_INVALIDARG;
    // Unlike CLSIDFromString, every failure here, null string included, reports E_INVALIDARG.
    if (!lpsz) return E_INVALIDARG;
    return SvGuidFromString(std::u16string_view(lpsz, SvWcsLen(lpsz)), lpiid) ? S_OK : E_INVALIDARG;
}
