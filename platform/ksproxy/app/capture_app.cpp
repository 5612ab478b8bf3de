// The capture application (see capture_app.h).
#include "capture_app.h"

#include <ksmedia.h>
#include <ksproxy.h>
#include <qedit.h>
#include <string.h>

#include <atomic>

namespace {

// Sample grabber callback that compares each frame's length with width*height+512. It counts
// timestamps that fail to increase, copies the first two LONGs of the data into the stats, and
// counts frames. Its reference count is fixed because it lives in CaptureFramesThen's frame.
class GrabberCallback : public ISampleGrabberCB {
public:
    // For 640x480 the expected length is 307712.
    GrabberCallback(LONG width, LONG height) : m_expected(width * height + 512) {}
    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override {
        if (ppv == NULL) return E_POINTER;
        if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_ISampleGrabberCB)) {
            *ppv = static_cast<ISampleGrabberCB*>(this);
            return S_OK;
        }
        *ppv = NULL;
        return E_NOINTERFACE;
    }
    // The application owns the callback object on its stack.
    STDMETHODIMP_(ULONG) AddRef() override { return 2; }
    STDMETHODIMP_(ULONG) Release() override { return 1; }

    // Runs on the graph's streaming thread. A sample with no data pointer is ignored entirely. The
    // first frame skips the time check because no earlier start exists, and an equal start counts
    // as going backwards.
    STDMETHODIMP SampleCB(double, IMediaSample* pSample) override {
        BYTE* pData = NULL;
        if (FAILED(pSample->GetPointer(&pData))) return S_OK;
        if (pSample->GetActualDataLength() != m_expected) m_stats.wrongLength++;
        REFERENCE_TIME start = 0, stop = 0;
        if (SUCCEEDED(pSample->GetTime(&start, &stop))) {
            if (m_frames > 0 && start <= m_lastStart) m_stats.timeBackwards++;
            m_lastStart = start;
        }
        // The first eight bytes of the frame are read as two LONGs, the second stored as
        // brightness.
        memcpy(&m_stats.firstWord, pData, sizeof(LONG));
        memcpy(&m_stats.brightness, pData + 4, sizeof(LONG));
        m_stats.frames = ++m_frames;  // published last: the waiting thread reads it
        return S_OK;
    }
    STDMETHODIMP BufferCB(double, BYTE*, LONG) override { return S_OK; }

    // An atomic read, so the waiting thread can poll it while SampleCB runs.
    LONG Frames() { return m_frames.load(); }
    CaptureStats m_stats = {};

private:
    LONG m_expected;
    REFERENCE_TIME m_lastStart = 0;
    std::atomic<LONG> m_frames{0};
};

// Releases and nulls the pointer, so a null left by an earlier failed step is skipped.
template <typename T>
void SafeRelease(T** pp) {
    if (*pp != NULL) {
        (*pp)->Release();
        *pp = NULL;
    }
}

}  // namespace

// Returns the first pin of the wanted direction, with the reference from Next kept for the caller
// to release. It returns null if there is none or enumeration fails. Pins of the other direction
// are released as they are passed.
IPin* FirstPin(IBaseFilter* pFilter, PIN_DIRECTION wanted) {
    IEnumPins* pEnum = NULL;
    IPin* pFound = NULL;
    if (FAILED(pFilter->EnumPins(&pEnum))) return NULL;
    IPin* pPin = NULL;
    while (pFound == NULL && pEnum->Next(1, &pPin, NULL) == S_OK) {
        PIN_DIRECTION dir;
        if (SUCCEEDED(pPin->QueryDirection(&dir)) && dir == wanted)
            pFound = pPin;
        else
            pPin->Release();
    }
    pEnum->Release();
    return pFound;
}

