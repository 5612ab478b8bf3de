// Source filters whose output pins push samples from a worker thread of
// their own: CSource holds the pins, CSourceStream is a pin with a thread
// that fills and delivers samples while the filter is active.
#pragma once

#include <dshowbase/pins.h>


// A worker thread steered by requests: the caller sends a request and waits
// for the worker's reply (CallWorker); the worker takes requests with
// GetRequest or polls them with CheckRequest.
class CAMThread {
public:
    CAMThread() = default;
    CAMThread(const CAMThread&) = delete;
    CAMThread& operator=(const CAMThread&) = delete;
    virtual ~CAMThread();

    // Starts the worker; FALSE when it runs already.
    BOOL Create();
    // Sends a request and waits for the reply.
    DWORD CallWorker(DWORD dwParam);
    // Waits for the worker to end.
    void Close();
    BOOL ThreadExists() const { return m_thread.Joinable(); }

    // On the worker: the next request, waiting for one.
    DWORD GetRequest();
    // On the worker: whether a request is waiting, and which.
    BOOL CheckRequest(DWORD* pParam);
    // On the worker: answers the request taken.
    void Reply(DWORD dw);

    virtual DWORD ThreadProc() = 0;

    CCritSec m_AccessLock;  // held by callers around CallWorker sequences
    CCritSec m_WorkerLock;

private:
    static DWORD WINAPI InitialThreadProc(LPVOID pv);

    CSyncThread m_thread;
    CCritSec m_requestLock;        // guards the request and reply below
    CSyncCondition m_requestCv;
    CSyncCondition m_replyCv;
    bool m_hasRequest = false;
    bool m_hasReply = false;
    DWORD m_dwParam = 0;
    DWORD m_dwReturnVal = 0;
};

class CSourceStream;

class CSource : public CBaseFilter {
public:
    CSource(LPCTSTR pName, LPUNKNOWN lpunk, CLSID clsid, HRESULT* phr);
    CSource(LPCTSTR pName, LPUNKNOWN lpunk, CLSID clsid);
    ~CSource() override;  // deletes the pins

    int GetPinCount() override;
    CBasePin* GetPin(int n) override;
    CCritSec* pStateLock() { return &m_cStateLock; }

    // Pins add and remove themselves as they are made and deleted.
    HRESULT AddPin(CSourceStream* pStream);
    HRESULT RemovePin(CSourceStream* pStream);
    STDMETHODIMP FindPin(LPCWSTR Id, IPin** ppPin) override;
    int FindPinNumber(IPin* iPin);

protected:
    int m_iPins;
    CSourceStream** m_paStreams;  // new[]
    CCritSec m_cStateLock;        // the filter lock
};

// An output pin with a worker thread. Active starts the thread (OnThreadCreate
// runs on it) and pauses it; Run lets it loop: GetDeliveryBuffer, FillBuffer,
// Deliver. FillBuffer answering S_FALSE ends the stream (end-of-stream
// delivered); a failure also sends EC_ERRORABORT. Inactive stops and ends
// the thread after the allocator is decommitted, so a blocked GetBuffer
// returns.
class CSourceStream : public CAMThread, public CBaseOutputPin {
public:
    CSourceStream(LPCTSTR pObjectName, HRESULT* phr, CSource* pms, LPCWSTR pName);
    ~CSourceStream() override;

protected:
    CSource* m_pFilter;

    virtual HRESULT FillBuffer(IMediaSample* pSamp) = 0;
    virtual HRESULT OnThreadCreate() { return NOERROR; }
    virtual HRESULT OnThreadDestroy() { return NOERROR; }
    virtual HRESULT OnThreadStartPlay() { return NOERROR; }

    HRESULT Active() override;
    HRESULT Inactive() override;

public:
    enum Command { CMD_INIT, CMD_PAUSE, CMD_RUN, CMD_STOP, CMD_EXIT };
    HRESULT Init() { return CallWorker(CMD_INIT); }
    HRESULT Exit() { return CallWorker(CMD_EXIT); }
    HRESULT Run() { return CallWorker(CMD_RUN); }
    HRESULT Pause() { return CallWorker(CMD_PAUSE); }
    HRESULT Stop() { return CallWorker(CMD_STOP); }

    // CBasePin::Run(tStart) stays reachable beside the thread's Run().
    using CBaseOutputPin::Run;

protected:
    Command GetRequest() { return (Command)CAMThread::GetRequest(); }
    BOOL CheckRequest(Command* pCom) { return CAMThread::CheckRequest((DWORD*)pCom); }

    DWORD ThreadProc() override;
    virtual HRESULT DoBufferProcessingLoop();

    // One type only by default: GetMediaType(CMediaType*) at position 0.
    HRESULT CheckMediaType(const CMediaType* pMediaType) override;
    HRESULT GetMediaType(int iPosition, CMediaType* pMediaType) override;
    virtual HRESULT GetMediaType(CMediaType* pMediaType) {
        UNREFERENCED_PARAMETER(pMediaType);
        return E_UNEXPECTED;
    }

public:
    STDMETHODIMP QueryId(LPWSTR* Id) override;  // the pin's name
};
