// The memory allocator and its samples.
#include "fixture.h"

#include <chrono>
#include <future>
#include <thread>

namespace {

// Each test gets one memory allocator, used through IMemAllocator, and drives SetProperties,
// Commit, GetBuffer and Decommit on it directly.
class Allocator : public DShowMachine {
protected:
    void SetUp() override {
        DShowMachine::SetUp();
        HRESULT hr = S_OK;
        CUnknown* pUnk = CMemAllocator::CreateInstance(NULL, &hr);
        // TearDown releases the reference taken here. It must go before DShowMachine::TearDown,
        // whose check fails on any base-class object still alive.
        ASSERT_EQ(pUnk->NonDelegatingQueryInterface(IID_IMemAllocator, (void**)&m_alloc), S_OK);
    }
    void TearDown() override {
        m_alloc->Release();
        DShowMachine::TearDown();
    }

    // Packs the request in ALLOCATOR_PROPERTIES field order (count, size, alignment, prefix).
    // pActual receives what the allocator settled on.
    HRESULT Set(LONG cBuffers, LONG cbBuffer, LONG cbAlign, LONG cbPrefix, ALLOCATOR_PROPERTIES* pActual) {
        ALLOCATOR_PROPERTIES request = {cBuffers, cbBuffer, cbAlign, cbPrefix};
        return m_alloc->SetProperties(&request, pActual);
    }

