// CAMThread, CSource and CSourceStream.
#include <streams.h>

// Destroying the object joins the worker through Close.
CAMThread::~CAMThread() { Close(); }

// The static entry point receives the CAMThread as its argument and runs the virtual ThreadProc.
DWORD WINAPI CAMThread::InitialThreadProc(LPVOID pv) { return ((CAMThread*)pv)->ThreadProc(); }

BOOL CAMThread::Create() {
    CAutoLock lock(&m_AccessLock);
    // Only one worker may exist at a time; Create fails while the previous thread is still
    // joinable.
    if (m_thread.Joinable()) return FALSE;
    return m_thread.Start(InitialThreadProc, this);
}

// m_AccessLock allows one request at a time. The caller posts m_dwParam, wakes the worker and
// waits until Reply sets m_hasReply, then returns the worker's value.
DWORD CAMThread::CallWorker(DWORD dwParam) {
    CAutoLock lock(&m_AccessLock);
    // With no worker running there is nobody to answer, so E_FAIL is returned instead of waiting
    // forever.
    if (!m_thread.Joinable()) return (DWORD)E_FAIL;
    CAutoLock request(&m_requestLock);
    m_dwParam = dwParam;
    m_hasRequest = true;
    m_hasReply = false;
    m_requestCv.NotifyAll();
    while (!m_hasReply) m_requestLock.Wait(m_replyCv);
    // The flag is cleared so the next call waits for its own reply.
    m_hasReply = false;
    return m_dwReturnVal;
}

void CAMThread::Close() { m_thread.Join(); }

DWORD CAMThread::GetRequest() {
    CAutoLock request(&m_requestLock);
    while (!m_hasRequest) m_requestLock.Wait(m_requestCv);
    // GetRequest consumes the request. CheckRequest below only looks at it, so a request seen
    // there stays pending until GetRequest is called.
    m_hasRequest = false;
    return m_dwParam;
}

BOOL CAMThread::CheckRequest(DWORD* pParam) {
    CAutoLock request(&m_requestLock);
    if (!m_hasRequest) return FALSE;
    if (pParam != NULL) *pParam = m_dwParam;
    return TRUE;
}

// This answers the pending CallWorker. It must be called once for each request taken, or the
// caller keeps waiting.
void CAMThread::Reply(DWORD dw) {
    CAutoLock request(&m_requestLock);
    m_dwReturnVal = dw;
    m_hasReply = true;
    m_replyCv.NotifyAll();
}

// ---------------------------------------------------------------------------

CSource::CSource(LPCTSTR pName, LPUNKNOWN lpunk, CLSID clsid, HRESULT* phr)
    : CBaseFilter(pName, lpunk, &m_cStateLock, clsid), m_iPins(0), m_paStreams(NULL) {
    UNREFERENCED_PARAMETER(phr);
}

CSource::CSource(LPCTSTR pName, LPUNKNOWN lpunk, CLSID clsid)
    : CBaseFilter(pName, lpunk, &m_cStateLock, clsid), m_iPins(0), m_paStreams(NULL) {}

CSource::~CSource() {
    // Each pin removes itself from the array as it goes.
    while (m_iPins != 0) delete m_paStreams[m_iPins - 1];
    // Each CSourceStream destructor calls RemovePin and lowers m_iPins, which is what ends the
    // loop above. Only then is the array freed.
    delete[] m_paStreams;
}

int CSource::GetPinCount() {
    CAutoLock lock(&m_cStateLock);
    return m_iPins;
}

CBasePin* CSource::GetPin(int n) {
    CAutoLock lock(&m_cStateLock);
    if (n >= 0 && n < m_iPins) return m_paStreams[n];
    return NULL;
}

