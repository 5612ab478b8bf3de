// The filter graph manager: intelligent connect by merit, Render, state
// changes with a source thread, events, and release in any state.
#include "fixture.h"

#include <chrono>
#include <mutex>
#include <thread>

namespace {

// Each test gets a new graph, held together with its IMediaControl and IMediaEventEx. ReleaseGraph
// drops all three, events and control before the graph.
class Graph : public DShowMachine {
protected:
    void SetUp() override {
        DShowMachine::SetUp();
        m_graph.p = NewGraph();
        ASSERT_EQ(m_graph->QueryInterface(IID_IMediaControl, (void**)&m_control), S_OK);
        ASSERT_EQ(m_graph->QueryInterface(IID_IMediaEventEx, (void**)&m_events), S_OK);
    }
    void TearDown() override {
        ReleaseGraph();
        DShowMachine::TearDown();
    }

    // Also called by a test that must drop the graph before unregistering. Reset on an empty
    // holder does nothing, so the later call from TearDown is harmless.
    void ReleaseGraph() {
        m_events.Reset();
        m_control.Reset();
        m_graph.Reset();
    }

    // The class of the filter connected downstream of pOut.
    CLSID NextFilterClass(IPin* pOut) {
        CLSID clsid = GUID_NULL;
        Held<IPin> peer;
        // Answers GUID_NULL when pOut has no peer.
        if (FAILED(pOut->ConnectedTo(&peer))) return clsid;
        PIN_INFO info;
        EXPECT_EQ(peer->QueryPinInfo(&info), S_OK);
        // QueryPinInfo hands back a reference on the peer's filter, which is released right after
        // its class is read.
        info.pFilter->GetClassID(&clsid);
        info.pFilter->Release();
        return clsid;
    }

    // Removes the class from the legacy filter category through the mapper, so intelligent connect
    // stops finding it.
    HRESULT Unregister(REFCLSID clsid) {
        Held<IFilterMapper2> mapper;
        HRESULT hr = CoCreateInstance(CLSID_FilterMapper2, NULL, CLSCTX_INPROC_SERVER, IID_IFilterMapper2,
                                      (void**)&mapper);
        if (FAILED(hr)) return hr;
        return mapper->UnregisterFilter(&CLSID_LegacyAmFilterCategory, NULL, clsid);
    }

    Held<IGraphBuilder> m_graph;
    Held<IMediaControl> m_control;
    Held<IMediaEventEx> m_events;
};

TEST_F(Graph, ConnectInsertsTheHighestMeritTransformAndNeverOneOfDoNotUseMerit) {
    ASSERT_EQ(RegisterTestModule(TRUE), S_OK);
    struct Step {
        const char* name;
        const CLSID* unregister;  // before this step
        const CLSID* expected;    // null: no connection
    } steps[] = {
        {"normal merit before unlikely", nullptr, &CLSID_SvTestTransformHigh},
        {"unlikely once normal is gone", &CLSID_SvTestTransformHigh, &CLSID_SvTestTransformLow},
        {"do-not-use merit is never taken", &CLSID_SvTestTransformLow, nullptr},
    };
    // Unregistrations add up. The second step runs with only the low-merit transform left, and the
    // third with neither.
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        if (step.unregister != nullptr) {
            ASSERT_EQ(Unregister(*step.unregister), S_OK);
        }
        // Declared inside the loop, so each step starts with a new source and sink. They are
        // released at the end of the step, after the graph has let them go.
        HeldFilter<CTestSource> source;
        HeldFilter<CTestSink> sink;
        // The sink takes only RGB32, so a successful Connect goes through the transform the graph
        // inserted, which NextFilterClass then reads.
        sink->m_accepted = {RgbType(MEDIASUBTYPE_RGB32)};
        ASSERT_EQ(m_graph->AddFilter(source.Filter(), TEXT("Source")), S_OK);
        ASSERT_EQ(m_graph->AddFilter(sink.Filter(), TEXT("Sink")), S_OK);
        if (step.expected != nullptr) {
            ASSERT_EQ(m_graph->Connect(source->OutputPin(), sink->InputPin()), S_OK);
            EXPECT_TRUE(IsEqualGUID(NextFilterClass(source->OutputPin()), *step.expected));
        } else {
            EXPECT_EQ(m_graph->Connect(source->OutputPin(), sink->InputPin()), VFW_E_CANNOT_CONNECT);
            Held<IPin> peer;
            EXPECT_EQ(source->OutputPin()->ConnectedTo(&peer), VFW_E_NOT_CONNECTED);
        }
        // Emptying the graph lets every filter go, inserted ones included.
        Held<IEnumFilters> filters;
        ASSERT_EQ(m_graph->EnumFilters(&filters), S_OK);
        IBaseFilter* pFilter = nullptr;
        // Each filter from Next carries a reference, released once the graph has removed it.
        while (filters->Next(1, &pFilter, nullptr) == S_OK) {
            EXPECT_EQ(m_graph->RemoveFilter(pFilter), S_OK);
            pFilter->Release();
        }
    }
    EXPECT_EQ(RegisterTestModule(FALSE), S_OK);
}

