// CMediaSample, CBaseAllocator and CMemAllocator.
#include <streams.h>

#include <new>
#include <string.h>

// Wraps memory that the allocator owns. The sample starts with no reference and no flags, and the
// whole length counts as its data; GetBuffer sets the count to 1 when it hands the sample out.
CMediaSample::CMediaSample(LPCTSTR pName, CBaseAllocator* pAllocator, HRESULT* phr, LPBYTE pBuffer, LONG length)
    : m_dwFlags(0),
      m_dwTypeSpecificFlags(0),
      m_pBuffer(pBuffer),
      m_lActual(length),
      m_cbBuffer(length),
      m_pAllocator(pAllocator),
      m_pNext(NULL),
      m_Start(0),
      m_End(0),
      m_MediaStart(0),
      m_MediaEnd(0),
      m_pMediaType(NULL),
      m_dwStreamId(0),
      m_cRef(0) {
    UNREFERENCED_PARAMETER(pName);
    // A negative length is reported through phr, but the sample is still built.
    if (length < 0 && phr != NULL) *phr = VFW_E_BUFFER_OVERFLOW;
}

// The sample owns its copy of the media type, made by CreateMediaType in SetMediaType.
CMediaSample::~CMediaSample() {
    if (m_pMediaType != NULL) DeleteMediaType(m_pMediaType);
}

// All three interfaces hand out the same pointer, cast to IMediaSample2, and GetInterface adds the
// reference.
STDMETHODIMP CMediaSample::QueryInterface(REFIID riid, void** ppv) {
    if (ppv == NULL) return E_POINTER;
    if (IsEqualIID(riid, IID_IMediaSample) || IsEqualIID(riid, IID_IMediaSample2) ||
        IsEqualIID(riid, IID_IUnknown))
        return GetInterface((IMediaSample2*)this, ppv);
    *ppv = NULL;
    return E_NOINTERFACE;
}

// fetch_add returns the count before the increment, so 1 is added to report the new count.
STDMETHODIMP_(ULONG) CMediaSample::AddRef() { return (ULONG)(m_cRef.fetch_add(1) + 1); }

STDMETHODIMP_(ULONG) CMediaSample::Release() {
    // At zero the sample is not deleted. It is reset and given back to its allocator's free list,
    // where GetBuffer takes it again. The buffer pointer and size stay as they are.
    LONG lRef = m_cRef.fetch_sub(1) - 1;
    if (lRef == 0) {
        // Back to the free list, without what this use attached.
        if (m_dwFlags & Sample_TypeChanged) SetMediaType(NULL);
        m_dwFlags = 0;
        m_dwTypeSpecificFlags = 0;
        m_dwStreamId = 0;
        m_pAllocator->ReleaseBuffer(this);
    }
    return (ULONG)lRef;
}

// Points the sample at other memory and counts all of it as data. A negative size is refused and
// leaves the sample unchanged.
HRESULT CMediaSample::SetPointer(BYTE* ptr, LONG cBytes) {
    if (cBytes < 0) return VFW_E_BUFFER_OVERFLOW;
    m_pBuffer = ptr;
    m_cbBuffer = cBytes;
    m_lActual = cBytes;
    return S_OK;
}

STDMETHODIMP CMediaSample::GetPointer(BYTE** ppBuffer) {
    if (ppBuffer == NULL) return E_POINTER;
    *ppBuffer = m_pBuffer;
    return NOERROR;
}

STDMETHODIMP_(LONG) CMediaSample::GetSize() { return m_cbBuffer; }

// With no stop time, a set start is reported with a stop one unit later and VFW_S_NO_STOP_TIME: a
// start of 1000 reads as 1000..1001. On an untimed sample the not-set answer comes before the
// pointer check.
STDMETHODIMP CMediaSample::GetTime(REFERENCE_TIME* pTimeStart, REFERENCE_TIME* pTimeEnd) {
    if (!(m_dwFlags & Sample_StopValid)) {
        if (!(m_dwFlags & Sample_TimeValid)) return VFW_E_SAMPLE_TIME_NOT_SET;
        if (pTimeStart == NULL || pTimeEnd == NULL) return E_POINTER;
        *pTimeStart = m_Start;
        *pTimeEnd = m_Start + 1;
        return VFW_S_NO_STOP_TIME;
    }
    if (pTimeStart == NULL || pTimeEnd == NULL) return E_POINTER;
    *pTimeStart = m_Start;
    *pTimeEnd = m_End;
    return NOERROR;
}

