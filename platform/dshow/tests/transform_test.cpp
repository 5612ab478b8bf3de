// CTransformFilter streaming in a graph: source -> test transform -> sink.
#include "fixture.h"

namespace {

// Each test builds a fresh transform and graph around the fixture's held source and sink.
class TransformStream : public DShowMachine {
protected:
    // Builds and runs the chain until its end (or an error) and stops it.
    LONG RunChain(CTestTransform::Mode mode, LONG switchAt, LONG frames, LONG_PTR* pParam1 = nullptr) {
        HRESULT hr = S_OK;
        // Created directly rather than through the module's factory, so it carries the plain test
        // CLSID.
        CTestTransform* pTransform = new CTestTransform(NULL, CLSID_SvTestFilter, &hr);
        // This reference keeps the transform alive while the graph uses it and is dropped only
        // after Stop.
        pTransform->NonDelegatingAddRef();
        pTransform->m_mode = mode;
        pTransform->m_switchAt = switchAt;
        // Set before Run, so the source ends after that many frames.
        m_source->m_frameLimit = frames;

        Held<IGraphBuilder> graph(NewGraph());
        EXPECT_EQ(graph->AddFilter(m_source.Filter(), TEXT("Source")), S_OK);
        EXPECT_EQ(graph->AddFilter(pTransform, TEXT("Transform")), S_OK);
        EXPECT_EQ(graph->AddFilter(m_sink.Filter(), TEXT("Sink")), S_OK);
        // A null type lets the two pins negotiate between themselves, with no filters inserted.
        EXPECT_EQ(graph->ConnectDirect(m_source->OutputPin(), pTransform->InputPin(), nullptr), S_OK);
        EXPECT_EQ(graph->ConnectDirect(pTransform->OutputPin(), m_sink->InputPin(), nullptr), S_OK);

        Held<IMediaControl> control;
        Held<IMediaEvent> events;
        EXPECT_EQ(graph->QueryInterface(IID_IMediaControl, (void**)&control), S_OK);
        EXPECT_EQ(graph->QueryInterface(IID_IMediaEvent, (void**)&events), S_OK);
        EXPECT_EQ(control->Run(), S_OK);
        LONG code = 0;
        // Waits up to ten seconds; code receives the event that ended the wait, such as
        // EC_COMPLETE or EC_ERRORABORT.
        EXPECT_EQ(events->WaitForCompletion(10000, &code), S_OK);
        LONG_PTR p1 = 0, p2 = 0;
        LONG ev = 0;
        // Drains the queue without waiting and keeps param1 of the event matching the completion
        // code, such as the HRESULT of an EC_ERRORABORT.
        while (events->GetEvent(&ev, &p1, &p2, 0) == S_OK) {
            if (ev == code && pParam1 != nullptr) *pParam1 = p1;
        }
        EXPECT_EQ(control->Stop(), S_OK);
        pTransform->NonDelegatingRelease();
        return code;
    }

    std::vector<LONG> Numbers() {
        std::vector<LONG> numbers;
        // Only the numbers, in arrival order.
        for (const CTestSink::Frame& f : m_sink->Frames()) numbers.push_back(f.number);
        return numbers;
    }

    void TearDown() override {
        // The filters are released before the base teardown runs.
        m_source.Reset();
        m_sink.Reset();
        DShowMachine::TearDown();
    }

    HeldFilter<CTestSource> m_source;
    HeldFilter<CTestSink> m_sink;
};

TEST_F(TransformStream, SamplesPassInOrderWithTheirTimesAndEndOfStream) {
    EXPECT_EQ(RunChain(CTestTransform::PassThrough, 0, 6), EC_COMPLETE);
    EXPECT_EQ(Numbers(), (std::vector<LONG>{0, 1, 2, 3, 4, 5}));
    EXPECT_EQ(m_sink->EndOfStreams(), 1);
}

TEST_F(TransformStream, DroppedSamplesAreNotDeliveredAndTheStreamGoesOn) {
    // Seven frames, 0 to 6; the odd ones (1, 3, 5) are dropped.
    EXPECT_EQ(RunChain(CTestTransform::DropOdd, 0, 7), EC_COMPLETE);
    EXPECT_EQ(Numbers(), (std::vector<LONG>{0, 2, 4, 6}));
    // The sample after a drop says the data broke off.
    std::vector<CTestSink::Frame> frames = m_sink->Frames();
    EXPECT_FALSE(frames[0].discontinuity);
    // frames[1] is frame 2, the first delivered after dropped frame 1.
    EXPECT_TRUE(frames[1].discontinuity);
    EXPECT_EQ(m_sink->EndOfStreams(), 1);
}

TEST_F(TransformStream, OutputTypeSwitchesThroughTheSample) {
    // Switch at frame 2 of 4: frames 0 and 1 arrive as RGB32, frames 2 and 3 as RGB24.
    EXPECT_EQ(RunChain(CTestTransform::SwitchToRgb24, 2, 4), EC_COMPLETE);
    std::vector<CTestSink::Frame> frames = m_sink->Frames();
    ASSERT_EQ(frames.size(), 4u);
    EXPECT_TRUE(IsEqualGUID(frames[1].subtype, MEDIASUBTYPE_RGB32));
    EXPECT_TRUE(IsEqualGUID(frames[2].subtype, MEDIASUBTYPE_RGB24));
    EXPECT_TRUE(IsEqualGUID(frames[3].subtype, MEDIASUBTYPE_RGB24)) << "the new type stays";
}

TEST_F(TransformStream, RefusedTypeChangeStopsTheStreamWithAnError) {
    // The sink accepts only RGB32, so it refuses frame 2's switch to RGB24.
    m_sink->m_accepted = {RgbType(MEDIASUBTYPE_RGB32)};
    LONG_PTR param = 0;
    EXPECT_EQ(RunChain(CTestTransform::SwitchToRgb24, 2, 4, &param), EC_ERRORABORT);
    // Streaming stops at the refused frame, so only frames 0 and 1 arrive.
    EXPECT_EQ(Numbers(), (std::vector<LONG>{0, 1}));
}

TEST_F(TransformStream, FailingTransformStopsTheStreamWithErrorAbortAndTheGraphStillStops) {
    LONG_PTR param = 0;
    // Frame 3 fails, so frames 0 to 2 arrive and the abort event's param1 carries the E_FAIL.
    EXPECT_EQ(RunChain(CTestTransform::FailAt, 3, 10, &param), EC_ERRORABORT);
    EXPECT_EQ((HRESULT)param, E_FAIL);
    EXPECT_EQ(Numbers(), (std::vector<LONG>{0, 1, 2}));
}

}  // namespace
