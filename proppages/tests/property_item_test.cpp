// Property items over a scripted property model: the three copies of value
// and mode, what reaches the model in which order, and the settings files
// that items save and load, with every capability combination (some of which
// no catalogue camera has).
#include <windows.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "property_item.h"
#include "settings_fixture.h"
#include "settings_file.h"

namespace {

// A property model that answers as scripted and records what is sent.
class FakeModel : public PropInterface {
public:
    explicit FakeModel(bool* pDestroyed = nullptr) : m_pDestroyed(pDestroyed) {}
    ~FakeModel() override
    {
        if (m_pDestroyed) *m_pDestroyed = true;
    }

    LONG Minimum = -50, Maximum = 200, Step = 1, Default = 64;
    bool Auto = true, Manual = true;
    LONG Value = 10;
    PropertyMode Mode = PropertyModeManual;
    std::vector<std::string> Sent;  // "mode N", "value N", "force N"
    int Reads = 0;

    LONG GetMinimum() override { return Minimum; }
    LONG GetMaximum() override { return Maximum; }
    LONG GetStep() override { return Step; }
    LONG GetDefault() override { return Default; }
    bool IsAutoSupported() override { return Auto; }
    bool IsManualSupported() override { return Manual; }
    bool IsSupported() override { return Auto || Manual; }
    LONG GetValue() override { return ++Reads, Value; }
    void SetValue(LONG v) override { Sent.push_back("value " + std::to_string(v)), Value = v; }
    PropertyMode GetMode() override { return ++Reads, Mode; }
    void SetMode(PropertyMode m) override { Sent.push_back("mode " + std::to_string(m)), Mode = m; }
    void SetForce(bool f) override { Sent.push_back("force " + std::to_string(f)); }

private:
    bool* m_pDestroyed;
};

enum Caps { Neither = 0, AutoOnly = 1, ManualOnly = 2, Both = 3 };

// An item over a FakeModel that the test keeps a pointer to.
struct Item {
    explicit Item(Caps caps, LONG value = 10, PropertyMode mode = PropertyModeManual, LPCWSTR name = TEXT("Gain"))
    {
        model = new FakeModel;
        model->Auto = (caps & 1) != 0;
        model->Manual = (caps & 2) != 0;
        model->Value = value;
        model->Mode = mode;
        item.reset(PropertyItem::Create(model, name));
        model->Sent.clear();
    }
    PropertyItem* operator->() const { return item.get(); }

