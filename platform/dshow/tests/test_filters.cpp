/*
 * Implements the test filters: a source that writes numbered frames, a transform whose Mode picks
 * pass-through, dropping, a mid-stream type switch or a failure, a sink that records what arrives,
 * and an output-only filter for negotiation. The frame number is the first sizeof(LONG) bytes of
 * each buffer: the source writes it, the transform copies it to its output, and the sink reads it
 * back, so every stage can be checked by number. The helpers below share the type lists, the
 * allocator request and the number read between these classes.
 */
#include "test_filters.h"

#include <string.h>

namespace {

// An empty list accepts every type; otherwise the type must equal one listed type.
bool Accepts(const std::vector<CMediaType>& accepted, const CMediaType* pmt) {
    if (accepted.empty()) return true;
    for (const CMediaType& mt : accepted)
        if (mt == *pmt) return true;
    return false;
}

// Positions 0 to size-1 give offered[i] and anything past the end gives VFW_S_NO_MORE_ITEMS, so an
// empty list offers nothing.
HRESULT Offer(const std::vector<CMediaType>& offered, int iPosition, CMediaType* pmt) {
    if (iPosition < 0) return E_INVALIDARG;
    if (iPosition >= (int)offered.size()) return VFW_S_NO_MORE_ITEMS;
    return pmt->Set(offered[iPosition]);
}

HRESULT SetBuffers(IMemAllocator* pAlloc, LONG cBuffers, LONG cbBuffer) {
    // Alignment 1 and no prefix.
    ALLOCATOR_PROPERTIES request = {cBuffers, cbBuffer, 1, 0}, actual;
    HRESULT hr = pAlloc->SetProperties(&request, &actual);
    if (FAILED(hr)) return hr;
    // The allocator may adjust the request, so fewer or smaller buffers than asked count as
    // failure, while more or larger is fine.
    return actual.cBuffers >= cBuffers && actual.cbBuffer >= cbBuffer ? S_OK : E_FAIL;
}

LONG FrameNumber(IMediaSample* pSample) {
    BYTE* p = NULL;
    pSample->GetPointer(&p);
    LONG n;
    // memcpy reads the number without relying on the buffer's alignment.
    memcpy(&n, p, sizeof(n));
    return n;
}

}  // namespace

// ---------------------------------------------------------------------------

CTestSource::CTestSource(LPUNKNOWN pUnk, HRESULT* phr)
    : CFrameSource(NAME("Test source"), pUnk, CLSID_SvTestFilter, phr, TEXT("Out")) {}

void CTestSource::FrameType(CMediaType* pmt) { *pmt = TestType(); }

HRESULT CTestSource::WriteFrame(LONG n, BYTE* pBuffer, LONG size, LONG* pLength) {
    // S_FALSE at the limit ends the stream; with limit 6, frames 0 to 5 are written, and -1 never
    // stops.
    if (m_frameLimit >= 0 && n >= m_frameLimit) return S_FALSE;
    // Checked after the limit, so a failAt at or past the limit never fires; -1 never matches
    // because n starts at 0.
    if (n == m_failAt) return E_FAIL;
    // The rest of the frame is zeroed so its contents are fixed, and the whole buffer is reported
    // as data.
    memset(pBuffer, 0, size);
    memcpy(pBuffer, &n, sizeof(n));
    *pLength = size;
    return S_OK;
}

// ---------------------------------------------------------------------------

CTestTransform::CTestTransform(LPUNKNOWN pUnk, REFCLSID clsid, HRESULT* phr)
    : CTransformFilter(NAME("Test transform"), pUnk, clsid) {
    UNREFERENCED_PARAMETER(phr);
}

// The three creators differ only in the CLSID, matching the test module's templates.
CUnknown* WINAPI CTestTransform::CreateHigh(LPUNKNOWN pUnk, HRESULT* phr) {
    return new CTestTransform(pUnk, CLSID_SvTestTransformHigh, phr);
}
CUnknown* WINAPI CTestTransform::CreateLow(LPUNKNOWN pUnk, HRESULT* phr) {
    return new CTestTransform(pUnk, CLSID_SvTestTransformLow, phr);
}
CUnknown* WINAPI CTestTransform::CreateNoUse(LPUNKNOWN pUnk, HRESULT* phr) {
    return new CTestTransform(pUnk, CLSID_SvTestTransformNoUse, phr);
}

HRESULT CTestTransform::Transform(IMediaSample* pIn, IMediaSample* pOut) {
    LONG n = FrameNumber(pIn);
    // S_FALSE makes the base class skip delivering this output sample; the next sample delivered
    // carries the discontinuity flag.
    if (m_mode == DropOdd && (n & 1)) return S_FALSE;
    if (m_mode == FailAt && n == m_switchAt) return E_FAIL;
    // The new type is set only on frame m_switchAt's sample; the tests expect later frames to keep
    // it, and a sink that refuses it stops the stream.
    if (m_mode == SwitchToRgb24 && n == m_switchAt) {
        CMediaType mt = RgbType(MEDIASUBTYPE_RGB24);
        HRESULT hr = pOut->SetMediaType(&mt);
        if (FAILED(hr)) return hr;
    }
    BYTE* p = NULL;
    pOut->GetPointer(&p);
    memcpy(p, &n, sizeof(n));
    // The whole output buffer counts as data whatever its type; only its first bytes hold the
    // number.
    pOut->SetActualDataLength(pOut->GetSize());
    return S_OK;
}

