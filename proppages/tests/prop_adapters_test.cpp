// The camera-interface adapters and their factory over stand-in interfaces.
#include "prop_adapters.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "fake_camera_interfaces.h"

namespace {

// Put into outputs before a call; finding it afterwards shows the adapter left that output alone.
const LONG Untouched = -7;

// GetText is read as UTF-16 text to compare with u"" literals.
std::u16string TextOf(const EPropertyPage& e)
{
    return std::u16string((const char16_t*)e.GetText());
}

// Runs f and returns the text of the EPropertyPage it throws ("" if none).
template <class F>
std::u16string Thrown(F f)
{
    try {
        f();
    } catch (const EPropertyPage& e) {
        return TextOf(e);
    }
    // An empty result means nothing was thrown, so a test expecting a message fails with a visible
    // difference.
    return u"";
}

// Each adapter's Create and the factory's Create refuse NULL with the same message.
TEST(AdapterCreation, ANullInterfaceOrUnknownIsRefused)
{
    const std::u16string text = u"Invalid interface pointer.";
    EXPECT_EQ(text, Thrown([] { PropIFVideoProcAmp::Create(NULL, 0); }));
    EXPECT_EQ(text, Thrown([] { PropIFCameraControl::Create(NULL, 0); }));
    EXPECT_EQ(text, Thrown([] { PropIFVideoControl::Create(NULL, 0); }));
    EXPECT_EQ(text, Thrown([] { PropIFExtCameraControl::Create(NULL, 0); }));
    EXPECT_EQ(text, Thrown([] { DShowPropInterfaceFactory::Create(NULL); }));
}

struct FactoryFixture : testing::Test {
    FakeVideoProcAmp procAmp;
    FakeCameraControl cameraControl;
    FakeVideoControl videoControl;
    FakeExtCameraControl extControl;
    FakeFilterUnknown filter;
    // The factory is built over the filter before any interface is offered, so it holds a filter
    // reference from the start and queries only when Create is called.
    std::unique_ptr<DShowPropInterfaceFactory> factory{DShowPropInterfaceFactory::Create(&filter)};