    FakeModel* model;  // owned by the item
    std::unique_ptr<PropertyItem> item;
};

TEST(PropertyItem, CreationReadsTheCameraOnceIntoEveryCopy)
{
    Item it(Both, 33, PropertyModeAuto);
    EXPECT_EQ(2, it.model->Reads);
    EXPECT_EQ(PropertyModeAuto, it->CommittedMode());
    // Revert sends the committed copies and ApplyLoaded the file copies:
    // both are the camera's state at creation.
    it->Revert();
    it->ApplyLoaded();
    EXPECT_EQ((std::vector<std::string>{"mode 2", "value 33", "mode 2", "value 33"}), it.model->Sent);
}

TEST(PropertyItem, NullModelOrNameIsRefusedAndTheModelNotLeaked)
{
    try {
        PropertyItem::Create(NULL, TEXT("Gain"));
        ADD_FAILURE();
    } catch (const EPropertyPage& e) {
        EXPECT_EQ(u"Invalid pointer.", TextOf(e));
    }
    bool destroyed = false;
    try {
        PropertyItem::Create(new FakeModel(&destroyed), NULL);
        ADD_FAILURE();
    } catch (const EPropertyPage& e) {
        EXPECT_EQ(u"Invalid pointer.", TextOf(e));
    }
    EXPECT_TRUE(destroyed);
    destroyed = false;
    delete PropertyItem::Create(new FakeModel(&destroyed), TEXT("Gain"));
    EXPECT_TRUE(destroyed);
}

TEST(PropertyItem, FactoryRefusesANullUnknown)
{
    try {
        PropertyItemFactory::Create(NULL);
        ADD_FAILURE();
    } catch (const EPropertyPage& e) {
        EXPECT_EQ(u"Invalid interface pointer.", TextOf(e));
    }
}

// Current copies move with SetValue/SetMode and ResetToDefault, committed
// copies with Commit only; Revert sends the committed ones without moving the
// current ones. Every restore sends the mode before the value.
TEST(PropertyItem, CommitAndRevertKeepCommittedAndCurrentCopiesApart)
{
    Item it(Both, 10, PropertyModeManual);
    it->SetValue(20);
    it->SetMode(PropertyModeAuto);
    EXPECT_EQ(PropertyModeManual, it->CommittedMode());
    it->Revert();
    EXPECT_EQ((std::vector<std::string>{"value 20", "mode 2", "mode 1", "value 10"}), it.model->Sent);
    it.model->Sent.clear();
    it->Commit();
    EXPECT_EQ(PropertyModeAuto, it->CommittedMode());
    it->Revert();
    EXPECT_EQ((std::vector<std::string>{"mode 2", "value 20"}), it.model->Sent);
    it.model->Sent.clear();
    it->SetForce(true);
    EXPECT_EQ((std::vector<std::string>{"force 1"}), it.model->Sent);
}

TEST(PropertyItem, ResetToDefaultPrefersAutomaticThenManualThenTheCommittedMode)
{
    struct Case {
        Caps caps;
        const char* mode;
    } cases[] = {{Both, "mode 2"}, {AutoOnly, "mode 2"}, {ManualOnly, "mode 1"}, {Neither, "mode 3"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.caps);
        Item it(c.caps, 10, PropertyModeLocked);
        it->ResetToDefault();
        EXPECT_EQ((std::vector<std::string>{c.mode, "value 64"}), it.model->Sent);
        // The reset moved the current copies: a commit and revert send them.
        it->Commit();
        it.model->Sent.clear();
        it->Revert();
        EXPECT_EQ((std::vector<std::string>{c.mode, "value 64"}), it.model->Sent);
    }
}

class PropertyItemFile : public testing::Test {
protected:
    SettingsRoot m_root;
    const std::u16string m_file = SettingsRoot::File(u"item.zcf");
    LPCWSTR File() const { return (LPCWSTR)m_file.c_str(); }
};

// What each capability combination writes; "none" is stored as automatic.
TEST_F(PropertyItemFile, SaveWritesValueWhenManualAndModeWhenAlsoAutomatic)
{
    struct Case {
        Caps caps;
        PropertyMode mode;
        std::u16string value, storedMode;
    } cases[] = {
        {Both, PropertyModeNone, u"-7", u"2"},
        {Both, PropertyModeManual, u"-7", u"1"},
        {Both, PropertyModeLocked, u"-7", u"3"},
        {ManualOnly, PropertyModeManual, u"-7", u"<missing>"},
        {AutoOnly, PropertyModeAuto, u"<missing>", u"<missing>"},
        {Neither, PropertyModeNone, u"<missing>", u"<missing>"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.caps << "/" << c.mode);
        DeleteFileW(File());
        Item it(c.caps, 5, c.mode, TEXT("Power line"));
        it->SetValue(-7);
        it->SaveTo(File());
        EXPECT_EQ(c.value, ValueOf(m_file, SZ_SETTINGS_SECTION_VALUE, TEXT("Power line")));
        EXPECT_EQ(c.storedMode, ValueOf(m_file, SZ_SETTINGS_SECTION_MODE, TEXT("Power line")));
    }
}

TEST_F(PropertyItemFile, SaveKeepsTheFilesOtherKeysAndReplacesItsOwn)
{
    PutKey(m_file, SZ_SETTINGS_SECTION_VALUE, TEXT("Gain"), TEXT("1"));
    PutKey(m_file, SZ_SETTINGS_SECTION_VALUE, TEXT("Other"), TEXT("keep"));
    PutKey(m_file, TEXT("Notes"), TEXT("by"), TEXT("hand"));
    Item it(Both, 42, PropertyModeAuto);
    it->SaveTo(File());
    EXPECT_EQ((std::vector<std::u16string>{u"Gain", u"Other"}), KeysOf(m_file, SZ_SETTINGS_SECTION_VALUE));
    EXPECT_EQ(u"42", ValueOf(m_file, SZ_SETTINGS_SECTION_VALUE, TEXT("Gain")));
    EXPECT_EQ(u"keep", ValueOf(m_file, SZ_SETTINGS_SECTION_VALUE, TEXT("Other")));
    EXPECT_EQ(u"hand", ValueOf(m_file, TEXT("Notes"), TEXT("by")));
    EXPECT_EQ(u"2", ValueOf(m_file, SZ_SETTINGS_SECTION_MODE, TEXT("Gain")));
}

TEST_F(PropertyItemFile, SaveIntoAMissingFolderFailsWithTheItemsName)
{
    Item it(ManualOnly);
    try {
        it->SaveTo(TEXT("C:\\Missing\\item.zcf"));
        ADD_FAILURE();
    } catch (const EPropertyPage& e) {
        EXPECT_EQ(u"(Value:Gain) Write error.", TextOf(e));
    }
    // An item that writes nothing cannot fail.
    Item autoOnly(AutoOnly);
    autoOnly->SaveTo(TEXT("C:\\Missing\\item.zcf"));
}

// A load fills the file copies only; ApplyLoaded then sends them, mode first.
TEST_F(PropertyItemFile, LoadTakesValuesWithinTheBoundsAndAnyNonZeroMode)
{
    struct Case {
        LPCWSTR value, mode;
        const char* sentMode;
        const char* sentValue;
    } cases[] = {
        {TEXT("-50"), TEXT("1"), "mode 1", "value -50"},  // the minimum
        {TEXT("200"), TEXT("2"), "mode 2", "value 200"},  // the maximum
        {TEXT("0"), TEXT("7"), "mode 7", "value 0"},      // no range test on a mode
        {TEXT("3"), TEXT("-1"), "mode -1", "value 3"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.sentMode << " " << c.sentValue);
        PutKey(m_file, SZ_SETTINGS_SECTION_VALUE, TEXT("Gain"), c.value);
        PutKey(m_file, SZ_SETTINGS_SECTION_MODE, TEXT("Gain"), c.mode);
        Item it(Both);
        it->LoadFrom(File());
        EXPECT_TRUE(it.model->Sent.empty());
        EXPECT_EQ(PropertyModeManual, it->CommittedMode());
        it->ApplyLoaded();
        EXPECT_EQ((std::vector<std::string>{c.sentMode, c.sentValue}), it.model->Sent);
    }
}

TEST_F(PropertyItemFile, LoadRefusesAValueOutOfRangeOrMissingAndAMissingOrZeroMode)
{
    struct Case {
        LPCWSTR value, mode;  // NULL: no such key
        std::u16string message;
    } cases[] = {
        {TEXT("-51"), TEXT("1"), u"(Value:Gain) is invalid"},
        {TEXT("201"), TEXT("1"), u"(Value:Gain) is invalid"},
        {NULL, TEXT("1"), u"(Value:Gain) is invalid"},
        {TEXT("5"), TEXT("0"), u"(Mode:Gain) is invalid."},
        {TEXT("5"), NULL, u"(Mode:Gain) is invalid."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << (c.value ? "value" : "no value") << " " << (c.mode ? "mode" : "no mode"));
        DeleteFileW(File());
        if (c.value) PutKey(m_file, SZ_SETTINGS_SECTION_VALUE, TEXT("Gain"), c.value);
        if (c.mode) PutKey(m_file, SZ_SETTINGS_SECTION_MODE, TEXT("Gain"), c.mode);
        Item it(Both, 10, PropertyModeAuto);
        try {
            it->LoadFrom(File());
            ADD_FAILURE();
        } catch (const EPropertyPage& e) {
            EXPECT_EQ(c.message, TextOf(e));
        }
        EXPECT_TRUE(it.model->Sent.empty());
        // The file copies keep their earlier content, also the value read
        // before a refused mode.
        it->ApplyLoaded();
        EXPECT_EQ((std::vector<std::string>{"mode 2", "value 10"}), it.model->Sent);
    }
}

// A missing key reads as -10000, which a property reaching that low takes.
TEST_F(PropertyItemFile, AMissingValueReadsAsMinusTenThousand)
{
    Item it(ManualOnly);
    it.model->Minimum = -10000;
    it->LoadFrom(TEXT("C:\\Settings\\none.zcf"));
    it->ApplyLoaded();
    EXPECT_EQ((std::vector<std::string>{"mode 1", "value -10000"}), it.model->Sent);
}

// Items that are not manual-capable take their default without reading:
// even a missing folder loads.
TEST_F(PropertyItemFile, ItemsThatAreNotManualLoadTheirDefaultWithoutTheFile)
{
    struct Case {
        Caps caps;
        const char* mode;
    } cases[] = {{AutoOnly, "mode 2"}, {Neither, "mode 0"}};
    for (const Case& c : cases) {
        Item it(c.caps, 10, PropertyModeLocked);
        it->LoadFrom(TEXT("C:\\Missing\\none.zcf"));
        it->ApplyLoaded();
        EXPECT_EQ((std::vector<std::string>{c.mode, "value 64"}), it.model->Sent);
    }
}

TEST_F(PropertyItemFile, MessagesKeepToNinetyNineCharacters)
{
    const std::u16string longName(150, u'x');
    Item it(ManualOnly, 10, PropertyModeManual, (LPCWSTR)longName.c_str());
    try {
        it->LoadFrom(File());
        ADD_FAILURE();
    } catch (const EPropertyPage& e) {
        const std::u16string text = TextOf(e);
        EXPECT_EQ(99u, text.size());
        EXPECT_EQ(u"(Value:xxx", text.substr(0, 10));
        EXPECT_EQ(u"x) is invalid", text.substr(text.size() - 13));
    }
}

}  // namespace
