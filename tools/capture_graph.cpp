// The capture application's graph (see capture_graph.h).
#include "capture_graph.h"

#include <capture_app.h>
#include <qedit.h>

#include <string.h>

namespace capture {

// The picture grabber's accepted subtype. Connect calls this only for a decoded layout, so Raw's
// GUID_NULL never reaches a grabber.
const GUID& LayoutSubtype(Layout layout) {
    switch (layout) {
        case Layout::Rgb24: return MEDIASUBTYPE_RGB24;
        case Layout::Rgb32: return MEDIASUBTYPE_RGB32;
        case Layout::Argb32: return MEDIASUBTYPE_ARGB32;
        case Layout::Rgb8: return MEDIASUBTYPE_RGB8;
        case Layout::Raw: break;
    }
    return GUID_NULL;
}

// A grabber's callback: hands each sample to the graph on the streaming
// thread. The graph owns it and takes it off its grabber before it goes.
class CaptureGraph::Grabber : public ISampleGrabberCB {
public:
    // The member function pointer lets one class serve both grabbers: the raw grabber's callback
    // calls OnRawSample and the picture grabber's calls OnPictureSample.
    Grabber(CaptureGraph* pGraph, void (CaptureGraph::*pfn)(IMediaSample*)) : m_pGraph(pGraph), m_pfn(pfn) {}
    virtual ~Grabber() = default;

    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override {
        if (ppv == NULL) return E_POINTER;
        if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_ISampleGrabberCB)) {
            *ppv = static_cast<ISampleGrabberCB*>(this);
            return S_OK;
        }
        *ppv = NULL;
        return E_NOINTERFACE;
    }
    // No count is kept. The CaptureGraph frees the object through its unique_ptr, after its
    // destructor has taken the callback off each grabber.
    STDMETHODIMP_(ULONG) AddRef() override { return 2; }
    STDMETHODIMP_(ULONG) Release() override { return 1; }
    // Called on the streaming thread, because MakeGrabber registers the callback with mode 0,
    // which selects SampleCB; BufferCB is never used.
    STDMETHODIMP SampleCB(double, IMediaSample* pSample) override {
        (m_pGraph->*m_pfn)(pSample);
        return S_OK;
    }
    STDMETHODIMP BufferCB(double, BYTE*, LONG) override { return S_OK; }

private:
    CaptureGraph* m_pGraph;
    void (CaptureGraph::*m_pfn)(IMediaSample*);
};

namespace {

// A sample grabber that takes only this subtype of video.
HRESULT MakeGrabber(const GUID& subtype, ISampleGrabberCB* pCallback, IBaseFilter** ppFilter) {
    // The media type names only major type, subtype and format type, with the rest zeroed, so the
    // grabber takes that subtype at any size. The created filter stays in *ppFilter even when a
    // later step fails, and the caller's ComRef releases it.
    HRESULT hr = CoCreateInstance(CLSID_SampleGrabber, NULL, CLSCTX_INPROC_SERVER, IID_IBaseFilter, (void**)ppFilter);
    if (FAILED(hr)) return hr;
    ComRef<ISampleGrabber> pGrabber;
    hr = (*ppFilter)->QueryInterface(IID_ISampleGrabber, (void**)&pGrabber);
    AM_MEDIA_TYPE mt;
    memset(&mt, 0, sizeof(mt));
    mt.majortype = MEDIATYPE_Video;
    mt.subtype = subtype;
    mt.formattype = FORMAT_VideoInfo;
    if (SUCCEEDED(hr)) hr = pGrabber->SetMediaType(&mt);
    if (SUCCEEDED(hr)) hr = pGrabber->SetCallback(pCallback, 0);
    return hr;
}

// Copies the sample's actual data length. An unreadable buffer leaves the vector empty, which the
// tool treats as a missing picture or a wrong length.
void CopySample(IMediaSample* pSample, std::vector<BYTE>* bytes) {
    BYTE* pData = NULL;
    if (FAILED(pSample->GetPointer(&pData)) || pData == NULL) {
        bytes->clear();
        return;
    }
    bytes->assign(pData, pData + pSample->GetActualDataLength());
}

// The filter on the other side of a pin, or NULL.
IBaseFilter* PeerFilter(IBaseFilter* pFilter, PIN_DIRECTION direction) {
    ComRef<IPin> pPin;
    *&pPin = FirstPin(pFilter, direction);
    if (pPin == NULL) return NULL;
    ComRef<IPin> pPeer;
    if (FAILED(pPin->ConnectedTo(&pPeer)) || pPeer == NULL) return NULL;
    PIN_INFO info;
    if (FAILED(pPeer->QueryPinInfo(&info))) return NULL;
    return info.pFilter;  // referenced
}

}  // namespace

