// The camera-control facade as an application reaches it: through the
// capture filter of an extended camera on the simulated bus, built by the
// proxy with the installed plug-in.
#include <windows.h>

#include <platform/profile/testing.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "ext_interfaces.h"
#include "items_camera.h"
#include "ktz2_interfaces.h"
#include "property_table.h"
#include "settings_file.h"
#include "settings_fixture.h"

namespace {

// The facade's path argument: one leading character, then the path.
const WCHAR* const SavedArgument = TEXT(">C:\\Settings\\saved.zcf");
const char16_t* const SavedFile = u"C:\\Settings\\saved.zcf";

class FacadeOnCamera : public CameraFilter {
protected:
    FacadeOnCamera() : CameraFilter("13300180") {}

    void SetUp() override
    {
        CameraFilter::SetUp();
        if (HasFatalFailure()) return;
        m_control.p = Query<IZuExtKTZ2CameraControl>(IID_IZuExtKTZ2CameraControl);
        m_info.p = Query<IZuExtKTZ2CameraInfo>(IID_IZuExtKTZ2CameraInfo);
        ASSERT_NE(nullptr, m_control.p);
        ASSERT_NE(nullptr, m_info.p);
    }
    void TearDown() override
    {
        m_control.Reset();
        m_info.Reset();
        CameraFilter::TearDown();
    }

    std::unique_ptr<PropInterface> ModelOf(int row)
    {
        return Model(FullPropertyTable[row].interfaceType, FullPropertyTable[row].propertyId);
    }

    // Value and mode of every manual-capable row, as the camera reports them.
    // In automatic mode the camera reports what it measures, so the value
    // counts only in manual mode.
    std::vector<std::pair<LONG, PropertyMode>> ManualState()
    {
        std::vector<std::pair<LONG, PropertyMode>> state;
        for (int row = 0; row < PropertyTableRowCount; ++row) {
            std::unique_ptr<PropInterface> model = ModelOf(row);
            if (!model->IsManualSupported()) continue;
            const PropertyMode mode = model->GetMode();
            state.emplace_back(mode == PropertyModeAuto ? 0 : model->GetValue(), mode);
        }
        return state;
    }