HRESULT CSource::AddPin(CSourceStream* pStream) {
    CAutoLock lock(&m_cStateLock);
    // The array is reallocated one slot larger on every add, and the old pointers are copied
    // across.
    CSourceStream** paStreams = new CSourceStream*[m_iPins + 1];
    for (int i = 0; i < m_iPins; i++) paStreams[i] = m_paStreams[i];
    paStreams[m_iPins] = pStream;
    delete[] m_paStreams;
    m_paStreams = paStreams;
    m_iPins++;
    // Bumping the pin version lets pin enumerators detect the change.
    IncrementPinVersion();
    return S_OK;
}

HRESULT CSource::RemovePin(CSourceStream* pStream) {
    CAutoLock lock(&m_cStateLock);
    for (int i = 0; i < m_iPins; i++) {
        if (m_paStreams[i] == pStream) {
            // Later pins shift down one slot. The array keeps its size, and only m_iPins shrinks.
            for (int j = i + 1; j < m_iPins; j++) m_paStreams[j - 1] = m_paStreams[j];
            m_iPins--;
            IncrementPinVersion();
            return S_OK;
        }
    }
    // A stream that is not in the array gives S_FALSE and changes nothing.
    return S_FALSE;
}

STDMETHODIMP CSource::FindPin(LPCWSTR Id, IPin** ppPin) {
    return CBaseFilter::FindPin(Id, ppPin);
}

// Pins are compared by pointer, and -1 means the pin is not one of this filter's streams.
int CSource::FindPinNumber(IPin* iPin) {
    CAutoLock lock(&m_cStateLock);
    for (int i = 0; i < m_iPins; i++) {
        if ((IPin*)m_paStreams[i] == iPin) return i;
    }
    return -1;
}

// ---------------------------------------------------------------------------

CSourceStream::CSourceStream(LPCTSTR pObjectName, HRESULT* phr, CSource* ps, LPCWSTR pPinName)
    : CBaseOutputPin(pObjectName, ps, ps->pStateLock(), phr, pPinName), m_pFilter(ps) {
    // The stream registers itself with its filter on construction and unregisters in its
    // destructor. The shown AddPin always succeeds, so phr is left unchanged.
    HRESULT hr = m_pFilter->AddPin(this);
    if (FAILED(hr) && phr != NULL) *phr = hr;
}

CSourceStream::~CSourceStream() { m_pFilter->RemovePin(this); }

STDMETHODIMP CSourceStream::QueryId(LPWSTR* Id) { return CBasePin::QueryId(Id); }

HRESULT CSourceStream::Active() {
    CAutoLock lock(m_pFilter->pStateLock());
    // S_FALSE is returned when the filter is already active, and an unconnected stream starts no
    // thread.
    if (m_pFilter->IsActive()) return S_FALSE;
    if (!IsConnected()) return NOERROR;

    HRESULT hr = CBaseOutputPin::Active();
    if (FAILED(hr)) return hr;
    // The allocator is committed before the worker starts, so the first GetDeliveryBuffer can
    // succeed. Init must succeed before Pause, because ThreadProc answers anything before CMD_INIT
    // with E_UNEXPECTED.
    if (!Create()) return E_FAIL;
    hr = Init();
    if (FAILED(hr)) return hr;
    return Pause();
}

HRESULT CSourceStream::Inactive() {
    CAutoLock lock(m_pFilter->pStateLock());
    if (!IsConnected()) return NOERROR;

    // Decommitting first releases a FillBuffer loop blocked in GetBuffer.
    HRESULT hr = CBaseOutputPin::Inactive();
    if (FAILED(hr)) return hr;
    if (ThreadExists()) {
        // Once decommitted, the delivery loop ends at GetDeliveryBuffer and ThreadProc's outer
        // loop takes Stop and then Exit. After that, Close joins the thread.
        hr = Stop();
        if (FAILED(hr)) return hr;
        hr = Exit();
        if (FAILED(hr)) return hr;
        Close();
    }
    return NOERROR;
}