// On failure, `made` goes out of scope and its destructor takes down whatever Connect built, and
// *graph is left as it was. The AddRef matches the Release that m_pCapture's ComRef makes when it
// goes.
HRESULT CaptureGraph::Build(IBaseFilter* pCapture, const GraphRequest& request, std::unique_ptr<CaptureGraph>* graph) {
    if (pCapture == NULL || graph == NULL) return E_POINTER;
    std::unique_ptr<CaptureGraph> made(new CaptureGraph());
    pCapture->AddRef();
    *&made->m_pCapture = pCapture;
    made->m_maxFrames = request.maxFrames;
    // Raw needs no second grabber and no decoder, and its frames are pushed without waiting for a
    // picture.
    made->m_decoded = request.layout != Layout::Raw;
    const HRESULT hr = made->Connect(request);
    if (FAILED(hr)) return hr;
    *graph = std::move(made);
    return S_OK;
}

HRESULT CaptureGraph::Connect(const GraphRequest& request) {
    // Each step runs only while the ones before it succeeded, so the first failure's HRESULT is
    // the one returned.
    HRESULT hr = CoCreateInstance(CLSID_FilterGraph, NULL, CLSCTX_INPROC_SERVER, IID_IGraphBuilder, (void**)&m_pGraph);
    if (SUCCEEDED(hr)) hr = m_pGraph->AddFilter(m_pCapture, TEXT("Capture"));
    ComRef<IPin> pCapturePin;
    if (SUCCEEDED(hr)) {
        *&pCapturePin = FirstPin(m_pCapture, PINDIR_OUTPUT);
        if (pCapturePin == NULL) hr = VFW_E_NOT_FOUND;
    }
    // The format is set on the pin before anything connects, so Render builds the chain in that
    // size and interval; the chosen size comes back in m_width and m_height.
    if (SUCCEEDED(hr))
        hr = ChooseFormat(pCapturePin, request.width, request.height, request.interval, &m_width, &m_height);

    // What the pin will deliver: its subtype and frame interval.
    if (SUCCEEDED(hr)) {
        ComRef<IAMStreamConfig> pConfig;
        AM_MEDIA_TYPE* pmt = NULL;
        hr = pCapturePin->QueryInterface(IID_IAMStreamConfig, (void**)&pConfig);
        if (SUCCEEDED(hr)) hr = pConfig->GetFormat(&pmt);
        if (SUCCEEDED(hr)) {
            m_captureSubtype = pmt->subtype;
            // A format block too short for VIDEOINFOHEADER leaves m_interval at 0.
            if (pmt->cbFormat >= sizeof(VIDEOINFOHEADER))
                m_interval = ((const VIDEOINFOHEADER*)pmt->pbFormat)->AvgTimePerFrame;
            if (pmt->pbFormat != NULL) CoTaskMemFree(pmt->pbFormat);
            CoTaskMemFree(pmt);
        }
    }

    // The raw grabber takes exactly the subtype the pin now delivers, so Render can join it to the
    // pin with nothing in between.
    m_rawCallback.reset(new Grabber(this, &CaptureGraph::OnRawSample));
    if (SUCCEEDED(hr)) hr = MakeGrabber(m_captureSubtype, m_rawCallback.get(), &m_pRawGrabber);
    if (SUCCEEDED(hr)) hr = m_pGraph->AddFilter(m_pRawGrabber, TEXT("Raw Grabber"));
    if (SUCCEEDED(hr) && m_decoded) {
        m_pictureCallback.reset(new Grabber(this, &CaptureGraph::OnPictureSample));
        // The picture grabber takes only the requested RGB layout, so Render must place a
        // converting filter between the two grabbers.
        hr = MakeGrabber(LayoutSubtype(request.layout), m_pictureCallback.get(), &m_pPictureGrabber);
        if (SUCCEEDED(hr)) hr = m_pGraph->AddFilter(m_pPictureGrabber, TEXT("Picture Grabber"));
    }
    // Intelligent connect: the raw grabber takes the camera's frames as they
    // are, then a registered filter that turns them into the layout the
    // picture grabber takes. The last grabber's output is left for the null
    // renderer, which would take any stream and so joins only afterwards.
    if (SUCCEEDED(hr)) hr = m_pGraph->Render(pCapturePin);
    // The grabber whose output the null renderer takes: the picture grabber when decoding, else
    // the raw grabber.
    IBaseFilter* pLast = m_decoded ? m_pPictureGrabber.Get() : m_pRawGrabber.Get();
    ComRef<IPin> pLastIn, pLastOut, pRendererIn;
    if (SUCCEEDED(hr)) {
        *&pLastIn = FirstPin(pLast, PINDIR_INPUT);
        ComRef<IPin> pPeer;
        // If Render could not reach the last grabber, its input stays unconnected. That is
        // reported as VFW_E_CANNOT_RENDER, which the tool turns into its "no registered filter"
        // message.
        if (pLastIn == NULL || FAILED(pLastIn->ConnectedTo(&pPeer))) hr = VFW_E_CANNOT_RENDER;
    }
    if (SUCCEEDED(hr))
        hr = CoCreateInstance(CLSID_NullRenderer, NULL, CLSCTX_INPROC_SERVER, IID_IBaseFilter, (void**)&m_pRenderer);
    if (SUCCEEDED(hr)) hr = m_pGraph->AddFilter(m_pRenderer, TEXT("Null Renderer"));
    if (SUCCEEDED(hr)) {
        *&pLastOut = FirstPin(pLast, PINDIR_OUTPUT);
        *&pRendererIn = FirstPin(m_pRenderer, PINDIR_INPUT);
        // A direct pin-to-pin connection, so the graph inserts nothing between the last grabber
        // and the null renderer.
        hr = pLastOut != NULL && pRendererIn != NULL ? m_pGraph->Connect(pLastOut, pRendererIn) : E_FAIL;
    }
    // The media type agreed on the picture grabber's input is copied whole: its VIDEOINFOHEADER
    // and, for an 8-bit layout, the palette after it.
    if (SUCCEEDED(hr) && m_decoded) {
        ComRef<ISampleGrabber> pGrabber;
        AM_MEDIA_TYPE mt;
        memset(&mt, 0, sizeof(mt));
        hr = m_pPictureGrabber->QueryInterface(IID_ISampleGrabber, (void**)&pGrabber);
        if (SUCCEEDED(hr)) hr = pGrabber->GetConnectedMediaType(&mt);
        if (SUCCEEDED(hr)) {
            if (mt.cbFormat < sizeof(VIDEOINFOHEADER) || !IsEqualGUID(mt.formattype, FORMAT_VideoInfo))
                hr = VFW_E_INVALIDMEDIATYPE;
            else
                m_pictureFormat.assign(mt.pbFormat, mt.pbFormat + mt.cbFormat);
            // GetConnectedMediaType hands over the format block and any pUnk, so both are freed
            // here whether or not the type was accepted.
            if (mt.pbFormat != NULL) CoTaskMemFree(mt.pbFormat);
            if (mt.pUnk != NULL) mt.pUnk->Release();
        }
        if (SUCCEEDED(hr)) {
            ComRef<IBaseFilter> pBetween;
            *&pBetween = PeerFilter(m_pRawGrabber, PINDIR_OUTPUT);
            // If the raw grabber's output leads straight into the picture grabber, no decoder was
            // inserted and this stays false; the tool then refuses to capture.
            m_decoderInserted = pBetween != NULL && pBetween.Get() != m_pPictureGrabber.Get();
        }
    }
    // Run, Stop and NextFrame rely on these two interfaces, and both are taken only once the whole
    // graph is built.
    if (SUCCEEDED(hr)) hr = m_pGraph->QueryInterface(IID_IMediaControl, (void**)&m_pControl);
    if (SUCCEEDED(hr)) hr = m_pGraph->QueryInterface(IID_IMediaEvent, (void**)&m_pEvent);
    return hr;
}

