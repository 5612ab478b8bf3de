// The plug-in inside the camera's capture filter: the real driver over a
// simulated camera, the Kernel Streaming proxy building the filter and
// aggregating the installed extension objects, and the adapters and models
// over that filter as the page layer uses them. Every test ends with the
// filter's final release, after which CoFreeUnusedLibraries unloads every
// module and nothing is left in task memory, strings or the kernel pool.
#include <windows.h>
#include <dshow.h>
#include <ksproxy.h>

#include <capture_app.h>
#include <platform/com/testing.h>
#include <platform/dshow/runtime.h>
#include <platform/kernel.h>
#include <rig/plugged_camera.h>
#include <platform/ksproxy/registration.h>
#include <platform/path.h>
#include <platform/text.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "ext_interfaces.h"
#include "fake_ks_filter.h"
#include "items_camera.h"
#include "prop_model.h"
#include "prp_install.h"

namespace {

const char* const CameraName = "13200080";  // extended colour: every camera-control property
// Poison put in outputs before a call: an output still at -7 afterwards is one the call did not
// write.
const LONG Untouched = -7;


// Converts the exception's wide text for comparison with u"" literals; WCHAR and char16_t are both
// 16-bit on Windows, so the cast only retypes the pointer.
std::u16string TextOf(const EPropertyPage& e)
{
    return std::u16string((const char16_t*)e.GetText());
}

// Builds the capture filter over the simulated camera named above; each test gets that filter as
// m_filter from CameraFilter.
class PluginOnCamera : public CameraFilter {
protected:
    PluginOnCamera() : CameraFilter(CameraName) {}
};

// Checks COM identity for the aggregated extension objects: every extension interface reached from
// the filter must give back the filter's own IUnknown and IBaseFilter, so callers can move between
// them freely.
TEST_F(PluginOnCamera, ExtensionInterfacesAnswerThroughTheFilterAndForwardTheirIUnknown)
{
    Held<IUnknown> filterIdentity;
    ASSERT_EQ(S_OK, m_filter->QueryInterface(IID_IUnknown, (void**)&filterIdentity));
    for (const GUID* iid : {&IID_IExtCameraControl, &IID_IExtCameraIO, &IID_IExtCameraInfo, &IID_IExtPhisicalIO}) {
        Held<IUnknown> ext;
        ASSERT_EQ(S_OK, m_filter->QueryInterface(*iid, (void**)&ext)) << iid->Data1;
        Held<IUnknown> identity;
        ASSERT_EQ(S_OK, ext->QueryInterface(IID_IUnknown, (void**)&identity));
        // Equal IUnknown pointers are COM's test for "the same object".
        EXPECT_EQ(filterIdentity.p, identity.p);
        Held<IBaseFilter> back;
        ASSERT_EQ(S_OK, ext->QueryInterface(IID_IBaseFilter, (void**)&back));
        EXPECT_EQ(m_filter, back.p);
        // References taken on the extension interface are the filter's.
        const ULONG viaExtension = ext->AddRef();
        // The extension and the filter share one reference count. If AddRef on the extension
        // returned 4, AddRef on the filter returns 5, its Release 4, and the extension's Release
        // 3, which leaves the count where the loop found it.
        EXPECT_EQ(viaExtension + 1, m_filter->AddRef());
        EXPECT_EQ(viaExtension, m_filter->Release());
        EXPECT_EQ(viaExtension - 1, ext->Release());
    }
}

// Compares each of the five extended camera-control properties with the range, default and
// capability flags the simulated camera reports, then round-trips a set on property 0.
TEST_F(PluginOnCamera, CameraControlRangesReadsAndSetsTheCamerasOwnControls)
{
    Held<IExtCameraControl> control;
    control.p = Query<IExtCameraControl>(IID_IExtCameraControl);
    ASSERT_NE(nullptr, control.p);
    struct {
        LONG Property, Min, Max, Step, Default, Caps;
    } ranges[] = {{0, 0, 255, 1, 134, 2}, {1, 0, 255, 1, 144, 2}, {2, -15, 15, 1, 0, 0},
                  {3, 0, 255, 1, 80, 2},  {4, 0, 255, 1, 48, 2}};
    // Comparing all five outputs as one vector shows every mismatching field of a property in one
    // failure message.
    for (auto& r : ranges) {
        LONG min = Untouched, max = Untouched, step = Untouched, def = Untouched, caps = Untouched;
        EXPECT_EQ(S_OK, control->GetRange(r.Property, &min, &max, &step, &def, &caps));
        EXPECT_EQ((std::vector<LONG>{r.Min, r.Max, r.Step, r.Default, r.Caps}),
                  (std::vector<LONG>{min, max, step, def, caps}))
            << "property " << r.Property;
    }
    // Sets value 201 with flags 2 on property 0; the Get that follows must return both exactly as
    // set.
    EXPECT_EQ(S_OK, control->Set(0, 201, 2));
    LONG value = Untouched, flags = Untouched;
    EXPECT_EQ(S_OK, control->Get(0, &value, &flags));
    EXPECT_EQ(201, value);
    EXPECT_EQ(2, flags);

    // The driver refuses BlackLevel's sets, and knows no property 7.
    EXPECT_TRUE(FAILED(control->Set(2, 1, 2)));
    value = flags = Untouched;
    // An unknown property reads as S_FALSE, not a failure code, and both outputs keep their
    // poison.
    EXPECT_EQ(S_FALSE, control->Get(7, &value, &flags));
    EXPECT_EQ(Untouched, value);
    EXPECT_EQ(Untouched, flags);
    LONG min = Untouched, max = Untouched, step = Untouched, def = Untouched, caps = Untouched;
    // GetRange of the unknown property likewise returns S_FALSE and writes none of its five
    // outputs.
    EXPECT_EQ(S_FALSE, control->GetRange(7, &min, &max, &step, &def, &caps));
    EXPECT_EQ((std::vector<LONG>(5, Untouched)), (std::vector<LONG>{min, max, step, def, caps}));
}

// The extension objects made by the installed module inside a recording
// outer that passes every request on to the camera's filter unchanged: what
// it records is what the driver is asked.
TEST_F(PluginOnCamera, GetRangeAsksTheDriverFiveTimesAndTheInertObjectsNever)
{
    // The tap records each property request and passes it on to the real filter's IKsControl, so
    // its log lists what the driver is asked.
    Held<IKsControl> ks;
    ks.p = Query<IKsControl>(IID_IKsControl);
    FakeKsFilter tap;
    tap.Forward = ks;
    {
        Held<IUnknown> inner;
        // The module's object is created with the tap as its aggregating outer; aggregation
        // requires asking for IID_IUnknown, which returns the inner, non-delegating unknown.
        ASSERT_EQ(S_OK, CoCreateInstance(PROPSETID_ExtCameraControl, &tap, CLSCTX_INPROC_SERVER, IID_IUnknown,
                                         (void**)&inner));
        Held<IExtCameraControl> control;
        ASSERT_EQ(S_OK, inner->QueryInterface(IID_IExtCameraControl, (void**)&control));
        LONG min, max, step, def, caps;
        EXPECT_EQ(S_OK, control->GetRange(3, &min, &max, &step, &def, &caps));
    }
    struct {
        ULONG Flags, PropertyLength, DataLength;
    } expected[] = {{0x200, 24, 40}, {0x200, 24, 92}, {0x10000, 24, 40}, {0x10000, 24, 60}, {1, 40, 40}};
    ASSERT_EQ(5u, tap.Requests.size());
    for (size_t i = 0; i < 5; ++i) {
        SCOPED_TRACE(i);
        EXPECT_TRUE(tap.Requests[i].Set == PROPSETID_ExtCameraControl);
        EXPECT_EQ(3u, tap.Requests[i].Id);
        EXPECT_EQ(expected[i].Flags, tap.Requests[i].Flags);
        EXPECT_EQ(expected[i].PropertyLength, tap.Requests[i].PropertyLength);
        EXPECT_EQ(expected[i].DataLength, tap.Requests[i].DataLength);
    }

    // The log is cleared so that only requests from the IO and physical-IO objects would show.
    tap.Requests.clear();
    {
        Held<IUnknown> io, phys;
        ASSERT_EQ(S_OK, CoCreateInstance(PROPSETID_ExtCameraIO, &tap, CLSCTX_INPROC_SERVER, IID_IUnknown, (void**)&io));
        ASSERT_EQ(S_OK,
                  CoCreateInstance(PROPSETID_ExtPhisicalIO, &tap, CLSCTX_INPROC_SERVER, IID_IUnknown, (void**)&phys));
        Held<IExtCameraIO> pIO;
        Held<IExtPhisicalIO> pPhys;
        ASSERT_EQ(S_OK, io->QueryInterface(IID_IExtCameraIO, (void**)&pIO));
        ASSERT_EQ(S_OK, phys->QueryInterface(IID_IExtPhisicalIO, (void**)&pPhys));
        EXPECT_EQ(S_OK, pIO->Reserved1(0, 1, 2, 3));
        EXPECT_EQ(S_OK, pIO->Reserved2(0, 1, 2, 3));
        EXPECT_EQ(S_OK, pPhys->Reserved1(0, 1, 2, 3));
        EXPECT_EQ(S_OK, pPhys->Reserved2(0, 1, 2, 3));
        EXPECT_EQ(S_OK, pPhys->Reserved3(0, 1, 2, 3));
        EXPECT_EQ(S_OK, pPhys->Reserved4(0, 1));
    }
    // No request reached the driver, and the count of 1 is the tap's own reference: the aggregated
    // objects kept none of theirs after release.
    EXPECT_TRUE(tap.Requests.empty());
    EXPECT_EQ(1, tap.Refs);
}

// Reads the identity words and the serial number that come from the simulated camera entry, then
// writes a user register and reads it back.
TEST_F(PluginOnCamera, CameraInfoAnswersTheCamerasIdentityAndKeepsItsUserRegisters)
{
    Held<IExtCameraInfo> info;
    info.p = Query<IExtCameraInfo>(IID_IExtCameraInfo);
    ASSERT_NE(nullptr, info.p);
    const sim::CameraEntry& entry = *sim::FindCamera(CameraName);
    ULONG word = 0;
    EXPECT_EQ(S_OK, info->GetVendorProductId(&word));
    // The vendor-product word is the fixed upper part 0x80200000 with the entry's product id ORed
    // into the low bits.
    EXPECT_EQ(0x80200000u | entry.idProduct, word);
    EXPECT_EQ(S_OK, info->GetRevision(&word));
    EXPECT_EQ(entry.bcdDevice, word);
    EXPECT_EQ(S_OK, info->GetModelCode(&word));
    EXPECT_EQ(entry.modelCode, word);

    BSTR serial = NULL;
    ASSERT_EQ(S_OK, info->GetSerialNumber(&serial));
    ASSERT_NE(nullptr, serial);
    EXPECT_LE(SysStringLen(serial), 15u);
    // The simulated camera reports a serial of fifteen '0' characters.
    EXPECT_EQ(u"000000000000000", std::u16string((const char16_t*)serial));
    SysFreeString(serial);

    ULONG value = 5;
    // Register 16 is refused with a failure code and the value keeps its 5; register 0 accepts a
    // write and gives the same value back on a read.
    EXPECT_TRUE(FAILED(info->AccessUserRegister(16, FALSE, &value)));
    EXPECT_EQ(5u, value);
    value = 0xA5A55A5A;
    EXPECT_EQ(S_OK, info->AccessUserRegister(0, TRUE, &value));
    EXPECT_EQ(0xA5A55A5Au, value);
    value = 0;
    EXPECT_EQ(S_OK, info->AccessUserRegister(0, FALSE, &value));
    EXPECT_EQ(0xA5A55A5Au, value);
}

// Drives the DirectShow-level adapters directly: bad interface types throw, and properties the
// camera lacks leave their outputs zeroed, kept or untouched, depending on the interface.
TEST_F(PluginOnCamera, AdaptersOverTheFilterFollowTheirInterfaces)
{
    std::unique_ptr<DShowPropInterfaceFactory> factory(DShowPropInterfaceFactory::Create(m_filter));
    // The factory rejects both type values with an EPropertyPage carrying the text below; reaching
    // ADD_FAILURE means nothing was thrown.
    for (LONG type : {4, -1}) {
        try {
            factory->Create((InterfaceType)type, 0);
            ADD_FAILURE() << type;
        } catch (const EPropertyPage& e) {
            EXPECT_EQ(u"Invalid interface type.", TextOf(e));
        }
    }
    // No model offers Gamma: the standard interface fails, the range is zeroed.
    std::unique_ptr<DShowPropInterface> gamma(factory->Create(InterfaceVideoProcAmp, 5));
    LONG out[5] = {Untouched, Untouched, Untouched, Untouched, Untouched};
    gamma->GetRange(&out[0], &out[1], &out[2], &out[3], &out[4]);
    EXPECT_EQ((std::vector<LONG>(5, 0)), std::vector<LONG>(out, out + 5));

    // For Flip over the video-control interface, neither GetRange nor Get writes any output, so
    // all five keep the values 1 to 5 put in them.
    std::unique_ptr<DShowPropInterface> flip(factory->Create(InterfaceVideoControl, 0));
    LONG kept[5] = {1, 2, 3, 4, 5};
    flip->GetRange(&kept[0], &kept[1], &kept[2], &kept[3], &kept[4]);
    flip->Get(&kept[0], &kept[1]);
    EXPECT_EQ((std::vector<LONG>{1, 2, 3, 4, 5}), std::vector<LONG>(kept, kept + 5));

    // Property 7 of the extended interface is unknown to the driver, so Get leaves value and flags
    // at their poison.
    std::unique_ptr<DShowPropInterface> unknown(factory->Create(InterfaceExtCameraControl, 7));
    LONG value = Untouched, flags = Untouched;
    unknown->Get(&value, &flags);
    EXPECT_EQ(Untouched, value);
    EXPECT_EQ(Untouched, flags);
}

// The extension registration is removed before the filter is built, so the proxy aggregates
// nothing and asking for the extended camera control must throw with the interface's name in the
// text.
TEST_F(PluginOnCamera, AFilterBuiltWithoutThePlugInHasNoExtensionInterface)
{
    ASSERT_EQ(ERROR_SUCCESS, SorvinePrpUninstall());
    Held<IBaseFilter> bare;
    // A fresh filter for device 0 is found after the uninstall; m_filter was built earlier and is
    // not used here.
    ASSERT_EQ(S_OK, FindCaptureFilter(0, &bare, NULL));
    std::unique_ptr<DShowPropInterfaceFactory> factory(DShowPropInterfaceFactory::Create(bare));
    try {
        factory->Create(InterfaceExtCameraControl, 0);
        ADD_FAILURE();
    } catch (const EPropertyPage& e) {
        EXPECT_EQ(u"No IExtCameraControl interface.", TextOf(e));
    }
}

// Every row of the page's full property table, each through one model.
TEST_F(PluginOnCamera, EveryPropertyOfTheFullTableRangesReadsAndSetsThroughOneModel)
{
    // Auto and Manual give what this camera supports for each row; a row with neither must report
    // the property as unsupported.
    struct Row {
        const char* Name;
        InterfaceType Type;
        LONG Id;
        bool Auto, Manual;  // what this camera offers
    } rows[] = {
        {"Brightness", InterfaceVideoProcAmp, 0, false, true},
        {"Contrast", InterfaceVideoProcAmp, 1, false, true},
        {"Hue", InterfaceVideoProcAmp, 2, false, true},
        {"Saturation", InterfaceVideoProcAmp, 3, false, true},
        {"Sharpness", InterfaceVideoProcAmp, 4, false, true},
        {"Gamma", InterfaceVideoProcAmp, 5, false, false},
        {"ColorEnable", InterfaceVideoProcAmp, 6, false, false},
        {"WhiteBlance", InterfaceVideoProcAmp, 7, true, false},
        {"BackLight", InterfaceVideoProcAmp, 8, false, false},
        {"Gain", InterfaceVideoProcAmp, 9, true, true},
        {"Power line", InterfaceVideoProcAmp, 10, false, false},
        {"Exposure", InterfaceCameraControl, 4, true, true},
        {"RedGain", InterfaceExtCameraControl, 0, false, true},
        {"BlueGain", InterfaceExtCameraControl, 1, false, true},
        {"BlackLevel", InterfaceExtCameraControl, 2, false, false},
        {"AEW", InterfaceExtCameraControl, 3, false, true},
        {"AEB", InterfaceExtCameraControl, 4, false, true},
        {"Flip", InterfaceVideoControl, 0, false, false},
    };
    // The model factory over the same filter; each model wraps the adapter for its row's interface
    // type and id.
    std::unique_ptr<PropInterfaceFactory> factory(PropInterfaceFactory::Create(m_filter));
    for (const Row& row : rows) {
        SCOPED_TRACE(row.Name);
        std::unique_ptr<PropInterface> model(factory->Create(row.Type, row.Id));
        EXPECT_EQ(row.Auto, model->IsAutoSupported());
        EXPECT_EQ(row.Manual, model->IsManualSupported());
        if (row.Manual) {
            // Where the range allows, the value set is one step above the minimum: 0..255 with
            // step 1 gives 1. A zero step, or a step wider than the range, falls back to the
            // maximum: 10..12 with step 5 gives 12.
            const LONG v = model->GetStep() > 0 && model->GetMinimum() + model->GetStep() <= model->GetMaximum()
                               ? model->GetMinimum() + model->GetStep()
                               : model->GetMaximum();
            EXPECT_LT(model->GetMinimum(), model->GetMaximum());
            // The mode is set to manual before the value, and both must read back afterwards.
            model->SetMode(PropertyModeManual);
            model->SetValue(v);
            EXPECT_EQ(v, model->GetValue());
            EXPECT_EQ(PropertyModeManual, model->GetMode());
        }
        if (row.Auto) {
            model->SetMode(PropertyModeAuto);
            EXPECT_EQ(PropertyModeAuto, model->GetMode());
        }
        // A row with neither mode must read as unsupported, with PropertyModeNone.
        if (!row.Auto && !row.Manual) {
            EXPECT_FALSE(model->IsSupported());
            EXPECT_EQ(PropertyModeNone, model->GetMode());
        }
    }
}

}  // namespace
