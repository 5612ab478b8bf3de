// The module as COM serves it: the class table, creation of the extension
// objects through the registry (aggregated, or refused without an outer),
// the module unloading once nothing is alive, and the registration that the
// installation writes and removes.
#include <windows.h>
#include <streams.h>

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "ext_interfaces.h"
#include "fake_ks_filter.h"
#include "plugin_machine.h"

namespace {

// Checks the module's COM class table, the creation of its objects through COM, and its
// registration. ClassTable lists the expected names and class ids in table order. The first test
// compares it entry by entry with g_Templates. The registration test uses it to find each CLSID
// key and, for entries from index 3 on, a MediaInterfaces key. The creation tests pass a
// FakeKsFilter as the outer object and read its Refs count to follow the aggregation. The
// registration test seeds neighbouring keys and installs twice, then uninstalls and compares the
// registry file text with its state before the install.
struct TableEntry {
    const char16_t* Name;
    const GUID* Clsid;
};
// Order matters here. Entry i is compared with g_Templates[i], and the registration test expects a
// MediaInterfaces key only for entries 3 to 7, the property sets.
const TableEntry ClassTable[] = {
    {u"Sorvine Custom ProcAmp Property Page", &CLSID_CustomProcAmpPropPage},
    {u"Sorvine Custom CameraControl Property Page", &CLSID_CustomCameraControlPropPage},
    {u"Sorvine Custom StreamConfig Property Page", &CLSID_CustomStreamConfigPropPage},
    {u"Sorvine Camera Control Custom Iterface", &PROPSETID_ExtCameraControl},
    {u"Sorvine Camera I/O Custom Iterface", &PROPSETID_ExtCameraIO},
    {u"Sorvine Camera Info Custom Iterface", &PROPSETID_ExtCameraInfo},
    {u"Sorvine Phisical I/O Custom Iterface", &PROPSETID_ExtPhisicalIO},
    {u"Sorvine Camera Control KTZ2 Custom Iterface", &PROPSETID_ZuExtKTZ2CameraControl},
};

TEST(ClassTable, HoldsTheEightClassesInOrder)
{
    ASSERT_EQ(8, g_cTemplates);
    for (int i = 0; i < 8; ++i) {
        SCOPED_TRACE(i);
        // The template's name is a WCHAR string, 16 bits on Windows, so it is cast to char16_t to
        // compare it as a u16string.
        EXPECT_EQ(std::u16string(ClassTable[i].Name), std::u16string((const char16_t*)g_Templates[i].m_Name));
        EXPECT_TRUE(*ClassTable[i].Clsid == *g_Templates[i].m_ClsID);
        // Each template must have a creation function but no init function and no filter setup
        // data.
        EXPECT_NE(nullptr, g_Templates[i].m_lpfnNew);
        EXPECT_EQ(nullptr, g_Templates[i].m_lpfnInit);
        EXPECT_EQ(nullptr, g_Templates[i].m_pAMovieSetup_Filter);
    }
}

using ModuleThroughCom = PluginMachine;

TEST_F(ModuleThroughCom, AggregatesEachExtensionObjectIntoItsOuter)
{
    // Only the four property-set objects are listed; the pages are checked elsewhere.
    struct {
        const GUID* Clsid;
    } classes[] = {{&PROPSETID_ExtCameraControl}, {&PROPSETID_ExtCameraIO}, {&PROPSETID_ExtCameraInfo},
                   {&PROPSETID_ExtPhisicalIO}};
    FakeKsFilter filter;
    // The fake answers every property request by writing 0x13200080 at byte offset 24 and
    // reporting 32 bytes returned; the GetModelCode check below reads this value back.
    filter.OnProperty = [](const KSPROPERTY&, BYTE* d, ULONG, ULONG* r) {
        PutLong(d, 24, 0x13200080);
        *r = 32;
        return S_OK;
    };
    for (auto& c : classes) {
        IUnknown* inner = NULL;
        ASSERT_EQ(S_OK, CoCreateInstance(*c.Clsid, &filter, CLSCTX_INPROC_SERVER, IID_IUnknown, (void**)&inner));
        // The aggregated object keeps no reference on its outer, so Refs reads 1 right after
        // creation.
        EXPECT_EQ(1, filter.Refs);
        IUnknown* own = NULL;
        // An interface obtained through the inner unknown passes AddRef on to the outer, so the
        // filter's count rises to 2 until that pointer is released.
        EXPECT_EQ(S_OK, inner->QueryInterface(*c.Clsid, (void**)&own));
        EXPECT_EQ(2, filter.Refs);
        own->Release();
        // The inner unknown keeps its own count apart from the outer's; its last Release destroys
        // the object and returns 0.
        EXPECT_EQ(0u, inner->Release());
    }
    // A request through a module-made object reaches the filter.
    IUnknown* inner = NULL;
    ASSERT_EQ(S_OK, CoCreateInstance(PROPSETID_ExtCameraInfo, &filter, CLSCTX_INPROC_SERVER, IID_IUnknown,
                                     (void**)&inner));
    IExtCameraInfo* info = NULL;
    ASSERT_EQ(S_OK, inner->QueryInterface(IID_IExtCameraInfo, (void**)&info));
    ULONG code = 0;
    // The model code is read through the IKsControl that the filter exposes, and it comes back as
    // the value the lambda wrote.
    EXPECT_EQ(S_OK, info->GetModelCode(&code));
    EXPECT_EQ(0x13200080u, code);
    info->Release();
    inner->Release();
    // After all releases the filter's count is back at 1, so nothing made by the module still
    // holds it.
    EXPECT_EQ(1, filter.Refs);
}

TEST_F(ModuleThroughCom, RefusesWhatItCannotMake)
{
    IUnknown* p = NULL;
    // No outer: the extension objects live only inside a filter.
    EXPECT_EQ(VFW_E_NEED_OWNER,
              CoCreateInstance(PROPSETID_ExtCameraControl, NULL, CLSCTX_INPROC_SERVER, IID_IUnknown, (void**)&p));
    // An outer without IKsControl.
    FakeKsFilter filter;
    // With AnswersKsControl false the outer offers no IKsControl. Creation then fails, and the
    // failed object must leave no reference on the filter, so Refs stays at 1.
    filter.AnswersKsControl = false;
    EXPECT_EQ(E_NOINTERFACE,
              CoCreateInstance(PROPSETID_ExtCameraInfo, &filter, CLSCTX_INPROC_SERVER, IID_IUnknown, (void**)&p));
    EXPECT_EQ(1, filter.Refs);
    // The camera-control page never exists.
    EXPECT_EQ(E_FAIL, CoCreateInstance(CLSID_CustomCameraControlPropPage, NULL, CLSCTX_INPROC_SERVER, IID_IUnknown,
                                       (void**)&p));
    // A failed creation must leave the out pointer null.
    EXPECT_EQ(nullptr, p);
}

// ---------------------------------------------------------------------------
// Registration.

std::string RegistryText()
{
    // The machine keeps its registry in the file at SvRegistryFilePath. Reading it whole lets the
    // state before install be compared with the state after uninstall, byte for byte.
    std::ifstream in(SvRegistryFilePath());
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

std::u16string ReadString(HKEY root, const std::u16string& key, LPCWSTR name)
{
    // The zeroed buffer ends any value shorter than 512 characters, even one stored without its
    // own terminator.
    WCHAR value[512] = {};
    DWORD bytes = sizeof(value);
    HKEY h = NULL;
    // Marker texts stand in for failure here, so a single EXPECT_EQ can tell a missing key from a
    // missing value.
    if (RegOpenKeyExW(root, key.c_str(), 0, KEY_READ, &h) != ERROR_SUCCESS) return u"<no key>";
    LONG status = RegQueryValueExW(h, name, NULL, NULL, (BYTE*)value, &bytes);
    RegCloseKey(h);
    return status == ERROR_SUCCESS ? std::u16string(value) : u"<no value>";
}

// A multi-string value without its final terminator: entries each ending in 0.
std::u16string ReadMultiString(HKEY root, const std::u16string& key, LPCWSTR name)
{
    WCHAR value[512] = {};
    DWORD bytes = sizeof(value);
    HKEY h = NULL;
    if (RegOpenKeyExW(root, key.c_str(), 0, KEY_READ, &h) != ERROR_SUCCESS) return u"<no key>";
    DWORD type = 0;
    LONG status = RegQueryValueExW(h, name, NULL, &type, (BYTE*)value, &bytes);
    RegCloseKey(h);
    // Under 2 bytes there is not even one character, and bytes / 2 - 1 would underflow.
    if (status != ERROR_SUCCESS || type != REG_MULTI_SZ || bytes < 2) return u"<no value>";
    // bytes includes the list's last terminator. For example, one GUID entry stored as 38
    // characters, 0 and 0 takes 80 bytes, and 80 / 2 - 1 = 39 characters: the GUID and its 0.
    return std::u16string(value, bytes / 2 - 1);
}

std::u16string GuidText(const GUID& guid)
{
    // The braced GUID form that StringFromGUID2 writes has 38 characters; the 39th holds the
    // terminator. This is the text used in the registry key names.
    OLECHAR text[39];
    StringFromGUID2(guid, text, 39);
    return text;
}

class Registration : public PluginMachine {
protected:
    // The test does its own install and uninstall, so m_install is cleared in the constructor,
    // ahead of the fixture's SetUp.
    Registration() { m_install = false; }
};

TEST_F(Registration, InstallWritesTheClassesAndSetsAndUninstallRemovesExactlyThem)
{
    // What a machine already holds: the parents, and a neighbour that stays.
    HKEY h = NULL;
    // Seeds a neighbouring CLSID key, a neighbouring MediaInterfaces key and an existing
    // PropertyPages list on the EF10 device key; the uninstall must leave all three as they were.
    ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExW(HKEY_CLASSES_ROOT, u"CLSID\\{00000000-0000-0000-0000-000000000001}", 0,
                                             NULL, 0, KEY_WRITE, NULL, &h, NULL));
    RegCloseKey(h);
    const std::u16string mediaInterfaces = u"SYSTEM\\CurrentControlSet\\Control\\MediaInterfaces\\";
    ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExW(HKEY_LOCAL_MACHINE, (mediaInterfaces + u"{00000000-0000-0000-0000-000000000002}").c_str(),
                                             0, NULL, 0, KEY_WRITE, NULL, &h, NULL));
    RegCloseKey(h);
    const std::u16string ef10 = u"SYSTEM\\CurrentControlSet\\Enum\\USB\\VID_8020&PID_EF10\\Device Parameters";
    const std::u16string ef11 = u"SYSTEM\\CurrentControlSet\\Enum\\USB\\VID_8020&PID_EF11\\Device Parameters";
    // The sizeof of the literal counts the explicit 0 and the literal's own terminator. That gives
    // 40 characters, the GUID followed by two zeros: a one-entry multi-string.
    const char16_t otherPage[] = u"{00000000-0000-0000-0000-000000000003}\0";
    ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExW(HKEY_LOCAL_MACHINE, ef10.c_str(), 0, NULL, 0, KEY_WRITE, NULL, &h, NULL));
    ASSERT_EQ(ERROR_SUCCESS, RegSetValueExW(h, u"PropertyPages", 0, REG_MULTI_SZ, (const BYTE*)otherPage, sizeof(otherPage)));
    RegCloseKey(h);
    const std::string before = RegistryText();

    ASSERT_EQ(ERROR_SUCCESS, SorvinePrpInstall(ModulePath().c_str()));
    for (int i = 0; i < 8; ++i) {
        SCOPED_TRACE(i);
        const std::u16string key = u"CLSID\\" + GuidText(*ClassTable[i].Clsid);
        // A NULL value name reads the key's default value, which must hold the class name.
        EXPECT_EQ(ClassTable[i].Name, ReadString(HKEY_CLASSES_ROOT, key, NULL));
        EXPECT_EQ(ModulePath(), ReadString(HKEY_CLASSES_ROOT, key + u"\\InprocServer32", NULL));
        EXPECT_EQ(u"Both", ReadString(HKEY_CLASSES_ROOT, key + u"\\InprocServer32", u"ThreadingModel"));
        const std::u16string set = mediaInterfaces + GuidText(*ClassTable[i].Clsid);
        // Only entries 3 to 7, the property sets, get a MediaInterfaces key; the three pages must
        // have none.
        EXPECT_EQ(i >= 3 ? ClassTable[i].Name : u"<no key>", ReadString(HKEY_LOCAL_MACHINE, set, NULL));
    }

    const std::u16string page = GuidText(CLSID_CustomProcAmpPropPage);
    // On EF10 the page is appended after the existing entry. The first 39 characters of otherPage
    // are its GUID and 0, followed by the page GUID and its 0. EF11 had no list, so the install
    // creates one.
    EXPECT_EQ(std::u16string(otherPage, 39) + page + u'\0', ReadMultiString(HKEY_LOCAL_MACHINE, ef10, u"PropertyPages"));
    EXPECT_EQ(page + u'\0', ReadMultiString(HKEY_LOCAL_MACHINE, ef11, u"PropertyPages"));
    ASSERT_EQ(ERROR_SUCCESS, SorvinePrpInstall(ModulePath().c_str()));  // again: still listed once
    EXPECT_EQ(page + u'\0', ReadMultiString(HKEY_LOCAL_MACHINE, ef11, u"PropertyPages"));

    EXPECT_EQ(ERROR_SUCCESS, SorvinePrpUninstall());
    // The uninstall must take out only what the install added. That includes the appended entry on
    // EF10, while the seeded keys and EF10's original entry stay.
    EXPECT_EQ(before, RegistryText());
    EXPECT_EQ(ERROR_SUCCESS, SorvinePrpUninstall());  // nothing left to remove is no error
}

}  // namespace