// The graph is stopped first, so no more samples arrive. The callbacks are then cleared, so the
// streaming thread never calls into a graph that is going away. The Grabber objects are freed only
// after this body, when the members are destroyed.
CaptureGraph::~CaptureGraph() {
    if (m_pControl != NULL) (void)m_pControl->Stop();  // stopping a stopped graph is harmless
    for (IBaseFilter* pFilter : {m_pRawGrabber.Get(), m_pPictureGrabber.Get()}) {
        if (pFilter == NULL) continue;
        ComRef<ISampleGrabber> pGrabber;
        if (SUCCEEDED(pFilter->QueryInterface(IID_ISampleGrabber, (void**)&pGrabber))) pGrabber->SetCallback(NULL, 0);
    }
    m_pEvent.Reset();
    m_pControl.Reset();
    if (m_pGraph != NULL) {
        // Every filter leaves the graph (breaking its connections), the
        // decoder the graph inserted among them.
        ComRef<IEnumFilters> pEnum;
        // The filters are collected before any is removed, so the enumeration never runs over a
        // graph that is changing.
        std::vector<IBaseFilter*> filters;
        if (SUCCEEDED(m_pGraph->EnumFilters(&pEnum))) {
            IBaseFilter* pFilter = NULL;
            while (pEnum->Next(1, &pFilter, NULL) == S_OK) filters.push_back(pFilter);
        }
        pEnum.Reset();
        for (IBaseFilter* pFilter : filters) {
            m_pGraph->RemoveFilter(pFilter);
            pFilter->Release();
        }
    }
    m_pRenderer.Reset();
    m_pPictureGrabber.Reset();
    m_pRawGrabber.Reset();
    m_pGraph.Reset();
    m_pCapture.Reset();
}

