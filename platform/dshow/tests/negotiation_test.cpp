// Connection negotiation between an output and an input pin of the base
// classes: a proposed type, the receiving pin's types, the connecting pin's
// own types, and refusal.
#include "fixture.h"

namespace {

// Each test gets a new output filter and sink made by HeldFilter. TearDown releases both before
// the machine checks for base-class objects left alive.
class Negotiation : public DShowMachine {
protected:
    void TearDown() override {
        m_out.Reset();
        m_in.Reset();
        DShowMachine::TearDown();
    }

    HeldFilter<CTestOutputFilter> m_out;
    HeldFilter<CTestSink> m_in;

    CTestOutputPin& Out() { return m_out->m_pin; }
    IPin* In() { return m_in->InputPin(); }

    // Copies the output pin's connection type and frees the one ConnectionMediaType filled, so no
    // format block is left behind.
    CMediaType Connected() {
        AM_MEDIA_TYPE mt;
        EXPECT_EQ(Out().ConnectionMediaType(&mt), S_OK);
        CMediaType result(mt);
        FreeMediaType(mt);
        return result;
    }
    void ExpectUnconnected() {
        // A non-null seed shows that ConnectedTo writes null when it fails.
        IPin* pPeer = (IPin*)0x1;
        EXPECT_EQ(Out().ConnectedTo(&pPeer), VFW_E_NOT_CONNECTED);
        EXPECT_EQ(pPeer, nullptr);
        pPeer = (IPin*)0x1;
        EXPECT_EQ(In()->ConnectedTo(&pPeer), VFW_E_NOT_CONNECTED);
        EXPECT_EQ(pPeer, nullptr);
        AM_MEDIA_TYPE mt;
        EXPECT_EQ(In()->ConnectionMediaType(&mt), VFW_E_NOT_CONNECTED);
    }
    void Disconnect() {
        EXPECT_EQ(Out().Disconnect(), S_OK);
        // Both sides are disconnected so that the next case can connect again.
        EXPECT_EQ(In()->Disconnect(), S_OK);
    }
};

TEST_F(Negotiation, ProposedTypeIsUsedEvenWhenNeitherPinOffersIt) {
    const CMediaType rgb24 = RgbType(MEDIASUBTYPE_RGB24);
    m_out->m_pin.m_offered = {RgbType(MEDIASUBTYPE_RGB32)};
    m_in->m_offered = {RgbType(MEDIASUBTYPE_RGB32)};

    // Neither pin offers RGB24, yet a full proposal is tried as given and becomes the connection
    // type on both pins.
    ASSERT_EQ(Out().Connect(In(), &rgb24), S_OK);
    EXPECT_TRUE(Connected() == rgb24);
    AM_MEDIA_TYPE mt;
    ASSERT_EQ(In()->ConnectionMediaType(&mt), S_OK);
    EXPECT_TRUE(IsEqualGUID(mt.subtype, MEDIASUBTYPE_RGB24));
    FreeMediaType(mt);
    Disconnect();
}

TEST_F(Negotiation, WithoutProposalTheReceivingPinsTypesComeFirstThenTheConnectorsOwn) {
    const CMediaType rgb32 = RgbType(MEDIASUBTYPE_RGB32), rgb24 = RgbType(MEDIASUBTYPE_RGB24),
                     rgb8 = RgbType(MEDIASUBTYPE_RGB8);
    struct Case {
        const char* name;
        std::vector<CMediaType> outOffers, inOffers, inAccepts;
        bool tryMineFirst;
        const CMediaType* expected;
    } cases[] = {
        {"receiver's first acceptable type", {rgb32, rgb24}, {rgb24, rgb32}, {}, false, &rgb24},
        {"receiver's types skipped when refused", {rgb32}, {rgb8, rgb24}, {rgb24}, false, &rgb24},
        {"connector's own types after the receiver's", {rgb32, rgb24}, {rgb8}, {rgb24, rgb32}, false, &rgb32},
        {"connector first when it prefers its own", {rgb32}, {rgb24}, {}, true, &rgb32},
    };
    // In case 2 the receiver offers RGB8 then RGB24 and accepts only RGB24, giving RGB24. In case
    // 3 its only offer, RGB8, is refused, so the connector's RGB32 is tried next and taken.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        m_out->m_pin.m_offered = c.outOffers;
        m_out->m_pin.m_accepted = {};
        // Only the last case sets this, so the earlier cases try the receiver's types first.
        if (c.tryMineFirst) m_out->m_pin.TryMyTypesFirst();
        m_in->m_offered = c.inOffers;
        // An empty list, as in cases 1 and 4, takes the first type tried.
        m_in->m_accepted = c.inAccepts;
        ASSERT_EQ(Out().Connect(In(), nullptr), S_OK);
        EXPECT_TRUE(Connected() == *c.expected);
        Disconnect();
    }
}

