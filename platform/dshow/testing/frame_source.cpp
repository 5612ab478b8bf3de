/*
 * Test source filter with one output stream. Each buffer the streaming loop hands over is filled
 * by asking the owning CFrameSource to write frame number n, where n comes from the source's
 * m_framesSent counter. Each sample is stamped with a 333333-unit (100 ns) span per frame, and the
 * counter advances only after a successful write.
 */
#include "svtest/frame_source.h"

class CFrameSource::CStream : public CSourceStream {
public:
    CStream(HRESULT* phr, CFrameSource* pSource, LPCWSTR pinName)
        : CSourceStream(NAME("Frame stream"), phr, pSource, pinName), m_pSource(pSource) {}

    HRESULT FillBuffer(IMediaSample* pSample) override {
        const LONG n = m_pSource->m_framesSent.load();
        BYTE* p = NULL;
        pSample->GetPointer(&p);
        LONG length = 0;
        // Any result other than S_OK goes back to the streaming loop, which stops on it; n is not
        // advanced.
        const HRESULT hr = m_pSource->WriteFrame(n, p, pSample->GetSize(), &length);
        if (hr != S_OK) return hr;
        // Frame n covers n*333333 up to (n+1)*333333; for example, frame 3 starts at 999999.
        REFERENCE_TIME tStart = (REFERENCE_TIME)n * 333333, tStop = tStart + 333333;
        pSample->SetTime(&tStart, &tStop);
        pSample->SetSyncPoint(TRUE);
        pSample->SetActualDataLength(length);
        m_pSource->m_framesSent.store(n + 1);
        return S_OK;
    }

    HRESULT GetMediaType(CMediaType* pmt) override {
        m_pSource->FrameType(pmt);
        return S_OK;
    }

    // Asks for two buffers of the connected type's sample size, and fails if the allocator grants
    // fewer buffers or smaller ones.
    HRESULT DecideBufferSize(IMemAllocator* pAlloc, ALLOCATOR_PROPERTIES* pRequest) override {
        pRequest->cBuffers = 2;
        pRequest->cbBuffer = (LONG)m_mt.GetSampleSize();
        if (pRequest->cbAlign == 0) pRequest->cbAlign = 1;
        ALLOCATOR_PROPERTIES actual;
        HRESULT hr = pAlloc->SetProperties(pRequest, &actual);
        if (FAILED(hr)) return hr;
        return actual.cBuffers >= 2 && actual.cbBuffer >= pRequest->cbBuffer ? S_OK : E_FAIL;
    }

private:
    CFrameSource* m_pSource;
};

CFrameSource::CFrameSource(LPCTSTR pName, LPUNKNOWN pUnk, REFCLSID clsid, HRESULT* phr, LPCWSTR pinName)
    : CSource(pName, pUnk, clsid, phr) {
    m_pStream = new CStream(phr, this, pinName);  // CSource deletes its pins
}

IPin* CFrameSource::OutputPin() { return m_pStream; }