HRESULT CTestTransform::CheckInputType(const CMediaType* mtIn) {
    if (mtIn == NULL) return E_POINTER;
    // Only the major type and subtype are checked, so the test subtype at any size or format is
    // accepted.
    return IsEqualGUID(*mtIn->Type(), MEDIATYPE_Video) && IsEqualGUID(*mtIn->Subtype(), MEDIASUBTYPE_SvTest)
               ? S_OK
               : VFW_E_TYPE_NOT_ACCEPTED;
}

HRESULT CTestTransform::CheckTransform(const CMediaType* mtIn, const CMediaType* mtOut) {
    if (mtIn == NULL || mtOut == NULL) return E_POINTER;
    // The output must equal the default 8x4 RGB32 or RGB24 type; the input type is not compared.
    return (*mtOut == RgbType(MEDIASUBTYPE_RGB32) || *mtOut == RgbType(MEDIASUBTYPE_RGB24)) ? S_OK
                                                                                           : VFW_E_TYPE_NOT_ACCEPTED;
}

HRESULT CTestTransform::DecideBufferSize(IMemAllocator* pAlloc, ALLOCATOR_PROPERTIES* pProp) {
    UNREFERENCED_PARAMETER(pProp);
    // Room for the largest output type.
    return SetBuffers(pAlloc, 2, (LONG)RgbType(MEDIASUBTYPE_RGB32).GetSampleSize());
}

HRESULT CTestTransform::GetMediaType(int iPosition, CMediaType* pMediaType) {
    if (iPosition < 0) return E_INVALIDARG;
    if (iPosition == 0) return pMediaType->Set(RgbType(MEDIASUBTYPE_RGB32));
    if (iPosition == 1) return pMediaType->Set(RgbType(MEDIASUBTYPE_RGB24));
    return VFW_S_NO_MORE_ITEMS;
}

// ---------------------------------------------------------------------------

CTestSinkPin::CTestSinkPin(CTestSink* pSink, HRESULT* phr)
    : CBaseInputPin(NAME("Test sink pin"), pSink, &pSink->m_lock, phr, TEXT("In")), m_pSink(pSink) {}

HRESULT CTestSinkPin::CheckMediaType(const CMediaType* pmt) {
    return Accepts(m_pSink->m_accepted, pmt) ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
}

HRESULT CTestSinkPin::GetMediaType(int iPosition, CMediaType* pmt) { return Offer(m_pSink->m_offered, iPosition, pmt); }

STDMETHODIMP CTestSinkPin::Receive(IMediaSample* pSample) {
    // m_receiveLock serialises Receive and EndOfStream, so end of stream is never counted while a
    // frame is being recorded.
    CAutoLock lock(&m_pSink->m_receiveLock);
    HRESULT hr = CBaseInputPin::Receive(pSample);
    // Any result but S_OK from the base, such as not streaming or a refused type, is returned
    // without recording the frame.
    if (hr != S_OK) return hr;
    // A separate mutex guards the frame list, so Frames() can read it from the test thread without
    // the streaming lock.
    std::lock_guard<std::mutex> guard(m_pSink->m_framesLock);
    m_pSink->m_frames.push_back({FrameNumber(pSample), m_mt.subtype, pSample->IsDiscontinuity() == S_OK});
    return S_OK;
}

STDMETHODIMP CTestSinkPin::EndOfStream() {
    CAutoLock lock(&m_pSink->m_receiveLock);
    // When the pin is not streaming, nothing is counted and no event is sent.
    HRESULT hr = CheckStreaming();
    if (hr != S_OK) return hr;
    m_pSink->m_endOfStreams++;
    // EC_COMPLETE is what lets the tests' WaitForCompletion return.
    return m_pFilter->NotifyEvent(EC_COMPLETE, S_OK, 0);
}

CTestSink::CTestSink(LPUNKNOWN pUnk, HRESULT* phr)
    : CBaseFilter(NAME("Test sink"), pUnk, &m_lock, CLSID_SvTestFilter), m_pin(this, phr) {}

// Returns a copy taken under the lock, so the caller can iterate while streaming goes on.
std::vector<CTestSink::Frame> CTestSink::Frames() {
    std::lock_guard<std::mutex> guard(m_framesLock);
    return m_frames;
}

// ---------------------------------------------------------------------------

CTestOutputPin::CTestOutputPin(CBaseFilter* pFilter, CCritSec* pLock, HRESULT* phr)
    : CBaseOutputPin(NAME("Test output pin"), pFilter, pLock, phr, TEXT("Out")) {}

HRESULT CTestOutputPin::CheckMediaType(const CMediaType* pmt) {
    return Accepts(m_accepted, pmt) ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
}

HRESULT CTestOutputPin::GetMediaType(int iPosition, CMediaType* pmt) { return Offer(m_offered, iPosition, pmt); }

HRESULT CTestOutputPin::DecideBufferSize(IMemAllocator* pAlloc, ALLOCATOR_PROPERTIES* pRequest) {
    UNREFERENCED_PARAMETER(pRequest);
    // One 4096-byte buffer, whatever was requested.
    return SetBuffers(pAlloc, 1, 4096);
}

CTestOutputFilter::CTestOutputFilter(LPUNKNOWN pUnk, HRESULT* phr)
    : CBaseFilter(NAME("Test output filter"), pUnk, &m_lock, CLSID_SvTestFilter), m_pin(this, &m_lock, phr) {}
