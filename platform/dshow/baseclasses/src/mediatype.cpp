// CMediaType and the AM_MEDIA_TYPE helpers. Format blocks are task memory,
// so a type can be handed across an interface and freed by the receiver.
#include <streams.h>

#include <string.h>

// Builds an empty type: zero GUIDs, no format, and fixed-size samples of size 1.
CMediaType::CMediaType() { InitMediaType(); }

// Only the major type is set; everything else is as in the default constructor.
CMediaType::CMediaType(const GUID* type) {
    InitMediaType();
    majortype = *type;
}

CMediaType::CMediaType(const AM_MEDIA_TYPE& rt, HRESULT* phr) {
    // CopyMediaType overwrites every field, so no prior initialization is needed; on failure the
    // format is empty and pUnk is null.
    HRESULT hr = CopyMediaType(this, &rt);
    // phr is written only on failure, so callers preset it to S_OK.
    if (FAILED(hr) && phr != NULL) *phr = hr;
}

CMediaType::CMediaType(const CMediaType& rt, HRESULT* phr) : AM_MEDIA_TYPE() {
    HRESULT hr = CopyMediaType(this, &rt);
    if (FAILED(hr) && phr != NULL) *phr = hr;
}

// Frees the format block and releases pUnk.
CMediaType::~CMediaType() { FreeMediaType(*this); }

CMediaType& CMediaType::operator=(const CMediaType& rt) {
    // The result of Set is dropped; on failure the object is left as a default type.
    Set(rt);
    return *this;
}

CMediaType& CMediaType::operator=(const AM_MEDIA_TYPE& rt) {
    Set(rt);
    return *this;
}

BOOL CMediaType::operator==(const CMediaType& rt) const {
    // Sample size, the fixed-size and compression flags, and pUnk take no part in the comparison.
    return IsEqualGUID(majortype, rt.majortype) && IsEqualGUID(subtype, rt.subtype) &&
           IsEqualGUID(formattype, rt.formattype) && cbFormat == rt.cbFormat &&
           (cbFormat == 0 || memcmp(pbFormat, rt.pbFormat, cbFormat) == 0);
}

BOOL CMediaType::operator!=(const CMediaType& rt) const { return !(*this == rt); }

HRESULT CMediaType::Set(const CMediaType& rt) { return Set((const AM_MEDIA_TYPE&)rt); }

HRESULT CMediaType::Set(const AM_MEDIA_TYPE& rt) {
    // Without this check, FreeMediaType would free the source's format before copying it.
    if (&rt == this) return S_OK;
    FreeMediaType(*this);
    HRESULT hr = CopyMediaType(this, &rt);
    if (FAILED(hr)) InitMediaType();
    return hr;
}

BOOL CMediaType::IsValid() const { return !IsEqualGUID(majortype, GUID_NULL); }

void CMediaType::SetType(const GUID* ptype) { majortype = *ptype; }
void CMediaType::SetSubtype(const GUID* ptype) { subtype = *ptype; }
void CMediaType::SetFormatType(const GUID* pformattype) { formattype = *pformattype; }

// Returns 0 for variable-size samples.
ULONG CMediaType::GetSampleSize() const { return IsFixedSize() ? lSampleSize : 0; }

void CMediaType::SetSampleSize(ULONG sz) {
    if (sz == 0) {
        // A size of 0 marks samples as variable and leaves lSampleSize as it was.
        SetVariableSize();
    } else {
        bFixedSizeSamples = TRUE;
        lSampleSize = sz;
    }
}

void CMediaType::SetVariableSize() { bFixedSizeSamples = FALSE; }

void CMediaType::SetTemporalCompression(BOOL bCompressed) { bTemporalCompression = bCompressed; }

BOOL CMediaType::SetFormat(BYTE* pformat, ULONG cb) {
    if (cb == 0) {
        ResetFormatBuffer();
        return TRUE;
    }
    // On failure the old format stays and FALSE is returned.
    if (AllocFormatBuffer(cb) == NULL) return FALSE;
    memcpy(pbFormat, pformat, cb);
    return TRUE;
}

void CMediaType::ResetFormatBuffer() {
    if (pbFormat != NULL) CoTaskMemFree(pbFormat);
    cbFormat = 0;
    pbFormat = NULL;
}

BYTE* CMediaType::AllocFormatBuffer(ULONG length) {
    // A block of the same size is reused, and its contents stay.
    if (cbFormat == length && pbFormat != NULL) return pbFormat;
    BYTE* pNew = (BYTE*)CoTaskMemAlloc(length);
    if (pNew == NULL) {
        // cbFormat keeps the old size in this case.
        if (length <= cbFormat) return pbFormat;  // the old block is big enough
        return NULL;
    }
    // Otherwise the old contents are freed, not copied; ReallocFormatBuffer is the one that keeps
    // them.
    ResetFormatBuffer();
    pbFormat = pNew;
    cbFormat = length;
    return pbFormat;
}