TEST_F(Negotiation, PartialProposalLimitsTheTypesTried) {
    CMediaType partial;
    partial.SetType(&MEDIATYPE_Video);
    partial.SetSubtype(&MEDIASUBTYPE_RGB24);
    m_in->m_offered = {RgbType(MEDIASUBTYPE_RGB32), RgbType(MEDIASUBTYPE_RGB24)};

    // The proposal has no format, so it matches the receiver's RGB24 offer but not its RGB32 one.
    // The full offered type, format included, becomes the connection type.
    ASSERT_EQ(Out().Connect(In(), &partial), S_OK);
    EXPECT_TRUE(Connected() == RgbType(MEDIASUBTYPE_RGB24));
    Disconnect();
}

TEST_F(Negotiation, RefusalLeavesBothPinsUnconnected) {
    const CMediaType rgb32 = RgbType(MEDIASUBTYPE_RGB32), rgb24 = RgbType(MEDIASUBTYPE_RGB24);
    m_in->m_accepted = {rgb24};
    m_in->m_offered = {rgb32};
    m_out->m_pin.m_offered = {rgb32};

    // A full proposal that the receiver refuses fails with VFW_E_TYPE_NOT_ACCEPTED. Without a
    // proposal, the only offer on either side, RGB32, is refused, giving
    // VFW_E_NO_ACCEPTABLE_TYPES.
    EXPECT_EQ(Out().Connect(In(), &rgb32), VFW_E_TYPE_NOT_ACCEPTED);
    ExpectUnconnected();
    EXPECT_EQ(Out().Connect(In(), nullptr), VFW_E_NO_ACCEPTABLE_TYPES);
    ExpectUnconnected();
    // An output pin cannot take an output pin.
    HeldFilter<CTestOutputFilter> other;
    // The other filter's pin is an output too. Its holder is released at the end of the test body,
    // before TearDown.
    EXPECT_EQ(Out().Connect(&other->m_pin, nullptr), VFW_E_INVALID_DIRECTION);
    ExpectUnconnected();
}

TEST_F(Negotiation, RefusedTypeNeverChangesAConnectedPin) {
    const CMediaType rgb32 = RgbType(MEDIASUBTYPE_RGB32), rgb24 = RgbType(MEDIASUBTYPE_RGB24);
    m_in->m_accepted = {rgb32};
    ASSERT_EQ(Out().Connect(In(), &rgb32), S_OK);

    // The sink accepts only RGB32. A connected pin refuses a second connection from either
    // direction, and the type stays RGB32.
    EXPECT_EQ(In()->QueryAccept(&rgb24), S_FALSE);
    EXPECT_EQ(Out().Connect(In(), &rgb24), VFW_E_ALREADY_CONNECTED);
    EXPECT_EQ(In()->ReceiveConnection(&Out(), &rgb24), VFW_E_ALREADY_CONNECTED);
    EXPECT_TRUE(Connected() == rgb32);
    Disconnect();
}

TEST_F(Negotiation, NullPointersAnswerEPointer) {
    EXPECT_EQ(Out().Connect(nullptr, nullptr), E_POINTER);
    EXPECT_EQ(In()->ReceiveConnection(nullptr, nullptr), E_POINTER);
    EXPECT_EQ(Out().ConnectedTo(nullptr), E_POINTER);
    EXPECT_EQ(Out().ConnectionMediaType(nullptr), E_POINTER);
    EXPECT_EQ(Out().QueryPinInfo(nullptr), E_POINTER);
    EXPECT_EQ(Out().EnumMediaTypes(nullptr), E_POINTER);
    EXPECT_EQ(m_in->EnumPins(nullptr), E_POINTER);
    EXPECT_EQ(m_in->FindPin(TEXT("In"), nullptr), E_POINTER);
}

TEST_F(Negotiation, MediaTypeEnumeratorHandsOutTaskMemoryCopies) {
    m_out->m_pin.m_offered = {RgbType(MEDIASUBTYPE_RGB32), RgbType(MEDIASUBTYPE_RGB24)};
    Held<IEnumMediaTypes> pEnum;
    ASSERT_EQ(Out().EnumMediaTypes(&pEnum), S_OK);
    AM_MEDIA_TYPE* types[3] = {};
    ULONG fetched = 0;
    // Asking for 3 of 2 types answers S_FALSE with fetched set to 2. Each type is a task-memory
    // copy, format block included, that the caller frees.
    EXPECT_EQ(pEnum->Next(3, types, &fetched), S_FALSE);
    ASSERT_EQ(fetched, 2u);
    EXPECT_TRUE(IsEqualGUID(types[1]->subtype, MEDIASUBTYPE_RGB24));
    EXPECT_EQ(types[1]->cbFormat, sizeof(VIDEOINFOHEADER));
    DeleteMediaType(types[0]);
    DeleteMediaType(types[1]);
    EXPECT_EQ(pEnum->Reset(), S_OK);
    EXPECT_EQ(pEnum->Skip(1), S_OK);
    // After Skip(1) one type is left, so skipping 5 runs past the end and answers S_FALSE.
    EXPECT_EQ(pEnum->Skip(5), S_FALSE);
}

}  // namespace
