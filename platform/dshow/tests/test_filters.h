// Filters for the tests, built on the base classes: a source that pushes
// numbered frames from its own thread, a transform with selectable
// behaviours, and a sink (renderer) that records what arrives. The frame
// number travels in the first four bytes of each sample.
#pragma once

#include <streams.h>

#include <atomic>
#include <mutex>
#include <vector>

#include <svtest/frame_source.h>
#include <svtest/video_type.h>

#include "test_guids.h"

// Video types of width x height: the source's own (8 bits, named by its
// FOURCC) and RGB ones.
inline CMediaType TestType(LONG width = 8, LONG height = 4) {
    CMediaType mt;
    MakeVideoType(&mt, MEDIASUBTYPE_SvTest, width, height, 8, MEDIASUBTYPE_SvTest.Data1);
    return mt;
}
inline CMediaType RgbType(const GUID& subtype, LONG width = 8, LONG height = 4) {
    CMediaType mt;
    WORD bits = IsEqualGUID(subtype, MEDIASUBTYPE_RGB24) ? 24 : IsEqualGUID(subtype, MEDIASUBTYPE_RGB8) ? 8 : 32;
    MakeVideoType(&mt, subtype, width, height, bits);
    return mt;
}

// ---------------------------------------------------------------------------

// Pushes frames 0, 1, 2... (at most m_frameLimit, then end of stream; -1:
// endless) of TestType(); frame m_failAt, when set, fails (E_FAIL).
class CTestSource : public CFrameSource {
public:
    CTestSource(LPUNKNOWN pUnk, HRESULT* phr);

    std::atomic<LONG> m_frameLimit{-1};
    std::atomic<LONG> m_failAt{-1};

protected:
    void FrameType(CMediaType* pmt) override;
    HRESULT WriteFrame(LONG n, BYTE* pBuffer, LONG size, LONG* pLength) override;
};

// ---------------------------------------------------------------------------

// A transform from TestType() to RGB32 (or RGB24) of the same size that
// copies the frame number. Behaviours for the tests:
class CTestTransform : public CTransformFilter {
public:
    enum Mode {
        PassThrough,
        DropOdd,         // Transform answers S_FALSE for odd frames
        SwitchToRgb24,   // from frame m_switchAt on, output samples carry RGB24
        FailAt,          // Transform fails at frame m_switchAt
    };

    CTestTransform(LPUNKNOWN pUnk, REFCLSID clsid, HRESULT* phr);

    static CUnknown* WINAPI CreateHigh(LPUNKNOWN pUnk, HRESULT* phr);
    static CUnknown* WINAPI CreateLow(LPUNKNOWN pUnk, HRESULT* phr);
    static CUnknown* WINAPI CreateNoUse(LPUNKNOWN pUnk, HRESULT* phr);

    HRESULT Transform(IMediaSample* pIn, IMediaSample* pOut) override;
    HRESULT CheckInputType(const CMediaType* mtIn) override;
    HRESULT CheckTransform(const CMediaType* mtIn, const CMediaType* mtOut) override;
    HRESULT DecideBufferSize(IMemAllocator* pAlloc, ALLOCATOR_PROPERTIES* pProp) override;
    HRESULT GetMediaType(int iPosition, CMediaType* pMediaType) override;

    IPin* InputPin() { return GetPin(0); }
    IPin* OutputPin() { return GetPin(1); }

    Mode m_mode = PassThrough;
    LONG m_switchAt = 0;
};

// ---------------------------------------------------------------------------

class CTestSink;

class CTestSinkPin : public CBaseInputPin {
public:
    CTestSinkPin(CTestSink* pSink, HRESULT* phr);
    HRESULT CheckMediaType(const CMediaType* pmt) override;
    HRESULT GetMediaType(int iPosition, CMediaType* pmt) override;
    STDMETHODIMP Receive(IMediaSample* pSample) override;
    STDMETHODIMP EndOfStream() override;

private:
    CTestSink* m_pSink;
};

// A renderer that accepts the types in m_accepted (all when empty), offers
// m_offered when asked, and records each frame number with the subtype it
// arrived in.
class CTestSink : public CBaseFilter {
    friend class CTestSinkPin;

public:
    CTestSink(LPUNKNOWN pUnk, HRESULT* phr);

    int GetPinCount() override { return 1; }
    CBasePin* GetPin(int n) override { return n == 0 ? &m_pin : NULL; }
    IPin* InputPin() { return &m_pin; }

    struct Frame {
        LONG number;
        GUID subtype;
        bool discontinuity;
    };
    std::vector<Frame> Frames();
    LONG EndOfStreams() { return m_endOfStreams.load(); }

    std::vector<CMediaType> m_accepted;
    std::vector<CMediaType> m_offered;

private:
    CCritSec m_lock;
    CCritSec m_receiveLock;
    CTestSinkPin m_pin;
    std::mutex m_framesLock;
    std::vector<Frame> m_frames;
    std::atomic<LONG> m_endOfStreams{0};
};

// ---------------------------------------------------------------------------

// A filter with one output pin whose offered and accepted types the test
// chooses, for negotiation.
class CTestOutputPin : public CBaseOutputPin {
public:
    CTestOutputPin(CBaseFilter* pFilter, CCritSec* pLock, HRESULT* phr);
    HRESULT CheckMediaType(const CMediaType* pmt) override;
    HRESULT GetMediaType(int iPosition, CMediaType* pmt) override;
    HRESULT DecideBufferSize(IMemAllocator* pAlloc, ALLOCATOR_PROPERTIES* pRequest) override;

    void TryMyTypesFirst() { m_bTryMyTypesFirst = true; }

    std::vector<CMediaType> m_accepted;
    std::vector<CMediaType> m_offered;
};

class CTestOutputFilter : public CBaseFilter {
public:
    CTestOutputFilter(LPUNKNOWN pUnk, HRESULT* phr);
    int GetPinCount() override { return 1; }
    CBasePin* GetPin(int n) override { return n == 0 ? &m_pin : NULL; }

    CCritSec m_lock;
    CTestOutputPin m_pin;
};
