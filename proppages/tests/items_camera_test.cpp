// Property items over the camera's capture filter: what a settings file gets
// from the camera's capabilities, and that reading a file touches the camera
// only when the loaded copies are applied.
#include <windows.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "items_camera.h"
#include "property_item.h"
#include "settings_file.h"
#include "settings_fixture.h"

namespace {

// The full page's properties (name, interface type, property id), in table
// order. This camera offers white balance automatic only, gain and exposure
// both ways, gamma, colour enable, backlight, power line, black level and
// flip not at all, and the rest manual only.
struct Row {
    LPCWSTR name;
    LONG typeAndId[2];
};
const Row Rows[] = {
    {TEXT("Brightness"), {0, 0}}, {TEXT("Contrast"), {0, 1}},    {TEXT("Hue"), {0, 2}},
    {TEXT("Saturation"), {0, 3}}, {TEXT("Sharpness"), {0, 4}},   {TEXT("Gamma"), {0, 5}},
    {TEXT("ColorEnable"), {0, 6}}, {TEXT("WhiteBlance"), {0, 7}}, {TEXT("BackLight"), {0, 8}},
    {TEXT("Gain"), {0, 9}},       {TEXT("Power line"), {0, 10}}, {TEXT("Exposure"), {1, 4}},
    {TEXT("RedGain"), {3, 0}},    {TEXT("BlueGain"), {3, 1}},    {TEXT("BlackLevel"), {3, 2}},
    {TEXT("AEW"), {3, 3}},        {TEXT("AEB"), {3, 4}},         {TEXT("Flip"), {2, 0}},
};
const size_t RowCount = sizeof(Rows) / sizeof(Rows[0]);
enum { Brightness = 0, Contrast = 1, Hue = 2, WhiteBalance = 7, Gain = 9, Exposure = 11 };

class ItemsOnCamera : public CameraFilter {
protected:
    ItemsOnCamera() : CameraFilter("13200080") {}

    std::vector<std::unique_ptr<PropertyItem>> AllItems()
    {
        std::unique_ptr<PropertyItemFactory> factory(PropertyItemFactory::Create(m_filter));
        std::vector<std::unique_ptr<PropertyItem>> items;
        for (const Row& row : Rows) items.emplace_back(factory->CreateItem(row.typeAndId, row.name));
        return items;
    }
    std::unique_ptr<PropInterface> ModelOf(size_t row) { return Model(Rows[row].typeAndId[0], Rows[row].typeAndId[1]); }