// Walks the pin's stream capabilities and calls SetFormat on the first whose size matches, or on
// the first readable one when width and height are both 0, writing that size back. An interval of
// 0 keeps the capability's frame time. A failed SetFormat moves on to later matches. It returns
// the last SetFormat result, or VFW_E_INVALIDMEDIATYPE if nothing matched, or the count error.
HRESULT ChooseFormat(IPin* pPin, LONG width, LONG height, REFERENCE_TIME interval, LONG* pWidth, LONG* pHeight) {
    IAMStreamConfig* pConfig = NULL;
    HRESULT hr = pPin->QueryInterface(IID_IAMStreamConfig, (void**)&pConfig);
    if (FAILED(hr)) return hr;
    int count = 0, size = 0;
    hr = pConfig->GetNumberOfCapabilities(&count, &size);
    HRESULT found = VFW_E_INVALIDMEDIATYPE;
    for (int i = 0; SUCCEEDED(hr) && found != S_OK && i < count; ++i) {
        AM_MEDIA_TYPE* pmt = NULL;
        VIDEO_STREAM_CONFIG_CAPS caps;
        // Capabilities that do not return S_OK are skipped.
        if (pConfig->GetStreamCaps(i, &pmt, (BYTE*)&caps) != S_OK) continue;
        const VIDEOINFOHEADER* pvih = (const VIDEOINFOHEADER*)pmt->pbFormat;
        if ((width == 0 && height == 0) || (pvih->bmiHeader.biWidth == width && pvih->bmiHeader.biHeight == height)) {
            *pWidth = pvih->bmiHeader.biWidth;
            *pHeight = pvih->bmiHeader.biHeight;
            if (interval != 0) ((VIDEOINFOHEADER*)pmt->pbFormat)->AvgTimePerFrame = interval;
            found = pConfig->SetFormat(pmt);
        }
        if (pmt->pbFormat != NULL) CoTaskMemFree(pmt->pbFormat);
        CoTaskMemFree(pmt);
    }
    pConfig->Release();
    return FAILED(hr) ? hr : found;
}

// Picks the video input device at position index, optionally reads its friendly name, and binds it
// to a filter. An empty category, or an index past the end, gives S_FALSE, which becomes
// VFW_E_NOT_FOUND. The name is read before binding, so a failed bind can still leave a name in
// *pFriendlyName.
HRESULT FindCaptureFilter(LONG index, IBaseFilter** ppFilter, BSTR* pFriendlyName) {
    *ppFilter = NULL;
    ICreateDevEnum* pDevEnum = NULL;
    HRESULT hr = CoCreateInstance(CLSID_SystemDeviceEnum, NULL, CLSCTX_INPROC_SERVER, IID_ICreateDevEnum,
                                  (void**)&pDevEnum);
    if (FAILED(hr)) return hr;
    IEnumMoniker* pEnum = NULL;
    hr = pDevEnum->CreateClassEnumerator(CLSID_VideoInputDeviceCategory, &pEnum, 0);
    pDevEnum->Release();
    if (hr != S_OK) return FAILED(hr) ? hr : VFW_E_NOT_FOUND;
    IMoniker* pMoniker = NULL;
    hr = pEnum->Skip((ULONG)index);
    if (hr == S_OK) hr = pEnum->Next(1, &pMoniker, NULL);
    pEnum->Release();
    if (hr != S_OK) return FAILED(hr) ? hr : VFW_E_NOT_FOUND;
    if (pFriendlyName != NULL) {
        *pFriendlyName = NULL;
        IPropertyBag* pBag = NULL;
        if (SUCCEEDED(pMoniker->BindToStorage(NULL, NULL, IID_IPropertyBag, (void**)&pBag))) {
            VARIANT var;
            VariantInit(&var);
            if (SUCCEEDED(pBag->Read(TEXT("FriendlyName"), &var, NULL))) {
                *pFriendlyName = var.bstrVal;  // the caller frees it
            }
            pBag->Release();
        }
    }
    hr = pMoniker->BindToObject(NULL, NULL, IID_IBaseFilter, (void**)ppFilter);
    pMoniker->Release();
    return hr;
}

HRESULT CaptureFrames(IBaseFilter* pCapture, LONG Width, LONG Height, LONG Frames, LONG TimeoutMs,
                      CaptureStats* pStats) {
    return CaptureFramesThen(pCapture, Width, Height, Frames, TimeoutMs, NULL, NULL, pStats);
}