    void OfferAll()
    {
        filter.ProcAmp = &procAmp;
        filter.CameraControl = &cameraControl;
        filter.VideoControl = &videoControl;
        filter.ExtCameraControl = &extControl;
    }
};

TEST_F(FactoryFixture, TypesOutsideTheTableAreRefusedWithoutAQuery)
{
    OfferAll();
    // 4, -1 and the largest LONG lie outside the four types; all are refused before any
    // QueryInterface, as Queries staying 0 shows.
    for (LONG type : {4, -1, 0x7FFFFFFF}) {
        EXPECT_EQ(u"Invalid interface type.", Thrown([&] { factory->Create((InterfaceType)type, 0); }));
    }
    EXPECT_EQ(0, filter.Queries);
    EXPECT_EQ(2, filter.Refs);  // the test's and the factory's
}

TEST_F(FactoryFixture, AMissingInterfaceIsNamed)
{
    const char16_t* texts[] = {u"No IAMVideoProcAmp interface.", u"No IAMCameraControl interface.",
                               u"No IAMVideoControl interface.", u"No IExtCameraControl interface."};
    for (LONG type = 0; type < 4; ++type)
        EXPECT_EQ(texts[type], Thrown([&] { factory->Create((InterfaceType)type, 1); }));
    // Failed creations leave the filter's count where it was, so no reference leaks on the error
    // path.
    EXPECT_EQ(2, filter.Refs);
}

// S_OK with a null pointer gives nothing to adapt and nothing to release.
TEST_F(FactoryFixture, ASuccessfulQueryWithoutAPointerCountsAsMissing)
{
    // The fake answers every query with success and a null pointer; all four types still come back
    // missing, after exactly one query each.
    filter.NullAnswersSuccess = true;
    const char16_t* texts[] = {u"No IAMVideoProcAmp interface.", u"No IAMCameraControl interface.",
                               u"No IAMVideoControl interface.", u"No IExtCameraControl interface."};
    for (LONG type = 0; type < 4; ++type)
        EXPECT_EQ(texts[type], Thrown([&] { factory->Create((InterfaceType)type, 1); }));
    EXPECT_EQ(4, filter.Queries);
    EXPECT_EQ(2, filter.Refs);
}

TEST_F(FactoryFixture, OnlyTheFactoryAndTheAdapterKeepReferences)
{
    OfferAll();
    RefCount* interfaces[] = {&procAmp, &cameraControl, &videoControl, &extControl};
    // Each adapter holds one reference on its own interface while it lives (2 with the fake's own)
    // and returns it on delete, without adding one on the filter.
    for (LONG type = 0; type < 4; ++type) {
        SCOPED_TRACE(type);
        std::unique_ptr<DShowPropInterface> adapter(factory->Create((InterfaceType)type, 5));
        ASSERT_NE(nullptr, adapter);
        EXPECT_EQ(2, filter.Refs);
        EXPECT_EQ(2, interfaces[type]->Refs);
        adapter.reset();
        EXPECT_EQ(1, interfaces[type]->Refs);
    }
    factory.reset();
    // Deleting the factory gives back its filter reference, leaving only the test's.
    EXPECT_EQ(1, filter.Refs);
}

// The adapters that forward, each over its own interface.
template <class Fake, class Adapter>
struct Forwarding {
    using FakeType = Fake;
    using AdapterType = Adapter;
};
template <class T>
class ForwardingAdapter : public testing::Test {};
using ForwardingTypes = testing::Types<Forwarding<FakeVideoProcAmp, PropIFVideoProcAmp>,
                                       Forwarding<FakeCameraControl, PropIFCameraControl>,
                                       Forwarding<FakeExtCameraControl, PropIFExtCameraControl>>;
class ForwardingNames {
public:
    template <class T>
    static std::string GetName(int i)
    {
        // Names follow the order of ForwardingTypes, which gtest passes as the index.
        const char* names[] = {"VideoProcAmp", "CameraControl", "ExtCameraControl"};
        return names[i];
    }
};
TYPED_TEST_SUITE(ForwardingAdapter, ForwardingTypes, ForwardingNames);

TYPED_TEST(ForwardingAdapter, PassesItsPropertyIdAndTheValuesThrough)
{
    typename TypeParam::FakeType camera;
    camera.Min = -5, camera.Max = 90, camera.Step = 5, camera.Default = 15, camera.Caps = 3;
    camera.Value = 35, camera.Flags = 1;
    // The Set's error code is not thrown or reported; the adapter drops it.
    camera.SetResult = E_INVALIDARG;  // dropped
    {
        std::unique_ptr<DShowPropInterface> adapter(TypeParam::AdapterType::Create(&camera, 6));
        EXPECT_EQ(2, camera.Refs);
        LONG min, max, step, def, caps, value, flags;
        adapter->GetRange(&min, &max, &step, &def, &caps);
        EXPECT_EQ((std::vector<LONG>{-5, 90, 5, 15, 3}), (std::vector<LONG>{min, max, step, def, caps}));
        adapter->Get(&value, &flags);
        EXPECT_EQ(35, value);
        EXPECT_EQ(1, flags);
        adapter->Set(-2, 2);
    }
    EXPECT_EQ(1, camera.Refs);
    // GetRange, Get and Set are the three calls, in that order, each carrying property id 6 given
    // at creation.
    ASSERT_EQ(3u, camera.Calls.size());
    for (const CameraCall& c : camera.Calls) EXPECT_EQ(6, c.Property);
    EXPECT_EQ('S', camera.Calls[2].Op);
    EXPECT_EQ(-2, camera.Calls[2].Value);
    EXPECT_EQ(2, camera.Calls[2].Flags);
}

TEST(StandardAdapters, AFailureCodeZeroesTheOutputs)
{
    FakeVideoProcAmp procAmp;
    FakeCameraControl cameraControl;
    procAmp.RangeResult = procAmp.GetResult = (HRESULT)0x80070490;
    cameraControl.RangeResult = cameraControl.GetResult = (HRESULT)0x80070057;
    // The fakes write their range even on failure, so zeros in every output show the adapter
    // clears them itself when the result is a failure code.
    procAmp.WriteRangeOnFailure = cameraControl.WriteRangeOnFailure = true;
    std::unique_ptr<DShowPropInterface> adapters[] = {
        std::unique_ptr<DShowPropInterface>(PropIFVideoProcAmp::Create(&procAmp, 3)),
        std::unique_ptr<DShowPropInterface>(PropIFCameraControl::Create(&cameraControl, 4))};
    for (auto& adapter : adapters) {
        LONG min = Untouched, max = Untouched, step = Untouched, def = Untouched, caps = Untouched;
        adapter->GetRange(&min, &max, &step, &def, &caps);
        EXPECT_EQ((std::vector<LONG>{0, 0, 0, 0, 0}), (std::vector<LONG>{min, max, step, def, caps}));
        LONG value = Untouched, flags = Untouched;
        adapter->Get(&value, &flags);
        EXPECT_EQ(0, value);
        EXPECT_EQ(0, flags);
    }
}

TEST(ExtCameraControlAdapter, KeepsWhatAFailedRequestLeftInTheOutputs)
{
    FakeExtCameraControl ext;
    ext.RangeResult = ext.GetResult = S_FALSE;
    // With S_FALSE, Min, Max and Step come back as the fake left them while Default and Caps still
    // hold Untouched, so this adapter neither zeroes nor fills outputs.
    ext.WriteRangeOnFailure = true;
    ext.Min = 1, ext.Max = 2, ext.Step = 3;
    std::unique_ptr<DShowPropInterface> adapter(PropIFExtCameraControl::Create(&ext, 2));
    LONG min = Untouched, max = Untouched, step = Untouched, def = Untouched, caps = Untouched;
    adapter->GetRange(&min, &max, &step, &def, &caps);
    EXPECT_EQ((std::vector<LONG>{1, 2, 3, Untouched, Untouched}), (std::vector<LONG>{min, max, step, def, caps}));
    LONG value = Untouched, flags = Untouched;
    adapter->Get(&value, &flags);
    EXPECT_EQ(Untouched, value);
    EXPECT_EQ(Untouched, flags);
}

// The video-control adapter keeps a reference on its interface but its reads leave every output as
// passed and its Set calls nothing.
TEST(VideoControlAdapter, LeavesItsOutputsAsPassedAndCallsNothing)
{
    FakeVideoControl videoControl;
    {
        std::unique_ptr<DShowPropInterface> adapter(PropIFVideoControl::Create(&videoControl, 1));
        EXPECT_EQ(2, videoControl.Refs);
        LONG out[5] = {11, 12, 13, 14, 15};
        adapter->GetRange(&out[0], &out[1], &out[2], &out[3], &out[4]);
        EXPECT_EQ((std::vector<LONG>{11, 12, 13, 14, 15}), std::vector<LONG>(out, out + 5));
        adapter->Get(&out[0], &out[1]);
        EXPECT_EQ(11, out[0]);
        EXPECT_EQ(12, out[1]);
        adapter->Set(1, 2);
    }
    EXPECT_EQ(0, videoControl.Calls);
    EXPECT_EQ(1, videoControl.Refs);
}

}  // namespace