STDMETHODIMP CMediaSample::SetTime(REFERENCE_TIME* pTimeStart, REFERENCE_TIME* pTimeEnd) {
    // There are three cases. A null start clears both times; a start alone leaves the stop
    // invalid; both set both. Old values stay in m_Start and m_End but are ignored through the
    // flags.
    if (pTimeStart == NULL) {
        m_dwFlags &= ~(Sample_TimeValid | Sample_StopValid);
    } else if (pTimeEnd == NULL) {
        m_Start = *pTimeStart;
        m_dwFlags |= Sample_TimeValid;
        m_dwFlags &= ~Sample_StopValid;
    } else {
        m_Start = *pTimeStart;
        m_End = *pTimeEnd;
        m_dwFlags |= Sample_TimeValid | Sample_StopValid;
    }
    return NOERROR;
}

STDMETHODIMP CMediaSample::IsSyncPoint() { return (m_dwFlags & Sample_SyncPoint) ? S_OK : S_FALSE; }

STDMETHODIMP CMediaSample::SetSyncPoint(BOOL bIsSyncPoint) {
    if (bIsSyncPoint) m_dwFlags |= Sample_SyncPoint;
    else m_dwFlags &= ~Sample_SyncPoint;
    return NOERROR;
}

STDMETHODIMP CMediaSample::IsPreroll() { return (m_dwFlags & Sample_Preroll) ? S_OK : S_FALSE; }

STDMETHODIMP CMediaSample::SetPreroll(BOOL bIsPreroll) {
    if (bIsPreroll) m_dwFlags |= Sample_Preroll;
    else m_dwFlags &= ~Sample_Preroll;
    return NOERROR;
}

STDMETHODIMP_(LONG) CMediaSample::GetActualDataLength() { return m_lActual; }

// The actual length must lie between 0 and the buffer size. With a 4096-byte buffer, 4097 is
// refused and the old length stays.
STDMETHODIMP CMediaSample::SetActualDataLength(LONG lActual) {
    if (lActual < 0 || lActual > m_cbBuffer) return VFW_E_BUFFER_OVERFLOW;
    m_lActual = lActual;
    return NOERROR;
}

STDMETHODIMP CMediaSample::GetMediaType(AM_MEDIA_TYPE** ppMediaType) {
    if (ppMediaType == NULL) return E_POINTER;
    // A type stored without the flag, or the flag without a type, both read as no change (S_FALSE
    // and null). Otherwise the caller gets its own copy to delete.
    if (!(m_dwFlags & Sample_TypeChanged) || m_pMediaType == NULL) {
        *ppMediaType = NULL;
        return S_FALSE;
    }
    *ppMediaType = CreateMediaType(m_pMediaType);
    return *ppMediaType == NULL ? E_OUTOFMEMORY : NOERROR;
}

// The old type is freed first, so a failed copy leaves the sample with no type and the flag
// cleared.
STDMETHODIMP CMediaSample::SetMediaType(AM_MEDIA_TYPE* pMediaType) {
    if (m_pMediaType != NULL) {
        DeleteMediaType(m_pMediaType);
        m_pMediaType = NULL;
    }
    if (pMediaType == NULL) {
        m_dwFlags &= ~Sample_TypeChanged;
        return NOERROR;
    }
    m_pMediaType = CreateMediaType(pMediaType);
    if (m_pMediaType == NULL) {
        m_dwFlags &= ~Sample_TypeChanged;
        return E_OUTOFMEMORY;
    }
    m_dwFlags |= Sample_TypeChanged;
    return NOERROR;
}

STDMETHODIMP CMediaSample::IsDiscontinuity() { return (m_dwFlags & Sample_Discontinuity) ? S_OK : S_FALSE; }

STDMETHODIMP CMediaSample::SetDiscontinuity(BOOL bDiscont) {
    if (bDiscont) m_dwFlags |= Sample_Discontinuity;
    else m_dwFlags &= ~Sample_Discontinuity;
    return NOERROR;
}