// Builds a graph of capture, sample grabber and null renderer around the given filter and picks
// the format. It runs until Frames frames arrive or TimeoutMs elapses, then stops, disconnects,
// releases everything and copies the stats out. Each setup step runs only while hr succeeds, so
// the first failure is returned. With Midway, it is called once after Frames frames, and waiting
// continues until the timeout or an EC_ERRORABORT.
HRESULT CaptureFramesThen(IBaseFilter* pCapture, LONG Width, LONG Height, LONG Frames, LONG TimeoutMs,
                          void (*Midway)(void* Context), void* Context, CaptureStats* pStats) {
    IGraphBuilder* pGraph = NULL;
    IBaseFilter* pGrabberFilter = NULL;
    IBaseFilter* pRenderer = NULL;
    ISampleGrabber* pGrabber = NULL;
    IMediaControl* pControl = NULL;
    IMediaEvent* pEvent = NULL;
    IPin* pCapturePin = NULL;
    IPin* pGrabberIn = NULL;
    IPin* pGrabberOut = NULL;
    IPin* pRendererIn = NULL;
    // These receive the size ChooseFormat picked. With Width and Height both 0 they become the
    // first capability's size, and the callback's expected length follows them.
    LONG width = Width, height = Height;

    HRESULT hr = CoCreateInstance(CLSID_FilterGraph, NULL, CLSCTX_INPROC_SERVER, IID_IGraphBuilder, (void**)&pGraph);
    if (SUCCEEDED(hr))
        hr = CoCreateInstance(CLSID_SampleGrabber, NULL, CLSCTX_INPROC_SERVER, IID_IBaseFilter, (void**)&pGrabberFilter);
    if (SUCCEEDED(hr))
        hr = CoCreateInstance(CLSID_NullRenderer, NULL, CLSCTX_INPROC_SERVER, IID_IBaseFilter, (void**)&pRenderer);
    if (SUCCEEDED(hr)) hr = pGraph->AddFilter(pCapture, TEXT("Capture"));
    if (SUCCEEDED(hr)) hr = pGraph->AddFilter(pGrabberFilter, TEXT("Grabber"));
    if (SUCCEEDED(hr)) hr = pGraph->AddFilter(pRenderer, TEXT("Renderer"));
    if (SUCCEEDED(hr)) hr = pGrabberFilter->QueryInterface(IID_ISampleGrabber, (void**)&pGrabber);
    if (SUCCEEDED(hr)) {
        pCapturePin = FirstPin(pCapture, PINDIR_OUTPUT);
        pGrabberIn = FirstPin(pGrabberFilter, PINDIR_INPUT);
        pGrabberOut = FirstPin(pGrabberFilter, PINDIR_OUTPUT);
        pRendererIn = FirstPin(pRenderer, PINDIR_INPUT);
        if (!pCapturePin || !pGrabberIn || !pGrabberOut || !pRendererIn) hr = E_FAIL;
    }
    if (SUCCEEDED(hr)) hr = ChooseFormat(pCapturePin, Width, Height, 0, &width, &height);
    // Constructed even after an earlier failure, since its stats are copied out at the end either
    // way.
    GrabberCallback callback(width, height);
    if (SUCCEEDED(hr)) hr = pGrabber->SetCallback(&callback, 0);
    if (SUCCEEDED(hr)) hr = pGraph->Connect(pCapturePin, pGrabberIn);
    if (SUCCEEDED(hr)) hr = pGraph->Connect(pGrabberOut, pRendererIn);
    if (SUCCEEDED(hr)) hr = pGraph->QueryInterface(IID_IMediaControl, (void**)&pControl);
    if (SUCCEEDED(hr)) hr = pGraph->QueryInterface(IID_IMediaEvent, (void**)&pEvent);
    if (SUCCEEDED(hr)) hr = pControl->Run();
    if (SUCCEEDED(hr)) {
        // Wait for the frames, reading the graph's events meanwhile.
        bool midwayDone = Midway == NULL;
        // Each pass waits up to 25 ms in GetEvent, so a TimeoutMs of 1000 allows about 40 passes.
        for (LONG waited = 0; waited < TimeoutMs; waited += 25) {
            // Without Midway, reaching the count ends the wait at once; with Midway, the wait runs
            // on after it.
            if (callback.Frames() >= Frames && Midway == NULL) break;
            if (callback.Frames() >= Frames && !midwayDone) {
                Midway(Context);
                midwayDone = true;
            }
            LONG code = 0;
            LONG_PTR p1 = 0, p2 = 0;
            if (pEvent->GetEvent(&code, &p1, &p2, 25) == S_OK) {
                if (code == EC_ERRORABORT || code == EC_DEVICE_LOST) callback.m_stats.errorEvents++;
                pEvent->FreeEventParams(code, p1, p2);
                // After Midway has run, an abort event ends the wait early; otherwise waiting
                // continues to the full timeout.
                if (code == EC_ERRORABORT && Midway != NULL && midwayDone) break;
            }
        }
        // Stop runs whatever the wait's outcome. A short frame count reports VFW_E_TIMEOUT in
        // place of Stop's result.
        HRESULT stopped = pControl->Stop();
        if (callback.Frames() < Frames) hr = VFW_E_TIMEOUT;
        if (SUCCEEDED(hr)) hr = stopped;
    }
    // The callback is detached before the graph is torn down, since it lives in this frame.
    if (pGrabber != NULL) pGrabber->SetCallback(NULL, 0);
    SafeRelease(&pCapturePin);
    SafeRelease(&pGrabberIn);
    SafeRelease(&pGrabberOut);
    SafeRelease(&pRendererIn);
    SafeRelease(&pEvent);
    SafeRelease(&pControl);
    SafeRelease(&pGrabber);
    // Filters are removed before the last references go. The capture filter is only removed,
    // because its reference belongs to the caller.
    if (pGraph != NULL) {
        // Removing the filters breaks their connections.
        if (pRenderer != NULL) pGraph->RemoveFilter(pRenderer);
        if (pGrabberFilter != NULL) pGraph->RemoveFilter(pGrabberFilter);
        pGraph->RemoveFilter(pCapture);
    }
    SafeRelease(&pRenderer);
    SafeRelease(&pGrabberFilter);
    SafeRelease(&pGraph);
    *pStats = callback.m_stats;
    return hr;
}