    const std::u16string m_file = SettingsRoot::File(u"camera.zcf");
    LPCWSTR File() const { return (LPCWSTR)m_file.c_str(); }
};

TEST_F(ItemsOnCamera, SavingEveryRowWritesTheKeysThatTheCamerasCapabilitiesCall)
{
    ModelOf(Gain)->SetMode(PropertyModeManual);
    ModelOf(Exposure)->SetMode(PropertyModeAuto);
    for (auto& item : AllItems()) item->SaveTo(File());

    EXPECT_EQ((std::vector<std::u16string>{u"Brightness", u"Contrast", u"Hue", u"Saturation", u"Sharpness", u"Gain",
                                           u"Exposure", u"RedGain", u"BlueGain", u"AEW", u"AEB"}),
              KeysOf(m_file, SZ_SETTINGS_SECTION_VALUE));
    EXPECT_EQ((std::vector<std::u16string>{u"Gain", u"Exposure"}), KeysOf(m_file, SZ_SETTINGS_SECTION_MODE));
    for (size_t row = 0; row < RowCount; ++row) {
        std::unique_ptr<PropInterface> model = ModelOf(row);
        if (!model->IsManualSupported()) continue;
        SCOPED_TRACE(SvUtf16ToUtf8(Rows[row].name));
        EXPECT_EQ(SvUtf8ToUtf16(std::to_string(model->GetValue())),
                  ValueOf(m_file, SZ_SETTINGS_SECTION_VALUE, Rows[row].name));
    }
    EXPECT_EQ(u"1", ValueOf(m_file, SZ_SETTINGS_SECTION_MODE, TEXT("Gain")));
    EXPECT_EQ(u"2", ValueOf(m_file, SZ_SETTINGS_SECTION_MODE, TEXT("Exposure")));
}

// Reading is the first of two passes: a failure in it leaves the camera as it
// was, while the items read before the failure keep what they read.
TEST_F(ItemsOnCamera, ALoadThatFailsAtTheThirdItemChangesNothingOnTheCamera)
{
    std::vector<std::unique_ptr<PropertyItem>> items = AllItems();
    for (auto& item : items) item->SaveTo(File());
    const LONG brightness = ModelOf(Brightness)->GetValue();
    const LONG contrast = ModelOf(Contrast)->GetValue();
    const LONG newBrightness = items[Brightness]->GetMinimum() + (brightness == items[Brightness]->GetMinimum());
    const LONG newContrast = items[Contrast]->GetMaximum() - (contrast == items[Contrast]->GetMaximum());
    PutKey(m_file, SZ_SETTINGS_SECTION_VALUE, TEXT("Brightness"), (LPCWSTR)SvUtf8ToUtf16(std::to_string(newBrightness)).c_str());
    PutKey(m_file, SZ_SETTINGS_SECTION_VALUE, TEXT("Contrast"), (LPCWSTR)SvUtf8ToUtf16(std::to_string(newContrast)).c_str());
    PutKey(m_file, SZ_SETTINGS_SECTION_VALUE, TEXT("Hue"),
           (LPCWSTR)SvUtf8ToUtf16(std::to_string(items[Hue]->GetMaximum() + 1)).c_str());

    size_t failedAt = RowCount;
    try {
        for (failedAt = 0; failedAt < RowCount; ++failedAt) items[failedAt]->LoadFrom(File());
    } catch (const EPropertyPage& e) {
        EXPECT_EQ(u"(Value:Hue) is invalid", TextOf(e));
    }
    EXPECT_EQ(size_t(Hue), failedAt);
    EXPECT_EQ(brightness, ModelOf(Brightness)->GetValue());
    EXPECT_EQ(contrast, ModelOf(Contrast)->GetValue());

    items[Brightness]->ApplyLoaded();
    items[Contrast]->ApplyLoaded();
    EXPECT_EQ(newBrightness, ModelOf(Brightness)->GetValue());
    EXPECT_EQ(newContrast, ModelOf(Contrast)->GetValue());
}

// White balance is automatic only: it is in no section of the file, and
// loading gives it its default value in automatic mode.
TEST_F(ItemsOnCamera, AnAutomaticOnlyPropertyLoadsItsDefaultInAutomaticMode)
{
    std::unique_ptr<PropInterface> whiteBalance = ModelOf(WhiteBalance);
    ASSERT_TRUE(whiteBalance->IsAutoSupported());
    ASSERT_FALSE(whiteBalance->IsManualSupported());
    whiteBalance->SetMode(PropertyModeManual);  // no mode it can take: flags 0
    ASSERT_EQ(PropertyModeNone, whiteBalance->GetMode());

    std::vector<std::unique_ptr<PropertyItem>> items = AllItems();
    for (auto& item : items) item->SaveTo(File());
    EXPECT_EQ(u"<missing>", ValueOf(m_file, SZ_SETTINGS_SECTION_VALUE, TEXT("WhiteBlance")));
    EXPECT_EQ(u"<missing>", ValueOf(m_file, SZ_SETTINGS_SECTION_MODE, TEXT("WhiteBlance")));
    for (auto& item : items) item->LoadFrom(File());
    for (auto& item : items) item->ApplyLoaded();
    EXPECT_EQ(PropertyModeAuto, whiteBalance->GetMode());
    EXPECT_EQ(whiteBalance->GetDefault(), whiteBalance->GetValue());
}

}  // namespace
