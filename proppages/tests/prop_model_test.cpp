// The property model over a recording adapter: what it caches, what it sends
// and when, and the factory over the capture filter's unknown.
#include "prop_model.h"

#include <gtest/gtest.h>

#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "fake_camera_interfaces.h"

namespace {

struct SetCall {
    LONG Value, Flags;
    // Needed to compare whole vectors of Sets in EXPECT_EQ.
    bool operator==(const SetCall& o) const { return Value == o.Value && Flags == o.Flags; }
};

// An adapter whose camera answers a fixed range and a value and flags that
// the test changes; it records Sets and counts every call.
class FakeAdapter : public DShowPropInterface {
public:
    // The camera lives outside the adapter so a test can still look at it after the model has
    // deleted the adapter.
    struct Camera {
        LONG Min = 0, Max = 100, Step = 1, Default = 50, Caps = 3;
        LONG Value = 20, Flags = 2;
        std::vector<SetCall> Sets;
        int Calls = 0;
        bool Deleted = false;
    };
    explicit FakeAdapter(Camera* camera) : m_camera(camera) {}
    // Marks deletion, which shows the model owns and frees its adapter.
    ~FakeAdapter() { m_camera->Deleted = true; }

    void GetRange(LONG* pMin, LONG* pMax, LONG* pStep, LONG* pDefault, LONG* pCaps) override
    {
        ++m_camera->Calls;
        *pMin = m_camera->Min, *pMax = m_camera->Max, *pStep = m_camera->Step;
        *pDefault = m_camera->Default, *pCaps = m_camera->Caps;
    }
    void Get(LONG* pValue, LONG* pFlags) override
    {
        ++m_camera->Calls;
        *pValue = m_camera->Value, *pFlags = m_camera->Flags;
    }
    void Set(LONG Value, LONG Flags) override
    {
        ++m_camera->Calls;
        m_camera->Sets.push_back({Value, Flags});
        // A Set also changes what the next Get answers, as a real camera would.
        m_camera->Value = Value, m_camera->Flags = Flags;
    }

private:
    Camera* m_camera;
};

std::unique_ptr<PropInterface> ModelOver(FakeAdapter::Camera& camera)
{
    // The model takes ownership of the new adapter.
    return std::unique_ptr<PropInterface>(PropInterfaceStandard::Create(new FakeAdapter(&camera)));
}

TEST(PropInterfaceStandard, RefusesANullAdapter)
{
    try {
        PropInterfaceStandard::Create(NULL);
        // Reached only if Create returned instead of throwing.
        FAIL();
    } catch (const EPropertyPage& e) {
        EXPECT_EQ(u"Invalid pointer.", std::u16string((const char16_t*)e.GetText()));
    }
}

TEST(PropInterfaceStandard, ReadsRangeOnceAndOwnsItsAdapter)
{
    FakeAdapter::Camera camera;
    camera.Min = -4, camera.Max = 60, camera.Step = 2, camera.Default = 8, camera.Caps = 2;
    {
        auto model = ModelOver(camera);
        // Construction reads the range, then the current value and flags; changing the camera
        // afterwards shows the range getters answer from the cache without calling.
        EXPECT_EQ(2, camera.Calls);  // GetRange, then Get
        camera.Min = camera.Max = camera.Step = camera.Default = 99;
        EXPECT_EQ(-4, model->GetMinimum());
        EXPECT_EQ(60, model->GetMaximum());
        EXPECT_EQ(2, model->GetStep());
        EXPECT_EQ(8, model->GetDefault());
        EXPECT_EQ(2, camera.Calls);
        EXPECT_FALSE(camera.Deleted);
    }
    EXPECT_TRUE(camera.Deleted);
}

TEST(PropInterfaceStandard, CapabilitiesTellWhatIsSupported)
{
    struct {
        LONG Caps;
        bool Auto, Manual, Supported;
    } cases[] = {{0, false, false, false}, {1, true, false, true}, {2, false, true, true}, {3, true, true, true}};
    for (auto& c : cases) {
        FakeAdapter::Camera camera;
        camera.Caps = c.Caps;
        auto model = ModelOver(camera);
        EXPECT_EQ(c.Auto, model->IsAutoSupported()) << c.Caps;
        EXPECT_EQ(c.Manual, model->IsManualSupported()) << c.Caps;
        EXPECT_EQ(c.Supported, model->IsSupported()) << c.Caps;
    }
}

TEST(PropInterfaceStandard, ValueAndModeTravelTogether)
{
    FakeAdapter::Camera camera;
    camera.Value = 20, camera.Flags = 1;
    auto model = ModelOver(camera);
    // Flags 1 is automatic, so SetValue sends {70, 1}; SetMode then sends {70, 2}.
    model->SetValue(70);  // keeps the automatic flags
    model->SetMode(PropertyModeManual);  // keeps the value just sent
    camera.Value = 33;
    // GetValue asks the camera again and caches the answer, so switching to automatic sends 33 and
    // not 70.
    EXPECT_EQ(33, model->GetValue());
    model->SetMode(PropertyModeAuto);
    EXPECT_EQ((std::vector<SetCall>{{70, 1}, {70, 2}, {33, 1}}), camera.Sets);
}

TEST(PropInterfaceStandard, GetModeAsksTheCameraAndHonoursTheCapabilities)
{
    struct {
        LONG Caps, Flags;
        PropertyMode Mode;
    } cases[] = {{3, 1, PropertyModeAuto},   {3, 3, PropertyModeAuto}, {3, 2, PropertyModeManual},
                 {2, 2, PropertyModeManual}, {2, 3, PropertyModeManual}, {2, 1, PropertyModeNone},
                 {1, 2, PropertyModeNone},   {0, 3, PropertyModeNone}};
    for (auto& c : cases) {
        FakeAdapter::Camera camera;
        camera.Caps = c.Caps;
        auto model = ModelOver(camera);
        camera.Flags = c.Flags;
        camera.Value = 77;
        EXPECT_EQ(c.Mode, model->GetMode()) << "caps " << c.Caps << " flags " << c.Flags;
        model->SetValue(1);
        // The flags read by GetMode are sent with the next SetValue, so that read refreshed the
        // cache.
        EXPECT_EQ(c.Flags, camera.Sets.back().Flags);  // the flags read were cached
    }
}

// SetMode: the sends that a sequence of modes makes from a cached state.
struct SetModeCase {
    const char* Name;
    LONG Caps, Flags;
    bool Force;
    std::vector<LONG> Modes;
    std::vector<SetCall> Sent;
};
// Lets gtest print each case by its name.
void PrintTo(const SetModeCase& c, std::ostream* os) { *os << c.Name; }
// The numbers are PropertyMode values: as the rows show, 1 asks for manual flags 2, 2 for
// automatic flags 1, 3 (lock) for manual flags 2, and any other value for flags 0. A mode the caps
// lack sends 0, and a send happens only when flags change or force is on; with caps 1 and flags 1,
// modes {1, 2} send {20, 0} then {20, 1}, 20 being the fake's value.
const SetModeCase SetModeCases[] = {
    {"AutoOnlyToManualSendsNone", 1, 1, false, {1, 2}, {{20, 0}, {20, 1}}},
    {"ManualOnlyToAutoSendsNoneOnce", 2, 2, false, {2, 2}, {{20, 0}}},
    {"ManualOnlyToAutoWithForceSendsTwice", 2, 2, true, {2, 2}, {{20, 0}, {20, 0}}},
    {"LockedSendsManual", 3, 1, false, {3}, {{20, 2}}},
    {"UnknownModeSendsNone", 3, 2, false, {7, 7}, {{20, 0}}},
    {"UnknownModeFromNoneSendsNothing", 3, 0, false, {7}, {}},
    {"UnchangedSendsNothing", 3, 2, false, {1, 3}, {}},
    {"ForceResendsUnchangedFlags", 3, 2, true, {1, 1}, {{20, 2}, {20, 2}}},
    {"NoCapabilitiesSendNone", 0, 2, false, {1, 2}, {{20, 0}}},
};

class SetMode : public testing::TestWithParam<SetModeCase> {};

TEST_P(SetMode, SendsTheCapableFlagsWithTheCachedValue)
{
    FakeAdapter::Camera camera;
    camera.Caps = GetParam().Caps;
    // Caps and flags are set before the model exists, since it reads and caches them on
    // construction.
    camera.Flags = GetParam().Flags;
    auto model = ModelOver(camera);
    // Force is set before any mode so every SetMode call sends even with unchanged flags.
    if (GetParam().Force) model->SetForce(true);
    for (LONG mode : GetParam().Modes) model->SetMode((PropertyMode)mode);
    EXPECT_EQ(GetParam().Sent, camera.Sets);
}

INSTANTIATE_TEST_SUITE_P(Cases, SetMode, testing::ValuesIn(SetModeCases),
                         [](const testing::TestParamInfo<SetModeCase>& info) {
                             // Each instance is named after its case.
                             return std::string(info.param.Name);
                         });

TEST(PropInterfaceStandard, AFlipModelOverTheVideoControlIsInert)
{
    FakeVideoControl videoControl;
    {
        std::unique_ptr<PropInterface> model(
            PropInterfaceStandard::Create(PropIFVideoControl::Create(&videoControl, 1)));
        EXPECT_EQ(0, model->GetMinimum());
        EXPECT_EQ(0, model->GetMaximum());
        EXPECT_EQ(0, model->GetStep());
        EXPECT_EQ(0, model->GetDefault());
        EXPECT_FALSE(model->IsSupported());
        EXPECT_EQ(0, model->GetValue());
        EXPECT_EQ(PropertyModeNone, model->GetMode());
        model->SetForce(true);
        model->SetMode(PropertyModeManual);
        model->SetValue(1);
    }
    EXPECT_EQ(0, videoControl.Calls);
    EXPECT_EQ(1, videoControl.Refs);
}

TEST(PropInterfaceFactory, BuildsModelsOverTheFiltersInterfaces)
{
    try {
        // The model factory refuses a NULL filter with the same message as the adapter factory.
        PropInterfaceFactory::Create(NULL);
        FAIL();
    } catch (const EPropertyPage& e) {
        EXPECT_EQ(u"Invalid interface pointer.", std::u16string((const char16_t*)e.GetText()));
    }

    FakeFilterUnknown filter;
    FakeCameraControl cameraControl;
    cameraControl.Value = 42, cameraControl.Flags = 2;
    filter.CameraControl = &cameraControl;
    {
        std::unique_ptr<PropInterfaceFactory> factory(PropInterfaceFactory::Create(&filter));
        try {
            factory->Create(InterfaceVideoProcAmp, 0);
            FAIL();
        } catch (const EPropertyPage& e) {
            EXPECT_EQ(u"No IAMVideoProcAmp interface.", std::u16string((const char16_t*)e.GetText()));
        }
        // The model reads the value through the adapter at construction, passing property id 4,
        // and holds one reference on the camera-control interface until it is deleted.
        std::unique_ptr<PropInterface> model(factory->Create(InterfaceCameraControl, 4));
        EXPECT_EQ(42, model->GetValue());
        EXPECT_EQ(4, cameraControl.Calls.back().Property);
        EXPECT_EQ(2, cameraControl.Refs);
    }
    EXPECT_EQ(1, cameraControl.Refs);
    EXPECT_EQ(1, filter.Refs);
}

}  // namespace
