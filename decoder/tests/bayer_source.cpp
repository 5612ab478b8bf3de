#include "bayer_source.h"

#include <string.h>

CBayerStream::CBayerStream(HRESULT* phr, CBayerSource* pSource)
    : CSourceStream(NAME("Bayer stream"), phr, pSource, TEXT("Capture")), m_pSource(pSource) {}

HRESULT CBayerStream::FillBuffer(IMediaSample* pSample) {
    const LONG n = m_pSource->m_framesSent.load();
    if (n >= (LONG)m_pSource->m_frames.size()) return S_FALSE;
    const CameraFrame& frame = m_pSource->m_frames[n];
    BYTE* p = NULL;
    pSample->GetPointer(&p);
    const LONG full = (LONG)(PROPERTY_BLOCK_SIZE + frame.image.size());
    if (pSample->GetSize() < full) return E_FAIL;
    memcpy(p, &frame.block, PROPERTY_BLOCK_SIZE);
    memcpy(p + PROPERTY_BLOCK_SIZE, frame.image.data(), frame.image.size());
    REFERENCE_TIME tStart = (REFERENCE_TIME)n * 333333, tStop = tStart + 333333;
    pSample->SetTime(&tStart, &tStop);
    pSample->SetSyncPoint(TRUE);
    pSample->SetActualDataLength(frame.actualLength < 0 ? full : frame.actualLength);
    m_pSource->m_framesSent.store(n + 1);
    return S_OK;
}

HRESULT CBayerStream::GetMediaType(CMediaType* pmt) {
    MakeCameraType(pmt, m_pSource->m_subtype, m_pSource->m_width, m_pSource->m_height);
    return S_OK;
}

HRESULT CBayerStream::DecideBufferSize(IMemAllocator* pAlloc, ALLOCATOR_PROPERTIES* pRequest) {
    pRequest->cBuffers = 2;
    pRequest->cbBuffer = (LONG)m_mt.GetSampleSize();
    if (pRequest->cbAlign == 0) pRequest->cbAlign = 1;
    ALLOCATOR_PROPERTIES actual;
    HRESULT hr = pAlloc->SetProperties(pRequest, &actual);
    if (FAILED(hr)) return hr;
    return actual.cBuffers >= 2 && actual.cbBuffer >= pRequest->cbBuffer ? S_OK : E_FAIL;
}

CBayerSource::CBayerSource(LPUNKNOWN pUnk, HRESULT* phr)
    : CSource(NAME("Bayer source"), pUnk, GUID_NULL, phr), m_pStream(NULL), m_subtype(GUID_NULL) {
    m_pStream = new CBayerStream(phr, this);
}

void CBayerSource::Configure(const GUID& subtype, LONG width, LONG height, std::vector<CameraFrame> frames) {
    m_subtype = subtype;
    m_width = width;
    m_height = height;
    m_frames = std::move(frames);
    m_framesSent.store(0);
}