// The end is stored as an offset from the start (see SetMediaTime) and added back here. A start of
// 500 and an end of 800 are stored as 500 and 300, and read back as 800.
STDMETHODIMP CMediaSample::GetMediaTime(LONGLONG* pTimeStart, LONGLONG* pTimeEnd) {
    if (pTimeStart == NULL || pTimeEnd == NULL) return E_POINTER;
    if (!(m_dwFlags & Sample_MediaTimeValid)) return VFW_E_MEDIA_TIME_NOT_SET;
    *pTimeStart = m_MediaStart;
    *pTimeEnd = m_MediaStart + m_MediaEnd;
    return NOERROR;
}

STDMETHODIMP CMediaSample::SetMediaTime(LONGLONG* pTimeStart, LONGLONG* pTimeEnd) {
    if (pTimeStart == NULL) {
        m_dwFlags &= ~Sample_MediaTimeValid;
        return NOERROR;
    }
    if (pTimeEnd == NULL) return E_POINTER;
    m_MediaStart = *pTimeStart;
    // The difference is kept as a LONG in m_MediaEnd.
    m_MediaEnd = (LONG)(*pTimeEnd - *pTimeStart);
    m_dwFlags |= Sample_MediaTimeValid;
    return NOERROR;
}

// Copies at most cbProperties bytes, so a caller with a shorter structure gets only its leading
// fields. A size of zero does nothing and succeeds.
STDMETHODIMP CMediaSample::GetProperties(DWORD cbProperties, BYTE* pbProperties) {
    if (cbProperties == 0) return S_OK;
    if (pbProperties == NULL) return E_POINTER;
    AM_SAMPLE2_PROPERTIES props;
    props.cbData = cbProperties < sizeof(props) ? cbProperties : (DWORD)sizeof(props);
    props.dwTypeSpecificFlags = m_dwTypeSpecificFlags;
    // The sample flags share the AM_SAMPLE_* bits except the media-time one.
    props.dwSampleFlags = m_dwFlags & ~Sample_MediaTimeValid;
    props.lActual = m_lActual;
    props.tStart = m_Start;
    props.tStop = m_End;
    props.dwStreamId = m_dwStreamId;
    // This is the sample's own type, not a copy, and it is null unless the type-changed flag is
    // set.
    props.pMediaType = (m_dwFlags & Sample_TypeChanged) ? m_pMediaType : NULL;
    props.pbBuffer = m_pBuffer;
    props.cbBuffer = m_cbBuffer;
    memcpy(pbProperties, &props, props.cbData);
    return S_OK;
}

STDMETHODIMP CMediaSample::SetProperties(DWORD cbProperties, const BYTE* pbProperties) {
    if (cbProperties == 0) return S_OK;
    if (pbProperties == NULL) return E_POINTER;
    // The caller must supply every field before pbBuffer. The buffer pointer and size are never
    // taken from the caller.
    if (cbProperties < offsetof(AM_SAMPLE2_PROPERTIES, pbBuffer)) return E_INVALIDARG;
    AM_SAMPLE2_PROPERTIES props;
    memcpy(&props, pbProperties, cbProperties < sizeof(props) ? cbProperties : sizeof(props));
    if (props.lActual < 0 || props.lActual > m_cbBuffer) return VFW_E_BUFFER_OVERFLOW;
    // The type is set or cleared before anything else, so a failed copy returns before any other
    // field changes.
    if (props.dwSampleFlags & AM_SAMPLE_TYPECHANGED) {
        HRESULT hr = SetMediaType(props.pMediaType);
        if (FAILED(hr)) return hr;
    } else {
        SetMediaType(NULL);
    }
    m_dwTypeSpecificFlags = props.dwTypeSpecificFlags;
    // The flags come from the caller, except media-time validity and type-changed, which keep this
    // sample's values. Type-changed was just set or cleared by SetMediaType above.
    m_dwFlags = (props.dwSampleFlags & Sample_ValidFlags & ~Sample_MediaTimeValid) |
                (m_dwFlags & (Sample_MediaTimeValid | Sample_TypeChanged));
    m_lActual = props.lActual;
    m_Start = props.tStart;
    m_End = props.tStop;
    m_dwStreamId = props.dwStreamId;
    return S_OK;
}