// The queue, the pending frame and the counters are cleared before the graph starts, so a rerun
// numbers frames from 0 again.
HRESULT CaptureGraph::Run() {
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_ready.clear();
        m_pending.reset();
        m_seen = m_kept = m_dropped = 0;
    }
    return m_pControl->Run();
}

HRESULT CaptureGraph::Stop() { return m_pControl->Stop(); }

// The caller holds m_lock. notify_all wakes a NextFrame that is waiting on m_arrived.
void CaptureGraph::Push(GrabbedFrame&& frame) {
    m_ready.push_back(std::move(frame));
    m_arrived.notify_all();
}

// The arrival time is taken before the lock, so waiting for the lock does not count. Every sample
// gets an index, including those dropped or past maxFrames, so gaps in frame.index show the frames
// that were missed.
void CaptureGraph::OnRawSample(IMediaSample* pSample) {
    const auto now = std::chrono::steady_clock::now();
    std::lock_guard<std::mutex> lock(m_lock);
    const ULONG index = m_seen++;
    // A frame still waiting for its picture was dropped by the decoder.
    if (m_pending) {
        Push(std::move(*m_pending));
        m_pending.reset();
    }
    // Example: with maxFrames 10, the eleventh and later samples are only counted in m_seen. They
    // still flush the tenth frame if its picture never came.
    if (m_maxFrames != 0 && m_kept >= m_maxFrames) return;
    // No room: the frame passes unseen, and its picture with it.
    if (m_ready.size() >= MaxWaiting) {
        ++m_dropped;
        return;
    }
    ++m_kept;
    GrabbedFrame frame;
    frame.index = index;
    REFERENCE_TIME stop = 0;
    // A sample with no time gets start 0.
    if (FAILED(pSample->GetTime(&frame.start, &stop))) frame.start = 0;
    CopySample(pSample, &frame.raw);
    frame.rawArrival = now;
    // A decoded frame waits in m_pending until the picture grabber sees the converted sample. Raw
    // frames go to the queue at once.
    if (m_decoded)
        m_pending.reset(new GrabbedFrame(std::move(frame)));
    else
        Push(std::move(frame));
}

// The picture is paired with the pending frame. If that raw frame was dropped or was past
// maxFrames, nothing is pending and the picture is ignored.
void CaptureGraph::OnPictureSample(IMediaSample* pSample) {
    const auto now = std::chrono::steady_clock::now();
    std::lock_guard<std::mutex> lock(m_lock);
    if (!m_pending) return;  // a frame past the ones kept
    CopySample(pSample, &m_pending->picture);
    m_pending->pictureArrival = now;
    Push(std::move(*m_pending));
    m_pending.reset();
}

ULONG CaptureGraph::FramesArrived() {
    std::lock_guard<std::mutex> lock(m_lock);
    return m_seen;
}

ULONG CaptureGraph::FramesDropped() {
    std::lock_guard<std::mutex> lock(m_lock);
    return m_dropped;
}

// Waits in 25 ms turns. Each turn first asks `stopped`, then takes a ready frame, then drains the
// graph's events without waiting, and only then checks the deadline; a TimeoutMs of 10000 is about
// 400 turns. Events other than the two error codes are freed and ignored.
HRESULT CaptureGraph::NextFrame(DWORD TimeoutMs, GrabbedFrame* frame, const std::function<bool()>& stopped) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(TimeoutMs);
    for (;;) {
        if (stopped && stopped()) return S_FALSE;
        {
            std::unique_lock<std::mutex> lock(m_lock);
            if (m_arrived.wait_for(lock, std::chrono::milliseconds(25), [this] { return !m_ready.empty(); })) {
                *frame = std::move(m_ready.front());
                m_ready.pop_front();
                return S_OK;
            }
        }
        LONG code = 0;
        LONG_PTR p1 = 0, p2 = 0;
        while (m_pEvent->GetEvent(&code, &p1, &p2, 0) == S_OK) {
            m_pEvent->FreeEventParams(code, p1, p2);
            if (code == EC_ERRORABORT || code == EC_DEVICE_LOST) return E_ABORT;
        }
        if (std::chrono::steady_clock::now() >= deadline) return VFW_E_TIMEOUT;
    }
}

}  // namespace capture
