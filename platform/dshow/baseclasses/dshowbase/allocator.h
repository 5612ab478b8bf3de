// Media samples and allocators. A sample belongs to its allocator: its last
// Release hands it back to the allocator's free list, where a blocked
// GetBuffer picks it up. An outstanding sample keeps its allocator alive.
#pragma once

#include <dshowbase/locks.h>
#include <dshowbase/mediatype.h>
#include <dshowbase/unknown.h>


class CBaseAllocator;

class CMediaSample : public IMediaSample2 {
    friend class CBaseAllocator;

public:
    CMediaSample(LPCTSTR pName, CBaseAllocator* pAllocator, HRESULT* phr, LPBYTE pBuffer = NULL, LONG length = 0);
    virtual ~CMediaSample();

    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override;
    STDMETHODIMP_(ULONG) AddRef() override;
    // The last release clears the per-use properties and returns the sample
    // to its allocator.
    STDMETHODIMP_(ULONG) Release() override;

    // Points the sample at a buffer of cBytes (not owned).
    HRESULT SetPointer(BYTE* ptr, LONG cBytes);

    // IMediaSample
    STDMETHODIMP GetPointer(BYTE** ppBuffer) override;
    STDMETHODIMP_(LONG) GetSize() override;
    // VFW_E_SAMPLE_TIME_NOT_SET without times; VFW_S_NO_STOP_TIME with only a start.
    STDMETHODIMP GetTime(REFERENCE_TIME* pTimeStart, REFERENCE_TIME* pTimeEnd) override;
    // Null start clears the times; null end sets only the start.
    STDMETHODIMP SetTime(REFERENCE_TIME* pTimeStart, REFERENCE_TIME* pTimeEnd) override;
    STDMETHODIMP IsSyncPoint() override;
    STDMETHODIMP SetSyncPoint(BOOL bIsSyncPoint) override;
    STDMETHODIMP IsPreroll() override;
    STDMETHODIMP SetPreroll(BOOL bIsPreroll) override;
    STDMETHODIMP_(LONG) GetActualDataLength() override;
    // VFW_E_BUFFER_OVERFLOW beyond the buffer.
    STDMETHODIMP SetActualDataLength(LONG lActual) override;
    STDMETHODIMP GetMediaType(AM_MEDIA_TYPE** ppMediaType) override;
    // Attaches a copy of the type (the type changes from this sample on);
    // null removes it.
    STDMETHODIMP SetMediaType(AM_MEDIA_TYPE* pMediaType) override;
    STDMETHODIMP IsDiscontinuity() override;
    STDMETHODIMP SetDiscontinuity(BOOL bDiscontinuity) override;
    STDMETHODIMP GetMediaTime(LONGLONG* pTimeStart, LONGLONG* pTimeEnd) override;
    STDMETHODIMP SetMediaTime(LONGLONG* pTimeStart, LONGLONG* pTimeEnd) override;

    // IMediaSample2: the properties as AM_SAMPLE2_PROPERTIES (pMediaType and
    // pbBuffer not referenced), the first cbProperties bytes of it.
    STDMETHODIMP GetProperties(DWORD cbProperties, BYTE* pbProperties) override;
    STDMETHODIMP SetProperties(DWORD cbProperties, const BYTE* pbProperties) override;

protected:
    enum {
        Sample_SyncPoint = 0x01,
        Sample_Preroll = 0x02,
        Sample_Discontinuity = 0x04,
        Sample_TypeChanged = 0x08,
        Sample_TimeValid = 0x10,
        Sample_MediaTimeValid = 0x20,
        Sample_TimeDiscontinuity = 0x40,
        Sample_StopValid = 0x100,
        Sample_ValidFlags = 0x1FF
    };

    DWORD m_dwFlags;
    DWORD m_dwTypeSpecificFlags;
    LPBYTE m_pBuffer;
    LONG m_lActual;
    LONG m_cbBuffer;
    CBaseAllocator* m_pAllocator;
    CMediaSample* m_pNext;  // free-list link
    REFERENCE_TIME m_Start;
    REFERENCE_TIME m_End;
    LONGLONG m_MediaStart;
    LONG m_MediaEnd;  // offset from m_MediaStart
    AM_MEDIA_TYPE* m_pMediaType;  // task memory
    DWORD m_dwStreamId;

public:
    std::atomic<LONG> m_cRef;
};

