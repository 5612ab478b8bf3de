// A media sample over a buffer of its own, for calling a filter's receive or
// transform step directly, as an allocator would lend the sample.
#pragma once

#include <streams.h>

#include <utility>
#include <vector>

// Lives where the test puts it: AddRef and Release count nothing, and the
// sample must outlive every call that it is passed to. The buffer holds
// size bytes of fill, all of them data at first. It answers as a sample
// that is a sync point, no discontinuity and has no time set; IsPreroll
// answers what SetPrerollAnswer chose (S_FALSE at first) and Preroll() is
// what the filter last passed to SetPreroll (-1: never called).
// SetActualDataLength refuses a length outside the buffer
// (VFW_E_BUFFER_OVERFLOW); SetMediaType keeps a copy of the type, which
// GetMediaType hands out (S_FALSE and NULL while there is none).
class TestSample : public IMediaSample {
public:
    explicit TestSample(size_t size, BYTE fill = 0) : m_buffer(size, fill), m_actual((LONG)size) {}
    TestSample(TestSample&& other) noexcept
        : m_buffer(std::move(other.m_buffer)),
          m_actual(other.m_actual),
          m_prerollAnswer(other.m_prerollAnswer),
          m_preroll(other.m_preroll),
          m_pType(std::exchange(other.m_pType, nullptr)) {}
    TestSample(const TestSample&) = delete;
    TestSample& operator=(const TestSample&) = delete;
    virtual ~TestSample() {
        if (m_pType != NULL) DeleteMediaType(m_pType);
    }

    std::vector<BYTE>& Bytes() { return m_buffer; }
    const std::vector<BYTE>& Bytes() const { return m_buffer; }
    void SetPrerollAnswer(HRESULT hr) { m_prerollAnswer = hr; }
    BOOL Preroll() const { return m_preroll; }

    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override {
        if (ppv == NULL) return E_POINTER;
        if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IMediaSample)) {
            *ppv = static_cast<IMediaSample*>(this);
            return S_OK;
        }
        *ppv = NULL;
        return E_NOINTERFACE;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return 2; }
    STDMETHODIMP_(ULONG) Release() override { return 1; }

    STDMETHODIMP GetPointer(BYTE** ppBuffer) override {
        *ppBuffer = m_buffer.data();
        return S_OK;
    }
    STDMETHODIMP_(LONG) GetSize() override { return (LONG)m_buffer.size(); }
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
    BOOL m_preroll = -1;
    AM_MEDIA_TYPE* m_pType = NULL;
};
