// A source filter for tests that pushes frames from its own thread through
// one output pin, as a capture source does.
#pragma once

#include <streams.h>

#include <atomic>

// Frame n (0, 1, 2...) is what the subclass's WriteFrame writes into a
// sample of the pin's allocator: two buffers of the type's sample size (the
// downstream pin's alignment and prefix kept). Each delivered sample is a
// sync point stamped n x 333333 to (n + 1) x 333333 (100-ns units, 30
// frames a second). WriteFrame answering S_FALSE ends the stream (end of
// stream delivered); a failure stops it with that error. The pin is named
// pinName; the filter owns it.
class CFrameSource : public CSource {
public:
    CFrameSource(LPCTSTR pName, LPUNKNOWN pUnk, REFCLSID clsid, HRESULT* phr, LPCWSTR pinName);

    IPin* OutputPin();
    // Frames delivered since the source was made or RestartFrames was called.
    LONG FramesSent() const { return m_framesSent.load(); }

protected:
    // The pin's one media type.
    virtual void FrameType(CMediaType* pmt) = 0;
    // Writes frame n into the buffer (size bytes) and sets *pLength to the
    // sample's data length: S_OK; S_FALSE: no frame n, the stream ends; a
    // failure: the stream stops with it. Called on the pin's thread.
    virtual HRESULT WriteFrame(LONG n, BYTE* pBuffer, LONG size, LONG* pLength) = 0;
    // The next frame is frame 0 again; for use while the filter is stopped.
    void RestartFrames() { m_framesSent.store(0); }

private:
    class CStream;
    CStream* m_pStream;
    std::atomic<LONG> m_framesSent{0};
};