    Held<IZuExtKTZ2CameraControl> m_control;
    Held<IZuExtKTZ2CameraInfo> m_info;
};

TEST_F(FacadeOnCamera, QueryInnerInterfaceAnswersOnlyTheFacadesOwnInterfaces)
{
    Held<IZuExtKTZ2CameraInfo> info;
    ASSERT_EQ(S_OK, m_control->QueryInnerInterface(IID_IZuExtKTZ2CameraInfo, (void**)&info));
    EXPECT_EQ(m_info.p, info.p);
    Held<IZuExtKTZ2CameraControl> control;
    ASSERT_EQ(S_OK, m_control->QueryInnerInterface(IID_IZuExtKTZ2CameraControl, (void**)&control));
    EXPECT_EQ(m_control.p, control.p);

    // The filter offers these, the facade's own query does not.
    for (const GUID* iid : {&IID_IAMVideoProcAmp, &IID_IExtCameraControl, &IID_IBaseFilter}) {
        void* pv = &info;
        EXPECT_EQ(E_NOINTERFACE, m_control->QueryInnerInterface(*iid, &pv));
        EXPECT_EQ(nullptr, pv);
    }
    EXPECT_EQ(E_POINTER, m_control->QueryInnerInterface(IID_IZuExtKTZ2CameraInfo, NULL));
    // Either interface is the filter's to every other query.
    Held<IBaseFilter> filter;
    ASSERT_EQ(S_OK, m_info->QueryInterface(IID_IBaseFilter, (void**)&filter));
    EXPECT_EQ(m_filter, filter.p);
}

TEST_F(FacadeOnCamera, InformationComesFromTheCameraWithTheBaseModelCode)
{
    const sim::CameraEntry& entry = *sim::FindCamera(m_cameraName);
    ULONG vendorProduct = 0, revision = 0, base = 0;
    EXPECT_EQ(S_OK, m_info->GetVendorProductId(&vendorProduct));
    EXPECT_EQ(0x80200000u | entry.idProduct, vendorProduct);
    EXPECT_EQ(S_OK, m_info->GetRevision(&revision));
    EXPECT_EQ(entry.bcdDevice, revision);
    EXPECT_EQ(S_OK, m_info->GetBaseModelCode(&base));
    EXPECT_EQ(0x13300100u, base);
    EXPECT_EQ(E_POINTER, m_info->GetBaseModelCode(NULL));
}

TEST_F(FacadeOnCamera, UserRegistersAreWrittenThroughTheCameraInformation)
{
    Held<IExtCameraInfo> info;
    info.p = Query<IExtCameraInfo>(IID_IExtCameraInfo);
    EXPECT_EQ(S_OK, m_info->SetUserRegister(3, 7));
    ULONG value = 0;
    EXPECT_EQ(S_OK, info->AccessUserRegister(3, 0, &value));
    EXPECT_EQ(7u, value);

    // Transfer writes too, and answers the stored value.
    value = 9;
    EXPECT_EQ(S_OK, m_info->TransferUserRegister(5, &value));
    EXPECT_EQ(9u, value);
    value = 0;
    EXPECT_EQ(S_OK, info->AccessUserRegister(5, 0, &value));
    EXPECT_EQ(9u, value);

    // Index 16 is the driver's to refuse, and it does.
    ULONG untouched = 0xAA;
    const HRESULT refusal = info->AccessUserRegister(16, 1, &untouched);
    EXPECT_TRUE(FAILED(refusal));
    EXPECT_EQ(refusal, m_info->SetUserRegister(16, 1));
    EXPECT_EQ(refusal, m_info->TransferUserRegister(16, &untouched));
    EXPECT_EQ(0xAAu, untouched);
}

// Forwarded to IExtCameraControl with its results, S_FALSE and refusals
// included.
TEST_F(FacadeOnCamera, CameraControlsAreForwardedWithTheirResults)
{
    Held<IExtCameraControl> direct;
    direct.p = Query<IExtCameraControl>(IID_IExtCameraControl);
    LONG min = 0, max = 0, step = 0, def = 0, caps = 0;
    ASSERT_EQ(S_OK, m_control->GetRange(3, &min, &max, &step, &def, &caps));
    LONG dmin = 1, dmax = 1, dstep = 1, ddef = 1, dcaps = 1;
    ASSERT_EQ(S_OK, direct->GetRange(3, &dmin, &dmax, &dstep, &ddef, &dcaps));
    EXPECT_EQ((std::vector<LONG>{dmin, dmax, dstep, ddef, dcaps}), (std::vector<LONG>{min, max, step, def, caps}));

    EXPECT_EQ(S_OK, m_control->Set(3, min + step, 2));
    LONG value = 0, flags = 0;
    EXPECT_EQ(S_OK, m_control->Get(3, &value, &flags));
    EXPECT_EQ(min + step, value);
    EXPECT_EQ(2, flags);
    // BlackLevel has no capability: the driver refuses to set it.
    const HRESULT refusal = direct->Set(2, 1, 2);
    EXPECT_TRUE(FAILED(refusal));
    EXPECT_EQ(refusal, m_control->Set(2, 1, 2));
    EXPECT_EQ(S_OK, m_control->Reserved(-1));
}

TEST_F(FacadeOnCamera, LoadingItsOwnSaveRestoresEveryManualValueAndMode)
{
    ModelOf(PropertyRowGain)->SetMode(PropertyModeManual);
    ModelOf(PropertyRowExposure)->SetMode(PropertyModeAuto);
    ModelOf(PropertyRowBrightness)->SetValue(ModelOf(PropertyRowBrightness)->GetMinimum());
    const std::vector<std::pair<LONG, PropertyMode>> saved = ManualState();
    ASSERT_EQ(S_OK, m_control->SaveSettingsFile(SavedArgument));
    EXPECT_EQ((std::vector<std::u16string>{u"Gain", u"Exposure"}), KeysOf(SavedFile, SZ_SETTINGS_SECTION_MODE));

    // Move every manual-capable property elsewhere, switching modes too.
    for (int row = 0; row < PropertyTableRowCount; ++row) {
        std::unique_ptr<PropInterface> model = ModelOf(row);
        if (!model->IsManualSupported()) continue;
        model->SetMode(model->IsAutoSupported() && model->GetMode() == PropertyModeManual ? PropertyModeAuto
                                                                                          : PropertyModeManual);
        model->SetValue(model->GetValue() == model->GetMaximum() ? model->GetMinimum() : model->GetMaximum());
    }
    ASSERT_NE(saved, ManualState());

    EXPECT_EQ(S_OK, m_control->LoadSettingsFile(SavedArgument));
    EXPECT_EQ(saved, ManualState());
    // Automatic-only white balance loads automatic.
    EXPECT_EQ(PropertyModeAuto, ModelOf(PropertyRowWhiteBalance)->GetMode());
}

// Row by row: the rows before a bad key are applied, the ones after are not.
TEST_F(FacadeOnCamera, ALoadStopsAtTheFirstBadRowWithTheRowsBeforeItApplied)
{
    ASSERT_EQ(S_OK, m_control->SaveSettingsFile(SavedArgument));
    std::unique_ptr<PropInterface> brightness = ModelOf(PropertyRowBrightness);
    std::unique_ptr<PropInterface> sharpness = ModelOf(4);
    const LONG savedBrightness = brightness->GetValue();
    const LONG savedSharpness = sharpness->GetValue();
    brightness->SetValue(savedBrightness == brightness->GetMaximum() ? brightness->GetMinimum() : brightness->GetMaximum());
    sharpness->SetValue(savedSharpness == sharpness->GetMaximum() ? sharpness->GetMinimum() : sharpness->GetMaximum());
    const LONG movedSharpness = sharpness->GetValue();
    PutKey(SavedFile, SZ_SETTINGS_SECTION_VALUE, TEXT("Saturation"), NULL);  // row 3

    EXPECT_EQ(E_FAIL, m_control->LoadSettingsFile(SavedArgument));
    EXPECT_EQ(savedBrightness, brightness->GetValue());
    EXPECT_EQ(movedSharpness, sharpness->GetValue());
}

TEST_F(FacadeOnCamera, ASaveThatCannotWriteFailsAndWritesNoLaterRow)
{
    // A folder where the file should be: the first manual-capable row's key
    // cannot be written, and nothing after it is tried.
    ASSERT_TRUE(CreateDirectoryW(TEXT("C:\\Settings\\folder.zcf"), NULL));
    EXPECT_EQ(E_FAIL, m_control->SaveSettingsFile(TEXT(">C:\\Settings\\folder.zcf")));
    EXPECT_EQ(E_FAIL, m_control->SaveSettingsFile(TEXT(">C:\\Missing\\saved.zcf")));
    EXPECT_EQ(INVALID_FILE_ATTRIBUTES, GetFileAttributesW(TEXT("C:\\Missing\\saved.zcf")));
}

// A save that fails part-way, wherever the disk fills up, leaves the file
// as it was and nothing beside it.
TEST_F(FacadeOnCamera, ASaveThatFailsPartWayLeavesTheFileAsItWas)
{
    const std::string file = m_root + "/C/Settings/saved.zcf";
    std::filesystem::create_directories(m_root + "/C/Settings");
    const std::string before = "[Value]\r\nBrightness=7\r\n";
    std::ofstream(file, std::ios::binary) << before;
    const auto bytes = [&] {
        std::ifstream in(file, std::ios::binary);
        return std::string{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    };
    int n = 1;
    for (;; ++n) {
        ASSERT_LT(n, 40);
        SvProfileFailWritesFrom(n);
        const HRESULT hr = m_control->SaveSettingsFile(SavedArgument);
        SvProfileFailWritesFrom(0);
        if (hr == S_OK) break;
        EXPECT_EQ(E_FAIL, hr) << n;
        EXPECT_EQ(before, bytes()) << "disk full at write " << n;
        EXPECT_EQ(1, std::distance(std::filesystem::directory_iterator(m_root + "/C/Settings"),
                                   std::filesystem::directory_iterator()))
            << n;
    }
    EXPECT_GT(n, 3);
    EXPECT_NE(before, bytes());
    EXPECT_EQ((std::vector<std::u16string>{u"Gain", u"Exposure"}), KeysOf(SavedFile, SZ_SETTINGS_SECTION_MODE));
}

// The argument's first character is never part of the path; an argument
// without one is refused before anything is touched.
TEST_F(FacadeOnCamera, ThePathFollowsTheArgumentsFirstCharacter)
{
    ASSERT_EQ(S_OK, m_control->SaveSettingsFile(TEXT("CC:\\Settings\\lead.zcf")));
    EXPECT_NE(INVALID_FILE_ATTRIBUTES, GetFileAttributesW(TEXT("C:\\Settings\\lead.zcf")));
    EXPECT_EQ(S_OK, m_control->LoadSettingsFile(TEXT("*C:\\Settings\\lead.zcf")));
    EXPECT_EQ(E_FAIL, m_control->LoadSettingsFile(TEXT("C:\\Settings\\lead.zcf")));
    EXPECT_EQ(E_POINTER, m_control->LoadSettingsFile(NULL));
    EXPECT_EQ(E_POINTER, m_control->SaveSettingsFile(NULL));
    EXPECT_EQ(E_INVALIDARG, m_control->LoadSettingsFile(TEXT("")));
    EXPECT_EQ(E_INVALIDARG, m_control->SaveSettingsFile(TEXT("")));
}

}  // namespace