// ---------------------------------------------------------------------------

void CBaseAllocator::CSampleList::Remove(CMediaSample* pSample) {
    // Walking through link addresses makes removing the head the same as removing an inner sample.
    // A sample that is not on the list leaves the list unchanged.
    CMediaSample** ppLink = &m_List;
    while (*ppLink != NULL) {
        if (*ppLink == pSample) {
            *ppLink = pSample->m_pNext;
            m_nOnList--;
            return;
        }
        ppLink = &(*ppLink)->m_pNext;
    }
}

// Starts with no count, size or alignment, so Alloc answers VFW_E_SIZENOTSET until SetProperties
// is called. The phr, event and callback arguments are ignored.
CBaseAllocator::CBaseAllocator(LPCTSTR pName, LPUNKNOWN pUnk, HRESULT* phr, BOOL bEvent,
                               BOOL fEnableReleaseCallback)
    : CUnknown(pName, pUnk),
      m_lWaiting(0),
      m_lCount(0),
      m_lAllocated(0),
      m_lSize(0),
      m_lAlignment(0),
      m_lPrefix(0),
      m_bChanged(FALSE),
      m_bCommitted(FALSE),
      m_bDecommitInProgress(FALSE) {
    UNREFERENCED_PARAMETER(phr);
    UNREFERENCED_PARAMETER(bEvent);
    UNREFERENCED_PARAMETER(fEnableReleaseCallback);
}

CBaseAllocator::~CBaseAllocator() = default;

STDMETHODIMP CBaseAllocator::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
    if (ppv == NULL) return E_POINTER;
    if (IsEqualIID(riid, IID_IMemAllocator)) return GetInterface((IMemAllocator*)this, ppv);
    return CUnknown::NonDelegatingQueryInterface(riid, ppv);
}

// pActual is zeroed before the checks, so a refused request reads back as all zeros. Properties
// change only while decommitted and with every sample back on the free list. The base takes the
// request as it is.
STDMETHODIMP CBaseAllocator::SetProperties(ALLOCATOR_PROPERTIES* pRequest, ALLOCATOR_PROPERTIES* pActual) {
    if (pRequest == NULL || pActual == NULL) return E_POINTER;
    CAutoLock cObjectLock(&m_cs);
    memset(pActual, 0, sizeof(*pActual));
    if (m_bCommitted) return VFW_E_ALREADY_COMMITTED;
    if (m_lAllocated != m_lFree.GetCount()) return VFW_E_BUFFERS_OUTSTANDING;

    pActual->cbBuffer = m_lSize = pRequest->cbBuffer;
    pActual->cBuffers = m_lCount = pRequest->cBuffers;
    pActual->cbAlign = m_lAlignment = pRequest->cbAlign;
    pActual->cbPrefix = m_lPrefix = pRequest->cbPrefix;
    m_bChanged = TRUE;
    return NOERROR;
}

STDMETHODIMP CBaseAllocator::GetProperties(ALLOCATOR_PROPERTIES* pActual) {
    if (pActual == NULL) return E_POINTER;
    CAutoLock cObjectLock(&m_cs);
    pActual->cbBuffer = m_lSize;
    pActual->cBuffers = m_lCount;
    pActual->cbAlign = m_lAlignment;
    pActual->cbPrefix = m_lPrefix;
    return NOERROR;
}

// The base step of allocation checks that sizes are set. S_FALSE tells the derived Alloc that
// nothing has changed since the last allocation, so its samples can stay.
HRESULT CBaseAllocator::Alloc() {
    if (m_lCount <= 0 || m_lSize <= 0 || m_lAlignment <= 0) return VFW_E_SIZENOTSET;
    if (m_bChanged == FALSE) return S_FALSE;  // the samples made last time fit
    return NOERROR;
}

// A second Commit succeeds without allocating. A decommit still waiting for samples is cancelled
// and its samples are kept. A failed Alloc leaves the allocator decommitted.
STDMETHODIMP CBaseAllocator::Commit() {
    CAutoLock cObjectLock(&m_cs);
    if (m_bCommitted) return NOERROR;
    m_bCommitted = TRUE;
    // Samples still out from before a decommit are reused.
    if (m_bDecommitInProgress) {
        m_bDecommitInProgress = FALSE;
        return NOERROR;
    }
    HRESULT hr = Alloc();
    if (FAILED(hr)) {
        m_bCommitted = FALSE;
        return hr;
    }
    return NOERROR;
}