// The system's job in one graph: a source, a transform from a registered
// module and the sample grabber, built by Render from the source's pin.
class FrameCounter : public ISampleGrabberCB {
public:
    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override {
        if (ppv == nullptr) return E_POINTER;
        if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_ISampleGrabberCB)) {
            *ppv = (ISampleGrabberCB*)this;
            AddRef();
            return S_OK;
        }
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    // The counter lives on the stack, so Release never deletes it. m_refs reaching 0 at the end
    // shows the grabber gave back every reference it took.
    STDMETHODIMP_(ULONG) AddRef() override { return ++m_refs; }
    STDMETHODIMP_(ULONG) Release() override { return --m_refs; }
    STDMETHODIMP SampleCB(double, IMediaSample*) override { return E_NOTIMPL; }
    // Runs on the streaming thread, hence the lock. The first 4 bytes are read as a LONG, and a
    // shorter buffer is recorded as -1.
    STDMETHODIMP BufferCB(double time, BYTE* pBuffer, LONG len) override {
        std::lock_guard<std::mutex> guard(m_lock);
        LONG n = -1;
        if (len >= 4) memcpy(&n, pBuffer, 4);
        m_frames.push_back(n);
        m_times.push_back(time);
        return S_OK;
    }
    std::mutex m_lock;
    std::vector<LONG> m_frames;
    std::vector<double> m_times;
    std::atomic<ULONG> m_refs{0};
};

TEST_F(Graph, RenderBuildsSourceTransformGrabberAndFramesArriveInOrder) {
    ASSERT_EQ(RegisterTestModule(TRUE), S_OK);
    FrameCounter counter;
    {
        HeldFilter<CTestSource> source;
        source->m_frameLimit = 10;
        Held<IBaseFilter> grabberFilter;
        ASSERT_EQ(CoCreateInstance(CLSID_SampleGrabber, NULL, CLSCTX_INPROC_SERVER, IID_IBaseFilter,
                                   (void**)&grabberFilter),
                  S_OK);
        Held<ISampleGrabber> grabber;
        ASSERT_EQ(grabberFilter->QueryInterface(IID_ISampleGrabber, (void**)&grabber), S_OK);
        // Only the major type and subtype are set, with no format, so the grabber accepts RGB32
        // video of any size.
        CMediaType want;
        want.SetType(&MEDIATYPE_Video);
        want.SetSubtype(&MEDIASUBTYPE_RGB32);
        ASSERT_EQ(grabber->SetMediaType(&want), S_OK);
        // Mode 1 routes each sample to BufferCB. SetBufferSamples keeps a copy of the latest
        // sample for GetCurrentBuffer.
        ASSERT_EQ(grabber->SetCallback(&counter, 1), S_OK);
        ASSERT_EQ(grabber->SetBufferSamples(TRUE), S_OK);

        ASSERT_EQ(m_graph->AddFilter(source.Filter(), TEXT("Source")), S_OK);
        ASSERT_EQ(m_graph->AddFilter(grabberFilter, TEXT("Grabber")), S_OK);
        // Render builds from the source's pin toward the grabber already in the graph. Any success
        // code is taken, not only S_OK.
        ASSERT_TRUE(SUCCEEDED(m_graph->Render(source->OutputPin())));
        EXPECT_TRUE(IsEqualGUID(NextFilterClass(source->OutputPin()), CLSID_SvTestTransformHigh));
        AM_MEDIA_TYPE connected;
        ASSERT_EQ(grabber->GetConnectedMediaType(&connected), S_OK);
        EXPECT_TRUE(IsEqualGUID(connected.subtype, MEDIASUBTYPE_RGB32));
        FreeMediaType(connected);

        ASSERT_EQ(m_control->Run(), S_OK);
        LONG code = 0;
        // Waits up to 10 seconds for the stream to end. The EC_COMPLETE event stays queued for the
        // GetEvent calls below.
        ASSERT_EQ(m_events->WaitForCompletion(10000, &code), S_OK);
        EXPECT_EQ(code, EC_COMPLETE);
        LONG ev = 0;
        LONG_PTR p1 = 0, p2 = 0;
        ASSERT_EQ(m_events->GetEvent(&ev, &p1, &p2, 0), S_OK);
        EXPECT_EQ(ev, EC_COMPLETE);
        // With a zero timeout and an empty queue, GetEvent answers E_ABORT, which shows exactly
        // one EC_COMPLETE was posted.
        EXPECT_EQ(m_events->GetEvent(&ev, &p1, &p2, 0), E_ABORT) << "one EC_COMPLETE for the graph";

        LONG size = 0;
        // A null buffer asks for the size only. The second call copies the last sample, whose
        // first LONG is 9, the tenth frame.
        ASSERT_EQ(grabber->GetCurrentBuffer(&size, nullptr), S_OK);
        EXPECT_EQ(size, 8 * 4 * 4);
        std::vector<LONG> last(size / 4);
        ASSERT_EQ(grabber->GetCurrentBuffer(&size, last.data()), S_OK);
        EXPECT_EQ(last[0], 9);
        // The graph is released still running, with everything in it.
        ASSERT_EQ(grabber->SetCallback(nullptr, 1), S_OK);
    }
    std::vector<LONG> expected;
    for (LONG i = 0; i < 10; i++) expected.push_back(i);
    EXPECT_EQ(counter.m_frames, expected);
    // 0.0999999 s is 999999 x 100 ns, that is 3 x 333333, the start of frame 3.
    EXPECT_NEAR(counter.m_times[3], 0.0999999, 1e-9);
    EXPECT_EQ(counter.m_refs.load(), 0u);
    // The graph, still running, goes here with every filter in it, before the module is
    // unregistered.
    ReleaseGraph();
    EXPECT_EQ(RegisterTestModule(FALSE), S_OK);
}

