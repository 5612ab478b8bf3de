// Media types: CMediaType owns its format block (task memory, as the
// interfaces hand them across), and the helpers that create, copy and free
// AM_MEDIA_TYPE records.
#pragma once

#include <windows.h>
#include <objbase.h>
#include <strmif.h>
#include <uuids.h>

class CMediaType : public AM_MEDIA_TYPE {
public:
    CMediaType();
    explicit CMediaType(const GUID* majortype);
    // Copies; a failed format allocation sets *phr to E_OUTOFMEMORY.
    CMediaType(const AM_MEDIA_TYPE& mt, HRESULT* phr = NULL);
    CMediaType(const CMediaType& mt, HRESULT* phr = NULL);
    ~CMediaType();

    CMediaType& operator=(const CMediaType& mt);
    CMediaType& operator=(const AM_MEDIA_TYPE& mt);
    // Same major type, subtype, format type and format bytes.
    BOOL operator==(const CMediaType& mt) const;
    BOOL operator!=(const CMediaType& mt) const;

    // Replaces this type by a copy of mt; E_OUTOFMEMORY leaves it empty.
    HRESULT Set(const CMediaType& rt);
    HRESULT Set(const AM_MEDIA_TYPE& rt);

    BOOL IsValid() const;  // a major type is set

    const GUID* Type() const { return &majortype; }
    void SetType(const GUID* ptype);
    const GUID* Subtype() const { return &subtype; }
    void SetSubtype(const GUID* ptype);
    const GUID* FormatType() const { return &formattype; }
    void SetFormatType(const GUID* pformattype);

    BOOL IsFixedSize() const { return bFixedSizeSamples; }
    BOOL IsTemporalCompressed() const { return bTemporalCompression; }
    ULONG GetSampleSize() const;
    void SetSampleSize(ULONG sz);  // fixed-size samples of sz bytes (0: variable)
    void SetVariableSize();
    void SetTemporalCompression(BOOL bCompressed);

    BYTE* Format() const { return pbFormat; }
    ULONG FormatLength() const { return cbFormat; }
    // Copies length bytes into a new format block; FALSE when it cannot be had.
    BOOL SetFormat(BYTE* pFormat, ULONG length);
    void ResetFormatBuffer();
    // A format block of length bytes (the old one kept when it is that long
    // already); null when it cannot be had.
    BYTE* AllocFormatBuffer(ULONG length);
    // Grows or shrinks the block, keeping what fits; null on failure (the old
    // block stays).
    BYTE* ReallocFormatBuffer(ULONG length);

    void InitMediaType();  // empty type, fixed-size samples of 1 byte
    // Whether this type matches ppartial where ppartial's fields are set
    // (GUID_NULL fields and an empty format match anything).
    BOOL MatchesPartial(const CMediaType* ppartial) const;
    BOOL IsPartiallySpecified() const;
};

// Frees the format block and the pUnk reference of a type; the record itself
// stays (it is often on the stack).
void WINAPI FreeMediaType(AM_MEDIA_TYPE& mt);
// Frees a type handed out in task memory (IEnumMediaTypes, GetMediaType):
// its format block, then the record. Null is ignored.
void WINAPI DeleteMediaType(AM_MEDIA_TYPE* pmt);
// A copy of pSrc in task memory; null when memory is short.
AM_MEDIA_TYPE* WINAPI CreateMediaType(const AM_MEDIA_TYPE* pSrc);
// Copies pmtSource into pmtTarget (whose old contents are not freed);
// E_OUTOFMEMORY leaves the target without a format block.
HRESULT WINAPI CopyMediaType(AM_MEDIA_TYPE* pmtTarget, const AM_MEDIA_TYPE* pmtSource);