// With samples outstanding, the free is deferred until ReleaseBuffer gets the last one back;
// otherwise Free runs now. Decommitting twice with nothing pending does nothing.
STDMETHODIMP CBaseAllocator::Decommit() {
    BOOL bRelease = FALSE;
    {
        CAutoLock cObjectLock(&m_cs);
        if (!m_bCommitted) {
            if (!m_bDecommitInProgress) return NOERROR;
        }
        m_bCommitted = FALSE;
        if (m_lFree.GetCount() < m_lAllocated) {
            // Freed when the last sample comes back.
            m_bDecommitInProgress = TRUE;
        } else {
            m_bDecommitInProgress = FALSE;
            Free();
            bRelease = FALSE;
        }
        // Waiting GetBuffer calls fail now.
        m_freed.NotifyAll();
    }
    UNREFERENCED_PARAMETER(bRelease);
    return NOERROR;
}

// Blocks until a sample is free, unless AM_GBF_NOWAIT asks for VFW_E_TIMEOUT instead. The loop
// rechecks the commit state after each wake, so a decommit ends the wait. The times are ignored.
STDMETHODIMP CBaseAllocator::GetBuffer(IMediaSample** ppBuffer, REFERENCE_TIME* pStartTime,
                                       REFERENCE_TIME* pEndTime, DWORD dwFlags) {
    UNREFERENCED_PARAMETER(pStartTime);
    UNREFERENCED_PARAMETER(pEndTime);
    if (ppBuffer == NULL) return E_POINTER;
    *ppBuffer = NULL;

    CMediaSample* pSample = NULL;
    {
        CAutoLock cObjectLock(&m_cs);
        for (;;) {
            if (!m_bCommitted) return VFW_E_NOT_COMMITTED;
            pSample = m_lFree.RemoveHead();
            if (pSample != NULL) break;
            if (dwFlags & AM_GBF_NOWAIT) return VFW_E_TIMEOUT;
            // m_lWaiting lets ReleaseBuffer skip the notify when nobody is waiting.
            m_lWaiting++;
            m_cs.Wait(m_freed);
            m_lWaiting--;
        }
        // An outstanding sample keeps the allocator alive.
        AddRef();
    }
    // The caller holds the one reference; the sample's Release at zero brings it back through
    // ReleaseBuffer.
    pSample->m_cRef.store(1);
    *ppBuffer = pSample;
    return NOERROR;
}

// Reached from CMediaSample::Release at zero, and wakes one waiter per returned sample. A deferred
// free runs when the free count reaches m_lAllocated: with 4 allocated and 3 back, the fourth
// return frees.
STDMETHODIMP CBaseAllocator::ReleaseBuffer(IMediaSample* pSample) {
    if (pSample == NULL) return E_POINTER;
    {
        CAutoLock cal(&m_cs);
        m_lFree.Add((CMediaSample*)pSample);
        if (m_lWaiting != 0) m_freed.NotifyOne();
        if (m_bDecommitInProgress && m_lFree.GetCount() == m_lAllocated) {
            m_bDecommitInProgress = FALSE;
            Free();
        }
    }
    // Drops the reference that GetBuffer took; may delete the allocator.
    Release();
    return NOERROR;
}

// ---------------------------------------------------------------------------

CMemAllocator::CMemAllocator(LPCTSTR pName, LPUNKNOWN pUnk, HRESULT* phr)
    : CBaseAllocator(pName, pUnk, phr, TRUE, FALSE), m_pBuffer(NULL) {}

// Decommit runs the empty Free, so ReallyFree does the actual deleting of the free samples and the
// block.
CMemAllocator::~CMemAllocator() {
    Decommit();
    ReallyFree();
}

// The factory entry for the template table. The object starts with no reference, so the caller
// takes the first one.
CUnknown* WINAPI CMemAllocator::CreateInstance(LPUNKNOWN pUnk, HRESULT* phr) {
    return new CMemAllocator(NAME("Memory allocator"), pUnk, phr);
}

