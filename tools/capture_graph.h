// The capture application's graph, written as Windows DirectShow code: the
// camera's capture filter, a sample grabber on the raw stream that keeps the
// camera's own frame (property block and mosaic), and for a decoded picture
// a second grabber that takes the chosen RGB layout, ahead of a null
// renderer. The graph manager's Render on the capture pin builds the chain,
// so the decoder comes in by its registration (merit and media types):
//
//   capture --Bayer--> raw grabber [--> SorvineDec --RGB--> picture grabber] --> null renderer
//
// Frames are copied out on the streaming thread and handed to the
// application's thread in arrival order. At most MaxWaiting frames wait for
// the application; a frame that comes while that many wait is dropped and
// counted, so an application slower than the camera loses frames, as with
// any live source, instead of piling them up in memory. The streaming
// thread never waits for the application.
//
// Ownership: a CaptureGraph holds a reference on the capture filter and owns
// the graph with everything in it; it stops and takes the graph down when it
// goes. Thread-safety: one application thread drives it; the grabbers'
// callbacks run on the streaming thread.
#pragma once

#include <windows.h>
#include <dshow.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace capture {

// A COM reference that the holder releases.
template <typename T>
class ComRef {
public:
    ComRef() = default;
    ~ComRef() { Reset(); }
    ComRef(const ComRef&) = delete;
    ComRef& operator=(const ComRef&) = delete;
    T** operator&() {
        Reset();
        return &p_;
    }
    T* operator->() const { return p_; }
    operator T*() const { return p_; }
    T* Get() const { return p_; }
    void Reset() {
        if (p_ != nullptr) p_->Release();
        p_ = nullptr;
    }

private:
    T* p_ = nullptr;
};

// The layout the application asks the graph for.
enum class Layout { Rgb24, Rgb32, Argb32, Rgb8, Raw };

// The DirectShow subtype of a decoded layout (GUID_NULL for Raw).
const GUID& LayoutSubtype(Layout layout);

struct GraphRequest {
    LONG width = 0;                 // 0 x 0: the pin's first format
    LONG height = 0;
    REFERENCE_TIME interval = 0;    // 0: the format's own
    Layout layout = Layout::Rgb24;
    ULONG maxFrames = 0;            // frames kept for the application; later ones pass unseen
};

// One frame as the application receives it.
struct GrabbedFrame {
    ULONG index = 0;                // arrival order at the raw grabber
    REFERENCE_TIME start = 0;       // the sample's start time
    std::vector<BYTE> raw;          // the camera's sample: property block, then the mosaic
    std::vector<BYTE> picture;      // the decoder's output sample; empty for Raw, or when it dropped the frame
    std::chrono::steady_clock::time_point rawArrival;
    std::chrono::steady_clock::time_point pictureArrival;
};

class CaptureGraph {
public:
    // Frames copied out and not yet taken by NextFrame, at most.
    static constexpr size_t MaxWaiting = 3;

    // Chooses the format on the capture pin (IAMStreamConfig), builds the
    // graph and connects it; the graph is stopped. Failures: the format's
    // (VFW_E_INVALIDMEDIATYPE) or the graph's (VFW_E_CANNOT_RENDER when no
    // registered filter turns the camera's frames into the layout).
    static HRESULT Build(IBaseFilter* pCapture, const GraphRequest& request, std::unique_ptr<CaptureGraph>* graph);
    ~CaptureGraph();
    CaptureGraph(const CaptureGraph&) = delete;
    CaptureGraph& operator=(const CaptureGraph&) = delete;

    HRESULT Run();
    HRESULT Stop();

    // The next frame in arrival order, waiting up to TimeoutMs;
    // VFW_E_TIMEOUT when none came. An error event of the graph (the device
    // lost, the stream aborted) ends the wait with E_ABORT. Stopped, when
    // given, is asked while the wait goes on (every few tens of
    // milliseconds): true ends it with S_FALSE and no frame.
    HRESULT NextFrame(DWORD TimeoutMs, GrabbedFrame* frame, const std::function<bool()>& stopped = {});
    // Frames the raw grabber has seen so far.
    ULONG FramesArrived();
    // Frames dropped so far because MaxWaiting frames were waiting (those
    // past GraphRequest::maxFrames are not counted).
    ULONG FramesDropped();

    LONG Width() const { return m_width; }
    LONG Height() const { return m_height; }
    REFERENCE_TIME Interval() const { return m_interval; }
    const GUID& CaptureSubtype() const { return m_captureSubtype; }
    // The picture grabber's connected format: VIDEOINFOHEADER, then the
    // palette of an 8-bit layout. Empty for Raw.
    const std::vector<BYTE>& PictureFormat() const { return m_pictureFormat; }
    // Whether a filter other than the grabbers stands between the capture
    // pin and the picture (the decoder the graph inserted).
    bool DecoderInserted() const { return m_decoderInserted; }
    IBaseFilter* Capture() const { return m_pCapture; }

private:
    class Grabber;
    CaptureGraph() = default;
    HRESULT Connect(const GraphRequest& request);
    void OnRawSample(IMediaSample* pSample);
    void OnPictureSample(IMediaSample* pSample);
    void Push(GrabbedFrame&& frame);  // under m_lock

    ComRef<IBaseFilter> m_pCapture;
    ComRef<IGraphBuilder> m_pGraph;
    ComRef<IBaseFilter> m_pRawGrabber;
    ComRef<IBaseFilter> m_pPictureGrabber;
    ComRef<IBaseFilter> m_pRenderer;
    ComRef<IMediaControl> m_pControl;
    ComRef<IMediaEvent> m_pEvent;
    std::unique_ptr<Grabber> m_rawCallback;
    std::unique_ptr<Grabber> m_pictureCallback;

    LONG m_width = 0;
    LONG m_height = 0;
    REFERENCE_TIME m_interval = 0;
    GUID m_captureSubtype = {};
    std::vector<BYTE> m_pictureFormat;
    bool m_decoderInserted = false;
    bool m_decoded = false;
    ULONG m_maxFrames = 0;

    std::mutex m_lock;
    std::condition_variable m_arrived;
    std::deque<GrabbedFrame> m_ready;
    std::unique_ptr<GrabbedFrame> m_pending;  // raw, waiting for its picture
    ULONG m_seen = 0;                        // raw samples seen
    ULONG m_kept = 0;                        // frames handed on or waiting
    ULONG m_dropped = 0;                     // frames that found no room
};

}  // namespace capture