DWORD CSourceStream::ThreadProc() {
    Command com;
    do {
        com = GetRequest();
        // Until CMD_INIT arrives, every request gets E_UNEXPECTED and the thread keeps waiting.
        if (com != CMD_INIT) Reply((DWORD)E_UNEXPECTED);
    } while (com != CMD_INIT);

    HRESULT hr = OnThreadCreate();
    // If OnThreadCreate fails, OnThreadDestroy still runs and the failure goes back to the Init
    // caller. The thread then ends with code 1.
    if (FAILED(hr)) {
        OnThreadDestroy();
        Reply((DWORD)hr);
        return 1;
    }
    Reply(NOERROR);

    Command cmd;
    do {
        cmd = GetRequest();
        switch (cmd) {
        case CMD_PAUSE:
        case CMD_RUN:
            // Samples flow from pause on, so the graph can cue up.
            Reply(NOERROR);
            // The loop runs on this thread until a stop or exit request, a failed buffer or the
            // end of the data.
            DoBufferProcessingLoop();
            break;
        case CMD_STOP:
        case CMD_EXIT:
            Reply(NOERROR);
            break;
        default:
            // Unknown commands are answered with E_NOTIMPL, and the thread keeps running.
            Reply((DWORD)E_NOTIMPL);
            break;
        }
    } while (cmd != CMD_EXIT);

    OnThreadDestroy();
    return 0;
}

// Requests are only peeked at here. Stop and exit stay pending so that ThreadProc's GetRequest
// consumes and answers them. The return value is not used by ThreadProc.
HRESULT CSourceStream::DoBufferProcessingLoop() {
    OnThreadStartPlay();
    Command com;
    do {
        while (!CheckRequest(&com)) {
            IMediaSample* pSample = NULL;
            HRESULT hr = GetDeliveryBuffer(&pSample, NULL, NULL, 0);
            // GetDeliveryBuffer fails once Inactive decommits the allocator, so the loop ends and
            // the pending stop request is handled by ThreadProc.
            if (FAILED(hr)) return S_OK;  // decommitted: the stop request follows
            hr = FillBuffer(pSample);
            // FillBuffer's result decides the outcome: S_OK delivers the sample, S_FALSE ends the
            // stream normally, and any other code aborts.
            if (hr == S_OK) {
                hr = Deliver(pSample);
                pSample->Release();
                // Downstream refused (stopping, or an error it reports
                // itself): stop pushing.
                if (hr != S_OK) return S_OK;
            } else if (hr == S_FALSE) {
                pSample->Release();
                DeliverEndOfStream();
                return S_OK;
            } else {
                pSample->Release();
                DeliverEndOfStream();
                // End-of-stream goes downstream before the error event, so downstream pins see the
                // stream end either way.
                m_pFilter->NotifyEvent(EC_ERRORABORT, hr, 0);
                return hr;
            }
        }
        // Pause and run requests while pushing change nothing here; stop
        // and exit are left for the thread's loop.
        if (com == CMD_RUN || com == CMD_PAUSE) {
            // Run and pause requests are consumed and answered, and pushing goes on.
            GetRequest();
            Reply(NOERROR);
        } else if (com != CMD_STOP && com != CMD_EXIT) {
            // Any other unexpected request is consumed with an error reply, so CallWorker does not
            // wait forever.
            GetRequest();
            Reply((DWORD)E_UNEXPECTED);
        }
    } while (com != CMD_STOP && com != CMD_EXIT);
    return S_FALSE;
}

HRESULT CSourceStream::CheckMediaType(const CMediaType* pMediaType) {
    CAutoLock lock(m_pFilter->pStateLock());
    CMediaType mt;
    // The stream offers exactly one type and accepts only a type equal to it. GetMediaType's own
    // result is not checked.
    GetMediaType(&mt);
    return mt == *pMediaType ? NOERROR : E_FAIL;
}

HRESULT CSourceStream::GetMediaType(int iPosition, CMediaType* pMediaType) {
    CAutoLock lock(m_pFilter->pStateLock());
    if (iPosition < 0) return E_INVALIDARG;
    // Only position 0 exists; it is filled from the single-type GetMediaType overload.
    if (iPosition > 0) return VFW_S_NO_MORE_ITEMS;
    return GetMediaType(pMediaType);
}