STDMETHODIMP CMemAllocator::SetProperties(ALLOCATOR_PROPERTIES* pRequest, ALLOCATOR_PROPERTIES* pActual) {
    if (pRequest == NULL || pActual == NULL) return E_POINTER;
    // The alignment must be a power of two.
    if (pRequest->cbAlign == 0 || (pRequest->cbAlign & (pRequest->cbAlign - 1)) != 0) return VFW_E_BADALIGN;
    if (pRequest->cBuffers < 0 || pRequest->cbBuffer < 0 || pRequest->cbPrefix < 0) return E_INVALIDARG;

    CAutoLock cObjectLock(&m_cs);
    memset(pActual, 0, sizeof(*pActual));
    if (m_bCommitted) return VFW_E_ALREADY_COMMITTED;
    if (m_lAllocated != m_lFree.GetCount()) return VFW_E_BUFFERS_OUTSTANDING;

    // Each buffer with its prefix takes a whole number of alignment units.
    LONG lSize = pRequest->cbBuffer + pRequest->cbPrefix;
    LONG lRemainder = lSize % pRequest->cbAlign;
    if (lRemainder != 0) lSize += pRequest->cbAlign - lRemainder;

    pActual->cbBuffer = m_lSize = lSize - pRequest->cbPrefix;
    pActual->cBuffers = m_lCount = pRequest->cBuffers;
    pActual->cbAlign = m_lAlignment = pRequest->cbAlign;
    pActual->cbPrefix = m_lPrefix = pRequest->cbPrefix;
    m_bChanged = TRUE;
    return NOERROR;
}

// Reallocates only when the properties changed since the last allocation; otherwise the samples
// from the last commit stay. The old samples and block go before the new ones are made.
HRESULT CMemAllocator::Alloc() {
    CAutoLock lck(&m_cs);
    HRESULT hr = CBaseAllocator::Alloc();
    if (FAILED(hr)) return hr;
    if (hr == S_FALSE) return NOERROR;  // the existing samples fit

    if (m_pBuffer != NULL) ReallyFree();

    LONG lAlignedSize = m_lSize + m_lPrefix;
    if (m_lAlignment > 1) {
        LONG lRemainder = lAlignedSize % m_lAlignment;
        if (lRemainder != 0) lAlignedSize += m_lAlignment - lRemainder;
    }
    // One block for every buffer, with room to align its start.
    SIZE_T cbTotal = (SIZE_T)m_lCount * (SIZE_T)lAlignedSize + (SIZE_T)m_lAlignment;
    m_pBuffer = new (std::nothrow) BYTE[cbTotal];
    if (m_pBuffer == NULL) return E_OUTOFMEMORY;

    ULONG_PTR base = (ULONG_PTR)m_pBuffer;
    // Rounds the base up to the next multiple of the alignment: 0x1003 with 16 gives 0x1010, and
    // 0x1010 stays.
    ULONG_PTR aligned = (base + (ULONG_PTR)m_lAlignment - 1) & ~((ULONG_PTR)m_lAlignment - 1);
    LPBYTE pNext = (LPBYTE)aligned;
    // Samples are lAlignedSize apart, each with its data after the prefix. The count starts from
    // m_lAllocated, which is 0 on first use and after ReallyFree.
    for (; m_lAllocated < m_lCount; m_lAllocated++, pNext += lAlignedSize) {
        CMediaSample* pSample = new CMediaSample(NAME("Memory sample"), this, &hr, pNext + m_lPrefix, m_lSize);
        m_lFree.Add(pSample);
    }
    // Clearing the flag makes the next Commit with unchanged properties keep these samples.
    m_bChanged = FALSE;
    return NOERROR;
}

// Because nothing is freed here, Decommit keeps the samples on the free list for reuse.
void CMemAllocator::Free() {
    // The memory stays for the next Commit; it goes with ReallyFree.
}

// Deletes only the samples on the free list, then the block. m_lAllocated is reset so the next
// Alloc makes a full set.
void CMemAllocator::ReallyFree() {
    for (;;) {
        CMediaSample* pSample = m_lFree.RemoveHead();
        if (pSample == NULL) break;
        delete pSample;
    }
    m_lAllocated = 0;
    delete[] m_pBuffer;
    m_pBuffer = NULL;
}