// Checks three control interfaces on the capture filter. Brightness is set one step above its
// minimum and exposure to its default, both in manual mode, and each read-back must match value
// and flag exactly. Frame rates are then requested for the first stream capability's size, and at
// least one is required. Example: a minimum of 0 and a step of 1 sets and expects 1.
HRESULT ExerciseControls(IBaseFilter* pCapture) {
    IAMVideoProcAmp* pProcAmp = NULL;
    IAMCameraControl* pCamera = NULL;
    IAMVideoControl* pVideo = NULL;
    IPin* pPin = FirstPin(pCapture, PINDIR_OUTPUT);
    HRESULT hr = pPin != NULL ? S_OK : E_FAIL;
    if (SUCCEEDED(hr)) hr = pCapture->QueryInterface(IID_IAMVideoProcAmp, (void**)&pProcAmp);
    if (SUCCEEDED(hr)) hr = pCapture->QueryInterface(IID_IAMCameraControl, (void**)&pCamera);
    if (SUCCEEDED(hr)) hr = pCapture->QueryInterface(IID_IAMVideoControl, (void**)&pVideo);
    // min, step and def are reused for exposure once brightness has been checked.
    LONG min = 0, max = 0, step = 0, def = 0, caps = 0, value = 0, flags = 0;
    if (SUCCEEDED(hr)) hr = pProcAmp->GetRange(VideoProcAmp_Brightness, &min, &max, &step, &def, &caps);
    if (SUCCEEDED(hr)) hr = pProcAmp->Set(VideoProcAmp_Brightness, min + step, VideoProcAmp_Flags_Manual);
    if (SUCCEEDED(hr)) hr = pProcAmp->Get(VideoProcAmp_Brightness, &value, &flags);
    if (SUCCEEDED(hr) && (value != min + step || flags != VideoProcAmp_Flags_Manual)) hr = E_FAIL;
    if (SUCCEEDED(hr)) hr = pCamera->GetRange(CameraControl_Exposure, &min, &max, &step, &def, &caps);
    if (SUCCEEDED(hr)) hr = pCamera->Set(CameraControl_Exposure, def, CameraControl_Flags_Manual);
    if (SUCCEEDED(hr)) hr = pCamera->Get(CameraControl_Exposure, &value, &flags);
    if (SUCCEEDED(hr) && (value != def || flags != CameraControl_Flags_Manual)) hr = E_FAIL;
    if (SUCCEEDED(hr)) {
        LONG count = 0;
        LONGLONG* pRates = NULL;
        AM_MEDIA_TYPE* pmt = NULL;
        IAMStreamConfig* pConfig = NULL;
        VIDEO_STREAM_CONFIG_CAPS scc;
        hr = pPin->QueryInterface(IID_IAMStreamConfig, (void**)&pConfig);
        if (SUCCEEDED(hr)) hr = pConfig->GetStreamCaps(0, &pmt, (BYTE*)&scc);
        if (hr == S_OK) {
            const VIDEOINFOHEADER* pvih = (const VIDEOINFOHEADER*)pmt->pbFormat;
            SIZE size = {pvih->bmiHeader.biWidth, pvih->bmiHeader.biHeight};
            hr = pVideo->GetFrameRateList(pPin, 0, size, &count, &pRates);
            if (SUCCEEDED(hr) && count < 1) hr = E_FAIL;
            // The rate array, format block and media type are allocated by the callees and freed
            // here with CoTaskMemFree.
            CoTaskMemFree(pRates);
            CoTaskMemFree(pmt->pbFormat);
            CoTaskMemFree(pmt);
        }
        SafeRelease(&pConfig);
    }
    SafeRelease(&pVideo);
    SafeRelease(&pCamera);
    SafeRelease(&pProcAmp);
    SafeRelease(&pPin);
    return hr;
}
