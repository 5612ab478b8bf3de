// A media sample over a test's own buffer, for calling Transform directly.
#pragma once

#include <streams.h>

#include <vector>

// An IMediaSample whose bytes, lengths, preroll answer and media type are plain fields the test
// can set and inspect. Calls that would need a real allocator or clock report fixed results
// instead.
class TestSample : public IMediaSample {
public:
    // m_actual starts at the full size, so GetActualDataLength reports every byte as data until
    // SetActualDataLength lowers it.
    explicit TestSample(size_t size, BYTE fill = 0) : m_buffer(size, fill), m_actual((LONG)size) {}
    ~TestSample() {
        if (m_pType != NULL) DeleteMediaType(m_pType);
    }

    std::vector<BYTE>& Bytes() { return m_buffer; }
    void SetPrerollAnswer(HRESULT hr) { m_prerollAnswer = hr; }
    BOOL Preroll() const { return m_preroll; }

    // IUnknown: lives on the test's stack.
    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override {
        if (ppv == NULL) return E_POINTER;
        if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IMediaSample)) {
            *ppv = static_cast<IMediaSample*>(this);
            return S_OK;
        }
        *ppv = NULL;
        return E_NOINTERFACE;
    }
    // These counts are fixed and never reach zero. Release deletes nothing, so the object must
    // outlive every pointer that the code under test keeps.
    STDMETHODIMP_(ULONG) AddRef() override { return 2; }
    STDMETHODIMP_(ULONG) Release() override { return 1; }

    STDMETHODIMP GetPointer(BYTE** ppBuffer) override {
        *ppBuffer = m_buffer.data();
        return S_OK;
    }
    STDMETHODIMP_(LONG) GetSize() override { return (LONG)m_buffer.size(); }
    // SetTime stores nothing, so GetTime always reports that no time is set, whatever the code
    // under test passed.
    STDMETHODIMP GetTime(REFERENCE_TIME*, REFERENCE_TIME*) override { return VFW_E_SAMPLE_TIME_NOT_SET; }
    STDMETHODIMP SetTime(REFERENCE_TIME*, REFERENCE_TIME*) override { return S_OK; }
    STDMETHODIMP IsSyncPoint() override { return S_OK; }
    STDMETHODIMP SetSyncPoint(BOOL) override { return S_OK; }
    STDMETHODIMP IsPreroll() override { return m_prerollAnswer; }
    STDMETHODIMP SetPreroll(BOOL bIsPreroll) override {
        m_preroll = bIsPreroll;
        return S_OK;
    }
    STDMETHODIMP_(LONG) GetActualDataLength() override { return m_actual; }
    STDMETHODIMP SetActualDataLength(LONG lActual) override {
        // With a 16-byte buffer, 0 and 16 are accepted, while -1 and 17 fail and leave the length
        // as it was.
        if (lActual < 0 || lActual > (LONG)m_buffer.size()) return VFW_E_BUFFER_OVERFLOW;
        m_actual = lActual;
        return S_OK;
    }
    STDMETHODIMP GetMediaType(AM_MEDIA_TYPE** ppMediaType) override {
        if (m_pType == NULL) {
            *ppMediaType = NULL;
            return S_FALSE;
        }
        *ppMediaType = CreateMediaType(m_pType);
        return *ppMediaType != NULL ? S_OK : E_OUTOFMEMORY;
    }
    STDMETHODIMP SetMediaType(AM_MEDIA_TYPE* pMediaType) override {
        if (m_pType != NULL) DeleteMediaType(m_pType);
        m_pType = pMediaType != NULL ? CreateMediaType(pMediaType) : NULL;
        return S_OK;
    }
    STDMETHODIMP IsDiscontinuity() override { return S_FALSE; }
    STDMETHODIMP SetDiscontinuity(BOOL) override { return S_OK; }
    STDMETHODIMP GetMediaTime(LONGLONG*, LONGLONG*) override { return VFW_E_MEDIA_TIME_NOT_SET; }
    STDMETHODIMP SetMediaTime(LONGLONG*, LONGLONG*) override { return S_OK; }

private:
    std::vector<BYTE> m_buffer;
    LONG m_actual;
    HRESULT m_prerollAnswer = S_FALSE;
    // -1 is neither TRUE nor FALSE, so a test can tell that SetPreroll was never called.
    BOOL m_preroll = -1;
    AM_MEDIA_TYPE* m_pType = NULL;
};