BYTE* CMediaType::ReallocFormatBuffer(ULONG length) {
    if (cbFormat == length && pbFormat != NULL) return pbFormat;
    BYTE* pNew = (BYTE*)CoTaskMemAlloc(length);
    if (pNew == NULL) {
        if (length <= cbFormat) return pbFormat;
        return NULL;
    }
    if (pbFormat != NULL) {
        // Keeps the shorter of the two sizes: shrinking 88 bytes to 40 keeps the first 40.
        memcpy(pNew, pbFormat, length < cbFormat ? length : cbFormat);
        CoTaskMemFree(pbFormat);
    }
    pbFormat = pNew;
    cbFormat = length;
    return pbFormat;
}

void CMediaType::InitMediaType() {
    // Only the AM_MEDIA_TYPE part is zeroed.
    memset((AM_MEDIA_TYPE*)this, 0, sizeof(AM_MEDIA_TYPE));
    lSampleSize = 1;
    bFixedSizeSamples = TRUE;
}

BOOL CMediaType::MatchesPartial(const CMediaType* ppartial) const {
    // GUID_NULL in the partial type is a wildcard, and format bytes are compared only when the
    // partial type names a format type.
    if (!IsEqualGUID(ppartial->majortype, GUID_NULL) && !IsEqualGUID(majortype, ppartial->majortype)) return FALSE;
    if (!IsEqualGUID(ppartial->subtype, GUID_NULL) && !IsEqualGUID(subtype, ppartial->subtype)) return FALSE;
    if (!IsEqualGUID(ppartial->formattype, GUID_NULL)) {
        if (!IsEqualGUID(formattype, ppartial->formattype)) return FALSE;
        if (cbFormat != ppartial->cbFormat) return FALSE;
        if (cbFormat != 0 && memcmp(pbFormat, ppartial->pbFormat, cbFormat) != 0) return FALSE;
    }
    return TRUE;
}

BOOL CMediaType::IsPartiallySpecified() const {
    // The subtype plays no part here.
    return IsEqualGUID(majortype, GUID_NULL) || IsEqualGUID(formattype, GUID_NULL);
}

void WINAPI FreeMediaType(AM_MEDIA_TYPE& mt) {
    // Fields are nulled after freeing, so a second call does nothing; the GUIDs stay.
    if (mt.cbFormat != 0 || mt.pbFormat != NULL) {
        CoTaskMemFree(mt.pbFormat);
        mt.cbFormat = 0;
        mt.pbFormat = NULL;
    }
    if (mt.pUnk != NULL) {
        mt.pUnk->Release();
        mt.pUnk = NULL;
    }
}

void WINAPI DeleteMediaType(AM_MEDIA_TYPE* pmt) {
    if (pmt == NULL) return;
    FreeMediaType(*pmt);
    // Meant for types whose structure itself is task memory, such as those from CreateMediaType.
    CoTaskMemFree(pmt);
}

AM_MEDIA_TYPE* WINAPI CreateMediaType(const AM_MEDIA_TYPE* pSrc) {
    // The structure itself is task memory, to be freed with DeleteMediaType; pSrc must not be
    // null.
    AM_MEDIA_TYPE* pMediaType = (AM_MEDIA_TYPE*)CoTaskMemAlloc(sizeof(AM_MEDIA_TYPE));
    if (pMediaType == NULL) return NULL;
    if (FAILED(CopyMediaType(pMediaType, pSrc))) {
        CoTaskMemFree(pMediaType);
        return NULL;
    }
    return pMediaType;
}

HRESULT WINAPI CopyMediaType(AM_MEDIA_TYPE* pmtTarget, const AM_MEDIA_TYPE* pmtSource) {
    *pmtTarget = *pmtSource;
    // A source whose size or pointer is zero yields an empty format in the target.
    if (pmtSource->cbFormat != 0 && pmtSource->pbFormat != NULL) {
        pmtTarget->pbFormat = (BYTE*)CoTaskMemAlloc(pmtSource->cbFormat);
        if (pmtTarget->pbFormat == NULL) {
            pmtTarget->cbFormat = 0;
            // On failure pUnk is cleared without taking a reference, so the target owns nothing.
            pmtTarget->pUnk = NULL;
            return E_OUTOFMEMORY;
        }
        memcpy(pmtTarget->pbFormat, pmtSource->pbFormat, pmtTarget->cbFormat);
    } else {
        pmtTarget->cbFormat = 0;
        pmtTarget->pbFormat = NULL;
    }
    // Source and target each hold their own reference on pUnk.
    if (pmtTarget->pUnk != NULL) pmtTarget->pUnk->AddRef();
    return S_OK;
}