// An allocator over a list of samples. SetProperties only while decommitted
// (VFW_E_ALREADY_COMMITTED) and with no sample out (VFW_E_BUFFERS_OUTSTANDING);
// Commit allocates (Alloc), Decommit wakes every waiting GetBuffer
// (VFW_E_NOT_COMMITTED) and frees the memory once the last sample is back.
class CBaseAllocator : public CUnknown, public IMemAllocator {
public:
    CBaseAllocator(LPCTSTR pName, LPUNKNOWN pUnk, HRESULT* phr, BOOL bEvent = TRUE,
                   BOOL fEnableReleaseCallback = FALSE);
    ~CBaseAllocator() override;

    DECLARE_IUNKNOWN
    STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

    STDMETHODIMP SetProperties(ALLOCATOR_PROPERTIES* pRequest, ALLOCATOR_PROPERTIES* pActual) override;
    STDMETHODIMP GetProperties(ALLOCATOR_PROPERTIES* pProps) override;
    STDMETHODIMP Commit() override;
    STDMETHODIMP Decommit() override;
    // Blocks until a sample is free (AM_GBF_NOWAIT: VFW_E_TIMEOUT instead);
    // VFW_E_NOT_COMMITTED while decommitted or when decommitted meanwhile.
    STDMETHODIMP GetBuffer(IMediaSample** ppBuffer, REFERENCE_TIME* pStartTime, REFERENCE_TIME* pEndTime,
                           DWORD dwFlags) override;
    STDMETHODIMP ReleaseBuffer(IMediaSample* pBuffer) override;

protected:
    // The free list, linked through CMediaSample::m_pNext.
    class CSampleList {
    public:
        CSampleList() : m_List(NULL), m_nOnList(0) {}
        CMediaSample* Head() const { return m_List; }
        static CMediaSample* Next(CMediaSample* pSample) { return pSample->m_pNext; }
        int GetCount() const { return m_nOnList; }
        void Add(CMediaSample* pSample) {
            pSample->m_pNext = m_List;
            m_List = pSample;
            m_nOnList++;
        }
        CMediaSample* RemoveHead() {
            CMediaSample* pSample = m_List;
            if (pSample != NULL) {
                m_List = pSample->m_pNext;
                m_nOnList--;
            }
            return pSample;
        }
        void Remove(CMediaSample* pSample);

    private:
        CMediaSample* m_List;
        int m_nOnList;
    };

    // Frees the samples and their memory; called with no sample out.
    virtual void Free() = 0;
    // Checks the properties before Commit allocates; the base accepts any
    // set count and size (VFW_E_SIZENOTSET otherwise).
    virtual HRESULT Alloc();

    CSampleList m_lFree;
    CCritSec m_cs;              // guards everything below; GetBuffer waits on it
    LONG m_lWaiting;            // GetBuffer callers blocked now
    LONG m_lCount;              // buffers asked for
    LONG m_lAllocated;          // samples made
    LONG m_lSize;
    LONG m_lAlignment;
    LONG m_lPrefix;
    BOOL m_bChanged;            // properties changed since the last Alloc
    BOOL m_bCommitted;
    BOOL m_bDecommitInProgress; // decommitted with samples still out

private:
    friend class CMediaSample;
    CSyncCondition m_freed;  // a sample came back, or decommit
};

// The memory allocator: one block holds every buffer, each aligned to
// cbAlign after cbPrefix bytes.
class CMemAllocator : public CBaseAllocator {
public:
    CMemAllocator(LPCTSTR pName, LPUNKNOWN pUnk, HRESULT* phr);
    ~CMemAllocator() override;

    // cbAlign must be a power of two (VFW_E_BADALIGN).
    STDMETHODIMP SetProperties(ALLOCATOR_PROPERTIES* pRequest, ALLOCATOR_PROPERTIES* pActual) override;

    static CUnknown* WINAPI CreateInstance(LPUNKNOWN pUnk, HRESULT* phr);

protected:
    void Free() override;
    void ReallyFree();
    HRESULT Alloc() override;

    LPBYTE m_pBuffer;
};
