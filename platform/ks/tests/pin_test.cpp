// Objects and their lifetimes: bags, KsEdit, filter and pin creation,
// intersection, format changes and the state machine.
#include "ks_fixture.h"

namespace kstest {
namespace {

using KsObjectTest = KsFixture;
using KsPinTest = KsFixture;

TEST_F(KsObjectTest, BagItemsGoWithTheirObjectAlsoWhenCreateFailed) {
    // Open filter: its context and two descriptor copies are in its bag.
    SvPoolCheckpoint before;
    HANDLE second = nullptr;
    ASSERT_EQ(KsOpenFilter(m_device->Pdo(), nullptr, &second), STATUS_SUCCESS);
    // The new filter holds two kTagEdit blocks, its descriptor copies, and one kTagContext block,
    // its context.
    EXPECT_EQ(before.LiveBlocksSince(kTagEdit), 2u);
    EXPECT_EQ(before.LiveBlocksSince(kTagContext), 1u);
    int freesBefore = TestKnobs().bagFrees;
    EXPECT_EQ(KsCloseObject(second), STATUS_SUCCESS);
    // Closing frees the bag exactly once and leaves no block.
    EXPECT_EQ(TestKnobs().bagFrees, freesBefore + 1);
    EXPECT_EQ(before.LiveBlocksSince(), 0u) << before.LeakReport();

    // A Create that fails after filling the bag leaves nothing behind.
    TestKnobs().filterCreateStatus = STATUS_UNSUCCESSFUL;
    EXPECT_EQ(KsOpenFilter(m_device->Pdo(), nullptr, &second), STATUS_UNSUCCESSFUL);
    EXPECT_EQ(second, nullptr);
    EXPECT_EQ(before.LiveBlocksSince(), 0u) << before.LeakReport();

    // The same holds for a pin whose Create fails.
    TestKnobs().pinCreateStatus = STATUS_UNSUCCESSFUL;
    EXPECT_EQ(CreatePin(), STATUS_UNSUCCESSFUL);
    EXPECT_EQ(before.LiveBlocksSince(), 0u) << before.LeakReport();
}

TEST_F(KsObjectTest, KsEditCopiesOnceAndReportsFailure) {
    KSOBJECT_BAG bag = nullptr;
    ASSERT_EQ(CreatePin(), STATUS_SUCCESS);
    PKSPIN pin = TestKnobs().lastPin;
    bag = pin->Bag;
    const KSPIN_DESCRIPTOR_EX* copy = pin->Descriptor;
    // Already a private copy of that size: kept as it is.
    EXPECT_EQ(KsEdit(pin, &pin->Descriptor, kTagEdit), STATUS_SUCCESS);
    EXPECT_EQ(pin->Descriptor, copy);
    // Growing it makes a new copy that keeps the old bytes and zeroes the rest.
    const KSPIN_DESCRIPTOR_EX* before = pin->Descriptor;
    // Grows the copy to eight bytes past the descriptor while keeping the old descriptor's bytes.
    ASSERT_EQ(KsEditSized(pin, &pin->Descriptor, sizeof(KSPIN_DESCRIPTOR_EX) + 8, sizeof(KSPIN_DESCRIPTOR_EX), kTagEdit),
              STATUS_SUCCESS);
    EXPECT_NE(pin->Descriptor, before);
    EXPECT_EQ(pin->Descriptor->InstancesPossible, 1u);
    // The eight added bytes follow the old descriptor and must read zero.
    EXPECT_EQ(reinterpret_cast<const ULONGLONG*>(pin->Descriptor + 1)[0], 0u);

    PVOID original = const_cast<KSALLOCATOR_FRAMING_EX*>(pin->Descriptor->AllocatorFraming);
    PVOID pointer = original;
    {
        // Every kTagEdit allocation fails in this scope, so _KsEdit fails and leaves pointer on
        // the original.
        SvPoolFailureScope fail({kTagEdit, 0, SV_POOL_FAIL_ALWAYS});
        EXPECT_EQ(_KsEdit(bag, &pointer, 256, 112, kTagEdit), STATUS_INSUFFICIENT_RESOURCES);
    }
    EXPECT_EQ(pointer, original);
}

TEST_F(KsObjectTest, FilterCreateFailsWhenItsCopiesCannotBeMade) {
    SvPoolCheckpoint before;
    HANDLE filter = nullptr;
    {
        SvPoolFailureScope fail({kTagEdit, 1, 1});  // the pin descriptor copy
        EXPECT_EQ(KsOpenFilter(m_device->Pdo(), nullptr, &filter), STATUS_INSUFFICIENT_RESOURCES);
    }
    // The filter copy made before the failed one must be freed too.
    EXPECT_EQ(before.LiveBlocksSince(), 0u) << before.LeakReport();
}

TEST_F(KsObjectTest, RemovingTheDeviceClosesWhatClientsLeftOpen) {
    ASSERT_EQ(CreatePin(), STATUS_SUCCESS);
    // Removing the device with a paused pin open closes it; the handle then reports not connected
    // but can still be closed.
    ASSERT_EQ(KsSetPinState(m_pin, KSSTATE_PAUSE), STATUS_SUCCESS);
    m_device->Remove();
    KSSTATE state;
    EXPECT_EQ(KsGetPinState(m_pin, &state), STATUS_DEVICE_NOT_CONNECTED);
    EXPECT_EQ(KsCloseObject(m_pin), STATUS_SUCCESS);
    m_pin = nullptr;
    EXPECT_EQ(KsCloseObject(m_filter), STATUS_SUCCESS);
    m_filter = nullptr;
}

TEST_F(KsPinTest, IntersectionAnswersSizeQueriesAndMatchesByTypes) {
    KS_DATARANGE_VIDEO caller = TestRange(1);
    const KSDATARANGE* ranges[] = {&caller.DataRange};
    ULONG size = 0;
    // A size query with no buffer gives STATUS_BUFFER_OVERFLOW and the size needed.
    EXPECT_EQ(KsIntersectDataRanges(m_filter, 0, ranges, 1, nullptr, 0, &size), STATUS_BUFFER_OVERFLOW);
    EXPECT_EQ(size, sizeof(KS_DATAFORMAT_VIDEOINFOHEADER));
    UCHAR small[100];
    // A 100-byte buffer is too small for the video format.
    EXPECT_EQ(KsIntersectDataRanges(m_filter, 0, ranges, 1, small, sizeof(small), &size), STATUS_BUFFER_TOO_SMALL);
    KS_DATAFORMAT_VIDEOINFOHEADER format{};
    ASSERT_EQ(KsIntersectDataRanges(m_filter, 0, ranges, 1, &format, sizeof(format), &size), STATUS_SUCCESS);
    EXPECT_EQ(size, sizeof(format));
    // TestRange(1) is the 320-wide range, so the answer has width 320.
    EXPECT_EQ(format.VideoInfoHeader.bmiHeader.biWidth, 320);
    EXPECT_TRUE(IsEqualGUID(format.DataFormat.SubFormat, SUBTYPE_Test));

    // The handler only sees ranges of matching types: an other subtype never
    // reaches it, a wildcard subtype reaches both ranges.
    TestKnobs().intersectCalls = 0;
    caller.DataRange.SubFormat = SUBTYPE_Other;
    EXPECT_EQ(KsIntersectDataRanges(m_filter, 0, ranges, 1, &format, sizeof(format), &size), STATUS_NO_MATCH);
    EXPECT_EQ(TestKnobs().intersectCalls, 0);
    caller.DataRange.SubFormat = KSDATAFORMAT_SUBTYPE_WILDCARD;
    EXPECT_EQ(KsIntersectDataRanges(m_filter, 0, ranges, 1, &format, sizeof(format), &size), STATUS_SUCCESS);
    // A wildcard subtype matches both ranges, so the handler runs twice.
    EXPECT_EQ(TestKnobs().intersectCalls, 2);

    // A caller's range that claims more bytes than it sent is refused.
    KSP_PIN request{};
    request.Property.Set = KSPROPSETID_Pin;
    request.Property.Id = KSPROPERTY_PIN_DATAINTERSECTION;
    request.Property.Flags = KSPROPERTY_TYPE_GET;
    struct {
        KSP_PIN pin;
        KSMULTIPLE_ITEM items;
        KSDATARANGE range;
    } lying{request, {sizeof(KSMULTIPLE_ITEM) + sizeof(KSDATARANGE), 1}, caller.DataRange};
    EXPECT_EQ(KsPropertyRequest(m_filter, &lying, sizeof(lying), &format, sizeof(format), &size),
              STATUS_INVALID_PARAMETER);
}

TEST_F(KsPinTest, CreationOffersTheFormatToMatchingRangesAndEnforcesInstances) {
    // The knob makes the handler for the first range refuse the format.
    TestKnobs().firstRangeAnswer = STATUS_NO_MATCH;
    ASSERT_EQ(CreatePin(640, 480), STATUS_NO_MATCH);  // the only range that fits refused it
    TestKnobs().Reset();
    ASSERT_EQ(CreatePin(320, 240), STATUS_SUCCESS);
    {
        std::lock_guard<std::mutex> guard(TestKnobs().lock);
        auto& calls = TestKnobs().setFormatCalls;
        ASSERT_EQ(calls.size(), 2u);  // the 640x480 range said no match, the 320x240 range took it
        // At creation there is no earlier format to pass.
        EXPECT_FALSE(calls[0].first);
        EXPECT_EQ(calls[1].second, &TestRange(1).DataRange);
    }
    PKSPIN pin = TestKnobs().lastPin;
    EXPECT_EQ(pin->ConnectionFormat->FormatSize, sizeof(KS_DATAFORMAT_VIDEOINFOHEADER));
    EXPECT_EQ(KsPinGetParentFilter(pin)->Descriptor->PinDescriptorsCount, 1u);
    EXPECT_EQ(KsPinGetDevice(pin), KsFilterGetDevice(KsPinGetParentFilter(pin)));

    HANDLE second = nullptr;
    // Only one pin instance is possible, so a second pin on the filter is busy.
    EXPECT_EQ(CreatePin(320, 240, &second), STATUS_DEVICE_BUSY);

    // The framing the client reads is the pin's private copy.
    KSALLOCATOR_FRAMING_EX framing{};
    ASSERT_EQ(KsGetPinFraming(m_pin, &framing), STATUS_SUCCESS);
    EXPECT_EQ(framing.FramingItem[0].Frames, 3u);
    // The maximum frame size follows the format: 320 times 240 plus 1024 is 77824.
    EXPECT_EQ(framing.FramingItem[0].FramingRange.Range.MaxFrameSize, 320u * 240 + 1024);
}

TEST_F(KsPinTest, FormatChangePassesTheOldFormatAndKeepsItOnRefusal) {
    ASSERT_EQ(CreatePin(640, 480), STATUS_SUCCESS);
    KS_DATAFORMAT_VIDEOINFOHEADER next = TestFormat(320, 240);
    EXPECT_EQ(KsSetPinDataFormat(m_pin, &next.DataFormat), STATUS_SUCCESS);
    PKSPIN pin = TestKnobs().lastPin;
    EXPECT_EQ(reinterpret_cast<PKS_DATAFORMAT_VIDEOINFOHEADER>(pin->ConnectionFormat)->VideoInfoHeader.bmiHeader.biWidth, 320);
    {
        std::lock_guard<std::mutex> guard(TestKnobs().lock);
        // On a change the old format is passed along.
        EXPECT_TRUE(TestKnobs().setFormatCalls.back().first);
    }
    ASSERT_EQ(KsSetPinState(m_pin, KSSTATE_ACQUIRE), STATUS_SUCCESS);
    next = TestFormat(640, 480);
    // In ACQUIRE the change is refused and the 320-wide format stays.
    EXPECT_EQ(KsSetPinDataFormat(m_pin, &next.DataFormat), STATUS_INVALID_DEVICE_STATE);
    EXPECT_EQ(reinterpret_cast<PKS_DATAFORMAT_VIDEOINFOHEADER>(pin->ConnectionFormat)->VideoInfoHeader.bmiHeader.biWidth, 320);
}

TEST_F(KsPinTest, StatesStepOneTransitionAtATimeAndAFailedStepKeepsTheOldState) {
    ASSERT_EQ(CreatePin(), STATUS_SUCCESS);
    // From STOP to RUN the pin steps through ACQUIRE and PAUSE, and back to STOP through them in
    // reverse, six transitions in all.
    ASSERT_EQ(KsSetPinState(m_pin, KSSTATE_RUN), STATUS_SUCCESS);
    ASSERT_EQ(KsSetPinState(m_pin, KSSTATE_STOP), STATUS_SUCCESS);
    std::vector<std::pair<KSSTATE, KSSTATE>> seen;
    {
        std::lock_guard<std::mutex> guard(TestKnobs().lock);
        for (auto& t : TestKnobs().transitions) seen.emplace_back(t.to, t.from);
        TestKnobs().transitions.clear();
    }
    std::vector<std::pair<KSSTATE, KSSTATE>> expected = {
        {KSSTATE_ACQUIRE, KSSTATE_STOP}, {KSSTATE_PAUSE, KSSTATE_ACQUIRE}, {KSSTATE_RUN, KSSTATE_PAUSE},
        {KSSTATE_PAUSE, KSSTATE_RUN},    {KSSTATE_ACQUIRE, KSSTATE_PAUSE}, {KSSTATE_STOP, KSSTATE_ACQUIRE}};
    EXPECT_EQ(seen, expected);

    TestKnobs().failTransitionTo = KSSTATE_RUN;
    // The PAUSE to RUN step fails, so the pin stays in PAUSE, the last step that worked.
    EXPECT_EQ(KsSetPinState(m_pin, KSSTATE_RUN), STATUS_UNSUCCESSFUL);
    KSSTATE state;
    ASSERT_EQ(KsGetPinState(m_pin, &state), STATUS_SUCCESS);
    EXPECT_EQ(state, KSSTATE_PAUSE);
    TestKnobs().failTransitionTo = -1;
    EXPECT_EQ(KsSetPinState(m_pin, KSSTATE_STOP), STATUS_SUCCESS);
    TestKnobs().failTransitionTo = KSSTATE_ACQUIRE;
    // The very first step fails, so the pin stays in STOP.
    EXPECT_EQ(KsSetPinState(m_pin, KSSTATE_PAUSE), STATUS_UNSUCCESSFUL);
    ASSERT_EQ(KsGetPinState(m_pin, &state), STATUS_SUCCESS);
    EXPECT_EQ(state, KSSTATE_STOP);
    ULONG bad = 7;
    KSPROPERTY p{};
    p.Set = KSPROPSETID_Connection;
    p.Id = KSPROPERTY_CONNECTION_STATE;
    p.Flags = KSPROPERTY_TYPE_SET;
    // 7 lies past KSSTATE_RUN, the highest state, so setting it is refused.
    EXPECT_EQ(KsPropertyRequest(m_pin, &p, sizeof(p), &bad, sizeof(bad), nullptr), STATUS_INVALID_PARAMETER);
}

// Clock callback that returns the LONGLONG the test owns.
LONGLONG FixedTime(PVOID context) { return *static_cast<LONGLONG*>(context); }

TEST_F(KsPinTest, ReferenceClockIsTheClientsMasterClock) {
    ASSERT_EQ(CreatePin(), STATUS_SUCCESS);
    PKSPIN pin = TestKnobs().lastPin;
    IKsReferenceClock* clock = nullptr;
    // With no master clock set there is no reference clock, and the out pointer stays null.
    EXPECT_EQ(KsPinGetReferenceClockInterface(pin, &clock), STATUS_UNSUCCESSFUL);
    EXPECT_EQ(clock, nullptr);

    LONGLONG now = 123456789;
    HANDLE master = nullptr;
    ASSERT_EQ(KsCreateMasterClock(FixedTime, &now, &master), STATUS_SUCCESS);
    ASSERT_EQ(KsSetPinMasterClock(m_pin, master), STATUS_SUCCESS);
    EXPECT_EQ(KsCloseObject(master), STATUS_SUCCESS);  // the pin keeps its own reference
    ASSERT_EQ(KsPinGetReferenceClockInterface(pin, &clock), STATUS_SUCCESS);
    EXPECT_EQ(clock->GetTime(), 123456789);
    clock->Release();

    HANDLE garbage = reinterpret_cast<HANDLE>(&now);
    // A pointer that is not a clock handle is refused; nullptr clears the clock, after which there
    // is no reference clock.
    EXPECT_EQ(KsSetPinMasterClock(m_pin, garbage), STATUS_INVALID_HANDLE);
    EXPECT_EQ(KsSetPinMasterClock(m_pin, nullptr), STATUS_SUCCESS);
    EXPECT_EQ(KsPinGetReferenceClockInterface(pin, &clock), STATUS_UNSUCCESSFUL);
}

}  // namespace
}  // namespace kstest