    IMemAllocator* m_alloc = nullptr;
};

TEST_F(Allocator, PropertiesRoundBuffersToTheAlignmentAfterThePrefix) {
    ALLOCATOR_PROPERTIES actual;
    ASSERT_EQ(Set(3, 100, 64, 8, &actual), S_OK);
    EXPECT_EQ(actual.cBuffers, 3);
    EXPECT_EQ(actual.cbAlign, 64);
    EXPECT_EQ(actual.cbPrefix, 8);
    // Prefix 8 plus buffer 100 is 108. That rounds up to 128, two units of 64, leaving 128 - 8 =
    // 120 for the buffer.
    EXPECT_EQ(actual.cbBuffer, 128 - 8);  // prefix and buffer fill whole alignment units
    ASSERT_EQ(m_alloc->Commit(), S_OK);

    IMediaSample* samples[3];
    for (IMediaSample*& s : samples) {
        ASSERT_EQ(m_alloc->GetBuffer(&s, nullptr, nullptr, 0), S_OK);
        BYTE* p = nullptr;
        ASSERT_EQ(s->GetPointer(&p), S_OK);
        // GetPointer answers the address just past the prefix, so stepping back 8 bytes must land
        // on a 64-byte boundary.
        EXPECT_EQ(((ULONG_PTR)p - 8) % 64, 0u) << "the prefix starts on the alignment";
        EXPECT_EQ(s->GetSize(), 120);
        memset(p - 8, 0xAB, 128);  // prefix and buffer are ours to write
    }
    for (IMediaSample* s : samples) s->Release();

    // The properties cannot change while committed. After Decommit, an alignment of 3 is still
    // refused with VFW_E_BADALIGN.
    EXPECT_EQ(Set(1, 10, 1, 0, &actual), VFW_E_ALREADY_COMMITTED);
    EXPECT_EQ(m_alloc->Decommit(), S_OK);
    EXPECT_EQ(Set(1, 10, 3, 0, &actual), VFW_E_BADALIGN);
    EXPECT_EQ(m_alloc->SetProperties(nullptr, &actual), E_POINTER);
}

TEST_F(Allocator, GetBufferBlocksUntilASampleIsReleased) {
    ALLOCATOR_PROPERTIES actual;
    ASSERT_EQ(Set(1, 16, 1, 0, &actual), S_OK);
    ASSERT_EQ(m_alloc->Commit(), S_OK);
    IMediaSample* first = nullptr;
    ASSERT_EQ(m_alloc->GetBuffer(&first, nullptr, nullptr, 0), S_OK);
    IMediaSample* none = nullptr;
    // With the only buffer out, AM_GBF_NOWAIT answers VFW_E_TIMEOUT at once instead of waiting.
    EXPECT_EQ(m_alloc->GetBuffer(&none, nullptr, nullptr, AM_GBF_NOWAIT), VFW_E_TIMEOUT);

    // Blocks in GetBuffer on another thread until the test releases the first sample. The waiter
    // releases its own sample so that none is still out at Decommit.
    auto waiter = std::async(std::launch::async, [this] {
        IMediaSample* s = nullptr;
        HRESULT hr = m_alloc->GetBuffer(&s, nullptr, nullptr, 0);
        if (s != nullptr) s->Release();
        return hr;
    });
    // Still waiting after 50 ms shows that GetBuffer blocked rather than failed.
    EXPECT_EQ(waiter.wait_for(std::chrono::milliseconds(50)), std::future_status::timeout);
    first->Release();
    EXPECT_EQ(waiter.get(), S_OK);
    EXPECT_EQ(m_alloc->Decommit(), S_OK);
}

TEST_F(Allocator, DecommitReleasesAPendingGetBufferAndWaitsForOutstandingSamples) {
    ALLOCATOR_PROPERTIES actual;
    ASSERT_EQ(Set(1, 16, 1, 0, &actual), S_OK);
    ASSERT_EQ(m_alloc->Commit(), S_OK);
    IMediaSample* held = nullptr;
    ASSERT_EQ(m_alloc->GetBuffer(&held, nullptr, nullptr, 0), S_OK);

    auto waiter = std::async(std::launch::async, [this] {
        IMediaSample* s = nullptr;
        return m_alloc->GetBuffer(&s, nullptr, nullptr, 0);
    });
    EXPECT_EQ(waiter.wait_for(std::chrono::milliseconds(50)), std::future_status::timeout);
    // Decommit succeeds with a sample still out. It wakes the blocked GetBuffer, which answers
    // VFW_E_NOT_COMMITTED.
    EXPECT_EQ(m_alloc->Decommit(), S_OK);
    EXPECT_EQ(waiter.get(), VFW_E_NOT_COMMITTED);

    // The sample still out keeps its buffer, and the properties stay fixed.
    EXPECT_EQ(Set(2, 16, 1, 0, &actual), VFW_E_BUFFERS_OUTSTANDING);
    BYTE* p = nullptr;
    ASSERT_EQ(held->GetPointer(&p), S_OK);
    // The last byte of the 16-byte buffer is still writable after Decommit.
    p[15] = 1;
    held->Release();
    // Once the last sample is back, the properties may change again, but the allocator stays
    // decommitted until Commit is called.
    EXPECT_EQ(Set(2, 16, 1, 0, &actual), S_OK);
    IMediaSample* s = nullptr;
    EXPECT_EQ(m_alloc->GetBuffer(&s, nullptr, nullptr, 0), VFW_E_NOT_COMMITTED);
}

TEST_F(Allocator, SampleKeepsItsPropertiesUntilItReturns) {
    ALLOCATOR_PROPERTIES actual;
    ASSERT_EQ(Set(1, 16, 1, 0, &actual), S_OK);
    ASSERT_EQ(m_alloc->Commit(), S_OK);
    IMediaSample* s = nullptr;
    ASSERT_EQ(m_alloc->GetBuffer(&s, nullptr, nullptr, 0), S_OK);

    REFERENCE_TIME start = 10, stop = 20, a = 0, b = 0;
    EXPECT_EQ(s->GetTime(&a, &b), VFW_E_SAMPLE_TIME_NOT_SET);
    EXPECT_EQ(s->SetTime(&start, nullptr), S_OK);
    // A start time without a stop time reads back as VFW_S_NO_STOP_TIME.
    EXPECT_EQ(s->GetTime(&a, &b), VFW_S_NO_STOP_TIME);
    EXPECT_EQ(s->SetTime(&start, &stop), S_OK);
    EXPECT_EQ(s->GetTime(&a, &b), S_OK);
    EXPECT_EQ(a, 10);
    EXPECT_EQ(b, 20);
    // 17 is one byte past the 16-byte buffer.
    EXPECT_EQ(s->SetActualDataLength(17), VFW_E_BUFFER_OVERFLOW);
    EXPECT_EQ(s->SetActualDataLength(5), S_OK);
    EXPECT_EQ(s->GetActualDataLength(), 5);
    s->SetSyncPoint(TRUE);
    s->SetPreroll(TRUE);
    s->SetDiscontinuity(TRUE);
    CMediaType mt = RgbType(MEDIASUBTYPE_RGB24);
    EXPECT_EQ(s->SetMediaType(&mt), S_OK);

    AM_SAMPLE2_PROPERTIES props;
    IMediaSample2* s2 = nullptr;
    ASSERT_EQ(s->QueryInterface(IID_IMediaSample2, (void**)&s2), S_OK);
    ASSERT_EQ(s2->GetProperties(sizeof(props), (BYTE*)&props), S_OK);
    s2->Release();
    // One flag per setter called above: sync point as splice point, preroll, discontinuity, a set
    // type as type changed, and the two times as valid.
    EXPECT_EQ(props.dwSampleFlags, DWORD(AM_SAMPLE_SPLICEPOINT | AM_SAMPLE_PREROLL | AM_SAMPLE_DATADISCONTINUITY |
                                         AM_SAMPLE_TYPECHANGED | AM_SAMPLE_TIMEVALID | AM_SAMPLE_STOPVALID));
    AM_MEDIA_TYPE* pmt = nullptr;
    ASSERT_EQ(s->GetMediaType(&pmt), S_OK);
    EXPECT_TRUE(IsEqualGUID(pmt->subtype, MEDIASUBTYPE_RGB24));
    DeleteMediaType(pmt);
    s->Release();

    // The next use starts clean.
    ASSERT_EQ(m_alloc->GetBuffer(&s, nullptr, nullptr, 0), S_OK);
    // With a single buffer this is the sample just released, and every property set on it before
    // is gone.
    EXPECT_EQ(s->IsSyncPoint(), S_FALSE);
    EXPECT_EQ(s->IsDiscontinuity(), S_FALSE);
    EXPECT_EQ(s->GetMediaType(&pmt), S_FALSE);
    EXPECT_EQ(s->GetTime(&a, &b), VFW_E_SAMPLE_TIME_NOT_SET);
    s->Release();
    EXPECT_EQ(m_alloc->Decommit(), S_OK);
}

}  // namespace