TEST_F(Graph, RunPauseStopCyclesWithASourceThread) {
    HeldFilter<CTestSource> source;
    HeldFilter<CTestSink> sink;
    ASSERT_EQ(m_graph->AddFilter(source.Filter(), TEXT("Source")), S_OK);
    ASSERT_EQ(m_graph->AddFilter(sink.Filter(), TEXT("Sink")), S_OK);
    ASSERT_EQ(m_graph->Connect(source->OutputPin(), sink->InputPin()), S_OK);

    OAFilterState state = -1;
    for (int cycle = 0; cycle < 5; cycle++) {
        // Frames from earlier cycles stay in the sink, so progress is measured from this count.
        LONG before = (LONG)sink->Frames().size();
        ASSERT_EQ(m_control->Run(), S_OK);
        ASSERT_EQ(m_control->GetState(0, &state), S_OK);
        EXPECT_EQ(state, State_Running);
        while ((LONG)sink->Frames().size() < before + 3) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        // Pause, Run and Stop follow each other at once, with no wait in between.
        ASSERT_EQ(m_control->Pause(), S_OK);
        ASSERT_EQ(m_control->Run(), S_OK);
        ASSERT_EQ(m_control->Stop(), S_OK);
        ASSERT_EQ(m_control->GetState(0, &state), S_OK);
        EXPECT_EQ(state, State_Stopped);
        // Stopped means stopped: nothing arrives any more.
        LONG stopped = (LONG)sink->Frames().size();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        EXPECT_EQ((LONG)sink->Frames().size(), stopped);
    }
    // Frames arrived in order across the cycles.
    std::vector<CTestSink::Frame> frames = sink->Frames();
    // Frame numbers rise strictly across all five cycles, so stopping did not restart them.
    for (size_t i = 1; i < frames.size(); i++) EXPECT_LT(frames[i - 1].number, frames[i].number);

    // Connections change only while stopped.
    ASSERT_EQ(m_control->Run(), S_OK);
    EXPECT_EQ(m_graph->Disconnect(sink->InputPin()), VFW_E_NOT_STOPPED);
    EXPECT_EQ(m_graph->Render(source->OutputPin()), VFW_E_NOT_STOPPED);
    ASSERT_EQ(m_control->Stop(), S_OK);
}

TEST_F(Graph, BadCallsAreRefused) {
    HeldFilter<CTestSource> source;
    HeldFilter<CTestSink> sink;
    EXPECT_EQ(m_graph->AddFilter(nullptr, TEXT("x")), E_POINTER);
    // Neither filter is in the graph yet, so even a well-formed ConnectDirect is refused.
    EXPECT_EQ(m_graph->ConnectDirect(source->OutputPin(), sink->InputPin(), nullptr), VFW_E_NOT_IN_GRAPH);
    ASSERT_EQ(m_graph->AddFilter(source.Filter(), TEXT("Same")), S_OK);
    // A clashing name still returns a success code and the filter is added. FindFilterByName later
    // finds the source under that name.
    EXPECT_EQ(m_graph->AddFilter(sink.Filter(), TEXT("Same")), VFW_S_DUPLICATE_NAME);
    EXPECT_EQ(m_graph->ConnectDirect(nullptr, sink->InputPin(), nullptr), E_POINTER);
    EXPECT_EQ(m_graph->ConnectDirect(sink->InputPin(), source->OutputPin(), nullptr), VFW_E_INVALID_DIRECTION);
    EXPECT_EQ(m_graph->Render(nullptr), E_POINTER);
    EXPECT_EQ(m_control->GetState(0, nullptr), E_POINTER);
    LONG code = 0;
    // Waiting while stopped is refused at once instead of blocking.
    EXPECT_EQ(m_events->WaitForCompletion(0, &code), VFW_E_WRONG_STATE);
    EXPECT_EQ(m_events->GetEvent(&code, nullptr, nullptr, 0), E_POINTER);
    Held<IBaseFilter> found;
    EXPECT_EQ(m_graph->FindFilterByName(TEXT("Same"), &found), S_OK);
    EXPECT_EQ(found.p, source.Filter());
    EXPECT_EQ(m_graph->RemoveFilter(sink.Filter()), S_OK);
    EXPECT_EQ(m_graph->RemoveFilter(sink.Filter()), VFW_E_NOT_FOUND);
}

}  // namespace
